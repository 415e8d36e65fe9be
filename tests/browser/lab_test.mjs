// The lab beside the lesson, in headless Chromium: the conditions from the address and the
// controls, the screen's fill meter of a smaller buffer, the figures against the downloaded
// trace.json, the comparison against two runs of the trace tool, the prediction's marks against
// the slices as they ended, and the lab's parts at 1024x768 and on a phone held both ways.
// Usage: node lab_test.mjs WEB_DIR (the trace tool is WEB_DIR/../tasklab-trace). Exits 77
// (skipped) where there is no Chromium or no puppeteer-core.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  Assert, AssertEqual, BrowserOrSkip, Download, Finish, Launch, OpenPage, OpenRunning, ReadScreen, RunCase,
  Serve, WaitFor, WaitForLayout,
} from './page_driver.mjs';

const webDir = path.resolve(process.argv[2] || 'build/web');
const traceTool = path.resolve(webDir, '..', 'tasklab-trace');
const { chromium, puppeteer } = await BrowserOrSkip();

async function StepsDone(page) {
  await page.waitForFunction(() => document.getElementById('step-slice').getAttribute('aria-disabled') !== 'true' &&
                                   window.tasklab.module._tasklab_time_state() === 1, { timeout: 10000 });
}

async function StepSlices(page, n) {
  for (let i = 0; i < n; ++i) {
    await page.click('#step-slice');
    await StepsDone(page);
  }
}

// The trace tool's run with these options: its three files.
function TraceTool(args) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tasklab-lab-'));
  try {
    execFileSync(traceTool, [...args, '--out', out], { timeout: 60000 });
    const read = (name) => fs.readFileSync(path.join(out, name), 'utf8');
    return { json: JSON.parse(read('trace.json')), svg: read('timeline.svg'), summary: read('summary.txt') };
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

function ConditionArgs(c) {
  return ['--buffer', String(c.buffer), '--slices', `${c.min}-${c.max}`, '--policy', c.policy,
          '--yield', c.yield ? 'on' : 'off'];
}

// No part of the lab reaches past the window's width, and each control can be seen.
async function FitsTheWidth(page, what) {
  const over = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const wide = [];
    for (const element of document.querySelectorAll('#lab *, #lab-figures *, #compare *, #predict-title *')) {
      const box = element.getBoundingClientRect();
      if (box.width > 0 && (box.right > width + 1 || box.left < -1))
        wide.push(`${element.tagName}#${element.id} ${Math.round(box.left)}..${Math.round(box.right)}`);
    }
    return { width, wide: wide.slice(0, 5), scroll: document.documentElement.scrollWidth };
  });
  Assert(over.wide.length === 0 && over.scroll <= over.width + 1,
         `${what}: parts past the width ${over.width}: ${over.wide.join(', ')}; page ${over.scroll} wide`);
}

const LabQuery = '?1+0&buffer=5&slices=1-1&policy=round-robin&yield=off';

