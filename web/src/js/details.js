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
  // createPartySection({party, stats}, view) -> {drawParty({firstShow, stepping, pending}),
  //   drawFigures({firstShow, replayCut}), advanceBars(stepMs), clear()}: stepping while a
  //   replay plays (bars scale, advanceBars moves them a step); pending for a saved fight whose
  //   figures are not drawn yet (empty bars, DPS "-"); replayCut while a replay shows a cut
  // createDetailsTools(headerTools, view) -> {chatResult(), copyToChat(), takeScreenshot(),
  //   closeMenus(), applyLooks(), updateLabels(), clear()}: appends the copy, screenshot and
  //   gear buttons to the header's tools; applyLooks() applies the stored opacity, font and icon
  //   sizes (also the meter's hover-card icons)
  // countUp(element, {reducedMotion}): the numbers of an area rise from 0 to their text
  // Besides the head comment's members they read view.formats (compact, count, percent,
  // timelineTime), view.partyStat(), view.isOpen(), and the world-boss total of targets
  // (view.worldBossTotal, else window.core.worldBossTotal). The region keeps its helpers to
  // itself; only the makers above leave it.
  const detailsPartyRegion = (() => {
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

    function isObject(value) {
      return value !== null && typeof value === 'object' && !Array.isArray(value);
    }

    function finite(value) {
      return typeof value === 'number' && Number.isFinite(value);
    }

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
      const hits = [];
      for (const row of Array.isArray(rows) ? rows : []) {
        if (!isObject(row) || !Array.isArray(row.hitTimestamps)) continue;
        const times = row.hitTimestamps.filter(finite);
        if (times.length === 0) continue;
        const each = numberOf(row.dmg) / times.length;
        for (const time of times) hits.push([time, each]);
      }
      if (hits.length === 0) return 0;
      hits.sort((a, b) => a[0] - b[0]);
      let best = 0;
      let sum = 0;
      let first = 0;
      for (let i = 0; i < hits.length; i += 1) {
        sum += hits[i][1];
        while (hits[first][0] <= hits[i][0] - PEAK_WINDOW_MS) {
          sum -= hits[first][1];
          first += 1;
        }
        if (sum > best) best = sum;
      }
      const span = hits[hits.length - 1][0] - hits[0][0];
      return best / (Math.min(PEAK_WINDOW_MS, Math.max(PEAK_MIN_SPAN_MS, span)) / 1000);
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
        for (const time of row.hitTimestamps) {
          if (!finite(time)) continue;
          if (time < low) low = time;
          if (time > high) high = time;
        }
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
     *   (null for everyone's figures) and by all; null while the windows are unknown
     */
    function staggerDealt(windows, ids) {
      if (!Array.isArray(windows)) return null;
      const wanted = ids ? new Set(ids) : null;
      let all = 0;
      let mine = 0;
      for (const span of windows) {
        if (!isObject(span) || !Array.isArray(span.hits)) continue;
        for (const hit of span.hits) {
          if (!isObject(hit)) continue;
          const value = numberOf(hit.value);
          all += value;
          if (wanted && wanted.has(hit.actor)) mine += value;
        }
      }
      return { mine: wanted ? mine : null, all };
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

    // ---- the page's side ----

    function reducedMotionOf(view) {
      if (view && typeof view.reducedMotion === 'function') return view.reducedMotion() === true;
      try {
        return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
      } catch (error) {
        return false;
      }
    }

    function nextFrame(callback) {
      if (typeof window.requestAnimationFrame === 'function') window.requestAnimationFrame(callback);
      else window.setTimeout(() => callback(Date.now()), 16);
    }

    const counting = new WeakMap();

    /**
     * Counts every number in the area's text up from 0 over 700 ms with an ease-out, ending on
     * the exact text; a text changed meanwhile is left alone. Nothing counts with reduced motion.
     * @param {Element} element the area
     * @param {{reducedMotion?: boolean}} [options]
     */
    function countUp(element, options) {
      if (!element || typeof element.nodeType !== 'number') return;
      const reduced = options && typeof options.reducedMotion === 'boolean' ? options.reducedMotion : reducedMotionOf(null);
      if (reduced) return;
      const walker = document.createTreeWalker(element, 4 /* text nodes */);
      const items = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        COUNTED.lastIndex = 0;
        if (COUNTED.test(node.data)) items.push({ node, text: node.data, last: node.data });
      }
      COUNTED.lastIndex = 0;
      if (items.length === 0) return;
      const token = {};
      counting.set(element, token);
      let start = null;
      const step = (now) => {
        if (counting.get(element) !== token) return;
        if (start === null) start = now;
        const progress = (now - start) / COUNT_UP_MS;
        for (const item of items) {
          if (item.node.data !== item.last) continue;
          item.last = countUpText(item.text, progress);
          item.node.data = item.last;
        }
        if (progress < 1) nextFrame(step);
        else counting.delete(element);
      };
      for (const item of items) {
        item.last = countUpText(item.text, 0);
        item.node.data = item.last;
      }
      nextFrame(step);
    }

    function make(tag, className, text) {
      const element = document.createElement(tag);
      if (className) element.className = className;
      if (text !== undefined) element.textContent = text;
      return element;
    }

    function lucideIcon(name) {
      const icons = window.lucide;
      const pascal = name.replace(/(^|-)([a-z0-9])/g, (match, dash, letter) => letter.toUpperCase());
      if (icons && typeof icons.createElement === 'function' && icons.icons && icons.icons[pascal]) {
        const svg = icons.createElement(icons.icons[pascal]);
        svg.setAttribute('class', 'lucide lucide-' + name);
        svg.setAttribute('aria-hidden', 'true');
        return svg;
      }
      const fallback = make('i');
      fallback.setAttribute('data-lucide', name);
      return fallback;
    }

    function say(view, key, english, vars) {
      if (view && typeof view.text === 'function') {
        const value = view.text(key, english, vars);
        if (typeof value === 'string' && value !== '') return value;
      }
      return english.replace(/\{(\w+)\}/g, (match, name) => (vars && vars[name] !== undefined ? String(vars[name]) : match));
    }

    function call(view, name, ...args) {
      return view && typeof view[name] === 'function' ? view[name](...args) : undefined;
    }

    // The view's number forms (compact, count, percent, timeline time); plain ones stand in
    // only while a view lacks them.
    function formsOf(view) {
      const given = view && isObject(view.formats) ? view.formats : {};
      const form = (name, fallback) => (value) => {
        const text = typeof given[name] === 'function' ? given[name](value) : undefined;
        return typeof text === 'string' ? text : fallback(value);
      };
      return {
        compact: form('compact', (value) => String(Math.round(value))),
        count: form('count', (value) => String(Math.round(value))),
        percent: form('percent', (value) => (finite(value) ? value.toFixed(1) + '%' : '-')),
        timelineTime: form('timelineTime', (seconds) => {
          const whole = Math.max(0, Math.round(numberOf(seconds)));
          return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
        }),
      };
    }

    function stateOf(view) {
      const state = call(view, 'state');
      return isObject(state) ? state : {};
    }

    function actorsOf(state) {
      const map = state.detailsActors;
      if (map instanceof Map) return Array.from(map.values());
      return isObject(state.detailsContext) && Array.isArray(state.detailsContext.actors) ? state.detailsContext.actors : [];
    }

    function actorOf(state, id) {
      const map = state.detailsActors;
      if (map instanceof Map) return map.get(id) || null;
      return actorsOf(state).find((actor) => isObject(actor) && actor.actorId === id) || null;
    }

    function selectedIdsOf(state) {
      return Array.isArray(state.selectedAttackerIds) && state.selectedAttackerIds.length > 0 ? state.selectedAttackerIds.filter((id) => idOf(id) !== null) : null;
    }

    function localIdOf(state) {
      const record = isObject(state.historyRecord) ? state.historyRecord : null;
      return record ? idOf(record.localActorId) : idOf(state.localPlayerId);
    }

    // The world-boss total of targets: the view's rule, else the page's figures builder's.
    function worldBossTotalOf(view) {
      return (targets) => {
        const core = window.core;
        let total = null;
        if (view && typeof view.worldBossTotal === 'function') total = view.worldBossTotal(targets);
        else if (core && typeof core.worldBossTotal === 'function') total = core.worldBossTotal(targets);
        return finite(total) ? total : null;
      };
    }

    // The party list of the view's current choice; damage mode whatever the view shows when
    // asked for the chat result.
    function listFor(view, mode) {
      const state = stateOf(view);
      return partyList({
        mode,
        targets: state.detailsTargets,
        selectedTargetId: state.selectedTargetId,
        worldBossTotal: worldBossTotalOf(view),
        everyone: state.lastUnfilteredDetails,
        shown: state.lastDetails,
      });
    }

    // Peaks and active times per figures object and player: the list redraws often, the hit
    // times stay the same until new figures come.
    const playerTimes = new WeakMap();

    function playerTiming(figures, actorId) {
      if (!isObject(figures)) return { peak: 0, active: null };
      let byActor = playerTimes.get(figures);
      if (!byActor) {
        byActor = new Map();
        for (const row of Array.isArray(figures.skills) ? figures.skills : []) {
          if (!isObject(row) || idOf(row.actorId) === null) continue;
          if (!byActor.has(row.actorId)) byActor.set(row.actorId, []);
          byActor.get(row.actorId).push(row);
        }
        for (const [id, rows] of byActor) byActor.set(id, { peak: peakDps(rows), active: activeTimeMs(rows) });
        playerTimes.set(figures, byActor);
      }
      return byActor.get(actorId) || { peak: 0, active: null };
    }

    /**
     * The left column: the party list and the figures panel.
     * @param {{party: Element, stats: Element}} roots the containers
     * @param {object} view the controller's view
     * @returns {{drawParty: function, drawFigures: function, advanceBars: function,
     *   clear: function}}
     */
    function createPartySection(roots, view) {
      const isElement = (node) => !!node && typeof node.replaceChildren === 'function';
      const partyRoot = roots && isElement(roots.party) ? roots.party : null;
      const statsRoot = roots && isElement(roots.stats) ? roots.stats : null;
      // A page without the containers has nothing to draw.
      if (!partyRoot || !statsRoot) return { drawParty() {}, drawFigures() {}, advanceBars() {}, clear() {} };
      const list = make('div', 'detailsPartyList');
      list.setAttribute('role', 'list');
      partyRoot.replaceChildren(list);
      const bars = new Map();
      let lastKey = null;
      let lengths = new Map();
      let steps = new Map();
      let slideTimer = null;

      list.addEventListener('click', (event) => {
        const bar = event.target && event.target.closest ? event.target.closest('.detailsPartyBar') : null;
        if (!bar || !list.contains(bar) || bar.classList.contains('isOthers')) return;
        const id = idOf(Number(bar.dataset.actorId));
        const selected = selectedIdsOf(stateOf(view));
        if (bar.classList.contains('isAll') || id === null || (selected && selected.includes(id))) call(view, 'selectPlayer', null, say(view, 'details.all', 'All'));
        else call(view, 'selectPlayer', id, bar.dataset.name || '');
      });

      function barFor(key) {
        let bar = bars.get(key);
        if (bar) return bar;
        const element = make('div', 'detailsPartyBar');
        element.setAttribute('role', 'listitem');
        const fill = make('div', 'detailsPartyFill');
        const icon = make('img', 'detailsPartyIcon');
        icon.alt = '';
        icon.addEventListener('error', () => {
          icon.hidden = true;
        });
        const name = make('span', 'detailsPartyName');
        const stat = make('span', 'detailsPartyStat');
        const crown = make('span', 'detailsPartyCrown');
        crown.setAttribute('aria-hidden', 'true');
        const parse = make('span', 'detailsPartyParse');
        const dps = make('span', 'detailsPartyDps');
        const damage = make('span', 'detailsPartyDamage');
        const share = make('span', 'detailsPartyShare');
        element.append(fill, icon, name, stat, crown, parse, dps, damage, share);
        bar = { element, fill, icon, name, stat, crown, parse, dps, damage, share, iconSrc: null };
        bars.set(key, bar);
        return bar;
      }

      function setIcon(bar, job) {
        const meter = window.meterRows;
        const src = meter && typeof meter.classIcon === 'function' ? meter.classIcon(job) : '';
        const i18n = window.i18n;
        bar.icon.title = job && i18n && typeof i18n.getClassName === 'function' ? textOf(i18n.getClassName(job)) || job : job;
        if (src === bar.iconSrc) return;
        bar.iconSrc = src;
        bar.icon.hidden = src === '';
        if (src) bar.icon.src = src;
        else bar.icon.removeAttribute('src');
      }

      function facts(options) {
        const state = stateOf(view);
        const mode = state.detailsMode === 'heal' ? 'heal' : 'dmg';
        const source = listFor(view, mode);
        const entries = source ? shownEntries(source.entries) : [];
        const everyone = isObject(state.lastUnfilteredDetails) ? state.lastUnfilteredDetails : state.lastDetails;
        const meter = window.meterRows;
        const parseMode = meter && typeof meter.parseModeSaved === 'function' ? meter.parseModeSaved((key) => call(view, 'storage', key)) : 'cp';
        const partyStat = textOf(call(view, 'partyStat')) || 'combatPower';
        const showPeak = call(view, 'storage', PEAK_KEY) === '1';
        const rows = entries.map((entry) => {
          const actor = entry.isOthers ? null : actorOf(state, entry.actorId);
          const job = entry.isOthers ? '' : textOf(call(view, 'actorClass', entry.actorId)) || entry.job || (actor ? textOf(actor.job) : '');
          const timing = entry.isOthers || mode === 'heal' ? { peak: 0, active: null } : playerTiming(everyone, entry.actorId);
          return {
            entry,
            actor,
            job,
            timing,
            parse: actor && meter && typeof meter.parsePick === 'function' ? meter.parsePick(actor.parse, actor.parseCp, parseMode) : null,
          };
        });
        return { state, mode, source, rows, partyStat, showPeak, parseMode, localId: localIdOf(state), selected: selectedIdsOf(state), pending: !!(options && options.pending) };
      }

      function keyOf(f, options) {
        return JSON.stringify([
          f.mode,
          f.rows.map(({ entry, actor, job, parse }) => [
            entry.actorId,
            entry.totalDmg,
            entry.contributionPct,
            entry.isOthers,
            job,
            actor ? [actor.nickname, actor.isSupporter === true, actor.combatPower, actor.gearScore] : null,
            parse ? parse.pct : null,
          ]),
          f.selected,
          f.source ? f.source.battleTimeMs : null,
          f.showPeak,
          f.partyStat,
          f.localId,
          f.parseMode,
          f.pending,
          options && options.stepping === true,
        ]);
      }

      function fillBar(bar, row, f, top, forms) {
        const { entry, actor, job, timing } = row;
        const el = bar.element;
        const isAll = row.isAll === true;
        const id = entry.actorId;
        el.dataset.actorId = isAll || entry.isOthers ? '' : String(id);
        el.classList.toggle('isAll', isAll);
        el.classList.toggle('isOthers', entry.isOthers === true);
        el.classList.toggle('isLocal', !isAll && id !== null && id === f.localId);
        el.classList.toggle('isSelected', isAll ? !f.selected : !!(f.selected && id !== null && f.selected.includes(id)));
        el.classList.toggle('isSupporter', !!(actor && actor.isSupporter === true));
        const colour = isAll ? '' : textOf(call(view, 'classColour', job));
        if (colour) el.style.setProperty('--class-color', colour);
        else el.style.removeProperty('--class-color');
        el.style.setProperty('--bar-index', String(row.index));

        let name;
        if (isAll) name = say(view, 'details.all', 'All');
        else if (entry.isOthers) name = say(view, 'meter.others', 'Others');
        else name = textOf(call(view, 'actorName', id)) || (actor && textOf(actor.nickname)) || '#' + id;
        el.dataset.name = name;
        bar.name.textContent = name;
        const meter = window.meterRows;
        bar.name.classList.toggle('isWide', !!(meter && typeof meter.isWideScript === 'function' && meter.isWideScript(name)));
        bar.name.title = otherFigureTitle(actor, f.partyStat);

        if (isAll || entry.isOthers) {
          bar.icon.hidden = true;
          bar.iconSrc = null;
        } else setIcon(bar, job);

        const statText = actor && meter && typeof meter.partyStatText === 'function' ? meter.partyStatText(actor, f.partyStat) : '';
        bar.stat.textContent = statText;
        bar.stat.hidden = statText === '';
        bar.crown.hidden = !(actor && actor.isSupporter === true);

        const badge = !isAll && !entry.isOthers && row.parse && meter && typeof meter.parseView === 'function' ? meter.parseView(row.parse) : null;
        bar.parse.hidden = !badge || !badge.ranked;
        bar.parse.textContent = badge && badge.ranked ? badge.text : '';
        bar.parse.style.color = badge && badge.ranked ? badge.color : '';
        bar.parse.classList.toggle('isGold', !!(badge && badge.gold));
        bar.parse.classList.toggle('isDim', !!(badge && badge.dim));
        if (badge && badge.ranked) bar.parse.setAttribute('aria-label', badge.label);
        else bar.parse.removeAttribute('aria-label');

        const battleMs = f.source ? f.source.battleTimeMs : 0;
        const damage = isAll ? f.rows.reduce((sum, item) => sum + item.entry.totalDmg, 0) : entry.totalDmg;
        let dpsText = '-';
        if (!f.pending && battleMs > 0) {
          dpsText = forms.compact((damage * 1000) / battleMs) + '/s';
          if (f.showPeak && timing.peak > 0) dpsText += ' (' + forms.compact(timing.peak) + ')';
        }
        bar.dps.textContent = dpsText;
        bar.dps.title = !isAll && !entry.isOthers && !f.pending ? activeTitle(entry.totalDmg, timing, battleMs, forms) : '';
        bar.damage.textContent = forms.compact(damage);
        bar.share.textContent = (isAll ? 100 : entry.contributionPct).toFixed(1) + '%';
        return f.pending ? '0.00%' : isAll ? '100.00%' : barWidth(entry.totalDmg, top);
      }

      function otherFigureTitle(actor, choice) {
        if (!actor || choice === 'off' || choice === 'both') return '';
        const showsGear = choice === 'gearScore';
        const value = numberOf(showsGear ? actor.combatPower : actor.gearScore);
        if (value === 0) return '';
        const label = showsGear ? say(view, 'settings.partyStat.options.combatPower', 'Combat power') : say(view, 'settings.partyStat.options.gearScore', 'Gear score');
        const grouped = call(view, 'number', value);
        return label + ': ' + (typeof grouped === 'string' ? grouped : String(value));
      }

      function activeTitle(damage, timing, battleMs, forms) {
        const lines = [];
        if (timing.active !== null) {
          lines.push(
            say(view, 'details.party.activeDps', "Active-time DPS: {dps} ({active} of the fight's {total})", {
              dps: forms.compact((damage * 1000) / timing.active) + '/s',
              active: forms.timelineTime(timing.active / 1000),
              total: forms.timelineTime(battleMs / 1000),
            })
          );
        }
        if (timing.peak > 0) lines.push(say(view, 'details.stats.peakDps', 'Peak DPS') + ': ' + forms.compact(timing.peak) + '/s');
        return lines.join('\n');
      }

      /**
       * Draws the party list; skipped when nothing it shows changed.
       * @param {{firstShow?: boolean, stepping?: boolean, pending?: boolean}} [options]
       *   firstShow: bars slide out and figures count up; stepping: a replay plays (bars move
       *   by scaling); pending: a saved fight before its figures (empty bars, DPS "-")
       */
      function drawParty(options) {
        const o = isObject(options) ? options : {};
        const f = facts(o);
        const key = keyOf(f, o);
        if (key === lastKey && !o.firstShow) return;
        lastKey = key;
        const forms = formsOf(view);
        if (f.rows.length === 0) {
          list.replaceChildren();
          bars.clear();
          lengths = new Map();
          return;
        }
        const top = Math.max(1, ...f.rows.map((row) => row.entry.totalDmg));
        const all = { isAll: true, entry: { actorId: null, totalDmg: 0, contributionPct: 100, isOthers: false }, actor: null, job: '', timing: { peak: 0, active: null } };
        const ordered = [all].concat(f.rows);
        const wanted = new Set();
        const next = new Map();
        ordered.forEach((row, index) => {
          row.index = index;
          const barKey = row.isAll ? 'all' : row.entry.isOthers ? 'others' : String(row.entry.actorId);
          wanted.add(barKey);
          const bar = barFor(barKey);
          const width = fillBar(bar, row, f, top, forms);
          next.set(barKey, { bar, width });
          if (list.children[index] !== bar.element) list.insertBefore(bar.element, list.children[index] || null);
        });
        for (const [barKey, bar] of bars) {
          if (wanted.has(barKey)) continue;
          bar.element.remove();
          bars.delete(barKey);
        }
        placeFills(next, o);
        if (o.firstShow) countUp(list, { reducedMotion: reducedMotionOf(view) });
      }

      function placeFills(next, o) {
        const reduced = reducedMotionOf(view);
        list.classList.toggle('isStepping', !!o.stepping);
        const newLengths = new Map();
        steps = new Map();
        for (const [barKey, { bar, width }] of next) {
          const length = parseFloat(width) / 100;
          newLengths.set(barKey, length);
          if (o.stepping) {
            const from = lengths.has(barKey) ? lengths.get(barKey) : length;
            bar.fill.style.width = '100%';
            bar.fill.style.transitionDelay = '';
            bar.fill.style.transform = 'scaleX(' + from + ')';
            if (from !== length) steps.set(barKey, { fill: bar.fill, from, to: length, elapsed: 0 });
          } else {
            bar.fill.style.transform = '';
            bar.fill.style.width = width;
          }
        }
        lengths = newLengths;
        if (o.stepping || !o.firstShow || reduced) {
          list.classList.remove('isSliding');
          return;
        }
        // Sliding out: every fill from zero to its length, the bars 40 ms apart.
        list.classList.remove('isSliding');
        let index = 0;
        for (const [, { bar }] of next) {
          bar.fill.style.transitionDelay = index * SLIDE_GAP_MS + 'ms';
          bar.fill.style.width = '0%';
          index += 1;
        }
        void list.offsetWidth;
        list.classList.add('isSliding');
        nextFrame(() => {
          for (const [, { bar, width }] of next) bar.fill.style.width = width;
        });
        window.clearTimeout(slideTimer);
        slideTimer = window.setTimeout(() => {
          list.classList.remove('isSliding');
          for (const [, { bar }] of next) bar.fill.style.transitionDelay = '';
        }, index * SLIDE_GAP_MS + SLIDE_MS + 50);
      }

      /** One step of the replay's mover (20 a second): changed bars move toward their length. */
      function advanceBars(stepMs) {
        const elapsedStep = finite(stepMs) && stepMs > 0 ? stepMs : 50;
        for (const [barKey, step] of steps) {
          step.elapsed += elapsedStep;
          step.fill.style.transform = 'scaleX(' + stepLength(step.from, step.to, step.elapsed) + ')';
          if (step.elapsed >= STEP_MS) steps.delete(barKey);
        }
      }

      // ---- the figures panel ----

      const slots = new Map();
      const statsList = make('div', 'detailsStatsList');
      statsRoot.replaceChildren(statsList);

      function slotFor(key) {
        let slot = slots.get(key);
        if (slot) return slot;
        const element = make('div', 'detailsStatSlot');
        element.dataset.slot = key;
        const label = make('div', 'detailsStatLabel');
        const value = make('div', 'detailsStatValue');
        element.append(label, value);
        slot = { element, label, value };
        slots.set(key, slot);
        return slot;
      }

      /**
       * Draws the figures panel.
       * @param {{firstShow?: boolean, replayCut?: boolean}} [options] firstShow: figures count
       *   up; replayCut: a replay shows a cut (Damage Taken is the whole fight's)
       */
      function drawFigures(options) {
        const o = isObject(options) ? options : {};
        const state = stateOf(view);
        const mode = state.detailsMode === 'heal' ? 'heal' : 'dmg';
        const ids = selectedIdsOf(state);
        const targets = Array.isArray(state.detailsTargets) ? state.detailsTargets.filter(isObject) : [];
        const chosen = idOf(state.selectedTargetId) === null ? null : targets.find((target) => target.targetId === state.selectedTargetId);
        // The world-boss total is null unless a target carries observed damage.
        const observed = worldBossTotalOf(view)(chosen ? [chosen] : targets);
        const record = isObject(state.historyRecord) ? state.historyRecord : null;
        const meter = window.meterRows;
        const parseMode = meter && typeof meter.parseModeSaved === 'function' ? meter.parseModeSaved((key) => call(view, 'storage', key)) : 'cp';
        const percentile = percentileFigure({ saved: !!record, ids, actor: ids && ids.length === 1 ? actorOf(state, ids[0]) : null, mode: parseMode }, meter, (key, english, vars) => say(view, key, english, vars));
        const forms = formsOf(view);
        const figureList = figureSlots(
          {
            mode,
            shown: state.lastDetails,
            everyone: state.lastUnfilteredDetails,
            ids,
            observed,
            actors: actorsOf(state),
            staggerWindows: call(view, 'staggerWindows'),
            percentile,
          },
          forms,
          (key, english, vars) => say(view, key, english, vars)
        );
        const colour = ids && ids.length === 1 ? textOf(call(view, 'classColour', textOf(call(view, 'actorClass', ids[0])))) : '';
        const shownKeys = new Set();
        figureList.forEach((figure, index) => {
          shownKeys.add(figure.key);
          const slot = slotFor(figure.key);
          if (statsList.children[index] !== slot.element) statsList.insertBefore(slot.element, statsList.children[index] || null);
          slot.element.hidden = false;
          slot.label.textContent = figure.label;
          slot.label.title = figure.tip;
          slot.element.title = figure.tip;
          slot.element.classList.toggle('isWholeFight', figure.key === 'damageReceived' && o.replayCut === true);
          writeValue(slot.value, figure, colour);
        });
        for (const [key, slot] of slots) if (!shownKeys.has(key)) slot.element.hidden = true;
        if (o.firstShow) countUp(statsList, { reducedMotion: reducedMotionOf(view) });
      }

      function writeValue(element, figure, colour) {
        const parts = [];
        if (figure.percentile) {
          for (const part of figure.percentile.parts) {
            const span = make('span', part.bold ? 'detailsStatParse isEnd' : 'detailsStatParse isNow', part.text);
            if (part.colour) span.style.color = part.colour;
            span.classList.toggle('isDim', part.dim === true);
            if (parts.length > 0) parts.push(document.createTextNode(' '));
            parts.push(span);
          }
          element.title = figure.percentile.title;
        } else if (figure.mine !== null) {
          const mine = make('span', 'detailsStatMine', figure.mine);
          if (colour) mine.style.color = colour;
          parts.push(mine, make('span', 'detailsStatSep', ' / '), make('span', 'detailsStatAll', figure.value));
          element.title = '';
        } else {
          parts.push(make('span', 'detailsStatAll', figure.value));
          element.title = '';
        }
        element.replaceChildren(...parts);
      }

      function clear() {
        lastKey = null;
        lengths = new Map();
        steps = new Map();
        window.clearTimeout(slideTimer);
        list.classList.remove('isSliding', 'isStepping');
        list.replaceChildren();
        bars.clear();
        for (const slot of slots.values()) {
          slot.element.hidden = false;
          slot.value.replaceChildren(make('span', 'detailsStatAll', '-'));
          slot.element.classList.remove('isWholeFight');
        }
      }

      return { drawParty, drawFigures, advanceBars, clear };
    }

    /**
     * @param {object} view the controller's view
     * @returns {?object} the local player's result for the chat line (by damage, whatever the
     *   mode); null while the view is closed
     */
    function chatResultOf(view) {
      if (call(view, 'isOpen') === false) return null;
      const state = stateOf(view);
      const source = listFor(view, 'dmg');
      const localId = localIdOf(state);
      const record = isObject(state.historyRecord) ? state.historyRecord : null;
      const boss = textOf(state.fightBossName) || (record ? textOf(record.bossName) : '');
      return chatResult(source ? source.entries : null, {
        localId,
        name: localId === null ? '' : textOf(call(view, 'actorName', localId)),
        target: boss,
        battleTimeMs: source ? source.battleTimeMs : 0,
      });
    }

    /**
     * The header's tools: copy to chat, the screenshot and the gear menu.
     * @param {Element} headerTools the header's tool container
     * @param {object} view the controller's view
     * @returns {{chatResult: function, copyToChat: function, closeMenus: function,
     *   applyLooks: function, clear: function}}
     */
    function createDetailsTools(headerTools, view) {
      // A page without the header's container has no buttons; the chat result still answers.
      if (!headerTools || typeof headerTools.append !== 'function') {
        const nothing = () => Promise.resolve(null);
        return { chatResult: () => chatResultOf(view), copyToChat: nothing, takeScreenshot: nothing, closeMenus() {}, applyLooks() {}, updateLabels() {}, clear() {} };
      }
      const panel = headerTools && headerTools.closest ? headerTools.closest('.detailsPanel') : null;
      const copyTitle = () => say(view, 'chatCopy.title', "Copy your result for the game's chat");

      const copyButton = make('button', 'detailsChatCopyBtn chatCopyBtn');
      copyButton.type = 'button';
      copyButton.title = copyTitle();
      copyButton.setAttribute('aria-label', copyTitle());
      copyButton.append(lucideIcon('message-square'));
      copyButton.addEventListener('click', () => {
        copyToChat();
      });

      const shotWrapper = make('div', 'detailsScreenshotWrapper');
      const shotButton = make('button', 'detailsScreenshotBtn');
      shotButton.type = 'button';
      const shotLabel = () => say(view, 'details.screenshot.ariaLabel', 'Save screenshot to clipboard');
      shotButton.title = shotLabel();
      shotButton.setAttribute('aria-label', shotLabel());
      shotButton.append(lucideIcon('camera'));
      const shotNote = make('span', 'detailsScreenshotNote');
      shotNote.setAttribute('role', 'status');
      shotNote.hidden = true;
      shotWrapper.append(shotButton, shotNote);
      let noteTimer = null;
      let flashTimer = null;
      shotButton.addEventListener('click', () => {
        takeScreenshot();
      });

      const menuWrapper = make('div', 'detailsSettingsMenuWrapper');
      const gear = make('button', 'detailsSettingsBtn');
      gear.type = 'button';
      gear.setAttribute('aria-haspopup', 'true');
      gear.setAttribute('aria-expanded', 'false');
      gear.append(lucideIcon('settings'));
      const menu = make('div', 'detailsSettingsMenu');
      menu.hidden = true;
      menuWrapper.append(gear, menu);
      gear.addEventListener('click', () => {
        if (menu.hidden) openMenu();
        else closeMenus();
      });
      document.addEventListener('click', (event) => {
        if (!menu.hidden && !menuWrapper.contains(event.target)) closeMenus();
      });

      if (headerTools) headerTools.append(copyButton, shotWrapper, menuWrapper);

      function setting(key) {
        const value = call(view, 'setting', key);
        return typeof value === 'string' ? value : null;
      }

      function rootFontSize() {
        try {
          return parseFloat(window.getComputedStyle(document.documentElement).fontSize);
        } catch (error) {
          return NaN;
        }
      }

      /** Applies the stored opacity, font size and icon size to the panel (and the meter's card). */
      function applyLooks() {
        const looks = storedLooks(setting, rootFontSize());
        if (panel) {
          let base = '';
          try {
            base = window.getComputedStyle(panel).getPropertyValue('--panel-bg');
          } catch (error) {
            base = '';
          }
          panel.style.backgroundColor = panelBackground(base, looks.opacity);
          panel.style.setProperty('--details-font-size', looks.fontSize + 'px');
          panel.style.setProperty('--details-icon-size', looks.iconSize + 'px');
        }
        if (document.documentElement && document.documentElement.style) document.documentElement.style.setProperty('--hover-skill-icon-size', looks.hoverIconSize + 'px');
        return looks;
      }

      function folderShown() {
        const stored = setting(KEYS.folder);
        if (stored) return stored;
        const bridge = window.hostBridge;
        const fallback = bridge && typeof bridge.getDefaultScreenshotFolder === 'function' ? textOf(bridge.getDefaultScreenshotFolder()) : '';
        return fallback;
      }

      function slider(parent, key, { min, max, step, value, unit, store, after }) {
        const row = make('label', 'detailsSettingsRange');
        const input = make('input');
        input.type = 'range';
        input.min = String(min);
        input.max = String(max);
        input.step = String(step);
        input.value = String(value);
        const shown = make('span', 'detailsSettingsValue', value + unit);
        input.addEventListener('input', () => {
          shown.textContent = input.value + unit;
          call(view, 'writeSetting', key, store(Number(input.value)));
          applyLooks();
          if (after) after();
        });
        row.append(input, shown);
        parent.append(row);
      }

      function checkbox(parent, label, checked, onChange) {
        const row = make('label', 'detailsSettingsCheck');
        const input = make('input');
        input.type = 'checkbox';
        input.checked = checked;
        input.addEventListener('change', () => onChange(input.checked));
        row.append(input, make('span', '', label));
        parent.append(row);
        return input;
      }

      function group(titleKey, english) {
        const section = make('div', 'detailsSettingsGroup');
        section.append(make('div', 'detailsSettingsHeading', say(view, titleKey, english)));
        menu.append(section);
        return section;
      }

      function buildMenu() {
        menu.replaceChildren();
        const looks = storedLooks(setting, rootFontSize());
        slider(group('details.settings.panelBackground', 'Panel background'), KEYS.opacity, {
          min: 0,
          max: 100,
          step: 5,
          value: Math.round(looks.opacity * 100),
          unit: '%',
          store: (value) => String(value / 100),
        });
        slider(group('details.settings.fontSize', 'Font size'), KEYS.fontSize, {
          min: FONT_MIN,
          max: FONT_MAX,
          step: 1,
          value: looks.fontSize,
          unit: 'px',
          store: String,
          after: () => ['skills', 'chart', 'casts'].forEach((section) => call(view, 'requestDraw', section)),
        });
        slider(group('details.settings.iconSize', 'Skill icon size'), KEYS.iconSize, {
          min: ICON_MIN,
          max: ICON_MAX,
          step: 1,
          value: looks.iconSize,
          unit: 'px',
          store: String,
          after: () => call(view, 'requestDraw', 'skills'),
        });
        checkbox(group('details.settings.partyList', 'Party list'), say(view, 'details.settings.showPeak', 'Show peak DPS (best 5 s) beside the average'), call(view, 'storage', PEAK_KEY) === '1', (on) => {
          call(view, 'writeStorage', PEAK_KEY, on ? '1' : '0');
          call(view, 'requestDraw', 'party');
        });
        const shots = group('details.settings.screenshots', 'Screenshots');
        checkbox(shots, say(view, 'details.settings.includeMeter', 'Include main DPS meter'), setting(KEYS.includeMeter) === 'true', (on) => call(view, 'writeSetting', KEYS.includeMeter, on ? 'true' : 'false'));
        const folderRow = make('div', 'detailsSettingsFolder');
        const folderText = make('span', 'detailsSettingsFolderPath');
        const pick = make('button', 'detailsSettingsFolderPick', say(view, 'details.settings.selectFolder', 'Select folder'));
        pick.type = 'button';
        folderRow.append(folderText, pick);
        const showFolder = () => {
          folderRow.hidden = setting(KEYS.saveToFolder) !== 'true';
          folderText.textContent = folderShown() || '-';
          folderText.title = folderText.textContent;
        };
        checkbox(shots, say(view, 'details.settings.saveToFolder', 'Save screenshots to folder'), setting(KEYS.saveToFolder) === 'true', (on) => {
          call(view, 'writeSetting', KEYS.saveToFolder, on ? 'true' : 'false');
          if (on && !setting(KEYS.folder)) {
            const fallback = folderShown();
            if (fallback) call(view, 'writeSetting', KEYS.folder, fallback);
          }
          showFolder();
        });
        pick.addEventListener('click', () => {
          const bridge = window.hostBridge;
          if (!bridge || typeof bridge.chooseScreenshotFolder !== 'function') return;
          Promise.resolve(bridge.chooseScreenshotFolder(folderShown() || null)).then(
            (chosen) => {
              if (typeof chosen === 'string' && chosen !== '') call(view, 'writeSetting', KEYS.folder, chosen);
              showFolder();
            },
            () => showFolder()
          );
        });
        shots.append(folderRow);
        showFolder();
        const columns = group('details.settings.skillColumns', 'Skill columns');
        const table = call(view, 'skillTable');
        const switches = table && typeof table.columnSwitches === 'function' ? table.columnSwitches() : null;
        // The skill table's switches: [{key, label, shown, set(shown)}].
        for (const item of Array.isArray(switches) ? switches.filter(isObject) : []) {
          checkbox(columns, textOf(item.label) || textOf(item.key), item.shown === true, (shown) => {
            if (typeof item.set === 'function') item.set(shown);
          });
        }
        columns.hidden = columns.children.length <= 1;
      }

      function openMenu() {
        buildMenu();
        menu.hidden = false;
        gear.setAttribute('aria-expanded', 'true');
      }

      function closeMenus() {
        menu.hidden = true;
        gear.setAttribute('aria-expanded', 'false');
      }

      function labels() {
        const gearLabel = say(view, 'details.settings.ariaLabel', 'Open details settings');
        gear.title = gearLabel;
        gear.setAttribute('aria-label', gearLabel);
        copyButton.setAttribute('aria-label', copyTitle());
        if (!copyButton.classList.contains('copied') && !copyButton.classList.contains('copyFailed')) copyButton.title = copyTitle();
      }

      const chatResultNow = () => chatResultOf(view);

      /** Copies the chat line and flashes the button as the meter's copy button does. */
      function copyToChat() {
        const app = window._dpsApp;
        const core = window.core;
        const result = chatResultNow();
        const line = result && core && typeof core.chatLineFor === 'function' ? core.chatLineFor(result, (key, english, vars) => say(view, key, english, vars)) : '';
        const copied = line && app && typeof app.copyText === 'function' ? Promise.resolve(app.copyText(line)) : Promise.resolve(false);
        return copied.then(
          (done) => {
            if (app && typeof app.flashCopied === 'function') app.flashCopied(copyButton, done === true);
            return done === true;
          },
          () => false
        );
      }

      function showNote(text) {
        shotNote.textContent = text;
        shotNote.hidden = false;
        window.clearTimeout(noteTimer);
        noteTimer = window.setTimeout(() => {
          shotNote.hidden = true;
        }, NOTE_MS);
      }

      function flash(includeMeter) {
        if (panel) {
          panel.classList.remove('screenshotFlash');
          void panel.offsetWidth;
          panel.classList.add('screenshotFlash');
          window.clearTimeout(flashTimer);
          flashTimer = window.setTimeout(() => panel.classList.remove('screenshotFlash'), FLASH_MS);
        }
        const app = window._dpsApp;
        if (includeMeter && app && typeof app.flashMeter === 'function') app.flashMeter();
      }

      function boxOf(element) {
        if (!element || typeof element.getBoundingClientRect !== 'function') return null;
        const box = element.getBoundingClientRect();
        return box.width > 0 && box.height > 0 ? { left: box.left, top: box.top, right: box.right, bottom: box.bottom } : null;
      }

      /** Captures the panel (and the meter when asked) to the clipboard and, when set, a file. */
      async function takeScreenshot() {
        const bridge = window.hostBridge;
        const inDetailsWindow = window.KY_VIEW === 'details';
        const includeMeter = setting(KEYS.includeMeter) === 'true';
        const saveFile = setting(KEYS.saveToFolder) === 'true';
        const meterInPage = includeMeter && !inDetailsWindow ? document.querySelector('.meter') : null;
        const area = screenshotArea(panel && panel.classList.contains('open') ? boxOf(panel) : null, boxOf(meterInPage), { width: window.innerWidth, height: window.innerHeight });
        let reply = null;
        if (area && bridge && typeof bridge.captureScreenshot === 'function') {
          try {
            reply = await bridge.captureScreenshot({
              x: area.x,
              y: area.y,
              width: area.width,
              height: area.height,
              scale: Number(window.devicePixelRatio) || 1,
              includeMeter: includeMeter && inDetailsWindow,
              saveFile,
              folder: saveFile ? folderShown() || null : null,
              filename: saveFile ? screenshotFileName(new Date()) : null,
            });
          } catch (error) {
            reply = null;
          }
        }
        const outcome = screenshotOutcome(reply, saveFile);
        showNote(say(view, outcome.key, outcome.text));
        if (outcome.ok) {
          const captured = say(view, 'details.screenshot.captured', 'Captured Screenshot');
          shotButton.title = outcome.file ? captured + ': ' + outcome.file : captured;
          flash(meterInPage !== null);
        }
        return outcome;
      }

      function clear() {
        closeMenus();
      }

      labels();
      applyLooks();
      return { chatResult: chatResultNow, copyToChat, closeMenus, applyLooks, updateLabels: labels, takeScreenshot, clear };
    }

    return Object.freeze({
      createPartySection,
      createDetailsTools,
      countUp,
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
  const { createPartySection, createDetailsTools, countUp } = detailsPartyRegion;

  // ==== Fight timeline: zoom, axis, cursor, DPS chart and casts ====
  // owner: timeline
  // ftlZoom: the zoom maths, no page elements (published as window.ftlZoom)
  // createTimeline(root, view) -> {draw(), drawChart(), drawCasts(), resetToFit(), currentView(),
  //   metrics(), durationMs(), follow(ms), lanesElement(), toolbarSlot(), clear()}

  // ==== Buff and stagger feed ====
  // owner: buffs
  // createBuffFeed(view) -> {draw(), clear(), staggerWindows()}: picks each section's data and
  //   fetches the live fight's buffs (window.dpsData.getFightBuffs); the sections are
  //   window.buffTimeline and window.staggerPanel, placed in view.timeline()'s slots
  //   (sectionSlot('buffs'), sectionSlot('stagger'), toolbarSlot(); lanesElement() without them)

  function createBuffFeed(view) {
    const rules = () => window.buffTimeline;
    let sections = null;
    // The last reply of the live fight, for its target; null until one came.
    let live = null;
    let fetching = false;
    // Raised by clear(): a reply asked for before it is dropped.
    let epoch = 0;

    function stateOf() {
      const state = view.state();
      return state && typeof state === 'object' ? state : {};
    }

    function describeActor(id) {
      const actors = stateOf().detailsActors;
      if (!actors || typeof actors.has !== 'function' || !actors.has(id)) return null;
      const job = view.actorClass(id) || '';
      return { name: view.actorName(id), class: job, colour: job ? view.classColour(job) : '' };
    }

    function timelineOf() {
      const timeline = typeof view.timeline === 'function' ? view.timeline() : null;
      return timeline && typeof timeline === 'object' ? timeline : null;
    }

    function ensureSections() {
      if (sections) return sections;
      const timeline = timelineOf();
      if (!timeline || !window.buffTimeline || !window.staggerPanel) return null;
      const lanes = typeof timeline.lanesElement === 'function' ? timeline.lanesElement() : null;
      const slot = (name) => (typeof timeline.sectionSlot === 'function' ? timeline.sectionSlot(name) : null) || lanes;
      const buffSlot = slot('buffs');
      const staggerSlot = slot('stagger');
      if (!buffSlot || !staggerSlot) return null;
      const buffs = window.buffTimeline.create(lanes || buffSlot, describeActor);
      const stagger = window.staggerPanel.create(lanes || staggerSlot, describeActor);
      buffSlot.appendChild(buffs.element);
      staggerSlot.appendChild(stagger.element);
      const toolbar = typeof timeline.toolbarSlot === 'function' ? timeline.toolbarSlot() : null;
      if (toolbar) toolbar.appendChild(buffs.toolbar);
      sections = { buffs, stagger };
      return sections;
    }

    function targetLabel(state, targetId) {
      const record = state.historyRecord;
      if (record && typeof record === 'object' && record.targetId === targetId && typeof record.bossName === 'string' && record.bossName !== '') return record.bossName;
      const targets = Array.isArray(state.detailsTargets) ? state.detailsTargets : [];
      const target = targets.find((entry) => entry && typeof entry === 'object' && entry.targetId === targetId);
      const own = target && typeof target.targetName === 'string' ? target.targetName : '';
      if (targetId > 0) return view.npcName(targetId) || own || 'Mob #' + targetId;
      return own || 'Mob #' + targetId;
    }

    // What each section gets on a draw of the rest of the page.
    function sectionData() {
      const state = stateOf();
      const pick = rules();
      const targetId = pick.chooseTarget(state);
      const record = state.historyRecord && typeof state.historyRecord === 'object' ? state.historyRecord : null;
      const actors = state.detailsActors && typeof state.detailsActors.keys === 'function' ? [...state.detailsActors.keys()].map(Number) : [];
      const timeline = timelineOf();
      const drawn = timeline && typeof timeline.durationMs === 'function' ? Number(timeline.durationMs()) : 0;
      let reply = null;
      let olderBuffs = false;
      let olderStagger = false;
      let loading = false;
      if (record) {
        olderBuffs = !Array.isArray(record.buffs);
        olderStagger = !Array.isArray(record.stagger);
        reply = { durationMs: record.durationMs, buffs: Array.isArray(record.buffs) ? record.buffs : [], stagger: Array.isArray(record.stagger) ? record.stagger : [] };
      } else if (targetId === null) {
        reply = { durationMs: 0, buffs: [], stagger: [] };
      } else if (live && live.targetId === targetId) {
        reply = live.reply;
      } else {
        loading = true;
        reply = { durationMs: 0, buffs: [], stagger: [] };
      }
      const own = Number(reply.durationMs);
      const lengthMs = drawn > 0 ? drawn : Number.isFinite(own) && own > 0 ? own : 0;
      const targetName = targetId === null ? '' : targetLabel(state, targetId);
      return {
        targetId,
        buffs: { tracks: reply.buffs, durationMs: lengthMs, targetId, targetName, playerId: pick.choosePlayer(state, targetId), actorIds: actors, older: olderBuffs, loading },
        stagger: { windows: reply.stagger, durationMs: lengthMs, targetId, targetName, older: olderStagger, loading },
      };
    }

    function show() {
      const made = ensureSections();
      if (!made) return null;
      const data = sectionData();
      made.buffs.setData(data.buffs);
      made.stagger.setData(data.stagger);
      const timeline = timelineOf();
      if (timeline && typeof timeline.setSectionAvailable === 'function') timeline.setSectionAvailable('stagger', made.stagger.shown());
      return data;
    }

    function readReply(reply) {
      const body = reply && typeof reply === 'object' && !Array.isArray(reply) ? reply : {};
      return { durationMs: body.durationMs, buffs: Array.isArray(body.buffs) ? body.buffs : [], stagger: Array.isArray(body.stagger) ? body.stagger : [] };
    }

    function fetchLive(targetId) {
      const data = window.dpsData;
      if (fetching || !data || typeof data.getFightBuffs !== 'function') return;
      const generation = stateOf().openSeq;
      const asked = epoch;
      fetching = true;
      let pending;
      try {
        pending = Promise.resolve(data.getFightBuffs(targetId));
      } catch (error) {
        pending = Promise.resolve(null);
      }
      pending
        .then(
          (reply) => reply,
          () => null
        )
        .then((reply) => {
          fetching = false;
          const state = stateOf();
          if (asked !== epoch || state.openSeq !== generation || state.historyRecord) return;
          const counts = rules().staggerCounts;
          const before = live ? counts(live.reply.stagger) : null;
          live = { targetId, reply: readReply(reply) };
          show();
          if (before !== counts(live.reply.stagger)) {
            view.requestDraw('figures');
            view.requestDraw('skills');
          }
        })
        .catch((error) => {
          fetching = false;
          if (typeof view.log === 'function') view.log('Buff feed failed: ' + (error && error.message ? error.message : String(error)));
        });
    }

    return {
      draw() {
        show();
        const state = stateOf();
        const targetId = rules() ? rules().chooseTarget(state) : null;
        if (targetId !== null && !state.historyRecord) fetchLive(targetId);
      },
      // A reply still out is dropped when it comes; it still counts as the one in flight.
      clear() {
        epoch += 1;
        live = null;
        if (sections) {
          sections.buffs.clear();
          sections.stagger.clear();
        }
      },
      // The fight's stagger windows for the skill table and the figures; null while unknown.
      staggerWindows() {
        const record = stateOf().historyRecord;
        if (record && typeof record === 'object') return Array.isArray(record.stagger) ? record.stagger : null;
        const targetId = rules() ? rules().chooseTarget(stateOf()) : null;
        return live && live.targetId === targetId ? live.reply.stagger : null;
      },
    };
  }

  // ==== Controller ====
  // owner: controller
  // createDetailsUI(elements, callbacks): the view's controller

  // ==== Published ====
  // The party list, figures and window tools: their value rules and makers.
  window.detailsParty = Object.freeze(Object.assign({ createPartySection, createDetailsTools, countUp }, detailsPartyRegion.pure));
})();
