// The rules of the Settings window: choices, sections, drop-down menus, sliders, the version and update line, and applying a change that came from another window, as functions of values (the DOM half is in settingsView.js).
(function () {
  'use strict';

  const { UNSAFE_KEYS } = window.ky.lib;
  const settingKeys = window.ky.settingKeys;
  /** The meter's download site, opened from the version line. */
  const DOWNLOAD_SITE = 'https://solvey.app/';
  /** The source archive on the download site, opened from the footer. */
  const SOURCE_ARCHIVE = DOWNLOAD_SITE + 'kaynak-kodu.zip';

  /**
   * The drop-downs whose values are fixed: the allowed values (in menu order where a menu
   * uses the list) and what any other stored value reads as, from the rows of the settings
   * vocabulary (settingKeys.js) that carry choices, by the rows' names.
   */
  const SETTING_CHOICES = Object.freeze(
    Object.fromEntries(settingKeys.ROWS.filter((row) => row.choices).map((row) => [row.name, Object.freeze({ values: row.choices, fallback: row.fallback })]))
  );

  function isChoiceName(name) {
    return typeof name === 'string' && !UNSAFE_KEYS.has(name) && Object.prototype.hasOwnProperty.call(SETTING_CHOICES, name);
  }

  /**
   * The fallback of a choice; the meter's edge follows the build's default when it names a
   * value of the list.
   * @param {string} name a name of SETTING_CHOICES
   * @param {{meterAnchorDefault?: unknown}} [build] window.kyBuild
   * @returns {string|null} null for a name outside the table
   */
  function settingChoiceFallback(name, build) {
    if (!isChoiceName(name)) return null;
    const row = SETTING_CHOICES[name];
    if (name === 'meterAnchor' && build && typeof build === 'object' && row.values.indexOf(build.meterAnchorDefault) >= 0) {
      return build.meterAnchorDefault;
    }
    return row.fallback;
  }

  /**
   * A stored or received choice as the menu reads it.
   * @param {string} name a name of SETTING_CHOICES
   * @param {unknown} value the stored value (text, or a number)
   * @param {object} [build] window.kyBuild, for the meter edge's fallback
   * @returns {string|null} the value as text when allowed, else the fallback; null for a name outside the table
   */
  function pickSettingChoice(name, value, build) {
    if (!isChoiceName(name)) return null;
    const textValue = typeof value === 'string' || typeof value === 'number' ? String(value) : null;
    if (textValue !== null && SETTING_CHOICES[name].values.indexOf(textValue) >= 0) return textValue;
    return settingChoiceFallback(name, build);
  }

  // ---- drop-down menus ----

  /**
   * The button text of a drop-down: the label of the current value, else of the first option, else "-".
   * @param {Array<{value: unknown, label: unknown}>} options
   * @param {unknown} current
   * @returns {string}
   */
  function dropdownButtonText(options, current) {
    const list = Array.isArray(options) ? options.filter((option) => option && typeof option === 'object') : [];
    const match = list.find((option) => isCurrentOption(option.value, current));
    const chosen = match || list[0];
    if (!chosen || chosen.label === undefined || chosen.label === null) return '-';
    return String(chosen.label);
  }

  /**
   * Whether an option is the current one; values are compared as text.
   * @param {unknown} value @param {unknown} current @returns {boolean}
   */
  function isCurrentOption(value, current) {
    if (value === undefined || value === null || current === undefined || current === null) return false;
    return String(value) === String(current);
  }

  const MENU_MARGIN = 8;
  const MENU_GAP = 4;
  const MENU_EDGE = 4;
  const MENU_MIN_HEIGHT = 120;

  function finite(value, fallback) {
    const number = Number(value);
    return Number.isFinite(number) ? number : fallback;
  }

  /**
   * Where an opened menu goes, fixed over the window so that no scrolling pane cuts it off.
   * @param {{rect: {top: number, bottom: number, right: number, width?: number, height: number},
   *   buttonHeight: number, buttonWidth?: number, windowHeight: number, menuHeight: number, menuWidth: number}} facts
   *   the button's rectangle on screen, its own (unscaled) height and width, the window's height and the menu's size
   * @returns {{top: number, left: number, minWidth: number, maxHeight: number|null, upwards: boolean, scale: number}}
   */
  function placeDropdownMenu(facts) {
    const f = facts && typeof facts === 'object' ? facts : {};
    const rect = f.rect && typeof f.rect === 'object' ? f.rect : {};
    const top = finite(rect.top, 0);
    const bottom = finite(rect.bottom, top);
    const right = finite(rect.right, 0);
    const ownHeight = finite(f.buttonHeight, 0);
    const rectHeight = finite(rect.height, bottom - top);
    const scale = ownHeight > 0 && rectHeight > 0 ? rectHeight / ownHeight : 1;
    const windowHeight = finite(f.windowHeight, 0);
    const menuHeight = Math.max(0, finite(f.menuHeight, 0));
    const menuWidth = Math.max(0, finite(f.menuWidth, 0));
    const roomBelow = (windowHeight - bottom - MENU_MARGIN) / scale;
    const roomAbove = (top - MENU_MARGIN) / scale;
    const upwards = menuHeight > roomBelow && roomAbove > roomBelow;
    const room = upwards ? roomAbove : roomBelow;
    const maxHeight = menuHeight > room ? Math.max(MENU_MIN_HEIGHT, Math.floor(room)) : null;
    const height = maxHeight === null ? menuHeight : Math.min(menuHeight, maxHeight);
    const menuTop = upwards ? top / scale - MENU_GAP - height : bottom / scale + MENU_GAP;
    const buttonWidth = finite(f.buttonWidth, finite(rect.width, 0) / scale);
    return {
      top: Math.max(MENU_EDGE, menuTop),
      left: Math.max(MENU_EDGE, right / scale - menuWidth),
      minWidth: Math.max(0, buttonWidth),
      maxHeight,
      upwards,
      scale,
    };
  }

  // ---- sliders ----

  /**
   * How far a slider stands, for its --range-pct.
   * @param {unknown} value @param {unknown} min @param {unknown} max
   * @returns {number|null} 0 to 100; null when a number is missing or max is not above min
   */
  function rangePercent(value, min, max) {
    const read = (part) => (typeof part === 'string' && part.trim() === '' ? NaN : Number(part));
    const v = read(value);
    const low = read(min);
    const high = read(max);
    if (!Number.isFinite(v) || !Number.isFinite(low) || !Number.isFinite(high) || high <= low) return null;
    return Math.min(100, Math.max(0, ((v - low) / (high - low)) * 100));
  }

  // ---- sections ----

  /**
   * The section button a navigation key moves to; hidden buttons are skipped.
   * @param {boolean[]} listed whether each button, in order, is displayed
   * @param {number} current the focused button's index
   * @param {string} key the pressed key's name
   * @returns {number|null} the index to focus, or null when the key does nothing
   */
  function sectionKeyTarget(listed, current, key) {
    const shown = [];
    (Array.isArray(listed) ? listed : []).forEach((on, index) => {
      if (on) shown.push(index);
    });
    if (!shown.length) return null;
    const at = shown.indexOf(current);
    switch (key) {
      case 'Home':
        return shown[0];
      case 'End':
        return shown[shown.length - 1];
      case 'ArrowDown':
      case 'ArrowRight':
        return shown[at < 0 ? 0 : (at + 1) % shown.length];
      case 'ArrowUp':
      case 'ArrowLeft':
        return shown[at < 0 ? shown.length - 1 : (at - 1 + shown.length) % shown.length];
      default:
        return null;
    }
  }

  // ---- version and update line ----

  /**
   * The version line's text.
   * @param {unknown} version the bridge's version text
   * @returns {string} "v" and the version without its leading "v"/"V"; "-" while unknown
   */
  function versionText(version) {
    const bare = typeof version === 'string' ? version.trim().replace(/^[vV]/, '') : '';
    return bare ? 'v' + bare : '-';
  }

  /**
   * The update status after a check.
   * @param {unknown} result the checker's answer ({state, latest}, latest with its "v")
   * @returns {{key: string, english: string, vars: object}}
   */
  function updateStatusText(result) {
    const r = result && typeof result === 'object' ? result : {};
    switch (r.state) {
      case 'current':
        return { key: 'settings.update.current', english: 'Up to date', vars: {} };
      case 'installing':
        return { key: 'settings.update.installing', english: 'Updating…', vars: {} };
      case 'update': {
        const version = typeof r.latest === 'string' ? r.latest.trim().replace(/^[vV]/, '') : '';
        if (version) return { key: 'settings.update.available', english: '{version} is out', vars: { version } };
        break;
      }
      default:
        break;
    }
    return { key: 'settings.update.failed', english: "Couldn't check. Try again later.", vars: {} };
  }

  // ---- changes from other windows ----

  /** The keys a window applies by replaying its own control, in the order they are refilled. */
  const REMOTE_APPLIED_SETTING_CONTROLS = Object.freeze([
    'dpsMeter.roundDps',
    'dpsMeter.parseAnim',
    'dpsMeter.showDpsSuffix',
    'dpsMeter.pinMeToTop',
    'dpsMeter.mainPlayerNamesBold',
    'dpsMeter.mainPlayerDpsBold',
    'dpsMeter.bossNameSize',
    'dpsMeter.showSupporterColors',
    'dpsMeter.barTextureOffset',
    'dpsMeter.barTextureMine',
    'dpsMeter.showSuspendBtn',
    'dpsMeter.showLockBtn',
    'dpsMeter.lockKeepButtons',
    'dpsMeter.showDockBtn',
    'dpsMeter.autoUpload',
  ]);

  /** The choices a remote change applies through their drop-down. */
  const REMOTE_CHOICE_NAMES = Object.freeze([
    'defaultMeterMode', 'trainSelectionMode', 'trainTimeLimitMs', 'trainAutoResetMs', 'allTargetsWindowMs',
    'updateRateMs', 'meterAnchor', 'partyStat', 'discordStat', 'barTexture', 'hideOutOfCombat',
  ]);

  const REMOTE_OPACITY_KEYS = Object.freeze(['dpsMeter.meterFillSaturation', 'dpsMeter.titleOpacity', 'dpsMeter.meterFillOpacity', 'dpsMeter.windowOpacity']);

  /**
   * Which rule applies a change that came from another window; the first that matches decides.
   * @param {unknown} key the setting key
   * @returns {{rule: string, name?: string}} rule "ignore" (not a usable key), "userName", "betaUi",
   *   "slimMode", "look" (theme, font), "playerLimit", "barGap", "slider" (the opacities and colour
   *   strength), "language", "choice" (with the choice's name), "control" or "other"
   */
  function remoteChangeRule(key) {
    if (typeof key !== 'string' || !key || UNSAFE_KEYS.has(key)) return { rule: 'ignore' };
    if (key === 'dpsMeter.userName') return { rule: 'userName' };
    if (key === 'dpsMeter.betaUi') return { rule: 'betaUi' };
    if (key === 'dpsMeter.slimMode') return { rule: 'slimMode' };
    if (key === 'dpsMeter.theme' || key === 'dpsMeter.font') return { rule: 'look' };
    if (key === 'dpsMeter.playerLimit') return { rule: 'playerLimit' };
    if (key === 'dpsMeter.barGap') return { rule: 'barGap' };
    if (REMOTE_OPACITY_KEYS.indexOf(key) >= 0) return { rule: 'slider' };
    if (key === 'dpsMeter.language') return { rule: 'language' };
    const known = settingKeys.rowOf(key);
    if (known && REMOTE_CHOICE_NAMES.indexOf(known.name) >= 0) return { rule: 'choice', name: known.name };
    if (REMOTE_APPLIED_SETTING_CONTROLS.indexOf(key) >= 0) return { rule: 'control' };
    return { rule: 'other' };
  }

  /**
   * What a replayed control takes from a remote value.
   * @param {{kind: string, checked?: boolean, value?: string, focused?: boolean}} control
   *   kind "switch" (a checkbox), "range" (a slider) or anything else; its current state
   * @param {unknown} value the received text
   * @returns {{change: boolean, checked?: boolean, value?: string}} change false when the control already shows it, or is a focused slider
   */
  function remoteControlChange(control, value) {
    const c = control && typeof control === 'object' ? control : {};
    const textValue = value === undefined || value === null ? '' : String(value);
    if (c.kind === 'switch') {
      const on = textValue !== 'false';
      return on === !!c.checked ? { change: false } : { change: true, checked: on };
    }
    if (c.kind === 'range' && c.focused) return { change: false };
    return String(c.value === undefined || c.value === null ? '' : c.value) === textValue ? { change: false } : { change: true, value: textValue };
  }

  /**
   * The language a remote change switches to.
   * @param {unknown} value @returns {string} the value, or "en" when empty
   */
  function remoteLanguage(value) {
    return typeof value === 'string' && value.trim() ? value.trim() : 'en';
  }

  // ---- the page console ----

  const MENU_CLICK_LABEL_LENGTH = 80;

  /**
   * What a menu click names in the page console: the clicked element's label, else its text key, else its text.
   * @param {{ariaLabel?: unknown, i18nKey?: unknown, text?: unknown}} facts
   * @returns {string} at most 80 characters; "" when the element names nothing
   */
  function menuClickLabel(facts) {
    const f = facts && typeof facts === 'object' ? facts : {};
    for (const part of [f.ariaLabel, f.i18nKey, f.text]) {
      const textValue = typeof part === 'string' ? part.replace(/\s+/g, ' ').trim() : '';
      if (textValue) return Array.from(textValue).slice(0, MENU_CLICK_LABEL_LENGTH).join('');
    }
    return '';
  }

  const api = {
    DOWNLOAD_SITE,
    SOURCE_ARCHIVE,
    SETTING_CHOICES,
    REMOTE_APPLIED_SETTING_CONTROLS,
    REMOTE_CHOICE_NAMES,
    pickSettingChoice,
    settingChoiceFallback,
    dropdownButtonText,
    isCurrentOption,
    placeDropdownMenu,
    rangePercent,
    sectionKeyTarget,
    versionText,
    updateStatusText,
    remoteChangeRule,
    remoteControlChange,
    remoteLanguage,
    menuClickLabel,
  };

  if (typeof window !== 'undefined') (window.ky = window.ky || {}).settingsPanel = api;
})();
