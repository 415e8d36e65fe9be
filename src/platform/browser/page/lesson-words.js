// The lesson's words in Russian and English, the page's settings from its address, what the
// trace records (state/trace.h), and the way the lesson changes the page (text set only where it
// differs, a part brought up to date only while it is shown): shared by the lesson's scripts
// through window.tasklabLessonParts.
'use strict';

(function () {
  const parts = {};
  window.tasklabLessonParts = parts;

  // ---- Settings from the address: ?1+0&speed=0.25&paused=1&lang=en ----

  // The page's language and whether it is worked by touch: tasklab-words.js.
  const { settings, language, touch, Decimal } = window.TasklabWords;
  // The PC's rates the speed's list offers, as the address names them (tasklab-address.js).
  const { Rates } = window.TasklabAddress;

  // ---- Words ----

  const Words = {
    ru: {
      lessonLabel: 'Урок: время ПК и диспетчер',
      pause: 'Пауза', resume: 'Дальше', stepTick: 'Такт', stepSlice: 'До кванта',
      speed: 'Скорость ПК', ticks: 'Тактов с начала', time: 'время ПК', seconds: 'с',
      large: 'Крупно', recent: 'Последние решения', announcer: 'Новое решение диспетчера',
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
      pausedAt: (tick, holder, given, run, ended) => {
        const now = holder === null
          ? 'диспетчер выбирает квант'
          : `процессор у ${holder === 0 ? 'потока поиска' : 'потока вывода'}, ` +
            `квант ${given} ${TicksWord(given)}, прошло ${run}`;
        if (!ended)
          return `Пауза на такте ${tick}: ${now}`;
        return `Пауза на такте ${tick}: квант ${ended.thread === 0 ? 'потока поиска' : 'потока вывода'} ` +
               `${ended.given} ${TicksWord(ended.given)}, прошло ${ended.run}: ${Words.ru.endings[ended.ending]}`;
      },
      ended: (code) => `Программа завершилась (код ${code}); таймер стоит`,
      backTitle: 'Назад и ссылка', backTick: 'Такт назад', backSlice: 'Квант назад',
      gotoTick: 'К такту', link: 'Ссылка на этот момент', copyLink: 'Копировать',
      copied: 'скопировано', copyByHand: 'выделите и скопируйте сами', seed: 'Зерно запуска',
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
      // The lab's yield off: a thread that could not go on kept its slice to its end.
      sliceWaited: (tick, thread, run) => `такт ${tick}: ${thread === 0 ? 'поток поиска' : 'поток вывода'} ` +
        `прождал весь квант (${thread === 0 ? 'буфер полон' : 'буфер пуст'}, ${run} ${TicksWord(run)})`,
      // A key as the trace tool labels it (trace_run.cpp), after its tick.
      key: (tick, label) => `такт ${tick}: клавиша ${label}`,
      unknownKey: (code) => `код ${code}`,
      // What each key acts on, and its words for a thread, a switch, a bound.
      subjects: { search: 'поиск', output: 'вывод', line: 'бегущая строка', clock: 'часы',
                  symbol: 'символ', lineSpeed: 'скорость строки', symbolDelay: 'задержка символа',
                  end: 'конец' },
      started: 'запущен', stopped: 'остановлен',
      // The Russian subjects differ in gender: строка, часы, символ.
      on: { line: 'включена', clock: 'включены', symbol: 'включён' },
      off: { line: 'выключена', clock: 'выключены', symbol: 'выключен' },
      upperBound: 'на верхней границе', lowerBound: 'на нижней границе',
      extraTicks: (n) => (n % 10 === 1 && n % 100 !== 11 ? 'доп. такт'
        : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14) ? 'доп. такта' : 'доп. тактов'),
      details: (s, ending) => `${s.thread === 0 ? 'Поток поиска' : 'Поток вывода'}: квант с такта ` +
        `${s.startTick}, дано ${s.given} ${TicksWord(s.given)}, прошло ${s.run}; ${ending}.`,
      // Several slices where one was clicked (those of no time stand on one another).
      stack: (n, tick) => `${n} ${n % 10 === 1 && n % 100 !== 11 ? 'квант' : n % 10 >= 2 && n % 10 <= 4 &&
        (n % 100 < 12 || n % 100 > 14) ? 'кванта' : 'квантов'} здесь, с такта ${tick}:`,
      detailsHint: touch ? 'Коснитесь кванта на ленте, чтобы увидеть его подробности.'
        : 'Щёлкните по кванту на ленте (или перейдите к ней клавишей Tab и выбирайте стрелками), ' +
          'чтобы увидеть его подробности.',
      timelineKeys: 'стрелки влево и вправо выбирают квант',
      noSlice: 'квантов пока нет',
      axisTicks: 'такт', axisSeconds: 'время',
      otherLanguage: 'English', otherLanguageCode: 'en',
    },
    en: {
      lessonLabel: 'Lesson: the PC\'s time and the dispatcher',
      pause: 'Pause', resume: 'Resume', stepTick: 'Tick', stepSlice: 'To slice',
      speed: 'PC speed', ticks: 'Ticks since the start', time: 'PC time', seconds: 's',
      large: 'Large', recent: 'The latest decisions', announcer: 'The dispatcher\'s newest decision',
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
      pausedAt: (tick, holder, given, run, ended) => {
        const now = holder === null
          ? 'the dispatcher is choosing a slice'
          : `the ${holder === 0 ? 'search' : 'output'} thread holds the processor, slice of ` +
            `${given} tick${given === 1 ? '' : 's'}, ${run} run`;
        if (!ended)
          return `Paused at tick ${tick}: ${now}`;
        return `Paused at tick ${tick}: the ${ended.thread === 0 ? 'search' : 'output'} thread's slice of ` +
               `${ended.given} tick${ended.given === 1 ? '' : 's'}, ${ended.run} run: ${Words.en.endings[ended.ending]}`;
      },
      ended: (code) => `The program has ended (code ${code}); the timer stands`,
      backTitle: 'Back, and a link', backTick: 'Tick back', backSlice: 'Slice back',
      gotoTick: 'To tick', link: 'Link to this moment', copyLink: 'Copy',
      copied: 'copied', copyByHand: 'select it and copy it yourself', seed: 'The run\'s seed',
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
      sliceWaited: (tick, thread, run) => `tick ${tick}: the ${thread === 0 ? 'search' : 'output'} thread ` +
        `waited its slice out (buffer ${thread === 0 ? 'full' : 'empty'}, ${run} tick${run === 1 ? '' : 's'})`,
      key: (tick, label) => `tick ${tick}: key ${label}`,
      unknownKey: (code) => `code ${code}`,
      subjects: { search: 'search', output: 'output', line: 'line', clock: 'clock', symbol: 'symbol',
                  lineSpeed: 'line speed', symbolDelay: 'symbol delay', end: 'end' },
      started: 'started', stopped: 'stopped',
      on: { line: 'on', clock: 'on', symbol: 'on' },
      off: { line: 'off', clock: 'off', symbol: 'off' },
      upperBound: 'at its upper bound', lowerBound: 'at its lower bound',
      extraTicks: (n) => (n === 1 ? 'extra tick' : 'extra ticks'),
      details: (s, ending) => `${s.thread === 0 ? 'Search' : 'Output'} thread: slice from tick ` +
        `${s.startTick}, ${s.given} tick${s.given === 1 ? '' : 's'} given, ${s.run} run; ${ending}.`,
      stack: (n, tick) => `${n} slices here, from tick ${tick}:`,
      detailsHint: touch ? 'Tap a slice on the timeline to see what it was.'
        : 'Click a slice on the timeline (or move to it with Tab and choose with the arrows) to see ' +
          'what it was.',
      timelineKeys: 'the left and right arrows choose a slice',
      noSlice: 'no slices yet',
      axisTicks: 'tick', axisSeconds: 'time',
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
                 Key: 6, PageClear: 7, RunEnd: 8, Drain: 9 };
  const EventBytes = 24;
  const UnderWay = 5;  // the ending of a slice not yet ended, after the recorder's five
  const SliceWaited = 5;  // the recorder's ending of a slice waited out (the lab's yield off)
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

  // The keys the key handler acts on, by make code, as the trace tool's key table has them
  // (trace_run.cpp): the name, what it acts on, how its value reads, and a number's step.
  const KeyTable = {
    0x01: ['Esc', 'end', 'none', 0],
    0x3b: ['F1', 'search', 'thread', 0], 0x3c: ['F2', 'output', 'thread', 0],
    0x3d: ['F3', 'line', 'switch', 0], 0x3e: ['F4', 'clock', 'switch', 0],
    0x3f: ['F5', 'symbol', 'switch', 0],
    0x0b: ['0', 'output', 'ticks', +1], 0x02: ['1', 'output', 'ticks', -1],
    0x03: ['2', 'search', 'ticks', +1], 0x04: ['3', 'search', 'ticks', -1],
    0x05: ['4', 'lineSpeed', 'number', +1], 0x06: ['5', 'lineSpeed', 'number', -1],
    0x07: ['6', 'symbolDelay', 'number', +1], 0x08: ['7', 'symbolDelay', 'number', -1],
  };

  // A key's event as the trace tool labels it: "3: поиск −1 → 1 доп. такт", "F2: вывод
  // остановлен", "2: поиск на верхней границе 10". value is what the key left (a thread's state,
  // a switch, a number), changed whether it changed it.
  function KeyLabel(code, value, changed) {
    const k = KeyTable[code];
    if (k === undefined)
      return W.unknownKey(code);
    const [name, subject, kind, step] = k;
    const head = `${name}: ${W.subjects[subject]}`;
    switch (kind) {
      case 'thread':
        return `${head} ${value === StoppedState ? W.stopped : W.started}`;
      case 'switch':
        return `${head} ${value !== 0 ? W.on[subject] : W.off[subject]}`;
      case 'ticks':
      case 'number':
        if (!changed)
          return `${head} ${step > 0 ? W.upperBound : W.lowerBound} ${value}`;
        return `${head} ${step > 0 ? '+1' : '\u22121'} \u2192 ${value}` +
               (kind === 'ticks' ? ` ${W.extraTicks(value)}` : '');
      default:
        return head;
    }
  }
  const KeyName = (code) => (KeyTable[code] ? KeyTable[code][0] : String(code));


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

  // A control that cannot act now says so (aria-disabled) but keeps the focus, so that Enter
  // pressed again on it acts once it can; its clicks are ignored meanwhile. The lesson's and the
  // lab's controls alike.
  function SetEnabled(button, on) {
    const value = on ? 'false' : 'true';
    if (button.getAttribute('aria-disabled') !== value)
      button.setAttribute('aria-disabled', value);
  }
  const Enabled = (button) => button.getAttribute('aria-disabled') !== 'true';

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
    settings, Rates, language, touch, Decimal, W, TicksWord, Kind, EventBytes, UnderWay, SliceWaited,
    StoppedState, TickMicros, TicksPerDay, EndingColours, EndingTextColours, EndingPatterns, FillColour, FillShade,
    KeyLabel, KeyName, SetText, SetEnabled, Enabled, WatchShown, Shown,
  });
})();
