// The Settings view's Floating Numbers section: the switch that shows the floating numbers, Preview,
// "Place on screen", the option rows in three tabs (built from the option table of
// damageNumbersOptions.js), the skill list that hides a skill's numbers, and Reset options. What
// shows and how it reads comes from the section's rules (damageNumbersSettings.js, loaded first).
(function () {
  'use strict';

  const rules = window.ky.damageNumbersSettings;
  const { ENGLISH, TABS, FIRST_TAB, CLASS_PREFIXES, CLASS_NAMES, tabRows, redraws, rangeText, classFamilies, familyGroups, seenFamilies, withHidden, skillName } = rules;
  const OPTIONS_SCRIPT = () => window.damageNumbersOptions;
  const TEXT_PREFIX = 'settings.damageNumbers.';
  const PREVIEW_MS = 10000;

  function has(table, key) {
    return Object.prototype.hasOwnProperty.call(table, key);
  }

  const ky = (window.ky = window.ky || {});
  const view = (ky.settingsView = ky.settingsView || { panels: [] });

  /**
   * Makes the section of the page application `ctx.app`, with its own state.
   * @param {{app: object, tools: object}} ctx the application and, as `tools`, the meter page's shared helpers
   * @returns {object} the section
   */
  function create(ctx) {
    const page = ctx.tools;
    const { text, readLocal, writeLocal } = window.ky.lib;
    const { bridge, askBridge, shellCommand } = page;

    function section() {
      return document.querySelector('.settingsPanel .settingsSection[data-section="damageNumbers"]');
    }

    function part(selector) {
      const root = section();
      return root ? root.querySelector(selector) : null;
    }

    function optionText(option, which, value) {
      const english = has(ENGLISH, option) ? ENGLISH[option] : {};
      if (which === 'options') {
        const choices = english.options || {};
        return text(TEXT_PREFIX + option + '.options.' + value, has(choices, value) ? choices[value] : String(value));
      }
      return text(TEXT_PREFIX + option + '.' + which, english[which] || '');
    }

    function make(tag, className, textValue) {
      const element = document.createElement(tag);
      if (className) element.className = className;
      if (textValue !== undefined) element.textContent = textValue;
      return element;
    }

    // An option's row: its tip as the row's title, and its label.
    function optionRow(tag, className, option) {
      const row = make(tag, className);
      row.dataset.option = option;
      const tip = optionText(option, 'tip');
      if (tip) row.title = tip;
      row.append(make('span', 'settingsLabel', optionText(option, 'label')));
      return row;
    }

    // Each language's skill names are fetched once per page; a missing or unreadable file reads
    // as no names.
    const skillNames = new Map();
    function skillNamesIn(language) {
      if (!skillNames.has(language)) {
        const load = Promise.resolve()
          .then(() => window.fetch('./i18n/skills/' + encodeURIComponent(language) + '.json', { cache: 'no-store' }))
          .then((response) => (response && (response.ok || response.status === 0) ? response.text() : ''))
          .then((body) => {
            const names = JSON.parse(body);
            return names && typeof names === 'object' && !Array.isArray(names) ? names : null;
          })
          .catch(() => null);
        skillNames.set(language, load);
      }
      return skillNames.get(language);
    }

    function currentLanguage() {
      const i18n = window.i18n;
      const language = i18n && typeof i18n.getLanguage === 'function' ? i18n.getLanguage() : 'en';
      return typeof language === 'string' && language ? language : 'en';
    }

    function loadedSkillName(code) {
      const i18n = window.i18n;
      return i18n && typeof i18n.getSkillName === 'function' ? i18n.getSkillName(code, undefined) : undefined;
    }

    const methods = {
      setUpDamageNumbers() {
        const root = section();
        // Only the Settings window edits the floating numbers; the other windows keep the section hidden.
        if (!root || this.app.view !== 'settings' || !OPTIONS_SCRIPT()) return;
        this.damageNumbersTab = FIRST_TAB;
        this.damageNumbersClass = null;
        const enabled = part('.damageNumbersEnabledToggle');
        if (enabled) {
          enabled.addEventListener('change', () => this.app.settings.safeSetSetting(OPTIONS_SCRIPT().ENABLED_KEY, enabled.checked ? 'true' : 'false'));
        }
        part('.damageNumbersPreviewBtn')?.addEventListener('click', () => this.previewDamageNumbers());
        part('.damageNumbersPlaceBtn')?.addEventListener('click', () => this.placeDamageNumbers());
        part('.damageNumbersResetBtn')?.addEventListener('click', () => this.resetDamageNumbersOptions());
        for (const tab of Array.from(root.querySelectorAll('.damageNumbersTab[data-tab]'))) {
          tab.addEventListener('click', () => {
            this.damageNumbersTab = tab.getAttribute('data-tab');
            this.drawDamageNumbersBody();
          });
        }
        const host = bridge();
        if (host && typeof host.on === 'function') {
          host.on('remote-setting', (change) => {
            if (change && change.key === OPTIONS_SCRIPT().ENABLED_KEY) this.showDamageNumbersEnabled();
          });
        }
        window.addEventListener('settingsSectionShown', (event) => {
          if (!event || event.detail !== 'damageNumbers') return;
          this.showDamageNumbersEnabled();
          this.drawDamageNumbersBody();
        });
        const i18n = window.i18n;
        if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => this.drawDamageNumbersBody());
        this.showDamageNumbersEnabled();
        const draw = () => {
          this.showDamageNumbersEnabled();
          this.drawDamageNumbersBody();
        };
        Promise.resolve(window.kySettingsReady).then(draw, draw);
      },

      showDamageNumbersEnabled() {
        const enabled = part('.damageNumbersEnabledToggle');
        if (enabled) enabled.checked = this.app.settings.safeGetSetting(OPTIONS_SCRIPT().ENABLED_KEY) === 'true';
      },

      /** The stored options, made safe. */
      readDamageNumbersOptions() {
        return OPTIONS_SCRIPT().normalize(this.app.settings.safeGetSetting(OPTIONS_SCRIPT().KEY));
      },

      storeDamageNumbersOptions(options) {
        this.damageNumbersOptions = options;
        this.app.settings.safeSetSetting(OPTIONS_SCRIPT().KEY, JSON.stringify(options));
      },

      // Shows sample hits for 10 s, switching the floating numbers on first; the stored time
      // reaches a floating numbers page that missed the event.
      previewDamageNumbers() {
        const enabled = part('.damageNumbersEnabledToggle');
        if (enabled && !enabled.checked) {
          enabled.checked = true;
          this.app.settings.safeSetSetting(OPTIONS_SCRIPT().ENABLED_KEY, 'true');
        }
        shellCommand('damage_numbers_preview').catch(() => {});
        writeLocal(OPTIONS_SCRIPT().PREVIEW_KEY, String(Date.now() + PREVIEW_MS));
      },

      // A refusal means that the desktop places the windows itself: the button says so and stays off.
      placeDamageNumbers() {
        const button = part('.damageNumbersPlaceBtn');
        askBridge('editLayout').catch(() => {
          if (!button) return;
          const unsupported = text('settings.editLayoutUnsupported', "This desktop places the meter's windows itself, so the layout can't be edited here.");
          button.disabled = true;
          button.title = unsupported;
          if (!part('.damageNumbersPlaceHint')) {
            const hint = make('p', 'settingsHint damageNumbersPlaceHint', unsupported);
            button.after(hint);
          }
        });
      },

      resetDamageNumbersOptions() {
        this.storeDamageNumbersOptions(rules.resetOptions(this.readDamageNumbersOptions()));
        this.drawDamageNumbersBody();
      },

      /** Draws the open tab's rows from the stored options. */
      drawDamageNumbersBody() {
        const body = part('.damageNumbersBody');
        if (!body) return;
        const o = this.readDamageNumbersOptions();
        this.damageNumbersOptions = o;
        const tab = TABS.indexOf(this.damageNumbersTab) >= 0 ? this.damageNumbersTab : FIRST_TAB;
        for (const button of Array.from(section().querySelectorAll('.damageNumbersTab[data-tab]'))) {
          const on = button.getAttribute('data-tab') === tab;
          button.classList.toggle('isActive', on);
          button.setAttribute('aria-selected', on ? 'true' : 'false');
        }
        body.replaceChildren();
        let group = body;
        for (const item of tabRows(tab, o)) {
          if (item.kind === 'group') {
            group = make('div', 'settingsGroup');
            group.dataset.group = item.group;
            group.append(make('h3', 'settingsGroupTitle', text(TEXT_PREFIX + 'groups.' + item.group, ENGLISH.groups[item.group])));
            body.append(group);
          } else if (item.kind === 'switch') group.append(this.damageNumbersSwitch(item.option));
          else if (item.kind === 'choice') group.append(this.damageNumbersChoice(item.option));
          else if (item.kind === 'range') group.append(this.damageNumbersRange(item.option));
          else if (item.kind === 'colours') group.append(this.damageNumbersColours(item.options));
          else if (item.kind === 'skills') group.append(this.damageNumbersSkillList());
        }
      },

      damageNumbersSwitch(option) {
        const row = optionRow('label', 'settingsRow settingsSwitchRow', option);
        const input = make('input');
        input.type = 'checkbox';
        input.checked = this.damageNumbersOptions[option] === true;
        input.addEventListener('change', () => {
          this.storeDamageNumbersOptions(Object.assign({}, this.damageNumbersOptions, { [option]: input.checked }));
          if (redraws(option)) this.drawDamageNumbersBody();
        });
        row.append(input);
        return row;
      },

      damageNumbersChoice(option) {
        const row = optionRow('div', 'settingsRow damageNumbersChoiceRow', option);
        const buttons = make('span', 'damageNumbersChoices');
        const table = OPTIONS_SCRIPT();
        for (const value of table.CHOICES[option]) {
          const button = make('button', 'damageNumbersChoice', optionText(option, 'options', value));
          button.type = 'button';
          button.dataset.value = value;
          const active = this.damageNumbersOptions[option] === value;
          button.classList.toggle('isActive', active);
          button.setAttribute('aria-pressed', active ? 'true' : 'false');
          if ((option === 'font' || option === 'critFont') && has(table.FONTS, value)) button.style.fontFamily = table.FONTS[value];
          button.addEventListener('click', () => {
            this.storeDamageNumbersOptions(Object.assign({}, this.damageNumbersOptions, { [option]: value }));
            this.drawDamageNumbersBody();
          });
          buttons.append(button);
        }
        row.append(buttons);
        return row;
      },

      damageNumbersRange(option) {
        const limits = OPTIONS_SCRIPT().RANGES[option];
        const row = optionRow('div', 'settingsRow settingsRangeRow', option);
        const input = make('input', 'settingsRange');
        input.type = 'range';
        input.min = String(limits.min);
        input.max = String(limits.max);
        input.step = String(limits.step);
        input.value = String(this.damageNumbersOptions[option]);
        const value = make('span', 'settingsRangeValue', rangeText(option, this.damageNumbersOptions[option]));
        input.addEventListener('input', () => {
          value.textContent = rangeText(option, input.value);
        });
        input.addEventListener('change', () => {
          this.storeDamageNumbersOptions(OPTIONS_SCRIPT().normalize(Object.assign({}, this.damageNumbersOptions, { [option]: Number(input.value) })));
        });
        this.app.settings.wireSettingsRange(input);
        row.append(input, value);
        return row;
      },

      damageNumbersColours(options) {
        const grid = make('div', 'damageNumbersColours');
        for (const option of options) {
          const cell = optionRow('label', 'damageNumbersColour', option);
          const input = make('input');
          input.type = 'color';
          input.value = String(this.damageNumbersOptions[option]).toLowerCase();
          input.addEventListener('change', () => {
            this.storeDamageNumbersOptions(OPTIONS_SCRIPT().normalize(Object.assign({}, this.damageNumbersOptions, { [option]: input.value })));
          });
          cell.append(input);
          grid.append(cell);
        }
        return grid;
      },

      // The hint, the class tabs and the chosen class's families; the families follow once the
      // names and the class opened first are known.
      damageNumbersSkillList() {
        const list = make('div', 'damageNumbersSkills');
        list.append(make('p', 'settingsHint', text(TEXT_PREFIX + 'hidden.hint', "Turn a skill off to hide its numbers. Skills you've used while Floating Numbers was on are marked.")));
        const classes = make('div', 'damageNumbersClasses');
        classes.setAttribute('role', 'tablist');
        list.append(classes);
        const families = make('div', 'damageNumbersFamilies');
        list.append(families);
        const seen = seenFamilies(readLocal(OPTIONS_SCRIPT().SEEN_KEY));
        const language = currentLanguage();
        Promise.all([this.damageNumbersOpeningClass(seen), skillNamesIn('en'), language === 'en' ? null : skillNamesIn(language)]).then(([, english, own]) => {
          if (!list.isConnected) return;
          this.drawDamageNumbersClasses(classes);
          this.drawDamageNumbersFamilies(families, { english, own, seen });
        });
        return list;
      },

      // Asked once while the page lives; a failing answer falls back on the seen families.
      damageNumbersOpeningClass(seen) {
        if (this.damageNumbersClass !== null) return Promise.resolve(this.damageNumbersClass);
        if (!this.damageNumbersClassAsked) {
          this.damageNumbersClassAsked = shellCommand('damage_numbers_class').then(
            (answer) => rules.openingClass(answer, seen),
            () => rules.openingClass(null, seen)
          ).then((prefix) => {
            if (this.damageNumbersClass === null) this.damageNumbersClass = prefix;
            return this.damageNumbersClass;
          });
        }
        return this.damageNumbersClassAsked;
      },

      drawDamageNumbersClasses(classes) {
        const i18n = window.i18n;
        classes.replaceChildren();
        for (const prefix of CLASS_PREFIXES) {
          const own = CLASS_NAMES[prefix];
          const name = i18n && typeof i18n.getClassName === 'function' ? i18n.getClassName(own) : own;
          const button = make('button', 'damageNumbersClass');
          button.type = 'button';
          button.dataset.prefix = String(prefix);
          button.title = name;
          button.setAttribute('role', 'tab');
          const active = prefix === this.damageNumbersClass;
          button.classList.toggle('isActive', active);
          button.setAttribute('aria-selected', active ? 'true' : 'false');
          const icon = make('img', 'damageNumbersClassIcon');
          icon.alt = '';
          icon.addEventListener('error', () => icon.remove());
          icon.src = './assets/' + own + '.png';
          button.append(icon, make('span', '', name));
          button.addEventListener('click', () => {
            this.damageNumbersClass = prefix;
            this.drawDamageNumbersBody();
          });
          classes.append(button);
        }
      },

      drawDamageNumbersFamilies(container, names) {
        container.replaceChildren();
        const groups = familyGroups(classFamilies(names.english)[this.damageNumbersClass] || []);
        if (!groups.length) {
          container.append(make('p', 'settingsHint damageNumbersNoSkills', text(TEXT_PREFIX + 'hidden.none', 'No skills listed for this class.')));
          return;
        }
        const groupTexts = { active: 'Damage', healing: 'Healing', other: 'Other' };
        const seen = new Set(names.seen);
        const icons = window.skillIcons;
        for (const { group, families } of groups) {
          const block = make('div', 'damageNumbersFamilyGroup');
          block.dataset.group = group;
          block.append(make('h4', 'damageNumbersFamilyTitle', text(TEXT_PREFIX + 'hidden.' + group, groupTexts[group])));
          for (const code of families) {
            const row = make('label', 'settingsRow settingsSwitchRow damageNumbersSkill');
            row.dataset.family = String(code);
            const icon = make('img', 'damageNumbersSkillIcon');
            icon.alt = '';
            if (icons && typeof icons.applyIconToImage === 'function') icons.applyIconToImage(icon, code);
            row.append(icon, make('span', 'settingsLabel', skillName(code, names.own, names.english, loadedSkillName(code))));
            if (seen.has(code)) row.append(make('span', 'damageNumbersUsed', text(TEXT_PREFIX + 'hidden.used', 'used')));
            const input = make('input');
            input.type = 'checkbox';
            input.checked = this.damageNumbersOptions.hidden.indexOf(code) < 0;
            input.addEventListener('change', () => {
              const hidden = withHidden(this.damageNumbersOptions.hidden, code, input.checked);
              this.storeDamageNumbersOptions(Object.assign({}, this.damageNumbersOptions, { hidden }));
            });
            row.append(input);
            block.append(row);
          }
          container.append(block);
        }
      },
    };
    const made = Object.create(methods);
    made.app = ctx.app;
    return made;
  }

  view.panels.push({ name: 'damageNumbers', create });
})();
