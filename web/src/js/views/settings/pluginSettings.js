// The rules of Settings → Plugins as functions of values: the list the core answers made safe,
// the versions noted between openings, what each row shows, the permission texts, the search,
// the tab bar and the line "Check for updates" reports. The DOM half is pluginsPanel.js.
(function () {
  'use strict';

  const { UNSAFE_KEYS, englishText } = window.ky.lib;
  const PREFIX = 'settings.plugins.';
  /** Where players share the field boss timers, named in that permission's text. */
  const SHARING_SERVICE = 'https://solvey.app/';
  /** From this many rows on, the search field shows. */
  const SEARCH_FROM = 6;

  const PERMISSIONS = Object.freeze({
    storage: ['permStorage', 'Save its own data on this computer'],
    notify: ['permNotify', 'Show short messages in its window'],
    widgets: ['permWidgets', 'Show small windows of its own, which you can move anywhere and lock in place'],
    window: ['permWindow', 'Show and hide its own window, without taking focus from the game'],
    'events:character': ['permCharacter', "See your character's name, server, class and level"],
    'feed:boss-timers': ['permBossTimers', 'Read the field boss timers players share through'],
    fps: ['permFps', "Show the game's frame rate (on Windows, the meter asks to run as administrator for it)"],
    screenshot: ['permScreenshot', 'Take screenshots of its own window, to the clipboard and your screenshot folder'],
    'events:death-recap': ['permDeathRecap', 'After a player kills you: who they were and the damage they did to you'],
    'events:loot-rolls': ['permLootRolls', 'See Dice Roll loot: the item, who rolled what, and who won it'],
    'events:loot': ['permLoot', 'See your loot: the items you pick up or receive, and what you gather'],
    'events:black-market': ['permBlackMarket', "See the Black Cloud Merchants' stock when you open their shop: the items and their prices"],
    'events:kda': ['permKda', 'Count your kills, assists and deaths against players, naming the players you kill or help kill'],
    'events:stats': ['permStats', "See your character's stats, such as cooldown reduction"],
    'events:inventory': ['permInventory', "See the items in your character's bag and personal warehouse"],
    hotkeys: ['permHotkeys', 'Use keybinds you set for it in Settings → Keybinds (it is told only of those)'],
  });

  /** The section's English texts by their key under "settings.plugins.". */
  const ENGLISH = Object.freeze({
    enabled: 'Enabled',
    enabledTip: "On: starts with the meter. Off: stays installed but doesn't run.",
    devTag: 'Dev',
    devTip: 'Plugins loaded here are not reviewed. Only load plugins you trust.',
    updatedFrom: 'Updated from {version}',
    newlyLoaded: 'Newly loaded',
    hideClosed: 'Hide while AION2 is closed',
    hideUnfocused: "Hide when AION2 isn't focused",
    hideMenus: 'Hide while game menus are open (with the meter)',
    docked: 'In the plugin dock (off: its own window)',
    canDo: 'It can:',
    remove: 'Remove',
    open: 'Open',
    empty: 'No plugins installed yet.',
    noMatch: 'No plugins match.',
    offline: 'The offline build does not download plugins.',
    checking: 'Checking…',
    updated: 'Updated: {list}',
    offered: 'Updates available: {list}',
    catalogError: "Couldn't load the plugin list: {error}",
    upToDate: 'Every plugin is up to date.',
    permNone: 'Nothing beyond showing its window',
    permDecoder: 'Read selected game fields (may include other players): {name}',
  });

  // A text of the section through `text` (the page's lookup), else English.
  function say(text, name, vars) {
    return (typeof text === 'function' ? text : englishText)(PREFIX + name, ENGLISH[name], vars || {});
  }

  function own(table, key) {
    return typeof key === 'string' && !UNSAFE_KEYS.has(key) && Object.prototype.hasOwnProperty.call(table, key);
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  function textList(value) {
    return Array.isArray(value) ? value.filter((item) => typeof item === 'string') : [];
  }

  /**
   * Version order: parts split on ".", each a decimal integer (0 when not a number), missing parts 0.
   * @param {unknown} a @param {unknown} b
   * @returns {number} below 0 when a comes first, 0 when equal, above 0 when a is newer
   */
  function compareVersions(a, b) {
    const parts = (value) => String(value === undefined || value === null ? '' : value).split('.').map((part) => (/^\d+$/.test(part) ? Number(part) : 0));
    const left = parts(a);
    const right = parts(b);
    for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
      const difference = (left[i] || 0) - (right[i] || 0);
      if (difference !== 0) return difference < 0 ? -1 : 1;
    }
    return 0;
  }

  /**
   * A plugin row as the core sent it, made safe: every field of its type.
   * @param {unknown} row @returns {{id: string, name: string, version: string, description: string,
   *   path: string, permissions: string[], reviewed: boolean, error: string|null}|null} null for no object
   */
  function readRow(row) {
    if (!row || typeof row !== 'object') return null;
    return {
      id: textOf(row.id),
      name: textOf(row.name),
      version: textOf(row.version),
      description: textOf(row.description),
      path: textOf(row.path),
      permissions: textList(row.permissions),
      reviewed: row.reviewed === true,
      error: typeof row.error === 'string' ? row.error : null,
    };
  }

  /**
   * The list view as the section reads it; anything missing or odd reads as empty.
   * @param {unknown} view the core's PluginListView
   */
  function readView(view) {
    const v = view && typeof view === 'object' ? view : {};
    return {
      devMode: v.devMode === true,
      online: v.online === true,
      plugins: (Array.isArray(v.plugins) ? v.plugins : []).map(readRow).filter(Boolean),
      disabled: textList(v.disabled),
      hideClosed: textList(v.hideClosed),
      hideUnfocused: textList(v.hideUnfocused),
      showInMenus: textList(v.showInMenus),
      ownWindow: textList(v.ownWindow),
    };
  }

  /**
   * Notes the versions of the reviewed plugins that loaded against the ones Settings last showed.
   * @param {unknown} stored the text of dpsMeter.pluginsSeen
   * @param {Array} plugins rows of readView
   * @param {object} updatedSince id → version before, kept by the page (not changed)
   * @returns {{seen: object, updatedSince: object, write: boolean}} write when the setting changed
   */
  function noteVersions(stored, plugins, updatedSince) {
    let parsed = null;
    try {
      parsed = typeof stored === 'string' ? JSON.parse(stored) : null;
    } catch (error) {
      parsed = null;
    }
    const readable = !!parsed && typeof parsed === 'object' && !Array.isArray(parsed);
    const seen = Object.create(null);
    if (readable) for (const key of Object.keys(parsed)) if (!UNSAFE_KEYS.has(key)) seen[key] = parsed[key];
    const since = Object.assign(Object.create(null), updatedSince || {});
    let write = false;
    for (const row of plugins) {
      if (!row.reviewed || row.error !== null || !row.id || UNSAFE_KEYS.has(row.id)) continue;
      const before = seen[row.id];
      if (readable && typeof before === 'string' && compareVersions(row.version, before) > 0 && !own(since, row.id)) since[row.id] = before;
      if (before !== row.version) {
        seen[row.id] = row.version;
        write = true;
      }
    }
    return { seen: Object.assign({}, seen), updatedSince: since, write };
  }

  /**
   * The descriptions of what a plugin may do, in its permissions' order.
   * @param {string[]} permissions @param {Function} [text] the page's lookup (key, english, vars)
   * @returns {string[]}
   */
  function permissionTexts(permissions, text) {
    const list = textList(permissions);
    if (!list.length) return [say(text, 'permNone')];
    return list.map((permission) => {
      if (permission.startsWith('decoder:')) return say(text, 'permDecoder', { name: permission.slice('decoder:'.length) });
      if (!own(PERMISSIONS, permission)) return permission;
      const [key, english] = PERMISSIONS[permission];
      const line = (typeof text === 'function' ? text : englishText)(PREFIX + key, english, {});
      return permission === 'feed:boss-timers' ? line + ' ' + SHARING_SERVICE : line;
    });
  }

  /**
   * Whether a row shows under the search text: its name, description or id holds it, in any case.
   * @param {object} row of readView @param {unknown} search
   */
  function matchesSearch(row, search) {
    const needle = textOf(search).trim().toLowerCase();
    if (!needle) return true;
    return [row.name, row.description, row.id].some((part) => part.toLowerCase().indexOf(needle) >= 0);
  }

  /**
   * What one row shows.
   * @param {object} row of readView
   * @param {object} view of readView
   * @param {{updatedFrom?: object, updatedSince?: object}} marks id → version before ("" when unknown)
   * @param {Function} [text] the page's lookup
   */
  function rowModel(row, view, marks, text) {
    const m = marks || {};
    const failed = row.error !== null;
    const enabled = view.disabled.indexOf(row.id) < 0;
    let before = null;
    if (own(m.updatedFrom || {}, row.id)) before = m.updatedFrom[row.id];
    else if (own(m.updatedSince || {}, row.id)) before = m.updatedSince[row.id];
    const updated = before === null ? null : before ? say(text, 'updatedFrom', { version: before }) : say(text, 'newlyLoaded');
    const line = failed ? row.error : row.description || (row.reviewed ? '' : row.path);
    return {
      id: row.id,
      title: row.name || row.id || row.path,
      version: failed ? '' : row.version,
      updated,
      dev: !row.reviewed,
      line,
      error: row.error,
      enabled,
      dimmed: !failed && !enabled,
      open: !failed && enabled,
      enabledSwitch: !failed,
      enabledLabel: say(text, 'enabled') + ': ' + (row.name || row.id),
      path: row.reviewed ? '' : row.path,
      options: failed
        ? []
        : [
            { when: 'closed', label: say(text, 'hideClosed'), on: view.hideClosed.indexOf(row.id) >= 0 },
            { when: 'unfocused', label: say(text, 'hideUnfocused'), on: view.hideUnfocused.indexOf(row.id) >= 0 },
            { when: 'menus', label: say(text, 'hideMenus'), on: view.showInMenus.indexOf(row.id) < 0 },
            { when: 'docked', label: say(text, 'docked'), on: view.ownWindow.indexOf(row.id) < 0 },
          ],
      permissions: failed ? [] : permissionTexts(row.permissions, text),
      remove: row.reviewed ? { command: 'plugin_uninstall', args: { id: row.id } } : { command: 'plugin_remove_folder', args: { path: row.path } },
    };
  }

  /**
   * The tab bar.
   * @param {{installed: number, offered: number, search: unknown, firstTime: boolean, current: string}} facts
   * @returns {{installedCount: string, offeredCount: string, search: boolean, tab: string}}
   */
  function tabBar(facts) {
    const f = facts || {};
    const installed = Number(f.installed) || 0;
    const offered = Number(f.offered) || 0;
    const tab = f.firstTime ? (installed > 0 ? 'installed' : 'browse') : f.current === 'browse' ? 'browse' : 'installed';
    return {
      installedCount: installed > 0 ? String(installed) : '',
      offeredCount: offered > 0 ? String(offered) : '',
      search: installed + offered >= SEARCH_FROM || textOf(f.search) !== '',
      tab,
    };
  }

  /**
   * The status line after "Check for updates".
   * @param {unknown} result the core's CheckUpdatesResult
   * @param {Function} [text] the page's lookup
   * @returns {{text: string, error: boolean, updatedFrom: object}} updatedFrom: id → version before ("" for a new plugin)
   */
  function checkStatus(result, text) {
    const r = result && typeof result === 'object' ? result : {};
    const updated = (Array.isArray(r.updated) ? r.updated : []).filter((item) => item && typeof item === 'object' && typeof item.id === 'string');
    const offered = (Array.isArray(r.available) ? r.available : []).filter((item) => item && typeof item === 'object');
    const updatedFrom = Object.create(null);
    const parts = [];
    if (updated.length) {
      const list = updated.map((item) => {
        const from = typeof item.from === 'string' ? item.from : '';
        if (!UNSAFE_KEYS.has(item.id)) updatedFrom[item.id] = from;
        const name = textOf(item.name) || item.id;
        return from ? name + ' ' + from + ' → ' + textOf(item.to) : name + ' ' + textOf(item.to);
      });
      parts.push(say(text, 'updated', { list: list.join(', ') }));
    }
    if (offered.length) parts.push(say(text, 'offered', { list: offered.map((item) => textOf(item.name) + ' ' + textOf(item.version)).join(', ') }));
    const catalogError = typeof r.catalogError === 'string' && r.catalogError ? r.catalogError : null;
    if (catalogError) parts.push(say(text, 'catalogError', { error: catalogError }));
    if (!parts.length) parts.push(say(text, 'upToDate'));
    return { text: parts.join(' '), error: !!catalogError && !updated.length && !offered.length, updatedFrom: Object.assign({}, updatedFrom) };
  }

  /**
   * A command's failure as the status line shows it.
   * @param {unknown} error the rejection @returns {string}
   */
  function failureText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  (window.ky = window.ky || {}).pluginSettings = Object.freeze({
    ENGLISH,
    PERMISSIONS,
    SEARCH_FROM,
    say,
    compareVersions,
    readView,
    noteVersions,
    permissionTexts,
    matchesSearch,
    rowModel,
    tabBar,
    checkStatus,
    failureText,
  });
})();
