// The Details view: one fight's breakdown by target, player and skill, with its timeline. The
// controller (createDetailsUI) owns the selection and the loading; the sections below draw what
// it hands them. Every rule that needs no page elements is a function from values to values;
// the drawing code calls them.
//
// The sections reach the controller only through the `view` object it passes to each factory:
//
//   view.state()              the controller's state (openedRowId, lastRow, lastDetails,
//                             lastUnfilteredDetails, detailsContext, detailsActors (Map id ->
//                             DetailsActorSummary), detailsTargets, selectedTargetId,
//                             selectedAttackerIds, selectedAttackerLabel, detailsMode,
//                             historyRecord, fightStartMs, fightBossName, fightDungeonId,
//                             fightMobCode, localPlayerId); read-only for the sections
//   view.text(key, fallback, vars)   a localised text
//   view.skillName(code)      the localised skill name, '' when none
//   view.npcName(id)          the localised NPC name, '' when none
//   view.actorName(id)        the actor name rule; view.actorClass(id) the actor class rule;
//   view.classColour(name)    the class colour rule ('' for none)
//   view.number(value)        the meter's grouped en-US number
//   view.selectPlayer(id, label)   a party-list click (id null: all players)
//   view.setMode(mode)        'dmg' or 'heal'
//   view.requestDraw(section) redraw one section on the next frame ('party', 'figures',
//                             'skills', 'chart', 'casts', 'buffs', 'stagger' or 'all')
//   view.staggerWindows()     the fight's stagger windows, null while unknown
//   view.timeline()           the timeline section (view, metrics, duration) for the others
//   view.skillTable()         the skill table section (its sort, for the casts lanes)
//   view.isFirstShow()        a staged first show is running; view.reducedMotion()
//   view.setting(key) / view.writeSetting(key, value)   the settings store (text values)
//   view.storage(key) / view.writeStorage(key, value)   page storage
//   view.log(line)            one line to the debug log
(function () {
  'use strict';

  // ==== Shared formats and lookups ====
  // owner: controller

  // ==== Skill table ====
  // owner: skill table
  // createSkillTable(root, view) -> {draw(figures, {limit}), layoutColumns(), columnSwitches(),
  //   clearMeasure(), sortRows(rows), foldDotRows(rows)}

  // ==== Party list, figures and window tools ====
  // owner: party
  // createPartySection({party, stats}, view) -> {drawParty({firstShow}), drawFigures({firstShow}),
  //   clear()}; createDetailsTools(headerTools, view) -> {chatResult(), closeMenus(), clear()}

  // ==== Fight timeline: zoom, axis, cursor, DPS chart and casts ====
  // owner: timeline
  // ftlZoom: the zoom maths, no page elements (published as window.ftlZoom)
  // ftlChart: the chart's and the casts lanes' rules, no page elements (published as
  //   window.ftlChart)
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
  const { ftlZoom, ftlChart, createTimeline } = (function () {
    // The shortest view a zoom may reach; a shorter fight is always shown whole.
    const FTL_MIN_SPAN_MS = 10000;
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

    function isNumber(value) {
      return typeof value === 'number' && Number.isFinite(value);
    }

    function isRecord(value) {
      return value !== null && typeof value === 'object' && !Array.isArray(value);
    }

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

    // ---- chart and lanes ----

    /** @returns {string} minutes, ":" and two-digit seconds from whole seconds (65 s: "1:05") */
    function timelineTime(ms) {
      const seconds = Math.max(0, Math.round(numberOr(ms, 0) / 1000));
      return String(Math.floor(seconds / 60)) + ':' + String(seconds % 60).padStart(2, '0');
    }

    /** @returns {string} a value of the chart's left scale ("1.5M", "2.5K", "12K", "950") */
    function scaleLabel(value) {
      const v = numberOr(value, 0);
      const magnitude = Math.abs(v);
      const trim = (text) => text.replace(/\.0$/, '');
      if (magnitude >= 1000000) return trim((v / 1000000).toFixed(1)) + 'M';
      if (magnitude >= 10000) return Math.round(v / 1000) + 'K';
      if (magnitude >= 1000) return trim((v / 1000).toFixed(1)) + 'K';
      return String(Math.round(v));
    }

    function rowsOf(figures, mode) {
      if (!isRecord(figures)) return [];
      const rows = mode === 'heal' ? figures.healSkills : figures.skills;
      return Array.isArray(rows) ? rows.filter(isRecord) : [];
    }

    function hasTimes(row) {
      return Array.isArray(row.hitTimestamps) && row.hitTimestamps.length > 0;
    }

    /**
     * What the chart draws: everyone's figures, else the shown ones.
     * @param {?object} shown the shown DetailsFigures
     * @param {?object} everyone everyone's DetailsFigures
     * @param {string} mode 'dmg' or 'heal'
     * @returns {{rows: object[], origin: ?Array, battleTimeMs: number, pings: object[], deaths: object[], healNote: boolean}}
     *   origin: the figures' own row list, for keeping work done on it
     */
    function chartSource(shown, everyone, mode) {
      const source = isRecord(everyone) ? everyone : isRecord(shown) ? shown : null;
      const rows = rowsOf(source, mode);
      const battleTimeMs = Math.max(0, numberOr(isRecord(everyone) ? everyone.battleTimeMs : undefined, numberOr(isRecord(shown) ? shown.battleTimeMs : undefined, 0)));
      const pings = source && Array.isArray(source.pingHistory)
        ? source.pingHistory.filter((p) => isRecord(p) && isNumber(numberOr(p.tsMs, NaN)) && isNumber(numberOr(p.pingMs, NaN)))
            .map((p) => ({ tsMs: numberOr(p.tsMs, 0), pingMs: numberOr(p.pingMs, 0) }))
        : [];
      const deaths = source && Array.isArray(source.deaths)
        ? source.deaths.filter((d) => isRecord(d) && numberOr(d.tsMs, -1) >= 0).map((d) => {
            const death = { actorId: numberOr(d.actorId, 0), tsMs: numberOr(d.tsMs, 0) };
            if (isNumber(numberOr(d.revivedMs, NaN))) death.revivedMs = numberOr(d.revivedMs, 0);
            return death;
          })
        : [];
      const origin = source ? (mode === 'heal' ? source.healSkills : source.skills) : null;
      return { rows, origin, battleTimeMs, pings, deaths, healNote: mode === 'heal' && source !== null && !rows.some(hasTimes) };
    }

    // The numbers of a list of times, read leniently; anything else is left out.
    function readTimes(values) {
      const times = new Float64Array(values.length);
      let n = 0;
      for (let i = 0; i < values.length; i += 1) {
        const value = values[i];
        const t = typeof value === 'number' ? value : numberOr(value, NaN);
        if (Number.isFinite(t)) times[n++] = t;
      }
      return n === values.length ? times : times.slice(0, n);
    }

    // A row's hit times sorted, once per row object: the chart and the casts lanes read the same
    // rows when everyone is shown. Many short sorts cost far less than one long one, so a
    // player's or a lane's hits stay in runs, one per row, and are never merged.
    const sortedRuns = new WeakMap();

    function runOf(row) {
      let times = sortedRuns.get(row);
      if (!times) {
        times = readTimes(row.hitTimestamps).sort();
        sortedRuns.set(row, times);
      }
      return times;
    }

    /**
     * Every player's hits: each row's times sorted once, each hit worth the row's amount over
     * its number of hit times. Rows of actor id 0 or less are left out.
     * @param {object[]} rows skill rows (SkillRow) with hitTimestamps
     * @returns {{players: {actorId: number, total: number, runs: {times: Float64Array, worth: number}[]}[], total: number}}
     *   players by total, largest first
     */
    function chartSeries(rows) {
      const byActor = new Map();
      for (const row of Array.isArray(rows) ? rows : []) {
        if (!isRecord(row) || !hasTimes(row)) continue;
        const actorId = numberOr(row.actorId, 0);
        if (!(actorId > 0)) continue;
        const times = runOf(row);
        if (times.length === 0) continue;
        if (!byActor.has(actorId)) byActor.set(actorId, { actorId, total: 0, runs: [] });
        const player = byActor.get(actorId);
        const worth = numberOr(row.dmg, 0) / row.hitTimestamps.length;
        player.runs.push({ times, worth });
        player.total += worth * times.length;
      }
      const players = [...byActor.values()];
      players.sort((a, b) => b.total - a.total || a.actorId - b.actorId);
      return { players, total: players.reduce((sum, player) => sum + player.total, 0) };
    }

    // The number of sorted times not later than t.
    function countUpTo(times, t) {
      let lo = 0;
      let hi = times.length;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (times[mid] <= t) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    }

    // The number of sorted times earlier than t.
    function countBefore(times, t) {
      let lo = 0;
      let hi = times.length;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (times[mid] < t) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    }

    /** @returns {number} the averaging window in ms: a tenth of the fight, 5 to 15 s; zoomed, narrower */
    function averagingWindow(view, durationMs) {
      const fit = Math.min(15000, Math.max(5000, 0.1 * durationMs));
      if (isFit(view, durationMs)) return fit;
      const v = clamp(view, durationMs);
      return Math.min(fit, Math.max(2000, 0.1 * (v.to - v.from)));
    }

    /**
     * The chart's 101 samples over the view.
     * @param {{players: object[], total: number}} series chartSeries
     * @param {?object} view null for Fit
     * @param {number} durationMs
     * @returns {{times: number[], values: Float64Array[], top: number, bossLeft: Float64Array, windowMs: number}}
     *   values per player (per second); top the largest sample, 1 when none; bossLeft the share
     *   of all hits' worth not yet dealt at each sample (all 1 without hits)
     */
    function chartSamples(series, view, durationMs) {
      const v = clamp(view, durationMs);
      const span = v.to - v.from;
      const windowMs = averagingWindow(view, durationMs);
      const times = [];
      for (let i = 0; i <= SAMPLE_STEPS; i += 1) times.push(v.from + (i / SAMPLE_STEPS) * span);
      // The worth of the hits not later than each sample (and than each sample less the window),
      // by one walk along each run from the first sample on.
      const sweep = (run, offset, into) => {
        const hits = run.times;
        const count = hits.length;
        const worth = run.worth;
        let j = countUpTo(hits, times[0] + offset);
        for (let i = 0; i < times.length; i += 1) {
          const until = times[i] + offset;
          while (j < count && hits[j] <= until) j += 1;
          into[i] += j * worth;
        }
      };
      const values = [];
      const dealt = new Float64Array(times.length);
      let top = 0;
      for (const player of series.players) {
        const upTo = new Float64Array(times.length);
        const before = new Float64Array(times.length);
        for (const run of player.runs) {
          sweep(run, 0, upTo);
          sweep(run, -windowMs, before);
        }
        const line = new Float64Array(times.length);
        for (let i = 0; i < times.length; i += 1) {
          line[i] = Math.max(0, upTo[i] - before[i]) / (windowMs / 1000);
          dealt[i] += upTo[i];
          if (line[i] > top) top = line[i];
        }
        values.push(line);
      }
      const bossLeft = new Float64Array(times.length);
      for (let i = 0; i < times.length; i += 1) bossLeft[i] = series.total > 0 ? Math.max(0, (series.total - dealt[i]) / series.total) : 1;
      return { times, values, top: top > 0 ? top : 1, bossLeft, windowMs };
    }

    /**
     * The legend's player entries.
     * @param {number} players the chart's number of players
     * @param {number} limit the most names (6, fewer when the legend runs past the chart)
     * @returns {{shown: number, more: number}}
     */
    function legendCount(players, limit) {
      const most = Math.max(1, Math.min(LEGEND_NAMES, isNumber(limit) ? Math.floor(limit) : LEGEND_NAMES));
      const shown = Math.min(Math.max(0, players), most);
      return { shown, more: Math.max(0, players - shown) };
    }

    /**
     * The ping line as cubic Bézier pieces of a Catmull-Rom spline (tension 0.5), the end
     * points repeated.
     * @param {{x: number, y: number}[]} points
     * @returns {{from: number[], c1: number[], c2: number[], to: number[]}[]}
     */
    function splinePieces(points) {
      const pieces = [];
      for (let i = 0; i + 1 < points.length; i += 1) {
        const p0 = points[Math.max(0, i - 1)];
        const p1 = points[i];
        const p2 = points[i + 1];
        const p3 = points[Math.min(points.length - 1, i + 2)];
        pieces.push({
          from: [p1.x, p1.y],
          c1: [p1.x + (p2.x - p0.x) * 0.25, p1.y + (p2.y - p0.y) * 0.25],
          c2: [p2.x - (p3.x - p1.x) * 0.25, p2.y - (p3.y - p1.y) * 0.25],
          to: [p2.x, p2.y],
        });
      }
      return pieces;
    }

    /**
     * When a player was down: from each death to its revival, or to the fight's end.
     * @returns {number[][]} [from, to] in ms, sorted and joined where they overlap
     */
    function downStrips(deaths, actorId, endMs) {
      const strips = [];
      for (const death of Array.isArray(deaths) ? deaths : []) {
        if (!isRecord(death) || death.actorId !== actorId) continue;
        const from = numberOr(death.tsMs, NaN);
        if (!isNumber(from) || from < 0) continue;
        const to = isNumber(numberOr(death.revivedMs, NaN)) ? Math.max(from, numberOr(death.revivedMs, from)) : Math.max(from, endMs);
        strips.push([from, to]);
      }
      strips.sort((a, b) => a[0] - b[0]);
      const joined = [];
      for (const strip of strips) {
        const last = joined[joined.length - 1];
        if (last && strip[0] <= last[1]) last[1] = Math.max(last[1], strip[1]);
        else joined.push(strip.slice());
      }
      return joined;
    }

    /**
     * One line of the death tooltip.
     * @param {string} name the player's name
     * @param {{tsMs: number, revivedMs?: number}} death
     * @param {{died: string, downFor: string}} words
     */
    function deathLine(name, death, words) {
      let line = name + ' ' + words.died + ' ' + timelineTime(death.tsMs);
      if (isNumber(death.revivedMs)) line += ', ' + words.downFor + ' ' + Math.max(1, Math.round((death.revivedMs - death.tsMs) / 1000)) + 's';
      return line;
    }

    /**
     * The casts lanes before their order: rows with hit times grouped by name and kind (over
     * time or not), amounts added, the first row's code, class (or its actor's class) and kind
     * kept. A lane's times are its rows' runs, each sorted.
     * @param {object[]} rows skill rows (heal rows in heal mode)
     * @param {function(number): string} [actorClass] an actor's class name
     * @returns {{name: string, code: *, job: string, isDot: boolean, amount: number, runs: Float64Array[], first: object}[]}
     */
    function castGroups(rows, actorClass) {
      const groups = new Map();
      for (const row of Array.isArray(rows) ? rows : []) {
        if (!isRecord(row) || !hasTimes(row)) continue;
        const isDot = row.isDot === true;
        const name = typeof row.name === 'string' ? row.name : '';
        const key = (isDot ? 'dot:' : 'hit:') + name;
        let group = groups.get(key);
        if (!group) {
          const actorId = numberOr(row.actorId, 0);
          let job = typeof row.job === 'string' ? row.job : '';
          if (!job && actorId > 0 && typeof actorClass === 'function') job = String(actorClass(actorId) || '');
          group = { name, code: row.code, job, isDot, amount: 0, runs: [], first: row };
          groups.set(key, group);
        }
        group.amount += numberOr(row.dmg, 0);
        const run = runOf(row);
        if (run.length > 0) group.runs.push(run);
      }
      return [...groups.values()];
    }

    /**
     * The casts lanes in the skill table's order of their first rows, at most 15.
     * @param {object[]} groups castGroups
     * @param {?function(object[]): object[]} sortRows the skill table's sort; without one, by the
     *   first row's amount, largest first
     * @returns {object[]} the lanes
     */
    function orderLanes(groups, sortRows) {
      let list = groups.slice();
      let sorted = null;
      if (typeof sortRows === 'function') {
        try {
          const order = sortRows(list.map((lane) => lane.first));
          if (Array.isArray(order)) {
            const byRow = new Map(list.map((lane) => [lane.first, lane]));
            sorted = order.map((row) => byRow.get(row)).filter(Boolean);
          }
        } catch (error) {
          sorted = null;
        }
      }
      if (sorted && sorted.length === list.length && new Set(sorted).size === list.length) list = sorted;
      else list.sort((a, b) => numberOr(b.first.dmg, 0) - numberOr(a.first.dmg, 0));
      return list.slice(0, CAST_LANES);
    }

    /** @returns {object[]} castGroups then orderLanes */
    function castLanes(rows, options) {
      const o = isRecord(options) ? options : {};
      return orderLanes(castGroups(rows, o.actorClass), o.sortRows);
    }

    /** @returns {number[]} [first, end) of the sorted times from `from` to `to` */
    function castRange(times, from, to) {
      return [countBefore(times, from), countUpTo(times, to)];
    }

    /** @returns {{icon: number, lane: number, pad: number, label: number}} the casts lanes' sizes for a text size */
    function castSizes(textPx) {
      const icon = Math.max(20, Math.round(textPx * 1.55));
      return { icon, lane: icon + 8, pad: 4, label: Math.max(18, Math.round(textPx * 1.35)) };
    }

    function readFlags(text, keys, fallback) {
      const flags = {};
      for (const key of keys) flags[key] = fallback;
      let stored = null;
      try {
        stored = typeof text === 'string' ? JSON.parse(text) : null;
      } catch (error) {
        stored = null;
      }
      if (isRecord(stored)) for (const key of keys) if (typeof stored[key] === 'boolean') flags[key] = stored[key];
      return flags;
    }

    /** @returns {{dps: boolean, buffs: boolean, stagger: boolean, casts: boolean}} the shown sections; all by default */
    function readSections(text) {
      return readFlags(text, SECTIONS, true);
    }

    /** @returns {{dps: boolean, casts: boolean}} the folded groups; none by default */
    function readFolds(text) {
      return readFlags(text, FOLDS, false);
    }

    /**
     * A text cut with "…" to fit a width.
     * @param {string} text
     * @param {number} width
     * @param {function(string): number} measure the width of a text
     */
    function fitText(text, width, measure) {
      if (measure(text) <= width) return text;
      let lo = 0;
      let hi = text.length;
      while (lo < hi) {
        const mid = (lo + hi + 1) >>> 1;
        if (measure(text.slice(0, mid) + '…') <= width) lo = mid;
        else hi = mid - 1;
      }
      return lo > 0 ? text.slice(0, lo) + '…' : '…';
    }

    /** @returns {string} an "#rrggbb" colour with an alpha, as rgba(); other texts as they are */
    function withAlpha(colour, alpha) {
      const match = /^#([0-9a-f]{6})$/i.exec(String(colour));
      if (!match) return String(colour);
      const n = parseInt(match[1], 16);
      return 'rgba(' + (n >> 16) + ', ' + ((n >> 8) & 255) + ', ' + (n & 255) + ', ' + alpha + ')';
    }

    /** @returns {string} the palette colour of a place */
    function paletteColour(index) {
      return PALETTE[((index % PALETTE.length) + PALETTE.length) % PALETTE.length];
    }

    const ftlChart = Object.freeze({
      PALETTE,
      timelineTime,
      scaleLabel,
      chartSource,
      chartSeries,
      averagingWindow,
      chartSamples,
      legendCount,
      splinePieces,
      downStrips,
      deathLine,
      castGroups,
      orderLanes,
      castLanes,
      castRange,
      castSizes,
      readSections,
      readFolds,
      fitText,
      withAlpha,
      paletteColour,
    });

    // ---- the section ----

    const CANVAS_FONTS = "Bahnschrift, 'Segoe UI', sans-serif";
    const SVG_NS = 'http://www.w3.org/2000/svg';
    const REVEAL_MS = 750;
    // A first show whose reveal the view never starts shows its chart after this wait anyway.
    const REVEAL_FALLBACK_MS = 1500;

    /**
     * Builds the fight timeline inside its container and draws it from the view's figures.
     * UI thread only; every draw reads the view's state at that moment.
     * @param {Element} root the timeline's container
     * @param {object} view the controller's view object
     * @returns {object} the timeline's operations (see the region's head)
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

      function node(tag, className, text) {
        const element = doc.createElement(tag);
        if (className) element.className = className;
        if (text !== undefined) element.textContent = text;
        return element;
      }

      function button(className, text) {
        const element = node('button', className, text);
        element.type = 'button';
        return element;
      }

      // ---- elements ----
      root.classList.add('ftl');
      root.replaceChildren();

      const bar = node('div', 'ftlBar');
      const title = node('div', 'ftlTitle');
      const toolbar = node('div', 'ftlToolbarSlot');
      const zoomGroup = node('div', 'ftlZoomGroup');
      zoomGroup.setAttribute('role', 'group');
      const zoomOut = button('ftlZoomButton ftlZoomOut', '−');
      const levelBox = node('span', 'ftlZoomLevel');
      const zoomIn = button('ftlZoomButton ftlZoomIn', '+');
      const fitButton = button('ftlZoomButton ftlZoomFit');
      zoomGroup.append(zoomOut, levelBox, zoomIn, fitButton);
      const switchGroup = node('div', 'ftlSwitches');
      switchGroup.setAttribute('role', 'group');
      const switches = {};
      for (const name of SECTIONS) {
        switches[name] = button('ftlSwitch');
        switches[name].dataset.section = name;
        switchGroup.append(switches[name]);
      }
      bar.append(title, toolbar, zoomGroup, switchGroup);

      const note = node('div', 'ftlNote');
      note.hidden = true;

      const scroll = node('div', 'ftlScroll');
      const lanes = node('div', 'ftlLanes');

      function foldingGroup(name) {
        const group = node('section', 'ftlGroup');
        group.dataset.section = name;
        const head = node('div', 'ftlGroupHead');
        head.setAttribute('role', 'button');
        head.tabIndex = 0;
        const chevron = node('span', 'ftlChevron', '▾');
        chevron.setAttribute('aria-hidden', 'true');
        const label = node('span', 'ftlGroupLabel');
        head.append(chevron, label);
        const body = node('div', 'ftlGroupBody');
        group.append(head, body);
        return { group, head, label, body };
      }

      const chartGroup = foldingGroup('dps');
      const chartBox = node('div', 'ftlChart');
      const chartCanvas = node('canvas', 'ftlChartCanvas');
      const legend = node('div', 'ftlLegend');
      const chartTip = node('div', 'ftlChartTip');
      chartTip.hidden = true;
      chartBox.append(chartCanvas, legend, chartTip);
      chartGroup.body.append(chartBox);

      // The buff and stagger sections draw themselves into these bodies.
      const buffsGroup = node('section', 'ftlGroup ftlHosted');
      buffsGroup.dataset.section = 'buffs';
      const buffsBody = node('div', 'ftlSectionBody ftlBuffs');
      buffsGroup.append(buffsBody);

      const staggerGroup = node('section', 'ftlGroup ftlHosted');
      staggerGroup.dataset.section = 'stagger';
      const staggerBody = node('div', 'ftlSectionBody ftlStagger');
      staggerGroup.append(staggerBody);

      const castsGroup = foldingGroup('casts');
      const castsCanvas = node('canvas', 'ftlCastsCanvas');
      castsGroup.body.append(castsCanvas);

      const cursorLine = node('div', 'ftlCursor');
      cursorLine.hidden = true;
      lanes.append(chartGroup.group, buffsGroup, staggerGroup, castsGroup.group, cursorLine);
      scroll.append(lanes);

      const axis = node('div', 'ftlAxis');
      const axisLane = node('div', 'ftlAxisLane');
      const tickBox = node('div', 'ftlTicks');
      const cursorTag = node('div', 'ftlCursorTag');
      cursorTag.hidden = true;
      axisLane.append(tickBox, cursorTag);
      axis.append(axisLane);

      const scrollbar = node('div', 'ftlScrollbar');
      const track = node('div', 'ftlTrack');
      track.setAttribute('role', 'scrollbar');
      track.setAttribute('aria-orientation', 'horizontal');
      track.setAttribute('aria-valuemin', '0');
      const thumbBox = node('div', 'ftlThumb');
      track.append(thumbBox);
      scrollbar.append(track);

      root.append(bar, note, scroll, axis, scrollbar);

      const groups = { dps: chartGroup.group, buffs: buffsGroup, stagger: staggerGroup, casts: castsGroup.group };
      const folding = { dps: chartGroup, casts: castsGroup };

      // ---- state ----
      let kept = { view: null, key: undefined, lastDurationMs: 0 };
      let durationMs = 0;
      let sections = readSections(storageRead('dpsMeter.timelineSections'));
      let folds = readFolds(storageRead('dpsMeter.timelineFolded'));
      // A section the view cannot show for this fight is hidden with its switch: the Stagger
      // section while the stagger panel shows nothing in its body.
      const allowed = { dps: true, buffs: true, stagger: true, casts: true };
      const available = { dps: true, buffs: true, stagger: false, casts: true };
      let scrollbarWidth = 0;
      let frame = 0;
      const pending = new Set();
      let reveal = null;
      let deathMarks = [];
      let seriesCache = { origin: null, series: null };
      let groupCache = { origin: null, actorClass: null, groups: [] };
      const icons = new Map();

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

      function emptyCanvas(canvas) {
        const ctx = canvas.getContext('2d');
        if (ctx) {
          ctx.setTransform(1, 0, 0, 1, 0, 0);
          ctx.clearRect(0, 0, canvas.width, canvas.height);
        }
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

      function applySections() {
        for (const name of SECTIONS) {
          groups[name].hidden = !sections[name] || !available[name];
          switches[name].hidden = !available[name];
          switches[name].setAttribute('aria-pressed', sections[name] ? 'true' : 'false');
          switches[name].classList.toggle('isOn', sections[name]);
        }
        toolbar.hidden = !sections.buffs || !available.buffs;
        for (const name of FOLDS) {
          const part = folding[name];
          part.body.hidden = folds[name];
          part.head.setAttribute('aria-expanded', folds[name] ? 'false' : 'true');
          part.group.classList.toggle('isFolded', folds[name]);
        }
      }

      function staggerShown() {
        return [...staggerBody.children].some((child) => !child.hidden && child.style.display !== 'none');
      }

      function updateAvailable() {
        const before = SECTIONS.map((name) => available[name]).join();
        for (const name of SECTIONS) available[name] = allowed[name] && (name !== 'stagger' || staggerShown());
        if (SECTIONS.map((name) => available[name]).join() !== before) applySections();
      }

      function redrawPart(name) {
        if (name === 'dps') schedule(['chart', 'axis']);
        else if (name === 'casts') schedule(['casts']);
      }

      function toggleSection(name) {
        sections = Object.assign({}, sections, { [name]: !sections[name] });
        storageWrite('dpsMeter.timelineSections', JSON.stringify(sections));
        applySections();
        if (sections[name]) redrawPart(name);
      }

      function toggleFold(name) {
        folds = Object.assign({}, folds, { [name]: !folds[name] });
        storageWrite('dpsMeter.timelineFolded', JSON.stringify(folds));
        applySections();
        if (!folds[name]) redrawPart(name);
      }

      for (const name of SECTIONS) switches[name].addEventListener('click', () => toggleSection(name));
      for (const name of FOLDS) {
        const head = folding[name].head;
        head.addEventListener('click', () => toggleFold(name));
        head.addEventListener('keydown', (event) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          toggleFold(name);
        });
      }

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
        deathMarks = [];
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
        const painted = drawn && sections.dps && available.dps && !folds.dps;
        if (!drawn) emptyChart();
        else if (painted) paintChart(source, series, mode, s);
        drawAxis();
        if (painted && options && options.reveal === true && !reducedMotion()) holdReveal();
      }

      function paintChart(source, series, mode, s) {
        const m = metrics();
        const width = Math.max(1, chartBox.clientWidth || m.width);
        const height = m.chartHeight;
        chartBox.style.height = height + 'px';
        const ctx = sizeCanvas(chartCanvas, width, height);
        if (!ctx) return;
        const plot = { left: m.gutter, right: width - m.right, top: 8, bottom: height - 4 };
        const plotWidth = Math.max(1, plot.right - plot.left);
        const plotHeight = Math.max(1, plot.bottom - plot.top);
        const v = clamp(kept.view, durationMs);
        const span = Math.max(1, v.to - v.from);
        const x = (t) => plot.left + ((t - v.from) / span) * plotWidth;
        const samples = chartSamples(series, kept.view, durationMs);
        const y = (value) => plot.bottom - (value / samples.top) * plotHeight;
        const fontPx = 0.85 * m.text;

        ctx.lineWidth = 1;
        ctx.strokeStyle = 'rgba(255,255,255,0.06)';
        ctx.beginPath();
        for (let g = 0; g <= 4; g += 1) {
          const at = Math.round(plot.top + (g / 4) * plotHeight) + 0.5;
          ctx.moveTo(plot.left, at);
          ctx.lineTo(plot.right, at);
        }
        for (const tick of ticks(kept.view, durationMs, mostTicks(m.laneWidth))) {
          if (tick.pct <= 0 || tick.pct >= 100) continue;
          const at = Math.round(plot.left + (tick.pct / 100) * plotWidth) + 0.5;
          ctx.moveTo(at, plot.top);
          ctx.lineTo(at, plot.bottom);
        }
        ctx.stroke();

        const maxPing = source.pings.reduce((most, point) => Math.max(most, point.pingMs), 0);
        const pinged = source.pings.length > 0 && maxPing > 0;
        ctx.font = fontPx + 'px ' + CANVAS_FONTS;
        ctx.fillStyle = 'rgba(255,255,255,0.5)';
        ctx.textBaseline = 'middle';
        for (let g = 0; g <= 4; g += 1) {
          const at = plot.top + (g / 4) * plotHeight;
          ctx.textAlign = 'right';
          ctx.fillText(scaleLabel(samples.top * (1 - g / 4)), plot.left - 8, at);
          if (pinged) {
            ctx.textAlign = 'left';
            ctx.fillText(Math.round(maxPing * (1 - g / 4)) + 'ms', plot.right + 4, at);
          }
        }

        ctx.save();
        const slack = isFit(kept.view, durationMs) ? 6 : 0;
        ctx.beginPath();
        ctx.rect(plot.left - slack, 0, plotWidth + 2 * slack, height);
        ctx.clip();

        const trace = (values) => {
          ctx.beginPath();
          for (let i = 0; i < samples.times.length; i += 1) {
            if (i === 0) ctx.moveTo(x(samples.times[i]), values(i));
            else ctx.lineTo(x(samples.times[i]), values(i));
          }
        };

        if (mode !== 'heal') {
          ctx.setLineDash([3, 4]);
          ctx.strokeStyle = 'rgba(220,60,60,0.85)';
          ctx.lineWidth = 1.5;
          trace((i) => plot.bottom - samples.bossLeft[i] * plotHeight);
          ctx.stroke();
        }

        const picked = Array.isArray(s.selectedAttackerIds) ? new Set(s.selectedAttackerIds.map((id) => numberOr(id, NaN))) : null;
        const isPicked = (actorId) => picked === null || picked.size === 0 || picked.has(actorId);
        const colours = series.players.map((player, place) => colourOfActor(player.actorId, place));
        const order = series.players.map((player, place) => place);
        order.sort((a, b) => Number(isPicked(series.players[a].actorId)) - Number(isPicked(series.players[b].actorId)) || a - b);
        for (const place of order) {
          const player = series.players[place];
          const picks = isPicked(player.actorId);
          const colour = colours[place];
          const line = picks ? colour : /^#[0-9a-f]{6}$/i.test(colour) ? colour + 'bb' : colour;
          ctx.setLineDash(picks ? [] : [5, 3]);
          ctx.lineWidth = picks ? 2 : 1.5;
          const values = samples.values[place];
          const strips = downStrips(source.deaths, player.actorId, durationMs).map(([from, to]) => [x(from), x(to)]);
          if (strips.length === 0) {
            ctx.strokeStyle = line;
            trace((i) => y(values[i]));
            ctx.stroke();
            continue;
          }
          ctx.save();
          ctx.beginPath();
          let left = -1e6;
          for (const [from, to] of strips) {
            if (from > left) ctx.rect(left, 0, from - left, height);
            left = Math.max(left, to);
          }
          ctx.rect(left, 0, 2e6, height);
          ctx.clip();
          ctx.strokeStyle = line;
          trace((i) => y(values[i]));
          ctx.stroke();
          ctx.restore();
          ctx.save();
          ctx.beginPath();
          for (const [from, to] of strips) ctx.rect(from, 0, Math.max(0.5, to - from), height);
          ctx.clip();
          ctx.strokeStyle = 'rgba(150, 156, 168, 0.45)';
          trace((i) => y(values[i]));
          ctx.stroke();
          ctx.restore();
        }

        if (pinged) {
          const points = source.pings.map((point) => ({ x: x(point.tsMs), y: plot.bottom - (point.pingMs / maxPing) * plotHeight }));
          ctx.setLineDash([2, 4]);
          ctx.strokeStyle = 'rgba(255,255,255,0.9)';
          ctx.fillStyle = 'rgba(255,255,255,0.9)';
          ctx.lineWidth = 1.5;
          if (points.length === 1) {
            ctx.beginPath();
            ctx.arc(points[0].x, points[0].y, 2, 0, Math.PI * 2);
            ctx.fill();
          } else {
            ctx.beginPath();
            ctx.moveTo(points[0].x, points[0].y);
            for (const piece of splinePieces(points)) ctx.bezierCurveTo(piece.c1[0], piece.c1[1], piece.c2[0], piece.c2[1], piece.to[0], piece.to[1]);
            ctx.stroke();
          }
        }

        deathMarks = [];
        const placeOf = new Map(series.players.map((player, place) => [player.actorId, place]));
        for (const death of source.deaths) {
          const at = x(Math.min(death.tsMs, durationMs));
          if (at < plot.left - 6 || at > plot.right + 6) continue;
          const place = placeOf.has(death.actorId) ? placeOf.get(death.actorId) : series.players.length;
          const colour = placeOf.has(death.actorId) ? colours[place] : colourOfActor(death.actorId, place);
          ctx.setLineDash([3, 3]);
          ctx.lineWidth = 1;
          ctx.strokeStyle = withAlpha(colour, 0.55);
          ctx.beginPath();
          ctx.moveTo(at, plot.top + 9);
          ctx.lineTo(at, plot.bottom);
          ctx.stroke();
          ctx.setLineDash([]);
          ctx.fillStyle = 'rgba(8, 10, 16, 0.85)';
          ctx.beginPath();
          ctx.arc(at, plot.top + 4, 5, 0, Math.PI * 2);
          ctx.fill();
          ctx.strokeStyle = colour;
          ctx.lineWidth = 1.6;
          ctx.beginPath();
          ctx.moveTo(at - 2.6, plot.top + 4 - 2.6);
          ctx.lineTo(at + 2.6, plot.top + 4 + 2.6);
          ctx.moveTo(at + 2.6, plot.top + 4 - 2.6);
          ctx.lineTo(at - 2.6, plot.top + 4 + 2.6);
          ctx.stroke();
          deathMarks.push({ x: at, death });
        }
        ctx.restore();
        ctx.setLineDash([]);

        drawLegend(series, colours, isPicked, mode, pinged, source.deaths.length > 0, height);
      }

      function lineSample(colour, dash, width) {
        const svg = doc.createElementNS(SVG_NS, 'svg');
        svg.setAttribute('class', 'ftlLegendSample');
        svg.setAttribute('width', '18');
        svg.setAttribute('height', '8');
        svg.setAttribute('aria-hidden', 'true');
        const line = doc.createElementNS(SVG_NS, 'line');
        line.setAttribute('x1', '1');
        line.setAttribute('y1', '4');
        line.setAttribute('x2', '17');
        line.setAttribute('y2', '4');
        line.setAttribute('stroke', colour);
        line.setAttribute('stroke-width', String(width));
        if (dash) line.setAttribute('stroke-dasharray', dash);
        svg.append(line);
        return svg;
      }

      function crossSample() {
        const svg = doc.createElementNS(SVG_NS, 'svg');
        svg.setAttribute('class', 'ftlLegendSample');
        svg.setAttribute('width', '10');
        svg.setAttribute('height', '10');
        svg.setAttribute('aria-hidden', 'true');
        const path = doc.createElementNS(SVG_NS, 'path');
        path.setAttribute('d', 'M2.4 2.4 7.6 7.6 M7.6 2.4 2.4 7.6');
        path.setAttribute('stroke', 'rgba(255,255,255,0.85)');
        path.setAttribute('stroke-width', '1.6');
        svg.append(path);
        return svg;
      }

      function legendItem(sample, text, colour) {
        const item = node('span', 'ftlLegendItem');
        const label = node('span', 'ftlLegendName', text);
        if (colour) label.style.color = colour;
        item.append(sample, label);
        return item;
      }

      function drawLegend(series, colours, isPicked, mode, pinged, died, height) {
        const build = (limit) => {
          const { shown, more } = legendCount(series.players.length, limit);
          const items = [];
          for (let place = 0; place < shown; place += 1) {
            const player = series.players[place];
            const picks = isPicked(player.actorId);
            items.push(legendItem(lineSample(colours[place], picks ? '' : '5,3', 2), actorLabel(player.actorId), colours[place]));
          }
          if (more > 0) items.push(node('span', 'ftlLegendMore', '+' + more));
          if (mode !== 'heal') items.push(legendItem(lineSample('rgba(220,60,60,0.85)', '3,4', 1.5), say('details.chart.bossHp', 'Boss HP')));
          if (pinged) items.push(legendItem(lineSample('rgba(255,255,255,0.9)', '2,4', 1.5), say('details.chart.ping', 'Ping')));
          if (died) items.push(legendItem(crossSample(), say('details.chart.death', 'Death')));
          legend.replaceChildren(...items);
        };
        for (let limit = LEGEND_NAMES; ; limit -= 1) {
          build(limit);
          if (limit <= 1 || legend.offsetHeight <= height) break;
        }
      }

      function deathTip(event) {
        if (deathMarks.length === 0) {
          chartTip.hidden = true;
          return;
        }
        const box = chartCanvas.getBoundingClientRect();
        const at = event.clientX - box.left;
        const near = deathMarks.filter((mark) => Math.abs(mark.x - at) <= 6);
        if (near.length === 0) {
          chartTip.hidden = true;
          return;
        }
        const words = { died: say('details.chart.died', 'died at'), downFor: say('details.chart.downFor', 'down for') };
        chartTip.textContent = near.map((mark) => deathLine(actorLabel(mark.death.actorId), mark.death, words)).join('\n');
        chartTip.hidden = false;
        const tipWidth = chartTip.offsetWidth;
        const left = at + 12 + tipWidth > box.width ? Math.max(0, at - 12 - tipWidth) : at + 12;
        chartTip.style.left = left + 'px';
        chartTip.style.top = Math.max(0, event.clientY - box.top + 12) + 'px';
      }

      chartCanvas.addEventListener('pointermove', deathTip);
      chartCanvas.addEventListener('pointerleave', () => {
        chartTip.hidden = true;
      });

      // ---- the first show's reveal ----

      function holdReveal() {
        if (chartCanvas.width === 0 || chartCanvas.height === 0) return;
        const copy = doc.createElement('canvas');
        copy.width = chartCanvas.width;
        copy.height = chartCanvas.height;
        const copyContext = copy.getContext('2d');
        if (!copyContext) return;
        copyContext.drawImage(chartCanvas, 0, 0);
        emptyCanvas(chartCanvas);
        reveal = { copy, started: null, frame: 0, fallback: win.setTimeout(() => startReveal(), REVEAL_FALLBACK_MS) };
      }

      /** Uncovers a chart drawn with {reveal: true} from the left over 750 ms. */
      function startReveal() {
        if (!reveal || reveal.started !== null) return;
        win.clearTimeout(reveal.fallback);
        const shown = reveal;
        const paint = (share) => {
          const ctx = chartCanvas.getContext('2d');
          if (!ctx) return;
          const width = Math.max(1, Math.round(shown.copy.width * (1 - (1 - share) ** 3)));
          ctx.setTransform(1, 0, 0, 1, 0, 0);
          ctx.clearRect(0, 0, chartCanvas.width, chartCanvas.height);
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

      function endReveal() {
        if (!reveal) return;
        win.clearTimeout(reveal.fallback);
        if (reveal.frame) cancelFrame(reveal.frame);
        reveal = null;
      }

      // ---- casts ----

      function laneIcon(lane) {
        const key = String(lane.code) + '|' + (lane.isDot ? 'dot' : 'hit');
        let entry = icons.get(key);
        if (!entry) {
          entry = { status: 'loading', image: null };
          icons.set(key, entry);
          loadIcon(entry, lane).catch(() => {
            entry.status = 'none';
          });
        }
        return entry;
      }

      function iconCandidates(lane) {
        const lookup = win.skillIcons;
        if (!lookup || typeof lookup.getIconCandidates !== 'function') return [];
        try {
          const list = lookup.getIconCandidates({ code: lane.code, name: lane.name, job: lane.job, isDot: lane.isDot });
          return Array.isArray(list) ? list.filter((address) => typeof address === 'string' && address !== '') : [];
        } catch (error) {
          return [];
        }
      }

      async function remoteIcon(address) {
        const lookup = win.skillIcons;
        try {
          if (lookup && typeof lookup._fetchAsBlob === 'function') {
            const blob = await lookup._fetchAsBlob(address);
            return typeof blob === 'string' && blob !== '' ? blob : null;
          }
          if (typeof win.fetch !== 'function') return null;
          const response = await win.fetch(address, { credentials: 'omit' });
          if (!response.ok) return null;
          return win.URL.createObjectURL(await response.blob());
        } catch (error) {
          return null;
        }
      }

      function imageOf(address) {
        return new Promise((resolve) => {
          const image = new win.Image();
          image.onload = () => resolve(image);
          image.onerror = () => resolve(null);
          image.src = address;
        });
      }

      async function loadIcon(entry, lane) {
        for (const address of iconCandidates(lane)) {
          const source = /^https?:/i.test(address) ? await remoteIcon(address) : address;
          if (!source) continue;
          const image = await imageOf(source);
          if (!image) continue;
          entry.status = 'ready';
          entry.image = image;
          schedule(['casts']);
          return;
        }
        entry.status = 'none';
        schedule(['casts']);
      }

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
        if (!sections.casts || !available.casts || folds.casts) return;
        const m = metrics();
        const sizes = castSizes(m.text);
        const width = Math.max(m.gutter + m.right + 100, m.width);
        const height = lanesShown.length * sizes.lane;
        const ctx = sizeCanvas(castsCanvas, width, height);
        if (!ctx) return;
        const laneWidth = Math.max(1, width - m.gutter - m.right);
        const v = clamp(kept.view, length);
        const span = Math.max(1, v.to - v.from);
        const tickList = ticks(kept.view, length, mostTicks(laneWidth));
        const nameWidth = m.gutter - 12 - sizes.label - 8 - 12;
        ctx.font = m.text + 'px ' + CANVAS_FONTS;
        ctx.textBaseline = 'middle';
        ctx.textAlign = 'left';
        const iconSpan = (sizes.icon / laneWidth) * span;
        lanesShown.forEach((lane, index) => {
          const top = index * sizes.lane;
          const colour = paletteColour(index);
          ctx.fillStyle = index % 2 === 0 ? 'rgba(255,255,255,0.03)' : 'rgba(0,0,0,0.1)';
          ctx.fillRect(0, top, width, sizes.lane);
          ctx.strokeStyle = 'rgba(255,255,255,0.08)';
          ctx.lineWidth = 1;
          ctx.beginPath();
          for (const tick of tickList) {
            const at = Math.round(m.gutter + (tick.pct / 100) * laneWidth) + 0.5;
            ctx.moveTo(at, top);
            ctx.lineTo(at, top + sizes.lane);
          }
          ctx.stroke();

          const icon = laneIcon(lane);
          const labelTop = top + (sizes.lane - sizes.label) / 2;
          if (icon.status === 'ready') ctx.drawImage(icon.image, 12, labelTop, sizes.label, sizes.label);
          else if (icon.status === 'loading') {
            ctx.fillStyle = withAlpha(colour, 0.7);
            ctx.fillRect(12, labelTop, sizes.label, sizes.label);
          }
          const name = lane.name !== '' ? lane.name : 'Skill ' + String(lane.code);
          ctx.fillStyle = 'rgba(255,255,255,0.86)';
          if (nameWidth > 0) ctx.fillText(fitText(name, nameWidth, (text) => ctx.measureText(text).width), 12 + sizes.label + 8, top + sizes.lane / 2);

          ctx.save();
          ctx.beginPath();
          ctx.rect(m.gutter - sizes.icon / 2, top, laneWidth + sizes.icon, sizes.lane);
          ctx.clip();
          // Casts on the same pixel column draw the same icon over itself: each column once.
          const columns = new Uint8Array(Math.ceil(laneWidth + sizes.icon) + 2);
          const firstColumn = Math.floor(m.gutter - sizes.icon / 2) - 1;
          if (icon.status === 'loading') ctx.fillStyle = withAlpha(colour, 0.6);
          else if (icon.status !== 'ready') {
            ctx.fillStyle = withAlpha(colour, 0.8);
            ctx.beginPath();
          }
          const scale = laneWidth / span;
          const iconTop = top + sizes.pad;
          for (const run of lane.runs) {
            const [first, end] = castRange(run, v.from - iconSpan, v.to + iconSpan);
            for (let k = first; k < end; k += 1) {
              const centre = m.gutter + (run[k] - v.from) * scale;
              const column = Math.round(centre) - firstColumn;
              if (column < 0 || column >= columns.length || columns[column]) continue;
              columns[column] = 1;
              if (icon.status === 'ready') ctx.drawImage(icon.image, centre - sizes.icon / 2, iconTop, sizes.icon, sizes.icon);
              else if (icon.status === 'loading') ctx.fillRect(centre - sizes.icon / 2, iconTop, sizes.icon, sizes.icon);
              else {
                ctx.moveTo(centre + 5, iconTop + sizes.icon / 2);
                ctx.arc(centre, iconTop + sizes.icon / 2, 5, 0, Math.PI * 2);
              }
            }
          }
          if (icon.status !== 'ready' && icon.status !== 'loading') ctx.fill();
          ctx.restore();
        });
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

      let press = null;
      let swallowClick = false;

      function lanePoint(event) {
        const box = lanes.getBoundingClientRect();
        return { x: event.clientX - box.left, width: box.width };
      }

      lanes.addEventListener('pointermove', (event) => {
        const m = metrics();
        if (press) {
          const moved = Math.hypot(event.clientX - press.x, event.clientY - press.y);
          if (!press.panning && moved >= 4) {
            press.panning = true;
            if (typeof lanes.setPointerCapture === 'function') lanes.setPointerCapture(event.pointerId);
          }
          if (press.panning && m.laneWidth > 0) {
            const span = press.view.to - press.view.from;
            setView(pan(press.view, durationMs, (-(event.clientX - press.x) / m.laneWidth) * span));
          }
        }
        const point = lanePoint(event);
        if (!(durationMs > 0) || point.x < m.gutter || point.x > point.width - m.right) {
          hideCursor();
          return;
        }
        cursorLine.style.left = point.x + 'px';
        cursorLine.hidden = false;
        cursorTag.style.left = point.x - m.gutter + 'px';
        cursorTag.textContent = timelineTime(momentAt(kept.view, durationMs, point.x - m.gutter, m.laneWidth));
        cursorTag.hidden = false;
      });
      lanes.addEventListener('pointerleave', hideCursor);
      lanes.addEventListener('pointerdown', (event) => {
        if (event.button !== 0 || isFit(kept.view, durationMs)) return;
        if (event.target && typeof event.target.closest === 'function' && event.target.closest('button, input, select, textarea, a, [role="button"]')) return;
        press = { x: event.clientX, y: event.clientY, view: clamp(kept.view, durationMs), panning: false };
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
          if (bar.contains(event.target) || !(durationMs > 0)) return;
          const m = metrics();
          if (event.ctrlKey) {
            event.preventDefault();
            const factor = wheelFactor(wheelPixels(event.deltaY, event.deltaMode));
            const moment = momentAt(kept.view, durationMs, lanePoint(event).x - m.gutter, m.laneWidth);
            setView(zoomAbout(kept.view, durationMs, factor, moment));
            return;
          }
          if (isFit(kept.view, durationMs) || m.laneWidth <= 0) return;
          const sideways = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.shiftKey ? event.deltaY || event.deltaX : 0;
          if (!sideways) return;
          event.preventDefault();
          const scale = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? 400 : 1;
          const v = clamp(kept.view, durationMs);
          setView(pan(v, durationMs, ((sideways * scale) / m.laneWidth) * (v.to - v.from)));
        },
        { passive: false }
      );

      zoomIn.addEventListener('click', () => setView(zoomAbout(kept.view, durationMs, 2, null)));
      zoomOut.addEventListener('click', () => setView(zoomAbout(kept.view, durationMs, 0.5, null)));
      fitButton.addEventListener('click', () => setView(null));

      let grab = null;
      const trackMoment = (event) => {
        const box = track.getBoundingClientRect();
        return box.width > 0 ? ((event.clientX - box.left) / box.width) * durationMs : 0;
      };
      track.addEventListener('pointerdown', (event) => {
        if (event.button !== 0 || !(durationMs > 0)) return;
        event.preventDefault();
        const at = trackMoment(event);
        const v = clamp(kept.view, durationMs);
        if (event.target === thumbBox) grab = { offset: at - v.from, span: v.to - v.from };
        else {
          grab = { offset: (v.to - v.from) / 2, span: v.to - v.from };
          setView(centreAt(kept.view, durationMs, at));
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
        if (isFit(kept.view, durationMs)) return;
        const next = keyMove(kept.view, durationMs, event.key);
        if (!next) return;
        event.preventDefault();
        setView(next);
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

      if (typeof win.MutationObserver === 'function') {
        new win.MutationObserver(updateAvailable).observe(staggerBody, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden', 'style'] });
      }

      updateLabels();
      applySections();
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
          if (!Object.prototype.hasOwnProperty.call(allowed, name)) return;
          allowed[name] = on !== false;
          updateAvailable();
          if (available[name]) redrawPart(name);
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

    return { ftlZoom, ftlChart, createTimeline };
  })();

  // ==== Buff and stagger feed ====
  // owner: buffs
  // createBuffFeed(view) -> {draw(), clear()}: picks each section's data and fetches the live
  //   fight's buffs (window.dpsData.getFightBuffs); the sections are window.buffTimeline and
  //   window.staggerPanel

  // ==== Controller ====
  // owner: controller
  // createDetailsUI(elements, callbacks): the view's controller

  // ==== Published ====
  window.ftlZoom = ftlZoom;
  window.ftlChart = ftlChart;
})();
