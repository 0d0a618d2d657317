// The page bridge's hub: the events the page application hears of, by a fixed table of names,
// and the core's commands called by name. A name outside the table is a fault of our own code,
// so it throws where it is written instead of going nowhere. Each event's payload is read once,
// as the core sends it, before any handler sees it; a handler that throws is reported once and
// the others still run.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, isSafeKey } = ky.lib;

  /** A payload the event's reader refuses: no handler hears of it. */
  const REFUSED = Object.freeze({ refused: true });

  const any = (payload) => payload;
  const nothing = () => undefined;
  const flag = (payload) => payload === true;

  // {key, value} of a stored setting, both texts, the key one that is safe to keep.
  function settingChange(payload) {
    if (!isPlainObject(payload) || !isSafeKey(payload.key) || typeof payload.value !== 'string') return REFUSED;
    return { key: payload.key, value: payload.value };
  }

  /**
   * The events and how each one's payload is read. The first group comes from the core; the
   * second is the bridge's own news for the page application.
   */
  const EVENTS = Object.freeze({
    'dps-update': (payload) => (isPlainObject(payload) ? payload : REFUSED),
    'odyle-energy': any,
    'flight-power': any,
    'ping-jitter': any,
    'ping-update': any,
    'layout-editing': flag,
    'plugin-updates': any,
    'setting-changed': settingChange,
    'settings-shown': nothing,
    'hotkey-status': (payload) => (isPlainObject(payload) ? payload : {}),
    'overlay-lock-changed': flag,
    'npcap-missing': nothing,
    'combat-reset': nothing,
    'force-resize': nothing,
    // A setting changed in another window, now in the bridge's cache: {key, value}.
    'remote-setting': any,
    // The Settings window was hidden; `settings-idle` follows when it had been in use.
    'settings-hidden': nothing,
    'settings-idle': nothing,
    // The capture status and the game's window title were read again for the Settings view.
    'status-read': nothing,
    // The game's window title was read again (getAion2WindowTitle answers it), in every view.
    'title-read': nothing,
    // The folder screenshots go to by default, once the core has told it.
    'screenshot-folder': any,
    // A press on the meter that the bridge took for a window drag; a double click while the
    // layout is being edited.
    'meter-pressed': nothing,
    'layout-double-click': nothing,
  });

  function known(name) {
    return typeof name === 'string' && Object.prototype.hasOwnProperty.call(EVENTS, name);
  }

  function unknownEvent(name) {
    return new Error('unknown bridge event "' + String(name) + '"');
  }

  /**
   * Reads a payload as its event takes it.
   * @param {string} name
   * @param {*} payload
   * @returns {*} the payload as handlers get it, or REFUSED
   */
  function readPayload(name, payload) {
    if (!known(name)) throw unknownEvent(name);
    return EVENTS[name](payload);
  }

  /**
   * @param {function(string, *): void} report told of a handler's first failure (its event and
   *   the error)
   * @returns {{on: function(string, function(*): void): function(): void,
   *   emit: function(string, *=): void}} on() subscribes and answers the unsubscribe; emit() hands
   *   an already read payload to the event's handlers in the order they subscribed
   */
  function createEventHub(report) {
    const handlers = new Map();

    function on(name, handler) {
      if (!known(name)) throw unknownEvent(name);
      if (typeof handler !== 'function') throw new Error('the handler of bridge event "' + name + '" is no function');
      const entry = { handler, reported: false };
      if (!handlers.has(name)) handlers.set(name, []);
      handlers.get(name).push(entry);
      return () => {
        const list = handlers.get(name);
        const at = list.indexOf(entry);
        if (at >= 0) list.splice(at, 1);
      };
    }

    function emit(name, payload) {
      if (!known(name)) throw unknownEvent(name);
      if (payload === REFUSED) return;
      for (const entry of (handlers.get(name) || []).slice()) {
        try {
          entry.handler(payload);
        } catch (error) {
          if (entry.reported) continue;
          entry.reported = true;
          report(name, error);
        }
      }
    }

    return { on, emit };
  }

  /**
   * The core's commands by name over an object of operations (the bridge).
   * @param {function(): object} operations answers the object
   * @returns {function(string): function(...*): *} commandOf(name): the operation, called on its
   *   object; a name the object does not own as a function throws
   */
  function commandLookup(operations) {
    return function commandOf(name) {
      const target = operations();
      if (!isSafeKey(name) || !Object.prototype.hasOwnProperty.call(target, name) || typeof target[name] !== 'function') {
        throw new Error('unknown bridge command "' + String(name) + '"');
      }
      return (...args) => target[name](...args);
    };
  }

  ky.bridgeHub = Object.freeze({ EVENTS, REFUSED, readPayload, createEventHub, commandLookup });
})();
