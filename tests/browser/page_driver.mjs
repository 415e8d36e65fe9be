// What the browser PC's tests and benchmark share: a static server for the built page on the
// loopback address, headless Chromium driven by puppeteer-core, and reading the page's screen.

import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

export const SkipExitCode = 77;

// puppeteer-core as installed beside this file (npm ci here), or null.
export async function LoadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch {
    return null;
  }
}

// Chromium from a setting or on the PATH; null where there is none.
export function FindChromium() {
  if (process.env.CHROMIUM)
    return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// Chromium and puppeteer-core for a test, or the test ends as skipped (exit 77), saying which is
// missing and how to get it. Resolves to { chromium, puppeteer }.
export async function BrowserOrSkip() {
  const chromium = FindChromium();
  if (chromium === null) {
    console.log('SKIP: no Chromium on the PATH (Debian: apt-get install chromium)');
    process.exit(SkipExitCode);
  }
  const puppeteer = await LoadPuppeteer();
  if (puppeteer === null) {
    console.log('SKIP: puppeteer-core is not installed (npm ci in tests/browser)');
    process.exit(SkipExitCode);
  }
  return { chromium, puppeteer };
}

const ContentTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.bin': 'application/octet-stream', '.txt': 'text/plain; charset=utf-8',
  '.png': 'image/png', '.svg': 'image/svg+xml',
};

// Serves the files of dir on 127.0.0.1 at a free port, compressed with gzip where the browser
// accepts it, as a web server does; resolves to { server, url }. requests, when given, is told of
// each request's path as it comes.
export function Serve(dir, requests = null) {
  const compressed = new Map();
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : path.normalize(name));
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    if (requests !== null)
      requests(name);
    const headers = { 'Content-Type': ContentTypes[path.extname(file)] || 'text/plain',
                      'Cache-Control': 'no-cache' };
    if (!/\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
      response.writeHead(200, headers);
      fs.createReadStream(file).pipe(response);
      return;
    }
    const stamp = fs.statSync(file).mtimeMs;
    let entry = compressed.get(file);
    if (entry === undefined || entry.stamp !== stamp) {
      entry = { stamp, bytes: zlib.gzipSync(fs.readFileSync(file), { level: 9 }) };
      compressed.set(file, entry);
    }
    response.writeHead(200, { ...headers, 'Content-Encoding': 'gzip',
                              'Content-Length': entry.bytes.length });
    response.end(entry.bytes);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

// Firefox ESR from a setting or Debian's place; null where there is none.
export function FindFirefox() {
  const candidate = process.env.FIREFOX || '/usr/bin/firefox-esr';
  try {
    fs.accessSync(candidate, fs.constants.X_OK);
    return candidate;
  } catch {
    return null;
  }
}

// Headless Firefox through WebDriver BiDi, with a profile of its own that puppeteer makes.
export async function LaunchFirefox(puppeteer, executablePath) {
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath, headless: true });
  return { browser, close: () => browser.close() };
}

