// The page for everyone, in headless Chromium: read from the back of the room (the large mode),
// on a phone held sideways, from the keyboard alone, by ear (the accessibility tree, the live
// regions), in one language a page, and the lesson's timeline read closely. Usage: node
// access_test.mjs WEB_DIR. Exits 77 (skipped) where there is no Chromium or no puppeteer-core.

import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import {
  Assert, AssertEqual, BrowserOrSkip, FindFirefox, Finish, Launch, LaunchFirefox, LessonClipped, OpenPage,
  OpenRunning, ReadScreen, RunCase, Serve, Sleep, WaitFor, WaitForLayout,
} from './page_driver.mjs';

const webDir = path.resolve(process.argv[2] || 'build/web');
const { chromium, puppeteer } = await BrowserOrSkip();

const Phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const PhoneLandscape = { ...Phone, width: 844, height: 390 };

async function Pause(page) {
  await page.evaluate(() => document.getElementById('pause').click());
  await page.waitForFunction(() => window.tasklab.module._tasklab_time_state() === 1, { timeout: 5000 });
}

async function StepsDone(page) {
  await page.waitForFunction(() => window.tasklab.module._tasklab_time_state() === 1 &&
                                   !window.tasklabLesson.control.stepping, { timeout: 15000 });
  await page.evaluate(() => window.tasklabLesson.refresh());
}

const SliceCount = (page) => page.evaluate(() => window.tasklabLesson.run.sliceCount);
const OutputLabel = async (page) => (await ReadScreen(page)).text(4, 40, 50);

// The texts of the lesson as the browser lays them out: every element with text of its own that
// takes room, with its font size, its colour and the colour it stands on.
function LessonTexts(page) {
  return page.evaluate(() => {
    const out = [];
    const parse = (c) => (c.match(/[\d.]+/g) || []).map(Number);
    const ground = (e) => {
      for (let at = e; at !== null; at = at.parentElement) {
        const [r, g, b, a = 1] = parse(getComputedStyle(at).backgroundColor);
        if (a > 0.5)
          return [r, g, b];
      }
      return [0, 0, 0];
    };
    for (const root of [document.getElementById('lesson'), document.getElementById('lesson-timeline')]) {
      for (const e of [root, ...root.querySelectorAll('*')]) {
        const own = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
        const style = getComputedStyle(e, null);
        // A buffer slot's marks under it: shown or hidden, their words in data-print and data-store.
        const marks = ['::before', '::after'].map((at) => [at, getComputedStyle(e, at)]).filter(([, pseudo]) =>
          pseudo.content && pseudo.content !== 'none' && pseudo.content !== '""' &&
          pseudo.visibility !== 'hidden' && ((e.dataset.print || '') !== '' || (e.dataset.store || '') !== ''));
        if ((!own && marks.length === 0) || e.getClientRects().length === 0 || style.visibility === 'hidden')
          continue;
        const what = `${e.id || e.className || e.tagName} "${e.textContent.trim().slice(0, 30)}"`;
        if (own)
          out.push({ what, size: parseFloat(style.fontSize), colour: parse(style.color), ground: ground(e) });
        for (const [at, pseudo] of marks)
          out.push({ what: `${what}${at}`, size: parseFloat(pseudo.fontSize), colour: parse(pseudo.color),
                     ground: ground(e.parentElement) });
      }
    }
    return out;
  });
}

