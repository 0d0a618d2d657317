// The one way the views of index.html reach the core: window.hostBridge (host
// operations) and window.dpsData (combat data). It also settles which view the
// page is, keeps a synchronous settings cache, wires the core's events to the
// page application (window._dpsApp, which loads after this script and is always
// reached guarded) and polls the capture status.
(function () {
  'use strict';

  // The shell's page interface, read here and nowhere else.
  const shell = window.kyShell || null;

  const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
  const TOOL_VIEWS = ['details', 'settings', 'history'];
  const VIEW_CLASSES = { details: 'detailsWindow', settings: 'settingsWindow', history: 'historyWindow' };
  const VIEW_PANELS = { details: ['.detailsPanel', 'open'], settings: ['.settingsPanel', 'isOpen'], history: ['.historyPanel', 'open'] };
  const STATUS_POLL_MS = 3000;
  const HISTORY_REFRESH_MS = 10000;
  const DEVICE_LIST_MAX_AGE_MS = 10000;
  const MAX_DETAIL_REQUESTS = 4;
  const CAPTURE_LIBRARY_PAGE = 'https://www.tcpdump.org/';
  const NOT_IN_THIS_BUILD = 'not in this build';

  // ---- values in, values out ----

  /** @param {unknown} value @returns {boolean} whether value is a plain object (not null, not an array) */
  function isPlainObject(value) {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
    const proto = Object.getPrototypeOf(value);
    return proto === null || proto === Object.prototype || Object.getPrototypeOf(proto) === null;
  }

  /** @param {unknown} value @returns {boolean} a number above 0 that is finite */
  function isPositiveNumber(value) {
    return typeof value === 'number' && Number.isFinite(value) && value > 0;
  }

  /**
   * The view a page of the main bundle shows.
   * @param {unknown} injected window.__KY_VIEW__
   * @param {string} search the address's query text
   * @param {unknown} label the window's label
   * @returns {string} "main", "details", "settings" or "history"
   */
  function chooseView(injected, search, label) {
    let candidate = typeof injected === 'string' && injected ? injected : '';
    if (!candidate) {
      try {
        candidate = new URLSearchParams(typeof search === 'string' ? search : '').get('view') || '';
      } catch (error) {
        candidate = '';
      }
    }
    if (!candidate && typeof label === 'string') candidate = label;
    return TOOL_VIEWS.indexOf(candidate) >= 0 ? candidate : 'main';
  }

  /**
   * The build's optional parts from the reply of build_features.
   * @param {unknown} reply
   * @returns {{online: boolean, updater: boolean, parse: boolean, meterAnchor: boolean, meterAnchorDefault: unknown}}
   */
  function readBuildFeatures(reply) {
    const value = isPlainObject(reply) ? reply : {};
    return {
      online: value.online !== false,
      updater: value.updater !== false,
      parse: value.parse === true,
      meterAnchor: value.meterAnchor !== false,
      meterAnchorDefault: value.meterAnchorDefault,
    };
  }

  /**
   * The skill-detail targets the meter shows: the distinct positive ids of the
   * snapshot's detailTargetIds, else its targetId.
   * @param {unknown} snapshot a parsed DpsSnapshot, or null
   * @returns {number[]}
   */
  function selectedTargets(snapshot) {
    const value = isPlainObject(snapshot) ? snapshot : {};
    const ids = Array.isArray(value.detailTargetIds) ? value.detailTargetIds : [value.targetId];
    const targets = [];
    for (const id of ids) {
      if (isPositiveNumber(id) && targets.indexOf(id) < 0) targets.push(id);
    }
    return targets;
  }

  const SUMMED_FIELDS = ['time', 'dmg', 'multiHitCount', 'multiHitDamage', 'multiHitHits', 'crit', 'parry', 'back', 'frontal', 'perfect', 'double', 'shieldBlock', 'ironWall', 'regeneration', 'perfectBlock', 'miss', 'resist', 'regen'];

  function copyEntry(entry) {
    const copy = {};
    for (const key of Object.keys(entry)) {
      if (!UNSAFE_KEYS.has(key)) copy[key] = entry[key];
    }
    return copy;
  }

  function shiftedTimes(times, shift) {
    return Array.isArray(times) ? times.map((time) => (Number(time) || 0) + shift) : [];
  }

  function smallestPositive(a, b) {
    const left = Number(a) || 0;
    const right = Number(b) || 0;
    if (left > 0 && right > 0) return Math.min(left, right);
    if (left > 0) return left;
    return right > 0 ? right : 0;
  }

  function mergeEntries(replies, field, startTime) {
    const merged = new Map();
    for (const reply of replies) {
      const shift = (Number(reply.startTime) || 0) - startTime;
      for (const entry of Array.isArray(reply[field]) ? reply[field] : []) {
        if (!isPlainObject(entry)) continue;
        const key = String(entry.actorId) + ':' + String(entry.code) + ':' + (entry.isDot === true ? 'true' : 'false');
        const seen = merged.get(key);
        if (!seen) {
          const copy = copyEntry(entry);
          copy.hitTimestamps = shiftedTimes(entry.hitTimestamps, shift);
          merged.set(key, copy);
          continue;
        }
        for (const name of SUMMED_FIELDS) seen[name] = (Number(seen[name]) || 0) + (Number(entry[name]) || 0);
        seen.minDmg = smallestPositive(seen.minDmg, entry.minDmg);
        seen.maxDmg = Math.max(Number(seen.maxDmg) || 0, Number(entry.maxDmg) || 0);
        seen.hitTimestamps = seen.hitTimestamps.concat(shiftedTimes(entry.hitTimestamps, shift));
        if (Array.isArray(entry.specs)) seen.specs = (Array.isArray(seen.specs) ? seen.specs : []).concat(entry.specs);
      }
    }
    return Array.from(merged.values());
  }

  /**
   * Skill details of several targets as one reply, on the clock of the earliest.
   * @param {object[]} replies the get_skill_details replies, in target order
   * @param {number} battleTime the snapshot's battle time
   * @returns {object} the merged details
   */
  function mergeSkillDetails(replies, battleTime) {
    const usable = replies.filter(isPlainObject);
    let startTime = Infinity;
    let totalTargetDamage = 0;
    for (const reply of usable) {
      startTime = Math.min(startTime, Number(reply.startTime) || 0);
      totalTargetDamage += Number(reply.totalTargetDamage) || 0;
    }
    if (startTime === Infinity) startTime = 0;
    return {
      targetId: 0,
      maxHp: 0,
      startTime,
      battleTime: Number(battleTime) || 0,
      totalTargetDamage,
      skills: mergeEntries(usable, 'skills', startTime),
      healSkills: mergeEntries(usable, 'healSkills', startTime),
      pingHistory: [],
      deaths: null,
    };
  }

  // Windows virtual-key codes, as the core stores keys.
  const NAMED_KEYS = {
    0x08: 'Backspace', 0x09: 'Tab', 0x0d: 'Enter', 0x13: 'Pause', 0x1b: 'Esc', 0x20: 'Space',
    0x21: 'PageUp', 0x22: 'PageDown', 0x23: 'End', 0x24: 'Home', 0x25: 'Left', 0x26: 'Up',
    0x27: 'Right', 0x28: 'Down', 0x2d: 'Insert', 0x2e: 'Delete', 0x6a: 'NumMul', 0x6b: 'NumAdd',
    0x6d: 'NumSub', 0x6e: 'NumDot', 0x6f: 'NumDiv', 0x91: 'ScrollLock', 0xba: ';', 0xbb: '=',
    0xbc: ',', 0xbd: '-', 0xbe: '.', 0xbf: '/', 0xc0: '`', 0xdb: '[', 0xdc: '\\', 0xdd: ']', 0xde: "'",
  };

  /**
   * @param {unknown} vk a virtual-key code
   * @returns {string|null} the key's name in a hotkey label, or null when it cannot be bound
   */
  function hotkeyKeyName(vk) {
    if (typeof vk !== 'number' || !Number.isInteger(vk)) return null;
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5a)) return String.fromCharCode(vk);
    if (vk >= 0x70 && vk <= 0x87) return 'F' + (vk - 0x6f);
    if (vk >= 0x60 && vk <= 0x69) return 'Num' + (vk - 0x60);
    return Object.prototype.hasOwnProperty.call(NAMED_KEYS, vk) ? NAMED_KEYS[vk] : null;
  }

  /**
   * @param {unknown} mods modifier bits: 0x02 Ctrl, 0x01 Alt, 0x04 Shift, 0x08 Win
   * @param {unknown} vk a virtual-key code
   * @returns {string|null} "Ctrl+Alt+R", or null when the key has no name
   */
  function buildHotkeyLabel(mods, vk) {
    const name = hotkeyKeyName(vk);
    if (name === null) return null;
    const bits = Number(mods) || 0;
    const parts = [];
    if (bits & 0x02) parts.push('Ctrl');
    if (bits & 0x01) parts.push('Alt');
    if (bits & 0x04) parts.push('Shift');
    if (bits & 0x08) parts.push('Win');
    parts.push(name);
    return parts.join('+');
  }

  // ---- the meter window's size and the native drags, as values ----

  const CONTENT_PAD_WIDTH = 16;
  const CONTENT_PAD_HEIGHT = 10;
  const CONTENT_MISSING = Object.freeze({ width: 396, height: 300 });
  const PANEL_SIZE = Object.freeze({ width: 1540, height: 820 });
  const PROMO_SIZE = Object.freeze({ width: 400, height: 480 });
  const TOOLTIP_GAP = 12;
  const TOOLTIP_PAD = 8;
  const SCREEN_UNKNOWN = Object.freeze({ width: 1920, height: 1080 });
  const RESIZE_VIEWPORT_MAX = Object.freeze({ width: 2000, height: 1200 });
  const LAYOUT_DRAG_PX = 4;
  const LAYOUT_DOUBLE_CLICK_MS = 400;
  const TOOLTIP_RESERVE_KEEP_MS = 250;

  const NO_DRAG_TAGS = ['button', 'input', 'select', 'textarea', 'a'];
  const METER_NO_DRAG_CLASSES = ['headerBtn', 'footerBtn', 'bossIcon', 'resizeHandle', 'settingsPanel', 'historyPanel', 'detailsBody', 'detailsHeader', 'detailsSettingsMenu', 'item'];
  const TOOL_DRAG_AREAS = ['historyHeader', 'detailsHeader', 'settingsHeader'];
  const TOOL_NO_DRAG_CLASSES = ['historyViewToggle', 'historyFilters', 'historyClose', 'detailsModeToggle', 'detailsSettingsMenuWrapper', 'detailsScreenshotWrapper', 'detailsWindowClose', 'closeX'];

  function isFiniteNumber(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }

  /**
   * The key of a window size request: "{width}x{height}@{devicePixelRatio}".
   * @param {number} width
   * @param {number} height
   * @param {number} ratio the device pixel ratio
   * @returns {string}
   */
  function sizeKey(width, height, ratio) {
    return width + 'x' + height + '@' + ratio;
  }

  /**
   * The window size the meter's own box needs.
   * @param {{width: number, height: number, scrollHeight: number}|null} box the ".meter" element's
   *   measures; null when it is missing
   * @returns {{width: number, height: number}}
   */
  function contentSize(box) {
    if (!isPlainObject(box) || !isFiniteNumber(box.width) || !isFiniteNumber(box.height)) return { width: CONTENT_MISSING.width, height: CONTENT_MISSING.height };
    const tall = isFiniteNumber(box.scrollHeight) ? Math.max(box.height, box.scrollHeight) : box.height;
    return { width: Math.ceil(box.width) + CONTENT_PAD_WIDTH, height: Math.ceil(tall) + CONTENT_PAD_HEIGHT };
  }

  /**
   * The screen space right of and below the window's top-left corner.
   * @param {{screenX: number, screenY: number, availLeft: number, availTop: number,
   *   availWidth: number, availHeight: number}} facts window.screenX/Y and screen.avail*
   * @returns {{width: number, height: number}} from a 1920 x 1080 screen when the screen does not tell
   */
  function screenRoom(facts) {
    const f = isPlainObject(facts) ? facts : {};
    const tells = isPositiveNumber(f.availWidth) && isPositiveNumber(f.availHeight);
    const left = tells && isFiniteNumber(f.availLeft) ? f.availLeft : 0;
    const top = tells && isFiniteNumber(f.availTop) ? f.availTop : 0;
    const width = tells ? f.availWidth : SCREEN_UNKNOWN.width;
    const height = tells ? f.availHeight : SCREEN_UNKNOWN.height;
    const x = isFiniteNumber(f.screenX) ? f.screenX : left;
    const y = isFiniteNumber(f.screenY) ? f.screenY : top;
    return { width: Math.max(0, Math.floor(left + width - x)), height: Math.max(0, Math.floor(top + height - y)) };
  }

  /**
   * The area the row tooltip needs, from its box and the row list's.
   * @param {{right: number, bottom: number, width: number, height: number}} tip
   * @param {{right: number, bottom: number}|null} list the row list's box, null when there is none
   * @returns {{width: number, height: number}|null} null when the tooltip's box is unreadable
   */
  function tooltipNeed(tip, list) {
    if (!isPlainObject(tip) || !isFiniteNumber(tip.right) || !isFiniteNumber(tip.bottom)) return null;
    let right = tip.right;
    let bottom = tip.bottom;
    if (isPlainObject(list) && isFiniteNumber(list.right) && isFiniteNumber(list.bottom) && isFiniteNumber(tip.width) && isFiniteNumber(tip.height)) {
      right = Math.max(right, list.right + TOOLTIP_GAP + tip.width);
      bottom = Math.max(bottom, list.bottom + TOOLTIP_GAP + tip.height);
    }
    return { width: Math.ceil(right) + TOOLTIP_PAD, height: Math.ceil(bottom) + TOOLTIP_PAD };
  }

  /**
   * The meter window's automatic size.
   * @param {{content: {width: number, height: number}, panelOpen: boolean, promoOpen: boolean,
   *   tooltip: ({width: number, height: number}|null), reserve: ({width: number, height: number}|null),
   *   room: {width: number, height: number}}} facts content from contentSize, tooltip from
   *   tooltipNeed while the tooltip shows, reserve the one kept from earlier in this hover (kept
   *   250 ms after the tooltip hides), room from screenRoom
   * @returns {{width: number, height: number, preserveAnchor: boolean,
   *   reserve: ({width: number, height: number}|null)}} reserve: what to keep for the next call
   */
  function overlaySize(facts) {
    const f = isPlainObject(facts) ? facts : {};
    const content = isPlainObject(f.content) ? f.content : contentSize(null);
    if (f.panelOpen) {
      return { width: PANEL_SIZE.width, height: Math.max(PANEL_SIZE.height, content.height), preserveAnchor: false, reserve: null };
    }
    const held = isPlainObject(f.reserve) ? f.reserve : null;
    if (f.promoOpen) {
      return { width: Math.max(PROMO_SIZE.width, content.width), height: Math.max(PROMO_SIZE.height, content.height), preserveAnchor: false, reserve: held };
    }
    const need = isPlainObject(f.tooltip) ? f.tooltip : null;
    if (need || held) {
      // Within one hover the reserve only grows, so crossing rows does not resize the window.
      const reserve = {
        width: Math.max(need ? need.width : 0, held ? held.width : 0),
        height: Math.max(need ? need.height : 0, held ? held.height : 0),
      };
      const room = isPlainObject(f.room) ? f.room : screenRoom(null);
      return {
        width: Math.max(content.width, Math.min(reserve.width, room.width)),
        height: Math.max(content.height, Math.min(reserve.height, room.height)),
        preserveAnchor: false,
        reserve,
      };
    }
    return { width: content.width, height: content.height, preserveAnchor: true, reserve: null };
  }

  /**
   * The window's size while the player drags the resize handle: the screen space right of and
   * below the window, at most 2000 x 1200.
   * @param {{width: number, height: number}} room from screenRoom
   * @returns {{width: number, height: number}}
   */
  function resizeViewport(room) {
    const r = isPlainObject(room) ? room : screenRoom(null);
    return { width: Math.min(RESIZE_VIEWPORT_MAX.width, r.width), height: Math.min(RESIZE_VIEWPORT_MAX.height, r.height) };
  }

  /**
   * Whether a pointer event ends the player's resize: the release, or a move inside the window
   * with the left button no longer held. A move outside the window does not.
   * @param {'up'|'move'} kind
   * @param {boolean} leftHeld
   * @param {boolean} inside the pointer is inside the window
   * @returns {boolean}
   */
  function resizeEnds(kind, leftHeld, inside) {
    if (kind === 'up') return true;
    return kind === 'move' && !leftHeld && !!inside;
  }

  /**
   * Whether a point in CSS pixels (pointerInWindow's answer) lies inside a window of that size.
   * @param {{x: number, y: number}|null} point
   * @param {number} width the window's inner width
   * @param {number} height the window's inner height
   * @returns {boolean}
   */
  function pointerInside(point, width, height) {
    if (!isPlainObject(point) || !isFiniteNumber(point.x) || !isFiniteNumber(point.y)) return false;
    return point.x >= 0 && point.y >= 0 && point.x < width && point.y < height;
  }

  function pathOf(path) {
    return Array.isArray(path) ? path.filter(isPlainObject) : [];
  }

  function hasClass(element, names) {
    return Array.isArray(element.classes) && element.classes.some((name) => names.includes(name));
  }

  function isControl(element) {
    return element.noDrag === true || (typeof element.tag === 'string' && NO_DRAG_TAGS.includes(element.tag.toLowerCase()));
  }

  /**
   * What a press in the meter's view does.
   * @param {Array<{tag: string, classes: string[], noDrag: boolean}>} path the pressed element and
   *   its ancestors, innermost first (noDrag: marked data-no-drag)
   * @param {{button: number, layoutEditing: boolean}} press
   * @returns {'drag'|'wait'|'none'} 'drag' invokes start_drag at once; 'wait' waits for a 4 px move
   *   (the layout is being edited); 'none' leaves the press to the page
   */
  function meterPressAction(path, press) {
    const p = isPlainObject(press) ? press : {};
    if (p.button !== 0) return 'none';
    const elements = pathOf(path);
    if (!elements.some((element) => hasClass(element, ['meter']))) return 'none';
    if (elements.some((element) => isControl(element) || hasClass(element, METER_NO_DRAG_CLASSES))) return 'none';
    return p.layoutEditing ? 'wait' : 'drag';
  }

  /**
   * What a press in a tool window (settings, details, per-fight, history) does.
   * @param {Array<{tag: string, classes: string[], noDrag: boolean}>} path innermost first
   * @param {number} button the mouse button
   * @returns {boolean} whether it invokes start_tool_drag
   */
  function toolPressDrags(path, button) {
    if (button !== 0) return false;
    const elements = pathOf(path);
    if (!elements.some((element) => hasClass(element, TOOL_DRAG_AREAS))) return false;
    return !elements.some((element) => isControl(element) || hasClass(element, TOOL_NO_DRAG_CLASSES));
  }

  /**
   * While the layout is edited: whether a move with the button still down starts the drag.
   * @param {{x: number, y: number}} from the press
   * @param {{x: number, y: number}} to the pointer now
   * @returns {boolean} true at 4 px or more (horizontal plus vertical distance)
   */
  function layoutPressDrags(from, to) {
    if (!isPlainObject(from) || !isPlainObject(to)) return false;
    const distance = Math.abs(to.x - from.x) + Math.abs(to.y - from.y);
    return isFiniteNumber(distance) && distance >= LAYOUT_DRAG_PX;
  }

  /**
   * A click while the layout is edited (a press released before it became a drag).
   * @param {number|null} lastClickMs performance.now() of the previous click, null when none counts
   * @param {number} nowMs performance.now()
   * @returns {{toggleLock: boolean, lastClickMs: (number|null)}} lastClickMs to keep for the next click
   */
  function layoutClick(lastClickMs, nowMs) {
    if (isFiniteNumber(lastClickMs) && nowMs - lastClickMs <= LAYOUT_DOUBLE_CLICK_MS) return { toggleLock: true, lastClickMs: null };
    return { toggleLock: false, lastClickMs: nowMs };
  }

  const windowSizing = Object.freeze({
    TOOLTIP_RESERVE_KEEP_MS,
    sizeKey,
    contentSize,
    screenRoom,
    tooltipNeed,
    overlaySize,
    resizeViewport,
    resizeEnds,
    pointerInside,
    meterPressAction,
    toolPressDrags,
    layoutPressDrags,
    layoutClick,
  });

  // ---- the shell ----

  function invoke(name, args) {
    if (!shell) return Promise.reject('the window shell is not available');
    try {
      return Promise.resolve(shell.invoke(name, args === undefined ? {} : args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function fire(name, args) {
    invoke(name, args).catch(() => {});
  }

  function listen(event, handler) {
    if (!shell) return;
    try {
      Promise.resolve(shell.listen(event, (message) => {
        try {
          handler(message && typeof message === 'object' ? message.payload : undefined);
        } catch (error) {
          console.error('[Kyrdane] ' + event + ' handler failed:', error);
        }
      })).catch(() => {});
    } catch (error) {
      console.error('[Kyrdane] could not listen to ' + event + ':', error);
    }
  }

  function app() {
    const current = window._dpsApp;
    return current && typeof current === 'object' ? current : null;
  }

  function callApp(method, ...args) {
    const current = app();
    if (!current || typeof current[method] !== 'function') return undefined;
    return current[method](...args);
  }

  // ---- local storage: a full quota or a store that throws leaves the cache working ----

  const storage = {
    get(key) {
      try {
        const value = window.localStorage.getItem(key);
        return typeof value === 'string' ? value : null;
      } catch (error) {
        return null;
      }
    },
    set(key, value) {
      try {
        window.localStorage.setItem(key, value);
      } catch (error) {
        // A full quota or a store that refuses: the cache and the core still have it.
      }
    },
    remove(key) {
      try {
        window.localStorage.removeItem(key);
      } catch (error) {
        // As above.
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

  // ---- the view ----

  const windowLabel = shell && shell.window ? shell.window.label : undefined;
  const view = chooseView(window.__KY_VIEW__, window.location ? window.location.search : '', windowLabel);
  window.KY_VIEW = view;
  const root = document.documentElement;
  if (VIEW_CLASSES[view] && root) root.classList.add(VIEW_CLASSES[view]);
  const inSettings = view === 'settings';

  // The start-up flags are maps by window label; a window is marked only by an exact true.
  function startupFlag(name) {
    const flags = window.__KY_WINDOW_STARTUP__;
    if (!isPlainObject(flags)) return false;
    const map = flags[name];
    return isPlainObject(map) && typeof windowLabel === 'string' && Object.prototype.hasOwnProperty.call(map, windowLabel) && map[windowLabel] === true;
  }
  const loadsHidden = startupFlag('loadsHidden');
  const reusesSettings = startupFlag('reusesSettings');

  // ---- build features ----

  window.kyBuild = { online: true, updater: true };

  function applyBuildClasses(build) {
    if (!root) return;
    root.classList.toggle('ky-offline', build.online === false);
    root.classList.toggle('ky-noparse', build.parse === false);
  }

  // ---- the settings cache ----

  const settings = new Map();
  const changedAt = new Map();
  let revision = 0;
  let readNumber = 0;
  let newestRead = Promise.resolve();
  let applyingRemote = false;

  function cacheSetting(key, text) {
    revision += 1;
    changedAt.set(key, revision);
    settings.set(key, text);
    storage.set(key, text);
  }

  function readSettings() {
    readNumber += 1;
    const mine = readNumber;
    const since = revision;
    newestRead = invoke('get_settings').then((reply) => {
      if (mine !== readNumber || !isPlainObject(reply)) return;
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
    if (name === 'dpsMeter.language') fire('set_language', { language: text });
  }

  function clearAllSettings() {
    // A read in flight would bring back what was just cleared.
    readNumber += 1;
    settings.clear();
    changedAt.clear();
    storage.clear();
    fire('clear_settings');
  }

  function onSettingChanged(payload) {
    if (!isPlainObject(payload) || typeof payload.key !== 'string' || typeof payload.value !== 'string') return;
    if (UNSAFE_KEYS.has(payload.key)) return;
    cacheSetting(payload.key, payload.value);
    applyingRemote = true;
    try {
      callApp('applyRemoteSettingChange', payload.key, payload.value);
    } finally {
      applyingRemote = false;
    }
  }

  // ---- combat data ----

  let snapshotText = null;
  let snapshot = null;
  let snapshotHeard = false;
  let detailsContextText = null;
  let pingPayload;
  let captureStatusText = null;
  let appVersion = '';
  let lastDetailProblem = null;
  let captureSuspended = false;

  function keepSnapshot(payload) {
    if (!isPlainObject(payload)) return false;
    snapshot = payload;
    snapshotText = JSON.stringify(payload);
    return true;
  }

  function forgetSnapshot() {
    snapshot = null;
    snapshotText = null;
    callApp('resetMeterRenderState');
  }

  function noteDetailProblem(problem) {
    if (problem === lastDetailProblem) return;
    lastDetailProblem = problem;
    fire('log_from_ui', { message: 'Skill details: ' + problem });
  }

  function parseActorIds(actorIdsJson) {
    if (actorIdsJson === null || actorIdsJson === undefined) return null;
    let list = actorIdsJson;
    if (typeof actorIdsJson === 'string') {
      try {
        list = JSON.parse(actorIdsJson);
      } catch (error) {
        return null;
      }
    }
    return Array.isArray(list) ? list.map(Number).filter(Number.isFinite) : null;
  }

  async function getBattleDetail(actorId, options) {
    const summaryOnly = !!(options && options.summaryOnly);
    const current = snapshot;
    const targets = selectedTargets(current);
    if (targets.length === 0) {
      const rows = current && isPlainObject(current.map) ? Object.keys(current.map).length : 0;
      const mode = current && typeof current.targetMode === 'string' ? current.targetMode : 'unknown';
      noteDetailProblem('no selected target (mode=' + mode + ', rows=' + rows + ')');
      return null;
    }
    const actorIds = isPositiveNumber(actorId) ? [actorId] : null;
    const replies = new Array(targets.length);
    let next = 0;
    let failed = false;
    async function worker() {
      while (!failed && next < targets.length) {
        const index = next;
        next += 1;
        try {
          replies[index] = await invoke('get_skill_details', { targetId: targets[index], actorIds, summaryOnly });
        } catch (error) {
          // The first failure ends the call; the other workers take no new target.
          failed = true;
          throw error;
        }
      }
    }
    const workers = [];
    for (let count = 0; count < Math.min(MAX_DETAIL_REQUESTS, targets.length); count += 1) workers.push(worker());
    await Promise.all(workers);

    const result = targets.length === 1 ? replies[0] : mergeSkillDetails(replies, current.battleTime);
    if (!isPlainObject(result) || !Array.isArray(result.skills) || result.skills.length === 0) {
      noteDetailProblem('empty response for targets=' + targets.join(','));
    } else {
      lastDetailProblem = null;
    }
    return summaryOnly ? result : JSON.stringify(result);
  }

  // get_skill_details for one target: {reply} (null for no reply), or null after a failure.
  function targetDetails(targetId, actorIdsJson) {
    return invoke('get_skill_details', { targetId: Number(targetId), actorIds: parseActorIds(actorIdsJson) }).then(
      (reply) => ({ reply: reply === undefined ? null : reply }),
      (error) => {
        console.error('[Kyrdane] getTargetDetails error:', error);
        return null;
      },
    );
  }

  window.dpsData = {
    getDpsData: () => snapshotText,
    // The same snapshot with the value its text was written from: the meter's update step
    // compares the text and reads the value, instead of reading the text back every update.
    getDpsSnapshot: () => ({ text: snapshotText, value: snapshot }),
    getDetailsContext() {
      const previous = detailsContextText;
      invoke('get_details_context').then((reply) => {
        detailsContextText = JSON.stringify(reply === undefined ? null : reply);
      }, () => {});
      return previous;
    },
    getTargetDetails(targetId, actorIdsJson) {
      return targetDetails(targetId, actorIdsJson).then((got) => (got ? JSON.stringify(got.reply) : null));
    },
    // The same reply as a value, for the page's own figures: a long fight's reply is megabytes,
    // and writing it out as text to read it straight back cost more than the figures themselves.
    // Undefined on failure.
    getTargetDetailsValue(targetId, actorIdsJson) {
      return targetDetails(targetId, actorIdsJson).then((got) => (got ? got.reply : undefined));
    },
    getFightBuffs(targetId) {
      return invoke('get_fight_buffs', { targetId: Number(targetId), targetIds: selectedTargets(snapshot) }).then(
        (reply) => (isPlainObject(reply) ? reply : null),
        (error) => {
          console.error('[Kyrdane] getFightBuffs error:', error);
          return null;
        },
      );
    },
    getBattleDetail,
    getVersion: () => appVersion,
  };

  // ---- host operations ----

  let devices = null;
  let devicesAt = -Infinity;
  let devicesInFlight = null;
  let accountInFlight = null;
  let historyText = '[]';
  let aionTitle = null;
  window._cachedDevices = null;
  window._cachedFightHistory = null;
  window._cachedAion2Title = null;
  window._defaultScreenshotFolder = '';
  window._iconCache = Object.create(null);

  function loadAvailableDevices() {
    if (devicesInFlight) return devicesInFlight;
    devicesInFlight = invoke('get_available_devices').then((reply) => {
      devicesInFlight = null;
      if (Array.isArray(reply)) {
        devices = reply;
        devicesAt = Date.now();
        window._cachedDevices = reply;
      }
      return Array.isArray(reply) ? reply : devices || [];
    }, (error) => {
      devicesInFlight = null;
      throw error;
    });
    return devicesInFlight;
  }

  function refreshFightHistory() {
    return invoke('get_fight_history').then((reply) => {
      window._cachedFightHistory = reply;
      historyText = JSON.stringify(reply === undefined ? null : reply);
      return true;
    }, () => false);
  }

  function characterName() {
    const current = app();
    for (const field of ['userName', 'USER_NAME']) {
      if (current && typeof current[field] === 'string' && current[field].trim()) return current[field].trim();
    }
    const input = document.querySelector ? document.querySelector('.characterNameInput') : null;
    return input && typeof input.value === 'string' ? input.value.trim() : '';
  }

  function bindLocalNickname(actorId, nickname) {
    if (!isPositiveNumber(actorId) || typeof nickname !== 'string' || !nickname) return;
    window._boundLocalNickname = actorId + ':' + nickname;
    fire('bind_local_nickname', { actorId, nickname });
  }

  function bindLocalActorId(actorId, manual) {
    if (!isPositiveNumber(actorId)) return;
    window._boundLocalActorId = actorId;
    fire('bind_local_actor_id', { actorId, manual: !!manual });
    const name = characterName();
    if (name) bindLocalNickname(actorId, name);
    invoke('get_dps_snapshot').then(keepSnapshot, () => {});
  }

  function captureScreenshot(options) {
    const value = isPlainObject(options) ? options : {};
    const scale = Number(value.scale) || Number(window.devicePixelRatio) || 1;
    return invoke('capture_screenshot', {
      x: Number(value.x) || 0,
      y: Number(value.y) || 0,
      width: Number(value.width) || 0,
      height: Number(value.height) || 0,
      scale,
      includeMeter: !!value.includeMeter,
      saveFile: !!value.saveFile,
      folder: value.folder ? String(value.folder) : null,
      filename: value.filename ? String(value.filename) : null,
    }).catch(() => ({ clipboard: false, file: null }));
  }

  const HOTKEYS = [
    ['HotKey', 'dpsMeter.hotkey', 'Ctrl+Alt+R'],
    ['ToggleWindowHotKey', 'dpsMeter.toggleWindowHotkey', 'Ctrl+Alt+Up'],
    ['LockHotKey', 'dpsMeter.lockHotkey', 'Ctrl+Alt+L'],
    ['PluginWindowsHotKey', 'dpsMeter.pluginWindowsHotkey', ''],
    ['LayoutHotKey', 'dpsMeter.layoutHotkey', ''],
  ];

  function currentHotkey(key, fallback) {
    const value = getSetting(key);
    return value === null ? fallback : value;
  }

  function setHotkeySetting(key) {
    return (mods, vk) => {
      const label = buildHotkeyLabel(mods, vk);
      if (label !== null) setSetting(key, label);
    };
  }

  function readResource(path) {
    const text = String(path);
    // A file the store lacks is answered with index.html; that page is never the
    // resource asked for, so the next place is tried.
    const asksForPage = /\.html?$/i.test(text.split('?')[0]);
    for (const candidate of [text, '/src/data' + text, '/src' + text]) {
      try {
        const request = new XMLHttpRequest();
        request.open('GET', candidate, false);
        request.send(null);
        const type = String(request.getResponseHeader('Content-Type') || '');
        if (request.status === 200 && request.responseText && (asksForPage || !/^text\/html/i.test(type))) return request.responseText;
      } catch (error) {
        // Unreadable here: try the next place.
      }
    }
    return null;
  }

  function readCachedIconAsync(key) {
    const name = String(key);
    if (name in window._iconCache) return Promise.resolve(window._iconCache[name]);
    return invoke('read_cached_icon', { key: name }).then((reply) => {
      const data = reply === undefined ? null : reply;
      window._iconCache[name] = data;
      return data;
    }, () => {
      window._iconCache[name] = null;
      return null;
    });
  }

  function fetchUrlAsync(url, callbackId) {
    const answer = (text) => {
      if (typeof window._fetchUrlCallback === 'function') window._fetchUrlCallback(callbackId, text);
    };
    if (window.kyBuild.online === false) {
      answer(JSON.stringify({ error: NOT_IN_THIS_BUILD }));
      return;
    }
    const address = String(url) + (String(url).indexOf('?') >= 0 ? '&' : '?') + '_t=' + Date.now();
    Promise.resolve()
      .then(() => fetch(address, { cache: 'no-store' }))
      .then((response) => response.text())
      .then(answer, () => answer(JSON.stringify({ error: 'fetch failed' })));
  }

  function accountStatus() {
    if (accountInFlight) return accountInFlight;
    accountInFlight = invoke('account_status').finally(() => {
      accountInFlight = null;
    });
    return accountInFlight;
  }

  const hostBridge = {
    listMonitors: () => invoke('list_monitors').then((reply) => (Array.isArray(reply) ? reply : []), () => []),
    openDetailsWindow: (monitorIndex) => invoke('open_details_window', { monitorIndex: Number(monitorIndex) || 0 }),
    closeDetailsWindow: () => invoke('close_details_window').catch(() => {}),
    requestDetailsView: (payload) => invoke('request_details_view', { payload: payload || {} }),
    takePendingDetailsRequest: () => invoke('take_pending_details_request').catch(() => null),
    closeToolWindow: () => invoke('close_tool_window').catch(() => {}),
    // The core places and reveals the window; the page asks the shell for nothing.
    detailsWindowReady: () => invoke('details_window_ready'),
    // The Details view's own events ("details-request", "details-placed"): the promise settles
    // once the listener is registered (true) or could not be (false).
    listenEvent(event, handler) {
      if (!shell || typeof handler !== 'function') return Promise.resolve(false);
      return new Promise((resolve) => {
        try {
          Promise.resolve(shell.listen(String(event), (message) => {
            try {
              handler(message && typeof message === 'object' ? message.payload : undefined);
            } catch (error) {
              console.error('[Kyrdane] ' + event + ' handler failed:', error);
            }
          })).then(() => resolve(true), () => resolve(false));
        } catch (error) {
          resolve(false);
        }
      });
    },
    windowLabel: () => (typeof windowLabel === 'string' ? windowLabel : ''),
    openSettingsWindow: () => invoke('open_settings_window'),
    closeSettingsWindow: () => invoke('close_settings_window'),
    toolWindowReady: (label) => invoke('tool_window_ready', { label: String(label) }),
    takeSettingsSection: () => invoke('take_settings_section'),
    // The meter window is visible from its creation, so there is nothing to tell.
    notifyUiReady: () => Promise.resolve(),

    getSetting,
    setSetting,
    clearAllSettings,

    resetDps() {
      fire('reset_combat');
      forgetSnapshot();
    },
    restartTargetSelection() {
      fire('reset_combat');
      forgetSnapshot();
    },
    setTargetSelection: (mode) => fire('set_target_mode', { mode }),
    setCharacterName: (name, manual) => fire('set_character_name', { name, manual: !!manual }),
    bindLocalActorId,
    setLocalPlayerId: (actorId) => bindLocalActorId(actorId, false),
    bindLocalNickname,
    setFpPin: (on) => fire('fp_pin_show', { on: !!on }),
    dockToggle: () => invoke('dock_toggle'),
    pluginPendingUpdates: () => invoke('plugin_pending_updates').then((reply) => (Array.isArray(reply) ? reply : []), () => []),
    offerPluginUpdates: () => invoke('plugin_offer_updates'),
    editLayout: () => invoke('layout_edit_start'),
    exitApp: () => fire('quit_app'),
    openBrowser: (url) => fire('open_url', { url: String(url) }),

    getPingMs: () => pingPayload,
    getConnectionInfo: () => captureStatusText,
    getAvailableDevices() {
      if (devices === null || Date.now() - devicesAt > DEVICE_LIST_MAX_AGE_MS) loadAvailableDevices().catch(() => {});
      return devices === null ? '[]' : JSON.stringify(devices);
    },
    loadAvailableDevices,
    setManualDevice: (device) => fire('set_manual_device', { device: device ? String(device) : '' }),
    resetAutoDetection: () => fire('reset_auto_detection'),

    captureScreenshot,
    captureScreenshotToClipboard(x, y, width, height, scale) {
      captureScreenshot({ x, y, width, height, scale });
      return true;
    },
    chooseScreenshotFolder: (current) => invoke('choose_screenshot_folder', { current: current || null }).then((reply) => (typeof reply === 'string' && reply ? reply : null), () => null),
    getDefaultScreenshotFolder: () => window._defaultScreenshotFolder || '',

    restoreDefaultHotkeys() {
      for (const [, key, fallback] of HOTKEYS) setSetting(key, fallback);
    },
    openDesktopShortcuts: () => invoke('open_desktop_shortcuts'),
    getPluginHotkeys: () => invoke('plugin_hotkeys').then((reply) => (Array.isArray(reply) ? reply : []), () => []),
    setPluginHotkey: (plugin, id, key) => invoke('plugin_hotkey_set', { plugin, id, key }),
    resetPluginHotkeys: () => invoke('plugin_hotkeys_reset').then((reply) => (Array.isArray(reply) ? reply : []), () => []),
    getHotkeyStatus: () => invoke('get_hotkey_status').then((reply) => (isPlainObject(reply) ? reply : {}), () => ({})),
    hotkeyKeyName,
    _buildHotkeyLabel: buildHotkeyLabel,

    overlayLockSupported: () => invoke('overlay_lock_supported').then((reply) => reply === true, () => false),
    pointerInWindow: () =>
      invoke('pointer_in_window').then((reply) => {
        if (!Array.isArray(reply) || reply.length !== 2 || !reply.every((part) => typeof part === 'number' && Number.isFinite(part))) return null;
        const ratio = Number(window.devicePixelRatio) || 1;
        return { x: reply[0] / ratio, y: reply[1] / ratio };
      }, () => null),
    setOverlayLocked: (locked) => fire('set_overlay_locked', { locked: !!locked }),
    setOverlayCardOpen: (open) => fire('set_overlay_card_open', { open: !!open }),
    setLockButtonRect: (x, y, width, height, scale) => fire('set_lock_button_rect', { x, y, width, height, scale }),
    setLockButtonRects: (rects, scale) => fire('set_lock_button_rects', { rects, scale }),
    isCaptureSuspended: () => captureSuspended,
    suspendCapture(suspended) {
      captureSuspended = !!suspended;
      fire('suspend_capture', { suspended: captureSuspended });
    },
    setAutoHideMeter: (enabled) => fire('update_settings', { key: 'dpsMeter.autoHideMeter', value: enabled ? 'true' : 'false' }),
    // The page puts the switch back when the core refuses.
    setSaveRawPackets: (enabled) => invoke('set_packet_logging', { enabled: !!enabled }),
    setDebugLoggingEnabled: (enabled) => fire('set_debug_logging', { enabled: !!enabled }),
    setRunAsAdmin: (enabled) => invoke('set_run_as_admin', { enabled: !!enabled }),
    meterShown: () => invoke('meter_shown'),
    setMeterShown: (shown) => invoke('set_meter_shown', { shown: !!shown }),
    isAdmin: () => invoke('is_admin'),
    getAion2WindowTitle: () => aionTitle,

    getFightHistory() {
      refreshFightHistory();
      return historyText;
    },
    refreshFightHistory,
    getPersonalBests: () => invoke('get_personal_bests').catch(() => []),
    getFightDetails: (id) => invoke('load_fight', { id }).then((reply) => JSON.stringify(reply === undefined ? null : reply), () => null),
    deleteFight(id) {
      fire('delete_fight', { id });
      return true;
    },
    previewShare: (id) => invoke('preview_share', { fightId: id }),
    uploadFight: (id) => invoke('upload_fight', { fightId: id }),
    shareStatus: () => invoke('share_status').catch(() => ({})),

    readResource,
    readCachedIcon(key) {
      const name = String(key);
      if (name in window._iconCache) return window._iconCache[name];
      readCachedIconAsync(name);
      return null;
    },
    readCachedIconAsync,
    writeCachedIcon(key, data) {
      if (!key || !data) return;
      window._iconCache[String(key)] = data;
      fire('write_cached_icon', { key: String(key), data });
    },
    logToDebug: (message) => fire('log_from_ui', { message: String(message) }),
    fetchUrlAsync,

    accountStatus,
    accountStatusCached: () => invoke('account_status_cached').then((reply) => (reply === null || reply === undefined ? null : { who: reply })),
    guestStatus: () => invoke('guest_status'),
    guestClaimCode: () => invoke('guest_claim_code'),
    backupStatus: () => invoke('backup_status'),
    backupNow: () => invoke('backup_now'),
    backupRestore: (id) => invoke('backup_restore', { id }),
    backupDelete: () => invoke('backup_delete'),
    partyNames: (enabled) => invoke('account_party_names', { enabled: typeof enabled === 'boolean' ? enabled : null }),
    discordActivityAvailable: () => invoke('discord_activity_available'),
    streamOverlayStatus: () => invoke('stream_overlay_status'),
    streamOverlayConfigure: (enabled, port) => invoke('stream_overlay_configure', { enabled: !!enabled, port: Number(port) || 0 }),
    streamOverlayNewKey: () => invoke('stream_overlay_new_key'),
    streamOverlayLook: (look) => invoke('stream_overlay_look', { look }),
    accountBeginLink: () => invoke('account_begin_link'),
    accountSignOut: () => invoke('account_sign_out'),
    sendLogsToDev: () => invoke('send_logs_to_dev'),
    sendFeedback: (message, contact) => invoke('send_feedback', { message: String(message), contact: typeof contact === 'string' ? contact : null }),

    // The native drags and the resize handle do this work on this platform.
    moveWindow() {},
    setAllTargetsWindowMs() {},
    setTrainSelectionMode() {},
    setBossLogsEnabled() {},
    logDebug() {},
    growResizeViewport() {},
    // The meter window's sizing and drag rules as values, for the sizing and the press handlers.
    windowSizing,
    updateOverlaySize,
    isRunningFromIde: () => false,
    getParsingBacklog: () => 0,
    getLastParsedAtMs: () => 0,
  };
  for (const [name, key, fallback] of HOTKEYS) {
    hostBridge['getCurrent' + name] = () => currentHotkey(key, fallback);
    hostBridge['set' + name.replace(/HotKey$/, 'Hotkey')] = setHotkeySetting(key);
  }
  window.hostBridge = hostBridge;

  // ---- the meter window's size and the native drags ----

  const SIZE_CHECK_MS = 500;
  const OPEN_PANELS = '.settingsPanel.isOpen, .detailsPanel.open, .historyPanel.isOpen, .historyPanel.open';

  let lastSizeKey = null;
  let sizeChain = Promise.resolve(false);
  let pendingSize = null;
  let playerResizing = false;
  let tooltipReserve = null;
  let reserveTimer = null;

  function boxOf(element) {
    const box = element.getBoundingClientRect();
    return { left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: box.width, height: box.height };
  }

  function screenFacts() {
    const screen = window.screen || {};
    return {
      screenX: window.screenX,
      screenY: window.screenY,
      availLeft: screen.availLeft,
      availTop: screen.availTop,
      availWidth: screen.availWidth,
      availHeight: screen.availHeight,
    };
  }

  function pixelRatio() {
    return Number(window.devicePixelRatio) || 1;
  }

  function dropTooltipReserve() {
    tooltipReserve = null;
    if (reserveTimer !== null) {
      clearTimeout(reserveTimer);
      reserveTimer = null;
    }
  }

  // Requests go one after another, so the newest size reaches the window last.
  function chainResize(args, key) {
    const request = sizeChain.then(() => {
      if (key !== null && playerResizing) {
        if (lastSizeKey === key) lastSizeKey = null;
        return false;
      }
      return invoke('resize_window', args).then(() => true, () => {
        if (key !== null && lastSizeKey === key) lastSizeKey = null;
        return false;
      });
    });
    sizeChain = request;
    return request;
  }

  function updateOverlaySize() {
    if (view !== 'main' || playerResizing || !document.querySelector) return Promise.resolve(false);
    const meter = document.querySelector('.meter');
    const content = windowSizing.contentSize(meter ? Object.assign(boxOf(meter), { scrollHeight: meter.scrollHeight }) : null);
    const panelOpen = !!document.querySelector(OPEN_PANELS);
    const tip = document.querySelector('.hoverDetailsTooltip.isVisible');
    let tooltip = null;
    if (panelOpen) {
      dropTooltipReserve();
    } else if (tip) {
      const list = document.querySelector('.list:not(.barPreviewList)');
      tooltip = windowSizing.tooltipNeed(boxOf(tip), list ? boxOf(list) : null);
      if (reserveTimer !== null) {
        clearTimeout(reserveTimer);
        reserveTimer = null;
      }
    } else if (tooltipReserve && reserveTimer === null) {
      reserveTimer = setTimeout(() => {
        reserveTimer = null;
        tooltipReserve = null;
        updateOverlaySize();
      }, windowSizing.TOOLTIP_RESERVE_KEEP_MS);
    }
    const size = windowSizing.overlaySize({
      content,
      panelOpen,
      promoOpen: !!document.querySelector('.discordPromo.isOpen'),
      tooltip,
      reserve: tooltipReserve,
      room: windowSizing.screenRoom(screenFacts()),
    });
    tooltipReserve = size.reserve;
    const ratio = pixelRatio();
    const key = windowSizing.sizeKey(size.width, size.height, ratio);
    if (pendingSize && pendingSize.key === key) return pendingSize.promise;
    if (key === lastSizeKey) return Promise.resolve(false);
    lastSizeKey = key;
    const request = chainResize({ width: size.width, height: size.height, scale: ratio, preserveAnchor: size.preserveAnchor }, key);
    const mine = { key, promise: request };
    pendingSize = mine;
    request.then(() => {
      if (pendingSize === mine) pendingSize = null;
    });
    return request;
  }

  function forceResize() {
    lastSizeKey = null;
    updateOverlaySize();
  }

  // Sizing runs on every class change inside the page, at most once per display frame. It
  // measures in the first task after that frame, when the frame's layout is done: measuring
  // within the frame's callbacks would lay the page out once more, after the rows' drawing.
  function watchMeterSize() {
    const container = document.querySelector('.container');
    let asked = false;
    const ask = () => {
      if (asked) return;
      asked = true;
      window.requestAnimationFrame(() => {
        setTimeout(() => {
          asked = false;
          updateOverlaySize();
        }, 0);
      });
    };
    if (container && typeof MutationObserver === 'function') {
      new MutationObserver(ask).observe(container, { attributes: true, attributeFilter: ['class'], subtree: true });
    }
    setInterval(updateOverlaySize, SIZE_CHECK_MS);
  }

  function pressPath(target) {
    const path = [];
    for (let element = target; element && element.nodeType === 1; element = element.parentElement) {
      path.push({ tag: element.tagName, classes: Array.from(element.classList), noDrag: element.hasAttribute('data-no-drag') });
    }
    return path;
  }

  function layoutEditing() {
    return document.documentElement.classList.contains('layoutEditing') || (!!document.body && document.body.classList.contains('layoutEditing'));
  }

  let layoutPress = null;
  let lastLayoutClickMs = null;

  function takePress(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function onMeterPress(event) {
    const action = windowSizing.meterPressAction(pressPath(event.target), { button: event.button, layoutEditing: layoutEditing() });
    if (action === 'none') return;
    takePress(event);
    // The page never sees this press, yet it is one outside any open menu (menus take no drags).
    callApp('closeMenus');
    if (action === 'drag') fire('start_drag');
    else layoutPress = { x: event.screenX, y: event.screenY };
  }

  function onLayoutMove(event) {
    if (!layoutPress) return;
    if ((event.buttons & 1) === 0) return;
    if (!windowSizing.layoutPressDrags(layoutPress, { x: event.screenX, y: event.screenY })) return;
    layoutPress = null;
    fire('start_drag');
  }

  function onLayoutRelease() {
    if (!layoutPress) return;
    layoutPress = null;
    const click = windowSizing.layoutClick(lastLayoutClickMs, performance.now());
    lastLayoutClickMs = click.lastClickMs;
    if (click.toggleLock) callApp('toggleLockFromLayout');
  }

  function onToolPress(event) {
    if (!windowSizing.toolPressDrags(pressPath(event.target), event.button)) return;
    takePress(event);
    fire('start_tool_drag');
  }

  // The handle first grows the window to the screen room right of and below it, so the meter
  // can be dragged wider without the window cutting it off.
  function onResizeHandlePress(event) {
    if (event.button !== 0 || !(event.target instanceof Element) || !event.target.closest('.resizeHandle')) return;
    playerResizing = true;
    lastSizeKey = null;
    dropTooltipReserve();
    const viewport = windowSizing.resizeViewport(windowSizing.screenRoom(screenFacts()));
    chainResize({ width: viewport.width, height: viewport.height, scale: pixelRatio(), preserveAnchor: false, playerResize: true }, null);
  }

  function endPlayerResize(kind, event) {
    if (!playerResizing) return;
    const inside = windowSizing.pointerInside({ x: event.clientX, y: event.clientY }, window.innerWidth, window.innerHeight);
    if (!windowSizing.resizeEnds(kind, (event.buttons & 1) !== 0, inside)) return;
    playerResizing = false;
    // The next automatic size shrinks the window back to the content.
    lastSizeKey = null;
    updateOverlaySize();
  }

  function bindWindowPresses() {
    window.addEventListener('dragstart', (event) => event.preventDefault(), true);
    if (view !== 'main') {
      window.addEventListener('pointerdown', onToolPress, true);
      return;
    }
    window.addEventListener('pointerdown', onResizeHandlePress, true);
    window.addEventListener('pointerdown', onMeterPress, true);
    window.addEventListener('pointermove', onLayoutMove, true);
    window.addEventListener('pointerup', onLayoutRelease, true);
    window.addEventListener('pointermove', (event) => endPlayerResize('move', event), true);
    window.addEventListener('pointerup', (event) => endPlayerResize('up', event), true);
  }

  // ---- tool windows: their panel, and the error bar even when the page application fails ----

  let errorBar = null;

  function errorBarElement() {
    if (errorBar && errorBar.isConnected) return errorBar;
    const bar = document.createElement('div');
    bar.className = 'kyErrorBar';
    Object.assign(bar.style, {
      position: 'fixed', left: '0', right: '0', bottom: '0', zIndex: '99999', padding: '8px 12px',
      background: '#4a1220', color: '#ffd9df', borderTop: '1px solid #ff5f7a',
      font: '12px/1.4 monospace', whiteSpace: 'pre-wrap', overflowWrap: 'anywhere',
      maxHeight: '40vh', overflowY: 'auto', boxSizing: 'border-box',
    });
    (document.body || document.documentElement).appendChild(bar);
    errorBar = bar;
    return bar;
  }

  function showPageError(event) {
    const message = event && event.message !== undefined ? String(event.message) : 'Unknown error';
    const where = [event && event.filename, event && event.lineno, event && event.colno].map((part) => (part === undefined || part === null ? '' : String(part))).join(':');
    const entry = document.createElement('div');
    entry.textContent = message + '\n    at ' + where + '\n';
    errorBarElement().appendChild(entry);
  }

  function onParsed(task) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', task, { once: true });
    else task();
  }

  if (view !== 'main') {
    window.addEventListener('error', showPageError);
    onParsed(() => {
      const [selector, className] = VIEW_PANELS[view];
      const panel = document.querySelector(selector);
      if (panel) panel.classList.add(className);
    });
  }

  // ---- status polling ----

  let settingsActive = !loadsHidden;
  let lifecycle = 0;
  let pollTimer = null;

  function pollStatus() {
    const title = invoke('get_aion2_window_title').then((reply) => {
      aionTitle = typeof reply === 'string' ? reply : null;
    }, () => {
      aionTitle = null;
    }).then(() => {
      window._cachedAion2Title = aionTitle;
    });
    const status = invoke('get_capture_status').then((reply) => {
      captureStatusText = JSON.stringify(reply === undefined ? null : reply);
    }, () => {});
    if (inSettings) {
      Promise.all([title, status]).then(() => {
        if (settingsActive) callApp('refreshSettingsStatus');
      });
    }
  }

  function startPolling() {
    if (pollTimer !== null) return;
    pollStatus();
    pollTimer = setInterval(pollStatus, STATUS_POLL_MS);
  }

  function stopPolling() {
    if (pollTimer === null) return;
    clearInterval(pollTimer);
    pollTimer = null;
  }

  function onSettingsHidden() {
    lifecycle += 1;
    callApp('markStreamOverlayStale');
    if (!settingsActive) return;
    settingsActive = false;
    stopPolling();
    const focused = document.activeElement;
    if (focused && typeof focused.blur === 'function') focused.blur();
    callApp('closeSupportDialog');
    for (const menu of Array.from(document.querySelectorAll('.settingsDropdownMenu.isOpen'))) menu.classList.remove('isOpen');
  }

  function onSettingsShown() {
    if (inSettings) lifecycle += 1;
    callApp('refreshAccountPanel');
    if (inSettings && !settingsActive) {
      settingsActive = true;
      if (reusesSettings) {
        readSettings();
        window.kySettingsReady = settingsReady();
      }
      startPolling();
    }
  }

  // The question is asked inside the page: a script dialog would stop the page,
  // and with it the meter's updates, until it is answered.
  function confirmInPage(question, onConfirm) {
    if (!document.body || document.querySelector('.kyConfirm')) return;
    const box = document.createElement('div');
    box.className = 'kyConfirm';
    box.setAttribute('role', 'alertdialog');
    Object.assign(box.style, {
      position: 'fixed', left: '8px', right: '8px', top: '8px', zIndex: '99998', padding: '10px 12px',
      background: '#1d2030', color: '#e8e8ee', border: '1px solid #5a6080', borderRadius: '6px',
      font: '13px/1.4 system-ui, sans-serif', whiteSpace: 'pre-wrap', boxSizing: 'border-box',
    });
    const text = document.createElement('div');
    text.textContent = question;
    const buttons = document.createElement('div');
    Object.assign(buttons.style, { display: 'flex', justifyContent: 'flex-end', gap: '8px', marginTop: '8px' });
    for (const [label, confirmed] of [['Cancel', false], ['OK', true]]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.className = confirmed ? 'kyConfirmOk' : 'kyConfirmCancel';
      button.addEventListener('click', () => {
        box.remove();
        if (confirmed) onConfirm();
      });
      buttons.appendChild(button);
    }
    box.append(text, buttons);
    document.body.appendChild(box);
  }

  // Straight to the shell's link opener, which needs nothing of the core.
  function openLink(url) {
    if (!shell || typeof shell.openUrl !== 'function') return;
    Promise.resolve()
      .then(() => shell.openUrl(url))
      .catch((error) => console.error('[Kyrdane] could not open ' + url + ':', error));
  }

  function onNpcapMissing() {
    onParsed(() => confirmInPage('Npcap is required for packet capture but is not installed.\n\nWould you like to download it now?', () => openLink(CAPTURE_LIBRARY_PAGE)));
  }

  // ---- start-up, in the order the core expects the requests ----

  const buildReply = invoke('build_features').then(readBuildFeatures, () => null);
  window.kyBuildReady = buildReply.then((build) => {
    if (build) {
      window.kyBuild = build;
      applyBuildClasses(build);
    }
    return window.kyBuild;
  });

  invoke('is_capture_suspended').then((reply) => {
    captureSuspended = reply === true;
  }, () => {});
  invoke('get_app_version').then((reply) => {
    if (typeof reply === 'string') appVersion = reply;
  }, () => {});
  readSettings();
  window.kySettingsReady = settingsReady();

  if (!inSettings) {
    listen('dps-update', (payload) => {
      if (!keepSnapshot(payload)) return;
      snapshotHeard = true;
      callApp('fetchDps');
    });
    invoke('get_dps_snapshot').then((reply) => {
      if (!snapshotHeard) keepSnapshot(reply);
    }, () => {});
    listen('odyle-energy', (payload) => callApp('updateOdyle', payload));
    listen('flight-power', (payload) => callApp('updateFlightPower', payload));
    listen('ping-jitter', (payload) => callApp('updateJitter', payload));
    listen('ping-update', (payload) => {
      pingPayload = payload;
      callApp('updatePing', payload);
    });
    listen('layout-editing', (payload) => callApp('setLayoutEditing', payload === true));
    listen('plugin-updates', (payload) => callApp('applyPluginUpdates', payload));
  }
  listen('setting-changed', onSettingChanged);
  listen('settings-shown', onSettingsShown);
  listen('hotkey-status', (payload) => callApp('applyHotkeyStatus', isPlainObject(payload) ? payload : {}));
  listen('overlay-lock-changed', (payload) => callApp('_onOverlayLockChanged', payload === true));
  listen('npcap-missing', onNpcapMissing);
  listen('combat-reset', forgetSnapshot);
  bindWindowPresses();
  if (view === 'main') {
    listen('force-resize', forceResize);
    onParsed(watchMeterSize);
  }
  if (inSettings) window.addEventListener('settings-hidden', onSettingsHidden);

  if (!inSettings || settingsActive) startPolling();

  if (!inSettings) {
    loadAvailableDevices().catch(() => {});
    refreshFightHistory();
    invoke('default_screenshot_folder').then((reply) => {
      if (typeof reply !== 'string') return;
      window._defaultScreenshotFolder = reply;
      callApp('updateScreenshotFolderDisplay');
    }, () => {});
    setInterval(refreshFightHistory, HISTORY_REFRESH_MS);
  }

  invoke('debug_status').then((reply) => {
    console.log('[Kyrdane] Debug status:', JSON.stringify(reply === undefined ? null : reply));
    if (isPlainObject(reply) && reply.isAdmin === false) console.warn('[Kyrdane] NOT RUNNING AS ADMIN — packet capture will not work!');
  }, () => {});
})();
