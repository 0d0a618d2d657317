// The party list's and the figures' rules: values in, values out, no page elements (peak DPS,
// the boards, the figure slots, the chat line, the screenshot and the stored looks).
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { isPlainObject: isObject, finite } = ky.lib;
  const { runOf } = details.format;

  const SHOWN_PLAYERS = 24;
  const PEAK_WINDOW_MS = 5000;
  const PEAK_MIN_SPAN_MS = 1000;
  const SLIDE_GAP_MS = 40;
  const SLIDE_MS = 600;
  const STEP_MS = 100;
  const COUNT_UP_MS = 700;
  const NOTE_MS = 2000;
  const FLASH_MS = 1000;
  const OPACITY_DEFAULT = 0.8;
  const FONT_MIN = 11;
  const FONT_MAX = 20;
  const FONT_DEFAULT = 16;
  const ICON_MIN = 20;
  const ICON_MAX = 56;
  const ICON_DEFAULT = 36;
  const PEAK_KEY = 'ky.details.showPeak';
  const KEYS = Object.freeze({
    opacity: 'dpsMeter.detailsBackgroundOpacity',
    fontSize: 'dpsMeter.detailsFontSize',
    iconSize: 'dpsMeter.detailsIconSize',
    includeMeter: 'dpsMeter.detailsIncludeMeterScreenshot',
    saveToFolder: 'dpsMeter.detailsSaveScreenshotToFolder',
    folder: 'dpsMeter.detailsScreenshotFolder',
  });

  // Missing and non-numeric numbers read as 0.
  function numberOf(value) {
    return finite(value) ? value : 0;
  }

  // A positive whole id from a number or its decimal text (the keys of actorDamage); else null.
  function idOf(value) {
    const id = typeof value === 'string' && /^\s*\d+\s*$/.test(value) ? Number(value) : value;
    return Number.isInteger(id) && id > 0 ? id : null;
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  // ---- values to values ----

  /**
   * The best damage per second over any 5 s: every hit time of the rows is a hit worth the
   * row's damage over its number of hit times; a hit exactly 5,000 ms before the newest one
   * has left the window.
   * @param {Array<object>} rows skill rows ({dmg, hitTimestamps})
   * @returns {number} the peak per second; 0 without hit times
   */
  function peakDps(rows) {
    const runs = [];
    for (const row of Array.isArray(rows) ? rows : []) {
      if (!isObject(row) || !Array.isArray(row.hitTimestamps)) continue;
      const times = runOf(row);
      if (times.length > 0) runs.push({ times, worth: numberOf(row.dmg) / times.length });
    }
    if (runs.length === 0) return 0;
    const { times, worth } = mergedRuns(runs);
    let best = 0;
    let sum = 0;
    let first = 0;
    for (let i = 0; i < times.length; i += 1) {
      sum += worth[i];
      while (times[first] <= times[i] - PEAK_WINDOW_MS) {
        sum -= worth[first];
        first += 1;
      }
      if (sum > best) best = sum;
    }
    const span = times[times.length - 1] - times[0];
    return best / (Math.min(PEAK_WINDOW_MS, Math.max(PEAK_MIN_SPAN_MS, span)) / 1000);
  }

  // Sorted runs merged into one sorted list, each time carrying its worth: side by side in
  // one array, then neighbours merged two by two between two buffers. An hour of a raid is
  // some 170,000 hit times; one sort of pairs with a compare function took tens of ms.
  function mergedRuns(runs) {
    let n = 0;
    for (const run of runs) n += run.times.length;
    let times = new Float64Array(n);
    let worth = new Float64Array(n);
    let bounds = [0];
    for (const run of runs) {
      const at = bounds[bounds.length - 1];
      times.set(run.times, at);
      worth.fill(run.worth, at, at + run.times.length);
      bounds.push(at + run.times.length);
    }
    let outTimes = new Float64Array(n);
    let outWorth = new Float64Array(n);
    while (bounds.length > 2) {
      const next = [0];
      for (let r = 0; r + 1 < bounds.length; r += 2) {
        const high = r + 2 < bounds.length ? bounds[r + 2] : bounds[r + 1];
        mergeNeighbours(times, worth, bounds[r], bounds[r + 1], high, outTimes, outWorth);
        next.push(high);
      }
      [times, outTimes] = [outTimes, times];
      [worth, outWorth] = [outWorth, worth];
      bounds = next;
    }
    return { times, worth };
  }

  // [low, middle) and [middle, high) of times, each sorted, merged into the same places of out.
  function mergeNeighbours(times, worth, low, middle, high, outTimes, outWorth) {
    let i = low;
    let j = middle;
    let k = low;
    while (i < middle && j < high) {
      if (times[i] <= times[j]) {
        outTimes[k] = times[i];
        outWorth[k++] = worth[i++];
      } else {
        outTimes[k] = times[j];
        outWorth[k++] = worth[j++];
      }
    }
    while (i < middle) {
      outTimes[k] = times[i];
      outWorth[k++] = worth[i++];
    }
    while (j < high) {
      outTimes[k] = times[j];
      outWorth[k++] = worth[j++];
    }
  }

  /**
   * @param {Array<object>} rows skill rows ({hitTimestamps})
   * @returns {?number} the time from the first hit to the last in ms, at least 1,000; null
   *   without hit times
   */
  function activeTimeMs(rows) {
    let low = Infinity;
    let high = -Infinity;
    for (const row of Array.isArray(rows) ? rows : []) {
      if (!isObject(row) || !Array.isArray(row.hitTimestamps)) continue;
      const times = runOf(row);
      if (times.length === 0) continue;
      low = Math.min(low, times[0]);
      high = Math.max(high, times[times.length - 1]);
    }
    return low === Infinity ? null : Math.max(PEAK_MIN_SPAN_MS, high - low);
  }

  // The party list in damage mode: the context's per-target damage.
  function damageBoard(targets, selectedTargetId, worldBossTotal) {
    const list = (Array.isArray(targets) ? targets : []).filter(isObject);
    const selected = idOf(selectedTargetId);
    const chosen = selected === null ? undefined : list.find((target) => idOf(target.targetId) === selected);
    const used = chosen ? [chosen] : list.filter((target) => idOf(target.targetId) !== null);
    const byActor = new Map();
    let battleTimeMs = 0;
    for (const target of used) {
      battleTimeMs = Math.max(battleTimeMs, numberOf(target.battleTime));
      const damage = isObject(target.actorDamage) ? target.actorDamage : {};
      for (const key of Object.keys(damage)) {
        const id = idOf(key);
        if (id !== null) byActor.set(id, (byActor.get(id) || 0) + numberOf(damage[key]));
      }
    }
    let recorded = 0;
    for (const value of byActor.values()) recorded += value;
    const observedValue = typeof worldBossTotal === 'function' ? worldBossTotal(used) : null;
    const observed = finite(observedValue) && observedValue > 0 ? observedValue : 0;
    const total = Math.max(recorded, observed);
    if (!(total > 0)) return null;
    const entries = Array.from(byActor, ([actorId, totalDmg]) => ({ actorId, job: '', totalDmg, contributionPct: (totalDmg * 100) / total, isOthers: false }));
    if (observed > recorded) {
      const rest = observed - recorded;
      entries.push({ actorId: null, job: '', totalDmg: rest, contributionPct: (rest * 100) / total, isOthers: true });
    }
    return { entries: byDamage(entries), battleTimeMs };
  }

  // The party list in heal mode: everyone's heal rows summed per actor.
  function healBoard(everyone, shown) {
    const rows = isObject(everyone) && Array.isArray(everyone.healSkills) ? everyone.healSkills : [];
    const byActor = new Map();
    for (const row of rows) {
      const id = isObject(row) ? idOf(row.actorId) : null;
      if (id !== null) byActor.set(id, (byActor.get(id) || 0) + numberOf(row.dmg));
    }
    if (byActor.size === 0) return null;
    let sum = 0;
    for (const value of byActor.values()) sum += value;
    const base = sum === 0 ? 1 : sum;
    const entries = Array.from(byActor, ([actorId, totalDmg]) => ({ actorId, job: '', totalDmg, contributionPct: (totalDmg * 100) / base, isOthers: false }));
    return { entries: byDamage(entries), battleTimeMs: numberOf(isObject(shown) ? shown.battleTimeMs : 0) };
  }

  // The figures' own per-actor figures, when the context gives no list.
  function figuresBoard(figures) {
    const stats = isObject(figures) && Array.isArray(figures.perActorStats) ? figures.perActorStats : [];
    const kept = stats.filter((stat) => isObject(stat) && idOf(stat.actorId) !== null);
    if (kept.length === 0) return null;
    const sum = kept.reduce((total, stat) => total + numberOf(stat.totalDmg), 0);
    // Figures loaded without a target total carry no shares of their own.
    const shared = kept.some((stat) => numberOf(stat.contributionPct) > 0);
    const entries = kept.map((stat) => ({
      actorId: idOf(stat.actorId),
      job: textOf(stat.job),
      totalDmg: numberOf(stat.totalDmg),
      contributionPct: shared ? numberOf(stat.contributionPct) : sum > 0 ? (numberOf(stat.totalDmg) * 100) / sum : 0,
      isOthers: false,
    }));
    return { entries: byDamage(entries), battleTimeMs: numberOf(figures.battleTimeMs) };
  }

  function byDamage(entries) {
    return entries
      .map((entry, index) => ({ entry, index }))
      .sort((a, b) => b.entry.totalDmg - a.entry.totalDmg || a.index - b.index)
      .map((item) => item.entry);
  }

  /**
   * The party list's source.
   * @param {{mode?: string, targets?: Array<object>, selectedTargetId?: ?number,
   *   worldBossTotal?: function(Array<object>): ?number, everyone?: ?object,
   *   shown?: ?object}} input targets: the context's TargetSummary list; everyone: everyone's
   *   DetailsFigures; shown: the figures shown
   * @returns {?{entries: Array<{actorId: ?number, job: string, totalDmg: number,
   *   contributionPct: number, isOthers: boolean}>, battleTimeMs: number}} largest first;
   *   null when there is nothing to list
   */
  function partyList(input) {
    const o = isObject(input) ? input : {};
    const board = o.mode === 'heal' ? healBoard(o.everyone || o.shown, o.shown) : damageBoard(o.targets, o.selectedTargetId, o.worldBossTotal);
    return board || figuresBoard(o.everyone || o.shown);
  }

  /**
   * @param {Array<object>} entries partyList's entries
   * @returns {Array<object>} the first 24 players and the Others entry, largest first
   */
  function shownEntries(entries) {
    const list = (Array.isArray(entries) ? entries : []).filter(isObject);
    const players = list.filter((entry) => entry.isOthers !== true).slice(0, SHOWN_PLAYERS);
    const others = list.find((entry) => entry.isOthers === true);
    return byDamage(others ? players.concat(others) : players);
  }

  /**
   * @param {number} damage
   * @param {number} top the largest damage shown
   * @returns {string} the bar's length as a percent with two decimals ("57.14%")
   */
  function barWidth(damage, top) {
    return clamp((Math.max(0, numberOf(damage)) * 100) / Math.max(1, numberOf(top)), 0, 100).toFixed(2) + '%';
  }

  /**
   * A replay's bar moving to its new length.
   * @param {number} from the last length (0 to 1)
   * @param {number} to the new length
   * @param {number} elapsedMs time since the change
   * @returns {number} the length now; the new one from 100 ms on
   */
  function stepLength(from, to, elapsedMs) {
    return from + (to - from) * clamp(numberOf(elapsedMs) / STEP_MS, 0, 1);
  }

  /**
   * The result copied for the game's chat: the local player among everyone by damage.
   * @param {?Array<object>} entries the damage-mode party list (Others included)
   * @param {{localId: ?number, name: string, target: string, battleTimeMs: number}} fight
   * @returns {?{name: string, target: string, timeMs: number, damage: number, pct: number,
   *   rank: number, count: number}} null without a local player in the list or damage of theirs
   */
  function chatResult(entries, fight) {
    const list = Array.isArray(entries) ? entries : [];
    const f = isObject(fight) ? fight : {};
    const localId = idOf(f.localId);
    if (localId === null) return null;
    const index = list.findIndex((entry) => isObject(entry) && entry.isOthers !== true && entry.actorId === localId);
    if (index < 0 || !(list[index].totalDmg > 0)) return null;
    return {
      name: textOf(f.name),
      target: textOf(f.target),
      timeMs: Math.max(0, numberOf(f.battleTimeMs)),
      damage: list[index].totalDmg,
      pct: numberOf(list[index].contributionPct),
      rank: index + 1,
      count: list.length,
    };
  }

  // The actors a figure is about: the selected ones, or every actor for everyone's figures.
  function actorsFor(actors, ids) {
    const list = (Array.isArray(actors) ? actors : []).filter(isObject);
    if (!ids) return list;
    const wanted = new Set(ids);
    return list.filter((actor) => wanted.has(actor.actorId));
  }

  /**
   * @param {Array<object>} actors DetailsActorSummary list
   * @param {?Array<number>} ids the selected actors; null for everyone
   * @returns {?number} the damage they took; null when none of them is known
   */
  function damageTaken(actors, ids) {
    const chosen = actorsFor(actors, ids);
    if (chosen.length === 0) return null;
    return chosen.reduce((sum, actor) => sum + numberOf(actor.damageReceived), 0);
  }

  /**
   * Hits taken that the actors parried or blocked.
   * @param {Array<object>} actors DetailsActorSummary list
   * @param {?Array<number>} ids the selected actors; null for everyone
   * @param {string} kind "parry" or "shieldBlock"
   * @returns {?{met: number, perfect: number}} percents of the hits taken; null when no actor
   *   has the counts (older fights) or no hits were taken
   */
  function hitsTakenMet(actors, ids, kind) {
    const perfectKey = kind === 'parry' ? 'perfectParry' : 'perfectBlock';
    let hits = 0;
    let met = 0;
    let perfect = 0;
    let counted = false;
    for (const actor of actorsFor(actors, ids)) {
      if (!isObject(actor.received)) continue;
      counted = true;
      hits += numberOf(actor.hitsReceived);
      met += numberOf(actor.received[kind]);
      perfect += numberOf(actor.received[perfectKey]);
    }
    if (!counted || hits <= 0) return null;
    return { met: (met * 100) / hits, perfect: (perfect * 100) / hits };
  }

  /**
   * @param {?Array<object>} deaths DeathPoint list; anything else is unknown
   * @param {?Array<number>} ids the selected players; null for everyone
   * @returns {?number} their deaths; null when unknown
   */
  function deathCount(deaths, ids) {
    if (!Array.isArray(deaths)) return null;
    const wanted = ids ? new Set(ids) : null;
    return deaths.filter((death) => isObject(death) && (!wanted || wanted.has(death.actorId))).length;
  }

  /**
   * @param {?Array<object>} windows the fight's StaggerWindow list; null while unknown
   * @param {?Array<number>} ids the selected players; null for everyone
   * @returns {?{mine: ?number, all: number}} the stagger dealt: by the selected players
   *   (null for everyone's figures) and by all, summed as the skill table's Stagger column
   *   sums it; null while the windows or the stagger panel are unknown
   */
  function staggerDealt(windows, ids) {
    const panel = window.staggerPanel;
    if (!Array.isArray(windows) || !panel || typeof panel.skillSums !== 'function') return null;
    const sums = panel.skillSums(windows, () => '', ids);
    return { mine: ids ? sums.selected : null, all: sums.total };
  }

  /**
   * @param {number} ms Unix ms
   * @returns {string} the local date as YYYY-MM-DD
   */
  function localDate(ms) {
    const date = new Date(ms);
    return date.getFullYear() + '-' + String(date.getMonth() + 1).padStart(2, '0') + '-' + String(date.getDate()).padStart(2, '0');
  }

  /**
   * The DPS percentile of one player of a saved fight.
   * @param {{saved: boolean, ids: ?Array<number>, actor: ?object, mode: string}} input mode:
   *   the saved parse choice ("overall" or "cp")
   * @param {{parsePick: function, parseView: function}} meter the meter's percentile functions
   * @param {function(string, string, object=): string} say the localisation
   * @returns {?{parts: Array<{text: string, colour: string, dim: boolean, bold: boolean}>,
   *   title: string}} null shows "-"
   */
  function percentileFigure(input, meter, say) {
    const o = isObject(input) ? input : {};
    if (o.saved !== true || !Array.isArray(o.ids) || o.ids.length !== 1 || !isObject(o.actor) || !meter) return null;
    const ranked = (parse) => (parse && finite(parse.pct) ? parse : null);
    const end = ranked(meter.parsePick(o.actor.parse, o.actor.parseCp, o.mode));
    const now = ranked(meter.parsePick(o.actor.parseNow, o.actor.parseCpNow, o.mode));
    if (!end && !now) return null;
    const endView = end ? meter.parseView(end) : null;
    const nowView = now ? meter.parseView(now) : null;
    const parts = [endView ? { text: endView.text, colour: endView.color, dim: endView.dim, bold: true } : { text: '-', colour: '', dim: false, bold: true }];
    if (nowView && (!endView || nowView.pct !== endView.pct)) parts.push({ text: '(' + nowView.text + ')', colour: nowView.color, dim: nowView.dim, bold: false });
    const title = end && numberOf(end.builtMs) > 0 ? say('details.stats.parseAsOf', 'Logs as of {date}', { date: localDate(end.builtMs) }) : '';
    return { parts, title };
  }

  // The peak of a figures' rows, kept per row list: a long fight has many hit times, and the
  // figures are drawn again on every refresh and mode switch with the same rows.
  const peaks = new WeakMap();

  function cachedPeak(rows) {
    if (!Array.isArray(rows)) return 0;
    if (!peaks.has(rows)) peaks.set(rows, peakDps(rows));
    return peaks.get(rows);
  }

  const DAMAGE_SLOTS = Object.freeze([
    ['totalDamage', 'details.stats.totalDamage', 'Total Damage', '', ''],
    ['contribution', 'details.stats.contribution', 'Contribution', '', ''],
    ['avgDps', 'details.stats.avgDps', 'Avg DPS', '', ''],
    ['peakDps', 'details.stats.peakDps', 'Peak DPS', 'details.stats.peakDpsTip', 'The highest DPS over any 5 seconds of the fight'],
    ['damageReceived', 'details.stats.damageReceived', 'Damage Taken', '', ''],
    ['percentile', 'details.stats.percentile', 'DPS percentile', 'details.stats.percentileTip', "At the fight's end, against the logs then; today's in brackets when it differs"],
    ['parried', 'details.stats.parried', 'Parried (Perfect)', 'details.stats.parriedTip', 'Of the hits taken: parried, and in brackets perfectly parried'],
    ['blocked', 'details.stats.blocked', 'Blocked (Perfect)', 'details.stats.blockedTip', 'Of the hits taken: blocked with a shield, and in brackets perfectly blocked'],
    ['deaths', 'details.stats.deaths', 'Deaths', '', ''],
    ['casts', 'details.skills.hits', 'Casts', '', ''],
    ['critRate', 'details.stats.critRate', 'Crit Rate', '', ''],
    ['multiHits', 'details.stats.multiHits', 'Multi-Hits', '', ''],
    ['multiHitDamage', 'details.stats.multiHitDamage', 'Multi-Hit Damage', '', ''],
    ['perfectRate', 'details.stats.perfectRate', 'Perfect Rate', '', ''],
    ['doubleRate', 'details.stats.doubleRate', 'Double Rate', '', ''],
    ['parryRate', 'details.stats.parryRate', 'Parry Rate', 'details.stats.parryRateTip', 'Of your hits: the share the target parried'],
    ['regen', 'details.stats.regen', 'Regen', '', ''],
    ['stagger', 'details.stats.stagger', 'Stagger', 'details.stats.staggerTip', "Stagger dealt to the bosses' gauges, and in brackets the share of all the stagger dealt"],
  ]);

  const HEAL_SLOTS = Object.freeze([
    ['totalHealing', 'details.stats.totalHealing', 'Total Healing', '', ''],
    ['hps', 'details.stats.hps', 'HPS', '', ''],
    ['damageReceived', 'details.stats.damageReceived', 'Damage Taken', '', ''],
    ['deaths', 'details.stats.deaths', 'Deaths', '', ''],
    ['healTicks', 'details.stats.healTicks', 'Heal Ticks', '', ''],
    ['hotTicks', 'details.stats.hotTicks', 'HoT Ticks', '', ''],
    ['healSkills', 'details.stats.healSkills', 'Skills', '', ''],
  ]);

  // The slots whose value is one figure whatever the selection.
  const SINGLE_SLOTS = new Set(['percentile', 'stagger']);

  /**
   * The figures panel's slots.
   * @param {{mode?: string, shown?: ?object, everyone?: ?object, ids?: ?Array<number>,
   *   observed?: ?number, actors?: Array<object>, staggerWindows?: ?Array<object>,
   *   percentile?: ?object}} input shown: the selection's DetailsFigures; everyone:
   *   everyone's (the player-beside-everyone split when it differs from shown); ids: the
   *   selected players, null for all; observed: the world-boss total of the selection's
   *   targets, when any
   * @param {{compact: function(number): string, count: function(number): string,
   *   percent: function(number): string}} fmt the view's number forms
   * @param {function(string, string, object=): string} say the localisation
   * @returns {Array<{key: string, label: string, tip: string, mine: ?string, value: string,
   *   percentile: ?object}>} mine is the player's value beside everyone's (value); null when
   *   one value shows
   */
  function figureSlots(input, fmt, say) {
    const o = isObject(input) ? input : {};
    const heal = o.mode === 'heal';
    const shown = isObject(o.shown) ? o.shown : null;
    const ids = Array.isArray(o.ids) && o.ids.length > 0 ? o.ids : null;
    const everyone = ids && isObject(o.everyone) && o.everyone !== shown ? o.everyone : null;
    const observed = !heal && finite(o.observed) && o.observed > 0 ? o.observed : null;
    const battleMs = numberOf((everyone || shown || {}).battleTimeMs) || numberOf((shown || {}).battleTimeMs);
    const perSecond = (value) => (value > 0 && battleMs > 0 ? fmt.compact(value / Math.max(1, battleMs / 1000)) + '/s' : '-');
    const orDash = (value, form) => (finite(value) ? form(value) : '-');
    const metText = (met) => (met ? fmt.percent(met.met) + ' (' + fmt.percent(met.perfect) + ')' : '-');

    // One side's values: the selected players' (their ids) or everyone's (null).
    const side = (figures, sideIds, isEveryone) => {
      const f = isObject(figures) ? figures : {};
      const damage = isEveryone && observed !== null ? observed : numberOf(f.totalDmg);
      let share = f.contributionPct;
      if (observed !== null) share = isEveryone ? 100 : (numberOf(f.totalDmg) * 100) / observed;
      const peak = cachedPeak(f.skills);
      return {
        totalDamage: figures ? fmt.compact(damage) : '-',
        contribution: orDash(share, fmt.percent),
        avgDps: figures ? perSecond(damage) : '-',
        peakDps: peak > 0 ? fmt.compact(peak) + '/s' : '-',
        damageReceived: orDash(damageTaken(o.actors, sideIds), fmt.compact),
        parried: metText(hitsTakenMet(o.actors, sideIds, 'parry')),
        blocked: metText(hitsTakenMet(o.actors, sideIds, 'shieldBlock')),
        deaths: orDash(deathCount(f.deaths, sideIds), fmt.count),
        casts: figures ? fmt.count(numberOf(f.totalHits)) : '-',
        critRate: orDash(f.totalCritPct, fmt.percent),
        multiHits: orDash(f.multiHitPct, fmt.percent),
        multiHitDamage: figures ? fmt.compact(numberOf(f.multiHitDamage)) : '-',
        perfectRate: orDash(f.totalPerfectPct, fmt.percent),
        doubleRate: orDash(f.totalDoublePct, fmt.percent),
        parryRate: orDash(f.totalParryPct, fmt.percent),
        regen: figures ? fmt.compact(numberOf(f.totalRegen)) : '-',
        totalHealing: figures ? fmt.compact(numberOf(f.totalHeal)) : '-',
        hps: textOf(f.healPerSecText) || '-',
        healTicks: figures ? fmt.count(numberOf(f.healTicks)) : '-',
        hotTicks: figures ? fmt.count(numberOf(f.healHotTicks)) : '-',
        healSkills: figures ? fmt.count(numberOf(f.healSkillCount)) : '-',
      };
    };

    const mine = everyone ? side(shown, ids, false) : null;
    const main = everyone ? side(everyone, null, true) : side(shown, ids, !ids);
    const stagger = staggerDealt(o.staggerWindows, ids);
    let staggerText = '-';
    if (stagger && stagger.mine === null) staggerText = fmt.count(stagger.all);
    else if (stagger) staggerText = stagger.all > 0 ? fmt.count(stagger.mine) + ' (' + fmt.percent((stagger.mine * 100) / stagger.all) + ')' : fmt.count(stagger.mine);
    const percentile = isObject(o.percentile) ? o.percentile : null;

    return (heal ? HEAL_SLOTS : DAMAGE_SLOTS).map(([key, labelKey, label, tipKey, tip]) => {
      const slot = { key, label: say(labelKey, label), tip: tipKey ? say(tipKey, tip) : '', mine: null, value: '-', percentile: null };
      if (key === 'stagger') slot.value = staggerText;
      else if (key === 'percentile') {
        slot.percentile = percentile;
        slot.value = percentile ? percentile.parts.map((part) => part.text).join(' ') : '-';
      } else {
        slot.value = main[key];
        if (mine && !SINGLE_SLOTS.has(key)) slot.mine = mine[key];
      }
      return slot;
    });
  }

  const COUNTED = /\d{1,3}(?:,\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?/g;

  /**
   * A text part way through counting up: every number shows at its eased share of itself,
   * with its decimals, grouping and leading zeros kept.
   * @param {string} text the final text
   * @param {number} progress 0 to 1 of the count's time
   * @returns {string} the text to show; from 1 on exactly the final text
   */
  function countUpText(text, progress) {
    const source = textOf(text);
    if (!(progress < 1)) return source;
    const t = clamp(numberOf(progress), 0, 1);
    const eased = 1 - Math.pow(1 - t, 3);
    return source.replace(COUNTED, (figure) => {
      const grouped = figure.includes(',');
      const plain = figure.replace(/,/g, '');
      const [whole, fraction] = plain.split('.');
      const decimals = fraction === undefined ? 0 : fraction.length;
      let [head, tail] = (Number(plain) * eased).toFixed(decimals).split('.');
      if (whole.length > 1 && whole.startsWith('0')) head = head.padStart(whole.length, '0');
      if (grouped) head = head.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
      return tail === undefined ? head : head + '.' + tail;
    });
  }

  /**
   * The area a screenshot takes: the panel (when open) and the meter (when included), their
   * union kept inside the window.
   * @param {?{left: number, top: number, right: number, bottom: number}} panel
   * @param {?{left: number, top: number, right: number, bottom: number}} meter
   * @param {{width: number, height: number}} viewport the window's inner size
   * @returns {?{x: number, y: number, width: number, height: number}} null when empty
   */
  function screenshotArea(panel, meter, viewport) {
    const boxes = [panel, meter].filter((box) => isObject(box) && [box.left, box.top, box.right, box.bottom].every(finite));
    if (boxes.length === 0) return null;
    const v = isObject(viewport) ? viewport : {};
    const width = numberOf(v.width);
    const height = numberOf(v.height);
    const left = clamp(Math.min(...boxes.map((box) => box.left)), 0, width);
    const top = clamp(Math.min(...boxes.map((box) => box.top)), 0, height);
    const right = clamp(Math.max(...boxes.map((box) => box.right)), 0, width);
    const bottom = clamp(Math.max(...boxes.map((box) => box.bottom)), 0, height);
    if (right <= left || bottom <= top) return null;
    return { x: left, y: top, width: right - left, height: bottom - top };
  }

  /**
   * @param {Date} date the local time of the capture
   * @returns {string} "PELMORA_YYYYMMDD_HHMMSS.png"
   */
  function screenshotFileName(date) {
    const two = (value) => String(value).padStart(2, '0');
    return 'PELMORA_' + date.getFullYear() + two(date.getMonth() + 1) + two(date.getDate()) + '_' + two(date.getHours()) + two(date.getMinutes()) + two(date.getSeconds()) + '.png';
  }

  /**
   * What a capture did.
   * @param {*} reply capture_screenshot's reply; anything else counts as nothing done
   * @param {boolean} saveAsked whether a file was asked for
   * @returns {{ok: boolean, file: ?string, key: string, text: string}} the note's key and
   *   English text
   */
  function screenshotOutcome(reply, saveAsked) {
    const r = isObject(reply) ? reply : {};
    const clipboard = r.clipboard === true;
    const file = typeof r.file === 'string' && r.file !== '' ? r.file : null;
    let key = 'failed';
    let text = 'Screenshot failed';
    if (clipboard && file) [key, text] = ['savedBoth', 'Saved to clipboard + file'];
    else if (file) [key, text] = ['savedFile', 'Saved to file'];
    else if (clipboard && saveAsked) [key, text] = ['savedFileFailed', 'Saved to clipboard (file failed)'];
    else if (clipboard) [key, text] = ['savedClipboard', 'Saved to clipboard'];
    return { ok: clipboard || file !== null, file, key: 'details.screenshot.' + key, text };
  }

  /**
   * @param {string} colour the theme's panel colour ("rgb(10, 14, 22)" or "#0a0e16")
   * @param {number} opacity 0 to 1
   * @returns {string} the colour at that opacity; the default panel colour when unreadable
   */
  function panelBackground(colour, opacity) {
    const text = textOf(colour).trim();
    let rgb = [10, 14, 22];
    const hex = /^#([0-9a-f]{6})$/i.exec(text);
    const functional = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)/i.exec(text);
    if (hex) rgb = [0, 2, 4].map((at) => parseInt(hex[1].slice(at, at + 2), 16));
    else if (functional) rgb = functional.slice(1, 4).map(Number);
    return 'rgba(' + rgb.join(', ') + ', ' + clamp(numberOf(opacity), 0, 1) + ')';
  }

  // A stored number: a number, or text written plainly; else null.
  function storedNumber(value) {
    if (finite(value)) return value;
    if (typeof value !== 'string' || !/^\s*-?\d+(\.\d+)?\s*$/.test(value)) return null;
    return Number(value);
  }

  /**
   * The gear menu's stored looks.
   * @param {function(string): ?string} read the settings store
   * @param {number} [rootFontSize] the page's root font size in px
   * @returns {{opacity: number, fontSize: number, iconSize: number, hoverIconSize: number}}
   *   opacity 0 to 1 (0.8 when missing or not a number); font 11 to 20 px (the root's size,
   *   else 16); icons 20 to 56 px (36); the meter card's icons round(clamp(icon x 0.56, 16, 28))
   */
  function storedLooks(read, rootFontSize) {
    const get = (key) => {
      try {
        return typeof read === 'function' ? read(key) : null;
      } catch (error) {
        return null;
      }
    };
    const opacity = storedNumber(get(KEYS.opacity));
    const font = storedNumber(get(KEYS.fontSize));
    const icon = storedNumber(get(KEYS.iconSize));
    const fontDefault = finite(rootFontSize) && rootFontSize > 0 ? rootFontSize : FONT_DEFAULT;
    const iconSize = Math.round(clamp(icon === null ? ICON_DEFAULT : icon, ICON_MIN, ICON_MAX));
    return {
      opacity: opacity === null ? OPACITY_DEFAULT : clamp(opacity, 0, 1),
      fontSize: Math.round(clamp(font === null ? fontDefault : font, FONT_MIN, FONT_MAX)),
      iconSize,
      hoverIconSize: Math.round(clamp(iconSize * 0.56, 16, 28)),
    };
  }

  // The rules the party list, the figures and the tools share; pure: the ones the view publishes.
  details.partyRules = Object.freeze({
    activeTimeMs,
    barWidth,
    chatResult,
    COUNT_UP_MS,
    COUNTED,
    countUpText,
    figureSlots,
    finite,
    FLASH_MS,
    FONT_MAX,
    FONT_MIN,
    ICON_MAX,
    ICON_MIN,
    idOf,
    isObject,
    KEYS,
    NOTE_MS,
    numberOf,
    panelBackground,
    partyList,
    PEAK_KEY,
    peakDps,
    percentileFigure,
    screenshotArea,
    screenshotFileName,
    screenshotOutcome,
    shownEntries,
    SLIDE_GAP_MS,
    SLIDE_MS,
    STEP_MS,
    stepLength,
    storedLooks,
    textOf,
    pure: Object.freeze({
      peakDps,
      activeTimeMs,
      partyList,
      shownEntries,
      barWidth,
      stepLength,
      chatResult,
      damageTaken,
      hitsTakenMet,
      deathCount,
      staggerDealt,
      percentileFigure,
      figureSlots,
      countUpText,
      screenshotArea,
      screenshotFileName,
      screenshotOutcome,
      storedLooks,
      panelBackground,
    }),
  });
})();
