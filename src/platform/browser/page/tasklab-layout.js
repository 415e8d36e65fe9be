// The page's layout: the screen's size in the window, the dimmed screen while it does not have the
// keys, and the full-screen button. tasklab-page.js makes one Layout at its start.
'use strict';

(function (scope) {
  // The PC's screen in its own pixels: 80x25 cells of 9x16.
  const ScreenWidth = 720;
  const ScreenHeight = 400;
  // A whole factor (every PC pixel the same square of device pixels) is taken when the screen it
  // gives fills at least this share of the room in one direction; below that, a nearest-neighbour
  // scale fills the room, each PC pixel n or n+1 device pixels wide and high.
  const WholeFactorFill = 0.8;
  // The lesson's timeline stays in view under the screen when the screen then still fills at
  // least this share of the room it would have without it, in one direction.
  const TimelineKeptFill = 0.8;

  // The screen's size in device pixels for a room of roomWidth x roomHeight device pixels, at the
  // screen's shape: { width, height, scale, whole }. Never smaller than the PC's own pixels where
  // the room is as wide as they are: a scale below 1 drops whole columns of them and the text
  // cannot be read, so a low room scrolls instead. Only a narrower room (a phone) gets a smaller
  // screen, its full width.
  function ScreenSize(roomWidth, roomHeight) {
    const fits = Math.min(roomWidth / ScreenWidth, roomHeight / ScreenHeight);
    const scale = Math.max(0, fits, Math.min(1, roomWidth / ScreenWidth));
    const whole = Math.floor(scale);
    if (whole >= 1 && Math.max(whole * ScreenWidth / roomWidth,
                               whole * ScreenHeight / roomHeight) >= WholeFactorFill)
      return { width: whole * ScreenWidth, height: whole * ScreenHeight, scale: whole, whole: true };
    // (The room's own width is not lost to rounding: 720 x 1008/720 is 1007.99...)
    return { width: Math.floor(ScreenWidth * scale + 1e-6),
             height: Math.floor(ScreenHeight * scale + 1e-6), scale, whole: false };
  }

  function Pixels(value) {
    return parseFloat(value) || 0;
  }

  // Whether a part of the page takes room: not hidden, nor left out by the page's style (the
  // lesson's panel in full screen).
  function Shown(element) {
    return element !== null && !element.hidden && element.getClientRects().length > 0;
  }

  // Whether the page's style stands a part beside the screen, in a column of its own
  // (--beside: 1, tasklab.css), rather than under it.
  function Beside(element) {
    return getComputedStyle(element).getPropertyValue('--beside').trim() === '1';
  }

  class Layout {
    // elements: { app, canvas, hint, focusStatus, keyRow, controls, bar, timeline, lesson,
    // fullscreen }; bar is the lesson's (its time controls), in the lesson.
    constructor(elements) {
      this.e = elements;
      this.words = scope.TasklabWords.W;
      this.last = null;  // the latest fit: the room and the size, in CSS and device pixels
      this.fits = 0;
      this.pending = false;
      const later = () => this.fitSoon();
      window.addEventListener('resize', later);
      window.addEventListener('orientationchange', later);
      if (window.visualViewport)
        window.visualViewport.addEventListener('resize', later);
      document.addEventListener('fullscreenchange', later);
      document.addEventListener('webkitfullscreenchange', later);
      // The parts that stay in view with the screen take their share of the room; when one of them
      // changes its size (the key row shown, the lesson's panel filled) the screen is fitted again.
      if (typeof ResizeObserver === 'function') {
        const observer = new ResizeObserver(later);
        const parts = [elements.keyRow, elements.controls, elements.bar, elements.timeline,
                       elements.lesson];
        for (const part of parts)
          observer.observe(part);
      }
      this.fit();
      this.watchFocus();
      this.offerFullScreen();
    }

    // At the next frame, after the layout the change led to.
    fitSoon() {
      if (this.pending)
        return;
      this.pending = true;
      requestAnimationFrame(() => {
        this.pending = false;
        this.fit();
      });
    }

    // The screen as large as the room allows, at its shape. The room is the visual viewport (the
    // part of the page the user sees, as the browser has laid it out) less the page's padding, the
    // key row, the controls and the lesson's bar under the screen, and the lesson's panel where it
    // stands beside (with the bar in it). The lesson's timeline under them is kept in view too
    // where the screen then still fills its room (a large window); elsewhere (a laptop, a
    // projector, a phone turned) the screen keeps the room and the timeline follows below.
    fit() {
      const { app, canvas, keyRow, controls, bar, timeline, lesson } = this.e;
      const view = window.visualViewport;
      const viewWidth = view ? view.width * view.scale : document.documentElement.clientWidth;
      const viewHeight = view ? view.height * view.scale : window.innerHeight;
      const style = getComputedStyle(app);
      const rowGap = Pixels(style.rowGap);
      let roomWidth = viewWidth - Pixels(style.paddingLeft) - Pixels(style.paddingRight);
      let roomHeight = viewHeight - Pixels(style.paddingTop) - Pixels(style.paddingBottom);
      // The parts under the screen take their height from its room, the column of those beside it
      // its width.
      const shown = [keyRow, controls, bar, lesson].filter(Shown);
      const beside = shown.filter(Beside);
      for (const part of [keyRow, controls]) {
        if (shown.includes(part) && !beside.includes(part))
          roomHeight -= part.getBoundingClientRect().height + rowGap;
      }
      if (beside.length > 0) {
        roomWidth -= Math.max(...beside.map((part) => part.getBoundingClientRect().width)) +
                     Pixels(style.columnGap);
      }
      const ratio = window.devicePixelRatio || 1;
      const device = (css) => Math.floor(Math.max(0, css) * ratio + 0.01);
      const sizeIn = (height) => ScreenSize(device(roomWidth), device(height));
      let size = sizeIn(roomHeight);
      // The lesson's bar under them (its time controls and tick counter) stays in view wherever
      // the screen at its own size still fits above it: on every laptop and projector, not on a
      // phone, whose screen keeps the room and has the bar below.
      if (shown.includes(bar) && !beside.includes(bar)) {
        const above = roomHeight - bar.getBoundingClientRect().height - rowGap;
        if (roomWidth >= ScreenWidth && above >= ScreenHeight) {
          size = sizeIn(above);
          roomHeight = above;
        }
      }
      // The lesson's timeline under them too, where the screen then still fills its room and
      // keeps the full width if it had it.
      if (Shown(timeline)) {
        const above = roomHeight - timeline.getBoundingClientRect().height - rowGap;
        const smaller = sizeIn(above);
        const fill = Math.max(smaller.width / device(roomWidth), smaller.height / device(roomHeight));
        const fullWidth = size.width >= device(roomWidth);
        if (fill >= TimelineKeptFill && smaller.height <= device(above) &&
            (!fullWidth || smaller.width === size.width)) {
          size = smaller;
          roomHeight = above;
        }
      }
      canvas.style.width = `${size.width / ratio}px`;
      canvas.style.height = `${size.height / ratio}px`;
      canvas.classList.add('fitted');
      this.snap(ratio);
      app.style.minHeight = `${viewHeight}px`;
      this.last = { roomWidth, roomHeight, ratio, ...size, cssWidth: size.width / ratio,
                    cssHeight: size.height / ratio };
      ++this.fits;
    }

    // Moves the screen's box by less than a device pixel so that its corner lies on one: each PC
    // pixel then covers whole device pixels.
    snap(ratio) {
      const box = this.e.canvas.parentElement;
      box.style.transform = '';
      const r = box.getBoundingClientRect();
      const dx = (Math.round(r.left * ratio) - r.left * ratio) / ratio;
      const dy = (Math.round(r.top * ratio) - r.top * ratio) / ratio;
      if (dx !== 0 || dy !== 0)
        box.style.transform = `translate(${dx}px, ${dy}px)`;
    }

    // The lesson's panel stands beside the screen when the page's grid gives it a column of its
    // own (tasklab.css, on large windows).
    lessonBeside() {
      return Shown(this.e.lesson) && Beside(this.e.lesson);
    }

    // The dimmed screen and its text for screen readers, whenever the screen gains or loses the
    // keys; a press on the dimmed screen gives it the keys.
    watchFocus() {
      const { canvas, hint } = this.e;
      const show = () => this.showFocus(document.activeElement === canvas);
      canvas.addEventListener('focus', show);
      canvas.addEventListener('blur', show);
      window.addEventListener('blur', show);
      window.addEventListener('focus', show);
      hint.addEventListener('mousedown', (event) => {
        event.preventDefault();
        canvas.focus({ preventScroll: true });
      });
      hint.addEventListener('click', () => canvas.focus({ preventScroll: true }));
      show();
    }

    showFocus(focused) {
      const { hint, focusStatus } = this.e;
      hint.hidden = focused;
      const text = focused ? this.words.focusOn : this.words.focusOff;
      if (focusStatus.textContent !== text)
        focusStatus.textContent = text;
    }

    // The button that puts the screen, its key row and its controls on the whole screen, where the
    // browser can do so.
    offerFullScreen() {
      const { app, fullscreen } = this.e;
      const request = app.requestFullscreen || app.webkitRequestFullscreen;
      if (typeof request !== 'function' ||
          !(document.fullscreenEnabled || document.webkitFullscreenEnabled))
        return;
      fullscreen.hidden = false;
      const current = () => document.fullscreenElement || document.webkitFullscreenElement || null;
      // The screen that had the keys before the click has them after the change too, whatever
      // the browser did with the focus meanwhile.
      let keysBack = false;
      fullscreen.addEventListener('click', () => {
        keysBack = document.activeElement === this.e.canvas;
        if (current() !== null) {
          (document.exitFullscreen || document.webkitExitFullscreen).call(document);
        } else {
          const done = request.call(app);
          if (done && typeof done.catch === 'function')
            done.catch(() => {});
        }
      });
      const mark = () => {
        const on = current() !== null;
        fullscreen.setAttribute('aria-pressed', on ? 'true' : 'false');
        if (keysBack && document.activeElement !== this.e.canvas)
          this.e.canvas.focus({ preventScroll: true });
        keysBack = false;
        fullscreen.textContent = on ? this.words.normalSize : this.words.fullScreen;
      };
      document.addEventListener('fullscreenchange', mark);
      document.addEventListener('webkitfullscreenchange', mark);
      mark();
    }
  }

  scope.TasklabLayout = { Layout, ScreenSize, ScreenWidth, ScreenHeight };
})(self);
