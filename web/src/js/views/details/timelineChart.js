// The fight timeline's chart and casts lanes rules, no page elements (published as
// createDetailsUI.chart).
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { formatTimelineTime, runOf } = details.format;
  const {
    CAST_LANES,
    clamp,
    FOLDS,
    isFit,
    isNumber,
    isRecord,
    LEGEND_NAMES,
    numberOr,
    PALETTE,
    SAMPLE_STEPS,
    SECTIONS,
  } = details.timelineZoom;

  /** @returns {string} the timeline's time form of a moment in ms (65,000 ms: "1:05") */
  function timelineTime(ms) {
    return formatTimelineTime(numberOr(ms, 0) / 1000);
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

  details.timelineChart = Object.freeze({
    castGroups,
    castRange,
    castSizes,
    chartSamples,
    chartSeries,
    chartSource,
    deathLine,
    downStrips,
    fitText,
    ftlChart,
    legendCount,
    orderLanes,
    paletteColour,
    readFolds,
    readSections,
    scaleLabel,
    splinePieces,
    timelineTime,
    withAlpha,
  });
})();
