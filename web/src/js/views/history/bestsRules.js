// The personal bests' rules as functions from values to values: the slots' order, the rows per
// boss with the listed fights counted in, the sections and their order, and the texts of the
// counts. Texts and game tables come through the history's `look` object.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject } = ky.lib;
  const { num, textOf, hasText, isTraining, belongsTo, difficultyOf, dungeonTitle, formatDuration } = ky.historyRules;

  const DIFFICULTY_RANK = Object.freeze({ hard: 0, normal: 1, exploration: 2 });

  /** @returns {Set<string>} the ids of the fights that hold any best */
  function bestFightIds(bests) {
    const ids = new Set();
    for (const best of bests) {
      for (const slot of ['fastest', 'myDps', 'partyDps']) {
        const held = best[slot];
        if (isPlainObject(held) && hasText(held.fightId)) ids.add(held.fightId);
      }
    }
    return ids;
  }

  function slotOf(value) {
    return isPlainObject(value) ? value : null;
  }

  /**
   * The better of two slots: a missing one loses, a confirmed one beats an unconfirmed one,
   * then the lower (fastest) or higher value, then the earlier.
   * @param {string} kind "fastest", "myDps" or "partyDps"
   */
  function betterSlot(kind, a, b) {
    if (!a) return b;
    if (!b) return a;
    if ((a.confirmed === true) !== (b.confirmed === true)) return a.confirmed === true ? a : b;
    if (num(a.value) !== num(b.value)) {
      const lower = num(a.value) < num(b.value) ? a : b;
      const higher = lower === a ? b : a;
      return kind === 'fastest' ? lower : higher;
    }
    return num(b.atMs) < num(a.atMs) ? b : a;
  }

  function countsOf(value) {
    const counts = isPlainObject(value) ? value : {};
    return { kills: num(counts.kills), wipes: num(counts.wipes), unconfirmed: num(counts.unconfirmed) };
  }

  /**
   * The bests tab's rows: the encounters that pass the filters, with the listed fights counted
   * in, one row per boss of a dungeon (characters merged).
   * @param {object[]} bests the encounters
   * @param {object[]} fights the core's fight list
   * @param {{character: ?string, difficulty: string, job: string, search: string}} filters
   * @returns {{dungeonId: number, mobCode: number, bossName: string, finalBoss: boolean,
   *   raid: boolean, dungeonTier: number, fastest: ?object, myDps: ?object, partyDps: ?object,
   *   counts: {kills: number, wipes: number, unconfirmed: number}}[]} each slot with `character`
   */
  function bestRows(bests, fights, filters, look) {
    const query = textOf(filters.search).trim().toLowerCase();
    const rows = [];
    const byBoss = new Map();
    for (const best of bests) {
      if (!belongsTo(best.character, best.server, filters.character)) continue;
      if (hasText(filters.difficulty)) {
        const difficulty = difficultyOf(best, look);
        if (!difficulty || difficulty.label !== filters.difficulty) continue;
      }
      if (hasText(filters.job)) {
        const myDps = slotOf(best.myDps);
        const fastest = slotOf(best.fastest);
        if (!((myDps && myDps.job === filters.job) || (fastest && fastest.job === filters.job))) continue;
      }
      if (query !== '' && !(textOf(best.bossName) + ' ' + dungeonTitle(best, look)).toLowerCase().includes(query)) continue;

      const counts = countsOf(best.archived);
      for (const fight of fights) {
        if (isTraining(fight) || fight.myName !== best.character || !hasText(best.character)) continue;
        if (num(fight.myServer) !== 0 && num(fight.myServer) !== num(best.server)) continue;
        if (num(fight.dungeonId) !== num(best.dungeonId) || num(fight.mobCode) !== num(best.mobCode)) continue;
        if (fight.outcome === 'kill') counts.kills += 1;
        else if (fight.outcome === 'wipe') counts.wipes += 1;
        else counts.unconfirmed += 1;
      }
      const own = (slot) => {
        const held = slotOf(slot);
        return held ? Object.assign({}, held, { character: textOf(best.character) }) : null;
      };
      const row = {
        dungeonId: num(best.dungeonId),
        mobCode: num(best.mobCode),
        bossName: textOf(best.bossName),
        finalBoss: best.finalBoss === true,
        raid: best.raid === true,
        dungeonTier: num(best.dungeonTier),
        fastest: own(best.fastest),
        myDps: own(best.myDps),
        partyDps: own(best.partyDps),
        counts,
      };
      const key = row.dungeonId + ':' + row.mobCode;
      const earlier = byBoss.get(key);
      if (!earlier) {
        byBoss.set(key, row);
        rows.push(row);
        continue;
      }
      for (const kind of ['fastest', 'myDps', 'partyDps']) earlier[kind] = betterSlot(kind, earlier[kind], row[kind]);
      for (const count of ['kills', 'wipes', 'unconfirmed']) earlier.counts[count] += row.counts[count];
    }
    return rows;
  }

  /** @returns {number} the digits of the boss's level text; 0 without any */
  function levelNumber(mobCode, look) {
    const digits = textOf(look.npcLevel(mobCode)).replace(/\D/g, '');
    return digits === '' ? 0 : Number(digits);
  }

  function latestRecord(rows) {
    let latest = -Infinity;
    for (const row of rows) {
      for (const slot of [row.fastest, row.myDps]) {
        if (slot) latest = Math.max(latest, num(slot.atMs));
      }
    }
    return latest;
  }

  /**
   * The bests' rows in sections by dungeon title.
   * @param {object[]} rows from bestRows
   * @param {string} order "recent" or "tier"
   * @returns {{title: string, rows: object[], latest: number}[]}
   */
  function bestSections(rows, order, look) {
    const byTitle = new Map();
    for (const row of rows) {
      const title = dungeonTitle(row, look);
      if (!byTitle.has(title)) byTitle.set(title, { title, rows: [] });
      byTitle.get(title).rows.push(row);
    }
    const sections = Array.from(byTitle.values());
    for (const section of sections) section.latest = latestRecord(section.rows);
    const byLatest = (a, b) => b.latest - a.latest;
    if (order !== 'tier') return sections.sort(byLatest);
    const rankOf = (section) => {
      const first = section.rows[0];
      if (first.raid) return { rank: 0, tier: 0 };
      if (textOf(look.npcLevel(first.mobCode)) !== '' && textOf(look.dungeonName(first.dungeonId)) === '') return { rank: 3, tier: 0 };
      const tier = Math.max(...section.rows.map((row) => row.dungeonTier));
      return tier > 0 ? { rank: 1, tier } : { rank: 2, tier: 0 };
    };
    const difficultyRank = (section) => {
      const difficulty = difficultyOf(section.rows[0], look);
      const key = difficulty ? difficulty.key : '';
      return Object.prototype.hasOwnProperty.call(DIFFICULTY_RANK, key) ? DIFFICULTY_RANK[key] : 3;
    };
    const ranked = sections.map((section) => ({ section, place: rankOf(section), difficulty: difficultyRank(section) }));
    ranked.sort((a, b) => a.place.rank - b.place.rank || b.place.tier - a.place.tier || a.difficulty - b.difficulty || byLatest(a.section, b.section));
    return ranked.map((entry) => entry.section);
  }

  /**
   * A bests section's rows by boss: each boss's highest level leads, its lower levels fold;
   * unless every boss counts as equal, final bosses lead and the others fold.
   * @returns {{lead: {row: object, otherLevels: object[]}[], otherBosses: {row: object, otherLevels: object[]}[]}}
   */
  function bestLayout(rows, look) {
    const groups = new Map();
    for (const row of rows) {
      const key = textOf(look.npcLevel(row.mobCode)) !== '' ? 'n' + row.bossName : 'm' + row.mobCode;
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(row);
    }
    const leaders = Array.from(groups.values()).map((group) => {
      const sorted = group.slice().sort((a, b) => levelNumber(b.mobCode, look) - levelNumber(a.mobCode, look));
      return { row: sorted[0], otherLevels: sorted.slice(1) };
    });
    const equal = leaders.some((leader) => leader.row.raid || (difficultyOf(leader.row, look) || {}).key === 'hard');
    if (equal) return { lead: leaders, otherBosses: [] };
    return { lead: leaders.filter((leader) => leader.row.finalBoss), otherBosses: leaders.filter((leader) => !leader.row.finalBoss) };
  }

  function killsOf(counts) {
    return counts.kills + counts.unconfirmed;
  }

  /** @returns {string} "1 kill" or "{n} kills" */
  function killText(count, look) {
    return count === 1 ? look.text('history.killOne', '1 kill') : look.text('history.kills', '{n} kills', { n: count });
  }

  /** @returns {string} the counts line of a best row */
  function countsLine(counts, look) {
    const parts = [killText(killsOf(counts), look)];
    if (counts.wipes > 0) parts.push(counts.wipes === 1 ? look.text('history.wipeOne', '1 wipe') : look.text('history.wipes', '{n} wipes', { n: counts.wipes }));
    return parts.join(' · ');
  }

  /** @returns {string} a bests section's header summary: its first three leading bosses */
  function bestSectionSummary(layout, look) {
    const leaders = layout.lead.concat(layout.otherBosses);
    const parts = leaders.slice(0, 3).map((leader) => {
      const row = leader.row;
      let part = row.bossName !== '' ? row.bossName : '#' + row.mobCode;
      const level = textOf(look.npcLevel(row.mobCode));
      if (level !== '') part += ' ' + level;
      if (row.fastest) part += ' ' + formatDuration(row.fastest.value) + (row.fastest.confirmed === true ? '' : '?');
      return part;
    });
    return parts.join(' · ') + (leaders.length > 3 ? ' …' : '');
  }

  ky.historyBestsRules = Object.freeze({
    bestFightIds,
    betterSlot,
    bestRows,
    levelNumber,
    bestSections,
    bestLayout,
    countsLine,
    killText,
    bestSectionSummary,
  });
})();
