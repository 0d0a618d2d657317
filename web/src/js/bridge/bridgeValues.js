// The page bridge's rules as values in, values out: which view a page shows, the build's
// features, the targets a snapshot selects, several targets' skill details merged into one
// reply, and the names of hotkeys.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { UNSAFE_KEYS } = ky.lib;
  const isPositiveNumber = ky.lib.positive;

  /** @param {unknown} value @returns {boolean} whether value is a plain object (not null, not an array) */
  function isPlainObject(value) {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
    const proto = Object.getPrototypeOf(value);
    return proto === null || proto === Object.prototype || Object.getPrototypeOf(proto) === null;
  }

  // The view rule is the page's script list's: the list a window runs follows the same view.
  const { chooseView } = ky.pageScripts;

  /**
   * The build's optional parts from the reply of build_features.
   * @param {unknown} reply
   * @returns {{online: boolean, updater: boolean, parse: boolean, meterAnchor: boolean, meterAnchorDefault: unknown}}
   */
  function readBuildFeatures(reply) {
    const value = isPlainObject(reply) ? reply : {};
    return {
      online: value.online !== false,
      updater: value.updater !== false,
      parse: value.parse === true,
      meterAnchor: value.meterAnchor !== false,
      meterAnchorDefault: value.meterAnchorDefault,
    };
  }

  /**
   * The skill-detail targets the meter shows: the distinct positive ids of the
   * snapshot's detailTargetIds, else its targetId.
   * @param {unknown} snapshot a parsed DpsSnapshot, or null
   * @returns {number[]}
   */
  function selectedTargets(snapshot) {
    const value = isPlainObject(snapshot) ? snapshot : {};
    const ids = Array.isArray(value.detailTargetIds) ? value.detailTargetIds : [value.targetId];
    const targets = [];
    for (const id of ids) {
      if (isPositiveNumber(id) && targets.indexOf(id) < 0) targets.push(id);
    }
    return targets;
  }

  const SUMMED_FIELDS = ['time', 'dmg', 'multiHitCount', 'multiHitDamage', 'multiHitHits', 'crit', 'parry', 'back', 'frontal', 'perfect', 'double', 'shieldBlock', 'ironWall', 'regeneration', 'perfectBlock', 'miss', 'resist', 'regen'];

  function copyEntry(entry) {
    const copy = {};
    for (const key of Object.keys(entry)) {
      if (!UNSAFE_KEYS.has(key)) copy[key] = entry[key];
    }
    return copy;
  }

  function shiftedTimes(times, shift) {
    return Array.isArray(times) ? times.map((time) => (Number(time) || 0) + shift) : [];
  }

  function smallestPositive(a, b) {
    const left = Number(a) || 0;
    const right = Number(b) || 0;
    if (left > 0 && right > 0) return Math.min(left, right);
    if (left > 0) return left;
    return right > 0 ? right : 0;
  }

  function mergeEntries(replies, field, startTime) {
    const merged = new Map();
    for (const reply of replies) {
      const shift = (Number(reply.startTime) || 0) - startTime;
      for (const entry of Array.isArray(reply[field]) ? reply[field] : []) {
        if (!isPlainObject(entry)) continue;
        const key = String(entry.actorId) + ':' + String(entry.code) + ':' + (entry.isDot === true ? 'true' : 'false');
        const seen = merged.get(key);
        if (!seen) {
          const copy = copyEntry(entry);
          copy.hitTimestamps = shiftedTimes(entry.hitTimestamps, shift);
          merged.set(key, copy);
          continue;
        }
        for (const name of SUMMED_FIELDS) seen[name] = (Number(seen[name]) || 0) + (Number(entry[name]) || 0);
        seen.minDmg = smallestPositive(seen.minDmg, entry.minDmg);
        seen.maxDmg = Math.max(Number(seen.maxDmg) || 0, Number(entry.maxDmg) || 0);
        seen.hitTimestamps = seen.hitTimestamps.concat(shiftedTimes(entry.hitTimestamps, shift));
        if (Array.isArray(entry.specs)) seen.specs = (Array.isArray(seen.specs) ? seen.specs : []).concat(entry.specs);
      }
    }
    return Array.from(merged.values());
  }

  /**
   * Skill details of several targets as one reply, on the clock of the earliest.
   * @param {object[]} replies the get_skill_details replies, in target order
   * @param {number} battleTime the snapshot's battle time
   * @returns {object} the merged details
   */
  function mergeSkillDetails(replies, battleTime) {
    const usable = replies.filter(isPlainObject);
    let startTime = Infinity;
    let totalTargetDamage = 0;
    for (const reply of usable) {
      startTime = Math.min(startTime, Number(reply.startTime) || 0);
      totalTargetDamage += Number(reply.totalTargetDamage) || 0;
    }
    if (startTime === Infinity) startTime = 0;
    return {
      targetId: 0,
      maxHp: 0,
      startTime,
      battleTime: Number(battleTime) || 0,
      totalTargetDamage,
      skills: mergeEntries(usable, 'skills', startTime),
      healSkills: mergeEntries(usable, 'healSkills', startTime),
      pingHistory: [],
      deaths: null,
    };
  }

  // Windows virtual-key codes, as the core stores keys.
  const NAMED_KEYS = {
    0x08: 'Backspace', 0x09: 'Tab', 0x0d: 'Enter', 0x13: 'Pause', 0x1b: 'Esc', 0x20: 'Space',
    0x21: 'PageUp', 0x22: 'PageDown', 0x23: 'End', 0x24: 'Home', 0x25: 'Left', 0x26: 'Up',
    0x27: 'Right', 0x28: 'Down', 0x2d: 'Insert', 0x2e: 'Delete', 0x6a: 'NumMul', 0x6b: 'NumAdd',
    0x6d: 'NumSub', 0x6e: 'NumDot', 0x6f: 'NumDiv', 0x91: 'ScrollLock', 0xba: ';', 0xbb: '=',
    0xbc: ',', 0xbd: '-', 0xbe: '.', 0xbf: '/', 0xc0: '`', 0xdb: '[', 0xdc: '\\', 0xdd: ']', 0xde: "'",
  };

  /**
   * @param {unknown} vk a virtual-key code
   * @returns {string|null} the key's name in a hotkey label, or null when it cannot be bound
   */
  function hotkeyKeyName(vk) {
    if (typeof vk !== 'number' || !Number.isInteger(vk)) return null;
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5a)) return String.fromCharCode(vk);
    if (vk >= 0x70 && vk <= 0x87) return 'F' + (vk - 0x6f);
    if (vk >= 0x60 && vk <= 0x69) return 'Num' + (vk - 0x60);
    return Object.prototype.hasOwnProperty.call(NAMED_KEYS, vk) ? NAMED_KEYS[vk] : null;
  }

  /**
   * @param {unknown} mods modifier bits: 0x02 Ctrl, 0x01 Alt, 0x04 Shift, 0x08 Win
   * @param {unknown} vk a virtual-key code
   * @returns {string|null} "Ctrl+Alt+R", or null when the key has no name
   */
  function buildHotkeyLabel(mods, vk) {
    const name = hotkeyKeyName(vk);
    if (name === null) return null;
    const bits = Number(mods) || 0;
    const parts = [];
    if (bits & 0x02) parts.push('Ctrl');
    if (bits & 0x01) parts.push('Alt');
    if (bits & 0x04) parts.push('Shift');
    if (bits & 0x08) parts.push('Win');
    parts.push(name);
    return parts.join('+');
  }

  ky.bridgeValues = Object.freeze({
    isPlainObject,
    chooseView,
    readBuildFeatures,
    selectedTargets,
    mergeSkillDetails,
    hotkeyKeyName,
    buildHotkeyLabel,
  });
})();
