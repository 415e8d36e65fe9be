// The lesson's words in Russian and English, the page's settings from its address, what the
// trace records (state/trace.h), and the way the lesson changes the page (text set only where it
// differs, a part brought up to date only while it is shown): shared by the lesson's scripts
// through window.tasklabLessonParts.
'use strict';

(function () {
  const parts = {};
  window.tasklabLessonParts = parts;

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

  // ---- Changing the page only where something changed and shows ----

  // An element's text, set only where it differs, and then in its one text node: a change that is
  // none costs the browser no layout or paint and tells a screen reader nothing again, and a real
  // one changes the node's characters in place rather than putting in a new node. True when the
  // text changed.
  function SetText(element, text) {
    const node = element.firstChild;
    if (node !== null && node.nodeType === Node.TEXT_NODE && node.nextSibling === null) {
      if (node.data === text)
        return false;
      node.data = text;
      return true;
    }
    if (element.textContent === text)
      return false;
    element.textContent = text;
    return true;
  }

  // Which of the lesson's parts are shown: laid out on the page, neither hidden nor left out by
  // the page's style (in full screen the panel and the timeline are). A part that is not shown is
  // not brought up to date; when it shows again its onShown brings it up to date at once. Called
  // by the parts' scripts once their elements are on the page.
  const shown = new Set();
  const onShown = new Map();
  let watcher = null;
  function WatchShown(element, whenShown) {
    if (watcher === null) {
      watcher = new ResizeObserver((entries) => {
        for (const entry of entries) {
          const box = entry.contentRect;
          const now = box.width > 0 || box.height > 0;
          if (now === shown.has(entry.target))
            continue;
          if (now) {
            shown.add(entry.target);
            onShown.get(entry.target)?.();
          } else {
            shown.delete(entry.target);
          }
        }
      });
    }
    onShown.set(element, whenShown);
    watcher.observe(element);
  }
  function Shown(element) {
    return shown.has(element);
  }

  Object.assign(parts, {
    settings, Rates, language, W, TicksWord, Kind, EventBytes, UnderWay, StoppedState, TickMicros,
    TicksPerDay, EndingColours, EndingTextColours, EndingPatterns, FillColour, FillShade, KeyNames,
    SetText, WatchShown, Shown,
  });
})();
