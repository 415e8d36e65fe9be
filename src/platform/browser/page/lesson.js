// The lesson beside the PC's screen: control of the PC's time (pause, steps, rate), the tick
// counter, a live timeline of the slices and the buffer's fill, the buffer's slots, the threads'
// states, the dispatcher's decisions in words, and the run so far as trace.json and timeline.svg.
//
// All of it reads the module of the current run (tasklab-page.js starts it): the trace's ring,
// which the program records from power on, a record of the program's state, and the PC's time
// (pc_time.cpp). It reads between two of the processor's steps, as every script on the page runs,
// and changes nothing of the run but the PC's time. Going back in the run is the same run again
// from power on (tasklab-page.js's replay), to the tick or slice asked for; the link to a moment
// is the address of the run (tasklab-address.js) with the tick it stands at. The reading of the
// ring is lesson-run.js's, the bar, the threads and the buffer are shown by lesson-state.js.
'use strict';

(function () {
  const page = window.tasklab;

  const parts = window.tasklabLessonParts;
  const { settings, Rates, language, Decimal, W, FillColour, timeline, Swatch, DrawTimeline, ShowSlice,
          WatchTimelineKeys, ExportText, Download, log, ShowLog, ClearLog, SetText, SetEnabled, Enabled,
          WatchShown, Shown } = parts;
  // The run as read so far (lesson-run.js) and the program's state shown (lesson-state.js).
  const reader = parts.lessonRun;
  const { Module, ReadRing } = reader;
  const views = parts.lessonState;
  const { RateName, ReadState, CurrentTick, ShowState } = views;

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
        <h2>${W.backTitle}</h2>
        <div class="lesson-controls" role="group" aria-label="${W.backTitle}">
          <button id="back-tick" type="button" aria-disabled="true">${W.backTick}</button>
          <button id="back-slice" type="button" aria-disabled="true">${W.backSlice}</button>
          <label>${W.gotoTick}
            <input id="goto-tick" type="number" min="0" step="1" inputmode="numeric" size="7" aria-disabled="true">
          </label>
        </div>
        <p class="lesson-link"><label for="lesson-link">${W.link}</label>
          <textarea id="lesson-link" readonly spellcheck="false" rows="3"></textarea>
          <button id="copy-link" type="button">${W.copyLink}</button>
          <span id="copy-status" role="status"></span></p>
        <p class="lesson-seed">${W.seed}: <output id="lesson-seed"></output></p>
      </div>
      <div class="lesson-part">
        <h2>${W.threads}</h2>
        <table id="threads" class="lesson-threads">
          <tr data-thread="0"><th>${W.search}</th><td class="state"><span></span></td><td class="holder"><span></span></td></tr>
          <tr data-thread="1"><th>${W.output}</th><td class="state"><span></span></td><td class="holder"><span></span></td></tr>
        </table>
        <h2>${W.buffer}</h2>
        <ol id="buffer" class="lesson-buffer">${`<li><div data-print="${W.nextPrint}" data-store="${W.nextStore}"></div></li>`.repeat(15)}</ol>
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

  // ---- Time control ----

  // The PC's rate and pause as the page sets them in each run (tasklab-page.js reads them from the
  // address), whether a step to the next slice is under way and how many more are asked for, and
  // the large mode.
  const control = page.time;
  control.stepping = false;
  control.slicesAsked = 0;
  control.large = settings.get('large') === '1';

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

  // ---- Back and forth in the run ----

  // The tick the PC stands at, counted from power on.
  function PcTick() {
    const m = Module();
    return m === null ? 0 : m._tasklab_ticks();
  }

  // To tick, forward in the run under way (as fast as the processor runs), or back by running it
  // again from power on; it stands paused there.
  function GoToTick(tick, slice = 0) {
    const m = Module();
    if (m === null || !(tick >= 0))
      return;
    control.paused = true;
    if (slice === 0 && page.state === 'running' && reader.run.endedCode === null && tick >= PcTick()) {
      m._tasklab_run_to(tick, 0);
      page.wake();
    } else {
      page.replay(tick, slice);
    }
    Refresh();
  }

  // To the tick before: where the PC stood at its end, which lies before a slice's start in this
  // tick too.
  function BackTick() {
    const tick = PcTick();
    if (tick > 0)
      GoToTick(tick - 1);
  }

  // To the start of the slice before the moment the PC stands at: the one under way, or where the
  // PC stands at a slice's start, the one before it.
  function BackSlice() {
    const m = Module();
    if (m === null)
      return;
    const slices = reader.run.slices;
    const slice = slices[slices.length - (m._tasklab_at_mark() ? 2 : 1)];
    if (slice !== undefined)
      GoToTick(slice.startTick, slice.inTick);
  }

  // The address of the moment the PC stands at (tasklab-address.js), kept current.
  function MomentLink() {
    const m = Module();
    if (m === null || page.run === null)
      return '';
    const newest = reader.run.slices[reader.run.slices.length - 1];
    return window.TasklabAddress.Link(`${window.location.origin}${window.location.pathname}`, {
      args: page.run.args.join(' '), seed: page.run.seed, keys: page.run.keys, rate: control.rate,
      tick: PcTick(), slice: m._tasklab_at_mark() && newest ? newest.inTick : 0, lang: language,
      conditions: parts.lab ? parts.lab.addressParts() : [],
    });
  }

  const LinkEveryMillis = 1000;
  let linkWrittenAt = -Infinity;

  function CopyLink() {
    const field = $('lesson-link');
    field.value = MomentLink();
    const said = (text) => SetText($('copy-status'), text);
    const copied = () => said(W.copied);
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(field.value).then(copied, () => said(W.copyByHand));
      return;
    }
    field.focus();
    field.select();
    let done = false;
    try {
      done = document.execCommand('copy');
    } catch {
      done = false;
    }
    if (done)
      copied();
    else
      said(W.copyByHand);
  }

  function ShowControls() {
    const live = page.state === 'running' && Module() !== null && reader.run.endedCode === null;
    const pause = $('pause');
    SetEnabled(pause, live);
    const pressed = String(control.paused);
    if (pause.getAttribute('aria-pressed') !== pressed)
      pause.setAttribute('aria-pressed', pressed);
    SetText(pause, control.paused ? W.resume : W.pause);
    SetEnabled($('step-tick'), live && control.paused);
    SetEnabled($('step-slice'), live && control.paused);
    SetEnabled($('download-trace'), Module() !== null);
    SetEnabled($('download-svg'), Module() !== null);
    const back = Module() !== null && page.run !== null;
    const atMark = back && Module()._tasklab_at_mark();
    SetEnabled($('back-tick'), back && PcTick() > 0);
    SetEnabled($('back-slice'), back && reader.run.slices.length >= (atMark ? 2 : 1));
    SetEnabled($('goto-tick'), back);
    // The link while the PC runs changes with every tick: it is written afresh once a second then,
    // at once when it stands.
    const field = $('lesson-link');
    if (control.paused || performance.now() - linkWrittenAt >= LinkEveryMillis || reader.run.endedCode !== null) {
      linkWrittenAt = performance.now();
      const link = MomentLink();
      if (field.value !== link)
        field.value = link;
    }
    SetText($('lesson-seed'), page.run === null ? '' : String(page.run.seed));
  }

  // The large mode: every word of the lesson at least 2.5 % of the window's height (lesson.css),
  // the last three decisions in the bar; set by the button or by &large=1 in the address, which
  // the button keeps up to date so that a link or a reload keeps it.
  function ShowLarge() {
    $('app').classList.toggle('large', control.large);
    $('large').setAttribute('aria-pressed', String(control.large));
    timeline.large = control.large;
    reader.run.changed = true;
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

  // Everything read afresh; of it, what the parts that are shown show, and each of them changed
  // only where it differs: the timeline only when the PC's time or the run moved, the log only
  // when it has new entries. A part that shows again is brought up to date then (WatchShown).
  function Refresh() {
    if (Module() === null) {
      ShowControls();
      return;
    }
    ReadRing();
    // On the way to a target the ring is read to keep up, and the rest shown once it stands.
    if ((TimeState() & 2) !== 0) {
      SetText(bar.ticks, String(PcTick()));
      return;
    }
    // The timeline first: its drawing makes the browser bring the page's style up to date (to
    // resolve the canvas's fonts), which costs little before the texts below have changed.
    const now = Module()._tasklab_pc_millis() * 1000;
    if (Shown(timeline.canvas) &&
        (reader.run.changed || now !== timeline.shownAt || timeline.width !== Math.floor(timeline.boxWidth))) {
      DrawTimeline(now);
      reader.run.changed = false;
    }
    if (Shown(log.list))
      ShowLog(control.paused || reader.run.endedCode !== null);
    ShowNews();
    ShowState(ReadState());
    ShowControls();
  }

  // The lesson follows the running PC five times a second (at 1/4 and slower, about every tick):
  // what changed in the parts that are shown, each in a box of its own size (lesson.css), so a
  // change lays out nothing else of the page. A timer, not an animation frame, so no frame is
  // asked for when nothing changed. A step, a click or a change of speed is shown at once.
  const RefreshMillis = 200;
  function Follow() {
    Refresh();
    setTimeout(Follow, RefreshMillis);
  }

  // ---- Start ----
  parts.lesson = { get run() { return reader.run; }, control, currentTick: CurrentTick };

  Build();
  views.FindParts();
  const bar = views.bar;
  log.list = $('decision-log');
  timeline.canvas = $('timeline');
  timeline.ctx = timeline.canvas.getContext('2d');
  for (const part of [bar.root, bar.threads, bar.buffer, log.list, timeline.canvas])
    WatchShown(part, Refresh);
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
    reader.run.changed = true;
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
  onClick('back-tick', BackTick);
  onClick('back-slice', BackSlice);
  onClick('copy-link', CopyLink);
  $('goto-tick').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !Enabled($('goto-tick')))
      return;
    event.preventDefault();
    const text = event.target.value.trim();
    if (/^\d{1,15}$/.test(text))
      GoToTick(Number(text));
  });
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
  page.lessonStarted = () => {
    reader.StartRun();
    ClearLog();
    views.ResetBuffer();
    speed.value = control.rate;
  };
  // The run's end: what it recorded last is read, and the controls show the end.
  page.lessonEnded = (code) => {
    Refresh();
    reader.run.endedCode = code;
    Refresh();
  };
  // What tests and benchmarks look at.
  window.tasklabLesson = {
    control, timeline, get run() { return reader.run; }, refresh: Refresh, exportText: ExportText, standing: StepsDone,
  };
  // A run the page started before this script came is taken up from its start: the ring holds it.
  if (Module() !== null)
    page.lessonStarted(Module());
  Follow();
})();
