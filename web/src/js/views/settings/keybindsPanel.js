// The Settings view's Keybinds panel, over the rules of keybinds.js.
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
    const { text } = window.ky.lib;
    const { bridge, callBridge, askBridge } = page;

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
      const rules = window.ky.keybinds;
      return rules && typeof rules.captureStep === 'function' ? rules : null;
    }

    function keybindSection() {
      return document.querySelector('.settingsSection[data-section="keybinds"]');
    }

    const methods = {
      setUpKeybinds() {
        const rules = keybindRules();
        const section = keybindSection();
        if (!rules || !section) return;
        this.keyCapture = null;
        this.hotkeyStatus = {};
        this.pluginKeys = [];
        const useKeys = section.querySelector('.globalHotkeysToggle');
        if (useKeys) {
          this.showKeybindsOn(rules.keybindsOn(this.app.settings.safeGetSetting('dpsMeter.globalHotkeys')));
          useKeys.addEventListener('change', () => {
            this.showKeybindsOn(useKeys.checked);
            this.app.settings.safeSetSetting('dpsMeter.globalHotkeys', useKeys.checked ? 'true' : 'false');
          });
        }
        const hidePins = section.querySelector('.pluginWindowsHidePinsToggle');
        if (hidePins) {
          hidePins.checked = this.app.settings.safeGetSetting('dpsMeter.pluginWindowsHidePins') === 'true';
          hidePins.addEventListener('change', () => this.app.settings.safeSetSetting('dpsMeter.pluginWindowsHidePins', hidePins.checked ? 'true' : 'false'));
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
        if (this.app.view !== 'settings') return;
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
        this.showKeybindsOn(rules.keybindsOn(this.app.settings.safeGetSetting('dpsMeter.globalHotkeys')));
        this.refreshKeybindLabels();
      },
    };
    const made = Object.create(methods);
    made.app = ctx.app;
    return made;
  }

  view.panels.push({ name: 'keybinds', create });
})();
