// The browser PC in headless Chromium: the page built by `make web`, driven as a person would,
// with real key events. Usage: node browser_test.mjs WEB_DIR. Exits 77 (skipped) where there is
// no Chromium or no puppeteer-core.

import path from 'node:path';
import {
  Assert, AssertEqual, BrowserOrSkip, FindFirefox, Finish, Launch, LaunchFirefox, LessonClipped, OpenPage,
  OpenRunning, ReadScreen, RunCase, ScreenFromBytes, Serve, Sleep, WaitFor, WaitForLayout,
} from './page_driver.mjs';

const webDir = path.resolve(process.argv[2] || 'build/web');
const { chromium, puppeteer } = await BrowserOrSkip();

// CGA palette as the page must draw it.
const Palette = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xaa], [0x00, 0xaa, 0x00], [0x00, 0xaa, 0xaa],
  [0xaa, 0x00, 0x00], [0xaa, 0x00, 0xaa], [0xaa, 0x55, 0x00], [0xaa, 0xaa, 0xaa],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff],
];

const UsageText = [
  '', 'Ошибка в параметрах', '', 'Параметры программы:', '', 'tasklab.exe c s',
  'c - положение часов: 1 - верхний левый угол, 2 - верхний правый угол',
  '                     3 - нижний левый угол, 4 - нижний правый угол',
  's - положение бегущей строки: 0 - верхняя строка экрана, 1 - нижняя', '',
].join('\n');
const CornerError = '\nОшибка в параметрах\nПоложение часов должно быть 1, 2, 3 или 4\n';
const RowError = '\nОшибка в параметрах\nПоложение бегущей строки должно быть 0 или 1\n';

// Whether dot (0 to 8) of a line of glyph ch is lit in a 9-dot cell of VGA text mode, where the
// line of the 8x16 font is bits: the ninth dot is the eighth again for C0h-DFh, else dark.
function DotLit(ch, bits, dot) {
  if (dot < 8)
    return (bits & (0x80 >> dot)) !== 0;
  return ch >= 0xc0 && ch <= 0xdf && (bits & 1) !== 0;
}

// Reads back from the adapter, after its next frame, the snapshot of video memory it has drawn
// and the canvas's pixels (720x400, cells of 9x16), and returns for each cell asked for every
// pixel that is not the font's glyph in the palette's colours: { x, y, ch, attr, set, bad: [...] }.
async function CheckCellPixels(page, cells) {
  return page.evaluate(async (cellsIn, palette, dotLit) => {
    const lit = new Function(`return (${dotLit})`)();
    const atlas = new Uint8Array(await (await fetch('font-8x16.bin')).arrayBuffer());
    const shown = await window.tasklab.readBack(0, 0, 720, 400);
    return cellsIn.map(([x, y]) => {
      const i = ((y - 1) * 80 + x - 1) * 2;
      const ch = shown.video[i];
      const attr = shown.video[i + 1];
      const fg = palette[attr & 0x0f];
      const bg = palette[(attr >> 4) & 0x07];
      const bad = [];
      for (let line = 0; line < 16; ++line) {
        for (let dot = 0; dot < 9; ++dot) {
          const want = lit(ch, atlas[ch * 16 + line], dot) ? fg : bg;
          const at = (((y - 1) * 16 + line) * 720 + (x - 1) * 9 + dot) * 4;
          const got = [shown.pixels[at], shown.pixels[at + 1], shown.pixels[at + 2]];
          if (got.some((v, k) => v !== want[k]))
            bad.push({ line, dot, got, want });
        }
      }
      return { x, y, ch, attr, set: atlas.slice(ch * 16, ch * 16 + 16).some((b) => b !== 0), bad };
    });
  }, cells, Palette, DotLit.toString());
}

async function Press(page, key, times = 1) {
  for (let i = 0; i < times; ++i)
    await page.keyboard.press(key);
}

// The place of the moving symbol: the magenta O.
function FindSymbol(screen) {
  for (let y = 1; y <= 25; ++y) {
    for (let x = 1; x <= 80; ++x) {
      if (screen.char(x, y) === 0x4f && screen.attr(x, y) === 0x05)
        return { x, y };
    }
  }
  return null;
}

// Whether the text that read() gives changes within millis.
async function Changes(read, millis) {
  const first = await read();
  return (await WaitFor(async () => (await read()) !== first, millis)) !== null;
}

// The start screen, read back from video memory, and a few cells' pixels on the canvas.
async function CheckStartScreen(page) {
  const screen = await ReadScreen(page);
  const symbol = FindSymbol(screen);
  Assert(symbol !== null, 'the magenta O is on the screen');
  // Row y from column x as text, with the cell under the moving symbol taken from want.
  const row = (y, x, want) => {
    let got = screen.text(y, x, x + want.length - 1);
    if (symbol.y === y && symbol.x >= x && symbol.x < x + want.length) {
      const k = symbol.x - x;
      got = got.slice(0, k) + want[k] + got.slice(k + 1);
    }
    AssertEqual(got, want, `row ${y} from column ${x}`);
  };
  row(2, 25, 'Процесс работы с простыми числами');
  AssertEqual(screen.attr(25, 2), 0x0f, 'title attribute');
  AssertEqual(screen.attr(1, 10), 0x17, 'frame cell attribute (blue band)');
  row(18, 2, 'F1 - Старт/Стоп потока поиска      F2 - Старт/Стоп потока вывода');
  row(23, 2, 'Esc - выход');
  row(23, 25, 'Задержка движения символа  12 [1-50]');
  row(24, 25, 'Скорость бегущей строки    12 [1-16]');
  // The frame's blue band at the left, the title band beside the title, the title's first letter
  // (П, a Cyrillic one), a letter of a help line, the clock's first digit and the magenta O.
  const cells = [[1, 10], [10, 2], [25, 2], [3, 18], [1, 1], [symbol.x, symbol.y]];
  const checked = await CheckCellPixels(page, cells);
  for (const cell of checked) {
    Assert(cell.bad.length === 0,
           `cell (${cell.x}, ${cell.y}) ch ${cell.ch} attr ${cell.attr}: ` +
           `${cell.bad.length} pixels off, first ${JSON.stringify(cell.bad[0])}`);
  }
  AssertEqual(checked[1].attr & 0x70, 0x10, 'the title band is blue');
  if (symbol.x !== 25 || symbol.y !== 2)
    AssertEqual(checked[2].ch, 0x8f, 'the title starts with П (8Fh)');
  Assert(checked[2].set && checked[5].set, 'the glyphs checked have set pixels');
  AssertEqual(checked[5].attr, 0x05, 'the O drawn in magenta');
  Assert(page.problems.length === 0, page.problems.join('; '));
}