const Cases = [
  {
    name: 'the address\'s conditions rule the run: strict turns, one-tick slices, no give-up, a meter of 5 slots, the trace tool\'s slices',
    query: `${LabQuery}&paused=1&seed=5`,
    async run(page) {
      await WaitForLayout(page);
      await StepSlices(page, 40);
      const seen = await page.evaluate(() => ({
        slices: window.tasklabLesson.run.slices.map((s) => [s.thread, s.given, s.ending, s.waited === true]),
        waitedLog: Array.from(document.querySelectorAll('#decision-log li'), (li) => li.textContent)
          .filter((t) => t.includes('прождал весь квант')).length,
        controls: ['lab-buffer', 'lab-slice-min', 'lab-slice-max', 'lab-policy']
          .map((id) => document.getElementById(id).value).concat(document.getElementById('lab-yield').checked),
        slots: Array.from(document.querySelectorAll('#buffer li')).filter((li) => !li.hidden).length,
        count: window.tasklab.module.HEAP32[(window.tasklab.module._tasklab_lesson_state() >> 2) + 15],
      }));
      AssertEqual(seen.controls, ['5', '1', '1', 'round-robin', false], 'the lab\'s controls');
      AssertEqual(seen.slots, 5, 'the buffer\'s slots shown');
      Assert(seen.slices.length >= 40, `${seen.slices.length} slices`);
      seen.slices.forEach(([thread, given, ending, waited], i) => {
        AssertEqual(thread, i % 2, `slice ${i}'s thread`);
        AssertEqual(given, 1, `slice ${i}'s ticks`);
        // With yield off nothing is given up: a slice that could not be used was waited out.
        Assert(waited || (ending !== 1 && ending !== 2), `slice ${i} was given up (${ending})`);
      });
      const waitedSlices = seen.slices.filter((s) => s[3]).length;
      Assert(waitedSlices > 0 && seen.waitedLog > 0, `${waitedSlices} slices waited out, ${seen.waitedLog} in the log`);
      // The same run as the trace tool's under the same conditions and seed.
      const tool = TraceTool(['--seed', '5', '--seconds', '10', '--lang', 'ru', '--buffer', '5', '--slices', '1-1',
                              '--policy', 'round-robin', '--yield', 'off']);
      const toolSlices = tool.json.traceEvents.filter((e) => e.cat === 'slice')
        .map((e) => [e.tid - 1, e.args['ticks given at start']]);
      AssertEqual(seen.slices.slice(0, 39).map(([thread, given]) => [thread, given]), toolSlices.slice(0, 39),
                  'the slices against the trace tool\'s');
      // The meter on the PC's screen: the count of 5, in percent.
      const meter = (await ReadScreen(page)).text(5, 47, 55).trim();
      AssertEqual(meter, `${(seen.count / 5 * 100).toFixed(2)} %`, 'the fill meter');
    },
  },
  {
    name: 'under other conditions the page runs the trace tool\'s slices, with the same seed',
    query: '?1+0&paused=1&seed=9&buffer=3&slices=2-6&yield=off',
    async run(page) {
      await WaitForLayout(page);
      await StepSlices(page, 30);
      const slices = await page.evaluate(() => window.tasklabLesson.run.slices.map((s) => [s.thread, s.given, s.run]));
      const tool = TraceTool(['--seed', '9', '--seconds', '30', '--lang', 'ru', '--buffer', '3', '--slices', '2-6',
                              '--yield', 'off']);
      const toolSlices = tool.json.traceEvents.filter((e) => e.cat === 'slice')
        .map((e) => [e.tid - 1, e.args['ticks given at start'], e.args['ticks run']]);
      Assert(new Set(slices.map((s) => s[1])).size >= 4, `the lengths vary: ${slices.map((s) => s[1])}`);
      AssertEqual(slices.slice(0, 29), toolSlices.slice(0, 29), 'the slices against the trace tool\'s');
    },
  },
  {
    name: 'the controls put the conditions into the address and start the run again under them',
    async run(page) {
      await page.select('#lab-buffer', '7');
      await page.select('#lab-slice-min', '2');
      await page.select('#lab-slice-max', '4');
      await page.select('#lab-policy', 'round-robin');
      await Promise.all([page.waitForNavigation(), page.click('#lab-apply')]);
      await WaitForLayout(page);
      AssertEqual(await page.evaluate(() => window.location.search),
                  '?1+0&buffer=7&slices=2-4&policy=round-robin&yield=on', 'the address');
      AssertEqual(await page.evaluate(() => window.tasklabLab.lab.conditions),
                  { buffer: 7, min: 2, max: 4, policy: 'round-robin', yield: true }, 'the run\'s conditions');
      await page.click('#lab-original');
      await Promise.all([page.waitForNavigation(), page.click('#lab-apply')]);
      AssertEqual(await page.evaluate(() => window.location.search), '?1+0', 'back to the original');
    },
  },
  {
    name: 'the figures after a paused step equal those of the downloaded trace.json, and stand while paused',
    query: `${LabQuery}`,
    async run(page) {
      await WaitForLayout(page);
      for (const query of ['', '&buffer=3&slices=2-5&policy=random&yield=on']) {
        if (query !== '') {
          await page.goto(page.url().replace(/\?.*/, `?1+0${query}`));
          await WaitForLayout(page);
        }
        await page.keyboard.press('F2');
        await new Promise((resolve) => setTimeout(resolve, 1500));
        await page.click('#pause');
        await StepsDone(page);
        await StepSlices(page, 3);
        await page.click('#step-tick');
        await StepsDone(page);
        const live = await page.evaluate(() => window.tasklabLab.figuresNow());
        // The table follows five times a second.
        await new Promise((resolve) => setTimeout(resolve, 400));
        const table = await page.evaluate(() => document.querySelector('#lab-figures [data-figure=slices] td').textContent);
        const other = JSON.parse(await Download(page, '#download-trace', 'trace.json')).otherData;
        AssertEqual(live, other.figures, `the figures${query}`);
        AssertEqual(other.conditions, await page.evaluate(() => {
          const c = window.tasklabLab.lab.conditions;
          return { buffer: c.buffer, slices: `${c.min}-${c.max}`, policy: c.policy, yield: c.yield ? 'on' : 'off' };
        }), `the conditions${query}`);
        await new Promise((resolve) => setTimeout(resolve, 600));
        AssertEqual(await page.evaluate(() => document.querySelector('#lab-figures [data-figure=slices] td').textContent),
                    table, 'the figures while paused');
        AssertEqual(table, String(live.slices), 'the table');
      }
    },
  },
  {
    name: 'a comparison equals two runs of the trace tool with the same seed, keys and span',
    query: '?1+0&seed=7',
    async run(page) {
      await WaitForLayout(page);
      await page.keyboard.press('F2');
      await new Promise((resolve) => setTimeout(resolve, 800));
      await page.keyboard.press('2');
      await page.select('#compare-span', '30');
      await page.click('[data-preset="yield"]');
      await page.waitForFunction(() => !document.getElementById('compare-results').hidden, { timeout: 60000 });
      const compared = await page.evaluate(() => window.tasklabLab.lab.lastCompare);
      AssertEqual(compared.job.seed, 7, 'the seed');
      AssertEqual(compared.job.seconds, 30, 'the span');
      Assert(/^\d+(\.\d+)?s:F2 \d+(\.\d+)?s:2$/.test(compared.job.keys), `the keys: ${compared.job.keys}`);
      AssertEqual(compared.conditions.map((c) => c.yield), [false, true], 'yield off against on');
      compared.conditions.forEach((c, i) => {
        const tool = TraceTool(['--seed', '7', '--seconds', '30', '--keys', compared.job.keys, '--args', '1 0',
                                '--lang', 'ru', ...ConditionArgs(c)]);
        const { figures, conditions } = tool.json.otherData;
        AssertEqual(compared.results[i].figures, { conditions, figures }, `run ${i}'s figures`);
        Assert(compared.results[i].svg === tool.svg, `run ${i}'s timeline.svg differs from the tool's`);
        Assert(compared.results[i].summary === tool.summary, `run ${i}'s summary differs from the tool's`);
      });
      const table = await page.evaluate(() => Array.from(document.querySelectorAll('#compare-figures tbody tr'),
                                                         (tr) => [tr.dataset.figure, tr.cells[1].textContent, tr.cells[2].textContent]));
      const waited = table.find((row) => row[0] === 'waitedOut');
      AssertEqual(waited.slice(1), compared.results.map((r) => String(r.figures.figures.endings.waitedOut)),
                  'the table side by side');
      const images = await page.evaluate(() => ['a', 'b'].map((s) => document.getElementById(`compare-svg-${s}`).naturalWidth));
      AssertEqual(images, [1600, 1600], 'both timelines drawn');
    },
  },
  {
    name: 'a prediction is marked right exactly when the slice ends as answered, the count likewise',
    query: '?1+0&paused=1&buffer=4&seed=3',
    async run(page) {
      await WaitForLayout(page);
      await page.click('#predict');
      const answers = ['out', 'full', 'empty', 'stopped'];
      const seen = new Set();
      for (let i = 0; i < 24; ++i) {
        if (i === 10 || i === 18) {
          // Taken at the next step: stopped slices and a full buffer, then a draining one.
          await page.focus('#screen');
          await page.keyboard.press('F2');
        }
        await page.waitForFunction(() => window.tasklabLab.predict.asked !== null &&
                                         document.getElementById('predict-check').getAttribute('aria-disabled') === 'false', { timeout: 10000 });
        const asked = await page.evaluate(() => {
          const s = window.tasklabLab.predict.asked;
          return { thread: s.thread, given: s.given, count: window.tasklab.module.HEAP32[(window.tasklab.module._tasklab_lesson_state() >> 2) + 15] };
        });
        const answer = answers[i % 4];
        const guess = (asked.count + (i % 3)) % 5;
        await page.click(`input[name="predict-answer"][value="${answer}"]`);
        await page.$eval('#predict-count', (input, v) => { input.value = String(v); }, guess);
        const before = await page.evaluate(() => window.tasklabLesson.run.slices.length);
        await page.click('#predict-check');
        await page.waitForFunction((n) => window.tasklabLab.predict.answered === n, { timeout: 10000 }, i + 1);
        const result = await page.evaluate((n) => {
          const slices = window.tasklabLesson.run.slices;
          const ended = slices[n - 1];
          const r = document.getElementById('predict-result');
          return { ending: ended.ending, thread: ended.thread, given: ended.given, right: r.dataset.right,
                   countRight: r.dataset.countRight, actual: r.dataset.actual, text: r.textContent,
                   count: window.tasklab.module.HEAP32[(window.tasklab.module._tasklab_lesson_state() >> 2) + 15] };
        }, before);
        AssertEqual([result.thread, result.given], [asked.thread, asked.given], `slice ${i}: the slice asked about`);
        const actual = ['out', 'full', 'empty', 'stopped', 'end'][result.ending];
        AssertEqual(result.actual, actual, `slice ${i}: its end`);
        AssertEqual(result.right, String(answer === actual), `slice ${i}: the mark for "${answer}"`);
        AssertEqual(result.countRight, String(guess === result.count), `slice ${i}: the count's mark`);
        Assert(result.text.length > 20 && !result.text.includes('\n'), `slice ${i}: the explanation "${result.text}"`);
        // A slice that ran out is told as a whole slice, not as "all 1 tick".
        Assert(!/все 1 такт|all 1 tick\b/.test(result.text), `slice ${i}: the explanation "${result.text}"`);
        seen.add(actual);
      }
      Assert(seen.has('out') && seen.has('stopped') && (seen.has('full') || seen.has('empty')),
             `the slices asked about ended in several ways: ${[...seen]}`);
      const score = await page.evaluate(() => document.getElementById('predict-score').textContent);
      Assert(/^Счёт: конец угадан \d+ из 24, число в буфере \d+ из 24\.$/.test(score), `the score: "${score}"`);
    },
  },
  {
    name: 'the lab, its figures, the comparison and the prediction fit 1024x768 and a phone both ways, in English too',
    async run(page) {
      for (const [width, height, mobile] of [[1024, 768, false], [390, 844, true], [844, 390, true]]) {
        await page.setViewport({ width, height, isMobile: mobile, hasTouch: mobile, deviceScaleFactor: mobile ? 3 : 1 });
        await page.goto(page.url().replace(/\?.*/, `?1+0&lang=en&buffer=1`));
        await WaitForLayout(page);
        await page.select('#compare-span', '10');
        await page.click('[data-preset="buffer"]');
        await page.waitForFunction(() => !document.getElementById('compare-results').hidden, { timeout: 60000 });
        await page.click('#predict');
        await page.waitForFunction(() => window.tasklabLab.predict.asked !== null &&
                                         document.getElementById('predict-check').getAttribute('aria-disabled') === 'false', { timeout: 10000 });
        await FitsTheWidth(page, `${width}x${height}`);
        const words = await page.evaluate(() => [document.getElementById('lab').querySelector('h2').textContent,
                                                 document.getElementById('predict-question').textContent]);
        AssertEqual(words[0], 'Lab: the conditions of the run', `${width}x${height}: the lab's heading`);
        Assert(/^A slice to the (search|output) thread, \d+ ticks?\. How will it end\?$/.test(words[1]),
               `${width}x${height}: the question "${words[1]}"`);
        // Every control can be reached by keyboard alone: Tab lands on each in turn.
        const reachable = await page.evaluate(() => Array.from(document.querySelectorAll('#lab select, #lab button, #compare button, #predict'))
          .every((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0));
        Assert(reachable, `${width}x${height}: a control cannot be reached`);
      }
    },
  },
];

const { server, url } = await Serve(webDir);
const { browser, close } = await Launch(puppeteer, chromium);
let failed = 0;
for (const test of Cases) {
  const passed = await RunCase(test, {
    open: () => (test.query === undefined ? OpenRunning(browser, url, '?1+0', null, { viewport: { width: 1024, height: 768 } })
                                          : OpenPage(browser, url, test.query, null, { viewport: { width: 1024, height: 768 } })),
    async run(page) {
      await test.run(page, url);
      Assert(page.problems.length === 0, page.problems.join('; '));
    },
  });
  if (!passed)
    ++failed;
}
await close();
server.close();
Finish(failed, 'lab');
