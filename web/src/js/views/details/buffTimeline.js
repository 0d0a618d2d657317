// The Details view's Buffs section: one row per buff on the chosen player and per debuff on
// the target, drawn as bars over the fight's timeline. Its rules are in buffRules.js; the
// published window.buffTimeline carries them beside the section's maker.
(function () {
  'use strict';

  const { isPlainObject: isObject, numberOr } = window.ky.lib;
  const rules = window.ky.details.buffRules;
  const { barColour, barsOf, barTooltip, buffName, buildRows, casterOf, finiteId, ICON_TABLE, KEPT_ICONS, OPTIONS_KEY, pageText, readIconTable, readOptions, sameData, tooltipPlace, uptimeText } = rules;

  // ---------------------------------------------------------------------------------------------
  // The section on the page.

  // Folded groups by their name, for as long as the window lives.
  const foldedGroups = new Set();

  function readStoredOptions() {
    try {
      return readOptions(window.localStorage ? window.localStorage.getItem(OPTIONS_KEY) : null);
    } catch (error) {
      return readOptions(null);
    }
  }

  function storeOptions(options) {
    try {
      if (window.localStorage) window.localStorage.setItem(OPTIONS_KEY, JSON.stringify(options));
    } catch (error) {
      // Page storage refused: the choice lasts for this page.
    }
  }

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

  function classLabel(job) {
    const i18n = window.i18n;
    if (!job) return '';
    try {
      return i18n && typeof i18n.getClassName === 'function' ? String(i18n.getClassName(job)) : String(job);
    } catch (error) {
      return String(job);
    }
  }

  async function fetchIconTable() {
    try {
      if (typeof window.fetch === 'function') {
        const response = await window.fetch(ICON_TABLE);
        if (response && response.ok) {
          const table = readIconTable(await response.text());
          if (table) return table;
        }
      }
    } catch (error) {
      // The bridge's resource read answers instead.
    }
    try {
      const bridge = window.hostBridge;
      if (bridge && typeof bridge.readResource === 'function') return readIconTable(bridge.readResource('/' + ICON_TABLE));
    } catch (error) {
      // No table: every buff is shown, with its skill's icon or a dot.
    }
    return null;
  }

  /**
   * A tooltip that follows the pointer over elements that carry lines.
   * @param {Document} doc
   * @param {Element} root the elements' container
   * @returns {{set: function(Element, function(): string[]), hide: function()}}
   */
  function attachTooltip(doc, root) {
    const lines = new WeakMap();
    let tip = null;
    const hide = () => {
      if (tip) tip.hidden = true;
    };
    root.addEventListener('pointermove', (event) => {
      let element = event.target;
      while (element && element !== root && !lines.has(element)) element = element.parentElement;
      if (!element || !lines.has(element)) {
        hide();
        return;
      }
      if (!tip) {
        tip = doc.createElement('div');
        tip.className = 'ftlBuffTip';
        doc.body.appendChild(tip);
      }
      tip.replaceChildren(
        ...lines.get(element)().map((line) => {
          const row = doc.createElement('div');
          row.textContent = line;
          return row;
        })
      );
      tip.hidden = false;
      const view = doc.defaultView || window;
      const place = tooltipPlace(event.clientX, event.clientY, tip.offsetWidth, tip.offsetHeight, view.innerWidth, view.innerHeight);
      tip.style.left = place.left + 'px';
      tip.style.top = place.top + 'px';
    });
    root.addEventListener('pointerleave', hide);
    return { set: (element, make) => lines.set(element, make), hide };
  }

  /**
   * Makes the Buffs section.
   * @param {Element} timeline the timeline element, whose --ftl-from and --ftl-zoom the bars follow
   * @param {function(number): ?{name: string, class: string, colour: string}} describeActor an
   *   actor of the fight; null for anyone else
   * @returns {{element: Element, toolbar: Element, setData: function(?object), clear: function(),
   *   redraw: function()}} setData takes {tracks, durationMs, targetId, targetName, playerId,
   *   actorIds, older, loading}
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
    const root = make('div', 'ftlBuffSection');
    const toolbar = make('div', 'ftlBuffToolbar');
    const tooltip = attachTooltip(doc, root);
    const keptIcons = new Map();
    let data = null;
    let options = readStoredOptions();
    let table = null;
    let tableAsked = false;
    let names = null;
    let namesAsked = null;

    // The toolbar: who cast it, the order, and whether passives show.
    const chips = [];
    const chip = (label, pressed, choose) => {
      const button = make('button', 'ftlBuffChip');
      button.type = 'button';
      button.addEventListener('click', () => {
        choose();
        storeOptions(options);
        draw();
      });
      chips.push({ button, label, pressed });
      return button;
    };
    const group = (label, buttons) => {
      const box = make('span', 'ftlBuffChipGroup');
      box.setAttribute('role', 'group');
      const title = make('span', 'ftlBuffChipTitle');
      box.append(title, ...buttons);
      chips.push({ title, box, label });
      return box;
    };
    toolbar.append(
      group('details.buffs.toolbar.caster', ['all', 'party', 'self'].map((caster) => chip('details.buffs.toolbar.' + caster, () => options.caster === caster, () => (options.caster = caster)))),
      group('details.buffs.toolbar.sort', ['uptime', 'first'].map((sort) => chip('details.buffs.toolbar.' + sort, () => options.sort === sort, () => (options.sort = sort)))),
      chip('details.buffs.toolbar.passives', () => !options.hidePassives, () => (options.hidePassives = !options.hidePassives))
    );
    function drawToolbar() {
      for (const entry of chips) {
        const text = pageText(entry.label);
        if (entry.button) {
          entry.button.textContent = text;
          entry.button.setAttribute('aria-pressed', entry.pressed() ? 'true' : 'false');
        } else {
          entry.title.textContent = text;
          entry.box.setAttribute('aria-label', text);
        }
      }
    }

    function askNames() {
      const i18n = window.i18n;
      const language = i18n && typeof i18n.getLanguage === 'function' ? i18n.getLanguage() : '';
      if (namesAsked === language || !i18n || typeof i18n.loadAbnormalNames !== 'function') return;
      namesAsked = language;
      Promise.resolve()
        .then(() => i18n.loadAbnormalNames())
        .then(
          (loaded) => {
            if (namesAsked !== language) return;
            names = isObject(loaded) ? { names: loaded.names, native: loaded.native === true } : null;
            draw();
          },
          () => {}
        );
    }

    function askTable() {
      if (tableAsked) return;
      tableAsked = true;
      fetchIconTable().then((loaded) => {
        table = loaded ? Object.assign(loaded, { loaded: true }) : { icons: new Map(), hidden: new Set(), loaded: false };
        draw();
      });
    }

    function iconElement(iconName, skill) {
      const icons = window.skillIcons;
      let candidates = [];
      try {
        if (icons && typeof icons.getAbnormalIconCandidates === 'function') candidates = icons.getAbnormalIconCandidates(iconName, skill);
      } catch (error) {
        candidates = [];
      }
      if (!Array.isArray(candidates) || candidates.length === 0 || typeof icons.applyIconToImage !== 'function') return make('span', 'ftlBuffDot');
      const image = make('img', 'ftlBuffIcon');
      image.alt = '';
      image.decoding = 'async';
      image.onerror = () => {
        if (typeof icons.handleImgError === 'function') icons.handleImgError(image);
      };
      try {
        icons.applyIconToImage(image, { code: skill, candidates });
      } catch (error) {
        return make('span', 'ftlBuffDot');
      }
      return image;
    }

    // Icons are kept between draws; a second row with the same icon gets its own copy.
    function iconOf(row, used) {
      const iconName = table ? table.icons.get(row.id) || '' : '';
      const key = iconName + '|' + row.skill + '|' + (table && table.loaded ? 1 : 0);
      const kept = keptIcons.get(key);
      if (kept && !used.has(key)) {
        used.add(key);
        return kept;
      }
      const made = iconElement(iconName, row.skill);
      if (!kept) {
        if (keptIcons.size >= KEPT_ICONS) keptIcons.clear();
        keptIcons.set(key, made);
        used.add(key);
      }
      return made;
    }

    function note(text) {
      root.append(make('div', 'ftlBuffNote', text));
    }

    function groupElement(name, count, build) {
      const box = make('div', 'ftlBuffGroup');
      const head = make('div', 'ftlBuffGroupHead');
      head.setAttribute('role', 'button');
      head.tabIndex = 0;
      head.append(make('span', 'ftlBuffChevron', '▾'), make('span', 'ftlBuffGroupName', name), make('span', 'ftlBuffGroupCount', String(count)));
      const body = make('div', 'ftlBuffGroupBody');
      const folded = foldedGroups.has(name);
      box.classList.toggle('isFolded', folded);
      head.setAttribute('aria-expanded', folded ? 'false' : 'true');
      body.hidden = folded;
      const toggle = () => {
        if (foldedGroups.has(name)) foldedGroups.delete(name);
        else foldedGroups.add(name);
        const now = foldedGroups.has(name);
        box.classList.toggle('isFolded', now);
        head.setAttribute('aria-expanded', now ? 'false' : 'true');
        body.hidden = now;
      };
      head.addEventListener('click', toggle);
      head.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          toggle();
        }
      });
      build(body);
      box.append(head, body);
      return box;
    }

    function rowElement(row, fight, lengthMs, used) {
      const caster = casterOf(row.by, fight);
      const colour = barColour(caster, row.by, fight.playerId);
      const element = make('div', 'ftlBuffRow ' + (colour.kind === 'class' ? 'byClass' : 'by-' + colour.kind));
      if (colour.colour) element.style.setProperty('--buff-colour', colour.colour);
      const label = make('div', 'ftlBuffLabel');
      label.append(iconOf(row, used), make('span', 'ftlBuffName', row.name));
      if (row.summon) label.append(make('span', 'ftlBuffTag', pageText('details.buffs.summon')));
      const lane = make('div', 'ftlBuffLane');
      for (const bar of barsOf(row.segments, lengthMs)) {
        const mark = make('div', 'ftlBuffBar', bar.label);
        mark.style.setProperty('--mark-at', String(bar.left));
        mark.style.setProperty('--mark-span', String(bar.width));
        mark.style.opacity = String(bar.opacity);
        tooltip.set(mark, () => barTooltip(row, bar.segment, Object.assign({}, caster, { className: classLabel(caster.className) })));
        lane.append(mark);
      }
      element.append(label, lane, make('div', 'ftlBuffUptime', uptimeText(row.up, lengthMs)));
      return element;
    }

    function draw() {
      tooltip.hide();
      drawToolbar();
      root.replaceChildren();
      if (!isObject(data)) return;
      if (data.older === true) return note(pageText('details.buffs.older'));
      const tracks = Array.isArray(data.tracks) ? data.tracks : [];
      const lengthMs = numberOr(data.durationMs, 0);
      if (data.loading === true && tracks.length === 0) return note(pageText('details.buffs.loading'));
      if (tracks.length === 0 || !(lengthMs > 0)) return note(pageText('details.buffs.none'));
      askNames();
      askTable();
      const targetId = finiteId(data.targetId);
      const playerId = finiteId(data.playerId);
      const lookups = { names: names ? names.names : null, native: names ? names.native : false, skillName: skillNameOf };
      const rows = buildRows({
        tracks,
        hidden: table ? table.hidden : null,
        options,
        playerId,
        targetId,
        actorIds: data.actorIds,
        nameOf: (track) => buffName(track, lookups),
        lengthMs,
      });
      const fight = { targetId, targetName: typeof data.targetName === 'string' ? data.targetName : '', describe, playerId };
      const used = new Set();
      const fill = (list) => (body) => {
        if (list.length === 0) body.append(make('div', 'ftlBuffEmpty', pageText('details.buffs.noneFiltered')));
        for (const row of list) body.append(rowElement(row, fight, lengthMs, used));
      };
      if (playerId === null) {
        note(pageText('details.buffs.selectPlayer'));
      } else {
        const player = describe(playerId);
        const name = isObject(player) && typeof player.name === 'string' && player.name !== '' ? player.name : '#' + playerId;
        root.append(
          groupElement(name, rows.player.length, (body) => {
            fill(rows.player)(body);
            if (rows.passives.length > 0) {
              const line = make('div', 'ftlBuffPassives');
              line.append(make('span', 'ftlBuffPassivesTitle', pageText('details.buffs.passives')), make('span', 'ftlBuffPassivesNames', rows.passives.join(', ')));
              body.append(line);
            }
          })
        );
      }
      root.append(groupElement(pageText('details.buffs.onTarget'), rows.target.length, fill(rows.target)));
    }

    const i18n = window.i18n;
    if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => draw());
    drawToolbar();

    return {
      element: root,
      toolbar,
      setData(next) {
        const given = isObject(next) ? next : null;
        if (given !== null && sameData(data, given)) return;
        data = given;
        draw();
      },
      clear() {
        data = null;
        draw();
      },
      redraw: draw,
    };
  }

  // The section's rules ride on its published object beside its maker.
  window.buffTimeline = Object.freeze(Object.assign({}, rules, { attachTooltip, create }));
})();