const Cases = [
  {
    name: 'the start screen is in video memory and on the canvas in the font and palette',
    run: CheckStartScreen,
  },
  {
    name: 'a browser that cannot hand the canvas to a worker gets the same screen, drawn by the page',
    before: (page) => page.evaluateOnNewDocument(() => {
      delete HTMLCanvasElement.prototype.transferControlToOffscreen;
    }),
    async run(page) {
      AssertEqual(await page.evaluate(() => window.tasklab.screen.local !== null), true,
                  'the page draws itself');
      await CheckStartScreen(page);
    },
  },
  {
    name: 'the timer ticks in real time, 1,193,182 / 65,536 times a second',
    async run(page) {
      // Ticks that fell due in 3 s by the page's clock: taken, or merged while one was pending.
      const due = await page.evaluate(async () => {
        const m = window.tasklab.module;
        const at = m._tasklab_tick_record() >> 2;
        const count = () => m.HEAPU32[at] + m.HEAPU32[at + 1];
        const n0 = count();
        const t0 = performance.now();
        await new Promise((resolve) => setTimeout(resolve, 3000));
        return { ticks: count() - n0, seconds: (performance.now() - t0) / 1000 };
      });
      const want = due.seconds * 1193182 / 65536;
      Assert(Math.abs(due.ticks - want) <= 2,
             `${due.ticks} ticks in ${due.seconds.toFixed(3)} s, want ${want.toFixed(1)}`);
    },
  },
  {
    name: 'F1 and F2 stop and start the workers, F3 the line, F4 the clock, F5 the symbol',
    async run(page) {
      const row = async (y, x1, x2) => (await ReadScreen(page)).text(y, x1, x2);
      const label = (y) => () => row(y, 40, 50);
      await page.focus('#screen');
      await Press(page, 'F1');
      Assert(await WaitFor(async () => (await label(3)()) === 'Остановлен ', 8000),
             'F1: the search thread shows Остановлен');
      await Press(page, 'F2');
      Assert(await WaitFor(async () => (await label(4)()) === 'Остановлен ', 8000),
             'F2: the output thread shows Остановлен');
      await Press(page, 'F1');
      Assert(await WaitFor(async () => (await label(3)()) !== 'Остановлен ', 8000),
             'F1 again: the search thread goes on');

      const clock = () => row(1, 1, 8);
      const line = () => row(1, 9, 80);
      const symbol = async () => JSON.stringify(FindSymbol(await ReadScreen(page)));
      Assert(await Changes(clock, 1500), 'the clock runs');
      Assert(await Changes(line, 1500), 'the line runs');
      Assert(await Changes(symbol, 2000), 'the symbol moves');
      await Press(page, 'F3');
      await Press(page, 'F4');
      await Press(page, 'F5');
      await Sleep(200);
      Assert(!(await Changes(clock, 2200)), 'F4: the clock stands');
      Assert(!(await Changes(line, 500)), 'F3: the line stands');
      Assert(!(await Changes(symbol, 500)), 'F5: the symbol stands');
      await Press(page, 'F4');
      Assert(await Changes(clock, 1500), 'F4 again: the clock runs');
    },
  },
  {
    name: 'the main-row digits change the indicators and slices; keypad 4 and 7 change nothing',
    async run(page) {
      const indicators = async () => {
        const s = await ReadScreen(page);
        return `${s.text(23, 52, 53)} ${s.text(24, 52, 53)}`;
      };
      await page.focus('#screen');
      AssertEqual(await indicators(), '12 12', 'indicators at start');
      await Press(page, 'Numpad4');
      await Press(page, 'Numpad7');
      await Press(page, 'Numpad6');
      await Press(page, 'Numpad5');
      await Sleep(300);
      AssertEqual(await indicators(), '12 12', 'after keypad 4, 7, 6, 5');
      await Press(page, 'Digit4');
      await Press(page, 'Digit7', 2);
      Assert(await WaitFor(async () => (await indicators()) === '10 13', 2000),
             `after 4 and 7 twice: ${await indicators()}`);
      await Press(page, 'Digit6', 3);
      await Press(page, 'Digit5', 2);
      Assert(await WaitFor(async () => (await indicators()) === '13 11', 2000),
             `after 6 three times and 5 twice: ${await indicators()}`);
      // Eight more ticks a slice for each worker: a slice label of 9 or more shows it.
      await Press(page, 'Digit0', 8);
      await Press(page, 'Digit2', 8);
      const slice = async (y) => Number((await ReadScreen(page)).text(y, 52, 54));
      Assert(await WaitFor(async () => (await slice(3)) >= 9, 15000), 'digit 2: longer search slices');
      Assert(await WaitFor(async () => (await slice(4)) >= 9, 15000), 'digit 0: longer output slices');
      await Press(page, 'Digit1', 8);
      await Press(page, 'Digit3', 8);
      Assert(await WaitFor(async () => (await slice(3)) <= 3 && (await slice(4)) <= 3, 20000),
             'digits 1 and 3: the slices short again');
    },
  },
  {
    name: 'F1, F3, F5 and the digits 0-7 do not reach the browser; F5 does not reload the page',
    async run(page) {
      await page.evaluate(() => {
        window.reloadMark = 'still here';
        window.defaultPrevented = {};
        window.addEventListener('keydown', (e) => { window.defaultPrevented[e.code] = e.defaultPrevented; });
      });
      await page.focus('#screen');
      for (const key of ['F1', 'F3', 'F5', 'Digit0', 'Digit7', 'F1', 'F3', 'F5'])
        await Press(page, key);
      await Sleep(500);
      const after = await page.evaluate(() => ({ mark: window.reloadMark, runs: window.tasklab.runs,
                                                 state: window.tasklab.state, prevented: window.defaultPrevented }));
      AssertEqual(after.mark, 'still here', 'the page was not reloaded');
      AssertEqual(after.runs, 1, 'runs');
      AssertEqual(after.state, 'running', 'state');
      for (const code of ['F1', 'F3', 'F5', 'Digit0', 'Digit7'])
        AssertEqual(after.prevented[code], true, `${code} kept from the browser`);
    },
  },
  {
    name: 'the keys the program does not act on go to the browser: F11, F12, Enter, arrows, keypad, Ctrl and Alt',
    async run(page) {
      await page.evaluate(() => {
        window.defaultPrevented = [];
        window.addEventListener('keydown', (e) => { window.defaultPrevented.push([e.code, e.ctrlKey || e.altKey, e.defaultPrevented]); });
      });
      await page.focus('#screen');
      for (const key of ['F11', 'F12', 'Enter', 'ArrowDown', 'ArrowLeft', 'Numpad4', 'Digit9', 'F6', 'KeyA'])
        await Press(page, key);
      for (const modifier of ['Control', 'Alt']) {
        await page.keyboard.down(modifier);
        await Press(page, 'Digit1');
        await page.keyboard.up(modifier);
      }
      const seen = await page.evaluate(() => window.defaultPrevented);
      const prevented = seen.filter(([, , p]) => p).map(([code, combo]) => (combo ? `combo ${code}` : code));
      AssertEqual(prevented.join(' '), '', 'keys kept from the browser');
      AssertEqual(seen.length, 13, 'key presses seen');
      AssertEqual(await page.evaluate(() => window.tasklab.state), 'running', 'state');
    },
  },
  {
    name: 'Esc ends the program: the canvas shows the cleared screen and the page offers a new start',
    async run(page) {
      await page.focus('#screen');
      await Press(page, 'Escape');
      Assert(await WaitFor(() => page.evaluate(() => window.tasklab.state === 'ended'), 5000),
             'the program ended');
      const result = await page.evaluate(async () => {
        const shown = await window.tasklab.readBack(0, 0, 720, 400);
        let lit = 0;
        // Row 1 holds the prompt again; the rest is as the program cleared it.
        for (let y = 16; y < 400; ++y) {
          for (let x = 0; x < 720; ++x) {
            const at = (y * 720 + x) * 4;
            if ((shown.pixels[at] | shown.pixels[at + 1] | shown.pixels[at + 2]) !== 0)
              ++lit;
          }
        }
        const button = document.getElementById('start-button');
        return { lit, code: window.tasklab.exitCode, button: button.textContent,
                 disabled: button.disabled, video: shown.video };
      });
      AssertEqual(result.lit, 0, 'pixels not black on the cleared screen below the prompt');
      AssertEqual(ScreenFromBytes(result.video).text(1, 1, 24), 'C:\\TASKLAB>tasklab 1 0  ',
                  'the prompt with the command line, ready to run again');
      AssertEqual(result.code, 0, 'exit code');
      AssertEqual(result.button, 'Запустить снова', 'the button offers a new start');
      AssertEqual(result.disabled, false, 'the button can be pressed');
      const screen = await ReadScreen(page);
      Assert(screen.bytes.every((b, i) => i % 2 === 1 || b === 0x20), 'video memory is blank');
      await page.click('#start-button');
      await WaitForLayout(page);
      AssertEqual(await page.evaluate(() => window.tasklab.runs), 2, 'runs after the new start');
      Assert(page.problems.length === 0, page.problems.join('; '));
    },
  },
  {
    name: 'a bad command line shows the text the program prints, as text on the page',
    query: '',
    async run(page, url) {
      const table = [
        ['?5+0', CornerError], ['?1+2', RowError], ['?1', UsageText], ['?1+0+1', UsageText],
      ];
      for (const [query, text] of table) {
        await page.goto(url + query);
        Assert(await WaitFor(() => page.evaluate(() => window.tasklab.state === 'ended'), 5000),
               `${query}: the program ended`);
        const shown = await page.evaluate(() => document.getElementById('message').textContent);
        AssertEqual(shown, text, `${query}: the page's text`);
      }
    },
  },
  {
    name: 'without a command line the page waits with 1 0 filled in, and starts on the button',
    query: '',
    async run(page) {
      await Sleep(500);
      const idle = await page.evaluate(() => ({ state: window.tasklab.state,
                                                value: document.getElementById('command-line').value }));
      AssertEqual(idle.state, 'idle', 'state');
      AssertEqual(idle.value, '1 0', 'the command line filled in');
      await page.click('#start-button');
      await WaitForLayout(page);
      AssertEqual(new URL(page.url()).search, '?1+0', 'the URL carries the command line');
    },
  },
];

