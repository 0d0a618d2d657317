// The Details view's party list and figures.
// createPartySection({party, stats}, view) -> {drawParty({firstShow, stepping, pending}),
//   drawFigures({firstShow, replayCut}), advanceBars(stepMs), clear()}: stepping while a
//   replay plays (bars scale, advanceBars moves them a step); pending for a saved fight whose
//   figures are not drawn yet (empty bars, DPS "-"); replayCut while a replay shows a cut
// countUp(element, {reducedMotion}): the numbers of an area rise from 0 to their text
// Besides the controller's view members they read the shared number forms, view.partyStat(),
// view.isOpen(), and the world-boss total of targets
// (view.worldBossTotal, else window.core.worldBossTotal).
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { element: make } = ky.lib;
  const { formatCompact, formatCount, formatPercent, formatTimelineTime } = details.format;
  const {
    activeTimeMs,
    barWidth,
    COUNT_UP_MS,
    COUNTED,
    countUpText,
    figureSlots,
    finite,
    idOf,
    isObject,
    numberOf,
    partyList,
    PEAK_KEY,
    peakDps,
    percentileFigure,
    shownEntries,
    SLIDE_GAP_MS,
    SLIDE_MS,
    STEP_MS,
    stepLength,
    textOf,
  } = details.partyRules;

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

  details.party = Object.freeze({
    call,
    countUp,
    createPartySection,
    listFor,
    localIdOf,
    lucideIcon,
    make,
    say,
    stateOf,
  });
})();
