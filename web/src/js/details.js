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

  const CLASS_COLOURS = Object.freeze({
    Spiritmaster: '#E06BFF',
    정령성: '#E06BFF',
    Ranger: '#41D98A',
    궁성: '#41D98A',
    Assassin: '#7BE35A',
    살성: '#7BE35A',
    Templar: '#5F8CFF',
    수호성: '#5F8CFF',
    Sorcerer: '#9A6BFF',
    마도성: '#9A6BFF',
    Chanter: '#FF9A3D',
    호법성: '#FF9A3D',
    Cleric: '#F2C15A',
    치유성: '#F2C15A',
    Gladiator: '#4FD1C5',
    검성: '#4FD1C5',
    Brawler: '#E85D5D',
    Fighter: '#E85D5D',
    권성: '#E85D5D',
  });

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function isNumber(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }

  // A number from a reply or record: numbers as they are, anything else 0.
  function numberOr0(value) {
    return isNumber(value) ? value : 0;
  }

  // The numbers of a list of times, read leniently; anything else is left out.
  function readTimes(values) {
    const times = new Float64Array(values.length);
    let n = 0;
    for (let i = 0; i < values.length; i += 1) {
      const value = values[i];
      const t = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
      if (Number.isFinite(t)) times[n++] = t;
    }
    return n === values.length ? times : times.slice(0, n);
  }

  // A row's hit times sorted, once per row object: the chart and the casts lanes read the same
  // rows when everyone is shown, and the peak DPS reads them too. Many short sorts cost far
  // less than one long one, so a player's or a lane's hits stay in runs, one per row, and are
  // never sorted together.
  const sortedRuns = new WeakMap();

  function runOf(row) {
    let times = sortedRuns.get(row);
    if (!times) {
      times = readTimes(row.hitTimestamps);
      // The core sends each row's times in order; sorting them again is most of the cost.
      let ordered = true;
      for (let i = 1; i < times.length && ordered; i += 1) ordered = times[i - 1] <= times[i];
      if (!ordered) times.sort();
      sortedRuns.set(row, times);
    }
    return times;
  }

  // A Map, also one made by another script's realm.
  function isMap(value) {
    return value !== null && typeof value === 'object' && typeof value.get === 'function' && typeof value.entries === 'function';
  }

  // An actor or target id from a reply: a whole number, or digits as text; else null.
  function idOf(value) {
    if (isNumber(value)) return Math.trunc(value);
    if (typeof value === 'string' && /^-?\d+$/.test(value.trim())) return Number(value.trim());
    return null;
  }

  /**
   * @param {*} value
   * @returns {string} "-" for no number; 1,000,000 and more as millions with two decimals and
   *   "m", 1,000 and more as thousands with two decimals and "k", else the rounded value
   */
  function formatCompact(value) {
    if (!isNumber(value)) return '-';
    const size = Math.abs(value);
    if (size >= 1000000) return (value / 1000000).toFixed(2) + 'm';
    if (size >= 1000) return (value / 1000).toFixed(2) + 'k';
    return String(Math.round(value));
  }

  /**
   * @param {*} value
   * @returns {string} "-" for no number; under 1,000 the rounded value, else the rounded value
   *   grouped en-US
   */
  function formatCount(value) {
    if (!isNumber(value)) return '-';
    if (Math.abs(value) < 1000) return String(Math.round(value));
    return Math.round(value).toLocaleString('en-US');
  }

  /**
   * @param {*} value
   * @returns {string} one decimal and "%", or "-" for no number
   */
  function formatPercent(value) {
    return isNumber(value) ? value.toFixed(1) + '%' : '-';
  }

  /**
   * @param {*} ms
   * @returns {string} two-digit minutes and seconds ("00:00" for 0, negative or no number)
   */
  function formatBattleTime(ms) {
    const total = isNumber(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
    return String(Math.floor(total / 60)).padStart(2, '0') + ':' + String(total % 60).padStart(2, '0');
  }

  /**
   * @param {*} seconds
   * @returns {string} minutes (not padded), ":" and two-digit seconds of the rounded seconds
   */
  function formatTimelineTime(seconds) {
    const total = isNumber(seconds) && seconds > 0 ? Math.round(seconds) : 0;
    return Math.floor(total / 60) + ':' + String(total % 60).padStart(2, '0');
  }

  /**
   * @param {*} name a class name, English or Korean
   * @returns {string} the class colour, '' for any other name
   */
  function classColour(name) {
    return typeof name === 'string' && Object.prototype.hasOwnProperty.call(CLASS_COLOURS, name) ? CLASS_COLOURS[name] : '';
  }

  /**
   * The actor class rule.
   * @param {*} id actor id
   * @param {{actors?: Map, learnt?: Map, row?: ?object}} known the actor map, the classes learnt
   *   by id and the row the view was opened for
   * @returns {string} '' for none
   */
  function actorClassOf(id, known) {
    const k = isObject(known) ? known : {};
    const key = idOf(id);
    if (key === null) return '';
    const actor = isMap(k.actors) ? k.actors.get(key) : undefined;
    if (isObject(actor) && typeof actor.job === 'string' && actor.job !== '') return actor.job;
    const learnt = isMap(k.learnt) ? k.learnt.get(key) : undefined;
    if (typeof learnt === 'string' && learnt !== '') return learnt;
    const row = isObject(k.row) ? k.row : null;
    if (row && idOf(row.id) === key && typeof row.job === 'string') return row.job;
    return '';
  }

  /**
   * The actor name rule: the nickname unless it is just the id as text, else "#" and the id.
   * @param {*} id
   * @param {Map} actors id -> DetailsActorSummary
   * @returns {string}
   */
  function actorNameOf(id, actors) {
    const key = idOf(id);
    const actor = key !== null && isMap(actors) ? actors.get(key) : undefined;
    const nickname = isObject(actor) && typeof actor.nickname === 'string' ? actor.nickname.trim() : '';
    if (nickname !== '' && nickname !== String(key)) return nickname;
    return '#' + (key === null ? String(id) : key);
  }

  // ==== Skill table ====
  // owner: skill table
  // createSkillTable(root, view) -> {draw(figures, {limit}), layoutColumns(), columnSwitches(),
  //   clearMeasure(), sortRows(rows), foldDotRows(rows), sortKey(), sortDir()}

  // The columns in their fixed order: sort key, grid track, and whether a switch hides it.
  const SKILL_COLUMNS = [
    { key: 'name', track: 'minmax(90px, 3fr)', head: 'Skill', tip: 'Skill Name' },
    { key: 'hit', track: 'minmax(4.2ch, 0.75fr)', head: 'Casts', tip: 'Casts', label: 'Casts' },
    { key: 'dmg', track: 'minmax(6.6ch, 1.0fr)', head: 'Dmg', tip: 'Damage', label: 'Dmg' },
    { key: 'dmgpct', track: 'minmax(4.8ch, 0.85fr)', head: 'D%', tip: 'Damage %', label: 'Damage %' },
    { key: 'mhit', track: 'minmax(4.2ch, 0.6fr)', head: 'MH%', tip: 'Multi-hit %', label: 'Multi-hit %' },
    { key: 'mdmg', track: 'minmax(6ch, 0.9fr)', head: 'MHD', tip: 'Multi-hit Damage', label: 'Multi-hit Damage' },
    { key: 'crit', track: 'minmax(4.2ch, 0.65fr)', head: 'Crit', tip: 'Crit %', label: 'Crit' },
    { key: 'parry', track: 'minmax(4.2ch, 0.6fr)', head: 'Par', tip: 'Parry %', label: 'Parry %' },
    { key: 'perfect', track: 'minmax(4.2ch, 0.65fr)', head: 'Per', tip: 'Perfect %', label: 'Perfect %' },
    { key: 'double', track: 'minmax(4.2ch, 0.65fr)', head: 'Dbl', tip: 'Double %', label: 'Double %' },
    { key: 'back', track: 'minmax(4.2ch, 0.6fr)', head: 'Back', tip: 'Back Attack %', label: 'Back' },
    { key: 'frontal', track: 'minmax(4.8ch, 0.72fr)', head: 'Front', tip: 'Frontal %' },
    { key: 'block', track: 'minmax(4.2ch, 0.6fr)', head: 'Blk', tip: 'Shield Block %', label: 'Shield Block %' },
    { key: 'perfectblock', track: 'minmax(4.2ch, 0.65fr)', head: 'PBlk', tip: 'Perfect Block %', label: 'Perfect Block %' },
    { key: 'ironwall', track: 'minmax(4.2ch, 0.65fr)', head: 'Endr', tip: 'Endurance %', label: 'Endurance %' },
    { key: 'regeneration', track: 'minmax(4.2ch, 0.65fr)', head: 'Rgn', tip: 'Regeneration %', label: 'Regeneration %' },
    { key: 'miss', track: 'minmax(4.2ch, 0.65fr)', head: 'Miss', tip: 'Misses', label: 'Misses' },
    { key: 'resist', track: 'minmax(4.2ch, 0.6fr)', head: 'Res', tip: 'Resists', label: 'Resists' },
    { key: 'regen', track: 'minmax(6ch, 0.8fr)', head: 'Reg', tip: 'Life-steal Regen', label: 'Regen' },
    { key: 'stagger', track: 'minmax(5ch, 0.75fr)', head: 'Stg', tip: 'Stagger', label: 'Stagger' },
    { key: 'mindmg', track: 'minmax(6ch, 0.8fr)', head: 'Min', tip: 'Min Damage', label: 'Min' },
    { key: 'avgdmg', track: 'minmax(6ch, 0.8fr)', head: 'Avg', tip: 'Avg Damage', label: 'Avg' },
    { key: 'maxdmg', track: 'minmax(6ch, 0.8fr)', head: 'Max', tip: 'Max Damage', label: 'Max' },
  ];
  // The order of the gear menu's switches.
  const SKILL_SWITCH_ORDER = ['hit', 'mhit', 'mdmg', 'dmg', 'dmgpct', 'crit', 'parry', 'perfect', 'double', 'back', 'block', 'perfectblock', 'ironwall', 'regeneration', 'miss', 'resist', 'regen', 'stagger', 'mindmg', 'avgdmg', 'maxdmg'];
  // Rarely wanted columns stay hidden until their switch has been used once.
  const SKILL_HIDDEN_AT_FIRST = ['regen', 'block', 'perfectblock', 'ironwall', 'regeneration', 'miss', 'resist'];
  const SKILL_HEAL_COLUMNS = ['name', 'hit', 'dmg', 'dmgpct'];
  const HIDDEN_COLUMNS_KEY = 'dpsMeter.detailsHiddenColumns';
  const SEEN_COLUMNS_KEY = 'dpsMeter.detailsSeenColumns';
  const UNSET_MIN = 2147483647;
  const SUMMED_FIELDS = ['time', 'dmg', 'crit', 'parry', 'back', 'frontal', 'perfect', 'double', 'shieldBlock', 'perfectBlock', 'ironWall', 'regeneration', 'miss', 'resist', 'regen', 'multiHitCount', 'multiHitDamage', 'multiHitHits'];
  // Column key -> the row's count that shows as a rate over hits.
  const RATE_FIELDS = { crit: 'crit', parry: 'parry', perfect: 'perfect', double: 'double', back: 'back', frontal: 'frontal', block: 'shieldBlock', perfectblock: 'perfectBlock', ironwall: 'ironWall', regeneration: 'regeneration' };

  function skillNumber(value) {
    const number = Number(value);
    return Number.isFinite(number) ? number : 0;
  }

  // A minimum of 2147483647 or more was never set.
  function setMin(value) {
    const number = skillNumber(value);
    return number > 0 && number < UNSET_MIN ? number : 0;
  }

  function smallerPositive(a, b) {
    if (a > 0 && b > 0) return Math.min(a, b);
    return a > 0 ? a : b > 0 ? b : 0;
  }

  /**
   * @param {number} count
   * @param {number} hits
   * @returns {number} the whole percent of count over hits; 0 without hits
   */
  function skillRate(count, hits) {
    return hits > 0 ? Math.round((skillNumber(count) * 100) / hits) : 0;
  }

  /**
   * One row per skill name and kind across every player shown.
   * @param {object[]} rows SkillRow list
   * @returns {object[]} the groups in order of their first row; actorId null when players differ
   */
  function groupSkillRows(rows) {
    const groups = new Map();
    for (const row of Array.isArray(rows) ? rows : []) {
      if (!row || typeof row !== 'object') continue;
      const isDot = row.isDot === true;
      const name = String(row.name === undefined || row.name === null ? '' : row.name);
      const key = (isDot ? 'dot:' : 'hit:') + name;
      const actorId = row.actorId === undefined ? null : row.actorId;
      let group = groups.get(key);
      if (!group) {
        group = { code: String(row.code === undefined || row.code === null ? '' : row.code), name, isDot, actorId, job: '', minDmg: 0, maxDmg: 0, specs: null, hitTimestamps: Array.isArray(row.hitTimestamps) ? row.hitTimestamps : [] };
        for (const field of SUMMED_FIELDS) group[field] = 0;
        groups.set(key, group);
      } else if (group.actorId !== actorId) {
        group.actorId = null;
      }
      if (!group.job && typeof row.job === 'string' && row.job) group.job = row.job;
      for (const field of SUMMED_FIELDS) group[field] += skillNumber(row[field]);
      group.minDmg = smallerPositive(group.minDmg, setMin(row.minDmg));
      group.maxDmg = Math.max(group.maxDmg, skillNumber(row.maxDmg));
      if (Array.isArray(row.specs)) {
        const specs = group.specs || [false, false, false, false, false];
        for (let i = 0; i < 5; i += 1) if (row.specs[i] === true) specs[i] = true;
        group.specs = specs;
      }
    }
    return Array.from(groups.values());
  }

  function baseCode(code) {
    return String(code).replace(/-dot$/, '');
  }

  /**
   * Each row of hits takes the first over-time row of its code; the rest stand alone at the end.
   * @param {object[]} rows grouped rows
   * @returns {{row: object, dot: ?object, combined: number}[]}
   */
  function foldDotRows(rows) {
    const list = Array.isArray(rows) ? rows : [];
    const dots = list.filter((row) => row.isDot);
    const taken = new Set();
    const folded = [];
    for (const row of list) {
      if (row.isDot) continue;
      const code = String(row.code);
      const dot = dots.find((candidate) => !taken.has(candidate) && baseCode(candidate.code) === code) || null;
      if (dot) taken.add(dot);
      folded.push({ row, dot, combined: skillNumber(row.dmg) + (dot ? skillNumber(dot.dmg) : 0) });
    }
    for (const dot of dots) if (!taken.has(dot)) folded.push({ row: dot, dot: null, combined: skillNumber(dot.dmg) });
    return folded;
  }

  function skillSortValue(entry, key) {
    const row = entry.row;
    const hits = skillNumber(row.time);
    if (key === 'name') return String(row.name).toLowerCase();
    if (key === 'hit') return hits;
    if (key === 'mhit') return hits > 0 ? skillNumber(row.multiHitCount) / hits : 0;
    if (key === 'mdmg') return skillNumber(row.multiHitDamage);
    if (key === 'dmg' || key === 'dmgpct') return entry.combined;
    if (RATE_FIELDS[key]) return hits > 0 ? skillNumber(row[RATE_FIELDS[key]]) / hits : 0;
    if (key === 'stagger') return skillNumber(entry.stagger);
    if (key === 'mindmg') return setMin(row.minDmg);
    if (key === 'avgdmg') return hits > 0 ? entry.combined / hits : 0;
    if (key === 'maxdmg') return skillNumber(row.maxDmg);
    return skillNumber(row[key]);
  }

  /**
   * @param {object[]} entries folded rows
   * @param {string} key a column key
   * @param {string} dir "asc" or "desc"
   * @returns {object[]} a sorted copy; ties (names aside) by the row's own damage, largest first
   */
  function sortSkillRows(entries, key, dir) {
    const sign = dir === 'asc' ? 1 : -1;
    const list = Array.isArray(entries) ? entries.slice() : [];
    if (key === 'name') {
      const collator = typeof Intl !== 'undefined' && Intl.Collator ? new Intl.Collator() : null;
      return list.sort((a, b) => {
        const x = skillSortValue(a, key);
        const y = skillSortValue(b, key);
        return sign * (collator ? collator.compare(x, y) : x < y ? -1 : x > y ? 1 : 0);
      });
    }
    return list.sort((a, b) => {
      const x = skillSortValue(a, key);
      const y = skillSortValue(b, key);
      if (x !== y) return sign * (x < y ? -1 : 1);
      return skillNumber(b.row.dmg) - skillNumber(a.row.dmg);
    });
  }

  /**
   * Sorts rows of any shape the way the table sorts: folded rows as they are, plain skill rows
   * (a casts lane, say) as rows of their own with their damage as the combined damage.
   * @param {object[]} rows
   * @param {string} key a column key
   * @param {string} dir "asc" or "desc"
   * @returns {object[]} the same objects in the table's order
   */
  function sortAnyRows(rows, key, dir) {
    const list = Array.isArray(rows) ? rows.filter((row) => row && typeof row === 'object') : [];
    const wrapped = list.map((item) => (item.row && typeof item.row === 'object' ? { entry: item, item } : { entry: { row: item, dot: null, combined: skillNumber(item.dmg), stagger: item.stagger }, item }));
    const order = new Map(wrapped.map((w) => [w.entry, w.item]));
    return sortSkillRows(wrapped.map((w) => w.entry), key, dir).map((entry) => order.get(entry));
  }

  /**
   * @param {string} current the sorted column
   * @param {string} dir its direction
   * @param {string} clicked the header clicked
   * @returns {{key: string, dir: string}} the same column flips; another sorts ascending by
   *   name, descending otherwise
   */
  function nextSkillSort(current, dir, clicked) {
    if (clicked === current) return { key: current, dir: dir === 'asc' ? 'desc' : 'asc' };
    return { key: clicked, dir: clicked === 'name' ? 'asc' : 'desc' };
  }

  /**
   * @param {string} mode "dmg" or "heal"
   * @param {?object} figures the DetailsFigures drawn
   * @param {object[]} entries every folded row (before a replay limit)
   * @returns {number} what D% is taken over
   */
  function skillPercentBase(mode, figures, entries) {
    const total = figures ? Number(figures.totalDmg) : 0;
    if (mode !== 'heal' && Number.isFinite(total) && total > 0) return total;
    return entries.reduce((sum, entry) => sum + entry.combined, 0);
  }

  /**
   * The stagger under one group's name: its actor's, or every (selected) actor's.
   * @param {*} sums what staggerPanel.skillSums answered: {byName: name -> {all (the selected
   *   players' sum), actors: actor -> sum}}; also a plain name -> number or name -> (actor ->
   *   number) map (a Map or an object)
   * @param {string} name the group's name
   * @param {?number} actorId the group's actor, null when several
   * @param {?number[]} selected the selected players, null for all
   * @returns {number}
   */
  function skillStaggerOf(sums, name, actorId, selected) {
    if (sums && typeof sums === 'object' && sums.byName && typeof sums.byName === 'object') {
      const entry = Object.prototype.hasOwnProperty.call(sums.byName, name) ? sums.byName[name] : undefined;
      if (!entry || typeof entry !== 'object') return 0;
      if (actorId === null || actorId === undefined) return skillNumber(entry.all);
      return entry.actors && typeof entry.actors === 'object' ? skillNumber(entry.actors[actorId]) : 0;
    }
    const isMap = (holder) => !!holder && typeof holder.get === 'function' && typeof holder.entries === 'function';
    const get = (holder, key) => (isMap(holder) ? holder.get(key) : holder && typeof holder === 'object' && Object.prototype.hasOwnProperty.call(holder, key) ? holder[key] : undefined);
    const byActor = get(sums, name);
    if (typeof byActor === 'number') return Number.isFinite(byActor) ? byActor : 0;
    if (!byActor || typeof byActor !== 'object') return 0;
    const pairs = isMap(byActor) ? Array.from(byActor.entries()) : Object.entries(byActor);
    const wanted = actorId !== null && actorId !== undefined ? [String(actorId)] : Array.isArray(selected) ? selected.map(String) : null;
    return pairs.reduce((sum, [id, value]) => (wanted === null || wanted.includes(String(id)) ? sum + skillNumber(value) : sum), 0);
  }

  /**
   * @param {*} hiddenText the hidden columns setting (JSON array text)
   * @param {*} seenText the seen columns setting
   * @returns {{hidden: Set<string>, seen: Set<string>}} with the first-run hidden columns added
   */
  function readColumnSettings(hiddenText, seenText) {
    const list = (text) => {
      try {
        const value = typeof text === 'string' ? JSON.parse(text) : null;
        return Array.isArray(value) ? value.filter((key) => typeof key === 'string' && key !== '') : [];
      } catch (error) {
        return [];
      }
    };
    const hidden = new Set(list(hiddenText));
    const seen = new Set(list(seenText));
    for (const key of SKILL_HIDDEN_AT_FIRST) if (!seen.has(key)) hidden.add(key);
    return { hidden, seen };
  }

  /**
   * @param {Set<string>} hidden the hidden column keys
   * @param {string} mode "dmg" or "heal"
   * @returns {string[]} the keys shown, in order; heal mode shows only skill, casts, heal, H%
   */
  function shownSkillColumns(hidden, mode) {
    if (mode === 'heal') return SKILL_HEAL_COLUMNS.slice();
    return SKILL_COLUMNS.map((column) => column.key).filter((key) => key === 'name' || key === 'frontal' || !hidden.has(key));
  }

  /**
   * @param {{textWidth: number, iconSize: number, tableWidth: number, besideSidebar: boolean}} m
   * @returns {number} the name track in pixels
   */
  function skillNameWidth(m) {
    let width = Math.ceil(skillNumber(m.textWidth) + skillNumber(m.iconSize) + 6 + 14 + 4);
    if (m.besideSidebar) width = Math.min(width, Math.max(170, 0.24 * skillNumber(m.tableWidth)));
    return Math.max(90, Math.floor(width));
  }

  /**
   * The texts of one drawn row. `entry` is a folded row; `part` is "whole" (the row with its
   * over-time row), "own" (an expanded row) or "dot" (the over-time row under it).
   * @returns {Object<string, string>} column key -> text
   */
  function skillCells(entry, part, base) {
    const row = part === 'dot' ? entry.dot : entry.row;
    const dot = part === 'whole' ? entry.dot : null;
    const hits = skillNumber(row.time);
    const dmg = part === 'whole' ? entry.combined : skillNumber(row.dmg);
    const ticks = dot ? skillNumber(dot.time) : 0;
    const min = dot ? smallerPositive(setMin(row.minDmg), setMin(dot.minDmg)) : setMin(row.minDmg);
    const max = dot ? Math.max(skillNumber(row.maxDmg), skillNumber(dot.maxDmg)) : skillNumber(row.maxDmg);
    const cells = {
      hit: formatCount(hits),
      dmg: formatCompact(dmg),
      dmgpct: base > 0 ? ((dmg * 100) / base).toFixed(1) + '%' : '0.0%',
      mhit: skillRate(row.multiHitCount, hits) + '%',
      mdmg: formatCompact(skillNumber(row.multiHitDamage)),
      miss: formatCount(skillNumber(row.miss)),
      resist: formatCount(skillNumber(row.resist)),
      regen: formatCompact(skillNumber(row.regen)),
      stagger: part === 'dot' ? '' : entry.stagger === null || entry.stagger === undefined ? '-' : formatCount(entry.stagger),
      mindmg: formatCompact(min),
      avgdmg: formatCompact(hits + ticks > 0 ? Math.round(dmg / (hits + ticks)) : 0),
      maxdmg: formatCompact(max),
    };
    for (const key of Object.keys(RATE_FIELDS)) cells[key] = skillRate(row[RATE_FIELDS[key]], hits) + '%';
    return cells;
  }

  /**
   * Everything the table shows for one draw, without page elements.
   * @param {?object} figures DetailsFigures
   * @param {{mode: string, sortKey: string, sortDir: string, limit?: number, stagger?: *,
   *   selected?: ?number[]}} o stagger: the sums by name and actor, undefined while unknown
   * @returns {{entries: object[], shown: object[], more: number, base: number}}
   */
  function buildSkillTable(figures, o) {
    const heal = o.mode === 'heal';
    const source = figures ? (heal ? figures.healSkills : figures.skills) : [];
    const entries = foldDotRows(groupSkillRows(source));
    for (const entry of entries) {
      if (heal || o.stagger === undefined) entry.stagger = null;
      else entry.stagger = entry.row.isDot ? 0 : skillStaggerOf(o.stagger, entry.row.name, entry.row.actorId, o.selected || null);
    }
    const sorted = sortSkillRows(entries, o.sortKey, o.sortDir);
    const limit = Number.isInteger(o.limit) && o.limit >= 0 ? o.limit : null;
    const shown = limit === null ? sorted : sorted.slice(0, limit);
    return { entries: sorted, shown, more: sorted.length - shown.length, base: skillPercentBase(o.mode, figures, sorted) };
  }

  function createSkillTable(root, view) {
    const say = (key, fallback, vars) => (view && typeof view.text === 'function' ? view.text(key, fallback, vars) : fallback);
    const doc = root.ownerDocument || document;
    const make = (tag, className) => {
      const element = doc.createElement(tag);
      if (className) element.className = className;
      return element;
    };

    const table = make('div', 'skillTable');
    const head = make('div', 'skillHead');
    const rowsBox = make('div', 'skillRows');
    const more = make('div', 'skillMore');
    const note = make('div', 'skillNote');
    more.hidden = true;
    table.append(head, rowsBox, more, note);
    root.replaceChildren(table);

    let sortKey = 'dmg';
    let sortDir = 'desc';
    const expanded = new Set();
    let columns = null; // {hidden, seen}
    let lastFigures = null;
    let lastOptions = {};
    let lastMeasure = null; // {mode, names, font, width}
    const widths = new Map(); // font -> (name -> px)
    let measureCanvas = null;
    let laidMode = '';
    let shownKeys = new Set();
    const lines = [];

    const headCells = new Map();
    for (const column of SKILL_COLUMNS) {
      const cell = make('div', 'skillHeadCell');
      cell.dataset.key = column.key;
      cell.addEventListener('click', () => {
        const next = nextSkillSort(sortKey, sortDir, column.key);
        sortKey = next.key;
        sortDir = next.dir;
        redraw();
        if (view && typeof view.requestDraw === 'function') view.requestDraw('casts');
      });
      headCells.set(column.key, cell);
      head.append(cell);
    }
    rowsBox.addEventListener('scroll', () => {
      head.scrollLeft = rowsBox.scrollLeft;
    });

    function mode() {
      const state = view && typeof view.state === 'function' ? view.state() : null;
      return state && state.detailsMode === 'heal' ? 'heal' : 'dmg';
    }

    function columnState() {
      if (!columns) {
        const read = (key) => (view && typeof view.setting === 'function' ? view.setting(key) : null);
        columns = readColumnSettings(read(HIDDEN_COLUMNS_KEY), read(SEEN_COLUMNS_KEY));
      }
      return columns;
    }

    function iconSize() {
      const raw = view && typeof view.setting === 'function' ? Number(view.setting('dpsMeter.detailsIconSize')) : NaN;
      return Number.isFinite(raw) && raw >= 20 && raw <= 56 ? raw : 36;
    }

    function headTexts() {
      const heal = mode() === 'heal';
      for (const column of SKILL_COLUMNS) {
        const cell = headCells.get(column.key);
        let headKey = column.key;
        let headText = column.head;
        let tipText = column.tip;
        if (heal && column.key === 'dmg') [headKey, headText, tipText] = ['heal', 'Heal', 'Healing'];
        if (heal && column.key === 'dmgpct') [headKey, headText, tipText] = ['healpct', 'H%', 'Healing %'];
        const label = say('details.skills.head.' + headKey, headText);
        const arrow = column.key === sortKey ? (sortDir === 'asc' ? ' \u25B2' : ' \u25BC') : '';
        if (cell.textContent !== label + arrow) cell.textContent = label + arrow;
        cell.title = say('details.skills.tip.' + headKey, tipText);
        cell.classList.toggle('isSorted', column.key === sortKey);
        cell.dataset.dir = column.key === sortKey ? sortDir : '';
      }
    }

    function measureNames(names, font) {
      if (!measureCanvas) measureCanvas = doc.createElement('canvas');
      const context = measureCanvas.getContext ? measureCanvas.getContext('2d') : null;
      if (!widths.has(font)) widths.set(font, new Map());
      const known = widths.get(font);
      let widest = 0;
      for (const name of names) {
        if (!known.has(name)) {
          let width = name.length * 7;
          if (context) {
            context.font = font;
            width = context.measureText(name).width;
          }
          known.set(name, width);
        }
        widest = Math.max(widest, known.get(name));
      }
      return widest;
    }

    // Lays out the grid: the shown columns, the name track measured from the names shown.
    function layoutColumns(names) {
      const currentMode = mode();
      const shown = shownSkillColumns(columnState().hidden, currentMode);
      const shownSet = new Set(shown);
      shownKeys = shownSet;
      for (const [key, cell] of headCells) cell.hidden = !shownSet.has(key);
      for (const line of lines) for (const [key, cell] of line.cells) cell.hidden = !shownSet.has(key);
      const styleOf = (element) => (doc.defaultView && doc.defaultView.getComputedStyle ? doc.defaultView.getComputedStyle(element) : null);
      const panelStyle = styleOf(root);
      const listStyle = styleOf(rowsBox);
      const fontSize = panelStyle ? parseFloat(panelStyle.fontSize) || 16 : 16;
      const family = listStyle && listStyle.fontFamily ? listStyle.fontFamily : 'sans-serif';
      const font = 'bold ' + (fontSize * 0.875 * 0.84).toFixed(2) + 'px ' + family;
      const nameList = Array.isArray(names) ? names : lastMeasure ? lastMeasure.names : [];
      const replaying = Number.isInteger(lastOptions.limit);
      let width;
      if (lastMeasure && (replaying || (lastMeasure.mode === currentMode && lastMeasure.font === font && lastMeasure.names.join('\n') === nameList.join('\n')))) {
        width = lastMeasure.width;
      } else {
        const sidebar = root.closest ? root.closest('.detailsTop') : null;
        const sideElement = sidebar ? sidebar.querySelector('.detailsSidebar') : null;
        width = skillNameWidth({
          textWidth: measureNames(nameList, font),
          iconSize: iconSize(),
          tableWidth: root.clientWidth || 0,
          besideSidebar: !!(sideElement && sideElement.offsetWidth > 0),
        });
        lastMeasure = { mode: currentMode, names: nameList.slice(), font, width };
      }
      const tracks = shown.map((key) => (key === 'name' ? width + 'px' : SKILL_COLUMNS.find((column) => column.key === key).track)).join(' ');
      table.style.setProperty('--skillTracks', tracks);
      table.style.setProperty('--skillIconSize', iconSize() + 'px');
      table.classList.toggle('isHeal', currentMode === 'heal');
      laidMode = currentMode;
      headTexts();
      head.style.paddingRight = Math.max(0, rowsBox.offsetWidth - rowsBox.clientWidth) + 'px';
    }

    function newLine() {
      const element = make('div', 'skillRow');
      const bar = make('div', 'skillBar');
      element.append(bar);
      const cells = new Map();
      let icon = null;
      let arrow = null;
      let name = null;
      let dots = null;
      for (const column of SKILL_COLUMNS) {
        const cell = make('div', 'skillCell');
        cell.dataset.key = column.key;
        cell.hidden = !shownKeys.has(column.key);
        if (column.key === 'name') {
          icon = make('img', 'skillIcon');
          icon.alt = '';
          arrow = make('span', 'skillFold');
          name = make('span', 'skillName');
          dots = make('span', 'skillSpecs');
          for (let i = 0; i < 5; i += 1) dots.append(make('i', 'skillSpec'));
          cell.append(icon, arrow, name, dots);
        }
        cells.set(column.key, cell);
        element.append(cell);
      }
      const line = { element, bar, cells, icon, arrow, name, dots, foldName: null };
      element.addEventListener('click', () => {
        if (line.foldName === null) return;
        if (expanded.has(line.foldName)) expanded.delete(line.foldName);
        else expanded.add(line.foldName);
        redraw();
      });
      rowsBox.append(element);
      lines.push(line);
      return line;
    }

    function nameColour(row) {
      const icons = window.skillIcons;
      const theostone = icons && typeof icons.getTheostoneNameColor === 'function' ? icons.getTheostoneNameColor(row) : '';
      if (theostone) return theostone;
      let job = row.job;
      if (!job && row.actorId !== null && view && typeof view.actorClass === 'function') job = view.actorClass(row.actorId);
      return job && view && typeof view.classColour === 'function' ? view.classColour(job) || '' : '';
    }

    function setText(element, value) {
      if (element.textContent !== value) element.textContent = value;
    }

    function fillLine(line, entry, part, base) {
      const row = part === 'dot' ? entry.dot : entry.row;
      const texts = skillCells(entry, part, base);
      for (const [key, cell] of line.cells) if (key !== 'name') setText(cell, texts[key]);
      const icons = window.skillIcons;
      if (icons && typeof icons.applyIconToImage === 'function') icons.applyIconToImage(line.icon, row);
      const folds = part !== 'dot' && !!entry.dot;
      line.foldName = folds ? entry.row.name : null;
      line.element.classList.toggle('isFoldable', folds);
      line.element.classList.toggle('isOpen', folds && part === 'own');
      line.element.classList.toggle('isDotPart', part === 'dot');
      setText(line.arrow, folds ? '\u25BC' : '');
      setText(line.name, part === 'dot' ? '\u2022 ' + row.name : String(row.name));
      line.name.title = String(row.name);
      line.name.style.color = nameColour(row);
      const specs = part !== 'dot' && Array.isArray(row.specs) && row.specs.some((flag) => flag === true) ? row.specs : null;
      line.dots.hidden = !specs;
      if (specs) Array.from(line.dots.children).forEach((dot, i) => dot.classList.toggle('isLit', specs[i] === true));
      const dmg = part === 'whole' ? entry.combined : skillNumber(row.dmg);
      const fill = base > 0 ? Math.max(0, Math.min(1, dmg / base)) : 0;
      line.bar.style.transform = 'scaleX(' + fill.toFixed(4) + ')';
      line.element.hidden = false;
    }

    function staggerSums(state) {
      if (mode() === 'heal') return undefined;
      const windows = view && typeof view.staggerWindows === 'function' ? view.staggerWindows() : null;
      const panel = window.staggerPanel;
      if (windows === null || windows === undefined || !panel || typeof panel.skillSums !== 'function') return undefined;
      try {
        const nameOf = (code) => (view && typeof view.skillName === 'function' ? view.skillName(code) : '');
        return panel.skillSums(windows, nameOf, state ? state.selectedAttackerIds : null) || null;
      } catch (error) {
        return undefined;
      }
    }

    function draw(figures, options) {
      lastFigures = figures || null;
      lastOptions = options && typeof options === 'object' ? options : {};
      const state = view && typeof view.state === 'function' ? view.state() : null;
      const built = buildSkillTable(lastFigures, {
        mode: mode(),
        sortKey,
        sortDir,
        limit: lastOptions.limit,
        stagger: staggerSums(state),
        selected: state ? state.selectedAttackerIds : null,
      });
      const names = built.shown.map((entry) => String(entry.row.name));
      if (laidMode !== mode() || !lastMeasure || lastMeasure.names.join('\n') !== names.join('\n')) layoutColumns(names);
      else headTexts();
      let used = 0;
      const lineAt = () => {
        if (used === lines.length) newLine();
        used += 1;
        return lines[used - 1];
      };
      for (const entry of built.shown) {
        const open = !!entry.dot && expanded.has(entry.row.name);
        fillLine(lineAt(), entry, open ? 'own' : 'whole', built.base);
        if (open) fillLine(lineAt(), entry, 'dot', built.base);
      }
      for (let i = used; i < lines.length; i += 1) lines[i].element.hidden = true;
      more.hidden = built.more <= 0;
      if (built.more > 0) setText(more, say('details.replay.moreSkills', '+{n} more, shown when paused', { n: built.more }));
      setText(note, say('details.tooltip', 'Damage over time hits are not included in total crit, double, perfect, back attack, or parry ratios.'));
      return built;
    }

    function redraw() {
      draw(lastFigures, lastOptions);
    }

    function writeColumns() {
      const state = columnState();
      if (!view || typeof view.writeSetting !== 'function') return;
      view.writeSetting(HIDDEN_COLUMNS_KEY, JSON.stringify(Array.from(state.hidden)));
      view.writeSetting(SEEN_COLUMNS_KEY, JSON.stringify(Array.from(state.seen)));
    }

    function columnSwitches() {
      const state = columnState();
      return SKILL_SWITCH_ORDER.map((key) => {
        const column = SKILL_COLUMNS.find((c) => c.key === key);
        return {
          key,
          label: say('details.skills.switch.' + key, column.label),
          shown: !state.hidden.has(key),
          set(shown) {
            if (shown) state.hidden.delete(key);
            else state.hidden.add(key);
            state.seen.add(key);
            writeColumns();
            lastMeasure = null;
            redraw();
          },
        };
      });
    }

    return {
      draw,
      layoutColumns: () => {
        const names = lastMeasure ? lastMeasure.names : [];
        lastMeasure = null;
        layoutColumns(names);
      },
      columnSwitches,
      clearMeasure: () => {
        lastMeasure = null;
      },
      sortRows: (rows) => sortAnyRows(rows, sortKey, sortDir),
      foldDotRows,
      sortKey: () => sortKey,
      sortDir: () => sortDir,
      clear: () => {
        lastFigures = null;
        lastMeasure = null;
        for (const line of lines) line.element.hidden = true;
        more.hidden = true;
      },
    };
  }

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
  // Besides the head comment's members they read the shared number forms, view.partyStat(),
  // view.isOpen(), and the world-boss total of targets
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

    // The number forms every section shares.
    function formsOf() {
      return { compact: formatCompact, count: formatCount, percent: formatPercent, timelineTime: formatTimelineTime };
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
        const forms = formsOf();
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
        const forms = formsOf();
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
  // ftlChart: the chart's and the casts lanes' rules, no page elements (published as
  //   createDetailsUI.chart)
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

      // A lane's icon drawn once at the size its casts stamp it: an SVG icon drawn into the
      // canvas is painted again from its shapes on every draw, and a long fight stamps thousands.
      function iconStamp(entry, size) {
        const ratio = win.devicePixelRatio > 0 ? win.devicePixelRatio : 1;
        const pixels = Math.max(1, Math.round(size * ratio));
        if (entry.stamp && entry.stamp.width === pixels) return entry.stamp;
        const doc = win.document;
        const canvas = doc && typeof doc.createElement === 'function' ? doc.createElement('canvas') : null;
        const ctx = canvas && typeof canvas.getContext === 'function' ? canvas.getContext('2d') : null;
        if (!ctx) return entry.image;
        canvas.width = pixels;
        canvas.height = pixels;
        ctx.drawImage(entry.image, 0, 0, pixels, pixels);
        entry.stamp = canvas;
        return canvas;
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
          const stamp = icon.status === 'ready' ? iconStamp(icon, sizes.icon) : null;
          for (const run of lane.runs) {
            const [first, end] = castRange(run, v.from - iconSpan, v.to + iconSpan);
            for (let k = first; k < end; k += 1) {
              const centre = m.gutter + (run[k] - v.from) * scale;
              const column = Math.round(centre) - firstColumn;
              if (column < 0 || column >= columns.length || columns[column]) continue;
              columns[column] = 1;
              if (stamp) ctx.drawImage(stamp, centre - sizes.icon / 2, iconTop, sizes.icon, sizes.icon);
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

  const REFRESH_MS = 2000;
  const REOPEN_CHECK_MS = 1000;
  const FIGURE_REQUESTS_AT_ONCE = 4;
  const CHART_WAIT_MS = 760;
  const FADE_CLASS = 'detailsFadeIn';
  const SPLIT_DEFAULT = 0.52;
  const SPLIT_MIN = 0.2;
  const SPLIT_MAX = 0.8;
  const SPLIT_KEY_STEP = 0.04;
  const SIDEBAR_MIN = 180;
  const SIDEBAR_KEY_STEP = 16;
  const SPLIT_SETTING = 'dpsMeter.detailsSplit';
  const SIDEBAR_SETTING = 'dpsMeter.detailsSidebarWidth';
  const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
  const CANCELLED = Object.freeze({ cancelled: true });

  /**
   * @param {*} text
   * @returns {string} the text with & < > and double quotes escaped for HTML
   */
  function escapeHtml(text) {
    return String(text === undefined || text === null ? '' : text).replace(/[&<>"]/g, (ch) => HTML_ESCAPES[ch]);
  }

  /**
   * A target's label: the localised NPC name for its id when positive (its own name as the
   * fallback), else its own name, else "Mob #" and the id.
   * @param {*} target TargetSummary
   * @param {function(number, string): string} [npcName] the localised NPC name, '' when none
   * @returns {string}
   */
  function targetLabel(target, npcName) {
    const t = isObject(target) ? target : {};
    const id = idOf(t.targetId);
    const own = typeof t.targetName === 'string' ? t.targetName.trim() : '';
    if (id !== null && id > 0) {
      const named = typeof npcName === 'function' ? String(npcName(id, own) || '').trim() : '';
      if (named !== '') return named;
    }
    if (own !== '') return own;
    return 'Mob #' + (id === null ? 0 : id);
  }

  /**
   * The fight's start as the title shows it.
   * @param {{year: number, month: number, day: number, hours: number, minutes: number}} parts
   *   local time; month 1 to 12, hours 0 to 23
   * @param {string} language the page's language
   * @returns {string} "2026-03-07 @ 9:05 PM"; Korean "2026-03-07 @ 오후 9:05", Chinese
   *   "2026-03-07 @ 下午 9:05"
   */
  function fightDateText(parts, language) {
    const p = isObject(parts) ? parts : {};
    const two = (value) => String(numberOr0(value)).padStart(2, '0');
    const date = String(numberOr0(p.year)).padStart(4, '0') + '-' + two(p.month) + '-' + two(p.day);
    const hours = numberOr0(p.hours);
    const afternoon = hours >= 12;
    const clock = (hours % 12 === 0 ? 12 : hours % 12) + ':' + two(p.minutes);
    const lang = typeof language === 'string' ? language : '';
    if (lang === 'ko') return date + ' @ ' + (afternoon ? '오후' : '오전') + ' ' + clock;
    if (lang === 'zh-Hans' || lang === 'zh-Hant' || lang.startsWith('zh')) return date + ' @ ' + (afternoon ? '下午' : '上午') + ' ' + clock;
    return date + ' @ ' + clock + ' ' + (afternoon ? 'PM' : 'AM');
  }

  /**
   * @param {number} ms Unix ms
   * @returns {?object} the local time's parts for fightDateText, null for no time
   */
  function localDateParts(ms) {
    if (!isNumber(ms) || ms <= 0) return null;
    const at = new Date(ms);
    if (!Number.isFinite(at.getTime())) return null;
    return { year: at.getFullYear(), month: at.getMonth() + 1, day: at.getDate(), hours: at.getHours(), minutes: at.getMinutes() };
  }

  /**
   * The fight title as HTML; every outside text in it is escaped.
   * @param {{fightVs: string, bossName: string, place?: string, tier?: ?{key: string, label: string},
   *   fightTime?: string, fightTimeTip?: string, date?: string}} parts
   * @returns {string} '' when there is no boss name
   */
  function fightTitleHtml(parts) {
    const p = isObject(parts) ? parts : {};
    const boss = typeof p.bossName === 'string' ? p.bossName.trim() : '';
    if (boss === '') return '';
    const out = ['<span class="detailsTitleLead">' + escapeHtml(p.fightVs) + '</span>', '<span class="detailsTitleBoss">' + escapeHtml(boss) + '</span>'];
    if (typeof p.place === 'string' && p.place !== '') out.push('<span class="detailsTitlePlace">' + escapeHtml(p.place) + '</span>');
    if (isObject(p.tier) && typeof p.tier.label === 'string' && p.tier.label !== '') {
      const key = typeof p.tier.key === 'string' && /^[a-z0-9-]{1,32}$/.test(p.tier.key) ? ' detailsTier-' + p.tier.key : '';
      out.push('<span class="detailsTier' + key + '">' + escapeHtml(p.tier.label) + '</span>');
    }
    if (typeof p.fightTime === 'string' && p.fightTime !== '') {
      out.push('<span class="detailsTitleTime" title="' + escapeHtml(p.fightTimeTip) + '">' + escapeHtml(p.fightTime) + '</span>');
    }
    let html = out.join(' ');
    if (typeof p.date === 'string' && p.date !== '') html += ' - <span class="detailsTitleDate">' + escapeHtml(p.date) + '</span>';
    return html;
  }

  function readTarget(value) {
    const t = isObject(value) ? value : {};
    const damage = new Map();
    if (isObject(t.actorDamage)) {
      for (const key of Object.keys(t.actorDamage)) {
        const id = idOf(key);
        if (id !== null) damage.set(id, numberOr0(t.actorDamage[key]));
      }
    }
    const actorDamage = {};
    for (const [id, amount] of damage) actorDamage[id] = amount;
    return {
      targetId: idOf(t.targetId) || 0,
      targetName: typeof t.targetName === 'string' ? t.targetName : '',
      maxHp: numberOr0(t.maxHp),
      battleTime: numberOr0(t.battleTime),
      lastDamageTime: numberOr0(t.lastDamageTime),
      totalDamage: numberOr0(t.totalDamage),
      worldBossObservedDamage: numberOr0(t.worldBossObservedDamage),
      mobCode: numberOr0(t.mobCode),
      actorDamage,
    };
  }

  /**
   * A DetailsContext read leniently.
   * @param {*} reply the context as JSON text or an object
   * @returns {?{currentTargetId: number, targets: object[], actors: object[]}} null when there is none
   */
  function readDetailsContext(reply) {
    let value = reply;
    if (typeof value === 'string') {
      try {
        value = JSON.parse(value);
      } catch (error) {
        return null;
      }
    }
    if (!isObject(value)) return null;
    return {
      currentTargetId: idOf(value.currentTargetId) || 0,
      targets: (Array.isArray(value.targets) ? value.targets : []).filter(isObject).map(readTarget),
      actors: (Array.isArray(value.actors) ? value.actors : []).filter(isObject),
    };
  }

  /**
   * @param {object[]} actors DetailsActorSummary list
   * @returns {Map} id -> summary, ids above 0 only
   */
  function actorMapOf(actors) {
    const map = new Map();
    for (const actor of Array.isArray(actors) ? actors : []) {
      const id = isObject(actor) ? idOf(actor.actorId) : null;
      if (id !== null && id > 0) map.set(id, actor);
    }
    return map;
  }

  /**
   * The targets asked for one by one when all targets are shown: ids above 0 on which a
   * selected player (anyone, with nobody selected) did damage above 0.
   * @param {object[]} targets read targets
   * @param {?number[]} attackerIds
   * @returns {object[]}
   */
  function selectableTargets(targets, attackerIds) {
    const players = Array.isArray(attackerIds) ? attackerIds : null;
    return (Array.isArray(targets) ? targets : []).filter((target) => {
      if (!isObject(target) || !(target.targetId > 0) || !isObject(target.actorDamage)) return false;
      const ids = players ? players.map(String) : Object.keys(target.actorDamage);
      return ids.some((id) => numberOr0(target.actorDamage[id]) > 0);
    });
  }

  /**
   * Following the selected player across refreshes.
   * @param {Map} actors id -> DetailsActorSummary
   * @param {?string} label the selected player's shown name
   * @param {?number[]} current the selection
   * @returns {?number[]} every actor whose nickname (trimmed, case ignored) equals the label;
   *   the current selection when nobody matches or nobody is selected
   */
  function followSelectedLabel(actors, label, current) {
    if (!Array.isArray(current) || !(isMap(actors)) || actors.size === 0) return current;
    const wanted = typeof label === 'string' ? label.trim().toLowerCase() : '';
    if (wanted === '') return current;
    const matched = [];
    for (const [id, actor] of actors) {
      const nickname = typeof actor.nickname === 'string' ? actor.nickname.trim().toLowerCase() : '';
      if (nickname === wanted) matched.push(id);
    }
    return matched.length > 0 ? matched : current;
  }

  /**
   * The target chosen when live combat opens.
   * @param {?object} context read context
   * @param {{defaultTargetAll?: boolean, defaultTargetId?: *}} options
   * @returns {?number} null for all targets
   */
  function openingTarget(context, options) {
    const o = isObject(options) ? options : {};
    if (o.defaultTargetAll === true) return null;
    const asked = idOf(o.defaultTargetId);
    if (asked !== null && asked > 0) return asked;
    if (!context) return null;
    if (context.currentTargetId > 0) return context.currentTargetId;
    return context.targets.length > 0 && context.targets[0].targetId !== 0 ? context.targets[0].targetId : null;
  }

  /**
   * Whether a routed request applies: each seq applies once, in rising order.
   * @param {number} lastSeq the last applied seq
   * @param {*} payload the request
   * @returns {{apply: boolean, seq: number}} seq: the last applied seq afterwards
   */
  function requestStep(lastSeq, payload) {
    if (!isObject(payload)) return { apply: false, seq: lastSeq };
    const seq = isNumber(payload.seq) ? payload.seq : 0;
    if (!(seq > lastSeq)) return { apply: false, seq: lastSeq };
    return { apply: true, seq };
  }

  /**
   * The synthetic context of a saved fight.
   * @param {object} record FightRecord
   * @returns {{target: object, context: object}}
   */
  function historyContext(record) {
    const r = isObject(record) ? record : {};
    const targetId = idOf(r.targetId) || 0;
    const observed = numberOr0(r.worldBossObservedDamage);
    const details = isObject(r.details) ? r.details : {};
    const actorDamage = {};
    for (const entry of Array.isArray(details.skills) ? details.skills : []) {
      if (!isObject(entry)) continue;
      const id = idOf(entry.actorId);
      if (id === null) continue;
      const amount = isNumber(entry.dmg) ? entry.dmg : Number(String(entry.dmg).replace(/,/g, ''));
      actorDamage[id] = numberOr0(actorDamage[id]) + (Number.isFinite(amount) ? Math.trunc(amount) : 0);
    }
    const target = {
      targetId,
      targetName: typeof r.bossName === 'string' ? r.bossName : '',
      maxHp: 0,
      totalDamage: Math.max(numberOr0(r.totalDamage), observed),
      worldBossObservedDamage: observed,
      battleTime: numberOr0(r.durationMs),
      lastDamageTime: numberOr0(r.startTimeMs) + numberOr0(r.durationMs),
      mobCode: numberOr0(r.mobCode),
      actorDamage,
    };
    const actors = (Array.isArray(r.actors) ? r.actors : []).filter(isObject);
    return { target, context: { currentTargetId: targetId, targets: [target], actors } };
  }

  /**
   * A queue that runs at most `limit` tasks at once; the rest wait in order. A waiting task
   * whose `live()` answers false when its turn comes is not started and rejects with
   * CANCELLED.
   * @param {number} limit
   * @returns {{run: function(function(): Promise, function(): boolean): Promise, running: function(): number, peak: function(): number}}
   */
  function createRequestQueue(limit) {
    const waiting = [];
    let running = 0;
    let peak = 0;
    function next() {
      while (running < limit && waiting.length > 0) {
        const job = waiting.shift();
        if (!job.live()) {
          job.reject(CANCELLED);
          continue;
        }
        running += 1;
        peak = Math.max(peak, running);
        let started;
        try {
          started = Promise.resolve(job.task());
        } catch (error) {
          started = Promise.reject(error);
        }
        started.then(job.resolve, job.reject).finally(() => {
          running -= 1;
          next();
        });
      }
    }
    return {
      run(task, live) {
        return new Promise((resolve, reject) => {
          waiting.push({ task, live: typeof live === 'function' ? live : () => true, resolve, reject });
          next();
        });
      },
      running: () => running,
      peak: () => peak,
    };
  }

  /**
   * The top's share from a drag on the split divider.
   * @returns {number} (pointer y - body top) / body height, clamped to 0.2 to 0.8
   */
  function splitShare(pointerY, bodyTop, bodyHeight) {
    if (!isNumber(pointerY) || !isNumber(bodyTop) || !(bodyHeight > 0)) return SPLIT_DEFAULT;
    return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, (pointerY - bodyTop) / bodyHeight));
  }

  /**
   * @param {*} stored the stored share
   * @returns {number} the share to apply: 0.52 for no number, else clamped to 0.2 to 0.8
   */
  function storedSplit(stored) {
    const value = typeof stored === 'string' && stored.trim() !== '' ? Number(stored) : NaN;
    if (!Number.isFinite(value)) return SPLIT_DEFAULT;
    return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, value));
  }

  /**
   * The sidebar's width from a drag on its divider.
   * @returns {number} pointer x - body left, at least 180 and at most half the body (at least 180)
   */
  function sidebarWidth(pointerX, bodyLeft, bodyWidth) {
    const most = Math.max(SIDEBAR_MIN, (isNumber(bodyWidth) ? bodyWidth : 0) / 2);
    const wanted = isNumber(pointerX) && isNumber(bodyLeft) ? pointerX - bodyLeft : SIDEBAR_MIN;
    return Math.round(Math.min(most, Math.max(SIDEBAR_MIN, wanted)));
  }

  /**
   * @param {*} stored the stored width
   * @returns {?number} pixels, or null for the style's default ("" or no number)
   */
  function storedSidebarWidth(stored) {
    const value = typeof stored === 'string' && stored.trim() !== '' ? Number(stored) : NaN;
    return Number.isFinite(value) && value > 0 ? Math.max(SIDEBAR_MIN, Math.round(value)) : null;
  }

  // Page lookups, read at run time: i18n and the bridges load after this script.
  function pageText(key, fallback, vars) {
    const i18n = window.i18n;
    if (i18n && typeof i18n.format === 'function') {
      try {
        const value = i18n.format(key, vars || {}, fallback);
        if (typeof value === 'string' && value !== '') return value;
      } catch (error) {
        // The English text stands in.
      }
    }
    let out = String(fallback === undefined ? '' : fallback);
    for (const name of Object.keys(vars || {})) out = out.split('{' + name + '}').join(String(vars[name]));
    return out;
  }

  function i18nLookup(name, ...args) {
    const i18n = window.i18n;
    if (!i18n || typeof i18n[name] !== 'function') return '';
    try {
      const value = i18n[name](...args);
      return value === undefined || value === null ? '' : value;
    } catch (error) {
      return '';
    }
  }

  function hostCall(name, ...args) {
    const bridge = window.hostBridge;
    if (!bridge || typeof bridge[name] !== 'function') return undefined;
    try {
      return bridge[name](...args);
    } catch (error) {
      console.error('[Kyrdane] ' + name + ' failed:', error);
      return undefined;
    }
  }

  function readStorage(key) {
    try {
      const value = window.localStorage ? window.localStorage.getItem(key) : null;
      return typeof value === 'string' ? value : null;
    } catch (error) {
      return null;
    }
  }

  function writeStorageValue(key, value) {
    try {
      if (window.localStorage) window.localStorage.setItem(key, String(value));
    } catch (error) {
      // Kept for this page run only.
    }
  }

  function prefersReducedMotion() {
    try {
      return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    } catch (error) {
      return false;
    }
  }

  function nextFrame(fn) {
    if (typeof window.requestAnimationFrame === 'function') return window.requestAnimationFrame(fn);
    return window.setTimeout(fn, 16);
  }

  function messageOf(error) {
    if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
    return typeof error === 'string' ? error : String(error);
  }

  function element(tag, className, textValue) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (textValue !== undefined) node.textContent = textValue;
    return node;
  }

  /**
   * The view's controller: selection, loading, refresh, title, routing and the sections.
   * @param {{panel: Element}} elements the panel (.detailsPanel) holding the view's containers
   * @param {{getDetails: function(?object, object): Promise<object>, getDetailsContext: function(): *,
   *   getDungeonId?: function(): number, getPartyStat?: function(): string,
   *   onPinnedRowChange?: function(?number): void, onBack?: function(): void,
   *   number?: function(number): string, localPlayerId?: function(): ?number,
   *   shortNumber?: function(number): string}} callbacks
   * @returns {object} the controller's operations
   */
  function createDetailsUI(elements, callbacks) {
    const cb = isObject(callbacks) ? callbacks : {};
    const given = elements && elements.panel ? elements.panel : elements;
    const panel = given && given.nodeType === 1 ? given : null;
    const find = (selector) => (panel && typeof panel.querySelector === 'function' ? panel.querySelector(selector) : null);
    const parts = {
      headerStart: find('.detailsHeaderStart'),
      headerTools: find('.detailsHeaderTools'),
      headerEnd: find('.detailsHeaderEnd'),
      body: find('.detailsBody'),
      top: find('.detailsTop'),
      sidebar: find('.detailsSidebar'),
      party: find('.detailsParty'),
      stats: find('.detailsStats'),
      sidebarDivider: find('.detailsSidebarDivider'),
      skills: find('.detailsSkills'),
      splitDivider: find('.detailsSplitDivider'),
      timeline: find('.detailsTimeline'),
    };

    const st = {
      openedRowId: null,
      pinnedRowId: null,
      openSeq: 0,
      lastRow: null,
      lastDetails: null,
      lastUnfilteredDetails: null,
      detailsContext: null,
      detailsActors: new Map(),
      detailsTargets: [],
      selectedTargetId: null,
      selectedAttackerIds: null,
      selectedAttackerLabel: null,
      detectedJobByActorId: new Map(),
      detailsMode: 'dmg',
      historyRecord: null,
      fightStartMs: 0,
      fightBossName: '',
      fightDungeonId: 0,
      fightMobCode: 0,
      localPlayerId: null,
    };
    const cache = new Map();
    const queue = createRequestQueue(FIGURE_REQUESTS_AT_ONCE);
    let open_ = false;
    let refreshTimer = null;
    let loading = null;
    let shownSelection = null;
    let staged = null;
    let stagedNumber = 0;
    let drawFrame = null;
    const pendingDraws = new Set();
    let titleEl = null;
    let modeButtons = null;
    let compare = null;
    let replayRepaint = null;
    let windowMode = null;

    // ---- the view object the sections reach the controller through ----

    const sections = { skillTable: null, party: null, tools: null, timeline: null, buffFeed: null };

    function callPart(name, method, ...args) {
      const part = sections[name];
      if (!part || typeof part[method] !== 'function') return undefined;
      try {
        return part[method](...args);
      } catch (error) {
        report('Details ' + name + ' failed: ' + messageOf(error));
        return undefined;
      }
    }

    function report(line) {
      console.error('[Kyrdane] ' + line);
      hostCall('logToDebug', line);
    }

    const view = {
      state() {
        st.localPlayerId = typeof cb.localPlayerId === 'function' ? idOf(cb.localPlayerId()) : null;
        return st;
      },
      text: pageText,
      skillName: (code) => String(i18nLookup('getSkillName', String(code), '') || ''),
      npcName: (id) => String(i18nLookup('getNpcName', id, '') || ''),
      actorName: (id) => actorNameOf(id, st.detailsActors),
      actorClass: (id) => actorClassOf(id, { actors: st.detailsActors, learnt: st.detectedJobByActorId, row: st.lastRow }),
      classColour,
      number(value) {
        if (typeof cb.number === 'function') return cb.number(value);
        return isNumber(value) ? value.toLocaleString('en-US') : '-';
      },
      formats: Object.freeze({ compact: formatCompact, count: formatCount, percent: formatPercent, battleTime: formatBattleTime, timelineTime: formatTimelineTime }),
      partyStat: () => (typeof cb.getPartyStat === 'function' ? cb.getPartyStat() : 'off'),
      worldBossTotal: (targets) => (window.core && typeof window.core.worldBossTotal === 'function' ? window.core.worldBossTotal(targets) : null),
      // The timeline calls this after every change of its view; the replay repaints then.
      timelineMoved: () => {
        if (replayRepaint) repaintReplay();
      },
      selectPlayer,
      setMode,
      requestDraw,
      staggerWindows() {
        const fed = callPart('buffFeed', 'staggerWindows');
        if (Array.isArray(fed)) return fed;
        const record = st.historyRecord;
        return record && Array.isArray(record.stagger) ? record.stagger : null;
      },
      timeline: () => sections.timeline,
      skillTable: () => sections.skillTable,
      isFirstShow: () => staged !== null,
      reducedMotion: prefersReducedMotion,
      isOpen: () => open_,
      setting(key) {
        const value = hostCall('getSetting', key);
        return typeof value === 'string' ? value : null;
      },
      writeSetting(key, value) {
        hostCall('setSetting', key, String(value));
      },
      storage: readStorage,
      writeStorage: writeStorageValue,
      log: (line) => hostCall('logToDebug', String(line)),
    };

    // The sections are built when the view first opens: a fight window waiting for its fight
    // has none yet.
    let sectionsMade = false;
    function makeSections() {
      if (sectionsMade) return;
      sectionsMade = true;
      if (typeof createSkillTable === 'function' && parts.skills) sections.skillTable = safeMake('skill table', () => createSkillTable(parts.skills, view));
      if (typeof createPartySection === 'function') sections.party = safeMake('party list', () => createPartySection({ party: parts.party, stats: parts.stats }, view));
      if (typeof createDetailsTools === 'function' && parts.headerTools) sections.tools = safeMake('window tools', () => createDetailsTools(parts.headerTools, view));
      if (typeof createTimeline === 'function' && parts.timeline) sections.timeline = safeMake('timeline', () => createTimeline(parts.timeline, view));
      const timeline = sections.timeline;
      // The buff feed asks the timeline for a section's slot under this name.
      if (timeline && typeof timeline.sectionSlot !== 'function' && typeof timeline.sectionElement === 'function') timeline.sectionSlot = timeline.sectionElement;
      if (typeof createBuffFeed === 'function') sections.buffFeed = safeMake('buffs', () => createBuffFeed(view));
    }

    function safeMake(name, make) {
      try {
        return make() || null;
      } catch (error) {
        report('Details ' + name + ' could not be built: ' + messageOf(error));
        return null;
      }
    }

    // ---- header: back, title, mode switch, close ----

    function buildHeader() {
      if (parts.headerStart) {
        const back = element('button', 'detailsBackBtn', pageText('details.historyBtn', 'History'));
        back.type = 'button';
        back.setAttribute('aria-label', pageText('details.backToHistory', 'Back to History'));
        back.addEventListener('click', () => goBack());
        titleEl = element('div', 'detailsTitle');
        parts.headerStart.replaceChildren(back, titleEl);
      }
      if (parts.headerTools) {
        const group = element('div', 'detailsModeToggle');
        group.setAttribute('role', 'group');
        group.setAttribute('aria-label', pageText('details.mode.group', 'Damage or healing'));
        modeButtons = {};
        for (const [mode, key, fallback] of [['dmg', 'details.mode.dmg', 'DMG'], ['heal', 'details.mode.heal', 'HEAL']]) {
          const button = element('button', 'detailsModeBtn', pageText(key, fallback));
          button.type = 'button';
          button.dataset.mode = mode;
          button.addEventListener('click', () => setMode(mode));
          group.append(button);
          modeButtons[mode] = button;
        }
        parts.headerTools.prepend(group);
        showMode();
      }
      if (parts.headerEnd) {
        const close = element('button', 'closeX detailsCloseX', '×');
        close.type = 'button';
        close.setAttribute('aria-label', pageText('details.close', 'Close'));
        close.addEventListener('click', () => closeView({}));
        parts.headerEnd.prepend(close);
      }
    }

    function showMode() {
      if (!modeButtons) return;
      for (const mode of Object.keys(modeButtons)) {
        const on = st.detailsMode === mode;
        modeButtons[mode].classList.toggle('active', on);
        modeButtons[mode].setAttribute('aria-pressed', on ? 'true' : 'false');
      }
    }

    function drawTitle() {
      if (!titleEl) return;
      const figures = st.lastUnfilteredDetails || st.lastDetails;
      const dungeonId = numberOr0(st.fightDungeonId);
      const mobCode = numberOr0(st.fightMobCode);
      let place = '';
      let tier = null;
      if (dungeonId > 0) {
        place = String(i18nLookup('getDungeonName', dungeonId) || '');
        const difficulty = i18nLookup('getDungeonDifficulty', dungeonId);
        if (isObject(difficulty)) tier = { key: String(difficulty.key || ''), label: String(difficulty.label || '') };
      }
      if (mobCode > 0) {
        if (place === '') place = String(i18nLookup('getNpcCategory', mobCode) || '');
        const level = String(i18nLookup('getNpcLevel', mobCode) || '');
        if (level !== '') tier = { key: 'level', label: level };
      }
      const dateParts = localDateParts(st.fightStartMs);
      const language = String(i18nLookup('getLanguage') || 'en');
      titleEl.innerHTML = fightTitleHtml({
        fightVs: pageText('details.fightVs', 'Fight vs'),
        bossName: st.fightBossName,
        place,
        tier,
        fightTime: figures && typeof figures.combatTime === 'string' ? figures.combatTime : '',
        fightTimeTip: pageText('details.stats.combatTime', 'Combat Time'),
        date: dateParts ? fightDateText(dateParts, language) : '',
      });
    }

    // ---- dividers ----

    function storedLayoutValue(key) {
      const fromSettings = view.setting(key);
      return fromSettings !== null ? fromSettings : readStorage(key);
    }

    function storeLayoutValue(key, value) {
      writeStorageValue(key, value);
      view.writeSetting(key, value);
    }

    function applySplit(share) {
      if (parts.body) parts.body.style.setProperty('--details-split', String(share));
      if (parts.splitDivider) parts.splitDivider.setAttribute('aria-valuenow', String(Math.round(share * 100)));
    }

    function applySidebar(width) {
      if (!panel) return;
      // The timeline's label gutter is the sidebar's width.
      for (const name of ['--details-sidebar-width', '--ftl-gutter']) {
        if (width === null) panel.style.removeProperty(name);
        else panel.style.setProperty(name, width + 'px');
      }
      nextFrame(() => {
        callPart('skillTable', 'layoutColumns');
        callPart('timeline', 'drawChart');
        callPart('timeline', 'drawCasts');
      });
    }

    function applyLayout() {
      applySplit(storedSplit(storedLayoutValue(SPLIT_SETTING)));
      applySidebar(storedSidebarWidth(storedLayoutValue(SIDEBAR_SETTING)));
    }

    function currentSplit() {
      const value = parts.body ? Number(parts.body.style.getPropertyValue('--details-split')) : NaN;
      return Number.isFinite(value) && value > 0 ? value : SPLIT_DEFAULT;
    }

    function bindDividers() {
      const split = parts.splitDivider;
      if (split && parts.body) {
        dragWith(split, (event) => {
          const box = parts.body.getBoundingClientRect();
          applySplit(splitShare(event.clientY, box.top, box.height));
        }, () => storeLayoutValue(SPLIT_SETTING, String(currentSplit())));
        split.addEventListener('keydown', (event) => {
          const step = event.key === 'ArrowUp' ? -SPLIT_KEY_STEP : event.key === 'ArrowDown' ? SPLIT_KEY_STEP : 0;
          if (step === 0) return;
          event.preventDefault();
          const share = Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, Math.round((currentSplit() + step) * 100) / 100));
          applySplit(share);
          storeLayoutValue(SPLIT_SETTING, String(share));
        });
      }
      const side = parts.sidebarDivider;
      if (side && parts.body) {
        let width = null;
        dragWith(side, (event) => {
          const box = parts.body.getBoundingClientRect();
          width = sidebarWidth(event.clientX, box.left, box.width);
          applySidebar(width);
        }, () => {
          if (width !== null) storeLayoutValue(SIDEBAR_SETTING, String(width));
        });
        side.addEventListener('keydown', (event) => {
          const step = event.key === 'ArrowLeft' ? -SIDEBAR_KEY_STEP : event.key === 'ArrowRight' ? SIDEBAR_KEY_STEP : 0;
          if (step === 0) return;
          event.preventDefault();
          const box = parts.body.getBoundingClientRect();
          const now = parts.sidebar ? parts.sidebar.getBoundingClientRect().width : SIDEBAR_MIN;
          width = sidebarWidth(box.left + now + step, box.left, box.width);
          applySidebar(width);
          storeLayoutValue(SIDEBAR_SETTING, String(width));
        });
        side.addEventListener('dblclick', () => {
          width = null;
          applySidebar(null);
          storeLayoutValue(SIDEBAR_SETTING, '');
        });
      }
    }

    function dragWith(handle, move, end) {
      handle.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        try {
          handle.setPointerCapture(event.pointerId);
        } catch (error) {
          // Moves outside the handle are then missed; the drag still ends on release.
        }
        const onMove = (moved) => move(moved);
        const onUp = () => {
          handle.removeEventListener('pointermove', onMove);
          handle.removeEventListener('pointerup', onUp);
          handle.removeEventListener('pointercancel', onUp);
          end();
        };
        handle.addEventListener('pointermove', onMove);
        handle.addEventListener('pointerup', onUp);
        handle.addEventListener('pointercancel', onUp);
      });
    }

    // ---- drawing ----

    // The elements that fade in when a staged show reaches their section.
    function sectionElements(name) {
      if (name === 'skills') return [parts.skills];
      const timeline = sections.timeline;
      if (!timeline) return name === 'chart' ? [parts.timeline] : [];
      if (name === 'chart') return [parts.timeline];
      if (name === 'casts') return [callPart('timeline', 'lanesElement')];
      if (name === 'buffs') return [callPart('timeline', 'sectionElement', 'buffs'), callPart('timeline', 'sectionElement', 'stagger')];
      return [];
    }

    function drawSection(name) {
      if (name === 'party') callPart('party', 'drawParty', { firstShow: false });
      else if (name === 'figures') callPart('party', 'drawFigures', { firstShow: false });
      else if (name === 'skills') callPart('skillTable', 'draw', st.lastDetails, {});
      else if (name === 'chart') callPart('timeline', 'drawChart');
      else if (name === 'casts') callPart('timeline', 'drawCasts');
      else if (name === 'timeline') callPart('timeline', 'draw');
      else if (name === 'buffs' || name === 'stagger') callPart('buffFeed', 'draw');
      if (replayRepaint && (name === 'chart' || name === 'timeline')) repaintReplay();
    }

    function drawAll() {
      for (const name of ['party', 'figures', 'skills', 'timeline', 'buffs']) drawSection(name);
    }

    /**
     * Redraws one section on the next frame; while a staged show has not reached a section,
     * the show draws it.
     * @param {string} section 'party', 'figures', 'skills', 'chart', 'casts', 'buffs', 'stagger' or 'all'
     */
    function requestDraw(section) {
      if (!open_) return;
      pendingDraws.add(typeof section === 'string' ? section : 'all');
      if (drawFrame !== null) return;
      drawFrame = nextFrame(() => {
        drawFrame = null;
        const asked = Array.from(pendingDraws);
        pendingDraws.clear();
        for (const name of asked.includes('all') ? ['party', 'figures', 'skills', 'timeline', 'buffs'] : asked) {
          if (staged && staged.waiting.has(name === 'stagger' ? 'buffs' : name)) continue;
          drawSection(name);
        }
      });
    }

    function stagedSteps() {
      return ['skills', 'chart', 'casts', 'buffs'];
    }

    // The first draw of a load generation: party and figures at once, then one section per
    // frame, the chart not before 760 ms after the party started.
    function startStagedShow() {
      stagedNumber += 1;
      const mine = stagedNumber;
      const reduced = prefersReducedMotion();
      const startedAt = typeof performance !== 'undefined' ? performance.now() : Date.now();
      staged = { number: mine, waiting: new Set(stagedSteps()) };
      callPart('party', 'drawParty', { firstShow: true });
      callPart('party', 'drawFigures', { firstShow: true });
      const steps = stagedSteps();
      const step = () => {
        if (!staged || staged.number !== mine) return;
        if (steps.length === 0) {
          nextFrame(() => nextFrame(() => {
            if (!staged || staged.number !== mine) return;
            staged = null;
            callPart('timeline', 'startReveal');
          }));
          return;
        }
        const now = typeof performance !== 'undefined' ? performance.now() : Date.now();
        if (steps[0] === 'chart' && !reduced && now - startedAt < CHART_WAIT_MS) {
          nextFrame(step);
          return;
        }
        const name = steps.shift();
        staged.waiting.delete(name);
        if (name === 'chart') callPart('timeline', 'drawChart', { reveal: true });
        else drawSection(name);
        for (const node of sectionElements(name)) fadeIn(node, reduced);
        nextFrame(step);
      };
      nextFrame(step);
    }

    function fadeIn(node, reduced) {
      if (!node || reduced) return;
      node.classList.remove(FADE_CLASS);
      // Reading the width restarts the animation on the same element.
      void node.offsetWidth;
      node.classList.add(FADE_CLASS);
    }

    function stopStagedShow() {
      stagedNumber += 1;
      staged = null;
    }

    function learnClasses(details, row) {
      if (isObject(row)) {
        const id = idOf(row.id);
        if (id !== null && id > 0 && typeof row.job === 'string' && row.job !== '') st.detectedJobByActorId.set(id, row.job);
      }
      if (!isObject(details)) return;
      for (const list of [details.perActorStats, details.skills]) {
        for (const item of Array.isArray(list) ? list : []) {
          const id = isObject(item) ? idOf(item.actorId) : null;
          if (id !== null && id > 0 && typeof item.job === 'string' && item.job !== '' && !st.detectedJobByActorId.has(id)) st.detectedJobByActorId.set(id, item.job);
        }
      }
    }

    /**
     * Draws given figures.
     * @param {?object} details DetailsFigures (null: every figure shows "-")
     * @param {?object} row the row they belong to
     * @param {{firstShow?: boolean}} [options]
     */
    function render(details, row, options) {
      const o = isObject(options) ? options : {};
      learnClasses(details, row);
      st.lastDetails = isObject(details) ? details : null;
      if (st.selectedAttackerIds === null) st.lastUnfilteredDetails = st.lastDetails;
      drawTitle();
      if (o.firstShow === true) startStagedShow();
      else {
        if (staged) stopStagedShow();
        drawAll();
      }
      if (st.lastDetails && !st.historyRecord) cache.set(String(st.openedRowId), st.lastDetails);
    }

    function clearFigures() {
      st.lastDetails = null;
      st.lastUnfilteredDetails = null;
      shownSelection = null;
    }

    // ---- loading ----

    function selectionKey() {
      return JSON.stringify([st.openedRowId, st.selectedTargetId, st.selectedAttackerIds, st.historyRecord ? String(st.historyRecord.id) : null]);
    }

    function shortNumber() {
      return typeof cb.shortNumber === 'function' ? cb.shortNumber : undefined;
    }

    // The figures of the current target choice for some players (null: everyone).
    async function figuresFor(attackerIds, ask) {
      if (st.selectedTargetId === null) {
        const targets = selectableTargets(st.detailsTargets, attackerIds);
        if (targets.length === 0) return ask({ targetId: null, attackerIds, totalTargetDamage: null });
        const list = await Promise.all(targets.map((target) => ask({ targetId: target.targetId, attackerIds, totalTargetDamage: target.totalDamage })));
        const total = targets.reduce((sum, target) => sum + target.totalDamage, 0);
        return window.core.buildCombinedDetails(list, total, { shortNumber: shortNumber() });
      }
      const target = st.detailsTargets.find((item) => item.targetId === st.selectedTargetId);
      return ask({ targetId: st.selectedTargetId, attackerIds, totalTargetDamage: target ? target.totalDamage : null });
    }

    async function loadSelection(gen) {
      const row = st.lastRow;
      const selection = selectionKey();
      const attempt = { failed: false };
      const live = () => !attempt.failed && gen === st.openSeq && open_;
      const ask = (options) => queue.run(() => cb.getDetails(row, options), live).catch((error) => {
        if (error !== CANCELLED) attempt.failed = true;
        throw error;
      });
      const players = st.selectedAttackerIds;
      let mine;
      let everyone = null;
      if (!st.detailsContext) {
        mine = await ask({ attackerIds: players });
      } else if (players) {
        [mine, everyone] = await Promise.all([figuresFor(players, ask), figuresFor(null, ask)]);
      } else {
        mine = await figuresFor(null, ask);
      }
      if (!live()) return;
      if (players && everyone) st.lastUnfilteredDetails = everyone;
      shownSelection = selection;
      return { figures: mine, selection };
    }

    /**
     * Loads and draws the current selection's figures in generation `gen`.
     * @param {number} gen
     * @param {{firstShow?: boolean}} options
     * @returns {Promise<void>}
     */
    function load(gen, options) {
      const o = isObject(options) ? options : {};
      const mine = { gen, followUp: false };
      loading = mine;
      const selection = selectionKey();
      const done = loadSelection(gen).then(
        (result) => {
          if (!result || gen !== st.openSeq || !open_) return;
          render(result.figures, st.lastRow, { firstShow: o.firstShow === true });
        },
        (error) => {
          if (error === CANCELLED || gen !== st.openSeq || !open_) return;
          hostCall('logToDebug', 'Details load failed: ' + messageOf(error));
          if (shownSelection !== selection) {
            clearFigures();
            render(null, st.lastRow, {});
          }
        }
      );
      return done.then(() => {
        if (loading !== mine) return;
        loading = null;
        if (mine.followUp && gen === st.openSeq && open_ && !st.historyRecord) refreshNow();
      });
    }

    function readContextInto() {
      let raw = null;
      try {
        raw = typeof cb.getDetailsContext === 'function' ? cb.getDetailsContext() : null;
      } catch (error) {
        raw = null;
      }
      const context = readDetailsContext(raw);
      st.detailsContext = context;
      st.detailsActors = context ? actorMapOf(context.actors) : new Map();
      st.detailsTargets = context ? context.targets : [];
      return context;
    }

    function followLabel() {
      st.selectedAttackerIds = followSelectedLabel(st.detailsActors, st.selectedAttackerLabel, st.selectedAttackerIds);
    }

    function refreshNow() {
      readContextInto();
      followLabel();
      // The targets grow while the fight goes on: the window opened before the first context
      // gets its title here.
      liveTitleData();
      drawTitle();
      return load(st.openSeq, { firstShow: false });
    }

    /** Reloads the live figures, keeping the selection; a tick during a load becomes one follow-up load. */
    function refresh() {
      if (!open_ || st.historyRecord) return undefined;
      if (loading && loading.gen === st.openSeq) {
        loading.followUp = true;
        return undefined;
      }
      return refreshNow();
    }

    function startRefreshTimer() {
      stopRefreshTimer();
      refreshTimer = window.setInterval(refresh, REFRESH_MS);
    }

    function stopRefreshTimer() {
      if (refreshTimer !== null) window.clearInterval(refreshTimer);
      refreshTimer = null;
    }

    // ---- opening and closing ----

    function setPinned(id) {
      st.pinnedRowId = id;
      if (typeof cb.onPinnedRowChange === 'function') {
        try {
          cb.onPinnedRowChange(id);
        } catch (error) {
          report('Details pin change failed: ' + messageOf(error));
        }
      }
    }

    function showPanel() {
      makeSections();
      if (panel) panel.classList.add('open');
      open_ = true;
      callPart('tools', 'applyLooks');
      applyLayout();
      callPart('timeline', 'resetToFit');
      callPart('skillTable', 'layoutColumns');
    }

    function resetCompare() {
      if (compare && typeof compare.reset === 'function') {
        try {
          compare.reset();
        } catch (error) {
          report('Details comparison reset failed: ' + messageOf(error));
        }
      }
    }

    /**
     * Shows live combat for a meter row, or all players when row is null.
     * @param {?object} row {id, name, job, isIdentifying}
     * @param {{force?: boolean, restartOnSwitch?: boolean, defaultTargetAll?: boolean,
     *   defaultTargetId?: ?number, pin?: boolean}} [options]
     */
    function openView(row, options) {
      const o = Object.assign({ force: false, restartOnSwitch: true, defaultTargetAll: false, defaultTargetId: null, pin: false }, isObject(options) ? options : {});
      const given = isObject(row) ? row : null;
      const rowId = given ? idOf(given.id) : null;
      const id = rowId !== null && rowId > 0 ? rowId : null;
      st.detailsMode = 'dmg';
      showMode();
      if (!o.force && open_ && !st.historyRecord && st.openedRowId === id && (!o.pin || st.pinnedRowId === id)) return;
      if (open_ && st.openedRowId !== id && o.restartOnSwitch) {
        closeView({});
        nextFrame(() => openView(row, Object.assign({}, o, { force: true, restartOnSwitch: false })));
        return;
      }
      stopStagedShow();
      // The saved fight goes first, so the comparison's reset finds live combat.
      if (st.historyRecord) forgetSavedFight();
      resetCompare();
      if (o.pin) setPinned(id);
      st.openedRowId = id;
      st.lastRow = given ? { id: given.id, name: given.name, job: given.job, isIdentifying: given.isIdentifying === true } : null;
      st.selectedAttackerIds = id !== null ? [id] : null;
      if (given && given.isIdentifying === true && id !== null) st.selectedAttackerLabel = '#' + id;
      else st.selectedAttackerLabel = given && typeof given.name === 'string' && given.name !== '' ? given.name : '-';

      const context = readContextInto();
      if (!context) st.selectedTargetId = null;
      followLabel();
      st.selectedTargetId = openingTarget(context, o);
      if (st.selectedAttackerIds && st.selectedAttackerIds.length === 1) st.selectedAttackerLabel = actorNameOf(st.selectedAttackerIds[0], st.detailsActors);

      liveTitleData();

      showPanel();
      const cached = cache.get(String(id));
      clearFigures();
      if (cached) {
        st.lastDetails = cached;
        if (st.selectedAttackerIds === null) st.lastUnfilteredDetails = cached;
      }
      st.openSeq += 1;
      render(st.lastDetails, st.lastRow, {});
      startRefreshTimer();
      load(st.openSeq, { firstShow: true });
    }

    // The title of live combat: the selected target, else the first of the list; without
    // targets the row's name.
    function liveTitleData() {
      const row = st.lastRow;
      const first = st.detailsTargets.find((target) => target.targetId === st.selectedTargetId) || st.detailsTargets[0] || null;
      st.fightStartMs = first ? Math.max(0, first.lastDamageTime - first.battleTime) : 0;
      st.fightBossName = first ? targetLabel(first, (tid, own) => view.npcName(tid) || own) : row && typeof row.name === 'string' ? row.name : '';
      st.fightDungeonId = typeof cb.getDungeonId === 'function' ? numberOr0(cb.getDungeonId()) : 0;
      st.fightMobCode = first ? first.mobCode : 0;
    }

    function forgetSavedFight() {
      st.historyRecord = null;
      try {
        delete window._historyDetailsOverride;
      } catch (error) {
        window._historyDetailsOverride = undefined;
      }
    }

    /**
     * Shows a saved fight.
     * @param {object} record FightRecord
     */
    function openHistoryFight(record) {
      if (!isObject(record)) return;
      stopRefreshTimer();
      stopStagedShow();
      st.detailsMode = 'dmg';
      showMode();
      st.historyRecord = record;
      resetCompare();
      callPart('buffFeed', 'clear');
      st.openSeq += 1;
      st.openedRowId = null;
      setPinned(null);

      const made = historyContext(record);
      st.detailsContext = made.context;
      st.detailsActors = actorMapOf(made.context.actors);
      for (const [id, actor] of st.detailsActors) {
        if (typeof actor.job === 'string' && actor.job !== '') st.detectedJobByActorId.set(id, actor.job);
      }
      st.detailsTargets = made.context.targets;
      st.selectedTargetId = made.target.targetId;
      st.selectedAttackerIds = null;
      st.selectedAttackerLabel = pageText('details.history.allPlayers', 'All Players');

      const bossName = typeof record.bossName === 'string' && record.bossName.trim() !== '' ? record.bossName : made.target.targetId > 0 ? 'Mob #' + made.target.targetId : '';
      st.fightStartMs = numberOr0(record.startTimeMs);
      st.fightBossName = bossName;
      st.fightDungeonId = numberOr0(record.dungeonId);
      st.fightMobCode = numberOr0(record.mobCode);
      st.lastRow = { id: null, name: bossName, job: '', isIdentifying: false };
      showPanel();
      clearFigures();
      drawTitle();
      callPart('party', 'drawParty', { firstShow: true, pending: isObject(record.details) });
      callPart('party', 'drawFigures', { firstShow: false });

      if (!isObject(record.details)) {
        forgetOverrideOnly();
        callPart('buffFeed', 'draw');
        return;
      }
      window._historyDetailsOverride = record.details;
      load(st.openSeq, { firstShow: true });
    }

    function forgetOverrideOnly() {
      try {
        delete window._historyDetailsOverride;
      } catch (error) {
        window._historyDetailsOverride = undefined;
      }
    }

    /**
     * Hides the view and forgets the fight.
     * @param {{keepPinned?: boolean}} [options]
     */
    function closeView(options) {
      const o = isObject(options) ? options : {};
      st.openSeq += 1;
      stopRefreshTimer();
      stopStagedShow();
      loading = null;
      st.detailsMode = 'dmg';
      showMode();
      if (!o.keepPinned) setPinned(null);
      clearFigures();
      forgetSavedFight();
      st.openedRowId = null;
      st.lastRow = null;
      st.detailsContext = null;
      st.detailsActors = new Map();
      st.detailsTargets = [];
      st.selectedTargetId = null;
      st.selectedAttackerIds = null;
      st.selectedAttackerLabel = null;
      st.fightStartMs = 0;
      st.fightBossName = '';
      st.fightDungeonId = 0;
      st.fightMobCode = 0;
      callPart('tools', 'closeMenus');
      callPart('party', 'clear');
      callPart('skillTable', 'clear');
      resetCompare();
      callPart('buffFeed', 'clear');
      callPart('timeline', 'resetToFit');
      callPart('timeline', 'clear');
      if (titleEl) titleEl.replaceChildren();
      if (panel) panel.classList.remove('open');
      open_ = false;
    }

    // ---- selection ----

    /**
     * A party-list click: the player's bar selects that player; null, a bar without a positive
     * id or the selected player's own bar selects all players.
     * @param {?number} id
     * @param {string} [label] the bar's name
     */
    function selectPlayer(id, label) {
      if (!open_) return;
      const actor = idOf(id);
      const selected = st.selectedAttackerIds;
      if (actor === null || actor <= 0 || (selected && selected.includes(actor))) {
        st.selectedAttackerIds = null;
        st.selectedAttackerLabel = pageText('details.all', 'All');
      } else {
        st.selectedAttackerIds = [actor];
        st.selectedAttackerLabel = typeof label === 'string' && label !== '' ? label : actorNameOf(actor, st.detailsActors);
      }
      st.openSeq += 1;
      callPart('party', 'drawParty', { firstShow: false });
      load(st.openSeq, { firstShow: true });
    }

    /**
     * The damage or healing switch.
     * @param {string} mode 'dmg' or 'heal'
     */
    function setMode(mode) {
      const next = mode === 'heal' ? 'heal' : 'dmg';
      if (next === st.detailsMode) return;
      st.detailsMode = next;
      showMode();
      for (const name of ['party', 'figures', 'skills', 'chart', 'casts']) requestDraw(name);
    }

    // ---- back ----

    function goBack() {
      closeView({});
      if (typeof cb.onBack === 'function') {
        try {
          cb.onBack();
        } catch (error) {
          report('Details back failed: ' + messageOf(error));
        }
      }
    }

    // ---- the replay and the comparison of a saved fight ----

    function attachAddOns() {
      const replay = window.fightReplay;
      if (replay && typeof replay.attach === 'function') {
        try {
          const repaint = replay.attach({
            panel,
            state: view.state,
            figures: () => st.lastDetails,
            everyone: () => st.lastUnfilteredDetails,
            targets: () => st.detailsTargets,
            timeline: view.timeline,
            requestDraw,
            isOpen: () => open_,
            record: () => st.historyRecord,
            getDetails: (row, options) => cb.getDetails(row, options),
            renderFigures: drawReplayCut,
            advancePartyBars: (stepMs) => callPart('party', 'advanceBars', stepMs),
            figureEls: () => [parts.party, parts.stats, parts.skills].filter(Boolean),
          });
          replayRepaint = typeof repaint === 'function' ? repaint : null;
        } catch (error) {
          report('Details replay could not attach: ' + messageOf(error));
        }
      }
      const fightCompare = window.fightCompare;
      if (fightCompare && typeof fightCompare.attach === 'function') {
        try {
          compare = fightCompare.attach({ panel, record: () => st.historyRecord, isOpen: () => open_ }) || null;
        } catch (error) {
          report('Details comparison could not attach: ' + messageOf(error));
        }
      }
    }

    // While playing the skill table shows its first rows, at most once a second.
    const REPLAY_SKILL_ROWS = 10;
    const REPLAY_SKILLS_EVERY_MS = 1000;
    let replaySkillsAt = -Infinity;

    /**
     * Draws the party list, the figures and the skill table from a replay's cut, leaving the
     * view's own figures and targets as they were; with none, the whole fight as the view holds it.
     * @param {?{details: object, unfiltered: object, target: object, playing: boolean}} cut
     */
    function drawReplayCut(cut) {
      if (!open_) return;
      if (!isObject(cut)) {
        replaySkillsAt = -Infinity;
        callPart('party', 'drawParty', { firstShow: false });
        callPart('party', 'drawFigures', { firstShow: false });
        callPart('skillTable', 'draw', st.lastDetails, {});
        return;
      }
      const kept = { details: st.lastDetails, unfiltered: st.lastUnfilteredDetails, targets: st.detailsTargets };
      const target = isObject(cut.target) ? cut.target : null;
      st.lastDetails = isObject(cut.details) ? cut.details : null;
      st.lastUnfilteredDetails = isObject(cut.unfiltered) ? cut.unfiltered : st.lastDetails;
      if (target) {
        const replaced = st.detailsTargets.map((item) => (item.targetId === target.targetId ? target : item));
        st.detailsTargets = replaced.includes(target) ? replaced : [target];
      }
      try {
        const playing = cut.playing === true;
        callPart('party', 'drawParty', { stepping: playing });
        callPart('party', 'drawFigures', { replayCut: true });
        const at = typeof performance !== 'undefined' ? performance.now() : Date.now();
        if (!playing) {
          replaySkillsAt = -Infinity;
          callPart('skillTable', 'draw', st.lastDetails, {});
        } else if (at - replaySkillsAt >= REPLAY_SKILLS_EVERY_MS) {
          replaySkillsAt = at;
          callPart('skillTable', 'draw', st.lastDetails, { limit: REPLAY_SKILL_ROWS });
        }
      } finally {
        st.lastDetails = kept.details;
        st.lastUnfilteredDetails = kept.unfiltered;
        st.detailsTargets = kept.targets;
      }
    }

    function repaintReplay() {
      try {
        replayRepaint();
      } catch (error) {
        report('Details replay repaint failed: ' + messageOf(error));
      }
    }

    // ---- a details window ----

    function applyRequest(payload) {
      const step = requestStep(windowMode.lastSeq, payload);
      if (!step.apply) return Promise.resolve(false);
      windowMode.lastSeq = step.seq;
      windowMode.applying += 1;
      const finish = () => {
        windowMode.applying -= 1;
      };
      let work;
      if (payload.kind === 'fight') {
        work = Promise.resolve(hostCall('getFightDetails', payload.fightId)).then((text) => {
          let record = text;
          if (typeof record === 'string') {
            try {
              record = JSON.parse(record);
            } catch (error) {
              record = null;
            }
          }
          if (!isObject(record)) {
            openView(null, { force: true, pin: true, defaultTargetAll: true });
            return;
          }
          st.detailsMode = 'dmg';
          openHistoryFight(record);
        });
      } else {
        work = Promise.resolve().then(() =>
          openView(isObject(payload.row) ? payload.row : null, {
            force: true,
            pin: true,
            defaultTargetAll: payload.defaultTargetAll === true,
            defaultTargetId: payload.defaultTargetId,
          })
        );
      }
      return work.then(
        () => {
          finish();
          return true;
        },
        (error) => {
          finish();
          console.error('[Kyrdane] Details request failed:', error);
          return false;
        }
      );
    }

    function showPlacedBadge(payload) {
      if (!isObject(payload) || !parts.headerEnd) return;
      let badge = parts.headerEnd.querySelector('.detailsMonitorBadge');
      if (!badge) {
        badge = element('div', 'detailsMonitorBadge');
        badge.append(element('span', 'detailsMonitorNumber'), element('span', 'detailsMonitorText'));
        parts.headerEnd.prepend(badge);
      }
      const number = isNumber(payload.number) ? String(payload.number) : '';
      let line = pageText('settings.detailsMonitor.badge', 'Monitor') + ' ' + number + ' · ' + numberOr0(payload.width) + '×' + numberOr0(payload.height);
      if (payload.isPrimary === true) line += ' · ' + pageText('settings.detailsMonitor.primary', 'primary');
      badge.querySelector('.detailsMonitorNumber').textContent = number;
      badge.querySelector('.detailsMonitorText').textContent = line;
      // Each placement shows the badge again and restarts its fade.
      badge.classList.remove('isShown');
      void badge.offsetWidth;
      badge.classList.add('isShown');
    }

    /**
     * Starts the page as a details window (label "details", or "details-<fightId>" for a saved
     * fight's own window).
     * @returns {Promise<void>} settles once the parked request was taken
     */
    function enterDetailsWindowMode() {
      if (windowMode) return Promise.resolve();
      const label = String(hostCall('windowLabel') || 'details');
      windowMode = { label, fight: label.startsWith('details-'), lastSeq: 0, applying: 0 };
      if (document.documentElement) document.documentElement.classList.add('detailsWindow');
      if (parts.headerEnd) {
        const close = element('button', 'detailsWindowClose', '×');
        close.type = 'button';
        close.setAttribute('aria-label', pageText('details.closeWindow', 'Close Details window'));
        close.addEventListener('click', () => {
          if (windowMode.fight) hostCall('closeToolWindow');
          else {
            hostCall('setSetting', 'dpsMeter.detailsMonitor', 'off');
            hostCall('closeDetailsWindow');
          }
        });
        parts.headerEnd.append(close);
      }
      const placed = Promise.resolve(hostCall('listenEvent', 'details-placed', showPlacedBadge));
      const requests = Promise.resolve(hostCall('listenEvent', 'details-request', (payload) => applyRequest(payload)));
      if (!windowMode.fight) openView(null, { defaultTargetAll: true, pin: true, force: true });
      const ready = Promise.all([placed, requests])
        .then(() => Promise.resolve(hostCall('takePendingDetailsRequest')))
        .then((parked) => (parked ? applyRequest(parked) : false))
        .catch((error) => console.error('[Kyrdane] Details request failed:', error))
        .then(() => {
          nextFrame(() => nextFrame(() => Promise.resolve(hostCall('detailsWindowReady')).catch(() => {})));
        });
      if (!windowMode.fight) {
        window.setInterval(() => {
          if (windowMode.applying === 0 && !open_) openView(null, { defaultTargetAll: true, pin: true, force: true });
        }, REOPEN_CHECK_MS);
      }
      return ready;
    }

    /** @returns {?object} the local player's result for the chat line */
    function getChatResult() {
      return callPart('tools', 'chatResult') || null;
    }

    function updateLabels() {
      if (parts.headerStart) {
        const back = parts.headerStart.querySelector('.detailsBackBtn');
        if (back) {
          back.textContent = pageText('details.historyBtn', 'History');
          back.setAttribute('aria-label', pageText('details.backToHistory', 'Back to History'));
        }
      }
      if (modeButtons) {
        modeButtons.dmg.textContent = pageText('details.mode.dmg', 'DMG');
        modeButtons.heal.textContent = pageText('details.mode.heal', 'HEAL');
      }
      drawTitle();
      callPart('tools', 'updateLabels');
      callPart('timeline', 'updateLabels');
      callPart('skillTable', 'clearMeasure');
      callPart('skillTable', 'layoutColumns');
      if (open_) requestDraw('all');
    }

    buildHeader();
    bindDividers();
    attachAddOns();

    return {
      open: openView,
      openHistoryFight,
      close: closeView,
      refresh,
      isOpen: () => open_,
      isPinned: () => st.pinnedRowId !== null,
      render: (details, row) => render(details, row, {}),
      updateLabels,
      updateGridColumns: () => callPart('skillTable', 'layoutColumns'),
      resetDetailsMode: () => setMode('dmg'),
      refreshPartyStat() {
        requestDraw('party');
        requestDraw('figures');
      },
      refreshParse() {
        requestDraw('party');
        requestDraw('figures');
      },
      getChatResult,
      enterDetailsWindowMode,
      applyRequest: (payload) => (windowMode ? applyRequest(payload) : Promise.resolve(false)),
      selectPlayer,
      setMode,
      view,
      figureRequests: () => ({ running: queue.running(), peak: queue.peak() }),
    };
  }

  // ==== Published ====
  // The view's rules without page elements ride on its maker: the pages that share them and the
  // tests reach them there.
  createDetailsUI.rules = Object.freeze({
    formatCompact,
    formatCount,
    formatPercent,
    formatBattleTime,
    formatTimelineTime,
    classColour,
    actorClassOf,
    actorNameOf,
    escapeHtml,
    targetLabel,
    fightDateText,
    fightTitleHtml,
    readDetailsContext,
    selectableTargets,
    followSelectedLabel,
    openingTarget,
    requestStep,
    historyContext,
    createRequestQueue,
    splitShare,
    storedSplit,
    sidebarWidth,
    storedSidebarWidth,
  });
  createDetailsUI.skills = Object.freeze({ createSkillTable, groupSkillRows, foldDotRows, sortSkillRows, sortAnyRows, nextSkillSort, skillPercentBase, skillStaggerOf, readColumnSettings, shownSkillColumns, skillNameWidth, skillCells, buildSkillTable, SKILL_COLUMNS });
  createDetailsUI.chart = ftlChart;
  // The party list, figures and window tools: their value rules and makers.
  createDetailsUI.party = Object.freeze(Object.assign({ createPartySection, createDetailsTools, countUp }, detailsPartyRegion.pure));
  window.createDetailsUI = createDetailsUI;
  window.ftlZoom = ftlZoom;
})();
