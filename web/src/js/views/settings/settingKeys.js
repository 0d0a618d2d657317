// The page's settings vocabulary: every "dpsMeter." key a page reads or writes, one row each,
// with the text the pages read when nothing is stored and, for a drop-down with fixed values,
// its choices. A key kept only in the page's local storage (never sent to the settings store)
// is marked local. The choice table of the Settings view (SETTING_CHOICES), the settings cache
// and the panels' switches read their keys and defaults from here; no other page script spells
// a key that is not a row.
(function () {
  'use strict';

  const PREFIX = 'dpsMeter.';

  /**
   * @param {string} name the key without "dpsMeter."
   * @param {?string} fallback the text the pages read when nothing is stored; null where the page
   *   has none of its own (a blank field, an empty record, a value worked out from others)
   * @param {{choices?: string[], local?: boolean}} [more]
   */
  function row(name, fallback, more) {
    const m = more || {};
    return Object.freeze({ name, key: PREFIX + name, fallback, choices: m.choices ? Object.freeze(m.choices.slice()) : null, local: m.local === true });
  }
  const setting = (name, fallback) => row(name, fallback);
  const choice = (name, values, fallback) => row(name, fallback, { choices: values });
  const local = (name, fallback) => row(name, fallback, { local: true });

  const ROWS = Object.freeze([
    // The drop-downs whose values are fixed (in menu order where a menu uses the list).
    choice('defaultMeterMode', ['bossTargets', 'lastHitByMe', 'allTargets', 'trainTargets'], 'bossTargets'),
    choice('allTargetsWindowMs', ['30000', '60000', '120000', '180000', '300000'], '120000'),
    choice('meterAnchor', ['top', 'middle', 'bottom'], 'top'),
    choice('updateRateMs', ['100', '200', '250', '500'], '200'),
    choice('trainSelectionMode', ['all', 'highestDamage'], 'all'),
    choice('trainTimeLimitMs', ['0', '30000', '60000', '120000', '180000', '300000'], '0'),
    choice('trainAutoResetMs', ['0', '10000', '20000', '30000', '60000'], '0'),
    choice('historyLimit', ['500', '1000', '2000', '5000', 'unlimited'], '500'),
    choice('partyStat', ['combatPower', 'gearScore', 'both', 'off'], 'combatPower'),
    choice('clearOnZone', ['instance', 'any', 'never'], 'instance'),
    choice('hideOutOfCombat', ['0', '10', '20', '30', '60', '120'], '0'),
    choice('discordStat', ['combatPower', 'gearScore', 'off'], 'off'),
    choice('settingsTheme', ['meter', 'midnight', 'graphite', 'violet', 'forest', 'crimson', 'ocean', 'sapphire', 'indigo', 'rose', 'sunset', 'amber', 'copper', 'lime', 'ice', 'slate', 'onyx'], 'meter'),
    choice('font', ['meter', 'system', 'inter', 'exo2', 'oxanium', 'jetbrains', 'atkinson', 'lexend', 'andika'], 'meter'),
    choice('barTexture', ['none', 'flames', 'crystal', 'glacier', 'feathers', 'wing', 'storm', 'nebula', 'galaxy', 'aura'], 'none'),

    // Connection and Advanced.
    setting('userName', null),
    setting('autoDetectDevice', null),
    setting('manualDevice', null),
    setting('mirroredCapture', 'false'),
    setting('runAsAdmin', 'false'),
    setting('debugLoggingEnabled', 'false'),
    setting('saveRawPackets', 'false'),
    setting('watchdogEnabled', null),
    setting('autoUpload', null),
    setting('language', null),

    // The meter's switches and values.
    setting('pinMeToTop', 'false'),
    setting('playerLimit', null),
    setting('roundDps', 'true'),
    setting('showDpsSuffix', 'true'),
    setting('parseAnim', 'true'),
    setting('autoHideMeter', 'false'),
    setting('hideWhenGameClosed', 'false'),
    setting('hideForGameMenus', 'false'),
    setting('hideWhenSolo', 'false'),
    setting('closeWithGame', 'false'),
    setting('detailsMonitor', null),
    setting('meterWidth', null),
    setting('overlayLocked', 'false'),
    setting('showSuspendBtn', 'false'),
    setting('showLockBtn', 'false'),
    setting('lockKeepButtons', 'false'),
    setting('showDockBtn', 'false'),
    // The header menu's switches and the footer's displays.
    setting('showBossStagger', 'false'),
    setting('showRank', 'true'),
    setting('showDeaths', 'false'),
    setting('showParse', 'true'),
    setting('statColours', 'true'),
    setting('showTtk', 'true'),
    setting('showTotalDps', 'true'),
    setting('showOdyle', 'false'),
    setting('showFpTimer', 'false'),
    setting('showFpPin', 'false'),
    setting('fpDetailed', 'false'),
    setting('showPing', 'true'),

    // Appearance.
    setting('theme', 'aion2'),
    setting('slimMode', 'false'),
    setting('betaUi', null),
    setting('mainPlayerNamesBold', 'true'),
    setting('mainPlayerDpsBold', 'true'),
    setting('showSupporterColors', 'true'),
    setting('barTextureOffset', 'false'),
    setting('barTextureMine', 'false'),
    setting('meterFillOpacity', null),
    setting('meterFillSaturation', '100'),
    setting('barGap', null),
    setting('bossNameSize', '15'),
    setting('windowOpacity', '40'),
    setting('titleOpacity', null),
    setting('migration.opacityReset1', null),

    // Keybinds.
    setting('globalHotkeys', 'true'),
    setting('hotkey', 'Ctrl+Alt+R'),
    setting('toggleWindowHotkey', 'Ctrl+Alt+Up'),
    setting('lockHotkey', 'Ctrl+Alt+L'),
    setting('pluginWindowsHotkey', ''),
    setting('layoutHotkey', ''),
    setting('pluginWindowsHidePins', 'false'),

    // Floating numbers and plugins.
    setting('damageNumbers', 'false'),
    setting('damageNumbersOptions', null),
    local('damageNumbersPreviewUntil', null),
    local('damageNumbersSkillsSeen2', null),
    setting('pluginAutoUpdate', 'false'),
    setting('pluginsSeen', null),

    // The Details view.
    setting('detailsBackgroundOpacity', null),
    setting('detailsFontSize', null),
    setting('detailsIconSize', null),
    setting('detailsIncludeMeterScreenshot', null),
    setting('detailsSaveScreenshotToFolder', null),
    setting('detailsScreenshotFolder', null),
    setting('detailsHiddenColumns', null),
    setting('detailsSeenColumns', null),
    setting('detailsSplit', null),
    setting('detailsSidebarWidth', null),
    local('timelineSections', null),
    local('timelineFolded', null),
    local('buffOptions', null),

    // The meter's own memory in this page's local storage.
    local('displayMode', null),
    local('extraMetrics', null),
    local('targetSelection', null),
    local('parseMode', null),
    local('parseModeMigrated', null),
    local('odyleLast', null),
    local('fpMaxLast', null),
  ]);

  const BY_NAME = new Map(ROWS.map((each) => [each.name, each]));
  const BY_KEY = new Map(ROWS.map((each) => [each.key, each]));

  /**
   * @param {string} name a row's name ("roundDps")
   * @returns {string} its key ("dpsMeter.roundDps"); a name that is no row throws, a page fault
   */
  function keyOf(name) {
    const found = BY_NAME.get(name);
    if (!found) throw new Error('no setting ' + name);
    return found.key;
  }

  /**
   * @param {string} key a key ("dpsMeter.roundDps")
   * @returns {?{name: string, key: string, fallback: ?string, choices: ?string[], local: boolean}} its row, or null
   */
  function rowOf(key) {
    return BY_KEY.get(key) || null;
  }

  /**
   * @param {string} key @returns {boolean} whether a switch of this key is on when nothing is stored
   */
  function onByDefault(key) {
    const found = BY_KEY.get(key);
    return !!found && found.fallback === 'true';
  }

  (window.ky = window.ky || {}).settingKeys = Object.freeze({ ROWS, keyOf, rowOf, onByDefault });
})();
