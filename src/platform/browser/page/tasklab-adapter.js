// The browser PC's video adapter: draws snapshots of video memory on the canvas in the PC's 8x16
// font, in 9-dot cells as VGA text mode shows them (720x400), and in the CGA palette, blinking as
// the adapter does. It runs in a worker of its own, drawing on
// the canvas handed to it, so the page's main thread only notices that the screen changed and
// posts a copy; where a browser cannot hand a canvas to a worker, the page runs it itself.
'use strict';

(function (scope) {
  const Columns = 80;
  const Rows = 25;
  // VGA text mode: 9x16 cells from an 8x16 font. The ninth column is the background, except for
  // the line-drawing codes C0h-DFh, which repeat their eighth so that lines join across cells.
  const GlyphWidth = 8;
  const CellWidth = 9;
  const CellHeight = 16;
  const LineDrawingFirst = 0xc0;
  const LineDrawingLast = 0xdf;
  const VideoBytes = Columns * Rows * 2;

  // CGA palette, in attribute order; colour 6 is brown, not dark yellow.
  const Palette = [
    '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
    '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
  ];
  // VGA text mode refreshes at 70 Hz; blinking characters change every 16 frames, the cursor
  // every 8.
  const FrameMillis = 1000 / 70;
  const BlinkMillis = 16 * FrameMillis;
  const CursorBlinkMillis = 8 * FrameMillis;
  const BlinkBit = 0x80;
  const CursorHidden = 0x2000;

  const NextFrame = typeof requestAnimationFrame === 'function'
    ? (fn) => requestAnimationFrame(fn)
    : (fn) => setTimeout(() => fn(performance.now()), FrameMillis);

  function NewCanvas(width, height) {
    if (typeof OffscreenCanvas === 'function')
      return new OffscreenCanvas(width, height);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  // The glyph masks of the font atlas (16 bytes a glyph, the leftmost dot in bit 7) as one bitmap
  // a colour: the 256 glyphs in 9-dot cells side by side, in that colour on a transparent ground.
  function TintedBitmaps(atlas) {
    const width = 256 * CellWidth;
    return Promise.all(Palette.map((colour) => {
      const canvas = NewCanvas(width, CellHeight);
      const ctx = canvas.getContext('2d');
      const image = ctx.createImageData(width, CellHeight);
      const rgb = [1, 3, 5].map((k) => parseInt(colour.substr(k, 2), 16));
      for (let ch = 0; ch < 256; ++ch) {
        for (let line = 0; line < CellHeight; ++line) {
          const bits = atlas[ch * CellHeight + line];
          const ninth = ch >= LineDrawingFirst && ch <= LineDrawingLast ? bits & 1 : 0;
          for (let dot = 0; dot < CellWidth; ++dot) {
            const set = dot < GlyphWidth ? (bits & (0x80 >> dot)) !== 0 : ninth !== 0;
            if (!set)
              continue;
            const at = (line * width + ch * CellWidth + dot) * 4;
            image.data.set(rgb, at);
            image.data[at + 3] = 255;
          }
        }
      }
      ctx.putImageData(image, 0, 0);
      return createImageBitmap(canvas);
    }));
  }

  class Display {
    // canvas: 720x400, the screen's own pixels; tinted: the bitmaps of TintedBitmaps.
    constructor(canvas, tinted) {
      this.ctx = canvas.getContext('2d', { alpha: false, desynchronized: true });
      this.ctx.imageSmoothingEnabled = false;
      this.tinted = tinted;
      this.video = new Uint8Array(VideoBytes);  // the latest snapshot
      this.cursor = CursorHidden;
      this.shown = new Int16Array(VideoBytes).fill(-1);  // what the canvas shows
      this.shownBlinkOn = true;
      this.shownCursor = { x: 0, y: 0, on: false };
      this.frames = 0;
      this.cellsDrawn = 0;
      this.requested = false;
      this.blinkTimer = null;
      this.cursorShown = false;
    }

    // A new snapshot: 4,000 bytes of video memory and the cursor packed as tasklab_cursor packs
    // it (shape, column, row). It is drawn in the next frame.
    show(video, cursor) {
      this.video.set(video);
      this.cursor = cursor;
      this.request();
    }

    request() {
      if (this.requested)
        return;
      this.requested = true;
      NextFrame((t) => {
        this.requested = false;
        this.draw(t);
      });
    }

    // Calls for a frame at the next turn of blinking characters or the cursor, when any show.
    scheduleBlink(now, blinking) {
      if (this.blinkTimer !== null || (!blinking && !this.cursorShown))
        return;
      const period = this.cursorShown ? CursorBlinkMillis : BlinkMillis;
      this.blinkTimer = setTimeout(() => {
        this.blinkTimer = null;
        this.request();
      }, period - (now % period) + 1);
    }

    drawCell(index, ch, attr, blinkOn) {
      const x = (index % Columns) * CellWidth;
      const y = Math.floor(index / Columns) * CellHeight;
      const background = (attr >> 4) & 0x07;
      const foreground = (attr & BlinkBit) !== 0 && !blinkOn ? background : attr & 0x0f;
      this.ctx.fillStyle = Palette[background];
      this.ctx.fillRect(x, y, CellWidth, CellHeight);
      if (foreground !== background) {
        this.ctx.drawImage(this.tinted[foreground], ch * CellWidth, 0, CellWidth, CellHeight,
                           x, y, CellWidth, CellHeight);
      }
      ++this.cellsDrawn;
    }

    // One frame: only the cells whose character or attribute changed, the blinking ones when the
    // blink turns, and the cursor's cell when it moves or turns.
    draw(now) {
      const video = this.video;
      const blinkOn = Math.floor(now / BlinkMillis) % 2 === 0;
      const blinkTurned = blinkOn !== this.shownBlinkOn;
      let blinking = false;
      for (let i = 0; i < VideoBytes; i += 2) {
        const ch = video[i];
        const attr = video[i + 1];
        blinking = blinking || (attr & BlinkBit) !== 0;
        if (ch !== this.shown[i] || attr !== this.shown[i + 1] ||
            (blinkTurned && (attr & BlinkBit) !== 0)) {
          this.drawCell(i >> 1, ch, attr, blinkOn);
          this.shown[i] = ch;
          this.shown[i + 1] = attr;
        }
      }
      this.shownBlinkOn = blinkOn;
      this.drawCursor(now, blinkOn);
      ++this.frames;
      this.scheduleBlink(now, blinking);
    }

    drawCursor(now, blinkOn) {
      const shape = this.cursor & 0xffff;
      const x = (this.cursor >>> 16) & 0xff;
      const y = (this.cursor >>> 24) & 0xff;
      this.cursorShown = (shape & CursorHidden) === 0 && x >= 1 && x <= Columns && y >= 1 &&
                         y <= Rows;
      const on = this.cursorShown && Math.floor(now / CursorBlinkMillis) % 2 === 0;
      const was = this.shownCursor;
      if (was.on) {
        const i = ((was.y - 1) * Columns + was.x - 1) * 2;
        this.drawCell(i >> 1, this.video[i], this.video[i + 1], blinkOn);
      }
      if (on) {
        // The shape's lines are given for an 8-line cell, as the BIOS takes them in colour text
        // mode; on the 16-line cell of VGA they cover twice as many.
        const first = Math.min((shape >> 8) & 0x1f, 7) * 2 + 1;
        const last = Math.min(shape & 0x1f, 7) * 2;
        const i = ((y - 1) * Columns + x - 1) * 2;
        this.ctx.fillStyle = Palette[this.video[i + 1] & 0x0f];
        this.ctx.fillRect((x - 1) * CellWidth, (y - 1) * CellHeight + first, CellWidth,
                          Math.max(1, last - first + 1));
      }
      this.shownCursor = { x, y, on };
    }

    // What the canvas shows now, for tests: the snapshot drawn and the pixels of a rectangle.
    readBack(x, y, width, height) {
      return {
        video: Array.from(this.shown, (v) => (v < 0 ? 0 : v)),
        pixels: this.ctx.getImageData(x, y, width, height).data,
        frames: this.frames,
        cellsDrawn: this.cellsDrawn,
      };
    }
  }

  scope.TasklabAdapter = { Display, TintedBitmaps, VideoBytes, CellWidth, CellHeight };

  // In a worker: the page hands over the canvas and the font, then posts snapshots.
  if (typeof WorkerGlobalScope === 'function' && scope instanceof WorkerGlobalScope) {
    let display = null;
    let waiting = [];
    scope.onmessage = async (event) => {
      const m = event.data;
      if (m.kind === 'start') {
        display = new Display(m.canvas, await TintedBitmaps(m.atlas));
        for (const held of waiting)
          scope.onmessage({ data: held });
        waiting = null;
        scope.postMessage({ kind: 'ready' });
      } else if (display === null) {
        waiting.push(m);
      } else if (m.kind === 'show') {
        display.show(m.video, m.cursor);
      } else if (m.kind === 'readBack') {
        // After the frame that draws what has been posted so far.
        display.request();
        NextFrame(() => scope.postMessage(
          { kind: 'readBack', id: m.id, ...display.readBack(m.x, m.y, m.width, m.height) }));
      }
    };
  }
})(self);
