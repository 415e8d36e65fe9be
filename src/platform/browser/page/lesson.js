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

  const parts = window.tasklabLessonParts;
  const { settings, Rates, Decimal, W, Kind, EventBytes, UnderWay, TicksPerDay, KeyLabel,
          KeyName, FillColour, timeline, Swatch, DrawTimeline, ShowSlice, WatchTimelineKeys, ExportText,
          Download, log, Log, ShowLog, ClearLog } = parts;

  // ---- The run as read so far ----

  // How much of the run the page keeps: the timeline shows 10 s.
  const KeptMicros = 30e6;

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
        // Slices begin on a tick: where the timeline's axis marks the ticks.
        run.tickAnchor = { micros: e.micros, tick: e.tick };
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

  // ---- The page's parts ----

  const $ = (id) => document.getElementById(id);

  function Build() {
    const side = $('lesson');
    const below = $('lesson-timeline');
    side.classList.add('lesson');
    below.classList.add('lesson');
    side.setAttribute('aria-label', W.lessonLabel);
    // The bar: what a teacher reaches for and reads while the PC runs, kept in view with the
    // screen (tasklab.css). The counter and the PC's time are plain text, not live: a screen
    // reader would hear them five times a second. What it is told is the newest decision
    // (decision-news), while paused or stepping; the last three decisions show in the bar in the
    // large mode.
    $('lesson-bar').innerHTML = `
      <div class="lesson-controls" role="group" aria-label="${W.lessonLabel}">
        <button id="pause" type="button" aria-pressed="false">${W.pause}</button>
        <button id="step-tick" type="button" aria-disabled="true">${W.stepTick}</button>
        <button id="step-slice" type="button" aria-disabled="true">${W.stepSlice}</button>
        <label>${W.speed}
          <select id="speed">${Rates.map((r) => `<option value="${r}">${RateName(r)}</option>`).join('')}</select>
        </label>
        <button id="large" type="button" aria-pressed="false">${W.large}</button>
      </div>
      <p class="lesson-ticks"><span>${W.ticks}:</span> <span id="tick-count">0</span>
        <span class="lesson-time">${W.time} <span id="pc-time">${Decimal(0, 1)}</span> ${W.seconds}</span></p>
      <p id="tick-detail" class="lesson-detail" role="status"></p>
      <ol id="recent-decisions" class="lesson-recent" aria-label="${W.recent}" aria-hidden="true">
        <li></li><li></li><li></li></ol>
      <p id="decision-news" class="screen-reader" role="log" aria-live="polite"
         aria-label="${W.announcer}"></p>`;
    // The rest in parts, which stand side by side where the panel is as wide as the window.
    $('lesson-more').innerHTML = `
      <div class="lesson-part">
        <h2>${W.threads}</h2>
        <table id="threads" class="lesson-threads">
          <tr data-thread="0"><th>${W.search}</th><td class="state"><span></span></td><td class="holder"><span></span></td></tr>
          <tr data-thread="1"><th>${W.output}</th><td class="state"><span></span></td><td class="holder"><span></span></td></tr>
        </table>
        <h2>${W.buffer}</h2>
        <ol id="buffer" class="lesson-buffer">${'<li></li>'.repeat(15)}</ol>
      </div>
      <div class="lesson-part">
        <h2 id="decision-log-title">${W.log}</h2>
        <ol id="decision-log" class="lesson-log" aria-labelledby="decision-log-title"></ol>
      </div>
      <div class="lesson-part">
        <p class="lesson-downloads">
          <button id="download-trace" type="button">${W.download}</button>
          <button id="download-svg" type="button">${W.downloadSvg}</button>
        </p>
        <p class="lesson-note">${W.clockNote} ${W.keysNote}</p>
        <p class="lesson-language"><a id="lesson-language" href="#" lang="${W.otherLanguageCode}"
          hreflang="${W.otherLanguageCode}">${W.otherLanguage}</a></p>
      </div>`;
    below.innerHTML = `
      <canvas id="timeline" class="lesson-timeline keeps-focus forwards-keys" tabindex="0"
              role="slider" aria-label="${W.timeline}: ${W.timelineKeys}" aria-valuemin="0"
              aria-valuemax="0" aria-valuenow="0" aria-valuetext="${W.noSlice}"></canvas>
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

  function RateName(rate) {
    return { '0.05': '1/20', '0.1': '1/10', '0.25': '1/4', '0.5': '1/2', 1: '1', 2: '2' }[rate];
  }

  // ---- Time control ----

  const control = {
    paused: settings.get('paused') === '1',
    rate: Rates.includes(settings.get('speed')) ? settings.get('speed') : '1',
    stepping: false,  // a step to the next slice under way
    slicesAsked: 0,   // steps to the next slice asked for and not yet begun
    large: settings.get('large') === '1',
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

  // Runs tick after tick until the dispatcher gives its next slice, and pauses right there. A
  // step asked for while one is under way follows it, as the clicks on Такт do: five presses of
  // Enter are five slices.
  function StepSlice() {
    const m = Module();
    if (m === null || page.state !== 'running' || !control.paused)
      return Promise.resolve();
    if (control.stepping) {
      ++control.slicesAsked;
      return Promise.resolve();
    }
    control.stepping = true;
    ShowControls();
    m._tasklab_step_to_mark();
    page.wake();
    return StepsDone().finally(() => {
      control.stepping = false;
      Refresh();
      if (control.slicesAsked > 0 && control.paused) {
        --control.slicesAsked;
        StepSlice();
      } else {
        control.slicesAsked = 0;
      }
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
    SetText($('pc-time'), Decimal(m._tasklab_pc_millis() / 1000, 1));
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

  // A control that cannot act now says so (aria-disabled) but keeps the focus, so that Enter
  // pressed again on it acts once it can; its clicks are ignored meanwhile.
  function SetEnabled(button, on) {
    const value = on ? 'false' : 'true';
    if (button.getAttribute('aria-disabled') !== value)
      button.setAttribute('aria-disabled', value);
  }
  const Enabled = (button) => button.getAttribute('aria-disabled') !== 'true';

  function ShowControls() {
    const live = page.state === 'running' && Module() !== null && run.endedCode === null;
    const pause = $('pause');
    SetEnabled(pause, live);
    pause.setAttribute('aria-pressed', String(control.paused));
    SetText(pause, control.paused ? W.resume : W.pause);
    SetEnabled($('step-tick'), live && control.paused);
    SetEnabled($('step-slice'), live && control.paused);
    SetEnabled($('download-trace'), Module() !== null);
    SetEnabled($('download-svg'), Module() !== null);
  }

  // The large mode: every word of the lesson at least 2.5 % of the window's height (lesson.css),
  // the last three decisions in the bar; set by the button or by &large=1 in the address, which
  // the button keeps up to date so that a link or a reload keeps it.
  function ShowLarge() {
    $('app').classList.toggle('large', control.large);
    $('large').setAttribute('aria-pressed', String(control.large));
    timeline.large = control.large;
    run.changed = true;
  }

  // The newest decision told to a screen reader, while paused or stepping (running, dozens come
  // each second); the last three shown in the bar in the large mode.
  let announced = 0;
  function ShowNews() {
    const newest = log.items.length === 0 ? '' : log.items[log.items.length - 1].text;
    if (control.paused && log.total !== announced) {
      announced = log.total;
      SetText($('decision-news'), newest);
    } else if (!control.paused) {
      announced = log.total;
    }
    if (control.large) {
      const recent = $('recent-decisions').children;
      for (let i = 0; i < 3; ++i) {
        const entry = log.items[log.items.length - 1 - i];
        SetText(recent[i], entry === undefined ? '' : entry.text);
      }
    }
  }

  // Everything read afresh and shown; the timeline only when the PC's time or the run moved.
  function Refresh() {
    if (Module() === null) {
      ShowControls();
      return;
    }
    ReadRing();
    ShowLog(control.paused || run.endedCode !== null);
    ShowNews();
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

  // ---- Start ----
  parts.lesson = { get run() { return run; }, control, currentTick: CurrentTick };

  Build();
  log.list = $('decision-log');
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
  // A press of the mouse on the lesson's buttons and timeline leaves the keys with the PC's screen
  // (tasklab-page.js), so the screen is not dimmed and a key pressed next reaches the program.
  const onClick = (id, act) => $(id).addEventListener('click', () => {
    if (Enabled($(id)))
      act();
  });
  onClick('pause', () => SetPaused(!control.paused));
  // Each click is one more tick; clicks that come while a step is under way follow it in turn.
  onClick('step-tick', StepTick);
  onClick('step-slice', StepSlice);
  onClick('download-trace', () => Download(0, 'trace.json', 'application/json'));
  onClick('download-svg', () => Download(1, 'timeline.svg', 'image/svg+xml'));
  onClick('large', () => {
    control.large = !control.large;
    const url = new URL(window.location.href);
    const query = url.search.replace(/^\?/, '').split('&').filter((p) => !p.startsWith('large='));
    if (control.large)
      query.push('large=1');
    history.replaceState(null, '', `${url.pathname}?${query.join('&')}`);
    ShowLarge();
    Refresh();
  });
  timeline.canvas.addEventListener('click', ShowSlice);
  WatchTimelineKeys();
  // The speed's list gives the screen the keys back once chosen.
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
  ShowLarge();

  // A new run: a new ring, read from its start, and the PC's time as the controls say. Called
  // before the program's first instruction.
  page.lessonStarted = (m) => {
    run = NewRun();
    run.arguments = (m.arguments || []).join(' ');
    ClearLog();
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
