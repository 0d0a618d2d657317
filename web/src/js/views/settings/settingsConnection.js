// The rules of the Connection and Advanced options: the connection line, the network adapter, running as administrator and the logging switches, as functions of values (the DOM half is in connectionPanel.js).
(function () {
  'use strict';

  const { isPlainObject } = window.ky.lib;

  const LOOPBACK_ADDRESSES = ['127.0.0.1', '::1'];

  function filledText(value) {
    return typeof value === 'string' && value.trim() !== '' ? value : '';
  }

  /**
   * What the connection line shows for the last capture status.
   * @param {*} status the parsed reply of get_capture_status; null or not an object: none yet
   * @param {{gameRunning: boolean, playerName: string}} facts whether the game's window is seen, and the page's player name
   * @param {{loopback: string, detecting: string, auto: string}} texts the labels of a loopback adapter, of a port still being found and of no port while the game is closed
   * @returns {{adapter: string, port: string, portError: boolean, detectingPort: (boolean|null),
   *   device: string, idField: (string|null), localPlayerId: (number|null|undefined), nameField: (string|null)}}
   *   detectingPort null, idField null, nameField null and localPlayerId undefined: that part stays as it is
   */
  function connectionLine(status, facts, texts) {
    const f = isPlainObject(facts) ? facts : {};
    const running = f.gameRunning === true;
    if (!isPlainObject(status)) {
      return { adapter: '-', port: '-', portError: false, detectingPort: running, device: '', idField: '', localPlayerId: undefined, nameField: null };
    }
    const error = filledText(status.pcapError);
    if (error) {
      return { adapter: '', port: error, portError: true, detectingPort: null, device: '', idField: null, localPlayerId: undefined, nameField: null };
    }
    const device = filledText(status.device);
    const address = filledText(status.ip);
    let adapter = '-';
    if (device) adapter = device;
    else if (LOOPBACK_ADDRESSES.indexOf(address.trim()) >= 0) adapter = texts.loopback;
    else if (address) adapter = address;
    // A port counts only as a whole number above 0; null means none is locked yet.
    const hasPort = Number.isInteger(status.port) && status.port > 0;
    let port = texts.auto;
    if (hasPort) port = String(status.port);
    else if (running) port = texts.detecting;
    const id = typeof status.localPlayerId === 'number' && Number.isFinite(status.localPlayerId) && status.localPlayerId > 0 ? Math.trunc(status.localPlayerId) : null;
    const playerName = typeof f.playerName === 'string' ? f.playerName : '';
    const statusName = typeof status.characterName === 'string' ? status.characterName : '';
    return {
      adapter,
      port,
      portError: false,
      detectingPort: running && !hasPort,
      device,
      idField: id === null ? '' : String(id),
      localPlayerId: id,
      nameField: playerName || statusName,
    };
  }

  /**
   * Whether Auto-detect is on: "true" and "false" say so; with neither stored, on unless a manual device is stored.
   * @param {*} stored the text of dpsMeter.autoDetectDevice
   * @param {*} manualDevice the text of dpsMeter.manualDevice
   * @returns {boolean}
   */
  function autoDetectOn(stored, manualDevice) {
    if (stored === 'true') return true;
    if (stored === 'false') return false;
    return !filledText(manualDevice);
  }

  /**
   * The device names of get_available_devices (the bridge's JSON text or a list); anything else is none.
   * @param {*} reply
   * @returns {string[]}
   */
  function deviceNames(reply) {
    let list = reply;
    if (typeof reply === 'string') {
      try {
        list = JSON.parse(reply);
      } catch (error) {
        return [];
      }
    }
    if (!Array.isArray(list)) return [];
    return list.filter((name) => typeof name === 'string' && name !== '');
  }

  /**
   * The device the menu marks: with Auto-detect on the capture's device, else the manual one, else the first;
   * with it off the manual one, else the capture's, else the first.
   * @param {string[]} names the listed devices
   * @param {boolean} autoDetect
   * @param {*} statusDevice the capture status's device
   * @param {*} manualDevice the stored dpsMeter.manualDevice
   * @returns {string} "" when the list is empty
   */
  function selectedDevice(names, autoDetect, statusDevice, manualDevice) {
    const list = Array.isArray(names) ? names : [];
    if (list.length === 0) return '';
    const fromStatus = filledText(statusDevice);
    const manual = filledText(manualDevice);
    const order = autoDetect ? [fromStatus, manual] : [manual, fromStatus];
    for (const name of order) {
      if (name) return name;
    }
    return list[0];
  }

  /**
   * How the debug switch stands beside packet logging: ticked and locked while packet logging is on.
   * @param {boolean} packetLogging
   * @param {boolean} debugLogging
   * @returns {{debugChecked: boolean, locked: boolean}}
   */
  function loggingLock(packetLogging, debugLogging) {
    return packetLogging ? { debugChecked: true, locked: true } : { debugChecked: !!debugLogging, locked: false };
  }

  /**
   * Whether the stored logging switches must turn debug logging on at set-up: packet logs need the debug log.
   * @param {*} packetStored dpsMeter.saveRawPackets
   * @param {*} debugStored dpsMeter.debugLoggingEnabled
   * @returns {boolean}
   */
  function debugNeededAtStart(packetStored, debugStored) {
    return packetStored === 'true' && debugStored !== 'true';
  }

  /**
   * The freeze watchdog switch: on for "true"; unset, on for a test build (a version holding "-").
   * @param {*} stored dpsMeter.watchdogEnabled
   * @param {*} version the program's version text
   * @returns {boolean}
   */
  function watchdogOn(stored, version) {
    if (typeof stored === 'string') return stored === 'true';
    return typeof version === 'string' && version.indexOf('-') >= 0;
  }

  /**
   * The run-as-administrator row's platform: Windows when the user agent names it, else this desktop's form
   * (the system asks for a password once and the meter restarts with the capture right).
   * @param {*} userAgent navigator.userAgent
   * @returns {'windows'|'linux'}
   */
  function adminRowForm(userAgent) {
    return typeof userAgent === 'string' && /windows/i.test(userAgent) ? 'windows' : 'linux';
  }

  /**
   * Where the run-as-administrator switch ends once the core answered.
   * @param {boolean} asked the state the user switched to
   * @param {{ok: boolean, reply?: *}} outcome ok false: the command failed
   * @returns {boolean} the switch's state
   */
  function adminSwitchAfter(asked, outcome) {
    const o = isPlainObject(outcome) ? outcome : { ok: false };
    if (!o.ok) return !asked;
    // Turning it on with the reply false: the system's prompt was refused.
    if (asked && o.reply === false) return false;
    return asked;
  }

  /**
   * The id field keeps digits only.
   * @param {*} typed
   * @returns {string}
   */
  function idDigits(typed) {
    return typeof typed === 'string' ? typed.replace(/[^0-9]/g, '') : '';
  }

  /**
   * What a change of the id field does.
   * @param {*} typed the field's text
   * @returns {{action: 'forget'}|{action: 'bind', id: number}}
   */
  function idChange(typed) {
    const digits = idDigits(typed);
    const id = digits ? Number(digits) : 0;
    if (!(Number.isSafeInteger(id) && id > 0)) return { action: 'forget' };
    return { action: 'bind', id };
  }

  /**
   * Whether a typed name is saved: trimmed, and only when it differs from the last name this page saved.
   * @param {*} typed the field's text
   * @param {*} lastSaved the last saved name (trimmed)
   * @returns {{save: boolean, name: string}}
   */
  function nameSave(typed, lastSaved) {
    const name = typeof typed === 'string' ? typed.trim() : '';
    const last = typeof lastSaved === 'string' ? lastSaved.trim() : '';
    return { save: name !== last, name };
  }

  /**
   * The choices of the Advanced drop-downs: value and label, in menu order.
   * @param {string} name trainSelectionMode, trainTimeLimitMs, trainAutoResetMs, historyLimit, allTargetsWindowMs or updateRateMs
   * @param {function(string, string, object=): string} text the page's texts by key, with English fallback
   * @param {function(number): string} count a whole number with the page's thousands separator
   * @returns {{value: string, label: string}[]} empty for an unknown name
   */
  function advancedChoices(name, text, count) {
    const times = [
      ['30000', 'settings.choices.seconds30', '30 seconds'],
      ['60000', 'settings.choices.minute1', '1 minute'],
      ['120000', 'settings.choices.minutes2', '2 minutes'],
      ['180000', 'settings.choices.minutes3', '3 minutes'],
      ['300000', 'settings.choices.minutes5', '5 minutes'],
    ];
    const rows = (list) => list.map(([value, key, english]) => ({ value, label: text(key, english) }));
    switch (name) {
      case 'trainSelectionMode':
        return rows([
          ['all', 'settings.trainingMode.options.all', 'All'],
          ['highestDamage', 'settings.trainingMode.options.highestDamage', 'Highest Damage'],
        ]);
      case 'trainTimeLimitMs':
        return rows([['0', 'settings.choices.noLimit', 'No limit']].concat(times));
      case 'trainAutoResetMs':
        return [{ value: '0', label: text('settings.choices.off', 'Off') }]
          .concat([10, 20, 30].map((n) => ({ value: String(n * 1000), label: text('target.timedSeconds', '{n}sec', { n }) })))
          .concat([{ value: '60000', label: text('target.timedMinutes', '{n}min', { n: 1 }) }]);
      case 'historyLimit':
        return ['500', '1000', '2000', '5000'].map((value) => ({ value, label: count(Number(value)) }))
          .concat([{ value: 'unlimited', label: text('settings.choices.noLimit', 'No limit') }]);
      case 'allTargetsWindowMs':
        return rows(times);
      case 'updateRateMs':
        return rows([
          ['100', 'settings.updateRate.options.100', '0.1 s'],
          ['200', 'settings.updateRate.options.200', '0.2 s (default)'],
          ['250', 'settings.updateRate.options.250', '0.25 s'],
          ['500', 'settings.updateRate.options.500', '0.5 s'],
        ]);
      default:
        return [];
    }
  }

  // Counts group as the rest of the page's figures do: the en-US form ("1,000").
  const COUNT_FORM = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

  /**
   * A whole number with the page's thousands separator.
   * @param {number} value
   * @returns {string} "1,000" for 1000
   */
  function thousands(value) {
    return COUNT_FORM.format(value);
  }

  const api = {
    connectionLine,
    autoDetectOn,
    deviceNames,
    selectedDevice,
    loggingLock,
    debugNeededAtStart,
    watchdogOn,
    adminRowForm,
    adminSwitchAfter,
    idDigits,
    idChange,
    nameSave,
    advancedChoices,
    thousands,
  };

  if (typeof window !== 'undefined') (window.ky = window.ky || {}).settingsConnection = api;
})();
