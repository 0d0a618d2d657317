// The Settings view's Meter Settings panel: the meter's choices and switches, the player limit,
// the lock rows, the meter edge and the details window's monitor, over the rules of settingsLooks.js.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const view = (ky.settingsView = ky.settingsView || { panels: [] });

  /**
   * Makes the section of the page application `ctx.app`, with its own state.
   * @param {{app: object, tools: object}} ctx the application and, as `tools`, the meter page's helpers with the view's shared ones
   * @returns {object} the section
   */
  function create(ctx) {
    const page = ctx.tools;
    const { text, writeLocal: setLocalValue } = window.ky.lib;
    const { callBridge, looksRules, shellCommand, choiceOptions, labelFrom, settingsSectionElement, dropdownRoot } = page;

    function errorText(error) {
      if (typeof error === 'string') return error;
      if (error && typeof error.message === 'string') return error.message;
      return String(error);
    }

    // The labels of a choice's values: value -> [i18n key, English]. The values and their order
    // are the choice's row of SETTING_CHOICES (settingsPanel.js).
    const CLEAR_ON_ZONE_LABELS = {
      instance: ['settings.clearOnZone.options.instance', 'Entering or leaving a dungeon'],
      any: ['settings.clearOnZone.options.any', 'Any zone change'],
      never: ['settings.clearOnZone.options.never', 'Never (keep the last fight)'],
    };

    const METER_ANCHOR_LABELS = {
      top: ['settings.meterAnchor.options.top', 'Top'],
      middle: ['settings.meterAnchor.options.middle', 'Centre'],
      bottom: ['settings.meterAnchor.options.bottom', 'Bottom'],
    };

    const ROW_SWITCHES = new Set(['dpsMeter.pinMeToTop', 'dpsMeter.roundDps', 'dpsMeter.showDpsSuffix', 'dpsMeter.parseAnim']);

    const LOOK_SWITCHES = new Set(['dpsMeter.barTextureOffset', 'dpsMeter.barTextureMine', 'dpsMeter.mainPlayerNamesBold', 'dpsMeter.mainPlayerDpsBold']);

    const methods = {
      // ---- Meter Settings ----

      /** Wires the Meter Settings section: its drop-downs, switches, the player limit, the hints. */
      setUpMeterOptions() {
        const rules = looksRules();
        const section = settingsSectionElement('meter');
        if (!rules || !section) return;
        if (this.playerLimitValue === undefined) this.playerLimitValue = rules.playerLimit(this.app.settings.safeGetSetting('dpsMeter.playerLimit'), true);
        this.app.settings.registerSettingsDropdown({
          name: 'defaultMeterMode',
          root: dropdownRoot('defaultMeterMode'),
          options: () => rules.DEFAULT_MODE_OPTIONS.map((option) => ({ value: option.value, label: option.label })),
          current: () => this.app.settings.settingSelection('defaultMeterMode'),
          onSelect: (value) => this.chooseDefaultMeterMode(value),
        });
        this.app.settings.registerSettingsDropdown({
          name: 'clearOnZone',
          root: dropdownRoot('clearOnZone'),
          options: () => choiceOptions('clearOnZone', labelFrom(CLEAR_ON_ZONE_LABELS)),
          current: () => this.app.settings.settingSelection('clearOnZone'),
          onSelect: (value) => this.chooseLookChoice('clearOnZone', value),
        });
        this.app.settings.registerSettingsDropdown({
          name: 'hideOutOfCombat',
          root: dropdownRoot('hideOutOfCombat'),
          options: () =>
            choiceOptions('hideOutOfCombat', (seconds) =>
              seconds === '0' ? text('settings.hideOutOfCombat.off', 'Off') : text('settings.hideOutOfCombat.seconds', 'After {seconds} s', { seconds })
            ),
          current: () => this.app.settings.settingSelection('hideOutOfCombat'),
          onSelect: (value) => this.chooseLookChoice('hideOutOfCombat', value),
        });
        this.app.settings.registerSettingsDropdown({
          name: 'meterAnchor',
          root: dropdownRoot('meterAnchor'),
          options: () => choiceOptions('meterAnchor', labelFrom(METER_ANCHOR_LABELS)),
          current: () => this.app.settings.settingSelection('meterAnchor'),
          onSelect: (value) => this.chooseLookChoice('meterAnchor', value),
        });
        this.app.settings.registerSettingsDropdown({
          name: 'detailsMonitor',
          root: dropdownRoot('detailsMonitor'),
          options: () => this.detailsMonitorOptions(),
          current: () => rules.detailsMonitorChoice(this.app.settings.safeGetSetting('dpsMeter.detailsMonitor'), this.detailsMonitorOptions()),
          onSelect: (value) => this.applyDetailsMonitor(value, { persist: true }),
        });
        for (const input of Array.from(section.querySelectorAll('input[type="checkbox"][data-setting]'))) {
          if (input.closest('.lockSettingRow')) continue;
          this.wireLookSwitch(input);
        }
        this.setUpPlayerLimitMenu();
        this.setUpMeterAnchorRow();
        // The details and history windows show no menu and no meter: they ask the core nothing.
        if (this.app.view !== 'settings' && this.app.view !== 'main') return;
        this.setUpLockRows();
        this.readMonitors();
        if (this.app.view !== 'settings') return;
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
        input.checked = rules.switchOn(this.app.settings.safeGetSetting(key), window.ky.settingKeys.onByDefault(key));
        input.addEventListener('change', () => this.lookSwitchChanged(key, input.checked));
      },

      lookSwitchChanged(key, on) {
        const value = on ? 'true' : 'false';
        this.app.settings.safeSetSetting(key, value);
        if (key === 'dpsMeter.autoHideMeter') {
          // Stored a second time through the bridge's own operation for it.
          if (!this.app.applyingRemote) callBridge('setAutoHideMeter', on);
        } else if (ROW_SWITCHES.has(key)) {
          this.app.withSection('rows', (rows) => rows.renderCurrentRows());
          this.app.appearanceOptions.drawSettingsPreview();
        } else if (LOOK_SWITCHES.has(key)) {
          this.app.applyAppearance();
        } else if (key === 'dpsMeter.showSuspendBtn' && !on && !this.app.applyingRemote) {
          // Hiding the pause button resumes capture: nothing would be left to turn it back on.
          callBridge('suspendCapture', false);
        }
        // The rest only store: the core's window rules and the meter's buttons read them; the
        // meter window applies a change to them as it reaches it from the store.
      },

      // A choice that is stored and read by the meter or the core later.
      chooseLookChoice(name, value) {
        const rules = window.ky.settingsPanel;
        const picked = rules && typeof rules.pickSettingChoice === 'function' ? rules.pickSettingChoice(name, value, window.kyBuild) : value;
        if (picked === null) return;
        this.app.settings.settingSelections = Object.assign(Object.create(null), this.app.settings.settingSelections || {}, { [name]: picked });
        this.app.settings.safeSetSetting(window.ky.settingKeys.keyOf(name), picked);
      },

      // The starting target mode also switches the running meter at once.
      chooseDefaultMeterMode(value) {
        this.chooseLookChoice('defaultMeterMode', value);
        const mode = core.normalizeTargetMode(value);
        setLocalValue('dpsMeter.targetSelection', mode);
        // Sent even when the page's mode is the same: the running meter may show another one.
        this.app.withSection('menus', (menus) => menus.setTargetSelection(mode, { reason: 'setting', syncBackend: false }));
        if (!this.app.applyingRemote) callBridge('setTargetSelection', mode);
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
        if (options && options.persist) this.app.settings.safeSetSetting('dpsMeter.playerLimit', String(limit));
        if (changed) this.app.withSection('rows', (rows) => rows.renderCurrentRows());
        if (this.app.view === 'main') this.app.requestSizeCheck();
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
          const rules = window.ky.settingsPanel;
          if (rules && typeof rules.pickSettingChoice === 'function') {
            const picked = rules.pickSettingChoice('meterAnchor', this.app.settings.safeGetSetting('dpsMeter.meterAnchor'), features);
            this.app.settings.settingSelections = Object.assign(Object.create(null), this.app.settings.settingSelections || {}, { meterAnchor: picked });
          }
          this.app.settings.rebuildSettingsDropdowns();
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
          this.app.settings.rebuildSettingsDropdowns();
          // The meter window opens the details window again on the stored display.
          if (this.app.view === 'main' && !this.detailsMonitorApplied) {
            this.detailsMonitorApplied = true;
            const stored = this.app.settings.safeGetSetting('dpsMeter.detailsMonitor');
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
          if (persist) this.app.settings.safeSetSetting('dpsMeter.detailsMonitor', 'off');
          callBridge('closeDetailsWindow');
          this.showDetailsMonitorHint('');
          return Promise.resolve();
        }
        if (persist) this.app.settings.safeSetSetting('dpsMeter.detailsMonitor', chosen);
        return Promise.resolve(callBridge('listMonitors')).then((list) => {
          this.monitorList = Array.isArray(list) ? list : [];
          const index = rules.chosenMonitor(chosen, this.monitorList);
          if (index === null) {
            this.showDetailsMonitorHint(text('settings.detailsMonitor.missing', 'That display is not connected.'));
            callBridge('closeDetailsWindow');
            if (persist) this.app.settings.safeSetSetting('dpsMeter.detailsMonitor', 'off');
            this.app.settings.rebuildSettingsDropdowns();
            return;
          }
          this.app.settings.rebuildSettingsDropdowns();
          return Promise.resolve(callBridge('openDetailsWindow', index)).then(
            () => this.showDetailsMonitorHint(''),
            (error) => this.showDetailsMonitorHint(errorText(error))
          );
        });
      },
    };
    const made = Object.create(methods);
    made.app = ctx.app;
    return made;
  }

  view.panels.push({ name: 'meterOptions', create });
})();
