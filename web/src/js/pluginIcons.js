// The marks that stand for plugins on the dock's tabs and in Settings → Plugins: a reviewed
// plugin has its own icon and colour; any other plugin gets a colour from its id and the first
// letter of its name.
(function () {
  'use strict';

  /** Reviewed plugins: id → [icon name of the page's icon set, hue 0-359]. */
  const KY_PLUGIN_ICONS = Object.freeze({
    'boss-timers': Object.freeze(['timer', 18]),
    'abyss-siege': Object.freeze(['swords', 350]),
    'field-map': Object.freeze(['map', 140]),
    'black-market': Object.freeze(['coins', 45]),
    'party-guard': Object.freeze(['shield', 210]),
    'death-recap': Object.freeze(['skull', 0]),
    'inventory-view': Object.freeze(['backpack', 30]),
    'loot-tracker': Object.freeze(['gem', 280]),
    'crit-watch': Object.freeze(['crosshair', 320]),
    'heal-meter': Object.freeze(['heart-pulse', 160]),
    'kill-log': Object.freeze(['scroll-text', 60]),
    'flight-guide': Object.freeze(['compass', 190]),
  });

  /**
   * @param {string} id
   * @returns {number} the id's hue: hash = hash × 31 + the first UTF-16 unit of each character,
   *   kept as an unsigned 32-bit number, modulo 360
   */
  function hueOf(id) {
    let hash = 0;
    for (const character of String(id)) hash = (Math.imul(hash, 31) + character.charCodeAt(0)) >>> 0;
    return hash % 360;
  }

  /**
   * @param {*} id a plugin id
   * @param {*} name the plugin's name; the id stands in when it is empty
   * @returns {{glyph: ?string, hue: number, letter: string}} the plugin's mark
   */
  function KY_PLUGIN_ICON(id, name) {
    const key = String(id);
    const row = Object.prototype.hasOwnProperty.call(KY_PLUGIN_ICONS, key) ? KY_PLUGIN_ICONS[key] : null;
    const trimmed = typeof name === 'string' ? name.trim() : '';
    const source = trimmed !== '' ? trimmed : key.trim();
    const first = source === '' ? '' : String.fromCodePoint(source.codePointAt(0));
    return { glyph: row ? row[0] : null, hue: row ? row[1] : hueOf(key), letter: first === '' ? '?' : first.toUpperCase() };
  }

  window.KY_PLUGIN_ICONS = KY_PLUGIN_ICONS;
  window.KY_PLUGIN_ICON = KY_PLUGIN_ICON;
})();
