// The lab's start: its parts on the page, their controls, and the run's conditions and figures
// followed from run to run. The last of the lab's scripts; the others share their parts in
// window.tasklabLabParts.
'use strict';

(function () {
  const page = window.tasklab;
  const parts = window.tasklabLessonParts;
  const $ = (id) => document.getElementById(id);
  const lp = window.tasklabLabParts;
  const { lab, Original, Valid, SameConditions, AddressWith, ReadControls, SetControls, Build, Module, Lesson,
          ReadRing, FiguresNow, ShowFigures, ResetFigures, predict, Check, SetPredict, AddressParts, Compare,
          RunCompare, Preset } = lp;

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
    ResetFigures();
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

  // The run's conditions for the lesson's link to a moment.
  lab.addressParts = () => AddressParts(lab.conditions);
  Object.assign(parts, { lab });
  window.tasklabLab = { lab, predict, figuresNow: () => (Module() === null ? null : (ReadRing(), FiguresNow())),
                        addressWith: AddressWith, compare: Compare, originalConditions: Original };
})();
