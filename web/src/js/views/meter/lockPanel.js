// The meter window's click-through lock on the page: the lock button and the rectangles kept
// clickable while locked, the layout editing, and the button that suspends capture.
(function () {
  'use strict';

  const ky = window.ky;
  const { text, storedSetting } = ky.lib;
  const { lockButtonShown, lockRects } = ky.meterRules;
  const { callBridge } = ky.meterPanels.tools;

  // Where the header section offers no list of its own, these are kept clickable while locked.
  const KEPT_BUTTON_SELECTORS = ['.headerBtn:not([hidden])', '.footerBtn', '.footerDisplay', '.menus > *'];

  function setIcon(button, name) {
    if (!button) return;
    const icon = document.createElement('i');
    icon.setAttribute('data-lucide', name);
    button.replaceChildren(icon);
    const lucide = window.lucide;
    if (lucide && typeof lucide.createIcons === 'function' && lucide.icons) {
      lucide.createIcons({ icons: lucide.icons, root: button });
    }
  }

  // Runs at most once per display frame, however often it is asked.
  function oncePerFrame(task) {
    let asked = false;
    return () => {
      if (asked) return;
      asked = true;
      window.requestAnimationFrame(() => {
        asked = false;
        task();
      });
    };
  }

  const methods = {
    initLockState() {
      this.overlayLocked = false;
      this.lockSupported = false;
      this.showLockBtn = false;
      this.keepButtonsClickable = false;
      this.layoutEditing = false;
      this.suspendButtonShown = false;
      this.openCards = new Set();
    },

    // ---- the click-through lock ----

    initOverlayLock() {
      const button = document.querySelector('.lockBtn');
      if (button) button.addEventListener('click', () => this._setOverlayLocked(!this.overlayLocked));
      const observed = ['.header', '.footer', '.menus'].map((selector) => document.querySelector(selector)).filter(Boolean);
      const observer = new MutationObserver(() => this.requestLockRects());
      for (const element of observed) observer.observe(element, { attributes: true, childList: true, subtree: true, attributeFilter: ['class', 'hidden', 'style'] });
      Promise.resolve(callBridge('overlayLockSupported')).then((supported) => {
        this.lockSupported = supported === true;
        document.documentElement.classList.toggle('overlayLockSupported', this.lockSupported);
        this.readLockSwitches();
        this.showLockButton();
        // A lock saved by the last run comes back at the next display frame.
        if (this.lockSupported && storedSetting('dpsMeter.overlayLocked') === 'true') {
          window.requestAnimationFrame(() => this._setOverlayLocked(true));
        }
      }, () => {});
    },

    readLockSwitches() {
      this.showLockBtn = storedSetting('dpsMeter.showLockBtn') === 'true';
      this.keepButtonsClickable = storedSetting('dpsMeter.lockKeepButtons') === 'true';
    },

    showLockButton() {
      const button = document.querySelector('.lockBtn');
      if (!button) return;
      button.hidden = !lockButtonShown({ supported: this.lockSupported, locked: this.overlayLocked, setting: this.showLockBtn ? 'true' : 'false' });
      const name = this.overlayLocked ? 'lock' : 'lock-open';
      if (button.dataset.icon !== name) {
        button.dataset.icon = name;
        setIcon(button, name);
      }
    },

    _setOverlayLocked(locked) {
      const on = !!locked;
      this.overlayLocked = on;
      this.showLockButton();
      this._sendLockBtnRect();
      callBridge('setOverlayLocked', on);
      this._onOverlayLockChanged(on);
    },

    _onOverlayLockChanged(locked) {
      const on = locked === true;
      this.overlayLocked = on;
      if (this.app.view === 'main') this.app.writeSetting('dpsMeter.overlayLocked', on ? 'true' : 'false');
      document.documentElement.classList.toggle('overlayLocked', on);
      if (on && !this.keepButtonsClickable) this.app.menus.closeMenus();
      this.showLockButton();
      this.requestLockRects();
    },

    // While locked, a resize or a change of the buttons or menus sends the rectangles again,
    // once per display frame and only when they moved (the footer's texts change every update).
    requestLockRects() {
      if (!this.lockRectsOnce) {
        this.lockRectsOnce = oncePerFrame(() => {
          if (this.overlayLocked) this._sendLockBtnRect({ onlyChanged: true });
        });
      }
      this.lockRectsOnce();
    },

    _sendLockBtnRect(options) {
      const onlyChanged = !!(options && options.onlyChanged);
      const scale = Number(window.devicePixelRatio) || 1;
      const send = (name, args) => {
        const key = name + JSON.stringify(args);
        if (onlyChanged && key === this.lastLockRects) return;
        this.lastLockRects = key;
        callBridge(name, ...args);
      };
      if (this.keepButtonsClickable) {
        let elements = this.app.menus.lockRectElements();
        if (!Array.isArray(elements)) elements = Array.from(document.querySelectorAll(KEPT_BUTTON_SELECTORS.join(', ')));
        const rects = lockRects(elements.filter((element) => element && typeof element.getBoundingClientRect === 'function').map((element) => element.getBoundingClientRect()));
        if (rects.length > 0) {
          send('setLockButtonRects', [rects, scale]);
          return;
        }
      }
      const button = document.querySelector('.lockBtn');
      if (!button || button.hidden) return;
      const box = button.getBoundingClientRect();
      if (box.width > 0 && box.height > 0) send('setLockButtonRect', [box.left, box.top, box.width, box.height, scale]);
    },

    // A card opened in the page takes the mouse though the meter is locked.
    setOverlayCardOpen(card, open) {
      const before = this.openCards.size;
      if (open) this.openCards.add(card);
      else this.openCards.delete(card);
      if ((before === 0) !== (this.openCards.size === 0)) callBridge('setOverlayCardOpen', this.openCards.size > 0);
    },

    // ---- layout editing ----

    setLayoutEditing(on) {
      const editing = on === true;
      const was = this.layoutEditing;
      this.layoutEditing = editing;
      document.documentElement.classList.toggle('layoutEditing', editing);
      if (this.app.meterEl && !this.app.meterEl.querySelector('.layoutLockMark')) {
        const mark = document.createElement('span');
        mark.className = 'layoutLockMark';
        this.app.meterEl.appendChild(mark);
        setIcon(mark, 'lock');
      }
      if (editing && !was) this.app.menus.closeMenus();
      if (!editing && was) this._sendLockBtnRect();
    },

    toggleLockFromLayout() {
      if (this.lockSupported) this._setOverlayLocked(!this.overlayLocked);
    },

    // ---- suspending capture ----

    initSuspendButton() {
      this.app.header.captureSuspended = callBridge('isCaptureSuspended') === true;
      const button = document.querySelector('.suspendBtn');
      if (button) button.addEventListener('click', () => this._setCaptureSuspended(!this.app.header.captureSuspended));
      this.showSuspendState();
    },

    _setCaptureSuspended(on) {
      this.app.header.captureSuspended = !!on;
      callBridge('suspendCapture', this.app.header.captureSuspended);
      this.showSuspendState();
      this.app.readings.updateConnectionStatusUi();
    },

    showSuspendState() {
      const button = document.querySelector('.suspendBtn');
      if (!button) return;
      const name = this.app.header.captureSuspended ? 'power-off' : 'power';
      if (button.dataset.icon !== name) {
        button.dataset.icon = name;
        setIcon(button, name);
      }
    },

    applyButtonSwitches() {
      const suspend = document.querySelector('.suspendBtn');
      const suspendShown = storedSetting('dpsMeter.showSuspendBtn') === 'true';
      if (suspend) suspend.hidden = !suspendShown;
      // Hiding the button resumes capture: nothing would be left to turn it back on.
      if (this.suspendButtonShown && !suspendShown && this.app.header.captureSuspended) this._setCaptureSuspended(false);
      this.suspendButtonShown = suspendShown;
      const dock = document.querySelector('.dockBtn');
      if (dock) dock.hidden = storedSetting('dpsMeter.showDockBtn') !== 'true';
      const wasShown = this.showLockBtn;
      const wasKept = this.keepButtonsClickable;
      this.readLockSwitches();
      // Turning the lock button off unlocks: the meter keeps a way back.
      if (wasShown && !this.showLockBtn && this.overlayLocked) this._setOverlayLocked(false);
      else this.showLockButton();
      if (wasKept !== this.keepButtonsClickable) this._sendLockBtnRect();
      this.app.requestSizeCheck();
    },
  };

  /**
   * The section of the page application `ctx.app`, with its own state; it reaches the other
   * sections through the application (`this.app.<section>`).
   * @param {{app: object}} ctx @returns {object}
   */
  function create(ctx) {
    const section = Object.create(methods);
    section.app = ctx.app;
    section.initLockState();
    return section;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.lock = Object.freeze({ create });
})();
