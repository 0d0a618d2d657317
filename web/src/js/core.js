// The meter page's application: the meter's DOM half (its rows and update step, header, menus
// and footer, readings, hover card and row actions, Details panel, window behaviour and start)
// and the Settings view. The meter's decisions are the functions of values in views/meter/
// (ky.meterRules), which other pages reach as window.core.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { finite, positive, isPlainObject, fill, textOf } = lib;
  const meterRules = ky.meterRules;
  const {
    FOOTER_DISPLAYS,
    METRICS,
    METRIC_IDS,
    METRIC_SWITCHES,
    TARGET_MODES,
    bossHpBand,
    cardNumber,
    chatLineFor,
    connectionStatus,
    createTitleMemory,
    createWheelStepper,
    defaultDetailsOpenOptions,
    detailsFigures,
    detailsTime,
    fitTitleSize,
    flipPartyStat,
    fpMaxFor,
    fpTimerTitle,
    getDefaultTargetLabel,
    getTargetLabel,
    hoverSuppressedUntil,
    hoverTargetContext,
    jitterTitle,
    meterChatResult,
    metricButtonText,
    normalizeTargetMode,
    odyleShown,
    ordered,
    parseCharacterNameFromWindowTitle,
    partyStatTicks,
    pingReading,
    readFlightPower,
    readFooterDisplays,
    readMetricChoice,
    readMetricSwitches,
    readOdyle,
    remainingHp,
    rememberFpMax,
    rememberOdyle,
    rowDetailsRequest,
    sortByMetric,
    staggerCardSkills,
    startTargetMode,
    stepMainMetric,
    stepTargetMode,
    storeMetricChoice,
    toggleExtraMetric,
    trainTitle,
    ttkApplies,
    withNpcLevel,
  } = meterRules;

  window.core = Object.freeze(Object.assign({}, meterRules));

  // ==== The page application: the DOM half ====
  //
  // One DpsApp per page, made when this script loads and kept as window._dpsApp, where the page
  // bridge reaches it (always guarded, so a method that is missing is simply not called). Its
  // work is split in sections below; each keeps its own state, made by its own `init…State`
  // method from the constructor, and reaches the others only through the methods and fields
  // named here:
  //
  //   rows and the update step   fetchDps, renderCurrentRows, refreshDamageData, resetAll,
  //                              resetMeterRenderState; fields keptRows, rowsById, lastSnapshot
  //                              (the fields of the last snapshot read), lastTargetId,
  //                              lastTargetMode, lastTargetName, lastBattleTime, dungeonId
  //   header, menus and footer   setTargetSelection, refreshBossLabel, writeTitle, closeMenus,
  //                              requestLockRects' inputs (the visible buttons and open menus);
  //                              fields targetMode, metricChoice, metricSwitches, partyStat,
  //                              footerDisplays, battleTimeUI, captureSuspended
  //   timer, HP band, readings   updateBossHpBar, updateTtk, updateConnectionStatusUi,
  //                              updatePing, updateJitter, updateOdyle, updateFlightPower,
  //                              renderFpTimer
  //   hover card and row actions onRowHover, onRowLeave, onRowClick, getDetails,
  //                              refreshHoverTooltipForTarget, closeOrphanTooltip,
  //                              invalidateHoverTooltip, hideHoverTooltip, closeDetailsPanel
  //   window behaviour, start    start, userName, localPlayerId, gameRunning, detectingPort,
  //                              dragInProgress, hoverSuppressedUntil, requestSizeCheck,
  //                              setUserName, applyLocalPlayerIdUpdate, reportUiError,
  //                              applyRemoteSettingChange, the lock and layout editing
  //
  // `text(key, english, vars)` is the page's one way to its texts. The page's own values in
  // local storage: a store that throws or refuses reads as empty and keeps a value for this page
  // run only.
  const { text, storedSetting } = lib;
  const localValue = lib.readLocal;
  const setLocalValue = lib.writeLocal;

  class DpsApp {
    constructor() {
      this.view = typeof window.KY_VIEW === 'string' ? window.KY_VIEW : 'main';
      this.initRowsState();
      this.initHeaderState();
      this.initReadingsState();
      this.initHoverState();
      this.initBehaviourState();
    }
  }

  // ---- rows and the update step ----

  const PANEL_OPEN = '.settingsPanel.isOpen, .detailsPanel.open, .historyPanel.isOpen, .historyPanel.open';
  const PANEL_SELECTOR = '.settingsPanel, .detailsPanel, .historyPanel';

  function meterRowsModule() {
    const rows = window.meterRows;
    return rows && typeof rows.meterStep === 'function' ? rows : null;
  }




  // The battle clock's state as a word ("fighting", "grace", "ended", "idle", or "" for none).
  function timerWord(ui) {
    if (!ui || typeof ui.getState !== 'function') return '';
    const state = ui.getState();
    return typeof state === 'string' ? state.replace(/^state-/, '') : '';
  }

  Object.assign(DpsApp.prototype, {
    initRowsState() {
      const rows = meterRowsModule();
      this.meterState = rows ? rows.createMeterState() : null;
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
        userName: () => (typeof this.userName === 'string' ? this.userName : ''),
        mainMetric: () => this.rowsMetricChoice().main,
        extraMetrics: () => this.rowsMetricChoice().extras,
        sortDir: () => (this.sortDirection === 'asc' ? 'asc' : 'desc'),
        pinMe: () => storedSetting('dpsMeter.pinMeToTop') === 'true',
        playerLimit: () => this.rowsPlayerLimit(),
        partyStat: () => this.rowsPartyStat(),
        classColor: (job) => rows.classColor(job),
        figures: () => this.rowsFigureOptions(),
        switches: () => this.rowsSwitches(),
        texts: () => window.i18n || null,
        locale: () => (document.documentElement && document.documentElement.lang) || '',
        burstPage: () => ({ view: this.view, timerState: timerWord(this.battleTimeUI) }),
        onHover: (row, element, event) => this.rowsCall('onRowHover', row, element, event),
        onLeave: (row, element, event) => this.rowsCall('onRowLeave', row, element, event),
        onClick: (row, element, event) => this.rowsCall('onRowClick', row, element, event),
        onDrawn: (drawn) => this.rowsAfterDrawn(drawn),
        report: (kind, detail) => this.rowsReportError(kind, detail),
      });
    },

    rowsCall(name, ...args) {
      if (typeof this[name] === 'function') return this[name](...args);
      return undefined;
    },

    rowsReportError(kind, detail) {
      if (typeof this.reportUiError === 'function') this.reportUiError(kind, detail);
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
      const choice = this.metricChoice;
      if (choice && typeof choice.main === 'string') return { main: choice.main, extras: Array.isArray(choice.extras) ? choice.extras : [] };
      const read = window.core && window.core.readMetricChoice;
      return typeof read === 'function' ? read(localValue('dpsMeter.displayMode'), localValue('dpsMeter.extraMetrics')) : { main: 'dps', extras: [] };
    },

    rowsSwitches() {
      if (this.metricSwitches && typeof this.metricSwitches === 'object') return this.metricSwitches;
      const read = window.core && window.core.readMetricSwitches;
      return typeof read === 'function' ? read(localValue) : {};
    },

    rowsPartyStat() {
      if (typeof this.partyStat === 'string') return this.partyStat;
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
      const known = finite(this.localPlayerId) && this.localPlayerId > 0 ? this.localPlayerId : null;
      return rows.buildRowsFromPayload(text, Object.assign(this.rowsContext(), { playerName: this.userName, knownLocalId: known }));
    },

    buildRowsFromMapObject(map, localPlayerId, fightKey) {
      const rows = meterRowsModule();
      if (!rows) return [];
      return rows.buildRowsFromMapObject(map, localPlayerId, fightKey, Object.assign(this.rowsContext(), { playerName: this.userName }));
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
      const ui = this.battleTimeUI;
      if (!ui || typeof ui.setVisible !== 'function') return;
      ui.setVisible(visible);
      this.rowsTimerLineShown = visible;
    },

    rowsAdvanceTimer(now, time, snapshot) {
      const ui = this.battleTimeUI;
      if (!ui || typeof ui.update !== 'function') return;
      const cap = this.rowsTrainCapMs(snapshot);
      ui.update(now, time, cap > 0 ? { capMs: cap } : {});
    },

    rowsStatuses() {
      this.rowsGuarded('statuses', () => this.rowsCall('updateConnectionStatusUi'));
    },

    rowsSyncFields() {
      const s = this.meterState;
      this.keptRows = s.keptRows;
      this.lastTargetId = s.lastTargetId;
      this.lastTargetMode = s.lastTargetMode;
      this.lastTargetName = s.lastTargetName;
      this.lastBattleTime = s.lastBattleTime;
    },

    /** One update step: the newest snapshot text to the screen. */
    fetchDps() {
      const rows = meterRowsModule();
      // The step runs once the row list exists (the page's start makes it), so that no text is
      // taken as processed before it could be drawn.
      if (!rows || !this.meterState || !this.meterUI || this.view === 'settings') return;
      const now = performance.now();
      const data = window.dpsData;
      let text = null;
      let value;
      try {
        if (data && typeof data.getDpsSnapshot === 'function') {
          const kept = data.getDpsSnapshot();
          text = kept ? kept.text : null;
          value = kept && text !== null ? kept.value : undefined;
        } else text = data && typeof data.getDpsData === 'function' ? data.getDpsData() : null;
      } catch (error) {
        text = null;
      }
      const state = Object.assign({}, this.meterState);
      if (finite(this.localPlayerId) && this.localPlayerId > 0) state.localPlayerId = this.localPlayerId;
      const step = rows.meterStep(state, {
        text,
        value,
        now,
        pressActive: this.dragInProgress === true,
        panelOpen: this.rowsPanelOpen(),
        timerState: timerWord(this.battleTimeUI),
        clearOnZone: storedSetting('dpsMeter.clearOnZone'),
        playerName: typeof this.userName === 'string' ? this.userName : '',
        rowContext: this.rowsContext(),
      });
      this.meterState = step.state;
      this.rowsSyncFields();
      const out = step.out;
      if (out.kind === 'deferred' || out.kind === 'skipped') return;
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
        this.rowsCall('updateBossHpBar', snapshot.targetMaxHp, snapshot.targetTotalDamage, snapshot.targetCurrentHp, snapshot.targetStaggerPct)
      );
      const fightTime = out.timer.show ? out.timer.time : snapshot.battleTime;
      this.rowsGuarded('time to kill', () =>
        this.rowsCall('updateTtk', snapshot.targetIsBoss, snapshot.targetId, fightTime, snapshot.targetMaxHp, snapshot.targetTotalDamage, snapshot.targetCurrentHp)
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
        if (typeof this.applyLocalPlayerIdUpdate === 'function') this.applyLocalPlayerIdUpdate(out.adoptLocalId);
        else this.localPlayerId = out.adoptLocalId;
        return;
      }
      if (typeof this.updateLocalPlayerIdentity === 'function') this.updateLocalPlayerIdentity(out.updateRows || []);
      else if (out.adoptLocalId !== null) this.localPlayerId = out.adoptLocalId;
    },

    // The title through the header's section: the plain window title after a full reset, the
    // mode's own label after a refresh, else the fight's title by the title rules.
    rowsWriteTitle(facts) {
      this.rowsGuarded('title', () => {
        if (facts.forget) this.rowsCall('forgetBarsTitle');
        if (facts.plain) this.rowsCall('writeTitle', text('header.title', 'Solvey'));
        else if (facts.snapshot === null) this.rowsCall('writeTitle', this.rowsCall('getDefaultTargetLabel'));
        else this.rowsCall('refreshBossLabel', { snapshot: facts.snapshot, hasRows: facts.hasRows });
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
        if (forTarget !== null) this.rowsCall('refreshHoverTooltipForTarget', forTarget);
        this.rowsCall('closeOrphanTooltip');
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
      const displays = this.footerDisplays;
      const showTotalDps =
        displays && typeof displays.partyTotal === 'boolean' ? String(displays.partyTotal) : storedSetting('dpsMeter.showTotalDps');
      const total = module.partyTotal(rows, { showTotalDps, figures: this.rowsFigureOptions() });
      const textValue = total === null ? '' : total.text;
      if (bar.textContent !== textValue) bar.textContent = textValue;
      if (bar.hidden !== (total === null)) bar.hidden = total === null;
    },

    /** Draws the rows on screen again, and has the next step read the snapshot again. */
    renderCurrentRows() {
      if (!this.meterState) return;
      this.meterState = Object.assign({}, this.meterState, { lastText: null });
      this.rowsGuarded('total bar', () => this.updateMeterTotalBar(this.rowsShown));
      this.rowsGuarded('rows', () => this.rowsDraw(this.rowsShown));
    },

    /** The player's refresh: an empty meter until the core's next update. */
    refreshDamageData(options) {
      const rows = meterRowsModule();
      if (!rows) return;
      this.rowsGuarded('tooltip', () => this.rowsCall('invalidateHoverTooltip'));
      this.meterState = rows.refreshState(this.meterState);
      this.rowsSyncFields();
      this.lastSnapshot = null;
      this.rowsCall('closeDetailsPanel');
      if (this.battleTimeUI && typeof this.battleTimeUI.reset === 'function') this.battleTimeUI.reset();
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
      this.rowsGuarded('tooltip', () => this.rowsCall('invalidateHoverTooltip'));
      this.meterState = rows.resetAllState(this.meterState);
      this.rowsSyncFields();
      this.lastSnapshot = null;
      const ui = this.battleTimeUI;
      if (ui && typeof ui.reset === 'function') ui.reset();
      this.rowsGuarded('time to kill', () => this.rowsCall('resetTtk'));
      this.rowsCall('closeDetailsPanel');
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
      this.rowsSyncFields();
      if (this.rowsTimerLineShown) this.rowsSetTimerLine(false);
      this.rowsDropViews();
      this.rowsGuarded('total bar', () => this.updateMeterTotalBar([]));
    },
  });

  // ---- header, menus and footer ----

  const WHEEL_STEP_MS = 150;
  const SCREENSHOT_FLASH_MS = 1000;
  const MENU_NAMES = Object.freeze(['target', 'metric', 'footer']);
  const PARTY_STATS = Object.freeze(['combatPower', 'gearScore', 'both', 'off']);


  function currentBridge() {
    const bridge = window.hostBridge;
    return bridge && typeof bridge === 'object' ? bridge : null;
  }

  // Calls a bridge operation; its throw or rejection is swallowed, and without a bridge it is
  // nothing. A name the bridge does not offer throws: it is a fault of this page.
  function headerCallBridge(name, ...args) {
    const bridge = currentBridge();
    if (!bridge) return Promise.resolve(undefined);
    const operation = bridge.commandOf(name);
    try {
      return Promise.resolve(operation(...args)).catch(() => undefined);
    } catch (error) {
      return Promise.resolve(undefined);
    }
  }


  function listenTo(target, type, listener, options) {
    if (target && typeof target.addEventListener === 'function') target.addEventListener(type, listener, options);
  }

  const newElement = lib.element;

  function menuButton(className, key, content) {
    const button = newElement('button', className, content);
    button.type = 'button';
    button.dataset.menuKey = key;
    return button;
  }

  // Swaps a button's icon for another of the icon set; without the set the old one stays.
  const swapIcon = lib.swapIcon;

  // Wheel turns are counted on the events' own times (the clock of performance.now()), so a
  // burst that the page handles late still counts as the burst it was.
  function wheelTime(event) {
    return event && finite(event.timeStamp) && event.timeStamp > 0 ? event.timeStamp : performance.now();
  }

  function partyStatSetting(value) {
    return PARTY_STATS.includes(value) ? value : 'combatPower';
  }

  function shownOnPage(element) {
    return !!element && !element.hidden && element.getClientRects().length > 0;
  }

  Object.assign(DpsApp.prototype, {
    initHeaderState() {
      this.targetMode = startTargetMode(null);
      this.metricChoice = { main: METRIC_IDS[0], extras: [] };
      this.metricSwitches = readMetricSwitches(() => undefined);
      this.partyStat = partyStatSetting(null);
      this.footerDisplays = readFooterDisplays(() => undefined);
      this.battleTimeUI = null;
      this.captureSuspended = false;
      if (this.sortDirection !== 'asc') this.sortDirection = 'desc';
      this.titleMemory = createTitleMemory();
      this.shownTitle = null;
      this.openMenu = null;
      this.headerParts = null;
      this.footerParts = null;
      this.targetWheel = createWheelStepper(WHEEL_STEP_MS);
      this.metricWheel = createWheelStepper(WHEEL_STEP_MS);
      this.flashTimer = null;
      this.updatesState = { enabled: false, busy: false, meter: null, plugins: [] };
    },

    // The header: its elements, buttons, title and the updates button. Runs once.
    setUpHeader() {
      if (this.headerParts || typeof document === 'undefined') return;
      const header = document.querySelector('.header');
      if (!header) return;
      const pick = (selector) => header.querySelector(selector);
      this.headerParts = {
        header,
        meter: document.querySelector('.meter'),
        logo: pick('.logo'),
        title: pick('.bossName'),
        updates: pick('.updatesBtn'),
        dock: pick('.dockBtn'),
        reset: pick('.resetBtn'),
        settings: pick('.settingsBtn'),
      };
      const bridge = currentBridge();
      this.captureSuspended = !!(bridge && typeof bridge.isCaptureSuspended === 'function' && bridge.isCaptureSuspended() === true);
      this.writeTitle(text('header.title', 'Solvey'));
      this.bindHeaderButtons();
      this.applyDockButton();
      this.setupUpdatesButton();
      if (window.i18n && typeof window.i18n.onChange === 'function') window.i18n.onChange(() => this.onHeaderLanguageChange());
      listenTo(window, 'resize', () => this.fitBossName());
    },

    // The footer, the three menus and the readings' elements. Runs once.
    setUpFooter() {
      if (this.footerParts || typeof document === 'undefined') return;
      const footer = document.querySelector('.footer');
      if (!footer) return;
      const pick = (selector) => footer.querySelector(selector);
      this.footerParts = {
        footer,
        menus: document.querySelector('.menus'),
        display: pick('.footerDisplay'),
        target: pick('.targetModeBtn'),
        metric: pick('.metricBtn'),
        sort: pick('.sortBtn'),
      };
      const parts = this.readingParts();
      const times = window.battleTime;
      if (times && parts.battleTime) {
        const root = document.documentElement;
        this.battleTimeUI = times.createBattleTimeUI({
          element: parts.battleTime,
          text,
          onState: (state) => root.classList.toggle('inCombat', times.isInCombat(state)),
        });
        this.battleTimeUI.setAnalysisTextProvider((state) => this.timerStatusText(state));
        this.battleTimeUI.setVisible(false);
      }
      if (parts.ttk) parts.ttk.title = text('battleTime.ttkTooltip', "Estimated length of the whole boss fight, from its remaining HP and the party's damage");

      this.footerDisplays = readFooterDisplays(storedSetting);
      this.partyStat = partyStatSetting(storedSetting('dpsMeter.partyStat'));
      const choice = readMetricChoice(localValue('dpsMeter.displayMode'), localValue('dpsMeter.extraMetrics'));
      this.metricChoice = { main: choice.main, extras: choice.extras };
      if (choice.migrated) this.saveMetricChoice();
      this.metricSwitches = readMetricSwitches((key) => localValue(key));
      this.applyRowSwitchMarks();

      this.bindTargetMenu();
      this.bindMetricMenu();
      this.bindFooterMenu();
      this.bindMenuClosers();
      listenTo(this.footerParts.sort, 'click', () => this.flipSortDirection());
      this.drawSortButton();
      this.updateDisplayToggleLabel();
      this.setTargetSelection(startTargetMode(storedSetting('dpsMeter.defaultMeterMode')), {
        syncBackend: this.view === 'main',
        reason: 'start',
      });
      if (this.view === 'main' && this.footerDisplays.fpPin) headerCallBridge('setFpPin', true);

      this.updatePing();
      setInterval(() => this.updatePing(), PING_FALLBACK_MS);
      this.updateOdyle();
      this.updateConnectionStatusUi();
    },

    // ---- the title ----

    isPlayerIdentified() {
      return textOf(this.userName).trim() !== '' && positive(this.localPlayerId);
    },

    getDefaultTargetLabel(mode) {
      return getDefaultTargetLabel(typeof mode === 'string' && mode ? mode : this.targetMode, this.isPlayerIdentified(), text);
    },

    withNpcLevel(code, name) {
      const i18n = window.i18n;
      const level = i18n && typeof i18n.getNpcLevel === 'function' ? i18n.getNpcLevel(code) : '';
      return withNpcLevel(textOf(name), level);
    },

    getTargetLabel(target) {
      const i18n = window.i18n || {};
      const ask = (name, ...args) => (typeof i18n[name] === 'function' ? i18n[name](...args) : '');
      return getTargetLabel(target, {
        identified: this.isPlayerIdentified(),
        dungeonLabel: (id) => ask('getDungeonLabel', id),
        npcName: (code) => ask('getNpcName', code, ''),
        npcLevel: (code) => ask('getNpcLevel', code),
        text,
      });
    },

    /**
     * Works the title out from the last snapshot read (or the one given) and writes it. In the
     * modes that follow one target the title of the fight on screen stays up between pulls; with
     * no rows on screen there is no such fight and it is forgotten.
     * @param {{snapshot?: object, hasRows?: boolean}} [options] hasRows defaults to whether rows
     *   are kept
     * @returns {string} the title
     */
    refreshBossLabel(options) {
      const o = isPlainObject(options) ? options : {};
      const snapshot = isPlainObject(o.snapshot) ? o.snapshot : isPlainObject(this.lastSnapshot) ? this.lastSnapshot : null;
      const mode = snapshot && typeof snapshot.targetMode === 'string' && snapshot.targetMode ? snapshot.targetMode : this.targetMode;
      const hasRows = typeof o.hasRows === 'boolean' ? o.hasRows : Array.isArray(this.keptRows) && this.keptRows.length > 0;
      const target = snapshot
        ? { targetId: snapshot.targetId, targetName: snapshot.targetName, targetMode: mode, dungeonId: snapshot.dungeonId, targetMobCode: snapshot.targetMobCode }
        : { targetMode: mode };
      const hasTarget = positive(target.targetId) || textOf(target.targetName).trim() !== '';
      if (!hasRows) this.titleMemory.forget();
      const title = trainTitle(
        this.titleMemory.next({ mode, hasRows, hasTarget, label: this.getTargetLabel(target) }),
        { mode, limitReached: !!snapshot && snapshot.trainLimitReached === true, limitMs: this.trainLimitMs() },
        text
      );
      this.writeTitle(title);
      return title;
    },

    // The bars' title is dropped (a refresh, a reset, a cleared fight).
    forgetBarsTitle() {
      this.titleMemory.forget();
    },

    trainLimitMs() {
      const times = window.battleTime;
      return times ? times.trainCapMs('trainTargets', storedSetting('dpsMeter.trainTimeLimitMs')) : 0;
    },

    /**
     * Writes the title when it changed, then fits it to its box.
     * @param {string} title
     */
    writeTitle(title) {
      const element = this.titleElement();
      if (!element) return;
      element.classList.toggle('isAllTargets', this.targetMode === 'allTargets');
      const value = textOf(title);
      if (value === this.shownTitle) return;
      this.shownTitle = value;
      element.textContent = value;
      this.fitBossName();
    },

    titleElement() {
      if (this.headerParts) return this.headerParts.title;
      return typeof document === 'undefined' ? null : document.querySelector('.header .bossName');
    },

    // Steps the title's size down by 0.5 px while it is wider than its box.
    fitBossName() {
      const element = this.titleElement();
      if (!element) return;
      element.style.fontSize = '';
      if (element.clientWidth <= 0) return;
      const styleSize = parseFloat(getComputedStyle(element).fontSize) || 15;
      const size = fitTitleSize(styleSize, (px) => {
        element.style.fontSize = px + 'px';
        return element.scrollWidth <= element.clientWidth;
      });
      element.style.fontSize = size === styleSize ? '' : size + 'px';
    },

    onHeaderLanguageChange() {
      // The title again from the last mode, unless a fight's title is kept; before any snapshot
      // it is the window's own.
      if (this.titleMemory.remembered() === null) {
        const lastMode = (isPlainObject(this.lastSnapshot) && this.lastSnapshot.targetMode) || this.lastTargetMode;
        if (lastMode) this.refreshBossLabel();
        else this.writeTitle(text('header.title', 'Solvey'));
      }
      this.updateTargetModeButton();
      this.updateDisplayToggleLabel();
      this.renderUpdatesButton();
      if (this.footerParts && this.footerParts.display) this.footerParts.display.title = text('footerMenu.tip', 'Choose what the footer shows');
      const parts = this.readingParts();
      if (parts.ttk) parts.ttk.title = text('battleTime.ttkTooltip', "Estimated length of the whole boss fight, from its remaining HP and the party's damage");
      this.drawOpenMenu();
      if (this.battleTimeUI) this.battleTimeUI.refresh();
      this.updateConnectionStatusUi();
      this.redrawJitter();
      this.renderFpTimer();
      this.redrawBossHpBar();
    },

    // ---- header buttons ----

    bindHeaderButtons() {
      const parts = this.headerParts;
      if (!parts) return;
      listenTo(parts.logo, 'click', () => this.captureMeterScreenshot());
      listenTo(parts.reset, 'click', () => {
        if (typeof this.refreshDamageData === 'function') this.refreshDamageData({ reason: 'resetButton' });
      });
      listenTo(parts.settings, 'click', () => headerCallBridge('openSettingsWindow'));
      listenTo(parts.dock, 'click', () => headerCallBridge('dockToggle'));
      listenTo(parts.updates, 'click', () => this.offerUpdates());
    },

    // The meter's rectangle to the clipboard. The flash follows the core's answer, so it is
    // never in the picture and a failed capture shows none.
    captureMeterScreenshot() {
      const meter = this.headerParts && this.headerParts.meter;
      if (!meter) return;
      const box = meter.getBoundingClientRect();
      const scale = Number(window.devicePixelRatio) || 1;
      headerCallBridge('captureScreenshot', { x: box.left, y: box.top, width: box.width, height: box.height, scale }).then((reply) => {
        if (isPlainObject(reply) && reply.clipboard === true) this.flashMeter();
      });
    },

    flashMeter() {
      const meter = this.headerParts && this.headerParts.meter;
      if (!meter) return;
      meter.classList.remove('screenshotFlash');
      // Read the layout so that a second flash in a row starts its animation again.
      void meter.offsetWidth;
      meter.classList.add('screenshotFlash');
      clearTimeout(this.flashTimer);
      this.flashTimer = setTimeout(() => meter.classList.remove('screenshotFlash'), SCREENSHOT_FLASH_MS);
    },

    // The dock button shows while dpsMeter.showDockBtn is "true".
    applyDockButton() {
      const dock = this.headerParts && this.headerParts.dock;
      if (!dock) return;
      const hidden = storedSetting('dpsMeter.showDockBtn') !== 'true';
      if (dock.hidden === hidden) return;
      dock.hidden = hidden;
      this.headerButtonsChanged();
    },

    headerButtonsChanged() {
      if (typeof this.requestLockRects === 'function') this.requestLockRects();
    },

    // The updates button, in the meter window of a build with the updater.
    setupUpdatesButton() {
      const state = this.updatesState;
      if (this.view !== 'main' || state.enabled || state.settingUp) return;
      state.settingUp = true;
      Promise.resolve(window.kyBuildReady)
        .then((build) => {
          if (isPlainObject(build) && build.updater === false) return;
          state.enabled = true;
          this.renderUpdatesButton();
          headerCallBridge('pluginPendingUpdates').then((list) => this.applyPluginUpdates(list));
          const checker = window.ReleaseChecker;
          if (checker && typeof checker.start === 'function') {
            checker.start((latest) => {
              state.meter = typeof latest === 'string' && latest !== '' ? latest : null;
              this.renderUpdatesButton();
            });
          }
        })
        .catch(() => {});
    },

    // A list of plugin updates ({name, to}); anything else counts as none.
    applyPluginUpdates(list) {
      this.updatesState.plugins = (Array.isArray(list) ? list : [])
        .filter(isPlainObject)
        .map((entry) => ({ name: textOf(entry.name), to: textOf(entry.to) }))
        .filter((entry) => entry.name !== '');
      this.renderUpdatesButton();
    },

    renderUpdatesButton() {
      const button = this.headerParts && this.headerParts.updates;
      const state = this.updatesState;
      if (!button) return;
      const lines = [];
      if (state.meter) lines.push(text('header.updates.meter', 'Solvey {version} is available', { version: state.meter }));
      if (state.plugins.length > 0) {
        const list = state.plugins.map((entry) => (entry.to ? entry.name + ' ' + entry.to : entry.name)).join(', ');
        lines.push(text('header.updates.plugins', 'Plugin updates: {list}', { list }));
      }
      const hidden = !state.enabled || lines.length === 0;
      if (hidden) {
        button.removeAttribute('title');
        button.removeAttribute('aria-label');
      } else {
        button.title = lines.join('\n');
        button.setAttribute('aria-label', lines.join('\n'));
      }
      if (button.hidden !== hidden) {
        button.hidden = hidden;
        this.headerButtonsChanged();
      }
    },

    // One click at a time: the meter's own update first (a declined offer keeps the button),
    // then the plugins' updates.
    async offerUpdates() {
      const state = this.updatesState;
      if (state.busy) return;
      state.busy = true;
      try {
        const checker = window.ReleaseChecker;
        if (state.meter && checker && typeof checker.offer === 'function') {
          if ((await checker.offer()) === true) state.meter = null;
        }
        const bridge = currentBridge();
        if (state.plugins.length > 0 && bridge && typeof bridge.offerPluginUpdates === 'function') {
          await bridge.offerPluginUpdates();
          state.plugins = [];
        }
      } catch (error) {
        console.error('[Kyrdane] Update offer failed:', error);
      } finally {
        state.busy = false;
        this.renderUpdatesButton();
      }
    },

    // ---- the three menus ----

    bindMenuClosers() {
      // The menus sit above the footer: closing one moves the footer up. A press on the footer
      // therefore closes the menu only as its click begins, so that the click still lands on
      // what was pressed; one released elsewhere closes it right after.
      let closeAtClick = false;
      listenTo(document, 'pointerdown', (event) => {
        closeAtClick = false;
        if (this.openMenu === null) return;
        const target = event.target;
        const inside = (element) => !!element && typeof element.contains === 'function' && element.contains(target);
        if (inside(this.footerParts.menus) || inside(this.menuOpener(this.openMenu))) return;
        if (inside(this.footerParts.footer)) closeAtClick = true;
        else this.closeMenus();
      }, true);
      listenTo(document, 'click', () => {
        if (!closeAtClick) return;
        closeAtClick = false;
        this.closeMenus();
      }, true);
      listenTo(document, 'pointerup', () => {
        if (!closeAtClick) return;
        setTimeout(() => {
          if (!closeAtClick) return;
          closeAtClick = false;
          this.closeMenus();
        }, 0);
      }, true);
      listenTo(document, 'keydown', (event) => {
        if (event.key !== 'Escape' || this.openMenu === null) return;
        const opener = this.menuOpener(this.openMenu);
        const hadFocus = this.footerParts.menus && this.footerParts.menus.contains(document.activeElement);
        event.preventDefault();
        this.closeMenus();
        if (hadFocus && opener) opener.focus();
      });
      listenTo(window, 'blur', () => this.closeMenus());
    },

    menuOpener(name) {
      const parts = this.footerParts;
      if (!parts) return null;
      return { target: parts.target, metric: parts.metric, footer: parts.display }[name] || null;
    },

    setMenuOpen(name, open) {
      if (!MENU_NAMES.includes(name) || !this.footerParts) return;
      const before = this.openMenu;
      const after = open ? name : before === name ? null : before;
      if (after === before) return;
      this.openMenu = after;
      for (const other of MENU_NAMES) {
        const opener = this.menuOpener(other);
        if (opener) opener.setAttribute('aria-expanded', String(other === after));
      }
      this.drawOpenMenu();
      this.menusChanged();
    },

    setTargetMenuOpen(open) {
      this.setMenuOpen('target', open === true);
    },

    setMetricMenuOpen(open) {
      this.setMenuOpen('metric', open === true);
    },

    setFooterMenuOpen(open) {
      this.setMenuOpen('footer', open === true);
    },

    closeMenus() {
      if (this.openMenu !== null) this.setMenuOpen(this.openMenu, false);
    },

    // The window fits its content again at the next frame, and a lock that keeps the buttons
    // clickable takes the menus' new rectangles.
    menusChanged() {
      requestAnimationFrame(() => {
        if (typeof this.requestSizeCheck === 'function') this.requestSizeCheck();
      });
      if (typeof this.requestLockRects === 'function') this.requestLockRects();
    },

    drawOpenMenu() {
      const host = this.footerParts && this.footerParts.menus;
      if (!host) return;
      if (this.openMenu === null) host.replaceChildren();
      else if (this.openMenu === 'target') this.renderTargetMenu();
      else if (this.openMenu === 'metric') this.renderMetricMenu();
      else this.renderFooterMenu();
    },

    // Puts a freshly drawn menu in place, keeping the keyboard focus on the same item.
    placeMenu(menu) {
      const host = this.footerParts && this.footerParts.menus;
      if (!host) return;
      const focused = document.activeElement;
      const key = focused && host.contains(focused) && focused.dataset ? focused.dataset.menuKey : undefined;
      menu.setAttribute('data-no-drag', '');
      host.replaceChildren(menu);
      if (key === undefined) return;
      const again = Array.from(menu.querySelectorAll('[data-menu-key]')).find((item) => item.dataset.menuKey === key);
      if (again) again.focus();
    },

    // ---- target mode ----

    /**
     * Sets the target mode; sent to the core from the meter and settings windows only.
     * @param {string} mode one of the target modes (anything else is lastHitByMe)
     * @param {{persist?: boolean, syncBackend?: boolean, reason?: string}} [options] persist
     *   stores it as dpsMeter.defaultMeterMode; syncBackend false keeps it from the core (a
     *   change that came from another window); reason "start" sends even an unchanged mode
     */
    setTargetSelection(mode, options) {
      const o = isPlainObject(options) ? options : {};
      const next = normalizeTargetMode(mode);
      const before = this.targetMode;
      const changed = next !== before;
      if (!changed && o.reason !== 'start') {
        this.updateTargetModeButton();
        return;
      }
      this.targetMode = next;
      if (o.persist === true) headerCallBridge('setSetting', 'dpsMeter.defaultMeterMode', next);
      if (o.syncBackend !== false && (this.view === 'main' || this.view === 'settings')) headerCallBridge('setTargetSelection', next);
      // The core clears the training dummies itself; the meter starts the timed fight at 0:00.
      if (changed && o.reason !== 'start' && next === 'trainTargets' && this.trainLimitMs() > 0 && typeof this.resetAll === 'function') {
        this.resetAll({ callBackend: false });
      }
      this.updateTargetModeButton();
      if (this.openMenu === 'target') this.renderTargetMenu();
      const title = this.titleElement();
      if (title) title.classList.toggle('isAllTargets', next === 'allTargets');
      this.updateConnectionStatusUi();
      // At start the page runs its first update step itself, once everything is set up.
      if (o.reason !== 'start' && typeof this.fetchDps === 'function') this.fetchDps();
    },

    updateTargetModeButton() {
      const button = this.footerParts && this.footerParts.target;
      if (!button) return;
      const row = TARGET_MODES.find((entry) => entry.mode === this.targetMode) || TARGET_MODES[0];
      if (button.textContent !== row.label) button.textContent = row.label;
      button.dataset.mode = row.mode;
      button.setAttribute('aria-label', row.aria);
    },

    bindTargetMenu() {
      const button = this.footerParts && this.footerParts.target;
      if (!button) return;
      button.setAttribute('aria-haspopup', 'menu');
      button.setAttribute('aria-expanded', 'false');
      listenTo(button, 'click', () => this.setTargetMenuOpen(this.openMenu !== 'target'));
      listenTo(button, 'contextmenu', (event) => {
        event.preventDefault();
        this.setTargetSelection(stepTargetMode(this.targetMode, 1), { reason: 'rightClick' });
      });
      listenTo(button, 'wheel', (event) => {
        event.preventDefault();
        const step = this.targetWheel.step(wheelTime(event), event.deltaY);
        if (step !== 0) this.setTargetSelection(stepTargetMode(this.targetMode, step), { reason: 'wheel' });
      }, { passive: false });
    },

    renderTargetMenu() {
      if (this.openMenu !== 'target' || !this.footerParts) return;
      const menu = newElement('div', 'meterMenu targetMenu');
      menu.setAttribute('role', 'menu');
      for (const row of TARGET_MODES) {
        const item = menuButton('menuItem menuRadio', row.mode);
        item.setAttribute('role', 'menuitemradio');
        item.setAttribute('aria-checked', String(row.mode === this.targetMode));
        item.append(newElement('span', 'menuLabel', row.label), newElement('span', 'menuDescription', text(row.key, row.description)));
        listenTo(item, 'click', () => this.setTargetSelection(row.mode, { reason: 'menu' }));
        menu.appendChild(item);
      }
      this.placeMenu(menu);
    },

    // ---- metrics ----

    saveMetricChoice() {
      const stored = storeMetricChoice(this.metricChoice);
      setLocalValue('dpsMeter.displayMode', stored.displayMode);
      setLocalValue('dpsMeter.extraMetrics', stored.extraMetrics);
    },

    /**
     * Makes a metric the main one (the old main one is not kept as an extra).
     * @param {string} mode a metric id
     * @param {{persist?: boolean}} [options] persist false keeps it out of local storage
     */
    setDisplayMode(mode, options) {
      if (!METRIC_IDS.includes(mode)) return;
      this.metricChoice = { main: mode, extras: ordered(this.metricChoice.extras, mode) };
      this.afterMetricChange(!(isPlainObject(options) && options.persist === false));
    },

    afterMetricChange(persist) {
      if (persist !== false) this.saveMetricChoice();
      this.updateDisplayToggleLabel();
      if (this.openMenu === 'metric') this.renderMetricMenu();
      this.redrawRows();
    },

    redrawRows() {
      if (typeof this.renderCurrentRows === 'function') this.renderCurrentRows();
    },

    updateDisplayToggleLabel() {
      const button = this.footerParts && this.footerParts.metric;
      if (!button) return;
      const metric = METRICS.find((row) => row.id === this.metricChoice.main) || METRICS[0];
      const label = metricButtonText(this.metricChoice, text);
      if (button.textContent !== label) button.textContent = label;
      button.dataset.metric = metric.id;
      button.title = text('header.display.menuTip', 'Pick what the rows show. Wheel or right-click: next metric');
      button.setAttribute('aria-label', text(metric.aria[0], metric.aria[1]));
    },

    bindMetricMenu() {
      const button = this.footerParts && this.footerParts.metric;
      if (!button) return;
      button.setAttribute('aria-haspopup', 'menu');
      button.setAttribute('aria-expanded', 'false');
      listenTo(button, 'click', () => this.setMetricMenuOpen(this.openMenu !== 'metric'));
      listenTo(button, 'contextmenu', (event) => {
        event.preventDefault();
        this.metricChoice = stepMainMetric(this.metricChoice, 1);
        this.afterMetricChange();
      });
      listenTo(button, 'wheel', (event) => {
        event.preventDefault();
        const step = this.metricWheel.step(wheelTime(event), event.deltaY);
        if (step === 0) return;
        this.metricChoice = stepMainMetric(this.metricChoice, step);
        this.afterMetricChange();
      }, { passive: false });
    },

    renderMetricMenu() {
      if (this.openMenu !== 'metric' || !this.footerParts) return;
      const choice = this.metricChoice;
      const menu = newElement('div', 'meterMenu metricMenu');
      menu.setAttribute('role', 'menu');
      const head = newElement('div', 'metricHead');
      head.append(
        newElement('span', 'metricHeadSort', text('header.display.sortCol', 'Sort')),
        newElement('span', 'metricHeadName', ''),
        newElement('span', 'metricHeadShow', text('header.display.showCol', 'Show'))
      );
      menu.appendChild(head);
      for (const metric of METRICS) {
        const name = text(metric.name[0], metric.name[1]);
        const main = metric.id === choice.main;
        const row = newElement('div', 'metricRow' + (main ? ' isMain' : ''));
        row.dataset.metric = metric.id;
        const sort = menuButton('metricSort', 'sort:' + metric.id);
        sort.setAttribute('role', 'menuitemradio');
        sort.setAttribute('aria-checked', String(main));
        sort.title = text('header.display.sortBy', 'Sort by this');
        sort.setAttribute('aria-label', sort.title + ': ' + name);
        listenTo(sort, 'click', () => {
          this.metricChoice = sortByMetric(this.metricChoice, metric.id);
          this.afterMetricChange();
        });
        const shown = menuButton('metricName menuTick', 'show:' + metric.id, name);
        shown.setAttribute('role', 'menuitemcheckbox');
        shown.setAttribute('aria-checked', String(main || choice.extras.includes(metric.id)));
        if (main) shown.setAttribute('aria-disabled', 'true');
        listenTo(shown, 'click', () => {
          this.metricChoice = toggleExtraMetric(this.metricChoice, metric.id);
          this.afterMetricChange();
        });
        row.append(sort, shown);
        menu.appendChild(row);
      }
      menu.appendChild(newElement('div', 'menuSeparator'));
      const switches = this.metricSwitches;
      const ticks = partyStatTicks(this.partyStat);
      const item = (key, label, tip, checked, action) => {
        const button = menuButton('menuItem menuTick', key, label);
        button.setAttribute('role', 'menuitemcheckbox');
        button.setAttribute('aria-checked', String(checked));
        if (tip) button.title = tip;
        listenTo(button, 'click', action);
        menu.appendChild(button);
      };
      item('bossStagger', text('header.display.names.bossStagger', 'Boss stagger %'),
        text('header.display.tips.bossStagger', "How far the boss's stagger gauge is worn down, on its HP bar"),
        switches.showBossStagger, () => this.flipMetricSwitch('showBossStagger'));
      item('rank', text('header.display.names.rank', 'Rank numbers'),
        text('header.display.tips.rank', "Each row's place in the current sort, before the class icon"),
        switches.showRank, () => this.flipMetricSwitch('showRank'));
      item('combatPower', text('settings.partyStat.options.combatPower', 'Combat power'), '', ticks.combatPower, () => this.flipPartyStat('combatPower'));
      item('gearScore', text('settings.partyStat.options.gearScore', 'Gear score'), '', ticks.gearScore, () => this.flipPartyStat('gearScore'));
      item('deaths', text('header.display.names.deaths', 'Death count'), '', switches.showDeaths, () => this.flipMetricSwitch('showDeaths'));
      const build = window.kyBuild;
      if (isPlainObject(build) && build.parse === true) {
        item('parse', text('header.display.names.parse', 'DPS percentile'),
          text('header.display.tips.parse', "Ranks each player's DPS from 0 to 100 among the logs of the meter's ranking service for this boss and class"),
          switches.showParse, () => this.flipMetricSwitch('showParse'));
        if (switches.showParse) {
          const mode = localValue('dpsMeter.parseMode') === 'overall' ? 'overall' : 'cp';
          const choices = [
            ['cp', text('header.display.parseByCp', 'By CP'), text('header.display.tips.parseByCp', 'Against logs of players with about the same combat power')],
            ['overall', text('header.display.parseOverall', 'Overall'), text('header.display.tips.parseOverall', 'Against every log on this boss with this class')],
          ];
          const group = newElement('div', 'parseModes');
          for (const [id, label, tip] of choices) {
            const button = menuButton('menuItem menuRadio parseMode', 'parseMode:' + id, label);
            button.setAttribute('role', 'menuitemradio');
            button.setAttribute('aria-checked', String(mode === id));
            button.title = tip;
            listenTo(button, 'click', () => this.setParseMode(id));
            group.appendChild(button);
          }
          menu.appendChild(group);
        }
      }
      item('statColours', text('header.display.names.statColours', 'Stat colours'),
        text('header.display.tips.statColours', 'Each stat in its own colour on the rows, the menu and the button'),
        switches.statColours, () => this.flipMetricSwitch('statColours'));
      this.placeMenu(menu);
    },

    flipMetricSwitch(id) {
      const row = METRIC_SWITCHES.find((entry) => entry.id === id);
      if (!row) return;
      const value = !this.metricSwitches[id];
      this.metricSwitches = Object.assign({}, this.metricSwitches, { [id]: value });
      setLocalValue(row.key, value ? 'true' : 'false');
      this.applyRowSwitchMarks();
      if (id === 'showBossStagger') this.redrawBossHpBar();
      this.renderMetricMenu();
      this.redrawRows();
    },

    flipPartyStat(which) {
      this.partyStat = flipPartyStat(this.partyStat, which);
      headerCallBridge('setSetting', 'dpsMeter.partyStat', this.partyStat);
      this.renderMetricMenu();
      this.redrawRows();
      this.callSection('detailsChoiceChanged', 'refreshPartyStat');
    },

    setParseMode(mode) {
      setLocalValue('dpsMeter.parseMode', mode === 'overall' ? 'overall' : 'cp');
      this.renderMetricMenu();
      this.redrawRows();
      this.callSection('detailsChoiceChanged', 'refreshParse');
    },

    // The page marks that hide or show parts of every row at once, and the stat colours.
    applyRowSwitchMarks() {
      if (typeof document === 'undefined') return;
      const root = document.documentElement;
      root.classList.toggle('noRankNumbers', !this.metricSwitches.showRank);
      root.classList.toggle('showDeathCount', this.metricSwitches.showDeaths);
      root.classList.toggle('noStatColours', !this.metricSwitches.statColours);
    },

    // ---- footer menu ----

    bindFooterMenu() {
      const display = this.footerParts && this.footerParts.display;
      if (!display) return;
      display.title = text('footerMenu.tip', 'Choose what the footer shows');
      display.setAttribute('aria-haspopup', 'menu');
      display.setAttribute('aria-expanded', 'false');
      listenTo(display, 'click', () => this.setFooterMenuOpen(this.openMenu !== 'footer'));
      listenTo(display, 'keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        this.setFooterMenuOpen(this.openMenu !== 'footer');
      });
    },

    renderFooterMenu() {
      if (this.openMenu !== 'footer' || !this.footerParts) return;
      const menu = newElement('div', 'meterMenu footerMenu');
      menu.setAttribute('role', 'menu');
      for (const row of FOOTER_DISPLAYS) {
        const item = menuButton('menuItem menuTick', row.id, text(row.key, row.text));
        item.setAttribute('role', 'menuitemcheckbox');
        item.setAttribute('aria-checked', String(this.footerDisplays[row.id] === true));
        listenTo(item, 'click', () => this.toggleFooterDisplay(row.id));
        menu.appendChild(item);
      }
      this.placeMenu(menu);
    },

    toggleFooterDisplay(id) {
      const row = FOOTER_DISPLAYS.find((entry) => entry.id === id);
      if (!row) return;
      const value = !this.footerDisplays[id];
      this.footerDisplays = Object.assign({}, this.footerDisplays, { [id]: value });
      headerCallBridge('setSetting', row.setting, value ? 'true' : 'false');
      this.applyFooterDisplay(id, { sendPin: true });
      this.renderFooterMenu();
    },

    // What turning one footer display over redraws.
    applyFooterDisplay(id, options) {
      const sendPin = isPlainObject(options) && options.sendPin === true;
      if (id === 'ttk') this.redrawTtk();
      else if (id === 'odyle') this.updateOdyle();
      else if (id === 'fpTimer' || id === 'fpDetailed') this.renderFpTimer();
      else if (id === 'fpPin') {
        if (sendPin) headerCallBridge('setFpPin', this.footerDisplays.fpPin);
        this.renderFpTimer();
      } else if (id === 'ping') this.updatePing();
      else if (id === 'partyTotal') this.redrawRows();
    },

    /**
     * A setting of this section changed in another window: applied without being written back.
     * @param {string} key
     * @param {string} value
     * @returns {boolean} whether the key was this section's
     */
    applyHeaderSetting(key, value) {
      const display = FOOTER_DISPLAYS.find((row) => row.setting === key);
      if (display) {
        this.footerDisplays = Object.assign({}, this.footerDisplays, { [display.id]: display.on ? value !== 'false' : value === 'true' });
        this.applyFooterDisplay(display.id);
        this.renderFooterMenu();
        return true;
      }
      if (key === 'dpsMeter.partyStat') {
        this.partyStat = partyStatSetting(value);
        this.renderMetricMenu();
        this.redrawRows();
        this.callSection('detailsChoiceChanged', 'refreshPartyStat');
        return true;
      }
      if (key === 'dpsMeter.defaultMeterMode') {
        this.setTargetSelection(startTargetMode(value), { syncBackend: false, reason: 'setting' });
        return true;
      }
      if (key === 'dpsMeter.showDockBtn') {
        this.applyDockButton();
        return true;
      }
      if (key === 'dpsMeter.trainTimeLimitMs') {
        this.refreshBossLabel();
        return true;
      }
      return false;
    },

    // ---- sort direction ----

    flipSortDirection() {
      this.sortDirection = this.sortDirection === 'asc' ? 'desc' : 'asc';
      this.drawSortButton();
      this.redrawRows();
    },

    drawSortButton() {
      const button = this.footerParts && this.footerParts.sort;
      if (!button) return;
      const ascending = this.sortDirection === 'asc';
      if (button.classList.contains('isAsc') === ascending) return;
      button.classList.toggle('isAsc', ascending);
      swapIcon(button, ascending ? 'arrow-up-wide-narrow' : 'arrow-down-wide-narrow');
    },

    /**
     * What stays clickable while the meter is locked with its buttons kept: the visible header
     * and footer buttons, the footer's display area and the open menu.
     * @returns {Element[]}
     */
    lockRectElements() {
      if (typeof document === 'undefined') return [];
      const selectors = ['.header .headerBtn', '.footer .footerBtn', '.footer .footerDisplay', '.menus .meterMenu'];
      return selectors.flatMap((selector) => Array.from(document.querySelectorAll(selector))).filter(shownOnPage);
    },
  });

  // ---- battle timer, boss HP band and footer readings ----

  const PING_FALLBACK_MS = 30000;
  const FP_REDRAW_MS = 250;

  function odyleOfPlayer(live, name, server) {
    const player = textOf(name).trim();
    if (live.name !== '' && player !== '' && live.name.toLowerCase() !== player.toLowerCase()) return false;
    return !(live.server > 0 && positive(server) && live.server !== Math.trunc(server));
  }

  Object.assign(DpsApp.prototype, {
    initReadingsState() {
      const ttk = window.ttk;
      const times = window.fpTime;
      this.ttkEstimator = ttk && typeof ttk.createTtkEstimator === 'function' ? ttk.createTtkEstimator() : null;
      this.fpSmoother = times && typeof times.fpSmoother === 'function' ? times.fpSmoother() : null;
      this.readingElements = null;
      this.lastHpPct = null;
      this.lastHpArgs = null;
      this.lastTtkArgs = null;
      this.pingMs = null;
      this.jitterMs = null;
      this.odyleLive = null;
      this.fpReading = null;
      this.fpRedrawTimer = null;
      this.readingTexts = new Map();
    },

    readingParts() {
      if (this.readingElements) return this.readingElements;
      if (typeof document === 'undefined' || typeof document.querySelector !== 'function') return {};
      const find = (selector) => document.querySelector(selector);
      const parts = {
        battleTime: find('.footer .battleTime'),
        ttk: find('.footer .battleTimeTtk'),
        band: find('.bossHp'),
        fill: find('.bossHp .bossHpFill'),
        pct: find('.bossHp .bossHpPct'),
        stagger: find('.bossHp .bossHpStagger'),
        amounts: find('.bossHp .bossHpAmounts'),
        ping: find('.footer .ping'),
        pingText: find('.footer .pingText'),
        odyle: find('.footer .odyle'),
        fpTimer: find('.footer .fpTimer'),
      };
      if (!parts.band && !parts.battleTime) return {};
      if (parts.fpTimer) {
        parts.fpArrow = newElement('span', 'fpArrow');
        parts.fpTime = newElement('span', 'fpTime');
        parts.fpTimer.replaceChildren(newElement('span', 'fpLabel', 'FP'), parts.fpArrow, parts.fpTime);
      }
      this.readingElements = parts;
      return parts;
    },

    // What was last written to a reading's element, by what was written.
    readingKept(element) {
      let kept = this.readingTexts.get(element);
      if (!kept) {
        kept = {};
        this.readingTexts.set(element, kept);
      }
      return kept;
    },

    // Writes an element's text or title only when it changed: each write lays the window out.
    writeReading(element, what, value) {
      if (!element) return;
      const kept = this.readingKept(element);
      if (kept[what] === value) return;
      kept[what] = value;
      if (what === 'text') element.textContent = value;
      else if (what === 'hidden') element.hidden = value;
      else if (value === '') element.removeAttribute(what);
      else element.setAttribute(what, value);
    },

    // The timer line's text in the states that are not fighting.
    timerStatusText(state) {
      const times = window.battleTime;
      if (!times) return '';
      const shown = state === times.STATES.none ? times.STATES.ended : state;
      const facts = { suspended: this.captureSuspended === true, gameRunning: this.gameRunning === true, detectingPort: this.detectingPort === true };
      return times.statusText(shown, facts, text);
    },

    /**
     * The battle timer's state as the update step reads it.
     * @returns {string} "", "fighting", "grace", "ended" or "idle"
     */
    battleTimerState() {
      const state = this.battleTimeUI ? this.battleTimeUI.getState() : '';
      return typeof state === 'string' ? state.replace(/^state-/, '') : '';
    },

    // The connection status that holds the timer line, written only when it changes.
    updateConnectionStatusUi() {
      if (!this.battleTimeUI) return;
      const snapshot = isPlainObject(this.lastSnapshot) ? this.lastSnapshot : null;
      const targetId = snapshot && finite(snapshot.targetId) ? snapshot.targetId : finite(this.lastTargetId) ? this.lastTargetId : 0;
      const status = connectionStatus(
        {
          gameRunning: this.gameRunning === true,
          detectingPort: this.detectingPort === true,
          targetMode: this.targetMode,
          hasTarget: targetId > 0,
          suspended: this.captureSuspended === true,
        },
        text
      );
      this.battleTimeUI.setStatus(status);
    },

    /**
     * The boss HP band from the snapshot's target fields.
     * @param {number} maxHp targetMaxHp
     * @param {number} totalDamage targetTotalDamage
     * @param {number} currentHp targetCurrentHp (-1 without live HP)
     * @param {number} staggerPct targetStaggerPct (-1 without one)
     */
    updateBossHpBar(maxHp, totalDamage, currentHp, staggerPct) {
      const parts = this.readingParts();
      if (!parts.band) return;
      this.lastHpArgs = [maxHp, totalDamage, currentHp, staggerPct];
      const rows = window.meterRows;
      const format = rows ? (value) => rows.formatAbbreviatedNumber(value) : undefined;
      const band = bossHpBand(
        { maxHp, totalDamage, currentHp, staggerPct },
        { showStagger: this.metricSwitches.showBossStagger === true, lastPct: this.lastHpPct, format, text }
      );
      if (!band) {
        this.lastHpPct = null;
        this.writeReading(parts.band, 'hidden', true);
        return;
      }
      this.lastHpPct = band.pct;
      this.writeReading(parts.band, 'hidden', false);
      this.writeReading(parts.band, 'data-look', band.look);
      // The fill and its label move only when the width changed: a write of the same width still
      // costs the update step a style pass's worth of work.
      const fillKept = parts.fill ? this.readingKept(parts.fill) : null;
      if (fillKept && fillKept.width !== band.width) {
        fillKept.width = band.width;
        parts.fill.classList.toggle('noGlide', !band.glide);
        parts.fill.style.width = band.width;
      }
      if (parts.pct) {
        const pctKept = this.readingKept(parts.pct);
        if (pctKept.left !== band.width) {
          pctKept.left = band.width;
          parts.pct.style.left = band.width;
        }
        parts.pct.classList.toggle('pastFill', band.pct < 12);
      }
      this.writeReading(parts.pct, 'text', band.percentText);
      this.writeReading(parts.stagger, 'text', band.staggerText);
      this.writeReading(parts.stagger, 'hidden', band.staggerText === '');
      this.writeReading(parts.amounts, 'text', band.amountsText);
    },

    // The band again with the last figures (the stagger switch, the language).
    redrawBossHpBar() {
      if (!this.lastHpArgs) return;
      this.lastHpPct = null;
      this.updateBossHpBar(...this.lastHpArgs);
    },

    /**
     * The time to kill after the timer, while the footer shows it and the target is a boss.
     * @param {boolean} isBoss targetIsBoss
     * @param {number} targetId
     * @param {number} battleTimeMs
     * @param {number} maxHp
     * @param {number} totalDamage
     * @param {number} currentHp
     */
    updateTtk(isBoss, targetId, battleTimeMs, maxHp, totalDamage, currentHp) {
      this.lastTtkArgs = [isBoss, targetId, battleTimeMs, maxHp, totalDamage, currentHp];
      if (!this.battleTimeUI) return;
      if (!ttkApplies({ on: this.footerDisplays.ttk, isBoss, maxHp, battleTimeMs })) {
        this.battleTimeUI.setTtk(null);
        return;
      }
      const remaining = remainingHp(maxHp, totalDamage, currentHp);
      const estimate = this.ttkEstimator ? this.ttkEstimator.update(targetId, battleTimeMs, remaining, maxHp) : null;
      this.battleTimeUI.setTtk(estimate);
    },

    redrawTtk() {
      if (!this.battleTimeUI) return;
      if (!this.footerDisplays.ttk || !this.lastTtkArgs) this.battleTimeUI.setTtk(null);
      else this.updateTtk(...this.lastTtkArgs);
    },

    // A full reset starts the estimate over.
    resetTtk() {
      if (this.ttkEstimator) this.ttkEstimator.reset();
      this.lastTtkArgs = null;
      if (this.battleTimeUI) this.battleTimeUI.setTtk(null);
    },

    /**
     * The ping figure: from a "ping-update" event, or (called without one) the bridge's last
     * value. An event without a number of 0 or more is ignored.
     * @param {number} [ms]
     */
    updatePing(ms) {
      const valid = (value) => finite(value) && value >= 0;
      if (arguments.length > 0) {
        if (!valid(ms)) return;
        this.pingMs = ms;
      } else {
        const bridge = currentBridge();
        const cached = bridge && typeof bridge.getPingMs === 'function' ? bridge.getPingMs() : undefined;
        if (valid(cached)) this.pingMs = cached;
      }
      const parts = this.readingParts();
      if (!parts.ping) return;
      const reading = this.footerDisplays.ping ? pingReading(this.pingMs, undefined) : null;
      this.writeReading(parts.ping, 'hidden', reading === null);
      if (!reading) return;
      this.writeReading(parts.pingText, 'text', reading.text);
      this.writeReading(parts.ping, 'data-level', reading.level);
    },

    /**
     * The ping's title from a "ping-jitter" event; one without a number is ignored.
     * @param {number} ms
     */
    updateJitter(ms) {
      if (!finite(ms) || ms < 0) return;
      this.jitterMs = ms;
      this.redrawJitter();
    },

    redrawJitter() {
      if (this.jitterMs === null) return;
      this.writeReading(this.readingParts().ping, 'title', jitterTitle(this.jitterMs, text));
    },

    /**
     * Odyle energy: from an "odyle-energy" event (remembered for its owner), or called without
     * one to redraw (the player's name or server changed, the display was turned over). An
     * event without its two numbers is ignored.
     * @param {object} [energy] {basic, charged, name, server}
     */
    updateOdyle(energy) {
      if (arguments.length > 0) {
        const live = readOdyle(energy);
        if (!live) return;
        this.odyleLive = live;
        const next = rememberOdyle(localValue('dpsMeter.odyleLast'), live);
        if (next !== null) setLocalValue('dpsMeter.odyleLast', next);
      }
      const element = this.readingParts().odyle;
      if (!element) return;
      // A reading of another character stays that character's.
      const live = this.odyleLive && odyleOfPlayer(this.odyleLive, this.userName, this.serverId) ? this.odyleLive : null;
      const shown = this.footerDisplays.odyle ? odyleShown(live, localValue('dpsMeter.odyleLast'), textOf(this.userName).trim(), this.serverId) : null;
      this.writeReading(element, 'hidden', shown === null);
      if (!shown) return;
      this.writeReading(element, 'text', shown.text);
      element.classList.toggle('isDimmed', shown.dimmed);
    },

    /**
     * A "flight-power" reading; one without a current value and a time is ignored. The timer is
     * redrawn every 250 ms from the first reading on.
     * @param {object} fp {current, max, ratePerS, flying, drainPerS, atMs, name}
     */
    updateFlightPower(fp) {
      const reading = readFlightPower(fp);
      if (!reading) return;
      this.fpReading = reading;
      if (reading.max > 0) {
        const next = rememberFpMax(localValue('dpsMeter.fpMaxLast'), reading.name || textOf(this.userName), reading.max);
        if (next !== null) setLocalValue('dpsMeter.fpMaxLast', next);
      }
      if (this.fpRedrawTimer === null) this.fpRedrawTimer = setInterval(() => this.renderFpTimer(), FP_REDRAW_MS);
      this.renderFpTimer();
    },

    renderFpTimer() {
      const parts = this.readingParts();
      if (!parts.fpTimer) return;
      const times = window.fpTime;
      const reading = this.fpReading;
      let shown = null;
      if (times && reading && this.fpSmoother && this.footerDisplays.fpTimer && !this.footerDisplays.fpPin) {
        const max = reading.max > 0 ? reading.max : fpMaxFor(localValue('dpsMeter.fpMaxLast'), reading.name || textOf(this.userName));
        // The core stamps its readings in Unix ms: the one place the wall clock is compared.
        shown = this.fpSmoother.next(times.fpTime(reading, max, Date.now()), performance.now());
      } else if (this.fpSmoother) {
        this.fpSmoother.reset();
      }
      this.writeReading(parts.fpTimer, 'hidden', shown === null);
      if (!shown) return;
      this.writeReading(parts.fpArrow, 'text', shown.draining ? '\u2193' : '\u2191');
      this.writeReading(parts.fpTime, 'text', times.fpTimeText(shown.ms));
      const detail = this.footerDisplays.fpDetailed ? times.fpDetail(shown, reading.ratePerS) : null;
      this.writeReading(parts.fpTimer, 'title', fpTimerTitle(shown, detail, text));
      parts.fpTimer.classList.toggle('isDraining', shown.draining === true);
    },
  });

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
  const COPY_FLASH_MS = 1500;

  /** @returns {?number} the row's actor id when it is a whole number above 0 */
  function rowIdNumber(row) {
    const id = Number(isPlainObject(row) ? row.id : undefined);
    return Number.isInteger(id) && id > 0 ? id : null;
  }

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

  // The copy command of the page, for when the clipboard refuses: a hidden field holds the text.
  function copyThroughField(value) {
    const doc = window.document;
    const field = doc.createElement('textarea');
    field.className = 'chatCopyField';
    field.value = value;
    field.setAttribute('readonly', '');
    field.setAttribute('aria-hidden', 'true');
    doc.body.append(field);
    field.select();
    let copied = false;
    try {
      copied = doc.execCommand('copy') === true;
    } catch (error) {
      copied = false;
    }
    field.remove();
    return copied;
  }

  Object.assign(DpsApp.prototype, {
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
      this.copyFlashTimers = new Map();
    },

    /** Binds the card, the chat copy and the history buttons; the page's start calls it once. */
    setUpHoverCard() {
      if (this.hoverSetUp || !window.document) return;
      this.hoverSetUp = true;
      this.initHoverTooltip();
      const chat = window.document.querySelector('.chatCopyBtn');
      if (chat) chat.addEventListener('click', () => this.copyChatLine(chat));
      const history = window.document.querySelector('.historyBtn');
      if (history) history.addEventListener('click', () => this.openHistoryView());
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
      const request = rowDetailsRequest(row, this.getDefaultDetailsOpenOptions());
      return this.openDetailsSurface(request, () => this.openDetailsInPlace(request));
    },

    openHoverDetailsRow(row, event, rowEl) {
      if (!isPlainObject(row) || row.isOthers === true) return;
      if (this.dragInProgress === true) return;
      if (finite(this.hoverSuppressedUntil) && performance.now() < this.hoverSuppressedUntil) return;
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
      const ui = this.detailsUI;
      if (this.view === 'main' && ui && ui.isOpen()) ui.close({});
    },

    currentSnapshotText() {
      const data = window.dpsData;
      const current = data && typeof data.getDpsData === 'function' ? data.getDpsData() : null;
      return typeof current === 'string' ? current : null;
    },

    currentHoverContext() {
      const snapshot = this.currentSnapshotText();
      if (this.hoverContextOf.snapshot !== snapshot) {
        let parsed = null;
        try {
          parsed = snapshot === null ? null : JSON.parse(snapshot);
        } catch (error) {
          parsed = null;
        }
        this.hoverContextOf = { snapshot, context: hoverTargetContext(parsed) };
      }
      return this.hoverContextOf.context;
    },

    newestRow(id, fallback) {
      return drawnRow(this.rowsById, id) || fallback;
    },

    applyHoverTooltip(row, options) {
      const o = isPlainObject(options) ? options : {};
      const id = rowIdNumber(row);
      if (id === null) return;
      const choice = this.metricChoice;
      if (isPlainObject(choice) && choice.main === 'stagger') {
        this.renderHoverTooltip(this.staggerTooltipDetails(row), row, this.hoverRowEl);
        return;
      }
      const snapshot = this.currentSnapshotText();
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
        asked = Promise.resolve(this.getDetails(row, { maxSkills: CARD_SKILLS, showSkillIcons: false, summaryOnly: true }));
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
      const snapshot = this.currentSnapshotText();
      for (const [id, entry] of Array.from(this.hoverCache)) if (entry.snapshot !== snapshot) this.hoverCache.delete(id);
      if (!this.hoverCardShown() || this.hoverRowId === null) return;
      if (!this.hoverRowOnScreen(this.hoverRowId)) this.hideHoverTooltip();
    },

    hoverRowOnScreen(id) {
      if (this.rowsById !== undefined && this.rowsById !== null) return drawnRow(this.rowsById, id) !== null;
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
      if (typeof this.requestSizeCheck === 'function') {
        this.requestSizeCheck();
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

    /** @returns {{defaultTargetAll: boolean, defaultTargetId: ?number}} the Details view's selection for a row click */
    getDefaultDetailsOpenOptions() {
      const mode = typeof this.lastTargetMode === 'string' && this.lastTargetMode !== '' ? this.lastTargetMode : this.targetMode;
      return defaultDetailsOpenOptions({
        targetId: this.lastTargetId,
        targetName: this.lastTargetName,
        targetMode: mode,
        trainSelectionMode: storedSetting('dpsMeter.trainSelectionMode'),
      });
    },

    /**
     * Shows a Details request in its window; in a Details window, or when the window cannot be
     * asked, the fallback runs instead.
     * @param {object} request {kind: "row", ...}, {kind: "fight", fightId} or {kind: "history"}
     * @param {function(*): void} fallback gets the failure
     * @returns {Promise<boolean>} whether the request went to the window
     */
    openDetailsSurface(request, fallback) {
      const runFallback = (error) => {
        try {
          fallback(error);
        } catch (failure) {
          console.error('[Kyrdane] details fallback failed:', failure);
        }
        return false;
      };
      if (this.view === 'details') return Promise.resolve(runFallback(null));
      const bridge = window.hostBridge;
      let asked;
      try {
        if (!bridge || typeof bridge.requestDetailsView !== 'function') throw new Error('the page bridge cannot request a Details view');
        asked = Promise.resolve(bridge.requestDetailsView(request));
      } catch (error) {
        asked = Promise.reject(error);
      }
      return asked.then(
        () => true,
        (error) => {
          console.error('[Kyrdane] Details view request failed:', error);
          return runFallback(error);
        }
      );
    },

    openHistoryView() {
      return this.openDetailsSurface({ kind: 'history' }, () => {
        const ui = this.setUpHistoryUI();
        if (ui) ui.open();
      });
    },

    /** @returns {?object} the player's result for the chat line, from the kept rows */
    meterChatResult() {
      const rows = Array.isArray(this.keptRows) ? this.keptRows : [];
      return meterChatResult(rows, { target: this.chatTarget(), battleTimeMs: this.lastBattleTime });
    },

    chatTarget() {
      const i18n = window.i18n || {};
      const lookup = (name, ...extra) => (typeof i18n[name] === 'function' ? (value) => i18n[name](value, ...extra) : null);
      const snapshot = isPlainObject(this.lastSnapshot) ? this.lastSnapshot : {};
      return getTargetLabel(
        {
          targetId: this.lastTargetId,
          targetName: this.lastTargetName,
          targetMode: this.lastTargetMode,
          dungeonId: this.dungeonId,
          targetMobCode: snapshot.targetMobCode,
        },
        {
          identified: typeof this.userName === 'string' && this.userName !== '' && positive(this.localPlayerId),
          dungeonLabel: lookup('getDungeonLabel'),
          npcName: lookup('getNpcName', ''),
          npcLevel: lookup('getNpcLevel'),
          text,
        }
      );
    },

    chatLineFor(result) {
      return chatLineFor(result, text);
    },

    /**
     * @param {string} value
     * @returns {Promise<boolean>} whether it reached the clipboard (through the clipboard, else
     *   the page's copy command)
     */
    async copyText(value) {
      if (typeof value !== 'string' || value === '') return false;
      const clipboard = window.navigator && window.navigator.clipboard;
      if (clipboard && typeof clipboard.writeText === 'function') {
        try {
          await clipboard.writeText(value);
          return true;
        } catch (error) {
          // The page's copy command below.
        }
      }
      return copyThroughField(value);
    },

    flashCopied(button, copied) {
      if (!button) return;
      const running = this.copyFlashTimers.get(button);
      if (running !== undefined) window.clearTimeout(running);
      button.classList.remove('copied', 'copyFailed');
      button.classList.add(copied ? 'copied' : 'copyFailed');
      button.title = copied ? text('chatCopy.copied', "Copied: paste it into the game's chat") : text('chatCopy.nothing', 'Nothing to copy: no damage of yours in this fight');
      this.copyFlashTimers.set(
        button,
        window.setTimeout(() => {
          this.copyFlashTimers.delete(button);
          button.classList.remove('copied', 'copyFailed');
          button.title = text('chatCopy.title', "Copy your result for the game's chat");
        }, COPY_FLASH_MS)
      );
    },

    copyChatLine(button) {
      const line = this.chatLineFor(this.meterChatResult());
      return this.copyText(line).then((copied) => this.flashCopied(button, copied));
    },

    /**
     * The skill figures of one request as DetailsFigures: a saved fight's own details while one
     * shows, else one target's details from the core, else the meter's detail targets merged by
     * the bridge.
     * @param {object} row the page row the view was opened for (or null)
     * @param {{targetId?: ?number, attackerIds?: ?number[], maxSkills?: number,
     *   showSkillIcons?: boolean, summaryOnly?: boolean, totalTargetDamage?: ?number}} [options]
     *   attackerIds: the actors to keep (null: everyone); without the key the row's actor is
     *   asked for; summaryOnly: the 5 skills of most damage only
     * @returns {Promise<object>} the figures; a failed request rejects
     */
    async getDetails(row, options) {
      const o = isPlainObject(options) ? options : {};
      const data = window.dpsData;
      const summaryOnly = o.summaryOnly === true;
      const players = Array.isArray(o.attackerIds) ? o.attackerIds.filter(finite) : null;
      const override = window._historyDetailsOverride;
      let reply;
      let coreFiltered = true;
      if (override !== undefined && override !== null) {
        reply = override;
        coreFiltered = false;
      } else if (positive(o.targetId)) {
        const actorIds = players ? JSON.stringify(players) : '';
        if (data && typeof data.getTargetDetailsValue === 'function') {
          reply = await data.getTargetDetailsValue(o.targetId, actorIds);
          if (reply === undefined) throw new Error('skill details failed for target ' + o.targetId);
        } else {
          if (!data || typeof data.getTargetDetails !== 'function') throw new Error('the page bridge has no skill details');
          reply = await data.getTargetDetails(o.targetId, actorIds);
          if (reply === null || reply === undefined) throw new Error('skill details failed for target ' + o.targetId);
        }
      } else {
        if (!data || typeof data.getBattleDetail !== 'function') throw new Error('the page bridge has no skill details');
        // One actor is filtered by the core; several are filtered here from everyone's rows.
        let actor = rowIdNumber(row);
        if ('attackerIds' in o) actor = players && players.length === 1 ? players[0] : null;
        coreFiltered = !(players && players.length > 1);
        reply = await data.getBattleDetail(actor, { summaryOnly });
      }
      const i18n = window.i18n;
      return detailsFigures(reply, {
        players: players || undefined,
        coreFiltered,
        summaryOnly,
        maxSkills: o.maxSkills,
        totalTargetDamage: o.totalTargetDamage,
        rowContribution: isPlainObject(row) ? row.damageContribution : undefined,
        skillName: i18n && typeof i18n.getSkillName === 'function' ? (code) => i18n.getSkillName(code, '') : null,
        shortNumber: this.detailsShortNumber(),
        combatTimeText: finite(this.lastBattleTime) ? detailsTime(this.lastBattleTime) : '',
        text,
      });
    },

    /** @returns {function(number): string|undefined} the meter's short number form, when the meter script is there */
    detailsShortNumber() {
      const looks = window.meterRows;
      return looks ? (value) => looks.formatAbbreviatedNumber(value, { fixed: false }) : undefined;
    },
  });

  // ---- the Details view: its controller, the window mode and the panel inside the meter ----

  Object.assign(DpsApp.prototype, {
    /** Makes the Details view's controller over the page's panel, once. */
    setUpDetailsPanel() {
      if (this.detailsUI || typeof window.createDetailsUI !== 'function' || !window.document) return this.detailsUI || null;
      const panel = window.document.querySelector('.detailsPanel');
      if (!panel) return null;
      const looks = window.meterRows;
      this.detailsUI = window.createDetailsUI(
        { panel },
        {
          getDetails: (row, options) => this.getDetails(row, options),
          getDetailsContext: () => callBridgeOf(window.dpsData, 'getDetailsContext'),
          getDungeonId: () => (finite(this.dungeonId) ? this.dungeonId : 0),
          getPartyStat: () => (typeof this.partyStat === 'string' ? this.partyStat : 'off'),
          onPinnedRowChange: (id) => {
            this.pinnedRowId = id === undefined ? null : id;
          },
          onBack: () => this.detailsBack(),
          number: (value) => (looks ? looks.formatDpsThousands(value, { round: false }) : String(value)),
          shortNumber: this.detailsShortNumber(),
          localPlayerId: () => this.detailsLocalPlayerId(),
        }
      );
      const i18n = window.i18n;
      if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => this.detailsUI.updateLabels());
      return this.detailsUI;
    },

    // The party list and figures follow the meter's party-stat and parse choices.
    detailsChoiceChanged(which) {
      const ui = this.detailsUI;
      if (ui && ui.isOpen() && typeof ui[which] === 'function') ui[which]();
    },

    /** Starts this page as the live Details window or a saved fight's window. */
    enterDetailsWindowMode() {
      const ui = this.setUpDetailsPanel();
      if (ui) return ui.enterDetailsWindowMode();
      return Promise.resolve();
    },

    /**
     * Shows a saved fight in this page's Details view.
     * @param {object} record FightRecord
     */
    openHistoryFight(record) {
      const ui = this.setUpDetailsPanel();
      if (ui) ui.openHistoryFight(record);
    },

    /** Makes the history view over the page's panel, once; none in the settings view. */
    setUpHistoryUI() {
      if (this.historyUI || this.view === 'settings' || typeof window.createHistoryUI !== 'function') return this.historyUI || null;
      this.historyUI = window.createHistoryUI({ onOpenFight: (record) => this.openSavedFight(record) }) || null;
      return this.historyUI;
    },

    /**
     * A fight picked in the history list: its own fight window, else this page's Details panel.
     * @param {object} record FightRecord
     */
    openSavedFight(record) {
      const inPlace = () => {
        const history = this.historyUI;
        if (history && typeof history.close === 'function') history.close();
        this.openHistoryFight(record);
      };
      const id = isPlainObject(record) ? record.id : undefined;
      if (id === undefined || id === null || id === '') {
        inPlace();
        return Promise.resolve(false);
      }
      return this.openDetailsSurface({ kind: 'fight', fightId: String(id) }, inPlace);
    },

    // The Details panel inside the meter, when the Details window cannot be reached.
    openDetailsInPlace(request) {
      const ui = this.setUpDetailsPanel();
      if (!ui) return;
      const r = isPlainObject(request) ? request : {};
      if (r.kind === 'history') return;
      ui.open(isPlainObject(r.row) ? r.row : null, { force: true, pin: true, defaultTargetAll: r.defaultTargetAll === true, defaultTargetId: r.defaultTargetId });
    },

    detailsLocalPlayerId() {
      if (positive(this.localPlayerId)) return this.localPlayerId;
      const snapshot = this.currentSnapshotText();
      if (snapshot === null) return null;
      try {
        const parsed = JSON.parse(snapshot);
        return isPlainObject(parsed) && positive(parsed.localPlayerId) ? parsed.localPlayerId : null;
      } catch (error) {
        return null;
      }
    },

    // The Details view's back button: the history list, in place in the meter window, else its
    // own window (in place when that fails outside a fight window); a fight window then closes.
    detailsBack() {
      const inPlace = () => {
        const ui = this.setUpHistoryUI();
        if (ui) ui.open();
      };
      if (this.view !== 'details') {
        inPlace();
        return Promise.resolve();
      }
      const label = String(callBridge('windowLabel') || '');
      const fight = label.startsWith('details-');
      let asked;
      try {
        asked = Promise.resolve(callBridge('requestDetailsView', { kind: 'history' }));
      } catch (error) {
        asked = Promise.reject(error);
      }
      return asked.then(
        () => {
          if (fight) callBridge('closeToolWindow');
        },
        (error) => {
          console.error('[Kyrdane] History window request failed:', error);
          if (!fight) inPlace();
          else callBridge('closeToolWindow');
        }
      );
    },
  });

  function callBridgeOf(target, name) {
    if (!target || typeof target[name] !== 'function') return null;
    try {
      return target[name]();
    } catch (error) {
      return null;
    }
  }

  // ---- window behaviour, identity, lock, appearance and page start ----

  const UPDATE_STEP_MS = 100;
  const TITLE_CHECK_MS = 3000;
  const HISTORY_REOPEN_MS = 1000;
  // Where the header section offers no list of its own, these are kept clickable while locked.
  const KEPT_BUTTON_SELECTORS = ['.headerBtn:not([hidden])', '.footerBtn', '.footerDisplay', '.menus > *'];
  const OPEN_PANEL_SELECTORS = ['.settingsPanel.isOpen', '.detailsPanel.open', '.historyPanel.isOpen', '.historyPanel.open'];
  const APPEARANCE_KEYS = new Set([
    'dpsMeter.theme', 'dpsMeter.font', 'dpsMeter.slimMode', 'dpsMeter.betaUi', 'dpsMeter.mainPlayerNamesBold',
    'dpsMeter.mainPlayerDpsBold', 'dpsMeter.showSupporterColors', 'dpsMeter.meterFillOpacity',
    'dpsMeter.meterFillSaturation', 'dpsMeter.barGap', 'dpsMeter.bossNameSize', 'dpsMeter.windowOpacity',
    'dpsMeter.titleOpacity', 'dpsMeter.barTexture', 'dpsMeter.barTextureOffset', 'dpsMeter.barTextureMine',
    'dpsMeter.updateRateMs',
  ]);
  const ROW_SWITCH_KEYS = new Set(['dpsMeter.pinMeToTop', 'dpsMeter.playerLimit', 'dpsMeter.roundDps', 'dpsMeter.showDpsSuffix', 'dpsMeter.parseAnim', 'dpsMeter.partyStat']);
  const BUTTON_SWITCH_KEYS = new Set(['dpsMeter.showSuspendBtn', 'dpsMeter.showLockBtn', 'dpsMeter.lockKeepButtons', 'dpsMeter.showDockBtn']);

  function bridge() {
    const host = window.hostBridge;
    return host && typeof host === 'object' ? host : null;
  }

  // Calls a host operation; a missing bridge (started after the 10 s wait) is nothing. A name
  // the bridge does not offer throws: it is a fault of this page.
  function callBridge(name, ...args) {
    const host = bridge();
    return host ? host.commandOf(name)(...args) : undefined;
  }



  function readCaptureStatus() {
    const textValue = callBridge('getConnectionInfo');
    if (typeof textValue !== 'string') return null;
    try {
      return JSON.parse(textValue);
    } catch (error) {
      return null;
    }
  }

  function setIcon(button, name) {
    if (!button) return;
    const icon = document.createElement('i');
    icon.setAttribute('data-lucide', name);
    button.replaceChildren(icon);
    const lucide = window.lucide;
    if (lucide && typeof lucide.createIcons === 'function' && lucide.icons) {
      lucide.createIcons({ icons: lucide.icons, root: button });
    }
  }

  function settingFieldFollows(selector, value) {
    const field = document.querySelector(selector);
    if (field && document.activeElement !== field) field.value = value;
  }

  // Runs at most once per display frame, however often it is asked.
  function oncePerFrame(task) {
    let asked = false;
    return () => {
      if (asked) return;
      asked = true;
      window.requestAnimationFrame(() => {
        asked = false;
        task();
      });
    };
  }

  function pageErrorFacts(error, event) {
    const e = error && typeof error === 'object' ? error : {};
    let stack = e.stack;
    // WebKit's stacks carry only the frames: the message goes first, so the line says what failed.
    if (typeof stack === 'string' && e.message !== undefined && String(e.message) && !stack.includes(String(e.message))) {
      stack = String(e.name || 'Error') + ': ' + String(e.message) + '\n' + stack;
    }
    return {
      stack,
      message: e.message !== undefined ? e.message : error,
      file: event ? event.filename : undefined,
      line: event ? event.lineno : undefined,
      column: event ? event.colno : undefined,
    };
  }

  Object.assign(DpsApp.prototype, {
    initBehaviourState() {
      this.userName = '';
      this.serverId = 0;
      this.localPlayerId = null;
      this.recentLocalIds = new Map();
      this.lastTitleName = '';
      this.gameRunning = false;
      this.gameNamedPlayer = false;
      this.detectingPort = false;
      this.dragInProgress = false;
      this.hoverSuppressedUntil = 0;
      this.press = null;
      this.updatePutOff = false;
      this.meterResize = null;
      this.overlayLocked = false;
      this.lockSupported = false;
      this.showLockBtn = false;
      this.keepButtonsClickable = false;
      this.layoutEditing = false;
      this.suspendButtonShown = false;
      this.appearance = null;
      this.openCards = new Set();
      this.uiErrors = core.createUiErrorReport();
      this.behaviourStarted = false;
      this.historyUI = null;
    },

    // ---- start ----

    start() {
      if (this.behaviourStarted) return;
      this.behaviourStarted = true;
      this.meterEl = document.querySelector('.meter');
      this.listEl = document.querySelector('.list');
      this.applyAppearance();
      if (this.view === 'settings') {
        this.callSection('readFooterSwitches');
        this.callSection('readRowSwitches');
        this.callSection('setUpSettingsForm');
        this.initLayoutEditor();
        this.callSection('enterSettingsWindowMode');
        return;
      }
      // Every window holds the settings markup with its handlers wired, so a change made in
      // another window replays here through the same controls.
      if (this.view !== 'main') {
        this.callSection('setUpSettingsForm');
        return;
      }

      const title = document.querySelector('.bossName');
      if (title) title.textContent = text('header.title', 'Solvey');
      for (const [key, value] of core.meterStartWrites(storedSetting)) this.writeSetting(key, value);
      this.applyAppearance();
      const width = core.meterWidthAtStart(storedSetting('dpsMeter.meterWidth'));
      if (width !== null && this.meterEl) this.meterEl.style.width = width + 'px';

      this.callSection('setUpHeader');
      this.bindDragToMoveWindow();
      this.bindResizeHandle();
      this.callSection('setUpHoverCard');
      this.callSection('setUpRows');
      this.callSection('setUpFooter');
      this.callSection('setUpDetailsPanel');
      this.initOverlayLock();
      this.initSuspendButton();
      this.applyButtonSwitches();
      this.watchLanguage();
      this.setUpHistoryUI();
      window.addEventListener('resize', () => this.requestLockRects());
      this.startPolling();
      this.startWindowTitlePolling();
      this.callSection('setUpSettingsForm');
      this.runUpdateStep();
      this.requestSizeCheck();
    },

    callSection(method, ...args) {
      if (typeof this[method] !== 'function') return undefined;
      return this[method](...args);
    },

    // Written to the settings store, except while a change from another window is applied:
    // the windows would otherwise echo older values to each other.
    writeSetting(key, value) {
      this.safeSetSetting(key, value);
    },

    startPolling() {
      if (this.updateTimer) return;
      this.updateTimer = window.setInterval(() => this.runUpdateStep(), UPDATE_STEP_MS);
    },

    // One update step, put off while the player presses on the page.
    runUpdateStep() {
      if (this.dragInProgress) {
        this.updatePutOff = true;
        return;
      }
      this.callSection('fetchDps');
    },

    startWindowTitlePolling() {
      if (this.titleTimer) return;
      this.checkAion2WindowTitle();
      this.titleTimer = window.setInterval(() => this.checkAion2WindowTitle(), TITLE_CHECK_MS);
    },

    requestSizeCheck() {
      const host = bridge();
      if (!host || typeof host.updateOverlaySize !== 'function') return;
      Promise.resolve(host.updateOverlaySize()).catch(() => {});
    },

    watchLanguage() {
      const i18n = window.i18n;
      if (!i18n || typeof i18n.onChange !== 'function') return;
      i18n.onChange(() => {
        this.callSection('refreshBossLabel');
        this.callSection('updateConnectionStatusUi');
        this.requestSizeCheck();
      });
    },

    // ---- the history window ----

    enterHistoryWindowMode() {
      document.documentElement.classList.add('historyWindow');
      const open = () => {
        const ui = this.historyUI;
        if (ui && typeof ui.open === 'function' && !(typeof ui.isOpen === 'function' && ui.isOpen())) ui.open();
      };
      this.setUpHistoryUI();
      open();
      // The first drawing can come before the saved fights: the list opens again once they came.
      Promise.resolve(callBridge('refreshFightHistory')).then(() => {
        const ui = this.historyUI;
        if (ui && typeof ui.open === 'function') ui.open();
      }, () => {});
      const close = () => callBridge('closeToolWindow');
      for (const button of Array.from(document.querySelectorAll('.historyClose'))) button.addEventListener('click', close);
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') close();
      });
      window.setInterval(open, HISTORY_REOPEN_MS);
      window.requestAnimationFrame(() => window.requestAnimationFrame(() => callBridge('toolWindowReady', 'history')));
    },

    // ---- who the player is ----

    checkAion2WindowTitle() {
      const title = callBridge('getAion2WindowTitle');
      const running = typeof title === 'string' && title.trim() !== '';
      if (running !== this.gameRunning) {
        this.gameRunning = running;
        this.refreshConnectionInfo({});
        this.callSection('updateConnectionStatusUi');
      } else if (running && this.detectingPort) {
        // Nothing else asks again until the port is found.
        this.refreshConnectionInfo({});
      }
      if (!running) return;
      this.gameNamedPlayer = this.syncCharacterNameFromGame();
      const check = core.titleCheck({ lastTitleName: this.lastTitleName, playerName: this.userName }, title);
      this.lastTitleName = check.titleName;
      if (check.action === 'none') return;
      this.setUserName(check.titleName, { persist: true, syncBackend: true });
      settingFieldFollows('.characterNameInput', check.titleName);
    },

    parseCharacterNameFromWindowTitle(title) {
      return core.parseCharacterNameFromWindowTitle(title);
    },

    syncCharacterNameFromGame() {
      const status = readCaptureStatus();
      const record = core.gameRecord(status);
      if (!record) return false;
      if (record.serverId > 0 && record.serverId !== this.serverId) {
        this.serverId = record.serverId;
        this.callSection('updateOdyle');
      }
      if (record.name && record.name !== this.userName) {
        this.userName = record.name;
        settingFieldFollows('.characterNameInput', record.name);
        setLocalValue('dpsMeter.userName', record.name);
        const id = Number(status.localPlayerId);
        if (id > 0) core.rememberIdForName(this.recentLocalIds, record.name, id, performance.now());
        this.callSection('updateOdyle');
        this.callSection('renderCurrentRows');
      }
      return record.name !== '';
    },

    setUserName(name, options) {
      const o = options && typeof options === 'object' ? options : {};
      const newName = typeof name === 'string' ? name.trim() : '';
      const oldName = this.userName;
      this.userName = newName;
      if (o.persist) setLocalValue('dpsMeter.userName', newName);
      this.callSection('updateOdyle');
      if (o.syncBackend) callBridge('setCharacterName', newName, !!o.manual);
      const remembered = core.recentIdForName(this.recentLocalIds, newName, performance.now());
      const change = core.nameChange(oldName, newName, !!o.manual, remembered);
      if (change.action === 'adopt') {
        this.refreshMeter('character switch');
        this.applyLocalPlayerIdUpdate(change.id, 'remembered');
      } else if (change.action === 'reset') {
        this.localPlayerId = null;
        this.refreshMeter('character switch');
        if (typeof this.setTargetSelection === 'function') this.setTargetSelection(this.targetMode);
        else if (this.targetMode) callBridge('setTargetSelection', this.targetMode);
      }
      this.runUpdateStep();
    },

    // The player's refresh: the rows section's, else the core's reset alone.
    refreshMeter(reason) {
      if (typeof this.refreshDamageData === 'function') this.refreshDamageData({ reason });
      else callBridge('resetDps');
    },

    applyLocalPlayerIdUpdate(id, reason) {
      if (!(typeof id === 'number' && Number.isFinite(id) && id > 0)) return;
      const actorId = Math.trunc(id);
      if (actorId === this.localPlayerId) return;
      // An id change never resets the meter: the id can change several times in one fight.
      this.localPlayerId = actorId;
      callBridge('bindLocalActorId', actorId, false);
      if (this.userName && !this.gameNamedPlayer) {
        callBridge('bindLocalNickname', actorId, this.userName);
        core.rememberIdForName(this.recentLocalIds, this.userName, actorId, performance.now());
        this.setUserName(this.userName, { persist: true, syncBackend: true });
      }
      this.refreshConnectionInfo({ skipSettingsRefresh: true, reason });
    },

    updateLocalPlayerIdentity(rows) {
      if (!this.userName || !Array.isArray(rows)) return;
      const isRow = (row) => row && typeof row === 'object';
      if (this.localPlayerId !== null && rows.some((row) => isRow(row) && Number(row.id) === this.localPlayerId)) return;
      const wanted = this.userName.toLowerCase();
      const match = rows.find((row) => isRow(row) && typeof row.name === 'string' && row.name.trim().toLowerCase() === wanted);
      if (match) this.applyLocalPlayerIdUpdate(Number(match.id), 'row name');
    },

    rememberLocalIdForName(name, id) {
      return core.rememberIdForName(this.recentLocalIds, name, id, performance.now());
    },

    getRecentLocalIdForName(name) {
      return core.recentIdForName(this.recentLocalIds, name, performance.now());
    },

    refreshConnectionInfo(options) {
      const status = readCaptureStatus();
      const facts = core.captureStatusFacts(status, this.gameRunning);
      if (facts.localPlayerId !== null) this.localPlayerId = facts.localPlayerId;
      this.detectingPort = facts.detectingPort;
      const o = options && typeof options === 'object' ? options : {};
      this.callSection('drawConnectionLine', status);
      if (!o.skipSettingsRefresh) this.callSection('refreshSettingsStatus');
      return status;
    },

    // ---- the page's own press tracking ----

    bindDragToMoveWindow() {
      // The page bridge takes the presses that move the window before they get here.
      window.addEventListener('pointerdown', (event) => {
        if (event.button !== 0 || this.meterResize) return;
        const target = event.target instanceof Element ? event.target : null;
        if (!target || !target.closest('.meter') || target.closest('button, a, input, select, textarea, [data-no-drag], .resizeHandle')) return;
        this.press = core.pressStart(event.clientX, event.clientY);
        this.dragInProgress = true;
      }, true);
      window.addEventListener('pointermove', (event) => {
        if (!this.press) return;
        const wasMoved = this.press.moved;
        this.press = core.pressMove(this.press, event.clientX, event.clientY);
        if (this.press.moved && !wasMoved) this.freezeForPress();
      }, true);
      const release = () => this.endPress();
      window.addEventListener('pointerup', release, true);
      window.addEventListener('pointercancel', release, true);
      window.addEventListener('blur', release);
    },

    freezeForPress() {
      document.documentElement.classList.add('pressFrozen');
      if (this.listEl) this.listEl.classList.add('pressDragging');
      for (const panel of Array.from(document.querySelectorAll(OPEN_PANEL_SELECTORS.join(', ')))) panel.classList.add('pressHidden');
    },

    endPress() {
      if (!this.press) return;
      const press = this.press;
      this.press = null;
      document.documentElement.classList.remove('pressFrozen');
      if (this.listEl) this.listEl.classList.remove('pressDragging');
      for (const panel of Array.from(document.querySelectorAll('.pressHidden'))) panel.classList.remove('pressHidden');
      this.hoverSuppressedUntil = core.hoverSuppressedUntil(press, performance.now());
      this.dragInProgress = false;
      if (this.updatePutOff) {
        this.updatePutOff = false;
        this.runUpdateStep();
      }
    },

    // ---- the resize handle: the width only, from screen coordinates ----

    bindResizeHandle() {
      const handle = document.querySelector('.resizeHandle');
      if (!handle || !this.meterEl) return;
      handle.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        this.meterResize = { startWidth: this.meterEl.getBoundingClientRect().width, startScreenX: event.screenX };
      });
      window.addEventListener('pointermove', (event) => {
        if (!this.meterResize) return;
        // A move inside the window with the button no longer held ends it, as a release does.
        if ((event.buttons & 1) === 0) {
          this.endMeterResize();
          return;
        }
        const width = core.resizedMeterWidth(this.meterResize.startWidth, this.meterResize.startScreenX, event.screenX);
        if (width !== null) this.meterEl.style.width = width + 'px';
      });
      window.addEventListener('pointerup', () => this.endMeterResize());
    },

    endMeterResize() {
      if (!this.meterResize) return;
      this.meterResize = null;
      const saved = core.meterWidthToSave(this.meterEl.getBoundingClientRect().width);
      if (saved !== null) this.writeSetting('dpsMeter.meterWidth', saved);
      this.requestSizeCheck();
    },

    // ---- the click-through lock ----

    initOverlayLock() {
      const button = document.querySelector('.lockBtn');
      if (button) button.addEventListener('click', () => this._setOverlayLocked(!this.overlayLocked));
      const observed = ['.header', '.footer', '.menus'].map((selector) => document.querySelector(selector)).filter(Boolean);
      const observer = new MutationObserver(() => this.requestLockRects());
      for (const element of observed) observer.observe(element, { attributes: true, childList: true, subtree: true, attributeFilter: ['class', 'hidden', 'style'] });
      Promise.resolve(callBridge('overlayLockSupported')).then((supported) => {
        this.lockSupported = supported === true;
        document.documentElement.classList.toggle('overlayLockSupported', this.lockSupported);
        this.readLockSwitches();
        this.showLockButton();
        // A lock saved by the last run comes back at the next display frame.
        if (this.lockSupported && storedSetting('dpsMeter.overlayLocked') === 'true') {
          window.requestAnimationFrame(() => this._setOverlayLocked(true));
        }
      }, () => {});
    },

    readLockSwitches() {
      this.showLockBtn = storedSetting('dpsMeter.showLockBtn') === 'true';
      this.keepButtonsClickable = storedSetting('dpsMeter.lockKeepButtons') === 'true';
    },

    showLockButton() {
      const button = document.querySelector('.lockBtn');
      if (!button) return;
      button.hidden = !core.lockButtonShown({ supported: this.lockSupported, locked: this.overlayLocked, setting: this.showLockBtn ? 'true' : 'false' });
      const name = this.overlayLocked ? 'lock' : 'lock-open';
      if (button.dataset.icon !== name) {
        button.dataset.icon = name;
        setIcon(button, name);
      }
    },

    _setOverlayLocked(locked) {
      const on = !!locked;
      this.overlayLocked = on;
      this.showLockButton();
      this._sendLockBtnRect();
      callBridge('setOverlayLocked', on);
      this._onOverlayLockChanged(on);
    },

    _onOverlayLockChanged(locked) {
      const on = locked === true;
      this.overlayLocked = on;
      if (this.view === 'main') this.writeSetting('dpsMeter.overlayLocked', on ? 'true' : 'false');
      document.documentElement.classList.toggle('overlayLocked', on);
      if (on && !this.keepButtonsClickable) this.callSection('closeMenus');
      this.showLockButton();
      this.requestLockRects();
    },

    // While locked, a resize or a change of the buttons or menus sends the rectangles again,
    // once per display frame and only when they moved (the footer's texts change every update).
    requestLockRects() {
      if (!this.lockRectsOnce) {
        this.lockRectsOnce = oncePerFrame(() => {
          if (this.overlayLocked) this._sendLockBtnRect({ onlyChanged: true });
        });
      }
      this.lockRectsOnce();
    },

    _sendLockBtnRect(options) {
      const onlyChanged = !!(options && options.onlyChanged);
      const scale = Number(window.devicePixelRatio) || 1;
      const send = (name, args) => {
        const key = name + JSON.stringify(args);
        if (onlyChanged && key === this.lastLockRects) return;
        this.lastLockRects = key;
        callBridge(name, ...args);
      };
      if (this.keepButtonsClickable) {
        let elements = this.callSection('lockRectElements');
        if (!Array.isArray(elements)) elements = Array.from(document.querySelectorAll(KEPT_BUTTON_SELECTORS.join(', ')));
        const rects = core.lockRects(elements.filter((element) => element && typeof element.getBoundingClientRect === 'function').map((element) => element.getBoundingClientRect()));
        if (rects.length > 0) {
          send('setLockButtonRects', [rects, scale]);
          return;
        }
      }
      const button = document.querySelector('.lockBtn');
      if (!button || button.hidden) return;
      const box = button.getBoundingClientRect();
      if (box.width > 0 && box.height > 0) send('setLockButtonRect', [box.left, box.top, box.width, box.height, scale]);
    },

    // A card opened in the page takes the mouse though the meter is locked.
    setOverlayCardOpen(card, open) {
      const before = this.openCards.size;
      if (open) this.openCards.add(card);
      else this.openCards.delete(card);
      if ((before === 0) !== (this.openCards.size === 0)) callBridge('setOverlayCardOpen', this.openCards.size > 0);
    },

    // ---- layout editing ----

    initLayoutEditor() {
      const button = document.querySelector('.editLayoutBtn');
      if (!button) return;
      button.addEventListener('click', () => {
        Promise.resolve(callBridge('editLayout')).catch(() => {
          button.disabled = true;
          button.title = text('settings.editLayoutUnsupported', "This desktop places the meter's windows itself, so the layout can't be edited here.");
        });
      });
    },

    setLayoutEditing(on) {
      const editing = on === true;
      const was = this.layoutEditing;
      this.layoutEditing = editing;
      document.documentElement.classList.toggle('layoutEditing', editing);
      if (this.meterEl && !this.meterEl.querySelector('.layoutLockMark')) {
        const mark = document.createElement('span');
        mark.className = 'layoutLockMark';
        this.meterEl.appendChild(mark);
        setIcon(mark, 'lock');
      }
      if (editing && !was) this.callSection('closeMenus');
      if (!editing && was) this._sendLockBtnRect();
    },

    toggleLockFromLayout() {
      if (this.lockSupported) this._setOverlayLocked(!this.overlayLocked);
    },

    // ---- suspending capture ----

    initSuspendButton() {
      this.captureSuspended = callBridge('isCaptureSuspended') === true;
      const button = document.querySelector('.suspendBtn');
      if (button) button.addEventListener('click', () => this._setCaptureSuspended(!this.captureSuspended));
      this.showSuspendState();
    },

    _setCaptureSuspended(on) {
      this.captureSuspended = !!on;
      callBridge('suspendCapture', this.captureSuspended);
      this.showSuspendState();
      this.callSection('updateConnectionStatusUi');
    },

    showSuspendState() {
      const button = document.querySelector('.suspendBtn');
      if (!button) return;
      const name = this.captureSuspended ? 'power-off' : 'power';
      if (button.dataset.icon !== name) {
        button.dataset.icon = name;
        setIcon(button, name);
      }
    },

    applyButtonSwitches() {
      const suspend = document.querySelector('.suspendBtn');
      const suspendShown = storedSetting('dpsMeter.showSuspendBtn') === 'true';
      if (suspend) suspend.hidden = !suspendShown;
      // Hiding the button resumes capture: nothing would be left to turn it back on.
      if (this.suspendButtonShown && !suspendShown && this.captureSuspended) this._setCaptureSuspended(false);
      this.suspendButtonShown = suspendShown;
      const dock = document.querySelector('.dockBtn');
      if (dock) dock.hidden = storedSetting('dpsMeter.showDockBtn') !== 'true';
      const wasShown = this.showLockBtn;
      const wasKept = this.keepButtonsClickable;
      this.readLockSwitches();
      // Turning the lock button off unlocks: the meter keeps a way back.
      if (wasShown && !this.showLockBtn && this.overlayLocked) this._setOverlayLocked(false);
      else this.showLockButton();
      if (wasKept !== this.keepButtonsClickable) this._sendLockBtnRect();
      this.requestSizeCheck();
    },

    // ---- appearance ----

    applyAppearance() {
      const looks = core.meterAppearance(storedSetting);
      this.appearance = looks;
      const root = document.documentElement;
      root.setAttribute('data-theme', looks.theme);
      root.setAttribute('data-font', looks.font);
      if (looks.texture === 'none') root.removeAttribute('data-bar-texture');
      else root.setAttribute('data-bar-texture', looks.texture);
      root.toggleAttribute('data-texture-offset', looks.textureOffset);
      root.toggleAttribute('data-texture-mine', looks.textureMine);
      root.classList.toggle('slimMode', looks.slim);
      root.classList.toggle('boldNames', looks.boldNames);
      root.classList.toggle('boldFigures', looks.boldFigures);
      const style = root.style;
      if (looks.fillOpacity === null) style.removeProperty('--fill-opacity');
      else style.setProperty('--fill-opacity', String(looks.fillOpacity / 100));
      style.setProperty('--fill-saturation', String(looks.fillSaturation / 100));
      style.setProperty('--fill-brightness', String(looks.fillBrightness));
      root.toggleAttribute('data-fill-filter', looks.fillSaturation !== 100 || looks.fillBrightness !== 1);
      style.setProperty('--bar-gap', looks.barGap + 'px');
      style.setProperty('--boss-name-size', looks.titleSize + 'px');
      style.setProperty('--window-opacity', String(looks.windowOpacity / 100));
      style.setProperty('--title-opacity', String(looks.titleOpacity / 100));
      const glide = window.kyAppearance && typeof window.kyAppearance.barGlideValue === 'function' ? window.kyAppearance.barGlideValue(looks.updateRate) : '200ms';
      style.setProperty('--bar-glide', glide);
      if (this.behaviourStarted && this.view === 'main') {
        this.callSection('refreshBossLabel');
        this.requestSizeCheck();
      }
    },

    /**
     * A change made in another window, after the bridge cached it: applied here and never
     * written back. The first rule that matches the key decides.
     * @param {string} key @param {string} value
     */
    applyRemoteSettingChange(key, value) {
      const rules = window.kySettingsPanel && typeof window.kySettingsPanel.remoteChangeRule === 'function' ? window.kySettingsPanel : null;
      if (!lib.isSafeKey(key)) return;
      const rule = rules ? rules.remoteChangeRule(key) : { rule: 'other' };
      if (rule.rule === 'ignore') return;
      const textValue = typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
      const wasApplying = this.applyingRemote;
      this.applyingRemote = true;
      try {
        switch (rule.rule) {
          case 'userName':
            this.callSection('applyRemoteUserName', textValue);
            break;
          case 'betaUi':
          case 'slimMode':
          case 'look':
          case 'barGap':
          case 'slider':
            this.applyAppearance();
            this.callSection('applyRemoteLook', key, textValue);
            break;
          case 'playerLimit':
            if (typeof this.setPlayerLimit === 'function') this.setPlayerLimit(textValue, { persist: false });
            else this.applyStoredSettingToMeter(key, textValue);
            break;
          case 'language':
            this.callSection('applyRemoteLanguage', textValue);
            break;
          case 'choice':
            this.callSection('applyRemoteChoice', rule.name, key, textValue);
            break;
          case 'control':
            this.callSection('replaySettingControl', key, textValue);
            this.applyStoredSettingToMeter(key, textValue);
            break;
          default:
            this.callSection('applyRemoteConnection', key, textValue);
            this.applyStoredSettingToMeter(key, textValue);
        }
      } finally {
        this.applyingRemote = wasApplying;
      }
    },

    // ---- the page's error report ----

    reportUiError(kind, textValue) {
      const line = this.uiErrors.take(kind, textValue);
      if (line !== null) callBridge('logToDebug', line);
    },
  });

  // ==== The Settings view ====
  // The settings branch of the page application, in four sections: the window, its sections,
  // menus, sliders, footer and the changes that come from other windows; the Meter Settings and
  // Appearance options; the Connection, Advanced and "Show the meter" options; the Keybinds.
  // Their rules live in settingsPanel.js, settingsLooks.js, settingsConnection.js, keybinds.js
  // and feedback.js.

  // ---- settings: the window, sections, menus, sliders, footer and remote changes ----

  // The rules of the settings panel (settingsPanel.js); a page without them keeps its menus empty.
  function settingsRules() {
    const rules = window.kySettingsPanel;
    return rules && typeof rules.pickSettingChoice === 'function' ? rules : null;
  }

  function dropdownValueText(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // A drop-down's options; a failing or odd list draws an empty menu.
  function safeList(read) {
    let list;
    try {
      list = typeof read === 'function' ? read() : [];
    } catch (error) {
      list = [];
    }
    return Array.isArray(list) ? list.filter((option) => option && typeof option === 'object') : [];
  }

  // A drop-down's items are found by value; a value carries any character, so no selector is built from it.
  function dropdownItems(root) {
    const menu = root ? root.querySelector('.settingsDropdownMenu') : null;
    return menu ? Array.from(menu.querySelectorAll('.settingsDropdownItem')) : [];
  }

  Object.assign(DpsApp.prototype, {
    // ---- setting access ----

    /**
     * A setting's stored text: the bridge's cache, else the page's local storage.
     * @param {string} key @returns {string|null}
     */
    safeGetSetting(key) {
      return storedSetting(String(key));
    },

    /**
     * Stores a setting through the bridge and local storage; nothing is written while a change
     * from another window is applied, which would send the other window's value back.
     * @param {string} key @param {unknown} value
     */
    safeSetSetting(key, value) {
      if (this.applyingRemote) return;
      const name = String(key);
      const textValue = String(value);
      callBridge('setSetting', name, textValue);
      setLocalValue(name, textValue);
    },

    /**
     * The current choice of a drop-down whose values are fixed, as kept by the form.
     * @param {string} name a name of the choice table @returns {string|null}
     */
    settingSelection(name) {
      const selections = this.settingSelections || {};
      if (Object.prototype.hasOwnProperty.call(selections, name)) return selections[name];
      const rules = settingsRules();
      return rules ? rules.pickSettingChoice(name, this.safeGetSetting('dpsMeter.' + name), window.kyBuild) : null;
    },

    /** Reads every choice of the table again through its rule. */
    readSettingSelections() {
      const rules = settingsRules();
      const selections = Object.assign(Object.create(null), this.settingSelections || {});
      if (rules) {
        for (const name of Object.keys(rules.SETTING_CHOICES)) {
          selections[name] = rules.pickSettingChoice(name, this.safeGetSetting('dpsMeter.' + name), window.kyBuild);
        }
      }
      this.settingSelections = selections;
      return selections;
    },

    // ---- the form ----

    /** Wires the settings markup: every section in its order, then the drop-downs, then the status. */
    setUpSettingsForm() {
      if (this.settingsFormWired) return;
      this.settingsFormWired = true;
      this.readSettingSelections();
      this.callSection('setUpSettingsSections');
      this.callSection('setUpConnectionOptions');
      this.callSection('setUpMeterOptions');
      this.callSection('setUpAppearanceOptions');
      this.callSection('setUpKeybinds');
      this.callSection('setUpPluginsMeterSwitch');
      this.callSection('setUpAdvancedOptions');
      this.callSection('setUpFeedback');
      this.wireSettingsRanges();
      this.rebuildSettingsDropdowns();
      if (this.view === 'settings') this.callSection('refreshSettingsStatus');
      else this.installPageConsoleReport();
      const i18n = window.i18n;
      if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => this.callSection('settingsLanguageChanged'));
    },

    // ---- drop-down menus ----

    /**
     * Makes a drop-down of the markup .settingsDropdown > .settingsDropdownBtn + .settingsDropdownMenu.
     * @param {{name: string, root: Element|null, options: function(): Array<{value: unknown, label: unknown}>,
     *   current: function(): unknown, onSelect: function(string): void,
     *   decorateItem?: function(Element, object): void, decorateButton?: function(Element, object|null): void}} definition
     * @returns {object|null} the drop-down, or null when its markup is missing
     */
    registerSettingsDropdown(definition) {
      const s = definition && typeof definition === 'object' ? definition : {};
      const root = s.root && typeof s.root.querySelector === 'function' ? s.root : null;
      if (!root) return null;
      const button = root.querySelector('.settingsDropdownBtn');
      const menu = root.querySelector('.settingsDropdownMenu');
      if (!button || !menu) return null;
      if (!this.settingsDropdowns) this.settingsDropdowns = new Map();
      const name = typeof s.name === 'string' && s.name ? s.name : root.getAttribute('data-dropdown') || '';
      const dropdown = { name, root, button, menu, definition: s };
      this.settingsDropdowns.set(name, dropdown);
      button.addEventListener('click', (event) => {
        event.preventDefault();
        const wasOpen = menu.classList.contains('isOpen');
        this.closeSettingsDropdowns();
        if (wasOpen) return;
        menu.classList.add('isOpen');
        this.placeSettingsDropdownMenu(dropdown);
      });
      this.installSettingsDropdownClosers();
      this.buildSettingsDropdown(dropdown);
      return dropdown;
    },

    // Empties the menu and draws one item per option, the current one marked; then the button.
    buildSettingsDropdown(dropdown) {
      const rules = settingsRules();
      const { definition, button, menu } = dropdown;
      const options = safeList(() => definition.options());
      const current = typeof definition.current === 'function' ? definition.current() : null;
      menu.replaceChildren();
      let currentOption = null;
      for (const option of options) {
        const value = dropdownValueText(option.value);
        const label = dropdownValueText(option.label);
        const item = document.createElement('button');
        item.type = 'button';
        item.className = 'settingsDropdownItem';
        item.dataset.value = value;
        item.dataset.label = label;
        item.textContent = label;
        const active = rules ? rules.isCurrentOption(value, current) : value === dropdownValueText(current);
        item.classList.toggle('isActive', active);
        item.setAttribute('aria-selected', active ? 'true' : 'false');
        if (active && !currentOption) currentOption = option;
        if (typeof definition.decorateItem === 'function') definition.decorateItem(item, option);
        item.addEventListener('click', (event) => {
          event.preventDefault();
          event.stopPropagation();
          if (typeof definition.onSelect === 'function') definition.onSelect(value);
          this.closeSettingsDropdowns();
          this.rebuildSettingsDropdowns();
        });
        menu.appendChild(item);
      }
      button.textContent = rules ? rules.dropdownButtonText(options, current) : currentOption ? dropdownValueText(currentOption.label) : '-';
      button.style.background = '';
      button.style.color = '';
      if (typeof definition.decorateButton === 'function') definition.decorateButton(button, currentOption || options[0] || null);
    },

    /** Draws every drop-down again, so all labels and marks follow the choices. */
    rebuildSettingsDropdowns() {
      if (!this.settingsDropdowns) return;
      for (const dropdown of this.settingsDropdowns.values()) {
        if (dropdown.root.isConnected) this.buildSettingsDropdown(dropdown);
      }
    },

    /**
     * Moves a drop-down's mark and text to a value without rebuilding it, so a menu open under
     * the pointer stays as it is.
     * @param {string} name @param {unknown} value
     */
    syncSettingsDropdownSelection(name, value) {
      const dropdown = this.settingsDropdowns ? this.settingsDropdowns.get(name) : null;
      if (!dropdown) return;
      const wanted = dropdownValueText(value);
      let match = null;
      for (const item of dropdownItems(dropdown.root)) {
        const active = item.dataset.value === wanted;
        item.classList.toggle('isActive', active);
        item.setAttribute('aria-selected', active ? 'true' : 'false');
        if (active && !match) match = item;
      }
      if (match) dropdown.button.textContent = match.dataset.label !== undefined ? match.dataset.label : match.textContent;
    },

    closeSettingsDropdowns() {
      for (const menu of Array.from(document.querySelectorAll('.settingsDropdownMenu.isOpen'))) menu.classList.remove('isOpen');
    },

    // Outside clicks, scrolls of anything but a menu and window resizes close the menus.
    installSettingsDropdownClosers() {
      if (this.settingsDropdownClosers) return;
      this.settingsDropdownClosers = true;
      document.addEventListener('click', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (!target || !target.closest('.settingsDropdown')) this.closeSettingsDropdowns();
      });
      document.addEventListener('scroll', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (!target || !target.closest('.settingsDropdownMenu')) this.closeSettingsDropdowns();
      }, true);
      window.addEventListener('resize', () => this.closeSettingsDropdowns());
    },

    // Fixed over the window, below the button or above it where there is more room.
    placeSettingsDropdownMenu(dropdown) {
      const rules = settingsRules();
      if (!rules) return;
      const { button, menu } = dropdown;
      menu.style.position = 'fixed';
      menu.style.maxHeight = 'none';
      menu.style.overflowY = '';
      menu.style.minWidth = button.offsetWidth + 'px';
      const rect = button.getBoundingClientRect();
      const facts = {
        rect: { top: rect.top, bottom: rect.bottom, right: rect.right, width: rect.width, height: rect.height },
        buttonHeight: button.offsetHeight,
        buttonWidth: button.offsetWidth,
        windowHeight: window.innerHeight,
        menuHeight: menu.offsetHeight,
        menuWidth: menu.offsetWidth,
      };
      let place = rules.placeDropdownMenu(facts);
      if (place.maxHeight !== null) {
        menu.style.maxHeight = place.maxHeight + 'px';
        menu.style.overflowY = 'auto';
        // A scroll bar can widen the menu: its left edge follows the width it now has.
        place = rules.placeDropdownMenu(Object.assign(facts, { menuWidth: menu.offsetWidth }));
      }
      menu.style.minWidth = place.minWidth + 'px';
      menu.style.top = place.top + 'px';
      menu.style.left = place.left + 'px';
      menu.style.right = 'auto';
      menu.style.bottom = 'auto';
      menu.classList.toggle('opensUp', place.upwards);
    },

    // ---- sliders ----

    /**
     * Keeps a slider's --range-pct with its value, and keeps its press from moving the window.
     * @param {HTMLInputElement|null} input
     */
    wireSettingsRange(input) {
      if (!input || input.dataset.rangeWired === 'true') return;
      input.dataset.rangeWired = 'true';
      input.setAttribute('data-no-drag', '');
      this.showSettingsRangePercent(input);
      input.addEventListener('input', () => this.showSettingsRangePercent(input));
      for (const type of ['pointerdown', 'mousedown']) input.addEventListener(type, (event) => event.stopPropagation());
    },

    // Every slider of the settings panel and of the details view's settings menu.
    wireSettingsRanges() {
      for (const input of Array.from(document.querySelectorAll('.settingsPanel input[type="range"], .detailsSettingsMenu input[type="range"]'))) {
        this.wireSettingsRange(input);
      }
    },

    showSettingsRangePercent(input) {
      const rules = settingsRules();
      if (!input || !rules) return;
      const percent = rules.rangePercent(input.value, input.min, input.max);
      if (percent !== null) input.style.setProperty('--range-pct', percent + '%');
    },

    /**
     * Moves a slider without the focus to a value and writes the value and "%" to its label.
     * @param {HTMLInputElement|null} input @param {Element|null} label @param {unknown} value
     */
    syncSettingsRangeValue(input, label, value) {
      if (input && document.activeElement !== input) input.value = String(value);
      if (label) label.textContent = String(value) + '%';
      this.showSettingsRangePercent(input);
    },
  });

  const VERSION_RETRY_MS = 300;
  const MENU_CLICK_AREAS = '[role="menu"], .detailsSettingsMenu, .settingsDropdownMenu, .settingsPanel';

  function settingsElement(selector) {
    return document.querySelector('.settingsPanel ' + selector);
  }

  // A navigation button counts as listed while it is displayed (the offline ones are not).
  function isListed(button) {
    return !button.hidden && button.getClientRects().length > 0;
  }

  function feedbackRules() {
    const rules = window.kyFeedback;
    return rules && typeof rules.feedbackCount === 'function' ? rules : null;
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  Object.assign(DpsApp.prototype, {
    // ---- sections ----

    /** The sections, the version and update line, the footer and the online features' hidden panels. */
    setUpSettingsSections() {
      this.settingsNavButtons = Array.from(document.querySelectorAll('.settingsPanel .settingsNavBtn[data-section]'));
      this.settingsSectionKeys = new Set(this.settingsNavButtons.map((button) => button.getAttribute('data-section')));
      this.settingsNavButtons.forEach((button, index) => {
        button.addEventListener('click', () => this.showSettingsSection(button.getAttribute('data-section')));
        button.addEventListener('keydown', (event) => this.onSettingsNavKey(event, index));
      });
      this.showSettingsSection('connection');
      Promise.resolve(callBridge('takeSettingsSection')).then((key) => this.showKnownSettingsSection(key), () => {});
      if (this.view === 'settings') {
        callBridge('listenEvent', 'settings-section', (key) => this.showKnownSettingsSection(key));
        this.updateSettingsVersion();
        this.setUpSettingsUpdateButton();
        this.setUpSettingsFooter();
        this.readHiddenOnlinePanels();
      }
    },

    showKnownSettingsSection(key) {
      if (typeof key === 'string' && this.settingsSectionKeys && this.settingsSectionKeys.has(key)) this.showSettingsSection(key);
    },

    /**
     * Shows one section: its button marked and focusable, the others not; the pane at its top.
     * @param {string} key
     */
    showSettingsSection(key) {
      for (const button of this.settingsNavButtons || []) {
        const on = button.getAttribute('data-section') === key;
        button.classList.toggle('isActive', on);
        button.setAttribute('aria-selected', on ? 'true' : 'false');
        button.tabIndex = on ? 0 : -1;
      }
      for (const section of Array.from(document.querySelectorAll('.settingsPanel .settingsSection[data-section]'))) {
        section.hidden = section.getAttribute('data-section') !== key;
      }
      const pane = settingsElement('.settingsPane');
      if (pane) pane.scrollTop = 0;
      const body = settingsElement('.settingsBody');
      if (body) body.setAttribute('data-section', key);
      const preview = settingsElement('.settingsPreview');
      if (preview) preview.hidden = key !== 'appearance';
      this.settingsSection = key;
      window.dispatchEvent(new CustomEvent('settingsSectionShown', { detail: key }));
    },

    onSettingsNavKey(event, index) {
      const rules = settingsRules();
      const buttons = this.settingsNavButtons || [];
      if (!rules) return;
      const target = rules.sectionKeyTarget(buttons.map(isListed), index, event.key);
      if (target === null || !buttons[target]) return;
      event.preventDefault();
      const button = buttons[target];
      this.showSettingsSection(button.getAttribute('data-section'));
      button.focus();
    },

    // ---- version and update line ----

    /** The version as "v" and the number; "-" and another try in 300 ms while it is not known. */
    updateSettingsVersion() {
      const rules = settingsRules();
      const label = settingsElement('.settingsVersion');
      if (!rules || !label) return;
      if (!this.settingsVersionWired) {
        this.settingsVersionWired = true;
        label.addEventListener('click', () => callBridge('openBrowser', rules.DOWNLOAD_SITE));
      }
      const data = window.dpsData;
      const version = data && typeof data.getVersion === 'function' ? data.getVersion() : '';
      const shown = rules.versionText(version);
      label.textContent = shown;
      if (shown !== '-' || this.settingsVersionRetry) return;
      this.settingsVersionRetry = window.setTimeout(() => {
        this.settingsVersionRetry = 0;
        this.updateSettingsVersion();
      }, VERSION_RETRY_MS);
    },

    // Shown once the build is known to have an updater and the page has a release checker.
    setUpSettingsUpdateButton() {
      const button = settingsElement('.settingsUpdateBtn');
      if (!button) return;
      Promise.resolve(window.kyBuildReady).then((build) => {
        const checker = window.ReleaseChecker;
        const updater = !(build && typeof build === 'object' && build.updater === false);
        if (!updater || !checker || typeof checker.checkNow !== 'function') return;
        button.hidden = false;
        button.addEventListener('click', () => this.checkForUpdateFromSettings(button, checker));
      }, () => {});
    },

    async checkForUpdateFromSettings(button, checker) {
      if (button.classList.contains('isChecking')) return;
      const rules = settingsRules();
      button.classList.add('isChecking');
      this.showSettingsUpdateStatus(text('settings.update.checking', 'Checking…'));
      let result = null;
      try {
        result = await checker.checkNow();
      } catch (error) {
        result = null;
      }
      button.classList.remove('isChecking');
      const status = rules ? rules.updateStatusText(result) : { key: 'settings.update.failed', english: "Couldn't check. Try again later.", vars: {} };
      this.showSettingsUpdateStatus(text(status.key, status.english, status.vars));
    },

    showSettingsUpdateStatus(textValue) {
      const status = settingsElement('.settingsUpdateStatus');
      if (!status) return;
      status.textContent = textValue;
      status.hidden = !textValue;
    },

    // ---- footer ----

    setUpSettingsFooter() {
      const rules = settingsRules();
      const source = settingsElement('.settingsSourceBtn');
      if (source && rules) source.addEventListener('click', () => callBridge('openBrowser', rules.SOURCE_ARCHIVE));
    },

    // ---- the online features' hidden panels ----

    // Asked as the window starts; the refusals land in the hidden panels and nothing shows.
    readHiddenOnlinePanels() {
      this.refreshAccountPanel();
      const stream = settingsElement('.streamOverlayStatus');
      Promise.resolve(callBridge('streamOverlayStatus')).then(() => {}, (error) => {
        if (stream) stream.textContent = errorText(error);
      });
    },

    /** The account panel's status, asked at set-up and whenever the window is shown again. */
    refreshAccountPanel() {
      if (this.view !== 'settings') return;
      const panel = settingsElement('.accountStatus');
      Promise.resolve(callBridge('accountStatusCached')).catch(() => null);
      Promise.resolve(callBridge('accountStatus')).then(() => {}, (error) => {
        if (panel) panel.textContent = errorText(error);
      });
    },

    // ---- feedback ----

    setUpFeedback() {
      const message = settingsElement('.feedbackMessage');
      const contact = settingsElement('.feedbackContact');
      const send = settingsElement('.feedbackSend');
      if (!message || !send) return;
      this.feedback = { sending: false, result: null };
      const edited = () => {
        this.feedback.result = null;
        this.renderFeedback();
      };
      message.addEventListener('input', edited);
      if (contact) contact.addEventListener('input', edited);
      send.addEventListener('click', () => this.sendFeedbackForm());
      this.renderFeedback();
    },

    renderFeedback() {
      const rules = feedbackRules();
      const message = settingsElement('.feedbackMessage');
      if (!rules || !message || !this.feedback) return;
      const count = rules.feedbackCount(message.value);
      const counter = settingsElement('.feedbackCounter');
      if (counter) {
        counter.textContent = count.text;
        counter.classList.toggle('isOver', count.over);
      }
      const send = settingsElement('.feedbackSend');
      if (send) send.disabled = !rules.canSendFeedback({ message: message.value, sending: this.feedback.sending });
      const result = settingsElement('.feedbackResult');
      if (result) {
        const shown = this.feedback.result ? rules.feedbackResult(this.feedback.result) : null;
        result.textContent = shown ? text(shown.key, shown.english) : '';
        result.classList.toggle('isFailed', !!(shown && shown.failed));
        result.hidden = !shown;
      }
    },

    async sendFeedbackForm() {
      const rules = feedbackRules();
      const message = settingsElement('.feedbackMessage');
      const contact = settingsElement('.feedbackContact');
      if (!rules || !message || !this.feedback) return;
      if (!rules.canSendFeedback({ message: message.value, sending: this.feedback.sending })) return;
      const request = rules.feedbackRequest(message.value, contact ? contact.value : '');
      this.feedback.sending = true;
      this.feedback.result = null;
      this.renderFeedback();
      let outcome = 'failed';
      try {
        await callBridge('sendFeedback', request.message, request.contact);
        outcome = 'sent';
      } catch (error) {
        outcome = 'failed';
      }
      this.feedback.sending = false;
      this.feedback.result = outcome;
      if (outcome === 'sent') {
        message.value = '';
        if (contact) contact.value = '';
      }
      this.renderFeedback();
    },

    // ---- the page console ----

    // Outside the Settings window the page console also notes uncaught errors and the clicks
    // inside menus and the settings panel; none of it reaches the user.
    installPageConsoleReport() {
      if (this.pageConsoleReport) return;
      this.pageConsoleReport = true;
      const rules = settingsRules();
      window.addEventListener('error', (event) => console.error('[UI Error]', event.message, event.filename + ':' + event.lineno + ':' + event.colno));
      window.addEventListener('unhandledrejection', (event) => console.error('[UI Promise Rejection]', event.reason));
      document.addEventListener('click', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        const menu = target ? target.closest(MENU_CLICK_AREAS) : null;
        if (!menu || !rules) return;
        const labelled = target.closest('[aria-label], [data-i18n], button, [role="menuitem"]') || target;
        const label = rules.menuClickLabel({ ariaLabel: labelled.getAttribute('aria-label'), i18nKey: labelled.getAttribute('data-i18n'), text: labelled.textContent });
        console.log('[UI Menu Click]', String(menu.className), label);
      }, true);
    },

    // ---- the window ----

    // The shared handlers read the meter's display switches and the player limit even here.
    readFooterSwitches() {
      this.footerDisplays = readFooterDisplays(storedSetting);
    },

    readRowSwitches() {
      const rows = meterRowsModule();
      const stored = storedSetting('dpsMeter.playerLimit');
      this.rowsLimit = rows ? rows.playerLimitAtStart(stored) : 10;
      this.rowsLimitText = stored;
    },

    /** Marks the page as the Settings window, opens its panel and asks the core to reveal it. */
    enterSettingsWindowMode() {
      if (document.body) document.body.classList.add('settingsWindow');
      Promise.resolve(callBridge('loadAvailableDevices')).catch(() => {});
      const panel = document.querySelector('.settingsPanel');
      if (panel) panel.classList.add('isOpen');
      window.requestAnimationFrame(() => window.requestAnimationFrame(() => {
        Promise.resolve(callBridge('toolWindowReady', 'settings')).catch(() => {});
      }));
    },

    settingsLanguageChanged() {
      this.rebuildSettingsDropdowns();
      this.renderFeedback();
    },

    /**
     * Empties the settings store and starts the page again with every default. The other
     * windows keep what they show until they read the settings again.
     */
    resetAllSettings() {
      const host = bridge();
      if (host && typeof host.clearAllSettings === 'function') host.clearAllSettings();
      else {
        try {
          if (window.localStorage) window.localStorage.clear();
        } catch (error) {
          // Nothing kept to clear.
        }
      }
      window.location.reload();
    },

    /**
     * Fills the form again from the store, for a Settings window kept hidden and shown again.
     * @returns {Promise<void>} settled once the drop-downs follow the monitors read again
     */
    syncSettingsForm() {
      const rules = settingsRules();
      const name = localValue('dpsMeter.userName');
      if (name !== null) this.applyRemoteSettingChange('dpsMeter.userName', name);
      for (const key of rules ? rules.REMOTE_APPLIED_SETTING_CONTROLS : []) {
        const value = storedSetting(key);
        if (value !== null) this.applyRemoteSettingChange(key, value);
      }
      const language = storedSetting('dpsMeter.language');
      if (language !== null) this.applyRemoteSettingChange('dpsMeter.language', language);
      this.readSettingSelections();
      const i18n = window.i18n;
      if (i18n && typeof i18n.getLanguage === 'function') this.settingSelections.language = i18n.getLanguage();
      const refills = ['refillMeterOptions', 'refillAppearanceOptions', 'refillConnectionOptions', 'refillKeybinds'].map((method) => this.callSection(method));
      this.rebuildSettingsDropdowns();
      return Promise.all(refills.map((refill) => Promise.resolve(refill).catch(() => {}))).then(() => this.rebuildSettingsDropdowns());
    },

    // ---- changes from other windows ----

    // The meter's own reading of a stored change: its looks, buttons, header and rows.
    applyStoredSettingToMeter(key, value) {
      if (APPEARANCE_KEYS.has(key)) this.applyAppearance();
      else if (BUTTON_SWITCH_KEYS.has(key)) {
        this.applyButtonSwitches();
        this.callSection('applyHeaderSetting', key, value);
      } else if (this.callSection('applyHeaderSetting', key, value) === true) {
        // The footer displays, the party figure, the default mode and the Train limit.
        this.requestSizeCheck();
      } else if (ROW_SWITCH_KEYS.has(key)) {
        // The row list reads these switches as it draws.
        this.callSection('renderCurrentRows');
        this.requestSizeCheck();
      }
    },

    // Typed in Settings: taken without any reset, and nothing sent.
    applyRemoteUserName(value) {
      const name = value.trim();
      if (name === this.userName) return;
      this.userName = name;
      settingFieldFollows('.characterNameInput', name);
      this.callSection('updateOdyle');
      this.callSection('renderCurrentRows');
    },

    applyRemoteLanguage(value) {
      const rules = settingsRules();
      const language = rules ? rules.remoteLanguage(value) : value || 'en';
      const i18n = window.i18n;
      const current = i18n && typeof i18n.getLanguage === 'function' ? i18n.getLanguage() : null;
      if (language !== current && i18n && typeof i18n.setLanguage === 'function') {
        Promise.resolve(i18n.setLanguage(language, { persist: false })).then(() => this.requestSizeCheck(), () => {});
      }
      const shown = i18n && typeof i18n.getLanguage === 'function' ? i18n.getLanguage() : language;
      if (!this.settingSelections) this.readSettingSelections();
      this.settingSelections.language = shown;
      this.syncSettingsDropdownSelection('language', shown);
    },

    applyRemoteChoice(name, key, value) {
      const rules = settingsRules();
      const picked = rules.pickSettingChoice(name, value, window.kyBuild);
      if (!this.settingSelections) this.readSettingSelections();
      this.settingSelections[name] = picked;
      this.applyStoredSettingToMeter(key, value);
      if (name === 'partyStat' || name === 'barTexture') this.callSection('applyRemoteLook', key, value);
      this.syncSettingsDropdownSelection(name, picked);
    },

    /**
     * Replays the page's own control for a key, so its handler applies the change as a user's
     * would; its stores are dropped under the remote-change flag.
     * @param {string} key a key of REMOTE_APPLIED_SETTING_CONTROLS @param {string} value
     */
    replaySettingControl(key, value) {
      const rules = settingsRules();
      const control = rules ? document.querySelector('.settingsPanel [data-setting="' + key + '"]') : null;
      if (!control) return;
      const kind = control.type === 'checkbox' ? 'switch' : control.type === 'range' ? 'range' : 'other';
      const change = rules.remoteControlChange({ kind, checked: control.checked, value: control.value, focused: document.activeElement === control }, value);
      if (!change.change) return;
      if (kind === 'switch') control.checked = change.checked;
      else control.value = change.value;
      const wasApplying = this.applyingRemote;
      this.applyingRemote = true;
      try {
        if (kind === 'range') control.dispatchEvent(new Event('input', { bubbles: true }));
        control.dispatchEvent(new Event('change', { bubbles: true }));
      } finally {
        this.applyingRemote = wasApplying;
      }
    },
  });

  // ---- settings: Meter Settings and Appearance ----

  // The rules of these options (settingsLooks.js); a page without them leaves the options unwired.
  function looksRules() {
    const rules = window.kySettingsLooks;
    return rules && typeof rules.sliderValue === 'function' ? rules : null;
  }

  // Two commands have no member on the bridge: the plugin colours and whether the game's Alt
  // key can be read. They go straight through the shell's command channel.
  function shellCommand(name, args) {
    const shell = window.kyShell;
    if (!shell || typeof shell.invoke !== 'function') return Promise.reject(new Error(name + ' is not reachable'));
    try {
      return Promise.resolve(shell.invoke(name, args === undefined ? {} : args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // Option labels: [value, i18n key, English].
  const CLEAR_ON_ZONE_OPTIONS = [
    ['instance', 'settings.clearOnZone.options.instance', 'Entering or leaving a dungeon'],
    ['any', 'settings.clearOnZone.options.any', 'Any zone change'],
    ['never', 'settings.clearOnZone.options.never', 'Never (keep the last fight)'],
  ];
  const HIDE_OUT_OF_COMBAT_SECONDS = ['10', '20', '30', '60', '120'];
  const METER_ANCHOR_OPTIONS = [
    ['top', 'settings.meterAnchor.options.top', 'Top'],
    ['middle', 'settings.meterAnchor.options.middle', 'Centre'],
    ['bottom', 'settings.meterAnchor.options.bottom', 'Bottom'],
  ];
  const LANGUAGE_OPTIONS = [
    ['tr', 'Türkçe'],
    ['en', 'English'],
  ];
  const FONT_OPTIONS = [
    ['meter', 'settings.font.options.meter', 'Meter font'],
    ['system', 'settings.font.options.system', 'System font'],
    ['inter', 'settings.font.options.inter', 'Inter'],
    ['exo2', 'settings.font.options.exo2', 'Exo 2'],
    ['oxanium', 'settings.font.options.oxanium', 'Oxanium'],
    ['jetbrains', 'settings.font.options.jetbrains', 'JetBrains Mono (even-width numbers)'],
    ['atkinson', 'settings.font.options.atkinson', 'Atkinson Hyperlegible (clear letters and numbers)'],
    ['lexend', 'settings.font.options.lexend', 'Lexend (easier reading)'],
    ['andika', 'settings.font.options.andika', 'Andika (for dyslexia)'],
  ];
  const SETTINGS_THEME_NAMES = {
    meter: 'Meter theme', midnight: 'Midnight', graphite: 'Graphite', violet: 'Violet', forest: 'Forest', crimson: 'Crimson',
    ocean: 'Ocean', sapphire: 'Sapphire', indigo: 'Indigo', rose: 'Rose', sunset: 'Sunset', amber: 'Amber', copper: 'Copper',
    lime: 'Lime', ice: 'Ice', slate: 'Slate', onyx: 'Onyx',
  };
  const THEME_NAMES = {
    aion2: 'AION2', 'aion2-classes': 'AION2 (class colours)', 'aion2-classes-vivid': 'AION2 (class colours, vivid)',
    'aion2-spectrum': 'Spectrum', 'aion2-aurora': 'Aurora', 'aion2-sunset': 'Sunset', asmodian: 'Asmodian', cogni: 'Cogni',
    elyos: 'Elyos', ember: 'Ember', fera: 'Fera', frost: 'Frost', natura: 'Natura', obsidian: 'Obsidian', varian: 'Varian',
  };
  const TEXTURE_NAMES = {
    none: 'None', flames: 'Flames', crystal: 'Frost crystal', glacier: 'Glacier', feathers: 'Feathers', wing: 'Wing',
    storm: 'Storm', nebula: 'Nebula', galaxy: 'Galaxy', aura: 'Aura',
  };
  const METER_LAYOUT_OPTIONS = [
    ['beta', 'settings.meterLayout.standard', 'Standard'],
    ['betaSlim', 'settings.meterLayout.slim', 'Slim'],
  ];
  const ROW_SWITCHES = new Set(['dpsMeter.pinMeToTop', 'dpsMeter.roundDps', 'dpsMeter.showDpsSuffix', 'dpsMeter.parseAnim']);
  const LOOK_SWITCHES = new Set(['dpsMeter.barTextureOffset', 'dpsMeter.barTextureMine', 'dpsMeter.mainPlayerNamesBold', 'dpsMeter.mainPlayerDpsBold']);
  // The switches a refill of the form sets from the store without running their handlers.
  const REFILLED_SWITCHES = ['dpsMeter.autoHideMeter', 'dpsMeter.hideWhenGameClosed', 'dpsMeter.hideForGameMenus', 'dpsMeter.closeWithGame', 'dpsMeter.hideWhenSolo'];
  const SLIDER_LABELS = {
    'dpsMeter.meterFillSaturation': '.meterSaturationValue',
    'dpsMeter.barGap': '.barGapValue',
    'dpsMeter.bossNameSize': '.bossNameSizeValue',
    'dpsMeter.windowOpacity': '.windowOpacityValue',
    'dpsMeter.titleOpacity': '.titleOpacityValue',
    'dpsMeter.meterFillOpacity': '.meterOpacityValue',
  };

  function optionList(rows) {
    return rows.map(([value, key, english]) => ({ value, label: text(key, english) }));
  }

  function settingsSectionElement(key) {
    return document.querySelector('.settingsPanel .settingsSection[data-section="' + key + '"]');
  }

  function dropdownRoot(name) {
    return document.querySelector('.settingsPanel .settingsDropdown[data-dropdown="' + name + '"]');
  }

  function settingControl(key) {
    for (const control of Array.from(document.querySelectorAll('.settingsPanel [data-setting]'))) {
      if (control.getAttribute('data-setting') === key) return control;
    }
    return null;
  }

  function pageLocale() {
    const i18n = window.i18n;
    const language = i18n && typeof i18n.getLanguage === 'function' ? i18n.getLanguage() : '';
    return typeof language === 'string' ? language : '';
  }

  // A colour as the page shows it, read through a probe that takes the given style.
  function shownColour(property, value) {
    const probe = document.createElement('span');
    probe.hidden = true;
    probe.style[property] = value;
    (document.querySelector('.settingsPanel') || document.body).appendChild(probe);
    const colour = window.getComputedStyle(probe)[property];
    probe.remove();
    return colour;
  }

  Object.assign(DpsApp.prototype, {
    // ---- Meter Settings ----

    /** Wires the Meter Settings section: its drop-downs, switches, the player limit, the hints. */
    setUpMeterOptions() {
      const rules = looksRules();
      const section = settingsSectionElement('meter');
      if (!rules || !section) return;
      if (this.playerLimitValue === undefined) this.playerLimitValue = rules.playerLimit(this.safeGetSetting('dpsMeter.playerLimit'), true);
      this.registerSettingsDropdown({
        name: 'defaultMeterMode',
        root: dropdownRoot('defaultMeterMode'),
        options: () => rules.DEFAULT_MODE_OPTIONS.map((option) => ({ value: option.value, label: option.label })),
        current: () => this.settingSelection('defaultMeterMode'),
        onSelect: (value) => this.chooseDefaultMeterMode(value),
      });
      this.registerSettingsDropdown({
        name: 'clearOnZone',
        root: dropdownRoot('clearOnZone'),
        options: () => optionList(CLEAR_ON_ZONE_OPTIONS),
        current: () => this.settingSelection('clearOnZone'),
        onSelect: (value) => this.chooseLookChoice('clearOnZone', value),
      });
      this.registerSettingsDropdown({
        name: 'hideOutOfCombat',
        root: dropdownRoot('hideOutOfCombat'),
        options: () =>
          [{ value: '0', label: text('settings.hideOutOfCombat.off', 'Off') }].concat(
            HIDE_OUT_OF_COMBAT_SECONDS.map((seconds) => ({ value: seconds, label: text('settings.hideOutOfCombat.seconds', 'After {seconds} s', { seconds }) }))
          ),
        current: () => this.settingSelection('hideOutOfCombat'),
        onSelect: (value) => this.chooseLookChoice('hideOutOfCombat', value),
      });
      this.registerSettingsDropdown({
        name: 'meterAnchor',
        root: dropdownRoot('meterAnchor'),
        options: () => optionList(METER_ANCHOR_OPTIONS),
        current: () => this.settingSelection('meterAnchor'),
        onSelect: (value) => this.chooseLookChoice('meterAnchor', value),
      });
      this.registerSettingsDropdown({
        name: 'detailsMonitor',
        root: dropdownRoot('detailsMonitor'),
        options: () => this.detailsMonitorOptions(),
        current: () => rules.detailsMonitorChoice(this.safeGetSetting('dpsMeter.detailsMonitor'), this.detailsMonitorOptions()),
        onSelect: (value) => this.applyDetailsMonitor(value, { persist: true }),
      });
      for (const input of Array.from(section.querySelectorAll('input[type="checkbox"][data-setting]'))) {
        if (input.closest('.lockSettingRow')) continue;
        this.wireLookSwitch(input);
      }
      this.setUpPlayerLimitMenu();
      this.setUpMeterAnchorRow();
      // The details and history windows show no menu and no meter: they ask the core nothing.
      if (this.view !== 'settings' && this.view !== 'main') return;
      this.setUpLockRows();
      this.readMonitors();
      if (this.view !== 'settings') return;
      this.askGameMenusAlt();
      if (!this.altHintWatched) {
        this.altHintWatched = true;
        window.addEventListener('focus', () => this.askGameMenusAlt());
        document.addEventListener('visibilitychange', () => {
          if (document.visibilityState === 'visible') this.askGameMenusAlt();
        });
      }
    },

    // A switch of these sections: it shows the stored state; a change stores it and applies it.
    wireLookSwitch(input) {
      const rules = looksRules();
      if (!rules || input.dataset.looksWired === 'true') return;
      input.dataset.looksWired = 'true';
      const key = input.getAttribute('data-setting');
      input.checked = rules.switchOn(this.safeGetSetting(key), input.hasAttribute('data-default-on'));
      input.addEventListener('change', () => this.lookSwitchChanged(key, input.checked));
    },

    lookSwitchChanged(key, on) {
      const value = on ? 'true' : 'false';
      this.safeSetSetting(key, value);
      if (key === 'dpsMeter.autoHideMeter') {
        // Stored a second time through the bridge's own operation for it.
        if (!this.applyingRemote) callBridge('setAutoHideMeter', on);
      } else if (ROW_SWITCHES.has(key)) {
        this.callSection('renderCurrentRows');
        this.drawSettingsPreview();
      } else if (LOOK_SWITCHES.has(key)) {
        this.applyAppearance();
      } else if (key === 'dpsMeter.showSuspendBtn' && !on && !this.applyingRemote) {
        // Hiding the pause button resumes capture: nothing would be left to turn it back on.
        callBridge('suspendCapture', false);
      }
      // The rest only store: the core's window rules and the meter's buttons read them; the
      // meter window applies a change to them as it reaches it from the store.
    },

    // A choice that is stored and read by the meter or the core later.
    chooseLookChoice(name, value) {
      const rules = window.kySettingsPanel;
      const picked = rules && typeof rules.pickSettingChoice === 'function' ? rules.pickSettingChoice(name, value, window.kyBuild) : value;
      if (picked === null) return;
      this.settingSelections = Object.assign(Object.create(null), this.settingSelections || {}, { [name]: picked });
      this.safeSetSetting('dpsMeter.' + name, picked);
    },

    // The starting target mode also switches the running meter at once.
    chooseDefaultMeterMode(value) {
      this.chooseLookChoice('defaultMeterMode', value);
      const mode = core.normalizeTargetMode(value);
      setLocalValue('dpsMeter.targetSelection', mode);
      // Sent even when the page's mode is the same: the running meter may show another one.
      if (typeof this.setTargetSelection === 'function') this.setTargetSelection(mode, { reason: 'setting', syncBackend: false });
      if (!this.applyingRemote) callBridge('setTargetSelection', mode);
    },

    // ---- the player limit ----

    setUpPlayerLimitMenu() {
      const rules = looksRules();
      const wrapper = document.querySelector('.settingsPanel .playerLimitDropdown');
      if (!rules || !wrapper || wrapper.dataset.looksWired === 'true') return;
      wrapper.dataset.looksWired = 'true';
      const button = wrapper.querySelector('.playerLimitBtn');
      const menu = wrapper.querySelector('.playerLimitMenu');
      if (!button || !menu) return;
      menu.replaceChildren();
      for (const limit of rules.PLAYER_LIMITS) {
        const item = document.createElement('button');
        item.type = 'button';
        item.className = 'playerLimitItem';
        item.dataset.value = String(limit);
        item.textContent = String(limit);
        item.addEventListener('click', (event) => {
          event.stopPropagation();
          menu.hidden = true;
          this.setPlayerLimit(limit, { persist: true });
        });
        menu.appendChild(item);
      }
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        menu.hidden = !menu.hidden;
      });
      document.addEventListener('click', (event) => {
        if (!(event.target instanceof Element) || !wrapper.contains(event.target)) menu.hidden = true;
      });
      this.showPlayerLimit();
    },

    showPlayerLimit() {
      const wrapper = document.querySelector('.settingsPanel .playerLimitDropdown');
      if (!wrapper) return;
      const button = wrapper.querySelector('.playerLimitBtn');
      if (button) button.textContent = String(this.playerLimitValue);
      for (const item of Array.from(wrapper.querySelectorAll('.playerLimitItem'))) {
        item.classList.toggle('isActive', item.dataset.value === String(this.playerLimitValue));
      }
    },

    /**
     * Sets the number of player rows: a whole number of at least 1, anything else 6.
     * @param {unknown} value @param {{persist?: boolean}} [options] persist stores it
     */
    setPlayerLimit(value, options) {
      const rules = looksRules();
      if (!rules) return;
      const limit = rules.playerLimit(value, false);
      const changed = limit !== this.playerLimitValue;
      this.playerLimitValue = limit;
      this.showPlayerLimit();
      if (options && options.persist) this.safeSetSetting('dpsMeter.playerLimit', String(limit));
      if (changed) this.callSection('renderCurrentRows');
      if (this.view === 'main') this.requestSizeCheck();
    },

    // ---- the lock rows, the meter edge and the Alt hint ----

    setUpLockRows() {
      Promise.resolve(callBridge('overlayLockSupported')).then((supported) => {
        if (supported !== true) return;
        for (const row of Array.from(document.querySelectorAll('.settingsPanel .lockSettingRow'))) {
          row.hidden = false;
          const input = row.querySelector('input[type="checkbox"][data-setting]');
          if (input) this.wireLookSwitch(input);
        }
      }, () => {});
    },

    setUpMeterAnchorRow() {
      const ready = window.kyBuildReady && typeof window.kyBuildReady.then === 'function' ? window.kyBuildReady : Promise.resolve(window.kyBuild);
      Promise.resolve(ready).then((build) => {
        const features = build && typeof build === 'object' ? build : window.kyBuild || {};
        const row = document.querySelector('.settingsPanel .meterAnchorRow');
        if (row) row.hidden = features.meterAnchor === false;
        const rules = window.kySettingsPanel;
        if (rules && typeof rules.pickSettingChoice === 'function') {
          const picked = rules.pickSettingChoice('meterAnchor', this.safeGetSetting('dpsMeter.meterAnchor'), features);
          this.settingSelections = Object.assign(Object.create(null), this.settingSelections || {}, { meterAnchor: picked });
        }
        this.rebuildSettingsDropdowns();
      }, () => {});
    },

    // The Alt hint shows only while the core says the game's Alt key cannot be read; a failed
    // answer leaves it as it was.
    askGameMenusAlt() {
      shellCommand('game_menus_alt_readable').then((readable) => {
        const hint = document.querySelector('.settingsPanel .hideForGameMenusAltHint');
        if (hint) hint.hidden = readable !== false;
      }, () => {});
    },

    // ---- the details monitor ----

    detailsMonitorOptions() {
      const rules = looksRules();
      if (!rules) return [];
      return rules.monitorOptions(this.monitorList || [], {
        off: text('settings.detailsMonitor.off', 'Off'),
        primary: text('settings.detailsMonitor.primary', 'primary'),
        side: {
          left: text('settings.detailsMonitor.side.left', 'left'),
          right: text('settings.detailsMonitor.side.right', 'right'),
          above: text('settings.detailsMonitor.side.above', 'above'),
          below: text('settings.detailsMonitor.side.below', 'below'),
        },
      });
    },

    showDetailsMonitorHint(message) {
      const hint = document.querySelector('.settingsPanel .detailsMonitorHint');
      if (!hint) return;
      hint.textContent = message;
      hint.hidden = message === '';
    },

    // Reads the monitor list (at set-up and at every refill) and draws the menu again.
    readMonitors() {
      return Promise.resolve(callBridge('listMonitors')).then((list) => {
        this.monitorList = Array.isArray(list) ? list : [];
        if (this.monitorList.length <= 1) {
          this.showDetailsMonitorHint(text('settings.detailsMonitor.single', 'Only one display detected — connect a second screen to use this.'));
        }
        this.rebuildSettingsDropdowns();
        // The meter window opens the details window again on the stored display.
        if (this.view === 'main' && !this.detailsMonitorApplied) {
          this.detailsMonitorApplied = true;
          const stored = this.safeGetSetting('dpsMeter.detailsMonitor');
          if (typeof stored === 'string' && stored.trim() !== '' && stored.trim() !== 'off') this.applyDetailsMonitor(stored, { persist: false });
        }
        return this.monitorList;
      }, () => this.monitorList || []);
    },

    /**
     * Opens the details window on a display, or closes it for "off".
     * @param {unknown} value "off" or a monitor index as text @param {{persist?: boolean}} [options]
     * @returns {Promise<void>}
     */
    applyDetailsMonitor(value, options) {
      const rules = looksRules();
      const persist = !!(options && options.persist);
      const chosen = typeof value === 'string' ? value.trim() : value === undefined || value === null ? '' : String(value);
      if (!rules) return Promise.resolve();
      if (chosen === '' || chosen === 'off') {
        if (persist) this.safeSetSetting('dpsMeter.detailsMonitor', 'off');
        callBridge('closeDetailsWindow');
        this.showDetailsMonitorHint('');
        return Promise.resolve();
      }
      if (persist) this.safeSetSetting('dpsMeter.detailsMonitor', chosen);
      return Promise.resolve(callBridge('listMonitors')).then((list) => {
        this.monitorList = Array.isArray(list) ? list : [];
        const index = rules.chosenMonitor(chosen, this.monitorList);
        if (index === null) {
          this.showDetailsMonitorHint(text('settings.detailsMonitor.missing', 'That display is not connected.'));
          callBridge('closeDetailsWindow');
          if (persist) this.safeSetSetting('dpsMeter.detailsMonitor', 'off');
          this.rebuildSettingsDropdowns();
          return;
        }
        this.rebuildSettingsDropdowns();
        return Promise.resolve(callBridge('openDetailsWindow', index)).then(
          () => this.showDetailsMonitorHint(''),
          (error) => this.showDetailsMonitorHint(errorText(error))
        );
      });
    },

    // ---- Appearance ----

    /** Wires the Appearance section: its drop-downs, switches and sliders, and the bar preview. */
    setUpAppearanceOptions() {
      const rules = looksRules();
      const section = settingsSectionElement('appearance');
      if (!rules || !section) return;
      this.applySettingsColours();
      this.registerSettingsDropdown({
        name: 'language',
        root: dropdownRoot('language'),
        options: () => LANGUAGE_OPTIONS.map(([value, label]) => ({ value, label })),
        current: () => pageLocale() || 'en',
        onSelect: (value) => this.chooseLanguage(value),
      });
      this.registerSettingsDropdown({
        name: 'font',
        root: dropdownRoot('font'),
        options: () => optionList(FONT_OPTIONS),
        current: () => this.settingSelection('font'),
        onSelect: (value) => {
          this.chooseLookChoice('font', value);
          this.applyAppearance();
        },
        decorateItem: (item, option) => item.setAttribute('data-font-sample', String(option.value)),
      });
      this.registerSettingsDropdown({
        name: 'settingsTheme',
        root: dropdownRoot('settingsTheme'),
        options: () => Object.keys(rules.SETTINGS_COLOURS).map((value) => ({ value, label: text('settings.settingsTheme.options.' + value, SETTINGS_THEME_NAMES[value]) })),
        current: () => this.settingSelection('settingsTheme'),
        onSelect: (value) => {
          this.chooseLookChoice('settingsTheme', value);
          this.applySettingsColours();
        },
        decorateItem: (item, option) => this.drawSettingsColourSwatch(item, String(option.value)),
        decorateButton: (button, option) => {
          if (option) this.drawSettingsColourSwatch(button, String(option.value));
        },
      });
      this.registerSettingsDropdown({
        name: 'theme',
        root: dropdownRoot('theme'),
        options: () => this.themeMenuOptions(),
        current: () => this.currentTheme(),
        onSelect: (value) => this.chooseTheme(value),
        decorateItem: (item, option) => this.drawThemeSample(item, String(option.value)),
        decorateButton: (button, option) => {
          if (option) this.drawThemeSample(button, String(option.value));
        },
      });
      this.registerSettingsDropdown({
        name: 'barTexture',
        root: dropdownRoot('barTexture'),
        options: () =>
          rules.textureMenuOrder(
            Object.keys(TEXTURE_NAMES).map((value) => ({ value, label: text('settings.barTexture.options.' + value, TEXTURE_NAMES[value]) })),
            pageLocale()
          ),
        current: () => this.settingSelection('barTexture'),
        onSelect: (value) => {
          this.chooseLookChoice('barTexture', value);
          this.applyAppearance();
        },
        decorateItem: (item, option) => this.drawTextureSample(item, String(option.value)),
        decorateButton: (button, option) => {
          if (option) this.drawTextureSample(button, String(option.value));
        },
      });
      this.registerSettingsDropdown({
        name: 'meterLayout',
        root: dropdownRoot('meterLayout'),
        options: () => optionList(METER_LAYOUT_OPTIONS),
        current: () => rules.meterLayoutChoice(this.safeGetSetting('dpsMeter.slimMode')),
        onSelect: (value) => this.chooseMeterLayout(value),
      });
      for (const input of Array.from(section.querySelectorAll('input[type="checkbox"][data-setting]'))) this.wireLookSwitch(input);
      for (const input of Array.from(section.querySelectorAll('input[type="range"][data-setting]'))) this.wireLookSlider(input);
      this.showLookSliders();
      if (this.view === 'settings') this.setUpSettingsPreview();
      this.sharePluginTheme();
    },

    chooseLanguage(value) {
      const language = String(value);
      setLocalValue('dpsMeter.language', language);
      const i18n = window.i18n;
      if (i18n && typeof i18n.setLanguage === 'function') {
        Promise.resolve(i18n.setLanguage(language)).then(() => this.rebuildSettingsDropdowns(), () => {});
      }
    },

    chooseTheme(value) {
      const looks = window.kyAppearance;
      const theme = looks ? looks.normalizeTheme(value) : String(value);
      this.safeSetSetting('dpsMeter.theme', theme);
      this.applyAppearance();
      this.showLookSliders();
      this.sharePluginTheme();
    },

    currentTheme() {
      const looks = window.kyAppearance;
      return looks ? looks.normalizeTheme(this.safeGetSetting('dpsMeter.theme')) : 'aion2';
    },

    chooseMeterLayout(value) {
      const rules = looksRules();
      for (const [key, setting] of rules.meterLayoutWrites(value)) this.safeSetSetting(key, setting);
      this.applyAppearance();
      this.showLookSliders();
    },

    // The document's settings-colour mark, and the plugin colours that follow it.
    applySettingsColours() {
      const choice = this.settingSelection('settingsTheme');
      document.documentElement.setAttribute('data-settings-theme', typeof choice === 'string' ? choice : 'meter');
      this.sharePluginTheme();
    },

    drawSettingsColourSwatch(element, value) {
      const rules = looksRules();
      const colours = rules && Object.prototype.hasOwnProperty.call(rules.SETTINGS_COLOURS, value) ? rules.SETTINGS_COLOURS[value] : null;
      if (!colours) return;
      const swatch = document.createElement('span');
      swatch.className = 'settingsColourSwatch';
      const accent = colours.accent || 'var(--isUser-fill)';
      const nav = colours.nav === 'transparent' ? colours.bg : colours.nav;
      swatch.style.background = 'linear-gradient(135deg, ' + colours.bg + ' 0 40%, ' + nav + ' 40% 70%, ' + accent + ' 70% 100%)';
      element.prepend(swatch);
    },

    drawTextureSample(element, value) {
      const sample = document.createElement('span');
      sample.className = 'settingsTextureSample';
      sample.setAttribute('data-texture-sample', value);
      element.prepend(sample);
    },

    // ---- the theme menu ----

    themeMenuOptions() {
      const rules = looksRules();
      const looks = window.kyAppearance;
      const themes = looks ? looks.THEMES : Object.keys(THEME_NAMES);
      const options = themes.map((value) => ({ value, label: text('settings.theme.options.' + value, THEME_NAMES[value] || value) }));
      return rules.themeMenuOrder(options, pageLocale());
    },

    drawThemeSample(element, theme) {
      const rules = looksRules();
      const look = this.themeLook(theme);
      element.style.background = rules.themeMenuBackground(theme, look.row);
      element.style.color = look.text;
      element.style.textShadow = look.shadow;
    },

    /**
     * A theme's text colour, name shadow and row colour, read once per page by putting the page
     * into that theme for an instant; views without a theme menu answer empty colours.
     * @param {string} theme @returns {{text: string, shadow: string, row: string}}
     */
    themeLook(theme) {
      if (this.view !== 'main' && this.view !== 'settings') return { text: '', shadow: '', row: '' };
      if (!this.themeLooks) this.themeLooks = new Map();
      if (this.themeLooks.has(theme)) return this.themeLooks.get(theme);
      const root = document.documentElement;
      const previous = root.getAttribute('data-theme');
      let look = { text: '#ffffff', shadow: 'none', row: '#2f2f2f' };
      root.classList.add('readingThemes');
      try {
        root.setAttribute('data-theme', theme);
        const style = window.getComputedStyle(root);
        look = {
          text: style.getPropertyValue('--text').trim() || '#ffffff',
          shadow: style.getPropertyValue('--name-shadow').trim() || 'none',
          row: style.getPropertyValue('--row-fill').trim() || '#2f2f2f',
        };
      } finally {
        if (previous === null) root.removeAttribute('data-theme');
        else root.setAttribute('data-theme', previous);
        // One style pass in the page's own theme before transitions come back.
        void window.getComputedStyle(root).getPropertyValue('--text');
        root.classList.remove('readingThemes');
      }
      this.themeLooks.set(theme, look);
      return look;
    },

    // ---- the plugin colours ----

    /** Sends the Settings window's colours to the core for plugin pages, at the next turn. */
    sharePluginTheme() {
      if (this.view !== 'settings') return;
      if (this.pluginThemeTimer) window.clearTimeout(this.pluginThemeTimer);
      this.pluginThemeTimer = window.setTimeout(() => {
        this.pluginThemeTimer = 0;
        const rules = looksRules();
        if (!rules) return;
        const theme = rules.pluginTheme({
          background: shownColour('backgroundColor', 'var(--settings-bg)'),
          navigation: shownColour('backgroundColor', 'var(--settings-nav-bg)'),
          accent: shownColour('color', 'var(--settings-accent)'),
          ownRow: shownColour('color', 'var(--isUser-fill)'),
        });
        shellCommand('set_plugin_theme', { theme }).catch(() => {});
      }, 0);
    },

    // ---- sliders ----

    wireLookSlider(input) {
      if (input.dataset.looksWired === 'true') return;
      input.dataset.looksWired = 'true';
      const key = input.getAttribute('data-setting');
      if (typeof this.wireSettingsRange === 'function') this.wireSettingsRange(input);
      input.addEventListener('input', () => this.lookSliderMoved(key, input));
    },

    lookSliderMoved(key, input) {
      const rules = looksRules();
      const cleaned = rules.sliderValue(key, input.value, { slim: this.appearance ? this.appearance.slim : false });
      if (cleaned.value === null) return;
      const label = document.querySelector('.settingsPanel ' + SLIDER_LABELS[key]);
      if (label) label.textContent = rules.sliderLabel(key, cleaned.value);
      if (String(cleaned.value) !== input.value && document.activeElement !== input) input.value = String(cleaned.value);
      if (key === 'dpsMeter.titleOpacity') this.titleOpacitySet = true;
      this.safeSetSetting(key, String(cleaned.value));
      if (key === 'dpsMeter.windowOpacity' && !this.titleOpacitySet) this.followBackgroundOpacity(cleaned.value);
      this.applyAppearance();
    },

    // While the title bar opacity was never set, its slider and label follow the background.
    followBackgroundOpacity(value) {
      const rules = looksRules();
      const input = settingControl('dpsMeter.titleOpacity');
      const label = document.querySelector('.settingsPanel .titleOpacityValue');
      if (input && document.activeElement !== input) input.value = String(value);
      if (label) label.textContent = rules.sliderLabel('dpsMeter.titleOpacity', value);
      if (input && typeof this.showSettingsRangePercent === 'function') this.showSettingsRangePercent(input);
    },

    // Every slider shows its stored value as the meter reads it; nothing is stored.
    showLookSliders() {
      const rules = looksRules();
      if (!rules) return;
      this.titleOpacitySet = !rules.sliderValue('dpsMeter.titleOpacity', this.safeGetSetting('dpsMeter.titleOpacity'), { background: '0' }).unset;
      for (const key of Object.keys(SLIDER_LABELS)) this.showLookSlider(key);
    },

    showLookSlider(key) {
      const rules = looksRules();
      const input = settingControl(key);
      const cleaned = rules.sliderValue(key, this.safeGetSetting(key), {
        slim: this.appearance ? this.appearance.slim : false,
        background: this.safeGetSetting('dpsMeter.windowOpacity'),
        fallback: key === 'dpsMeter.meterFillOpacity' ? this.themeBarOpacity() : undefined,
      });
      if (cleaned.value === null) return;
      if (input && document.activeElement !== input) input.value = String(cleaned.value);
      const label = document.querySelector('.settingsPanel ' + SLIDER_LABELS[key]);
      if (label) label.textContent = rules.sliderLabel(key, cleaned.value);
      if (input && typeof this.showSettingsRangePercent === 'function') this.showSettingsRangePercent(input);
    },

    // The theme's own bar opacity in percent, while no opacity is stored (100 when unreadable).
    themeBarOpacity() {
      const value = parseFloat(window.getComputedStyle(document.documentElement).getPropertyValue('--fill-opacity'));
      return Number.isFinite(value) ? value * 100 : 100;
    },

    // ---- the bar preview ----

    setUpSettingsPreview() {
      const rows = window.meterRows;
      const list = document.querySelector('.settingsPreview .settingsPreviewList');
      if (!rows || typeof rows.createMeterUI !== 'function' || !list || this.previewUI) return;
      const looks = looksRules();
      this.previewUI = rows.createMeterUI(list, {
        mainMetric: () => 'dps',
        extraMetrics: () => [],
        sortDir: () => 'desc',
        playerLimit: () => looks.PREVIEW_ROWS.length,
        partyStat: () => looks.previewPartyStat(this.safeGetSetting('dpsMeter.partyStat')),
        classColor: (job) => rows.classColor(job),
        figures: () => rows.figureOptions(this.safeGetSetting('dpsMeter.roundDps'), this.safeGetSetting('dpsMeter.showDpsSuffix'), window.i18n || null),
        switches: () => ({ showRank: true, showDeaths: false, statColours: false }),
        texts: () => window.i18n || null,
        locale: () => pageLocale(),
        report: (kind, detail) => this.reportUiError(kind, detail),
      });
      const title = document.querySelector('.settingsPreview .settingsPreviewBossName');
      if (title) title.textContent = text('settings.preview.title', 'Training Scarecrow');
      this.drawSettingsPreview();
    },

    drawSettingsPreview() {
      const looks = looksRules();
      if (!this.previewUI || !looks) return;
      this.previewUI.updateFromRows(looks.PREVIEW_ROWS.map((row) => Object.assign({}, row)));
    },

    /** The figure beside the preview's names follows dpsMeter.partyStat. */
    syncPreviewPartyStat() {
      if (this.previewUI && typeof this.previewUI.invalidateRows === 'function') this.previewUI.invalidateRows();
      this.drawSettingsPreview();
    },

    // ---- changes from other windows and the refill ----

    /**
     * Moves these sections' controls to a look that another window changed, once the page has
     * applied the looks from the store; nothing is stored.
     * @param {string} key @param {string} value
     * @returns {boolean} whether the key was one of these options
     */
    applyRemoteLook(key, value) {
      const rules = looksRules();
      if (!rules) return false;
      switch (key) {
        case 'dpsMeter.betaUi':
          // The standard skin stays whatever the value.
          return true;
        case 'dpsMeter.slimMode':
          this.syncSettingsDropdownSelection('meterLayout', rules.meterLayoutChoice(value));
          this.showLookSlider('dpsMeter.barGap');
          return true;
        case 'dpsMeter.theme':
          this.syncSettingsDropdownSelection('theme', this.currentTheme());
          this.showLookSlider('dpsMeter.meterFillOpacity');
          this.sharePluginTheme();
          return true;
        case 'dpsMeter.font':
          this.syncPickedChoice('font', value);
          return true;
        case 'dpsMeter.barTexture':
          this.syncPickedChoice('barTexture', value);
          return true;
        case 'dpsMeter.partyStat':
          this.syncPickedChoice('partyStat', value);
          this.syncPreviewPartyStat();
          return true;
        case 'dpsMeter.barGap':
        case 'dpsMeter.meterFillSaturation':
        case 'dpsMeter.meterFillOpacity':
        case 'dpsMeter.windowOpacity':
        case 'dpsMeter.titleOpacity':
          if (key === 'dpsMeter.titleOpacity') this.titleOpacitySet = !rules.sliderValue(key, value, { background: '0' }).unset;
          this.showRemoteSlider(key, value);
          if (key === 'dpsMeter.windowOpacity' && !this.titleOpacitySet) this.showLookSlider('dpsMeter.titleOpacity');
          return true;
        default:
          return false;
      }
    },

    // A slider and its label moved to a remote value, cleaned as the meter cleans it.
    showRemoteSlider(key, value) {
      const rules = looksRules();
      const cleaned = rules.sliderValue(key, value, {
        slim: this.appearance ? this.appearance.slim : false,
        background: this.safeGetSetting('dpsMeter.windowOpacity'),
        fallback: 100,
      });
      const input = settingControl(key);
      const label = document.querySelector('.settingsPanel ' + SLIDER_LABELS[key]);
      if (cleaned.value === null) return;
      if (typeof this.syncSettingsRangeValue === 'function' && SLIDER_LABELS[key] && rules.SLIDERS[key].unit === '%') {
        this.syncSettingsRangeValue(input, label, cleaned.value);
        return;
      }
      if (input && document.activeElement !== input) input.value = String(cleaned.value);
      if (label) label.textContent = rules.sliderLabel(key, cleaned.value);
      if (input && typeof this.showSettingsRangePercent === 'function') this.showSettingsRangePercent(input);
    },

    syncPickedChoice(name, value) {
      const rules = window.kySettingsPanel;
      const picked = rules && typeof rules.pickSettingChoice === 'function' ? rules.pickSettingChoice(name, value, window.kyBuild) : value;
      if (picked === null) return;
      this.settingSelections = Object.assign(Object.create(null), this.settingSelections || {}, { [name]: picked });
      this.syncSettingsDropdownSelection(name, picked);
    },

    /** The Meter Settings part of a refill: the switches, the player limit and the monitors read again. */
    refillMeterOptions() {
      const rules = looksRules();
      if (!rules) return;
      for (const key of REFILLED_SWITCHES) {
        const input = settingControl(key);
        if (input) input.checked = rules.switchOn(this.safeGetSetting(key), input.hasAttribute('data-default-on'));
      }
      const limit = this.safeGetSetting('dpsMeter.playerLimit');
      if (typeof limit === 'string' && limit !== '') this.setPlayerLimit(limit, { persist: false });
      if (this.view === 'settings') this.askGameMenusAlt();
      return this.readMonitors();
    },

    /** The Appearance part of a refill: the looks applied again and every slider moved to the store. */
    refillAppearanceOptions() {
      this.applyAppearance();
      this.applySettingsColours();
      this.showLookSliders();
      this.syncPreviewPartyStat();
    },
  });

  // ---- settings: Connection, Advanced and "Show the meter" ----

  const NAME_SAVE_MS = 800;
  const WATCHDOG_VERSION_RETRY_MS = 300;
  const WATCHDOG_VERSION_TRIES = 20;
  const ADVANCED_CHOICES = ['trainSelectionMode', 'trainTimeLimitMs', 'trainAutoResetMs', 'historyLimit', 'allTargetsWindowMs', 'updateRateMs'];
  const LOGGING_SWITCHES = { debug: '.debugLoggingToggle', packets: '.saveRawPacketsToggle' };

  // The rules of these sections (settingsConnection.js); a page without them leaves the sections unwired.
  function connectionRules() {
    const rules = window.kySettingsConnection;
    return rules && typeof rules.connectionLine === 'function' ? rules : null;
  }

  function settingsPart(selector) {
    return document.querySelector('.settingsPanel ' + selector);
  }

  // A host operation as a promise: a missing bridge or operation rejects, as a refused command does.
  function askBridge(name, ...args) {
    const host = bridge();
    if (!host || typeof host[name] !== 'function') return Promise.reject(new Error(name + ' is not available'));
    try {
      return Promise.resolve(host[name](...args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function fieldFollows(field, value) {
    if (field && document.activeElement !== field && field.value !== value) field.value = value;
  }

  Object.assign(DpsApp.prototype, {
    // ---- the player's name and id, the adapter and the connection line ----

    setUpConnectionOptions() {
      const rules = connectionRules();
      if (!rules) return;
      // The meter keeps the name it has; the Settings window starts from the stored one.
      if (this.view === 'settings' && !this.userName) this.userName = (localValue('dpsMeter.userName') || '').trim();
      this.savedCharacterName = (this.safeGetSetting('dpsMeter.userName') || '').trim();
      this.settingsDevices = [];
      this.wireCharacterFields(rules);
      this.wireDeviceOptions(rules);
      const mirrored = settingsPart('.mirroredCaptureToggle');
      if (mirrored) {
        mirrored.checked = this.safeGetSetting('dpsMeter.mirroredCapture') === 'true';
        mirrored.addEventListener('change', () => this.safeSetSetting('dpsMeter.mirroredCapture', mirrored.checked ? 'true' : 'false'));
      }
      const detectAgain = settingsPart('.resetDetectionBtn');
      if (detectAgain) {
        detectAgain.addEventListener('click', () => {
          callBridge('resetAutoDetection');
          this.refreshConnectionInfo({ skipSettingsRefresh: true });
        });
      }
      // A tip inside a switch's label explains the switch; it does not flip it.
      for (const tip of Array.from(document.querySelectorAll('.settingsPanel label .settingsTip'))) {
        tip.addEventListener('click', (event) => event.preventDefault());
      }
      const i18n = window.i18n;
      if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => this.refreshConnectionInfo({ skipSettingsRefresh: true }));
      if (this.view === 'settings') this.loadSettingsDevices();
    },

    wireCharacterFields(rules) {
      const nameField = settingsPart('.characterNameInput');
      const idField = settingsPart('.characterIdInput');
      if (nameField) {
        nameField.value = this.userName || (localValue('dpsMeter.userName') || '').trim();
        nameField.addEventListener('input', () => {
          window.clearTimeout(this.nameSaveTimer);
          this.nameSaveTimer = window.setTimeout(() => this.saveTypedCharacterName(), NAME_SAVE_MS);
        });
        nameField.addEventListener('change', () => this.saveTypedCharacterName());
        nameField.addEventListener('keydown', (event) => {
          if (event.key === 'Enter') nameField.blur();
        });
        // A name typed just before the window goes is still saved.
        const savePending = () => {
          if (this.nameSaveTimer) this.saveTypedCharacterName();
        };
        window.addEventListener('pagehide', savePending);
        window.addEventListener('beforeunload', savePending);
        window.addEventListener('settings-hidden', savePending);
      }
      if (idField) {
        idField.addEventListener('input', () => {
          const digits = rules.idDigits(idField.value);
          if (digits !== idField.value) idField.value = digits;
        });
        idField.addEventListener('change', () => this.takeTypedCharacterId(idField.value));
      }
    },

    saveTypedCharacterName() {
      window.clearTimeout(this.nameSaveTimer);
      this.nameSaveTimer = null;
      const field = settingsPart('.characterNameInput');
      const rules = connectionRules();
      if (!field || !rules) return;
      const save = rules.nameSave(field.value, this.savedCharacterName);
      if (!save.save) return;
      this.savedCharacterName = save.name;
      this.userName = save.name;
      setLocalValue('dpsMeter.userName', save.name);
      // A typed name is the player's own, even after the game has named the character.
      callBridge('setCharacterName', save.name, true);
      this.safeSetSetting('dpsMeter.userName', save.name);
    },

    takeTypedCharacterId(typed) {
      const rules = connectionRules();
      if (!rules) return;
      const change = rules.idChange(typed);
      if (change.action === 'forget') {
        // The core keeps its own binding; the next status shows it again when it has one.
        this.localPlayerId = null;
        return;
      }
      this.localPlayerId = change.id;
      callBridge('bindLocalActorId', change.id, true);
      const name = typeof this.userName === 'string' ? this.userName.trim() : '';
      if (!name) return;
      callBridge('bindLocalNickname', change.id, name);
      callBridge('setCharacterName', name, false);
      setLocalValue('dpsMeter.userName', name);
    },

    wireDeviceOptions(rules) {
      const toggle = settingsPart('.autoDetectDeviceToggle');
      this.deviceAutoDetect = rules.autoDetectOn(this.safeGetSetting('dpsMeter.autoDetectDevice'), this.safeGetSetting('dpsMeter.manualDevice'));
      if (toggle) {
        toggle.checked = this.deviceAutoDetect;
        toggle.addEventListener('change', () => this.setDeviceAutoDetect(toggle.checked));
      }
      this.registerDeviceDropdown();
      this.showDeviceMenuState();
    },

    registerDeviceDropdown() {
      if (typeof this.registerSettingsDropdown !== 'function') return;
      this.registerSettingsDropdown({
        name: 'device',
        root: settingsPart('.settingsDropdown[data-dropdown="device"]'),
        options: () => (this.settingsDevices || []).map((name) => ({ value: name, label: name })),
        current: () => this.selectedSettingsDevice(),
        onSelect: (device) => {
          this.safeSetSetting('dpsMeter.manualDevice', device);
          callBridge('setManualDevice', device);
          this.refreshConnectionInfo({ skipSettingsRefresh: true });
        },
      });
    },

    selectedSettingsDevice() {
      const rules = connectionRules();
      if (!rules) return '';
      const status = readCaptureStatus();
      const statusDevice = status && typeof status === 'object' ? status.device : '';
      return rules.selectedDevice(this.settingsDevices || [], !!this.deviceAutoDetect, statusDevice, this.safeGetSetting('dpsMeter.manualDevice'));
    },

    // The menu is disabled while Auto-detect is on; its button then does nothing.
    showDeviceMenuState() {
      const root = settingsPart('.settingsDropdown[data-dropdown="device"]');
      if (!root) return;
      root.classList.toggle('isDisabled', !!this.deviceAutoDetect);
      const button = root.querySelector('.settingsDropdownBtn');
      if (button) button.disabled = !!this.deviceAutoDetect;
      if (this.deviceAutoDetect) root.querySelector('.settingsDropdownMenu')?.classList.remove('isOpen');
    },

    setDeviceAutoDetect(on) {
      this.deviceAutoDetect = !!on;
      this.showDeviceMenuState();
      if (on) {
        this.safeSetSetting('dpsMeter.autoDetectDevice', 'true');
        this.safeSetSetting('dpsMeter.manualDevice', '');
        callBridge('setManualDevice', '');
        this.refreshConnectionInfo({ skipSettingsRefresh: true });
        return;
      }
      this.safeSetSetting('dpsMeter.autoDetectDevice', 'false');
      // Without a stored device the capture stays where it is.
      const manual = this.safeGetSetting('dpsMeter.manualDevice');
      if (manual) callBridge('setManualDevice', manual);
      this.loadSettingsDevices();
    },

    // The bridge's copy at once, then the fresh list when it comes.
    loadSettingsDevices() {
      const rules = connectionRules();
      if (!rules) return;
      const draw = (reply) => {
        const names = rules.deviceNames(reply);
        if (names.length === 0) return;
        this.settingsDevices = names;
        this.callSection('rebuildSettingsDropdowns');
        this.refreshConnectionInfo({ skipSettingsRefresh: true });
      };
      draw(callBridge('getAvailableDevices'));
      askBridge('loadAvailableDevices').then(draw, () => {});
    },

    /** The status line, after each status poll while the view is active and once at start. */
    refreshSettingsStatus() {
      if (this.view !== 'settings') return;
      const title = callBridge('getAion2WindowTitle');
      this.gameRunning = typeof title === 'string' && title.trim() !== '';
      if (this.gameRunning) this.gameNamedPlayer = this.syncCharacterNameFromGame();
      this.refreshConnectionInfo({ skipSettingsRefresh: true });
    },

    // The Connection section's fields from the last capture status.
    drawConnectionLine(status) {
      const rules = connectionRules();
      const adapter = settingsPart('.lockedAdapter');
      const port = settingsPart('.lockedPort');
      if (!rules || !adapter || !port) return;
      const line = rules.connectionLine(status, { gameRunning: !!this.gameRunning, playerName: this.userName || '' }, {
        loopback: text('connection.loopback', 'Local Loopback'),
        detecting: text('connection.detecting', 'Connecting...'),
        auto: text('connection.auto', 'Auto'),
      });
      // The capture's error is outside text.
      adapter.textContent = line.adapter;
      port.textContent = line.port;
      port.classList.toggle('isError', line.portError);
      if (line.portError) return;
      if (this.deviceAutoDetect && line.device) {
        this.callSection('syncSettingsDropdownSelection', 'device', line.device);
        const button = settingsPart('.settingsDropdown[data-dropdown="device"] .settingsDropdownBtn');
        if (button) button.textContent = line.device;
      }
      if (this.view === 'settings' && line.localPlayerId !== undefined) this.localPlayerId = line.localPlayerId;
      if (line.idField !== null) fieldFollows(settingsPart('.characterIdInput'), line.idField);
      if (line.nameField !== null) fieldFollows(settingsPart('.characterNameInput'), line.nameField);
      const panel = document.querySelector('.settingsPanel');
      if (panel && panel.classList.contains('isOpen')) this.callSection('updateSettingsVersion');
    },

    // ---- Advanced ----

    setUpAdvancedOptions() {
      const rules = connectionRules();
      if (!rules) return;
      for (const name of ADVANCED_CHOICES) {
        if (typeof this.registerSettingsDropdown !== 'function') break;
        this.registerSettingsDropdown({
          name,
          root: settingsPart('.settingsDropdown[data-dropdown="' + name + '"]'),
          options: () => rules.advancedChoices(name, text, rules.thousands),
          current: () => this.settingSelection(name),
          onSelect: (value) => this.chooseAdvancedSetting(name, value),
        });
      }
      this.setUpRunAsAdmin(rules);
      this.setUpLoggingSwitches(rules);
      this.setUpWatchdogSwitch(rules);
      const reset = settingsPart('.resetAllSettingsBtn');
      if (reset) reset.addEventListener('click', () => this.callSection('resetAllSettings'));
    },

    chooseAdvancedSetting(name, value) {
      if (!this.settingSelections) this.settingSelections = Object.create(null);
      this.settingSelections[name] = value;
      this.safeSetSetting('dpsMeter.' + name, value);
      // The bars glide for the new rate; the train selection is read where it is used.
      if (name === 'updateRateMs') this.applyAppearance();
    },

    setUpRunAsAdmin(rules) {
      const row = settingsPart('.runAsAdminRow');
      const input = row ? row.querySelector('.runAsAdminToggle') : null;
      if (!input) return;
      const userAgent = window.navigator ? window.navigator.userAgent : '';
      if (rules.adminRowForm(userAgent) === 'windows') {
        const label = row.querySelector('.runAsAdminLabel');
        const tip = row.querySelector('.runAsAdminTip');
        if (label) {
          label.setAttribute('data-i18n', 'settings.runAsAdmin');
          label.textContent = text('settings.runAsAdmin', 'Run as administrator');
        }
        if (tip) {
          const tipText = text('settings.tips.runAsAdmin', "Needed to show the game's frame rate. Windows asks each time the meter starts.");
          for (const [marker, attribute] of [['data-i18n-tip', 'data-tip'], ['data-i18n-aria-label', 'aria-label']]) {
            tip.setAttribute(marker, 'settings.tips.runAsAdmin');
            tip.setAttribute(attribute, tipText);
          }
        }
      }
      input.checked = this.safeGetSetting('dpsMeter.runAsAdmin') === 'true';
      input.addEventListener('change', () => {
        const asked = input.checked;
        input.disabled = true;
        askBridge('setRunAsAdmin', asked)
          .then((reply) => ({ ok: true, reply }), () => ({ ok: false }))
          .then((outcome) => {
            input.checked = rules.adminSwitchAfter(asked, outcome);
            input.disabled = false;
          });
      });
    },

    setUpLoggingSwitches(rules) {
      const debug = settingsPart(LOGGING_SWITCHES.debug);
      const packets = settingsPart(LOGGING_SWITCHES.packets);
      const packetsOn = this.safeGetSetting('dpsMeter.saveRawPackets') === 'true';
      let debugOn = this.safeGetSetting('dpsMeter.debugLoggingEnabled') === 'true';
      // Only the Settings window mends the stored pair, once.
      if (this.view === 'settings' && rules.debugNeededAtStart(this.safeGetSetting('dpsMeter.saveRawPackets'), this.safeGetSetting('dpsMeter.debugLoggingEnabled'))) {
        debugOn = true;
        this.safeSetSetting('dpsMeter.debugLoggingEnabled', 'true');
        callBridge('setDebugLoggingEnabled', true);
      }
      if (packets) packets.checked = packetsOn;
      if (debug) {
        debug.checked = debugOn;
        debug.addEventListener('change', () => this.setDebugLogging(debug.checked));
      }
      if (packets) packets.addEventListener('change', () => this.setPacketLogging(packets.checked));
      this.syncLoggingLock();
    },

    setDebugLogging(on) {
      const debug = settingsPart(LOGGING_SWITCHES.debug);
      if (debug) debug.checked = !!on;
      this.safeSetSetting('dpsMeter.debugLoggingEnabled', on ? 'true' : 'false');
      callBridge('setDebugLoggingEnabled', !!on);
    },

    // Packet logs need the debug log, so debug logging follows packet logging. A refusal (the log
    // could not be started or stopped) puts both switches back and says why under the row.
    setPacketLogging(on) {
      const packets = settingsPart(LOGGING_SWITCHES.packets);
      const debug = settingsPart(LOGGING_SWITCHES.debug);
      const debugBefore = debug ? debug.checked : false;
      const note = settingsPart('.saveRawPacketsError');
      if (note) {
        note.textContent = '';
        note.hidden = true;
      }
      this.safeSetSetting('dpsMeter.saveRawPackets', on ? 'true' : 'false');
      const asked = askBridge('setSaveRawPackets', !!on);
      this.setDebugLogging(on);
      this.syncLoggingLock();
      asked.catch((error) => {
        if (packets) packets.checked = !on;
        this.safeSetSetting('dpsMeter.saveRawPackets', on ? 'false' : 'true');
        if (debugBefore !== !!on) this.setDebugLogging(debugBefore);
        this.syncLoggingLock();
        if (note) {
          note.textContent = typeof error === 'string' ? error : error && error.message ? String(error.message) : '';
          note.hidden = note.textContent === '';
        }
      });
    },

    syncLoggingLock() {
      const rules = connectionRules();
      const debug = settingsPart(LOGGING_SWITCHES.debug);
      const packets = settingsPart(LOGGING_SWITCHES.packets);
      if (!rules || !debug) return;
      const lock = rules.loggingLock(!!(packets && packets.checked), debug.checked);
      debug.checked = lock.debugChecked;
      debug.disabled = lock.locked;
      const row = debug.closest('.debugLoggingRow') || debug;
      row.classList.toggle('isLocked', lock.locked);
      if (lock.locked) row.title = text('settings.debugLoggingLocked', 'On while packet logging is on: packet logs need the debug log to be read.');
      else row.removeAttribute('title');
    },

    setUpWatchdogSwitch(rules) {
      const input = settingsPart('.watchdogToggle');
      if (!input) return;
      const version = () => {
        const data = window.dpsData;
        return data && typeof data.getVersion === 'function' ? data.getVersion() : null;
      };
      input.checked = rules.watchdogOn(this.safeGetSetting('dpsMeter.watchdogEnabled'), version());
      let touched = false;
      input.addEventListener('change', () => {
        touched = true;
        this.safeSetSetting('dpsMeter.watchdogEnabled', input.checked ? 'true' : 'false');
      });
      // Unset, the switch depends on the version, which can come after the set-up.
      let tries = 0;
      const retry = () => {
        if (touched || this.safeGetSetting('dpsMeter.watchdogEnabled') !== null) return;
        const known = version();
        if (typeof known === 'string' && known) {
          input.checked = rules.watchdogOn(null, known);
          return;
        }
        tries += 1;
        if (tries < WATCHDOG_VERSION_TRIES) window.setTimeout(retry, WATCHDOG_VERSION_RETRY_MS);
      };
      retry();
    },

    // ---- "Show the meter" ----

    // Wired only where the shell's page interface answers: the switch follows the core.
    setUpPluginsMeterSwitch() {
      const input = settingsPart('.showMeterToggle');
      if (!input || this.view !== 'settings') return;
      askBridge('listenEvent', 'meter-shown', (shown) => {
        input.checked = shown !== false;
      }).then((listening) => {
        if (listening !== true || input.dataset.wired === 'true') return;
        input.dataset.wired = 'true';
        askBridge('meterShown').then((shown) => {
          input.checked = shown !== false;
        }, () => {});
        input.addEventListener('change', () => {
          askBridge('setMeterShown', input.checked).catch(() => {});
        });
      }, () => {});
    },

    // ---- changes from other windows and the refill ----

    /**
     * A change from another window to a switch of these sections: it only moves.
     * @param {string} key @param {string} value
     * @returns {boolean} whether the key is one of these sections'
     */
    applyRemoteConnection(key, value) {
      const on = value === 'true';
      const switches = {
        'dpsMeter.debugLoggingEnabled': LOGGING_SWITCHES.debug,
        'dpsMeter.saveRawPackets': LOGGING_SWITCHES.packets,
        'dpsMeter.watchdogEnabled': '.watchdogToggle',
        'dpsMeter.mirroredCapture': '.mirroredCaptureToggle',
        'dpsMeter.runAsAdmin': '.runAsAdminToggle',
      };
      if (Object.prototype.hasOwnProperty.call(switches, key)) {
        const input = settingsPart(switches[key]);
        if (input) input.checked = on;
        if (key === 'dpsMeter.debugLoggingEnabled' || key === 'dpsMeter.saveRawPackets') this.syncLoggingLock();
        return true;
      }
      if (key === 'dpsMeter.autoDetectDevice' || key === 'dpsMeter.manualDevice') {
        this.readDeviceAutoDetect();
        return true;
      }
      return this.callSection('applyRemoteKeybind', key, value) === true;
    },

    readDeviceAutoDetect() {
      const rules = connectionRules();
      if (!rules) return;
      this.deviceAutoDetect = rules.autoDetectOn(this.safeGetSetting('dpsMeter.autoDetectDevice'), this.safeGetSetting('dpsMeter.manualDevice'));
      const toggle = settingsPart('.autoDetectDeviceToggle');
      if (toggle) toggle.checked = this.deviceAutoDetect;
      this.showDeviceMenuState();
      this.callSection('syncSettingsDropdownSelection', 'device', this.selectedSettingsDevice());
    },

    /** The form's Connection and Advanced switches read again from the store (nothing is sent). */
    refillConnectionOptions() {
      const packets = settingsPart(LOGGING_SWITCHES.packets);
      const debug = settingsPart(LOGGING_SWITCHES.debug);
      if (packets) packets.checked = this.safeGetSetting('dpsMeter.saveRawPackets') === 'true';
      if (debug) debug.checked = this.safeGetSetting('dpsMeter.debugLoggingEnabled') === 'true';
      this.syncLoggingLock();
      this.readDeviceAutoDetect();
      this.loadSettingsDevices();
    },
  });

  // ---- settings: Keybinds ----

  const KEY_FLASH_MS = 1200;
  // The bridge's reader and setter of each meter key, by action name.
  const METER_KEY_OPS = {
    reload: ['getCurrentHotKey', 'setHotkey'],
    toggle: ['getCurrentToggleWindowHotKey', 'setToggleWindowHotkey'],
    lock: ['getCurrentLockHotKey', 'setLockHotkey'],
    plugins: ['getCurrentPluginWindowsHotKey', 'setPluginWindowsHotkey'],
    layout: ['getCurrentLayoutHotKey', 'setLayoutHotkey'],
  };
  const KEY_REASONS = {
    shared: ['settings.keybindShared', 'Another action uses these keys. Pick different keys.'],
    taken: ['settings.keybindTaken', 'Another program already uses these keys. Pick different keys.'],
    unset: ['settings.keybindUnset', "Your desktop hasn't given this a key yet. Set it in Desktop shortcuts."],
    assigned: ['settings.keybindAssigned', 'Your desktop uses {key}. Change it in Desktop shortcuts.'],
  };

  function keybindRules() {
    const rules = window.kyKeybinds;
    return rules && typeof rules.captureStep === 'function' ? rules : null;
  }

  function keybindSection() {
    return document.querySelector('.settingsSection[data-section="keybinds"]');
  }

  Object.assign(DpsApp.prototype, {
    setUpKeybinds() {
      const rules = keybindRules();
      const section = keybindSection();
      if (!rules || !section) return;
      this.keyCapture = null;
      this.hotkeyStatus = {};
      this.pluginKeys = [];
      const useKeys = section.querySelector('.globalHotkeysToggle');
      if (useKeys) {
        this.showKeybindsOn(rules.keybindsOn(this.safeGetSetting('dpsMeter.globalHotkeys')));
        useKeys.addEventListener('change', () => {
          this.showKeybindsOn(useKeys.checked);
          this.safeSetSetting('dpsMeter.globalHotkeys', useKeys.checked ? 'true' : 'false');
        });
      }
      const hidePins = section.querySelector('.pluginWindowsHidePinsToggle');
      if (hidePins) {
        hidePins.checked = this.safeGetSetting('dpsMeter.pluginWindowsHidePins') === 'true';
        hidePins.addEventListener('change', () => this.safeSetSetting('dpsMeter.pluginWindowsHidePins', hidePins.checked ? 'true' : 'false'));
      }
      for (const button of Array.from(section.querySelectorAll('.keybindRow .keybindBtn[data-keybind]'))) {
        button.addEventListener('click', (event) => {
          event.preventDefault();
          this.toggleKeyCapture(button, { kind: button.getAttribute('data-keybind') });
        });
      }
      section.querySelector('.keybindRestoreBtn')?.addEventListener('click', () => this.restoreDefaultKeybinds());
      section.querySelector('.keybindDesktopBtn')?.addEventListener('click', () => askBridge('openDesktopShortcuts').catch(() => {}));
      // While a row captures, every key press is its.
      window.addEventListener('keydown', (event) => this.captureKeyPress(event), true);
      document.addEventListener('click', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (this.keyCapture && !(target && target.closest('.keybindBtn'))) this.endKeyCapture();
      }, true);
      window.addEventListener('settings-hidden', () => this.endKeyCapture());
      window.addEventListener('settingsSectionShown', (event) => {
        if (event && event.detail === 'keybinds') this.loadPluginKeybinds();
      });
      this.refreshKeybindLabels();
      const i18n = window.i18n;
      if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => this.refreshKeybindLabels());
      // The other views hold the section hidden: only the Settings window asks the core.
      if (this.view !== 'settings') return;
      // The lock key shows only where the click-through lock works.
      askBridge('overlayLockSupported').then((supported) => {
        const row = section.querySelector('.keybindRow[data-keybind="lock"]');
        if (row) row.hidden = supported !== true;
        this.refreshKeybindLabels();
      }, () => {});
      this.loadPluginKeybinds();
      askBridge('getHotkeyStatus').then((status) => this.applyHotkeyStatus(status), () => {});
    },

    showKeybindsOn(on) {
      const section = keybindSection();
      if (!section) return;
      const useKeys = section.querySelector('.globalHotkeysToggle');
      if (useKeys) useKeys.checked = !!on;
      section.classList.toggle('keybindsOff', !on);
    },

    currentMeterKeys() {
      const keys = {};
      for (const [name, [getter]] of Object.entries(METER_KEY_OPS)) {
        const value = callBridge(getter);
        keys[name] = typeof value === 'string' ? value : '';
      }
      return keys;
    },

    /** Each key button shows its key, or "Not set"; then the last key status is applied again. */
    refreshKeybindLabels() {
      const rules = keybindRules();
      const section = keybindSection();
      if (!rules || !section) return;
      const notSet = text('settings.keybind.notSet', 'Not set');
      for (const row of rules.meterKeyLabels(this.currentMeterKeys())) {
        const button = section.querySelector('.keybindRow .keybindBtn[data-keybind="' + row.name + '"]');
        if (!button || this.isCapturing(button)) continue;
        button.textContent = row.unset ? notSet : row.text;
        button.classList.toggle('isNotSet', row.unset);
      }
      for (const button of Array.from(section.querySelectorAll('.pluginKeybindList .keybindBtn'))) {
        if (this.isCapturing(button)) continue;
        const key = button.dataset.key || '';
        button.textContent = key || notSet;
        button.classList.toggle('isNotSet', !key);
      }
      this.applyHotkeyStatus(this.hotkeyStatus);
    },

    isCapturing(button) {
      return !!(this.keyCapture && this.keyCapture.button === button);
    },

    toggleKeyCapture(button, target) {
      if (this.isCapturing(button)) {
        this.endKeyCapture();
        return;
      }
      this.endKeyCapture();
      this.keyCapture = Object.assign({ button, flash: null }, target);
      button.classList.add('isRecording');
      button.textContent = text('settings.keybind.pressKeys', 'Press keys...');
    },

    endKeyCapture() {
      const capture = this.keyCapture;
      if (!capture) return;
      window.clearTimeout(capture.flash);
      capture.button.classList.remove('isRecording');
      this.keyCapture = null;
      this.refreshKeybindLabels();
    },

    captureKeyPress(event) {
      const capture = this.keyCapture;
      const rules = keybindRules();
      if (!capture || !rules) return;
      event.preventDefault();
      event.stopPropagation();
      const labelOf = (mods, vk) => {
        const host = bridge();
        return host && typeof host._buildHotkeyLabel === 'function' ? host._buildHotkeyLabel(mods, vk) : null;
      };
      const step = rules.captureStep({
        key: event.key, code: event.code, keyCode: event.keyCode,
        ctrlKey: event.ctrlKey, altKey: event.altKey, shiftKey: event.shiftKey, metaKey: event.metaKey,
      }, labelOf);
      const pressKeys = text('settings.keybind.pressKeys', 'Press keys...');
      const flash = (message) => {
        window.clearTimeout(capture.flash);
        capture.button.textContent = message;
        capture.flash = window.setTimeout(() => {
          if (this.keyCapture === capture) capture.button.textContent = pressKeys;
        }, KEY_FLASH_MS);
      };
      if (step.step === 'cancel') this.endKeyCapture();
      else if (step.step === 'held') {
        window.clearTimeout(capture.flash);
        capture.button.textContent = step.text || pressKeys;
      } else if (step.step === 'tooMany') flash(text('settings.keybind.tooManyKeys', 'Up to 3 keys'));
      else if (step.step === 'unsupported') flash(text('settings.keybind.unsupportedKey', 'Pick another key'));
      else if (step.step === 'save') this.saveCapturedKey(capture, step);
    },

    saveCapturedKey(capture, step) {
      window.clearTimeout(capture.flash);
      capture.button.classList.remove('isRecording');
      this.keyCapture = null;
      if (capture.kind === 'plugin') {
        capture.button.textContent = step.text;
        capture.button.dataset.key = step.text;
        askBridge('setPluginHotkey', capture.plugin, capture.id, step.text).then(
          (reply) => this.renderPluginKeybinds(reply),
          () => this.loadPluginKeybinds()
        );
        return;
      }
      const ops = METER_KEY_OPS[capture.kind];
      if (!ops) return;
      callBridge(ops[1], step.mods, step.vk);
      if (capture.kind === 'reload' || capture.kind === 'toggle' || capture.kind === 'lock') capture.button.textContent = step.text;
      this.refreshKeybindLabels();
    },

    restoreDefaultKeybinds() {
      this.endKeyCapture();
      callBridge('restoreDefaultHotkeys');
      askBridge('resetPluginHotkeys').then((reply) => {
        if (Array.isArray(reply)) this.renderPluginKeybinds(reply);
      }, () => {});
      this.refreshKeybindLabels();
    },

    loadPluginKeybinds() {
      askBridge('getPluginHotkeys').then((reply) => {
        if (Array.isArray(reply)) this.renderPluginKeybinds(reply);
      }, () => {});
    },

    /** One row per plugin key; plugin and key names are outside text. */
    renderPluginKeybinds(reply) {
      const rules = keybindRules();
      const box = document.querySelector('.settingsPanel .pluginKeybinds');
      const list = box ? box.querySelector('.pluginKeybindList') : null;
      if (!rules || !list) return;
      if (this.keyCapture && this.keyCapture.kind === 'plugin') this.endKeyCapture();
      this.pluginKeys = rules.pluginKeyRows(reply);
      list.replaceChildren();
      const clearText = text('settings.keybind.clear', 'Clear');
      for (const entry of this.pluginKeys) {
        const row = document.createElement('div');
        row.className = 'settingsRow keybindRow pluginKeybindRow';
        const label = document.createElement('span');
        label.className = 'keybindLabel';
        const name = document.createElement('span');
        const rowLabel = entry.pluginName + ': ' + entry.label;
        name.textContent = rowLabel;
        label.appendChild(name);
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'keybindBtn';
        button.dataset.status = entry.status;
        button.dataset.key = entry.key;
        button.addEventListener('click', (event) => {
          event.preventDefault();
          this.toggleKeyCapture(button, { kind: 'plugin', plugin: entry.plugin, id: entry.id });
        });
        const clear = document.createElement('button');
        clear.type = 'button';
        clear.className = 'keybindClear';
        clear.textContent = '×';
        clear.title = clearText;
        clear.setAttribute('aria-label', clearText + ': ' + rowLabel);
        clear.hidden = !entry.key;
        clear.addEventListener('click', (event) => {
          event.preventDefault();
          this.endKeyCapture();
          askBridge('setPluginHotkey', entry.plugin, entry.id, '').then((next) => this.renderPluginKeybinds(next), () => this.loadPluginKeybinds());
        });
        row.append(label, button, clear);
        list.appendChild(row);
      }
      box.hidden = this.pluginKeys.length === 0;
      this.refreshKeybindLabels();
    },

    /**
     * Frames the keys the core could not register and says why under each row.
     * @param {unknown} status the core's key status (an object of texts)
     */
    applyHotkeyStatus(status) {
      const rules = keybindRules();
      const section = keybindSection();
      this.hotkeyStatus = status && typeof status === 'object' && !Array.isArray(status) ? status : {};
      if (!rules || !section) return;
      const rows = [];
      for (const row of rules.meterKeyLabels(this.currentMeterKeys())) {
        const element = section.querySelector('.keybindRow[data-keybind="' + row.name + '"]');
        const button = element ? element.querySelector('.keybindBtn') : null;
        if (button) rows.push({ status: row.name, text: row.text, unset: row.unset, displayed: !element.hidden, element, button });
      }
      for (const button of Array.from(section.querySelectorAll('.pluginKeybindList .keybindBtn'))) {
        const key = button.dataset.key || '';
        rows.push({ status: button.dataset.status || '', text: key, unset: !key, plugin: true, element: button.closest('.keybindRow'), button });
      }
      const reasons = rules.keyReasons(rows, this.hotkeyStatus);
      reasons.forEach((result, index) => this.showKeyReason(rows[index], result));
      const desktop = section.querySelector('.keybindDesktopBtn');
      if (desktop) desktop.hidden = !rules.desktopShortcutsShown(this.hotkeyStatus);
    },

    showKeyReason(row, result) {
      const { element, button } = row;
      button.classList.toggle('isConflict', result.framed);
      button.classList.toggle('isUnassigned', result.unset);
      const reason = result.reason ? KEY_REASONS[result.reason] : null;
      // The desktop's key is outside text: it goes in as text.
      const message = reason ? text(reason[0], reason[1], { key: result.assigned }) : '';
      let line = element ? element.querySelector('.keybindStatus') : null;
      if (!line && message && element) {
        line = document.createElement('span');
        line.className = 'keybindStatus';
        const label = element.querySelector('.keybindLabel');
        (label || element).appendChild(line);
      }
      if (line) {
        line.textContent = message;
        line.hidden = !message;
        line.classList.toggle('isNote', result.reason === 'unset' || result.reason === 'assigned');
      }
      if (message) button.title = message;
      else button.removeAttribute('title');
    },

    /**
     * A change of a key setting from another window.
     * @param {string} key @param {string} value
     * @returns {boolean} whether the key is one of the Keybinds section's
     */
    applyRemoteKeybind(key, value) {
      const rules = keybindRules();
      if (key === 'dpsMeter.globalHotkeys') {
        if (rules) this.showKeybindsOn(rules.keybindsOn(value));
        return true;
      }
      if (key === 'dpsMeter.pluginWindowsHidePins') {
        const hidePins = document.querySelector('.settingsPanel .pluginWindowsHidePinsToggle');
        if (hidePins) hidePins.checked = value === 'true';
        return true;
      }
      if (rules && rules.METER_KEYS.some((row) => row.setting === key)) {
        this.refreshKeybindLabels();
        return true;
      }
      return false;
    },

    /** The section read again from the store, for a window shown again. */
    refillKeybinds() {
      const rules = keybindRules();
      if (!rules) return;
      this.showKeybindsOn(rules.keybindsOn(this.safeGetSetting('dpsMeter.globalHotkeys')));
      this.refreshKeybindLabels();
    },
  });

  // ---- page start ----

  function installPageErrorReport(app) {
    window.reportUiError = (kind, textValue) => app.reportUiError(kind, textValue);
    if (typeof window.addEventListener !== 'function') return;
    window.addEventListener('error', (event) => {
      app.reportUiError('Page error', core.pageErrorText(pageErrorFacts(event.error !== undefined && event.error !== null ? event.error : { message: event.message }, event)));
    });
    window.addEventListener('unhandledrejection', (event) => {
      app.reportUiError('Unhandled rejection', core.pageErrorText(pageErrorFacts(event.reason, null)));
    });
  }

  let appStarted = false;

  async function startApp(options) {
    if (appStarted) return;
    appStarted = true;
    const app = window._dpsApp;
    try {
      const i18n = window.i18n;
      // Without its texts or its settings the page still starts, with the English texts and
      // the page's own copy of the settings.
      if (i18n && typeof i18n.init === 'function') await Promise.resolve(i18n.init()).catch(() => {});
      // The looks and switches at start are the settings store's, not local storage's.
      if (window.kySettingsReady && typeof window.kySettingsReady.then === 'function') await window.kySettingsReady.catch(() => {});
      const lucide = window.lucide;
      if (lucide && typeof lucide.createIcons === 'function' && lucide.icons) lucide.createIcons({ icons: lucide.icons });
      app.start();
      if (app.view === 'details') app.callSection('enterDetailsWindowMode');
      else if (app.view === 'history') app.enterHistoryWindowMode();
      await callBridge('notifyUiReady');
    } catch (error) {
      // The page runs on with what did start.
      app.reportUiError('Start failed' + (options && options.forced ? ' (no bridge)' : ''), core.pageErrorText(pageErrorFacts(error, null)));
    }
  }

  function waitForBridgeAndStart(attempt) {
    const ready = !!window.hostBridge && !!window.dpsData;
    const step = core.bridgeStartStep(attempt, ready);
    if (step.start) startApp({ forced: !ready });
    else window.setTimeout(() => waitForBridgeAndStart(attempt + 1), step.retryInMs);
  }

  // The bridge's events the page application hears of, each by its name in the bridge's table:
  // a misspelt name throws here, as the script loads.
  function connectBridge(app) {
    const bridge = window.hostBridge;
    if (!bridge || typeof bridge.on !== 'function') return;
    const on = bridge.on;
    on('dps-update', () => app.fetchDps());
    on('odyle-energy', (payload) => app.updateOdyle(payload));
    on('flight-power', (payload) => app.updateFlightPower(payload));
    on('ping-jitter', (payload) => app.updateJitter(payload));
    on('ping-update', (payload) => app.updatePing(payload));
    on('layout-editing', (editing) => app.setLayoutEditing(editing));
    on('plugin-updates', (payload) => app.applyPluginUpdates(payload));
    on('hotkey-status', (status) => app.applyHotkeyStatus(status));
    on('overlay-lock-changed', (locked) => app._onOverlayLockChanged(locked));
    on('combat-reset', () => app.resetMeterRenderState());
    on('remote-setting', (change) => app.applyRemoteSettingChange(change.key, change.value));
    on('settings-shown', () => app.refreshAccountPanel());
    on('status-read', () => app.refreshSettingsStatus());
    on('meter-pressed', () => app.closeMenus());
    on('layout-double-click', () => app.toggleLockFromLayout());
  }

  const app = new DpsApp();
  window._dpsApp = app;
  connectBridge(app);
  installPageErrorReport(app);
  if (window.document && typeof window.document.addEventListener === 'function') {
    if (window.document.readyState === 'complete') waitForBridgeAndStart(0);
    else window.addEventListener('load', () => waitForBridgeAndStart(0), { once: true });
  }
})();
