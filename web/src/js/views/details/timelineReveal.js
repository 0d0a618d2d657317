// The fight timeline's first-show reveal: a chart drawn for a first show stays covered until the
// view starts the reveal, then is uncovered from the left over 750 ms.
// createReveal({win, canvas, reducedMotion, frameLater, cancelFrame}) -> {hold(), start(), end()}
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});

  const REVEAL_MS = 750;
  // A first show whose reveal the view never starts shows its chart after this wait anyway.
  const REVEAL_FALLBACK_MS = 1500;

  function emptyCanvas(canvas) {
    const ctx = canvas.getContext('2d');
    if (ctx) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
    }
  }

  /**
   * The reveal of one chart canvas. UI thread only.
   * @param {{win: Window, canvas: HTMLCanvasElement, reducedMotion: function(): boolean,
   *   frameLater: function(function(): void): number, cancelFrame: function(number): void}} deps
   * @returns {{hold: function(): void, start: function(): void, end: function(): void}} hold()
   *   copies the drawn chart aside and covers it; start() uncovers a held chart (at once under
   *   reduced motion); end() drops a reveal that is held or running
   */
  function createReveal({ win, canvas, reducedMotion, frameLater, cancelFrame }) {
    const doc = canvas.ownerDocument;
    let reveal = null;

    function hold() {
      if (canvas.width === 0 || canvas.height === 0) return;
      const copy = doc.createElement('canvas');
      copy.width = canvas.width;
      copy.height = canvas.height;
      const copyContext = copy.getContext('2d');
      if (!copyContext) return;
      copyContext.drawImage(canvas, 0, 0);
      emptyCanvas(canvas);
      reveal = { copy, started: null, frame: 0, fallback: win.setTimeout(() => start(), REVEAL_FALLBACK_MS) };
    }

    function start() {
      if (!reveal || reveal.started !== null) return;
      win.clearTimeout(reveal.fallback);
      const shown = reveal;
      const paint = (share) => {
        const ctx = canvas.getContext('2d');
        if (!ctx) return;
        const width = Math.max(1, Math.round(shown.copy.width * (1 - (1 - share) ** 3)));
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.drawImage(shown.copy, 0, 0, width, shown.copy.height, 0, 0, width, shown.copy.height);
      };
      if (reducedMotion()) {
        paint(1);
        reveal = null;
        return;
      }
      shown.started = 0;
      // The page's clock, not the frame's time stamp: a frame after a long task may carry the
      // time the display last refreshed.
      const clock = () => (win.performance && typeof win.performance.now === 'function' ? win.performance.now() : Date.now());
      const step = () => {
        if (reveal !== shown) return;
        const now = clock();
        if (!shown.started) shown.started = now;
        const share = Math.min(1, (now - shown.started) / REVEAL_MS);
        paint(share);
        if (share < 1) shown.frame = frameLater(step);
        else reveal = null;
      };
      shown.frame = frameLater(step);
    }

    function end() {
      if (!reveal) return;
      win.clearTimeout(reveal.fallback);
      if (reveal.frame) cancelFrame(reveal.frame);
      reveal = null;
    }

    return { hold, start, end };
  }

  details.timelineReveal = Object.freeze({ createReveal });
})();
