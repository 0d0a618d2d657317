// The small helpers the page application's sections share, whichever of them a view builds: the
// bridge's calls, listening, the party-stat choice, a row's actor id and the row list's module.
// The Details and History windows build the row actions and the Details view without the
// meter's header, hover card or rows, so these live apart from those panels.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { isPlainObject } = lib;

  const PARTY_STATS = Object.freeze(['combatPower', 'gearScore', 'both', 'off']);

  /** @returns {?object} the page bridge, or null before it is there */
  function currentBridge() {
    const bridge = window.hostBridge;
    return bridge && typeof bridge === 'object' ? bridge : null;
  }

  /**
   * Calls a bridge operation; its throw or rejection is swallowed, and without a bridge it is
   * nothing. A name the bridge does not offer throws: it is a fault of this page.
   * @param {string} name @param {...*} args @returns {Promise<*>} what it answered, or undefined
   */
  function headerCallBridge(name, ...args) {
    const bridge = currentBridge();
    if (!bridge) return Promise.resolve(undefined);
    const operation = bridge.commandOf(name);
    try {
      return Promise.resolve(operation(...args)).catch(() => undefined);
    } catch (error) {
      return Promise.resolve(undefined);
    }
  }

  /**
   * Calls a host operation and answers what it answered; a missing bridge (started after the
   * 10 s wait) is nothing. A name the bridge does not offer throws: it is a fault of this page.
   * @param {string} name @param {...*} args @returns {*} what it answered, or undefined
   */
  function callBridge(name, ...args) {
    const bridge = currentBridge();
    return bridge ? bridge.commandOf(name)(...args) : undefined;
  }

  /** Adds a listener to a target that takes one; anything else is left alone. */
  function listenTo(target, type, listener, options) {
    if (target && typeof target.addEventListener === 'function') target.addEventListener(type, listener, options);
  }

  /** @param {unknown} value @returns {string} the party stat the rows show ("combatPower" unless known) */
  function partyStatSetting(value) {
    return PARTY_STATS.includes(value) ? value : 'combatPower';
  }

  /** @param {?Element} element @returns {boolean} whether it is drawn on the page */
  function shownOnPage(element) {
    return !!element && !element.hidden && element.getClientRects().length > 0;
  }

  /** @returns {?number} the row's actor id when it is a whole number above 0 */
  function rowIdNumber(row) {
    const id = Number(isPlainObject(row) ? row.id : undefined);
    return Number.isInteger(id) && id > 0 ? id : null;
  }

  /** @returns {?object} the row list's module (window.meterRows) when it is there */
  function meterRowsModule() {
    const rows = window.meterRows;
    return rows && typeof rows.meterStep === 'function' ? rows : null;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.tools = Object.freeze({ currentBridge, callBridge, headerCallBridge, listenTo, newElement: lib.element, partyStatSetting, shownOnPage, rowIdNumber, meterRowsModule });
})();
