// Two players of a saved fight side by side: who is ahead, by how much and why. A saved fight
// holds every party member's skill rows, so the comparison needs nothing from the core.
//
// This file is the half without page elements: the comparison built from the record, its
// figures' formats and texts, and the rules of the picks. fightCompare.js draws it.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, numberOr, fill } = ky.lib;

  // A pause between two hits longer than this is time spent not attacking.
  const IDLE_GAP_MS = 2500;
  // The per-hit counts taken from each row, and the rate each gives.
  const FLAG_FIELDS = ['crit', 'back', 'perfect', 'double', 'multiHitCount'];
  const RATES = [
    ['crit', 'crit', 'Crit'],
    ['back', 'back', 'Back'],
    ['perfect', 'perfect', 'Perfect'],
    ['double', 'double', 'Double'],
    ['multi', 'multiHitCount', 'Multi'],
  ];

  // The built-in English texts, equal to the English language file's details.compare.*.
  const ENGLISH = Object.freeze({
    ahead: '{winner} out-damages {loser} by {pct}',
    avg: 'Avg',
    back: 'Back',
    button: 'Compare two players',
    causeAvg: 'harder hits (average {ahead} vs {behind})',
    causeHits: 'more uses ({ahead} vs {behind} hits)',
    counter: '{name} is ahead on: {list}',
    crit: 'Crit',
    damage: 'Damage',
    deaths: '{name} died {count}x ({sec}s down)',
    diff: 'Diff',
    dots: 'DoT share of the damage',
    double: 'Double',
    dps: 'DPS',
    driver: 'Skill behind the gap: {skill}, {who} {diff}, {why}',
    even: 'About the same DPS',
    factor: '{factor} ({pct})',
    factorHint:
      'The DPS gap as factors that multiply together, seen from the leader. Bars are scaled to the largest factor; Diff is how far that factor alone puts the leader ahead (+) or behind (-). DoT ticks are left out of uptime, pace and damage per hit.',
    hits: 'Hits',
    hitsF: 'Hits',
    mainCause: 'Mainly: {list}',
    maxHit: 'Max hit',
    multi: 'Multi',
    name: 'Name',
    needTwo: 'Comparing needs two players',
    noData: 'No damage recorded',
    otherClass: "Different classes: each player's skills are listed side by side",
    pace: 'Pace (hits per active second)',
    party: 'Party',
    perHit: 'Damage per hit',
    perSec: '/s',
    perfect: 'Perfect',
    pickHint: 'Pick the two to compare with A / B on each row',
    pt: 'pt',
    rateHint: 'The rates behind damage per hit',
    rateTitle: 'Hit quality',
    share: 'Share',
    skills: 'Skills',
    swap: 'Swap',
    unused: '{name} never used it',
    uptime: 'Uptime (time spent attacking)',
    vs: 'A vs B',
    why: 'Why',
  });
  const DOT_NAME = '{name} - DOT';

  // ==== The comparison without page elements ====

  // A number of the record, 0 when missing or not a finite number.
  const num = (value) => numberOr(value, 0);

  function listOf(value) {
    return Array.isArray(value) ? value : [];
  }

  function emptyFlags() {
    const flags = {};
    for (const field of FLAG_FIELDS) flags[field] = 0;
    return flags;
  }

  function addFlags(flags, row) {
    for (const field of FLAG_FIELDS) flags[field] += num(row[field]);
  }

  /**
   * Time spent attacking: the fight's length less every pause longer than the idle gap (from
   * the fight's start to the first hit, between two hits, and from the last hit to the end).
   * @param {number[]} times hit times, ms into the fight
   * @param {number} durationMs
   * @returns {?number} ms between 0 and durationMs; null without hit times or length
   */
  function cmpActiveMs(times, durationMs) {
    const duration = num(durationMs);
    if (!(duration > 0)) return null;
    const sorted = listOf(times)
      .filter((time) => typeof time === 'number' && Number.isFinite(time))
      .sort((x, y) => x - y);
    if (sorted.length === 0) return null;
    let idle = 0;
    let previous = 0;
    for (const time of sorted.concat([duration])) {
      const gap = time - previous;
      if (gap > IDLE_GAP_MS) idle += gap - IDLE_GAP_MS;
      previous = time;
    }
    return Math.min(duration, Math.max(0, duration - idle));
  }

  function skillNameOf(row) {
    if (typeof row.name === 'string' && row.name !== '') return row.name;
    return '#' + num(row.code);
  }

  function memberOf(members, actorsById, actorId) {
    let member = members.get(actorId);
    if (member) return member;
    const actor = actorsById.get(actorId) || null;
    member = {
      actorId,
      name: actor && typeof actor.nickname === 'string' && actor.nickname !== '' ? actor.nickname : '#' + actorId,
      job: actor && typeof actor.job === 'string' ? actor.job : '',
      jobId: actor ? num(actor.jobId) : 0,
      damage: 0,
      hits: 0,
      directDamage: 0,
      directHits: 0,
      flags: emptyFlags(),
      maxHit: 0,
      dps: 0,
      share: 0,
      activeMs: null,
      deaths: 0,
      deadMs: 0,
      skills: new Map(),
      hitTimes: [],
    };
    members.set(actorId, member);
    return member;
  }

  /**
   * The comparison's figures of a saved fight.
   * @param {object} record FightRecord
   * @returns {{durationMs: number, totalDamage: number, members: object[], localActorId: ?number}}
   */
  function buildCompareModel(record) {
    const rec = isPlainObject(record) ? record : {};
    const details = isPlainObject(rec.details) ? rec.details : {};
    const battleTime = num(details.battleTime);
    const durationMs = battleTime !== 0 ? battleTime : num(rec.durationMs);

    const actorsById = new Map();
    for (const actor of listOf(rec.actors)) {
      if (!isPlainObject(actor)) continue;
      const id = num(actor.actorId);
      if (!actorsById.has(id)) actorsById.set(id, actor);
    }

    const members = new Map();
    for (const row of listOf(details.skills)) {
      if (!isPlainObject(row) || !(num(row.dmg) > 0)) continue;
      const dmg = num(row.dmg);
      const hits = num(row.time);
      const maxDmg = num(row.maxDmg);
      const isDot = row.isDot === true;
      const member = memberOf(members, actorsById, num(row.actorId));
      member.damage += dmg;
      member.hits += hits;
      member.maxHit = Math.max(member.maxHit, maxDmg);

      const name = skillNameOf(row);
      const key = name + (isDot ? '::dot' : '::hit');
      let skill = member.skills.get(key);
      if (!skill) {
        skill = { key, name, code: num(row.code), isDot, dmg: 0, hits: 0, flags: emptyFlags(), maxHit: 0 };
        member.skills.set(key, skill);
      }
      skill.dmg += dmg;
      skill.hits += hits;
      skill.maxHit = Math.max(skill.maxHit, maxDmg);
      addFlags(skill.flags, row);

      if (!isDot) {
        member.directDamage += dmg;
        member.directHits += hits;
        addFlags(member.flags, row);
        for (const time of listOf(row.hitTimestamps)) {
          if (typeof time === 'number' && Number.isFinite(time)) member.hitTimes.push(time);
        }
      }
    }

    for (const death of listOf(details.deaths)) {
      if (!isPlainObject(death)) continue;
      const member = members.get(num(death.actorId));
      if (!member) continue;
      const revived = typeof death.revivedMs === 'number' && Number.isFinite(death.revivedMs);
      const end = revived ? death.revivedMs : durationMs;
      member.deaths += 1;
      member.deadMs += Math.max(0, end - num(death.tsMs));
    }

    const list = Array.from(members.values()).sort((x, y) => y.damage - x.damage);
    const totalDamage = list.reduce((sum, member) => sum + member.damage, 0);
    for (const member of list) {
      member.dps = durationMs > 0 ? (member.damage * 1000) / durationMs : 0;
      member.share = totalDamage > 0 ? (member.damage / totalDamage) * 100 : 0;
      member.activeMs = cmpActiveMs(member.hitTimes, durationMs);
    }
    const local = typeof rec.localActorId === 'number' && Number.isFinite(rec.localActorId) ? rec.localActorId : null;
    return { durationMs, totalDamage, members: list, localActorId: local };
  }

  function usable(value) {
    return typeof value === 'number' && Number.isFinite(value) && value > 0;
  }

  // One factor of the damage gap, shown as valueA and valueB, its log ratio taken from ratioA
  // and ratioB; left out unless both ratio values are above 0. For every factor but the DoT
  // share the two pairs are the same; the DoT share's ratio values are the whole-to-direct
  // damage, so a player without damage over time (a share of 0) still has a factor of 1 and the
  // factors keep multiplying to the damage ratio.
  function pushFactor(factors, key, valueA, valueB, ratioA, ratioB, leaderIsA) {
    if (!usable(ratioA) || !usable(ratioB) || !Number.isFinite(valueA) || !Number.isFinite(valueB)) return;
    const x = Math.log(ratioA / ratioB);
    if (!Number.isFinite(x)) return;
    const leadX = leaderIsA ? x : -x;
    factors.push({ key, a: valueA, b: valueB, x, leadX, leadPct: (Math.exp(leadX) - 1) * 100 });
  }

  function perHitOf(member) {
    return member.directHits > 0 ? member.directDamage / member.directHits : 0;
  }

  function causeOf(ahead, behind) {
    if (!ahead || !behind || !(ahead.hits > 0) || !(behind.hits > 0)) return 'unused';
    const byHits = Math.abs(Math.log(ahead.hits / behind.hits));
    const byAverage = Math.abs(Math.log(ahead.dmg / ahead.hits / (behind.dmg / behind.hits)));
    return byHits >= byAverage ? 'hits' : 'avg';
  }

  /**
   * Two members head to head: the lead, the gap as factors that multiply together, the hit
   * rates, and the skills behind the gap.
   * @param {object} model from buildCompareModel
   * @param {number} aId
   * @param {number} bId
   * @returns {?{a: object, b: object, leaderIsA: boolean, leadGapPct: ?number, factors: object[],
   *   rates: object[], sameClass: boolean, skills: (object[]|{a: object[], b: object[]}),
   *   drivers: object[]}} null when either is not a member or both are one; skills are pairs
   *   for one class, each player's own list for two
   */
  function cmpHeadToHead(model, aId, bId) {
    const members = isPlainObject(model) ? listOf(model.members) : [];
    const a = members.find((member) => member.actorId === aId) || null;
    const b = members.find((member) => member.actorId === bId) || null;
    if (!a || !b || a === b) return null;
    const durationMs = num(model.durationMs);

    const leaderIsA = a.damage >= b.damage;
    const leader = leaderIsA ? a : b;
    const other = leaderIsA ? b : a;
    const leadGapPct = other.damage > 0 ? (leader.damage / other.damage - 1) * 100 : null;

    const factors = [];
    if (usable(a.activeMs) && usable(b.activeMs)) {
      const uptime = (member) => (durationMs > 0 ? (member.activeMs / durationMs) * 100 : 0);
      pushFactor(factors, 'uptime', uptime(a), uptime(b), a.activeMs, b.activeMs, leaderIsA);
      const pace = (member) => member.directHits / (member.activeMs / 1000);
      pushFactor(factors, 'pace', pace(a), pace(b), pace(a), pace(b), leaderIsA);
    } else {
      pushFactor(factors, 'hits', a.directHits, b.directHits, a.directHits, b.directHits, leaderIsA);
    }
    pushFactor(factors, 'perHit', perHitOf(a), perHitOf(b), perHitOf(a), perHitOf(b), leaderIsA);
    if (a.damage > a.directDamage || b.damage > b.directDamage) {
      const dotShare = (member) => (member.damage > 0 ? ((member.damage - member.directDamage) / member.damage) * 100 : 0);
      const whole = (member) => (member.directDamage > 0 ? member.damage / member.directDamage : 0);
      pushFactor(factors, 'dots', dotShare(a), dotShare(b), whole(a), whole(b), leaderIsA);
    }

    const rate = (member, field) => (member.directHits > 0 ? (member.flags[field] / member.directHits) * 100 : 0);
    const rates = RATES.map(([key, field]) => ({ key, a: rate(a, field), b: rate(b, field) }));

    const sameClass = a.jobId === b.jobId && a.jobId > 0;
    const byDamage = (x, y) => y.dmg - x.dmg;
    let skills;
    const drivers = [];
    if (sameClass) {
      const pairs = new Map();
      for (const [side, member] of [['a', a], ['b', b]]) {
        for (const skill of member.skills.values()) {
          let pair = pairs.get(skill.key);
          if (!pair) {
            pair = { key: skill.key, name: skill.name, isDot: skill.isDot, a: null, b: null, diff: 0 };
            pairs.set(skill.key, pair);
          }
          pair[side] = skill;
        }
      }
      skills = Array.from(pairs.values());
      for (const pair of skills) pair.diff = (pair.a ? pair.a.dmg : 0) - (pair.b ? pair.b.dmg : 0);
      const larger = (pair) => Math.max(pair.a ? pair.a.dmg : 0, pair.b ? pair.b.dmg : 0);
      skills.sort((x, y) => larger(y) - larger(x));

      const sign = Math.sign(a.damage - b.damage) || 1;
      const ahead = sign > 0 ? 'a' : 'b';
      const behind = sign > 0 ? 'b' : 'a';
      skills
        .filter((pair) => Math.sign(pair.diff) === sign)
        .sort((x, y) => Math.abs(y.diff) - Math.abs(x.diff))
        .slice(0, 3)
        .forEach((pair) => drivers.push({ skill: pair, ahead, behind, diff: pair.diff, cause: causeOf(pair[ahead], pair[behind]) }));
    } else {
      skills = { a: Array.from(a.skills.values()).sort(byDamage), b: Array.from(b.skills.values()).sort(byDamage) };
    }
    return { a, b, leaderIsA, leadGapPct, factors, rates, sameClass, skills, drivers };
  }

  /**
   * The compact number form: 1234 gives 1.2k, 255957427 gives 256.0m.
   * @param {number} value
   * @returns {string}
   */
  function cmpCompact(value) {
    const n = num(value);
    const size = Math.abs(n);
    if (size >= 1e9) return (n / 1e9).toFixed(2) + 'b';
    if (size >= 1e6) return (n / 1e6).toFixed(1) + 'm';
    if (size >= 1e3) return (n / 1e3).toFixed(1) + 'k';
    return String(Math.round(n));
  }

  // A signed value: the magnitude with its decimals, "+" or "-" unless it reads as zero, then
  // the unit.
  function signed(value, decimals, unit) {
    const n = num(value);
    const magnitude = Math.abs(n).toFixed(decimals);
    const sign = Number(magnitude) === 0 ? '' : n > 0 ? '+' : '-';
    return sign + magnitude + (unit === undefined ? '%' : unit);
  }

  function percent(value, decimals) {
    return num(value).toFixed(decimals === undefined ? 1 : decimals) + '%';
  }

  function count(value) {
    return Math.round(num(value)).toLocaleString('en-US');
  }

  // The text of a full key in the meter's language when that is a non-empty text, else the
  // English one.
  function lookup(key, english) {
    const i18n = window.i18n;
    if (i18n && typeof i18n.t === 'function') {
      try {
        const text = i18n.t(key, '');
        if (typeof text === 'string' && text !== '') return text;
      } catch (error) {
        // The English text stands in.
      }
    }
    return english;
  }

  /**
   * A text of the comparison with its {placeholders} filled; a missing value leaves nothing.
   * @param {string} key the key under details.compare
   * @param {object} [values]
   * @returns {string}
   */
  function cmpText(key, values) {
    const english = Object.prototype.hasOwnProperty.call(ENGLISH, key) ? ENGLISH[key] : '';
    return fill(lookup('details.compare.' + key, english), values, '');
  }

  function skillLabel(skill) {
    return skill.isDot ? fill(lookup('skills.dot', DOT_NAME), { name: skill.name }, '') : skill.name;
  }

  // The picks A and B for a model: kept while both are members and differ, else A the local
  // player when a member (the top member otherwise) and B the first other member of A's class
  // (any other member otherwise).
  function settlePicks(model, picks, sameFight) {
    const members = model.members;
    const has = (id) => id !== null && members.some((member) => member.actorId === id);
    if (sameFight && has(picks.a) && has(picks.b) && picks.a !== picks.b) return picks;
    if (sameFight && has(picks.a) && picks.b === null && members.length < 2) return picks;
    const local = members.find((member) => member.actorId === model.localActorId);
    const a = local || members[0] || null;
    if (!a) return { a: null, b: null };
    const others = members.filter((member) => member !== a);
    const b = (a.jobId > 0 ? others.find((member) => member.jobId === a.jobId) : null) || others[0] || null;
    return { a: a.actorId, b: b ? b.actorId : null };
  }

  // A click on a row's "A" (side 'a') or "B": that member takes the side, and the side it left
  // takes the old pick.
  function pickSide(picks, side, actorId) {
    const other = side === 'a' ? 'b' : 'a';
    const next = { a: picks.a, b: picks.b };
    if (next[other] === actorId) next[other] = picks[side];
    next[side] = actorId;
    return next;
  }

  ky.compareModel = Object.freeze({
    ENGLISH,
    num,
    cmpActiveMs,
    buildCompareModel,
    cmpHeadToHead,
    cmpCompact,
    signed,
    percent,
    count,
    lookup,
    cmpText,
    skillLabel,
    settlePicks,
    pickSide,
  });
})();
