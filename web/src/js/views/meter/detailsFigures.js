// The figures of the meter's Details panel as values in, values out: one target's reply read
// into the panel's figures, and several targets' replies combined.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { finite, positive, isPlainObject, textOf, textWith } = ky.lib;
  const meterRules = (ky.meterRules = ky.meterRules || {});

  // ---- details figures of one reply ----

  // The hit marks a skill row counts; the first five make the rates.
  const HIT_MARKS = ['crit', 'parry', 'back', 'perfect', 'double', 'frontal', 'shieldBlock', 'ironWall', 'miss', 'resist'];
  const RATE_MARKS = Object.freeze([
    ['crit', 'totalCritPct'],
    ['parry', 'totalParryPct'],
    ['back', 'totalBackPct'],
    ['perfect', 'totalPerfectPct'],
    ['double', 'totalDoublePct'],
  ]);

  // A count or amount from the reply: numbers as they are, numeric texts with their grouping
  // commas removed; anything else is 0.
  function replyNumber(value) {
    if (finite(value)) return value;
    if (typeof value === 'string') {
      const parsed = Number(value.replace(/,/g, '').trim());
      if (value.trim() !== '' && Number.isFinite(parsed)) return parsed;
    }
    return 0;
  }

  function replyCount(value) {
    return Math.trunc(replyNumber(value));
  }

  /**
   * @param {number} count
   * @param {number} hits
   * @returns {number} count over hits in percent with one decimal; 0 without hits
   */
  function hitRate(count, hits) {
    return hits > 0 ? Math.round((count * 1000) / hits) / 10 : 0;
  }

  /**
   * @param {number} ms
   * @returns {string} the details view's fight time: two-digit minutes and seconds, "00:00" for
   *   0, negative or no number
   */
  function detailsTime(ms) {
    const total = finite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
    return String(Math.floor(total / 60)).padStart(2, '0') + ':' + String(total % 60).padStart(2, '0');
  }

  function actorIdOf(value) {
    if (finite(value)) return Math.trunc(value);
    if (typeof value === 'string' && /^-?\d+$/.test(value.trim())) return Number(value.trim());
    return null;
  }

  // A list that is all numbers already is kept as it is: an hour's figures hold some 170,000
  // hit times, and no reader changes these lists.
  function timesOf(value) {
    if (!Array.isArray(value)) return [];
    for (let i = 0; i < value.length; i += 1) if (!finite(value[i])) return value.map(replyNumber);
    return value;
  }

  function specsOf(value) {
    return Array.isArray(value) && value.length > 0 ? value.map((flag) => flag === true) : null;
  }

  function entryKept(entry, players) {
    if (!players) return true;
    const id = actorIdOf(entry.actorId);
    return id !== null && players.has(id);
  }

  function skillNamed(code, lookup) {
    return typeof lookup === 'function' ? textOf(lookup(code)).trim() : '';
  }

  function damageRow(entry, say, lookup) {
    const codeText = finite(entry.code) ? String(Math.trunc(entry.code)) : textOf(entry.code).trim();
    let name = skillNamed(codeText, lookup) || textOf(entry.name).trim();
    if (name.startsWith('Theostone:')) name = 'Theo:' + name.slice('Theostone:'.length);
    if (name === '') name = say('skills.fallback', 'Skill {code}', { code: codeText });
    const isDot = entry.isDot === true;
    const row = {
      code: isDot ? codeText + '-dot' : codeText,
      name: isDot ? say('skills.dot', '{name} - DOT', { name }) : name,
      time: replyCount(entry.time),
      dmg: replyCount(entry.dmg),
    };
    for (const mark of HIT_MARKS) row[mark] = replyCount(entry[mark]);
    row.regeneration = replyCount(entry.regeneration !== undefined ? entry.regeneration : entry.smite);
    row.perfectBlock = replyCount(entry.perfectBlock !== undefined ? entry.perfectBlock : entry.powershard);
    row.regen = replyNumber(entry.regen);
    row.multiHitCount = replyCount(entry.multiHitCount);
    row.multiHitDamage = replyCount(entry.multiHitDamage);
    row.multiHitHits = replyCount(entry.multiHitHits);
    row.minDmg = replyCount(entry.minDmg);
    row.maxDmg = replyCount(entry.maxDmg);
    row.job = textOf(entry.job);
    row.actorId = actorIdOf(entry.actorId);
    row.isDot = isDot;
    row.hitTimestamps = timesOf(entry.hitTimestamps);
    row.specs = specsOf(entry.specs);
    return row;
  }

  function healRow(entry, say, lookup) {
    const codeText = finite(entry.code) ? String(Math.trunc(entry.code)) : textOf(entry.code).trim();
    const name = skillNamed(codeText, lookup) || say('skills.fallback', 'Skill {code}', { code: codeText });
    const row = {
      code: /^\d+$/.test(codeText) ? Number(codeText) : codeText,
      name,
      time: replyCount(entry.time),
      dmg: replyCount(entry.dmg),
    };
    for (const mark of HIT_MARKS) row[mark] = 0;
    Object.assign(row, { regeneration: 0, perfectBlock: 0, regen: 0, multiHitCount: 0, multiHitDamage: 0, multiHitHits: 0, minDmg: 0, maxDmg: 0 });
    row.job = textOf(entry.job);
    row.actorId = actorIdOf(entry.actorId);
    row.isDot = entry.isDot === true;
    row.hitTimestamps = timesOf(entry.hitTimestamps);
    row.specs = null;
    return row;
  }

  // Hits, marks and multi-hits over the direct rows; damage and regeneration over all.
  function sumRows(rows) {
    const sums = { totalDmg: 0, totalTimes: 0, totalHits: 0, totalRegen: 0, multiHitCount: 0, multiHitDamage: 0, multiHitHits: 0, crit: 0, parry: 0, back: 0, perfect: 0, double: 0 };
    for (const row of rows) {
      sums.totalDmg += row.dmg;
      sums.totalTimes += row.time;
      sums.totalRegen += row.regen;
      if (row.isDot) continue;
      sums.totalHits += row.time;
      sums.multiHitCount += row.multiHitCount;
      sums.multiHitDamage += row.multiHitDamage;
      sums.multiHitHits += row.multiHitHits;
      for (const [mark] of RATE_MARKS) sums[mark] += row[mark];
    }
    return sums;
  }

  function byDamage(rows) {
    return rows
      .map((row, index) => ({ row, index }))
      .sort((a, b) => b.row.dmg - a.row.dmg || a.index - b.index)
      .map((entry) => entry.row);
  }

  /**
   * One reply of the skill details made into the details view's figures.
   * @param {*} reply the reply (TargetDetailsResponse) as an object or JSON text; anything
   *   that is not an object counts as an empty reply
   * @param {{players?: number[], coreFiltered?: boolean, totalTargetDamage?: ?number,
   *   rowContribution?: number, maxSkills?: number, summaryOnly?: boolean,
   *   skillName?: function(string): string, shortNumber?: function(number): string,
   *   combatTimeText?: string, text?: function}} [options] players: the actors to keep when
   *   the core did not filter the reply already (a saved fight); rowContribution: the opening
   *   row's damageContribution; skillName: the localised name of a skill code;
   *   shortNumber: the meter's short number form; combatTimeText: the meter's own fight time
   * @returns {object} DetailsFigures; with summaryOnly only {skills}: the 5 rows of most damage
   */
  function detailsFigures(reply, options) {
    const o = isPlainObject(options) ? options : {};
    const say = textWith(o.text);
    let r = reply;
    if (typeof r === 'string') {
      try {
        r = JSON.parse(r);
      } catch (error) {
        r = null;
      }
    }
    if (!isPlainObject(r)) r = {};
    const players = Array.isArray(o.players) && o.coreFiltered !== true ? new Set(o.players.map(replyNumber)) : null;
    const entries = (list) => (Array.isArray(list) ? list : []).filter((entry) => isPlainObject(entry) && entryKept(entry, players));

    let skills = entries(r.skills)
      .map((entry) => damageRow(entry, say, o.skillName))
      .filter((row) => row.dmg > 0 || row.miss > 0 || row.resist > 0);
    if (o.summaryOnly === true) return { skills: byDamage(skills).slice(0, 5) };
    if (Number.isInteger(o.maxSkills) && o.maxSkills >= 0) skills = byDamage(skills).slice(0, o.maxSkills);

    const sums = sumRows(skills);
    const total = positive(o.totalTargetDamage) ? o.totalTargetDamage : null;
    let contributionPct = null;
    if (total !== null) contributionPct = (sums.totalDmg * 100) / total;
    else if (finite(o.rowContribution)) contributionPct = o.rowContribution;

    const battleTimeMs = finite(r.battleTime) && r.battleTime >= 0 ? r.battleTime : 0;
    const combatTime = finite(r.battleTime) ? detailsTime(r.battleTime) : textOf(o.combatTimeText) || '00:00';

    const figures = {
      totalDmg: sums.totalDmg,
      totalHits: sums.totalHits,
      contributionPct,
    };
    for (const [mark, field] of RATE_MARKS) figures[field] = hitRate(sums[mark], sums.totalHits);
    Object.assign(figures, {
      multiHitCount: sums.multiHitCount,
      multiHitDamage: sums.multiHitDamage,
      multiHitPct: hitRate(sums.multiHitCount, sums.totalHits),
      totalRegen: sums.totalRegen,
      combatTime,
      battleTimeMs,
      skills,
    });

    const heals = entries(r.healSkills)
      .map((entry) => healRow(entry, say, o.skillName))
      .filter((row) => row.dmg > 0);
    const totalHeal = heals.reduce((sum, row) => sum + row.dmg, 0);
    const short = typeof o.shortNumber === 'function' ? o.shortNumber : (value) => String(Math.round(value));
    Object.assign(figures, {
      healSkills: heals,
      totalHeal,
      healTicks: heals.reduce((sum, row) => sum + row.time, 0),
      healHotTicks: heals.filter((row) => row.isDot).reduce((sum, row) => sum + row.time, 0),
      healSkillCount: heals.length,
      healPerSecText: battleTimeMs > 0 ? short(totalHeal / (battleTimeMs / 1000)) : '-',
    });

    const actors = new Map();
    for (const row of skills) {
      const key = row.actorId === null ? 'none' : String(row.actorId);
      if (!actors.has(key)) actors.set(key, { actorId: row.actorId, job: '', rows: [] });
      const actor = actors.get(key);
      if (actor.job === '' && row.job !== '') actor.job = row.job;
      actor.rows.push(row);
    }
    figures.perActorStats = Array.from(actors.values())
      .map((actor) => {
        const s = sumRows(actor.rows);
        const stats = {
          actorId: actor.actorId,
          job: actor.job,
          totalDmg: s.totalDmg,
          totalTimes: s.totalTimes,
          totalCrit: s.crit,
          totalParry: s.parry,
          totalBack: s.back,
          totalPerfect: s.perfect,
          totalDouble: s.double,
          totalHits: s.totalHits,
          totalRegen: s.totalRegen,
          multiHitCount: s.multiHitCount,
          multiHitDamage: s.multiHitDamage,
          contributionPct: total !== null ? (s.totalDmg * 100) / total : 0,
        };
        for (const [mark, field] of RATE_MARKS) stats[field] = hitRate(s[mark], s.totalHits);
        stats.combatTime = combatTime;
        return stats;
      })
      .sort((a, b) => b.totalDmg - a.totalDmg);

    figures.pingHistory = (Array.isArray(r.pingHistory) ? r.pingHistory : []).filter(isPlainObject);
    figures.deaths = Array.isArray(r.deaths) ? r.deaths.filter(isPlainObject) : null;
    return figures;
  }

  // ---- details figures of several targets ----

  const MERGED_ACTOR_SUMS = ['totalDmg', 'totalTimes', 'totalCrit', 'totalParry', 'totalBack', 'totalPerfect', 'totalDouble', 'totalHits', 'totalRegen', 'partyHeal', 'damageReceived', 'hitsReceived', 'multiHitCount', 'multiHitDamage'];
  const MERGED_ACTOR_RATES = Object.freeze([
    ['totalCrit', 'totalCritPct'],
    ['totalParry', 'totalParryPct'],
    ['totalBack', 'totalBackPct'],
    ['totalPerfect', 'totalPerfectPct'],
    ['totalDouble', 'totalDoublePct'],
  ]);

  /**
   * One target's total for shares: the largest of its recorded total, the damage seen on a world
   * boss's HP and 0.
   * @param {*} target a TargetSummary (or anything: missing numbers count as 0)
   * @returns {number}
   */
  function targetTotal(target) {
    const t = isPlainObject(target) ? target : {};
    return Math.max(replyNumber(t.totalDamage), replyNumber(t.worldBossObservedDamage), 0);
  }

  /**
   * The world-boss total of a list of targets.
   * @param {*} targets TargetSummary list
   * @returns {?number} the sum of the per-target totals when any target has observed damage
   *   above 0, else null
   */
  function worldBossTotal(targets) {
    const list = (Array.isArray(targets) ? targets : []).filter(isPlainObject);
    if (!list.some((target) => replyNumber(target.worldBossObservedDamage) > 0)) return null;
    return list.reduce((sum, target) => sum + targetTotal(target), 0);
  }

  // Heal rows of several targets as one list: one row per actor, code and over-time flag, with
  // amounts, ticks and hit times summed (the bridge merges its own replies the same way).
  function mergeHealRows(lists) {
    const merged = new Map();
    for (const rows of lists) {
      for (const row of rows) {
        const key = String(row.actorId) + ':' + String(row.code) + ':' + (row.isDot ? '1' : '0');
        const seen = merged.get(key);
        if (!seen) {
          merged.set(key, Object.assign({}, row, { hitTimestamps: row.hitTimestamps.slice() }));
          continue;
        }
        seen.dmg += row.dmg;
        seen.time += row.time;
        seen.hitTimestamps = seen.hitTimestamps.concat(row.hitTimestamps);
        if (seen.job === '' && row.job !== '') seen.job = row.job;
      }
    }
    return Array.from(merged.values());
  }

  function mergedActorStats(figuresList, total, combatTime) {
    const actors = new Map();
    for (const figures of figuresList) {
      for (const stats of Array.isArray(figures.perActorStats) ? figures.perActorStats : []) {
        if (!isPlainObject(stats)) continue;
        const key = stats.actorId === null || stats.actorId === undefined ? 'none' : String(stats.actorId);
        if (!actors.has(key)) {
          const fresh = { actorId: stats.actorId === undefined ? null : stats.actorId, job: '' };
          for (const name of MERGED_ACTOR_SUMS) fresh[name] = 0;
          actors.set(key, fresh);
        }
        const actor = actors.get(key);
        if (actor.job === '' && textOf(stats.job) !== '') actor.job = stats.job;
        for (const name of MERGED_ACTOR_SUMS) actor[name] += replyNumber(stats[name]);
      }
    }
    return Array.from(actors.values())
      .map((actor) => {
        for (const [count, field] of MERGED_ACTOR_RATES) actor[field] = hitRate(actor[count], actor.totalHits);
        actor.contributionPct = total !== null ? (actor.totalDmg * 100) / total : 0;
        actor.combatTime = combatTime;
        return actor;
      })
      .sort((a, b) => b.totalDmg - a.totalDmg);
  }

  /**
   * The figures of several targets as one selection.
   * @param {object[]} list DetailsFigures of each target (from detailsFigures)
   * @param {?number} totalTargetDamage the targets' summed total for the contribution
   * @param {{shortNumber?: function(number): string}} [options] the meter's short number form
   *   for the healing per second
   * @returns {object} DetailsFigures: rows one after another, battle times summed, no ping and no
   *   deaths unless a single reply was merged; heal rows merged by actor, code and over-time flag
   */
  function buildCombinedDetails(list, totalTargetDamage, options) {
    const o = isPlainObject(options) ? options : {};
    const figuresList = (Array.isArray(list) ? list : []).filter(isPlainObject);
    const skills = [];
    for (const figures of figuresList) for (const row of Array.isArray(figures.skills) ? figures.skills : []) skills.push(row);
    const sums = sumRows(skills);
    let multiHitCount = 0;
    let multiHitDamage = 0;
    let multiHitHits = 0;
    for (const row of skills) {
      multiHitCount += row.multiHitCount;
      multiHitDamage += row.multiHitDamage;
      multiHitHits += row.multiHitHits;
    }
    const total = positive(totalTargetDamage) ? totalTargetDamage : null;
    const battleTimeMs = figuresList.reduce((sum, figures) => sum + (positive(figures.battleTimeMs) ? figures.battleTimeMs : 0), 0);
    const combatTime = detailsTime(battleTimeMs);

    const combined = {
      totalDmg: sums.totalDmg,
      totalHits: sums.totalHits,
      contributionPct: total !== null ? (sums.totalDmg * 100) / total : 0,
    };
    for (const [mark, field] of RATE_MARKS) combined[field] = hitRate(sums[mark], sums.totalHits);
    Object.assign(combined, {
      multiHitCount,
      multiHitDamage,
      multiHitHits,
      multiHitPct: hitRate(multiHitCount, sums.totalHits),
      totalRegen: sums.totalRegen,
      combatTime,
      battleTimeMs,
      skills,
    });

    const heals = mergeHealRows(figuresList.map((figures) => (Array.isArray(figures.healSkills) ? figures.healSkills : [])));
    const totalHeal = heals.reduce((sum, row) => sum + row.dmg, 0);
    const short = typeof o.shortNumber === 'function' ? o.shortNumber : (value) => String(Math.round(value));
    Object.assign(combined, {
      healSkills: heals,
      totalHeal,
      healTicks: heals.reduce((sum, row) => sum + row.time, 0),
      healHotTicks: heals.filter((row) => row.isDot).reduce((sum, row) => sum + row.time, 0),
      healSkillCount: heals.length,
      healPerSecText: battleTimeMs > 0 ? short(totalHeal / (battleTimeMs / 1000)) : '-',
    });

    combined.perActorStats = mergedActorStats(figuresList, total, combatTime);
    combined.pingHistory = [];
    combined.deaths = figuresList.length === 1 && Array.isArray(figuresList[0].deaths) ? figuresList[0].deaths : null;
    return combined;
  }

  Object.assign(meterRules, {
    detailsTime,
    detailsFigures,
    targetTotal,
    worldBossTotal,
    buildCombinedDetails,
  });
})();
