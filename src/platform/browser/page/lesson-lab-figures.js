// The lab's figures: worked out from the trace's ring as the trace tool works them out from a
// run's events (trace_figures.cpp), so that at any paused moment they equal those of the
// downloaded trace.json; and their table on the page. lesson-lab.js shares the rest.
'use strict';

(function () {
  const { Decimal, Kind, SliceWaited, TicksPerDay } = window.tasklabLessonParts;
  const { Ring, RingEvent } = window.tasklabLessonParts.lessonRun;
  const lp = window.tasklabLabParts;
  const { L, lab, Module } = lp;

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
        const waited = e.how === SliceWaited;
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
      case Kind.Drain:  // the output thread prints what is left, with no slices any more
        if (e.value !== 0)
          CloseAll(t, e);
        break;
      default:
        break;
    }
  }


  // The ring's events since the last reading, in order; the first one overwritten ends the
  // figures' exactness, which the page then says.
  function ReadRing() {
    const ring = Ring();
    if (ring === null)
      return;
    const { m, recorded, capacity, base } = ring;
    if (tally.read < recorded - capacity) {
      tally.read = recorded - capacity;
      tally.lost = true;
    }
    for (; tally.read < recorded; ++tally.read)
      Take(tally, RingEvent(m, base, capacity, tally.read));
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

  // A new run reads its ring from the start (lesson-lab-start.js).
  function ResetFigures() {
    tally = NewTally();
    shownFigures = '';
  }

  Object.assign(lp, { ReadRing, FiguresNow, FigureRows, ShowFigures, ResetFigures });
  Object.defineProperty(lp, 'tally', { get() { return tally; } });
})();
