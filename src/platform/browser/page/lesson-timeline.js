// The lesson's timeline: the slices, the buffer's fill and the keys drawn on a canvas, its fitting
// to the canvas's width, and a click on a slice shown in words. It reads the run through
// parts.lesson, which lesson.js sets before anything is drawn.
'use strict';

(function () {
  const parts = window.tasklabLessonParts;
  const { W, Decimal, TickMicros, EndingColours, EndingTextColours, EndingPatterns, FillColour,
          FillShade } = parts;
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
                     draws: 0, shownAt: -1, width: 0, height: 0, boxWidth: 640, large: false,
                     selected: null, fontPx: 0, digitWidth: 0, viewHeight: window.innerHeight };
  // The window's height, for the large mode's words: read when it changes, not at each drawing
  // (reading it may make the browser lay the page out at once).
  window.addEventListener('resize', () => { timeline.viewHeight = window.innerHeight; });
  // The timeline's measures in CSS pixels, from the size of its words: the keys' names in two
  // rows at the top, the two lanes with the marks of thin slices given up under each, the fill
  // curve, the axis with its ticks and, under them, seconds. Its words are 15 px (the axis 14),
  // and in the large mode 2.5 % of the window's height.
  const MarkRoom = 15;
  const MarkedBelowWidth = 6;  // a bar given up this thin gets its mark under the lane, as in timeline.svg
  function Measures() {
    const font = timeline.large ? Math.max(16, Math.ceil(timeline.viewHeight * 0.025)) : 15;
    const axisFont = timeline.large ? font : 14;
    const row = font + 5;
    const laneHeight = Math.max(34, Math.round(font * 1.9));
    const laneTop = 2 * row + 2;
    const fillTop = laneTop + 2 * (laneHeight + MarkRoom);
    const fillHeight = Math.max(38, Math.round(font * 2.2));
    const axisTop = fillTop + fillHeight;
    const height = axisTop + 6 + 2 * (axisFont + 5);
    return { font, axisFont, row, laneHeight, laneTop, fillTop, fillHeight, axisTop, height };
  }

  // The window the timeline shows: the last 10 s of the PC's time, or the last 40 ticks at 1/4
  // and slower, so a tick stays wide enough for the numbers on the bars.
  function WindowMicros() {
    return Number(parts.lesson.control.rate) <= 0.25 ? 40 * TickMicros : 10e6;
  }

  function Fit(height) {
    const c = timeline.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(320, Math.floor(timeline.boxWidth));
    if (width === timeline.width && height === timeline.height && c.width === Math.round(width * ratio))
      return;
    timeline.width = width;
    if (height !== timeline.height)
      c.style.height = `${height}px`;
    timeline.height = height;
    c.width = Math.round(width * ratio);
    c.height = Math.round(height * ratio);
    timeline.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    timeline.shownAt = -1;
  }

  const Face = 'DejaVu Sans, Verdana, Arial, sans-serif';

  // Text with a rim of the other colour, as timeline.svg writes the numbers on its bars, so that it
  // reads on every bar's colour and pattern.
  function RimmedText(ctx, text, x, y, ink) {
    ctx.lineWidth = 3;
    ctx.lineJoin = 'round';
    ctx.strokeStyle = ink === '#FFFFFF' ? '#000000' : '#FFFFFF';
    ctx.strokeText(text, x, y);
    ctx.fillStyle = ink;
    ctx.fillText(text, x, y);
  }

  // A thin slice's mark under its lane: a triangle for the buffer full, a circle for the buffer
  // empty, a diamond for the search at its end (timeline.svg's marks).
  function Mark(ctx, ending, x, y) {
    ctx.beginPath();
    if (ending === 1) {
      ctx.moveTo(x - 6, y);
      ctx.lineTo(x + 6, y);
      ctx.lineTo(x, y + 12);
      ctx.closePath();
    } else if (ending === 2) {
      ctx.arc(x, y + 6, 5.5, 0, 2 * Math.PI);
    } else {
      ctx.moveTo(x, y);
      ctx.lineTo(x + 6, y + 6);
      ctx.lineTo(x, y + 12);
      ctx.lineTo(x - 6, y + 6);
      ctx.closePath();
    }
    ctx.fillStyle = EndingColours[ending];
    ctx.fill();
    ctx.lineWidth = 1;
    ctx.strokeStyle = '#000000';
    ctx.stroke();
  }

  // A step of the axis from the steps offered: the first at least `least` wide.
  function AxisStep(steps, unitWidth, least) {
    return steps.find((k) => k * unitWidth >= least) || steps[steps.length - 1];
  }

  function DrawTimeline(nowMicros) {
    const t0 = performance.now();
    const run = parts.lesson.run;
    const m = Measures();
    Fit(m.height);
    const ctx = timeline.ctx;
    const width = timeline.width;
    const span = WindowMicros();
    const right = Math.max(nowMicros, span);
    const left = right - span;
    ctx.font = `${m.font}px ${Face}`;
    if (timeline.fontPx !== m.font) {
      timeline.fontPx = m.font;
      timeline.digitWidth = ctx.measureText('0').width;
      timeline.labelWidth = Math.ceil(Math.max(80, ...[W.searchLane, W.outputLane, W.fillLane, W.axisTicks,
        `${W.axisSeconds}, ${W.seconds}`].map((w) => ctx.measureText(w).width + 16)));
    }
    const labelWidth = timeline.labelWidth;
    // Room at the right for half of the last label of the axis.
    const plotWidth = width - labelWidth - 8 - 3 * m.axisFont;
    const x = (at) => labelWidth + (at - left) / span * plotWidth;
    ctx.fillStyle = '#FFFFFF';
    ctx.fillRect(0, 0, width, m.height);
    ctx.textBaseline = 'middle';
    ctx.fillStyle = '#000000';
    ctx.textAlign = 'right';
    const laneY = (thread) => m.laneTop + thread * (m.laneHeight + MarkRoom);
    ctx.fillText(W.searchLane, labelWidth - 8, laneY(0) + m.laneHeight / 2);
    ctx.fillText(W.outputLane, labelWidth - 8, laneY(1) + m.laneHeight / 2);
    ctx.fillText(W.fillLane, labelWidth - 8, m.fillTop + m.fillHeight / 2);
    ctx.fillStyle = '#F4F4F4';
    ctx.fillRect(labelWidth, laneY(0), plotWidth, m.laneHeight);
    ctx.fillRect(labelWidth, laneY(1), plotWidth, m.laneHeight);
    ctx.fillRect(labelWidth, m.fillTop, plotWidth, m.fillHeight);

    // The slices, each a bar from its start to its end (or to now), its ticks run on it where they
    // fit, a white edge at its start so that slices back to back stay apart, and under the lane a
    // mark for one given up too thin to show its pattern.
    const fills = BarFills(ctx);
    const hits = [];
    const marks = [];
    const lastMark = [[-1e9, -1e9, -1e9, -1e9, -1e9], [-1e9, -1e9, -1e9, -1e9, -1e9]];
    ctx.textAlign = 'center';
    let chosen = null;
    for (const s of run.slices) {
      const end = s.end === null ? nowMicros : s.end;
      if (end < left)
        continue;
      const x1 = Math.max(labelWidth, x(s.start));
      const x2 = Math.min(labelWidth + plotWidth, x(end));
      const w = Math.max(1.5, x2 - x1);
      const y = laneY(s.thread);
      ctx.fillStyle = fills[s.ending];
      ctx.fillRect(x1, y, w, m.laneHeight);
      if (w >= 3) {
        ctx.fillStyle = '#FFFFFF';
        ctx.fillRect(x1, y, 1, m.laneHeight);
      }
      hits.push({ x1, x2: x1 + w, y1: y, y2: y + m.laneHeight, slice: s });
      if (s.number === timeline.selected)
        chosen = hits[hits.length - 1];
      if (s.end !== null) {
        const text = String(s.run);
        if (text.length * timeline.digitWidth + 6 <= w)
          RimmedText(ctx, text, x1 + w / 2, y + m.laneHeight / 2, EndingTextColours[s.ending]);
        if ((s.ending === 1 || s.ending === 2 || s.ending === 4) && w < MarkedBelowWidth &&
            x1 - lastMark[s.thread][s.ending] >= 8) {
          lastMark[s.thread][s.ending] = x1;
          Mark(ctx, s.ending, x1, y + m.laneHeight + 2);
          marks.push({ x: x1, thread: s.thread, ending: s.ending });
        }
      }
    }
    // The slice chosen by the keyboard or a click, outlined.
    if (chosen !== null) {
      ctx.lineWidth = 3;
      ctx.strokeStyle = '#000000';
      ctx.strokeRect(chosen.x1 - 2.5, chosen.y1 - 2.5, chosen.x2 - chosen.x1 + 5, m.laneHeight + 5);
    }
    // The buffer's fill as a step curve, 0 at the bottom, 15 at the top.
    const fy = (count) => m.fillTop + m.fillHeight - count / 15 * m.fillHeight;
    let count = 0;
    let i = 0;
    while (i < run.fill.length && run.fill[i].at <= left)
      count = run.fill[i++].count;
    ctx.beginPath();
    ctx.moveTo(labelWidth, fy(count));
    for (; i < run.fill.length && run.fill[i].at <= nowMicros; ++i) {
      const fx = x(run.fill[i].at);
      ctx.lineTo(fx, fy(count));
      count = run.fill[i].count;
      ctx.lineTo(fx, fy(count));
    }
    const fillEnd = Math.min(labelWidth + plotWidth, x(nowMicros));
    ctx.lineTo(fillEnd, fy(count));
    ctx.strokeStyle = FillColour;
    ctx.lineWidth = 2.5;
    ctx.stroke();
    ctx.lineTo(fillEnd, m.fillTop + m.fillHeight);
    ctx.lineTo(labelWidth, m.fillTop + m.fillHeight);
    ctx.closePath();
    ctx.fillStyle = FillShade;
    ctx.globalAlpha = 0.6;
    ctx.fill();
    ctx.globalAlpha = 1;
    // The keys: a dashed line each, its name above the lanes in the first of two rows where it
    // keeps clear of the names before it; where neither has room the line alone shows.
    ctx.strokeStyle = '#000000';
    ctx.lineWidth = 1.5;
    ctx.setLineDash([5, 3]);
    ctx.fillStyle = '#000000';
    const rowEnds = [-1e9, -1e9];
    const labels = [];
    for (const k of run.keys) {
      if (k.at < left || k.at > right)
        continue;
      const kx = x(k.at);
      const half = ctx.measureText(k.label).width / 2;
      const at = Math.min(Math.max(kx, labelWidth + half), labelWidth + plotWidth - half);
      const row = rowEnds.findIndex((e) => at - half >= e + 4);
      ctx.beginPath();
      ctx.moveTo(kx, row === 1 || row === -1 ? m.row * 2 - 2 : m.row - 2);
      ctx.lineTo(kx, m.fillTop + m.fillHeight);
      ctx.stroke();
      if (row !== -1) {
        rowEnds[row] = at + half;
        ctx.fillText(k.label, at, row * m.row + m.row / 2);
        labels.push({ x1: at - half, x2: at + half, row, text: k.label });
      }
    }
    ctx.setLineDash([]);
    // The axis: a mark at every tick where ticks are 4 px apart or more, the tick's number under
    // every few of them, and under that the PC's time in seconds.
    const anchor = run.tickAnchor;
    ctx.font = `${m.axisFont}px ${Face}`;
    ctx.fillStyle = '#000000';
    ctx.fillRect(labelWidth, m.axisTop, plotWidth, 1);
    ctx.textAlign = 'right';
    ctx.fillText(W.axisTicks, labelWidth - 8, m.axisTop + 6 + (m.axisFont + 5) / 2);
    ctx.fillText(`${W.axisSeconds}, ${W.seconds}`, labelWidth - 8, m.axisTop + 6 + (m.axisFont + 5) * 1.5);
    ctx.textAlign = 'center';
    const tickWidth = TickMicros / span * plotWidth;
    const axisLabels = [];
    if (anchor) {
      const tickAt = (n) => anchor.micros + (n - anchor.tick) * TickMicros;
      const first = anchor.tick + Math.ceil((left - anchor.micros) / TickMicros);
      const last = anchor.tick + Math.floor((right - anchor.micros) / TickMicros);
      const every = AxisStep([1, 2, 5, 10, 20, 50, 100, 200, 500], tickWidth,
                             ctx.measureText(`${Decimal(right / 1e6, 1)} ${W.seconds}`).width + 12);
      for (let n = Math.max(first, 0); n <= last; ++n) {
        const tx = x(tickAt(n));
        const labelled = n % every === 0;
        if (tickWidth >= 4 || labelled)
          ctx.fillRect(tx - 0.5, m.axisTop, 1, labelled ? 6 : 3);
        // (A label that would reach into the words at the left is left out.)
        if (labelled && tx - ctx.measureText(`${Decimal(tickAt(n) / 1e6, 1)} ${W.seconds}`).width / 2 >= labelWidth) {
          ctx.fillText(String(n), tx, m.axisTop + 6 + (m.axisFont + 5) / 2);
          axisLabels.push({ x: tx, tick: n });
          ctx.fillText(`${Decimal(tickAt(n) / 1e6, 1)} ${W.seconds}`, tx,
                       m.axisTop + 6 + (m.axisFont + 5) * 1.5);
        }
      }
    }
    timeline.geometry = { left, right, span, labelWidth, plotWidth, laneY: [laneY(0), laneY(1)],
                          laneHeight: m.laneHeight, hits, font: m.font, axisFont: m.axisFont,
                          tickWidth, height: m.height, marks, labels, axisLabels };
    timeline.shownAt = nowMicros;
    timeline.drawTimes[timeline.draws++ % timeline.drawTimes.length] = performance.now() - t0;
  }

  // What a slice was, in words; one under way has run to the current tick.
  function Described(s) {
    const running = s.end === null ? { ...s, run: parts.lesson.currentTick() - s.startTick } : s;
    return W.details(running, W.endings[s.ending]);
  }

  // The details line: one slice, or every slice of a stack, one a line.
  function ShowDetails(slices) {
    const details = $('slice-details');
    details.classList.toggle('many', slices.length > 1);
    details.textContent = slices.length === 1 ? Described(slices[0])
      : [W.stack(slices.length, slices[0].startTick), ...slices.map(Described)].join('\n');
  }

  // A click or a tap on the timeline: what lies under it. Where several slices stand at the same
  // place (those that lasted no time), all of them.
  function ShowSlice(event) {
    const g = timeline.geometry;
    if (g === null)
      return;
    const box = timeline.canvas.getBoundingClientRect();
    const px = event.clientX - box.left;
    const py = event.clientY - box.top;
    // A thin bar is hard to hit: a few pixels either side count.
    const near = g.hits.filter((h) => py >= h.y1 && py <= h.y2 && px >= h.x1 - 3 && px <= h.x2 + 3)
      .map((h) => ({ h, d: px < h.x1 ? h.x1 - px : px > h.x2 ? px - h.x2 : 0 }));
    if (near.length === 0)
      return;
    // What stands within a pixel of the nearest: a click's place comes in whole pixels, and the
    // slices of a stack may lie a fraction of one apart.
    const least = Math.min(...near.map((n) => n.d));
    const under = near.filter((n) => n.d <= least + 1).map((n) => n.h.slice)
      .sort((a, b) => a.number - b.number);
    Choose(under[under.length - 1], under);
  }

  // The slice chosen: outlined on the timeline, told in the details line and, to a screen reader,
  // as the timeline's value.
  function Choose(slice, shown = [slice]) {
    const slices = parts.lesson.run.slices;
    timeline.selected = slice.number;
    const c = timeline.canvas;
    c.setAttribute('aria-valuemax', String(slices.length));
    c.setAttribute('aria-valuenow', String(slices.indexOf(slice) + 1));
    c.setAttribute('aria-valuetext', Described(slice));
    ShowDetails(shown);
    if (timeline.shownAt >= 0)
      DrawTimeline(timeline.shownAt);
  }

  // The timeline from the keyboard: the arrows go from slice to slice, Home and End to the oldest
  // and the newest kept; the focus coming to it chooses the newest.
  function WatchTimelineKeys() {
    const c = timeline.canvas;
    const steps = { ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1, PageDown: -10,
                    PageUp: 10, Home: -Infinity, End: Infinity };
    const move = (by) => {
      const slices = parts.lesson.run.slices;
      if (slices.length === 0)
        return;
      let at = slices.findIndex((s) => s.number === timeline.selected);
      if (at < 0)
        at = slices.length - 1;
      else if (by === -Infinity || by === Infinity)
        at = by < 0 ? 0 : slices.length - 1;
      else
        at = Math.min(slices.length - 1, Math.max(0, at + by));
      Choose(slices[at]);
    };
    c.addEventListener('keydown', (event) => {
      if (!(event.key in steps) || event.ctrlKey || event.altKey || event.metaKey)
        return;
      event.preventDefault();
      move(steps[event.key]);
    });
    c.addEventListener('focus', () => {
      const slices = parts.lesson.run.slices;
      if (!slices.some((s) => s.number === timeline.selected))
        move(Infinity);
    });
  }

  Object.assign(parts, { timeline, Swatch, DrawTimeline, ShowSlice, WatchTimelineKeys });
})();
