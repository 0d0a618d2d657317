// The fight timeline's zoom maths, no page elements (published as window.ftlZoom), and the
// timeline's shared constants and readers.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { isPlainObject: isRecord, finite: isNumber } = ky.lib;

  // The shortest view a zoom may reach; a shorter fight is always shown whole.
  const FTL_MIN_SPAN_MS = 10000;
  const CANVAS_FONTS = "Bahnschrift, 'Segoe UI', sans-serif";
  const TICK_STEPS_S = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200];
  const LANE_WIDTH_UNKNOWN = 640;
  const PALETTE = Object.freeze([
    '#6aa6ff', '#ff7eb3', '#7be35a', '#ffc658', '#b580ff', '#5fcaff', '#ff6f4f', '#41d98a',
    '#e06bff', '#f2b94f', '#8fd3ff', '#ff4f7a', '#ffe062', '#7b6dff', '#52b35c',
  ]);
  const SAMPLE_STEPS = 100;
  const LEGEND_NAMES = 6;
  const CAST_LANES = 15;
  const SECTIONS = Object.freeze(['dps', 'buffs', 'stagger', 'casts']);
  const FOLDS = Object.freeze(['dps', 'casts']);

  function numberOr(value, fallback) {
    if (isNumber(value)) return value;
    if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value))) return Number(value);
    return fallback;
  }

  function round(value, decimals) {
    const scale = 10 ** decimals;
    return Math.round(value * scale) / scale;
  }

  // ---- zoom ----

  /**
   * A view kept inside the fight: at least the least span (or the whole of a shorter fight).
   * @param {?{from?: number, to?: number}} view null or partial for the whole fight
   * @param {number} durationMs the fight's length
   * @returns {{from: number, to: number}} {0, 0} for a fight of no length
   */
  function clamp(view, durationMs) {
    if (!isNumber(durationMs) || durationMs <= 0) return { from: 0, to: 0 };
    const v = isRecord(view) ? view : {};
    let from = isNumber(v.from) ? v.from : 0;
    const to = isNumber(v.to) ? v.to : durationMs;
    const span = Math.max(Math.min(durationMs, FTL_MIN_SPAN_MS), Math.min(durationMs, to - from));
    from = Math.min(Math.max(from, 0), durationMs - span);
    return { from, to: from + span };
  }

  /**
   * @param {?{from: number, to: number}} view
   * @param {number} durationMs
   * @returns {boolean} the view shows the whole fight (no view, or no length, is fit)
   */
  function isFit(view, durationMs) {
    if (!isRecord(view) || !isNumber(durationMs) || durationMs <= 0) return true;
    return view.from <= 0 && view.to >= 0.999 * durationMs;
  }

  /** @returns {number} the fight's length over the view's span, 1 at Fit */
  function level(view, durationMs) {
    if (isFit(view, durationMs)) return 1;
    const v = clamp(view, durationMs);
    return v.to > v.from ? durationMs / (v.to - v.from) : 1;
  }

  /** @returns {number} the largest zoom level of a fight: at least 1 */
  function maxLevel(durationMs) {
    if (!isNumber(durationMs) || durationMs <= 0) return 1;
    return Math.max(1, durationMs / Math.min(durationMs, FTL_MIN_SPAN_MS));
  }

  /**
   * Zooms by a factor, keeping the moment where it is in the view.
   * @param {?object} view the current view (null for Fit)
   * @param {number} durationMs
   * @param {number} factor above 1 zooms in
   * @param {?number} moment ms; the view's middle when not a number
   * @returns {{from: number, to: number}}
   */
  function zoomAbout(view, durationMs, factor, moment) {
    const v = clamp(view, durationMs);
    const span = v.to - v.from;
    if (span <= 0 || !isNumber(factor) || factor <= 0) return v;
    const at = isNumber(moment) ? Math.min(Math.max(moment, v.from), v.to) : v.from + span / 2;
    const share = (at - v.from) / span;
    // The span is held within its limits before the view is placed, so that the moment keeps
    // its place at the largest zoom too.
    const next = Math.min(durationMs, Math.max(span / factor, Math.min(durationMs, FTL_MIN_SPAN_MS)));
    const from = at - share * next;
    return clamp({ from, to: from + next }, durationMs);
  }

  /** @returns {{from: number, to: number}} the view moved by deltaMs, kept in the fight */
  function pan(view, durationMs, deltaMs) {
    const v = clamp(view, durationMs);
    const delta = isNumber(deltaMs) ? deltaMs : 0;
    return clamp({ from: v.from + delta, to: v.to + delta }, durationMs);
  }

  /** @returns {{from: number, to: number}} the view, moved only when the moment left it */
  function follow(view, durationMs, moment) {
    const v = clamp(view, durationMs);
    if (!isNumber(moment) || (moment >= v.from && moment <= v.to)) return v;
    const span = v.to - v.from;
    const from = moment - 0.1 * span;
    return clamp({ from, to: from + span }, durationMs);
  }

  /** @returns {{from: number, to: number}} the view of the same span centred on the moment */
  function centreAt(view, durationMs, moment) {
    const v = clamp(view, durationMs);
    const span = v.to - v.from;
    const from = (isNumber(moment) ? moment : 0) - span / 2;
    return clamp({ from, to: from + span }, durationMs);
  }

  /** @returns {number} the most axis ticks a lane of that width carries */
  function mostTicks(laneWidth) {
    const width = isNumber(laneWidth) && laneWidth > 0 ? laneWidth : LANE_WIDTH_UNKNOWN;
    return Math.max(3, Math.floor(width / 64));
  }

  /** @returns {number} the tick step in ms for a span and the most ticks */
  function tickStep(spanMs, most) {
    for (const seconds of TICK_STEPS_S) if (spanMs / (seconds * 1000) <= most) return seconds * 1000;
    return TICK_STEPS_S[TICK_STEPS_S.length - 1] * 1000;
  }

  /**
   * The axis ticks of a view.
   * @param {?object} view null for Fit
   * @param {number} durationMs
   * @param {number} most the most ticks (mostTicks)
   * @returns {{ms: number, pct: number, end: boolean}[]} pct: the place in the view, three decimals
   */
  function ticks(view, durationMs, most) {
    const v = clamp(view, durationMs);
    const span = v.to - v.from;
    if (span <= 0) return [];
    const step = tickStep(span, most);
    const first = Math.ceil(v.from / step - 1e-9);
    const last = Math.floor((v.to + 1e-6) / step);
    const endInView = v.to >= durationMs - 0.5;
    const place = (ms) => round(((ms - v.from) / span) * 100, 3);
    const list = [];
    for (let k = first; k <= last; k += 1) {
      const ms = k * step;
      if (endInView && durationMs - ms < 0.4 * step) continue;
      list.push({ ms, pct: place(ms), end: false });
    }
    if (endInView) list.push({ ms: durationMs, pct: place(durationMs), end: true });
    return list;
  }

  /** @returns {string} the zoom level as the controls show it ("2.5×", "12×") */
  function levelText(value) {
    const shown = value < 10 ? round(value, 1) : Math.round(value);
    return String(shown) + '×';
  }

  /** @returns {{left: number, width: number}} the scrollbar's thumb in percent of the fight */
  function thumb(view, durationMs) {
    if (!isNumber(durationMs) || durationMs <= 0) return { left: 0, width: 100 };
    const v = clamp(view, durationMs);
    return { left: (v.from / durationMs) * 100, width: ((v.to - v.from) / durationMs) * 100 };
  }

  /**
   * A key on the focused scrollbar track.
   * @returns {?{from: number, to: number}} the new view, null for a key the track does not use
   */
  function keyMove(view, durationMs, key) {
    const v = clamp(view, durationMs);
    const span = v.to - v.from;
    switch (key) {
      case 'ArrowLeft':
        return pan(v, durationMs, -span / 10);
      case 'ArrowRight':
        return pan(v, durationMs, span / 10);
      case 'PageUp':
        return pan(v, durationMs, -span);
      case 'PageDown':
        return pan(v, durationMs, span);
      case 'Home':
        return clamp({ from: 0, to: span }, durationMs);
      case 'End':
        return clamp({ from: durationMs - span, to: durationMs }, durationMs);
      default:
        return null;
    }
  }

  /** @returns {number} the moment at x pixels into the lane */
  function momentAt(view, durationMs, x, laneWidth) {
    const v = clamp(view, durationMs);
    if (!isNumber(laneWidth) || laneWidth <= 0) return v.from;
    return v.from + (x / laneWidth) * (v.to - v.from);
  }

  /**
   * A wheel movement in pixels: lines count 33, pages 400; clamped to ±300.
   * @param {number} delta the event's delta
   * @param {number} deltaMode 0 pixels, 1 lines, 2 pages
   */
  function wheelPixels(delta, deltaMode) {
    const scale = deltaMode === 1 ? 33 : deltaMode === 2 ? 400 : 1;
    const pixels = (isNumber(delta) ? delta : 0) * scale;
    return Math.max(-300, Math.min(300, pixels));
  }

  /** @returns {number} the zoom factor of a vertical wheel movement in pixels */
  function wheelFactor(pixels) {
    return Math.exp(-0.0025 * pixels);
  }

  /**
   * The view a draw uses. A view kept for another fight, or a live fight that started again
   * (its length ran back by more than 2 s), returns to Fit; otherwise the kept view is clamped.
   * @param {{view: ?object, key: *, lastDurationMs: number}} kept
   * @param {*} key the fight key of the draw
   * @param {number} durationMs
   * @param {boolean} live
   * @returns {{view: ?{from: number, to: number}, key: *, lastDurationMs: number}} view null for Fit
   */
  function viewForDraw(kept, key, durationMs, live) {
    const k = isRecord(kept) ? kept : {};
    let next = isRecord(k.view) ? k.view : null;
    if (k.key !== key) next = null;
    else if (live && isNumber(k.lastDurationMs) && durationMs < k.lastDurationMs - 2000) next = null;
    if (next) {
      next = clamp(next, durationMs);
      if (isFit(next, durationMs)) next = null;
    }
    return { view: next, key, lastDurationMs: durationMs };
  }

  /** @returns {{from: string, zoom: string}} the lanes' two style values, four decimals */
  function laneStyle(view, durationMs) {
    if (isFit(view, durationMs)) return { from: '0.0000', zoom: '1.0000' };
    const v = clamp(view, durationMs);
    return { from: ((v.from / durationMs) * 100).toFixed(4), zoom: level(v, durationMs).toFixed(4) };
  }

  const ftlZoom = Object.freeze({
    FTL_MIN_SPAN_MS,
    clamp,
    isFit,
    level,
    maxLevel,
    zoomAbout,
    pan,
    follow,
    centreAt,
    mostTicks,
    tickStep,
    ticks,
    levelText,
    thumb,
    keyMove,
    momentAt,
    wheelPixels,
    wheelFactor,
    viewForDraw,
    laneStyle,
  });

  window.ftlZoom = ftlZoom;
  details.timelineZoom = Object.freeze({
    CANVAS_FONTS,
    CAST_LANES,
    centreAt,
    clamp,
    FOLDS,
    follow,
    ftlZoom,
    isFit,
    isNumber,
    isRecord,
    keyMove,
    laneStyle,
    LEGEND_NAMES,
    level,
    levelText,
    maxLevel,
    momentAt,
    mostTicks,
    numberOr,
    PALETTE,
    pan,
    SAMPLE_STEPS,
    SECTIONS,
    thumb,
    ticks,
    wheelFactor,
    wheelPixels,
    zoomAbout,
  });
})();
