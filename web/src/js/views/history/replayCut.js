// A saved fight as it stood at any moment: the cut the replay draws the details from, and the
// rules of its controls (the stored speed, the clock, the slider's keys, how often the figures
// are drawn). Nothing here touches the page; fightReplay.js holds the controls.
//
// A saved fight keeps each skill row's hit times but no per-hit amounts or flags, so a row's
// damage and its flag counts are shared out evenly over its hits up to the moment; hit counts
// and deaths are exact. Damage taken, Min / Max and buff uptimes have no times and stay whole.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, finite, numberOr, safeCopy } = ky.lib;

  // The counts of a row shared out over its hits, like its damage.
  const COUNT_FIELDS = Object.freeze([
    'crit', 'parry', 'back', 'frontal', 'perfect', 'double', 'shieldBlock', 'ironWall', 'regeneration',
    'perfectBlock', 'miss', 'resist', 'regen', 'multiHitCount', 'multiHitDamage', 'multiHitHits',
  ]);
  // Records written under older names: [current name, older name].
  const OLDER_NAMES = Object.freeze([['regeneration', 'smite'], ['perfectBlock', 'powershard']]);

  const SPEEDS = Object.freeze([0.5, 1, 2, 4, 8, 16, 32]);
  const DEFAULT_SPEED = 4;
  const SPEED_KEY = 'ky.details.replaySpeed';
  // Figures are drawn at most this often while playing, and take at most about a sixth of the
  // time: the gap is at least six times their measured cost (three times while paused).
  const FIGURE_INTERVAL_MS = 100;
  const FIGURE_SHARE = 6;
  const PAUSED_SHARE = 3;
  const COST_KEEP = 0.7;
  const SECOND_MS = 1000;

  function idOf(value) {
    if (finite(value)) return Math.trunc(value);
    if (typeof value === 'string' && /^-?\d+$/.test(value.trim())) return Number(value.trim());
    return null;
  }

  // ==== The cut ====

  /**
   * @param {number[]} times hit times in ascending order
   * @param {number} t a moment (ms into the fight)
   * @returns {number} how many of the times are not after t
   */
  function replayHitsUpTo(times, t) {
    let low = 0;
    let high = Array.isArray(times) ? times.length : 0;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (times[middle] <= t) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  function timedRows(list) {
    const rows = [];
    for (const row of Array.isArray(list) ? list : []) {
      if (!isPlainObject(row)) continue;
      const times = (Array.isArray(row.hitTimestamps) ? row.hitTimestamps : []).filter(finite).sort((a, b) => a - b);
      rows.push({ row, times });
    }
    return rows;
  }

  /**
   * The replay model of a saved fight, built once per record.
   * @param {*} record FightRecord
   * @returns {{record: object, details: object, damage: object[], heals: object[], durationMs: number,
   *   fullSkillDamage: number, totalDamage: number, damageTimed: boolean, healTimed: boolean,
   *   observedDamage: number}}
   */
  function buildReplayModel(record) {
    const r = isPlainObject(record) ? record : {};
    const details = isPlainObject(r.details) ? r.details : {};
    const damage = timedRows(details.skills);
    const heals = timedRows(details.healSkills);
    let lastHit = 0;
    for (const { times } of damage.concat(heals)) if (times.length > 0) lastHit = Math.max(lastHit, times[times.length - 1]);
    let durationMs = lastHit;
    if (finite(details.battleTime) && details.battleTime > 0) durationMs = details.battleTime;
    else if (finite(r.durationMs) && r.durationMs > 0) durationMs = r.durationMs;
    const fullSkillDamage = damage.reduce((sum, { row }) => sum + numberOr(row.dmg, 0), 0);
    return {
      record: r,
      details,
      damage,
      heals,
      durationMs,
      fullSkillDamage,
      totalDamage: finite(r.totalDamage) ? r.totalDamage : fullSkillDamage,
      damageTimed: damage.some(({ times }) => times.length > 0),
      healTimed: heals.some(({ row, times }) => times.length > 0 && numberOr(row.dmg, 0) > 0),
      observedDamage: numberOr(r.worldBossObservedDamage, 0),
    };
  }

  // One row as it stood k of its n hits in.
  function partOfRow(row, times, k) {
    const n = times.length;
    const share = k / n;
    const part = safeCopy(row);
    part.hitTimestamps = times.slice(0, k);
    part.time = row.time === n || !finite(row.time) ? k : Math.round(row.time * share);
    part.dmg = Math.round(numberOr(row.dmg, 0) * share);
    for (const [name, older] of OLDER_NAMES) {
      if (part[name] === undefined && part[older] !== undefined) part[name] = part[older];
      delete part[older];
    }
    for (const field of COUNT_FIELDS) if (finite(part[field])) part[field] = Math.round(part[field] * share);
    return part;
  }

  // A row at moment t: the whole row, a part of it, or null for nothing yet.
  function cutRow(entry, t, atEnd, wholeWithoutTimes) {
    const n = entry.times.length;
    if (n === 0) return atEnd || wholeWithoutTimes ? entry.row : null;
    // The moment 0 is the start, before the first hit, even one stamped 0 ms.
    const k = atEnd ? n : t > 0 ? replayHitsUpTo(entry.times, t) : 0;
    if (k >= n) return entry.row;
    if (k === 0) return null;
    return partOfRow(entry.row, entry.times, k);
  }

  function deathsAt(list, t, atEnd) {
    if (atEnd) return list;
    const out = [];
    for (const death of list) {
      if (!isPlainObject(death) || !finite(death.tsMs) || death.tsMs > t) continue;
      if (finite(death.revivedMs) && death.revivedMs > t) {
        const alive = safeCopy(death);
        delete alive.revivedMs;
        out.push(alive);
      } else out.push(death);
    }
    return out;
  }

  /**
   * The fight as it stood tMs ms in.
   * @param {object} model what buildReplayModel answered
   * @param {number} tMs the moment
   * @returns {{details: object, actorDamage: Object<string, number>, totalDamage: number,
   *   battleTime: number, worldBossObservedDamage: number}} the details in the shape load_fight
   *   answers them, the damage per actor id and the total; the observed world-boss damage has
   *   no times and is given only at the end (0 before it)
   */
  function cutReplayAt(model, tMs) {
    const t = Math.max(0, numberOr(tMs, 0));
    const atEnd = t >= model.durationMs;
    const skills = [];
    const actorDamage = {};
    let skillDamage = 0;
    for (const entry of model.damage) {
      const row = cutRow(entry, t, atEnd, false);
      if (!row) continue;
      skills.push(row);
      const amount = numberOr(row.dmg, 0);
      skillDamage += amount;
      const id = idOf(row.actorId);
      if (id !== null && id > 0) actorDamage[id] = numberOr(actorDamage[id], 0) + amount;
    }
    const healSkills = [];
    for (const entry of model.heals) {
      const row = model.healTimed ? cutRow(entry, t, atEnd, false) : entry.row;
      if (row) healSkills.push(row);
    }
    let totalDamage = model.totalDamage;
    // Damage no actor is named for keeps its whole-fight share.
    if (!atEnd) totalDamage = model.fullSkillDamage > 0 ? Math.round((model.totalDamage * skillDamage) / model.fullSkillDamage) : skillDamage;
    const battleTime = atEnd ? model.durationMs : Math.max(SECOND_MS, Math.round(t));
    const details = safeCopy(model.details);
    details.battleTime = battleTime;
    details.totalTargetDamage = totalDamage;
    details.skills = skills;
    details.healSkills = healSkills;
    if (Array.isArray(model.details.deaths)) details.deaths = deathsAt(model.details.deaths, t, atEnd);
    return { details, actorDamage, totalDamage, battleTime, worldBossObservedDamage: atEnd ? model.observedDamage : 0 };
  }

  // ==== Rules of the controls ====

  /**
   * @param {*} stored the stored speed text
   * @returns {number} the stored speed when it is one of the speeds, else 4
   */
  function readSpeed(stored) {
    const value = typeof stored === 'string' && stored.trim() !== '' ? Number(stored) : NaN;
    return SPEEDS.includes(value) ? value : DEFAULT_SPEED;
  }

  /**
   * @param {*} ms
   * @returns {string} minutes, ":" and two-digit seconds of the whole seconds
   */
  function clockPart(ms) {
    const seconds = finite(ms) && ms > 0 ? Math.floor(ms / SECOND_MS) : 0;
    return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
  }

  /**
   * What a key on the slider does.
   * @param {string} key the key's name
   * @param {boolean} shift Shift held
   * @param {number} from the moment (the end when no replay is active)
   * @param {number} length the fight's length
   * @returns {?{seek?: number, toggle?: boolean, exit?: boolean}} null for a key it ignores
   */
  function keyAction(key, shift, from, length) {
    const step = shift ? 10 * SECOND_MS : SECOND_MS;
    const moves = { ArrowLeft: -step, ArrowDown: -step, ArrowRight: step, ArrowUp: step, PageDown: -30 * SECOND_MS, PageUp: 30 * SECOND_MS };
    if (Object.prototype.hasOwnProperty.call(moves, key)) return { seek: Math.min(length, Math.max(0, from + moves[key])) };
    if (key === 'Home') return { seek: 0 };
    if (key === 'End') return { seek: length };
    if (key === ' ' || key === 'Spacebar') return { toggle: true };
    if (key === 'Escape' || key === 'Esc') return { exit: true };
    return null;
  }

  /**
   * How long a figure drawing must wait.
   * @param {{playing: boolean, cost: ?number, lastAt: number, now: number}} facts the measured
   *   cost of a drawing (null before the first) and when the last one started
   * @returns {number} ms to wait, 0 to draw now
   */
  function figureWait(facts) {
    const cost = numberOr(facts.cost, 0);
    const gap = facts.playing ? Math.max(FIGURE_INTERVAL_MS, FIGURE_SHARE * cost) : PAUSED_SHARE * cost;
    return Math.max(0, facts.lastAt + gap - facts.now);
  }

  /**
   * @param {?number} old the estimate so far (null before the first drawing)
   * @param {number} measured the time the last drawing took
   * @returns {number} the new estimate
   */
  function nextCost(old, measured) {
    return finite(old) ? COST_KEEP * old + (1 - COST_KEEP) * measured : measured;
  }

  /**
   * @param {number} moment
   * @param {{from: number, to: number}} view the part of the fight in view
   * @returns {number} the moment's share of the view (outside 0..1 when out of view)
   */
  function shareOfView(moment, view) {
    const span = view.to - view.from;
    return span > 0 ? (moment - view.from) / span : 0;
  }

  ky.replayCut = Object.freeze({
    SPEEDS,
    DEFAULT_SPEED,
    SPEED_KEY,
    idOf,
    replayHitsUpTo,
    buildReplayModel,
    cutReplayAt,
    readSpeed,
    clockPart,
    keyAction,
    figureWait,
    nextCost,
    shareOfView,
  });
})();
