import path from 'node:path';
import { BrowserOrSkip, Launch, OpenPage, ReadScreen, Serve, Sleep, WaitFor, WaitForLayout } from './page_driver.mjs';
const { chromium, puppeteer } = await BrowserOrSkip();
const { server, url } = await Serve(path.resolve(process.argv[2]));
const { browser, close } = await Launch(puppeteer, chromium);
const stands = (page) => page.waitForFunction(() => window.tasklab.module && window.tasklab.module._tasklab_time_state() === 1 && window.tasklabLesson).then(() => page.evaluate(() => window.tasklabLesson.refresh()));
const show = async (page, what) => {
  await stands(page);
  const s = await ReadScreen(page);
  console.log(what, JSON.stringify(await page.evaluate(() => [document.getElementById('tick-detail').textContent,
    Array.from(document.querySelectorAll('#decision-log li')).slice(0, 3).map((l) => l.textContent),
    Array.from(document.querySelectorAll('#buffer li')).map((l) => l.textContent).join(' ')])), '|', s.text(3, 30, 55), '|', s.text(4, 30, 55));
};
for (const q of process.argv.slice(3)) {
  const [query, ...steps] = q.split(' ');
  const page = await OpenPage(browser, url, query);
  await WaitForLayout(page);
  await show(page, 'start');
  for (const st of steps) { await page.click('#' + st); await show(page, st); }
  await page.close();
}
await close(); server.close();
