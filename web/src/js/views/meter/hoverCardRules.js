// The hover card's and the row actions' rules as values in, values out: the card's figures, the
// Details request of a row click, and the line copied for the game's chat.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { UNSAFE_KEYS, finite, positive, isPlainObject, textOf, textWith } = ky.lib;
  const meterRules = (ky.meterRules = ky.meterRules || {});

  // ---- hover card and row clicks ----

  /**
   * @param {number} value
   * @returns {string} the card's compact form: "2.14m" from a million, "20.60k" from a thousand,
   *   else rounded ("950"); "-" for no number
   */
  function cardNumber(value) {
    if (!finite(value)) return '-';
    if (Math.abs(value) >= 1e6) return (value / 1e6).toFixed(2) + 'm';
    if (Math.abs(value) >= 1e3) return (value / 1e3).toFixed(2) + 'k';
    return String(Math.round(value));
  }

  /**
   * The card's lines with stagger as the main metric, from the row itself.
   * @param {*} staggerSkills the row's skill code to stagger points
   * @param {function(string): string} [skillName] the localised name of a skill code
   * @param {function} [text] the localisation
   * @returns {Array<{code: string, name: string, value: number}>} at most 5 skills with points,
   *   most first, equal points by the lower code
   */
  function staggerCardSkills(staggerSkills, skillName, text) {
    if (!isPlainObject(staggerSkills)) return [];
    const say = textWith(text);
    const codeNumber = (code) => (/^\d+$/.test(code) ? Number(code) : Infinity);
    return Object.keys(staggerSkills)
      .filter((code) => !UNSAFE_KEYS.has(code) && positive(staggerSkills[code]))
      .map((code) => ({ code, value: staggerSkills[code] }))
      .sort((a, b) => b.value - a.value || codeNumber(a.code) - codeNumber(b.code) || (a.code < b.code ? -1 : 1))
      .slice(0, 5)
      .map((entry) => {
        const own = typeof skillName === 'function' ? textOf(skillName(entry.code)).trim() : '';
        let name = own;
        if (name === '') name = /^\d+$/.test(entry.code) ? '#' + entry.code : say('details.stagger.unknownSkill', 'Unknown skill');
        return { code: entry.code, name, value: entry.value };
      });
  }

  function targetIdOf(value) {
    return finite(value) && value > 0 ? Math.trunc(value) : 0;
  }

  /**
   * The target context a card's skill request belongs to: an answer is used only while the
   * current snapshot has the same one.
   * @param {{targetMode?: string, targetId?: number, detailTargetIds?: number[]}} snapshot
   * @returns {string} the JSON text of [mode, target id, detail targets above 0, unique, ascending]
   */
  function hoverTargetContext(snapshot) {
    const s = isPlainObject(snapshot) ? snapshot : {};
    const targetId = targetIdOf(s.targetId);
    const listed = Array.isArray(s.detailTargetIds) ? s.detailTargetIds : targetId > 0 ? [targetId] : [];
    const ids = Array.from(new Set(listed.map(targetIdOf).filter((id) => id > 0))).sort((a, b) => a - b);
    return JSON.stringify([textOf(s.targetMode), targetId, ids]);
  }

  /**
   * The Details view's selection when a row is clicked.
   * @param {{targetId?: number, targetName?: string, targetMode?: string,
   *   trainSelectionMode?: string}} last the last target and mode, and the setting
   *   dpsMeter.trainSelectionMode
   * @returns {{defaultTargetAll: boolean, defaultTargetId: ?number}}
   */
  function defaultDetailsOpenOptions(last) {
    const l = isPlainObject(last) ? last : {};
    const targetId = targetIdOf(l.targetId);
    const named = textOf(l.targetName).trim() !== '';
    const trainAll = l.trainSelectionMode !== 'highestDamage';
    const all =
      (l.targetMode === 'lastHitByMe' && targetId === 0 && !named) ||
      (l.targetMode === 'trainTargets' && trainAll) ||
      (l.targetMode === 'allTargets' && targetId === 0);
    return { defaultTargetAll: all, defaultTargetId: targetId > 0 ? targetId : null };
  }

  /**
   * @param {{id: string, name: string, job: string, isIdentifying: boolean}} row a page row
   * @param {{defaultTargetAll: boolean, defaultTargetId: ?number}} options
   * @returns {object} the request for the Details view: {kind: "row", row, defaultTargetAll,
   *   defaultTargetId}
   */
  function rowDetailsRequest(row, options) {
    const r = isPlainObject(row) ? row : {};
    const o = isPlainObject(options) ? options : defaultDetailsOpenOptions(null);
    const id = Number(r.id);
    return {
      kind: 'row',
      row: { id: Number.isInteger(id) && id > 0 ? id : null, name: textOf(r.name), job: textOf(r.job), isIdentifying: r.isIdentifying === true },
      defaultTargetAll: o.defaultTargetAll === true,
      defaultTargetId: targetIdOf(o.defaultTargetId) || null,
    };
  }

  // ---- chat line ----

  const CHAT_MAX = 100;
  const CHAT_TARGET_MIN = 6;

  /**
   * @param {number} value
   * @returns {string} the chat form: "1.25m" from a million, "20.6k" from a thousand, else "950"
   */
  function chatNumber(value) {
    if (!finite(value)) return '-';
    if (Math.abs(value) >= 1e6) return (value / 1e6).toFixed(2) + 'm';
    if (Math.abs(value) >= 1e3) return (value / 1e3).toFixed(1) + 'k';
    return String(Math.round(value));
  }

  /**
   * The player's result for the chat line.
   * @param {Array<object>} rows the kept rows ({name, totalDamage, isUser, isOthers})
   * @param {{target: string, battleTimeMs: number}} fight the title for the last target and the
   *   last battle time
   * @returns {?{name: string, target: string, timeMs: number, damage: number, pct: number,
   *   rank: number, count: number}} null when the player dealt no damage
   */
  function meterChatResult(rows, fight) {
    const f = isPlainObject(fight) ? fight : {};
    const listed = (Array.isArray(rows) ? rows : [])
      .filter((row) => isPlainObject(row) && row.isOthers !== true && positive(row.totalDamage))
      .sort((a, b) => b.totalDamage - a.totalDamage);
    const index = listed.findIndex((row) => row.isUser === true);
    if (index < 0) return null;
    const row = listed[index];
    const total = listed.reduce((sum, r) => sum + r.totalDamage, 0) || 1;
    return {
      name: textOf(row.name),
      target: textOf(f.target),
      timeMs: finite(f.battleTimeMs) && f.battleTimeMs > 0 ? f.battleTimeMs : 0,
      damage: row.totalDamage,
      pct: (row.totalDamage / total) * 100,
      rank: index + 1,
      count: listed.length,
    };
  }

  /**
   * The line copied for the game's chat, at most 100 characters where the target can be cut
   * (never to fewer than 6 characters).
   * @param {?object} result meterChatResult's answer
   * @param {function} [text] the localisation
   * @returns {string} the line, "" for no result
   */
  function chatLineFor(result, text) {
    if (!isPlainObject(result)) return '';
    const say = textWith(text);
    const seconds = Math.round((finite(result.timeMs) ? result.timeMs : 0) / 1000);
    const time = Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
    const vars = {
      name: textOf(result.name),
      time,
      dps: positive(result.timeMs) ? chatNumber((result.damage * 1000) / result.timeMs) : '-',
      damage: chatNumber(result.damage),
      pct: (finite(result.pct) ? result.pct : 0).toFixed(1) + '%',
      rank: result.rank,
      count: result.count,
    };
    const party = result.count > 1;
    const make = (target) =>
      party
        ? say('chatCopy.line', '{name} vs {target} ({time}) | {dps} DPS | {damage} dmg | {pct} | #{rank}/{count}', Object.assign({ target }, vars))
        : say('chatCopy.lineSolo', '{name} vs {target} ({time}) | {dps} DPS | {damage} dmg', Object.assign({ target }, vars));
    // Counted in characters, not UTF-16 units, so a cut never splits one.
    let target = Array.from(textOf(result.target));
    let line = make(target.join(''));
    while (Array.from(line).length > CHAT_MAX && target.length > CHAT_TARGET_MIN) {
      target = target.slice(0, -1);
      line = make(target.join('').trimEnd() + '...');
    }
    return line;
  }

  Object.assign(meterRules, {
    cardNumber,
    staggerCardSkills,
    hoverTargetContext,
    defaultDetailsOpenOptions,
    rowDetailsRequest,
    chatNumber,
    meterChatResult,
    chatLineFor,
  });
})();
