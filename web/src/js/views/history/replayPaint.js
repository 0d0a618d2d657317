// The replay's painting: the playhead and the shade over the timeline's lanes, the progress
// track, the clock and the slider, each from the replay's moment as it stands.
// createReplayPainter(deps) -> {paintTimeline(withShade), paintProgress(), paintClock(),
//   paintControls(force), paintAll(), forgetLanes(), forgetTrack()}
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, finite, numberOr, text: pageText } = ky.lib;
  const { clockPart, shareOfView } = ky.replayCut;

  // The shade steps this often while playing; the playhead every frame of the mover.
  const SHADE_STEP_MS = 100;
  const KNOB_WIDTH = 9;

  /**
   * The painter of one replay's elements. UI thread only.
   * @param {{els: object, run: function(): {active: boolean, playing: boolean, moment: number},
   *   length: function(): number, timelineCall: function(string, ...*): *, now: function(): number,
   *   onResize: function(): void}} deps the elements of buildReplayBar, the replay as it stands,
   *   the fight's length, a call of the timeline section, the page's clock, and what the replay
   *   does when the lanes change size (before they are painted again)
   * @returns {object} the painter's operations (see the file's head)
   */
  function createReplayPainter({ els, run, length, timelineCall, now, onResize }) {
    const { marks, shade, line, progress, progressFill, progressKnob, clock, slider } = els;
    let lanes = null;
    let trackWidth = null;
    let lastShadeAt = -Infinity;
    let resizeWatch = null;

    function watchResize(scroll) {
      if (typeof ResizeObserver !== 'function') return;
      if (resizeWatch) resizeWatch.disconnect();
      resizeWatch = new ResizeObserver(() => {
        lanes = null;
        trackWidth = null;
        onResize();
        if (run().active) paintTimeline(true);
      });
      resizeWatch.observe(scroll);
    }

    function placeMarks() {
      const scroll = timelineCall('lanesElement');
      if (!scroll || typeof scroll.querySelector !== 'function') return null;
      const host = scroll.querySelector('.ftlLanes') || scroll;
      if (marks.parentNode !== host) {
        host.append(marks);
        lanes = null;
        watchResize(scroll);
      }
      return scroll;
    }

    function readLanes(scroll) {
      if (lanes) return lanes;
      const metrics = timelineCall('metrics');
      const gutter = isPlainObject(metrics) ? numberOr(metrics.gutter, 0) : 0;
      const right = isPlainObject(metrics) ? numberOr(metrics.right, 0) : 0;
      lanes = { left: gutter, width: Math.max(0, scroll.clientWidth - gutter - right) };
      marks.style.left = lanes.left + 'px';
      marks.style.width = lanes.width + 'px';
      return lanes;
    }

    function paintTimeline(withShade) {
      const scroll = placeMarks();
      if (!scroll) return;
      const { active, playing, moment } = run();
      if (!active) {
        marks.hidden = true;
        return;
      }
      marks.hidden = false;
      const box = readLanes(scroll);
      const viewed = timelineCall('currentView');
      const view = isPlainObject(viewed) && finite(viewed.from) && finite(viewed.to) ? viewed : { from: 0, to: length() };
      const share = shareOfView(moment, view);
      line.hidden = share < 0 || share > 1;
      line.style.transform = 'translateX(' + (share * box.width).toFixed(1) + 'px)';
      const at = now();
      if (withShade || !playing || at - lastShadeAt >= SHADE_STEP_MS) {
        lastShadeAt = at;
        shade.style.transform = 'translateX(' + (Math.min(1, Math.max(0, share)) * box.width).toFixed(1) + 'px)';
      }
    }

    function paintProgress() {
      const total = length();
      const share = total > 0 ? Math.min(1, Math.max(0, run().moment / total)) : 0;
      if (trackWidth === null) trackWidth = progress.clientWidth;
      progressFill.style.transform = 'scaleX(' + share.toFixed(4) + ')';
      progressKnob.style.transform = 'translateX(' + (share * Math.max(0, trackWidth - KNOB_WIDTH)).toFixed(1) + 'px)';
    }

    function paintClock() {
      const total = length();
      const { active, moment } = run();
      const at = active ? moment : total;
      const text = clockPart(at) + ' / ' + clockPart(total);
      if (clock.textContent !== text) {
        clock.textContent = text;
        slider.setAttribute('aria-valuetext', pageText('details.replay.positionText', '{at} of {total}', { at: clockPart(at), total: clockPart(total) }));
      }
    }

    // The slider is not written while playing.
    function paintControls(force) {
      paintClock();
      const { active, playing, moment } = run();
      if (playing && !force) return;
      const total = Math.max(0, Math.round(length()));
      if (slider.max !== String(total)) slider.max = String(total);
      const value = String(Math.round(active ? moment : total));
      if (slider.value !== value) slider.value = value;
    }

    function paintAll() {
      paintTimeline(true);
      paintControls(false);
      paintProgress();
    }

    return {
      paintTimeline,
      paintProgress,
      paintClock,
      paintControls,
      paintAll,
      /** The lanes are measured again at the next paint (the view moved, the chart was redrawn). */
      forgetLanes() {
        lanes = null;
      },
      /** The progress track is measured again at the next paint. */
      forgetTrack() {
        trackWidth = null;
      },
    };
  }

  ky.replayPaint = Object.freeze({ createReplayPainter });
})();
