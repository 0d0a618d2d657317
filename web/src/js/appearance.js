// The looks the style sheet offers and the values that switch them: the meter themes, the
// Settings window's colours, the fonts, the bar textures and the bars' glide time. Values
// outside the lists read as their defaults, so a stored choice from elsewhere never leaves a
// page without looks. Pure functions only; the pages set the document's switches themselves.
(function () {
  'use strict';

  const THEMES = Object.freeze([
    'aion2',
    'aion2-classes',
    'aion2-classes-vivid',
    'aion2-spectrum',
    'aion2-aurora',
    'aion2-sunset',
    'asmodian',
    'cogni',
    'elyos',
    'ember',
    'fera',
    'frost',
    'natura',
    'obsidian',
    'varian',
  ]);

  // The Settings window's colour sets; the style sheet holds their colours.
  const SETTINGS_THEMES = Object.freeze([
    'meter',
    'midnight',
    'graphite',
    'violet',
    'forest',
    'crimson',
    'ocean',
    'sapphire',
    'indigo',
    'rose',
    'sunset',
    'amber',
    'copper',
    'lime',
    'ice',
    'slate',
    'onyx',
  ]);

  const FONTS = Object.freeze(['meter', 'system', 'inter', 'exo2', 'oxanium', 'jetbrains', 'atkinson', 'lexend', 'andika']);
  const TEXTURES = Object.freeze(['none', 'flames', 'crystal', 'glacier', 'feathers', 'wing', 'storm', 'nebula', 'galaxy', 'aura']);

  const GLIDE_LIMIT_MS = 200;

  function pick(value, list, fallback) {
    return typeof value === 'string' && list.includes(value) ? value : fallback;
  }

  /**
   * @param {*} value the stored theme
   * @returns {string} one of THEMES; "aion2" for anything else
   */
  function normalizeTheme(value) {
    return pick(value, THEMES, 'aion2');
  }

  /**
   * @param {*} value the stored Settings colours
   * @returns {string} one of SETTINGS_THEMES; "meter" for anything else
   */
  function normalizeSettingsTheme(value) {
    return pick(value, SETTINGS_THEMES, 'meter');
  }

  /**
   * @param {*} value the stored font
   * @returns {string} one of FONTS; "meter" for anything else
   */
  function normalizeFont(value) {
    return pick(value, FONTS, 'meter');
  }

  /**
   * @param {*} value the stored bar texture
   * @returns {string} one of TEXTURES; "none" for anything else
   */
  function normalizeTexture(value) {
    return pick(value, TEXTURES, 'none');
  }

  /**
   * The bars' glide time: the update period, at most 200 ms.
   * @param {*} updateRateMs the stored update rate as text or number
   * @returns {number} milliseconds; 200 when the rate is missing or not a positive number
   */
  function barGlideMs(updateRateMs) {
    const text = typeof updateRateMs === 'number' ? String(updateRateMs) : typeof updateRateMs === 'string' ? updateRateMs.trim() : '';
    const rate = /^\d+(\.\d+)?$/.test(text) ? Number(text) : NaN;
    if (!Number.isFinite(rate) || rate <= 0) return GLIDE_LIMIT_MS;
    return Math.min(rate, GLIDE_LIMIT_MS);
  }

  /**
   * The value of the style variable --bar-glide.
   * @param {*} updateRateMs
   * @returns {string} such as "100ms"
   */
  function barGlideValue(updateRateMs) {
    return barGlideMs(updateRateMs) + 'ms';
  }

  (window.ky = window.ky || {}).appearance = Object.freeze({
    THEMES,
    SETTINGS_THEMES,
    FONTS,
    TEXTURES,
    normalizeTheme,
    normalizeSettingsTheme,
    normalizeFont,
    normalizeTexture,
    barGlideMs,
    barGlideValue,
  });
})();
