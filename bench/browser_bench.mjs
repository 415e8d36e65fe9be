// The browser PC's figures, printed as "name: value" lines for run_bench.py: the page's weight
// (every file of the built page, each compressed with gzip as a server would send it), the time
// from the navigation to the first full screen on a slow link (1.6 Mbit/s, 150 ms), the share
// of one core the browser's main thread is busy while the program runs at speed 1 at 1920x1080
// with the lesson beside the screen, and again with the lesson's parts (its panel under the bar,
// and the timeline) left out, how long one drawing of the timeline takes, how late the
// ticks are taken against real time, how soon a key's effect is in video memory, and how soon an
// address with tick=10000 stands there, with the replay's speed in PC seconds a second. Usage:
// node browser_bench.mjs WEB_DIR [SECONDS].

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {
  FindChromium, Launch, LoadPuppeteer, OpenRunning, Serve, SkipExitCode, Sleep, WaitFor, WaitForLayout,
} from '../tests/browser/page_driver.mjs';

const webDir = path.resolve(process.argv[2] || 'build/web');
const seconds = Number(process.argv[3] || 30);

let weight = 0;
for (const name of fs.readdirSync(webDir).sort()) {
  const bytes = zlib.gzipSync(fs.readFileSync(path.join(webDir, name)), { level: 9 }).length;
  console.error(`  ${name}: ${bytes} bytes gzip`);
  weight += bytes;
}
console.log(`page weight gzip KB: ${(weight / 1024).toFixed(1)}`);

const chromium = FindChromium();
const puppeteer = await LoadPuppeteer();
if (chromium === null || puppeteer === null) {
  console.error('browser figures not measured: no Chromium or no puppeteer-core');
  process.exit(SkipExitCode);
}

// The tick record of browser_pc.cpp: ticks taken, ticks merged, then the lateness buckets.
async function TickRecord(page) {
  return page.evaluate(() => {
    const m = window.tasklab.module;
    const at = m._tasklab_tick_record() >> 2;
    const buckets = m._tasklab_lateness_buckets();
    return { taken: m.HEAPU32[at], merged: m.HEAPU32[at + 1], step: m._tasklab_lateness_step_micros(),
             buckets: Array.from(m.HEAPU32.subarray(at + 2, at + 2 + buckets)) };
  });
}

// The lateness below which the share q of the ticks were taken, in ms (a bucket's upper edge).
function Quantile(record, q) {
  const total = record.buckets.reduce((a, b) => a + b, 0);
  let seen = 0;
  for (let i = 0; i < record.buckets.length; ++i) {
    seen += record.buckets[i];
    if (seen >= q * total)
      return (i + 1) * record.step / 1000;
  }
  return record.buckets.length * record.step / 1000;
}

const { server, url } = await Serve(webDir);
const { browser, close } = await Launch(puppeteer, chromium);

// The first full screen (start-up's whole layout drawn on the canvas), from the navigation's start,
// through a link of 1.6 Mbit/s each way with 150 ms of latency, with nothing cached: the median
// of several fresh loads.
const LinkBytesPerSecond = 1.6e6 / 8;
const LinkLatencyMillis = 150;
const firstScreens = [];
for (let i = 0; i < 5; ++i) {
  const context = await browser.createBrowserContext();
  const tab = await context.newPage();
  const session = await tab.createCDPSession();
  await session.send('Network.enable');
  await session.send('Network.setCacheDisabled', { cacheDisabled: true });
  await session.send('Network.emulateNetworkConditions', {
    offline: false, latency: LinkLatencyMillis, downloadThroughput: LinkBytesPerSecond,
    uploadThroughput: LinkBytesPerSecond });
  await tab.setViewport({ width: 1366, height: 768 });
  await tab.goto(`${url}?1+0`);
  await WaitForLayout(tab);
  const first = await WaitFor(() => tab.evaluate(() => window.tasklab.firstFullScreenMillis > 0 &&
                                                       window.tasklab.firstFullScreenMillis), 10000);
  if (first)
    firstScreens.push(first);
  await context.close();
}
firstScreens.sort((a, b) => a - b);
console.error(`  first full screens on the slow link: ${firstScreens.map((t) => t.toFixed(0)).join(', ')} ms`);
if (firstScreens.length > 0)
  console.log(`browser first full screen ms: ${firstScreens[Math.floor(firstScreens.length / 2)].toFixed(0)}`);

// A run's moment from its address: from the navigation to ?...&tick=10000 (9 minutes of PC time)
// standing paused there, replayed from power on as fast as the processor runs, nothing cached but
// the page served on this machine: the median of five fresh loads. And the replay's own speed: PC
// seconds a second, from the module's first instruction to standing there.
const ReplayTicks = 10000;
const replays = [];
const replaySpeeds = [];
for (let i = 0; i < 5; ++i) {
  const context = await browser.createBrowserContext();
  const tab = await context.newPage();
  await tab.setViewport({ width: 1366, height: 768 });
  await tab.goto(`${url}?1+0&seed=4242&tick=${ReplayTicks}`);
  await tab.waitForFunction((n) => window.tasklab.module !== null && window.tasklab.module._tasklab_ticks() === n &&
                                   window.tasklab.module._tasklab_time_state() === 1,
                            { polling: 2, timeout: 30000 }, ReplayTicks);
  const stood = await tab.evaluate(() => ({ at: performance.now(), started: window.tasklab.runStartedMillis,
                                            pcMillis: window.tasklab.module._tasklab_pc_millis() }));
  replays.push(stood.at);
  replaySpeeds.push(stood.pcMillis / (stood.at - stood.started));
  await context.close();
}
const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.error(`  tick ${ReplayTicks} standing after ${replays.map((t) => t.toFixed(0)).join(', ')} ms; ` +
              `replays at ${replaySpeeds.map((v) => v.toFixed(0)).join(', ')} PC s a second`);
