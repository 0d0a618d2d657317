// The Settings view's controller: the window, its sections, menus, sliders, footer and the
// changes that come from other windows. Every window holds the settings markup with its
// handlers wired, so the page application makes this section (`app.settings`) and the panels'
// (each listed in `ky.settingsView.panels` with its name and `create`) in every view. The rules
// live beside it in settingsPanel.js and feedback.js.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const view = (ky.settingsView = ky.settingsView || { panels: [] });

  /**
   * Makes the section of the page application `ctx.app`, with its own state.
   * @param {{app: object, tools: object}} ctx the application and, as `tools`, the meter page's own helpers: its bridge and what the view reads of the meter
   * @returns {object} the section
   */
  function create(ctx) {
    const page = ctx.tools;
    const { text, storedSetting, readLocal: localValue, writeLocal: setLocalValue } = window.ky.lib;
    const { bridge, callBridge, settingFieldFollows } = page;
    const sliders = ky.settingsDropdowns;

    const APPEARANCE_KEYS = new Set([
      'dpsMeter.theme', 'dpsMeter.font', 'dpsMeter.slimMode', 'dpsMeter.betaUi', 'dpsMeter.mainPlayerNamesBold',
      'dpsMeter.mainPlayerDpsBold', 'dpsMeter.showSupporterColors', 'dpsMeter.meterFillOpacity',
      'dpsMeter.meterFillSaturation', 'dpsMeter.barGap', 'dpsMeter.bossNameSize', 'dpsMeter.windowOpacity',
      'dpsMeter.titleOpacity', 'dpsMeter.barTexture', 'dpsMeter.barTextureOffset', 'dpsMeter.barTextureMine',
      'dpsMeter.updateRateMs',
    ]);
    const ROW_SWITCH_KEYS = new Set(['dpsMeter.pinMeToTop', 'dpsMeter.playerLimit', 'dpsMeter.roundDps', 'dpsMeter.showDpsSuffix', 'dpsMeter.parseAnim', 'dpsMeter.partyStat']);
    const BUTTON_SWITCH_KEYS = new Set(['dpsMeter.showSuspendBtn', 'dpsMeter.showLockBtn', 'dpsMeter.lockKeepButtons', 'dpsMeter.showDockBtn']);

    // The rules of the settings panel (settingsPanel.js); a page without them keeps its menus empty.
    function settingsRules() {
      const rules = window.ky.settingsPanel;
      return rules && typeof rules.pickSettingChoice === 'function' ? rules : null;
    }

    const methods = {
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
        if (this.app.applyingRemote) return;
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
        return rules ? rules.pickSettingChoice(name, this.safeGetSetting(ky.settingKeys.keyOf(name)), window.kyBuild) : null;
      },

      /** Reads every choice of the table again through its rule. */
      readSettingSelections() {
        const rules = settingsRules();
        const selections = Object.assign(Object.create(null), this.settingSelections || {});
        if (rules) {
          for (const name of Object.keys(rules.SETTING_CHOICES)) {
            selections[name] = rules.pickSettingChoice(name, this.safeGetSetting(ky.settingKeys.keyOf(name)), window.kyBuild);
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
        this.setUpSettingsSections();
        this.app.connection.setUpConnectionOptions();
        this.app.meterOptions.setUpMeterOptions();
        this.app.appearanceOptions.setUpAppearanceOptions();
        this.app.damageNumbers.setUpDamageNumbers();
        this.app.keybinds.setUpKeybinds();
        this.app.connection.setUpPluginsMeterSwitch();
        this.app.plugins.setUpPluginsSection();
        this.app.connection.setUpAdvancedOptions();
        this.setUpFeedback();
        sliders.wireRanges();
        this.rebuildSettingsDropdowns();
        if (this.app.view === 'settings') this.app.connection.refreshSettingsStatus();
        else this.installPageConsoleReport();
        const i18n = window.i18n;
        if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => this.settingsLanguageChanged());
      },

      // ---- drop-down menus and sliders (settingsDropdowns.js) ----

      /**
       * Makes a drop-down of the markup .settingsDropdown > .settingsDropdownBtn + .settingsDropdownMenu.
       * @param {object} definition see settingsDropdowns.js @returns {object|null} the drop-down, or null when its markup is missing
       */
      registerSettingsDropdown(definition) {
        return this.dropdowns.register(definition);
      },

      /** Draws every drop-down again, so all labels and marks follow the choices. */
      rebuildSettingsDropdowns() {
        this.dropdowns.rebuildAll();
      },

      /** Moves a drop-down's mark and text to a value without rebuilding it. @param {string} name @param {unknown} value */
      syncSettingsDropdownSelection(name, value) {
        this.dropdowns.syncSelection(name, value);
      },

      closeSettingsDropdowns() {
        this.dropdowns.closeAll();
      },

      /** Keeps a slider's --range-pct with its value, and keeps its press from moving the window. @param {HTMLInputElement|null} input */
      wireSettingsRange(input) {
        sliders.wireRange(input);
      },

      showSettingsRangePercent(input) {
        sliders.showRangePercent(input);
      },

      /** Moves a slider without the focus to a value and writes it with "%" to its label. */
      syncSettingsRangeValue(input, label, value) {
        sliders.syncRangeValue(input, label, value);
      },
    };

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
      const rules = window.ky.feedback;
      return rules && typeof rules.feedbackCount === 'function' ? rules : null;
    }

    function errorText(error) {
      if (typeof error === 'string') return error;
      if (error && typeof error.message === 'string') return error.message;
      return String(error);
    }

    Object.assign(methods, {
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
        if (this.app.view === 'settings') {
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
        if (this.app.view !== 'settings') return;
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
          // The message stays in the form either way, so nothing typed is lost.
          outcome = rules.sendFailure(error, window.kyBuild);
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

      /** The Settings window's "Edit layout" button: the layout editing, where the desktop allows it. */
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
        if (name !== null) this.app.applyRemoteSettingChange('dpsMeter.userName', name);
        for (const key of rules ? rules.REMOTE_APPLIED_SETTING_CONTROLS : []) {
          const value = storedSetting(key);
          if (value !== null) this.app.applyRemoteSettingChange(key, value);
        }
        const language = storedSetting('dpsMeter.language');
        if (language !== null) this.app.applyRemoteSettingChange('dpsMeter.language', language);
        this.readSettingSelections();
        const i18n = window.i18n;
        if (i18n && typeof i18n.getLanguage === 'function') this.settingSelections.language = i18n.getLanguage();
        const app = this.app;
        const refills = [app.appearanceOptions.refillMeterOptions(), app.appearanceOptions.refillAppearanceOptions(), app.connection.refillConnectionOptions(), app.keybinds.refillKeybinds()];
        this.rebuildSettingsDropdowns();
        return Promise.all(refills.map((refill) => Promise.resolve(refill).catch(() => {}))).then(() => this.rebuildSettingsDropdowns());
      },

      // ---- changes from other windows ----

      // The meter's own reading of a stored change: its looks, buttons, header and rows.
      applyStoredSettingToMeter(key, value) {
        const app = this.app;
        if (APPEARANCE_KEYS.has(key)) app.applyAppearance();
        else if (!app.menus) {
          // A window without the meter: only its Details view follows the party figure.
          if (key === 'dpsMeter.partyStat') app.withSection('details', (details) => details.detailsChoiceChanged('refreshPartyStat'));
        } else if (BUTTON_SWITCH_KEYS.has(key)) {
          app.withSection('lock', (lock) => lock.applyButtonSwitches());
          app.menus.applyHeaderSetting(key, value);
        } else if (app.menus.applyHeaderSetting(key, value) === true) {
          // The footer displays, the party figure, the default mode and the Train limit.
          app.requestSizeCheck();
        } else if (ROW_SWITCH_KEYS.has(key)) {
          // The row list reads these switches as it draws.
          app.withSection('rows', (rows) => rows.renderCurrentRows());
          app.requestSizeCheck();
        }
      },

      // Typed in Settings: taken without any reset, and nothing sent.
      applyRemoteUserName(value) {
        const name = value.trim();
        if (name === this.app.userName) return;
        this.app.userName = name;
        settingFieldFollows('.characterNameInput', name);
        this.app.withSection('readings', (readings) => readings.updateOdyle());
        this.app.withSection('rows', (rows) => rows.renderCurrentRows());
      },

      applyRemoteLanguage(value) {
        const rules = settingsRules();
        const language = rules ? rules.remoteLanguage(value) : value || 'en';
        const i18n = window.i18n;
        const current = i18n && typeof i18n.getLanguage === 'function' ? i18n.getLanguage() : null;
        if (language !== current && i18n && typeof i18n.setLanguage === 'function') {
          Promise.resolve(i18n.setLanguage(language, { persist: false })).then(() => this.app.requestSizeCheck(), () => {});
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
        if (name === 'partyStat' || name === 'barTexture') this.app.appearanceOptions.applyRemoteLook(key, value);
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
        const wasApplying = this.app.applyingRemote;
        this.app.applyingRemote = true;
        try {
          if (kind === 'range') control.dispatchEvent(new Event('input', { bubbles: true }));
          control.dispatchEvent(new Event('change', { bubbles: true }));
        } finally {
          this.app.applyingRemote = wasApplying;
        }
      },
    });
    const made = Object.create(methods);
    made.app = ctx.app;
    made.dropdowns = ky.settingsDropdowns.createDropdowns();
    return made;
  }

  view.panels.unshift({ name: 'settings', create });

  // ---- what the panels share ----

  const { text } = window.ky.lib;

  // The rules of the Meter Settings and Appearance options (settingsLooks.js); a page without
  // them leaves the options unwired.
  function looksRules() {
    const rules = window.ky.settingsLooks;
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

  // A choice's drop-down options: the values of its SETTING_CHOICES row, in order, each with
  // its label; none on a page without the settings panel's rules.
  function choiceOptions(name, labelOf) {
    const rules = window.ky.settingsPanel;
    const choices = rules && rules.SETTING_CHOICES;
    const row = choices && Object.prototype.hasOwnProperty.call(choices, name) ? choices[name] : null;
    return row ? row.values.map((value) => ({ value, label: labelOf(value) })) : [];
  }

  function labelFrom(labels) {
    return (value) => text(labels[value][0], labels[value][1]);
  }

  function settingsSectionElement(key) {
    return document.querySelector('.settingsPanel .settingsSection[data-section="' + key + '"]');
  }

  function dropdownRoot(name) {
    return document.querySelector('.settingsPanel .settingsDropdown[data-dropdown="' + name + '"]');
  }

  /**
   * A host operation as a promise: a missing bridge or operation rejects, as a refused command does.
   * @param {() => object|null} bridge the page's reader of the bridge
   * @returns {(name: string, ...args: unknown[]) => Promise<unknown>}
   */
  function bridgeAsker(bridge) {
    return function askBridge(name, ...args) {
      const host = bridge();
      if (!host || typeof host[name] !== 'function') return Promise.reject(new Error(name + ' is not available'));
      try {
        return Promise.resolve(host[name](...args));
      } catch (error) {
        return Promise.reject(error);
      }
    };
  }

  /**
   * The helpers every section gets: the page's own, the ones above and `askBridge`, the page's
   * host operations as promises.
   * @param {object} page the meter page's own helpers: its bridge and what the view reads of the meter
   * @returns {object}
   */
  view.sectionTools = function sectionTools(page) {
    const shared = { looksRules, shellCommand, choiceOptions, labelFrom, settingsSectionElement, dropdownRoot };
    return Object.assign({}, page, shared, { askBridge: bridgeAsker(page.bridge) });
  };

  /**
   * Makes one section: the controller's ("settings") or a panel's ("connection", …).
   * @param {string} name @param {object} app the page application it belongs to
   * @param {object} tools what sectionTools made
   * @returns {object} the section; an unknown name throws
   */
  view.createSection = function createSection(name, app, tools) {
    const panel = view.panels.find((each) => each.name === name);
    if (!panel) throw new Error('no Settings section ' + name);
    return panel.create({ app, tools });
  };
})();
