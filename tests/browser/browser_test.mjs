// The browser PC in headless Chromium: the page built by `make web`, driven as a person would,
// with real key events. Usage: node browser_test.mjs WEB_DIR. Exits 77 (skipped) where there is
// no Chromium or no puppeteer-core.

import path from 'node:path';
import {
  FindChromium, Launch, LoadPuppeteer, OpenPage, OpenRunning, ReadScreen, Serve, SkipExitCode, Sleep, WaitFor,
  WaitForLayout,
} from './page_driver.mjs';

const webDir = path.resolve(process.argv[2] || 'build/web');
const chromium = FindChromium();
if (chromium === null) {
  console.log('SKIP: no Chromium on the PATH (Debian: apt-get install chromium)');
  process.exit(SkipExitCode);
}
const puppeteer = await LoadPuppeteer();
if (puppeteer === null) {
  console.log('SKIP: puppeteer-core is not installed (npm ci in tests/platform/browser)');
  process.exit(SkipExitCode);
}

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

// Reads back from the adapter, after its next frame, the snapshot of video memory it has drawn
// and the canvas's pixels, and returns for each cell asked for every pixel that is not the font's
// glyph in the palette's colours: { x, y, ch, attr, set, bad: [...] }.
async function CheckCellPixels(page, cells) {
  return page.evaluate(async (cellsIn, palette) => {
    const atlas = new Uint8Array(await (await fetch('font-8x16.bin')).arrayBuffer());
    const shown = await window.tasklab.readBack(0, 0, 640, 400);
    return cellsIn.map(([x, y]) => {
      const i = ((y - 1) * 80 + x - 1) * 2;
      const ch = shown.video[i];
      const attr = shown.video[i + 1];
      const fg = palette[attr & 0x0f];
      const bg = palette[(attr >> 4) & 0x07];
      const bad = [];
      for (let line = 0; line < 16; ++line) {
        for (let dot = 0; dot < 8; ++dot) {
          const want = (atlas[ch * 16 + line] & (0x80 >> dot)) !== 0 ? fg : bg;
          const at = (((y - 1) * 16 + line) * 640 + (x - 1) * 8 + dot) * 4;
          const got = [shown.pixels[at], shown.pixels[at + 1], shown.pixels[at + 2]];
          if (got.some((v, k) => v !== want[k]))
            bad.push({ line, dot, got, want });
        }
      }
      return { x, y, ch, attr, set: atlas.slice(ch * 16, ch * 16 + 16).some((b) => b !== 0), bad };
    });
  }, cells, Palette);
}

function Assert(condition, what) {
  if (!condition)
    throw new Error(what);
}

function AssertEqual(got, want, what) {
  if (got !== want)
    throw new Error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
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
    name: 'F1, F3, F5, Esc and the digits do not reach the browser; F5 does not reload the page',
    async run(page) {
      await page.evaluate(() => {
        window.reloadMark = 'still here';
        window.defaultPrevented = {};
        window.addEventListener('keydown', (e) => { window.defaultPrevented[e.code] = e.defaultPrevented; });
      });
      await page.focus('#screen');
      for (const key of ['F1', 'F3', 'F5', 'Digit0', 'Digit9', 'Numpad4', 'F1', 'F3', 'F5'])
        await Press(page, key);
      await Sleep(500);
      const after = await page.evaluate(() => ({ mark: window.reloadMark, runs: window.tasklab.runs,
                                                 state: window.tasklab.state, prevented: window.defaultPrevented }));
      AssertEqual(after.mark, 'still here', 'the page was not reloaded');
      AssertEqual(after.runs, 1, 'runs');
      AssertEqual(after.state, 'running', 'state');
      for (const code of ['F1', 'F3', 'F5', 'Digit0', 'Digit9', 'Numpad4'])
        AssertEqual(after.prevented[code], true, `${code} kept from the browser`);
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
        const shown = await window.tasklab.readBack(0, 0, 640, 400);
        let lit = 0;
        for (let y = 0; y < 400; ++y) {
          for (let x = 0; x < 640; ++x) {
            const at = (y * 640 + x) * 4;
            // The first cell holds the cursor, which may be showing.
            if ((shown.pixels[at] | shown.pixels[at + 1] | shown.pixels[at + 2]) !== 0 &&
                !(x < 8 && y < 16))
              ++lit;
          }
        }
        const button = document.getElementById('start-button');
        return { lit, code: window.tasklab.exitCode, button: button.textContent,
                 disabled: button.disabled };
      });
      AssertEqual(result.lit, 0, 'pixels not black on the cleared screen');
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

const { server, url } = await Serve(webDir);
const { browser, close } = await Launch(puppeteer, chromium);
let failed = 0;
const only = process.env.TASKLAB_CASE;
for (const test of Cases) {
  if (only && !test.name.includes(only))
    continue;
  const started = Date.now();
  let page = null;
  try {
    page = test.query === undefined ? await OpenRunning(browser, url, '?1+0', test.before)
                                    : await OpenPage(browser, url, test.query, test.before);
    await test.run(page, url);
    console.log(`ok   ${test.name} (${Date.now() - started} ms)`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${test.name}: ${error.message}`);
  } finally {
    if (page !== null)
      await page.close();
  }
}
await close();
server.close();
console.log(failed === 0 ? 'all browser tests passed' : `${failed} browser test(s) failed`);
process.exit(failed === 0 ? 0 : 1);
