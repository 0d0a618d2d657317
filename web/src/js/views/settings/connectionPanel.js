// The Settings view's Connection and Advanced panels and the "Show the meter" switch, over the
// rules of settingsConnection.js.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const view = (ky.settingsView = ky.settingsView || { panels: [] });

  /**
   * Makes the section of the page application `ctx.app`, with its own state.
   * @param {{app: object, tools: object}} ctx the application and, as `tools`, the meter page's shared helpers
   * @returns {object} the section
   */
  function create(ctx) {
    const page = ctx.tools;
    const { text, readLocal: localValue, writeLocal: setLocalValue } = window.ky.lib;
    const { callBridge, askBridge, readCaptureStatus } = page;

    const NAME_SAVE_MS = 800;
    const WATCHDOG_VERSION_RETRY_MS = 300;
    const WATCHDOG_VERSION_TRIES = 20;
    const ADVANCED_CHOICES = ['trainSelectionMode', 'trainTimeLimitMs', 'trainAutoResetMs', 'historyLimit', 'allTargetsWindowMs', 'updateRateMs'];
    const LOGGING_SWITCHES = { debug: '.debugLoggingToggle', packets: '.saveRawPacketsToggle' };

    // The rules of these sections (settingsConnection.js); a page without them leaves the sections unwired.
    function connectionRules() {
      const rules = window.ky.settingsConnection;
      return rules && typeof rules.connectionLine === 'function' ? rules : null;
    }

    function settingsPart(selector) {
      return document.querySelector('.settingsPanel ' + selector);
    }

    function fieldFollows(field, value) {
      if (field && document.activeElement !== field && field.value !== value) field.value = value;
    }

    const methods = {
      // ---- the player's name and id, the adapter and the connection line ----

      setUpConnectionOptions() {
        const rules = connectionRules();
        if (!rules) return;
        // The meter keeps the name it has; the Settings window starts from the stored one.
        if (this.app.view === 'settings' && !this.app.userName) this.app.userName = (localValue('dpsMeter.userName') || '').trim();
        this.savedCharacterName = (this.app.settings.safeGetSetting('dpsMeter.userName') || '').trim();
        this.settingsDevices = [];
        this.wireCharacterFields(rules);
        this.wireDeviceOptions(rules);
        const mirrored = settingsPart('.mirroredCaptureToggle');
        if (mirrored) {
          mirrored.checked = this.app.settings.safeGetSetting('dpsMeter.mirroredCapture') === 'true';
          mirrored.addEventListener('change', () => this.app.settings.safeSetSetting('dpsMeter.mirroredCapture', mirrored.checked ? 'true' : 'false'));
        }
        const detectAgain = settingsPart('.resetDetectionBtn');
        if (detectAgain) {
          detectAgain.addEventListener('click', () => {
            callBridge('resetAutoDetection');
            this.app.refreshConnectionInfo({ skipSettingsRefresh: true });
          });
        }
        // A tip inside a switch's label explains the switch; it does not flip it.
        for (const tip of Array.from(document.querySelectorAll('.settingsPanel label .settingsTip'))) {
          tip.addEventListener('click', (event) => event.preventDefault());
        }
        const i18n = window.i18n;
        if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => this.app.refreshConnectionInfo({ skipSettingsRefresh: true }));
        if (this.app.view === 'settings') this.loadSettingsDevices();
      },

      wireCharacterFields(rules) {
        const nameField = settingsPart('.characterNameInput');
        const idField = settingsPart('.characterIdInput');
        if (nameField) {
          nameField.value = this.app.userName || (localValue('dpsMeter.userName') || '').trim();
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
        this.app.userName = save.name;
        setLocalValue('dpsMeter.userName', save.name);
        // A typed name is the player's own, even after the game has named the character.
        callBridge('setCharacterName', save.name, true);
        this.app.settings.safeSetSetting('dpsMeter.userName', save.name);
      },

      takeTypedCharacterId(typed) {
        const rules = connectionRules();
        if (!rules) return;
        const change = rules.idChange(typed);
        if (change.action === 'forget') {
          // The core keeps its own binding; the next status shows it again when it has one.
          this.app.localPlayerId = null;
          return;
        }
        this.app.localPlayerId = change.id;
        callBridge('bindLocalActorId', change.id, true);
        const name = typeof this.app.userName === 'string' ? this.app.userName.trim() : '';
        if (!name) return;
        callBridge('bindLocalNickname', change.id, name);
        callBridge('setCharacterName', name, false);
        setLocalValue('dpsMeter.userName', name);
      },

      wireDeviceOptions(rules) {
        const toggle = settingsPart('.autoDetectDeviceToggle');
        this.deviceAutoDetect = rules.autoDetectOn(this.app.settings.safeGetSetting('dpsMeter.autoDetectDevice'), this.app.settings.safeGetSetting('dpsMeter.manualDevice'));
        if (toggle) {
          toggle.checked = this.deviceAutoDetect;
          toggle.addEventListener('change', () => this.setDeviceAutoDetect(toggle.checked));
        }
        this.registerDeviceDropdown();
        this.showDeviceMenuState();
      },

      registerDeviceDropdown() {
        if (typeof this.app.settings.registerSettingsDropdown !== 'function') return;
        this.app.settings.registerSettingsDropdown({
          name: 'device',
          root: settingsPart('.settingsDropdown[data-dropdown="device"]'),
          options: () => (this.settingsDevices || []).map((name) => ({ value: name, label: name })),
          current: () => this.selectedSettingsDevice(),
          onSelect: (device) => {
            this.app.settings.safeSetSetting('dpsMeter.manualDevice', device);
            callBridge('setManualDevice', device);
            this.app.refreshConnectionInfo({ skipSettingsRefresh: true });
          },
        });
      },

      selectedSettingsDevice() {
        const rules = connectionRules();
        if (!rules) return '';
        const status = readCaptureStatus();
        const statusDevice = status && typeof status === 'object' ? status.device : '';
        return rules.selectedDevice(this.settingsDevices || [], !!this.deviceAutoDetect, statusDevice, this.app.settings.safeGetSetting('dpsMeter.manualDevice'));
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
          this.app.settings.safeSetSetting('dpsMeter.autoDetectDevice', 'true');
          this.app.settings.safeSetSetting('dpsMeter.manualDevice', '');
          callBridge('setManualDevice', '');
          this.app.refreshConnectionInfo({ skipSettingsRefresh: true });
          return;
        }
        this.app.settings.safeSetSetting('dpsMeter.autoDetectDevice', 'false');
        // Without a stored device the capture stays where it is.
        const manual = this.app.settings.safeGetSetting('dpsMeter.manualDevice');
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
          this.app.settings.rebuildSettingsDropdowns();
          this.app.refreshConnectionInfo({ skipSettingsRefresh: true });
        };
        draw(callBridge('getAvailableDevices'));
        askBridge('loadAvailableDevices').then(draw, () => {});
      },

      /** The status line, after each status poll while the view is active and once at start. */
      refreshSettingsStatus() {
        if (this.app.view !== 'settings') return;
        const title = callBridge('getAion2WindowTitle');
        this.app.gameRunning = typeof title === 'string' && title.trim() !== '';
        if (this.app.gameRunning) this.app.gameNamedPlayer = this.app.syncCharacterNameFromGame();
        this.app.refreshConnectionInfo({ skipSettingsRefresh: true });
      },

      // The Connection section's fields from the last capture status.
      drawConnectionLine(status) {
        const rules = connectionRules();
        const adapter = settingsPart('.lockedAdapter');
        const port = settingsPart('.lockedPort');
        if (!rules || !adapter || !port) return;
        const line = rules.connectionLine(status, { gameRunning: !!this.app.gameRunning, playerName: this.app.userName || '' }, {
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
          this.app.settings.syncSettingsDropdownSelection('device', line.device);
          const button = settingsPart('.settingsDropdown[data-dropdown="device"] .settingsDropdownBtn');
          if (button) button.textContent = line.device;
        }
        if (this.app.view === 'settings' && line.localPlayerId !== undefined) this.app.localPlayerId = line.localPlayerId;
        if (line.idField !== null) fieldFollows(settingsPart('.characterIdInput'), line.idField);
        if (line.nameField !== null) fieldFollows(settingsPart('.characterNameInput'), line.nameField);
        const panel = document.querySelector('.settingsPanel');
        if (panel && panel.classList.contains('isOpen')) this.app.settings.updateSettingsVersion();
      },

      // ---- Advanced ----

      setUpAdvancedOptions() {
        const rules = connectionRules();
        if (!rules) return;
        for (const name of ADVANCED_CHOICES) {
          if (typeof this.app.settings.registerSettingsDropdown !== 'function') break;
          this.app.settings.registerSettingsDropdown({
            name,
            root: settingsPart('.settingsDropdown[data-dropdown="' + name + '"]'),
            options: () => rules.advancedChoices(name, text, rules.thousands),
            current: () => this.app.settings.settingSelection(name),
            onSelect: (value) => this.chooseAdvancedSetting(name, value),
          });
        }
        this.setUpRunAsAdmin(rules);
        this.setUpLoggingSwitches(rules);
        this.setUpWatchdogSwitch(rules);
        const reset = settingsPart('.resetAllSettingsBtn');
        if (reset) reset.addEventListener('click', () => this.app.settings.resetAllSettings());
      },

      chooseAdvancedSetting(name, value) {
        if (!this.app.settings.settingSelections) this.app.settings.settingSelections = Object.create(null);
        this.app.settings.settingSelections[name] = value;
        this.app.settings.safeSetSetting(window.ky.settingKeys.keyOf(name), value);
        // The bars glide for the new rate; the train selection is read where it is used.
        if (name === 'updateRateMs') this.app.applyAppearance();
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
        input.checked = this.app.settings.safeGetSetting('dpsMeter.runAsAdmin') === 'true';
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
        const packetsOn = this.app.settings.safeGetSetting('dpsMeter.saveRawPackets') === 'true';
        let debugOn = this.app.settings.safeGetSetting('dpsMeter.debugLoggingEnabled') === 'true';
        // Only the Settings window mends the stored pair, once.
        if (this.app.view === 'settings' && rules.debugNeededAtStart(this.app.settings.safeGetSetting('dpsMeter.saveRawPackets'), this.app.settings.safeGetSetting('dpsMeter.debugLoggingEnabled'))) {
          debugOn = true;
          this.app.settings.safeSetSetting('dpsMeter.debugLoggingEnabled', 'true');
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
        this.app.settings.safeSetSetting('dpsMeter.debugLoggingEnabled', on ? 'true' : 'false');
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
        this.app.settings.safeSetSetting('dpsMeter.saveRawPackets', on ? 'true' : 'false');
        const asked = askBridge('setSaveRawPackets', !!on);
        this.setDebugLogging(on);
        this.syncLoggingLock();
        asked.catch((error) => {
          if (packets) packets.checked = !on;
          this.app.settings.safeSetSetting('dpsMeter.saveRawPackets', on ? 'false' : 'true');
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
        input.checked = rules.watchdogOn(this.app.settings.safeGetSetting('dpsMeter.watchdogEnabled'), version());
        let touched = false;
        input.addEventListener('change', () => {
          touched = true;
          this.app.settings.safeSetSetting('dpsMeter.watchdogEnabled', input.checked ? 'true' : 'false');
        });
        // Unset, the switch depends on the version, which can come after the set-up.
        let tries = 0;
        const retry = () => {
          if (touched || this.app.settings.safeGetSetting('dpsMeter.watchdogEnabled') !== null) return;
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
        if (!input || this.app.view !== 'settings') return;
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
        return this.app.keybinds.applyRemoteKeybind(key, value) === true;
      },

      readDeviceAutoDetect() {
        const rules = connectionRules();
        if (!rules) return;
        this.deviceAutoDetect = rules.autoDetectOn(this.app.settings.safeGetSetting('dpsMeter.autoDetectDevice'), this.app.settings.safeGetSetting('dpsMeter.manualDevice'));
        const toggle = settingsPart('.autoDetectDeviceToggle');
        if (toggle) toggle.checked = this.deviceAutoDetect;
        this.showDeviceMenuState();
        this.app.settings.syncSettingsDropdownSelection('device', this.selectedSettingsDevice());
      },

      /** The form's Connection and Advanced switches read again from the store (nothing is sent). */
      refillConnectionOptions() {
        const packets = settingsPart(LOGGING_SWITCHES.packets);
        const debug = settingsPart(LOGGING_SWITCHES.debug);
        if (packets) packets.checked = this.app.settings.safeGetSetting('dpsMeter.saveRawPackets') === 'true';
        if (debug) debug.checked = this.app.settings.safeGetSetting('dpsMeter.debugLoggingEnabled') === 'true';
        this.syncLoggingLock();
        this.readDeviceAutoDetect();
        this.loadSettingsDevices();
      },
    };
    const made = Object.create(methods);
    made.app = ctx.app;
    return made;
  }

  view.panels.push({ name: 'connection', create });
})();