// ---- The page on every screen ----

const Phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const PhoneLandscape = { ...Phone, width: 844, height: 390 };

// The screen's place and the room it was given, after the page has fitted it.
async function ScreenPlace(page) {
  await WaitFor(() => page.evaluate(() => window.tasklab.layout.fits > 0 &&
                                          document.getElementById('screen').classList.contains('fitted')), 5000);
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    const view = window.visualViewport;
    const keys = [...document.querySelectorAll('#key-row button')].map((b) => {
      const k = b.getBoundingClientRect();
      return { code: b.dataset.code, left: k.left, top: k.top, right: k.right, bottom: k.bottom,
               font: parseFloat(getComputedStyle(b).fontSize) };
    });
    resolve({ left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
              viewWidth: view.width, viewHeight: view.height, innerWidth, innerHeight,
              scrollWidth: document.documentElement.scrollWidth,
              keyRowShown: !document.getElementById('key-row').hidden, keys,
              last: window.tasklab.layout.last });
  })));
}

// The screen's place once the page's layout has stopped moving it: on a loaded machine the panel
// beside the screen, the bar and the fit may come a few frames after the first one, and a picture
// of the screen taken between two fits catches the page around it.
async function SettledPlace(page) {
  let seen = null;
  const same = (a, b) => a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;
  const settled = await WaitFor(async () => {
    const place = await ScreenPlace(page);
    const stable = seen !== null && same(seen, place) ? place : null;
    seen = place;
    return stable;
  }, 5000, 100);
  return settled || seen;
}

