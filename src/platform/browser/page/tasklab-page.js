// The browser PC's page side: the screen (snapshots of video memory for the video adapter of
// tasklab-adapter.js), the keyboard (the browser's key events as scan codes of set 1), the
// processor's turns, and the command line with its start button. The processor itself is the
// WebAssembly module (browser_pc.cpp); a new instance runs for every start.
'use strict';

(function () {
  const Columns = 80;
  const Rows = 25;
  const CellWidth = 8;
  const CellHeight = 16;
  const VideoBytes = Columns * Rows * 2;

  // ---- Keyboard: KeyboardEvent.code to scan code set 1 (make codes; a break is make | 80h) ----

  const MakeCodes = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c,
    Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a,
    BracketRight: 0x1b, Enter: 0x1c, ControlLeft: 0x1d, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20,
    KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2a, Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d,
    KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
    Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39,
    CapsLock: 0x3a, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41,
    F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47,
    Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4a, Numpad4: 0x4b, Numpad5: 0x4c,
    Numpad6: 0x4d, NumpadAdd: 0x4e, Numpad1: 0x4f, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
    NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57, F12: 0x58,
  };
  // Keys of the enhanced keyboard: the same codes after an E0h prefix.
  const ExtendedCodes = {
    NumpadEnter: 0x1c, ControlRight: 0x1d, NumpadDivide: 0x35, AltRight: 0x38, Home: 0x47,
    ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4b, ArrowRight: 0x4d, End: 0x4f, ArrowDown: 0x50,
    PageDown: 0x51, Insert: 0x52, Delete: 0x53, MetaLeft: 0x5b, MetaRight: 0x5c,
    ContextMenu: 0x5d,
  };
  const ExtendedPrefix = 0xe0;
  const BreakBit = 0x80;
  // Pause sends its make and break at once, on the press, and never repeats.
  const PauseBytes = [0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5];

  // The bytes the keyboard sends for a press or a release of the key, or null for a key a PC
  // keyboard does not have.
  function ScanBytes(code, pressed) {
    if (code === 'Pause')
      return pressed ? PauseBytes : [];
    const flag = pressed ? 0 : BreakBit;
    if (code in MakeCodes)
      return [MakeCodes[code] | flag];
    if (code in ExtendedCodes)
      return [ExtendedPrefix, ExtendedCodes[code] | flag];
    return null;
  }

  // ---- The screen ----

  // The canvas and the adapter that draws on it: in a worker where the browser can hand the
  // canvas over, else on this thread. The page posts a snapshot of video memory whenever it has
  // changed, at each of the processor's turns.
  class Screen {
    constructor(canvasElement) {
      this.canvas = canvasElement;
      this.posted = new Uint8Array(VideoBytes);
      this.postedWords = new Uint32Array(this.posted.buffer);
      this.postedCursor = -1;
      this.worker = null;
      this.local = null;
      this.replies = new Map();
      this.nextId = 1;
      this.snapshots = 0;
      this.fit();
      window.addEventListener('resize', () => this.fit());
    }

    // The largest whole factor of device pixels that fits the window, so every pixel of the
    // 640x400 screen is a sharp square block and the screen keeps its shape.
    fit() {
      const ratio = window.devicePixelRatio || 1;
      const room = Math.max(1, window.innerWidth - 16);
      const roomHeight = Math.max(1, window.innerHeight - 120);
      const scale = Math.max(1, Math.floor(Math.min(room * ratio / (Columns * CellWidth),
                                                    roomHeight * ratio / (Rows * CellHeight))));
      this.canvas.style.width = `${Columns * CellWidth * scale / ratio}px`;
      this.canvas.style.height = `${Rows * CellHeight * scale / ratio}px`;
    }

    async start(atlas) {
      if (typeof this.canvas.transferControlToOffscreen === 'function' &&
          typeof Worker === 'function') {
        this.worker = new Worker('tasklab-adapter.js');
        const offscreen = this.canvas.transferControlToOffscreen();
        this.worker.onmessage = (event) => {
          const reply = this.replies.get(event.data.id);
          if (reply !== undefined) {
            this.replies.delete(event.data.id);
            reply(event.data);
          }
        };
        this.worker.postMessage({ kind: 'start', canvas: offscreen, atlas }, [offscreen]);
      } else {
        const adapter = window.TasklabAdapter;
        this.local = new adapter.Display(this.canvas, await adapter.TintedBitmaps(atlas));
      }
    }

    // Posts a snapshot of video (4,000 bytes, aligned to 4) and the packed cursor if either has
    // changed. The two are compared a 32-bit word at a time.
    update(video, cursor) {
      const words = new Uint32Array(video.buffer, video.byteOffset, VideoBytes / 4);
      let same = cursor === this.postedCursor;
      for (let i = 0; same && i < words.length; ++i)
        same = words[i] === this.postedWords[i];
      if (same)
        return;
      this.posted.set(video);
      this.postedCursor = cursor;
      ++this.snapshots;
      if (this.local !== null) {
        this.local.show(video, cursor);
      } else {
        const copy = video.slice();
        this.worker.postMessage({ kind: 'show', video: copy, cursor });
      }
    }

    // After the next frame: the snapshot the canvas shows and the pixels of a rectangle of it.
    readBack(x, y, width, height) {
      if (this.local !== null) {
        return new Promise((resolve) => {
          this.local.request();
          requestAnimationFrame(() => resolve(this.local.readBack(x, y, width, height)));
        });
      }
      const id = this.nextId++;
      return new Promise((resolve) => {
        this.replies.set(id, resolve);
        this.worker.postMessage({ kind: 'readBack', id, x, y, width, height });
      });
    }
  }

  // ---- The page ----

  const canvas = document.getElementById('screen');
  const form = document.getElementById('start');
  const field = document.getElementById('command-line');
  const button = document.getElementById('start-button');
  const status = document.getElementById('status');
  const message = document.getElementById('message');

  // What tests and benchmarks look at: the run's state and the module of the current run.
  const page = {
    state: 'loading',  // loading, idle, running, ended
    exitCode: null,
    module: null,
    screen: new Screen(canvas),
    runs: 0,
    videoMemory() {
      const m = this.module;
      return m ? Uint8Array.from(m.HEAPU8.subarray(m.video, m.video + VideoBytes)) : null;
    },
    readBack(x, y, width, height) { return this.screen.readBack(x, y, width, height); },
    // Ends the processor's turn early, so that it sees at once what the page changed.
    wake() {
      if (wakeProcessor !== null)
        wakeProcessor();
    },
    // Set by lesson.js: called with a new run's module before its first instruction, and at its
    // end with the exit code.
    lessonStarted: null,
    lessonEnded: null,
  };
  window.tasklab = page;

  // Hands the adapter what the processor has put on the screen, if anything has changed.
  function ShowScreen() {
    const m = page.module;
    if (m !== null)
      page.screen.update(m.HEAPU8.subarray(m.video, m.video + VideoBytes), m._tasklab_cursor());
  }

  // Turns that end at once come as messages on this channel.
  const ShortestTimerMillis = 1.5;
  const channel = new MessageChannel();
  const turns = channel.port2;
  let nextTurn = null;
  channel.port1.onmessage = () => {
    const resume = nextTurn;
    nextTurn = null;
    if (resume !== null)
      resume();
  };

  let heldKeys = new Set();
  let wakeProcessor = null;  // ends the processor's turn early, while it waits

  // The command line in the URL: "?1+0" or "?1%200" is "1 0". What follows an "&" are the
  // lesson's settings (lesson.js), not the program's.
  function CommandLineFromUrl() {
    const query = window.location.search.replace(/^\?/, '').split('&')[0];
    if (query === '')
      return null;
    const spaced = query.replace(/\+/g, ' ');
    try {
      return decodeURIComponent(spaced);
    } catch {
      return spaced;  // a stray % stays as it is, and the program says what it thinks of it
    }
  }

  function Arguments(text) {
    return text.split(/\s+/).filter((a) => a !== '');
  }

  function SendKey(bytes) {
    const m = page.module;
    if (page.state !== 'running' || m === null)
      return;
    for (const b of bytes)
      m._tasklab_key(b);
    if (wakeProcessor !== null)
      wakeProcessor();
  }

  // Keys go to the program while the screen has focus; the browser does not see the ones the
  // program uses (F1 help, F3 search, F5 reload). Tab is left to the browser, so the focus can
  // always leave the screen, and so are combinations with Ctrl or the system key.
  function OnKey(event, pressed) {
    if (event.code === 'Tab' || event.ctrlKey || event.metaKey)
      return;
    const bytes = ScanBytes(event.code, pressed);
    if (bytes === null)
      return;
    event.preventDefault();
    if (pressed)
      heldKeys.add(event.code);
    else if (!heldKeys.delete(event.code))
      return;  // a release whose press went elsewhere
    SendKey(bytes);
  }

  canvas.addEventListener('keydown', (e) => OnKey(e, true));
  canvas.addEventListener('keyup', (e) => OnKey(e, false));
  // Keys still held when the focus leaves are released, so none stays down for the program.
  canvas.addEventListener('blur', () => {
    for (const code of heldKeys)
      SendKey(ScanBytes(code, false));
    heldKeys = new Set();
  });
  canvas.addEventListener('mousedown', () => canvas.focus());

  function Ended(code) {
    page.state = 'ended';
    page.exitCode = code;
    wakeProcessor = null;
    ShowScreen();
    heldKeys = new Set();
    button.textContent = 'Запустить снова';
    button.disabled = false;
    field.disabled = false;
    status.textContent = `Программа завершилась (код ${code}).`;
    if (page.lessonEnded !== null)
      page.lessonEnded(code);
  }

  function Start(text) {
    if (page.state === 'running' || page.state === 'loading')
      return;
    const args = Arguments(text);
    const query = args.map(encodeURIComponent).join('+');
    const rest = window.location.search.replace(/^\?[^&]*/, '');
    history.replaceState(null, '', `${window.location.pathname}?${query}${rest}`);
    message.textContent = '';
    status.textContent = '';
    page.state = 'running';
    page.exitCode = null;
    ++page.runs;
    button.disabled = true;
    field.disabled = true;
    canvas.focus();
    const config = {
      arguments: args,
      thisProgram: 'tasklab',
      // The processor's turn: the page's event loop runs until the time is up or a key comes.
      // Whatever the processor changed on the screen is drawn in the adapter's next frame. A
      // turn of no time, or of less than a timer's granularity, is a message to this page, which
      // the browser does not hold back as it holds back nested timers (4 ms at the least).
      tasklabWait(millis, wakeUp) {
        ShowScreen();
        let done = false;
        let timer = null;
        const resume = () => {
          if (done)
            return;
          done = true;
          if (timer !== null)
            clearTimeout(timer);
          wakeProcessor = null;
          try {
            wakeUp();
          } catch (error) {
            // The program's end unwinds the processor's stack with this; anything else is a fault.
            if (!(error && error.name === 'ExitStatus'))
              throw error;
          }
        };
        const resumeSoon = () => {
          nextTurn = resume;
          turns.postMessage(null);
        };
        if (millis < ShortestTimerMillis)
          resumeSoon();
        else
          timer = setTimeout(resume, millis);
        wakeProcessor = resumeSoon;
      },
      tasklabHostText(text) { message.textContent += text; },
      tasklabEnded(code) { Ended(code); },
      onRuntimeInitialized() {
        config.video = config._tasklab_video_memory();
        if (page.lessonStarted !== null)
          page.lessonStarted(config);
        page.module = config;
        ShowScreen();
      },
      print(text) { console.log(text); },
      printErr(text) { console.warn(text); },
      onAbort(what) {
        status.textContent = `Программа прервана: ${what}`;
        Ended(-1);
      },
    };
    createTasklab(config).catch((error) => {
      status.textContent = `Не удалось загрузить программу: ${error}`;
      page.state = 'ended';
      button.disabled = false;
      field.disabled = false;
    });
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    Start(field.value);
  });

  fetch('font-8x16.bin')
    .then((response) => {
      if (!response.ok)
        throw new Error(`font-8x16.bin: ${response.status}`);
      return response.arrayBuffer();
    })
    .then((buffer) => page.screen.start(new Uint8Array(buffer)))
    .then(() => {
      page.state = 'idle';
      const fromUrl = CommandLineFromUrl();
      field.value = fromUrl === null ? '1 0' : fromUrl;
      if (fromUrl !== null)
        Start(fromUrl);
      else
        button.focus();
    })
    .catch((error) => { status.textContent = `Не удалось загрузить шрифт: ${error}`; });
})();
