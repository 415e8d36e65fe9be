// The lesson beside the browser PC's screen, in headless Chromium: pausing and stepping the PC's
// time, its rate, the tick counter, the timeline, the buffer's slots, the decision log and the
// downloaded trace. Usage: node lesson_test.mjs WEB_DIR. Exits 77 (skipped) where there is no
// Chromium or no puppeteer-core.

import path from 'node:path';
import {
  Assert, AssertEqual, BrowserOrSkip, Download, Finish, Launch, OpenPage, OpenRunning, ReadScreen, RunCase,
  Serve, Sleep, TraceSlices, WaitFor, WaitForLayout,
} from './page_driver.mjs';

const webDir = path.resolve(process.argv[2] || 'build/web');
const { chromium, puppeteer } = await BrowserOrSkip();

const TicksPerSecond = 1193182 / 65536;

const Ticks = (page) => page.evaluate(() => Number(document.getElementById('tick-count').textContent));

// A digest of the canvas's pixels as the adapter has drawn them, after its next frame.
async function CanvasDigest(page) {
  return page.evaluate(async () => {
    const shown = await window.tasklab.readBack(0, 0, 720, 400);
    let h = 0;
    for (let i = 0; i < shown.pixels.length; i += 4)
      h = (h * 31 + shown.pixels[i] + shown.pixels[i + 1] * 7 + shown.pixels[i + 2] * 13) >>> 0;
    return h;
  });
}

// Clicks a step button of the lesson and waits until the steps asked for are done: the PC stands
// again and the button can be pressed again.
async function Step(page, id) {
  await page.click(`#${id}`);
  await StepsDone(page, id);
}

async function StepsDone(page, id = 'step-tick') {
  await page.waitForFunction((which) => document.getElementById(which).getAttribute('aria-disabled') !== 'true' &&
                                        window.tasklab.module._tasklab_time_state() === 1,
                             { timeout: 10000 }, id);
  await page.evaluate(() => window.tasklabLesson.refresh());
}

async function Pause(page) {
  await page.click('#pause');
  await page.waitForFunction(() => window.tasklab.module._tasklab_time_state() === 1,
                             { timeout: 5000 });
}

function LogEntries(page, kind) {
  return page.evaluate((k) => Array.from(document.querySelectorAll(`#decision-log li[data-kind=${k}]`),
                                         (li) => ({ text: li.textContent, ...li.dataset })), kind);
}

function BufferSlots(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#buffer li'), (li) => li.textContent));
}

function IsPrime(n) {
  if (n < 2)
    return false;
  for (let d = 2; d * d <= n; ++d) {
    if (n % d === 0)
      return false;
  }
  return true;
}

const RanOut = 'время вышло';
const CutByTheEnd = 'прерван концом записи';