function AssertInside(place, what) {
  const slack = 0.5;
  Assert(place.left >= -slack && place.top >= -slack && place.right <= place.viewWidth + slack &&
         place.bottom <= place.viewHeight + slack,
         `${what}: the screen at (${place.left}, ${place.top})-(${place.right}, ${place.bottom}) ` +
         `lies outside the ${place.viewWidth}x${place.viewHeight} viewport`);
  Assert(place.scrollWidth <= place.innerWidth, `${what}: the page is ${place.scrollWidth} px wide`);
}

// The key row's bytes, as the page hands them to the processor, with the page's time.
async function StartKeyLog(page) {
  await page.evaluate(() => {
    window.keyLog = [];
    const m = window.tasklab.module;
    const key = m._tasklab_key;
    m._tasklab_key = (b) => { window.keyLog.push([performance.now(), b]); key(b); };
  });
}

// The clock's reading on the screen less the local time of day, in seconds (the clock shows whole
// seconds, so a clock that is right reads 0 to 1 s behind).
async function ClockBehind(page) {
  return page.evaluate(() => {
    const v = window.tasklab.videoMemory();
    let text = '';
    for (let x = 0; x < 8; ++x)
      text += String.fromCharCode(v[x * 2]);
    const [h, m, s] = text.split(':').map(Number);
    const d = new Date();
    const now = (d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
    let behind = now - ((h * 60 + m) * 60 + s);
    if (behind < -43200)
      behind += 86400;  // midnight between the two readings
    return { text, behind };
  });
}

// Every pixel of the screen as the browser shows it, from a screenshot: the share that is not one
// of the palette's colours (a blurred scale mixes them).
async function ShareOffPalette(page, place) {
  const shot = await page.screenshot({ encoding: 'base64', clip: {
    x: place.left, y: place.top, width: place.width, height: place.height } });
  return page.evaluate(async (png, palette) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const data = ctx.getImageData(0, 0, c.width, c.height).data;
    const known = new Set(palette.map(([r, g, b]) => (r << 16) | (g << 8) | b));
    let off = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (!known.has((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]))
        ++off;
    }
    return off / (data.length / 4);
  }, shot, Palette);
}

