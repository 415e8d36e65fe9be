// Replays the display probe's bytes into xterm.js and compares its screen with video memory at
// each checkpoint (see display_fidelity.py). Usage: node display_replay.mjs DIR CHECKPOINTS MODE.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url + '/../');
const { Terminal } = require(require.resolve('@xterm/headless', { paths: [process.env.NODE_PATH] }));

const [dir, count, mode] = process.argv.slice(2);

// Code page 866 as a PC draws it: its glyphs for 01h-1Fh and 7Fh, 00h as a blank.
const low = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';
const high = new TextDecoder('ibm866').decode(Uint8Array.from({ length: 128 }, (_, i) => 128 + i));
const glyph = (b) => (b < 32 ? low[b] : b === 0x7f ? '⌂' : b < 128 ? String.fromCharCode(b) : high[b - 128]);

const cga = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
const ansi = [0, 4, 2, 6, 1, 5, 3, 7];

// What a cell must show: [char, fg, bg, blink, bold, inverse]; colours as 'p<n>', 'rgb<n>' or
// 'default'.
function expected(ch, attr) {
  const fg = attr & 15;
  const bg = (attr >> 4) & 7;
  const blink = (attr & 0x80) !== 0;
  let c = glyph(ch);
  if (mode === 'mono') {
    if (fg === bg) c = ' ';
    return [c, 'default', 'default', blink, fg >= 8, bg !== 0];
  }
  if (mode === 'truecolor') return [c, `rgb${cga[fg]}`, `rgb${cga[bg]}`, blink, false, false];
  return [c, `p${ansi[fg & 7] + (fg & 8)}`, `p${ansi[bg]}`, blink, false, false];
}

function colour(cell, fg) {
  if (fg ? cell.isFgDefault() : cell.isBgDefault()) return 'default';
  const value = fg ? cell.getFgColor() : cell.getBgColor();
  return (fg ? cell.isFgRGB() : cell.isBgRGB()) ? `rgb${value}` : `p${value}`;
}

function seen(cell) {
  const c = cell.getChars() === '' ? ' ' : cell.getChars();
  return [c, colour(cell, true), colour(cell, false), cell.isBlink() !== 0, cell.isBold() !== 0,
    cell.isInverse() !== 0];
}

// A blank shows its background (and blink and inverse) alone.
function shows(s, w) {
  if (w[0] === ' ') return s[0] === ' ' && s[2] === w[2] && s[3] === w[3] && s[5] === w[5];
  return s.every((v, i) => v === w[i]);
}

const term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
let written = 0;
let failures = 0;
for (let n = 1; n <= Number(count); n++) {
  const stream = readFileSync(`${dir}/stream-${n}`);
  await new Promise((done) => term.write(stream.subarray(written), done));
  written = stream.length;
  const cells = readFileSync(`${dir}/checkpoint-${n}`);
  const buffer = term.buffer.active;
  let wrong = 0;
  for (let y = 0; y < 25; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    for (let x = 0; x < 80; x++) {
      const at = (y * 80 + x) * 2;
      const want = expected(cells[at], cells[at + 1]);
      const got = seen(line.getCell(x));
      if (!shows(got, want)) {
        if (wrong < 5) console.log(`checkpoint ${n}: cell (${x + 1}, ${y + 1}) shows ${JSON.stringify(got)}, not ${JSON.stringify(want)}`);
        wrong++;
      }
    }
  }
  if (buffer.baseY !== 0) {
    console.log(`checkpoint ${n}: the screen scrolled`);
    wrong++;
  }
  console.log(`checkpoint ${n}: ${wrong === 0 ? 'the screen shows video memory' : `${wrong} cells wrong`} (${written} bytes so far)`);
  failures += wrong;
}
process.exit(failures === 0 ? 0 : 1);
