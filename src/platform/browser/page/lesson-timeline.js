// The lesson's timeline: the slices, the buffer's fill and the keys drawn on a canvas, its fitting
// to the canvas's width, and a click on a slice shown in words. It reads the run through
// parts.lesson, which lesson.js sets before anything is drawn.
'use strict';

(function () {
  const parts = window.tasklabLessonParts;
  const { W, TickMicros, EndingColours, EndingTextColours, EndingPatterns, FillColour, FillShade } = parts;
  const $ = (id) => document.getElementById(id);

  // An ending's swatch for the legend: the tile of timeline.svg as a small picture.
  function Swatch(ending) {
    const shape = EndingPatterns[ending];
    const ink = EndingTextColours[ending];
    const tile = shape === null ? ''
      : shape === 'dot' ? `<circle cx="4" cy="4" r="1.6" fill="${ink}"/>`
      : `<path d="${shape}" stroke="${ink}" stroke-width="1.6"/>`;
    return `<svg class="swatch" width="24" height="16" aria-hidden="true"><defs><pattern ` +
           `id="swatch-${ending}" width="8" height="8" patternUnits="userSpaceOnUse"><rect ` +
           `width="8" height="8" fill="${EndingColours[ending]}"/>${tile}</pattern></defs><rect ` +
           `width="24" height="16" stroke="#777" fill="url(#swatch-${ending})"/></svg>`;
  }

  // The bars' fills on the canvas, made once: a colour, or the colour with its pattern.
  let barFills = null;
  function BarFills(ctx) {
    if (barFills !== null)
      return barFills;
    barFills = EndingColours.map((colour, ending) => {
      const shape = EndingPatterns[ending];
      if (shape === null)
        return colour;
      const tile = document.createElement('canvas');
      tile.width = 8;
      tile.height = 8;
      const t = tile.getContext('2d');
      t.fillStyle = colour;
      t.fillRect(0, 0, 8, 8);
      t.strokeStyle = t.fillStyle = EndingTextColours[ending];
      t.lineWidth = 1.6;
      if (shape === 'dot') {
        t.beginPath();
        t.arc(4, 4, 1.6, 0, 2 * Math.PI);
        t.fill();
      } else {
        t.stroke(new Path2D(shape));
      }
      return ctx.createPattern(tile, 'repeat');
    });
    return barFills;
  }

  const timeline = { canvas: null, ctx: null, geometry: null, drawTimes: new Float64Array(512),
                     draws: 0, shownAt: -1, width: 0, boxWidth: 640 };
  // The timeline's measures in CSS pixels: the keys' names at the top, the two lanes, the fill
  // curve, the time axis at the bottom.
  const TimelineHeight = 160;
  const LabelWidth = 80;
  const LaneTop = 20;
  const LaneHeight = 34;
  const LaneGap = 5;
  const FillTop = LaneTop + 2 * (LaneHeight + LaneGap) + 3;
  const FillHeight = 38;

  // The window the timeline shows: the last 10 s of the PC's time, or the last 40 ticks when the
  // PC runs slower than 1/4, so a slice stays wide enough to read.
  function WindowMicros() {
    return Number(parts.lesson.control.rate) < 0.25 ? 40 * TickMicros : 10e6;
  }

  function Fit() {
    const c = timeline.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(320, Math.floor(timeline.boxWidth));
    if (width === timeline.width && c.width === Math.round(width * ratio))
      return;
    timeline.width = width;
    c.width = Math.round(width * ratio);
    c.height = Math.round(TimelineHeight * ratio);
    timeline.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    timeline.shownAt = -1;
  }

  function DrawTimeline(nowMicros) {
    const t0 = performance.now();
    const run = parts.lesson.run;
    Fit();
    const ctx = timeline.ctx;
    const width = timeline.width;
    const span = WindowMicros();
    const right = Math.max(nowMicros, span);
    const left = right - span;
    const plotWidth = width - LabelWidth - 8;
    const x = (at) => LabelWidth + (at - left) / span * plotWidth;
    ctx.fillStyle = '#FFFFFF';
    ctx.fillRect(0, 0, width, TimelineHeight);
    ctx.font = '15px DejaVu Sans, Verdana, Arial, sans-serif';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = '#000000';
    ctx.textAlign = 'right';
    const laneY = (thread) => LaneTop + thread * (LaneHeight + LaneGap);
    ctx.fillText(W.searchLane, LabelWidth - 8, laneY(0) + LaneHeight / 2);
    ctx.fillText(W.outputLane, LabelWidth - 8, laneY(1) + LaneHeight / 2);
    ctx.fillText(W.fillLane, LabelWidth - 8, FillTop + FillHeight / 2);
    ctx.fillStyle = '#F4F4F4';
    ctx.fillRect(LabelWidth, laneY(0), plotWidth, LaneHeight);
    ctx.fillRect(LabelWidth, laneY(1), plotWidth, LaneHeight);
    ctx.fillRect(LabelWidth, FillTop, plotWidth, FillHeight);

    // The slices, each a bar from its start to its end (or to now), its ticks run on it.
    const fills = BarFills(ctx);
    const hits = [];
    ctx.textAlign = 'center';
    for (const s of run.slices) {
      const end = s.end === null ? nowMicros : s.end;
      if (end < left)
        continue;
      const x1 = Math.max(LabelWidth, x(s.start));
      const x2 = Math.min(LabelWidth + plotWidth, x(end));
      const w = Math.max(1.5, x2 - x1);
      const y = laneY(s.thread);
      ctx.fillStyle = fills[s.ending];
      ctx.fillRect(x1, y, w, LaneHeight);
      hits.push({ x1, x2: x1 + w, y1: y, y2: y + LaneHeight, slice: s });
      if (w >= 16 && s.end !== null) {
        ctx.fillStyle = EndingTextColours[s.ending];
        ctx.fillText(String(s.run), x1 + w / 2, y + LaneHeight / 2);
      }
    }
    // The buffer's fill as a step curve, 0 at the bottom, 15 at the top.
    const fy = (count) => FillTop + FillHeight - count / 15 * FillHeight;
    let count = 0;
    let i = 0;
    while (i < run.fill.length && run.fill[i].at <= left)
      count = run.fill[i++].count;
    ctx.beginPath();
    ctx.moveTo(LabelWidth, fy(count));
    for (; i < run.fill.length && run.fill[i].at <= nowMicros; ++i) {
      const fx = x(run.fill[i].at);
      ctx.lineTo(fx, fy(count));
      count = run.fill[i].count;
      ctx.lineTo(fx, fy(count));
    }
    const fillEnd = Math.min(LabelWidth + plotWidth, x(nowMicros));
    ctx.lineTo(fillEnd, fy(count));
    ctx.strokeStyle = FillColour;
    ctx.lineWidth = 2.5;
    ctx.stroke();
    ctx.lineTo(fillEnd, FillTop + FillHeight);
    ctx.lineTo(LabelWidth, FillTop + FillHeight);
    ctx.closePath();
    ctx.fillStyle = FillShade;
    ctx.globalAlpha = 0.6;
    ctx.fill();
    ctx.globalAlpha = 1;
    // The keys: a dashed line each, its name above the lanes.
    ctx.strokeStyle = '#000000';
    ctx.lineWidth = 1.5;
    ctx.setLineDash([5, 3]);
    ctx.fillStyle = '#000000';
    for (const k of run.keys) {
      if (k.at < left || k.at > right)
        continue;
      const kx = x(k.at);
      ctx.beginPath();
      ctx.moveTo(kx, 14);
      ctx.lineTo(kx, FillTop + FillHeight);
      ctx.stroke();
      ctx.fillText(k.label, kx, 8);
    }
    ctx.setLineDash([]);
    // The time axis: seconds of the PC's time at the bottom.
    ctx.fillStyle = '#555555';
    ctx.font = '13px DejaVu Sans, Verdana, Arial, sans-serif';
    const stepSeconds = span > 5e6 ? 1 : span > 2e6 ? 0.5 : 0.25;
    for (let s = Math.ceil(left / 1e6 / stepSeconds) * stepSeconds; s * 1e6 <= right; s += stepSeconds)
      ctx.fillText(`${s.toFixed(stepSeconds < 1 ? 2 : 0)} s`, x(s * 1e6), TimelineHeight - 8);
    timeline.geometry = { left, right, span, labelWidth: LabelWidth, plotWidth, laneY: [laneY(0), laneY(1)],
                          laneHeight: LaneHeight, hits };
    timeline.shownAt = nowMicros;
    timeline.drawTimes[timeline.draws++ % timeline.drawTimes.length] = performance.now() - t0;
  }

  function ShowSlice(event) {
    const g = timeline.geometry;
    if (g === null)
      return;
    const box = timeline.canvas.getBoundingClientRect();
    const px = event.clientX - box.left;
    const py = event.clientY - box.top;
    let best = null;
    for (const h of g.hits) {
      // A thin bar is hard to hit: a few pixels either side count.
      if (py >= h.y1 && py <= h.y2 && px >= h.x1 - 3 && px <= h.x2 + 3) {
        const d = px < h.x1 ? h.x1 - px : px > h.x2 ? px - h.x2 : 0;
        if (best === null || d < best.d)
          best = { d, slice: h.slice };
      }
    }
    if (best === null)
      return;
    const s = best.slice;
    const running = s.end === null ? { ...s, run: parts.lesson.currentTick() - s.startTick } : s;
    $('slice-details').textContent = W.details(running, W.endings[s.ending]);
  }

  Object.assign(parts, { timeline, TimelineHeight, Swatch, DrawTimeline, ShowSlice });
})();