const ScreenCases = [
  {
    name: 'the adapter draws 9-dot cells: the ninth column dark, the eighth again for C0h-DFh',
    async run(page) {
      const chars = [0x41, 0xb3, 0xba, 0xc0, 0xc4, 0xc5, 0xcd, 0xdb, 0xdf, 0xe0];
      const bad = await page.evaluate(async (charsIn, dotLit) => {
        const lit = new Function(`return (${dotLit})`)();
        const atlas = new Uint8Array(await (await fetch('font-8x16.bin')).arrayBuffer());
        const adapter = window.TasklabAdapter;
        const canvas = document.createElement('canvas');
        canvas.width = 720;
        canvas.height = 400;
        const display = new adapter.Display(canvas, await adapter.TintedBitmaps(atlas));
        const video = new Uint8Array(4000);
        charsIn.forEach((ch, k) => { video[k * 2] = ch; video[k * 2 + 1] = 0x0f; });
        display.show(video, 0x2000);
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const pixels = display.readBack(0, 0, 720, 16).pixels;
        const out = [];
        charsIn.forEach((ch, k) => {
          for (let line = 0; line < 16; ++line) {
            for (let dot = 0; dot < 9; ++dot) {
              const on = pixels[(line * 720 + k * 9 + dot) * 4] === 0xff;
              if (on !== lit(ch, atlas[ch * 16 + line], dot))
                out.push({ ch, line, dot, on });
            }
          }
        });
        return out;
      }, chars, DotLit.toString());
      Assert(bad.length === 0, `${bad.length} dots wrong, first ${JSON.stringify(bad[0])}`);
      AssertEqual(await page.evaluate(() => [document.getElementById('screen').width,
                                            document.getElementById('screen').height].join('x')),
                  '720x400', 'the canvas');
    },
  },
  {
    name: 'a phone in portrait (20 fresh loads) and in landscape: the whole screen in view, every key on the row',
    query: null,
    chromiumOnly: true,
    async run(page, url, browser) {
      const loads = [...Array(20).fill(Phone), PhoneLandscape, PhoneLandscape];
      for (const [k, viewport] of loads.entries()) {
        const phone = await OpenRunning(browser, url, '?1+0', null, { viewport, fresh: true });
        try {
          const place = await ScreenPlace(phone);
          const what = `load ${k + 1} at ${viewport.width}x${viewport.height}`;
          AssertInside(place, what);
          if (viewport.width < viewport.height)
            Assert(Math.abs(place.width - place.viewWidth) < 0.5, `${what}: ${place.width} px wide, not the full width`);
          Assert(place.keyRowShown, `${what}: the key row shows on a touch screen`);
          for (const key of place.keys) {
            Assert(key.left >= 0 && key.right <= place.viewWidth && key.bottom <= place.viewHeight &&
                   key.right - key.left >= 30 && key.bottom - key.top >= 30 && key.font >= 14,
                   `${what}: key ${key.code} at ${JSON.stringify(key)}`);
          }
          if (k === 0) {
            // A reload fits it the same; turned to landscape and back, it fits again each time.
            await phone.reload();
            await WaitForLayout(phone);
            const again = await ScreenPlace(phone);
            AssertEqual(JSON.stringify([again.left, again.top, again.width, again.height]),
                        JSON.stringify([place.left, place.top, place.width, place.height]), 'after a reload');
            for (const turned of [PhoneLandscape, Phone]) {
              await phone.setViewport(turned);
              Assert(await WaitFor(async () => {
                const p = await ScreenPlace(phone);
                return Math.abs(p.viewWidth - turned.width) < 1 && p.right <= p.viewWidth + 0.5 &&
                       p.bottom <= p.viewHeight + 0.5 && p.width > 0.5 * Math.min(p.viewWidth, 1.8 * p.viewHeight);
              }, 3000), `turned to ${turned.width}x${turned.height}: ${JSON.stringify(await ScreenPlace(phone))}`);
            }
          }
          Assert(phone.problems.length === 0, phone.problems.join('; '));
        } finally {
          await phone.close();
        }
      }
    },
  },
  {
    name: 'the lesson\'s panel beside the screen on a large window takes its width from the screen\'s room',
    async run(page) {
      await page.setViewport({ width: 1920, height: 1080 });
      // Fitted again after the resize, at the next frame; the panel's width follows the room, so
      // the layout is taken once two looks in a row find the same room and panel.
      let seen = null;
      const settled = await WaitFor(async () => {
        const place = await ScreenPlace(page);
        const width = await page.evaluate(() => document.getElementById('lesson').getBoundingClientRect().width);
        const same = seen !== null && seen.place.last.roomWidth === place.last.roomWidth && seen.width === width;
        seen = { place, width };
        // The view less a scroll bar where the browser shows one.
        return same && place.viewWidth > 1900 && width > 0 && place.last.roomWidth <= place.viewWidth - 16 - width ? seen : null;
      }, 3000);
      const before = settled && settled.place;
      const width = settled ? settled.width : 0;
      Assert(width > 0 && before, `the room beside the panel: ${JSON.stringify(seen)}`);
      // The panel grows by 100 px: the screen's room shrinks by as much.
      await page.evaluate((w) => { document.getElementById('lesson').style.width = `${w + 100}px`; }, width);
      Assert(await WaitFor(async () => Math.abs((await ScreenPlace(page)).last.roomWidth - (before.last.roomWidth - 100)) < 1, 3000),
             `the screen's room narrower by 100 px: ${JSON.stringify(await ScreenPlace(page))}`);
      const after = await ScreenPlace(page);
      const panel = await page.evaluate(() => document.getElementById('lesson').getBoundingClientRect().toJSON());
      AssertInside(after, 'with the panel');
      Assert(after.right <= panel.left && panel.right <= after.viewWidth + 0.5 && panel.top < after.bottom,
             `the panel at ${JSON.stringify(panel)} beside the screen ${JSON.stringify(after)}`);
    },
  },
  {
    name: 'laptops, projectors and phones: the screen fills its room at its own pixels or more, sharp, the lesson\'s controls in view, no word clipped',
    query: null,
    async run(page, url, browser) {
      // want: the share of the room the screen must fill (where the lesson's bar stands under it);
      // controls: whether the lesson's time controls and tick counter must be in view.
      const sizes = [
        { viewport: { width: 1366, height: 768 }, want: 0.8, controls: true },
        { viewport: { width: 1280, height: 720 }, want: 0.8, controls: true },
        { viewport: { width: 1920, height: 1080 }, want: 0.8, controls: true },
        { viewport: { width: 1024, height: 768 }, want: 0, controls: true },
        { viewport: Phone, want: 0, controls: false, chromiumOnly: true },
        { viewport: PhoneLandscape, want: 0, controls: false, chromiumOnly: true },
      ];
      const firefox = (await browser.version()).toLowerCase().includes('firefox');
      for (const { viewport, want, controls, chromiumOnly } of sizes) {
        if (chromiumOnly && firefox)
          continue;
        const tab = await OpenRunning(browser, url, '?1+0', null, { viewport, fresh: true });
        try {
          await tab.focus('#screen');
          const place = await SettledPlace(tab);
          const what = `${viewport.width}x${viewport.height}`;
          AssertInside(place, what);
          const ratio = viewport.deviceScaleFactor || 1;
          // Never below the PC's own pixels where the window is as wide (phones get the full width).
          const deviceWidth = Math.round(place.width * ratio);
          const roomDevice = Math.floor(place.last.roomWidth * ratio);
          Assert(deviceWidth >= Math.min(720, roomDevice - 1) && place.last.scale >= Math.min(1, roomDevice / 720) - 0.001,
                 `${what}: the screen ${deviceWidth} device px wide at scale ${place.last.scale}`);
          // The room the window offers: its height less the page's padding, the key row, the
          // controls and the lesson's bar where they stand under the screen; its width less the
          // lesson's panel where it stands beside.
          const offered = await tab.evaluate(() => {
            const box = (id) => document.getElementById(id).getBoundingClientRect();
            const app = box('app');
            const screen = box('screen-box');
            const beside = window.tasklab.layout.lessonBeside();
            let height = window.innerHeight - 16;
            for (const id of beside ? ['key-row', 'start'] : ['key-row', 'start', 'lesson-bar']) {
              if (box(id).height > 0 && box(id).top >= screen.bottom - 1)
                height -= box(id).height + 6;
            }
            return { width: app.width - 16 - (beside ? box('lesson').width + 6 : 0), height };
          });
          const fill = Math.max(place.width / offered.width, place.height / offered.height);
          Assert(fill >= want, `${what}: the screen ${place.width}x${place.height} fills ${fill.toFixed(2)} of ` +
                               `the room ${offered.width}x${offered.height}`);
          Assert(Math.abs(place.width / place.height - 1.8) < 0.01, `${what}: the screen's shape ${place.width}x${place.height}`);
          if (!viewport.isMobile) {
            // Looked at again after a late fit (a blurred screen stays blurred every time).
            let off = await ShareOffPalette(tab, place);
            for (let again = 0; again < 2 && off > 0; ++again)
              off = await ShareOffPalette(tab, await SettledPlace(tab));
            Assert(off === 0, `${what}: ${(off * 100).toFixed(2)} % of the pixels are not the palette's`);
          }
          // Paused, so the texts stand still; the longest words the panel shows, in place.
          await tab.click('#pause');
          await tab.evaluate(() => {
            for (const row of document.querySelectorAll('#threads tr')) {
              row.querySelector('.state span').textContent = 'время вышло';
              row.querySelector('.holder span').textContent = '◀ процессор';
            }
            document.getElementById('slice-details').textContent =
              'Поток вывода: квант с такта 123456, дано 3 такта, прошло 3; отдан: буфер полон.';
          });
          const shown = await tab.evaluate((lessonClipped) => new Promise((resolve) => requestAnimationFrame(() => {
            const clipped = new Function(`return (${lessonClipped})`)()(40);
            const outside = [];
            // In view, and none of it over the screen: under it, or beside it.
            const screen = document.getElementById('screen').getBoundingClientRect();
            for (const id of ['pause', 'step-tick', 'step-slice', 'speed', 'tick-count', 'tick-detail']) {
              const r = document.getElementById(id).getBoundingClientRect();
              const over = r.top < screen.bottom - 0.5 && r.left < screen.right - 0.5;
              if (r.width === 0 || r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight || over)
                outside.push(`${id} at ${JSON.stringify(r.toJSON())}`);
            }
            resolve({ clipped, outside, scrollWidth: document.documentElement.scrollWidth });
          })), LessonClipped.toString());
          Assert(shown.clipped.length === 0, `${what}: clipped in the lesson: ${shown.clipped.join('; ')}`);
          Assert(!controls || shown.outside.length === 0, `${what}: out of view: ${shown.outside.join('; ')}`);
          Assert(shown.scrollWidth <= viewport.width, `${what}: the page is ${shown.scrollWidth} px wide`);
          Assert(tab.problems.length === 0, tab.problems.join('; '));
        } finally {
          await tab.close();
        }
      }
    },
  },
  {
    name: 'the key row on a touch screen: F2 stops the output thread, a held digit repeats as the typematic, Esc ends',
    query: null,
    chromiumOnly: true,
    async run(page, url, browser) {
      const phone = await OpenRunning(browser, url, '?1+0', null, { viewport: Phone, fresh: true });
      try {
        const label = async () => (await ReadScreen(phone)).text(4, 40, 50);
        await phone.tap('#key-row [data-code="F2"]');
        Assert(await WaitFor(async () => (await label()) === 'Остановлен ', 8000),
               `F2 on the key row: the output thread shows ${await label()}`);
        await StartKeyLog(phone);
        const box = await (await phone.$('#key-row [data-code="Digit6"]')).boundingBox();
        await phone.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
        Assert(await WaitFor(() => phone.evaluate(() => window.keyLog.length >= 8), 5000), 'repeats come');
        await phone.touchscreen.touchEnd();
        Assert(await WaitFor(() => phone.evaluate(() => window.keyLog.some(([, b]) => b === 0x87)), 2000),
               'the break code on the release');
        const log = await phone.evaluate(() => window.keyLog);
        const makes = log.filter(([, b]) => b === 0x07).map(([t]) => t);
        AssertEqual(log[log.length - 1][1], 0x87, 'the last byte is the break code');
        Assert(makes.length >= 8 && log.every(([, b]) => b === 0x07 || b === 0x87), `bytes ${JSON.stringify(log)}`);
        const delay = makes[1] - makes[0];
        const rate = (makes.length - 2) / ((makes[makes.length - 1] - makes[1]) / 1000);
        Assert(delay >= 495 && delay < 900, `the first repeat ${delay.toFixed(0)} ms after the press`);
        Assert(rate > 6 && rate <= 11.5, `${rate.toFixed(1)} repeats a second`);
        await phone.tap('#key-row [data-code="Escape"]');
        Assert(await WaitFor(() => phone.evaluate(() => window.tasklab.state === 'ended'), 5000),
               'Esc on the key row ends the program');
        Assert(phone.problems.length === 0, phone.problems.join('; '));
      } finally {
        await phone.close();
      }
    },
  },
  {
    name: 'with a mouse the key row waits behind "keys"; its keys act and the screen keeps the keys',
    async run(page) {
      AssertEqual(await page.evaluate(() => document.getElementById('key-row').hidden), true, 'hidden at first');
      await page.focus('#screen');
      await page.click('#keys-toggle');
      AssertEqual(await page.evaluate(() => document.getElementById('key-row').hidden), false, 'shown by "keys"');
      const indicator = async () => (await ReadScreen(page)).text(24, 52, 53);
      AssertEqual(await indicator(), '12', 'line speed at start');
      await page.click('#key-row [data-code="Digit4"]');
      Assert(await WaitFor(async () => (await indicator()) === '13', 3000), `4 on the row: ${await indicator()}`);
      AssertEqual(await page.evaluate(() => document.activeElement.id), 'screen', 'the screen has the keys');
      AssertEqual(await page.evaluate(() => document.getElementById('focus-hint').hidden), true, 'not dimmed');
    },
  },
  {
    name: 'focus: beside the screen it is dimmed and says so, F5 goes to the browser; on it F5 is kept; F11 always goes',
    async run(page) {
      const seen = [];
      await page.exposeFunction('reportKey', (code, prevented) => seen.push(`${code}:${prevented}`));
      const listen = () => page.evaluate(() => window.addEventListener('keydown', (e) => window.reportKey(e.code, e.defaultPrevented)));
      await listen();
      const shown = () => page.evaluate(() => ({
        hint: !document.getElementById('focus-hint').hidden &&
              getComputedStyle(document.getElementById('focus-hint')).display !== 'none',
        text: document.getElementById('focus-status').textContent,
        focused: document.activeElement === document.getElementById('screen'),
      }));
      const box = await (await page.$('#screen')).boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      let now = await shown();
      Assert(now.focused && !now.hint, `a click on the screen gives it the keys: ${JSON.stringify(now)}`);
      await Press(page, 'F5');
      await Press(page, 'F11');
      await Sleep(200);
      AssertEqual(seen.join(' '), 'F5:true F11:false', 'on the screen');
      AssertEqual(await page.evaluate(() => window.tasklab.runs), 1, 'no reload');
      // Beside the screen: on the page's margin at its left.
      await page.mouse.click(3, box.y + 10);
      now = await shown();
      Assert(!now.focused && now.hint, `a click beside the screen dims it: ${JSON.stringify(now)}`);
      Assert(now.text.includes('щёлкните по экрану'), `the text for screen readers: ${now.text}`);
      seen.length = 0;
      await Press(page, 'F11');
      await Press(page, 'F5');
      await Sleep(500);
      AssertEqual(seen.slice(0, 2).join(' '), 'F11:false F5:false', 'beside the screen');
    },
  },
  {
    name: 'the full-screen button puts the screen with its keys and controls on the whole screen, and back',
    async run(page) {
      const state = () => page.evaluate(() => ({
        element: document.fullscreenElement ? document.fullscreenElement.id : null,
        pressed: document.getElementById('fullscreen').getAttribute('aria-pressed'),
      }));
      AssertEqual(await page.evaluate(() => document.getElementById('fullscreen').hidden), false, 'the button shows');
      // The button says so once the browser tells the page of the change (fullscreenchange).
      const reaches = async (element, pressed) => {
        const got = await WaitFor(async () => {
          const now = await state();
          return now.element === element && now.pressed === pressed;
        }, 3000);
        Assert(got, `want ${element} and the button ${pressed}: ${JSON.stringify(await state())}`);
      };
      const parts = () => page.evaluate(() => {
        const shown = (id) => document.getElementById(id).getClientRects().length > 0;
        // In view, and under the screen, none of it over the screen.
        const screen = document.getElementById('screen').getBoundingClientRect();
        const inView = (id) => {
          const r = document.getElementById(id).getBoundingClientRect();
          return r.width > 0 && r.top >= screen.bottom - 0.5 && r.bottom <= innerHeight && r.right <= innerWidth;
        };
        return { panel: shown('lesson-more'), timeline: shown('lesson-timeline'),
                 controls: ['pause', 'step-tick', 'step-slice', 'speed', 'tick-count'].every(inView) };
      });
      // A 720p projector's size, where the screen needs all the room it can have, and a 1080p
      // one's, where the window has the panel beside the screen.
      for (const [width, height] of [[1280, 720], [1920, 1080]]) {
        const what = `in full screen at ${width}x${height}`;
        await page.setViewport({ width, height });
        await page.click('#fullscreen');
        await reaches('app', 'true');
        // The screen, its keys and the PC's time alone: the lesson's panel and timeline left out.
        Assert(await WaitFor(async () => {
          const now = await parts();
          return !now.panel && !now.timeline && now.controls;
        }, 3000), `${what}: ${JSON.stringify(await parts())}`);
        const place = await ScreenPlace(page);
        AssertInside(place, what);
        const room = await page.evaluate(() => innerHeight - 16 - ['start', 'lesson-bar'].reduce(
          (sum, id) => sum + document.getElementById(id).getBoundingClientRect().height + 6, 0));
        Assert(place.height >= 0.8 * room, `${what} the screen ${place.width}x${place.height}, the room ${room} high`);
        await page.click('#fullscreen');
        await reaches(null, 'false');
        Assert(await WaitFor(async () => {
          const now = await parts();
          return now.panel && now.timeline;
        }, 3000), `back from full screen: ${JSON.stringify(await parts())}`);
      }
    },
  },
  {
    name: '?9 shows the usage text on the PC screen below the prompt, as DOS did, and the prompt again',
    query: '?9',
    async run(page) {
      Assert(await WaitFor(() => page.evaluate(() => window.tasklab.state === 'ended'), 10000), 'the program ended');
      const pc = await ReadScreen(page);
      const canvas = ScreenFromBytes(await page.evaluate(async () => (await window.tasklab.readBack(0, 0, 1, 1)).video));
      const lines = UsageText.split('\n').slice(0, -1);
      const trim = (t) => t.replace(/ +$/, '');
      AssertEqual(trim(canvas.text(1)), 'C:\\TASKLAB>tasklab 9', 'row 1: the prompt and the command line');
      for (const [k, line] of lines.entries()) {
        AssertEqual(trim(pc.text(2 + k)), line, `row ${2 + k} of video memory`);
        AssertEqual(trim(canvas.text(2 + k)), line, `row ${2 + k} on the canvas`);
      }
      AssertEqual(trim(canvas.text(2 + lines.length)), '', 'an empty line after the text');
      AssertEqual(trim(canvas.text(3 + lines.length)), 'C:\\TASKLAB>tasklab 9', 'the prompt again');
      AssertEqual(await page.evaluate(() => document.getElementById('message').textContent), UsageText,
                  'the text on the page');
    },
  },
  {
    name: 'without a command line the screen shows the prompt; typing on it edits the command line, Enter starts',
    query: '',
    async run(page) {
      const row1 = async () => ScreenFromBytes(await page.evaluate(
        async () => (await window.tasklab.readBack(0, 0, 1, 1)).video)).text(1).replace(/ +$/, '');
      Assert(await WaitFor(async () => (await row1()) === 'C:\\TASKLAB>tasklab 1 0', 5000), `row 1: ${await row1()}`);
      AssertEqual(await page.evaluate(() => document.activeElement.id), 'screen', 'the screen has the keys');
      await Press(page, 'Backspace', 3);
      await page.keyboard.type('2 1');
      Assert(await WaitFor(async () => (await row1()) === 'C:\\TASKLAB>tasklab 2 1', 3000), `typed: ${await row1()}`);
      AssertEqual(await page.evaluate(() => document.getElementById('command-line').value), '2 1', 'the form');
      await Press(page, 'Enter');
      await WaitForLayout(page);
      AssertEqual(new URL(page.url()).search, '?2+1', 'the URL carries the command line');
      const clock = async () => (await ReadScreen(page)).text(1, 71, 72);
      Assert(await WaitFor(async () => /^\d\d$/.test(await clock()), 3000), 'the clock in the upper right corner');
    },
  },
];

