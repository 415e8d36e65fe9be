// The PC keyboard as the browser's key events make it: KeyboardEvent.code to the bytes of scan
// code set 1, and the keys the program acts on. tasklab-page.js sends them for the physical
// keyboard and for the key row of tasklab-keyrow.js alike.
'use strict';

(function (scope) {
  // ---- Keyboard: KeyboardEvent.code to scan code set 1 (make codes; a break is make | 80h) ----

  const MakeCodes = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c,
    Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a,
    BracketRight: 0x1b, Enter: 0x1c, ControlLeft: 0x1d, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20,
    KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2a, Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d,
    KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
    Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39,
    CapsLock: 0x3a, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41,
    F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47,
    Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4a, Numpad4: 0x4b, Numpad5: 0x4c,
    Numpad6: 0x4d, NumpadAdd: 0x4e, Numpad1: 0x4f, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
    NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57, F12: 0x58,
  };
  // Keys of the enhanced keyboard: the same codes after an E0h prefix.
  const ExtendedCodes = {
    NumpadEnter: 0x1c, ControlRight: 0x1d, NumpadDivide: 0x35, AltRight: 0x38, Home: 0x47,
    ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4b, ArrowRight: 0x4d, End: 0x4f, ArrowDown: 0x50,
    PageDown: 0x51, Insert: 0x52, Delete: 0x53, MetaLeft: 0x5b, MetaRight: 0x5c,
    ContextMenu: 0x5d,
  };
  const ExtendedPrefix = 0xe0;
  const BreakBit = 0x80;
  // Pause sends its make and break at once, on the press, and never repeats.
  const PauseBytes = [0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5];

  // The keys the program acts on: while the screen has the keys the browser does not see these
  // (F1 help, F3 search, F5 reload, Esc, the digits of the main row). Every other key goes to the
  // program as a PC key too, and to the browser as usual (F11 full screen, F12, Enter, arrows).
  const ProgramKeys = new Set(['F1', 'F2', 'F3', 'F4', 'F5', 'Escape', 'Digit0', 'Digit1', 'Digit2',
                               'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7']);

  // The bytes the keyboard sends for a press or a release of the key, or null for a key a PC
  // keyboard does not have.
  function ScanBytes(code, pressed) {
    if (code === 'Pause')
      return pressed ? PauseBytes : [];
    const flag = pressed ? 0 : BreakBit;
    if (code in MakeCodes)
      return [MakeCodes[code] | flag];
    if (code in ExtendedCodes)
      return [ExtendedPrefix, ExtendedCodes[code] | flag];
    return null;
  }

  scope.TasklabKeys = { ScanBytes, ProgramKeys };
})(self);
