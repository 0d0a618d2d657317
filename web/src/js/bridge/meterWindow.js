// The meter window's size and its native drags, on the page: measures the meter, its open panel
// and its hover card and asks the window for the size they need, one request after another; and
// turns presses on the meter, on a tool window's header or on the resize handle into the
// window's drags. What to ask for and which press drags is decided by ky.windowSizing.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const windowSizing = ky.windowSizing;

  /**
   * The meter window's sizing and presses for one page.
   * @param {{view: string, invoke: function(string, object=): Promise, fire: function(string, object=): void,
   *   emit: function(string, *=): void}} bridge the page's view, the core's command calls, and
   *   the bridge's event hub for what the page application hears of (meter-pressed,
   *   layout-double-click)
   * @returns {{updateOverlaySize: function(): Promise<boolean>, forceResize: function(): void,
   *   watchMeterSize: function(): void, bindWindowPresses: function(): void}}
   */
  function create(bridge) {
    const { view, invoke, fire, emit } = bridge;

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
        // The room counts only for a tooltip. Reading the window's place asks the window system
        // (a round trip to the core and to X), so the check every 500 ms reads it only then.
        room: tooltip || tooltipReserve ? windowSizing.screenRoom(screenFacts()) : null,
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

    // Calls `changed` once the screen's pixel ratio changes (the window moved to a monitor of
    // another scale), and again at every later change.
    function watchPixelRatio(changed) {
      if (typeof window.matchMedia !== 'function') return;
      const query = window.matchMedia('(resolution: ' + pixelRatio() + 'dppx)');
      if (!query || typeof query.addEventListener !== 'function') return;
      query.addEventListener(
        'change',
        () => {
          changed();
          watchPixelRatio(changed);
        },
        { once: true }
      );
    }

    // Sizing runs on every class change inside the page, every change of the meter's or the row
    // tooltip's box (rows, texts, fonts) and of the pixel ratio, at most once per display frame;
    // an idle page measures nothing. It measures in the first task after that frame, when the
    // frame's layout is done: measuring within the frame's callbacks would lay the page out once
    // more, after the rows' drawing. An engine without box observers is measured every 500 ms.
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
      const meter = document.querySelector('.meter');
      if (meter && typeof ResizeObserver === 'function') {
        const boxes = new ResizeObserver(ask);
        boxes.observe(meter);
        // The row tooltip sits beside the meter, and the room it needs counts too.
        const tip = document.querySelector('.hoverDetailsTooltip');
        if (tip) boxes.observe(tip);
        watchPixelRatio(ask);
      } else {
        setInterval(updateOverlaySize, SIZE_CHECK_MS);
      }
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
      emit('meter-pressed');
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
      if (click.toggleLock) emit('layout-double-click');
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

    return { updateOverlaySize, forceResize, watchMeterSize, bindWindowPresses };
  }

  ky.meterWindow = Object.freeze({ create });
})();