// A hidden tab, in a browser that throttles its timers as browsers do.
const HiddenCase = {
  name: 'hidden for 30 s with the browser\'s background throttling on, the clock is right within 1 s afterwards',
  async run(browser, url) {
    const page = await OpenRunning(browser, url, '?1+0');
    const other = await browser.newPage();
    try {
      const before = await ClockBehind(page);
      Assert(before.behind >= -0.1 && before.behind <= 1.1, `before: ${JSON.stringify(before)}`);
      await other.bringToFront();
      Assert(await WaitFor(() => page.evaluate(() => document.visibilityState === 'hidden'), 3000), 'the tab hidden');
      // The throttling itself: a hidden tab gets about one timer a second.
      const fired = await page.evaluate(() => new Promise((resolve) => {
        let n = 0;
        const id = setInterval(() => ++n, 10);
        setTimeout(() => { clearInterval(id); resolve(n); }, 30000);
      }));
      Assert(fired < 100, `the hidden tab had ${fired} timers of 10 ms in 30 s: not throttled`);
      await page.bringToFront();
      const right = await WaitFor(async () => {
        const c = await ClockBehind(page);
        return c.behind >= -0.1 && c.behind <= 1.1 ? c : null;
      }, 1000);
      Assert(right, `1 s after 30 s hidden: ${JSON.stringify(await ClockBehind(page))}`);
    } finally {
      await other.close();
      await page.close();
    }
  },
};

