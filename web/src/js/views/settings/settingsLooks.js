// The rules of the Meter Settings and Appearance options: slider values, the player limit, the
// monitor menu, the theme menu and the plugin colours, as functions of values (the DOM half is
// in meterLooksPanel.js). The meter's own readers clean the stored looks (core.js
// `meterAppearance`, `barGapSetting`; meter.js's player limits and party figure); the sliders
// take their values from them, so a value reads the same in the Settings window and the meter.
(function () {
  'use strict';

  const { isPlainObject } = window.ky.lib;

  // The sliders: setting key, range, step, the unit of the label and the value when nothing
  // readable is stored (null: the page reads it from the skin or the theme).
  const SLIDERS = Object.freeze({
    'dpsMeter.meterFillSaturation': Object.freeze({ min: 0, max: 200, step: 5, unit: '%', fallback: 100 }),
    'dpsMeter.barGap': Object.freeze({ min: 0, max: 16, step: 1, unit: 'px', fallback: null }),
    'dpsMeter.bossNameSize': Object.freeze({ min: 8, max: 20, step: 0.5, unit: 'px', fallback: 15 }),
    'dpsMeter.windowOpacity': Object.freeze({ min: 0, max: 100, step: 5, unit: '%', fallback: 40 }),
    'dpsMeter.titleOpacity': Object.freeze({ min: 0, max: 100, step: 5, unit: '%', fallback: null }),
    'dpsMeter.meterFillOpacity': Object.freeze({ min: 10, max: 100, step: 5, unit: '%', fallback: null }),
  });

  const PLAYER_LIMITS = Object.freeze([4, 5, 6, 7, 8, 10, 12]);

  // The fixed labels of the starting target mode, in menu order; they are not translated.
  const DEFAULT_MODE_OPTIONS = Object.freeze([
    Object.freeze({ value: 'lastHitByMe', label: 'TARGET' }),
    Object.freeze({ value: 'bossTargets', label: 'BOSS' }),
    Object.freeze({ value: 'allTargets', label: 'ALL' }),
    Object.freeze({ value: 'trainTargets', label: 'TRAIN' }),
  ]);

  // The Settings window's colour sets: background, navigation background, accent (null: the
  // meter theme's own-row colour).
  const SETTINGS_COLOURS = Object.freeze({
    meter: Object.freeze({ bg: '#0a0e16', nav: 'transparent', accent: null }),
    midnight: Object.freeze({ bg: '#0b1322', nav: '#0e182b', accent: '#22b8cf' }),
    graphite: Object.freeze({ bg: '#141518', nav: '#191a1e', accent: '#8f9bb3' }),
    violet: Object.freeze({ bg: '#120d1c', nav: '#171126', accent: '#9b6bff' }),
    forest: Object.freeze({ bg: '#0b1511', nav: '#0f1c16', accent: '#3fbf7f' }),
    crimson: Object.freeze({ bg: '#170c0f', nav: '#1e1014', accent: '#e5484d' }),
    ocean: Object.freeze({ bg: '#071619', nav: '#0a1e22', accent: '#14b8a6' }),
    sapphire: Object.freeze({ bg: '#0a0f24', nav: '#0d1430', accent: '#3b6cf6' }),
    indigo: Object.freeze({ bg: '#0e0d22', nav: '#13112d', accent: '#6366f1' }),
    rose: Object.freeze({ bg: '#1a0d14', nav: '#22111a', accent: '#ec4899' }),
    sunset: Object.freeze({ bg: '#1a100a', nav: '#22150d', accent: '#f97316' }),
    amber: Object.freeze({ bg: '#17120a', nav: '#1e170d', accent: '#e0a526' }),
    copper: Object.freeze({ bg: '#160f0c', nav: '#1d1410', accent: '#c8693a' }),
    lime: Object.freeze({ bg: '#0f140a', nav: '#141a0d', accent: '#7cc416' }),
    ice: Object.freeze({ bg: '#0b1219', nav: '#0f1822', accent: '#6cc4f0' }),
    slate: Object.freeze({ bg: '#0f141b', nav: '#141b24', accent: '#71829b' }),
    onyx: Object.freeze({ bg: '#000000', nav: '#0b0b0c', accent: '#a1a1aa' }),
  });

  function bands(colours) {
    const width = 100 / colours.length;
    const stops = colours.map((colour, i) => colour + ' ' + (i * width).toFixed(2) + '% ' + ((i + 1) * width).toFixed(2) + '%');
    return 'linear-gradient(to right, ' + stops.join(', ') + ')';
  }

  function sweep(colours) {
    return 'linear-gradient(to right, ' + colours.join(', ') + ')';
  }

  // The themes whose bars differ row by row show a gradient in the theme menu instead of one
  // row colour.
  const THEME_PREVIEWS = Object.freeze({
    'aion2-classes-vivid': bands(['#4FD1C5', '#5F8CFF', '#41D98A', '#7BE35A', '#9A6BFF', '#E06BFF', '#F2C15A', '#FF9A3D', '#E85D5D']),
    'aion2-classes': bands(['#2b6b6b', '#324a87', '#246f4f', '#407438', '#4f3a87', '#703a87', '#796338', '#7f512a', '#743339']),
    'aion2-spectrum': sweep(['#e2504e', '#e2a43c', '#c9cf3a', '#4fcf6a', '#3cbfe0', '#5a6ee8', '#b05ae8']),
    'aion2-aurora': sweep(['#2fc9a8', '#2f9fd9', '#4f6fe0', '#8a55e0', '#c650c9', '#e0508a']),
    'aion2-sunset': sweep(['#e8b83c', '#e8823c', '#e04a3a', '#d83c78', '#b03cc0', '#7a48d8']),
  });

  // The five sample rows of the bar preview; the first is the player's.
  const PREVIEW_ROWS = Object.freeze([
    Object.freeze({ id: 'preview-1', name: 'Aerin', job: 'gladiator', combatPower: 312400, gearScore: 4210, totalDamage: 4820000, dps: 40166, isUser: true }),
    Object.freeze({ id: 'preview-2', name: 'Kaelith', job: 'sorcerer', combatPower: 298700, gearScore: 4105, totalDamage: 4010000, dps: 33416 }),
    Object.freeze({ id: 'preview-3', name: 'Thorne', job: 'templar', combatPower: 305100, gearScore: 4160, totalDamage: 2930000, dps: 24416 }),
    Object.freeze({ id: 'preview-4', name: 'Lysa', job: 'chanter', combatPower: 287900, gearScore: 3980, totalDamage: 2140000, dps: 17833 }),
    Object.freeze({ id: 'preview-5', name: 'Miren', job: 'cleric', combatPower: 279300, gearScore: 3925, totalDamage: 1310000, dps: 10916 }),
  ]);

  function core() {
    return window.core || null;
  }

  function meterRows() {
    return window.meterRows || null;
  }

  function textOf(value) {
    return value === undefined || value === null ? null : String(value);
  }

  // The meter's looks as if only these settings were stored.
  function looksOf(stored) {
    return core().meterAppearance((key) => (Object.prototype.hasOwnProperty.call(stored, key) ? stored[key] : null));
  }

  /**
   * The value a slider shows and stores for a stored text, cleaned as the meter cleans it.
   * @param {string} key the slider's setting key (one of SLIDERS)
   * @param {*} stored the stored text (or a number typed on the slider)
   * @param {{slim?: boolean, background?: *, fallback?: number}} [options] slim rows (bar
   *   spacing); the background opacity's stored text (the title bar opacity follows it while
   *   unset); fallback: the page's own default where the table has none (bar opacity)
   * @returns {{value: (number|null), unset: boolean}} unset: nothing readable is stored, and
   *   the value is the default; value null for an unknown key
   */
  function sliderValue(key, stored, options) {
    const o = isPlainObject(options) ? options : {};
    const text = typeof stored === 'number' ? stored : textOf(stored);
    switch (key) {
      case 'dpsMeter.meterFillSaturation':
        return { value: looksOf({ [key]: text }).fillSaturation, unset: !isNumberLike(text) };
      case 'dpsMeter.barGap': {
        // Only an unreadable value leaves the skin's spacing, which differs between the skins.
        const gapWide = core().barGapSetting(text, false);
        const gapSlim = core().barGapSetting(text, true);
        const unset = gapWide !== gapSlim;
        return { value: o.slim === true ? gapSlim : gapWide, unset };
      }
      case 'dpsMeter.bossNameSize':
        return { value: looksOf({ [key]: text }).titleSize, unset: !isNumberLike(text) };
      case 'dpsMeter.windowOpacity':
        return { value: Math.round(looksOf({ [key]: text }).windowOpacity), unset: !isNumberLike(text) };
      case 'dpsMeter.titleOpacity': {
        // Unset, the title bar follows the background: the two looks differ only then.
        const low = looksOf({ [key]: text, 'dpsMeter.windowOpacity': '0' }).titleOpacity;
        const high = looksOf({ [key]: text, 'dpsMeter.windowOpacity': '100' }).titleOpacity;
        if (low === high) return { value: Math.round(low), unset: false };
        return { value: Math.round(looksOf({ [key]: text, 'dpsMeter.windowOpacity': textOf(o.background) }).titleOpacity), unset: true };
      }
      case 'dpsMeter.meterFillOpacity': {
        const opacity = looksOf({ [key]: text }).fillOpacity;
        if (opacity !== null) return { value: Math.round(opacity), unset: false };
        const fallback = typeof o.fallback === 'number' && Number.isFinite(o.fallback) ? o.fallback : 100;
        return { value: Math.min(100, Math.max(10, Math.round(fallback))), unset: true };
      }
      default:
        return { value: null, unset: true };
    }
  }

  // Whether the meter reads a number from the text: the bar spacing's skin value is the one
  // answer that depends on the skin, so the meter's own reader tells.
  function isNumberLike(text) {
    return core().barGapSetting(text, false) === core().barGapSetting(text, true);
  }

  /**
   * The text beside a slider.
   * @param {string} key one of SLIDERS
   * @param {number} value the slider's value
   * @returns {string} such as "12.5px" or "40%"
   */
  function sliderLabel(key, value) {
    const row = SLIDERS[key];
    return String(value) + (row ? row.unit : '');
  }

  /**
   * The player limit.
   * @param {*} value the stored or chosen value
   * @param {boolean} atStart the page's first read (an unreadable value gives 10, else 6)
   * @returns {number} a whole number of at least 1
   */
  function playerLimit(value, atStart) {
    const rows = meterRows();
    return atStart ? rows.playerLimitAtStart(value) : rows.playerLimitFromChoice(value);
  }

  /**
   * The label of one monitor in the details-monitor menu.
   * @param {object} monitor an entry of list_monitors ({width, height, isPrimary, side})
   * @param {number} position its place in the list, from 0
   * @param {{primary?: string, side?: object}} [words] the notes' words in the page's language
   * @returns {string} such as "2 — 2560×1440 (primary, left)"
   */
  function monitorLabel(monitor, position, words) {
    const m = isPlainObject(monitor) ? monitor : {};
    const w = isPlainObject(words) ? words : {};
    const sideWords = isPlainObject(w.side) ? w.side : {};
    const size = (value) => {
      const number = Number(value);
      return Number.isFinite(number) ? Math.round(number) : 0;
    };
    const notes = [];
    if (m.isPrimary === true) notes.push(typeof w.primary === 'string' ? w.primary : 'primary');
    if (typeof m.side === 'string' && m.side !== '') {
      const known = Object.prototype.hasOwnProperty.call(sideWords, m.side) && typeof sideWords[m.side] === 'string';
      notes.push(known ? sideWords[m.side] : m.side);
    }
    const label = String(position + 1) + ' — ' + size(m.width) + '×' + size(m.height);
    return notes.length ? label + ' (' + notes.join(', ') + ')' : label;
  }

  // A monitor's index as the menu's value: its own index field, else its place in the list.
  function monitorIndex(monitor, position) {
    const index = isPlainObject(monitor) ? monitor.index : undefined;
    return Number.isInteger(index) && index >= 0 ? index : position;
  }

  /**
   * The details-monitor menu.
   * @param {*} monitors the list_monitors reply
   * @param {{off?: string, primary?: string, side?: object}} [words]
   * @returns {Array<{value: string, label: string}>} "off" first, then one item per monitor
   */
  function monitorOptions(monitors, words) {
    const w = isPlainObject(words) ? words : {};
    const list = Array.isArray(monitors) ? monitors : [];
    const items = [{ value: 'off', label: typeof w.off === 'string' ? w.off : 'Off' }];
    list.forEach((monitor, position) => items.push({ value: String(monitorIndex(monitor, position)), label: monitorLabel(monitor, position, w) }));
    return items;
  }

  /**
   * The menu's current item for the stored value.
   * @param {*} stored dpsMeter.detailsMonitor
   * @param {Array<{value: string}>} options the menu of monitorOptions
   * @returns {string} the stored value when it is among the items, else "off"
   */
  function detailsMonitorChoice(stored, options) {
    const text = typeof stored === 'string' ? stored.trim() : '';
    if (text === '' || text === 'off') return 'off';
    return (Array.isArray(options) ? options : []).some((item) => item.value === text) ? text : 'off';
  }

  /**
   * The monitor to open the details window on.
   * @param {*} value the chosen value
   * @param {*} monitors the list_monitors reply read again
   * @returns {number|null} the index, or null when the value names no connected monitor
   */
  function chosenMonitor(value, monitors) {
    const text = typeof value === 'string' ? value.trim() : '';
    if (!/^\d+$/.test(text)) return null;
    const index = Number(text);
    const list = Array.isArray(monitors) ? monitors : [];
    return list.some((monitor, position) => monitorIndex(monitor, position) === index) ? index : null;
  }

  /**
   * The theme menu's order: by label in the page's language, then the vivid class colours
   * right after the drawn ones.
   * @param {Array<{value: string, label: string}>} options
   * @param {string} [locale]
   * @returns {Array<{value: string, label: string}>} a new list
   */
  function themeMenuOrder(options, locale) {
    const sorted = (Array.isArray(options) ? options : []).slice().sort((a, b) => compareLabels(a.label, b.label, locale));
    const vivid = sorted.findIndex((item) => item.value === 'aion2-classes-vivid');
    if (vivid < 0) return sorted;
    const [item] = sorted.splice(vivid, 1);
    const classes = sorted.findIndex((o) => o.value === 'aion2-classes');
    sorted.splice(classes < 0 ? sorted.length : classes + 1, 0, item);
    return sorted;
  }

  /**
   * The texture menu's order: None first, the rest by label in the page's language.
   * @param {Array<{value: string, label: string}>} options
   * @param {string} [locale]
   * @returns {Array<{value: string, label: string}>} a new list
   */
  function textureMenuOrder(options, locale) {
    const list = Array.isArray(options) ? options : [];
    const none = list.filter((item) => item.value === 'none');
    const rest = list.filter((item) => item.value !== 'none').sort((a, b) => compareLabels(a.label, b.label, locale));
    return none.concat(rest);
  }

  function compareLabels(a, b, locale) {
    const left = String(a);
    const right = String(b);
    try {
      return left.localeCompare(right, locale || undefined);
    } catch (error) {
      // An unknown language tag sorts by the engine's own order.
      return left.localeCompare(right);
    }
  }

  /**
   * The background of a theme in the theme menu.
   * @param {string} theme
   * @param {string} rowColour the theme's row colour as read from the page
   * @returns {string} the theme's gradient when it has one, else the row colour
   */
  function themeMenuBackground(theme, rowColour) {
    if (Object.prototype.hasOwnProperty.call(THEME_PREVIEWS, theme)) return THEME_PREVIEWS[theme];
    return typeof rowColour === 'string' && rowColour !== '' ? rowColour : '#2f2f2f';
  }

  /**
   * A colour as the page computes it, as #rrggbb.
   * @param {*} colour "rgb(…)", "rgba(…)", "#rgb" or "#rrggbb"
   * @returns {string|null} null for a colour it cannot read or a fully transparent one
   */
  function hexColour(colour) {
    if (typeof colour !== 'string') return null;
    const text = colour.trim().toLowerCase();
    const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/.exec(text);
    if (hex) {
      const digits = hex[1].length === 3 ? hex[1].replace(/./g, (d) => d + d) : hex[1];
      return '#' + digits;
    }
    const rgb = /^rgba?\(\s*([\d.]+)\s*[, ]\s*([\d.]+)\s*[, ]\s*([\d.]+)\s*(?:[,/]\s*([\d.]+%?)\s*)?\)$/.exec(text);
    if (!rgb) return null;
    if (rgb[4] !== undefined) {
      const alpha = rgb[4].endsWith('%') ? Number(rgb[4].slice(0, -1)) / 100 : Number(rgb[4]);
      if (!Number.isFinite(alpha) || alpha <= 0) return null;
    }
    const parts = [rgb[1], rgb[2], rgb[3]].map(Number);
    if (parts.some((part) => !Number.isFinite(part) || part > 255)) return null;
    return '#' + parts.map((part) => Math.round(part).toString(16).padStart(2, '0')).join('');
  }

  /**
   * The colours handed to plugin pages.
   * @param {{background: *, navigation: *, accent: *, ownRow: *}} shown the colours the window
   *   shows: its background, its navigation's background, the settings accent and the meter's
   *   own-row colour
   * @returns {{bg: string, panel: string, accent: string}}
   */
  function pluginTheme(shown) {
    const s = isPlainObject(shown) ? shown : {};
    const bg = hexColour(s.background) || '#0a0e16';
    const panel = hexColour(s.navigation) || bg;
    const accent = hexColour(s.accent) || hexColour(s.ownRow) || '#8fc2ff';
    return { bg, panel, accent };
  }

  /**
   * The writes of a meter layout choice.
   * @param {string} value "beta" or "betaSlim" (older "classic" and "classicSlim" alike)
   * @returns {Array<[string, string]>} [key, value] pairs in the order to store them
   */
  function meterLayoutWrites(value) {
    const slim = typeof value === 'string' && value.endsWith('Slim');
    return [
      ['dpsMeter.betaUi', 'true'],
      ['dpsMeter.slimMode', slim ? 'true' : 'false'],
    ];
  }

  /**
   * @param {*} slimMode the stored dpsMeter.slimMode
   * @returns {string} the meter layout menu's current item
   */
  function meterLayoutChoice(slimMode) {
    return slimMode === 'true' ? 'betaSlim' : 'beta';
  }

  /**
   * A switch's state from its stored text.
   * @param {*} value the stored text
   * @param {boolean} defaultOn whether the switch is on when nothing says otherwise
   * @returns {boolean} on for anything but "false" when it defaults to on; only for "true" otherwise
   */
  function switchOn(value, defaultOn) {
    return defaultOn ? value !== 'false' : value === 'true';
  }

  /**
   * The figure beside the preview rows' names.
   * @param {*} stored dpsMeter.partyStat
   * @returns {string} "gearScore", "both", "off" or "combatPower"
   */
  function previewPartyStat(stored) {
    return stored === 'gearScore' || stored === 'both' || stored === 'off' ? stored : 'combatPower';
  }

  const api = Object.freeze({
    SLIDERS,
    PLAYER_LIMITS,
    DEFAULT_MODE_OPTIONS,
    SETTINGS_COLOURS,
    THEME_PREVIEWS,
    PREVIEW_ROWS,
    sliderValue,
    sliderLabel,
    playerLimit,
    monitorLabel,
    monitorOptions,
    detailsMonitorChoice,
    chosenMonitor,
    themeMenuOrder,
    textureMenuOrder,
    themeMenuBackground,
    hexColour,
    pluginTheme,
    meterLayoutWrites,
    meterLayoutChoice,
    switchOn,
    previewPartyStat,
  });

  if (typeof window !== 'undefined') (window.ky = window.ky || {}).settingsLooks = api;
})();
