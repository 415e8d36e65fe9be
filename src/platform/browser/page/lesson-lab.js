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
  const { settings, language, Decimal, KeyName, TicksWord, SetEnabled, Enabled } = parts;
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
          `${moved} и проработал весь квант (${ran} ${TicksWord(ran)}): время вышло.`,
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
          `${moved} and worked its whole slice (${ran} tick${ran === 1 ? '' : 's'}): the slice ran out.`,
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

  // The conditions as the address writes them: all four when they are not the original's, none
  // when they are.
  function AddressParts(c) {
    return SameConditions(c, Original) ? []
      : [`buffer=${c.buffer}`, `slices=${c.min}-${c.max}`, `policy=${c.policy}`, `yield=${c.yield ? 'on' : 'off'}`];
  }

  // The address with these conditions, the command line and every other setting kept.
  function AddressWith(c) {
    const url = new URL(window.location.href);
    const head = /^\?[^&]*/.exec(url.search);
    const rest = url.search.replace(/^\?[^&]*/, '').split('&')
      .filter((p) => p !== '' && !/^(buffer|slices|policy|yield)=/.test(p));
    rest.push(...AddressParts(c));
    url.search = `${head ? head[0] : '?'}${rest.map((p) => `&${p}`).join('')}`;
    return url.toString();
  }

  const fromAddress = ConditionsFromAddress();
  const lab = { conditions: fromAddress.conditions };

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
          ${lp.FigureRows(lab.conditions.buffer).map(([key, words]) =>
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

  function Module() {
    return page.module;
  }

  function Lesson() {
    return window.tasklabLesson;
  }

  // The lab's parts in the other files of the lab (lesson-lab-figures.js, lesson-lab-predict.js,
  // lesson-lab-compare.js, lesson-lab-start.js) share these through window.tasklabLabParts.
  const lp = {
    L, Original, Conditions, SameConditions, Valid, AddressParts, AddressWith, fromAddress, lab,
    ReadControls, SetControls, Build, SetEnabled, Enabled, Module, Lesson,
  };
  window.tasklabLabParts = lp;
})();
