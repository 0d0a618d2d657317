// The meter's row list on the page: one element per row id, drawn at the next display frame.
// Everything it decides comes from the rows' rules (rowRules.js); here the decisions are written
// to the document. Publishes window.meterRows: the rules and createMeterUI.
(function () {
  'use strict';

  const ky = window.ky;
  const { finite, numberOr, fill, element } = ky.lib;
  const isObject = ky.lib.isPlainObject;
  const rowRules = ky.rowRules;
  const { say, partyStatText, METRICS, getMetricForRow, figureOptions, arrangeRows, contribution, barWidth, barGlides, columnWidths, rowLabel, isWideScript, classIcon, textureOffset, viewsToPrune, glideToReuse, parseView, badgeSlot, badgeEntranceDue, badgeEntrance, shakeFrames, BURST_EVERY_MS, BURST_MARK_MS, burstAllowed, burstLetters, stackHead } = rowRules;

  // Each view remembers what it wrote, so that an unchanged value touches nothing.

  const MAX_VIEWS = 32;
  const MOVE_MS = 260;
  const MOVE_EASING = 'cubic-bezier(0.2, 0.8, 0.2, 1)';
  const RIPPLE_MS = 950;

  // Asked on every drawing: the query is made once and answers as the setting changes.
  let reducedMotionQuery = null;
  function prefersReducedMotion() {
    try {
      if (reducedMotionQuery === null && typeof window.matchMedia === 'function') reducedMotionQuery = window.matchMedia('(prefers-reduced-motion: reduce)');
      return reducedMotionQuery !== null && reducedMotionQuery.matches === true;
    } catch (_) {
      return false;
    }
  }

  // The indices of `positions` (entries of -1 never count) that form a longest increasing run:
  // the rows that may stay where they are while the others move around them.
  function steadyIndices(positions) {
    const tails = [];
    const before = new Array(positions.length).fill(-1);
    for (let i = 0; i < positions.length; i += 1) {
      if (positions[i] < 0) continue;
      let low = 0;
      let high = tails.length;
      while (low < high) {
        const mid = (low + high) >> 1;
        if (positions[tails[mid]] < positions[i]) low = mid + 1;
        else high = mid;
      }
      if (low > 0) before[i] = tails[low - 1];
      tails[low] = i;
    }
    const keep = new Set();
    for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = before[i]) keep.add(i);
    return keep;
  }

  function stackLines(error) {
    return stackHead(error);
  }

  /**
   * The row list on the meter's list element.
   * @param {HTMLElement} list the list element
   * @param {{userName?: function(): string, mainMetric?: function(): string,
   *   extraMetrics?: function(): string[], sortDir?: function(): string,
   *   pinMe?: function(): boolean, playerLimit?: function(): number,
   *   partyStat?: function(): string, classColor?: function(string): string,
   *   figures?: function(): {round: boolean, suffix: string},
   *   switches?: function(): {showRank: boolean, showDeaths: boolean, statColours: boolean},
   *   texts?: function(): object, locale?: function(): string,
   *   burstPage?: function(): {view: string, timerState: string},
   *   onHover?: function(object, HTMLElement, Event), onLeave?: function(object, HTMLElement, Event),
   *   onClick?: function(object, HTMLElement, Event),
   *   onDrawn?: function({sent: number, displayed: string[]}),
   *   report?: function(string, string)}} callbacks the controller's settings and handlers
   * @returns {{updateFromRows: function(object[]): void, onResetMeterUi: function(): void,
   *   getRowById: function(string): (object|null), invalidateRows: function(): void,
   *   displayedIds: function(): string[]}}
   */
  function createMeterUI(list, callbacks) {
    const cb = callbacks || {};
    const ask = (name, fallback, ...args) => {
      if (typeof cb[name] !== 'function') return fallback;
      const value = cb[name](...args);
      return value === undefined ? fallback : value;
    };
    const views = new Map();
    let shownIds = [];
    let pending = null;
    let frame = 0;
    let drawCount = 0;
    let widthsWritten = {};
    let hasRowsWritten = null;
    let statColoursWritten = null;
    let burstEnd = 0;

    function report(kind, text) {
      try {
        if (typeof cb.report === 'function') cb.report(kind, text);
      } catch (_) {
        // A failing report must not stop the drawing.
      }
    }

    // ---- one view ----

    // A figure that changes on every update keeps its text node: changing the node's
    // data costs the engine less than replacing the element's children.
    function setText(node, value) {
      const text = String(value);
      const only = node.firstChild;
      if (only !== null && only === node.lastChild && only.nodeType === 3) {
        if (only.data !== text) only.data = text;
      } else {
        node.textContent = text;
      }
    }

    function write(view, key, value, apply) {
      if (view.written[key] === value) return;
      view.written[key] = value;
      apply(value);
    }

    function makeView(id) {
      const root = element('div', 'item');
      root.dataset.id = id;
      root.hidden = true;
      root.style.setProperty('--texture-offset', -textureOffset(id) + 'px');
      const bar = element('div', 'bar');
      const fill = element('div', 'fill');
      bar.appendChild(fill);
      const rank = element('span', 'rank');
      const icon = element('img', 'classIcon');
      icon.alt = '';
      icon.hidden = true;
      icon.addEventListener('error', () => {
        icon.hidden = true;
      });
      const name = element('span', 'name');
      const crown = element('span', 'crown');
      crown.hidden = true;
      crown.setAttribute('aria-hidden', 'true');
      const tag = element('span', 'kyTag');
      tag.textContent = 'KY';
      tag.hidden = true;
      const party = element('span', 'partyStat');
      party.hidden = true;
      const deaths = element('span', 'deaths');
      deaths.hidden = true;
      const spacer = element('span', 'spacer');
      const badge = element('span', 'parseBadge');
      badge.setAttribute('role', 'img');
      badge.hidden = true;
      const readout = element('span', 'readout');
      const main = element('span', 'figure dps');
      const extras = element('span', 'extras');
      const share = element('span', 'share');
      readout.append(main, extras, share);
      root.append(bar, rank, icon, name, crown, tag, party, deaths, spacer, badge, readout);
      const view = {
        id,
        root,
        fill,
        rank,
        icon,
        name,
        crown,
        tag,
        party,
        deaths,
        badge,
        main,
        extras,
        extraSpans: new Map(),
        share,
        written: {},
        row: null,
        drawnAt: 0,
        shownBefore: 0,
        glides: [],
        partyKey: null,
        partyText: '',
        iconJob: undefined,
        iconOf: undefined,
        fraction: null,
        badgeFight: null,
        badgeKey: null,
        badgeLook: null,
        label: '',
      };
      const handler = (name) => (event) => {
        if (view.row === null) return;
        try {
          if (typeof cb[name] === 'function') cb[name](view.row, root, event);
        } catch (error) {
          report('Meter row ' + name + ' failed', stackLines(error));
        }
      };
      root.addEventListener('mouseenter', handler('onHover'));
      root.addEventListener('mousemove', handler('onHover'));
      root.addEventListener('mouseleave', handler('onLeave'));
      root.addEventListener('click', handler('onClick'));
      root.addEventListener('animationend', (event) => {
        if (event.animationName === 'kyRowRipple') root.classList.remove('isEntering');
      });
      list.appendChild(root);
      views.set(id, view);
      return view;
    }

    // The two most frequent writes, without a callback: they run for every row on every update.
    function toggle(view, key, node, className, on) {
      const value = !!on;
      if (view.written[key] === value) return;
      view.written[key] = value;
      node.classList.toggle(className, value);
    }

    function show(view, key, node, on) {
      const value = !!on;
      if (view.written[key] === value) return;
      view.written[key] = value;
      node.hidden = !value;
    }

    function drawBadge(view, row, reducedMotion) {
      const slot = badgeSlot(row);
      show(view, 'badge.shown', view.badge, slot !== 'none');
      toggle(view, 'badge.slot', view.badge, 'isSlot', slot === 'slot');
      if (slot !== 'badge') {
        write(view, 'badge.text', '', (value) => {
          view.badge.textContent = value;
        });
        write(view, 'badge.label', '', () => view.badge.removeAttribute('aria-label'));
        return;
      }
      // The badge's texts are worked out again only when its parse or the language changed.
      const lookKey = String(ask('locale', '')) + '|' + JSON.stringify(row.parse === undefined ? null : row.parse);
      if (view.badgeKey !== lookKey) {
        view.badgeKey = lookKey;
        view.badgeLook = parseView(row.parse, ask('texts', null));
      }
      const look = view.badgeLook;
      write(view, 'badge.text', look.text, (value) => {
        view.badge.textContent = value;
      });
      write(view, 'badge.color', look.color, (value) => view.badge.style.setProperty('--tier', value));
      write(view, 'badge.label', look.label, (value) => view.badge.setAttribute('aria-label', value));
      toggle(view, 'badge.dim', view.badge, 'isDim', look.dim);
      toggle(view, 'badge.gold', view.badge, 'isGold', look.gold);
      toggle(view, 'badge.unranked', view.badge, 'isUnranked', !look.ranked);
      if (view.badgeFight === row.parseFight) return;
      const due = badgeEntranceDue(row, view.badgeFight, reducedMotion);
      view.badgeFight = row.parseFight;
      if (due && look.ranked) playEntrance(view, row, look);
    }

    // The animation started, or null where the engine has none.
    function animate(node, frames, options) {
      if (typeof node.animate !== 'function') return null;
      try {
        return node.animate(frames, options);
      } catch (_) {
        // An engine without element animation simply shows the badge (or the row) in place.
        return null;
      }
    }

    function playEntrance(view, row, look) {
      const plan = badgeEntrance(row, look.pct);
      const start = plan.delay;
      const top = row.parseTop === true;
      animate(
        view.badge,
        [
          { offset: 0, opacity: 0, transform: 'translateY(' + -plan.drop + 'px) scale(' + plan.scale + ')' },
          { offset: top ? 0.62 : 0.7, opacity: 1, transform: 'translateY(0) scale(' + (top ? 0.86 : 0.94) + ')' },
          { offset: 0.85, opacity: 1, transform: 'translateY(' + (top ? -2 : -1) + 'px) scale(1.04)' },
          { offset: 1, opacity: 1, transform: 'none' },
        ],
        { duration: plan.duration, delay: start, easing: top ? 'cubic-bezier(0.5, 0, 0.75, 0)' : 'ease-out', fill: 'backwards' }
      );
      if (plan.shake) {
        animate(
          view.root,
          shakeFrames(plan.shake.strength).map((f) => ({ offset: f.offset, transform: 'translate(' + f.x + 'px, ' + f.y + 'px)' })),
          { duration: plan.shake.duration, delay: start + plan.shake.at, easing: 'ease-out' }
        );
      }
      if (plan.ring) {
        const ring = element('span', 'parseRing');
        ring.style.setProperty('--tier', look.color);
        view.badge.appendChild(ring);
        const done = () => ring.remove();
        const run = animate(
          ring,
          [
            { opacity: 0.9, transform: 'translate(-50%, -50%) scale(' + plan.ring.from + ')' },
            { opacity: 0, transform: 'translate(-50%, -50%) scale(' + plan.ring.to + ')' },
          ],
          { duration: plan.ring.duration, delay: start + plan.ring.at, easing: 'ease-out', fill: 'both' }
        );
        if (run) {
          run.onfinish = done;
          run.oncancel = done;
        } else {
          done();
        }
      }
      if (plan.glow) {
        animate(
          view.badge,
          [
            { offset: 0, boxShadow: '0 0 0 0 transparent' },
            { offset: 0.15, boxShadow: '0 0 10px 2px ' + look.color },
            { offset: 1, boxShadow: '0 0 0 0 transparent' },
          ],
          { duration: plan.glow.duration, delay: start + plan.glow.at, easing: 'ease-out', composite: 'add' }
        );
      }
      if (plan.light) {
        animate(
          view.root,
          [
            { boxShadow: 'inset 0 0 0 1px rgba(255,255,255,.75)', filter: 'brightness(1.25)' },
            { boxShadow: 'inset 0 0 0 1px rgba(255,255,255,0)', filter: 'brightness(1)' },
          ],
          { duration: plan.light.duration, delay: start + plan.light.at, easing: 'ease-out' }
        );
      }
    }

    const EXTRA_KEYS = Object.freeze(Object.fromEntries(METRICS.map((metric) => [metric, 'extra.' + metric])));

    function drawFigures(view, figures) {
      const main = figures.main;
      write(view, 'main.metric', main.metric, (value) => {
        view.main.dataset.metric = value;
      });
      write(view, 'main.text', main.text, (value) => {
        setText(view.main, value);
      });
      const wanted = figures.extras.map((figure) => figure.metric).join(',');
      write(view, 'extras.list', wanted, () => {
        const spans = [];
        for (const figure of figures.extras) {
          let span = view.extraSpans.get(figure.metric);
          if (!span) {
            span = element('span', 'figure extra');
            span.dataset.metric = figure.metric;
            view.extraSpans.set(figure.metric, span);
          }
          spans.push(span);
        }
        view.extras.replaceChildren(...spans);
      });
      for (const figure of figures.extras) {
        const key = EXTRA_KEYS[figure.metric];
        if (view.written[key] === figure.text) continue;
        view.written[key] = figure.text;
        setText(view.extraSpans.get(figure.metric), figure.text);
      }
    }

    function drawRow(view, entry, index, context) {
      const row = entry.row;
      const root = view.root;
      view.row = row;
      view.drawnAt = drawCount;
      write(view, 'index', index, (value) => root.style.setProperty('--row-index', String(value)));
      toggle(view, 'isUser', root, 'isUser', row.isUser === true);
      toggle(view, 'isOthers', root, 'isOthers', row.isOthers === true);
      toggle(view, 'isIdentifying', root, 'isIdentifying', row.isIdentifying === true);
      const label = rowLabel(row, context.texts);
      view.label = label;
      write(view, 'name', label, (value) => {
        view.name.textContent = value;
        view.name.classList.remove('isBursting');
      });
      toggle(view, 'isWide', root, 'isWide', isWideScript(label));
      toggle(view, 'isSupporter', root, 'isSupporter', row.isSupporter === true);
      show(view, 'crown', view.crown, row.isSupporter === true);
      show(view, 'tag', view.tag, row.usesKyrdane === true && row.isUser !== true);
      write(view, 'tag.title', context.tagTitle, (value) => {
        view.tag.title = value;
      });
      const partyKey = context.partyChoice + '|' + context.locale + '|' + numberOr(row.combatPower, 0) + '|' + numberOr(row.gearScore, 0);
      if (view.partyKey !== partyKey) {
        view.partyKey = partyKey;
        view.partyText = context.partyChoice === null ? '' : partyStatText(row, context.partyChoice, context.locale);
      }
      const partyText = view.partyText;
      write(view, 'party', partyText, (value) => {
        setText(view.party, value);
      });
      show(view, 'party.shown', view.party, partyText !== '');
      const deaths = finite(row.deaths) ? row.deaths : 0;
      show(view, 'deaths.shown', view.deaths, context.showDeaths && deaths > 0);
      if (deaths > 0) {
        const title = say(context.texts, 'meter.deaths', { count: deaths });
        write(view, 'deaths', deaths + '\n' + title, () => {
          view.deaths.textContent = String(deaths);
          view.deaths.title = title;
        });
      }
      write(view, 'rank', entry.rank, (value) => {
        setText(view.rank, value);
      });
      toggle(view, 'rank.first', view.rank, 'isFirst', entry.rank === 1);
      show(view, 'rank.shown', view.rank, context.showRank);
      drawBadge(view, row, context.reducedMotion);
      const colour = ask('classColor', '', row.job);
      write(view, 'classColor', colour, (value) => {
        if (value) root.style.setProperty('--class-color', value);
        else root.style.removeProperty('--class-color');
      });
      if (view.iconJob !== row.job || view.iconOf === undefined) {
        view.iconJob = row.job;
        view.iconOf = classIcon(row.job);
      }
      const icon = view.iconOf;
      write(view, 'icon', icon, (value) => {
        if (value) view.icon.src = value;
        else view.icon.removeAttribute('src');
        view.icon.hidden = value === '';
      });

      const figures = getMetricForRow(row, context.metric, context.extras, context.figureOptions);
      drawFigures(view, figures);
      const share = contribution(row.totalDamage, context.visibleTotal);
      write(view, 'share', share.text, (value) => {
        setText(view.share, value);
      });
      toggle(view, 'isWarning', root, 'isWarning', share.mark === 'warning');
      toggle(view, 'isError', root, 'isError', share.mark === 'error');

      const bar = barWidth(entry.value, context.topValue);
      const glide = view.fraction !== null && barGlides(view.fraction, bar.fraction);
      write(view, 'width', bar.width, (value) => {
        view.fill.classList.toggle('noGlide', !glide);
        view.fill.style.width = value;
      });
      view.fraction = bar.fraction;
      return [figures.main].concat(figures.extras);
    }

    // ---- the list ----

    // Where each row on screen stands in the list's layout (offsetTop, offsetHeight), read in
    // the first task after a drawn frame, when the layout is already done: the next drawing that
    // reorders the rows takes their glide from these places instead of laying the page out
    // twice within its frame.
    let places = new Map();
    let placesTimer = 0;

    function measurePlaces() {
      placesTimer = 0;
      const next = new Map();
      for (const id of shownIds) {
        const view = views.get(id);
        if (view && !view.root.hidden) next.set(view, { top: view.root.offsetTop, height: view.root.offsetHeight });
      }
      places = next;
    }

    function measurePlacesAfterFrame() {
      if (placesTimer) return;
      placesTimer = window.setTimeout(measurePlaces, 0);
    }

    // The rows' places in the new order, laid out as the list stacks them: from where the first
    // row stood, each row's height and the spacing seen between the rows before.
    function placesAfter(ordered) {
      const before = shownIds.map((id) => places.get(views.get(id))).filter((place) => place !== undefined);
      if (before.length === 0) return new Map();
      let gap = 0;
      if (before.length > 1) gap = Math.max(0, before[1].top - before[0].top - before[0].height);
      const usual = before[0].height;
      const after = new Map();
      let top = before[0].top;
      for (const view of ordered) {
        after.set(view, top);
        const place = places.get(view);
        top += (place ? place.height : usual) + gap;
      }
      return after;
    }

    // Where the rows on screen stand before a drawing that reorders them, for their glide.
    function placesBefore(ids, reducedMotion) {
      const before = new Map();
      const same = ids.length === shownIds.length && ids.every((id, i) => id === shownIds[i]);
      if (same || reducedMotion || shownIds.length === 0) return before;
      const staying = new Set(ids);
      for (const id of shownIds) {
        const view = views.get(id);
        const place = view ? places.get(view) : undefined;
        if (place && staying.has(id)) before.set(view, place.top);
      }
      return before;
    }

    function placeRows(ordered, before) {
      const ids = ordered.map((view) => view.id);
      const same = ids.length === shownIds.length && ids.every((id, i) => id === shownIds[i]);
      const after = before.size > 0 ? placesAfter(ordered) : new Map();
      if (!same) {
        const wasShown = new Set(shownIds);
        const children = Array.from(list.children);
        const at = new Map(children.map((child, index) => [child, index]));
        const keep = steadyIndices(ordered.map((view) => (wasShown.has(view.id) && at.has(view.root) ? at.get(view.root) : -1)));
        for (let i = ordered.length - 1; i >= 0; i -= 1) {
          if (keep.has(i)) continue;
          const next = i + 1 < ordered.length ? ordered[i + 1].root : null;
          if (ordered[i].root.nextSibling !== next) list.insertBefore(ordered[i].root, next);
        }
        shownIds = ids;
      }
      for (const view of ordered) if (view.root.hidden) view.root.hidden = false;
      for (const [view, top] of before) {
        const moved = top - after.get(view);
        if (!finite(moved) || Math.abs(moved) < 1) continue;
        glide(view, moved);
      }
    }

    // A move glides the row from where it stood. Each row keeps its few glide animations and
    // starts them again: a new animation per move would leave the engine thousands of used ones
    // to free over a fight whose ranks keep changing.
    const GLIDES_PER_ROW = 3;
    function glide(view, moved) {
      const frames = [{ transform: 'translateY(' + moved + 'px)' }, { transform: 'translateY(0)' }];
      const glides = view.glides;
      const index = glideToReuse(glides, GLIDES_PER_ROW);
      if (index < 0) {
        const run = animate(view.root, frames, { duration: MOVE_MS, easing: MOVE_EASING, composite: 'add' });
        if (run) glides.push(run);
        return;
      }
      try {
        const run = glides[index];
        run.effect.setKeyframes(frames);
        run.currentTime = 0;
        run.play();
      } catch (_) {
        // The row moves without its glide.
      }
    }

    function writeWidths(widths) {
      for (const metric of METRICS) {
        const value = widths[metric] ? widths[metric] + 'ch' : '';
        if ((widthsWritten[metric] || '') === value) continue;
        widthsWritten[metric] = value;
        if (value) list.style.setProperty('--col-' + metric, value);
        else list.style.removeProperty('--col-' + metric);
      }
    }

    function prune() {
      if (views.size <= MAX_VIEWS) return;
      const onScreen = new Set(shownIds);
      const ids = viewsToPrune(
        Array.from(views.values()).map((view) => ({ id: view.id, onScreen: onScreen.has(view.id), drawnAt: view.drawnAt })),
        MAX_VIEWS
      );
      for (const id of ids) {
        const view = views.get(id);
        if (view) view.root.remove();
        views.delete(id);
      }
    }

    function draw(rows) {
      drawCount += 1;
      const userName = String(ask('userName', '') || '').trim();
      const marked = (Array.isArray(rows) ? rows : []).filter(isObject).map((row) =>
        row.isUser !== true && userName !== '' && row.isOthers !== true && row.name === userName ? Object.assign({}, row, { isUser: true }) : row
      );
      const metric = ask('mainMetric', 'dps');
      const figureOptions = ask('figures', { round: true, suffix: say(null, 'meter.dpsSuffix') });
      const arranged = arrangeRows(marked, {
        metric,
        sortDir: ask('sortDir', 'desc'),
        limit: ask('playerLimit', 10),
        pinMe: ask('pinMe', false) === true,
        figures: figureOptions,
      });
      const switches = ask('switches', {}) || {};
      const reducedMotion = prefersReducedMotion();
      const texts = ask('texts', null);
      const partyChoice = ask('partyStat', 'combatPower');
      const context = {
        metric,
        extras: ask('extraMetrics', []),
        figureOptions,
        texts,
        locale: ask('locale', ''),
        partyChoice: typeof partyChoice === 'string' ? partyChoice : 'combatPower',
        showRank: switches.showRank !== false,
        showDeaths: switches.showDeaths === true,
        reducedMotion,
        topValue: arranged.topValue,
        visibleTotal: arranged.visibleTotal,
        tagTitle: say(texts, 'meter.kyrdaneUser'),
      };
      const before = placesBefore(
        arranged.displayed.map((entry) => String(entry.row.id)),
        reducedMotion
      );
      const ordered = [];
      const figuresByRow = [];
      const entering = [];
      // Marks instead of sets: this runs on every update.
      for (const id of shownIds) {
        const view = views.get(id);
        if (view) view.shownBefore = drawCount;
      }
      arranged.displayed.forEach((entry, index) => {
        const id = String(entry.row.id);
        const view = views.get(id) || makeView(id);
        figuresByRow.push(drawRow(view, entry, index, context));
        ordered.push(view);
        if (view.shownBefore !== drawCount) entering.push(view);
      });
      for (const view of views.values()) {
        if (view.drawnAt !== drawCount && !view.root.hidden) view.root.hidden = true;
      }
      placeRows(ordered, before);
      if (!reducedMotion) {
        for (const view of entering) {
          view.root.classList.remove('isEntering');
          view.root.classList.add('isEntering');
        }
      }
      writeWidths(columnWidths(figuresByRow));
      const hasRows = ordered.length > 0;
      if (hasRowsWritten !== hasRows) {
        hasRowsWritten = hasRows;
        list.classList.toggle('hasRows', hasRows);
      }
      const statColours = switches.statColours !== false;
      if (statColoursWritten !== statColours) {
        statColoursWritten = statColours;
        list.classList.toggle('statColours', statColours);
      }
      prune();
      measurePlacesAfterFrame();
      return { sent: marked.length, displayed: shownIds.slice() };
    }

    function runFrame() {
      frame = 0;
      const rows = pending;
      pending = null;
      if (rows === null) return;
      let drawn = null;
      try {
        drawn = draw(rows);
      } catch (error) {
        report('Meter rows failed to draw', stackLines(error));
        return;
      }
      keepBurstTimer();
      try {
        if (typeof cb.onDrawn === 'function') cb.onDrawn(drawn);
      } catch (error) {
        report('Meter rows failed to draw', stackLines(error));
      }
    }

    function updateFromRows(rows) {
      pending = Array.isArray(rows) ? rows : [];
      if (frame) return;
      frame = window.requestAnimationFrame(runFrame);
    }

    function onResetMeterUi() {
      if (frame) window.cancelAnimationFrame(frame);
      frame = 0;
      pending = null;
      for (const view of views.values()) view.root.remove();
      views.clear();
      places = new Map();
      shownIds = [];
      keepBurstTimer();
      writeWidths({});
      widthsWritten = {};
      if (hasRowsWritten !== false) {
        hasRowsWritten = false;
        list.classList.remove('hasRows');
      }
    }

    function getRowById(id) {
      const view = views.get(String(id));
      return view && shownIds.includes(view.id) ? view.row : null;
    }

    function invalidateRows() {
      for (const view of views.values()) {
        delete view.written.party;
        delete view.written['party.shown'];
      }
    }

    // ---- the supporters' burst ----

    function burst() {
      if (performance.now() < burstEnd) return;
      const page = Object.assign({}, ask('burstPage', {}), {
        reducedMotion: prefersReducedMotion(),
        hidden: document.hidden === true,
      });
      if (!burstAllowed(page)) return;
      const split = [];
      for (const id of shownIds) {
        const view = views.get(id);
        if (!view || !view.row || view.row.isSupporter !== true || view.crown.hidden) continue;
        const name = view.name;
        if (name.childElementCount !== 0 || name.textContent !== view.label) continue;
        const letters = burstLetters(view.label);
        if (letters === null) continue;
        const distance = view.crown.offsetLeft - name.offsetLeft;
        name.style.setProperty('--crown-distance', Math.max(0, distance) + 'px');
        name.replaceChildren(
          ...letters.map((letter) => {
            const span = element('span', 'burstLetter');
            span.textContent = letter.char;
            span.style.setProperty('--burst-delay', letter.delay.toFixed(2) + 's');
            return span;
          })
        );
        name.classList.add('isBursting');
        split.push({ name, text: view.label });
      }
      if (split.length === 0) return;
      const root = document.documentElement;
      root.classList.add('supporterBurst');
      burstEnd = performance.now() + BURST_MARK_MS;
      window.setTimeout(() => {
        root.classList.remove('supporterBurst');
        for (const { name, text } of split) {
          if (name.textContent !== text) continue;
          name.textContent = text;
          name.classList.remove('isBursting');
        }
      }, BURST_MARK_MS);
    }

    // The burst's timer runs only while a supporter's row is shown: a meter without one keeps none.
    let burstTimer = 0;
    function keepBurstTimer() {
      const wanted = shownIds.some((id) => {
        const view = views.get(id);
        return !!view && !!view.row && view.row.isSupporter === true;
      });
      if (wanted && !burstTimer) {
        burstTimer = window.setInterval(() => {
          try {
            burst();
          } catch (error) {
            report('Meter burst failed', stackLines(error));
          }
        }, BURST_EVERY_MS);
      } else if (!wanted && burstTimer) {
        window.clearInterval(burstTimer);
        burstTimer = 0;
      }
    }

    return {
      updateFromRows,
      onResetMeterUi,
      getRowById,
      invalidateRows,
      displayedIds: () => shownIds.slice(),
    };
  }

  window.meterRows = Object.freeze(Object.assign({}, rowRules, { createMeterUI }));
})();
