// The Settings view's Appearance panel: the language, fonts, colours, themes, textures, sliders
// and the bar preview, and the looks other windows change, over the rules of settingsLooks.js.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const view = (ky.settingsView = ky.settingsView || { panels: [] });

  /**
   * Makes the section of the page application `ctx.app`, with its own state.
   * @param {{app: object, tools: object}} ctx the application and, as `tools`, the meter page's helpers with the view's shared ones
   * @returns {object} the section
   */
  function create(ctx) {
    const page = ctx.tools;
    const { text, writeLocal: setLocalValue } = window.ky.lib;
    const { looksRules, shellCommand, choiceOptions, labelFrom, settingsSectionElement, dropdownRoot } = page;

    const LANGUAGE_OPTIONS = [
      ['tr', 'Türkçe'],
      ['en', 'English'],
    ];

    // The labels of a choice's values: value -> [i18n key, English]. The values and their order
    // are the choice's row of SETTING_CHOICES (settingsPanel.js).
    const FONT_LABELS = {
      meter: ['settings.font.options.meter', 'Meter font'],
      system: ['settings.font.options.system', 'System font'],
      inter: ['settings.font.options.inter', 'Inter'],
      exo2: ['settings.font.options.exo2', 'Exo 2'],
      oxanium: ['settings.font.options.oxanium', 'Oxanium'],
      jetbrains: ['settings.font.options.jetbrains', 'JetBrains Mono (even-width numbers)'],
      atkinson: ['settings.font.options.atkinson', 'Atkinson Hyperlegible (clear letters and numbers)'],
      lexend: ['settings.font.options.lexend', 'Lexend (easier reading)'],
      andika: ['settings.font.options.andika', 'Andika (for dyslexia)'],
    };

    const SETTINGS_THEME_NAMES = {
      meter: 'Meter theme', midnight: 'Midnight', graphite: 'Graphite', violet: 'Violet', forest: 'Forest', crimson: 'Crimson',
      ocean: 'Ocean', sapphire: 'Sapphire', indigo: 'Indigo', rose: 'Rose', sunset: 'Sunset', amber: 'Amber', copper: 'Copper',
      lime: 'Lime', ice: 'Ice', slate: 'Slate', onyx: 'Onyx',
    };

    const THEME_NAMES = {
      aion2: 'AION2', 'aion2-classes': 'AION2 (class colours)', 'aion2-classes-vivid': 'AION2 (class colours, vivid)',
      'aion2-spectrum': 'Spectrum', 'aion2-aurora': 'Aurora', 'aion2-sunset': 'Sunset', asmodian: 'Asmodian', cogni: 'Cogni',
      elyos: 'Elyos', ember: 'Ember', fera: 'Fera', frost: 'Frost', natura: 'Natura', obsidian: 'Obsidian', varian: 'Varian',
    };

    const TEXTURE_NAMES = {
      none: 'None', flames: 'Flames', crystal: 'Frost crystal', glacier: 'Glacier', feathers: 'Feathers', wing: 'Wing',
      storm: 'Storm', nebula: 'Nebula', galaxy: 'Galaxy', aura: 'Aura',
    };

    const METER_LAYOUT_OPTIONS = [
      ['beta', 'settings.meterLayout.standard', 'Standard'],
      ['betaSlim', 'settings.meterLayout.slim', 'Slim'],
    ];

    // The switches a refill of the form sets from the store without running their handlers.
    const REFILLED_SWITCHES = ['dpsMeter.autoHideMeter', 'dpsMeter.hideWhenGameClosed', 'dpsMeter.hideForGameMenus', 'dpsMeter.closeWithGame', 'dpsMeter.hideWhenSolo'];

    const SLIDER_LABELS = {
      'dpsMeter.meterFillSaturation': '.meterSaturationValue',
      'dpsMeter.barGap': '.barGapValue',
      'dpsMeter.bossNameSize': '.bossNameSizeValue',
      'dpsMeter.windowOpacity': '.windowOpacityValue',
      'dpsMeter.titleOpacity': '.titleOpacityValue',
      'dpsMeter.meterFillOpacity': '.meterOpacityValue',
    };

    function optionList(rows) {
      return rows.map(([value, key, english]) => ({ value, label: text(key, english) }));
    }

    function settingControl(key) {
      for (const control of Array.from(document.querySelectorAll('.settingsPanel [data-setting]'))) {
        if (control.getAttribute('data-setting') === key) return control;
      }
      return null;
    }

    function pageLocale() {
      const i18n = window.i18n;
      const language = i18n && typeof i18n.getLanguage === 'function' ? i18n.getLanguage() : '';
      return typeof language === 'string' ? language : '';
    }

    // A colour as the page shows it, read through a probe that takes the given style.
    function shownColour(property, value) {
      const probe = document.createElement('span');
      probe.hidden = true;
      probe.style[property] = value;
      (document.querySelector('.settingsPanel') || document.body).appendChild(probe);
      const colour = window.getComputedStyle(probe)[property];
      probe.remove();
      return colour;
    }

    const methods = {
      // ---- Appearance ----

      /** Wires the Appearance section: its drop-downs, switches and sliders, and the bar preview. */
      setUpAppearanceOptions() {
        const rules = looksRules();
        const section = settingsSectionElement('appearance');
        if (!rules || !section) return;
        this.applySettingsColours();
        this.app.settings.registerSettingsDropdown({
          name: 'language',
          root: dropdownRoot('language'),
          options: () => LANGUAGE_OPTIONS.map(([value, label]) => ({ value, label })),
          current: () => pageLocale() || 'en',
          onSelect: (value) => this.chooseLanguage(value),
        });
        this.app.settings.registerSettingsDropdown({
          name: 'font',
          root: dropdownRoot('font'),
          options: () => choiceOptions('font', labelFrom(FONT_LABELS)),
          current: () => this.app.settings.settingSelection('font'),
          onSelect: (value) => {
            this.app.meterOptions.chooseLookChoice('font', value);
            this.app.applyAppearance();
          },
          decorateItem: (item, option) => item.setAttribute('data-font-sample', String(option.value)),
        });
        this.app.settings.registerSettingsDropdown({
          name: 'settingsTheme',
          root: dropdownRoot('settingsTheme'),
          options: () => choiceOptions('settingsTheme', (value) => text('settings.settingsTheme.options.' + value, SETTINGS_THEME_NAMES[value])),
          current: () => this.app.settings.settingSelection('settingsTheme'),
          onSelect: (value) => {
            this.app.meterOptions.chooseLookChoice('settingsTheme', value);
            this.applySettingsColours();
          },
          decorateItem: (item, option) => this.drawSettingsColourSwatch(item, String(option.value)),
          decorateButton: (button, option) => {
            if (option) this.drawSettingsColourSwatch(button, String(option.value));
          },
        });
        this.app.settings.registerSettingsDropdown({
          name: 'theme',
          root: dropdownRoot('theme'),
          options: () => this.themeMenuOptions(),
          current: () => this.currentTheme(),
          onSelect: (value) => this.chooseTheme(value),
          decorateItem: (item, option) => this.drawThemeSample(item, String(option.value)),
          decorateButton: (button, option) => {
            if (option) this.drawThemeSample(button, String(option.value));
          },
        });
        this.app.settings.registerSettingsDropdown({
          name: 'barTexture',
          root: dropdownRoot('barTexture'),
          options: () =>
            rules.textureMenuOrder(
              choiceOptions('barTexture', (value) => text('settings.barTexture.options.' + value, TEXTURE_NAMES[value])),
              pageLocale()
            ),
          current: () => this.app.settings.settingSelection('barTexture'),
          onSelect: (value) => {
            this.app.meterOptions.chooseLookChoice('barTexture', value);
            this.app.applyAppearance();
          },
          decorateItem: (item, option) => this.drawTextureSample(item, String(option.value)),
          decorateButton: (button, option) => {
            if (option) this.drawTextureSample(button, String(option.value));
          },
        });
        this.app.settings.registerSettingsDropdown({
          name: 'meterLayout',
          root: dropdownRoot('meterLayout'),
          options: () => optionList(METER_LAYOUT_OPTIONS),
          current: () => rules.meterLayoutChoice(this.app.settings.safeGetSetting('dpsMeter.slimMode')),
          onSelect: (value) => this.chooseMeterLayout(value),
        });
        for (const input of Array.from(section.querySelectorAll('input[type="checkbox"][data-setting]'))) this.app.meterOptions.wireLookSwitch(input);
        for (const input of Array.from(section.querySelectorAll('input[type="range"][data-setting]'))) this.wireLookSlider(input);
        this.showLookSliders();
        if (this.app.view === 'settings') this.setUpSettingsPreview();
        this.sharePluginTheme();
      },

      chooseLanguage(value) {
        const language = String(value);
        setLocalValue('dpsMeter.language', language);
        const i18n = window.i18n;
        if (i18n && typeof i18n.setLanguage === 'function') {
          Promise.resolve(i18n.setLanguage(language)).then(() => this.app.settings.rebuildSettingsDropdowns(), () => {});
        }
      },

      chooseTheme(value) {
        const looks = window.ky.appearance;
        const theme = looks ? looks.normalizeTheme(value) : String(value);
        this.app.settings.safeSetSetting('dpsMeter.theme', theme);
        this.app.applyAppearance();
        this.showLookSliders();
        this.sharePluginTheme();
      },

      currentTheme() {
        const looks = window.ky.appearance;
        return looks ? looks.normalizeTheme(this.app.settings.safeGetSetting('dpsMeter.theme')) : 'aion2';
      },

      chooseMeterLayout(value) {
        const rules = looksRules();
        for (const [key, setting] of rules.meterLayoutWrites(value)) this.app.settings.safeSetSetting(key, setting);
        this.app.applyAppearance();
        this.showLookSliders();
      },

      // The document's settings-colour mark, and the plugin colours that follow it.
      applySettingsColours() {
        const choice = this.app.settings.settingSelection('settingsTheme');
        document.documentElement.setAttribute('data-settings-theme', typeof choice === 'string' ? choice : 'meter');
        this.sharePluginTheme();
      },

      drawSettingsColourSwatch(element, value) {
        const rules = looksRules();
        const colours = rules && Object.prototype.hasOwnProperty.call(rules.SETTINGS_COLOURS, value) ? rules.SETTINGS_COLOURS[value] : null;
        if (!colours) return;
        const swatch = document.createElement('span');
        swatch.className = 'settingsColourSwatch';
        const accent = colours.accent || 'var(--isUser-fill)';
        const nav = colours.nav === 'transparent' ? colours.bg : colours.nav;
        swatch.style.background = 'linear-gradient(135deg, ' + colours.bg + ' 0 40%, ' + nav + ' 40% 70%, ' + accent + ' 70% 100%)';
        element.prepend(swatch);
      },

      drawTextureSample(element, value) {
        const sample = document.createElement('span');
        sample.className = 'settingsTextureSample';
        sample.setAttribute('data-texture-sample', value);
        element.prepend(sample);
      },

      // ---- the theme menu ----

      themeMenuOptions() {
        const rules = looksRules();
        const looks = window.ky.appearance;
        const themes = looks ? looks.THEMES : Object.keys(THEME_NAMES);
        const options = themes.map((value) => ({ value, label: text('settings.theme.options.' + value, THEME_NAMES[value] || value) }));
        return rules.themeMenuOrder(options, pageLocale());
      },

      drawThemeSample(element, theme) {
        const rules = looksRules();
        const look = this.themeLook(theme);
        element.style.background = rules.themeMenuBackground(theme, look.row);
        element.style.color = look.text;
        element.style.textShadow = look.shadow;
      },

      /**
       * A theme's text colour, name shadow and row colour, read once per page by putting the page
       * into that theme for an instant; views without a theme menu answer empty colours.
       * @param {string} theme @returns {{text: string, shadow: string, row: string}}
       */
      themeLook(theme) {
        if (this.app.view !== 'main' && this.app.view !== 'settings') return { text: '', shadow: '', row: '' };
        if (!this.themeLooks) this.themeLooks = new Map();
        if (this.themeLooks.has(theme)) return this.themeLooks.get(theme);
        const root = document.documentElement;
        const previous = root.getAttribute('data-theme');
        let look = { text: '#ffffff', shadow: 'none', row: '#2f2f2f' };
        root.classList.add('readingThemes');
        try {
          root.setAttribute('data-theme', theme);
          const style = window.getComputedStyle(root);
          look = {
            text: style.getPropertyValue('--text').trim() || '#ffffff',
            shadow: style.getPropertyValue('--name-shadow').trim() || 'none',
            row: style.getPropertyValue('--row-fill').trim() || '#2f2f2f',
          };
        } finally {
          if (previous === null) root.removeAttribute('data-theme');
          else root.setAttribute('data-theme', previous);
          // One style pass in the page's own theme before transitions come back.
          void window.getComputedStyle(root).getPropertyValue('--text');
          root.classList.remove('readingThemes');
        }
        this.themeLooks.set(theme, look);
        return look;
      },

      // ---- the plugin colours ----

      /** Sends the Settings window's colours to the core for plugin pages, at the next turn. */
      sharePluginTheme() {
        if (this.app.view !== 'settings') return;
        if (this.pluginThemeTimer) window.clearTimeout(this.pluginThemeTimer);
        this.pluginThemeTimer = window.setTimeout(() => {
          this.pluginThemeTimer = 0;
          const rules = looksRules();
          if (!rules) return;
          const theme = rules.pluginTheme({
            background: shownColour('backgroundColor', 'var(--settings-bg)'),
            navigation: shownColour('backgroundColor', 'var(--settings-nav-bg)'),
            accent: shownColour('color', 'var(--settings-accent)'),
            ownRow: shownColour('color', 'var(--isUser-fill)'),
          });
          shellCommand('set_plugin_theme', { theme }).catch(() => {});
        }, 0);
      },

      // ---- sliders ----

      wireLookSlider(input) {
        if (input.dataset.looksWired === 'true') return;
        input.dataset.looksWired = 'true';
        const key = input.getAttribute('data-setting');
        this.app.settings.wireSettingsRange(input);
        input.addEventListener('input', () => this.lookSliderMoved(key, input));
      },

      lookSliderMoved(key, input) {
        const rules = looksRules();
        const cleaned = rules.sliderValue(key, input.value, { slim: this.app.appearance ? this.app.appearance.slim : false });
        if (cleaned.value === null) return;
        const label = document.querySelector('.settingsPanel ' + SLIDER_LABELS[key]);
        if (label) label.textContent = rules.sliderLabel(key, cleaned.value);
        if (String(cleaned.value) !== input.value && document.activeElement !== input) input.value = String(cleaned.value);
        if (key === 'dpsMeter.titleOpacity') this.titleOpacitySet = true;
        this.app.settings.safeSetSetting(key, String(cleaned.value));
        if (key === 'dpsMeter.windowOpacity' && !this.titleOpacitySet) this.followBackgroundOpacity(cleaned.value);
        this.app.applyAppearance();
      },

      // While the title bar opacity was never set, its slider and label follow the background.
      followBackgroundOpacity(value) {
        const rules = looksRules();
        const input = settingControl('dpsMeter.titleOpacity');
        const label = document.querySelector('.settingsPanel .titleOpacityValue');
        if (input && document.activeElement !== input) input.value = String(value);
        if (label) label.textContent = rules.sliderLabel('dpsMeter.titleOpacity', value);
        if (input) this.app.settings.showSettingsRangePercent(input);
      },

      // Every slider shows its stored value as the meter reads it; nothing is stored.
      showLookSliders() {
        const rules = looksRules();
        if (!rules) return;
        this.titleOpacitySet = !rules.sliderValue('dpsMeter.titleOpacity', this.app.settings.safeGetSetting('dpsMeter.titleOpacity'), { background: '0' }).unset;
        for (const key of Object.keys(SLIDER_LABELS)) this.showLookSlider(key);
      },

      showLookSlider(key) {
        const rules = looksRules();
        const input = settingControl(key);
        const cleaned = rules.sliderValue(key, this.app.settings.safeGetSetting(key), {
          slim: this.app.appearance ? this.app.appearance.slim : false,
          background: this.app.settings.safeGetSetting('dpsMeter.windowOpacity'),
          fallback: key === 'dpsMeter.meterFillOpacity' ? this.themeBarOpacity() : undefined,
        });
        if (cleaned.value === null) return;
        if (input && document.activeElement !== input) input.value = String(cleaned.value);
        const label = document.querySelector('.settingsPanel ' + SLIDER_LABELS[key]);
        if (label) label.textContent = rules.sliderLabel(key, cleaned.value);
        if (input) this.app.settings.showSettingsRangePercent(input);
      },

      // The theme's own bar opacity in percent, while no opacity is stored (100 when unreadable).
      themeBarOpacity() {
        const value = parseFloat(window.getComputedStyle(document.documentElement).getPropertyValue('--fill-opacity'));
        return Number.isFinite(value) ? value * 100 : 100;
      },

      // ---- the bar preview ----

      setUpSettingsPreview() {
        const rows = window.meterRows;
        const list = document.querySelector('.settingsPreview .settingsPreviewList');
        if (!rows || typeof rows.createMeterUI !== 'function' || !list || this.previewUI) return;
        const looks = looksRules();
        this.previewUI = rows.createMeterUI(list, {
          mainMetric: () => 'dps',
          extraMetrics: () => [],
          sortDir: () => 'desc',
          playerLimit: () => looks.PREVIEW_ROWS.length,
          partyStat: () => looks.previewPartyStat(this.app.settings.safeGetSetting('dpsMeter.partyStat')),
          classColor: (job) => rows.classColor(job),
          figures: () => rows.figureOptions(this.app.settings.safeGetSetting('dpsMeter.roundDps'), this.app.settings.safeGetSetting('dpsMeter.showDpsSuffix'), window.i18n || null),
          switches: () => ({ showRank: true, showDeaths: false, statColours: false }),
          texts: () => window.i18n || null,
          locale: () => pageLocale(),
          report: (kind, detail) => this.app.reportUiError(kind, detail),
        });
        const title = document.querySelector('.settingsPreview .settingsPreviewBossName');
        if (title) title.textContent = text('settings.preview.title', 'Training Scarecrow');
        this.drawSettingsPreview();
      },

      drawSettingsPreview() {
        const looks = looksRules();
        if (!this.previewUI || !looks) return;
        this.previewUI.updateFromRows(looks.PREVIEW_ROWS.map((row) => Object.assign({}, row)));
      },

      /** The figure beside the preview's names follows dpsMeter.partyStat. */
      syncPreviewPartyStat() {
        if (this.previewUI && typeof this.previewUI.invalidateRows === 'function') this.previewUI.invalidateRows();
        this.drawSettingsPreview();
      },

      // ---- changes from other windows and the refill ----

      /**
       * Moves these sections' controls to a look that another window changed, once the page has
       * applied the looks from the store; nothing is stored.
       * @param {string} key @param {string} value
       * @returns {boolean} whether the key was one of these options
       */
      applyRemoteLook(key, value) {
        const rules = looksRules();
        if (!rules) return false;
        switch (key) {
          case 'dpsMeter.betaUi':
            // The standard skin stays whatever the value.
            return true;
          case 'dpsMeter.slimMode':
            this.app.settings.syncSettingsDropdownSelection('meterLayout', rules.meterLayoutChoice(value));
            this.showLookSlider('dpsMeter.barGap');
            return true;
          case 'dpsMeter.theme':
            this.app.settings.syncSettingsDropdownSelection('theme', this.currentTheme());
            this.showLookSlider('dpsMeter.meterFillOpacity');
            this.sharePluginTheme();
            return true;
          case 'dpsMeter.font':
            this.syncPickedChoice('font', value);
            return true;
          case 'dpsMeter.barTexture':
            this.syncPickedChoice('barTexture', value);
            return true;
          case 'dpsMeter.partyStat':
            this.syncPickedChoice('partyStat', value);
            this.syncPreviewPartyStat();
            return true;
          case 'dpsMeter.barGap':
          case 'dpsMeter.meterFillSaturation':
          case 'dpsMeter.meterFillOpacity':
          case 'dpsMeter.windowOpacity':
          case 'dpsMeter.titleOpacity':
            if (key === 'dpsMeter.titleOpacity') this.titleOpacitySet = !rules.sliderValue(key, value, { background: '0' }).unset;
            this.showRemoteSlider(key, value);
            if (key === 'dpsMeter.windowOpacity' && !this.titleOpacitySet) this.showLookSlider('dpsMeter.titleOpacity');
            return true;
          default:
            return false;
        }
      },

      // A slider and its label moved to a remote value, cleaned as the meter cleans it.
      showRemoteSlider(key, value) {
        const rules = looksRules();
        const cleaned = rules.sliderValue(key, value, {
          slim: this.app.appearance ? this.app.appearance.slim : false,
          background: this.app.settings.safeGetSetting('dpsMeter.windowOpacity'),
          fallback: 100,
        });
        const input = settingControl(key);
        const label = document.querySelector('.settingsPanel ' + SLIDER_LABELS[key]);
        if (cleaned.value === null) return;
        if (SLIDER_LABELS[key] && rules.SLIDERS[key].unit === '%') {
          this.app.settings.syncSettingsRangeValue(input, label, cleaned.value);
          return;
        }
        if (input && document.activeElement !== input) input.value = String(cleaned.value);
        if (label) label.textContent = rules.sliderLabel(key, cleaned.value);
        if (input) this.app.settings.showSettingsRangePercent(input);
      },

      syncPickedChoice(name, value) {
        const rules = window.ky.settingsPanel;
        const picked = rules && typeof rules.pickSettingChoice === 'function' ? rules.pickSettingChoice(name, value, window.kyBuild) : value;
        if (picked === null) return;
        this.app.settings.settingSelections = Object.assign(Object.create(null), this.app.settings.settingSelections || {}, { [name]: picked });
        this.app.settings.syncSettingsDropdownSelection(name, picked);
      },

      /** The Meter Settings part of a refill: the switches, the player limit and the monitors read again. */
      refillMeterOptions() {
        const rules = looksRules();
        if (!rules) return;
        for (const key of REFILLED_SWITCHES) {
          const input = settingControl(key);
          if (input) input.checked = rules.switchOn(this.app.settings.safeGetSetting(key), window.ky.settingKeys.onByDefault(key));
        }
        const limit = this.app.settings.safeGetSetting('dpsMeter.playerLimit');
        if (typeof limit === 'string' && limit !== '') this.app.meterOptions.setPlayerLimit(limit, { persist: false });
        if (this.app.view === 'settings') this.app.meterOptions.askGameMenusAlt();
        return this.app.meterOptions.readMonitors();
      },

      /** The Appearance part of a refill: the looks applied again and every slider moved to the store. */
      refillAppearanceOptions() {
        this.app.applyAppearance();
        this.applySettingsColours();
        this.showLookSliders();
        this.syncPreviewPartyStat();
      },
    };
    const made = Object.create(methods);
    made.app = ctx.app;
    return made;
  }

  view.panels.push({ name: 'appearanceOptions', create });
})();
