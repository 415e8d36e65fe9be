// The lab's comparison: two sets of conditions run on the virtual PC in a worker
// (lesson-lab-worker.js) with the run's seed and keys, their timelines and figures side by side.
'use strict';

(function () {
  const page = window.tasklab;
  const parts = window.tasklabLessonParts;
  const { language } = parts;
  const $ = (id) => document.getElementById(id);
  const lp = window.tasklabLabParts;
  const { L, lab, Conditions, ReadControls, SetControls, SetEnabled, Enabled, FigureRows } = lp;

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
    const keys = page.run ? page.run.keys : [];
    return window.TasklabAddress.FormatKeys(keys.filter((k) => k.micros < seconds * 1e6), ' ');
  }

  // The run's command line (tasklab-page.js), the prompt's first where it has none.
  function Arguments() {
    const args = page.run ? page.run.args.join(' ') : '';
    return args !== '' ? args : '1 0';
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

  Object.assign(lp, { Compare, RunCompare, Preset });
})();
