// The scripts each view of index.html runs, in load order: the one list of them. The page holds
// this script alone where its scripts go; it writes the view's own script lines after itself, so
// they load and run in order before the page's DOMContentLoaded, as listed lines would. A view
// runs only what it builds: the Settings, History and Details windows never run the meter's own
// sections (rows, header, menus, readings, hover card, lock) or its clocks, and only the Settings
// window runs its feedback form and release notes.
(function () {
  'use strict';

  const TOOL_VIEWS = ['details', 'settings', 'history'];

  /**
   * The view a page of the main bundle shows.
   * @param {unknown} injected window.__KY_VIEW__
   * @param {string} search the address's query text
   * @param {unknown} label the window's label
   * @returns {string} "main", "details", "settings" or "history"
   */
  function chooseView(injected, search, label) {
    let candidate = typeof injected === 'string' && injected ? injected : '';
    if (!candidate) {
      try {
        candidate = new URLSearchParams(typeof search === 'string' ? search : '').get('view') || '';
      } catch (error) {
        candidate = '';
      }
    }
    if (!candidate && typeof label === 'string') candidate = label;
    return TOOL_VIEWS.indexOf(candidate) >= 0 ? candidate : 'main';
  }

  const under = (folder, names) => names.map((name) => 'src/js/' + folder + name + '.js');

  // The page library: readers of outside values, texts, stored values and element makers.
  const LIBRARY = under('lib/', ['values', 'text', 'storage', 'dom']);
  // The settings vocabulary, which the bridge's settings cache and the views read.
  const SETTING_KEYS = ['src/js/views/settings/settingKeys.js'];
  // The page bridge: its parts, then the bridge.
  const BRIDGE = under('bridge/', ['bridgeValues', 'windowSizing', 'settingsCache', 'bridgeHub', 'meterWindow', 'pageNotices', 'captureNotice']).concat('src/js/pageBridge.js');
  // The meter's rules and row list, which every view reads: the Settings preview draws rows, the
  // Details view takes the meter's figures.
  const METER_RULES = ['src/js/fpTime.js'].concat(
    under('views/meter/', ['rowRules', 'rowSnapshot', 'rowListView', 'headerRules', 'footerRules', 'hoverCardRules', 'detailsFigures', 'meterWindowRules', 'panelTools']),
    'src/js/skillIcons.js'
  );
  // The meter's own clocks and sections.
  const METER_SECTIONS = ['src/js/battleTime.js', 'src/js/ttk.js'].concat(under('views/meter/', ['rowsPanel', 'headerPanel', 'menusPanel', 'readingsPanel', 'hoverCardPanel', 'lockPanel']));
  // The Details view and the History view beside it, with the row actions that open them.
  const DETAILS_VIEW = under('views/meter/', ['rowActionsPanel', 'detailsPanel']).concat(
    under('views/details/', [
      'format', 'controllerRules', 'skillTable', 'partyRules', 'party', 'tools', 'timelineZoom', 'timelineChart', 'timelineChartPaint', 'timelineCasts',
      'timelineElements', 'timelineSections', 'timelineReveal', 'timelinePointer', 'timeline', 'buffRules', 'buffTimeline', 'staggerPanel', 'buffFeed',
      'header', 'addOns', 'dividers', 'detailsWindow', 'drawing', 'sectionView', 'sections', 'loading', 'controller',
    ]),
    under('views/history/', [
      'historyRules', 'bestsRules', 'historyElements', 'fightList', 'bestsPanel', 'history', 'compareModel', 'fightCompare', 'replayCut', 'replayBar',
      'replayPaint', 'replayFigures', 'fightReplay',
    ])
  );
  // The Settings view's controller and sections: every window holds them, so that a change made
  // in another window replays through the same controls.
  const SETTINGS_VIEW = ['src/js/checkRelease.js', 'src/js/appearance.js'].concat(
    under('views/settings/', ['settingsPanel', 'settingsLooks', 'settingsConnection', 'keybinds', 'settingsDropdowns', 'settingsView', 'meterPanel', 'appearancePanel', 'connectionPanel', 'keybindsPanel']),
    'src/js/damageNumbersOptions.js',
    under('views/settings/', ['damageNumbersSettings', 'damageNumbersPanel', 'pluginSettings', 'pluginsPanel'])
  );
  // The page's texts and the page application.
  const APPLICATION = ['src/js/i18n.js', 'src/js/core.js'];

  const VIEW_SCRIPTS = Object.freeze({
    main: Object.freeze([].concat(LIBRARY, SETTING_KEYS, BRIDGE, METER_RULES, METER_SECTIONS, DETAILS_VIEW, SETTINGS_VIEW, APPLICATION)),
    settings: Object.freeze([].concat(LIBRARY, SETTING_KEYS, BRIDGE, METER_RULES, SETTINGS_VIEW, 'src/js/feedback.js', APPLICATION, 'src/js/changelog.js')),
    details: Object.freeze([].concat(LIBRARY, SETTING_KEYS, BRIDGE, METER_RULES, DETAILS_VIEW, SETTINGS_VIEW, APPLICATION)),
    history: Object.freeze([].concat(LIBRARY, SETTING_KEYS, BRIDGE, METER_RULES, DETAILS_VIEW, SETTINGS_VIEW, APPLICATION)),
  });

  const ky = (window.ky = window.ky || {});
  ky.pageScripts = Object.freeze({ VIEW_SCRIPTS, chooseView });

  // On the page, while it is still being read: the view's script lines go in right after this one.
  const doc = window.document;
  if (!doc || doc.readyState !== 'loading' || typeof doc.write !== 'function') return;
  const shell = window.kyShell;
  const label = shell && shell.window ? shell.window.label : undefined;
  const view = chooseView(window.__KY_VIEW__, window.location ? window.location.search : '', label);
  doc.write(VIEW_SCRIPTS[view].map((src) => '<script src="' + src + '"></script>').join('\n'));
})();