const Cases = [
  {
    name: 'opened paused, the PC stands: the tick count and the canvas stay the same for 2 s',
    query: '?1+0&paused=1',
    async run(page) {
      await WaitForLayout(page);
      AssertEqual(await page.evaluate(() => document.getElementById('pause').getAttribute('aria-pressed')),
                  'true', 'the pause toggle is pressed');
      const ticks = await Ticks(page);
      const canvas = await CanvasDigest(page);
      const clock = (await ReadScreen(page)).text(1, 1, 8);
      await Sleep(2000);
      AssertEqual(await Ticks(page), ticks, 'ticks after 2 s paused');
      AssertEqual(await CanvasDigest(page), canvas, 'the canvas after 2 s paused');
      AssertEqual((await ReadScreen(page)).text(1, 1, 8), clock, 'the clock on the screen');
      const detail = await page.evaluate(() => document.getElementById('tick-detail').textContent);
      Assert(detail.includes(`такте ${ticks}`), `the paused tick is named: "${detail}"`);
      Assert(page.problems.length === 0, page.problems.join('; '));
    },
  },
  {
    name: 'five steps raise the tick count by exactly 5, the canvas changing only at the steps',
    async run(page) {
      await Sleep(500);
      await Pause(page);
      const start = await Ticks(page);
      let changes = 0;
      let before = await CanvasDigest(page);
      for (let i = 1; i <= 5; ++i) {
        await Step(page, 'step-tick');
        AssertEqual(await Ticks(page), start + i, `ticks after step ${i}`);
        const after = await CanvasDigest(page);
        if (after !== before)
          ++changes;
        await Sleep(300);
        AssertEqual(await CanvasDigest(page), after, `the canvas between steps ${i} and ${i + 1}`);
        before = after;
      }
      // The running line moves every tick at its start speed, so each step shows.
      AssertEqual(changes, 5, 'steps that changed the canvas');
      // Five clicks in quick succession are five ticks as well, taken one after another.
      await page.evaluate(() => {
        for (let i = 0; i < 5; ++i)
          document.getElementById('step-tick').click();
      });
      await StepsDone(page);
      AssertEqual(await Ticks(page), start + 10, 'ticks after five quick clicks more');
    },
  },
  {
    name: 'a step to the next slice ends with one more slice in the log, and the PC paused',
    async run(page) {
      await Sleep(500);
      await Pause(page);
      for (let i = 0; i < 5; ++i) {
        const before = (await LogEntries(page, 'slice'))[0];
        const ticks = await Ticks(page);
        await Step(page, 'step-slice');
        const after = await LogEntries(page, 'slice');
        AssertEqual(after.findIndex((e) => e.slice === before.slice), 1,
                    `where the newest slice before step ${i + 1} stands in the log after it`);
        Assert((await Ticks(page)) - ticks <= 14, 'the step took no longer than a slice');
        const detail = await page.evaluate(() => document.getElementById('tick-detail').textContent);
        const thread = after[0].thread === '0' ? 'поиска' : 'вывода';
        Assert(detail.includes(thread), `the holder is the new slice's thread: "${detail}"`);
      }
      const ticks = await Ticks(page);
      await Sleep(500);
      AssertEqual(await Ticks(page), ticks, 'still paused');
    },
  },
  {
    name: 'at speed 0.25 the tick count rises by 18.2/4 a second, the clock on the screen as slowly',
    query: '?1+0&speed=0.25',
    async run(page) {
      await WaitForLayout(page);
      AssertEqual(await page.evaluate(() => document.getElementById('speed').value), '0.25', 'speed chosen');
      await Sleep(500);
      const a = await page.evaluate(() => ({ ticks: Number(document.getElementById('tick-count').textContent),
                                               at: performance.now() }));
      await Sleep(8000);
      const b = await page.evaluate(() => ({ ticks: Number(document.getElementById('tick-count').textContent),
                                               at: performance.now() }));
      const rate = (b.ticks - a.ticks) / ((b.at - a.at) / 1000);
      const want = TicksPerSecond / 4;
      Assert(Math.abs(rate - want) <= want * 0.1, `${rate.toFixed(2)} ticks a second, want ${want.toFixed(2)}`);
      // And back at 1 the rate is the PC's own again.
      await page.select('#speed', '1');
      const c = await page.evaluate(() => ({ ticks: Number(document.getElementById('tick-count').textContent),
                                               at: performance.now() }));
      await Sleep(3000);
      const d = await page.evaluate(() => ({ ticks: Number(document.getElementById('tick-count').textContent),
                                               at: performance.now() }));
      const full = (d.ticks - c.ticks) / ((d.at - c.at) / 1000);
      Assert(Math.abs(full - TicksPerSecond) <= TicksPerSecond * 0.1, `${full.toFixed(2)} ticks a second at 1`);
    },
  },
  {
    name: 'F2 then resume: the buffer view fills with 15 ascending primes and the output lane turns grey',
    async run(page) {
      await Sleep(500);
      await Pause(page);
      await page.focus('#screen');
      await page.keyboard.press('F2');
      await page.click('#pause');
      const full = await WaitFor(async () => {
        const slots = await BufferSlots(page);
        return slots.every((s) => s !== '') ? slots : null;
      }, 10000);
      Assert(full !== null, `the buffer fills: ${JSON.stringify(await BufferSlots(page))}`);
      const primes = full.map(Number);
      Assert(primes.every(IsPrime), `all primes: ${primes}`);
      Assert(primes.every((p, i) => i === 0 || p > primes[i - 1]), `ascending: ${primes}`);
      // The newest output slices end stopped, and their bars are the grey of timeline.svg.
      const grey = await WaitFor(() => page.evaluate(() => {
        const t = window.tasklabLesson.timeline;
        const hits = t.geometry.hits.filter((h) => h.slice.thread === 1 && h.slice.end !== null);
        if (hits.length === 0 || hits[hits.length - 1].slice.ending !== 3)
          return null;
        // The keys' dashed lines cross both lanes, and the key that stopped the thread falls on
        // the slice it ended: a column of whole pixels on the bar, clear of each key's line and of
        // the number in its middle, is read.
        const g = t.geometry;
        const ratio = window.devicePixelRatio || 1;
        const keyXs = window.tasklabLesson.run.keys
          .filter((k) => k.at >= g.left && k.at <= g.right)
          .map((k) => g.labelWidth + (k.at - g.left) / g.span * g.plotWidth);
        const column = (h) => {
          const mid = (h.x1 + h.x2) / 2;
          for (let c = Math.ceil(h.x1 * ratio) + 1; (c + 2) / ratio <= h.x2; ++c) {
            const from = c / ratio;
            const to = (c + 1) / ratio;
            if (keyXs.every((k) => to + 1 <= k || from >= k + 1) &&
                (h.x2 - h.x1 < 16 || to + 12 <= mid || from >= mid + 12))
              return c;
          }
          return null;
        };
        // The newest of them with such a column.
        const last = hits.filter((h) => h.slice.ending === 3 && column(h) !== null).pop();
        if (!last)
          return null;
        // The stopped thread's grey, with the black lines of its pattern across it.
        const x = column(last);
        const y = Math.ceil(last.y1 * ratio);
        const height = Math.floor((last.y2 - last.y1) * ratio);
        const p = t.canvas.getContext('2d').getImageData(x, y, 1, height).data;
        let grey = 0;
        for (let i = 0; i < p.length; i += 4)
          grey += p[i] === 0x99 && p[i + 1] === 0x99 && p[i + 2] === 0x99 ? 1 : 0;
        return grey >= height / 2 ? [0x99, 0x99, 0x99] : Array.from(p.slice(0, 3));
      }), 10000);
      AssertEqual(grey, [0x99, 0x99, 0x99], 'the last output slice on the timeline');
      const states = await page.evaluate(() => Array.from(document.querySelectorAll('#threads .state'),
                                                          (td) => td.textContent));
      AssertEqual(states[1], 'остановлен', 'the output thread\'s state');
    },
  },
  {
    name: 'every decision in the log is a slice of the downloaded trace.json, which keeps the dispatcher\'s rules',
    async run(page) {
      await Sleep(6000);
      await Pause(page);
      const json = await Download(page, '#download-trace', 'trace.json');
      const slices = TraceSlices(json);
      AssertEqual([0, 1].map((t) => slices.some((s) => s.thread === t)), [true, true], 'slices on both threads');
      const logged = await LogEntries(page, 'slice');
      Assert(logged.length >= 20, `slices in the log: ${logged.length}`);
      // The log, oldest first, is a run of consecutive slices of the trace. The page's clock
      // gives a browser's coarse microseconds, so several slices may share a time stamp: the
      // whole run must match, not each entry alone.
      const oldestFirst = logged.reverse();
      const same = (entry, s) => s.ts === Number(entry.ts) && s.thread === Number(entry.thread) &&
                                 s.given === Number(entry.given);
      const first = slices.findIndex((s, i) => oldestFirst.every((e, k) => slices[i + k] && same(e, slices[i + k])));
      Assert(first >= 0, `the log's ${oldestFirst.length} slices, from "${oldestFirst[0].text}" ` +
                         `(ts ${oldestFirst[0].ts}), are consecutive slices of trace.json`);
      let previousEnd = 0;
      const process = JSON.parse(json).traceEvents.find((e) => e.name === 'process_name').args.name;
      AssertEqual(process, 'tasklab 1 0 (ПК в браузере)', 'the process named');
      for (const s of slices) {
        Assert(s.given >= 1 && s.given <= 3 && s.givenAtEnd === s.given,
               `ticks given ${s.given} at the start, ${s.givenAtEnd} at the end (no extra ticks asked for)`);
        if (s.ending === RanOut)
          AssertEqual(s.run, s.given, `a slice that ran out at ${s.ts} ran as given`);
        else if (s.ending !== CutByTheEnd)
          Assert(s.run <= s.given, `a slice given up at ${s.ts} ran no longer than given`);
        Assert(s.ts >= previousEnd, `the slice at ${s.ts} begins after the one before ended`);
        previousEnd = s.ts + s.dur;
      }
      const svg = await Download(page, '#download-svg', 'timeline.svg');
      Assert(svg.startsWith('<?xml') && svg.includes('<svg') && svg.includes('class="slice"') &&
             svg.includes('записано на ПК в браузере'), 'timeline.svg is a drawing of the browser PC\'s slices');
    },
  },
  {
    name: 'keys pressed while paused are taken in order after resume, none before',
    async run(page) {
      await Sleep(500);
      await Pause(page);
      const keysBefore = (await LogEntries(page, 'key')).length;
      await page.focus('#screen');
      for (const key of ['Digit2', 'Digit0', 'Digit3', 'Digit2'])
        await page.keyboard.press(key);
      await Sleep(700);
      AssertEqual((await LogEntries(page, 'key')).length, keysBefore, 'keys taken while paused');
      await page.click('#pause');
      const keys = await WaitFor(async () => {
        const k = await LogEntries(page, 'key');
        return k.length >= keysBefore + 4 ? k : null;
      }, 5000);
      Assert(keys !== null, 'the four keys were taken after resume');
      // Each key line begins with its tick, as every line of the log does, and says what the key
      // changed and to what, in the trace tool's words.
      const lines = keys.slice(0, 4).reverse().map((k) => k.text);
      Assert(lines.every((line) => /^такт \d+: клавиша /.test(line)), `each line begins with its tick: ${lines}`);
      AssertEqual(lines.map((line) => line.replace(/^такт \d+: клавиша /, '')),
                  ['2: поиск +1 → 1 доп. такт', '0: вывод +1 → 1 доп. такт', '3: поиск −1 → 0 доп. тактов',
                   '2: поиск +1 → 1 доп. такт'], 'the keys in the log, in the order pressed');
    },
  },
  {
    name: 'a keys pressed while paused are taken at the next step, and a click on a slice tells what it was',
    async run(page) {
      await Sleep(1500);
      await Pause(page);
      await page.focus('#screen');
      await page.keyboard.press('F1');
      await Sleep(300);
      AssertEqual((await ReadScreen(page)).text(3, 40, 50) === 'Остановлен ', false, 'F1 not yet taken');
      await Step(page, 'step-tick');
      Assert(await WaitFor(async () => (await ReadScreen(page)).text(3, 40, 50) === 'Остановлен ', 3000) ||
             (await LogEntries(page, 'key')).some((k) => k.text.includes('клавиша F1: ')), 'F1 taken at the step');
      const point = await page.evaluate(() => {
        const g = window.tasklabLesson.timeline.geometry;
        const hit = g.hits.find((h) => h.slice.end !== null && h.x2 - h.x1 >= 3);
        const box = window.tasklabLesson.timeline.canvas.getBoundingClientRect();
        return { x: box.left + (hit.x1 + hit.x2) / 2, y: box.top + (hit.y1 + hit.y2) / 2,
                 tick: hit.slice.startTick, given: hit.slice.given };
      });
      await page.mouse.click(point.x, point.y);
      const details = await page.evaluate(() => document.getElementById('slice-details').textContent);
      Assert(details.includes(`с такта ${point.tick}`) && details.includes(`дано ${point.given}`),
             `the slice's details: "${details}"`);
    },
  },
  {
    name: 'after Esc the controls show the run\'s end, and a new start runs with a fresh count',
    async run(page) {
      await Sleep(500);
      await page.focus('#screen');
      await page.keyboard.press('Escape');
      Assert(await WaitFor(() => page.evaluate(() => window.tasklab.state === 'ended'), 8000), 'ended');
      // Off, but keeping the focus: aria-disabled.
      const shown = await page.evaluate(() => {
        const off = (id) => document.getElementById(id).getAttribute('aria-disabled') === 'true';
        return { pause: off('pause'), step: off('step-tick'), slice: off('step-slice'),
                 detail: document.getElementById('tick-detail').textContent };
      });
      AssertEqual([shown.pause, shown.step, shown.slice], [true, true, true], 'the time controls are off');
      Assert(shown.detail.includes('завершилась'), `the end is shown: "${shown.detail}"`);
      const json = await Download(page, '#download-trace', 'trace.json');
      Assert(TraceSlices(json).length > 0, 'the ended run downloads');
      await page.click('#start-button');
      await WaitForLayout(page);
      await Sleep(1000);
      const after = await page.evaluate(() => ({
        ticks: Number(document.getElementById('tick-count').textContent),
        pause: document.getElementById('pause').getAttribute('aria-disabled') === 'true',
        firstTick: window.tasklabLesson.run.slices[0]?.startTick,
      }));
      Assert(after.ticks > 5 && after.ticks < 60, `a fresh tick count: ${after.ticks}`);
      AssertEqual(after.pause, false, 'pause can be pressed again');
      Assert(after.firstTick !== undefined && after.firstTick < 10, `the log starts afresh: ${after.firstTick}`);
      Assert(page.problems.length === 0, page.problems.join('; '));
    },
  },
  {
    name: 'with lang=en the lesson speaks English, and the command line keeps the settings',
    query: '?1+0&lang=en&speed=0.5',
    async run(page) {
      await WaitForLayout(page);
      await Sleep(1500);
      const shown = await page.evaluate(() => ({
        pause: document.getElementById('pause').textContent,
        log: document.querySelector('#decision-log li[data-kind=slice]')?.textContent,
        speed: document.getElementById('speed').value,
        search: window.location.search,
      }));
      AssertEqual(shown.pause, 'Pause', 'the pause button');
      Assert(/^tick \d+: slice to the (search|output) thread, \d ticks?$/.test(shown.log), `the log: "${shown.log}"`);
      AssertEqual(shown.speed, '0.5', 'the speed');
      AssertEqual(shown.search, '?1+0&lang=en&speed=0.5', 'the address');
    },
  },
];

const { server, url } = await Serve(webDir);
const { browser, close } = await Launch(puppeteer, chromium);
let failed = 0;
for (const test of Cases) {
  const passed = await RunCase(test, {
    open: () => (test.query === undefined ? OpenRunning(browser, url, '?1+0') : OpenPage(browser, url, test.query)),
    async run(page) {
      await test.run(page, url);
    },
  });
  if (!passed)
    ++failed;
}
await close();
server.close();
Finish(failed, 'lesson');
