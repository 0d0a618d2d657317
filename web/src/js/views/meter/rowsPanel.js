// The meter's row list on the page: the update step that reads each snapshot the bridge hands
// on through the rows' rules (rowSnapshot.js), and the drawing of the rows.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { finite, text, storedSetting } = lib;
  const localValue = lib.readLocal;
  const setLocalValue = lib.writeLocal;

  // ---- rows and the update step ----

  const PANEL_OPEN = '.settingsPanel.isOpen, .detailsPanel.open, .historyPanel.isOpen, .historyPanel.open';
  const PANEL_SELECTOR = '.settingsPanel, .detailsPanel, .historyPanel';

  const { meterRowsModule } = ky.meterPanels.tools;

  // The battle clock's state as a word ("fighting", "grace", "ended", "idle", or "" for none).
  function timerWord(ui) {
    if (!ui || typeof ui.getState !== 'function') return '';
    const state = ui.getState();
    return typeof state === 'string' ? state.replace(/^state-/, '') : '';
  }

  const methods = {
    initRowsState() {
      const rows = meterRowsModule();
      this.meterState = rows ? rows.createMeterState() : null;
      // The snapshot the bridge handed on that no step has read yet, and the last one read.
      this.pendingUpdate = null;
      this.readUpdate = null;
      this.keptRows = null;
      this.rowsShown = [];
      this.rowsById = new Map();
      this.lastSnapshot = null;
      this.lastTargetId = null;
      this.lastTargetMode = null;
      this.lastTargetName = null;
      this.lastBattleTime = null;
      this.dungeonId = 0;
      this.meterUI = null;
      this.rowsTimerLineShown = false;
      this.rowsBlankSince = null;
      this.rowsBlankTimer = 0;
      this.rowsTargetRefresh = null;
      this.rowsLimitText = undefined;
      this.rowsLimit = 10;
    },

    /** Makes the row list on '.list' and starts the 100 ms update step (every view but settings). */
    setUpRows() {
      const rows = meterRowsModule();
      const list = document.querySelector('.list');
      if (this.meterUI || !rows || !list) return;
      rows.parseModeAtStart(localValue, setLocalValue);
      this.meterUI = rows.createMeterUI(list, {
        userName: () => (typeof this.app.userName === 'string' ? this.app.userName : ''),
        mainMetric: () => this.rowsMetricChoice().main,
        extraMetrics: () => this.rowsMetricChoice().extras,
        sortDir: () => (this.app.header.sortDirection === 'asc' ? 'asc' : 'desc'),
        pinMe: () => storedSetting('dpsMeter.pinMeToTop') === 'true',
        playerLimit: () => this.rowsPlayerLimit(),
        partyStat: () => this.rowsPartyStat(),
        classColor: (job) => rows.classColor(job),
        figures: () => this.rowsFigureOptions(),
        switches: () => this.rowsSwitches(),
        texts: () => window.i18n || null,
        locale: () => (document.documentElement && document.documentElement.lang) || '',
        burstPage: () => ({ view: this.app.view, timerState: timerWord(this.app.header.battleTimeUI) }),
        onHover: (row, element, event) => this.app.hoverCard.onRowHover(row, element, event),
        onLeave: (row, element, event) => this.app.hoverCard.onRowLeave(row, element, event),
        onClick: (row, element, event) => this.app.hoverCard.onRowClick(row, element, event),
        onDrawn: (drawn) => this.rowsAfterDrawn(drawn),
        report: (kind, detail) => this.rowsReportError(kind, detail),
      });
    },

    rowsReportError(kind, detail) {
      if (typeof this.app.reportUiError === 'function') this.app.reportUiError(kind, detail);
      else if (typeof window.reportUiError === 'function') window.reportUiError(kind, detail);
    },

    // One part of the update step: a throw is reported as "Meter {what} failed" and the step goes on.
    rowsGuarded(what, part) {
      const rows = meterRowsModule();
      if (rows) return rows.guarded(what, part, (kind, detail) => this.rowsReportError(kind, detail));
      try {
        return part();
      } catch (error) {
        this.rowsReportError('Meter ' + what + ' failed', String(error));
        return undefined;
      }
    },

    rowsMetricChoice() {
      const choice = this.app.header.metricChoice;
      if (choice && typeof choice.main === 'string') return { main: choice.main, extras: Array.isArray(choice.extras) ? choice.extras : [] };
      const read = window.core && window.core.readMetricChoice;
      return typeof read === 'function' ? read(localValue('dpsMeter.displayMode'), localValue('dpsMeter.extraMetrics')) : { main: 'dps', extras: [] };
    },

    rowsSwitches() {
      if (this.app.header.metricSwitches && typeof this.app.header.metricSwitches === 'object') return this.app.header.metricSwitches;
      const read = window.core && window.core.readMetricSwitches;
      return typeof read === 'function' ? read(localValue) : {};
    },

    rowsPartyStat() {
      if (typeof this.app.header.partyStat === 'string') return this.app.header.partyStat;
      return storedSetting('dpsMeter.partyStat') || 'combatPower';
    },

    rowsFigureOptions() {
      return meterRowsModule().figureOptions(storedSetting('dpsMeter.roundDps'), storedSetting('dpsMeter.showDpsSuffix'), window.i18n || null);
    },

    // The player limit: the stored one at start, and a value stored later as a later choice.
    rowsPlayerLimit() {
      const rows = meterRowsModule();
      const stored = storedSetting('dpsMeter.playerLimit');
      if (stored !== this.rowsLimitText) {
        this.rowsLimit = this.rowsLimitText === undefined ? rows.playerLimitAtStart(stored) : rows.playerLimitFromChoice(stored);
        this.rowsLimitText = stored;
      }
      return this.rowsLimit;
    },

    rowsContext() {
      const switches = this.rowsSwitches();
      const build = window.kyBuild;
      return {
        showSupporterColors: storedSetting('dpsMeter.showSupporterColors'),
        showParse: switches.showParse === false ? 'false' : 'true',
        buildRanks: !!build && build.parse === true,
        parseMode: meterRowsModule().parseModeSaved(localValue),
        parseAnim: storedSetting('dpsMeter.parseAnim'),
        texts: window.i18n || null,
      };
    },

    buildRowsFromPayload(text) {
      const rows = meterRowsModule();
      if (!rows) return { snapshot: null, rows: [] };
      const known = finite(this.app.localPlayerId) && this.app.localPlayerId > 0 ? this.app.localPlayerId : null;
      return rows.buildRowsFromPayload(text, Object.assign(this.rowsContext(), { playerName: this.app.userName, knownLocalId: known }));
    },

    buildRowsFromMapObject(map, localPlayerId, fightKey) {
      const rows = meterRowsModule();
      if (!rows) return [];
      return rows.buildRowsFromMapObject(map, localPlayerId, fightKey, Object.assign(this.rowsContext(), { playerName: this.app.userName }));
    },

    // Asked on every update step: the panels are looked up once (again only when one left the
    // page), since a query of the whole page costs the step a fifth of a millisecond.
    rowsPanelOpen() {
      let panels = this.rowsPanels;
      if (!panels || panels.some((panel) => !panel.isConnected)) {
        panels = Array.from(document.querySelectorAll(PANEL_SELECTOR));
        this.rowsPanels = panels;
      }
      return panels.some((panel) => panel.matches(PANEL_OPEN));
    },

    rowsTrainCapMs(snapshot) {
      if (!snapshot || snapshot.targetMode !== 'trainTargets') return 0;
      const limit = Number(storedSetting('dpsMeter.trainTimeLimitMs'));
      return finite(limit) && limit > 0 ? limit : 0;
    },

    rowsSetTimerLine(visible) {
      const ui = this.app.header.battleTimeUI;
      if (!ui || typeof ui.setVisible !== 'function') return;
      ui.setVisible(visible);
      this.rowsTimerLineShown = visible;
    },

    rowsAdvanceTimer(now, time, snapshot) {
      const ui = this.app.header.battleTimeUI;
      if (!ui || typeof ui.update !== 'function') return;
      const cap = this.rowsTrainCapMs(snapshot);
      ui.update(now, time, cap > 0 ? { capMs: cap } : {});
    },

    rowsStatuses() {
      this.rowsGuarded('statuses', () => this.app.readings.updateConnectionStatusUi());
    },

    rowsSyncFields() {
      const s = this.meterState;
      this.keptRows = s.keptRows;
      this.lastTargetId = s.lastTargetId;
      this.lastTargetMode = s.lastTargetMode;
      this.lastTargetName = s.lastTargetName;
      this.lastBattleTime = s.lastBattleTime;
    },

    /**
     * A snapshot the bridge handed on ("dps-update"): the next update step reads it, at once
     * unless a press puts the step off.
     * @param {object} snapshot the DpsSnapshot
     */
    takeUpdate(snapshot) {
      this.pendingUpdate = snapshot;
      this.app.runUpdateStep();
    },

    /** One update step: the snapshot handed on since the last one to the screen, else the timer moved on. */
    fetchDps() {
      const rows = meterRowsModule();
      // The step runs once the row list exists (the page's start makes it), so that no snapshot
      // is taken as read before it could be drawn.
      if (!rows || !this.meterState || !this.meterUI) return;
      const now = performance.now();
      const update = this.pendingUpdate;
      const state = Object.assign({}, this.meterState);
      if (finite(this.app.localPlayerId) && this.app.localPlayerId > 0) state.localPlayerId = this.app.localPlayerId;
      const step = rows.meterStep(state, {
        update,
        now,
        pressActive: this.app.dragInProgress === true,
        panelOpen: this.rowsPanelOpen(),
        timerState: timerWord(this.app.header.battleTimeUI),
        clearOnZone: storedSetting('dpsMeter.clearOnZone'),
        playerName: typeof this.app.userName === 'string' ? this.app.userName : '',
        rowContext: this.rowsContext(),
      });
      this.meterState = step.state;
      this.rowsSyncFields();
      const out = step.out;
      if (out.kind === 'deferred' || out.kind === 'skipped') return;
      if (update !== null) {
        this.readUpdate = update;
        this.pendingUpdate = null;
      }
      if (out.kind === 'noSnapshot') {
        if (this.rowsTimerLineShown) this.rowsSetTimerLine(false);
        this.rowsStatuses();
        return;
      }
      if (out.kind === 'unchanged') {
        if (out.advanceTimer !== null) this.rowsAdvanceTimer(now, out.advanceTimer, this.lastSnapshot);
        this.rowsStatuses();
        return;
      }

      const snapshot = out.snapshot;
      this.lastSnapshot = snapshot;
      this.rowsFollowIdentity(out);

      if (out.kind === 'cleared') {
        this.rowsDropViews();
        this.rowsWriteTitle({ snapshot, hasRows: false, forget: true });
        this.rowsGuarded('total bar', () => this.updateMeterTotalBar([]));
        this.rowsStatuses();
        return;
      }
      if (out.kind === 'empty') {
        if (this.rowsTimerLineShown) this.rowsSetTimerLine(false);
        // No fight yet: the title names the mode (or the dungeon), not the window.
        this.rowsWriteTitle({ snapshot, hasRows: false });
        this.rowsStatuses();
        return;
      }

      const shown = out.rows;
      this.rowsShown = shown;
      if (out.timer.show) {
        this.rowsSetTimerLine(true);
        this.rowsAdvanceTimer(now, out.timer.time, snapshot);
      } else if (this.rowsTimerLineShown) {
        this.rowsSetTimerLine(false);
      }
      this.rowsStatuses();

      this.dungeonId = snapshot.dungeonId;
      this.rowsWriteTitle({ snapshot, hasRows: shown.length > 0 });
      this.rowsGuarded('boss HP bar', () =>
        this.app.readings.updateBossHpBar(snapshot.targetMaxHp, snapshot.targetTotalDamage, snapshot.targetCurrentHp, snapshot.targetStaggerPct)
      );
      const fightTime = out.timer.show ? out.timer.time : snapshot.battleTime;
      this.rowsGuarded('time to kill', () =>
        this.app.readings.updateTtk(snapshot.targetIsBoss, snapshot.targetId, fightTime, snapshot.targetMaxHp, snapshot.targetTotalDamage, snapshot.targetCurrentHp)
      );

      this.rowsById = new Map(shown.map((row) => [String(row.id), row]));
      this.rowsGuarded('total bar', () => this.updateMeterTotalBar(shown));
      if (out.targetChanged) this.rowsTargetRefresh = shown;
      this.rowsGuarded('rows', () => this.rowsDraw(shown));
    },

    // The player's id from this update (the window's section binds it; without it the id is kept here).
    rowsFollowIdentity(out) {
      const snapshot = out.snapshot;
      if (snapshot.localPlayerId !== null) {
        if (out.adoptLocalId === null) return;
        if (typeof this.app.applyLocalPlayerIdUpdate === 'function') this.app.applyLocalPlayerIdUpdate(out.adoptLocalId);
        else this.app.localPlayerId = out.adoptLocalId;
        return;
      }
      if (typeof this.app.updateLocalPlayerIdentity === 'function') this.app.updateLocalPlayerIdentity(out.updateRows || []);
      else if (out.adoptLocalId !== null) this.app.localPlayerId = out.adoptLocalId;
    },

    // The title through the header's section: the plain window title after a full reset, the
    // mode's own label after a refresh, else the fight's title by the title rules.
    rowsWriteTitle(facts) {
      this.rowsGuarded('title', () => {
        if (facts.forget) this.app.header.forgetBarsTitle();
        if (facts.plain) this.app.header.writeTitle(text('header.title', 'Solvey'));
        else if (facts.snapshot === null) this.app.header.writeTitle(this.app.header.getDefaultTargetLabel());
        else this.app.header.refreshBossLabel({ snapshot: facts.snapshot, hasRows: facts.hasRows });
      });
    },

    rowsDraw(rows) {
      if (this.meterUI) this.meterUI.updateFromRows(rows);
    },

    // After the list drew (at its display frame): the hover card follows a new target, a card whose
    // row left the list closes, and the blank watch looks at what is on screen.
    rowsAfterDrawn(drawn) {
      const forTarget = this.rowsTargetRefresh;
      this.rowsTargetRefresh = null;
      this.rowsGuarded('tooltip', () => {
        if (forTarget !== null) this.app.hoverCard.refreshHoverTooltipForTarget(forTarget);
        this.app.hoverCard.closeOrphanTooltip();
      });
      // The watch reads the rows' heights in the first task after the frame, when the frame's
      // layout is done, so that reading them never lays the page out a second time.
      if (this.rowsBlankTimer) window.clearTimeout(this.rowsBlankTimer);
      this.rowsBlankTimer = window.setTimeout(() => {
        this.rowsBlankTimer = 0;
        this.rowsGuarded('rebuild', () => this.rowsWatchBlank(drawn));
      }, 0);
    },

    rowsWatchBlank(drawn) {
      const rows = meterRowsModule();
      const list = document.querySelector('.list');
      if (!rows || !list) return;
      const items = Array.from(list.querySelectorAll('.item'));
      const displayed = items.filter((item) => !item.hidden && item.offsetHeight > 0).length;
      const watch = rows.blankWatch(this.rowsBlankSince, { sent: drawn.sent, displayed, now: performance.now() });
      this.rowsBlankSince = watch.since;
      if (!watch.rebuild) return;
      const style = window.getComputedStyle(list);
      const line = rows.blankLine({
        sent: drawn.sent,
        items: items.length,
        clientWidth: list.clientWidth,
        clientHeight: list.clientHeight,
        scrollTop: list.scrollTop,
        scrollHeight: list.scrollHeight,
        display: style.display,
        visibility: style.visibility,
        hasRows: list.classList.contains('hasRows'),
      });
      const bridge = window.hostBridge;
      if (bridge && typeof bridge.logToDebug === 'function') bridge.logToDebug(line);
      this.meterUI.onResetMeterUi();
      list.scrollTop = 0;
      this.meterUI.updateFromRows(this.rowsShown);
    },

    rowsDropViews() {
      if (this.rowsBlankTimer) window.clearTimeout(this.rowsBlankTimer);
      this.rowsBlankTimer = 0;
      this.rowsById = new Map();
      this.rowsShown = [];
      this.rowsTargetRefresh = null;
      this.rowsBlankSince = null;
      if (this.meterUI) this.meterUI.onResetMeterUi();
    },

    /** The party total in the footer, over the rows to show (before the player limit). */
    updateMeterTotalBar(rows) {
      if (!this.totalBarElement || !this.totalBarElement.isConnected) this.totalBarElement = document.querySelector('.totalBar');
      const bar = this.totalBarElement;
      const module = meterRowsModule();
      if (!bar || !module) return;
      const displays = this.app.header.footerDisplays;
      const showTotalDps =
        displays && typeof displays.partyTotal === 'boolean' ? String(displays.partyTotal) : storedSetting('dpsMeter.showTotalDps');
      const total = module.partyTotal(rows, { showTotalDps, figures: this.rowsFigureOptions() });
      const textValue = total === null ? '' : total.text;
      if (bar.textContent !== textValue) bar.textContent = textValue;
      if (bar.hidden !== (total === null)) bar.hidden = total === null;
    },

    /** Draws the rows on screen again, and has the next step read the last snapshot again. */
    renderCurrentRows() {
      if (!this.meterState) return;
      this.readAgain();
      this.rowsGuarded('total bar', () => this.updateMeterTotalBar(this.rowsShown));
      this.rowsGuarded('rows', () => this.rowsDraw(this.rowsShown));
    },

    // The next step reads the last snapshot again (unless a newer one waits): the rows it makes
    // follow the player's name and the switches as they are now.
    readAgain() {
      if (this.pendingUpdate === null) this.pendingUpdate = this.readUpdate;
    },

    // A reset: nothing read is kept, and nothing waiting is read.
    forgetUpdates() {
      this.pendingUpdate = null;
      this.readUpdate = null;
    },

    /** The player's refresh: an empty meter until the core's next update. */
    refreshDamageData(options) {
      const rows = meterRowsModule();
      if (!rows) return;
      this.rowsGuarded('tooltip', () => this.app.hoverCard.invalidateHoverTooltip());
      this.meterState = rows.refreshState(this.meterState);
      this.forgetUpdates();
      this.rowsSyncFields();
      this.lastSnapshot = null;
      this.app.hoverCard.closeDetailsPanel();
      if (this.app.header.battleTimeUI && typeof this.app.header.battleTimeUI.reset === 'function') this.app.header.battleTimeUI.reset();
      this.rowsDropViews();
      this.rowsGuarded('total bar', () => this.updateMeterTotalBar([]));
      this.rowsGuarded('rows', () => this.rowsDraw([]));
      this.rowsWriteTitle({ snapshot: null, hasRows: false, forget: true, reason: options && options.reason });
      const bridge = window.hostBridge;
      if (bridge && typeof bridge.resetDps === 'function') bridge.resetDps();
      if (bridge && typeof bridge.restartTargetSelection === 'function') bridge.restartTargetSelection();
    },

    /** The full reset of the page without asking the core ({callBackend: false} is the only form). */
    resetAll() {
      const rows = meterRowsModule();
      if (!rows) return;
      this.rowsGuarded('tooltip', () => this.app.hoverCard.invalidateHoverTooltip());
      this.meterState = rows.resetAllState(this.meterState);
      // The core was not asked: its last snapshot is read again at the next step.
      this.readAgain();
      this.rowsSyncFields();
      this.lastSnapshot = null;
      const ui = this.app.header.battleTimeUI;
      if (ui && typeof ui.reset === 'function') ui.reset();
      this.rowsGuarded('time to kill', () => this.app.readings.resetTtk());
      this.app.hoverCard.closeDetailsPanel();
      this.rowsDropViews();
      this.rowsGuarded('total bar', () => this.updateMeterTotalBar([]));
      this.rowsWriteTitle({ snapshot: null, hasRows: false, forget: true, plain: true });
      // The line shows "Suspended" or "Monitoring" until the next fight.
      this.rowsSetTimerLine(true);
      this.rowsStatuses();
    },

    /** The core's "combat-reset": forget the text and the battle time, empty the list. */
    resetMeterRenderState() {
      const rows = meterRowsModule();
      if (!rows || !this.meterState) return;
      this.meterState = rows.combatResetState(this.meterState);
      this.forgetUpdates();
      this.rowsSyncFields();
      if (this.rowsTimerLineShown) this.rowsSetTimerLine(false);
      this.rowsDropViews();
      this.rowsGuarded('total bar', () => this.updateMeterTotalBar([]));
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
    section.initRowsState();
    return section;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.rows = Object.freeze({ create });
})();
