// The lab beside the lesson: the conditions of a run (the buffer's size, the slice's base length,
// the dispatcher's choice, whether a thread that cannot go on gives its slice up), in controls and
// in the address, applied by starting the run again; the run's figures as it goes; a comparison
// of two sets of conditions on the virtual PC in a worker (lesson-lab-worker.js), with the same
// seed and keys; and the prediction game, which stands at each new slice and asks how it will end.
//
// The figures are worked out here from the trace's ring as the trace tool works them out from a
// run's events (trace_figures.cpp), so that at any paused moment they equal those of the
// downloaded trace.json.
'use strict';

(function () {
  const page = window.tasklab;
  const parts = window.tasklabLessonParts;
  const { settings, language, Decimal, Kind, EventBytes, TicksPerDay, KeyName, TicksWord } = parts;
  const $ = (id) => document.getElementById(id);

  // ---- Words ----

  const Words = {
    ru: {
      lab: 'Лаборатория: условия запуска', buffer: 'Буфер, мест',
      bufferHeading: (n) => `Буфер (${n} ${n % 10 === 1 && n !== 11 ? 'место' : n % 10 >= 2 && n % 10 <= 4 && (n < 12 || n > 14) ? 'места' : 'мест'})`, slices: 'Квант, тактов: от',
      to: 'до', policy: 'Диспетчер', random: 'случайно (как в оригинале)',
      roundRobin: 'по очереди', yieldOn: 'уступать квант, если работать нельзя (как в оригинале)',
      apply: 'Запустить заново с этими условиями', original: 'Как в оригинале',
      now: (c) => `Сейчас: ${Conditions(c)}.`, bad: (names) => `В адресе неверно: ${names}; взято как в оригинале.`,
      conditions: (c) => `буфер ${c.buffer}, квант ${c.min}–${c.max} ${TicksWord(c.max)}, ` +
        `${c.policy === 'round-robin' ? 'по очереди' : 'случайно'}, уступать: ${c.yield ? 'да' : 'нет'}`,
      figures: 'Показатели запуска', figuresNote: 'Обновляются на ходу, на паузе стоят.',
      rows: {
        primesPerSecond: 'простых в секунду', primesPrinted: 'простых напечатано',
        slices: 'квантов дано', ranOut: '  время вышло', waitedOut: '    из них в ожидании',
        gaveUpFull: '  отдан: буфер полон', gaveUpEmpty: '  отдан: буфер пуст',
        stopped: '  остановлен', searchWorking: 'поиск: работа', searchWaiting: 'поиск: ожидание',
        searchGivenUp: 'поиск: отдано', searchStopped: 'поиск: остановлен',
        outputWorking: 'вывод: работа', outputWaiting: 'вывод: ожидание',
        outputGivenUp: 'вывод: отдано', outputStopped: 'вывод: остановлен',
        meanFill: 'заполнение буфера, в среднем', meanWait: 'ожидание простого в буфере',
        longestWait: '  наибольшее',
      },
      shareNote: 'Доли — от всех тактов, данных обоим потокам: проработанных, прождённых (не уступая), ' +
                 'отданных (уступив квант) и прошедших у остановленного потока.',
      of: 'из', ms: 'мс',
      compare: 'Сравнение двух условий',
      compareNote: 'Та же программа с зерном и клавишами этого запуска (из адреса и нажатыми) ' +
                   'на виртуальном ПК, вперёд по его времени, при двух наборах условий.',
      presets: 'Готовые опыты', presetPolicy: 'по очереди против случайно',
      presetBuffer: 'буфер 1 против 15', presetYield: 'не уступать против уступать',
      setA: 'Условия А', setB: 'Условия Б', span: 'Время ПК', run: 'Сравнить',
      seconds: (s) => (s < 60 ? `${s} с` : `${s / 60} мин`),
      running: 'Считается…', done: (ms) => `Готово за ${Decimal(ms / 1000, 1)} с.`,
      failed: (what) => `Не удалось: ${what}`, figure: 'показатель',
      seedKeys: (seed, keys) => `Зерно ${seed}; клавиши: ${keys || 'нет'}.`,
      predict: 'Предсказывать кванты',
      question: (thread, given) => `Квант ${thread === 0 ? 'потоку поиска' : 'потоку вывода'}, ` +
        `${given} ${TicksWord(given)}. Чем он кончится?`,
      answers: (yieldOn) => [
        ['out', 'время выйдет'],
        ['full', yieldOn ? 'уступит: буфер полон' : 'прождёт: буфер полон'],
        ['empty', yieldOn ? 'уступит: буфер пуст' : 'прождёт: буфер пуст'],
        ['stopped', 'поток остановлен'],
      ],
      count: (size) => `Сколько простых будет в буфере после него (0–${size})?`,
      check: 'Проверить', right: 'Верно', wrong: 'Неверно',
      marked: (ok, okCount, actual, count) => `${ok ? 'Верно' : 'Неверно'}: ${actual}; ` +
        `в буфере ${count} — ${okCount ? 'верно' : 'неверно'}.`,
      score: (e, c, n) => `Счёт: конец угадан ${e} из ${n}, число в буфере ${c} из ${n}.`,
      ended: 'Программа завершилась: квантов больше нет.',
      why: {
        full: (stored, size) => (stored === 0
          ? `Буфер полон (${size} из ${size}): потоку поиска некуда положить простое, и он сразу уступил квант.`
          : `Поток поиска сохранил ${stored}, буфер заполнился (${size} из ${size}), и он уступил квант.`),
        empty: (printed) => (printed === 0
          ? 'Буфер пуст: потоку вывода нечего печатать, и он сразу уступил квант.'
          : `Поток вывода напечатал ${printed}, буфер опустел, и он уступил квант.`),
        out: (thread, moved, ran) => `${thread === 0 ? 'Поток поиска сохранил' : 'Поток вывода напечатал'} ` +
          `${moved} и работал все ${ran} ${TicksWord(ran)}: время вышло.`,
        waited: (thread, moved, ran) => `${thread === 0 ? 'Буфер полон' : 'Буфер пуст'}, а уступать нельзя: ` +
          `${thread === 0 ? 'поток поиска' : 'поток вывода'} ${moved > 0 ? `после ${moved} простых ` : ''}` +
          `ждал до конца кванта (${ran} ${TicksWord(ran)}).`,
        stopped: (thread, ran) => `Поток ${thread === 0 ? 'поиска остановлен (F1)' : 'вывода остановлен (F2)'}: ` +
          `его квант, ${ran} ${TicksWord(ran)}, прошёл без работы.`,
        end: 'Поиск дошёл до конца: искать больше нечего, и поток поиска уступил квант.',
      },
      actual: { out: 'время вышло', full: 'буфер полон', empty: 'буфер пуст', stopped: 'поток остановлен',
                end: 'поиск окончен' },
    },
    en: {
      lab: 'Lab: the conditions of the run', buffer: 'Buffer slots',
      bufferHeading: (n) => `Buffer (${n} slot${n === 1 ? '' : 's'})`, slices: 'Slice, ticks: from',
      to: 'to', policy: 'Dispatcher', random: 'random (the original)', roundRobin: 'round-robin',
      yieldOn: 'give the slice up when unable to work (the original)',
      apply: 'Start again under these conditions', original: 'The original\'s',
      now: (c) => `Now: ${Conditions(c)}.`, bad: (names) => `Not valid in the address: ${names}; the original's taken.`,
      conditions: (c) => `buffer ${c.buffer}, slices ${c.min}-${c.max} tick${c.max === 1 ? '' : 's'}, ` +
        `${c.policy}, yield ${c.yield ? 'on' : 'off'}`,
      figures: 'Figures of the run', figuresNote: 'Updated as it runs, frozen when paused.',
      rows: {
        primesPerSecond: 'primes printed a second', primesPrinted: 'primes printed',
        slices: 'slices given', ranOut: '  ran out', waitedOut: '    of them waited out',
        gaveUpFull: '  gave up: buffer full', gaveUpEmpty: '  gave up: buffer empty',
        stopped: '  stopped', searchWorking: 'search: working', searchWaiting: 'search: waiting',
        searchGivenUp: 'search: given up', searchStopped: 'search: stopped',
        outputWorking: 'output: working', outputWaiting: 'output: waiting',
        outputGivenUp: 'output: given up', outputStopped: 'output: stopped',
        meanFill: 'buffer mean fill', meanWait: 'a prime\'s wait in the buffer', longestWait: '  longest',
      },
      shareNote: 'Shares of all the ticks given to both threads: run working, waited out (yield off), ' +
                 'given back (a slice given up), and run stopped.',
      of: 'of', ms: 'ms',
      compare: 'Compare two sets of conditions',
      compareNote: 'The same program with this run\'s seed and keys (the address\'s and those pressed) ' +
                   'on the virtual PC, run ahead in its time, under two sets of conditions.',
      presets: 'Ready experiments', presetPolicy: 'round-robin against random',
      presetBuffer: 'buffer 1 against 15', presetYield: 'yield off against on',
      setA: 'Conditions A', setB: 'Conditions B', span: 'PC time', run: 'Compare',
      seconds: (s) => (s < 60 ? `${s} s` : `${s / 60} min`),
      running: 'Running…', done: (ms) => `Done in ${Decimal(ms / 1000, 1)} s.`,
      failed: (what) => `Failed: ${what}`, figure: 'figure',
      seedKeys: (seed, keys) => `Seed ${seed}; keys: ${keys || 'none'}.`,
      predict: 'Predict the slices',
      question: (thread, given) => `A slice to the ${thread === 0 ? 'search' : 'output'} thread, ` +
        `${given} tick${given === 1 ? '' : 's'}. How will it end?`,
      answers: (yieldOn) => [
        ['out', 'it runs out'],
        ['full', yieldOn ? 'given up: buffer full' : 'waited out: buffer full'],
        ['empty', yieldOn ? 'given up: buffer empty' : 'waited out: buffer empty'],
        ['stopped', 'the thread is stopped'],
      ],
      count: (size) => `How many primes will the buffer hold after it (0 to ${size})?`,
      check: 'Check', right: 'Right', wrong: 'Wrong',
      marked: (ok, okCount, actual, count) => `${ok ? 'Right' : 'Wrong'}: ${actual}; ` +
        `${count} in the buffer — ${okCount ? 'right' : 'wrong'}.`,
      score: (e, c, n) => `Score: the end ${e} of ${n}, the buffer's count ${c} of ${n}.`,
      ended: 'The program has ended: no more slices.',
      why: {
        full: (stored, size) => (stored === 0
          ? `The buffer is full (${size} of ${size}): the search thread has nowhere to put a prime and gives its slice up at once.`
          : `The search thread stored ${stored}, the buffer filled up (${size} of ${size}), and it gave its slice up.`),
        empty: (printed) => (printed === 0
          ? 'The buffer is empty: the output thread has nothing to print and gives its slice up at once.'
          : `The output thread printed ${printed}, the buffer ran empty, and it gave its slice up.`),
        out: (thread, moved, ran) => `The ${thread === 0 ? 'search thread stored' : 'output thread printed'} ` +
          `${moved} and worked all ${ran} tick${ran === 1 ? '' : 's'}: the slice ran out.`,
        waited: (thread, moved, ran) => `The buffer is ${thread === 0 ? 'full' : 'empty'} and yielding is off: ` +
          `the ${thread === 0 ? 'search' : 'output'} thread ${moved > 0 ? `moved ${moved} primes, then ` : ''}` +
          `waited to the slice's end (${ran} tick${ran === 1 ? '' : 's'}).`,
        stopped: (thread, ran) => `The ${thread === 0 ? 'search thread is stopped (F1)' : 'output thread is stopped (F2)'}: ` +
          `its slice of ${ran} tick${ran === 1 ? '' : 's'} passed with no work.`,
        end: 'The search has reached its end: nothing is left to find, and the search thread gave its slice up.',
      },
      actual: { out: 'it ran out', full: 'buffer full', empty: 'buffer empty', stopped: 'the thread was stopped',
                end: 'the search at its end' },
    },
  };
  const L = Words[language];

  // ---- Conditions ----

  const Original = Object.freeze({ buffer: 15, min: 1, max: 3, policy: 'random', yield: true });
  const SliceEndingWaited = 5;  // state/trace.h: its ticks passed with the thread unable to go on

  function Conditions(c) {
    return L.conditions(c);
  }

  function SameConditions(a, b) {
    return a.buffer === b.buffer && a.min === b.min && a.max === b.max && a.policy === b.policy &&
           a.yield === b.yield;
  }

  function Valid(c) {
    return Number.isInteger(c.buffer) && c.buffer >= 1 && c.buffer <= 15 && Number.isInteger(c.min) &&
           Number.isInteger(c.max) && c.min >= 1 && c.min <= c.max && c.max <= 10 &&
           (c.policy === 'random' || c.policy === 'round-robin') && typeof c.yield === 'boolean';
  }

  // The address's buffer=5&slices=1-1&policy=round-robin&yield=off; a value that is not one is
  // named and the original's taken for it.
  function ConditionsFromAddress() {
    const c = { ...Original };
    const bad = [];
    const buffer = settings.get('buffer');
    if (buffer !== null) {
      if (/^\d{1,2}$/.test(buffer) && Number(buffer) >= 1 && Number(buffer) <= 15)
        c.buffer = Number(buffer);
      else
        bad.push(`buffer=${buffer}`);
    }
    const slices = settings.get('slices');
    if (slices !== null) {
      const m = /^(\d{1,2})-(\d{1,2})$/.exec(slices);
      if (m && Number(m[1]) >= 1 && Number(m[1]) <= Number(m[2]) && Number(m[2]) <= 10) {
        c.min = Number(m[1]);
        c.max = Number(m[2]);
      } else {
        bad.push(`slices=${slices}`);
      }
    }
    const policy = settings.get('policy');
    if (policy !== null) {
      if (policy === 'random' || policy === 'round-robin')
        c.policy = policy;
      else
        bad.push(`policy=${policy}`);
    }
    const yieldText = settings.get('yield');
    if (yieldText !== null) {
      if (yieldText === 'on' || yieldText === 'off')
        c.yield = yieldText === 'on';
      else
        bad.push(`yield=${yieldText}`);
    }
    return { conditions: c, bad };
  }

  // The address with these conditions: all four when they are not the original's, none when
  // they are; the command line and every other setting kept.
  function AddressWith(c) {
    const url = new URL(window.location.href);
    const head = /^\?[^&]*/.exec(url.search);
    const rest = url.search.replace(/^\?[^&]*/, '').split('&')
      .filter((p) => p !== '' && !/^(buffer|slices|policy|yield)=/.test(p));
    if (!SameConditions(c, Original)) {
      rest.push(`buffer=${c.buffer}`, `slices=${c.min}-${c.max}`, `policy=${c.policy}`,
                `yield=${c.yield ? 'on' : 'off'}`);
    }
    url.search = `${head ? head[0] : '?'}${rest.map((p) => `&${p}`).join('')}`;
    return url.toString();
  }

  const fromAddress = ConditionsFromAddress();
  const lab = { conditions: fromAddress.conditions };

  // ---- Figures, from the ring as trace_figures.cpp works them out from a run's events ----

  function TicksBetween(from, to) {
    return to >= from ? to - from : TicksPerDay - from + to;
  }

  function NewTally() {
    return {
      read: 0, lost: false, begin: 0, open: [null, null], slices: 0,
      endings: { ranOut: 0, gaveUpFull: 0, gaveUpEmpty: 0, stopped: 0, searchEnd: 0, cut: 0 },
      waited: 0,
      use: [{ working: 0, waited: 0, givenUp: 0, stopped: 0 }, { working: 0, waited: 0, givenUp: 0, stopped: 0 }],
      fillAt: 0, fillCount: 0, fillWeighted: 0,
      stored: [], storedHead: 0, printed: 0, waitSum: 0, waits: 0, longest: 0,
      // For the prediction: the slices as they ended, the count after each.
      lastStart: null, ended: [], count: 0, lastKind: 0,
    };
  }
  let tally = NewTally();

  const EndingNames = ['ranOut', 'gaveUpFull', 'gaveUpEmpty', 'stopped', 'searchEnd'];

  // A slice's ticks into its thread's use, by how it ended (FiguresOf).
  function Account(t, s, ending, waited, ran, givenAtEnd) {
    const use = t.use[s.thread];
    ++t.slices;
    t.endings[ending] += 1;
    if (ending === 'ranOut' || ending === 'cut') {
      if (waited) {
        use.waited += ran;
        ++t.waited;
      } else {
        use.working += ran;
      }
    } else if (ending === 'stopped') {
      use.stopped += ran;
    } else {
      use.working += ran;
      use.givenUp += Math.max(0, givenAtEnd - ran);
    }
  }

  function CloseAll(t, e) {
    for (const thread of [0, 1]) {
      const s = t.open[thread];
      if (s !== null) {
        Account(t, s, 'cut', false, TicksBetween(s.tick, e.tick), s.given);
        t.open[thread] = null;
      }
    }
  }

  function Take(t, e) {
    const thread = e.who === 0 ? 0 : 1;
    t.lastKind = e.kind;
    switch (e.kind) {
      case Kind.SliceStart:
        CloseAll(t, e);
        t.open[thread] = { thread, micros: e.micros, tick: e.tick, given: e.value, countAtStart: t.count,
                           moved: 0 };
        t.lastStart = t.open[thread];
        break;
      case Kind.SliceEnd: {
        const s = t.open[thread];
        if (s === null)
          break;
        const waited = e.how === SliceEndingWaited;
        const ending = waited ? 'ranOut' : e.how < EndingNames.length ? EndingNames[e.how] : 'cut';
        const ran = TicksBetween(s.tick, e.tick);
        Account(t, s, ending, waited, ran, ending === 'cut' ? s.given : e.value);
        t.open[thread] = null;
        t.ended.push({ start: s, ending, waited, ran, count: t.count });
        if (t.ended.length > 64)
          t.ended.splice(0, 32);
        break;
      }
      case Kind.BufferCount:
        t.fillWeighted += t.fillCount * (e.micros - t.fillAt);
        t.fillAt = e.micros;
        t.fillCount = e.value;
        t.count = e.value;
        break;
      case Kind.PrimeStored:
        t.stored.push({ prime: e.value, at: e.micros });
        for (const s of t.open) {
          if (s !== null)
            ++s.moved;
        }
        break;
      case Kind.PrimePrinted: {
        ++t.printed;
        for (const s of t.open) {
          if (s !== null)
            ++s.moved;
        }
        while (t.storedHead < t.stored.length && t.stored[t.storedHead].prime < e.value)
          ++t.storedHead;
        if (t.storedHead < t.stored.length && t.stored[t.storedHead].prime === e.value) {
          const wait = (e.micros - t.stored[t.storedHead].at) / 1000;
          t.waitSum += wait;
          t.longest = Math.max(t.longest, wait);
          ++t.waits;
        }
        if (t.storedHead > 4096) {
          t.stored.splice(0, t.storedHead);
          t.storedHead = 0;
        }
        break;
      }
      case 9:  // Drain: the output thread prints what is left, with no slices any more
        if (e.value !== 0)
          CloseAll(t, e);
        break;
      default:
        break;
    }
  }

  function Module() {
    return page.module;
  }

  // The ring's events since the last reading, in order; the first one overwritten ends the
  // figures' exactness, which the page then says.
  function ReadRing() {
    const m = Module();
    if (m === null)
      return;
    const recorded = m._tasklab_trace_recorded();
    const capacity = m._tasklab_trace_capacity();
    const base = m._tasklab_trace_ring();
    if (tally.read < recorded - capacity) {
      tally.read = recorded - capacity;
      tally.lost = true;
    }
    for (; tally.read < recorded; ++tally.read) {
      const at = base + (tally.read % capacity) * EventBytes;
      const words = m.HEAPU32;
      Take(tally, {
        micros: words[at >> 2] + words[(at >> 2) + 1] * 4294967296,
        tick: words[(at >> 2) + 2],
        kind: m.HEAPU8[at + 12],
        who: m.HEAPU8[at + 13],
        how: m.HEAPU8[at + 14],
        value: m.HEAP32[(at >> 2) + 4],
      });
    }
  }

  // printf's rounding of a double to so many decimals: the nearest, and a tie (which only a
  // value exactly halfway can be) to the even digit.
  function Fixed(value, decimals) {
    const exact = value.toFixed(Math.min(100, decimals + 40));
    const cut = exact.indexOf('.') + 1 + decimals;
    const rest = exact.slice(cut);
    if (/^50*$/.test(rest)) {
      const down = exact.slice(0, decimals === 0 ? cut - 1 : cut);
      const last = Number(down[down.length - 1]);
      if (last % 2 === 0)
        return down;
    }
    return value.toFixed(decimals);
  }

  // The figures as trace.json's otherData holds them (LabFields), with the slices still under
  // way closed at the PC's time now, as the download closes them.
  function FiguresNow() {
    const m = Module();
    const now = Math.floor(m._tasklab_pc_millis() * 1000);
    const t = structuredClone({ ...tally, stored: [], ended: [], lastStart: null });
    CloseAll(t, { micros: now, tick: m._tasklab_bios_tick() });
    const seconds = (now - t.begin) / 1e6;
    const used = t.use.reduce((n, u) => n + u.working + u.waited + u.givenUp + u.stopped, 0);
    const share = (ticks) => Number(Fixed(used === 0 ? 0 : 100 * ticks / used, 1));
    const weighted = t.fillWeighted + t.fillCount * (now - t.fillAt);
    const side = (u) => ({ working: share(u.working), waiting: share(u.waited), givenUp: share(u.givenUp),
                           stopped: share(u.stopped) });
    return {
      seconds: Number(Fixed(seconds, 3)),
      primesPrinted: t.printed,
      primesPerSecond: Number(Fixed(seconds > 0 ? t.printed / seconds : 0, 2)),
      share: { search: side(t.use[0]), output: side(t.use[1]) },
      slices: t.slices,
      endings: { ranOut: t.endings.ranOut, waitedOut: t.waited, gaveUpFull: t.endings.gaveUpFull,
                 gaveUpEmpty: t.endings.gaveUpEmpty, stopped: t.endings.stopped,
                 searchEnd: t.endings.searchEnd, cut: t.endings.cut },
      meanFill: Number(Fixed(now > t.begin ? weighted / (now - t.begin) : 0, 2)),
      primeWaits: t.waits,
      meanWaitMs: Number(Fixed(t.waits > 0 ? t.waitSum / t.waits : 0, 1)),
      longestWaitMs: Number(Fixed(t.longest, 1)),
    };
  }

  // The rows of a figures table: its key (data-figure), its words, its text for a run's figures.
  function FigureRows(bufferSize) {
    const pct = (v) => `${Decimal(v, 1)} %`;
    const r = L.rows;
    return [
      ['primesPerSecond', r.primesPerSecond, (f) => Decimal(f.primesPerSecond, 2)],
      ['primesPrinted', r.primesPrinted, (f) => String(f.primesPrinted)],
      ['slices', r.slices, (f) => String(f.slices)],
      ['ranOut', r.ranOut, (f) => String(f.endings.ranOut)],
      ['waitedOut', r.waitedOut, (f) => String(f.endings.waitedOut)],
      ['gaveUpFull', r.gaveUpFull, (f) => String(f.endings.gaveUpFull)],
      ['gaveUpEmpty', r.gaveUpEmpty, (f) => String(f.endings.gaveUpEmpty)],
      ['stopped', r.stopped, (f) => String(f.endings.stopped)],
      ['searchWorking', r.searchWorking, (f) => pct(f.share.search.working)],
      ['searchWaiting', r.searchWaiting, (f) => pct(f.share.search.waiting)],
      ['searchGivenUp', r.searchGivenUp, (f) => pct(f.share.search.givenUp)],
      ['searchStopped', r.searchStopped, (f) => pct(f.share.search.stopped)],
      ['outputWorking', r.outputWorking, (f) => pct(f.share.output.working)],
      ['outputWaiting', r.outputWaiting, (f) => pct(f.share.output.waiting)],
      ['outputGivenUp', r.outputGivenUp, (f) => pct(f.share.output.givenUp)],
      ['outputStopped', r.outputStopped, (f) => pct(f.share.output.stopped)],
      ['meanFill', r.meanFill, (f, size) => `${Decimal(f.meanFill, 2)} ${L.of} ${size ?? bufferSize}`],
      ['meanWait', r.meanWait, (f) => (f.primeWaits === 0 ? '-' : `${Decimal(f.meanWaitMs, 1)} ${L.ms}`)],
      ['longestWait', r.longestWait, (f) => (f.primeWaits === 0 ? '-' : `${Decimal(f.longestWaitMs, 1)} ${L.ms}`)],
    ];
  }

  // ---- The lab's parts on the page ----

  function Options(values, chosen, name = String) {
    return values.map((v) => `<option value="${v}"${v === chosen ? ' selected' : ''}>${name(v)}</option>`).join('');
  }
  const Range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

  // A set of the four controls, ids prefixed.
  function ConditionControls(prefix, c) {
    return `
      <label>${L.buffer} <select id="${prefix}-buffer">${Options(Range(1, 15), c.buffer)}</select></label>
      <label>${L.slices} <select id="${prefix}-slice-min">${Options(Range(1, 10), c.min)}</select></label>
      <label>${L.to} <select id="${prefix}-slice-max">${Options(Range(1, 10), c.max)}</select></label>
      <label>${L.policy} <select id="${prefix}-policy">${Options(['random', 'round-robin'], c.policy,
        (p) => (p === 'random' ? L.random : L.roundRobin))}</select></label>
      <label class="lab-check"><input type="checkbox" id="${prefix}-yield"${c.yield ? ' checked' : ''}> ${L.yieldOn}</label>`;
  }

  function ReadControls(prefix) {
    const min = Number($(`${prefix}-slice-min`).value);
    const max = Number($(`${prefix}-slice-max`).value);
    return {
      buffer: Number($(`${prefix}-buffer`).value),
      min: Math.min(min, max),
      max: Math.max(min, max),
      policy: $(`${prefix}-policy`).value,
      yield: $(`${prefix}-yield`).checked,
    };
  }

  function SetControls(prefix, c) {
    $(`${prefix}-buffer`).value = String(c.buffer);
    $(`${prefix}-slice-min`).value = String(c.min);
    $(`${prefix}-slice-max`).value = String(c.max);
    $(`${prefix}-policy`).value = c.policy;
    $(`${prefix}-yield`).checked = c.yield;
  }

  const Spans = [10, 30, 60, 120, 300, 600];

  function Build() {
    const more = $('lesson-more');
    const labPart = document.createElement('div');
    labPart.className = 'lesson-part lab-part';
    labPart.innerHTML = `
      <section id="lab" aria-labelledby="lab-title">
        <h2 id="lab-title">${L.lab}</h2>
        <div class="lab-controls">${ConditionControls('lab', lab.conditions)}</div>
        <p class="lab-buttons"><button id="lab-apply" type="button">${L.apply}</button>
          <button id="lab-original" type="button">${L.original}</button></p>
        <p id="lab-now" class="lesson-note" role="status"></p>
      </section>
      <section aria-labelledby="lab-figures-title">
        <h2 id="lab-figures-title">${L.figures}</h2>
        <table id="lab-figures" class="lab-figures">
          ${FigureRows(lab.conditions.buffer).map(([key, words]) =>
            `<tr data-figure="${key}"><th>${words}</th><td><span></span></td></tr>`).join('')}
        </table>
        <p class="lesson-note">${L.figuresNote} ${L.shareNote}</p>
      </section>
      <section aria-labelledby="predict-title">
        <h2 id="predict-title"><label><input type="checkbox" id="predict"> ${L.predict}</label></h2>
        <div id="predict-panel" hidden>
          <p id="predict-question"></p>
          <div id="predict-answers" role="radiogroup"></div>
          <p><label><span id="predict-count-words"></span>
            <input id="predict-count" type="number" min="0" max="15" step="1" value="0"></label></p>
          <p><button id="predict-check" type="button">${L.check}</button></p>
          <p id="predict-result" role="status"></p>
          <p id="predict-score"></p>
        </div>
      </section>`;
    more.insertBefore(labPart, more.lastElementChild);
    const comparePart = document.createElement('div');
    comparePart.className = 'lesson-part compare-part';
    comparePart.innerHTML = `
      <section id="compare" aria-labelledby="compare-title">
        <h2 id="compare-title">${L.compare}</h2>
        <p class="lesson-note">${L.compareNote}</p>
        <p class="lab-buttons" role="group" aria-label="${L.presets}">
          <button type="button" data-preset="policy">${L.presetPolicy}</button>
          <button type="button" data-preset="buffer">${L.presetBuffer}</button>
          <button type="button" data-preset="yield">${L.presetYield}</button>
        </p>
        <div class="compare-sets">
          <fieldset><legend>${L.setA}</legend>${ConditionControls('compare-a', lab.conditions)}</fieldset>
          <fieldset><legend>${L.setB}</legend>${ConditionControls('compare-b',
            { ...lab.conditions, policy: lab.conditions.policy === 'random' ? 'round-robin' : 'random' })}</fieldset>
        </div>
        <p><label>${L.span} <select id="compare-span">${Options(Spans, 60, L.seconds)}</select></label>
          <button id="compare-run" type="button">${L.run}</button></p>
        <p id="compare-status" role="status"></p>
        <div id="compare-results" hidden>
          <figure><figcaption id="compare-caption-a"></figcaption><img id="compare-svg-a" alt=""></figure>
          <figure><figcaption id="compare-caption-b"></figcaption><img id="compare-svg-b" alt=""></figure>
          <table id="compare-figures" class="lab-figures">
            <thead><tr><th>${L.figure}</th><th>А</th><th>Б</th></tr></thead><tbody></tbody>
          </table>
        </div>
      </section>`;
    more.appendChild(comparePart);
    if (language === 'en')
      comparePart.querySelector('thead').innerHTML = `<tr><th>${L.figure}</th><th>A</th><th>B</th></tr>`;
    ShowNow();
    ShowBufferSize();
  }

  function ShowNow() {
    let text = L.now(lab.conditions);
    if (fromAddress.bad.length > 0)
      text += ` ${L.bad(fromAddress.bad.join(', '))}`;
    $('lab-now').textContent = text;
  }

  // The lesson's buffer shows the slots of the run's size.
  function ShowBufferSize() {
    const slots = $('buffer');
    if (slots === null)
      return;
    Array.from(slots.children).forEach((li, i) => { li.hidden = i >= lab.conditions.buffer; });
    const heading = slots.previousElementSibling;
    if (heading && heading.tagName === 'H2')
      heading.textContent = L.bufferHeading(lab.conditions.buffer);
  }

  let shownFigures = '';
  function ShowFigures() {
    if (Module() === null)
      return;
    ReadRing();
    const f = FiguresNow();
    const key = JSON.stringify(f);
    if (key === shownFigures)
      return;
    shownFigures = key;
    lab.figures = f;
    for (const [name, , text] of FigureRows(lab.conditions.buffer)) {
      const cell = document.querySelector(`#lab-figures tr[data-figure="${name}"] td span`);
      const value = text(f);
      if (cell.textContent !== value)
        cell.textContent = value;
    }
  }

  // A control that cannot act now says so and keeps the focus, as the lesson's do.
  function SetEnabled(button, enabled) {
    button.setAttribute('aria-disabled', String(!enabled));
  }
  const Enabled = (button) => button.getAttribute('aria-disabled') !== 'true';

  // ---- Prediction ----

  const predict = { on: false, asked: null, answered: 0, endsRight: 0, countsRight: 0, busy: false };

  function Lesson() {
    return window.tasklabLesson;
  }

  // Resolves once the PC stands (paused, no step under way).
  function Standing() {
    return Lesson().standing();
  }

  // Pauses the PC as the lesson's button does, and waits until it stands.
  async function Pause() {
    const lesson = Lesson();
    if (lesson && !lesson.control.paused)
      $('pause').click();
    await Standing();
  }

  // Runs the PC to the dispatcher's next slice, as the lesson's step does, and resolves once it
  // stands there; the lesson then shows it.
  async function StepToSlice() {
    await Standing();
    const m = Module();
    if (m === null || page.state !== 'running')
      return;
    m._tasklab_step_to_mark();
    page.wake();
    await Standing();
    Lesson().refresh();
  }

  // Stands at the next slice's start and asks.
  async function Ask() {
    if (!predict.on || predict.busy)
      return;
    predict.busy = true;
    try {
      await Pause();
      ReadRing();
      // Standing right where a slice was given (nothing recorded since), it is asked about;
      // anywhere else the next one is.
      const open = tally.open[0] ?? tally.open[1];
      if (open === null || tally.lastKind !== Kind.SliceStart || open.asked)
        await StepToSlice();
      ReadRing();
      ShowFigures();
      const s = tally.open[0] ?? tally.open[1];
      if (page.state !== 'running' || s === null) {
        $('predict-question').textContent = L.ended;
        $('predict-answers').innerHTML = '';
        SetEnabled($('predict-check'), false);
        return;
      }
      s.asked = true;
      predict.asked = s;
      $('predict-question').textContent = L.question(s.thread, s.given);
      $('predict-answers').innerHTML = L.answers(lab.conditions.yield).map(([value, words]) =>
        `<label><input type="radio" name="predict-answer" value="${value}"> ${words}</label>`).join('');
      $('predict-count-words').textContent = `${L.count(lab.conditions.buffer)} `;
      const count = $('predict-count');
      count.max = String(lab.conditions.buffer);
      count.value = String(tally.count);
      SetEnabled($('predict-check'), true);
    } finally {
      predict.busy = false;
    }
  }

  function Actual(end) {
    if (end.waited)
      return end.start.thread === 0 ? 'full' : 'empty';
    return { ranOut: 'out', gaveUpFull: 'full', gaveUpEmpty: 'empty', stopped: 'stopped', searchEnd: 'end',
             cut: 'out' }[end.ending];
  }

  function Why(end) {
    const s = end.start;
    const w = L.why;
    if (end.waited)
      return w.waited(s.thread, s.moved, end.ran);
    switch (end.ending) {
      case 'gaveUpFull': return w.full(s.moved, lab.conditions.buffer);
      case 'gaveUpEmpty': return w.empty(s.moved);
      case 'stopped': return w.stopped(s.thread, end.ran);
      case 'searchEnd': return w.end;
      default: return w.out(s.thread, s.moved, end.ran);
    }
  }

  // Runs the slice asked about to its end, marks the answer and says why, then asks again.
  async function Check() {
    const asked = predict.asked;
    if (asked === null || predict.busy || !Enabled($('predict-check')))
      return;
    const chosen = document.querySelector('input[name="predict-answer"]:checked');
    const answer = chosen ? chosen.value : null;
    const count = Number($('predict-count').value);
    predict.busy = true;
    SetEnabled($('predict-check'), false);
    try {
      await StepToSlice();
      ReadRing();
      ShowFigures();
    } finally {
      predict.busy = false;
    }
    const end = tally.ended.find((e) => e.start === asked);
    if (end === undefined)
      return;
    const actual = Actual(end);
    const endRight = answer === actual;
    const countRight = count === end.count;
    ++predict.answered;
    predict.endsRight += endRight ? 1 : 0;
    predict.countsRight += countRight ? 1 : 0;
    const result = $('predict-result');
    result.dataset.right = String(endRight);
    result.dataset.countRight = String(countRight);
    result.dataset.actual = actual;
    result.textContent = `${L.marked(endRight, countRight, L.actual[actual], end.count)} ${Why(end)}`;
    $('predict-score').textContent = L.score(predict.endsRight, predict.countsRight, predict.answered);
    predict.asked = null;
    Ask();
  }

  function SetPredict(on) {
    predict.on = on;
    $('predict-panel').hidden = !on;
    if (on)
      Ask();
  }

  // ---- Comparison ----

  let worker = null;
  let jobs = 0;
  const pending = new Map();
  function LabWorker() {
    if (worker === null) {
      worker = new Worker('lesson-lab-worker.js');
      worker.onmessage = (event) => {
        const done = pending.get(event.data.id);
        pending.delete(event.data.id);
        if (done)
          done(event.data);
      };
      worker.onerror = (event) => {
        for (const done of pending.values())
          done({ error: event.message || 'worker' });
        pending.clear();
        worker = null;
      };
    }
    return worker;
  }

  // The run's seed (tasklab-page.js: the address's, else the time of day at its start).
  function Seed() {
    return page.run ? page.run.seed : 1;
  }

  // The run's keys (the address's and those pressed since, at the PC's times they were pressed)
  // before the span's end, as the trace tool's key script.
  function KeyScript(seconds) {
    const { FormatSeconds, KeyNames: Names } = window.TasklabAddress;
    const keys = page.run ? page.run.keys : [];
    return keys.filter((k) => k.micros < seconds * 1e6)
      .map((k) => `${FormatSeconds(k.micros)}:${Names[k.code]}`).join(' ');
  }

  // The conditions as the address writes them, none where they are the original's: for the
  // lesson's link to a moment.
  function AddressParts() {
    const c = lab.conditions;
    return SameConditions(c, Original) ? []
      : [`buffer=${c.buffer}`, `slices=${c.min}-${c.max}`, `policy=${c.policy}`, `yield=${c.yield ? 'on' : 'off'}`];
  }

  function Arguments() {
    const run = parts.lesson && parts.lesson.run;
    return run && run.arguments ? run.arguments : '1 0';
  }

  // Both runs in the worker; resolves with the job and its results.
  function Compare(a, b, seconds) {
    const job = { id: ++jobs, seconds, seed: Seed(), keys: KeyScript(seconds), args: Arguments(),
                  russian: language === 'ru', runs: [a, b] };
    return new Promise((resolve) => {
      pending.set(job.id, (reply) => resolve({ job, reply }));
      LabWorker().postMessage(job);
    });
  }

  let svgUrls = [];
  async function RunCompare() {
    const a = ReadControls('compare-a');
    const b = ReadControls('compare-b');
    const seconds = Number($('compare-span').value);
    const status = $('compare-status');
    const button = $('compare-run');
    if (!Enabled(button))
      return;
    SetEnabled(button, false);
    status.textContent = L.running;
    const started = performance.now();
    const { job, reply } = await Compare(a, b, seconds);
    SetEnabled(button, true);
    const failed = reply.error || reply.results.find((r) => r.error);
    if (failed) {
      status.textContent = L.failed(reply.error || failed.error);
      return;
    }
    lab.lastCompare = { job, results: reply.results, conditions: [a, b] };
    status.textContent = `${L.done(performance.now() - started)} ${L.seedKeys(job.seed, job.keys)}`;
    for (const url of svgUrls)
      URL.revokeObjectURL(url);
    svgUrls = reply.results.map((r) => URL.createObjectURL(new Blob([r.svg], { type: 'image/svg+xml' })));
    ['a', 'b'].forEach((side, i) => {
      const c = i === 0 ? a : b;
      $(`compare-caption-${side}`).textContent = `${i === 0 ? L.setA : L.setB}: ${Conditions(c)}`;
      const img = $(`compare-svg-${side}`);
      img.src = svgUrls[i];
      img.alt = `${i === 0 ? L.setA : L.setB}: ${Conditions(c)}`;
    });
    const rows = FigureRows(a.buffer);
    $('compare-figures').tBodies[0].innerHTML = rows.map(([key, words, text]) =>
      `<tr data-figure="${key}"><th>${words}</th><td>${text(reply.results[0].figures.figures, a.buffer)}</td>` +
      `<td>${text(reply.results[1].figures.figures, b.buffer)}</td></tr>`).join('');
    $('compare-results').hidden = false;
  }

  function Preset(name) {
    const base = { ...lab.conditions };
    if (name === 'policy') {
      SetControls('compare-a', { ...base, policy: 'round-robin' });
      SetControls('compare-b', { ...base, policy: 'random' });
    } else if (name === 'buffer') {
      SetControls('compare-a', { ...base, buffer: 1 });
      SetControls('compare-b', { ...base, buffer: 15 });
    } else {
      SetControls('compare-a', { ...base, yield: false });
      SetControls('compare-b', { ...base, yield: true });
    }
    RunCompare();
  }

  // ---- Start ----

  Build();
  $('lab-apply').addEventListener('click', () => {
    const c = ReadControls('lab');
    window.location.assign(AddressWith(c));
  });
  $('lab-original').addEventListener('click', () => SetControls('lab', Original));
  $('predict').addEventListener('change', (event) => SetPredict(event.target.checked));
  $('predict-check').addEventListener('click', Check);
  $('compare-run').addEventListener('click', RunCompare);
  for (const button of document.querySelectorAll('#compare [data-preset]'))
    button.addEventListener('click', () => Preset(button.dataset.preset));

  // The run's conditions go into the module before its first instruction; a new run reads its
  // ring from the start.
  const started = page.lessonStarted;
  page.lessonStarted = (m) => {
    if (started)
      started(m);
    tally = NewTally();
    shownFigures = '';
    const c = lab.conditions;
    if (Valid(c) && !SameConditions(c, Original))
      m._tasklab_set_conditions(c.buffer, c.min, c.max, c.policy === 'round-robin' ? 1 : 0, c.yield ? 1 : 0);
    predict.asked = null;
  };
  // The figures follow the run: the ring is read five times a second, as the lesson reads it, so
  // that no event is missed. While their table is out of view and the PC runs, nothing is laid out
  // for nobody (paused, the table changes only at a step).
  const FollowMillis = 200;
  let figuresInView = true;
  new IntersectionObserver((entries) => {
    figuresInView = entries[entries.length - 1].isIntersecting;
  }).observe($('lab-figures'));
  // Running, the table is redrawn once a second: each redrawing costs the page a frame to lay out
  // and paint, and figures over the whole run change little in a fifth of a second.
  const RedrawEvery = 5;
  let follows = 0;
  function Follow() {
    const paused = Lesson() && Lesson().control.paused;
    if ((figuresInView && ++follows % RedrawEvery === 0) || paused)
      ShowFigures();
    else if (Module() !== null)
      ReadRing();
    setTimeout(Follow, FollowMillis);
  }
  Follow();

  lab.addressParts = AddressParts;
  Object.assign(parts, { lab });
  window.tasklabLab = { lab, predict, figuresNow: () => (Module() === null ? null : (ReadRing(), FiguresNow())),
                        addressWith: AddressWith, compare: Compare, originalConditions: Original };
})();
