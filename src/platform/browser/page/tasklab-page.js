// The browser PC's page side: the video adapter (video memory on the canvas, in the PC's font and
// palette), the keyboard (the browser's key events as scan codes of set 1), the processor's turns,
// and the command line with its start button. The processor itself is the WebAssembly module
// (browser_pc.cpp); a new instance runs for every start.
'use strict';

(function () {
  const Columns = 80;
  const Rows = 25;
  const CellWidth = 8;
  const CellHeight = 16;
  const VideoBytes = Columns * Rows * 2;

  // CGA palette, in attribute order; colour 6 is brown, not dark yellow.
  const Palette = [
    '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
    '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
  ];
  // VGA text mode refreshes at 70 Hz; blinking characters change every 16 frames, the cursor
  // every 8.
  const FrameMillis = 1000 / 70;
  const BlinkMillis = 16 * FrameMillis;
  const CursorBlinkMillis = 8 * FrameMillis;
  const BlinkBit = 0x80;
  const CursorHidden = 0x2000;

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

  // ---- The video adapter ----

  // The glyph masks of the font atlas turned into one canvas a colour: the glyphs side by side in
  // that colour on a transparent ground.
  function TintedAtlases(atlas) {
    const width = 256 * CellWidth;
    return Palette.map((colour) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = CellHeight;
      const ctx = canvas.getContext('2d');
      const image = ctx.createImageData(width, CellHeight);
      const r = parseInt(colour.substr(1, 2), 16);
      const g = parseInt(colour.substr(3, 2), 16);
      const b = parseInt(colour.substr(5, 2), 16);
      for (let ch = 0; ch < 256; ++ch) {
        for (let line = 0; line < CellHeight; ++line) {
          const bits = atlas[ch * CellHeight + line];
          for (let dot = 0; dot < CellWidth; ++dot) {
            if ((bits & (0x80 >> dot)) === 0)
              continue;
            const at = (line * width + ch * CellWidth + dot) * 4;
            image.data[at] = r;
            image.data[at + 1] = g;
            image.data[at + 2] = b;
            image.data[at + 3] = 255;
          }
        }
      }
      ctx.putImageData(image, 0, 0);
      return canvas;
    });
  }

  // The same as bitmaps, which draw without a copy of their canvas being taken every time.
  function TintedBitmaps(atlas) {
    return Promise.all(TintedAtlases(atlas).map((canvas) => createImageBitmap(canvas)));
  }

  class Display {
    constructor(canvas, tinted) {
      this.canvas = canvas;
      this.ctx = canvas.getContext('2d', { alpha: false });
      this.ctx.imageSmoothingEnabled = false;
      this.tinted = tinted;
      this.shown = new Int16Array(VideoBytes).fill(-1);
      this.shownBlinkOn = true;
      this.shownCursor = { x: 0, y: 0, on: false };
      this.source = null;
      this.cursorSource = null;
      this.frames = 0;
      this.cellsDrawn = 0;
      this.requested = false;
      this.blinkTimer = null;
      this.cursorBlinking = false;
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

    // Shows video memory (a view of 4,000 bytes) and the cursor (a function giving its packed
    // shape and place) from now on; null stops the drawing after one last frame.
    attach(video, cursor) {
      this.source = video;
      this.cursorSource = cursor;
      this.shown.fill(-1);
      this.request();
    }

    detach() {
      this.draw(performance.now());
      this.source = null;
      this.cursorSource = null;
    }

    // A frame is drawn only when video memory or the cursor has changed (looked at every time
    // the processor gives the page its turn) or a blink is due, so a still screen costs nothing.
    request() {
      if (this.requested || this.source === null)
        return;
      this.requested = true;
      requestAnimationFrame((t) => {
        this.requested = false;
        this.draw(t);
      });
    }

    // Whether the next frame would draw anything but blinking.
    changed() {
      const video = this.source;
      if (video === null)
        return false;
      for (let i = 0; i < VideoBytes; ++i) {
        if (video[i] !== this.shown[i])
          return true;
      }
      const packed = this.cursorSource();
      return ((packed & CursorHidden) === 0) !== this.cursorBlinking ||
             ((packed >>> 16) & 0xff) !== this.shownCursor.x ||
             ((packed >>> 24) & 0xff) !== this.shownCursor.y;
    }

    // Calls for a frame at the next turn of blinking characters or the cursor, when any show.
    scheduleBlink(now, blinking, cursorShown) {
      if (this.blinkTimer !== null || this.source === null || (!blinking && !cursorShown))
        return;
      const period = cursorShown ? CursorBlinkMillis : BlinkMillis;
      const wait = period - (now % period) + 1;
      this.blinkTimer = setTimeout(() => {
        this.blinkTimer = null;
        this.request();
      }, wait);
    }

    drawCell(index, ch, attr, blinkOn) {
      const x = (index % Columns) * CellWidth;
      const y = Math.floor(index / Columns) * CellHeight;
      const background = (attr >> 4) & 0x07;
      const foreground = (attr & BlinkBit) !== 0 && !blinkOn ? background : attr & 0x0f;
      this.ctx.fillStyle = Palette[background];
      this.ctx.fillRect(x, y, CellWidth, CellHeight);
      if (foreground !== background) {
        this.ctx.drawImage(this.tinted[foreground], ch * CellWidth, 0, CellWidth, CellHeight,
                           x, y, CellWidth, CellHeight);
      }
      ++this.cellsDrawn;
    }

    // One frame: only the cells whose character or attribute changed, the blinking ones when the
    // blink turns, and the cursor's cell when it moves or turns.
    draw(now) {
      if (this.source === null)
        return;
      const video = this.source;
      const blinkOn = Math.floor(now / BlinkMillis) % 2 === 0;
      const blinkTurned = blinkOn !== this.shownBlinkOn;
      let blinking = false;
      for (let i = 0; i < VideoBytes; i += 2) {
        const ch = video[i];
        const attr = video[i + 1];
        blinking = blinking || (attr & BlinkBit) !== 0;
        if (ch !== this.shown[i] || attr !== this.shown[i + 1] ||
            (blinkTurned && (attr & BlinkBit) !== 0)) {
          this.drawCell(i >> 1, ch, attr, blinkOn);
          this.shown[i] = ch;
          this.shown[i + 1] = attr;
        }
      }
      this.shownBlinkOn = blinkOn;
      this.drawCursor(now, blinkOn);
      ++this.frames;
      this.scheduleBlink(now, blinking, this.cursorBlinking);
    }

    drawCursor(now, blinkOn) {
      const packed = this.cursorSource();
      const shape = packed & 0xffff;
      const x = (packed >>> 16) & 0xff;
      const y = (packed >>> 24) & 0xff;
      this.cursorBlinking = (shape & CursorHidden) === 0 && x >= 1 && x <= Columns && y >= 1 &&
                            y <= Rows;
      const on = this.cursorBlinking && Math.floor(now / CursorBlinkMillis) % 2 === 0;
      const was = this.shownCursor;
      if (was.on === on && was.x === x && was.y === y && !on)
        return;
      if (was.on) {
        const i = ((was.y - 1) * Columns + was.x - 1) * 2;
        this.drawCell(i >> 1, this.source[i], this.source[i + 1], blinkOn);
      }
      if (on) {
        // The shape's lines are given for an 8-line cell, as the BIOS takes them in colour text
        // mode; on the 16-line cell of VGA they cover twice as many.
        const first = Math.min((shape >> 8) & 0x1f, 7) * 2 + 1;
        const last = Math.min(shape & 0x1f, 7) * 2;
        const i = ((y - 1) * Columns + x - 1) * 2;
        this.ctx.fillStyle = Palette[this.source[i + 1] & 0x0f];
        this.ctx.fillRect((x - 1) * CellWidth, (y - 1) * CellHeight + first, CellWidth,
                          Math.max(1, last - first + 1));
      }
      this.shownCursor = { x, y, on };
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
    display: null,
    runs: 0,
    videoMemory() {
      const m = this.module;
      return m ? Uint8Array.from(m.HEAPU8.subarray(m.video, m.video + VideoBytes)) : null;
    },
  };
  window.tasklab = page;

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

  // The command line in the URL: "?1+0" or "?1%200" is "1 0".
  function CommandLineFromUrl() {
    const query = window.location.search.replace(/^\?/, '');
    if (query === '')
      return null;
    return decodeURIComponent(query.replace(/\+/g, ' '));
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
    page.display.detach();
    heldKeys = new Set();
    button.textContent = 'Запустить снова';
    button.disabled = false;
    field.disabled = false;
    status.textContent = `Программа завершилась (код ${code}).`;
  }

  function Start(text) {
    if (page.state === 'running' || page.state === 'loading')
      return;
    const args = Arguments(text);
    const query = args.map(encodeURIComponent).join('+');
    history.replaceState(null, '', `${window.location.pathname}?${query}`);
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
      // Whatever the processor changed on the screen is drawn in the next animation frame. A
      // turn of no time, or of less than a timer's granularity, is a message to this page, which
      // the browser does not hold back as it holds back nested timers (4 ms at the least).
      tasklabWait(millis, wakeUp) {
        if (page.display.changed())
          page.display.request();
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
          timer = setTimeout(resume, Math.ceil(millis));
        wakeProcessor = resumeSoon;
      },
      tasklabHostText(text) { message.textContent += text; },
      tasklabEnded(code) { Ended(code); },
      onRuntimeInitialized() {
        config.video = config._tasklab_video_memory();
        page.module = config;
        page.display.attach(config.HEAPU8.subarray(config.video, config.video + VideoBytes),
                            () => config._tasklab_cursor());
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
    .then((buffer) => TintedBitmaps(new Uint8Array(buffer)))
    .then((tinted) => {
      page.display = new Display(canvas, tinted);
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
