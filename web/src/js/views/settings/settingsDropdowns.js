// The Settings view's drop-down menus and sliders on the page: a drop-down drawn from its
// definition (options, current value, what a pick does), the menus placed over the window and
// closed by outside clicks, scrolls and resizes, and the sliders' filled part. The controller
// (settingsView.js) holds one set of drop-downs and hands its sections these operations.
(function () {
  'use strict';

  // The rules of the settings panel (settingsPanel.js); a page without them keeps its menus empty.
  function settingsRules() {
    const rules = window.ky.settingsPanel;
    return rules && typeof rules.pickSettingChoice === 'function' ? rules : null;
  }

  function dropdownValueText(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // A drop-down's options; a failing or odd list draws an empty menu.
  function safeList(read) {
    let list;
    try {
      list = typeof read === 'function' ? read() : [];
    } catch (error) {
      list = [];
    }
    return Array.isArray(list) ? list.filter((option) => option && typeof option === 'object') : [];
  }

  // A drop-down's items are found by value; a value carries any character, so no selector is built from it.
  function dropdownItems(root) {
    const menu = root ? root.querySelector('.settingsDropdownMenu') : null;
    return menu ? Array.from(menu.querySelectorAll('.settingsDropdownItem')) : [];
  }

  /** Closes every open drop-down menu of the page. */
  function closeAll() {
    for (const menu of Array.from(document.querySelectorAll('.settingsDropdownMenu.isOpen'))) menu.classList.remove('isOpen');
  }

  /**
   * Places an opened menu fixed over the window, below its button or above it where there is
   * more room.
   * @param {{button: HTMLElement, menu: HTMLElement}} dropdown
   */
  function place(dropdown) {
    const rules = settingsRules();
    if (!rules) return;
    const { button, menu } = dropdown;
    menu.style.position = 'fixed';
    menu.style.maxHeight = 'none';
    menu.style.overflowY = '';
    menu.style.minWidth = button.offsetWidth + 'px';
    const rect = button.getBoundingClientRect();
    const facts = {
      rect: { top: rect.top, bottom: rect.bottom, right: rect.right, width: rect.width, height: rect.height },
      buttonHeight: button.offsetHeight,
      buttonWidth: button.offsetWidth,
      windowHeight: window.innerHeight,
      menuHeight: menu.offsetHeight,
      menuWidth: menu.offsetWidth,
    };
    let spot = rules.placeDropdownMenu(facts);
    if (spot.maxHeight !== null) {
      menu.style.maxHeight = spot.maxHeight + 'px';
      menu.style.overflowY = 'auto';
      // A scroll bar can widen the menu: its left edge follows the width it now has.
      spot = rules.placeDropdownMenu(Object.assign(facts, { menuWidth: menu.offsetWidth }));
    }
    menu.style.minWidth = spot.minWidth + 'px';
    menu.style.top = spot.top + 'px';
    menu.style.left = spot.left + 'px';
    menu.style.right = 'auto';
    menu.style.bottom = 'auto';
    menu.classList.toggle('opensUp', spot.upwards);
  }

  /**
   * The drop-downs of one page, by name.
   * @returns {{register: function(object): ?object, build: function(object): void, rebuildAll: function(): void,
   *   syncSelection: function(string, unknown): void, closeAll: function(): void}}
   */
  function createDropdowns() {
    const dropdowns = new Map();
    let closersInstalled = false;

    // Outside clicks, scrolls of anything but a menu and window resizes close the menus.
    function installClosers() {
      if (closersInstalled) return;
      closersInstalled = true;
      document.addEventListener('click', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (!target || !target.closest('.settingsDropdown')) closeAll();
      });
      document.addEventListener('scroll', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (!target || !target.closest('.settingsDropdownMenu')) closeAll();
      }, true);
      window.addEventListener('resize', () => closeAll());
    }

    /**
     * Makes a drop-down of the markup .settingsDropdown > .settingsDropdownBtn + .settingsDropdownMenu.
     * @param {{name: string, root: Element|null, options: function(): Array<{value: unknown, label: unknown}>,
     *   current: function(): unknown, onSelect: function(string): void,
     *   decorateItem?: function(Element, object): void, decorateButton?: function(Element, object|null): void}} definition
     * @returns {object|null} the drop-down, or null when its markup is missing
     */
    function register(definition) {
      const s = definition && typeof definition === 'object' ? definition : {};
      const root = s.root && typeof s.root.querySelector === 'function' ? s.root : null;
      if (!root) return null;
      const button = root.querySelector('.settingsDropdownBtn');
      const menu = root.querySelector('.settingsDropdownMenu');
      if (!button || !menu) return null;
      const name = typeof s.name === 'string' && s.name ? s.name : root.getAttribute('data-dropdown') || '';
      const dropdown = { name, root, button, menu, definition: s };
      dropdowns.set(name, dropdown);
      button.addEventListener('click', (event) => {
        event.preventDefault();
        const wasOpen = menu.classList.contains('isOpen');
        closeAll();
        if (wasOpen) return;
        menu.classList.add('isOpen');
        place(dropdown);
      });
      installClosers();
      build(dropdown);
      return dropdown;
    }

    // Empties the menu and draws one item per option, the current one marked; then the button.
    function build(dropdown) {
      const rules = settingsRules();
      const { definition, button, menu } = dropdown;
      const options = safeList(() => definition.options());
      const current = typeof definition.current === 'function' ? definition.current() : null;
      menu.replaceChildren();
      let currentOption = null;
      for (const option of options) {
        const value = dropdownValueText(option.value);
        const label = dropdownValueText(option.label);
        const item = document.createElement('button');
        item.type = 'button';
        item.className = 'settingsDropdownItem';
        item.dataset.value = value;
        item.dataset.label = label;
        item.textContent = label;
        const active = rules ? rules.isCurrentOption(value, current) : value === dropdownValueText(current);
        item.classList.toggle('isActive', active);
        item.setAttribute('aria-selected', active ? 'true' : 'false');
        if (active && !currentOption) currentOption = option;
        if (typeof definition.decorateItem === 'function') definition.decorateItem(item, option);
        item.addEventListener('click', (event) => {
          event.preventDefault();
          event.stopPropagation();
          if (typeof definition.onSelect === 'function') definition.onSelect(value);
          closeAll();
          rebuildAll();
        });
        menu.appendChild(item);
      }
      button.textContent = rules ? rules.dropdownButtonText(options, current) : currentOption ? dropdownValueText(currentOption.label) : '-';
      button.style.background = '';
      button.style.color = '';
      if (typeof definition.decorateButton === 'function') definition.decorateButton(button, currentOption || options[0] || null);
    }

    /** Draws every drop-down again, so all labels and marks follow the choices. */
    function rebuildAll() {
      for (const dropdown of dropdowns.values()) {
        if (dropdown.root.isConnected) build(dropdown);
      }
    }

    /**
     * Moves a drop-down's mark and text to a value without rebuilding it, so a menu open under
     * the pointer stays as it is.
     * @param {string} name @param {unknown} value
     */
    function syncSelection(name, value) {
      const dropdown = dropdowns.get(name);
      if (!dropdown) return;
      const wanted = dropdownValueText(value);
      let match = null;
      for (const item of dropdownItems(dropdown.root)) {
        const active = item.dataset.value === wanted;
        item.classList.toggle('isActive', active);
        item.setAttribute('aria-selected', active ? 'true' : 'false');
        if (active && !match) match = item;
      }
      if (match) dropdown.button.textContent = match.dataset.label !== undefined ? match.dataset.label : match.textContent;
    }

    return { register, build, rebuildAll, syncSelection, closeAll };
  }

  // ---- sliders ----

  /** Writes a slider's filled part (--range-pct) from its value. @param {HTMLInputElement|null} input */
  function showRangePercent(input) {
    const rules = settingsRules();
    if (!input || !rules) return;
    const percent = rules.rangePercent(input.value, input.min, input.max);
    if (percent !== null) input.style.setProperty('--range-pct', percent + '%');
  }

  /**
   * Keeps a slider's --range-pct with its value, and keeps its press from moving the window.
   * @param {HTMLInputElement|null} input
   */
  function wireRange(input) {
    if (!input || input.dataset.rangeWired === 'true') return;
    input.dataset.rangeWired = 'true';
    input.setAttribute('data-no-drag', '');
    showRangePercent(input);
    input.addEventListener('input', () => showRangePercent(input));
    for (const type of ['pointerdown', 'mousedown']) input.addEventListener(type, (event) => event.stopPropagation());
  }

  /** Wires every slider of the settings panel and of the details view's settings menu. */
  function wireRanges() {
    for (const input of Array.from(document.querySelectorAll('.settingsPanel input[type="range"], .detailsSettingsMenu input[type="range"]'))) wireRange(input);
  }

  /**
   * Moves a slider without the focus to a value and writes the value and "%" to its label.
   * @param {HTMLInputElement|null} input @param {Element|null} label @param {unknown} value
   */
  function syncRangeValue(input, label, value) {
    if (input && document.activeElement !== input) input.value = String(value);
    if (label) label.textContent = String(value) + '%';
    showRangePercent(input);
  }

  (window.ky = window.ky || {}).settingsDropdowns = Object.freeze({ createDropdowns, wireRange, wireRanges, showRangePercent, syncRangeValue });
})();
