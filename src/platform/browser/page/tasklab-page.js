// The browser PC's page side: the screen (snapshots of video memory for the video adapter, through
// tasklab-screen.js), the keyboard (the browser's key events, and the key row of
// tasklab-keyrow.js, sent as the scan codes of tasklab-keys.js), the processor's turns, and the
// prompt with its command line, on the screen as DOS showed it (tasklab-prompt.js) and in the form
// under it, and the run: the one the address names (tasklab-address.js), its seed, its keys with
// their times, the PC's speed and pause, set in the module before its first instruction, whatever
// order the page's other scripts come in. The processor itself is the WebAssembly module
// (browser_pc.cpp); a new instance runs for every start, and for every replay of the run from
// power on (going back in it). The screen's size and the dimmed screen without the keys are
// tasklab-layout.js's.
'use strict';

(function () {
  const { ScanBytes, ProgramKeys } = window.TasklabKeys;
  const { Console, VideoBytes, ScreenRows } = window.TasklabPrompt;
  const { Screen } = window.TasklabScreen;
  const { W, Decimal } = window.TasklabWords;
  const Address = window.TasklabAddress;
  const address = Address.Read(window.location.search);

  // ---- The page ----

  const canvas = document.getElementById('screen');
  const form = document.getElementById('start');
  const field = document.getElementById('command-line');
  const button = document.getElementById('start-button');
  const status = document.getElementById('status');
  const message = document.getElementById('message');

  // What tests, benchmarks and the lesson's panel look at: the run's state and the module of the
  // current run.
  const page = {
    state: 'idle',  // idle (at the prompt), running, ended (at the prompt again)
    exitCode: null,
    module: null,
    screen: new Screen(canvas),
    console: new Console(),
    runs: 0,
    layout: null,
    keyRow: null,
    firstFullScreenMillis: null,  // since the navigation began: the first run's full screen drawn
    runStartedMillis: null,  // since the navigation began: the latest run's first instruction
    ticksMerged: 0,
    // The PC's time as the page sets it in every run's module before its first instruction: the
    // rate and whether it stands paused (the lesson's controls change them).
    time: { rate: address.rate, paused: address.paused },
    // The run under way or ended: { args, seed, keys: [{ micros, code }] in the order taken, boot:
    // the screen it started with }, which a replay runs again.
    run: null,
    address,
    videoMemory() {
      const m = this.module;
      return m ? Uint8Array.from(m.HEAPU8.subarray(m.video, m.video + VideoBytes))
               : Uint8Array.from(this.console.video);
    },
    readBack(x, y, width, height) { return this.screen.readBack(x, y, width, height); },
    // Fits the screen to the room again: for a part of the page that changed its size.
    fit() { this.layout.fitSoon(); },
    // Ends the processor's turn early, so that it sees at once what the page changed.
    wake() {
      if (wakeProcessor !== null)
        wakeProcessor();
    },
    // Set by lesson.js: called with a new run's module before its first instruction, and at its
    // end with the exit code.
    lessonStarted: null,
    lessonEnded: null,
    // The same run again from power on, as fast as the processor runs it, standing paused at tick
    // (at the start of its slice-th slice when slice is above 0): the way back in the run. The keys
    // the run has are kept, those after the tick too, until a key pressed by hand drops them.
    replay(tick, slice = 0) {
      if (this.run === null || this.state === 'idle')
        return false;
      this.time.paused = true;
      Start(this.run.args.join(' '), { tick, slice });
      return true;
    },
  };
  window.tasklab = page;

  page.layout = new window.TasklabLayout.Layout({
    app: document.getElementById('app'), canvas, hint: document.getElementById('focus-hint'),
    focusStatus: document.getElementById('focus-status'), keyRow: document.getElementById('key-row'),
    controls: form, bar: document.getElementById('lesson-bar'),
    timeline: document.getElementById('lesson-timeline'),
    lesson: document.getElementById('lesson'),
    fullscreen: document.getElementById('fullscreen'),
  });

  const CursorHidden = 0x2000;

  // Hands the adapter what is on the screen: the processor's video memory while a run lasts, else
  // the prompt.
  function ShowScreen() {
    const m = page.module;
    if (page.state !== 'running' || m === null) {
      page.screen.update(page.console.video, page.console.cursor());
      return;
    }
    const cursor = m._tasklab_cursor();
    page.screen.update(m.HEAPU8.subarray(m.video, m.video + VideoBytes), cursor);
    // The take-over hides the cursor once start-up has drawn the whole screen.
    if (page.firstFullScreenMillis === null && page.runs === 1 && (cursor & CursorHidden) !== 0) {
      page.firstFullScreenMillis = -1;
      page.screen.readBack(0, 0, 1, 1).then(() => { page.firstFullScreenMillis = performance.now(); });
    }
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

  function Arguments(text) {
    return text.split(/\s+/).filter((a) => a !== '');
  }

  // The keys the program acts on go to the PC, each press to be given its time there; the others
  // it would ignore, and a replay of the run could not hold them.
  function SendKey(bytes) {
    const m = page.module;
    if (page.state !== 'running' || m === null || bytes === null)
      return;
    for (const b of bytes)
      m._tasklab_key(b);
    if (wakeProcessor !== null)
      wakeProcessor();
  }

  // At the prompt the screen edits the command line: printable keys, Backspace, and Enter, which
  // starts the program.
  function PromptKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey)
      return;
    if (event.key === 'Enter') {
      event.preventDefault();
      Start(field.value);
    } else if (event.key === 'Backspace') {
      event.preventDefault();
      field.value = field.value.slice(0, -1);
      ShowCommandLine();
    } else if ([...event.key].length === 1) {
      event.preventDefault();
      field.value += event.key;
      ShowCommandLine();
    }
  }

  // Keys go to the program while the screen has focus; the browser does not see the ones the
  // program acts on. Tab is left to the browser, so the focus can always leave the screen, and so
  // are combinations with Ctrl, Alt or the system key, which the program does not get.
  function OnKey(event, pressed) {
    if (page.state !== 'running') {
      if (pressed)
        PromptKey(event);
      return;
    }
    const bytes = ScanBytes(event.code, pressed);
    if (bytes === null || !ProgramKeys.has(event.code))
      return;
    if (!pressed) {
      if (heldKeys.delete(event.code))
        SendKey(bytes);  // the release of a press the program had
      return;
    }
    if (event.code === 'Tab' || event.ctrlKey || event.altKey || event.metaKey)
      return;
    if (ProgramKeys.has(event.code))
      event.preventDefault();
    heldKeys.add(event.code);
    SendKey(bytes);
  }

  function ReleaseHeldKeys() {
    for (const code of heldKeys)
      SendKey(ScanBytes(code, false));
    heldKeys = new Set();
  }

  canvas.addEventListener('keydown', (e) => OnKey(e, true));
  canvas.addEventListener('keyup', (e) => OnKey(e, false));
  // On the page's and the lesson's buttons (and what says it forwards keys, the lesson's timeline)
  // F1 to F5 and the digits 0 to 7 mean nothing to the button and go to the program, so a teacher
  // who steps with the keyboard alone keeps them for the PC. Esc does not: it would end the
  // program where it closes a list or leaves full screen.
  const Forwards = (target) => target !== canvas && target instanceof Element &&
                               target.closest('#app') !== null &&
                               target.closest('button, .forwards-keys') !== null;
  const forwarded = (e, pressed) => {
    if (Forwards(e.target) && e.code !== 'Escape' && ProgramKeys.has(e.code) && page.state === 'running')
      OnKey(e, pressed);
  };
  document.addEventListener('keydown', (e) => forwarded(e, true));
  document.addEventListener('keyup', (e) => forwarded(e, false));
  // A press of the mouse on a control of the page or the lesson (a button, the lesson's timeline)
  // leaves the focus where it was: the screen keeps the keys, and a key pressed next reaches the
  // program. Only a press elsewhere on the page (its text, its margin) takes them away. The
  // controls still take the focus from the keyboard (Tab), as any control does; the lists and the
  // command line's field take it from the mouse too, since they need the keys themselves.
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button === 0 && target instanceof Element && target !== canvas &&
        target.closest('#app') !== null && target.closest('button, .keeps-focus') !== null)
      event.preventDefault();
  });
  // Keys still held when the focus leaves are released, so none stays down for the program.
  canvas.addEventListener('blur', ReleaseHeldKeys);
  canvas.addEventListener('mousedown', () => canvas.focus());

  page.keyRow = new window.TasklabKeyRow.KeyRow(
    document.getElementById('key-row'), document.getElementById('keys-toggle'), {
      press: (code) => SendKey(ScanBytes(code, true)),
      release: (code) => SendKey(ScanBytes(code, false)),
      focus: () => {
        if (document.activeElement !== canvas)
          canvas.focus({ preventScroll: true });
      },
    });

  // The command line as it stands in the form, after the prompt on the screen.
  function ShowCommandLine() {
    if (page.state === 'running')
      return;
    page.console.retype(field.value.trim());
    ShowScreen();
  }
  field.addEventListener('input', ShowCommandLine);

  function Ended(code) {
    if (page.state !== 'running')
      return;
    const m = page.module;
    page.state = 'ended';
    page.exitCode = code;
    wakeProcessor = null;
    heldKeys = new Set();
    page.keyRow.releaseAll();
    if (m !== null)
      page.console.take(m.HEAPU8.subarray(m.video, m.video + VideoBytes), m._tasklab_cursor());
    page.console.prompt(field.value.trim());
    ShowScreen();
    button.textContent = W.startAgain;
    button.disabled = false;
    field.disabled = false;
    if (status.textContent === '')
      status.textContent = W.ended(code);
    if (page.lessonEnded !== null)
      page.lessonEnded(code);
  }

  let firstRun = true;
  let addressNote = null;  // what the address said that the page could not take, told once

  // A run of the program: a new one at the prompt (the address's seed and keys, or the time of day
  // as seed where it gives none; the first run also runs to the address's tick), or with replay
  // ({ tick, slice }) the run under way again from power on, with its seed, keys and first screen.
  function Start(text, replay = null) {
    if (page.state === 'running' && replay === null)
      return;
    const args = Arguments(text);
    let run;
    let target = null;
    if (replay === null) {
      const query = args.map(encodeURIComponent).join('+');
      const rest = window.location.search.replace(/^\?[^&]*/, '');
      history.replaceState(null, '', `${window.location.pathname}?${query}${rest}`);
      field.value = args.join(' ');
      page.console.retype(field.value);
      page.console.enter();
      run = { args, seed: address.seed ?? Address.SeedNow(), keys: address.keys.slice(),
              boot: { video: Uint8Array.from(page.console.video), x: page.console.x, y: page.console.y } };
      if (firstRun && address.tick !== null)
        target = { tick: address.tick, slice: address.slice ?? 0 };
      firstRun = false;
    } else {
      run = { ...page.run, keys: page.run.keys.slice() };
      target = replay;
    }
    // The run before, if one is still under way, stops for good where it stands.
    if (page.config)
      page.config.dead = true;
    wakeProcessor = null;
    heldKeys = new Set();
    page.run = run;
    message.textContent = '';
    status.textContent = addressNote ?? '';
    addressNote = null;
    page.state = 'running';
    page.exitCode = null;
    page.module = null;
    ++page.runs;
    button.disabled = true;
    field.disabled = true;
    if (replay === null)
      canvas.focus({ preventScroll: true });
    const boot = run.boot;
    const config = {
      arguments: args,
      thisProgram: 'tasklab',
      dead: false,
      // The processor's turn: the page's event loop runs until the time is up or a key comes.
      // Whatever the processor changed on the screen is drawn in the adapter's next frame. A
      // turn of no time, or of less than a timer's granularity, is a message to this page, which
      // the browser does not hold back as it holds back nested timers (4 ms at the least).
      tasklabWait(millis, wakeUp) {
        if (config.dead)
          return;
        ShowScreen();
        let done = false;
        let timer = null;
        const resume = () => {
          if (done || config.dead)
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
        // A timer's delay is a whole number of milliseconds, its fraction cut off: rounded up, so
        // that it ends no sooner than asked and is not followed by a turn for the fraction left.
        if (millis < ShortestTimerMillis)
          resumeSoon();
        else
          timer = setTimeout(resume, Math.ceil(millis));
        wakeProcessor = resumeSoon;
      },
      tasklabHostText(text) {
        if (!config.dead)
          message.textContent += text;
      },
      tasklabEnded(code) {
        if (!config.dead)
          Ended(code);
      },
      // The page had no turn for the processor for longer than the timer catches up.
      tasklabTicksMerged(count) {
        page.ticksMerged += count;
        status.textContent = W.merged(Decimal(page.ticksMerged * 0.055, 1));
      },
      // A key pressed by hand has its time in the run: the keys kept after it (a future the run
      // had, from a replay) are dropped, as the PC dropped them.
      tasklabKeyTimed(micros, code) {
        if (config.dead)
          return;
        run.keys = run.keys.filter((k) => k.micros <= micros);
        run.keys.push({ micros, code });
      },
      // Before the program's first step: the screen it starts with, the run's seed and keys, and
      // the PC's time as the page has it.
      onRuntimeInitialized() {
        config.video = config._tasklab_video_memory();
        config.HEAPU8.set(boot.video, config.video);
        config._tasklab_boot_screen(boot.x, boot.y);
        config._tasklab_set_seed(run.seed);
        for (const key of run.keys)
          config._tasklab_schedule_key(key.micros, key.code);
        config._tasklab_set_rate(Number(page.time.rate));
        if (page.time.paused || target !== null)
          config._tasklab_pause();
        if (target !== null)
          config._tasklab_run_to(target.tick, target.slice);
        page.module = config;
        page.runStartedMillis = performance.now();
        if (page.lessonStarted !== null)
          page.lessonStarted(config);
        ShowScreen();
      },
      print(text) { console.log(text); },
      printErr(text) { console.warn(text); },
      onAbort(what) {
        if (config.dead)
          return;
        status.textContent = W.aborted(what);
        Ended(-1);
      },
    };
    page.config = config;
    createTasklab(config).catch((error) => {
      if (config.dead)
        return;
      status.textContent = W.loadFailed(error);
      page.state = 'ended';
      button.disabled = false;
      field.disabled = false;
    });
  }

  // The PC screen's 25 rows as text, read out by a screen reader (a live region) at each press:
  // emptied first, so that the same text is told again.
  const screenText = document.getElementById('screen-text');
  document.getElementById('read-screen').addEventListener('click', () => {
    screenText.hidden = false;
    screenText.textContent = '';
    const rows = ScreenRows(page.videoMemory());
    setTimeout(() => { screenText.textContent = rows.join('\n'); }, 100);
  });

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    Start(field.value);
  });

  // The font (preloaded with the module by the page's head) for the adapter; the module starts at
  // once when the URL holds a command line, and is compiled while it streams in.
  fetch('font-8x16.bin')
    .then((response) => {
      if (!response.ok)
        throw new Error(`font-8x16.bin: ${response.status}`);
      return response.arrayBuffer();
    })
    .then((buffer) => page.screen.start(new Uint8Array(buffer)))
    .catch((error) => { status.textContent = W.fontFailed(error); });

  const fromUrl = address.commandLine;
  if (address.problems.length > 0)
    addressNote = W.addressProblems(address.problems.join(', '));
  status.textContent = addressNote ?? '';
  field.value = fromUrl === null ? '1 0' : fromUrl;
  page.console.prompt(field.value.trim());
  if (fromUrl !== null) {
    Start(fromUrl);
  } else {
    ShowScreen();
    canvas.focus({ preventScroll: true });
  }
})();
