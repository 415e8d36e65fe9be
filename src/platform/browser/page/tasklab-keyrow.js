// The row of the PC's keys under the screen, for touch screens and mice: each button acts as the
// key it names, its make code on the press and its break code on the release, and a button held
// down repeats its make code as the keyboard's typematic does. tasklab-page.js makes one KeyRow.
'use strict';

(function (scope) {
  // The keyboard's typematic defaults: the first repeat after 500 ms, then about 10.9 a second.
  const TypematicDelayMillis = 500;
  const TypematicRepeatMillis = 1000 / 10.9;

  class KeyRow {
    // row: the element holding the buttons (each with data-code, a KeyboardEvent.code); toggle:
    // the button that shows and hides the row; keys: { press(code), release(code), focus() }.
    // The row shows at once on a touch screen, elsewhere when the toggle is pressed.
    constructor(row, toggle, keys) {
      this.row = row;
      this.toggle = toggle;
      this.keys = keys;
      this.held = new Map();  // pointer id (or 'keyboard') to { button, code }
      this.repeating = null;  // the last key pressed, which alone repeats, as on a keyboard
      this.timer = null;
      const touch = (navigator.maxTouchPoints || 0) > 0 ||
                    (typeof matchMedia === 'function' && matchMedia('(any-pointer: coarse)').matches);
      this.show(touch);
      toggle.addEventListener('click', () => this.show(this.row.hidden));
      for (const button of row.querySelectorAll('button[data-code]'))
        this.wire(button);
      // A press that leaves the page (another window, the tab hidden) lets go of every key.
      window.addEventListener('blur', () => this.releaseAll());
      document.addEventListener('visibilitychange', () => {
        if (document.hidden)
          this.releaseAll();
      });
    }

    show(on) {
      this.row.hidden = !on;
      this.toggle.setAttribute('aria-pressed', on ? 'true' : 'false');
      if (!on)
        this.releaseAll();
    }

    wire(button) {
      const code = button.dataset.code;
      button.addEventListener('pointerdown', (event) => {
        if (event.button !== 0)
          return;
        event.preventDefault();  // no focus move, no text selection, no emulated mouse events
        button.setPointerCapture?.(event.pointerId);
        this.press(event.pointerId, button, code);
      });
      const up = (event) => this.release(event.pointerId);
      button.addEventListener('pointerup', up);
      button.addEventListener('pointercancel', up);
      button.addEventListener('lostpointercapture', up);
      // The focus stays where it was (on the screen) when the mouse presses a button.
      button.addEventListener('mousedown', (event) => event.preventDefault());
      button.addEventListener('contextmenu', (event) => event.preventDefault());
      // Enter or Space on a button that has the keyboard's focus: a press and its release, the
      // focus staying on the button, so that the next Enter presses it again.
      button.addEventListener('click', (event) => {
        if (event.detail !== 0)
          return;
        this.press('keyboard', button, code);
        this.release('keyboard');
      });
    }

    // A press by a pointer also gives the screen the keys (a tap on the row, then keys typed);
    // one from the keyboard leaves the focus where it is.
    press(pointer, button, code) {
      this.release(pointer);
      this.held.set(pointer, { button, code });
      button.classList.add('held');
      if (pointer !== 'keyboard')
        this.keys.focus();
      this.keys.press(code);
      this.repeat({ button, code }, TypematicDelayMillis);
    }

    release(pointer) {
      const key = this.held.get(pointer);
      if (key === undefined)
        return;
      this.held.delete(pointer);
      if ([...this.held.values()].every((k) => k.button !== key.button))
        key.button.classList.remove('held');
      if (this.repeating !== null && this.repeating.button === key.button)
        this.stopRepeat();
      this.keys.release(key.code);
    }

    releaseAll() {
      for (const pointer of [...this.held.keys()])
        this.release(pointer);
    }

    // The held key's make code again after the delay, then at the typematic rate, until released
    // or another key is pressed.
    repeat(key, after) {
      this.stopRepeat();
      this.repeating = key;
      const next = (delay) => {
        this.timer = setTimeout(() => {
          this.keys.press(key.code);
          next(TypematicRepeatMillis);
        }, delay);
      };
      next(after);
    }

    stopRepeat() {
      if (this.timer !== null)
        clearTimeout(this.timer);
      this.timer = null;
      this.repeating = null;
    }
  }

  scope.TasklabKeyRow = { KeyRow, TypematicDelayMillis, TypematicRepeatMillis };
})(self);
