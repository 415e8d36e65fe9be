// The program's state beside the screen: the lesson's bar (the tick counter, the PC's time, the
// line about the tick), the threads and the buffer's slots, read from the program's record of its
// state (browser_pc.cpp) and the run as read so far (lesson-run.js), each changed only where it
// differs. lesson.js finds the parts once it has built them and shows them at each refresh,
// through window.tasklabLessonParts.lessonState.
'use strict';

(function () {
  const page = window.tasklab;
  const parts = window.tasklabLessonParts;
  const { Decimal, W, SetText, Shown } = parts;
  const reader = parts.lessonRun;
  const { Module } = reader;
  // The PC's rate and pause as lesson.js controls them.
  const control = page.time;
  const $ = (id) => document.getElementById(id);

  // A rate as the speed's list names it.
  function RateName(rate) {
    return { '0.05': '1/20', '0.1': '1/10', '0.25': '1/4', '0.5': '1/2', 1: '1', 2: '2' }[rate];
  }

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
      if (reader.run.open[thread] !== null)
        return thread;
    }
    return null;
  }

  // The lesson's parts as they are on the page, found once Build has put them there.
  let bar = null;

  function ShowBar(state) {
    SetText(bar.ticks, String(state.ticks));
    // Tenths of the PC's time only while it stands: running they would change the counter's box
    // five times a second for a digit no one can read.
    const seconds = Module()._tasklab_pc_millis() / 1000;
    const standing = control.paused || reader.run.endedCode !== null;
    SetText(bar.time, standing ? Decimal(seconds, 1) : String(Math.floor(seconds)));
    const holder = Holder();
    let detail;
    if (reader.run.endedCode !== null) {
      detail = W.ended(reader.run.endedCode);
    } else if (control.paused) {
      const open = holder === null ? null : reader.run.open[holder];
      // A slice that ran for ticks and ended in this very tick is told in place of the one after
      // it: at its last tick its "прошло" has come to its length.
      // Standing at a slice's start, it is that slice that is told.
      const ended = Module()._tasklab_at_mark() ? undefined : reader.run.slices.slice(-4).reverse().find(
        (s) => s.end !== null && s.endTick === state.ticks && s.run > 0);
      detail = W.pausedAt(state.ticks, holder, open ? open.given : 0,
                          open ? state.ticks - open.startTick : 0, ended);
    } else {
      detail = W.running(RateName(control.rate));
    }
    SetText(bar.detail, detail);
  }

  function ShowThreads(state) {
    const holder = Holder();
    for (const row of bar.threadRows) {
      const thread = Number(row.dataset.thread);
      const st = state.states[thread];
      let text = W.states[st] || String(st);
      if (st === 0 && holder !== thread && reader.run.lastEnding[thread] === 0)
        text = W.timeOut;
      SetText(row.querySelector('.state span'), text);
      SetText(row.querySelector('.holder span'), holder === thread ? W.holder : '');
      if (row.classList.contains('holds') !== (holder === thread))
        row.classList.toggle('holds', holder === thread);
    }
  }

  // The slots' marks under them are always there and only shown or not (lesson.css).
  let shownBuffer = '';
  function ShowBuffer(state) {
    const key = `${state.buffer.join(',')}|${state.count}`;
    if (key === shownBuffer)
      return;
    shownBuffer = key;
    for (let i = 0; i < 15; ++i) {
      const slot = bar.slots[i];
      SetText(slot, i < state.buffer.length ? String(state.buffer[i]) : '');
      const store = i === state.count && state.count < 15;
      const print = i === 0 && state.count > 0;
      if (slot.classList.contains('next-store') !== store)
        slot.classList.toggle('next-store', store);
      if (slot.classList.contains('next-print') !== print)
        slot.classList.toggle('next-print', print);
    }
  }

  // Only the parts that are shown, each changed only where it differs.
  function ShowState(state) {
    lastTicks = state.ticks;
    if (Shown(bar.root))
      ShowBar(state);
    if (Shown(bar.threads))
      ShowThreads(state);
    if (Shown(bar.buffer))
      ShowBuffer(state);
  }

  // The parts as Build put them on the page.
  function FindParts() {
    bar = { root: $('lesson-bar'), ticks: $('tick-count'), time: $('pc-time'), detail: $('tick-detail'),
            threads: $('threads'), threadRows: Array.from(document.querySelectorAll('#threads tr')),
            buffer: $('buffer'), slots: Array.from(document.querySelectorAll('#buffer li > div')) };
  }

  // A new run: its buffer shown afresh.
  function ResetBuffer() {
    shownBuffer = '';
  }

  parts.lessonState = { RateName, ReadState, CurrentTick, ShowState, FindParts, ResetBuffer,
                        get bar() { return bar; } };
})();
