// The Details view's skill table.
// createSkillTable(root, view) -> {draw(figures, {limit}), layoutColumns(), columnSwitches(),
//   clearMeasure(), sortRows(rows), foldDotRows(rows), sortKey(), sortDir()}
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { formatCompact, formatCount, isMap } = details.format;

  // The columns in their fixed order: sort key, the track's least width and its share of the room
  // left (the name's track is measured), the header and the switch's label.
  const SKILL_COLUMNS = [
    { key: 'name', least: '90px', share: 3, head: 'Skill', tip: 'Skill Name' },
    { key: 'hit', least: '4.2ch', share: 0.75, head: 'Casts', tip: 'Casts', label: 'Casts' },
    { key: 'dmg', least: '6.6ch', share: 1.0, head: 'Dmg', tip: 'Damage', label: 'Dmg' },
    { key: 'dmgpct', least: '4.8ch', share: 0.85, head: 'D%', tip: 'Damage %', label: 'Damage %' },
    { key: 'mhit', least: '4.2ch', share: 0.6, head: 'MH%', tip: 'Multi-hit %', label: 'Multi-hit %' },
    { key: 'mdmg', least: '6ch', share: 0.9, head: 'MHD', tip: 'Multi-hit Damage', label: 'Multi-hit Damage' },
    { key: 'crit', least: '4.2ch', share: 0.65, head: 'Crit', tip: 'Crit %', label: 'Crit' },
    { key: 'parry', least: '4.2ch', share: 0.6, head: 'Par', tip: 'Parry %', label: 'Parry %' },
    { key: 'perfect', least: '4.2ch', share: 0.65, head: 'Per', tip: 'Perfect %', label: 'Perfect %' },
    { key: 'double', least: '4.2ch', share: 0.65, head: 'Dbl', tip: 'Double %', label: 'Double %' },
    { key: 'back', least: '4.2ch', share: 0.6, head: 'Back', tip: 'Back Attack %', label: 'Back' },
    { key: 'frontal', least: '4.8ch', share: 0.72, head: 'Front', tip: 'Frontal %' },
    { key: 'block', least: '4.2ch', share: 0.6, head: 'Blk', tip: 'Shield Block %', label: 'Shield Block %' },
    { key: 'perfectblock', least: '4.2ch', share: 0.65, head: 'PBlk', tip: 'Perfect Block %', label: 'Perfect Block %' },
    { key: 'ironwall', least: '4.2ch', share: 0.65, head: 'Endr', tip: 'Endurance %', label: 'Endurance %' },
    { key: 'regeneration', least: '4.2ch', share: 0.65, head: 'Rgn', tip: 'Regeneration %', label: 'Regeneration %' },
    { key: 'miss', least: '4.2ch', share: 0.65, head: 'Miss', tip: 'Misses', label: 'Misses' },
    { key: 'resist', least: '4.2ch', share: 0.6, head: 'Res', tip: 'Resists', label: 'Resists' },
    { key: 'regen', least: '6ch', share: 0.8, head: 'Reg', tip: 'Life-steal Regen', label: 'Regen' },
    { key: 'stagger', least: '5ch', share: 0.75, head: 'Stg', tip: 'Stagger', label: 'Stagger' },
    { key: 'mindmg', least: '6ch', share: 0.8, head: 'Min', tip: 'Min Damage', label: 'Min' },
    { key: 'avgdmg', least: '6ch', share: 0.8, head: 'Avg', tip: 'Avg Damage', label: 'Avg' },
    { key: 'maxdmg', least: '6ch', share: 0.8, head: 'Max', tip: 'Max Damage', label: 'Max' },
  ];
  // The order of the gear menu's switches.
  const SKILL_SWITCH_ORDER = ['hit', 'mhit', 'mdmg', 'dmg', 'dmgpct', 'crit', 'parry', 'perfect', 'double', 'back', 'block', 'perfectblock', 'ironwall', 'regeneration', 'miss', 'resist', 'regen', 'stagger', 'mindmg', 'avgdmg', 'maxdmg'];
  // Rarely wanted columns stay hidden until their switch has been used once.
  const SKILL_HIDDEN_AT_FIRST = ['regen', 'block', 'perfectblock', 'ironwall', 'regeneration', 'miss', 'resist'];
  const SKILL_HEAL_COLUMNS = ['name', 'hit', 'dmg', 'dmgpct'];
  // The widest a heal figure column grows.
  const HEAL_FIGURE_MOST = '10ch';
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
   * The name track's bounds. The track takes the whole of the longest name before any figure
   * column gets spare room; only when the table has no room left does it give way, and beside
   * the sidebar then down to max(170, 24 % of the table) at least, where longer names end in "...".
   * @param {{textWidth: number, iconSize: number, tableWidth: number, besideSidebar: boolean}} m
   * @returns {{least: number, full: number}} the track's smallest and largest width in pixels
   */
  function skillNameWidth(m) {
    const full = Math.max(90, Math.ceil(skillNumber(m.textWidth) + skillNumber(m.iconSize) + 6 + 14 + 4));
    if (!m.besideSidebar) return { least: full, full };
    return { least: Math.max(90, Math.floor(Math.min(full, Math.max(170, 0.24 * skillNumber(m.tableWidth))))), full };
  }

  /**
   * @param {{least: number, full: number}} width as skillNameWidth answers
   * @returns {string} the grid track of the name column
   */
  function nameTrack(width) {
    return width.least === width.full ? width.full + 'px' : 'minmax(' + width.least + 'px, ' + width.full + 'px)';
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
      // Each row is a grid of its own, so every track is fixed or a share of the room, never the
      // content's. Heal's three figures stop at HEAL_FIGURE_MOST and leave the rest to the names.
      const heal = currentMode === 'heal';
      const tracks = shown
        .map((key) => {
          if (key === 'name') return heal ? 'minmax(' + width.least + 'px, 1fr)' : nameTrack(width);
          const column = SKILL_COLUMNS.find((entry) => entry.key === key);
          return 'minmax(' + column.least + ', ' + (heal ? HEAL_FIGURE_MOST : column.share + 'fr') + ')';
        })
        .join(' ');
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

  details.skillTable = Object.freeze({
    buildSkillTable,
    createSkillTable,
    foldDotRows,
    groupSkillRows,
    nextSkillSort,
    readColumnSettings,
    shownSkillColumns,
    SKILL_COLUMNS,
    skillCells,
    skillNameWidth,
    skillPercentBase,
    skillStaggerOf,
    sortAnyRows,
    sortSkillRows,
  });
})();
