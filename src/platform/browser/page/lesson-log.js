// The lesson's decision log: the dispatcher's decisions in words, newest first, plain text.
'use strict';

(function () {
  const parts = window.tasklabLessonParts;

  // How many of the decisions the page keeps.
  const LogEntries = 400;

  // The page keeps the newest LogEntries decisions. While the PC runs only the newest LogLive of
  // them are on the page (at speed 1 dozens come each second, too fast to read, and every entry
  // on the page is laid out anew when one comes); paused or ended, all that are kept.
  const LogLive = 30;
  const log = {
    list: null,
    items: [],   // { text, kind, slice }, newest last
    pending: 0,  // entries not yet on the page
    total: 0,    // entries logged in this run
  };
  function Log(text, kind, slice) {
    log.items.push({ text, kind, slice });
    ++log.pending;
    ++log.total;
    if (log.items.length > LogEntries + 100)
      log.items.splice(0, 100);
  }

  function LogItem(entry) {
    const item = document.createElement('li');
    item.textContent = entry.text;
    item.dataset.kind = entry.kind;
    if (entry.slice !== null) {
      item.dataset.ts = String(entry.slice.start);
      item.dataset.slice = String(entry.slice.number);
      item.dataset.thread = String(entry.slice.thread);
      item.dataset.given = String(entry.slice.given);
    }
    return item;
  }

  // The new entries go onto the page together, newest first; then as many older ones as there is
  // room for now are added at the end or dropped from it.
  function ShowLog(all) {
    const room = Math.min(all ? LogEntries : LogLive, log.items.length);
    const fresh = Math.min(log.pending, room);
    log.pending = 0;
    if (fresh > 0) {
      const newest = document.createDocumentFragment();
      for (let i = log.items.length - 1; i >= log.items.length - fresh; --i)
        newest.appendChild(LogItem(log.items[i]));
      log.list.insertBefore(newest, log.list.firstChild);
    }
    let shown = log.list.childElementCount;
    if (shown < room) {
      const older = document.createDocumentFragment();
      for (; shown < room; ++shown)
        older.appendChild(LogItem(log.items[log.items.length - 1 - shown]));
      log.list.appendChild(older);
    }
    while (log.list.childElementCount > room)
      log.list.lastChild.remove();
  }

  // A new run: the log empty, on the page too.
  function ClearLog() {
    log.list.textContent = '';
    log.items = [];
    log.pending = 0;
    log.total = 0;
  }

  Object.assign(parts, { log, Log, ShowLog, ClearLog });
})();
