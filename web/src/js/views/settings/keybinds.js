// The rules of the Keybinds section: key texts, key capture and the reasons a key shows, as functions of values (the DOM half is in keybindsPanel.js).
(function () {
  'use strict';

  const { isPlainObject } = window.ky.lib;

  // Modifier bits as the bridge's key setters take them.
  const ALT = 0x01;
  const CTRL = 0x02;
  const SHIFT = 0x04;
  const WIN = 0x08;
  const MODIFIER_NAMES = [[CTRL, 'Ctrl'], [ALT, 'Alt'], [SHIFT, 'Shift'], [WIN, 'Win']];
  // A key of its own that only modifies: Shift, Ctrl, Alt, either Win key, the menu key and the platform's meta key.
  const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'ContextMenu']);
  const MODIFIER_CODES = new Set([16, 17, 18, 91, 92, 93, 224, 225]);
  // Numpad digits and operators by their place on the keyboard, whatever NumLock says: without NumLock
  // the engine reports the cursor key the digit doubles as.
  const NUMPAD_CODES = {
    Numpad0: 0x60, Numpad1: 0x61, Numpad2: 0x62, Numpad3: 0x63, Numpad4: 0x64,
    Numpad5: 0x65, Numpad6: 0x66, Numpad7: 0x67, Numpad8: 0x68, Numpad9: 0x69,
    NumpadMultiply: 0x6a, NumpadAdd: 0x6b, NumpadSubtract: 0x6d, NumpadDecimal: 0x6e, NumpadDivide: 0x6f,
  };

  /** The meter's own keys in the section's order: action name, setting key, default text. */
  const METER_KEYS = Object.freeze([
    Object.freeze({ name: 'reload', setting: 'dpsMeter.hotkey', fallback: 'Ctrl+Alt+R' }),
    Object.freeze({ name: 'toggle', setting: 'dpsMeter.toggleWindowHotkey', fallback: 'Ctrl+Alt+Up' }),
    Object.freeze({ name: 'lock', setting: 'dpsMeter.lockHotkey', fallback: 'Ctrl+Alt+L' }),
    Object.freeze({ name: 'plugins', setting: 'dpsMeter.pluginWindowsHotkey', fallback: '' }),
    Object.freeze({ name: 'layout', setting: 'dpsMeter.layoutHotkey', fallback: '' }),
  ]);

  /**
   * The held modifiers of a key press as the bridge's bits.
   * @param {{ctrlKey?: boolean, altKey?: boolean, shiftKey?: boolean, metaKey?: boolean}} press
   * @returns {number}
   */
  function modifierBits(press) {
    const p = isPlainObject(press) ? press : {};
    return (p.altKey ? ALT : 0) | (p.ctrlKey ? CTRL : 0) | (p.shiftKey ? SHIFT : 0) | (p.metaKey ? WIN : 0);
  }

  function heldNames(bits) {
    return MODIFIER_NAMES.filter(([bit]) => bits & bit).map(([, name]) => name);
  }

  /**
   * The virtual-key code of a press: the engine's keyCode, with the numpad keys read by their place.
   * @param {{keyCode?: number, code?: string}} press
   * @returns {number} 0 when there is none
   */
  function virtualKey(press) {
    const p = isPlainObject(press) ? press : {};
    if (typeof p.code === 'string' && Object.prototype.hasOwnProperty.call(NUMPAD_CODES, p.code)) return NUMPAD_CODES[p.code];
    return typeof p.keyCode === 'number' && Number.isInteger(p.keyCode) ? p.keyCode : 0;
  }

  /**
   * One key press while a row captures.
   * @param {{key?: string, code?: string, keyCode?: number, ctrlKey?: boolean, altKey?: boolean, shiftKey?: boolean, metaKey?: boolean}} press
   * @param {function(number, number): (string|null)} labelOf the bridge's key text for (modifier bits, key code), null when the key has no name
   * @returns {{step: 'cancel'}|{step: 'held', text: (string|null)}|{step: 'tooMany'}|{step: 'unsupported'}|{step: 'save', mods: number, vk: number, text: string}}
   *   held: the modifiers so far ("Ctrl+Alt+...", null for none); the capture goes on but for cancel and save
   */
  function captureStep(press, labelOf) {
    const p = isPlainObject(press) ? press : {};
    const vk = virtualKey(p);
    if (p.key === 'Escape' || vk === 0x1b) return { step: 'cancel' };
    const mods = modifierBits(p);
    if (MODIFIER_KEYS.has(p.key) || MODIFIER_CODES.has(vk)) {
      const names = heldNames(mods);
      return { step: 'held', text: names.length ? names.join('+') + '+...' : null };
    }
    if (heldNames(mods).length > 2) return { step: 'tooMany' };
    const text = typeof labelOf === 'function' ? labelOf(mods, vk) : null;
    if (typeof text !== 'string' || !text) return { step: 'unsupported' };
    return { step: 'save', mods, vk, text };
  }

  /**
   * The meter rows' labels from their stored texts.
   * @param {Object<string, *>} stored the current text by action name (reload, toggle, lock, plugins, layout)
   * @returns {{name: string, text: string, unset: boolean}[]} text "" with unset true: the row shows "Not set"
   */
  function meterKeyLabels(stored) {
    const s = isPlainObject(stored) ? stored : {};
    return METER_KEYS.map((row) => {
      const value = typeof s[row.name] === 'string' ? s[row.name].trim() : '';
      const text = value || row.fallback;
      return { name: row.name, text, unset: text === '' };
    });
  }

  /**
   * The plugin key rows of plugin_hotkeys; malformed entries are left out.
   * @param {*} reply
   * @returns {{plugin: string, pluginName: string, id: string, label: string, key: string, status: string}[]}
   */
  function pluginKeyRows(reply) {
    if (!Array.isArray(reply)) return [];
    const rows = [];
    for (const entry of reply) {
      if (!isPlainObject(entry) || typeof entry.plugin !== 'string' || typeof entry.id !== 'string' || !entry.plugin || !entry.id) continue;
      const label = typeof entry.label === 'string' ? entry.label : entry.id;
      rows.push({
        plugin: entry.plugin,
        pluginName: typeof entry.pluginName === 'string' && entry.pluginName ? entry.pluginName : entry.plugin,
        id: entry.id,
        label,
        key: typeof entry.key === 'string' ? entry.key.trim() : '',
        status: 'plugin:' + entry.plugin + ':' + entry.id,
      });
    }
    return rows;
  }

  /**
   * The reason each key row shows, from the core's key status.
   * @param {{status: string, text: string, unset: boolean, displayed?: boolean, plugin?: boolean}[]} rows the meter rows in the
   *   section's order, then the plugin rows in list order; status is the row's name in the key status
   * @param {*} keyStatus the core's status (an object of texts; anything else is empty)
   * @returns {{status: string, reason: ('shared'|'taken'|'unset'|'assigned'|null), framed: boolean, unset: boolean, assigned: string}[]}
   *   one entry per row; rows that are hidden or have no key get no reason
   */
  function keyReasons(rows, keyStatus) {
    const status = isPlainObject(keyStatus) ? keyStatus : {};
    const list = Array.isArray(rows) ? rows : [];
    const norm = (value) => (typeof value === 'string' ? value.trim().toLowerCase() : '');
    const considered = list.filter((row) => isPlainObject(row) && row.displayed !== false && !row.unset && norm(row.text) !== '');
    const meterTexts = considered.filter((row) => !row.plugin);
    const statusText = (name) => (Object.prototype.hasOwnProperty.call(status, name) && typeof status[name] === 'string' ? status[name] : '');
    return list.map((row) => {
      if (considered.indexOf(row) < 0) return { status: isPlainObject(row) ? row.status : '', reason: null, framed: false, unset: false, assigned: '' };
      const text = norm(row.text);
      let shared;
      if (!row.plugin) {
        shared = meterTexts.some((other) => other !== row && norm(other.text) === text);
      } else {
        // The meter's own keys win a shared key, then the plugin listed first.
        const earlier = considered.slice(0, considered.indexOf(row));
        shared = earlier.some((other) => norm(other.text) === text);
      }
      const own = statusText(row.status);
      const taken = own === 'taken';
      const unset = !shared && own === 'unset';
      const assigned = statusText(row.status + '.assigned');
      const squash = (value) => value.toLowerCase().replace(/\s+/g, '');
      const otherKey = !shared && !taken && assigned !== '' && squash(assigned) !== squash(row.text);
      let reason = null;
      if (shared) reason = 'shared';
      else if (taken) reason = 'taken';
      else if (unset) reason = 'unset';
      else if (otherKey) reason = 'assigned';
      return { status: row.status, reason, framed: shared || taken, unset, assigned: otherKey ? assigned : '' };
    });
  }

  /**
   * Whether "Desktop shortcuts" shows: only where the desktop assigns keys (some status "unset" or an assigned key).
   * @param {*} keyStatus
   * @returns {boolean}
   */
  function desktopShortcutsShown(keyStatus) {
    if (!isPlainObject(keyStatus)) return false;
    return Object.keys(keyStatus).some((name) => {
      const value = keyStatus[name];
      if (typeof value !== 'string') return false;
      return name.endsWith('.assigned') ? value !== '' : value === 'unset';
    });
  }

  /**
   * "Use keybinds" is on unless "false" is stored.
   * @param {*} stored dpsMeter.globalHotkeys
   * @returns {boolean}
   */
  function keybindsOn(stored) {
    return stored !== 'false';
  }

  const api = {
    METER_KEYS,
    modifierBits,
    virtualKey,
    captureStep,
    meterKeyLabels,
    pluginKeyRows,
    keyReasons,
    desktopShortcutsShown,
    keybindsOn,
  };

  if (typeof window !== 'undefined') (window.ky = window.ky || {}).keybinds = api;
})();
