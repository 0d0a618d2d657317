// The Details view's Stagger section: each stagger window of the fight with who wore the
// gauge down, by how much and with which skills. The rules that need no page elements (reading
// the windows, their order and tone, the rows, the sums by skill that the skill table and the
// figures show) take values and return values; the section's drawing calls them.
(function () {
  'use strict';

  const { isPlainObject: isObject, numberOr, textTable } = window.ky.lib;

  // ---------------------------------------------------------------------------------------------
  // Reading windows. Outside values are read leniently: a number that is missing or not a number
  // is 0, a window that is not an object is skipped.

  const ENDINGS = new Set(['break', 'reset', 'death', 'despawn', 'fightEnd']);

  const num = (value) => numberOr(value, 0);

  function whole(value) {
    return Math.trunc(num(value));
  }

  /**
   * One stagger hit as the section reads it.
   * @param {*} raw a StaggerHit
   * @returns {?{t: number, actor: number, skill: number, value: number, ambiguous: boolean}}
   */
  function readHit(raw) {
    if (!isObject(raw)) return null;
    return { t: num(raw.t), actor: whole(raw.actor), skill: whole(raw.skill), value: num(raw.value), ambiguous: raw.ambiguous === true };
  }

  /**
   * One stagger window; an ending outside the known five reads "reset". `hasHits` says whether
   * the window came with a hit list at all.
   * @param {*} raw a StaggerWindow
   * @returns {?object} null for a value that is not an object
   */
  function readWindow(raw) {
    if (!isObject(raw)) return null;
    const list = Array.isArray(raw.hits) ? raw.hits : null;
    return {
      entity: whole(raw.entity),
      mobCode: whole(raw.mobCode),
      max: num(raw.max),
      start: num(raw.start),
      end: num(raw.end),
      result: raw.result,
      ended: typeof raw.ended === 'string' && ENDINGS.has(raw.ended) ? raw.ended : 'reset',
      missing: num(raw.missing),
      incomplete: raw.incomplete === true,
      hasHits: list !== null,
      hits: list === null ? [] : list.map(readHit).filter((hit) => hit !== null),
    };
  }

  /**
   * @param {*} list a StaggerWindow list (anything else reads as none)
   * @returns {object[]} the windows that could be read, in their order
   */
  function readWindows(list) {
    if (!Array.isArray(list)) return [];
    return list.map(readWindow).filter((gauge) => gauge !== null);
  }

  // ---------------------------------------------------------------------------------------------
  // Skill families and the sums by skill.

  /**
   * A hit's skill family: the first of the code and the code cut to its ten-thousands, its
   * thousands and its hundreds that has a localised name; else the code cut to its ten-thousands
   * with no name.
   * @param {number} code the hit's skill code
   * @param {function(number): string} nameOf the localised skill name, '' when none
   * @returns {{code: number, name: string}}
   */
  function skillFamily(code, nameOf) {
    const skill = whole(code);
    const named = typeof nameOf === 'function' ? nameOf : () => '';
    for (const candidate of [skill, skill - (skill % 10000), skill - (skill % 1000), skill - (skill % 100)]) {
      const name = named(candidate);
      if (typeof name === 'string' && name !== '') return { code: candidate, name };
    }
    return { code: skill - (skill % 10000), name: '' };
  }

  function idSet(actorIds) {
    if (actorIds === null || actorIds === undefined) return null;
    const list = typeof actorIds === 'object' && typeof actorIds[Symbol.iterator] === 'function' ? Array.from(actorIds) : [actorIds];
    return new Set(list.map(Number).filter(Number.isFinite));
  }

  /**
   * The stagger dealt in the windows, by skill name and actor. Hits whose skill family has no
   * name are left out of `byName` but count in the totals.
   * @param {*} windows the fight's StaggerWindow list
   * @param {function(number): string} nameOf the localised skill name, '' when none
   * @param {?(number[]|Set<number>)} actorIds the selected players; null for everyone
   * @returns {{total: number, selected: number, byName: Object<string, {all: number,
   *   actors: Object<string, number>}>}} total: every hit's value; selected: the hits of the
   *   selected players (the total when none are); byName[name].actors[id]: one actor's sum under
   *   that name; byName[name].all: the sum over the selected players (everyone when none are)
   */
  function skillSums(windows, nameOf, actorIds) {
    const allowed = idSet(actorIds);
    const byName = Object.create(null);
    const families = new Map();
    let total = 0;
    let selected = 0;
    for (const gauge of readWindows(windows)) {
      for (const hit of gauge.hits) {
        const counted = allowed === null || allowed.has(hit.actor);
        total += hit.value;
        if (counted) selected += hit.value;
        if (!families.has(hit.skill)) families.set(hit.skill, skillFamily(hit.skill, nameOf).name);
        const name = families.get(hit.skill);
        if (name === '') continue;
        let entry = byName[name];
        if (entry === undefined) {
          entry = { all: 0, actors: Object.create(null) };
          byName[name] = entry;
        }
        entry.actors[hit.actor] = (entry.actors[hit.actor] || 0) + hit.value;
        if (counted) entry.all += hit.value;
      }
    }
    return { total, selected, byName };
  }

  /**
   * One skill row's stagger out of skillSums: its actor's sum when the row has one actor, else
   * the sum over the selected players; 0 when the name has none.
   * @param {{byName: object}} sums what skillSums answered
   * @param {string} name the row's skill name
   * @param {?number} actorId the row's actor, null when several players share it
   * @returns {number}
   */
  function skillSumFor(sums, name, actorId) {
    const entry = sums && sums.byName ? sums.byName[name] : undefined;
    if (entry === undefined) return 0;
    if (actorId === null || actorId === undefined) return entry.all;
    return entry.actors[actorId] || 0;
  }

  // ---------------------------------------------------------------------------------------------
  // Windows, rows and texts.

  /**
   * The windows in the order they show: the fight's target's first, then by start, then by
   * entity id.
   * @param {object[]} windows read windows
   * @param {number} targetId the fight's target
   * @returns {object[]}
   */
  function orderWindows(windows, targetId) {
    const own = (gauge) => (gauge.entity === targetId ? 0 : 1);
    return windows
      .map((gauge, index) => ({ gauge, index }))
      .sort((a, b) => own(a.gauge) - own(b.gauge) || a.gauge.start - b.gauge.start || a.gauge.entity - b.gauge.entity || a.index - b.index)
      .map((entry) => entry.gauge);
  }

  /**
   * @param {string} ended the window's ending
   * @returns {string} "broken", "gone" (death or despawn) or "missed"
   */
  function windowTone(ended) {
    if (ended === 'break') return 'broken';
    if (ended === 'death' || ended === 'despawn') return 'gone';
    return 'missed';
  }

  /**
   * Whether the section shows: a fight that is not older, with a window that has a hit list,
   * and a length.
   * @param {{older?: boolean, windows?: *, durationMs?: number}} data
   * @returns {boolean}
   */
  function isShown(data) {
    if (!isObject(data) || data.older === true || !(num(data.durationMs) > 0)) return false;
    return readWindows(data.windows).some((gauge) => gauge.hasHits);
  }

  /**
   * One row per actor: the unknown actor (0) last, the others by their sum, largest first,
   * then by id.
   * @param {{hits: object[]}} window a read window
   * @returns {{actor: number, sum: number, hits: object[], ambiguous: number}[]}
   */
  function actorRows(gauge) {
    const rows = new Map();
    for (const hit of gauge.hits) {
      let row = rows.get(hit.actor);
      if (row === undefined) {
        row = { actor: hit.actor, sum: 0, hits: [], ambiguous: 0 };
        rows.set(hit.actor, row);
      }
      row.sum += hit.value;
      row.hits.push(hit);
      if (hit.ambiguous) row.ambiguous += 1;
    }
    const unknownLast = (row) => (row.actor === 0 ? 1 : 0);
    return [...rows.values()].sort((a, b) => unknownLast(a) - unknownLast(b) || b.sum - a.sum || a.actor - b.actor);
  }

  /**
   * One actor's skill rows, by skill family: by sum, largest first, then by code.
   * @param {object[]} hits the actor's hits
   * @param {function(number): string} nameOf the localised skill name, '' when none
   * @returns {{code: number, name: string, sum: number, count: number, hits: object[]}[]}
   */
  function skillRows(hits, nameOf) {
    const rows = new Map();
    for (const hit of hits) {
      const family = skillFamily(hit.skill, nameOf);
      let row = rows.get(family.code);
      if (row === undefined) {
        row = { code: family.code, name: family.name, sum: 0, count: 0, hits: [] };
        rows.set(family.code, row);
      }
      row.sum += hit.value;
      row.count += 1;
      row.hits.push(hit);
    }
    return [...rows.values()].sort((a, b) => b.sum - a.sum || a.code - b.code);
  }

  // English texts for when the page's localisation is not there.
  const ENGLISH = Object.freeze({
    'details.stagger.heading': 'Stagger',
    'details.stagger.ended.break': 'Broken after {secs} s',
    'details.stagger.ended.reset': 'Missed: {missing} of {max} left',
    'details.stagger.ended.death': 'Defeated before the break: {missing} of {max} left',
    'details.stagger.ended.despawn': 'Left before the break: {missing} of {max} left',
    'details.stagger.ended.fightEnd': 'Still open when the fight ended: {missing} of {max} left',
    'details.stagger.incomplete': 'Its start was not seen: earlier stagger is missing.',
    'details.stagger.ambiguousHits': '{n} hit(s) may belong to another player.',
    'details.stagger.ambiguousTip': 'May belong to another player: someone else hit at the same time.',
    'details.stagger.unknownActor': 'Unknown',
    'details.stagger.unknownSkill': 'Unknown skill',
    'details.stagger.value': '{n} stagger',
  });

  /** A text in the page's language (window.i18n, read when asked), else English. */
  const pageText = textTable(ENGLISH);

  function plainNumber(value) {
    return String(Math.round(num(value)));
  }

  /**
   * The window's status line parts: its ending, then whether its start was seen, then how
   * many hits may belong to someone else.
   * @param {object} window a read window
   * @param {function(string, object): string} [text] the text of a key with its values
   * @returns {string[]} joined with " · " on the page
   */
  function statusParts(gauge, text) {
    const say = typeof text === 'function' ? text : pageText;
    const secs = ((gauge.end - gauge.start) / 1000).toFixed(1);
    const parts = [say('details.stagger.ended.' + gauge.ended, { secs, missing: plainNumber(gauge.missing), max: plainNumber(gauge.max) })];
    if (gauge.incomplete) parts.push(say('details.stagger.incomplete', {}));
    const ambiguous = gauge.hits.filter((hit) => hit.ambiguous).length;
    if (ambiguous > 0) parts.push(say('details.stagger.ambiguousHits', { n: ambiguous }));
    return parts;
  }

  /**
   * The stagger time format: minutes, ":" and seconds with one decimal padded to four
   * characters (65,300 ms gives 1:05.3).
   * @param {number} ms
   * @returns {string}
   */
  function staggerTime(ms) {
    const value = num(ms);
    const tenths = Math.round(Math.abs(value) / 100);
    const minutes = Math.floor(tenths / 600);
    const seconds = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
    return (value < 0 && tenths > 0 ? '-' : '') + minutes + ':' + seconds;
  }

  /**
   * The count format of the view: under 1,000 the rounded value, else the en-US grouped number.
   * @param {number} value
   * @returns {string}
   */
  function countText(value) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return '-';
    if (Math.abs(value) < 1000) return String(Math.round(value));
    return Math.round(value).toLocaleString('en-US');
  }

  function round3(value) {
    return Math.round(value * 1000) / 1000;
  }

  /**
   * A window's span in percent of the fight, cut to the fight, at least 0.4 % wide.
   * @param {{start: number, end: number}} window
   * @param {number} lengthMs the fight's length
   * @returns {{left: number, width: number}}
   */
  function spanLayout(gauge, lengthMs) {
    const start = Math.min(lengthMs, Math.max(0, gauge.start));
    const end = Math.min(lengthMs, Math.max(start, gauge.end));
    const left = round3((start / lengthMs) * 100);
    return { left, width: Math.max(0.4, round3(((end - start) / lengthMs) * 100)) };
  }

  /**
   * A moment in percent of the fight (three decimals), kept inside the fight.
   * @param {number} ms
   * @param {number} lengthMs
   * @returns {number}
   */
  function placeOf(ms, lengthMs) {
    return round3((Math.min(lengthMs, Math.max(0, ms)) / lengthMs) * 100);
  }

  // ---------------------------------------------------------------------------------------------
  // The section on the page.

  function skillNameOf(code) {
    const i18n = window.i18n;
    if (!i18n || typeof i18n.getSkillName !== 'function') return '';
    try {
      const name = i18n.getSkillName(code, '');
      return typeof name === 'string' ? name : '';
    } catch (error) {
      return '';
    }
  }

  function npcNameOf(code) {
    const i18n = window.i18n;
    if (!i18n || typeof i18n.getNpcName !== 'function' || !(code > 0)) return '';
    try {
      const name = i18n.getNpcName(code, '');
      return typeof name === 'string' ? name : '';
    } catch (error) {
      return '';
    }
  }

  // The buff section's tooltip when it is there; else a plain title.
  function tooltipFor(doc, root) {
    const buffs = window.buffTimeline;
    if (buffs && typeof buffs.attachTooltip === 'function') return buffs.attachTooltip(doc, root);
    return {
      set: (element, make) => element.addEventListener('pointerenter', () => (element.title = make().join('\n'))),
      hide() {},
    };
  }

  /**
   * Makes the Stagger section.
   * @param {Element} timeline the timeline element, whose --ftl-from and --ftl-zoom the marks follow
   * @param {function(number): ?{name: string, class: string, colour: string}} describeActor an
   *   actor of the fight; null for anyone else
   * @returns {{element: Element, setData: function(?object), clear: function(), redraw:
   *   function(), shown: function(): boolean}} setData takes {windows, durationMs, targetId,
   *   targetName, older, loading}
   */
  function create(timeline, describeActor) {
    const doc = (timeline && timeline.ownerDocument) || window.document;
    const describe = typeof describeActor === 'function' ? describeActor : () => null;
    const make = (tag, className, text) => {
      const element = doc.createElement(tag);
      if (className) element.className = className;
      if (text !== undefined) element.textContent = text;
      return element;
    };
    const root = make('div', 'ftlStgSection');
    const heading = make('div', 'ftlStgHeading');
    const body = make('div', 'ftlStgBody');
    root.append(heading, body);
    root.hidden = true;
    const tooltip = tooltipFor(doc, root);
    // What is open, by window place, entity, start and actor, across live refreshes.
    const open = new Set();
    const keptIcons = new Map();
    let data = null;

    function actorLook(actor) {
      if (actor === 0) return { name: pageText('details.stagger.unknownActor'), colour: '', unknown: true };
      const described = describe(actor);
      const name = isObject(described) && typeof described.name === 'string' && described.name !== '' ? described.name : '#' + actor;
      return { name, colour: isObject(described) && typeof described.colour === 'string' ? described.colour : '', unknown: false };
    }

    function skillIcon(code) {
      const icons = window.skillIcons;
      const kept = keptIcons.get(code);
      if (kept && !kept.isConnected) return kept;
      if (!icons || typeof icons.applyIconToImage !== 'function') return make('span', 'ftlStgIconDot');
      const image = make('img', 'ftlStgIcon');
      image.alt = '';
      image.decoding = 'async';
      image.onerror = () => {
        if (typeof icons.handleImgError === 'function') icons.handleImgError(image);
      };
      try {
        icons.applyIconToImage(image, { code });
      } catch (error) {
        return make('span', 'ftlStgIconDot');
      }
      if (!kept) keptIcons.set(code, image);
      return image;
    }

    function ticks(lane, hits, look, lengthMs) {
      for (const hit of hits) {
        const tick = make('div', hit.ambiguous ? 'ftlStgTick isAmbiguous' : 'ftlStgTick');
        tick.style.setProperty('--mark-at', String(placeOf(hit.t, lengthMs)));
        if (look.colour) tick.style.setProperty('--stg-colour', look.colour);
        tooltip.set(tick, () => {
          const family = skillFamily(hit.skill, skillNameOf);
          const skill = family.name !== '' ? family.name : family.code === 0 ? pageText('details.stagger.unknownSkill') : '#' + family.code;
          const lines = [skill, look.name + ' · ' + pageText('details.stagger.value', { n: countText(hit.value) }), staggerTime(hit.t)];
          if (hit.ambiguous) lines.push(pageText('details.stagger.ambiguousTip'));
          return lines;
        });
        lane.append(tick);
      }
    }

    function row(className, label, lane, value) {
      const element = make('div', 'ftlStgRow ' + className);
      element.append(label, lane, make('div', 'ftlStgValue', value));
      return element;
    }

    function windowElement(gauge, place, fight) {
      const tone = windowTone(gauge.ended);
      const box = make('div', 'ftlStgWindow is-' + tone);
      const name = gauge.entity === fight.targetId && fight.targetName !== '' ? fight.targetName : npcNameOf(gauge.mobCode) || '#' + gauge.entity;
      const total = gauge.hits.reduce((sum, hit) => sum + hit.value, 0);
      const lane = make('div', 'ftlStgLane');
      const layout = spanLayout(gauge, fight.lengthMs);
      const span = make('div', 'ftlStgSpan');
      span.style.setProperty('--mark-at', String(layout.left));
      span.style.setProperty('--mark-span', String(layout.width));
      tooltip.set(span, () => [name, staggerTime(gauge.start) + ' – ' + staggerTime(gauge.end) + ' (' + ((gauge.end - gauge.start) / 1000).toFixed(1) + ' s)']);
      lane.append(span);
      if (tone === 'broken') {
        const mark = make('div', 'ftlStgBreak');
        mark.style.setProperty('--mark-at', String(placeOf(gauge.end, fight.lengthMs)));
        lane.append(mark);
      }
      box.append(row('ftlStgHead', make('div', 'ftlStgLabel ftlStgName', name), lane, countText(total) + '/' + countText(gauge.max)));
      box.append(make('div', 'ftlStgStatus', statusParts(gauge).join(' · ')));
      for (const actor of actorRows(gauge)) {
        const look = actorLook(actor.actor);
        const key = [place, gauge.entity, gauge.start, actor.actor].join('|');
        const isOpen = open.has(key);
        const label = make('div', 'ftlStgLabel');
        const share = gauge.max > 0 ? Math.min(1, Math.max(0, actor.sum / gauge.max)) : 0;
        label.style.setProperty('--stg-share', (share * 100).toFixed(2) + '%');
        if (look.colour) label.style.setProperty('--stg-colour', look.colour);
        const who = make('span', look.unknown ? 'ftlStgActorName isUnknown' : 'ftlStgActorName', look.name);
        label.append(make('span', 'ftlStgChevron', '▶'), who);
        if (actor.ambiguous > 0) {
          const warn = make('span', 'ftlStgWarn', '⚠');
          tooltip.set(warn, () => [pageText('details.stagger.ambiguousTip')]);
          label.append(warn);
        }
        const actorLane = make('div', 'ftlStgLane');
        ticks(actorLane, actor.hits, look, fight.lengthMs);
        const line = row('ftlStgActor' + (isOpen ? ' isOpen' : ''), label, actorLane, countText(actor.sum));
        line.setAttribute('role', 'button');
        line.tabIndex = 0;
        line.setAttribute('aria-expanded', isOpen ? 'true' : 'false');
        tooltip.set(label, () => [look.name + ': ' + countText(actor.sum) + (gauge.max > 0 ? ' (' + Math.round((actor.sum * 100) / gauge.max) + '%)' : '')]);
        const toggle = () => {
          if (open.has(key)) open.delete(key);
          else open.add(key);
          draw();
        };
        line.addEventListener('click', toggle);
        line.addEventListener('keydown', (event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            toggle();
          }
        });
        box.append(line);
        if (!isOpen) continue;
        for (const skill of skillRows(actor.hits, skillNameOf)) {
          const skillLabel = make('div', 'ftlStgLabel');
          const title = skill.name !== '' ? skill.name : skill.code === 0 ? pageText('details.stagger.unknownSkill') : '#' + skill.code;
          skillLabel.append(skillIcon(skill.code), make('span', 'ftlStgSkillName', skill.count > 1 ? title + ' ×' + skill.count : title));
          const skillLane = make('div', 'ftlStgLane');
          ticks(skillLane, skill.hits, look, fight.lengthMs);
          box.append(row('ftlStgSkill', skillLabel, skillLane, countText(skill.sum)));
        }
      }
      return box;
    }

    function draw() {
      tooltip.hide();
      heading.textContent = pageText('details.stagger.heading');
      body.replaceChildren();
      root.hidden = !isShown(data);
      if (root.hidden) return;
      const targetId = typeof data.targetId === 'number' ? data.targetId : null;
      const fight = { targetId, targetName: typeof data.targetName === 'string' ? data.targetName : '', lengthMs: num(data.durationMs) };
      orderWindows(readWindows(data.windows), targetId).forEach((gauge, place) => body.append(windowElement(gauge, place, fight)));
    }

    const i18n = window.i18n;
    if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => draw());

    return {
      element: root,
      setData(next) {
        const given = isObject(next) ? next : null;
        const buffs = window.buffTimeline;
        if (given !== null && buffs && typeof buffs.sameData === 'function' && buffs.sameData(data, given)) return;
        data = given;
        draw();
      },
      clear() {
        data = null;
        open.clear();
        draw();
      },
      redraw: draw,
      shown: () => !root.hidden,
    };
  }

  window.staggerPanel = Object.freeze({
    readWindows,
    skillFamily,
    skillSums,
    skillSumFor,
    orderWindows,
    windowTone,
    isShown,
    actorRows,
    skillRows,
    statusParts,
    staggerTime,
    countText,
    spanLayout,
    placeOf,
    create,
  });
})();