// WCAG's contrast ratio of two sRGB colours.
function Contrast(a, b) {
  const lum = ([r, g, b2]) => {
    const c = [r, g, b2].map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Which of the rectangles of the given elements (and everything in them) lie over the rectangle r.
function Over(page, selectors, r) {
  return page.evaluate((sel, box) => {
    const over = [];
    for (const e of document.querySelectorAll(sel)) {
      const k = e.getBoundingClientRect();
      if (k.width > 0 && k.height > 0 && k.left < box.right - 0.5 && k.right > box.left + 0.5 &&
          k.top < box.bottom - 0.5 && k.bottom > box.top + 0.5)
        over.push(`${e.id || e.tagName} ${JSON.stringify(k.toJSON())}`);
    }
    return over;
  }, selectors, r);
}

function Rect(page, selector) {
  return page.evaluate((s) => document.querySelector(s).getBoundingClientRect().toJSON(), selector);
}

function InView(r, viewport) {
  return r.width > 0 && r.left >= -0.5 && r.top >= -0.5 && r.right <= viewport.width + 0.5 &&
         r.bottom <= viewport.height + 0.5;
}

// Every text node and every text for assistive technology (labels, value texts) on the page, with
// the language of the element it stands in.
function PageTexts(page) {
  return page.evaluate(() => {
    const out = [];
    const lang = (e) => (e.closest('[lang]') || document.documentElement).getAttribute('lang');
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n !== null; n = walker.nextNode()) {
      const e = n.parentElement;
      if (n.textContent.trim() !== '' && !['SCRIPT', 'STYLE'].includes(e.tagName))
        out.push({ text: n.textContent, lang: lang(e), kbd: e.closest('kbd') !== null, where: e.id || e.tagName,
                   pc: e.closest('.pc-text') !== null });
    }
    for (const e of document.body.querySelectorAll('[aria-label], [aria-valuetext], [title], [placeholder], [data-print], [data-store]')) {
      for (const name of ['aria-label', 'aria-valuetext', 'title', 'placeholder', 'data-print', 'data-store']) {
        const v = e.getAttribute(name);
        if (v)
          out.push({ text: v, lang: lang(e), kbd: false, where: `${e.id || e.tagName}[${name}]` });
      }
    }
    return out;
  });
}

const Cases = [
  {
    name: 'large mode at 1024x768 and 1920x1080: every word of the lesson at least 2.5 % of the window, the last three decisions in view',
    query: null,
    async run(browser, url) {
      for (const viewport of [{ width: 1024, height: 768 }, { width: 1920, height: 1080 }]) {
        const what = `${viewport.width}x${viewport.height}`;
        const page = await OpenRunning(browser, url, '?1+0&large=1', null, { viewport, fresh: true });
        try {
          await Sleep(1500);
          await Pause(page);
          await Sleep(300);
          const least = 0.025 * viewport.height;
          const texts = await LessonTexts(page);
          const small = texts.filter((t) => t.size < least - 0.01);
          Assert(small.length === 0, `${what}: under ${least} px: ${small.map((t) => `${t.what} ${t.size}`).join('; ')}`);
          const canvas = await page.evaluate(() => window.tasklabLesson.timeline.geometry);
          Assert(canvas.font >= least && canvas.axisFont >= least, `${what}: the timeline's words ${canvas.font}, ${canvas.axisFont} px`);
          const recent = await page.evaluate(() => ({
            shown: Array.from(document.querySelectorAll('#recent-decisions li'), (li) => ({ text: li.textContent, rect: li.getBoundingClientRect().toJSON() })),
            newest: Array.from(document.querySelectorAll('#decision-log li')).slice(0, 3).map((li) => li.textContent),
            scroll: [window.scrollX, window.scrollY],
          }));
          AssertEqual(recent.scroll, [0, 0], `${what}: not scrolled`);
          AssertEqual(recent.shown.map((r) => r.text), recent.newest, `${what}: the bar's three decisions`);
          for (const r of recent.shown)
            Assert(InView(r.rect, viewport), `${what}: "${r.text}" at ${JSON.stringify(r.rect)} not in view`);
          // Nothing of the lesson cut off by its box: a word too wide, a line too many.
          const clipped = await page.evaluate(LessonClipped, 30);
          Assert(clipped.length === 0, `${what}: clipped: ${clipped.join('; ')}`);
          // The screen keeps at least the PC's own pixels, and nothing lies over it.
          const screen = await Rect(page, '#screen');
          Assert(screen.width >= 720 && InView(screen, viewport), `${what}: the screen ${JSON.stringify(screen)}`);
          const over = await Over(page, '#lesson-bar, #lesson-bar *, #start, #start *', screen);
          Assert(over.length === 0, `${what}: over the screen: ${over.join('; ')}`);
          // The button leaves the large mode, and the address with it.
          await page.click('#large');
          AssertEqual(await page.evaluate(() => [document.getElementById('app').classList.contains('large'),
                                                 window.location.search]), [false, '?1+0'], `${what}: after the button`);
          Assert(page.problems.length === 0, page.problems.join('; '));
        } finally {
          await page.close();
        }
      }
    },
  },
  {
    name: 'without the large mode no text of the lesson is under 14 px nor under 4.5:1 against its ground',
    query: null,
    async run(browser, url) {
      const firefox = (await browser.version()).toLowerCase().includes('firefox');
      for (const viewport of firefox ? [{ width: 1024, height: 768 }] : [{ width: 1024, height: 768 }, Phone]) {
        const what = `${viewport.width}x${viewport.height}`;
        const page = await OpenRunning(browser, url, '?1+0', null, { viewport, fresh: true });
        try {
          await Sleep(1000);
          // Paused: the step buttons can act; then ended: all of them are off, in their grey.
          await Pause(page);
          for (const phase of ['paused', 'ended']) {
            if (phase === 'ended') {
              await page.evaluate(() => document.getElementById('pause').click());
              await page.focus('#screen');
              await page.keyboard.press('Escape');
              Assert(await WaitFor(() => page.evaluate(() => window.tasklab.state === 'ended'), 8000), 'ended');
            }
            const texts = await LessonTexts(page);
            const bad = texts.filter((t) => t.size < 14 || Contrast(t.colour, t.ground) < 4.5);
            Assert(bad.length === 0, `${what} ${phase}: ${bad.map((t) => `${t.what} ${t.size} px ` +
              `${Contrast(t.colour, t.ground).toFixed(2)}:1`).join('; ')}`);
          }
          const geometry = await page.evaluate(() => window.tasklabLesson.timeline.geometry);
          Assert(geometry.font >= 14 && geometry.axisFont >= 14, `the timeline's words ${geometry.font}, ${geometry.axisFont} px`);
        } finally {
          await page.close();
        }
      }
    },
  },
  {
    name: 'a phone held sideways: the bar in view beside the screen; in full screen every row of the screen uncovered',
    chromiumOnly: true,
    query: null,
    async run(browser, url) {
      const page = await OpenRunning(browser, url, '?1+0', null, { viewport: PhoneLandscape, fresh: true });
      try {
        for (const phase of ['in the page', 'in full screen']) {
          if (phase === 'in full screen') {
            await page.tap('#fullscreen');
            Assert(await WaitFor(() => page.evaluate(() => document.fullscreenElement?.id === 'app'), 3000), 'full screen');
          }
          await Sleep(500);
          const screen = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve({
            canvas: document.getElementById('screen').getBoundingClientRect().toJSON(),
            box: document.getElementById('screen-box').getBoundingClientRect().toJSON(),
          }))));
          const { canvas, box } = screen;
          Assert(InView(canvas, PhoneLandscape), `${phase}: the screen at ${JSON.stringify(canvas)}`);
          // All 25 rows: the box shows the whole canvas, and nothing lies over it.
          Assert(box.top <= canvas.top + 0.5 && box.bottom >= canvas.bottom - 0.5 && box.left <= canvas.left + 0.5 &&
                 box.right >= canvas.right - 0.5, `${phase}: the box ${JSON.stringify(box)} cuts the screen ${JSON.stringify(canvas)}`);
          Assert(canvas.height >= 0.6 * PhoneLandscape.height, `${phase}: the screen only ${canvas.height} px high`);
          const over = await Over(page, '#key-row, #key-row *, #start, #start *, #lesson-bar, #lesson-bar *', canvas);
          Assert(over.length === 0, `${phase}: over the screen: ${over.join('; ')}`);
          for (const id of ['#pause', '#step-slice', '#tick-count', '#tick-detail', '#key-row [data-code="F2"]'])
            Assert(InView(await Rect(page, id), PhoneLandscape), `${phase}: ${id} out of view: ${JSON.stringify(await Rect(page, id))}`);
        }
        Assert(page.problems.length === 0, page.problems.join('; '));
      } finally {
        await page.close();
      }
    },
  },
  {
    name: 'from the keyboard: Enter on "До кванта" five times gives five slices, the focus staying; every control of the bar and the page acts again and again',
    async run(page) {
      await Sleep(800);
      await Pause(page);
      await page.focus('#step-slice');
      const before = await SliceCount(page);
      for (let i = 0; i < 5; ++i) {
        await page.keyboard.press('Enter');
        await Sleep(30);
      }
      await StepsDone(page);
      await Sleep(200);
      await StepsDone(page);
      AssertEqual((await SliceCount(page)) - before, 5, 'slices after five Enters');
      AssertEqual(await page.evaluate(() => document.activeElement.id), 'step-slice', 'the focus');
      // Every button of the bar, pressed from the keyboard twice, keeps the focus and acts each time.
      const ids = await page.evaluate(() => Array.from(document.querySelectorAll('#lesson-bar button'), (b) => b.id));
      for (const id of ids) {
        await page.focus(`#${id}`);
        for (let i = 0; i < 2; ++i) {
          await page.keyboard.press('Enter');
          await Sleep(150);
          AssertEqual(await page.evaluate(() => document.activeElement.id), id, `the focus after Enter ${i + 1} on ${id}`);
        }
        await StepsDone(page).catch(() => {});
      }
      const ticks = await page.evaluate(() => window.tasklabLesson.control.paused);
      AssertEqual(ticks, true, 'paused again after pause twice');
      // F2 pressed on a button of the lesson goes to the program.
      await page.focus('#step-tick');
      await page.keyboard.press('F2');
      await page.keyboard.press('Enter');
      await StepsDone(page);
      Assert(await WaitFor(async () => (await OutputLabel(page)) === 'Остановлен ', 3000) ||
             await page.evaluate(() => [...document.querySelectorAll('#decision-log li')].some((li) => li.textContent.includes('клавиша F2'))),
             `F2 on the step button reached the program: ${await OutputLabel(page)}`);
      AssertEqual(await page.evaluate(() => document.activeElement.id), 'step-tick', 'the focus after F2');
      // The page's own controls too: the key row's keys (each Enter one press of the PC's key), the
      // row's toggle, the screen's text.
      await page.evaluate(() => document.getElementById('pause').click());
      // The indicator as a number; the moving symbol may stand on one of its two cells for a while.
      const speed = async () => (await ReadScreen(page)).text(24, 52, 53);
      const start = await WaitFor(async () => {
        const value = Number(await speed());
        return Number.isInteger(value) && value > 0 ? value : null;
      }, 3000);
      Assert(start !== null, `the line's speed on the screen: ${await speed()}`);
      await page.evaluate(() => document.getElementById('keys-toggle').click());
      for (const selector of ['#key-row [data-code="Digit4"]', '#keys-toggle', '#read-screen']) {
        await page.focus(selector);
        for (let i = 0; i < 2; ++i) {
          await page.keyboard.press('Enter');
          await Sleep(150);
          AssertEqual(await page.evaluate((s) => document.activeElement === document.querySelector(s), selector), true,
                      `the focus after Enter ${i + 1} on ${selector}`);
        }
      }
      Assert(await WaitFor(async () => Number(await speed()) === start + 2, 3000),
             `two Enters on the key row's 4: the line's speed ${start} to ${await speed()}`);
    },
  },
  {
    name: 'a click on the timeline or on "Во весь экран" leaves the keys with the screen: F2 reaches the program',
    async run(page) {
      await page.focus('#screen');
      const timeline = await Rect(page, '#timeline');
      await page.mouse.click(timeline.left + timeline.width / 2, timeline.top + timeline.height / 2);
      await page.keyboard.press('F2');
      Assert(await WaitFor(async () => (await OutputLabel(page)) === 'Остановлен ', 5000),
             `F2 after a click on the timeline: ${await OutputLabel(page)}`);
      const state = () => page.evaluate(() => ({ focus: document.activeElement.id,
                                                 dimmed: !document.getElementById('focus-hint').hidden }));
      AssertEqual(await state(), { focus: 'screen', dimmed: false }, 'after the click on the timeline');
      await page.click('#fullscreen');
      Assert(await WaitFor(() => page.evaluate(() => document.fullscreenElement !== null), 3000), 'full screen');
      await Sleep(300);
      await page.keyboard.press('F2');
      Assert(await WaitFor(async () => (await OutputLabel(page)) !== 'Остановлен ', 5000),
             `F2 after a click on "Во весь экран": ${await OutputLabel(page)}`);
      AssertEqual(await state(), { focus: 'screen', dimmed: false }, 'after the click on full screen');
    },
  },
  {
    name: 'by ear: a polite live log tells the newest decision while paused, no live tick counter, the slices by keyboard, the screen\'s text on request',
    chromiumOnly: true,
    async run(page) {
      await Sleep(800);
      const cdp = await page.createCDPSession();
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      const prop = (n, name) => (n.properties || []).find((p) => p.name === name)?.value.value;
      const live = nodes.filter((n) => !n.ignored && prop(n, 'live') && prop(n, 'live') !== 'off');
      const logs = live.filter((n) => n.role?.value === 'log' && prop(n, 'live') === 'polite');
      Assert(logs.length === 1, `a polite live log: ${JSON.stringify(live.map((n) => [n.role?.value, n.name?.value, prop(n, 'live')]))}`);
      const counter = await page.evaluate(() => ['tick-count', 'pc-time'].map((id) => {
        const e = document.getElementById(id);
        return e.tagName !== 'OUTPUT' && e.closest('[aria-live], [role=status], [role=log], output') === null;
      }));
      AssertEqual(counter, [true, true], 'the tick counter and the PC time are not live');
      // Running, the log's live region stands still; paused, each step tells the newest decision.
      const news = () => page.evaluate(() => document.getElementById('decision-news').textContent);
      const running = await news();
      await Sleep(1500);
      AssertEqual(await news(), running, 'the live log while running');
      await Pause(page);
      for (let i = 0; i < 3; ++i) {
        await page.evaluate(() => document.getElementById('step-slice').click());
        await StepsDone(page);
        const newest = await page.evaluate(() => document.querySelector('#decision-log li').textContent);
        AssertEqual(await news(), newest, `the live log after step ${i + 1}`);
      }
      // The timeline, a slider from the keyboard: each slice in turn, told in words.
      await page.focus('#timeline');
      const told = async () => page.evaluate(() => ({ value: document.getElementById('timeline').getAttribute('aria-valuetext'),
                                                      details: document.getElementById('slice-details').textContent,
                                                      chosen: window.tasklabLesson.timeline.selected }));
      const newestSlice = await told();
      Assert(/^Поток (поиска|вывода): квант с такта \d+/.test(newestSlice.value) && newestSlice.value === newestSlice.details,
             `the newest slice told: ${JSON.stringify(newestSlice)}`);
      await page.keyboard.press('ArrowLeft');
      const older = await told();
      AssertEqual(older.chosen, newestSlice.chosen - 1, 'ArrowLeft chooses the slice before');
      Assert(older.value !== '' && older.value === older.details, `the older slice told: ${JSON.stringify(older)}`);
      const role = (await cdp.send('Accessibility.getFullAXTree')).nodes.find((n) => n.role?.value === 'slider');
      Assert(role && role.name.value.includes('Кванты'), 'the timeline is a slider with its name');
      // The screen's 25 rows as text, in Russian, on request.
      await page.click('#read-screen');
      const text = await WaitFor(() => page.evaluate(() => {
        const e = document.getElementById('screen-text');
        return e.textContent !== '' && { rows: e.textContent.split('\n'), lang: e.lang, live: e.getAttribute('aria-live') };
      }), 3000);
      Assert(text && text.rows.length === 25 && text.rows[1].includes('Процесс работы с простыми числами') &&
             text.lang === 'ru' && text.live === 'polite', `the screen's text: ${JSON.stringify(text)}`);
    },
  },
  {
    name: 'one language a page: no Cyrillic outside the PC screen and the language link in English, no Latin word outside names in Russian',
    query: null,
    async run(browser, url) {
      // The names the Russian page writes as they are: the program's, the keys', the files'.
      const Names = new Set(['tasklab', 'Esc', 'Tab', 'Enter', 'Ctrl', 'Alt', 'trace', 'json', 'timeline', 'svg',
                             ...Array.from({ length: 12 }, (_, k) => `F${k + 1}`)]);
      for (const [query, check] of [
        ['?1+0&lang=en', (t) => !/[\u0400-\u04ff]/.test(t.text) || t.lang === 'ru'],
        // (What the program wrote, the screen's text, is the program's: its moving O is a letter.)
        ['?1+0', (t) => t.lang === 'en' || t.kbd || t.pc || (t.text.match(/[A-Za-z][A-Za-z0-9]*/g) || []).every((w) => Names.has(w))],
      ]) {
        const page = await OpenRunning(browser, url, query, null, { fresh: true });
        try {
          await Sleep(1000);
          // The texts that come later: paused, a slice chosen, the screen read, the program ended.
          await Pause(page);
          await page.focus('#timeline');
          await page.click('#read-screen');
          await Sleep(300);
          const during = await PageTexts(page);
          await page.evaluate(() => document.getElementById('pause').click());
          await page.focus('#screen');
          await page.keyboard.press('Escape');
          Assert(await WaitFor(() => page.evaluate(() => window.tasklab.state === 'ended'), 8000), 'ended');
          await page.click('#pause');
          const texts = [...during, ...await PageTexts(page)];
          const bad = texts.filter((t) => !check(t));
          Assert(bad.length === 0, `${query}: ${bad.slice(0, 8).map((t) => `${t.where}: "${t.text.trim().slice(0, 60)}"`).join('; ')}`);
          AssertEqual(await page.evaluate(() => document.documentElement.lang), query.includes('en') ? 'en' : 'ru', 'the page\'s language');
        } finally {
          await page.close();
        }
      }
    },
  },
  {
    name: 'each key line of the log begins with its tick and reads as the trace tool labels the key',
    chromiumOnly: true,
    async run(page) {
      await page.focus('#screen');
      for (const key of ['Digit2', 'Digit2', 'Digit3', 'Digit1', 'F3', 'F3', 'Digit4', 'F2', 'F2'])
        await page.keyboard.press(key);
      await Sleep(1000);
      await Pause(page);
      const lines = await page.evaluate(() => Array.from(document.querySelectorAll('#decision-log li[data-kind=key]'),
                                                         (li) => li.textContent).reverse());
      AssertEqual(lines.length, 9, `key lines: ${lines}`);
      Assert(lines.every((l) => /^такт \d+: клавиша /.test(l)), `each begins with its tick: ${lines.join(' | ')}`);
      AssertEqual(lines.map((l) => l.replace(/^такт \d+: клавиша /, '')),
                  ['2: поиск +1 → 1 доп. такт', '2: поиск +1 → 2 доп. такта', '3: поиск −1 → 1 доп. такт',
                   '1: вывод на нижней границе 0', 'F3: бегущая строка выключена', 'F3: бегущая строка включена',
                   '4: скорость строки +1 → 13', 'F2: вывод остановлен', 'F2: вывод запущен'], 'the key lines');
      // timeline.svg labels its keys with the same words.
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tasklab-download-'));
      try {
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
        await page.click('#download-svg');
        const file = path.join(dir, 'timeline.svg');
        Assert(await WaitFor(() => fs.existsSync(file) && fs.statSync(file).size > 0, 10000), 'timeline.svg downloaded');
        const svg = fs.readFileSync(file, 'utf8');
        for (const line of lines) {
          const label = line.replace(/^такт \d+: клавиша /, '');
          Assert(svg.includes(`>${label}<`), `timeline.svg labels a key "${label}"`);
        }
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'the live timeline: ticks on the axis, key labels apart, the give-up marks, a click on a stack lists it all',
    query: '?1+0&speed=0.25',
    async run(page) {
      await WaitForLayout(page);
      await Sleep(800);
      const g0 = await page.evaluate(() => window.tasklabLesson.timeline.geometry);
      Assert(g0.tickWidth >= 12, `at 1/4 a tick is ${g0.tickWidth.toFixed(1)} px wide`);
      await page.select('#speed', '1');
      await page.focus('#screen');
      // Keys close together: their labels in two rows, none over another.
      for (const key of ['Digit2', 'Digit3', 'Digit2', 'Digit3', 'Digit2', 'Digit3'])
        await page.keyboard.press(key);
      // The output thread stopped: the buffer fills and the search thread gives its slices up at once.
      await page.keyboard.press('F2');
      const g = await WaitFor(() => page.evaluate(() => {
        const t = window.tasklabLesson.timeline.geometry;
        const stack = t.hits.filter((h) => h.slice.thread === 0 && h.slice.ending === 1);
        const same = stack.filter((h) => stack.filter((o) => Math.abs(o.x1 - h.x1) < 0.5).length >= 2);
        return same.length > 0 && t.marks.length > 0 ? { ...t, stackAt: same[same.length - 1] } : null;
      }), 15000);
      Assert(g, 'a stack of slices given up, and their marks');
      Assert(g.axisLabels.length >= 3, `tick numbers on the axis: ${JSON.stringify(g.axisLabels)}`);
      for (const row of [0, 1]) {
        const labels = g.labels.filter((l) => l.row === row).sort((a, b) => a.x1 - b.x1);
        for (let i = 1; i < labels.length; ++i)
          Assert(labels[i].x1 >= labels[i - 1].x2, `key labels overlap: ${JSON.stringify(labels)}`);
      }
      await Pause(page);
      const hit = await page.evaluate(() => {
        const t = window.tasklabLesson.timeline.geometry;
        const stack = t.hits.filter((h) => h.slice.thread === 0 && h.slice.ending === 1);
        const last = stack.filter((h) => stack.filter((o) => Math.abs(o.x1 - h.x1) < 0.5).length >= 2).pop();
        const box = window.tasklabLesson.timeline.canvas.getBoundingClientRect();
        return { x: box.left + (last.x1 + last.x2) / 2, y: box.top + (last.y1 + last.y2) / 2,
                 count: stack.filter((o) => Math.abs(o.x1 - last.x1) < 0.5).length };
      });
      await page.mouse.click(hit.x, hit.y);
      const details = await page.evaluate(() => document.getElementById('slice-details').textContent.split('\n'));
      Assert(/^\d+ кванта? здесь|^\d+ квантов здесь/.test(details[0]) && details.length - 1 >= hit.count,
             `the stack of ${hit.count} listed: ${JSON.stringify(details)}`);
    },
  },
  {
    name: 'on a phone: every button and link at least 44 px tall, nothing wider than the window, "Коснитесь" in the hints',
    chromiumOnly: true,
    query: null,
    async run(browser, url) {
      for (const viewport of [Phone, PhoneLandscape]) {
        const what = `${viewport.width}x${viewport.height}`;
        const page = await OpenRunning(browser, url, '?1+0', null, { viewport, fresh: true });
        try {
          await Sleep(500);
          const shown = await page.evaluate(() => ({
            // A check box or a choice is touched by its label; a link is a target too.
            buttons: Array.from(document.querySelectorAll('#app button, #app select, #app input, #app a'))
              .map((b) => (b.type === 'checkbox' || b.type === 'radio' ? b.closest('label') || b : b))
              .filter((b) => b.getClientRects().length > 0)
              .map((b) => ({ id: b.id || b.textContent, height: b.getBoundingClientRect().height })),
            wide: Array.from(document.querySelectorAll('body *')).filter((e) => e.getBoundingClientRect().right > innerWidth + 0.5)
              .map((e) => `${e.id || e.tagName} ${e.getBoundingClientRect().right}`),
            scrollWidth: document.documentElement.scrollWidth,
            hint: document.getElementById('slice-details').textContent,
            focusHint: document.getElementById('focus-hint').textContent,
            edge: document.getElementById('pause').getBoundingClientRect().left,
          }));
          const low = shown.buttons.filter((b) => b.height < 44 - 0.01);
          Assert(low.length === 0, `${what}: buttons and links under 44 px: ${JSON.stringify(low)}`);
          Assert(shown.wide.length === 0 && shown.scrollWidth <= viewport.width, `${what}: wider than the window: ${shown.wide.join('; ')}`);
          Assert(shown.hint.startsWith('Коснитесь') && shown.focusHint.startsWith('коснитесь'), `${what}: ${shown.hint} / ${shown.focusHint}`);
          Assert(shown.edge >= 8, `${what}: the bar ${shown.edge} px from the edge`);
        } finally {
          await page.close();
        }
      }
    },
  },
];

const { server, url } = await Serve(webDir);
let failed = 0;
// TASKLAB_BROWSERS=firefox (or chromium) runs the cases in that browser alone.
const browsers = (process.env.TASKLAB_BROWSERS || 'chromium,firefox').split(',');

// Each case on a page of its own (opened at the case's query, or running at ?1+0), or, with query
// null, on what it opens itself.
async function RunCases(browser, label) {
  for (const test of Cases) {
    if (label !== '' && test.chromiumOnly)
      continue;
    const passed = await RunCase(test, {
      label,
      async open() {
        if (test.query === null)
          return null;
        return test.query === undefined ? OpenRunning(browser, url, '?1+0') : OpenPage(browser, url, test.query);
      },
      async run(page) {
        await (page === null ? test.run(browser, url) : test.run(page, url));
      },
    });
    if (!passed)
      ++failed;
  }
}

if (browsers.includes('chromium')) {
  const { browser, close } = await Launch(puppeteer, chromium);
  await RunCases(browser, '');
  await close();
}
// Firefox ESR, where it is installed: the cases but those of phone emulation and touch, and those
// that read the accessibility tree or the downloads through Chromium's own protocol.
const firefox = FindFirefox();
if (!browsers.includes('firefox')) {
  // not asked for
} else if (firefox === null) {
  console.log('skip the cases in Firefox: no firefox-esr (apt-get install firefox-esr)');
} else {
  const { browser, close } = await LaunchFirefox(puppeteer, firefox);
  await RunCases(browser, '[firefox] ');
  await close();
}
server.close();
Finish(failed, 'access');
