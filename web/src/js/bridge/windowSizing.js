// The meter window's size and the native drags as values in, values out: the size the meter's
// content, an open panel or the hover card needs within the screen's room, and which presses
// start a drag of the window. The meter window's page code measures and asks; these decide.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject } = ky.bridgeValues;
  const isFiniteNumber = ky.lib.finite;
  const isPositiveNumber = ky.lib.positive;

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

  ky.windowSizing = Object.freeze({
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
})();
