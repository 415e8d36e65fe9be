// The lab's comparisons off the page's main thread: runs the whole program on the virtual PC in
// the page's export module (lesson_lab.cpp), as tasklab-trace does, for each set of conditions it is sent,
// and sends back the figures, timeline.svg and summary.txt the trace tool would write for them.
'use strict';

importScripts('tasklab-export.js');
const ready = createTasklabExport();

// A text in the module's memory for the length of a call.
function WithText(m, text, use) {
  const bytes = m.lengthBytesUTF8(text) + 1;
  const at = m._malloc(bytes);
  m.stringToUTF8(text, at, bytes);
  try {
    return use(at);
  } finally {
    m._free(at);
  }
}

// { id, seconds, seed, keys, args, russian, runs: [conditions, ...] } → { id, results } with
// each result { figures, svg, summary } or { error }; conditions as the page keeps them:
// { buffer, min, max, policy, yield }.
onmessage = async (event) => {
  const job = event.data;
  let m;
  try {
    m = await ready;
  } catch (error) {
    postMessage({ id: job.id, error: String(error) });
    return;
  }
  const results = [];
  for (const c of job.runs) {
    const started = performance.now();
    const code = WithText(m, job.keys, (keys) => WithText(m, job.args, (args) =>
      m._tasklab_lab_run(job.seconds, job.seed, keys, args, c.buffer, c.min, c.max,
                         c.policy === 'round-robin' ? 1 : 0, c.yield ? 1 : 0, job.russian ? 1 : 0)));
    if (code !== 0) {
      results.push({ error: m.UTF8ToString(m._tasklab_lab_text(3)) });
      continue;
    }
    results.push({
      figures: JSON.parse(m.UTF8ToString(m._tasklab_lab_text(0))),
      svg: m.UTF8ToString(m._tasklab_lab_text(1)),
      summary: m.UTF8ToString(m._tasklab_lab_text(2)),
      millis: performance.now() - started,
    });
  }
  postMessage({ id: job.id, results });
};
