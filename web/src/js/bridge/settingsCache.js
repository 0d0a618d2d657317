// The page bridge's settings cache: the settings store's texts, read from the core once and kept
// here so that a page reads a setting without waiting, with a copy in local storage for a page
// started before the core answers. A change made on this page goes to the core; a change made in
// another window is kept and handed to the page application without being written back.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { UNSAFE_KEYS, readLocal, writeLocal } = ky.lib;
  const { isPlainObject } = ky.bridgeValues;
  const { keyOf } = ky.settingKeys;

  // The screenshot folder is the core's to write (its folder dialog). A folder this page kept
  // itself before the core kept one is handed over once; the core takes it only while it has
  // none, so no page names a folder later.
  const SCREENSHOT_FOLDER_KEY = keyOf('detailsScreenshotFolder');
  const LANGUAGE_KEY = keyOf('language');

  // Local storage: a full quota or a store that throws leaves the cache working.
  const storage = {
    get: readLocal,
    set: writeLocal,
    remove(key) {
      try {
        window.localStorage.removeItem(key);
      } catch (error) {
        // A store that refuses: the cache and the core still have it.
      }
    },
    clear() {
      try {
        window.localStorage.clear();
      } catch (error) {
        // As above.
      }
    },
  };

  /**
   * The settings cache of one page.
   * @param {{invoke: function(string, object=): Promise, fire: function(string, object=): void,
   *   emit: function(string, *=): void}} bridge the core's command calls and the bridge's event
   *   hub (remote-setting)
   * @returns {object} readSettings, settingsReady, getSetting, setSetting, clearAllSettings and
   *   onSettingChanged (the core's setting-changed event, read by the hub)
   */
  function create(bridge) {
    const { invoke, fire, emit } = bridge;

    const settings = new Map();
    const changedAt = new Map();
    let revision = 0;
    let readNumber = 0;
    let newestRead = Promise.resolve();
    let applyingRemote = false;
    let folderOffered = false;

    function cacheSetting(key, text) {
      revision += 1;
      changedAt.set(key, revision);
      settings.set(key, text);
      storage.set(key, text);
    }

    // After the first read: the core has no folder yet, so this page's own copy (or none) goes to it.
    function offerScreenshotFolder(reply) {
      if (folderOffered) return;
      folderOffered = true;
      if (typeof reply[SCREENSHOT_FOLDER_KEY] === 'string') return;
      const kept = storage.get(SCREENSHOT_FOLDER_KEY);
      invoke('adopt_screenshot_folder', { folder: typeof kept === 'string' ? kept : '' }).then((folder) => {
        // The core's answer is what it keeps; its setting-changed tells every window too.
        if (typeof folder === 'string') cacheSetting(SCREENSHOT_FOLDER_KEY, folder);
        else storage.remove(SCREENSHOT_FOLDER_KEY);
      }, () => {});
    }

    function readSettings() {
      readNumber += 1;
      const mine = readNumber;
      const since = revision;
      newestRead = invoke('get_settings').then((reply) => {
        if (mine !== readNumber || !isPlainObject(reply)) return;
        offerScreenshotFolder(reply);
        const merged = new Map();
        for (const key of Object.keys(reply)) {
          if (!UNSAFE_KEYS.has(key) && typeof reply[key] === 'string') merged.set(key, reply[key]);
        }
        for (const [key, at] of changedAt) {
          if (at > since && settings.has(key)) merged.set(key, settings.get(key));
        }
        for (const key of settings.keys()) {
          if (!merged.has(key)) storage.remove(key);
        }
        settings.clear();
        for (const [key, value] of merged) {
          settings.set(key, value);
          storage.set(key, value);
        }
      }, () => {});
      return newestRead;
    }

    async function settingsReady() {
      let awaited;
      do {
        awaited = newestRead;
        await awaited;
      } while (awaited !== newestRead);
    }

    function getSetting(key) {
      const name = String(key);
      if (settings.has(name)) return settings.get(name);
      return storage.get(name);
    }

    function setSetting(key, value) {
      const name = String(key);
      const text = String(value);
      cacheSetting(name, text);
      // A change from another window is applied here without being written back.
      if (applyingRemote) return;
      fire('update_settings', { key: name, value: text });
      if (name === LANGUAGE_KEY) fire('set_language', { language: text });
    }

    function clearAllSettings() {
      // A read in flight would bring back what was just cleared.
      readNumber += 1;
      settings.clear();
      changedAt.clear();
      storage.clear();
      fire('clear_settings');
    }

    // The payload is {key, value}, both texts, the key a safe one (read by the hub).
    function onSettingChanged(payload) {
      cacheSetting(payload.key, payload.value);
      applyingRemote = true;
      try {
        emit('remote-setting', payload);
      } finally {
        applyingRemote = false;
      }
    }

    return { readSettings, settingsReady, getSetting, setSetting, clearAllSettings, onSettingChanged };
  }

  ky.settingsCache = Object.freeze({ create });
})();
