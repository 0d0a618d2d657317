// The meter's hover card on the page: the card beside a hovered row, its skills and percentile,
// where it stands, and the watches that close it. A row's click and its other actions are
// rowActionsPanel.js.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { finite, positive, isPlainObject, textOf, text } = lib;
  const { cardNumber, hoverTargetContext, rowDetailsRequest, staggerCardSkills } = ky.meterRules;

  // ---- hover card and row actions ----

  const CARD_SKILLS = 5;
  const CARD_GAP_PX = 12;
  const CARD_MARGIN_PX = 8;
  const CARD_EDGE_PX = 16;
  const CARD_ROOM_MIN_PX = 32;
  const CARD_WIDTH_MAX_PX = 380;
  const CARD_WIDTH_MIN_PX = 200;
  const POINTER_CHECK_MS = 300;
  const IDLE_CHECK_MS = 500;
  const IDLE_CLOSE_MS = 4000;

  const { rowIdNumber } = ky.meterPanels.tools;

  // The rows of the last drawing by id, whether the row list keeps them in a Map or an object.
  function drawnRow(byId, id) {
    if (byId instanceof Map) return byId.get(String(id)) || byId.get(id) || null;
    if (isPlainObject(byId) && Object.prototype.hasOwnProperty.call(byId, String(id))) return byId[String(id)];
    return null;
  }

  // The row list hands the pointer event and the row's element; either may come first.
  function eventAndElement(first, second) {
    const isEvent = (value) => !!value && finite(value.clientX) && finite(value.clientY);
    const isElement = (value) => !!value && typeof value.getBoundingClientRect === 'function';
    return {
      event: isEvent(first) ? first : isEvent(second) ? second : null,
      element: isElement(first) ? first : isElement(second) ? second : null,
    };
  }

  const node = lib.element;

  function messageOf(error) {
    if (error && typeof error.message === 'string') return error.message;
    return error === undefined || error === null ? 'unknown error' : String(error);
  }

  function debugLine(line) {
    const bridge = window.hostBridge;
    if (bridge && typeof bridge.logToDebug === 'function') bridge.logToDebug(line);
  }

  const methods = {
    initHoverState() {
      this.hoverRowId = null;
      this.pinnedRowId = null;
      this.hoverDismissed = true;
      this.hoverPointer = null;
      this.hoverCache = new Map();
      this.hoverTokens = new Map();
      this.hoverPending = new Set();
      this.hoverInFlight = false;
      this.hoverQueued = null;
      this.hoverGeometryKey = '';
      this.hoverPointerTimer = null;
      this.hoverPointerAsking = false;
      this.hoverPointerReadable = true;
      this.hoverIdleTimer = null;
      this.hoverLastMoveAt = 0;
      this.hoverEl = null;
      this.hoverRowEl = null;
      this.hoverFrame = null;
      this.hoverLeaveFrame = null;
      this.hoverContextOf = { snapshot: undefined, context: '' };
      this.hoverSetUp = false;
    },

    /** Binds the card, the chat copy and the history buttons; the page's start calls it once. */
    setUpHoverCard() {
      if (this.hoverSetUp || !window.document) return;
      this.hoverSetUp = true;
      this.initHoverTooltip();
      const chat = window.document.querySelector('.chatCopyBtn');
      if (chat) chat.addEventListener('click', () => this.app.rowActions.copyChatLine(chat));
      const history = window.document.querySelector('.historyBtn');
      if (history) history.addEventListener('click', () => this.app.rowActions.openHistoryView());
    },

    initHoverTooltip() {
      const doc = window.document;
      this.hoverEl = doc.querySelector('.hoverDetailsTooltip');
      doc.addEventListener('pointermove', () => {
        this.hoverLastMoveAt = performance.now();
      }, { passive: true });
      // Leaving the page closes the card.
      doc.addEventListener('mouseout', (event) => {
        if (!event.relatedTarget && !this.hoverDismissed) this.hideHoverTooltip();
      });
    },

    onRowHover(row, event, rowEl) {
      const given = eventAndElement(event, rowEl);
      this.openHoverDetailsRow(row, given.event, given.element);
    },

    onRowLeave(row) {
      const id = rowIdNumber(row);
      if (id !== null && this.hoverRowId !== null && id !== this.hoverRowId) return;
      this.hoverRowId = null;
      if (this.hoverLeaveFrame !== null) return;
      this.hoverLeaveFrame = window.requestAnimationFrame(() => {
        this.hoverLeaveFrame = null;
        if (this.hoverRowId === null) this.hideHoverTooltip();
      });
    },

    onRowClick(row) {
      if (!isPlainObject(row) || row.isOthers === true) return Promise.resolve(false);
      this.hideHoverTooltip();
      const request = rowDetailsRequest(row, this.app.rowActions.getDefaultDetailsOpenOptions());
      return this.app.rowActions.openDetailsSurface(request, () => this.app.details.openDetailsInPlace(request));
    },

    openHoverDetailsRow(row, event, rowEl) {
      if (!isPlainObject(row) || row.isOthers === true) return;
      if (this.app.dragInProgress === true) return;
      if (finite(this.app.hoverSuppressedUntil) && performance.now() < this.app.hoverSuppressedUntil) return;
      if (this.pinnedRowId !== null && this.pinnedRowId !== undefined) return;
      const id = rowIdNumber(row);
      if (id === null) return;
      const moved = this.noteHoverPointer(event);
      this.hoverLastMoveAt = performance.now();
      const same = this.hoverRowId === id && this.hoverCardShown();
      this.hoverRowId = id;
      if (rowEl || !same) this.hoverRowEl = rowEl || null;
      this.hoverDismissed = false;
      if (same) {
        if (moved) this.scheduleHoverTooltipPosition();
        return;
      }
      this.closeDetailsPanel();
      this.applyHoverTooltip(row, {});
    },

    noteHoverPointer(event) {
      if (!event || !finite(event.clientX) || !finite(event.clientY)) return false;
      const before = this.hoverPointer;
      if (before && before.x === event.clientX && before.y === event.clientY) return false;
      this.hoverPointer = { x: event.clientX, y: event.clientY };
      return true;
    },

    hoverCardShown() {
      return !!this.hoverEl && !this.hoverEl.hidden && !this.hoverDismissed;
    },

    // Unpins the row and closes the Details panel inside the meter. A Details window keeps its
    // view: it follows its own requests and reopens all players by itself.
    closeDetailsPanel() {
      this.pinnedRowId = null;
      const ui = this.app.details.detailsUI;
      if (this.app.view === 'main' && ui && ui.isOpen()) ui.close({});
    },

    // The snapshot the rows on screen were read from (the card's figures belong to it), or null.
    shownSnapshot() {
      const rows = this.app.rows;
      return rows && isPlainObject(rows.readUpdate) ? rows.readUpdate : null;
    },

    currentHoverContext() {
      const snapshot = this.shownSnapshot();
      if (this.hoverContextOf.snapshot !== snapshot) this.hoverContextOf = { snapshot, context: hoverTargetContext(snapshot) };
      return this.hoverContextOf.context;
    },

    newestRow(id, fallback) {
      return drawnRow(this.app.rows.rowsById, id) || fallback;
    },

    applyHoverTooltip(row, options) {
      const o = isPlainObject(options) ? options : {};
      const id = rowIdNumber(row);
      if (id === null) return;
      const choice = this.app.header.metricChoice;
      if (isPlainObject(choice) && choice.main === 'stagger') {
        this.renderHoverTooltip(this.staggerTooltipDetails(row), row, this.hoverRowEl);
        return;
      }
      const snapshot = this.shownSnapshot();
      const cached = this.hoverCache.get(id);
      if (cached && cached.snapshot === snapshot) {
        this.renderHoverTooltip({ skills: cached.skills }, row, this.hoverRowEl);
        if (!o.forceRefresh) return;
      } else {
        if (cached) this.hoverCache.delete(id);
        if (!o.keepContent) this.renderHoverTooltip({ skills: [], note: 'loading' }, row, this.hoverRowEl);
      }
      if (this.hoverPending.has(id)) {
        const token = this.hoverTokens.get(id);
        if (token && token.snapshot === snapshot) return;
        this.hoverPending.delete(id);
        this.hoverTokens.delete(id);
      }
      // One request at a time across all rows: sweeping the list must not flood the core.
      if (this.hoverInFlight) {
        this.hoverQueued = { row, forceRefresh: o.forceRefresh === true };
        return;
      }
      this.requestHoverSkills(row, id, snapshot);
    },

    requestHoverSkills(row, id, snapshot) {
      const token = { snapshot, context: this.currentHoverContext() };
      this.hoverTokens.set(id, token);
      this.hoverPending.add(id);
      this.hoverInFlight = true;
      let asked;
      try {
        asked = Promise.resolve(this.app.rowActions.getDetails(row, { maxSkills: CARD_SKILLS, showSkillIcons: false, summaryOnly: true }));
      } catch (error) {
        asked = Promise.reject(error);
      }
      asked
        .then(
          (details) => this.hoverSkillsArrived(id, row, token, details),
          (error) => this.hoverSkillsFailed(id, row, token, error)
        )
        .catch((error) => console.error('[Kyrdane] hover card failed:', error))
        .then(() => this.hoverRequestEnded(row, id, token));
    },

    hoverAnswerCurrent(id, token) {
      return this.hoverTokens.get(id) === token && this.currentHoverContext() === token.context;
    },

    hoverSkillsArrived(id, row, token, details) {
      if (!this.hoverAnswerCurrent(id, token)) return;
      const skills = isPlainObject(details) && Array.isArray(details.skills) ? details.skills.slice(0, CARD_SKILLS) : [];
      this.hoverCache.set(id, { skills, snapshot: token.snapshot });
      if (this.hoverRowId === id && !this.hoverDismissed) this.renderHoverTooltip({ skills }, this.newestRow(id, row), this.hoverRowEl);
    },

    hoverSkillsFailed(id, row, token, error) {
      if (!this.hoverAnswerCurrent(id, token)) return;
      debugLine('Hover skill details failed: ' + messageOf(error));
      if (this.hoverRowId === id && !this.hoverDismissed) this.renderHoverTooltip({ skills: [], note: 'error' }, this.newestRow(id, row), this.hoverRowEl);
    },

    hoverRequestEnded(row, id, token) {
      if (this.hoverTokens.get(id) === token) this.hoverPending.delete(id);
      this.hoverInFlight = false;
      const queued = this.hoverQueued;
      this.hoverQueued = null;
      if (queued) {
        const queuedId = rowIdNumber(queued.row);
        if (queuedId === this.hoverRowId && !this.hoverDismissed) {
          this.applyHoverTooltip(this.newestRow(queuedId, queued.row), { forceRefresh: queued.forceRefresh, keepContent: true });
        }
        return;
      }
      if (this.hoverRowId === id && !this.hoverDismissed && this.currentHoverContext() !== token.context) {
        this.applyHoverTooltip(this.newestRow(id, row), { forceRefresh: true, keepContent: true });
      }
    },

    /**
     * The card's skills with stagger as the main metric, from the row itself.
     * @param {object} row a page row
     * @returns {{stagger: boolean, skills: object[]}}
     */
    staggerTooltipDetails(row) {
      const i18n = window.i18n;
      const name = i18n && typeof i18n.getSkillName === 'function' ? (code) => i18n.getSkillName(code, '') : null;
      const job = isPlainObject(row) ? textOf(row.job) : '';
      const skills = staggerCardSkills(isPlainObject(row) ? row.staggerSkills : null, name, text).map((entry) => ({
        code: entry.code,
        name: entry.name,
        dmg: entry.value,
        job,
      }));
      return { stagger: true, skills };
    },

    /**
     * Draws the card for a row: its header, percentile, two figures and up to five skills. A
     * card on screen is not hidden and carries "isVisible" (the window's size check looks for it).
     * @param {{skills?: object[], note?: string, stagger?: boolean}} details
     * @param {object} row the page row
     * @param {Element} [rowEl] the row's element, where the card goes without a pointer position
     */
    renderHoverTooltip(details, row, rowEl) {
      const card = this.hoverEl;
      if (!card || !isPlainObject(row)) return;
      if (rowEl) this.hoverRowEl = rowEl;
      const d = isPlainObject(details) ? details : {};
      const looks = window.meterRows;
      const i18n = window.i18n;

      const head = node('div', 'hoverCardHead');
      const job = textOf(row.job);
      const iconAddress = looks ? looks.classIcon(job) : '';
      if (iconAddress) {
        const icon = node('img', 'hoverCardClassIcon');
        icon.alt = '';
        icon.addEventListener('error', () => {
          icon.hidden = true;
        });
        icon.src = iconAddress;
        head.append(icon);
      }
      const className = (i18n && typeof i18n.getClassName === 'function' ? textOf(i18n.getClassName(job)) : '') || job;
      if (className) head.append(node('span', 'hoverCardClass', className));
      head.append(node('span', row.isSupporter === true ? 'hoverCardName isSupporter' : 'hoverCardName', textOf(row.name) || '-'));
      const parts = [head];

      const parse = this.hoverParseHtml(row);
      if (parse) parts.push(parse);

      const figures = node('div', 'hoverCardFigures');
      if (d.stagger === true) {
        figures.append(node('div', 'hoverCardFigure', text('details.stagger.title', 'Stagger: {points}', { points: cardNumber(row.stagger) })));
      } else {
        figures.append(node('div', 'hoverCardFigure', text('header.display.dps', 'DPS') + ': ' + cardNumber(row.dps) + text('meter.dpsSuffix', '/s')));
      }
      figures.append(node('div', 'hoverCardFigure', text('details.stats.totalDamage', 'Total Damage') + ': ' + cardNumber(row.totalDamage)));
      parts.push(figures);

      const list = node('div', 'hoverCardSkills');
      const skills = Array.isArray(d.skills) ? d.skills.filter(isPlainObject).slice(0, CARD_SKILLS) : [];
      if (skills.length === 0) list.append(node('div', 'hoverCardNote', this.hoverNoteText(d)));
      skills.forEach((skill, index) => list.append(this.hoverSkillLine(skill, index, job)));
      parts.push(list);

      card.replaceChildren(...parts);
      card.hidden = false;
      card.classList.add('isVisible');
      card.setAttribute('aria-hidden', 'false');
      this.startHoverWatches();
      this.scheduleHoverTooltipPosition();
    },

    hoverNoteText(details) {
      if (details.stagger === true) return text('details.stagger.none', 'No stagger gauge was worn down in this fight.');
      if (details.note === 'loading') return text('details.hoverTooltip.loading', 'Loading...');
      if (details.note === 'error') return text('details.hoverTooltip.error', 'Could not load skills');
      return text('details.hoverTooltip.empty', 'No skill data for this fight');
    },

    hoverSkillLine(skill, index, rowJob) {
      const line = node('div', 'hoverCardSkill');
      line.append(node('span', 'hoverCardRank', String(index + 1) + '.'));
      const icons = window.skillIcons;
      if (icons && typeof icons.applyIconToImage === 'function') {
        const icon = node('img', 'hoverCardSkillIcon');
        icon.alt = '';
        line.append(icon);
        icons.applyIconToImage(icon, skill);
      }
      const name = node('span', 'hoverCardSkillName', textOf(skill.name));
      const theostone = icons && typeof icons.getTheostoneNameColor === 'function' ? textOf(icons.getTheostoneNameColor(skill)) : '';
      const looks = window.meterRows;
      const classColour = looks ? looks.classColor(textOf(skill.job)) || looks.classColor(rowJob) : '';
      const colour = theostone || classColour;
      if (colour) name.style.color = colour;
      line.append(name, node('span', 'hoverCardSkillValue', cardNumber(skill.dmg)));
      return line;
    },

    /**
     * The card's percentile section, drawn with nodes.
     * @param {object} row the page row with its parse marks
     * @returns {?Element} null when the row shows no percentile
     */
    hoverParseHtml(row) {
      const looks = window.meterRows;
      if (!looks || !isPlainObject(row) || row.isOthers === true || row.parseAny !== true || !isPlainObject(row.parse)) return null;
      const view = looks.parseView(row.parse, window.i18n);
      const box = node('div', view.dim ? 'hoverCardParse isDim' : 'hoverCardParse');
      if (!view.ranked) {
        const pct = node('span', 'hoverCardParsePct', view.text);
        pct.style.color = view.color;
        box.append(pct, node('div', 'hoverCardParseNone', text('meter.parseNone', 'Not ranked: under 5% of the damage, or too few logs for this boss and class')));
        return box;
      }
      const byCp = row.parse.byCp === true;
      const top = node('div', 'hoverCardParseTop');
      const pct = node('span', 'hoverCardParsePct', view.text);
      pct.style.color = view.color;
      const mode = byCp ? text('header.display.parseByCp', 'By CP') : text('header.display.parseOverall', 'Overall');
      const logs = finite(row.parse.n) ? row.parse.n : 0;
      top.append(pct, node('span', 'hoverCardParseHead', text('meter.parseCard.head', '{mode} percentile · {n} logs', { mode, n: logs })));
      box.append(top);

      const scale = node('div', 'hoverCardParseScale');
      const dot = node('span', 'hoverCardParseDot');
      dot.style.left = Math.min(100, Math.max(0, view.pct)) + '%';
      dot.style.background = view.color;
      scale.append(node('span', 'hoverCardParseMid'), dot);
      const verdict = node('div', 'hoverCardParseVerdict', view.verdict);
      verdict.style.color = view.color;
      box.append(scale, verdict);
      box.append(node('div', 'hoverCardParseLine', byCp ? text('meter.parseCard.typicalCp', '50 is typical for your CP') : text('meter.parseCard.typicalAll', '50 is typical for this class')));
      if (row.parse.standIn === true) box.append(node('div', 'hoverCardParseLine', text('meter.parseCpUnknown', 'CP unknown: compared with all players')));
      const fig = byCp && isPlainObject(row.parse.fig) ? row.parse.fig : null;
      if (fig && positive(fig.cp) && positive(fig.typ) && positive(fig.p75) && positive(fig.p90)) {
        box.append(node('div', 'hoverCardParseLine', text('meter.parseCard.bestAt', 'Best DPS at {cp} CP', { cp: looks.parseShort(fig.cp) })));
        const columns = node('div', 'hoverCardParseCols');
        const suffix = text('meter.dpsSuffix', '/s');
        for (const [value, key, caption] of [
          [fig.typ, 'meter.parseCard.typical', 'typical'],
          [fig.p75, 'meter.parseCard.top25', 'top 25%'],
          [fig.p90, 'meter.parseCard.top10', 'top 10%'],
        ]) {
          const column = node('div', 'hoverCardParseCol');
          column.append(node('span', 'hoverCardParseFigure', looks.parseShort(value) + suffix), node('span', 'hoverCardParseCaption', text(key, caption)));
          columns.append(column);
        }
        box.append(columns);
      }
      return box;
    },

    /**
     * A new target: the cache, the pending requests and the queue go; the card up for a row
     * still drawn asks again and keeps its skills until the answer, else it closes.
     * @param {object[]} rows the rows just drawn
     */
    refreshHoverTooltipForTarget(rows) {
      this.hoverCache.clear();
      this.hoverTokens.clear();
      this.hoverPending.clear();
      this.hoverQueued = null;
      if (!this.hoverCardShown() || this.hoverRowId === null) return;
      const list = Array.isArray(rows) ? rows : [];
      const row = list.find((candidate) => rowIdNumber(candidate) === this.hoverRowId) || null;
      if (row) this.applyHoverTooltip(row, { forceRefresh: true, keepContent: true });
      else this.hideHoverTooltip();
    },

    // After a redraw: answers of older snapshots go, and a card whose row left the list closes.
    closeOrphanTooltip() {
      const snapshot = this.shownSnapshot();
      for (const [id, entry] of Array.from(this.hoverCache)) if (entry.snapshot !== snapshot) this.hoverCache.delete(id);
      if (!this.hoverCardShown() || this.hoverRowId === null) return;
      if (!this.hoverRowOnScreen(this.hoverRowId)) this.hideHoverTooltip();
    },

    hoverRowOnScreen(id) {
      if (this.app.rows.rowsById !== undefined && this.app.rows.rowsById !== null) return drawnRow(this.app.rows.rowsById, id) !== null;
      return this.rowElementAt(id) !== null;
    },

    rowElementAt(id) {
      const list = window.document.querySelector('.list');
      if (!list) return null;
      for (const item of list.querySelectorAll('.item')) if (Number(item.dataset.id) === id) return item;
      return null;
    },

    /** A refresh or reset: every cached answer and pending request is forgotten and the card closes. */
    invalidateHoverTooltip() {
      this.hoverCache.clear();
      this.hoverTokens.clear();
      this.hoverPending.clear();
      this.hoverQueued = null;
      this.hideHoverTooltip();
    },

    scheduleHoverTooltipPosition() {
      if (this.hoverFrame !== null) return;
      this.hoverFrame = window.requestAnimationFrame(() => {
        this.hoverFrame = null;
        this.positionHoverTooltip();
      });
    },

    // The card hangs from the page's top-left corner (it is fixed) and moves by a transform only;
    // the window is asked to check its size when the card's geometry changes.
    positionHoverTooltip() {
      const card = this.hoverEl;
      if (!card || card.hidden || this.hoverDismissed) return;
      const screen = window.screen || {};
      const facts = {
        screenX: window.screenX,
        screenY: window.screenY,
        availLeft: screen.availLeft,
        availTop: screen.availTop,
        availWidth: screen.availWidth,
        availHeight: screen.availHeight,
      };
      const bridge = window.hostBridge;
      const sizing = bridge && bridge.windowSizing;
      const room = sizing && typeof sizing.screenRoom === 'function' ? sizing.screenRoom(facts) : { width: window.innerWidth, height: window.innerHeight };
      const width = Math.max(CARD_ROOM_MIN_PX, room.width);
      const height = Math.max(CARD_ROOM_MIN_PX, room.height);
      const limits = [Math.min(CARD_WIDTH_MAX_PX, width - CARD_EDGE_PX), Math.min(CARD_WIDTH_MIN_PX, width - CARD_EDGE_PX), height - CARD_EDGE_PX];
      const limitKey = limits.join(',');
      if (card.dataset.limits !== limitKey) {
        card.dataset.limits = limitKey;
        card.style.maxWidth = limits[0] + 'px';
        card.style.minWidth = limits[1] + 'px';
        card.style.maxHeight = limits[2] + 'px';
      }
      const cardWidth = card.offsetWidth;
      const cardHeight = card.offsetHeight;
      let anchor = this.hoverPointer;
      if (!anchor && this.hoverRowEl && this.hoverRowEl.isConnected) {
        const box = this.hoverRowEl.getBoundingClientRect();
        anchor = { x: box.left, y: box.bottom };
      }
      if (!anchor) anchor = { x: 0, y: 0 };
      let x = anchor.x + CARD_GAP_PX;
      if (x + cardWidth > width - CARD_MARGIN_PX) x = anchor.x - CARD_GAP_PX - cardWidth;
      let y = anchor.y + CARD_GAP_PX;
      if (y + cardHeight > height - CARD_MARGIN_PX) y = anchor.y - CARD_GAP_PX - cardHeight;
      x = Math.max(CARD_MARGIN_PX, Math.min(x, width - CARD_MARGIN_PX - cardWidth));
      y = Math.max(CARD_MARGIN_PX, Math.min(y, height - CARD_MARGIN_PX - cardHeight));
      card.style.transform = 'translate(' + Math.round(x) + 'px, ' + Math.round(y) + 'px)';
      const key = [cardWidth, cardHeight, width, height, 0, 0].join(',');
      if (key !== this.hoverGeometryKey) {
        this.hoverGeometryKey = key;
        this.checkHoverWindowSize();
      }
    },

    checkHoverWindowSize() {
      if (typeof this.app.requestSizeCheck === 'function') {
        this.app.requestSizeCheck();
        return;
      }
      const bridge = window.hostBridge;
      if (bridge && typeof bridge.updateOverlaySize === 'function') bridge.updateOverlaySize();
    },

    startHoverWatches() {
      if (!this.hoverPointerReadable) {
        this.watchHoverIdle();
        return;
      }
      if (this.hoverPointerTimer === null) this.hoverPointerTimer = window.setInterval(() => this.watchHoverPointer(), POINTER_CHECK_MS);
    },

    stopHoverPointerWatch() {
      if (this.hoverPointerTimer !== null) window.clearInterval(this.hoverPointerTimer);
      this.hoverPointerTimer = null;
    },

    // One reading of the pointer (the bridge answers page pixels): a card whose row is no longer
    // under the pointer closes. Where the pointer cannot be read the idle rule takes over for good.
    watchHoverPointer() {
      if (this.hoverDismissed || !this.hoverPointerReadable) {
        this.stopHoverPointerWatch();
        return;
      }
      if (this.hoverPointerAsking) return;
      const bridge = window.hostBridge;
      if (!bridge || typeof bridge.pointerInWindow !== 'function') {
        this.hoverPointerUnreadable();
        return;
      }
      const asked = this.hoverRowId;
      this.hoverPointerAsking = true;
      Promise.resolve()
        .then(() => bridge.pointerInWindow())
        .then(
          (point) => {
            this.hoverPointerAsking = false;
            if (!isPlainObject(point) || !finite(point.x) || !finite(point.y)) {
              this.hoverPointerUnreadable();
              return;
            }
            if (this.hoverDismissed || this.hoverRowId !== asked) return;
            if (this.rowIdAtPoint(point.x, point.y) !== this.hoverRowId) this.hideHoverTooltip();
          },
          () => {
            this.hoverPointerAsking = false;
            this.hoverPointerUnreadable();
          }
        );
    },

    hoverPointerUnreadable() {
      this.hoverPointerReadable = false;
      this.stopHoverPointerWatch();
      if (!this.hoverDismissed) this.watchHoverIdle();
    },

    rowIdAtPoint(x, y) {
      const hit = window.document.elementFromPoint(x, y);
      const item = hit && typeof hit.closest === 'function' ? hit.closest('.item') : null;
      if (!item) return null;
      const id = Number(item.dataset.id);
      return Number.isInteger(id) && id > 0 ? id : null;
    },

    watchHoverIdle() {
      if (this.hoverIdleTimer !== null) return;
      this.hoverIdleTimer = window.setInterval(() => {
        if (this.hoverDismissed) {
          this.stopHoverIdleWatch();
          return;
        }
        if (performance.now() - this.hoverLastMoveAt >= IDLE_CLOSE_MS) this.hideHoverTooltip();
      }, IDLE_CHECK_MS);
    },

    stopHoverIdleWatch() {
      if (this.hoverIdleTimer !== null) window.clearInterval(this.hoverIdleTimer);
      this.hoverIdleTimer = null;
    },

    hideHoverTooltip() {
      this.hoverDismissed = true;
      this.stopHoverPointerWatch();
      this.stopHoverIdleWatch();
      if (this.hoverFrame !== null) window.cancelAnimationFrame(this.hoverFrame);
      this.hoverFrame = null;
      const card = this.hoverEl;
      if (!card || card.hidden) return;
      card.hidden = true;
      card.classList.remove('isVisible');
      card.setAttribute('aria-hidden', 'true');
      card.replaceChildren();
      card.style.transform = '';
      this.hoverGeometryKey = '';
      this.checkHoverWindowSize();
    },

  };

  /**
   * The section of the page application `ctx.app`, with its own state; it reaches the other
   * sections through the application (`this.app.<section>`).
   * @param {{app: object}} ctx @returns {object}
   */
  function create(ctx) {
    const section = Object.create(methods);
    section.app = ctx.app;
    section.initHoverState();
    return section;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.hoverCard = Object.freeze({ create });
})();
