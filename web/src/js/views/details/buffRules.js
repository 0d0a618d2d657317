// The Buffs section's rules: values in, values out, no page elements (segments and their union,
// the rows, names, texts, the bars and their tooltips, which data the section gets). The section
// and window.buffTimeline read them from here.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { isPlainObject: isObject, numberOr, textTable } = ky.lib;

  const OPTIONS_KEY = 'dpsMeter.buffOptions';
  const ICON_TABLE = 'data/abnormals.json';
  const KEPT_ICONS = 600;

  // The end codes of a segment, by code.
  const END_KEYS = Object.freeze(['stacks', 'expired', 'takenOff', 'removed', 'recast', 'gone', 'mapLoad', 'notListed', 'pushedOut', 'unseen', 'stillOn', 'replaced']);

  // English texts for when the page's localisation is not there.
  const ENGLISH = Object.freeze({
    'details.buffs.castBy': 'Cast by {name}',
    'details.buffs.unknownCaster': 'Unknown',
    'details.buffs.end.stacks': 'Stacks changed',
    'details.buffs.end.expired': 'Expired',
    'details.buffs.end.takenOff': 'Taken off by a skill',
    'details.buffs.end.removed': 'Removed (reason unknown)',
    'details.buffs.end.recast': 'Applied again by another caster',
    'details.buffs.end.gone': 'Target died or left',
    'details.buffs.end.mapLoad': 'Map changed',
    'details.buffs.end.notListed': 'Ended unseen',
    'details.buffs.end.pushedOut': 'Pushed out by a newer stack',
    'details.buffs.end.unseen': 'Ran out (no end seen)',
    'details.buffs.end.stillOn': 'Still on at the end of the fight',
    'details.buffs.end.replaced': 'Replaced by a new level',
    'details.buffs.older': 'No buff data for this fight (recorded by an older version).',
    'details.buffs.loading': 'Loading...',
    'details.buffs.none': 'No buffs or debuffs were seen in this fight.',
    'details.buffs.noneFiltered': 'None with these filters.',
    'details.buffs.passives': 'Passives',
    'details.buffs.selectPlayer': 'Select a player above to see their buffs.',
    'details.buffs.onTarget': 'Debuffs on target',
    'details.buffs.summon': 'Summon',
    'details.buffs.beforeFight': 'On before the fight began',
    'details.buffs.stacks': 'Stacks: {n}',
    'details.buffs.ended': 'Ended: {reason}',
    'details.buffs.toolbar.caster': 'Cast by',
    'details.buffs.toolbar.all': 'All',
    'details.buffs.toolbar.party': 'Party',
    'details.buffs.toolbar.self': 'Self',
    'details.buffs.toolbar.sort': 'Sort',
    'details.buffs.toolbar.uptime': 'Uptime',
    'details.buffs.toolbar.first': 'First applied',
    'details.buffs.toolbar.passives': 'Passives',
  });

  // ---------------------------------------------------------------------------------------------
  // Small readers. Outside values are read leniently.

  const num = (value) => numberOr(value, 0);

  function whole(value) {
    return Math.trunc(num(value));
  }

  function own(object, key) {
    return isObject(object) && Object.prototype.hasOwnProperty.call(object, key) ? object[key] : undefined;
  }

  /** A text in the page's language (window.i18n, read when asked), else English. */
  const pageText = textTable(ENGLISH);

  // ---------------------------------------------------------------------------------------------
  // Segments.

  const NUMBER_PART = /^\s*-?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?\s*$/i;

  /**
   * The segments of a track: "start,end,stacks,how" joined by ";". A part that is not four
   * numbers, or whose end is before its start, is skipped.
   * @param {*} text the track's segs
   * @returns {{start: number, end: number, stacks: number, how: number}[]} in their order
   */
  function parseSegments(text) {
    if (typeof text !== 'string') return [];
    const segments = [];
    for (const part of text.split(';')) {
      const fields = part.split(',');
      if (fields.length !== 4 || !fields.every((field) => NUMBER_PART.test(field))) continue;
      const [start, end, stacks, how] = fields.map(Number);
      if (![start, end, stacks, how].every(Number.isFinite) || end < start) continue;
      segments.push({ start, end, stacks, how: Math.trunc(how) });
    }
    return segments;
  }

  /**
   * The union of segments: the times where any starts or ends cut them into pieces; each piece
   * where one is on becomes a segment with the most stacks of those on, ending with code 0 when
   * any of them runs on past it, else with the code of the last of those ending there. Touching
   * pieces of the same stacks after a code 0 join.
   * @param {{start: number, end: number, stacks: number, how: number}[]} segments
   * @returns {{start: number, end: number, stacks: number, how: number}[]} in time order
   */
  function unionSegments(segments) {
    const list = segments.filter((segment) => segment.end > segment.start);
    const cuts = [...new Set(list.flatMap((segment) => [segment.start, segment.end]))].sort((a, b) => a - b);
    const starting = new Map();
    list.forEach((segment, index) => {
      if (!starting.has(segment.start)) starting.set(segment.start, []);
      starting.get(segment.start).push(index);
    });
    const active = new Set();
    const pieces = [];
    for (let at = 0; at + 1 < cuts.length; at += 1) {
      const from = cuts[at];
      const to = cuts[at + 1];
      for (const index of active) if (list[index].end <= from) active.delete(index);
      for (const index of starting.get(from) || []) active.add(index);
      if (active.size === 0) continue;
      let stacks = -Infinity;
      let runsOn = false;
      let lastEnding = -1;
      for (const index of active) {
        const segment = list[index];
        stacks = Math.max(stacks, segment.stacks);
        if (segment.end > to) runsOn = true;
        else lastEnding = Math.max(lastEnding, index);
      }
      const how = runsOn ? 0 : list[lastEnding].how;
      const previous = pieces[pieces.length - 1];
      if (previous && previous.end === from && previous.how === 0 && previous.stacks === stacks) {
        previous.end = to;
        previous.how = how;
      } else {
        pieces.push({ start: from, end: to, stacks, how });
      }
    }
    return pieces;
  }

  /**
   * The applications of a row's segments: a segment that ended in a stack change joined with
   * the next one starting at the same moment, keeping the later end code and the most stacks.
   * @param {object[]} segments in time order
   * @returns {{start: number, end: number, stacks: number, how: number, first: number,
   *   last: number}[]} first and last: the segments' places in the list
   */
  function applications(segments) {
    const found = [];
    segments.forEach((segment, index) => {
      const open = found[found.length - 1];
      const previous = segments[index - 1];
      if (open && previous && previous.how === 0 && segment.start === previous.end) {
        open.end = segment.end;
        open.how = segment.how;
        open.stacks = Math.max(open.stacks, segment.stacks);
        open.last = index;
      } else {
        found.push({ start: segment.start, end: segment.end, stacks: segment.stacks, how: segment.how, first: index, last: index });
      }
    });
    return found;
  }

  /**
   * @param {number} how an end code
   * @returns {string} its key under details.buffs.end; a code outside the table reads "removed"
   */
  function endKey(how) {
    return Number.isInteger(how) && how >= 0 && how < END_KEYS.length ? END_KEYS[how] : 'removed';
  }

  /**
   * The time a segment was on within the fight.
   * @param {object[]} segments
   * @param {number} lengthMs the fight's length (0 or less: not cut)
   * @returns {number} ms
   */
  function uptimeOf(segments, lengthMs) {
    let total = 0;
    for (const segment of segments) {
      const start = lengthMs > 0 ? Math.max(0, segment.start) : segment.start;
      const end = lengthMs > 0 ? Math.min(lengthMs, segment.end) : segment.end;
      if (end > start) total += end - start;
    }
    return total;
  }

  // ---------------------------------------------------------------------------------------------
  // Names.

  /**
   * A family's name for a code the name table lacks: the nearest named code below, then above,
   * at distance 1 to 99 within the same hundred; else the first named tenth code of the same
   * thousand from its start; else ''.
   * @param {number} code
   * @param {function(number): string} skillName
   * @returns {string}
   */
  function familyName(code, skillName) {
    const skill = whole(code);
    if (!(skill > 0) || typeof skillName !== 'function') return '';
    const named = (candidate) => {
      const name = skillName(candidate);
      return typeof name === 'string' ? name : '';
    };
    const hundred = Math.floor(skill / 100);
    for (let distance = 1; distance <= 99; distance += 1) {
      for (const candidate of [skill - distance, skill + distance]) {
        if (Math.floor(candidate / 100) !== hundred) continue;
        const name = named(candidate);
        if (name !== '') return name;
      }
    }
    const thousand = skill - (skill % 1000);
    for (let candidate = thousand; candidate < thousand + 1000; candidate += 10) {
      const name = named(candidate);
      if (name !== '') return name;
    }
    return '';
  }

  function abnormalName(names, id) {
    const entry = own(names, String(id));
    if (typeof entry === 'string') return entry.trim() === '' ? '' : entry;
    const name = own(entry, 'name');
    return typeof name === 'string' && name.trim() !== '' ? name : '';
  }

  /**
   * A buff's shown name.
   * @param {{id: number, skill: number}} track
   * @param {{names?: object, native?: boolean, skillName?: function(number): string}} lookups
   *   the buff names of the language and whether they are its own, the localised skill name
   * @returns {string}
   */
  function buffName(track, lookups) {
    const names = lookups && lookups.names;
    const skillName = lookups && typeof lookups.skillName === 'function' ? lookups.skillName : () => '';
    const skillText = (code) => {
      const name = code > 0 ? skillName(code) : '';
      return typeof name === 'string' ? name : '';
    };
    const id = whole(track.id);
    const skill = whole(track.skill);
    if (!(lookups && lookups.native === true) && skill > 0) {
      const name = skillText(skill);
      if (name !== '') return name;
    }
    const own = abnormalName(names, id);
    if (own !== '') return own;
    if (skill > 0) {
      const name = skillText(skill) || familyName(skill, skillText);
      if (name !== '') return name;
    }
    if (id >= 100000000 && id <= 999999999) {
      const parent = Math.floor(id / 10);
      const name = skillText(parent) || familyName(parent, skillText);
      if (name !== '') return name;
    }
    return '#' + id;
  }

  // ---------------------------------------------------------------------------------------------
  // Options and rows.

  /**
   * The buff options from their stored text; a value outside the choices keeps its default.
   * @param {*} text the stored JSON text
   * @returns {{caster: string, hidePassives: boolean, sort: string}}
   */
  function readOptions(text) {
    const options = { caster: 'all', hidePassives: true, sort: 'uptime' };
    let stored = null;
    try {
      stored = typeof text === 'string' ? JSON.parse(text) : null;
    } catch (error) {
      stored = null;
    }
    if (!isObject(stored)) return options;
    if (['all', 'party', 'self'].includes(stored.caster)) options.caster = stored.caster;
    if (typeof stored.hidePassives === 'boolean') options.hidePassives = stored.hidePassives;
    if (['uptime', 'first'].includes(stored.sort)) options.sort = stored.sort;
    return options;
  }

  function readTrack(raw) {
    if (!isObject(raw)) return null;
    return {
      on: whole(raw.on),
      summon: raw.summon === true,
      id: whole(raw.id),
      by: whole(raw.by),
      skill: whole(raw.skill),
      passive: raw.passive === true,
      segs: raw.segs,
      up: Math.max(0, num(raw.up)),
    };
  }

  // A long fight may hold more segments than a call takes arguments: no spreading.
  function mostStacksOf(segments) {
    return segments.reduce((most, segment) => Math.max(most, segment.stacks), 0);
  }

  function firstStart(row) {
    return row.segments.reduce((first, segment) => Math.min(first, segment.start), Infinity);
  }

  function sortRows(rows, sort) {
    const byId = (a, b) => a.id - b.id;
    if (sort === 'first') return rows.sort((a, b) => a.first - b.first || b.up - a.up || byId(a, b));
    return rows.sort((a, b) => b.up - a.up || a.first - b.first || byId(a, b));
  }

  // Rows of one shown name, caster, bearer and summon flag become one: the game applies some
  // effects under two ids.
  function mergeRows(rows, lengthMs) {
    const groups = new Map();
    for (const row of rows) {
      const key = JSON.stringify([row.name, row.by, row.on, row.summon]);
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(row);
    }
    const merged = [];
    for (const group of groups.values()) {
      if (group.length === 1) {
        merged.push(group[0]);
        continue;
      }
      const longest = group.reduce((best, row) => (row.up > best.up ? row : best), group[0]);
      const segments = unionSegments(group.flatMap((row) => row.segments));
      const row = Object.assign({}, longest, { segments, up: uptimeOf(segments, lengthMs), ids: group.map((member) => member.id) });
      row.first = firstStart(row);
      merged.push(row);
    }
    return merged;
  }

  /**
   * The rows of the section.
   * @param {{tracks: *, hidden?: Set<number>, options: object, playerId: ?number,
   *   targetId: ?number, actorIds?: number[], nameOf: function(object): string,
   *   lengthMs: number}} input
   * @returns {{player: object[], passives: string[], target: object[]}} each row: id, on, by,
   *   skill, summon, name, segments (in time order), up, first, mostStacks
   */
  function buildRows(input) {
    const hidden = input.hidden;
    const options = input.options || readOptions(null);
    const fighters = new Set((Array.isArray(input.actorIds) ? input.actorIds : []).map(Number));
    const playerId = input.playerId === null || input.playerId === undefined ? null : Number(input.playerId);
    const targetId = input.targetId === null || input.targetId === undefined ? null : Number(input.targetId);
    const tracks = (Array.isArray(input.tracks) ? input.tracks : [])
      .map(readTrack)
      .filter((track) => track !== null && !(hidden && typeof hidden.has === 'function' && hidden.has(track.id)))
      .filter((track) => options.caster === 'all' || (options.caster === 'party' ? fighters.has(track.by) : track.by === playerId))
      .filter((track) => (playerId !== null && track.on === playerId) || (targetId !== null && track.on === targetId));
    // Only the tracks that can show are parsed: a live fight carries every actor's.
    const rows = tracks.map((track) => {
      const row = Object.assign(track, { name: input.nameOf(track), segments: parseSegments(track.segs).sort((a, b) => a.start - b.start) });
      delete row.segs;
      row.first = firstStart(row);
      return row;
    });
    sortRows(rows, options.sort);
    const onPlayer = rows.filter((row) => playerId !== null && row.on === playerId && row.on !== targetId);
    const onTarget = rows.filter((row) => targetId !== null && row.on === targetId && !row.passive);
    const finish = (list) => sortRows(mergeRows(list, input.lengthMs), options.sort).map((row) => Object.assign(row, { mostStacks: mostStacksOf(row.segments) }));
    // Passives are listed once per id, in the order of their ids.
    const passives = [];
    if (!options.hidePassives) {
      const byId = new Map();
      for (const row of onPlayer) if (row.passive && !byId.has(row.id)) byId.set(row.id, row.name);
      for (const id of [...byId.keys()].sort((a, b) => a - b)) passives.push(byId.get(id));
    }
    return { player: finish(onPlayer.filter((row) => !row.passive)), passives, target: finish(onTarget) };
  }

  // ---------------------------------------------------------------------------------------------
  // Figures and texts of a row.

  /**
   * The uptime text: "-" without a length, "<1%" for a buff on under 1 %, else the whole
   * percent of the length (at most 100).
   * @param {number} upMs
   * @param {number} lengthMs
   * @returns {string}
   */
  function uptimeText(upMs, lengthMs) {
    if (!(lengthMs > 0)) return '-';
    const share = Math.min(1, Math.max(0, num(upMs)) / lengthMs);
    if (share > 0 && share < 0.01) return '<1%';
    return Math.round(share * 100) + '%';
  }

  function round3(value) {
    return Math.round(value * 1000) / 1000;
  }

  /**
   * A row's bars: each segment cut to the fight, placed in percent of the fight (three
   * decimals); opacity by stacks when some bar has more than one stack; the stack count on a
   * bar of more than one stack that is at least 2.5 % of the fight wide.
   * @param {object[]} segments the row's segments in time order
   * @param {number} lengthMs
   * @returns {{segment: number, left: number, width: number, opacity: number, label: string}[]}
   */
  function barsOf(segments, lengthMs) {
    if (!(lengthMs > 0)) return [];
    const most = mostStacksOf(segments);
    const stacked = segments.some((segment) => segment.stacks > 1);
    const bars = [];
    segments.forEach((segment, index) => {
      const start = Math.max(0, segment.start);
      const end = Math.min(lengthMs, segment.end);
      if (end <= start) return;
      const width = round3(((end - start) / lengthMs) * 100);
      bars.push({
        segment: index,
        left: round3((start / lengthMs) * 100),
        width,
        opacity: stacked ? round3(0.45 + (0.55 * segment.stacks) / most) : 0.85,
        label: segment.stacks > 1 && width >= 2.5 ? String(segment.stacks) : '',
      });
    });
    return bars;
  }

  /**
   * The buff time format: minutes ":" two-digit seconds, with "." and tenths when asked, from
   * the time cut to tenths, "-" before a negative time.
   * @param {number} ms
   * @param {boolean} tenths
   * @returns {string}
   */
  function buffTime(ms, tenths) {
    const cut = Math.trunc(num(ms) / 100);
    const size = Math.abs(cut);
    const minutes = Math.floor(size / 600);
    const seconds = Math.floor((size % 600) / 10);
    return (cut < 0 ? '-' : '') + minutes + ':' + String(seconds).padStart(2, '0') + (tenths ? '.' + (size % 10) : '');
  }

  /**
   * Who cast a buff, as the tooltip and the colour need it.
   * @param {number} by the caster's actor id
   * @param {{targetId: ?number, targetName: string, describe: function(number): ?object}} fight
   * @returns {{name: string, className: string, colour: string, hostile: boolean, known: boolean}}
   */
  function casterOf(by, fight) {
    if (by === 0) return { name: pageText('details.buffs.unknownCaster'), className: '', colour: '', hostile: false, known: false };
    if (fight.targetId !== null && by === fight.targetId) return { name: fight.targetName || '#' + by, className: '', colour: '', hostile: true, known: true };
    const described = typeof fight.describe === 'function' ? fight.describe(by) : null;
    if (isObject(described)) {
      return { name: typeof described.name === 'string' && described.name !== '' ? described.name : '#' + by, className: typeof described.class === 'string' ? described.class : '', colour: typeof described.colour === 'string' ? described.colour : '', hostile: false, known: true };
    }
    return { name: '#' + by, className: '', colour: '', hostile: false, known: false };
  }

  /**
   * The colour kind of a row's bars: the target's "hostile"; a caster's class colour; the
   * chosen player without one "self"; anyone else "neutral".
   * @param {{hostile: boolean, colour: string}} caster what casterOf answered
   * @param {number} by
   * @param {?number} playerId
   * @returns {{kind: string, colour: string}}
   */
  function barColour(caster, by, playerId) {
    if (caster.hostile) return { kind: 'hostile', colour: '' };
    if (caster.colour !== '') return { kind: 'class', colour: caster.colour };
    if (playerId !== null && by === playerId) return { kind: 'self', colour: '' };
    return { kind: 'neutral', colour: '' };
  }

  /**
   * A bar's tooltip lines, for the application the bar belongs to.
   * @param {object} row a built row
   * @param {number} segment the bar's segment in the row
   * @param {{name: string, className: string}} caster
   * @param {function(string, object): string} [text] the text of a key with its values
   * @returns {string[]}
   */
  function barTooltip(row, segment, caster, text) {
    const say = typeof text === 'function' ? text : pageText;
    const application = applications(row.segments).find((found) => segment >= found.first && segment <= found.last);
    const bar = row.segments[segment];
    const name = caster.className !== '' ? caster.name + ' (' + caster.className + ')' : caster.name;
    const lines = [row.name, say('details.buffs.castBy', { name })];
    const seconds = ((application.end - application.start) / 1000).toFixed(1);
    lines.push(buffTime(application.start, true) + ' – ' + buffTime(application.end, true) + ' (' + seconds + ' s)');
    if (application.start < 0) lines.push(say('details.buffs.beforeFight', {}));
    if (bar.stacks > 1 || application.stacks > 1) lines.push(say('details.buffs.stacks', { n: Math.max(bar.stacks, application.stacks) }));
    lines.push(say('details.buffs.ended', { reason: say('details.buffs.end.' + endKey(application.how), {}) }));
    return lines;
  }

  /**
   * Where a tooltip goes: 12 px right of and below the pointer, moved to the other side to stay
   * 4 px inside the window.
   * @param {number} x the pointer's x in the window
   * @param {number} y the pointer's y in the window
   * @param {number} width the tooltip's width
   * @param {number} height the tooltip's height
   * @param {number} viewWidth the window's inner width
   * @param {number} viewHeight the window's inner height
   * @returns {{left: number, top: number}}
   */
  function tooltipPlace(x, y, width, height, viewWidth, viewHeight) {
    let left = x + 12;
    if (left + width > viewWidth - 4) left = x - 12 - width;
    let top = y + 12;
    if (top + height > viewHeight - 4) top = y - 12 - height;
    return { left: Math.max(4, left), top: Math.max(4, top) };
  }

  // ---------------------------------------------------------------------------------------------
  // Which data the sections get (the view asks on every draw).

  function finiteId(value) {
    return typeof value === 'number' && Number.isFinite(value) ? value : null;
  }

  /**
   * The fight's target for the sections: a saved fight's target; live, the selected target,
   * else the context's current target, else the first target.
   * @param {object} state the view's state
   * @returns {?number}
   */
  function chooseTarget(state) {
    if (isObject(state.historyRecord)) return finiteId(state.historyRecord.targetId);
    const selected = finiteId(state.selectedTargetId);
    if (selected !== null) return selected;
    const context = isObject(state.detailsContext) ? state.detailsContext : {};
    const current = finiteId(context.currentTargetId);
    if (current !== null && current > 0) return current;
    const targets = Array.isArray(state.detailsTargets) ? state.detailsTargets : Array.isArray(context.targets) ? context.targets : [];
    const first = targets.find(isObject);
    return first ? finiteId(first.targetId) : null;
  }

  function actorEntries(state) {
    const actors = state.detailsActors;
    if (actors && typeof actors.entries === 'function' && !Array.isArray(actors)) return [...actors.entries()].map(([id, actor]) => [Number(id), actor]);
    return [];
  }

  /**
   * The player whose buffs show: the one selected player; else, live, the local player when the
   * fight has them; else the only actor whose nickname shows unmasked; else the actor with the
   * most damage on the target (the first in actor order among equals).
   * @param {object} state the view's state
   * @param {?number} targetId the sections' target
   * @returns {?number}
   */
  function choosePlayer(state, targetId) {
    const selected = Array.isArray(state.selectedAttackerIds) ? state.selectedAttackerIds.map(Number).filter(Number.isFinite) : [];
    if (selected.length === 1) return selected[0];
    const actors = actorEntries(state);
    const ids = actors.map(([id]) => id);
    const local = finiteId(state.localPlayerId);
    if (!isObject(state.historyRecord) && local !== null && ids.includes(local)) return local;
    const unmasked = actors.filter(([, actor]) => {
      const nickname = isObject(actor) && typeof actor.nickname === 'string' ? actor.nickname.trim() : '';
      return nickname !== '' && !nickname.includes('*') && !nickname.startsWith('#');
    });
    if (unmasked.length === 1) return unmasked[0][0];
    if (ids.length === 0) return null;
    const targets = Array.isArray(state.detailsTargets) ? state.detailsTargets : [];
    const target = targets.find((entry) => isObject(entry) && entry.targetId === targetId);
    const damage = (id) => num(own(target && target.actorDamage, String(id)));
    return ids.reduce((best, id) => (damage(id) > damage(best) ? id : best), ids[0]);
  }

  /**
   * The counts that decide whether the figures and the skill table draw again when a reply
   * comes: the stagger windows and their hits.
   * @param {*} windows a StaggerWindow list
   * @returns {string}
   */
  function staggerCounts(windows) {
    if (!Array.isArray(windows)) return '-';
    const hits = windows.reduce((sum, gauge) => sum + (isObject(gauge) && Array.isArray(gauge.hits) ? gauge.hits.length : 0), 0);
    return windows.length + '/' + hits;
  }

  /**
   * Whether two data handed to a section draw the same: the same lists (by identity, as the
   * feed hands a reply on until the next one) and the same values. A live fight hands the same
   * reply on every draw of the page until a new one comes; drawing it again would only cost.
   * @param {?object} a
   * @param {?object} b
   * @returns {boolean}
   */
  function sameData(a, b) {
    if (!isObject(a) || !isObject(b)) return false;
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const key of keys) {
      const x = a[key];
      const y = b[key];
      if (Array.isArray(x) && Array.isArray(y) && key === 'actorIds') {
        if (x.length !== y.length || x.some((value, index) => value !== y[index])) return false;
      } else if (x !== y) {
        return false;
      }
    }
    return true;
  }

  /**
   * The buff icon table from its JSON text: icon file names by abnormal id and the ids the game
   * never shows.
   * @param {*} text
   * @returns {?{icons: Map<number, string>, hidden: Set<number>}} null when it is no such table
   *   (a missing asset answered with the page itself reads as none)
   */
  function readIconTable(text) {
    let parsed = null;
    try {
      parsed = typeof text === 'string' ? JSON.parse(text) : null;
    } catch (error) {
      return null;
    }
    if (!isObject(parsed) || !isObject(parsed.abnormals)) return null;
    const icons = new Map();
    for (const id of Object.keys(parsed.abnormals)) {
      const icon = own(parsed.abnormals[id], 'icon');
      if (/^\d+$/.test(id) && typeof icon === 'string' && icon !== '') icons.set(Number(id), icon);
    }
    const hidden = new Set((Array.isArray(parsed.hidden) ? parsed.hidden : []).map(Number).filter(Number.isFinite));
    return { icons, hidden };
  }

  details.buffRules = Object.freeze({
    applications,
    barColour,
    barsOf,
    barTooltip,
    buffName,
    buffTime,
    buildRows,
    casterOf,
    choosePlayer,
    chooseTarget,
    endKey,
    familyName,
    finiteId,
    ICON_TABLE,
    KEPT_ICONS,
    OPTIONS_KEY,
    pageText,
    parseSegments,
    readIconTable,
    readOptions,
    sameData,
    staggerCounts,
    tooltipPlace,
    unionSegments,
    uptimeOf,
    uptimeText,
  });
})();
