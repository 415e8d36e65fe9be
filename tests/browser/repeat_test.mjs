// The run the page's address names, in headless Chromium: the same address gives the same run on
// every load, back and forth in it agree to the cell, the page's slices are the trace tool's for
// the same seed and keys, a link reproduces its moment, and the address's settings hold whatever
// order the page's files come in. Usage: node repeat_test.mjs WEB_DIR (the trace tool beside it,
// in WEB_DIR/..). Exits 77 (skipped) where there is no Chromium or no puppeteer-core.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  Assert, AssertEqual, BrowserOrSkip, Finish, Launch, OpenPage, RunCase, Serve, Sleep, TraceSlices, WaitFor,
  WaitForLayout,
} from './page_driver.mjs';

const webDir = path.resolve(process.argv[2] || 'build/web');
const traceTool = path.join(webDir, '..', 'tasklab-trace');
const { chromium, puppeteer } = await BrowserOrSkip();

// Until the PC stands: paused, with no run to a target under way, and the lesson shown afresh.
async function Stands(page) {
  await page.waitForFunction(() => window.tasklab.module !== null &&
                                   window.tasklab.module._tasklab_time_state() === 1 &&
                                   window.tasklabLesson !== undefined, { timeout: 20000 });
  await page.evaluate(() => window.tasklabLesson.refresh());
}

// What a moment shows: the tick, video memory, the canvas as drawn, the lesson's timeline, the
// buffer's boxes, the threads, the line about the tick and the decision log.
async function Moment(page) {
  await Stands(page);
  return page.evaluate(async () => {
    const shown = await window.tasklab.readBack(0, 0, 720, 400);
    let canvas = 0;
    for (let i = 0; i < shown.pixels.length; i += 4)
      canvas = (canvas * 31 + shown.pixels[i] + shown.pixels[i + 1] * 7 + shown.pixels[i + 2] * 13) >>> 0;
    const texts = (selector) => Array.from(document.querySelectorAll(selector), (e) => e.textContent);
    const t = document.getElementById('timeline');
    const drawn = t.getContext('2d').getImageData(0, 0, t.width, t.height).data;
    let timeline = 0;
    for (let i = 0; i < drawn.length; i += 4)
      timeline = (timeline * 31 + drawn[i] + drawn[i + 1] * 7 + drawn[i + 2] * 13) >>> 0;
    return {
      tick: window.tasklab.module._tasklab_ticks(),
      video: Array.from(window.tasklab.videoMemory()).join(','),
      canvas,
      timeline,
      buffer: texts('#buffer li'),
      threads: texts('#threads td'),
      detail: document.getElementById('tick-detail').textContent,
      log: texts('#decision-log li'),
    };
  });
}

async function Click(page, id) {
  await page.click(`#${id}`);
  await Stands(page);
}

async function GoTo(page, tick) {
  await Stands(page);
  await page.focus('#goto-tick');
  await page.evaluate(() => { document.getElementById('goto-tick').value = ''; });
  await page.type('#goto-tick', String(tick));
  await page.keyboard.press('Enter');
  await Stands(page);
}

const Seeded = '?1+0&seed=4242&paused=1&tick=60';

