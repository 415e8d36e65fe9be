// The lab's prediction game: it stands at each new slice, asks how it will end and with how
// many numbers in the buffer, runs the slice to its end and marks the answer.
'use strict';

(function () {
  const page = window.tasklab;
  const { Kind } = window.tasklabLessonParts;
  const $ = (id) => document.getElementById(id);
  const lp = window.tasklabLabParts;
  const { L, lab, Module, Lesson, ReadRing, ShowFigures, SetEnabled, Enabled } = lp;

  // ---- Prediction ----

  const predict = { on: false, asked: null, answered: 0, endsRight: 0, countsRight: 0, busy: false };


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
      const open = lp.tally.open[0] ?? lp.tally.open[1];
      if (open === null || lp.tally.lastKind !== Kind.SliceStart || open.asked)
        await StepToSlice();
      ShowFigures();  // reads the ring to the moment it stands at
      const s = lp.tally.open[0] ?? lp.tally.open[1];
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
      count.value = String(lp.tally.count);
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
      ShowFigures();
    } finally {
      predict.busy = false;
    }
    const end = lp.tally.ended.find((e) => e.start === asked);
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

  Object.assign(lp, { predict, Check, SetPredict });
})();
