// The page library's stored values: the page's own values in local storage, the settings store
// as the bridge caches it, and a stored JSON object read safely. A store that throws or refuses
// reads as empty and keeps nothing; the caller's value then lasts for this page run only.
// Needs values.js.
(function () {
  'use strict';

  const lib = window.ky.lib;
  const { isPlainObject, isSafeKey } = lib;

  /**
   * @param {string} key
   * @returns {?string} the page's stored text, or null when there is none or the store fails
   */
  function readLocal(key) {
    try {
      const value = window.localStorage ? window.localStorage.getItem(key) : null;
      return typeof value === 'string' ? value : null;
    } catch (error) {
      return null;
    }
  }

  /**
   * Keeps a value in local storage as text.
   * @param {string} key
   * @param {*} value
   * @returns {boolean} true when the store took it
   */
  function writeLocal(key, value) {
    try {
      if (!window.localStorage) return false;
      window.localStorage.setItem(key, String(value));
      return true;
    } catch (error) {
      return false;
    }
  }

  /**
   * A stored setting's text: the bridge's cache of the settings store, else local storage.
   * @param {string} key
   * @returns {?string}
   */
  function storedSetting(key) {
    const bridge = window.hostBridge;
    if (!bridge || typeof bridge.getSetting !== 'function') return readLocal(key);
    try {
      const value = bridge.getSetting(key);
      return typeof value === 'string' ? value : null;
    } catch (error) {
      return null;
    }
  }

  /**
   * A stored JSON object as a map without the unsafe keys; anything else reads as empty.
   * @param {*} stored the stored text
   * @returns {Map<string, *>}
   */
  function readStoredObject(stored) {
    const out = new Map();
    if (typeof stored !== 'string' || stored === '') return out;
    let parsed;
    try {
      parsed = JSON.parse(stored);
    } catch (error) {
      return out;
    }
    if (!isPlainObject(parsed)) return out;
    for (const key of Object.keys(parsed)) if (isSafeKey(key)) out.set(key, parsed[key]);
    return out;
  }

  /**
   * @param {Map<string, *>} map
   * @returns {string} the map as the JSON object readStoredObject reads back
   */
  function writeStoredObject(map) {
    const out = {};
    for (const [key, value] of map) if (isSafeKey(key)) out[key] = value;
    return JSON.stringify(out);
  }

  Object.assign(lib, { readLocal, writeLocal, storedSetting, readStoredObject, writeStoredObject });
})();