const Cases = [
  {
    name: `${Seeded} is the same run on every load, to the cell; another seed is another run`,
    async run(browser, url) {
      const moments = [];
      for (const query of [Seeded, Seeded, '?1+0&seed=4243&paused=1&tick=60']) {
        const page = await OpenPage(browser, url, query, null, { fresh: true });
        try {
          await WaitForLayout(page);
          moments.push(await Moment(page));
          Assert(page.problems.length === 0, page.problems.join('; '));
        } finally {
          await page.close();
        }
      }
      AssertEqual(moments[0].tick, 60, 'the tick it stands at');
      Assert(moments[0].log.length > 20, `the log holds the run so far: ${moments[0].log.length} entries`);
      AssertEqual(moments[1], moments[0], 'a second load of the same address');
      Assert(moments[2].video !== moments[0].video && JSON.stringify(moments[2].log) !== JSON.stringify(moments[0].log),
             'seed 4243 gives another run');
    },
  },
  {
    name: 'five ticks forward and five back give the same five states; a slice back stands at its start',
    async run(browser, url) {
      const page = await OpenPage(browser, url, Seeded);
      try {
        await WaitForLayout(page);
        const forward = [await Moment(page)];
        for (let i = 0; i < 5; ++i) {
          await Click(page, 'step-tick');
          forward.push(await Moment(page));
        }
        AssertEqual(forward.map((m) => m.tick), [60, 61, 62, 63, 64, 65], 'ticks forward');
        for (let i = 4; i >= 0; --i) {
          await Click(page, 'back-tick');
          AssertEqual(await Moment(page), forward[i], `back to tick ${60 + i}`);
        }
        // Forward again to the start of the next slice, then a slice back and the same step again.
        await Click(page, 'step-slice');
        const atSlice = await Moment(page);
        await Click(page, 'step-slice');
        await Click(page, 'back-slice');
        AssertEqual(await Moment(page), atSlice, 'a slice back: the start of the slice before');
        // From a slice's start a tick back is the tick before, which ends before the slice began.
        await Click(page, 'back-tick');
        const before = await Moment(page);
        AssertEqual(before.tick, atSlice.tick - 1, 'a tick back from a slice\'s start');
        if (before.tick <= 65)
          AssertEqual(before, forward[before.tick - 60], `a tick back from a slice's start, tick ${before.tick}`);
        Assert(page.problems.length === 0, page.problems.join('; '));
      } finally {
        await page.close();
      }
    },
  },
  {
    name: 'goto-tick forward and back stands where a fresh load of that tick stands',
    async run(browser, url) {
      const fresh = async (tick) => {
        const page = await OpenPage(browser, url, `?1+0&seed=4242&tick=${tick}`, null, { fresh: true });
        try {
          await WaitForLayout(page);
          return await Moment(page);
        } finally {
          await page.close();
        }
      };
      const at300 = await fresh(300);
      const at90 = await fresh(90);
      const page = await OpenPage(browser, url, Seeded);
      try {
        await WaitForLayout(page);
        await GoTo(page, 300);
        AssertEqual(await Moment(page), at300, 'forward to 300');
        await GoTo(page, 90);
        AssertEqual(await Moment(page), at90, 'back to 90');
      } finally {
        await page.close();
      }
    },
  },
  {
    name: 'the page\'s slices are tasklab-trace\'s for the same seed and keys, slice for slice, to the microsecond',
    async run(browser, url) {
      if (!fs.existsSync(traceTool))
        return `skipped: no ${traceTool}`;
      const page = await OpenPage(browser, url, '?1+0&seed=4242&keys=3s:F2,6s:F2,8s:2&tick=240');
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tasklab-repeat-'));
      try {
        await WaitForLayout(page);
        await Stands(page);
        const json = await page.evaluate(() => window.tasklabLesson.exportText(0));
        const ours = TraceSlices(json);
        execFileSync(traceTool, ['--seconds', '14', '--seed', '4242', '--keys', '3s:F2 6s:F2 8s:2',
                                 '--args', '1 0', '--lang', 'ru', '--out', dir]);
        const tools = TraceSlices(fs.readFileSync(path.join(dir, 'trace.json'), 'utf8'));
        // The page's run stands at tick 240 (13.18 s): its last slice is cut there.
        const whole = ours.slice(0, -1);
        Assert(whole.length > 150, `the page's slices: ${whole.length}`);
        AssertEqual(whole, tools.slice(0, whole.length), 'the slices');
        AssertEqual(['F2: вывод остановлен', 'F2: вывод запущен'].every((k) => json.includes(k)), true,
                    'the keys in the page\'s trace');
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
        await page.close();
      }
    },
  },
  {
    name: 'a link made after keys pressed by hand reproduces its moment in a fresh browser',
    async run(browser, url) {
      const page = await OpenPage(browser, url, '?1+0&seed=777');
      let link;
      let here;
      try {
        await WaitForLayout(page);
        await Sleep(700);
        await page.focus('#screen');
        await page.keyboard.press('F2');
        await Sleep(400);
        await page.keyboard.press('Digit2');
        await page.keyboard.press('Digit2');
        await Sleep(900);
        await page.keyboard.press('F2');
        await Sleep(300);
        await page.click('#pause');
        here = await Moment(page);
        link = await page.evaluate(() => document.getElementById('lesson-link').value);
        Assert(/keys=\d+(\.\d+)?s:F2,\d+(\.\d+)?s:2,\d+(\.\d+)?s:2,\d+(\.\d+)?s:F2&/.test(link), `the link: ${link}`);
        Assert(link.includes('seed=777') && link.includes(`tick=${here.tick}`), `the link: ${link}`);
      } finally {
        await page.close();
      }
      const { browser: other, close } = await Launch(puppeteer, chromium);
      try {
        const copy = await OpenPage(other, link.replace(/\?.*/, ''), link.replace(/^[^?]*/, ''));
        await WaitForLayout(copy);
        // Paused while it ran, the PC stood within its tick, and the timeline's edge there; the
        // link stands at the tick's start, the same moment of the run: all but that edge agree.
        const there = await Moment(copy);
        delete there.timeline;
        delete here.timeline;
        AssertEqual(there, here, 'the moment in a fresh browser');
        await copy.close();
      } finally {
        await close();
      }
    },
  },
  {
    name: '&paused=1&speed=0.25 holds with the lesson\'s scripts 1.5 s late and on a slow link; a download never throws',
    async run(browser, url) {
      for (const how of ['late scripts', 'slow link']) {
        const page = await OpenPage(browser, url, '?1+0&paused=1&speed=0.25', async (p) => {
          if (how === 'late scripts') {
            await p.setRequestInterception(true);
            p.on('request', (r) => {
              if (/lesson[^/]*\.js$/.test(new URL(r.url()).pathname))
                setTimeout(() => r.continue(), 1500);
              else
                r.continue();
            });
          } else {
            const session = await p.createCDPSession();
            await session.send('Network.enable');
            await session.send('Network.emulateNetworkConditions', {
              offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8 });
          }
        });
        try {
          await WaitForLayout(page);
          await Stands(page);
          const shown = () => page.evaluate(() => ({
            ticks: document.getElementById('tick-count').textContent,
            pause: document.getElementById('pause').textContent,
            speed: document.getElementById('speed').value,
          }));
          AssertEqual(await shown(), { ticks: '0', pause: 'Дальше', speed: '0.25' }, `${how}: what the bar shows`);
          await Sleep(1000);
          AssertEqual(await shown(), { ticks: '0', pause: 'Дальше', speed: '0.25' }, `${how}: a second later`);
          await Click(page, 'step-slice');
          Assert(Number((await shown()).ticks) <= 40, `${how}: the step ends`);
          const text = await page.evaluate(() => window.tasklabLesson.exportText(0));
          Assert(text.includes('"traceEvents"'), `${how}: trace.json is made`);
          await page.click('#download-trace');
          await Sleep(300);
          Assert(page.problems.length === 0, `${how}: ${page.problems.join('; ')}`);
        } finally {
          await page.close();
        }
      }
    },
  },
];