// A tab the browser froze (no task at all) for longer than the timer catches up: here the limit is
// set to 1 s of ticks, so that 4 s frozen show what more than 10 minutes hidden does.
const FrozenCase = {
  name: 'frozen for longer than the timer catches up: the rest let go, the page says so and how far the clock is behind',
  async run(browser, url) {
    const page = await OpenRunning(browser, url, '?1+0');
    const other = await browser.newPage();
    try {
      const LimitTicks = 18;
      await page.evaluate((n) => window.tasklab.module._tasklab_set_catch_up_limit(n), LimitTicks);
      const session = await page.createCDPSession();
      await other.bringToFront();
      Assert(await WaitFor(() => page.evaluate(() => document.visibilityState === 'hidden'), 3000), 'the tab hidden');
      await session.send('Page.setWebLifecycleState', { state: 'frozen' });
      const frozenFor = 4000;
      await Sleep(frozenFor);
      await session.send('Page.setWebLifecycleState', { state: 'active' });
      await page.bringToFront();
      const said = await WaitFor(() => page.evaluate(() => window.tasklab.ticksMerged > 0 &&
        { merged: window.tasklab.ticksMerged, text: document.getElementById('status').textContent }), 3000);
      Assert(said, 'ticks were merged');
      const wantMerged = frozenFor / 54.9254 - LimitTicks;
      Assert(said.merged > wantMerged - 10 && said.merged < wantMerged + 30,
             `${said.merged} ticks merged after ${frozenFor} ms frozen, want about ${wantMerged.toFixed(0)}`);
      const seconds = (said.merged * 0.055).toFixed(1).replace('.', ',');
      Assert(said.text.includes('пропущено') && said.text.includes(`${seconds} с`), `the page says: ${said.text}`);
      const clock = await ClockBehind(page);
      Assert(Math.abs(clock.behind - said.merged * 0.055) < 1.2,
             `the clock ${clock.behind.toFixed(2)} s behind, ${said.merged} ticks merged`);
    } finally {
      await other.close();
      await page.close();
    }
  },
};

