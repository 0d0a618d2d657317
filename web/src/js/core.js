// The meter page's application: the DpsApp class with its panels' methods (views/meter/*Panel.js)
// put on it, the Details panel's section, the window behaviour, identity, lock and page start,
// and the Settings view. The meter's decisions are the functions of values in views/meter/
// (ky.meterRules), which other pages reach as window.core.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { finite, positive, isPlainObject } = lib;
  const meterRules = ky.meterRules;
  const { parseCharacterNameFromWindowTitle, readFooterDisplays } = meterRules;

  window.core = Object.freeze(Object.assign({}, meterRules));

  // ==== The page application: the DOM half ====
  //
  // One DpsApp per page, made when this script loads and kept as window._dpsApp. The bridge's
  // events reach it through the handlers connectBridge() subscribes, by name. Its work is split
  // in sections (the first four in views/meter/); each keeps its own state, made by its own
  // `init…State` method from the constructor, and reaches the others only through the methods
  // and fields named here:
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
    /**
     * @param {{combatData: ?object}} sources the bridge's combat data (window.dpsData): the
     *   newest snapshot and the details requests, read through here and nowhere else
     */
    constructor(sources) {
      this.view = typeof window.KY_VIEW === 'string' ? window.KY_VIEW : 'main';
      this.combatData = sources && sources.combatData ? sources.combatData : null;
      this.initRowsState();
      this.initHeaderState();
      this.initReadingsState();
      this.initHoverState();
      this.initBehaviourState();
    }
  }

  Object.assign(DpsApp.prototype, ky.meterPanels.rows.methods);

  Object.assign(DpsApp.prototype, ky.meterPanels.header.methods);
  Object.assign(DpsApp.prototype, ky.meterPanels.menus.methods);

  Object.assign(DpsApp.prototype, ky.meterPanels.readings.methods);

  Object.assign(DpsApp.prototype, ky.meterPanels.hoverCard.methods);
  Object.assign(DpsApp.prototype, ky.meterPanels.rowActions.methods);

  const { meterRowsModule } = ky.meterPanels.rows;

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

  const app = new DpsApp({ combatData: window.dpsData });
  window._dpsApp = app;
  connectBridge(app);
  installPageErrorReport(app);
  if (window.document && typeof window.document.addEventListener === 'function') {
    if (window.document.readyState === 'complete') waitForBridgeAndStart(0);
    else window.addEventListener('load', () => waitForBridgeAndStart(0), { once: true });
  }
})();
