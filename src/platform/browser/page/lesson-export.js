// The lesson's downloads: the run so far as trace.json or timeline.svg, drawn by the trace tool's
// module. It reads the run through parts.lesson, which lesson.js sets.
'use strict';

(function () {
  const parts = window.tasklabLessonParts;
  const { language, Kind, EventBytes } = parts;

  function Module() {
    return window.tasklab.module;
  }

  // The trace tool's drawing, in a module of its own (lesson_export.cpp), fetched at the first
  // download.
  let exporter = null;
  function Exporter() {
    if (exporter === null) {
      exporter = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'tasklab-export.js';
        script.onload = () => window.createTasklabExport().then(resolve, reject);
        script.onerror = () => reject(new Error('tasklab-export.js could not be loaded'));
        document.head.appendChild(script);
      });
      exporter.catch(() => { exporter = null; });
    }
    return exporter;
  }

  // The run so far as trace.json (kind 0) or timeline.svg (kind 1), in the page's language: the
  // events still in the ring, oldest first, closed at the PC's time now as at a run's end.
  async function ExportText(kind) {
    const m = Module();
    if (m === null)
      return null;
    const x = await Exporter();
    const recorded = m._tasklab_trace_recorded();
    const capacity = m._tasklab_trace_capacity();
    const kept = Math.min(recorded, capacity);
    const ring = m._tasklab_trace_ring();
    const into = x._tasklab_export_events(kept + 1);
    const first = (recorded - kept) % capacity;
    const tail = Math.min(kept, capacity - first);
    x.HEAPU8.set(m.HEAPU8.subarray(ring + first * EventBytes, ring + (first + tail) * EventBytes), into);
    x.HEAPU8.set(m.HEAPU8.subarray(ring, ring + (kept - tail) * EventBytes), into + tail * EventBytes);
    const end = new DataView(x.HEAPU8.buffer, into + kept * EventBytes, EventBytes);
    const micros = Math.floor(m._tasklab_pc_millis() * 1000);
    end.setUint32(0, micros % 4294967296, true);
    end.setUint32(4, Math.floor(micros / 4294967296), true);
    end.setUint32(8, m._tasklab_bios_tick(), true);
    end.setUint8(12, Kind.RunEnd);
    const page = window.tasklab;
    const args = page.run !== null ? page.run.args.join(' ') : (m.arguments || []).join(' ');
    const bytes = x.lengthBytesUTF8(args) + 1;
    const text = x._malloc(bytes);
    x.stringToUTF8(args, text, bytes);
    // The page is the lab: its files tell the run's conditions and figures (lesson-lab.js).
    if (parts.lab) {
      const c = parts.lab.conditions;
      x._tasklab_export_conditions(c.buffer, c.min, c.max, c.policy === 'round-robin' ? 1 : 0, c.yield ? 1 : 0);
    }
    const at = x._tasklab_export_run(recorded - kept, text, kind, language === 'ru');
    x._free(text);
    return new TextDecoder().decode(x.HEAPU8.subarray(at, at + x._tasklab_export_length()));
  }

  // A download that cannot be made says so on the page; it never throws.
  async function Download(kind, name, type) {
    let text = null;
    try {
      text = await ExportText(kind);
    } catch (error) {
      document.getElementById('status').textContent = `${name}: ${error.message || error}`;
      return;
    }
    if (text === null)
      return;
    const blob = new Blob([text], { type });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  Object.assign(parts, { ExportText, Download });
})();
