// The meter's header and footer on the page: their elements, the title, the header's buttons and
// the updates button. The menus behind the header's and footer's buttons are menusPanel.js.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { positive, isPlainObject, textOf, text, storedSetting } = lib;
  const localValue = lib.readLocal;
  const { METRIC_IDS, createTitleMemory, createWheelStepper, fitTitleSize, getDefaultTargetLabel, getTargetLabel, readFooterDisplays, readMetricChoice, readMetricSwitches, startTargetMode, trainTitle, withNpcLevel } = ky.meterRules;

  // ---- header, menus and footer ----

  const WHEEL_STEP_MS = 150;
  // Without a ping event the ping line is redrawn this often, so a stale reading shows as one.
  const PING_FALLBACK_MS = 30000;
  const SCREENSHOT_FLASH_MS = 1000;

  const { currentBridge, headerCallBridge, listenTo, partyStatSetting } = ky.meterPanels.tools;

  const methods = {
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
      const parts = this.app.readings.readingParts();
      const times = window.battleTime;
      if (times && parts.battleTime) {
        const root = document.documentElement;
        this.battleTimeUI = times.createBattleTimeUI({
          element: parts.battleTime,
          text,
          onState: (state) => root.classList.toggle('inCombat', times.isInCombat(state)),
        });
        this.battleTimeUI.setAnalysisTextProvider((state) => this.app.readings.timerStatusText(state));
        this.battleTimeUI.setVisible(false);
      }
      if (parts.ttk) parts.ttk.title = text('battleTime.ttkTooltip', "Estimated length of the whole boss fight, from its remaining HP and the party's damage");

      this.footerDisplays = readFooterDisplays(storedSetting);
      this.partyStat = partyStatSetting(storedSetting('dpsMeter.partyStat'));
      const choice = readMetricChoice(localValue('dpsMeter.displayMode'), localValue('dpsMeter.extraMetrics'));
      this.metricChoice = { main: choice.main, extras: choice.extras };
      if (choice.migrated) this.app.menus.saveMetricChoice();
      this.metricSwitches = readMetricSwitches((key) => localValue(key));
      this.app.menus.applyRowSwitchMarks();

      this.app.menus.bindTargetMenu();
      this.app.menus.bindMetricMenu();
      this.app.menus.bindFooterMenu();
      this.app.menus.bindMenuClosers();
      listenTo(this.footerParts.sort, 'click', () => this.app.menus.flipSortDirection());
      this.app.menus.drawSortButton();
      this.app.menus.updateDisplayToggleLabel();
      this.app.menus.setTargetSelection(startTargetMode(storedSetting('dpsMeter.defaultMeterMode')), {
        syncBackend: this.app.view === 'main',
        reason: 'start',
      });
      if (this.app.view === 'main' && this.footerDisplays.fpPin) headerCallBridge('setFpPin', true);

      this.app.readings.updatePing();
      setInterval(() => this.app.readings.updatePing(), PING_FALLBACK_MS);
      this.app.readings.updateOdyle();
      this.app.readings.updateConnectionStatusUi();
    },

    // ---- the title ----

    isPlayerIdentified() {
      return textOf(this.app.userName).trim() !== '' && positive(this.app.localPlayerId);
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
      const snapshot = isPlainObject(o.snapshot) ? o.snapshot : isPlainObject(this.app.rows.lastSnapshot) ? this.app.rows.lastSnapshot : null;
      const mode = snapshot && typeof snapshot.targetMode === 'string' && snapshot.targetMode ? snapshot.targetMode : this.targetMode;
      const hasRows = typeof o.hasRows === 'boolean' ? o.hasRows : Array.isArray(this.app.rows.keptRows) && this.app.rows.keptRows.length > 0;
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
        const lastMode = (isPlainObject(this.app.rows.lastSnapshot) && this.app.rows.lastSnapshot.targetMode) || this.app.rows.lastTargetMode;
        if (lastMode) this.refreshBossLabel();
        else this.writeTitle(text('header.title', 'Solvey'));
      }
      this.app.menus.updateTargetModeButton();
      this.app.menus.updateDisplayToggleLabel();
      this.renderUpdatesButton();
      if (this.footerParts && this.footerParts.display) this.footerParts.display.title = text('footerMenu.tip', 'Choose what the footer shows');
      const parts = this.app.readings.readingParts();
      if (parts.ttk) parts.ttk.title = text('battleTime.ttkTooltip', "Estimated length of the whole boss fight, from its remaining HP and the party's damage");
      this.app.menus.drawOpenMenu();
      if (this.battleTimeUI) this.battleTimeUI.refresh();
      this.app.readings.updateConnectionStatusUi();
      this.app.readings.redrawJitter();
      this.app.readings.renderFpTimer();
      this.app.readings.redrawBossHpBar();
    },

    // ---- header buttons ----

    bindHeaderButtons() {
      const parts = this.headerParts;
      if (!parts) return;
      listenTo(parts.logo, 'click', () => this.captureMeterScreenshot());
      listenTo(parts.reset, 'click', () => {
        if (this.app.rows) this.app.rows.refreshDamageData({ reason: 'resetButton' });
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
      if (this.app.lock) this.app.lock.requestLockRects();
    },

    // The updates button, in the meter window of a build with the updater.
    setupUpdatesButton() {
      const state = this.updatesState;
      if (this.app.view !== 'main' || state.enabled || state.settingUp) return;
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

  };

  /**
   * The section of the page application `ctx.app`, with its own state; it reaches the other
   * sections through the application (`this.app.<section>`).
   * @param {{app: object}} ctx @returns {object}
   */
  function create(ctx) {
    const section = Object.create(methods);
    section.app = ctx.app;
    section.initHeaderState();
    return section;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.header = Object.freeze({ create });
})();
