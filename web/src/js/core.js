// The meter page's application: the DpsApp controller that holds the sections of its view
// (views/meter/*Panel.js, views/settings/) by name, the window behaviour, identity, appearance
// and page start. The meter's decisions are the functions of values in views/meter/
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
  // in sections, each an object made by its panel's `create({app})` with its own state and held
  // here by name; a section reaches another as `this.app.<name>`, the controller as `this.<name>`:
  //
  //   rows        the update step and the row list (keptRows, rowsById, lastSnapshot, lastTarget…)
  //   header      the title, header buttons and footer parts; the meter's choices (targetMode,
  //               metricChoice, metricSwitches, partyStat, footerDisplays, sortDirection,
  //               battleTimeUI, captureSuspended)
  //   menus       the target, metric and footer menus, the sort button
  //   readings    the battle timer's line, the HP band, time to kill, ping, Odyle, flight power
  //   hoverCard   the hover card and the row clicks (pinnedRowId)
  //   rowActions  the details of a row, chat lines, copying
  //   details     the Details view inside the meter and in its window (detailsUI)
  //   lock        the click-through lock, layout editing, suspending
  //   settings, meterOptions, appearanceOptions, connection, keybinds, damageNumbers, plugins
  //               the Settings view's controller and panels (views/settings/)
  //
  // The controller itself keeps the window behaviour: userName, localPlayerId, gameRunning,
  // detectingPort, captureOff, dragInProgress, hoverSuppressedUntil, historyUI, and start,
  // setUserName, applyLocalPlayerIdUpdate, reportUiError, applyRemoteSettingChange. The
  // operations other code names on DpsApp are handed to their sections (DELEGATED below).
  //
  // `text(key, english, vars)` is the page's one way to its texts. The page's own values in
  // local storage: a store that throws or refuses reads as empty and keeps a value for this page
  // run only.
  const { text, storedSetting } = lib;
  const localValue = lib.readLocal;
  const setLocalValue = lib.writeLocal;

  const { meterRowsModule, currentBridge: bridge, callBridge } = ky.meterPanels.tools;

  // The meter's sections (views/meter/*Panel.js) and the Settings view's (views/settings/).
  const METER_SECTIONS = Object.freeze(['rows', 'header', 'menus', 'readings', 'hoverCard', 'rowActions', 'details', 'lock']);
  const SETTINGS_SECTIONS = Object.freeze(['settings', 'meterOptions', 'appearanceOptions', 'connection', 'keybinds', 'damageNumbers', 'plugins']);
  const ALL_SECTIONS = Object.freeze(METER_SECTIONS.concat(SETTINGS_SECTIONS));
  // The sections each view builds, in this order. Every window holds the settings markup with
  // its handlers wired; the Details and History windows add the Details view's parts; only the
  // meter builds its rows, header, menus, readings, hover card and lock.
  const DETAILS_PARTS = ['rowActions', 'details'];
  const VIEW_SECTIONS = Object.freeze({
    main: ALL_SECTIONS,
    settings: SETTINGS_SECTIONS,
    details: Object.freeze(DETAILS_PARTS.concat(SETTINGS_SECTIONS)),
    history: Object.freeze(DETAILS_PARTS.concat(SETTINGS_SECTIONS)),
  });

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

  class DpsApp {
    /**
     * @param {{combatData: ?object}} sources the bridge's combat data (window.dpsData): the
     *   newest snapshot and the details requests, read through here and nowhere else
     */
    constructor(sources) {
      this.view = typeof window.KY_VIEW === 'string' ? window.KY_VIEW : 'main';
      this.combatData = sources && sources.combatData ? sources.combatData : null;
      this.initBehaviourState();
      this.buildSections(VIEW_SECTIONS[this.view] || VIEW_SECTIONS.main);
    }

    // Makes this view's sections, each alone: one that fails is reported and left out, and the
    // page goes on with the others. The sections of other views stay null.
    buildSections(names) {
      for (const name of ALL_SECTIONS) this[name] = null;
      const ctx = { app: this };
      for (const name of names) {
        try {
          this[name] = METER_SECTIONS.includes(name) ? ky.meterPanels[name].create(ctx) : this.settingsSection(name);
        } catch (error) {
          this[name] = null;
          this.reportUiError('Section ' + name + ' failed', core.pageErrorText(pageErrorFacts(error, null)));
        }
      }
    }

    // A section of the Settings view, where its scripts are on the page (else none).
    settingsSection(name) {
      const settingsView = ky.settingsView;
      if (!settingsView) return null;
      if (!this.settingsTools) this.settingsTools = settingsView.sectionTools(settingsTools);
      return settingsView.createSection(name, this, this.settingsTools);
    }

    /**
     * Runs `step` on a section this view holds; a section of another view, or one that failed
     * to build (reported then), is none here. A name that is no section throws.
     * @param {string} name @param {function(object): *} step @returns {*} what the step returned
     */
    withSection(name, step) {
      if (!ALL_SECTIONS.includes(name)) throw new Error('DpsApp: no section ' + name);
      const section = this[name];
      return section ? step(section) : undefined;
    }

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
    }

    // ---- start ----

    start() {
      if (this.behaviourStarted) return;
      this.behaviourStarted = true;
      this.meterEl = document.querySelector('.meter');
      this.listEl = document.querySelector('.list');
      this.applyAppearance();
      if (this.view === 'settings') {
        this.withSection('settings', (settings) => {
          settings.setUpSettingsForm();
          settings.initLayoutEditor();
          settings.enterSettingsWindowMode();
        });
        return;
      }
      // Every window holds the settings markup with its handlers wired, so a change made in
      // another window replays here through the same controls.
      if (this.view !== 'main') {
        this.withSection('settings', (settings) => settings.setUpSettingsForm());
        return;
      }

      const title = document.querySelector('.bossName');
      if (title) title.textContent = text('header.title', 'Solvey');
      for (const [key, value] of core.meterStartWrites(storedSetting)) this.writeSetting(key, value);
      this.applyAppearance();
      const width = core.meterWidthAtStart(storedSetting('dpsMeter.meterWidth'));
      if (width !== null && this.meterEl) this.meterEl.style.width = width + 'px';

      this.withSection('header', (header) => header.setUpHeader());
      this.bindDragToMoveWindow();
      this.bindResizeHandle();
      this.withSection('hoverCard', (hoverCard) => hoverCard.setUpHoverCard());
      this.withSection('rows', (rows) => rows.setUpRows());
      this.withSection('header', (header) => header.setUpFooter());
      this.withSection('details', (details) => details.setUpDetailsPanel());
      this.withSection('lock', (lock) => {
        lock.initOverlayLock();
        lock.initSuspendButton();
        lock.applyButtonSwitches();
      });
      this.watchLanguage();
      this.withSection('details', (details) => details.setUpHistoryUI());
      window.addEventListener('resize', () => this.withSection('lock', (lock) => lock.requestLockRects()));
      this.startPolling();
      this.startWindowTitlePolling();
      this.withSection('settings', (settings) => settings.setUpSettingsForm());
      this.runUpdateStep();
      this.requestSizeCheck();
    }

    // Written to the settings store, except while a change from another window is applied:
    // the windows would otherwise echo older values to each other.
    writeSetting(key, value) {
      this.withSection('settings', (settings) => settings.safeSetSetting(key, value));
    }

    // The update step runs at every "dps-update" and, in between, every 100 ms only while the
    // battle timer still moves on its own: an idle meter keeps no timer.
    startPolling() {
      this.keepStepping();
    }

    keepStepping() {
      const ui = this.header ? this.header.battleTimeUI : null;
      const moving = !!ui && typeof ui.moving === 'function' && ui.moving(performance.now()) === true;
      if (moving && !this.updateTimer) {
        this.updateTimer = window.setInterval(() => this.runUpdateStep(), UPDATE_STEP_MS);
      } else if (!moving && this.updateTimer) {
        window.clearInterval(this.updateTimer);
        this.updateTimer = null;
      }
    }

    // One update step, put off while the player presses on the page.
    runUpdateStep() {
      if (this.dragInProgress) {
        this.updatePutOff = true;
        return;
      }
      this.withSection('rows', (rows) => rows.fetchDps());
      this.keepStepping();
    }

    // The title is checked now and again each time the bridge's status poll has read it
    // ('title-read'): the poll's own wake-up, no timer of its own.
    startWindowTitlePolling() {
      if (this.titleWatched) return;
      this.titleWatched = true;
      this.checkAion2WindowTitle();
    }

    requestSizeCheck() {
      const host = bridge();
      if (!host || typeof host.updateOverlaySize !== 'function') return;
      Promise.resolve(host.updateOverlaySize()).catch(() => {});
    }

    watchLanguage() {
      const i18n = window.i18n;
      if (!i18n || typeof i18n.onChange !== 'function') return;
      i18n.onChange(() => {
        this.withSection('header', (header) => header.refreshBossLabel());
        this.withSection('readings', (readings) => readings.updateConnectionStatusUi());
        this.requestSizeCheck();
      });
    }

    // ---- the history window ----

    enterHistoryWindowMode() {
      document.documentElement.classList.add('historyWindow');
      const open = () => {
        const ui = this.historyUI;
        if (ui && typeof ui.open === 'function' && !(typeof ui.isOpen === 'function' && ui.isOpen())) ui.open();
      };
      this.withSection('details', (details) => details.setUpHistoryUI());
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
    }

    // ---- who the player is ----

    checkAion2WindowTitle() {
      const title = callBridge('getAion2WindowTitle');
      const running = typeof title === 'string' && title.trim() !== '';
      if (running !== this.gameRunning) {
        this.gameRunning = running;
        this.refreshConnectionInfo({});
        this.withSection('readings', (readings) => readings.updateConnectionStatusUi());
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
    }

    parseCharacterNameFromWindowTitle(title) {
      return core.parseCharacterNameFromWindowTitle(title);
    }

    syncCharacterNameFromGame() {
      const status = readCaptureStatus();
      const record = core.gameRecord(status);
      if (!record) return false;
      if (record.serverId > 0 && record.serverId !== this.serverId) {
        this.serverId = record.serverId;
        this.withSection('readings', (readings) => readings.updateOdyle());
      }
      if (record.name && record.name !== this.userName) {
        this.userName = record.name;
        settingFieldFollows('.characterNameInput', record.name);
        setLocalValue('dpsMeter.userName', record.name);
        const id = Number(status.localPlayerId);
        if (id > 0) core.rememberIdForName(this.recentLocalIds, record.name, id, performance.now());
        this.withSection('readings', (readings) => readings.updateOdyle());
        this.withSection('rows', (rows) => rows.renderCurrentRows());
      }
      return record.name !== '';
    }

    setUserName(name, options) {
      const o = options && typeof options === 'object' ? options : {};
      const newName = typeof name === 'string' ? name.trim() : '';
      const oldName = this.userName;
      this.userName = newName;
      if (o.persist) setLocalValue('dpsMeter.userName', newName);
      this.withSection('readings', (readings) => readings.updateOdyle());
      if (o.syncBackend) callBridge('setCharacterName', newName, !!o.manual);
      const remembered = core.recentIdForName(this.recentLocalIds, newName, performance.now());
      const change = core.nameChange(oldName, newName, !!o.manual, remembered);
      if (change.action === 'adopt') {
        this.refreshMeter('character switch');
        this.applyLocalPlayerIdUpdate(change.id, 'remembered');
      } else if (change.action === 'reset') {
        this.localPlayerId = null;
        this.refreshMeter('character switch');
        this.withSection('menus', (menus) => menus.setTargetSelection(this.header.targetMode));
      }
      this.runUpdateStep();
    }

    // The player's refresh: the rows section's, else the core's reset alone.
    refreshMeter(reason) {
      if (this.rows) this.rows.refreshDamageData({ reason });
      else callBridge('resetDps');
    }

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
    }

    updateLocalPlayerIdentity(rows) {
      if (!this.userName || !Array.isArray(rows)) return;
      const isRow = (row) => row && typeof row === 'object';
      if (this.localPlayerId !== null && rows.some((row) => isRow(row) && Number(row.id) === this.localPlayerId)) return;
      const wanted = this.userName.toLowerCase();
      const match = rows.find((row) => isRow(row) && typeof row.name === 'string' && row.name.trim().toLowerCase() === wanted);
      if (match) this.applyLocalPlayerIdUpdate(Number(match.id), 'row name');
    }

    rememberLocalIdForName(name, id) {
      return core.rememberIdForName(this.recentLocalIds, name, id, performance.now());
    }

    getRecentLocalIdForName(name) {
      return core.recentIdForName(this.recentLocalIds, name, performance.now());
    }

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
      if (searchChanged) this.withSection('readings', (readings) => readings.updateConnectionStatusUi());
      if (this.connection) {
        this.connection.drawConnectionLine(status);
        if (!o.skipSettingsRefresh) this.connection.refreshSettingsStatus();
      }
      return status;
    }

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
    }

    freezeForPress() {
      document.documentElement.classList.add('pressFrozen');
      if (this.listEl) this.listEl.classList.add('pressDragging');
      for (const panel of Array.from(document.querySelectorAll(OPEN_PANEL_SELECTORS.join(', ')))) panel.classList.add('pressHidden');
    }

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
    }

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
    }

    endMeterResize() {
      if (!this.meterResize) return;
      this.meterResize = null;
      const saved = core.meterWidthToSave(this.meterEl.getBoundingClientRect().width);
      if (saved !== null) this.writeSetting('dpsMeter.meterWidth', saved);
      this.requestSizeCheck();
    }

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
      const glide = window.ky.appearance && typeof window.ky.appearance.barGlideValue === 'function' ? window.ky.appearance.barGlideValue(looks.updateRate) : '200ms';
      style.setProperty('--bar-glide', glide);
      if (this.behaviourStarted && this.view === 'main') {
        this.withSection('header', (header) => header.refreshBossLabel());
        this.requestSizeCheck();
      }
    }

    /**
     * A change made in another window, after the bridge cached it: applied here and never
     * written back. The first rule that matches the key decides.
     * @param {string} key @param {string} value
     */
    applyRemoteSettingChange(key, value) {
      const rules = window.ky.settingsPanel && typeof window.ky.settingsPanel.remoteChangeRule === 'function' ? window.ky.settingsPanel : null;
      if (!lib.isSafeKey(key)) return;
      const rule = rules ? rules.remoteChangeRule(key) : { rule: 'other' };
      if (rule.rule === 'ignore') return;
      const textValue = typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
      const wasApplying = this.applyingRemote;
      this.applyingRemote = true;
      try {
        // The looks apply to the page itself; the rest goes through the Settings view's sections.
        if (['betaUi', 'slimMode', 'look', 'barGap', 'slider'].includes(rule.rule)) this.applyAppearance();
        if (this.settings) this.replayRemoteSetting(rule, key, textValue);
      } finally {
        this.applyingRemote = wasApplying;
      }
    }

    // A change from another window, replayed through the Settings view's controls here.
    replayRemoteSetting(rule, key, textValue) {
      switch (rule.rule) {
        case 'userName':
          this.settings.applyRemoteUserName(textValue);
          break;
        case 'betaUi':
        case 'slimMode':
        case 'look':
        case 'barGap':
        case 'slider':
          this.appearanceOptions.applyRemoteLook(key, textValue);
          break;
        case 'playerLimit':
          this.meterOptions.setPlayerLimit(textValue, { persist: false });
          break;
        case 'language':
          this.settings.applyRemoteLanguage(textValue);
          break;
        case 'choice':
          this.settings.applyRemoteChoice(rule.name, key, textValue);
          break;
        case 'control':
          this.settings.replaySettingControl(key, textValue);
          this.settings.applyStoredSettingToMeter(key, textValue);
          break;
        default:
          this.connection.applyRemoteConnection(key, textValue);
          this.settings.applyStoredSettingToMeter(key, textValue);
      }
    }

    /** @returns {?string} the bridge's newest snapshot text, or null */
    currentSnapshotText() {
      const data = this.combatData;
      const current = data && typeof data.getDpsData === 'function' ? data.getDpsData() : null;
      return typeof current === 'string' ? current : null;
    }

    // ---- the page's error report ----

    reportUiError(kind, textValue) {
      const line = this.uiErrors.take(kind, textValue);
      if (line !== null) callBridge('logToDebug', line);
    }
  }

  // The operations other code names on the page application, each handed to the section that
  // does it. The table is checked as the script loads: a section or method it names that does
  // not exist throws here, never later as a call silently skipped.
  const DELEGATED = Object.freeze({
    rows: ['fetchDps', 'buildRowsFromPayload', 'buildRowsFromMapObject', 'renderCurrentRows', 'refreshDamageData', 'resetAll', 'updateMeterTotalBar'],
    header: ['getTargetLabel', 'getDefaultTargetLabel', 'withNpcLevel', 'fitBossName', 'refreshBossLabel', 'bindHeaderButtons', 'flashMeter'],
    menus: [
      'setTargetSelection', 'updateTargetModeButton', 'bindTargetMenu', 'renderTargetMenu', 'setDisplayMode', 'updateDisplayToggleLabel',
      'bindMetricMenu', 'renderMetricMenu', 'bindFooterMenu', 'renderFooterMenu', 'setMetricMenuOpen', 'setTargetMenuOpen', 'setFooterMenuOpen',
    ],
    readings: ['updateBossHpBar', 'updateTtk', 'updateConnectionStatusUi', 'updatePing', 'updateJitter', 'updateOdyle', 'updateFlightPower', 'renderFpTimer'],
    hoverCard: [
      'initHoverTooltip', 'openHoverDetailsRow', 'applyHoverTooltip', 'renderHoverTooltip', 'positionHoverTooltip', 'scheduleHoverTooltipPosition',
      'hideHoverTooltip', 'invalidateHoverTooltip', 'refreshHoverTooltipForTarget', 'closeOrphanTooltip', 'watchHoverPointer', 'watchHoverIdle',
      'hoverParseHtml', 'staggerTooltipDetails',
    ],
    rowActions: ['getDetails', 'getDefaultDetailsOpenOptions', 'openDetailsSurface', 'meterChatResult', 'chatLineFor', 'copyText', 'flashCopied'],
    details: ['enterDetailsWindowMode', 'openHistoryFight'],
    lock: ['initOverlayLock', '_setOverlayLocked', '_onOverlayLockChanged', '_sendLockBtnRect', '_setCaptureSuspended', 'setLayoutEditing', 'toggleLockFromLayout', 'setOverlayCardOpen'],
    settings: ['safeGetSetting', 'safeSetSetting', 'syncSettingsForm', 'syncSettingsRangeValue', 'initLayoutEditor'],
    meterOptions: ['setPlayerLimit', 'applyDetailsMonitor'],
    keybinds: ['applyHotkeyStatus'],
  });

  const settingsTools = { bridge, callBridge, settingFieldFollows, readCaptureStatus, meterRowsModule, readFooterDisplays };

  for (const [section, names] of Object.entries(DELEGATED)) {
    const known = METER_SECTIONS.includes(section) || SETTINGS_SECTIONS.includes(section);
    if (!known) throw new Error('DpsApp: no section ' + section);
    for (const name of names) {
      if (Object.prototype.hasOwnProperty.call(DpsApp.prototype, name)) throw new Error('DpsApp: ' + name + ' is named twice');
      DpsApp.prototype[name] = function delegated(...args) {
        return this.withSection(section, (owner) => owner[name](...args));
      };
    }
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
      if (app.view === 'details') app.withSection('details', (details) => details.enterDetailsWindowMode());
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
    // The bridge hands on only a snapshot it has not handed before: the rows read it as it is.
    on('dps-update', (snapshot) => app.withSection('rows', (rows) => rows.takeUpdate(snapshot)));
    on('odyle-energy', (payload) => app.withSection('readings', (readings) => readings.updateOdyle(payload)));
    on('flight-power', (payload) => app.withSection('readings', (readings) => readings.updateFlightPower(payload)));
    on('ping-jitter', (payload) => app.withSection('readings', (readings) => readings.updateJitter(payload)));
    on('ping-update', (payload) => app.withSection('readings', (readings) => readings.updatePing(payload)));
    on('layout-editing', (editing) => app.withSection('lock', (lock) => lock.setLayoutEditing(editing)));
    on('plugin-updates', (payload) => app.withSection('header', (header) => header.applyPluginUpdates(payload)));
    on('hotkey-status', (status) => app.withSection('keybinds', (keybinds) => keybinds.applyHotkeyStatus(status)));
    on('overlay-lock-changed', (locked) => app.withSection('lock', (lock) => lock._onOverlayLockChanged(locked)));
    on('combat-reset', () => app.withSection('rows', (rows) => rows.resetMeterRenderState()));
    on('remote-setting', (change) => app.applyRemoteSettingChange(change.key, change.value));
    on('settings-shown', () => app.withSection('settings', (settings) => settings.refreshAccountPanel()));
    on('status-read', () => app.withSection('connection', (connection) => connection.refreshSettingsStatus()));
    on('title-read', () => {
      if (app.titleWatched) app.checkAion2WindowTitle();
    });
    on('meter-pressed', () => app.withSection('menus', (menus) => menus.closeMenus()));
    on('layout-double-click', () => app.withSection('lock', (lock) => lock.toggleLockFromLayout()));
  }

  const app = new DpsApp({ combatData: window.dpsData });
  for (const [section, names] of Object.entries(DELEGATED)) {
    for (const name of names) {
      if (app[section] !== null && typeof app[section][name] !== 'function') throw new Error('DpsApp: section ' + section + ' has no ' + name);
    }
  }
  window._dpsApp = app;
  connectBridge(app);
  installPageErrorReport(app);
  if (window.document && typeof window.document.addEventListener === 'function') {
    if (window.document.readyState === 'complete') waitForBridgeAndStart(0);
    else window.addEventListener('load', () => waitForBridgeAndStart(0), { once: true });
  }
})();