// On a slow link (1.6 Mbit/s, 150 ms), as a student's at home: what the page asks for at once.
const LoadingCase = {
  name: 'on a slow link the module and the font are asked for at once with the scripts, each once',
  async run(browser, url) {
    const page = await browser.newPage();
    try {
      const session = await page.createCDPSession();
      await session.send('Network.enable');
      await session.send('Network.emulateNetworkConditions', {
        offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8 });
      const asked = new Map();
      const done = new Map();
      const name = (request) => new URL(request.url()).pathname;
      page.on('request', (r) => asked.set(name(r), [...(asked.get(name(r)) || []), Date.now()]));
      page.on('requestfinished', (r) => done.set(name(r), Date.now()));
      await page.goto(url + '?1+0');
      await WaitForLayout(page);
      const first = await WaitFor(() => page.evaluate(() => window.tasklab.firstFullScreenMillis > 0 &&
                                                            window.tasklab.firstFullScreenMillis), 10000);
      Assert(first, 'the first full screen is drawn');
      for (const file of ['/tasklab.wasm', '/font-8x16.bin'])
        AssertEqual((asked.get(file) || []).length, 1, `requests for ${file}`);
      const lastScript = Math.min(...['/tasklab.js', '/tasklab-page.js'].map((f) => done.get(f)));
      for (const file of ['/tasklab.wasm', '/font-8x16.bin'])
        Assert(asked.get(file)[0] < lastScript, `${file} asked for only after the scripts had come`);
      return `first full screen at ${first.toFixed(0)} ms`;
    } finally {
      await page.close();
    }
  },
};

const { server, url } = await Serve(webDir);
let failed = 0;
// TASKLAB_BROWSERS=firefox (or chromium) runs the cases in that browser alone.
const browsers = (process.env.TASKLAB_BROWSERS || 'chromium,firefox').split(',');

// Runs one case: on a page of its own (opened at the case's query, or running at ?1+0), or, with
// query null, on what it opens itself.
async function RunOne(test, browser, label = '') {
  const passed = await RunCase(test, {
    label,
    async open() {
      if (test.query === null)
        return null;
      return test.query === undefined ? OpenRunning(browser, url, '?1+0', test.before)
                                      : OpenPage(browser, url, test.query, test.before);
    },
    run: (page) => test.run(page, url, browser),
  });
  if (!passed)
    ++failed;
}

if (browsers.includes('chromium')) {
  const { browser, close } = await Launch(puppeteer, chromium);
  for (const test of [...Cases, ...ScreenCases])
    await RunOne(test, browser);
  await close();
}
// A browser as users have it: hidden tabs throttled.
if (browsers.includes('chromium')) {
  const { browser, close } = await Launch(puppeteer, chromium, { throttled: true });
  for (const test of [HiddenCase, FrozenCase, LoadingCase])
    await RunOne({ ...test, query: null, run: (page, u, b) => test.run(b, u) }, browser);
  await close();
}
// Firefox ESR, where it is installed: the same cases but those of phone emulation and touch, which
// WebDriver BiDi does not offer.
const firefox = FindFirefox();
if (!browsers.includes('firefox')) {
  // not asked for
} else if (firefox === null) {
  console.log('skip the cases in Firefox: no firefox-esr (apt-get install firefox-esr)');
} else {
  const { browser, close } = await LaunchFirefox(puppeteer, firefox);
  for (const test of [...Cases, ...ScreenCases]) {
    if (!test.chromiumOnly)
      await RunOne(test, browser, '[firefox] ');
  }
  await close();
}
server.close();
Finish(failed, 'browser');
