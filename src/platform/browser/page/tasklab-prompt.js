// The screen between two runs, as DOS keeps it, with the prompt and the command line typed after
// it; its text in code page 866. tasklab-page.js makes one Console and shows its video memory
// while no run lasts.
'use strict';

(function (scope) {
  const Columns = 80;
  const Rows = 25;
  const VideoBytes = Columns * Rows * 2;

  // ---- Code page 866, for the prompt's text ----

  // The byte that shows the character c on the PC's screen: ASCII as it is, the Cyrillic letters,
  // and '?' for what code page 866 lacks.
  function Cp866Byte(c) {
    const u = c.codePointAt(0);
    if (u >= 0x20 && u < 0x7f)
      return u;
    if (u >= 0x410 && u < 0x440)
      return 0x80 + u - 0x410;  // А-Я, а-п
    if (u >= 0x440 && u < 0x450)
      return 0xe0 + u - 0x440;
    if (u === 0x401)
      return 0xf0;
    if (u === 0x451)
      return 0xf1;
    return 0x3f;
  }

  // The character code page 866 shows for a byte, as text a screen reader reads: the letters
  // and signs, and a space for the frame's lines, blocks and shades (B0h-DFh), which are drawing,
  // not text, and for the controls' glyphs below 20h.
  function Cp866Char(byte) {
    if (byte >= 0x20 && byte < 0x7f)
      return String.fromCharCode(byte);
    if (byte >= 0x80 && byte < 0xb0)
      return String.fromCharCode(0x410 + byte - 0x80);
    if (byte >= 0xe0 && byte < 0xf0)
      return String.fromCharCode(0x440 + byte - 0xe0);
    if (byte === 0xf0)
      return 'Ё';
    if (byte === 0xf1)
      return 'ё';
    return ' ';
  }

  // The 25 rows of a snapshot of video memory as text, each without its trailing spaces.
  function ScreenRows(video) {
    const rows = [];
    for (let y = 0; y < Rows; ++y) {
      let row = '';
      for (let x = 0; x < Columns; ++x)
        row += Cp866Char(video[(y * Columns + x) * 2]);
      rows.push(row.replace(/ +$/, ''));
    }
    return rows;
  }

  // ---- The prompt ----

  // The screen between two runs, as DOS keeps it: text written at a cursor, a line end taking it
  // to the next row, the screen scrolling up past the last; light grey on black. The prompt with
  // the command line typed after it stands at the cursor, and what a run leaves on the screen
  // stays above it.
  const PromptText = 'C:\\TASKLAB>';
  const ProgramName = 'tasklab';
  const PromptAttribute = 0x07;
  const CursorUnderline = 0x0607;

  class Console {
    constructor() {
      this.video = new Uint8Array(VideoBytes);
      this.x = 1;
      this.y = 1;
      this.line = null;  // where the command line starts and how long it was drawn: { x, y, length }
      for (let i = 0; i < VideoBytes; i += 2) {
        this.video[i] = 0x20;
        this.video[i + 1] = PromptAttribute;
      }
    }

    // The screen and cursor as a run left them (tasklab_cursor's packing).
    take(video, cursor) {
      this.video.set(video);
      this.x = Math.min(Math.max((cursor >>> 16) & 0xff, 1), Columns);
      this.y = Math.min(Math.max((cursor >>> 24) & 0xff, 1), Rows);
      this.line = null;
    }

    cursor() {
      return CursorUnderline | this.x << 16 | this.y << 24;
    }

    scroll() {
      this.video.copyWithin(0, Columns * 2);
      for (let i = (Rows - 1) * Columns * 2; i < VideoBytes; i += 2) {
        this.video[i] = 0x20;
        this.video[i + 1] = PromptAttribute;
      }
      if (this.line !== null)
        --this.line.y;
    }

    lineEnd() {
      this.x = 1;
      if (this.y === Rows)
        this.scroll();
      else
        ++this.y;
    }

    write(text) {
      for (const c of text) {
        const at = ((this.y - 1) * Columns + this.x - 1) * 2;
        this.video[at] = Cp866Byte(c);
        this.video[at + 1] = PromptAttribute;
        if (this.x === Columns)
          this.lineEnd();
        else
          ++this.x;
      }
    }

    // A fresh prompt: below what the last run left, after an empty line as DOS gives one (none at
    // the top of a cleared screen).
    prompt(commandLine) {
      if (this.x !== 1)
        this.lineEnd();
      if (this.y !== 1)
        this.lineEnd();
      this.write(PromptText);
      this.line = { x: this.x, y: this.y, length: 0 };
      this.retype(commandLine);
    }

    // The command line after the prompt, typed again: what stood there before is blanked first.
    retype(commandLine) {
      if (this.line === null)
        return;
      const text = commandLine === '' ? ProgramName : `${ProgramName} ${commandLine}`;
      this.x = this.line.x;
      this.y = Math.max(this.line.y, 1);
      const start = ((this.y - 1) * Columns + this.x - 1) * 2;
      for (let i = 0; i < this.line.length && start + i * 2 < VideoBytes; ++i)
        this.video[start + i * 2] = 0x20;
      const before = this.line;
      this.write(text);
      before.length = [...text].length;
      this.line = before;
    }

    // Enter: the cursor goes to the start of the next row, where the program starts.
    enter() {
      this.lineEnd();
      this.line = null;
    }
  }

  scope.TasklabPrompt = { Console, Columns, Rows, VideoBytes, ScreenRows };
})(self);
