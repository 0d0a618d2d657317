// The fight timeline's pointer, wheel and keys: the cursor over the lanes, panning a zoomed view
// by dragging the lanes, Ctrl+wheel zoom and sideways wheel panning, the zoom buttons, and the
// scrollbar's thumb, track and arrow keys.
// bindTimelinePointer(elements, deps) listens on the timeline's elements once.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { centreAt, clamp, isFit, keyMove, momentAt, pan, wheelFactor, wheelPixels, zoomAbout } = details.timelineZoom;
  const { timelineTime } = details.timelineChart;

  /**
   * Listens on the timeline's elements. UI thread only.
   * @param {object} elements the elements of buildTimelineElements (lanes, bar, cursorLine,
   *   cursorTag, zoomIn, zoomOut, fitButton, track, thumbBox)
   * @param {{root: Element, metrics: function(): object, durationMs: function(): number,
   *   view: function(): ?{from: number, to: number}, setView: function(?object): void,
   *   hideCursor: function(): void}} deps the timeline's container, its measures, the fight's
   *   length and the zoomed view as they stand, the change of the view and the cursor's hiding
   */
  function bindTimelinePointer(elements, { root, metrics, durationMs, view, setView, hideCursor }) {
    const { lanes, bar, cursorLine, cursorTag, zoomIn, zoomOut, fitButton, track, thumbBox } = elements;

    let press = null;
    let swallowClick = false;

    function lanePoint(event) {
      const box = lanes.getBoundingClientRect();
      return { x: event.clientX - box.left, width: box.width };
    }

    lanes.addEventListener('pointermove', (event) => {
      const m = metrics();
      const length = durationMs();
      if (press) {
        const moved = Math.hypot(event.clientX - press.x, event.clientY - press.y);
        if (!press.panning && moved >= 4) {
          press.panning = true;
          if (typeof lanes.setPointerCapture === 'function') lanes.setPointerCapture(event.pointerId);
        }
        if (press.panning && m.laneWidth > 0) {
          const span = press.view.to - press.view.from;
          setView(pan(press.view, length, (-(event.clientX - press.x) / m.laneWidth) * span));
        }
      }
      const point = lanePoint(event);
      if (!(length > 0) || point.x < m.gutter || point.x > point.width - m.right) {
        hideCursor();
        return;
      }
      cursorLine.style.left = point.x + 'px';
      cursorLine.hidden = false;
      cursorTag.style.left = point.x - m.gutter + 'px';
      cursorTag.textContent = timelineTime(momentAt(view(), length, point.x - m.gutter, m.laneWidth));
      cursorTag.hidden = false;
    });
    lanes.addEventListener('pointerleave', hideCursor);
    lanes.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || isFit(view(), durationMs())) return;
      if (event.target && typeof event.target.closest === 'function' && event.target.closest('button, input, select, textarea, a, [role="button"]')) return;
      press = { x: event.clientX, y: event.clientY, view: clamp(view(), durationMs()), panning: false };
    });
    const endPress = () => {
      if (press && press.panning) swallowClick = true;
      press = null;
    };
    lanes.addEventListener('pointerup', endPress);
    lanes.addEventListener('pointercancel', endPress);
    lanes.addEventListener(
      'click',
      (event) => {
        if (!swallowClick) return;
        swallowClick = false;
        event.stopPropagation();
        event.preventDefault();
      },
      true
    );

    root.addEventListener(
      'wheel',
      (event) => {
        const length = durationMs();
        if (bar.contains(event.target) || !(length > 0)) return;
        const m = metrics();
        if (event.ctrlKey) {
          event.preventDefault();
          const factor = wheelFactor(wheelPixels(event.deltaY, event.deltaMode));
          const moment = momentAt(view(), length, lanePoint(event).x - m.gutter, m.laneWidth);
          setView(zoomAbout(view(), length, factor, moment));
          return;
        }
        if (isFit(view(), length) || m.laneWidth <= 0) return;
        const sideways = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.shiftKey ? event.deltaY || event.deltaX : 0;
        if (!sideways) return;
        event.preventDefault();
        const scale = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? 400 : 1;
        const v = clamp(view(), length);
        setView(pan(v, length, ((sideways * scale) / m.laneWidth) * (v.to - v.from)));
      },
      { passive: false }
    );

    zoomIn.addEventListener('click', () => setView(zoomAbout(view(), durationMs(), 2, null)));
    zoomOut.addEventListener('click', () => setView(zoomAbout(view(), durationMs(), 0.5, null)));
    fitButton.addEventListener('click', () => setView(null));

    let grab = null;
    const trackMoment = (event) => {
      const box = track.getBoundingClientRect();
      return box.width > 0 ? ((event.clientX - box.left) / box.width) * durationMs() : 0;
    };
    track.addEventListener('pointerdown', (event) => {
      const length = durationMs();
      if (event.button !== 0 || !(length > 0)) return;
      event.preventDefault();
      const at = trackMoment(event);
      const v = clamp(view(), length);
      if (event.target === thumbBox) grab = { offset: at - v.from, span: v.to - v.from };
      else {
        grab = { offset: (v.to - v.from) / 2, span: v.to - v.from };
        setView(centreAt(view(), length, at));
      }
      if (typeof track.setPointerCapture === 'function') track.setPointerCapture(event.pointerId);
    });
    track.addEventListener('pointermove', (event) => {
      if (!grab) return;
      const from = trackMoment(event) - grab.offset;
      setView({ from, to: from + grab.span });
    });
    const dropGrab = () => {
      grab = null;
    };
    track.addEventListener('pointerup', dropGrab);
    track.addEventListener('pointercancel', dropGrab);
    track.addEventListener('keydown', (event) => {
      const length = durationMs();
      if (isFit(view(), length)) return;
      const next = keyMove(view(), length, event.key);
      if (!next) return;
      event.preventDefault();
      setView(next);
    });
  }

  details.timelinePointer = Object.freeze({ bindTimelinePointer });
})();
