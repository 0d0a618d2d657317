// The floating numbers' options: the one option object both the floating numbers window and its
// Settings section read (keys, defaults, choices, ranges and fonts), the rule that makes any
// stored value safe, the number format and the skill-family tables. Pure: no page, no storage.
(function () {
  'use strict';

  /** The setting holding the option object as JSON text. */
  const KEY = 'dpsMeter.damageNumbersOptions';
  /** The setting that shows the window: "true", anything else off. */
  const ENABLED_KEY = 'dpsMeter.damageNumbers';
  /** Local storage: Unix ms until which every floating numbers page shows sample hits. */
  const PREVIEW_KEY = 'dpsMeter.damageNumbersPreviewUntil';
  /** Local storage: the families the window has seen, [family, last seen Unix ms] pairs. */
  const SEEN_KEY = 'dpsMeter.damageNumbersSkillsSeen2';

  const FONT_NAMES = ['meter', 'bahnschrift', 'impact', 'arialBlack', 'segoeBlack', 'trebuchet', 'georgia', 'consolas'];

  /** A CSS font stack by font choice. */
  const FONTS = Object.freeze({
    meter: '"Rajdhani", "Bahnschrift", "Segoe UI", system-ui, sans-serif',
    bahnschrift: '"Bahnschrift", "DIN Alternate", "Segoe UI", sans-serif',
    impact: 'Impact, "Haettenschweiler", "Arial Narrow Bold", sans-serif',
    arialBlack: '"Arial Black", "Arial Bold", Gadget, sans-serif',
    segoeBlack: '"Segoe UI Black", "Segoe UI", system-ui, sans-serif',
    trebuchet: '"Trebuchet MS", "Lucida Grande", sans-serif',
    georgia: 'Georgia, "Times New Roman", serif',
    consolas: 'Consolas, "Cascadia Mono", "Courier New", monospace',
  });

  /** Every option with its default, in the order a stored object holds them. */
  const DEFAULTS = Object.freeze({
    merge: true,
    dot: false,
    heals: false,
    hots: true,
    potions: false,
    hidden: Object.freeze([]),
    minDamage: '0',
    minHeal: '0',
    mergeWindow: '0',
    dotEvery: '0',
    style: 'arc',
    motion: 'down',
    side: 'right',
    distance: 280,
    curve: 50,
    gap: 56,
    count: 7,
    duration: 1.6,
    icon: true,
    name: false,
    tags: true,
    position: 'mark',
    dps: false,
    numbers: 'short',
    decimals: 'auto',
    iconSide: 'auto',
    sticky: false,
    look: 'classic',
    size: 26,
    critSize: 150,
    bigCritSize: 230,
    bigCritTop: 10,
    color: '#ffffff',
    critColor: '#ffd23f',
    bigCritColor: '#ff7a1a',
    backColor: '#ff4f9a',
    frontColor: '#4fa8ff',
    outline: true,
    outlineWeight: 'thin',
    shadow: false,
    opacity: 100,
    effects: 'full',
    font: 'meter',
    critFont: 'same',
    fps: '30',
    incoming: false,
    incomingHits: true,
    incomingDots: true,
    incomingHeals: true,
    incomingHots: true,
    incomingColor: '#ff5a5a',
  });

  function frozenLists(table) {
    const out = {};
    for (const key of Object.keys(table)) out[key] = Object.freeze(table[key].slice());
    return Object.freeze(out);
  }

  /** The options whose values are texts from a fixed list, in the order they are offered. */
  const CHOICES = frozenLists({
    minDamage: ['0', '1000', '5000', '10000', '50000', '100000'],
    minHeal: ['0', '500', '2000', '10000'],
    mergeWindow: ['0', '250', '500', '1000'],
    dotEvery: ['0', '2', '3', '5'],
    style: ['arc', 'column', 'single'],
    motion: ['down', 'rise', 'middle'],
    side: ['left', 'right'],
    position: ['mark', 'tag', 'off'],
    numbers: ['short', 'full'],
    decimals: ['auto', '0', '1', '2'],
    iconSide: ['auto', 'left', 'right'],
    look: ['classic', 'clean', 'neon', 'ink'],
    outlineWeight: ['thin', 'thick'],
    effects: ['full', 'subtle', 'off'],
    font: FONT_NAMES,
    critFont: ['same'].concat(FONT_NAMES),
    fps: ['15', '30', '45', '60'],
  });

  function range(min, max, step) {
    return Object.freeze({ min, max, step });
  }

  /** The numeric options: a stored value is held within min and max; step is the slider's. */
  const RANGES = Object.freeze({
    distance: range(120, 600, 10),
    curve: range(10, 200, 5),
    gap: range(0, 300, 4),
    count: range(3, 16, 1),
    duration: range(0.5, 5, 0.1),
    size: range(12, 64, 1),
    critSize: range(100, 250, 5),
    bigCritSize: range(100, 400, 10),
    bigCritTop: range(1, 50, 1),
    opacity: range(30, 100, 5),
  });

  const COLOUR = /^#[0-9a-fA-F]{6}$/;
  const MAX_HIDDEN = 500;
  const FAMILY_UNIT = 10000;

  // The families of each class, as the class prefix (11 to 19) and the third and fourth digits
  // of the family code: prefix 12 with 9 is 12090000.
  function familiesOf(byPrefix) {
    const codes = [];
    for (const prefix of Object.keys(byPrefix)) {
      for (const number of byPrefix[prefix]) codes.push(Number(prefix) * 1000000 + number * FAMILY_UNIT);
    }
    return Object.freeze(codes.sort((a, b) => a - b));
  }

  /** The skill families whose skills deal damage, by the game's skill and effect tables. */
  const DAMAGE_FAMILIES = familiesOf({
    11: [1, 2, 3, 4, 5, 6, 8, 9, 10, 17, 18, 19, 20, 21, 24, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 40, 41, 42, 43, 44, 45, 46, 47, 70, 77, 80],
    12: [1, 2, 3, 4, 6, 7, 9, 10, 12, 13, 22, 24, 27, 30, 31, 33, 34, 41, 42, 43, 44, 70, 73],
    13: [1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 21, 22, 23, 24, 25, 27, 28, 30, 31, 33, 34, 35, 36, 38, 70, 72, 77, 80],
    14: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 23, 27, 29, 30, 32, 33, 34, 36, 37, 38, 70, 72, 77, 78, 80],
    15: [1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 20, 21, 22, 25, 27, 28, 30, 32, 33, 35, 36, 39, 70, 71, 73, 78, 80],
    16: [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 14, 15, 21, 22, 23, 24, 25, 26, 28, 30, 33, 34, 35, 37, 70, 73, 74, 80],
    17: [1, 2, 3, 4, 5, 6, 7, 8, 15, 19, 28, 30, 35, 37, 40, 44, 70, 73],
    18: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 15, 21, 22, 23, 29, 30, 33, 37, 39, 40, 41, 70, 77, 80],
    19: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 37, 38, 39, 42, 43, 44, 46, 47, 51, 52, 53, 54, 55, 56, 72, 78, 80],
  });

  /** The skill families that heal or shield (none of them a damage family). */
  const HEAL_FAMILIES = familiesOf({
    11: [11, 12, 26, 27, 38, 72, 73],
    12: [11, 23, 25, 26, 32, 35, 72, 75],
    13: [8, 26, 71, 79],
    14: [26, 35, 71, 79],
    15: [16, 24, 41, 79],
    16: [12, 13, 17, 19, 20, 27, 31, 75, 77, 79],
    17: [9, 10, 12, 16, 24, 27, 29, 32, 39, 42, 72, 77, 80],
    18: [12, 14, 16, 17, 20, 24, 42, 44, 72, 73],
    19: [35, 36, 41, 45, 71, 79],
  });

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function has(table, key) {
    return Object.prototype.hasOwnProperty.call(table, key);
  }

  // A stored number or numeric text as a number; anything else (and blank text) NaN.
  function numberOf(value) {
    if (typeof value === 'number') return value;
    if (typeof value === 'string' && value.trim() !== '') return Number(value);
    return NaN;
  }

  function safeHidden(stored) {
    if (!Array.isArray(stored)) return [];
    const kept = [];
    const seen = new Set();
    for (const value of stored) {
      if (kept.length >= MAX_HIDDEN) break;
      const code = numberOf(value);
      if (!Number.isSafeInteger(code) || code <= 0 || seen.has(code)) continue;
      seen.add(code);
      kept.push(code);
    }
    return kept;
  }

  function safeValue(key, stored) {
    const fallback = DEFAULTS[key];
    if (key === 'hidden') return safeHidden(stored);
    if (has(CHOICES, key)) return typeof stored === 'string' && CHOICES[key].indexOf(stored) >= 0 ? stored : fallback;
    if (has(RANGES, key)) {
      const number = numberOf(stored);
      if (!Number.isFinite(number)) return fallback;
      return Math.min(RANGES[key].max, Math.max(RANGES[key].min, number));
    }
    if (typeof fallback === 'boolean') return typeof stored === 'boolean' ? stored : fallback;
    return typeof stored === 'string' && COLOUR.test(stored) ? stored : fallback;
  }

  /**
   * A complete, safe option object: every option of DEFAULTS in its order and no other key.
   * @param {unknown} raw the stored JSON text, an object, or nothing
   * @returns {object} a fresh object; unreadable or out-of-table values give the defaults key by key
   */
  function normalize(raw) {
    let value = raw;
    if (typeof raw === 'string') {
      try {
        value = JSON.parse(raw);
      } catch (error) {
        value = null;
      }
    }
    const stored = isPlainObject(value) ? value : {};
    const options = {};
    for (const key of Object.keys(DEFAULTS)) {
      options[key] = safeValue(key, has(stored, key) ? stored[key] : undefined);
    }
    return options;
  }

  /**
   * The family of a skill code: the code with its last four digits set to 0.
   * @param {unknown} code a skill code as hits carry it (12090243), or its text
   * @returns {number} the family code (12090000); a non-number counts as 0
   */
  function family(code) {
    const number = numberOf(code);
    if (!Number.isFinite(number)) return 0;
    return number - (number % FAMILY_UNIT);
  }

  // v / unit with the decimals and the suffix.
  function scaled(v, unit, decimals, suffix) {
    return (v / unit).toFixed(decimals) + suffix;
  }

  /**
   * A number as the floating numbers show it.
   * @param {unknown} n the amount; rounded, at least 0, a non-number counts as 0
   * @param {string} mode "full" for every digit with the locale's digit groups, else short
   * @param {string} decimals "0", "1" or "2" decimals in the short form; else "auto"
   * @returns {string} "12.3K", "1.23M", "12,345"
   */
  function formatDamage(n, mode, decimals) {
    const number = Number(n);
    const v = Number.isFinite(number) ? Math.max(0, Math.round(number)) : 0;
    if (mode === 'full') return v.toLocaleString();
    if (decimals === '0' || decimals === '1' || decimals === '2') {
      const places = Number(decimals);
      if (v >= 1e9) return scaled(v, 1e9, places, 'B');
      if (v >= 1e6) return scaled(v, 1e6, places, 'M');
      if (v >= 1e3) return scaled(v, 1e3, places, 'K');
      return String(v);
    }
    if (v >= 1e9) return scaled(v, 1e9, v >= 1e10 ? 1 : 2, 'B');
    if (v >= 1e6) return scaled(v, 1e6, v >= 1e7 ? 1 : 2, 'M');
    if (v >= 1e3) return scaled(v, 1e3, 1, 'K');
    return String(v);
  }

  const api = Object.freeze({
    KEY,
    ENABLED_KEY,
    PREVIEW_KEY,
    SEEN_KEY,
    CHOICES,
    RANGES,
    DEFAULTS,
    FONTS,
    HEAL_FAMILIES,
    DAMAGE_FAMILIES,
    normalize,
    family,
    formatDamage,
  });

  if (typeof window !== 'undefined') window.damageNumbersOptions = api;
  if (typeof module !== 'undefined' && module.exports) module.exports = api;
})();