// The keys a run has after the moment it stands at are its future: kept going forward, dropped for
// a key pressed by hand.
Cases.push({
  name: 'the keys after the moment are kept going forward, and a key pressed by hand drops them',
  async run(browser, url) {
    const page = await OpenPage(browser, url, '?1+0&seed=4242&keys=3s:F2,6s:F2&tick=40');
    try {
      await WaitForLayout(page);
      await GoTo(page, 120);
      const keys = await page.evaluate(() => Array.from(document.querySelectorAll('#decision-log li'),
                                                          (li) => li.textContent).filter((t) => t.includes('F2')));
      AssertEqual(keys.length, 2, `both F2 presses of the address on the way to tick 120: ${keys}`);
      await GoTo(page, 40);
      await page.focus('#screen');
      await page.keyboard.press('F1');
      await Click(page, 'step-tick');
      const link = await page.evaluate(() => document.getElementById('lesson-link').value);
      Assert(/&keys=2\.\d+s:F1&/.test(link), `the link keeps the new key alone: ${link}`);
    } finally {
      await page.close();
    }
  },
});

// The README's three lessons, step for step, on their links.
Cases.push({
  name: 'the README\'s lessons on their links: a slice that runs out, a thread that gives up, what F2 does',
  async run(browser, url) {
    const said = (page) => page.evaluate(() => ({
      detail: document.getElementById('tick-detail').textContent,
      log: Array.from(document.querySelectorAll('#decision-log li'), (li) => li.textContent),
      row3: Array.from(window.tasklab.videoMemory().subarray((2 * 80 + 39) * 2, (2 * 80 + 50) * 2))
        .filter((b, i) => i % 2 === 0),
    }));
    // "Время вышло" in code page 866.
    const TimeOut = [0x82, 0xe0, 0xa5, 0xac, 0xef, 0x20, 0xa2, 0xeb, 0xe8, 0xab, 0xae];
    let page = await OpenPage(browser, url, '?1+0&seed=34&paused=1&speed=0.25');
    try {
      await WaitForLayout(page);
      await Stands(page);
      await Click(page, 'step-slice');
      let now = await said(page);
      AssertEqual(now.log[0], 'такт 1: квант потоку поиска, 2 такта', 'lesson 1: the first step');
      await Click(page, 'step-tick');
      now = await said(page);
      Assert(now.detail.endsWith('квант 2 такта, прошло 1'), `lesson 1, tick 2: "${now.detail}"`);
      await Click(page, 'step-tick');
      now = await said(page);
      AssertEqual(now.detail, 'Пауза на такте 3: квант потока поиска 2 такта, прошло 2: время вышло',
                  'lesson 1, tick 3');
      Assert(now.log.includes('такт 3: квант потока поиска истёк (2 такта)'), 'lesson 1: the log says it ran out');
      AssertEqual(now.row3, TimeOut, 'lesson 1: the screen beside the search thread');
      // Lesson 3 on the same link: F2 pressed while paused stops the output thread at the next step.
      await page.focus('#screen');
      await page.keyboard.press('F2');
      await Click(page, 'step-tick');
      now = await said(page);
      Assert(now.log.some((e) => e.includes('F2') && e.includes('вывод остановлен')), `lesson 3: ${now.log.slice(0, 4)}`);
    } finally {
      await page.close();
    }
    page = await OpenPage(browser, url, '?1+0&seed=34&speed=0.25&tick=0&slice=1');
    try {
      await WaitForLayout(page);
      await Stands(page);
      AssertEqual((await said(page)).log, ['такт 0: квант потоку вывода, 3 такта'], 'lesson 2: at the first slice\'s start');
      await Click(page, 'step-slice');
      const now = await said(page);
      AssertEqual(now.log.slice(1), ['такт 0: поток вывода уступил процессор (буфер пуст)',
                                     'такт 0: квант потоку вывода, 3 такта'], 'lesson 2: the output slice gives up at once');
    } finally {
      await page.close();
    }
  },
});

const { server, url } = await Serve(webDir);
const { browser, close } = await Launch(puppeteer, chromium);
let failed = 0;
for (const test of Cases) {
  if (!await RunCase(test, { run: () => test.run(browser, url) }))
    ++failed;
}
await close();
server.close();
Finish(failed, 'repeat');
