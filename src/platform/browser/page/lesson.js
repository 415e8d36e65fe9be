// The lesson beside the PC's screen: control of the PC's time (pause, steps, rate), the tick
// counter, a live timeline of the slices and the buffer's fill, the buffer's slots, the threads'
// states, the dispatcher's decisions in words, and the run so far as trace.json and timeline.svg.
//
// All of it reads the module of the current run (tasklab-page.js starts it): the trace's ring,
// which the program records from power on, a record of the program's state, and the PC's time
// (pc_time.cpp). It reads between two of the processor's steps, as every script on the page runs,
// and changes nothing of the run but the PC's time.
'use strict';

(function () {
  const page = window.tasklab;

  // ---- Settings from the address: ?1+0&speed=0.25&paused=1&lang=en ----

  const settings = new URLSearchParams(window.location.search.replace(/^\?[^&]*/, ''));
  const Rates = ['0.05', '0.1', '0.25', '0.5', '1', '2'];
  const language = settings.get('lang') === 'en' ? 'en' : 'ru';

  // ---- Words ----

  const Words = {
    ru: {
      lessonLabel: 'Урок: время ПК и диспетчер',
      pause: 'Пауза', resume: 'Дальше', stepTick: 'Такт', stepSlice: 'До кванта',
      speed: 'Скорость ПК', ticks: 'Тактов с начала', time: 'время ПК',
      clockNote: 'Часы на экране идут по собственному времени ПК: при замедлении его таймер ' +
                 'идёт медленнее, на паузе стоит, и часы отстают от настоящих.',
      keysNote: 'Клавиши, нажатые на паузе, программа получит по порядку при следующем такте ' +
                'или продолжении.',
      threads: 'Потоки', buffer: 'Буфер (15 мест)', timeline: 'Кванты и заполнение буфера',
      log: 'Решения диспетчера (новые сверху)',
      download: 'Скачать trace.json', downloadSvg: 'Скачать timeline.svg',
      search: 'поток поиска', output: 'поток вывода', searchLane: 'поиск', outputLane: 'вывод',
      fillLane: 'буфер', holder: '◀ процессор',
      states: ['активен', 'ожидание', 'остановлен'], timeOut: 'время вышло',
      nextStore: 'сюда', nextPrint: 'отсюда',
      // As timeline.svg names them; the last is the slice still under way.
      endings: ['время вышло', 'отдан: буфер полон', 'отдан: буфер пуст', 'остановлен',
                'отдан: поиск окончен', 'идёт'],
      legendTitle: 'квант кончился:', legendFill: 'заполнение буфера (0–15)', legendKey: 'клавиша',
      running: (rate) => `ПК идёт, скорость ${rate}`,
      pausedAt: (tick, holder, given, run) => holder === null
        ? `Пауза на такте ${tick}: диспетчер выбирает квант`
        : `Пауза на такте ${tick}: процессор у ${holder === 0 ? 'потока поиска' : 'потока вывода'}, ` +
          `квант ${given} ${TicksWord(given)}, прошло ${run}`,
      ended: (code) => `Программа завершилась (код ${code}); таймер стоит`,
      sliceTo: (tick, thread, given) =>
        `такт ${tick}: квант ${thread === 0 ? 'потоку поиска' : 'потоку вывода'}, ${given} ${TicksWord(given)}`,
      sliceEnd: (tick, thread, ending, run) => {
        const who = thread === 0 ? 'поток поиска' : 'поток вывода';
        if (ending === 1)
          return `такт ${tick}: ${who} уступил процессор (буфер полон)`;
        if (ending === 2)
          return `такт ${tick}: ${who} уступил процессор (буфер пуст)`;
        if (ending === 4)
          return `такт ${tick}: ${who} уступил процессор (поиск окончен)`;
        if (ending === 3)
          return `такт ${tick}: квант остановленного ${thread === 0 ? 'потока поиска' : 'потока вывода'} ` +
                 `прошёл (${run} ${TicksWord(run)})`;
        return `такт ${tick}: квант ${thread === 0 ? 'потока поиска' : 'потока вывода'} истёк ` +
               `(${run} ${TicksWord(run)})`;
      },
      key: (name, what) => `${name}: ${what}`,
      keyWords: {
        thread: (t, stopped) => `${t === 0 ? 'поток поиска' : 'поток вывода'} ${stopped ? 'остановлен' : 'запущен'}`,
        line: (on) => `бегущая строка ${on ? 'включена' : 'выключена'}`,
        clock: (on) => `часы ${on ? 'включены' : 'выключены'}`,
        symbol: (on) => `символ ${on ? 'включён' : 'выключен'}`,
        extra: (t, v, changed) => `${t === 0 ? 'поиску' : 'выводу'} добавка ${v} ${TicksWord(v)}` +
                                  (changed ? '' : ' (без изменений)'),
        lineSpeed: (v, changed) => `скорость строки ${v}${changed ? '' : ' (без изменений)'}`,
        moveDelay: (v, changed) => `задержка символа ${v}${changed ? '' : ' (без изменений)'}`,
        exit: 'выход',
      },
      details: (s, ending) => `${s.thread === 0 ? 'Поток поиска' : 'Поток вывода'}: квант с такта ` +
        `${s.startTick}, дано ${s.given} ${TicksWord(s.given)}, прошло ${s.run}; ${ending}.`,
      detailsHint: 'Щёлкните по кванту на ленте, чтобы увидеть его подробности.',
      otherLanguage: 'English', otherLanguageCode: 'en',
    },
    en: {
      lessonLabel: 'Lesson: the PC\'s time and the dispatcher',
      pause: 'Pause', resume: 'Resume', stepTick: 'Tick', stepSlice: 'To slice',
      speed: 'PC speed', ticks: 'Ticks since the start', time: 'PC time',
      clockNote: 'The clock on the screen keeps the PC\'s own time: slowed, the PC\'s timer runs ' +
                 'slower, paused it stands, and the clock falls behind the real one.',
      keysNote: 'Keys pressed while paused reach the program in order at the next tick or on resume.',
      threads: 'Threads', buffer: 'Buffer (15 slots)', timeline: 'Slices and the buffer\'s fill',
      log: 'The dispatcher\'s decisions (newest first)',
      download: 'Download trace.json', downloadSvg: 'Download timeline.svg',
      search: 'search thread', output: 'output thread', searchLane: 'search', outputLane: 'output',
      fillLane: 'buffer', holder: '◀ processor',
      states: ['active', 'waiting', 'stopped'], timeOut: 'time out',
      nextStore: 'store', nextPrint: 'print',
      endings: ['ran out', 'gave up: buffer full', 'gave up: buffer empty', 'stopped',
                'gave up: search at its end', 'under way'],
      legendTitle: 'slice ended:', legendFill: 'buffer fill (0 to 15)', legendKey: 'key',
      running: (rate) => `The PC runs at speed ${rate}`,
      pausedAt: (tick, holder, given, run) => holder === null
        ? `Paused at tick ${tick}: the dispatcher is choosing a slice`
        : `Paused at tick ${tick}: the ${holder === 0 ? 'search' : 'output'} thread holds the ` +
          `processor, slice of ${given} tick${given === 1 ? '' : 's'}, ${run} run`,
      ended: (code) => `The program has ended (code ${code}); the timer stands`,
      sliceTo: (tick, thread, given) =>
        `tick ${tick}: slice to the ${thread === 0 ? 'search' : 'output'} thread, ${given} tick${given === 1 ? '' : 's'}`,
      sliceEnd: (tick, thread, ending, run) => {
        const who = thread === 0 ? 'search' : 'output';
        if (ending === 1)
          return `tick ${tick}: the ${who} thread gave up (buffer full)`;
        if (ending === 2)
          return `tick ${tick}: the ${who} thread gave up (buffer empty)`;
        if (ending === 4)
          return `tick ${tick}: the ${who} thread gave up (search at its end)`;
        if (ending === 3)
          return `tick ${tick}: the stopped ${who} thread's slice passed (${run} tick${run === 1 ? '' : 's'})`;
        return `tick ${tick}: the ${who} thread's slice ran out (${run} tick${run === 1 ? '' : 's'})`;
      },
      key: (name, what) => `${name}: ${what}`,
      keyWords: {
        thread: (t, stopped) => `${t === 0 ? 'search' : 'output'} thread ${stopped ? 'stopped' : 'started'}`,
        line: (on) => `running line ${on ? 'on' : 'off'}`,
        clock: (on) => `clock ${on ? 'on' : 'off'}`,
        symbol: (on) => `symbol ${on ? 'on' : 'off'}`,
        extra: (t, v, changed) => `${t === 0 ? 'search' : 'output'} extra ${v} tick${v === 1 ? '' : 's'}` +
                                  (changed ? '' : ' (no change)'),
        lineSpeed: (v, changed) => `line speed ${v}${changed ? '' : ' (no change)'}`,
        moveDelay: (v, changed) => `symbol delay ${v}${changed ? '' : ' (no change)'}`,
        exit: 'end',
      },
      details: (s, ending) => `${s.thread === 0 ? 'Search' : 'Output'} thread: slice from tick ` +
        `${s.startTick}, ${s.given} tick${s.given === 1 ? '' : 's'} given, ${s.run} run; ${ending}.`,
      detailsHint: 'Click or tap a slice on the timeline to see what it was.',
      otherLanguage: 'Русский', otherLanguageCode: 'ru',
    },
  };
  const W = Words[language];

  // Russian plural of "такт" for n.
  function TicksWord(n) {
    const tens = n % 100;
    const units = n % 10;
    if (tens >= 11 && tens <= 14)
      return 'тактов';
    if (units === 1)
      return 'такт';
    return units >= 2 && units <= 4 ? 'такта' : 'тактов';
  }

  // ---- What the trace records (state/trace.h) ----

  const Kind = { SliceStart: 1, SliceEnd: 2, BufferCount: 3, PrimeStored: 4, PrimePrinted: 5,
                 Key: 6, PageClear: 7, RunEnd: 8 };
  const EventBytes = 24;
  const UnderWay = 5;  // the ending of a slice not yet ended, after the recorder's five
  const StoppedState = 2;
  const TickMicros = 1e6 * 65536 / 1193182;
  const TicksPerDay = 0x1800B0;
  // The colours and patterns of timeline.svg, by ending: colours that stay apart for most kinds of
  // colour blindness (Okabe and Ito), each but the first with a pattern of its own on an 8 px
  // tile, in the colour of the numbers on the bar; and its fill curve.
  const EndingColours = ['#0072B2', '#D55E00', '#E69F00', '#999999', '#CC79A7', '#56B4E9'];
  const EndingTextColours = ['#FFFFFF', '#FFFFFF', '#000000', '#000000', '#000000', '#000000'];
  const EndingPatterns = [null, 'M-2 2l4-4M0 8l8-8M6 10l4-4', 'dot', 'M0 4h8', 'M0 4h8M4 0v8',
                          'M-2 6l4 4M0 0l8 8M6 -2l4 4'];
  const FillColour = '#009E73';
  const FillShade = '#CCEBE1';

  // The keys the key handler acts on, by make code, with what their trace value says.
  const KeyNames = {
    0x01: ['Esc', () => W.keyWords.exit],
    0x3b: ['F1', (v) => W.keyWords.thread(0, v === StoppedState)],
    0x3c: ['F2', (v) => W.keyWords.thread(1, v === StoppedState)],
    0x3d: ['F3', (v) => W.keyWords.line(v !== 0)],
    0x3e: ['F4', (v) => W.keyWords.clock(v !== 0)],
    0x3f: ['F5', (v) => W.keyWords.symbol(v !== 0)],
    0x0b: ['0', (v, c) => W.keyWords.extra(1, v, c)], 0x02: ['1', (v, c) => W.keyWords.extra(1, v, c)],
    0x03: ['2', (v, c) => W.keyWords.extra(0, v, c)], 0x04: ['3', (v, c) => W.keyWords.extra(0, v, c)],
    0x05: ['4', (v, c) => W.keyWords.lineSpeed(v, c)], 0x06: ['5', (v, c) => W.keyWords.lineSpeed(v, c)],
    0x07: ['6', (v, c) => W.keyWords.moveDelay(v, c)], 0x08: ['7', (v, c) => W.keyWords.moveDelay(v, c)],
  };

  // ---- The run as read so far ----

  // How much of the run the page keeps: the timeline shows 10 s, the log its newest entries.
  const KeptMicros = 30e6;
  const LogEntries = 400;

  function NewRun() {
    return {
      read: 0,           // events of the ring taken so far
      sliceCount: 0,     // slices begun
      slices: [],        // { thread, start, startTick, given, end, endTick, run, ending, number }
      open: [null, null],
      fill: [{ at: 0, count: 0 }],
      keys: [],          // { at, label }
      lastEnding: [null, null],
      endedCode: null,
      changed: true,
    };
  }
  let run = NewRun();
  let bootTick = 0;

  function Module() {
    return page.module;
  }

  function TickSinceBoot(tick) {
    return (tick - bootTick + TicksPerDay) % TicksPerDay;
  }

  // The events recorded since the last reading, in the order recorded; an event the ring has
  // already overwritten is skipped.
  function ReadRing() {
    const m = Module();
    if (m === null)
      return;
    const recorded = m._tasklab_trace_recorded();
    const capacity = m._tasklab_trace_capacity();
    const base = m._tasklab_trace_ring();
    bootTick = m._tasklab_boot_tick();
    if (run.read < recorded - capacity)
      run.read = recorded - capacity;
    for (; run.read < recorded; ++run.read) {
      const at = base + (run.read % capacity) * EventBytes;
      const words = m.HEAPU32;
      const e = {
        micros: words[at >> 2] + words[(at >> 2) + 1] * 4294967296,
        tick: TickSinceBoot(words[(at >> 2) + 2]),
        kind: m.HEAPU8[at + 12],
        who: m.HEAPU8[at + 13],
        how: m.HEAPU8[at + 14],
        value: m.HEAP32[(at >> 2) + 4],
      };
      TakeEvent(e);
      run.changed = true;
    }
  }

  function TakeEvent(e) {
    const thread = e.who === 0 ? 0 : 1;
    switch (e.kind) {
      case Kind.SliceStart: {
        for (const other of [0, 1]) {
          if (run.open[other] !== null)
            CloseSlice(other, e, UnderWay);
        }
        const slice = { thread, start: e.micros, startTick: e.tick, given: e.value, end: null,
                        endTick: null, run: 0, ending: UnderWay, number: ++run.sliceCount };
        run.open[thread] = slice;
        run.slices.push(slice);
        Log(W.sliceTo(e.tick, thread, e.value), 'slice', slice);
        break;
      }
      case Kind.SliceEnd:
        if (run.open[thread] !== null) {
          CloseSlice(thread, e, e.how < UnderWay ? e.how : UnderWay);
          const s = run.slices[run.slices.length - 1];
          Log(W.sliceEnd(e.tick, thread, s.ending, s.run), 'end', s);
        }
        break;
      case Kind.BufferCount:
        run.fill.push({ at: e.micros, count: e.value });
        break;
      case Kind.Key: {
        const known = KeyNames[e.who];
        const label = known ? W.key(known[0], known[1](e.value, e.how !== 0)) : `key ${e.who}`;
        run.keys.push({ at: e.micros, label: known ? known[0] : String(e.who) });
        Log(label, 'key', null);
        break;
      }
      default:
        break;
    }
    Forget(e.micros);
  }

  function CloseSlice(thread, e, ending) {
    const s = run.open[thread];
    s.end = e.micros;
    s.endTick = e.tick;
    s.run = (e.tick - s.startTick + TicksPerDay) % TicksPerDay;
    s.ending = ending;
    run.open[thread] = null;
    run.lastEnding[thread] = ending;
  }

  // What is older than the page keeps is dropped, a few at a time.
  function Forget(now) {
    const before = now - KeptMicros;
    const drop = (list, at) => {
      let n = 0;
      while (n < list.length - 1 && at(list[n + 1]) < before)
        ++n;
      if (n > 64)
        list.splice(0, n);
    };
    drop(run.slices, (s) => (s.end === null ? Infinity : s.end));
    drop(run.fill, (f) => f.at);
    drop(run.keys, (k) => k.at);
  }

  // ---- The page's parts ----

  const $ = (id) => document.getElementById(id);

  function Build() {
    const side = $('lesson');
    const below = $('lesson-timeline');
    side.classList.add('lesson');
    below.classList.add('lesson');
    side.setAttribute('aria-label', W.lessonLabel);
    side.innerHTML = `
      <div class="lesson-controls" role="group" aria-label="${W.lessonLabel}">
        <button id="pause" type="button" aria-pressed="false">${W.pause}</button>
        <button id="step-tick" type="button" disabled>${W.stepTick}</button>
        <button id="step-slice" type="button" disabled>${W.stepSlice}</button>
        <label>${W.speed}
          <select id="speed">${Rates.map((r) => `<option value="${r}">${RateName(r)}</option>`).join('')}</select>
        </label>
      </div>
      <p class="lesson-ticks"><span>${W.ticks}:</span> <output id="tick-count">0</output>
        <span class="lesson-time">${W.time} <output id="pc-time">0.0</output> s</span></p>
      <p id="tick-detail" class="lesson-detail" role="status"></p>
      <h2>${W.threads}</h2>
      <table id="threads" class="lesson-threads">
        <tr data-thread="0"><th>${W.search}</th><td class="state"><span></span></td><td class="holder"><span></span></td></tr>
        <tr data-thread="1"><th>${W.output}</th><td class="state"><span></span></td><td class="holder"><span></span></td></tr>
      </table>
      <h2>${W.buffer}</h2>
      <ol id="buffer" class="lesson-buffer">${'<li></li>'.repeat(15)}</ol>
      <h2>${W.log}</h2>
      <ol id="decision-log" class="lesson-log"></ol>
      <p class="lesson-downloads">
        <button id="download-trace" type="button">${W.download}</button>
        <button id="download-svg" type="button">${W.downloadSvg}</button>
      </p>
      <p class="lesson-note">${W.clockNote} ${W.keysNote}</p>
      <p class="lesson-language"><a id="lesson-language" href="#">${W.otherLanguage}</a></p>`;
    below.innerHTML = `
      <canvas id="timeline" class="lesson-timeline" height="${TimelineHeight}" role="img"
              aria-label="${W.timeline}"></canvas>
      <ul class="lesson-legend" aria-label="${W.legendTitle}">
        <li>${W.legendTitle}</li>
        ${[0, 1, 2, 3, 5].map((e) => `<li>${Swatch(e)}${W.endings[e]}</li>`).join('')}
        <li><span class="swatch line" style="border-color:${FillColour}"></span>${W.legendFill}</li>
        <li><span class="swatch key"></span>${W.legendKey}</li>
      </ul>
      <p id="slice-details" class="lesson-slice" role="status">${W.detailsHint}</p>`;
    side.hidden = false;
    below.hidden = false;
    $('app').classList.add('with-lesson');
  }

  // An ending's swatch for the legend: the tile of timeline.svg as a small picture.
  function Swatch(ending) {
    const shape = EndingPatterns[ending];
    const ink = EndingTextColours[ending];
    const tile = shape === null ? ''
      : shape === 'dot' ? `<circle cx="4" cy="4" r="1.6" fill="${ink}"/>`
      : `<path d="${shape}" stroke="${ink}" stroke-width="1.6"/>`;
    return `<svg class="swatch" width="24" height="16" aria-hidden="true"><defs><pattern ` +
           `id="swatch-${ending}" width="8" height="8" patternUnits="userSpaceOnUse"><rect ` +
           `width="8" height="8" fill="${EndingColours[ending]}"/>${tile}</pattern></defs><rect ` +
           `width="24" height="16" stroke="#777" fill="url(#swatch-${ending})"/></svg>`;
  }

  // The bars' fills on the canvas, made once: a colour, or the colour with its pattern.
  let barFills = null;
  function BarFills(ctx) {
    if (barFills !== null)
      return barFills;
    barFills = EndingColours.map((colour, ending) => {
      const shape = EndingPatterns[ending];
      if (shape === null)
        return colour;
      const tile = document.createElement('canvas');
      tile.width = 8;
      tile.height = 8;
      const t = tile.getContext('2d');
      t.fillStyle = colour;
      t.fillRect(0, 0, 8, 8);
      t.strokeStyle = t.fillStyle = EndingTextColours[ending];
      t.lineWidth = 1.6;
      if (shape === 'dot') {
        t.beginPath();
        t.arc(4, 4, 1.6, 0, 2 * Math.PI);
        t.fill();
      } else {
        t.stroke(new Path2D(shape));
      }
      return ctx.createPattern(tile, 'repeat');
    });
    return barFills;
  }

  function RateName(rate) {
    return { '0.05': '1/20', '0.1': '1/10', '0.25': '1/4', '0.5': '1/2', 1: '1', 2: '2' }[rate];
  }

  // ---- The decision log: newest first, plain text ----

  // The page keeps the newest LogEntries decisions. While the PC runs only the newest LogLive of
  // them are on the page (at speed 1 dozens come each second, too fast to read, and every entry
  // on the page is laid out anew when one comes); paused or ended, all that are kept.
  const LogLive = 30;
  let logList = null;
  let logItems = [];   // { text, kind, slice }, newest last
  let logPending = 0;  // entries not yet on the page
  function Log(text, kind, slice) {
    logItems.push({ text, kind, slice });
    ++logPending;
    if (logItems.length > LogEntries + 100)
      logItems.splice(0, 100);
  }

  function LogItem(entry) {
    const item = document.createElement('li');
    item.textContent = entry.text;
    item.dataset.kind = entry.kind;
    if (entry.slice !== null) {
      item.dataset.ts = String(entry.slice.start);
      item.dataset.slice = String(entry.slice.number);
      item.dataset.thread = String(entry.slice.thread);
      item.dataset.given = String(entry.slice.given);
    }
    return item;
  }

  // The new entries go onto the page together, newest first; then as many older ones as there is
  // room for now are added at the end or dropped from it.
  function ShowLog() {
    const room = Math.min(control.paused || run.endedCode !== null ? LogEntries : LogLive,
                          logItems.length);
    const fresh = Math.min(logPending, room);
    logPending = 0;
    if (fresh > 0) {
      const newest = document.createDocumentFragment();
      for (let i = logItems.length - 1; i >= logItems.length - fresh; --i)
        newest.appendChild(LogItem(logItems[i]));
      logList.insertBefore(newest, logList.firstChild);
    }
    let shown = logList.childElementCount;
    if (shown < room) {
      const older = document.createDocumentFragment();
      for (; shown < room; ++shown)
        older.appendChild(LogItem(logItems[logItems.length - 1 - shown]));
      logList.appendChild(older);
    }
    while (logList.childElementCount > room)
      logList.lastChild.remove();
  }

  // ---- Time control ----

  const control = {
    paused: settings.get('paused') === '1',
    rate: Rates.includes(settings.get('speed')) ? settings.get('speed') : '1',
    stepping: false,  // a step to the next slice under way
  };

  function TimeState() {
    const m = Module();
    return m === null ? 0 : m._tasklab_time_state();
  }

  // Resolves once the steps asked for are done: the PC stands again.
  function StepsDone() {
    return new Promise((resolve) => {
      const look = () => {
        if (page.state !== 'running' || TimeState() === 1)
          resolve();
        else
          setTimeout(look, 2);
      };
      look();
    });
  }

  function StepTick() {
    const m = Module();
    if (m === null || page.state !== 'running' || !control.paused)
      return Promise.resolve();
    m._tasklab_step_tick();
    page.wake();
    return StepsDone().then(Refresh);
  }

  // Runs tick after tick until the dispatcher gives its next slice, and pauses right there.
  function StepSlice() {
    const m = Module();
    if (m === null || page.state !== 'running' || !control.paused || control.stepping)
      return Promise.resolve();
    control.stepping = true;
    ShowControls();
    m._tasklab_step_to_mark();
    page.wake();
    return StepsDone().finally(() => {
      control.stepping = false;
      Refresh();
    });
  }

  function ApplyTime() {
    const m = Module();
    if (m === null)
      return;
    m._tasklab_set_rate(Number(control.rate));
    if (control.paused)
      m._tasklab_pause();
    else
      m._tasklab_resume();
    page.wake();
  }

  function SetPaused(paused) {
    control.paused = paused;
    ApplyTime();
    Refresh();
  }

  // ---- Drawing ----

  const timeline = { canvas: null, ctx: null, geometry: null, drawTimes: new Float64Array(512),
                     draws: 0, shownAt: -1, width: 0, boxWidth: 640 };
  // The timeline's measures in CSS pixels: the keys' names at the top, the two lanes, the fill
  // curve, the time axis at the bottom.
  const TimelineHeight = 160;
  const LabelWidth = 80;
  const LaneTop = 20;
  const LaneHeight = 34;
  const LaneGap = 5;
  const FillTop = LaneTop + 2 * (LaneHeight + LaneGap) + 3;
  const FillHeight = 38;

  // The window the timeline shows: the last 10 s of the PC's time, or the last 40 ticks when the
  // PC runs slower than 1/4, so a slice stays wide enough to read.
  function WindowMicros() {
    return Number(control.rate) < 0.25 ? 40 * TickMicros : 10e6;
  }

  function Fit() {
    const c = timeline.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(320, Math.floor(timeline.boxWidth));
    if (width === timeline.width && c.width === Math.round(width * ratio))
      return;
    timeline.width = width;
    c.width = Math.round(width * ratio);
    c.height = Math.round(TimelineHeight * ratio);
    timeline.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    timeline.shownAt = -1;
  }

  function DrawTimeline(nowMicros) {
    const t0 = performance.now();
    Fit();
    const ctx = timeline.ctx;
    const width = timeline.width;
    const span = WindowMicros();
    const right = Math.max(nowMicros, span);
    const left = right - span;
    const plotWidth = width - LabelWidth - 8;
    const x = (at) => LabelWidth + (at - left) / span * plotWidth;
    ctx.fillStyle = '#FFFFFF';
    ctx.fillRect(0, 0, width, TimelineHeight);
    ctx.font = '15px DejaVu Sans, Verdana, Arial, sans-serif';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = '#000000';
    ctx.textAlign = 'right';
    const laneY = (thread) => LaneTop + thread * (LaneHeight + LaneGap);
    ctx.fillText(W.searchLane, LabelWidth - 8, laneY(0) + LaneHeight / 2);
    ctx.fillText(W.outputLane, LabelWidth - 8, laneY(1) + LaneHeight / 2);
    ctx.fillText(W.fillLane, LabelWidth - 8, FillTop + FillHeight / 2);
    ctx.fillStyle = '#F4F4F4';
    ctx.fillRect(LabelWidth, laneY(0), plotWidth, LaneHeight);
    ctx.fillRect(LabelWidth, laneY(1), plotWidth, LaneHeight);
    ctx.fillRect(LabelWidth, FillTop, plotWidth, FillHeight);

    // The slices, each a bar from its start to its end (or to now), its ticks run on it.
    const fills = BarFills(ctx);
    const hits = [];
    ctx.textAlign = 'center';
    for (const s of run.slices) {
      const end = s.end === null ? nowMicros : s.end;
      if (end < left)
        continue;
      const x1 = Math.max(LabelWidth, x(s.start));
      const x2 = Math.min(LabelWidth + plotWidth, x(end));
      const w = Math.max(1.5, x2 - x1);
      const y = laneY(s.thread);
      ctx.fillStyle = fills[s.ending];
      ctx.fillRect(x1, y, w, LaneHeight);
      hits.push({ x1, x2: x1 + w, y1: y, y2: y + LaneHeight, slice: s });
      if (w >= 16 && s.end !== null) {
        ctx.fillStyle = EndingTextColours[s.ending];
        ctx.fillText(String(s.run), x1 + w / 2, y + LaneHeight / 2);
      }
    }
    // The buffer's fill as a step curve, 0 at the bottom, 15 at the top.
    const fy = (count) => FillTop + FillHeight - count / 15 * FillHeight;
    let count = 0;
    let i = 0;
    while (i < run.fill.length && run.fill[i].at <= left)
      count = run.fill[i++].count;
    ctx.beginPath();
    ctx.moveTo(LabelWidth, fy(count));
    for (; i < run.fill.length && run.fill[i].at <= nowMicros; ++i) {
      const fx = x(run.fill[i].at);
      ctx.lineTo(fx, fy(count));
      count = run.fill[i].count;
      ctx.lineTo(fx, fy(count));
    }
    const fillEnd = Math.min(LabelWidth + plotWidth, x(nowMicros));
    ctx.lineTo(fillEnd, fy(count));
    ctx.strokeStyle = FillColour;
    ctx.lineWidth = 2.5;
    ctx.stroke();
    ctx.lineTo(fillEnd, FillTop + FillHeight);
    ctx.lineTo(LabelWidth, FillTop + FillHeight);
    ctx.closePath();
    ctx.fillStyle = FillShade;
    ctx.globalAlpha = 0.6;
    ctx.fill();
    ctx.globalAlpha = 1;
    // The keys: a dashed line each, its name above the lanes.
    ctx.strokeStyle = '#000000';
    ctx.lineWidth = 1.5;
    ctx.setLineDash([5, 3]);
    ctx.fillStyle = '#000000';
    for (const k of run.keys) {
      if (k.at < left || k.at > right)
        continue;
      const kx = x(k.at);
      ctx.beginPath();
      ctx.moveTo(kx, 14);
      ctx.lineTo(kx, FillTop + FillHeight);
      ctx.stroke();
      ctx.fillText(k.label, kx, 8);
    }
    ctx.setLineDash([]);
    // The time axis: seconds of the PC's time at the bottom.
    ctx.fillStyle = '#555555';
    ctx.font = '13px DejaVu Sans, Verdana, Arial, sans-serif';
    const stepSeconds = span > 5e6 ? 1 : span > 2e6 ? 0.5 : 0.25;
    for (let s = Math.ceil(left / 1e6 / stepSeconds) * stepSeconds; s * 1e6 <= right; s += stepSeconds)
      ctx.fillText(`${s.toFixed(stepSeconds < 1 ? 2 : 0)} s`, x(s * 1e6), TimelineHeight - 8);
    timeline.geometry = { left, right, span, labelWidth: LabelWidth, plotWidth, laneY: [laneY(0), laneY(1)],
                          laneHeight: LaneHeight, hits };
    timeline.shownAt = nowMicros;
    timeline.drawTimes[timeline.draws++ % timeline.drawTimes.length] = performance.now() - t0;
  }

  function ShowSlice(event) {
    const g = timeline.geometry;
    if (g === null)
      return;
    const box = timeline.canvas.getBoundingClientRect();
    const px = event.clientX - box.left;
    const py = event.clientY - box.top;
    let best = null;
    for (const h of g.hits) {
      // A thin bar is hard to hit: a few pixels either side count.
      if (py >= h.y1 && py <= h.y2 && px >= h.x1 - 3 && px <= h.x2 + 3) {
        const d = px < h.x1 ? h.x1 - px : px > h.x2 ? px - h.x2 : 0;
        if (best === null || d < best.d)
          best = { d, slice: h.slice };
      }
    }
    if (best === null)
      return;
    const s = best.slice;
    const running = s.end === null ? { ...s, run: CurrentTick() - s.startTick } : s;
    $('slice-details').textContent = W.details(running, W.endings[s.ending]);
  }

  // ---- The state of the program ----

  function ReadState() {
    const m = Module();
    if (m === null)
      return null;
    const at = m._tasklab_lesson_state();
    const words = at >> 2;
    const buffer = Array.from(m.HEAP32.subarray(words, words + 15));
    const count = m.HEAP32[words + 15];
    return {
      buffer: buffer.slice(0, Math.max(0, Math.min(15, count))),
      count,
      ticks: m.HEAPU32[words + 16],
      states: [m.HEAPU8[at + 68], m.HEAPU8[at + 69]],
      sliceTicks: m.HEAPU16[(at + 70) >> 1],
    };
  }

  let lastTicks = 0;
  function CurrentTick() {
    return lastTicks;
  }

  function Holder() {
    for (const thread of [0, 1]) {
      if (run.open[thread] !== null)
        return thread;
    }
    return null;
  }

  // Text that changes only when it differs, so a screen reader is not told the same twice.
  function SetText(element, text) {
    if (element.textContent !== text)
      element.textContent = text;
  }

  let shownBuffer = '';
  function ShowState(state) {
    lastTicks = state.ticks;
    SetText($('tick-count'), String(state.ticks));
    const m = Module();
    SetText($('pc-time'), (m._tasklab_pc_millis() / 1000).toFixed(1));
    const holder = Holder();
    for (const row of document.querySelectorAll('#threads tr')) {
      const thread = Number(row.dataset.thread);
      const st = state.states[thread];
      let text = W.states[st] || String(st);
      if (st === 0 && holder !== thread && run.lastEnding[thread] === 0)
        text = W.timeOut;
      SetText(row.querySelector('.state span'), text);
      SetText(row.querySelector('.holder span'), holder === thread ? W.holder : '');
      row.classList.toggle('holds', holder === thread);
    }
    const key = `${state.buffer.join(',')}|${state.count}`;
    if (key !== shownBuffer) {
      shownBuffer = key;
      const slots = $('buffer').children;
      for (let i = 0; i < 15; ++i) {
        const slot = slots[i];
        SetText(slot, i < state.buffer.length ? String(state.buffer[i]) : '');
        const store = i === state.count && state.count < 15;
        const print = i === 0 && state.count > 0;
        slot.classList.toggle('next-store', store);
        slot.classList.toggle('next-print', print);
        slot.dataset.mark = print ? W.nextPrint : store ? W.nextStore : '';
      }
    }
    let detail;
    if (run.endedCode !== null) {
      detail = W.ended(run.endedCode);
    } else if (control.paused) {
      const open = holder === null ? null : run.open[holder];
      detail = W.pausedAt(state.ticks, holder, open ? open.given : 0,
                          open ? state.ticks - open.startTick : 0);
    } else {
      detail = W.running(RateName(control.rate));
    }
    SetText($('tick-detail'), detail);
  }

  function ShowControls() {
    const live = page.state === 'running' && Module() !== null && run.endedCode === null;
    const pause = $('pause');
    pause.disabled = !live;
    pause.setAttribute('aria-pressed', String(control.paused));
    SetText(pause, control.paused ? W.resume : W.pause);
    $('step-tick').disabled = !live || !control.paused;
    $('step-slice').disabled = !live || !control.paused || control.stepping;
    $('download-trace').disabled = Module() === null;
    $('download-svg').disabled = Module() === null;
  }

  // Everything read afresh and shown; the timeline only when the PC's time or the run moved.
  function Refresh() {
    if (Module() === null) {
      ShowControls();
      return;
    }
    ReadRing();
    ShowLog();
    ShowState(ReadState());
    ShowControls();
    const now = Module()._tasklab_pc_millis() * 1000;
    if (run.changed || now !== timeline.shownAt || timeline.width !== Math.floor(timeline.boxWidth)) {
      DrawTimeline(now);
      run.changed = false;
    }
  }

  // The lesson follows the running PC five times a second (at 1/4 and slower, about every tick),
  // the timeline and the texts together: every change costs the page's main thread a frame to
  // lay out and paint, and one frame for both costs little more than one for either. A timer, not
  // an animation frame, so no frame is asked for when nothing changed. A step, a click or a
  // change of speed is shown at once.
  const RefreshMillis = 200;
  function Follow() {
    Refresh();
    setTimeout(Follow, RefreshMillis);
  }

  // ---- Downloads ----

  // The trace tool's drawing, in a module of its own (lesson_export.cpp), fetched at the first
  // download.
  let exporter = null;
  function Exporter() {
    if (exporter === null) {
      exporter = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'tasklab-export.js';
        script.onload = () => window.createTasklabExport().then(resolve, reject);
        script.onerror = () => reject(new Error('tasklab-export.js could not be loaded'));
        document.head.appendChild(script);
      });
      exporter.catch(() => { exporter = null; });
    }
    return exporter;
  }

  // The run so far as trace.json (kind 0) or timeline.svg (kind 1), in the page's language: the
  // events still in the ring, oldest first, closed at the PC's time now as at a run's end.
  async function ExportText(kind) {
    const m = Module();
    const x = await Exporter();
    const recorded = m._tasklab_trace_recorded();
    const capacity = m._tasklab_trace_capacity();
    const kept = Math.min(recorded, capacity);
    const ring = m._tasklab_trace_ring();
    const into = x._tasklab_export_events(kept + 1);
    const first = (recorded - kept) % capacity;
    const tail = Math.min(kept, capacity - first);
    x.HEAPU8.set(m.HEAPU8.subarray(ring + first * EventBytes, ring + (first + tail) * EventBytes), into);
    x.HEAPU8.set(m.HEAPU8.subarray(ring, ring + (kept - tail) * EventBytes), into + tail * EventBytes);
    const end = new DataView(x.HEAPU8.buffer, into + kept * EventBytes, EventBytes);
    const micros = Math.floor(m._tasklab_pc_millis() * 1000);
    end.setUint32(0, micros % 4294967296, true);
    end.setUint32(4, Math.floor(micros / 4294967296), true);
    end.setUint32(8, m._tasklab_bios_tick(), true);
    end.setUint8(12, Kind.RunEnd);
    const args = run.arguments;
    const bytes = x.lengthBytesUTF8(args) + 1;
    const text = x._malloc(bytes);
    x.stringToUTF8(args, text, bytes);
    const at = x._tasklab_export_run(recorded - kept, text, kind, language === 'ru');
    x._free(text);
    return new TextDecoder().decode(x.HEAPU8.subarray(at, at + x._tasklab_export_length()));
  }

  async function Download(kind, name, type) {
    if (Module() === null)
      return;
    const blob = new Blob([await ExportText(kind)], { type });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // ---- Start ----

  Build();
  logList = $('decision-log');
  timeline.canvas = $('timeline');
  timeline.ctx = timeline.canvas.getContext('2d');
  // The canvas's width on the page, told when it changes: reading it would make the browser lay
  // the page out at once.
  new ResizeObserver((entries) => {
    timeline.boxWidth = entries[entries.length - 1].contentRect.width;
    Refresh();
  }).observe(timeline.canvas);
  const speed = $('speed');
  speed.value = control.rate;
  speed.addEventListener('change', () => {
    control.rate = speed.value;
    ApplyTime();
    run.changed = true;
    Refresh();
  });
  $('pause').addEventListener('click', () => SetPaused(!control.paused));
  // Each click is one more tick; clicks that come while a step is under way follow it in turn.
  $('step-tick').addEventListener('click', StepTick);
  $('step-slice').addEventListener('click', StepSlice);
  $('download-trace').addEventListener('click', () => Download(0, 'trace.json', 'application/json'));
  $('download-svg').addEventListener('click', () => Download(1, 'timeline.svg', 'image/svg+xml'));
  timeline.canvas.addEventListener('click', ShowSlice);
  // A click on the lesson's buttons leaves the keys with the PC's screen, so the screen is not
  // dimmed and a key pressed next reaches the program; from the keyboard (Tab) they take the focus
  // as any button does. The speed's list gives the screen the keys back once chosen.
  for (const id of ['pause', 'step-tick', 'step-slice', 'download-trace', 'download-svg'])
    $(id).addEventListener('mousedown', (event) => event.preventDefault());
  let screenHadKeys = false;
  speed.addEventListener('focus', (event) => { screenHadKeys = event.relatedTarget === page.screen.canvas; });
  speed.addEventListener('change', () => {
    if (screenHadKeys)
      page.screen.canvas.focus({ preventScroll: true });
  });
  $('lesson-language').addEventListener('click', (event) => {
    event.preventDefault();
    const url = new URL(window.location.href);
    const query = url.search.replace(/^\?/, '').split('&').filter((p) => !p.startsWith('lang='));
    if (W.otherLanguageCode === 'en')
      query.push('lang=en');
    url.search = `?${query.join('&')}`;
    window.location.href = url.toString();
  });
  document.documentElement.lang = language;

  // A new run: a new ring, read from its start, and the PC's time as the controls say. Called
  // before the program's first instruction.
  page.lessonStarted = (m) => {
    run = NewRun();
    run.arguments = (m.arguments || []).join(' ');
    logList.textContent = '';
    logItems = [];
    logPending = 0;
    shownBuffer = '';
    bootTick = 0;
    m._tasklab_set_rate(Number(control.rate));
    if (control.paused)
      m._tasklab_pause();
  };
  // The run's end: what it recorded last is read, and the controls show the end.
  page.lessonEnded = (code) => {
    Refresh();
    run.endedCode = code;
    Refresh();
  };
  // What tests and benchmarks look at.
  window.tasklabLesson = {
    control, timeline, get run() { return run; }, refresh: Refresh, exportText: ExportText,
  };
  Follow();
})();
