// The lesson's reading of the run: the trace's ring of the current run's module, read from where
// the last reading stopped into the run as the page keeps it (its slices, the buffer's fill, its
// keys, what the dispatcher decided in the log of lesson-log.js). lesson.js and lesson-state.js
// read it through window.tasklabLessonParts.lessonRun, whose getter gives the run of the moment:
// a new run, or a reading that lost events, replaces it.
'use strict';

(function () {
  const page = window.tasklab;
  const parts = window.tasklabLessonParts;
  const { W, Kind, EventBytes, UnderWay, SliceWaited, TicksPerDay, KeyLabel, KeyName, Log, ClearLog } = parts;

  // ---- The run as read so far ----

  // How much of the run the page keeps: the timeline shows 10 s.
  const KeptMicros = 30e6;

  function NewRun() {
    return {
      read: 0,           // events of the ring taken so far
      sliceCount: 0,     // slices begun
      // { thread, start, startTick, inTick (the how-manieth slice of its tick), given, end,
      //   endTick, run, ending, number }
      slices: [],
      open: [null, null],
      fill: [{ at: 0, count: 0 }],
      keys: [],          // { at, label }
      lastEnding: [null, null],
      endedCode: null,
      tickAnchor: null,  // a tick and its PC time: { micros, tick }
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

  // The module's trace ring as it stands: the module, the events recorded so far, how many the
  // ring holds and where it lies; null before the module runs. Read by ReadRing and by the lab's
  // figures.
  function Ring() {
    const m = Module();
    if (m === null)
      return null;
    return {
      m,
      recorded: m._tasklab_trace_recorded(),
      capacity: m._tasklab_trace_capacity(),
      base: m._tasklab_trace_ring(),
    };
  }

  // Event `index` of the module's ring (capacity events from base) as the trace recorded it: its
  // tick is the BIOS count of the moment. Read by ReadRing and by the lab's figures.
  function RingEvent(m, base, capacity, index) {
    const at = base + (index % capacity) * EventBytes;
    const words = m.HEAPU32;
    return {
      micros: words[at >> 2] + words[(at >> 2) + 1] * 4294967296,
      tick: words[(at >> 2) + 2],
      kind: m.HEAPU8[at + 12],
      who: m.HEAPU8[at + 13],
      how: m.HEAPU8[at + 14],
      value: m.HEAP32[(at >> 2) + 4],
    };
  }

  // The events recorded since the last reading, in the order recorded; an event the ring has
  // already overwritten is skipped.
  function ReadRing() {
    const ring = Ring();
    if (ring === null)
      return;
    const { m, recorded, capacity, base } = ring;
    bootTick = m._tasklab_boot_tick();
    // Events lost between two readings (a run to a tick far ahead): the view starts again from
    // the oldest the ring still holds, which lies far behind what the page shows.
    if (run.read < recorded - capacity) {
      run = NewRun();
      ClearLog();
      run.read = recorded - capacity;
    }
    for (; run.read < recorded; ++run.read) {
      const e = RingEvent(m, base, capacity, run.read);
      e.tick = TickSinceBoot(e.tick);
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
        const before = run.slices[run.slices.length - 1];
        const inTick = before && before.startTick === e.tick ? before.inTick + 1 : 1;
        const slice = { thread, start: e.micros, startTick: e.tick, inTick, given: e.value, end: null,
                        endTick: null, run: 0, ending: UnderWay, number: ++run.sliceCount };
        run.open[thread] = slice;
        run.slices.push(slice);
        // Slices begin on a tick: where the timeline's axis marks the ticks.
        run.tickAnchor = { micros: e.micros, tick: e.tick };
        Log(W.sliceTo(e.tick, thread, e.value), 'slice', slice);
        break;
      }
      case Kind.SliceEnd:
        if (run.open[thread] !== null) {
          // A slice waited out (the lab's yield off, recorded as 5) is drawn as one given up for
          // the same reason, as timeline.svg draws it, and told as what it was.
          const waited = e.how === SliceWaited;
          CloseSlice(thread, e, waited ? (thread === 0 ? 1 : 2) : e.how < UnderWay ? e.how : UnderWay);
          const s = run.slices[run.slices.length - 1];
          s.waited = waited;
          Log(waited ? W.sliceWaited(e.tick, thread, s.run) : W.sliceEnd(e.tick, thread, s.ending, s.run),
              'end', s);
        }
        break;
      case Kind.BufferCount:
        run.fill.push({ at: e.micros, count: e.value });
        break;
      case Kind.Key:
        run.keys.push({ at: e.micros, label: KeyName(e.who) });
        Log(W.key(e.tick, KeyLabel(e.who, e.value, e.how !== 0)), 'key', null);
        break;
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

  // A new run, before its first instruction: its ring read from the start.
  function StartRun() {
    run = NewRun();
    bootTick = 0;
  }

  parts.lessonRun = { get run() { return run; }, Module, ReadRing, Ring, RingEvent, StartRun };
})();
