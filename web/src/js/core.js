// The meter page's application: the DpsApp class with its panels' methods (views/meter/*Panel.js)
// put on it, the window behaviour, identity, appearance and page start, and the Settings view. The meter's decisions are the functions of values in views/meter/
// (ky.meterRules), which other pages reach as window.core.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const meterRules = ky.meterRules;
  const { parseCharacterNameFromWindowTitle, readFooterDisplays } = meterRules;

  window.core = Object.freeze(Object.assign({}, meterRules));

  // ==== The page application: the DOM half ====
  //
  // One DpsApp per page, made when this script loads and kept as window._dpsApp. The bridge's
  // events reach it through the handlers connectBridge() subscribes, by name. Its work is split
  // in sections (all but the last in views/meter/); each keeps its own state, made by its own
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
  //   the Details view           setUpDetailsPanel, enterDetailsWindowMode, openHistoryFight,
  //                              setUpHistoryUI, openSavedFight, openDetailsInPlace, detailsBack;
  //                              fields detailsUI, historyUI
  //   lock, layout, suspending   requestLockRects, _setOverlayLocked, _onOverlayLockChanged,
  //                              setOverlayCardOpen, setLayoutEditing, toggleLockFromLayout,
  //                              applyButtonSwitches; fields overlayLocked, layoutEditing
  //   window behaviour, start    start, userName, localPlayerId, gameRunning, detectingPort, captureOff,
  //                              dragInProgress, hoverSuppressedUntil, requestSizeCheck,
  //                              setUserName, applyLocalPlayerIdUpdate, reportUiError,
  //                              applyRemoteSettingChange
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
      this.initLockState();
    }
  }

  Object.assign(DpsApp.prototype, ky.meterPanels.rows.methods);

  Object.assign(DpsApp.prototype, ky.meterPanels.header.methods);
  Object.assign(DpsApp.prototype, ky.meterPanels.menus.methods);

  Object.assign(DpsApp.prototype, ky.meterPanels.readings.methods);

  Object.assign(DpsApp.prototype, ky.meterPanels.hoverCard.methods);
  Object.assign(DpsApp.prototype, ky.meterPanels.rowActions.methods);

  Object.assign(DpsApp.prototype, ky.meterPanels.details.methods);

  Object.assign(DpsApp.prototype, ky.meterPanels.lock.methods);

  const { meterRowsModule } = ky.meterPanels.rows;
  const { currentBridge: bridge, callBridge } = ky.meterPanels.header;

  // ---- window behaviour, identity, appearance and page start ----

  const UPDATE_STEP_MS = 100;
  const HISTORY_REOPEN_MS = 1000;
  const OPEN_PANEL_SELECTORS = ['.settingsPanel.isOpen', '.detailsPanel.open', '.historyPanel.isOpen', '.historyPanel.open'];

  function readCaptureStatus() {
    const textValue = callBridge('getConnectionInfo');
    if (typeof textValue !== 'string') return null;
    try {
      return JSON.parse(textValue);
    } catch (error) {
      return null;
    }
  }

  function settingFieldFollows(selector, value) {
    const field = document.querySelector(selector);
    if (field && document.activeElement !== field) field.value = value;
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
      this.captureOff = false;
      this.captureStatusRead = false;
      this.dragInProgress = false;
      this.hoverSuppressedUntil = 0;
      this.press = null;
      this.updatePutOff = false;
      this.meterResize = null;
      this.appearance = null;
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

    // The update step runs at every "dps-update" and, in between, every 100 ms only while the
    // battle timer still moves on its own: an idle meter keeps no timer.
    startPolling() {
      this.keepStepping();
    },

    keepStepping() {
      const ui = this.battleTimeUI;
      const moving = !!ui && typeof ui.moving === 'function' && ui.moving(performance.now()) === true;
      if (moving && !this.updateTimer) {
        this.updateTimer = window.setInterval(() => this.runUpdateStep(), UPDATE_STEP_MS);
      } else if (!moving && this.updateTimer) {
        window.clearInterval(this.updateTimer);
        this.updateTimer = null;
      }
    },

    // One update step, put off while the player presses on the page.
    runUpdateStep() {
      if (this.dragInProgress) {
        this.updatePutOff = true;
        return;
      }
      this.callSection('fetchDps');
      this.keepStepping();
    },

    // The title is checked now and again each time the bridge's status poll has read it
    // ('title-read'): the poll's own wake-up, no timer of its own.
    startWindowTitlePolling() {
      if (this.titleWatched) return;
      this.titleWatched = true;
      this.checkAion2WindowTitle();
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
      // The list's own Escape (an open drop-down closing) marks the key as used.
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape' && !event.defaultPrevented) close();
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
      } else if (!this.captureStatusRead) {
        // Until the core has answered once, the footer cannot tell capture that is off.
        this.refreshConnectionInfo({ skipSettingsRefresh: true });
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
      if (status !== null) this.captureStatusRead = true;
      const facts = core.captureStatusFacts(status, this.gameRunning);
      if (facts.localPlayerId !== null) this.localPlayerId = facts.localPlayerId;
      const searchChanged = facts.detectingPort !== (this.detectingPort === true) || facts.captureOff !== (this.captureOff === true);
      this.detectingPort = facts.detectingPort;
      this.captureOff = facts.captureOff;
      const o = options && typeof options === 'object' ? options : {};
      // The status line follows the port search here: an idle meter runs no update step that
      // would redraw it.
      if (searchChanged) this.callSection('updateConnectionStatusUi');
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
  // Its controller and panels live in views/settings/ and are installed here, in every view:
  // every window holds the settings markup with its handlers wired.
  const settingsView = window.ky && window.ky.settingsView;
  if (settingsView && typeof settingsView.install === 'function') {
    settingsView.install(DpsApp, { bridge, callBridge, settingFieldFollows, readCaptureStatus, meterRowsModule, readFooterDisplays });
  }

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
    on('dps-update', () => app.runUpdateStep());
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
    on('title-read', () => {
      if (app.titleWatched) app.checkAion2WindowTitle();
    });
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
