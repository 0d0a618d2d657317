// The floating numbers window's settings shim: the settings as read at start (kept up to date by
// the window script on "setting-changed") and the few host operations the localisation and the
// skill icons ask of a page. This window stores nothing, so setSetting does nothing.
(function () {
  'use strict';

  const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

  /** The settings by key, all texts. */
  const store = Object.create(null);

  // The page scheme answers a file it does not hold with the main page; no file read here is a page.
  function isPage(request) {
    const type = typeof request.getResponseHeader === 'function' ? request.getResponseHeader('Content-Type') : null;
    return typeof type === 'string' && /^\s*text\/html\b/i.test(type);
  }

  /**
   * Reads a page file at once (the skill names, the icon table): the first place that answers
   * 200 with some text other than a page.
   * @param {*} path "/i18n/skills/en.json" and the like
   * @returns {string|null}
   */
  function readResource(path) {
    if (typeof path !== 'string' || path === '' || typeof window.XMLHttpRequest !== 'function') return null;
    const places = [path.replace(/^\/+/, ''), path, '/src/data' + path, '/src' + path];
    for (const place of places) {
      try {
        const request = new window.XMLHttpRequest();
        request.open('GET', place, false);
        request.send();
        if (request.status === 200 && typeof request.responseText === 'string' && request.responseText !== '' && !isPage(request)) return request.responseText;
      } catch (error) {
        // The next place may answer.
      }
    }
    return null;
  }

  window.__dnSettings = store;
  window.hostBridge = {
    /**
     * @param {*} key
     * @returns {string|null} the setting's text as last heard, null when unknown
     */
    getSetting(key) {
      return typeof key === 'string' && !UNSAFE_KEYS.has(key) && key in store ? store[key] : null;
    },
    setSetting() {},
    readResource,
  };
})();