// Headless Chromium with a fresh profile and no traffic of its own. The sandbox is turned off
// only for root, where Chromium will not start with it. Unless throttled, the page keeps its timers
// in the background too, so a busy machine cannot stop the clock; throttled, a hidden tab gets
// what a browser gives it as a rule (one timer a second).
export async function Launch(puppeteer, executablePath, { throttled = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tasklab-chromium-'));
  const args = [
    '--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-default-apps', '--disable-extensions', `--user-data-dir=${profile}`,
  ];
  const background = ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                      '--disable-backgrounding-occluded-windows'];
  if (!throttled)
    args.push(...background);
  if (process.getuid?.() === 0)
    args.push('--no-sandbox');
  const ignoreDefaultArgs = ['--headless', ...(throttled ? background : [])];
  const browser = await puppeteer.launch({ executablePath, headless: true, args, ignoreDefaultArgs });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Code page 866 for the texts the tests read: ASCII, the Cyrillic letters, the others as '?'.
export function Cp866Char(byte) {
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
  return byte === 0 ? ' ' : '?';
}

// The screen as the module's video memory holds it: { chars, attrs } of 80x25 cells.
export async function ReadScreen(page) {
  const bytes = await page.evaluate(() => Array.from(window.tasklab.videoMemory()));
  return ScreenFromBytes(bytes);
}

export function ScreenFromBytes(bytes) {
  return {
    bytes,
    char(x, y) { return bytes[((y - 1) * 80 + x - 1) * 2]; },
    attr(x, y) { return bytes[((y - 1) * 80 + x - 1) * 2 + 1]; },
    // Columns x1 to x2 of row y (1-based, inclusive) as text.
    text(y, x1 = 1, x2 = 80) {
      let s = '';
      for (let x = x1; x <= x2; ++x)
        s += Cp866Char(this.char(x, y));
      return s;
    },
  };
}

export function Sleep(millis) {
  return new Promise((resolve) => setTimeout(resolve, millis));
}

// Polls test() until it gives a true value or the time is up; returns the value or null.
export async function WaitFor(test, millis, step = 50) {
  const end = Date.now() + millis;
  for (;;) {
    const value = await test();
    if (value)
      return value;
    if (Date.now() > end)
      return null;
    await Sleep(step);
  }
}

// Opens the page with the query; problems the page reports are collected in page.problems.
// before(page), when given, runs before the page loads (to change what the browser offers);
// viewport is puppeteer's (a phone: isMobile and hasTouch). In a context of its own when fresh,
// which closing the page closes too.
export async function OpenPage(browser, url, query, before = null,
                               { viewport = { width: 1400, height: 1000 }, fresh = false } = {}) {
  const context = fresh ? await browser.createBrowserContext() : null;
  const page = await (context ?? browser).newPage();
  if (context !== null) {
    const closePage = page.close.bind(page);
    page.close = async () => {
      await closePage();
      await context.close();
    };
  }
  if (before !== null)
    await before(page);
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    // The tests' own reading of the canvas draws a hint about readback speed.
    if ((m.type() === 'error' || m.type() === 'warn') && !m.text().includes('willReadFrequently'))
      problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.problems = problems;
  await page.setViewport(viewport);
  await page.goto(url + query);
  return page;
}

// Waits until the program runs and has drawn its layout (the title in row 2).
export async function WaitForLayout(page) {
  const drawn = await WaitFor(async () => {
    const running = await page.evaluate(() => window.tasklab.state === 'running' &&
                                               window.tasklab.module !== null);
    return running && (await ReadScreen(page)).text(2, 25, 57) === 'Процесс работы с простыми числами';
  }, 10000);
  if (!drawn)
    throw new Error(`the program did not draw its layout; ${page.problems.join('; ')}`);
}

export async function OpenRunning(browser, url, query = '?1+0', before = null, options = {}) {
  const page = await OpenPage(browser, url, query, before, options);
  await WaitForLayout(page);
  return page;
}

// The tests' checks: a failed one throws with what was wanted. AssertEqual compares as JSON and
// names where the two first differ, which a long screen or list needs.
export function Assert(condition, what) {
  if (!condition)
    throw new Error(what);
}

export function AssertEqual(got, want, what) {
  const g = JSON.stringify(got);
  const w = JSON.stringify(want);
  if (g === w)
    return;
  if (g === undefined || w === undefined || g.length + w.length < 240)
    throw new Error(`${what}: got ${g}, want ${w}`);
  let at = 0;
  while (at < g.length && g[at] === w[at])
    ++at;
  throw new Error(`${what}: differ from character ${at}: got ...${g.slice(Math.max(0, at - 80), at + 120)}, ` +
                  `want ...${w.slice(Math.max(0, at - 80), at + 120)}`);
}

// Runs in the page: what of the lesson its box cuts off, a word too wide or, in a box of a fixed
// size, a line too many (not the few pixels a face's ascent may reach past the line), each said
// with the first textLength characters of its text. Text kept for screen readers alone is clipped
// on purpose. page.evaluate(LessonClipped, n), or its source made a function in the page's own.
export function LessonClipped(textLength) {
  const out = [];
  for (const e of document.querySelectorAll('#lesson *, #lesson-timeline *')) {
    if (e.clientWidth === 0 || e.closest('#decision-log, .screen-reader') !== null)
      continue;
    const style = getComputedStyle(e);
    const contained = style.contain.includes('paint') || style.contain === 'strict';
    const slack = Math.max(1, 0.15 * parseFloat(style.fontSize));
    if (e.scrollWidth > e.clientWidth + 1 || (contained && e.scrollHeight > e.clientHeight + slack))
      out.push(`${e.id || e.className || e.tagName} "${e.textContent.trim().slice(0, textLength)}" ` +
               `${e.scrollWidth}x${e.scrollHeight} in ${e.clientWidth}x${e.clientHeight}`);
  }
  return out;
}

// Clicks a download button and gives the file's text, as the browser saved it.
export async function Download(page, button, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tasklab-download-'));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.click(button);
    const file = path.join(dir, name);
    const done = await WaitFor(() => fs.existsSync(file) && fs.statSync(file).size > 0 &&
                                     !fs.readdirSync(dir).some((f) => f.endsWith('.crdownload')), 30000);
    Assert(done, `${name} was downloaded`);
    return fs.readFileSync(file, 'utf8');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The slices of a trace.json, complete events and (those of no time) instants, in the order
// written: { thread (0 search, 1 output), ts, dur, ending, given (at the start), givenAtEnd, run }.
export function TraceSlices(json) {
  return JSON.parse(json).traceEvents.filter((e) => (e.ph === 'X' || e.ph === 'i') && e.cat === 'slice')
    .map((e) => ({ thread: e.tid - 1, ts: e.ts, dur: e.dur || 0, ending: e.name,
                   given: e.args['ticks given at start'], givenAtEnd: e.args['ticks given at end'],
                   run: e.args['ticks run'] }));
}

// Runs one case of a test file, unless TASKLAB_CASE names others: on the page open() gives (null
// where the case opens its own), closed after it; says ok with its time and the note run() gives,
// or FAIL with what went wrong. Resolves to false only where it failed.
export async function RunCase(test, { label = '', open = async () => null, run }) {
  const only = process.env.TASKLAB_CASE;
  if (only && !test.name.includes(only))
    return true;
  const started = Date.now();
  let page = null;
  try {
    page = await open();
    const note = await run(page);
    console.log(`ok   ${label}${test.name} (${Date.now() - started} ms${note ? `; ${note}` : ''})`);
    return true;
  } catch (error) {
    console.log(`FAIL ${label}${test.name}: ${error.message}`);
    return false;
  } finally {
    if (page !== null)
      await page.close();
  }
}

// The test file's last line, and its exit: 0 where no case failed.
export function Finish(failed, what) {
  console.log(failed === 0 ? `all ${what} tests passed` : `${failed} ${what} test(s) failed`);
  process.exit(failed === 0 ? 0 : 1);
}
