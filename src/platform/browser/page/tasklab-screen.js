// The browser PC's screen on the page: the canvas and the video adapter that draws on it
// (tasklab-adapter.js), which tasklab-page.js hands a snapshot of video memory whenever it has
// changed, and reads back for tests and for the first full screen.
'use strict';

(function () {
  const { VideoBytes } = window.TasklabPrompt;

  // The canvas and the adapter that draws on it: in a worker where the browser can hand the
  // canvas over, else on this thread. The page posts a snapshot of video memory whenever it has
  // changed; until the font is here the latest snapshot waits.
  class Screen {
    constructor(canvasElement) {
      this.canvas = canvasElement;
      this.posted = new Uint8Array(VideoBytes);
      this.postedWords = new Uint32Array(this.posted.buffer);
      this.postedCursor = -1;
      this.worker = null;
      this.local = null;
      this.ready = false;
      this.whenReady = new Promise((resolve) => { this.becameReady = resolve; });
      this.replies = new Map();
      this.nextId = 1;
      this.snapshots = 0;
      // The worker's script is fetched now, beside the module and the font.
      if (typeof this.canvas.transferControlToOffscreen === 'function' &&
          typeof Worker === 'function') {
        this.worker = new Worker('tasklab-adapter.js');
        this.worker.onmessage = (event) => {
          const reply = this.replies.get(event.data.id);
          if (reply !== undefined) {
            this.replies.delete(event.data.id);
            reply(event.data);
          }
        };
      }
    }

    async start(atlas) {
      if (this.worker !== null) {
        const offscreen = this.canvas.transferControlToOffscreen();
        this.worker.postMessage({ kind: 'start', canvas: offscreen, atlas }, [offscreen]);
      } else {
        const adapter = window.TasklabAdapter;
        this.local = new adapter.Display(this.canvas, await adapter.TintedBitmaps(atlas));
      }
      this.ready = true;
      this.becameReady();
      if (this.postedCursor !== -1)
        this.send();
    }

    // Posts a snapshot of video (4,000 bytes, aligned to 4) and the packed cursor if either has
    // changed. The two are compared a 32-bit word at a time.
    update(video, cursor) {
      const words = new Uint32Array(video.buffer, video.byteOffset, VideoBytes / 4);
      let same = cursor === this.postedCursor;
      for (let i = 0; same && i < words.length; ++i)
        same = words[i] === this.postedWords[i];
      if (same)
        return;
      this.posted.set(video);
      this.postedCursor = cursor;
      ++this.snapshots;
      if (this.ready)
        this.send();
    }

    send() {
      if (this.local !== null) {
        this.local.show(this.posted, this.postedCursor);
        return;
      }
      // A copy of the snapshot, handed over to the worker rather than copied again on the way.
      const video = this.posted.slice();
      this.worker.postMessage({ kind: 'show', video, cursor: this.postedCursor }, [video.buffer]);
    }

    // After the next frame: the snapshot the canvas shows and the pixels of a rectangle of it.
    readBack(x, y, width, height) {
      // Asked before the adapter has started (the font still coming, its glyphs being made): once
      // it has.
      if (!this.ready)
        return this.whenReady.then(() => this.readBack(x, y, width, height));
      if (this.local !== null) {
        return new Promise((resolve) => {
          this.local.request();
          requestAnimationFrame(() => resolve(this.local.readBack(x, y, width, height)));
        });
      }
      const id = this.nextId++;
      return new Promise((resolve) => {
        this.replies.set(id, resolve);
        this.worker.postMessage({ kind: 'readBack', id, x, y, width, height });
      });
    }
  }

  window.TasklabScreen = { Screen };
})();
