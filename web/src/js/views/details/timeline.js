// The fight timeline: zoom, axis, cursor, DPS chart and casts.
// createTimeline(root, view) -> {draw(), drawChart({reveal}), startReveal(), drawCasts(),
//   updateLabels(), resetToFit(), currentView(), metrics(), durationMs(), follow(ms),
//   lanesElement(), toolbarSlot(), sectionSlot(name) (also sectionElement(name)),
//   setSectionAvailable(name, on), clear()}
//   A first show draws the chart with {reveal: true} and uncovers it with startReveal() once
//   every section is built. sectionSlot('buffs' | 'stagger') is where those sections draw
//   (with their own headings); the Stagger section and its switch show only while something
//   shows in its slot.
//   Reads from the view: state() (detailsMode, lastDetails, lastUnfilteredDetails,
//   selectedAttackerIds, selectedTargetId, historyRecord), text, actorName, actorClass,
//   classColour, skillTable() (sortRows, layoutColumns), isFirstShow, reducedMotion, storage,
//   writeStorage, and calls view.timelineMoved() after every change of the zoomed view.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const {
    clamp,
    follow,
    ftlZoom,
    isFit,
    isRecord,
    laneStyle,
    level,
    levelText,
    maxLevel,
    mostTicks,
    thumb,
    ticks,
  } = details.timelineZoom;
  const {
    castGroups,
    chartSeries,
    chartSource,
    orderLanes,
    paletteColour,
    timelineTime,
  } = details.timelineChart;

  /**
   * Builds the fight timeline inside its container and draws it from the view's figures.
   * UI thread only; every draw reads the view's state at that moment.
   * @param {Element} root the timeline's container
   * @param {object} view the controller's view object
   * @returns {object} the timeline's operations (see the file's head)
   */
  function createTimeline(root, view) {
    const doc = root.ownerDocument;
    const win = doc.defaultView || window;
    const call = (name, ...args) => (view && typeof view[name] === 'function' ? view[name](...args) : undefined);
    const say = (key, fallback, vars) => {
      const text = call('text', key, fallback, vars);
      return typeof text === 'string' && text !== '' ? text : fallback;
    };
    const viewState = () => {
      const s = call('state');
      return isRecord(s) ? s : {};
    };
    const storageRead = (key) => {
      const text = call('storage', key);
      return typeof text === 'string' ? text : null;
    };
    const storageWrite = (key, value) => call('writeStorage', key, value);
    const reducedMotion = () => {
      const asked = call('reducedMotion');
      if (typeof asked === 'boolean') return asked;
      return typeof win.matchMedia === 'function' && win.matchMedia('(prefers-reduced-motion: reduce)').matches;
    };
    const frameLater = (fn) => (typeof win.requestAnimationFrame === 'function' ? win.requestAnimationFrame(fn) : win.setTimeout(fn, 16));
    const cancelFrame = (id) => (typeof win.cancelAnimationFrame === 'function' ? win.cancelAnimationFrame(id) : win.clearTimeout(id));

    const elements = details.timelineElements.buildTimelineElements(root);
    const {
      node,
      title,
      toolbar,
      zoomGroup,
      zoomOut,
      levelBox,
      zoomIn,
      fitButton,
      switchGroup,
      switches,
      note,
      scroll,
      chartGroup,
      chartBox,
      chartCanvas,
      legend,
      chartTip,
      buffsBody,
      staggerBody,
      castsGroup,
      castsCanvas,
      cursorLine,
      axisLane,
      tickBox,
      cursorTag,
      track,
      thumbBox,
    } = elements;

    // ---- state ----
    let kept = { view: null, key: undefined, lastDurationMs: 0 };
    let durationMs = 0;
    let scrollbarWidth = 0;
    let frame = 0;
    const pending = new Set();
    let seriesCache = { origin: null, series: null };
    let groupCache = { origin: null, actorClass: null, groups: [] };

    function fightKey() {
      const s = viewState();
      if (isRecord(s.historyRecord)) return s.historyRecord;
      return 'live:' + (s.selectedTargetId === null || s.selectedTargetId === undefined ? 'all' : String(s.selectedTargetId));
    }

    function resolveView(length) {
      kept = ftlZoom.viewForDraw(kept, fightKey(), length, !isRecord(viewState().historyRecord));
      return kept.view;
    }

    function metrics() {
      const style = win.getComputedStyle(root);
      const px = (name, fallback) => {
        const value = parseFloat(style.getPropertyValue(name));
        return Number.isFinite(value) ? value : fallback;
      };
      const textPx = parseFloat(style.fontSize);
      const text = Number.isFinite(textPx) && textPx > 0 ? textPx : 12;
      const gutter = px('--ftl-gutter', 340);
      const right = px('--ftl-right', 52);
      const width = scroll.clientWidth;
      return {
        gutter,
        right,
        text,
        chartHeight: Math.max(px('--ftl-chart-h', 150), Math.round(text * 12)),
        width,
        laneWidth: Math.max(0, width - gutter - right),
      };
    }

    function modeOf(s) {
      return s.detailsMode === 'heal' ? 'heal' : 'dmg';
    }

    function sizeCanvas(canvas, width, height) {
      const ratio = win.devicePixelRatio > 0 ? win.devicePixelRatio : 1;
      canvas.width = Math.max(0, Math.round(width * ratio));
      canvas.height = Math.max(0, Math.round(height * ratio));
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
      const ctx = canvas.getContext('2d');
      if (!ctx) return null;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, width, height);
      return ctx;
    }

    function colourOfActor(actorId, place) {
      const colour = call('classColour', call('actorClass', actorId) || '');
      return typeof colour === 'string' && colour !== '' ? colour : paletteColour(place);
    }

    function actorLabel(actorId) {
      const name = call('actorName', actorId);
      return typeof name === 'string' && name !== '' ? name : '#' + actorId;
    }

    // ---- labels, sections and folds ----

    function updateLabels() {
      const mode = modeOf(viewState());
      title.textContent = say('details.timeline.title', 'Fight timeline');
      zoomGroup.setAttribute('aria-label', say('details.timeline.zoom', 'Zoom'));
      zoomOut.title = say('details.timeline.zoomOut', 'Zoom out');
      zoomOut.setAttribute('aria-label', zoomOut.title);
      zoomIn.title = say('details.timeline.zoomIn', 'Zoom in');
      zoomIn.setAttribute('aria-label', zoomIn.title);
      fitButton.textContent = say('details.timeline.fit', 'Fit');
      switchGroup.setAttribute('aria-label', say('details.timeline.sections.label', 'Sections'));
      switches.dps.textContent = say('details.timeline.sections.chart', 'Chart');
      switches.buffs.textContent = say('details.timeline.sections.buffs', 'Buffs');
      switches.stagger.textContent = say('details.timeline.sections.stagger', 'Stagger');
      switches.casts.textContent = say('details.timeline.sections.casts', 'Casts');
      chartGroup.label.textContent = mode === 'heal' ? say('details.timeline.hps', 'Healing per second') : say('details.timeline.dps', 'Damage per second');
      castsGroup.label.textContent = say('details.timeline.casts', 'Casts');
      note.textContent = say('details.healTimingNote', 'No heal timing for this fight (recorded by an older version).');
      track.setAttribute('aria-label', say('details.timeline.position', 'Timeline position'));
    }

    function redrawPart(name) {
      if (name === 'dps') schedule(['chart', 'axis']);
      else if (name === 'casts') schedule(['casts']);
    }

    const shown = details.timelineSections.createTimelineSections(elements, { win, storageRead, storageWrite, redrawPart });

    // ---- the view ----

    function setView(next) {
      const v = next ? clamp(next, durationMs) : null;
      kept = { view: v && !isFit(v, durationMs) ? v : null, key: fightKey(), lastDurationMs: durationMs };
      schedule(['controls', 'chart', 'casts', 'axis', 'cursor', 'moved']);
    }

    function drawControls() {
      const d = durationMs;
      const fit = isFit(kept.view, d);
      const zoom = level(kept.view, d);
      zoomIn.disabled = !(d > 0) || zoom >= 0.999 * maxLevel(d);
      zoomOut.disabled = !(d > 0) || fit;
      fitButton.disabled = !(d > 0) || fit;
      levelBox.textContent = levelText(zoom);
      const v = clamp(kept.view, d);
      const place = thumb(kept.view, d);
      thumbBox.style.left = place.left.toFixed(3) + '%';
      thumbBox.style.width = place.width.toFixed(3) + '%';
      track.tabIndex = fit ? -1 : 0;
      track.classList.toggle('isZoomed', !fit);
      track.setAttribute('aria-valuenow', String(Math.round(v.from / 1000)));
      track.setAttribute('aria-valuemax', String(Math.max(0, Math.round((d - (v.to - v.from)) / 1000))));
      track.setAttribute('aria-valuetext', timelineTime(v.from) + ' – ' + timelineTime(v.to));
      const styleValues = laneStyle(kept.view, d);
      root.style.setProperty('--ftl-from', styleValues.from);
      root.style.setProperty('--ftl-zoom', styleValues.zoom);
    }

    function drawAxis() {
      const m = metrics();
      scrollbarWidth = Math.max(0, scroll.offsetWidth - scroll.clientWidth);
      for (const part of [axisLane, track]) {
        part.style.marginLeft = m.gutter + 'px';
        part.style.marginRight = m.right + scrollbarWidth + 'px';
      }
      const labels = [];
      if (durationMs > 0) {
        for (const tick of ticks(kept.view, durationMs, mostTicks(m.laneWidth))) {
          const label = node('span', 'ftlTick', timelineTime(tick.ms));
          label.style.left = tick.pct + '%';
          if (tick.end || tick.pct > 97) label.classList.add('isEnd');
          else if (tick.pct < 3) label.classList.add('isStart');
          if (tick.end) label.classList.add('isFightEnd');
          labels.push(label);
        }
      }
      tickBox.replaceChildren(...labels);
    }

    // ---- chart ----

    const chartPainter = details.timelineChartPaint.createChartPainter({
      doc,
      canvas: chartCanvas,
      chartBox,
      legend,
      tip: chartTip,
      node,
      say,
      sizeCanvas,
      colourOfActor,
      actorLabel,
    });

    function seriesOf(source) {
      if (seriesCache.origin !== source.origin || !seriesCache.series || !Array.isArray(source.origin)) {
        seriesCache = { origin: source.origin, series: chartSeries(source.rows) };
      }
      return seriesCache.series;
    }

    function emptyChart() {
      const m = metrics();
      chartBox.style.height = m.chartHeight + 'px';
      sizeCanvas(chartCanvas, Math.max(0, chartBox.clientWidth), m.chartHeight);
      legend.replaceChildren();
      chartTip.hidden = true;
      chartPainter.forgetMarks();
    }

    /**
     * Draws the DPS chart and the axis.
     * @param {{reveal?: boolean}} [options] reveal: a first show; the drawing stays covered
     *   until startReveal() uncovers it
     */
    function drawChart(options) {
      endReveal();
      const s = viewState();
      const mode = modeOf(s);
      const source = chartSource(s.lastDetails, s.lastUnfilteredDetails, mode);
      chartGroup.label.textContent = mode === 'heal' ? say('details.timeline.hps', 'Healing per second') : say('details.timeline.dps', 'Damage per second');
      note.hidden = !source.healNote;
      const series = seriesOf(source);
      const drawn = source.battleTimeMs > 0 && series.players.length > 0;
      durationMs = drawn ? source.battleTimeMs : 0;
      resolveView(durationMs);
      drawControls();
      // A hidden or folded chart has no width: it is drawn when shown again.
      const painted = drawn && shown.drawn('dps');
      if (!drawn) emptyChart();
      else if (painted) chartPainter.paint(source, series, mode, s, metrics(), kept.view, durationMs);
      drawAxis();
      if (painted && options && options.reveal === true && !reducedMotion()) holdReveal();
    }

    // ---- the first show's reveal ----

    const reveal = details.timelineReveal.createReveal({ win, canvas: chartCanvas, reducedMotion, frameLater, cancelFrame });
    const holdReveal = reveal.hold;
    /** Uncovers a chart drawn with {reveal: true} from the left over 750 ms. */
    const startReveal = reveal.start;
    const endReveal = reveal.end;

    // ---- casts ----

    const painter = details.timelineCasts.createCastsPainter({ win, canvas: castsCanvas, sizeCanvas, redraw: () => schedule(['casts']) });

    function groupsOf(rows, origin) {
      const actorClass = (actorId) => call('actorClass', actorId) || '';
      if (groupCache.origin !== origin || !Array.isArray(origin)) groupCache = { origin, groups: castGroups(rows, actorClass) };
      return groupCache.groups;
    }

    /** Draws the casts lanes over the current view. */
    function drawCasts() {
      const s = viewState();
      const mode = modeOf(s);
      const origin = isRecord(s.lastDetails) ? (mode === 'heal' ? s.lastDetails.healSkills : s.lastDetails.skills) : null;
      const rows = Array.isArray(origin) ? origin.filter(isRecord) : [];
      // The casts share the chart's battle time and view, whichever of the two draws first.
      const source = chartSource(s.lastDetails, s.lastUnfilteredDetails, mode);
      durationMs = source.battleTimeMs > 0 && seriesOf(source).players.length > 0 ? source.battleTimeMs : 0;
      const length = durationMs > 0 ? durationMs : source.battleTimeMs;
      resolveView(length);
      drawControls();
      const table = call('skillTable');
      const sortRows = table && typeof table.sortRows === 'function' ? (list) => table.sortRows(list) : null;
      const lanesShown = length > 0 ? orderLanes(groupsOf(rows, origin), sortRows) : [];
      if (lanesShown.length === 0) {
        castsCanvas.width = 0;
        castsCanvas.height = 0;
        castsCanvas.style.height = '0px';
        return;
      }
      if (!shown.drawn('casts')) return;
      painter.paint(lanesShown, metrics(), kept.view, length);
    }

    // ---- frames ----

    function schedule(parts) {
      for (const part of parts) pending.add(part);
      if (!frame) frame = frameLater(runFrame);
    }

    function runFrame() {
      frame = 0;
      const parts = new Set(pending);
      pending.clear();
      if (call('isFirstShow') === true) {
        // The staged first show draws the chart and the casts in turn; icons that arrive
        // meanwhile are drawn once it is over.
        parts.delete('chart');
        if (parts.delete('casts')) schedule(['casts']);
      }
      if (parts.has('resize')) {
        scrollbarWidth = Math.max(0, scroll.offsetWidth - scroll.clientWidth);
        const table = call('skillTable');
        if (table && typeof table.layoutColumns === 'function') table.layoutColumns();
      }
      if (parts.has('chart')) drawChart();
      if (parts.has('casts')) drawCasts();
      if (parts.has('controls') && !parts.has('chart')) drawControls();
      if (parts.has('axis') && !parts.has('chart')) drawAxis();
      if (parts.has('cursor')) hideCursor();
      if (parts.has('moved')) call('timelineMoved');
    }

    // ---- pointer, wheel and keys ----

    function hideCursor() {
      cursorLine.hidden = true;
      cursorTag.hidden = true;
    }

    details.timelinePointer.bindTimelinePointer(elements, {
      root,
      metrics,
      durationMs: () => durationMs,
      view: () => kept.view,
      setView,
      hideCursor,
    });

    let lastWidth = -1;
    if (typeof win.ResizeObserver === 'function') {
      new win.ResizeObserver(() => {
        const width = root.clientWidth;
        if (width === lastWidth) return;
        lastWidth = width;
        schedule(['resize', 'chart', 'casts', 'axis']);
      }).observe(root);
    }

    updateLabels();
    shown.apply();
    drawControls();

    return {
      /** Draws the chart, the casts and the axis now. */
      draw() {
        drawChart();
        drawCasts();
      },
      drawChart,
      startReveal,
      drawCasts,
      updateLabels() {
        updateLabels();
      },
      /** Back to Fit (every opening and closing). */
      resetToFit() {
        kept = { view: null, key: undefined, lastDurationMs: 0 };
        drawControls();
        drawAxis();
        hideCursor();
        call('timelineMoved');
      },
      /** @returns {{from: number, to: number}} the part of the fight in view, all of it at Fit */
      currentView: () => clamp(kept.view, durationMs),
      /** @returns {{gutter: number, right: number, chartHeight: number, text: number, width: number, laneWidth: number}} */
      metrics,
      /** @returns {number} the battle time the chart drew last; 0 without a chart */
      durationMs: () => durationMs,
      /** Moves a zoomed view so that it shows the moment (ms) when it left the view. */
      follow(ms) {
        if (!isFit(kept.view, durationMs)) setView(follow(kept.view, durationMs, ms));
      },
      /** @returns {Element} the lanes' scrolling body */
      lanesElement: () => scroll,
      /** @returns {Element} the place in the timeline's bar for the buff toolbar */
      toolbarSlot: () => toolbar,
      /** @returns {?Element} the body of the 'buffs' or 'stagger' section */
      sectionSlot: (name) => (name === 'buffs' ? buffsBody : name === 'stagger' ? staggerBody : null),
      /** The same as sectionSlot. */
      sectionElement: (name) => (name === 'buffs' ? buffsBody : name === 'stagger' ? staggerBody : null),
      /** Shows or hides a section with its switch, whatever the user's choice (a fight without stagger). */
      setSectionAvailable(name, on) {
        if (shown.allow(name, on)) redrawPart(name);
      },
      /** Empties the chart, the casts and the axis and returns to Fit. */
      clear() {
        endReveal();
        emptyChart();
        castsCanvas.width = 0;
        castsCanvas.height = 0;
        castsCanvas.style.height = '0px';
        note.hidden = true;
        durationMs = 0;
        kept = { view: null, key: undefined, lastDurationMs: 0 };
        seriesCache = { origin: null, series: null };
        groupCache = { origin: null, groups: [] };
        hideCursor();
        drawControls();
        drawAxis();
      },
    };
  }

  details.timeline = Object.freeze({ createTimeline });
})();
