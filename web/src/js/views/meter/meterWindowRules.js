// The meter window's rules as values in, values out: the start-up wait for the bridge, the
// stored looks and width, press tracking, the player's identity from the game's window title,
// and the error report.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { finite, positive, textOf, isPlainObject } = ky.lib;
  const meterRules = (ky.meterRules = ky.meterRules || {});
  const { parseCharacterNameFromWindowTitle } = meterRules;

  // ---- the meter window: start-up, stored looks, width, press tracking, identity, error report ----

  const BRIDGE_POLL_MS = 50;
  const BRIDGE_ATTEMPTS = 200;
  const METER_WIDTH_MIN = 300;
  const METER_WIDTH_MAX = 3000;
  const UPDATE_RATES = Object.freeze(['100', '200', '250', '500']);
  const RECENT_ID_MS = 120000;
  const PRESS_MOVE_PX = 3;
  const HOVER_AFTER_DRAG_MS = 120;
  const UI_ERROR_LINES = 20;
  const UI_ERROR_TEXT_MAX = 240;

  // A stored number: a number, or text that is one written plainly ("12", "-3", "7.5").
  function storedNumber(value) {
    if (finite(value)) return value;
    if (typeof value !== 'string') return null;
    const text = value.trim();
    return /^-?\d+(\.\d+)?$/.test(text) ? Number(text) : null;
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  /**
   * Whether the page may start: the bridge is there, or it has been waited for long enough.
   * @param {number} attempt checks made so far, counted from 0
   * @param {boolean} bridgeReady both window.hostBridge and window.dpsData exist
   * @returns {{start: boolean, retryInMs: number}} retryInMs is 0 when starting
   */
  function bridgeStartStep(attempt, bridgeReady) {
    const start = !!bridgeReady || !(attempt < BRIDGE_ATTEMPTS - 1);
    return { start, retryInMs: start ? 0 : BRIDGE_POLL_MS };
  }

  /**
   * The meter's stored width, applied at start only when it lies between 300 and 3,000 px.
   * @param {*} value `dpsMeter.meterWidth`
   * @returns {number|null} null: leave the width as the page draws it
   */
  function meterWidthAtStart(value) {
    const width = storedNumber(value);
    return width !== null && width >= METER_WIDTH_MIN && width <= METER_WIDTH_MAX ? width : null;
  }

  /**
   * The width while the resize handle is dragged, from screen coordinates (the window may move
   * while it grows).
   * @param {number} startWidth the meter's width at the press
   * @param {number} startScreenX the pointer's screen x at the press
   * @param {number} screenX the pointer's screen x now
   * @returns {number|null} at least 300; null when a coordinate is not a number
   */
  function resizedMeterWidth(startWidth, startScreenX, screenX) {
    if (!finite(startWidth) || !finite(startScreenX) || !finite(screenX)) return null;
    return Math.max(METER_WIDTH_MIN, startWidth + (screenX - startScreenX));
  }

  /**
   * The text saved as `dpsMeter.meterWidth` when a resize ends.
   * @param {*} width the meter's width in px
   * @returns {string|null} null when the width lies outside 300 to 3,000 px (nothing is saved)
   */
  function meterWidthToSave(width) {
    if (!finite(width) || width < METER_WIDTH_MIN || width > METER_WIDTH_MAX) return null;
    return String(Math.round(width));
  }

  /**
   * The bars' update rate: one of the offered rates, else "200".
   * @param {*} value `dpsMeter.updateRateMs`
   * @returns {string}
   */
  function updateRateSetting(value) {
    const text = typeof value === 'number' ? String(value) : typeof value === 'string' ? value.trim() : '';
    return UPDATE_RATES.includes(text) ? text : '200';
  }

  /**
   * The spacing between bars.
   * @param {*} value `dpsMeter.barGap`
   * @param {boolean} slim slim rows
   * @returns {number} 0 to 16 px, whole; the skin's own (3 px, 2 with slim rows) when unset or unreadable
   */
  function barGapSetting(value, slim) {
    const gap = storedNumber(value);
    if (gap === null) return slim ? 2 : 3;
    return clamp(Math.round(gap), 0, 16);
  }

  function stepped(value, low, high, step) {
    return clamp(Math.round(value / step) * step, low, high);
  }

  /**
   * The looks the meter takes from the settings store, with each value clamped or defaulted.
   * @param {function(string): (string|null|undefined)} read the stored text of a key
   * @returns {{theme: string, font: string, slim: boolean, boldNames: boolean, boldFigures: boolean,
   *   fillOpacity: (number|null), fillSaturation: number, fillBrightness: number, barGap: number,
   *   titleSize: number, windowOpacity: number, titleOpacity: number, texture: string,
   *   textureOffset: boolean, textureMine: boolean, updateRate: string, supporterColours: boolean}}
   *   fillOpacity null: the theme's own
   */
  function meterAppearance(read) {
    const get = (key) => {
      const value = typeof read === 'function' ? read(key) : undefined;
      return value === undefined ? null : value;
    };
    const looks = window.ky.appearance || null;
    const slim = get('dpsMeter.slimMode') === 'true';
    const opacity = storedNumber(get('dpsMeter.meterFillOpacity'));
    const saturationValue = storedNumber(get('dpsMeter.meterFillSaturation'));
    const saturation = saturationValue === null ? 100 : stepped(saturationValue, 0, 200, 5);
    const titleSize = storedNumber(get('dpsMeter.bossNameSize'));
    const windowOpacityValue = storedNumber(get('dpsMeter.windowOpacity'));
    const windowOpacity = windowOpacityValue === null ? 40 : clamp(windowOpacityValue, 0, 100);
    const titleOpacityValue = storedNumber(get('dpsMeter.titleOpacity'));
    return {
      theme: looks ? looks.normalizeTheme(get('dpsMeter.theme')) : 'aion2',
      font: looks ? looks.normalizeFont(get('dpsMeter.font')) : 'meter',
      slim,
      boldNames: get('dpsMeter.mainPlayerNamesBold') !== 'false',
      boldFigures: get('dpsMeter.mainPlayerDpsBold') !== 'false',
      fillOpacity: opacity === null ? null : clamp(opacity, 10, 100),
      fillSaturation: saturation,
      fillBrightness: saturation > 100 ? 1 - ((saturation - 100) / 100) * 0.15 : 1,
      barGap: barGapSetting(get('dpsMeter.barGap'), slim),
      titleSize: titleSize === null ? 15 : stepped(titleSize, 8, 20, 0.5),
      windowOpacity,
      titleOpacity: titleOpacityValue === null ? windowOpacity : clamp(titleOpacityValue, 0, 100),
      texture: looks ? looks.normalizeTexture(get('dpsMeter.barTexture')) : 'none',
      textureOffset: get('dpsMeter.barTextureOffset') === 'true',
      textureMine: get('dpsMeter.barTextureMine') === 'true',
      updateRate: updateRateSetting(get('dpsMeter.updateRateMs')),
      supporterColours: get('dpsMeter.showSupporterColors') !== 'false',
    };
  }

  /**
   * What the meter window writes once at start: the current skin, the bold switches when unset,
   * and the one-time reset of the bar fill opacity.
   * @param {function(string): (string|null|undefined)} read the stored text of a key
   * @returns {Array<[string, string]>} [key, value] pairs in the order to write them
   */
  function meterStartWrites(read) {
    const get = (key) => (typeof read === 'function' ? read(key) : undefined);
    const unset = (value) => value === undefined || value === null || value === '';
    const writes = [];
    if (get('dpsMeter.betaUi') === 'false') writes.push(['dpsMeter.betaUi', 'true']);
    if (unset(get('dpsMeter.mainPlayerNamesBold'))) writes.push(['dpsMeter.mainPlayerNamesBold', 'true']);
    if (unset(get('dpsMeter.mainPlayerDpsBold'))) writes.push(['dpsMeter.mainPlayerDpsBold', 'true']);
    if (get('dpsMeter.migration.opacityReset1') !== 'done') {
      writes.push(['dpsMeter.meterFillOpacity', '80'], ['dpsMeter.migration.opacityReset1', 'done']);
    }
    return writes;
  }

  /**
   * A left press the page tracks from press to release (row hovers ignored, updates put off).
   * @param {number} x the press's client x
   * @param {number} y the press's client y
   * @returns {{x: number, y: number, moved: boolean}}
   */
  function pressStart(x, y) {
    return { x, y, moved: false };
  }

  /**
   * The press after a pointer move: once moved more than 3 px in either direction it stays moved
   * (the page then freezes its pointer events and hides open panels behind an outline).
   * @param {{x: number, y: number, moved: boolean}} press
   * @param {number} x
   * @param {number} y
   * @returns {{x: number, y: number, moved: boolean}} a new press; `moved` turning true is the moment to freeze
   */
  function pressMove(press, x, y) {
    if (!isPlainObject(press) || press.moved || !finite(x) || !finite(y)) return press;
    const moved = Math.abs(x - press.x) > PRESS_MOVE_PX || Math.abs(y - press.y) > PRESS_MOVE_PX;
    return moved ? { x: press.x, y: press.y, moved: true } : press;
  }

  /**
   * Until when row hovers stay ignored after the release.
   * @param {{moved: boolean}} press
   * @param {number} nowMs performance.now() at the release
   * @returns {number} nowMs itself when the pointer had not moved
   */
  function hoverSuppressedUntil(press, nowMs) {
    return press && press.moved ? nowMs + HOVER_AFTER_DRAG_MS : nowMs;
  }

  /**
   * Whether the lock button shows in the meter window: always while locked (the way back),
   * else as `dpsMeter.showLockBtn` says, and never where the lock is not supported.
   * @param {{supported: boolean, locked: boolean, setting: *}} facts
   * @returns {boolean}
   */
  function lockButtonShown(facts) {
    const f = isPlainObject(facts) ? facts : {};
    if (f.supported !== true) return false;
    return f.locked === true || f.setting === 'true';
  }

  /**
   * The rectangles kept clickable while locked, [left, top, width, height] in page pixels;
   * empty or unreadable ones are left out.
   * @param {Array<{left: number, top: number, width: number, height: number}>} boxes
   * @returns {Array<number[]>}
   */
  function lockRects(boxes) {
    if (!Array.isArray(boxes)) return [];
    return boxes
      .filter((b) => isPlainObject(b) && finite(b.left) && finite(b.top) && positive(b.width) && positive(b.height))
      .map((b) => [b.left, b.top, b.width, b.height]);
  }

  function nameKey(name) {
    return typeof name === 'string' ? name.trim().toLowerCase() : '';
  }

  /**
   * Remembers the entity id last seen for a player name (a Map, so any name is a safe key).
   * @param {Map<string, {id: number, time: number}>} recent
   * @param {*} name
   * @param {*} id
   * @param {number} nowMs performance.now()
   * @returns {boolean} whether it was remembered (a name and an id above 0)
   */
  function rememberIdForName(recent, name, id, nowMs) {
    const key = nameKey(name);
    if (!key || !positive(id)) return false;
    recent.set(key, { id: Math.trunc(id), time: nowMs });
    return true;
  }

  /**
   * The id remembered for a name within the last 120,000 ms; an older entry is dropped.
   * @param {Map<string, {id: number, time: number}>} recent
   * @param {*} name
   * @param {number} nowMs performance.now()
   * @returns {number|null}
   */
  function recentIdForName(recent, name, nowMs) {
    const key = nameKey(name);
    const entry = key ? recent.get(key) : undefined;
    if (!entry) return null;
    if (!(nowMs - entry.time <= RECENT_ID_MS)) {
      recent.delete(key);
      return null;
    }
    return entry.id;
  }

  /**
   * What the capture status says of the player's id and the port search.
   * @param {*} status the reply of get_capture_status
   * @param {boolean} gameRunning the game's window title is not empty
   * @returns {{localPlayerId: (number|null), detectingPort: boolean, captureOff: boolean}}
   *   captureOff: start-up found capture impossible (the status carries a pcapError)
   */
  function captureStatusFacts(status, gameRunning) {
    const s = isPlainObject(status) ? status : {};
    const id = positive(s.localPlayerId) ? Math.trunc(s.localPlayerId) : 0;
    const port = Number.isInteger(s.port) && s.port > 0;
    const captureOff = typeof s.pcapError === 'string' && s.pcapError.trim() !== '';
    return { localPlayerId: id > 0 ? id : null, detectingPort: !!gameRunning && !port && !captureOff, captureOff };
  }

  /**
   * The game's own record of the player, when the capture status carries one.
   * @param {*} status the reply of get_capture_status
   * @returns {{name: string, serverId: number}|null} null when the game has not named the player
   */
  function gameRecord(status) {
    if (!isPlainObject(status) || status.characterNameFromGame !== true) return null;
    const name = typeof status.characterName === 'string' ? status.characterName.trim() : '';
    const serverId = positive(status.serverId) ? Math.trunc(status.serverId) : 0;
    return { name, serverId };
  }

  /**
   * What one check of the game's window title does.
   * @param {{lastTitleName: string, playerName: string}} known the name read last time and the player's
   * @param {*} title the cached window title
   * @returns {{running: boolean, titleName: string, action: ('none'|'name'|'switch')}}
   *   'name': set the name; 'switch': a character switch (refresh the meter, then set the name)
   */
  function titleCheck(known, title) {
    const running = typeof title === 'string' && title.trim() !== '';
    const k = isPlainObject(known) ? known : {};
    if (!running) return { running, titleName: k.lastTitleName || '', action: 'none' };
    const titleName = parseCharacterNameFromWindowTitle(title);
    // The game keeps an old title after a character change: only a title that changed counts.
    if (titleName === (k.lastTitleName || '') || !titleName || titleName === (k.playerName || '')) {
      return { running, titleName, action: 'none' };
    }
    return { running, titleName, action: k.playerName ? 'switch' : 'name' };
  }

  /**
   * What a new player name does to the meter (`setUserName`).
   * @param {string} oldName the known name, "" when none
   * @param {string} newName the trimmed new name
   * @param {boolean} manual typed by the player
   * @param {number|null} rememberedId the id remembered for the new name within 120 s
   * @returns {{action: ('keep'|'adopt'|'reset'), id: (number|null)}}
   */
  function nameChange(oldName, newName, manual, rememberedId) {
    if (manual || !oldName || !newName || nameKey(oldName) === nameKey(newName)) return { action: 'keep', id: null };
    return positive(rememberedId) ? { action: 'adopt', id: rememberedId } : { action: 'reset', id: null };
  }

  /**
   * The page's error report: each distinct line is logged once, 20 lines at most per page run.
   * @returns {{take: function(*, *): (string|null)}} take(kind, text) answers the line to log, or null
   */
  function createUiErrorReport() {
    const seen = new Set();
    return {
      take(kind, text) {
        if (seen.size >= UI_ERROR_LINES) return null;
        const line = uiErrorLine(kind, text);
        if (seen.has(line)) return null;
        seen.add(line);
        return line;
      },
    };
  }

  /**
   * One line of the error report: "{kind}: {text}", the text cut to 240 characters (never inside one).
   * @param {*} kind
   * @param {*} text
   * @returns {string}
   */
  function uiErrorLine(kind, text) {
    const body = Array.from(text === undefined || text === null ? '' : String(text));
    return String(kind) + ': ' + body.slice(0, UI_ERROR_TEXT_MAX).join('');
  }

  /**
   * The text of an uncaught error or rejection: the first three stack lines joined by " | " (or
   * the message), then " ({file}:{line}:{column})" when the file is known.
   * @param {{stack: *, message: *, file: *, line: *, column: *}} facts
   * @returns {string}
   */
  function pageErrorText(facts) {
    const f = isPlainObject(facts) ? facts : {};
    const stack = typeof f.stack === 'string' ? f.stack.split('\n').map((l) => l.trim()).filter(Boolean).slice(0, 3) : [];
    let text = stack.length ? stack.join(' | ') : textOf(f.message);
    if (typeof f.file === 'string' && f.file) text += ' (' + f.file + ':' + String(f.line) + ':' + String(f.column) + ')';
    return text;
  }

  Object.assign(meterRules, {
    bridgeStartStep,
    meterWidthAtStart,
    resizedMeterWidth,
    meterWidthToSave,
    updateRateSetting,
    barGapSetting,
    meterAppearance,
    meterStartWrites,
    pressStart,
    pressMove,
    hoverSuppressedUntil,
    lockButtonShown,
    lockRects,
    rememberIdForName,
    recentIdForName,
    captureStatusFacts,
    gameRecord,
    titleCheck,
    nameChange,
    createUiErrorReport,
    uiErrorLine,
    pageErrorText,
  });
})();
