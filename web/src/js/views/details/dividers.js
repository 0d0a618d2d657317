// The Details view's dividers: the split between the figures and the timeline, and the
// sidebar's width, dragged or moved with the keys and kept in the settings (and page storage).
// createDividers({panel, parts, view, relayout}) -> {applyLayout(), bind()}: applyLayout() applies
//   the stored sizes; bind() makes the dividers in parts (body, splitDivider, sidebarDivider,
//   sidebar) work; relayout() runs on the next frame after every change of the sidebar's width
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const {
    nextFrame,
    readStorage,
    SIDEBAR_KEY_STEP,
    SIDEBAR_MIN,
    SIDEBAR_SETTING,
    sidebarWidth,
    SPLIT_DEFAULT,
    SPLIT_KEY_STEP,
    SPLIT_MAX,
    SPLIT_MIN,
    SPLIT_SETTING,
    splitShare,
    storedSidebarWidth,
    storedSplit,
    writeStorageValue,
  } = details.controllerRules;

  /**
   * @param {{panel: ?Element, parts: object, view: object, relayout: function(): void}} hooks
   * @returns {{applyLayout: function(): void, bind: function(): void}} the dividers' operations
   */
  function createDividers({ panel, parts, view, relayout }) {
    function storedLayoutValue(key) {
      const fromSettings = view.setting(key);
      return fromSettings !== null ? fromSettings : readStorage(key);
    }

    function storeLayoutValue(key, value) {
      writeStorageValue(key, value);
      view.writeSetting(key, value);
    }

    function applySplit(share) {
      if (parts.body) parts.body.style.setProperty('--details-split', String(share));
      if (parts.splitDivider) parts.splitDivider.setAttribute('aria-valuenow', String(Math.round(share * 100)));
    }

    function applySidebar(width) {
      if (!panel) return;
      // The timeline's label gutter is the sidebar's width.
      for (const name of ['--details-sidebar-width', '--ftl-gutter']) {
        if (width === null) panel.style.removeProperty(name);
        else panel.style.setProperty(name, width + 'px');
      }
      nextFrame(relayout);
    }

    function applyLayout() {
      applySplit(storedSplit(storedLayoutValue(SPLIT_SETTING)));
      applySidebar(storedSidebarWidth(storedLayoutValue(SIDEBAR_SETTING)));
    }

    function currentSplit() {
      const value = parts.body ? Number(parts.body.style.getPropertyValue('--details-split')) : NaN;
      return Number.isFinite(value) && value > 0 ? value : SPLIT_DEFAULT;
    }

    function bindDividers() {
      const split = parts.splitDivider;
      if (split && parts.body) {
        dragWith(split, (event) => {
          const box = parts.body.getBoundingClientRect();
          applySplit(splitShare(event.clientY, box.top, box.height));
        }, () => storeLayoutValue(SPLIT_SETTING, String(currentSplit())));
        split.addEventListener('keydown', (event) => {
          const step = event.key === 'ArrowUp' ? -SPLIT_KEY_STEP : event.key === 'ArrowDown' ? SPLIT_KEY_STEP : 0;
          if (step === 0) return;
          event.preventDefault();
          const share = Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, Math.round((currentSplit() + step) * 100) / 100));
          applySplit(share);
          storeLayoutValue(SPLIT_SETTING, String(share));
        });
      }
      const side = parts.sidebarDivider;
      if (side && parts.body) {
        let width = null;
        dragWith(side, (event) => {
          const box = parts.body.getBoundingClientRect();
          width = sidebarWidth(event.clientX, box.left, box.width);
          applySidebar(width);
        }, () => {
          if (width !== null) storeLayoutValue(SIDEBAR_SETTING, String(width));
        });
        side.addEventListener('keydown', (event) => {
          const step = event.key === 'ArrowLeft' ? -SIDEBAR_KEY_STEP : event.key === 'ArrowRight' ? SIDEBAR_KEY_STEP : 0;
          if (step === 0) return;
          event.preventDefault();
          const box = parts.body.getBoundingClientRect();
          const now = parts.sidebar ? parts.sidebar.getBoundingClientRect().width : SIDEBAR_MIN;
          width = sidebarWidth(box.left + now + step, box.left, box.width);
          applySidebar(width);
          storeLayoutValue(SIDEBAR_SETTING, String(width));
        });
        side.addEventListener('dblclick', () => {
          width = null;
          applySidebar(null);
          storeLayoutValue(SIDEBAR_SETTING, '');
        });
      }
    }

    function dragWith(handle, move, end) {
      handle.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        try {
          handle.setPointerCapture(event.pointerId);
        } catch (error) {
          // Moves outside the handle are then missed; the drag still ends on release.
        }
        const onMove = (moved) => move(moved);
        const onUp = () => {
          handle.removeEventListener('pointermove', onMove);
          handle.removeEventListener('pointerup', onUp);
          handle.removeEventListener('pointercancel', onUp);
          end();
        };
        handle.addEventListener('pointermove', onMove);
        handle.addEventListener('pointerup', onUp);
        handle.addEventListener('pointercancel', onUp);
      });
    }

    return { applyLayout, bind: bindDividers };
  }

  details.dividers = Object.freeze({ createDividers });
})();