console.log(`browser tick 10000 ms: ${median(replays).toFixed(0)}`);
console.log(`browser replay pc seconds a second: ${median(replaySpeeds).toFixed(0)}`);

const page = await OpenRunning(browser, url, '?1+0', null, { viewport: { width: 1920, height: 1080 } });
await page.focus('#screen');
await Sleep(2000);
const session = await page.createCDPSession();
await session.send('Performance.enable');
const metric = async () => {
  const { metrics } = await session.send('Performance.getMetrics');
  const get = (name) => metrics.find((m) => m.name === name).value;
  return { task: get('TaskDuration'), at: get('Timestamp') };
};
const before = await metric();
const ticksBefore = await TickRecord(page);
await Sleep(seconds * 1000);
const after = await metric();
const ticksAfter = await TickRecord(page);
const ticks = {
  taken: ticksAfter.taken - ticksBefore.taken,
  merged: ticksAfter.merged - ticksBefore.merged,
  step: ticksAfter.step,
  buckets: ticksAfter.buckets.map((n, i) => n - ticksBefore.buckets[i]),
};
const busy = (after.task - before.task) / (after.at - before.at) * 100;
const shown = await page.evaluate(async () => {
  const r = await window.tasklab.readBack(0, 0, 1, 1);
  return { frames: r.frames, cells: r.cellsDrawn, snapshots: window.tasklab.screen.snapshots };
});
console.error(`  ${seconds} s: ${ticks.taken} ticks taken, ${ticks.merged} merged; since the start ` +
              `${shown.snapshots} snapshots, ${shown.frames} frames, ${shown.cells} cells drawn`);
console.log(`browser busy percent: ${busy.toFixed(2)}`);
// The same with the lesson's parts left out, as the page's style leaves them out in full screen:
// what the screen, the processor's turns and the lesson's bar cost alone.
await page.evaluate(() => {
  for (const id of ['lesson-more', 'lesson-timeline'])
    document.getElementById(id).style.display = 'none';
});
await Sleep(2000);
const hiddenBefore = await metric();
await Sleep(seconds / 2 * 1000);
const hiddenAfter = await metric();
console.log(`browser busy percent lesson hidden: ${((hiddenAfter.task - hiddenBefore.task) /
  (hiddenAfter.at - hiddenBefore.at) * 100).toFixed(2)}`);
await page.evaluate(() => {
  for (const id of ['lesson-more', 'lesson-timeline'])
    document.getElementById(id).style.display = '';
});
await Sleep(500);

// The lesson's timeline, drawn on each frame in which the PC's time moved: how long a drawing took,
// over the last 512 of them.
const draws = await page.evaluate(() => {
  const t = window.tasklabLesson.timeline;
  return { times: Array.from(t.drawTimes.subarray(0, Math.min(t.draws, t.drawTimes.length))), count: t.draws };
});
draws.times.sort((a, b) => a - b);
const drawP99 = draws.times[Math.max(0, Math.ceil(0.99 * draws.times.length) - 1)] || 0;
console.error(`  the timeline drawn ${draws.count} times in ${seconds + 2} s and more`);
console.log(`browser timeline draw p99 ms: ${drawP99.toFixed(2)}`);
console.log(`browser tick lateness p50 ms: ${Quantile(ticks, 0.5).toFixed(1)}`);
console.log(`browser tick lateness p99 ms: ${Quantile(ticks, 0.99).toFixed(1)}`);
console.log(`browser ticks merged: ${ticks.merged}`);

// A key's way to the screen: a key event on the canvas until the speed indicator in video memory
// shows its new value (keys 4 and 5 in turn, 40 times); the adapter's next frame adds at most one
// frame to it.
const keyLatencies = await page.evaluate(async () => {
  const canvas = document.getElementById('screen');
  const speedTens = () => window.tasklab.videoMemory()[(23 * 80 + 51) * 2];
  const speedUnits = () => window.tasklab.videoMemory()[(23 * 80 + 52) * 2];
  const shown = () => `${speedTens()}:${speedUnits()}`;
  const turn = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(null);
  });
  const out = [];
  for (let i = 0; i < 40; ++i) {
    const code = i % 2 === 0 ? 'Digit4' : 'Digit5';
    const before = shown();
    const t0 = performance.now();
    canvas.dispatchEvent(new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true }));
    canvas.dispatchEvent(new KeyboardEvent('keyup', { code, bubbles: true, cancelable: true }));
    while (shown() === before && performance.now() - t0 < 1000)
      await turn();
    out.push(performance.now() - t0);
    await new Promise((resolve) => setTimeout(resolve, 50 + Math.random() * 60));
  }
  return out;
});
keyLatencies.sort((a, b) => a - b);
const keyP99 = keyLatencies[Math.min(keyLatencies.length - 1, Math.ceil(0.99 * keyLatencies.length) - 1)];
console.log(`browser key to video memory p99 ms: ${keyP99.toFixed(2)}`);
await close();
server.close();
