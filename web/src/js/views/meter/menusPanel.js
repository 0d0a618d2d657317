// The meter's three menus on the page (target mode, metrics, footer displays), what choosing in
// them changes, and the sort direction.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { finite, isPlainObject, text } = lib;
  const localValue = lib.readLocal;
  const setLocalValue = lib.writeLocal;
  const { FOOTER_DISPLAYS, METRICS, METRIC_IDS, METRIC_SWITCHES, TARGET_MODES, flipPartyStat, metricButtonText, normalizeTargetMode, ordered, partyStatTicks, sortByMetric, startTargetMode, stepMainMetric, stepTargetMode, storeMetricChoice, toggleExtraMetric } = ky.meterRules;
  const { headerCallBridge, listenTo, newElement, partyStatSetting, shownOnPage } = ky.meterPanels.tools;

  const MENU_NAMES = Object.freeze(['target', 'metric', 'footer']);

  function menuButton(className, key, content) {
    const button = newElement('button', className, content);
    button.type = 'button';
    button.dataset.menuKey = key;
    return button;
  }

  // Swaps a button's icon for another of the icon set; without the set the old one stays.
  const swapIcon = lib.swapIcon;

  // Wheel turns are counted on the events' own times (the clock of performance.now()), so a
  // burst that the page handles late still counts as the burst it was.
  function wheelTime(event) {
    return event && finite(event.timeStamp) && event.timeStamp > 0 ? event.timeStamp : performance.now();
  }

  const methods = {
    // ---- the three menus ----

    bindMenuClosers() {
      // The menus sit above the footer: closing one moves the footer up. A press on the footer
      // therefore closes the menu only as its click begins, so that the click still lands on
      // what was pressed; one released elsewhere closes it right after.
      let closeAtClick = false;
      listenTo(document, 'pointerdown', (event) => {
        closeAtClick = false;
        if (this.app.header.openMenu === null) return;
        const target = event.target;
        const inside = (element) => !!element && typeof element.contains === 'function' && element.contains(target);
        if (inside(this.app.header.footerParts.menus) || inside(this.menuOpener(this.app.header.openMenu))) return;
        if (inside(this.app.header.footerParts.footer)) closeAtClick = true;
        else this.closeMenus();
      }, true);
      listenTo(document, 'click', () => {
        if (!closeAtClick) return;
        closeAtClick = false;
        this.closeMenus();
      }, true);
      listenTo(document, 'pointerup', () => {
        if (!closeAtClick) return;
        setTimeout(() => {
          if (!closeAtClick) return;
          closeAtClick = false;
          this.closeMenus();
        }, 0);
      }, true);
      listenTo(document, 'keydown', (event) => {
        if (event.key !== 'Escape' || this.app.header.openMenu === null) return;
        const opener = this.menuOpener(this.app.header.openMenu);
        const hadFocus = this.app.header.footerParts.menus && this.app.header.footerParts.menus.contains(document.activeElement);
        event.preventDefault();
        this.closeMenus();
        if (hadFocus && opener) opener.focus();
      });
      listenTo(window, 'blur', () => this.closeMenus());
    },

    menuOpener(name) {
      const parts = this.app.header.footerParts;
      if (!parts) return null;
      return { target: parts.target, metric: parts.metric, footer: parts.display }[name] || null;
    },

    setMenuOpen(name, open) {
      if (!MENU_NAMES.includes(name) || !this.app.header.footerParts) return;
      const before = this.app.header.openMenu;
      const after = open ? name : before === name ? null : before;
      if (after === before) return;
      this.app.header.openMenu = after;
      for (const other of MENU_NAMES) {
        const opener = this.menuOpener(other);
        if (opener) opener.setAttribute('aria-expanded', String(other === after));
      }
      this.drawOpenMenu();
      this.menusChanged();
    },

    setTargetMenuOpen(open) {
      this.setMenuOpen('target', open === true);
    },

    setMetricMenuOpen(open) {
      this.setMenuOpen('metric', open === true);
    },

    setFooterMenuOpen(open) {
      this.setMenuOpen('footer', open === true);
    },

    closeMenus() {
      if (this.app.header.openMenu !== null) this.setMenuOpen(this.app.header.openMenu, false);
    },

    // The window fits its content again at the next frame, and a lock that keeps the buttons
    // clickable takes the menus' new rectangles.
    menusChanged() {
      requestAnimationFrame(() => {
        if (typeof this.app.requestSizeCheck === 'function') this.app.requestSizeCheck();
      });
      if (this.app.lock) this.app.lock.requestLockRects();
    },

    drawOpenMenu() {
      const host = this.app.header.footerParts && this.app.header.footerParts.menus;
      if (!host) return;
      if (this.app.header.openMenu === null) host.replaceChildren();
      else if (this.app.header.openMenu === 'target') this.renderTargetMenu();
      else if (this.app.header.openMenu === 'metric') this.renderMetricMenu();
      else this.renderFooterMenu();
    },

    // Puts a freshly drawn menu in place, keeping the keyboard focus on the same item.
    placeMenu(menu) {
      const host = this.app.header.footerParts && this.app.header.footerParts.menus;
      if (!host) return;
      const focused = document.activeElement;
      const key = focused && host.contains(focused) && focused.dataset ? focused.dataset.menuKey : undefined;
      menu.setAttribute('data-no-drag', '');
      host.replaceChildren(menu);
      if (key === undefined) return;
      const again = Array.from(menu.querySelectorAll('[data-menu-key]')).find((item) => item.dataset.menuKey === key);
      if (again) again.focus();
    },

    // ---- target mode ----

    /**
     * Sets the target mode; sent to the core from the meter and settings windows only.
     * @param {string} mode one of the target modes (anything else is lastHitByMe)
     * @param {{persist?: boolean, syncBackend?: boolean, reason?: string}} [options] persist
     *   stores it as dpsMeter.defaultMeterMode; syncBackend false keeps it from the core (a
     *   change that came from another window); reason "start" sends even an unchanged mode
     */
    setTargetSelection(mode, options) {
      const o = isPlainObject(options) ? options : {};
      const next = normalizeTargetMode(mode);
      const before = this.app.header.targetMode;
      const changed = next !== before;
      if (!changed && o.reason !== 'start') {
        this.updateTargetModeButton();
        return;
      }
      this.app.header.targetMode = next;
      if (o.persist === true) headerCallBridge('setSetting', 'dpsMeter.defaultMeterMode', next);
      if (o.syncBackend !== false && (this.app.view === 'main' || this.app.view === 'settings')) headerCallBridge('setTargetSelection', next);
      // The core clears the training dummies itself; the meter starts the timed fight at 0:00.
      if (changed && o.reason !== 'start' && next === 'trainTargets' && this.app.header.trainLimitMs() > 0 && this.app.rows) {
        this.app.rows.resetAll({ callBackend: false });
      }
      this.updateTargetModeButton();
      if (this.app.header.openMenu === 'target') this.renderTargetMenu();
      const title = this.app.header.titleElement();
      if (title) title.classList.toggle('isAllTargets', next === 'allTargets');
      this.app.readings.updateConnectionStatusUi();
      // At start the page runs its first update step itself, once everything is set up.
      if (o.reason !== 'start' && this.app.rows) this.app.rows.fetchDps();
    },

    updateTargetModeButton() {
      const button = this.app.header.footerParts && this.app.header.footerParts.target;
      if (!button) return;
      const row = TARGET_MODES.find((entry) => entry.mode === this.app.header.targetMode) || TARGET_MODES[0];
      if (button.textContent !== row.label) button.textContent = row.label;
      button.dataset.mode = row.mode;
      button.setAttribute('aria-label', row.aria);
    },

    bindTargetMenu() {
      const button = this.app.header.footerParts && this.app.header.footerParts.target;
      if (!button) return;
      button.setAttribute('aria-haspopup', 'menu');
      button.setAttribute('aria-expanded', 'false');
      listenTo(button, 'click', () => this.setTargetMenuOpen(this.app.header.openMenu !== 'target'));
      listenTo(button, 'contextmenu', (event) => {
        event.preventDefault();
        this.setTargetSelection(stepTargetMode(this.app.header.targetMode, 1), { reason: 'rightClick' });
      });
      listenTo(button, 'wheel', (event) => {
        event.preventDefault();
        const step = this.app.header.targetWheel.step(wheelTime(event), event.deltaY);
        if (step !== 0) this.setTargetSelection(stepTargetMode(this.app.header.targetMode, step), { reason: 'wheel' });
      }, { passive: false });
    },

    renderTargetMenu() {
      if (this.app.header.openMenu !== 'target' || !this.app.header.footerParts) return;
      const menu = newElement('div', 'meterMenu targetMenu');
      menu.setAttribute('role', 'menu');
      for (const row of TARGET_MODES) {
        const item = menuButton('menuItem menuRadio', row.mode);
        item.setAttribute('role', 'menuitemradio');
        item.setAttribute('aria-checked', String(row.mode === this.app.header.targetMode));
        item.append(newElement('span', 'menuLabel', row.label), newElement('span', 'menuDescription', text(row.key, row.description)));
        listenTo(item, 'click', () => this.setTargetSelection(row.mode, { reason: 'menu' }));
        menu.appendChild(item);
      }
      this.placeMenu(menu);
    },

    // ---- metrics ----

    saveMetricChoice() {
      const stored = storeMetricChoice(this.app.header.metricChoice);
      setLocalValue('dpsMeter.displayMode', stored.displayMode);
      setLocalValue('dpsMeter.extraMetrics', stored.extraMetrics);
    },

    /**
     * Makes a metric the main one (the old main one is not kept as an extra).
     * @param {string} mode a metric id
     * @param {{persist?: boolean}} [options] persist false keeps it out of local storage
     */
    setDisplayMode(mode, options) {
      if (!METRIC_IDS.includes(mode)) return;
      this.app.header.metricChoice = { main: mode, extras: ordered(this.app.header.metricChoice.extras, mode) };
      this.afterMetricChange(!(isPlainObject(options) && options.persist === false));
    },

    afterMetricChange(persist) {
      if (persist !== false) this.saveMetricChoice();
      this.updateDisplayToggleLabel();
      if (this.app.header.openMenu === 'metric') this.renderMetricMenu();
      this.redrawRows();
    },

    redrawRows() {
      if (this.app.rows) this.app.rows.renderCurrentRows();
    },

    updateDisplayToggleLabel() {
      const button = this.app.header.footerParts && this.app.header.footerParts.metric;
      if (!button) return;
      const metric = METRICS.find((row) => row.id === this.app.header.metricChoice.main) || METRICS[0];
      const label = metricButtonText(this.app.header.metricChoice, text);
      if (button.textContent !== label) button.textContent = label;
      button.dataset.metric = metric.id;
      button.title = text('header.display.menuTip', 'Pick what the rows show. Wheel or right-click: next metric');
      button.setAttribute('aria-label', text(metric.aria[0], metric.aria[1]));
    },

    bindMetricMenu() {
      const button = this.app.header.footerParts && this.app.header.footerParts.metric;
      if (!button) return;
      button.setAttribute('aria-haspopup', 'menu');
      button.setAttribute('aria-expanded', 'false');
      listenTo(button, 'click', () => this.setMetricMenuOpen(this.app.header.openMenu !== 'metric'));
      listenTo(button, 'contextmenu', (event) => {
        event.preventDefault();
        this.app.header.metricChoice = stepMainMetric(this.app.header.metricChoice, 1);
        this.afterMetricChange();
      });
      listenTo(button, 'wheel', (event) => {
        event.preventDefault();
        const step = this.app.header.metricWheel.step(wheelTime(event), event.deltaY);
        if (step === 0) return;
        this.app.header.metricChoice = stepMainMetric(this.app.header.metricChoice, step);
        this.afterMetricChange();
      }, { passive: false });
    },

    renderMetricMenu() {
      if (this.app.header.openMenu !== 'metric' || !this.app.header.footerParts) return;
      const choice = this.app.header.metricChoice;
      const menu = newElement('div', 'meterMenu metricMenu');
      menu.setAttribute('role', 'menu');
      const head = newElement('div', 'metricHead');
      head.append(
        newElement('span', 'metricHeadSort', text('header.display.sortCol', 'Sort')),
        newElement('span', 'metricHeadName', ''),
        newElement('span', 'metricHeadShow', text('header.display.showCol', 'Show'))
      );
      menu.appendChild(head);
      for (const metric of METRICS) {
        const name = text(metric.name[0], metric.name[1]);
        const main = metric.id === choice.main;
        const row = newElement('div', 'metricRow' + (main ? ' isMain' : ''));
        row.dataset.metric = metric.id;
        const sort = menuButton('metricSort', 'sort:' + metric.id);
        sort.setAttribute('role', 'menuitemradio');
        sort.setAttribute('aria-checked', String(main));
        sort.title = text('header.display.sortBy', 'Sort by this');
        sort.setAttribute('aria-label', sort.title + ': ' + name);
        listenTo(sort, 'click', () => {
          this.app.header.metricChoice = sortByMetric(this.app.header.metricChoice, metric.id);
          this.afterMetricChange();
        });
        const shown = menuButton('metricName menuTick', 'show:' + metric.id, name);
        shown.setAttribute('role', 'menuitemcheckbox');
        shown.setAttribute('aria-checked', String(main || choice.extras.includes(metric.id)));
        if (main) shown.setAttribute('aria-disabled', 'true');
        listenTo(shown, 'click', () => {
          this.app.header.metricChoice = toggleExtraMetric(this.app.header.metricChoice, metric.id);
          this.afterMetricChange();
        });
        row.append(sort, shown);
        menu.appendChild(row);
      }
      menu.appendChild(newElement('div', 'menuSeparator'));
      const switches = this.app.header.metricSwitches;
      const ticks = partyStatTicks(this.app.header.partyStat);
      const item = (key, label, tip, checked, action) => {
        const button = menuButton('menuItem menuTick', key, label);
        button.setAttribute('role', 'menuitemcheckbox');
        button.setAttribute('aria-checked', String(checked));
        if (tip) button.title = tip;
        listenTo(button, 'click', action);
        menu.appendChild(button);
      };
      item('bossStagger', text('header.display.names.bossStagger', 'Boss stagger %'),
        text('header.display.tips.bossStagger', "How far the boss's stagger gauge is worn down, on its HP bar"),
        switches.showBossStagger, () => this.flipMetricSwitch('showBossStagger'));
      item('rank', text('header.display.names.rank', 'Rank numbers'),
        text('header.display.tips.rank', "Each row's place in the current sort, before the class icon"),
        switches.showRank, () => this.flipMetricSwitch('showRank'));
      item('combatPower', text('settings.partyStat.options.combatPower', 'Combat power'), '', ticks.combatPower, () => this.flipPartyStat('combatPower'));
      item('gearScore', text('settings.partyStat.options.gearScore', 'Gear score'), '', ticks.gearScore, () => this.flipPartyStat('gearScore'));
      item('deaths', text('header.display.names.deaths', 'Death count'), '', switches.showDeaths, () => this.flipMetricSwitch('showDeaths'));
      const build = window.kyBuild;
      if (isPlainObject(build) && build.parse === true) {
        item('parse', text('header.display.names.parse', 'DPS percentile'),
          text('header.display.tips.parse', "Ranks each player's DPS from 0 to 100 among the logs of the meter's ranking service for this boss and class"),
          switches.showParse, () => this.flipMetricSwitch('showParse'));
        if (switches.showParse) {
          const mode = localValue('dpsMeter.parseMode') === 'overall' ? 'overall' : 'cp';
          const choices = [
            ['cp', text('header.display.parseByCp', 'By CP'), text('header.display.tips.parseByCp', 'Against logs of players with about the same combat power')],
            ['overall', text('header.display.parseOverall', 'Overall'), text('header.display.tips.parseOverall', 'Against every log on this boss with this class')],
          ];
          const group = newElement('div', 'parseModes');
          for (const [id, label, tip] of choices) {
            const button = menuButton('menuItem menuRadio parseMode', 'parseMode:' + id, label);
            button.setAttribute('role', 'menuitemradio');
            button.setAttribute('aria-checked', String(mode === id));
            button.title = tip;
            listenTo(button, 'click', () => this.setParseMode(id));
            group.appendChild(button);
          }
          menu.appendChild(group);
        }
      }
      item('statColours', text('header.display.names.statColours', 'Stat colours'),
        text('header.display.tips.statColours', 'Each stat in its own colour on the rows, the menu and the button'),
        switches.statColours, () => this.flipMetricSwitch('statColours'));
      this.placeMenu(menu);
    },

    flipMetricSwitch(id) {
      const row = METRIC_SWITCHES.find((entry) => entry.id === id);
      if (!row) return;
      const value = !this.app.header.metricSwitches[id];
      this.app.header.metricSwitches = Object.assign({}, this.app.header.metricSwitches, { [id]: value });
      setLocalValue(row.key, value ? 'true' : 'false');
      this.applyRowSwitchMarks();
      if (id === 'showBossStagger') this.app.readings.redrawBossHpBar();
      this.renderMetricMenu();
      this.redrawRows();
    },

    flipPartyStat(which) {
      this.app.header.partyStat = flipPartyStat(this.app.header.partyStat, which);
      headerCallBridge('setSetting', 'dpsMeter.partyStat', this.app.header.partyStat);
      this.renderMetricMenu();
      this.redrawRows();
      this.app.details.detailsChoiceChanged('refreshPartyStat');
    },

    setParseMode(mode) {
      setLocalValue('dpsMeter.parseMode', mode === 'overall' ? 'overall' : 'cp');
      this.renderMetricMenu();
      this.redrawRows();
      this.app.details.detailsChoiceChanged('refreshParse');
    },

    // The page marks that hide or show parts of every row at once, and the stat colours.
    applyRowSwitchMarks() {
      if (typeof document === 'undefined') return;
      const root = document.documentElement;
      root.classList.toggle('noRankNumbers', !this.app.header.metricSwitches.showRank);
      root.classList.toggle('showDeathCount', this.app.header.metricSwitches.showDeaths);
      root.classList.toggle('noStatColours', !this.app.header.metricSwitches.statColours);
    },

    // ---- footer menu ----

    bindFooterMenu() {
      const display = this.app.header.footerParts && this.app.header.footerParts.display;
      if (!display) return;
      display.title = text('footerMenu.tip', 'Choose what the footer shows');
      display.setAttribute('aria-haspopup', 'menu');
      display.setAttribute('aria-expanded', 'false');
      listenTo(display, 'click', () => this.setFooterMenuOpen(this.app.header.openMenu !== 'footer'));
      listenTo(display, 'keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        this.setFooterMenuOpen(this.app.header.openMenu !== 'footer');
      });
    },

    renderFooterMenu() {
      if (this.app.header.openMenu !== 'footer' || !this.app.header.footerParts) return;
      const menu = newElement('div', 'meterMenu footerMenu');
      menu.setAttribute('role', 'menu');
      for (const row of FOOTER_DISPLAYS) {
        const item = menuButton('menuItem menuTick', row.id, text(row.key, row.text));
        item.setAttribute('role', 'menuitemcheckbox');
        item.setAttribute('aria-checked', String(this.app.header.footerDisplays[row.id] === true));
        listenTo(item, 'click', () => this.toggleFooterDisplay(row.id));
        menu.appendChild(item);
      }
      this.placeMenu(menu);
    },

    toggleFooterDisplay(id) {
      const row = FOOTER_DISPLAYS.find((entry) => entry.id === id);
      if (!row) return;
      const value = !this.app.header.footerDisplays[id];
      this.app.header.footerDisplays = Object.assign({}, this.app.header.footerDisplays, { [id]: value });
      headerCallBridge('setSetting', row.setting, value ? 'true' : 'false');
      this.applyFooterDisplay(id, { sendPin: true });
      this.renderFooterMenu();
    },

    // What turning one footer display over redraws.
    applyFooterDisplay(id, options) {
      const sendPin = isPlainObject(options) && options.sendPin === true;
      if (id === 'ttk') this.app.readings.redrawTtk();
      else if (id === 'odyle') this.app.readings.updateOdyle();
      else if (id === 'fpTimer' || id === 'fpDetailed') this.app.readings.renderFpTimer();
      else if (id === 'fpPin') {
        if (sendPin) headerCallBridge('setFpPin', this.app.header.footerDisplays.fpPin);
        this.app.readings.renderFpTimer();
      } else if (id === 'ping') this.app.readings.updatePing();
      else if (id === 'partyTotal') this.redrawRows();
    },

    /**
     * A setting of this section changed in another window: applied without being written back.
     * @param {string} key
     * @param {string} value
     * @returns {boolean} whether the key was this section's
     */
    applyHeaderSetting(key, value) {
      const display = FOOTER_DISPLAYS.find((row) => row.setting === key);
      if (display) {
        this.app.header.footerDisplays = Object.assign({}, this.app.header.footerDisplays, { [display.id]: display.on ? value !== 'false' : value === 'true' });
        this.applyFooterDisplay(display.id);
        this.renderFooterMenu();
        return true;
      }
      if (key === 'dpsMeter.partyStat') {
        this.app.header.partyStat = partyStatSetting(value);
        this.renderMetricMenu();
        this.redrawRows();
        this.app.details.detailsChoiceChanged('refreshPartyStat');
        return true;
      }
      if (key === 'dpsMeter.defaultMeterMode') {
        this.setTargetSelection(startTargetMode(value), { syncBackend: false, reason: 'setting' });
        return true;
      }
      if (key === 'dpsMeter.showDockBtn') {
        this.app.header.applyDockButton();
        return true;
      }
      if (key === 'dpsMeter.trainTimeLimitMs') {
        this.app.header.refreshBossLabel();
        return true;
      }
      return false;
    },

    // ---- sort direction ----

    flipSortDirection() {
      this.app.header.sortDirection = this.app.header.sortDirection === 'asc' ? 'desc' : 'asc';
      this.drawSortButton();
      this.redrawRows();
    },

    drawSortButton() {
      const button = this.app.header.footerParts && this.app.header.footerParts.sort;
      if (!button) return;
      const ascending = this.app.header.sortDirection === 'asc';
      if (button.classList.contains('isAsc') === ascending) return;
      button.classList.toggle('isAsc', ascending);
      swapIcon(button, ascending ? 'arrow-up-wide-narrow' : 'arrow-down-wide-narrow');
    },

    /**
     * What stays clickable while the meter is locked with its buttons kept: the visible header
     * and footer buttons, the footer's display area and the open menu.
     * @returns {Element[]}
     */
    lockRectElements() {
      if (typeof document === 'undefined') return [];
      const selectors = ['.header .headerBtn', '.footer .footerBtn', '.footer .footerDisplay', '.menus .meterMenu'];
      return selectors.flatMap((selector) => Array.from(document.querySelectorAll(selector))).filter(shownOnPage);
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
    return section;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.menus = Object.freeze({ create });
})();
