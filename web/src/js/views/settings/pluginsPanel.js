// The Settings view's Plugins section: the installed plugins with their controls, developer mode
// with "Load plugin folder…", "Check for updates" and the status line. Everything a plugin names
// (its name, description, version, folder, error) is put in as text, never as markup. What
// each row shows comes from the section's rules (pluginSettings.js, loaded first).
(function () {
  'use strict';

  const rules = window.ky.pluginSettings;
  const SEEN_KEY = 'dpsMeter.pluginsSeen';
  const AUTO_UPDATE_KEY = 'dpsMeter.pluginAutoUpdate';

  const ky = (window.ky = window.ky || {});
  const view = (ky.settingsView = ky.settingsView || { panels: [] });

  /**
   * Makes the section of the page application `ctx.app`, with its own state.
   * @param {{app: object, tools: object}} ctx the application and, as `tools`, the Settings view's shared helpers
   * @returns {object} the section
   */
  function create(ctx) {
    const page = ctx.tools;
    const { text } = window.ky.lib;
    const { shellCommand, settingsSectionElement } = page;

    function part(selector) {
      const root = settingsSectionElement('plugins');
      return root ? root.querySelector(selector) : null;
    }

    function make(tag, className, textValue) {
      const element = document.createElement(tag);
      if (className) element.className = className;
      if (textValue !== undefined) element.textContent = textValue;
      return element;
    }

    function switchInput(checked, label, onChange) {
      const input = make('input');
      input.type = 'checkbox';
      input.checked = !!checked;
      if (label) input.setAttribute('aria-label', label);
      input.addEventListener('change', () => onChange(input.checked));
      return input;
    }

    // The plugin's mark: its icon or first letter on its colour.
    function markOf(model) {
      const mark = typeof window.KY_PLUGIN_ICON === 'function' ? window.KY_PLUGIN_ICON(model.id, model.title) : { glyph: null, hue: 0, letter: '?' };
      const element = make('span', 'pluginMark');
      Object.assign(element.style, {
        background: 'hsl(' + mark.hue + ' 45% 32%)',
        color: 'hsl(' + mark.hue + ' 80% 88%)',
        width: '28px',
        height: '28px',
        borderRadius: '6px',
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        flex: '0 0 auto',
      });
      if (mark.glyph) {
        const icon = make('i');
        icon.setAttribute('data-lucide', mark.glyph);
        element.append(icon);
      } else {
        element.textContent = mark.letter;
      }
      return element;
    }

    const methods = {
      setUpPluginsSection() {
        if (this.app.view !== 'settings' || !rules || !part('.pluginList')) return;
        if (!window.kyShell || typeof window.kyShell.invoke !== 'function') return;
        this.pluginView = rules.readView(null);
        this.pluginView.online = true;
        this.pluginListed = false;
        this.pluginUpdatedFrom = Object.create(null);
        this.pluginUpdatedSince = Object.create(null);
        this.pluginDetailsOpen = null;
        this.pluginTab = null;
        this.pluginSearch = '';

        const autoUpdate = part('.pluginAutoUpdateToggle');
        if (autoUpdate) {
          autoUpdate.checked = this.app.settings.safeGetSetting(AUTO_UPDATE_KEY) === 'true';
          autoUpdate.addEventListener('change', () => this.app.settings.safeSetSetting(AUTO_UPDATE_KEY, autoUpdate.checked ? 'true' : 'false'));
        }
        const devMode = part('.pluginDevModeToggle');
        devMode?.addEventListener('change', () => this.runPluginCommand('plugin_set_dev_mode', { enabled: !!devMode.checked }));
        part('.pluginAddFolderBtn')?.addEventListener('click', () => this.runPluginCommand('plugin_add_folder'));
        part('.pluginCheckUpdatesBtn')?.addEventListener('click', () => this.checkPluginUpdates());
        part('.pluginSearch')?.addEventListener('input', () => {
          this.pluginSearch = String(part('.pluginSearch').value || '');
          this.drawPlugins();
        });
        for (const tab of part('.pluginTabs') ? part('.pluginTabs').querySelectorAll('.pluginTab') : []) {
          tab.addEventListener('click', () => {
            this.pluginTab = tab.getAttribute('data-tab') === 'browse' ? 'browse' : 'installed';
            this.drawPluginTabs();
          });
        }
        const shell = window.kyShell;
        if (typeof shell.listen === 'function') {
          Promise.resolve(shell.listen('plugins-changed', () => this.listPlugins())).catch(() => {});
        }
        const i18n = window.i18n;
        if (i18n && typeof i18n.onChange === 'function') {
          i18n.onChange(() => {
            if (this.pluginListed) this.drawPlugins();
          });
        }
        this.listPlugins();
      },

      listPlugins() {
        return this.runPluginCommand('plugin_list', undefined, { keepStatus: true });
      },

      /**
       * Invokes a command that answers the list and draws the answer; a failure goes to the
       * status line and the list stays.
       */
      runPluginCommand(name, args, options) {
        if (!(options && options.keepStatus)) this.showPluginStatus('', false);
        return shellCommand(name, args).then(
          (answer) => this.showPluginList(answer),
          (error) => {
            this.showPluginStatus(rules.failureText(error), true);
            this.drawPlugins();
          },
        );
      },

      showPluginList(answer) {
        this.pluginView = rules.readView(answer);
        this.pluginListed = true;
        const noted = rules.noteVersions(this.app.settings.safeGetSetting(SEEN_KEY), this.pluginView.plugins, this.pluginUpdatedSince);
        this.pluginUpdatedSince = noted.updatedSince;
        if (noted.write) this.app.settings.safeSetSetting(SEEN_KEY, JSON.stringify(noted.seen));
        this.drawPlugins();
      },

      showPluginStatus(message, error) {
        const line = part('.pluginStatus');
        if (!line) return;
        line.textContent = message;
        line.classList.toggle('isError', !!error && message !== '');
      },

      checkPluginUpdates() {
        const button = part('.pluginCheckUpdatesBtn');
        if (button) button.disabled = true;
        this.showPluginStatus(rules.say(text, 'checking'), false);
        const done = () => {
          if (button) button.disabled = false;
        };
        return shellCommand('plugin_check_updates').then(
          (result) => {
            const status = rules.checkStatus(result, text);
            Object.assign(this.pluginUpdatedFrom, status.updatedFrom);
            this.showPluginList(result && typeof result === 'object' ? result.view : null);
            this.showPluginStatus(status.text, status.error);
            done();
          },
          (error) => {
            this.showPluginStatus(rules.failureText(error), true);
            done();
          },
        );
      },

      drawPlugins() {
        const list = part('.pluginList');
        if (!list) return;
        const pluginView = this.pluginView || rules.readView(null);
        const devMode = part('.pluginDevModeToggle');
        if (devMode) devMode.checked = pluginView.devMode;
        const addRow = part('.pluginAddFolderRow');
        if (addRow) addRow.hidden = !pluginView.devMode;
        const marks = { updatedFrom: this.pluginUpdatedFrom, updatedSince: this.pluginUpdatedSince };
        const rows = pluginView.plugins.filter((row) => rules.matchesSearch(row, this.pluginSearch)).map((row) => rules.rowModel(row, pluginView, marks, text));
        list.replaceChildren(...rows.map((model) => this.pluginRowElement(model)));
        // The marks and buttons name their icons; the icon set draws them in.
        const lucide = window.lucide;
        if (lucide && typeof lucide.createIcons === 'function' && lucide.icons) lucide.createIcons({ icons: lucide.icons, root: list });
        this.pluginRowsShown = rows.length;
        const empty = part('.pluginEmpty');
        if (empty) {
          empty.textContent = rules.say(text, this.pluginSearch ? 'noMatch' : 'empty');
          empty.hidden = rows.length > 0;
        }
        this.drawPluginTabs();
      },

      drawPluginTabs() {
        const pluginView = this.pluginView || rules.readView(null);
        const bar = rules.tabBar({
          installed: this.pluginRowsShown || 0,
          offered: 0,
          search: this.pluginSearch,
          firstTime: this.pluginTab === null && this.pluginListed,
          current: this.pluginTab,
        });
        if (this.pluginListed && this.pluginTab === null) this.pluginTab = bar.tab;
        const tabs = part('.pluginTabs');
        for (const tab of tabs ? tabs.querySelectorAll('.pluginTab') : []) {
          const name = tab.getAttribute('data-tab');
          const on = name === bar.tab;
          tab.classList.toggle('isActive', on);
          tab.setAttribute('aria-selected', on ? 'true' : 'false');
          const count = tab.querySelector('.pluginTabCount');
          if (count) count.textContent = name === 'browse' ? bar.offeredCount : bar.installedCount;
        }
        for (const pane of [part('.pluginInstalledPane'), part('.pluginBrowsePane')]) {
          if (pane) pane.hidden = pane.getAttribute('data-pane') !== bar.tab;
        }
        const search = part('.pluginSearch');
        if (search) search.hidden = !bar.search && !(pluginView.plugins.length >= rules.SEARCH_FROM);
        const browseEmpty = part('.pluginBrowseEmpty');
        if (browseEmpty) {
          browseEmpty.textContent = rules.say(text, 'noMatch');
          browseEmpty.hidden = !this.pluginSearch;
        }
      },

      pluginRowElement(model) {
        const row = make('div', 'pluginRow');
        row.dataset.plugin = model.id;
        if (model.updated) row.classList.add('isUpdated');
        if (model.dimmed) row.classList.add('isOff');
        if (model.updated) row.style.borderLeft = '2px solid #4ade80';
        if (model.dimmed) row.style.opacity = '0.5';
        const head = make('div', 'pluginRowHead');
        Object.assign(head.style, { display: 'flex', alignItems: 'center', gap: '8px', cursor: 'pointer' });
        head.tabIndex = 0;
        head.setAttribute('role', 'button');
        head.setAttribute('aria-expanded', this.pluginDetailsOpen === model.id ? 'true' : 'false');
        const toggleDetails = () => {
          this.pluginDetailsOpen = this.pluginDetailsOpen === model.id ? null : model.id;
          this.drawPlugins();
        };
        head.addEventListener('click', (event) => {
          const target = event && event.target;
          if (target && (target.tagName === 'INPUT' || target.tagName === 'BUTTON')) return;
          toggleDetails();
        });
        head.addEventListener('keydown', (event) => {
          if (!event || (event.key !== 'Enter' && event.key !== ' ') || event.target !== head) return;
          if (typeof event.preventDefault === 'function') event.preventDefault();
          toggleDetails();
        });

        const texts = make('div', 'pluginRowText');
        const title = make('div', 'pluginRowTitle');
        title.append(make('span', 'pluginName', model.title));
        if (model.version) title.append(' ', make('span', 'pluginVersion', model.version));
        if (model.updated) {
          const badge = make('span', 'pluginUpdated', '↑');
          badge.title = model.updated;
          badge.style.color = '#4ade80';
          title.append(badge);
        }
        if (model.dev) {
          const tag = make('span', 'pluginDevTag', rules.say(text, 'devTag'));
          tag.title = rules.say(text, 'devTip');
          Object.assign(tag.style, { border: '1px solid #d9a13c', color: '#f0c46c' });
          title.append(tag);
        }
        const line = make('div', 'pluginRowLine', model.line);
        line.title = model.line;
        // One line; the whole text is the tooltip.
        Object.assign(line.style, { whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' });
        texts.style.minWidth = '0';
        texts.style.flex = '1 1 auto';
        if (model.error !== null) line.classList.add('isError');
        texts.append(title, line);
        head.append(markOf(model), texts);

        const controls = make('div', 'pluginRowControls');
        Object.assign(controls.style, { display: 'flex', alignItems: 'center', gap: '6px' });
        if (model.open) {
          const open = make('button', 'pluginOpenBtn');
          open.type = 'button';
          open.title = rules.say(text, 'open');
          open.setAttribute('aria-label', rules.say(text, 'open') + ': ' + model.title);
          const icon = make('i');
          icon.setAttribute('data-lucide', 'external-link');
          open.append(icon);
          open.addEventListener('click', () => {
            shellCommand('plugin_open', { id: model.id }).catch((error) => this.showPluginStatus(rules.failureText(error), true));
          });
          controls.append(open);
        }
        if (model.enabledSwitch) {
          const enabled = switchInput(model.enabled, model.enabledLabel, (on) => this.runPluginCommand('plugin_set_enabled', { id: model.id, enabled: on }));
          enabled.className = 'pluginEnabledToggle';
          enabled.title = rules.say(text, 'enabledTip');
          controls.append(enabled);
        }
        controls.append(make('span', 'pluginChevron', this.pluginDetailsOpen === model.id ? '▾' : '▸'));
        head.append(controls);
        row.append(head);
        if (this.pluginDetailsOpen === model.id) row.append(this.pluginDetailsElement(model));
        return row;
      },

      pluginDetailsElement(model) {
        const details = make('div', 'pluginDetails');
        const about = make('p', model.error !== null ? 'pluginDetailsError' : 'pluginDetailsText', model.error !== null ? model.error : model.line);
        if (model.error !== null) about.style.color = '#ff9a9a';
        details.append(about);
        if (model.path) details.append(make('p', 'pluginPath', model.path));
        for (const option of model.options) {
          const label = make('label', 'settingsRow settingsSwitchRow pluginOption');
          label.dataset.when = option.when;
          label.append(make('span', 'settingsLabel', option.label));
          label.append(switchInput(option.on, option.label, (on) => this.setPluginOption(model.id, option.when, on)));
          details.append(label);
        }
        if (model.permissions.length) {
          details.append(make('p', 'pluginCanDo', rules.say(text, 'canDo')));
          const list = make('ul', 'pluginPermissions');
          for (const permission of model.permissions) list.append(make('li', '', permission));
          details.append(list);
        }
        const remove = make('button', 'settingsButton pluginRemoveBtn', rules.say(text, 'remove'));
        remove.type = 'button';
        remove.addEventListener('click', () => this.runPluginCommand(model.remove.command, model.remove.args));
        details.append(remove);
        return details;
      },

      setPluginOption(id, when, on) {
        if (when === 'docked') {
          this.showPluginStatus('', false);
          return shellCommand('plugin_set_docked', { id, docked: on }).then(
            () => this.listPlugins(),
            (error) => this.showPluginStatus(rules.failureText(error), true),
          );
        }
        return this.runPluginCommand('plugin_set_hide', { id, when, hide: on });
      },
    };
    const made = Object.create(methods);
    made.app = ctx.app;
    return made;
  }

  view.panels.push({ name: 'plugins', create });
})();
