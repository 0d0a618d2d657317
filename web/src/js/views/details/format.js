// The Details view's shared number and name forms and the small readers every panel uses: values
// in, values out, no page elements.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { isPlainObject: isObject, finite: isNumber } = ky.lib;

  const CLASS_COLOURS = Object.freeze({
    Spiritmaster: '#E06BFF',
    정령성: '#E06BFF',
    Ranger: '#41D98A',
    궁성: '#41D98A',
    Assassin: '#7BE35A',
    살성: '#7BE35A',
    Templar: '#5F8CFF',
    수호성: '#5F8CFF',
    Sorcerer: '#9A6BFF',
    마도성: '#9A6BFF',
    Chanter: '#FF9A3D',
    호법성: '#FF9A3D',
    Cleric: '#F2C15A',
    치유성: '#F2C15A',
    Gladiator: '#4FD1C5',
    검성: '#4FD1C5',
    Brawler: '#E85D5D',
    Fighter: '#E85D5D',
    권성: '#E85D5D',
  });

  // A number from a reply or record: numbers as they are, anything else 0.
  function numberOr0(value) {
    return isNumber(value) ? value : 0;
  }

  // The numbers of a list of times, read leniently; anything else is left out.
  function readTimes(values) {
    const times = new Float64Array(values.length);
    let n = 0;
    for (let i = 0; i < values.length; i += 1) {
      const value = values[i];
      const t = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
      if (Number.isFinite(t)) times[n++] = t;
    }
    return n === values.length ? times : times.slice(0, n);
  }

  // A row's hit times sorted, once per row object: the chart and the casts lanes read the same
  // rows when everyone is shown, and the peak DPS reads them too. Many short sorts cost far
  // less than one long one, so a player's or a lane's hits stay in runs, one per row, and are
  // never sorted together.
  const sortedRuns = new WeakMap();

  function runOf(row) {
    let times = sortedRuns.get(row);
    if (!times) {
      times = readTimes(row.hitTimestamps);
      // The core sends each row's times in order; sorting them again is most of the cost.
      let ordered = true;
      for (let i = 1; i < times.length && ordered; i += 1) ordered = times[i - 1] <= times[i];
      if (!ordered) times.sort();
      sortedRuns.set(row, times);
    }
    return times;
  }

  // A Map, also one made by another script's realm.
  function isMap(value) {
    return value !== null && typeof value === 'object' && typeof value.get === 'function' && typeof value.entries === 'function';
  }

  // An actor or target id from a reply: a whole number, or digits as text; else null.
  function idOf(value) {
    if (isNumber(value)) return Math.trunc(value);
    if (typeof value === 'string' && /^-?\d+$/.test(value.trim())) return Number(value.trim());
    return null;
  }

  /**
   * @param {*} value
   * @returns {string} "-" for no number; 1,000,000 and more as millions with two decimals and
   *   "m", 1,000 and more as thousands with two decimals and "k", else the rounded value
   */
  function formatCompact(value) {
    if (!isNumber(value)) return '-';
    const size = Math.abs(value);
    if (size >= 1000000) return (value / 1000000).toFixed(2) + 'm';
    if (size >= 1000) return (value / 1000).toFixed(2) + 'k';
    return String(Math.round(value));
  }

  /**
   * @param {*} value
   * @returns {string} "-" for no number; under 1,000 the rounded value, else the rounded value
   *   grouped en-US
   */
  function formatCount(value) {
    if (!isNumber(value)) return '-';
    if (Math.abs(value) < 1000) return String(Math.round(value));
    return Math.round(value).toLocaleString('en-US');
  }

  /**
   * @param {*} value
   * @returns {string} one decimal and "%", or "-" for no number
   */
  function formatPercent(value) {
    return isNumber(value) ? value.toFixed(1) + '%' : '-';
  }

  /**
   * @param {*} ms
   * @returns {string} two-digit minutes and seconds ("00:00" for 0, negative or no number)
   */
  function formatBattleTime(ms) {
    const total = isNumber(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
    return String(Math.floor(total / 60)).padStart(2, '0') + ':' + String(total % 60).padStart(2, '0');
  }

  /**
   * @param {*} seconds
   * @returns {string} minutes (not padded), ":" and two-digit seconds of the rounded seconds
   */
  function formatTimelineTime(seconds) {
    const total = isNumber(seconds) && seconds > 0 ? Math.round(seconds) : 0;
    return Math.floor(total / 60) + ':' + String(total % 60).padStart(2, '0');
  }

  /**
   * @param {*} name a class name, English or Korean
   * @returns {string} the class colour, '' for any other name
   */
  function classColour(name) {
    return typeof name === 'string' && Object.prototype.hasOwnProperty.call(CLASS_COLOURS, name) ? CLASS_COLOURS[name] : '';
  }

  /**
   * The actor class rule.
   * @param {*} id actor id
   * @param {{actors?: Map, learnt?: Map, row?: ?object}} known the actor map, the classes learnt
   *   by id and the row the view was opened for
   * @returns {string} '' for none
   */
  function actorClassOf(id, known) {
    const k = isObject(known) ? known : {};
    const key = idOf(id);
    if (key === null) return '';
    const actor = isMap(k.actors) ? k.actors.get(key) : undefined;
    if (isObject(actor) && typeof actor.job === 'string' && actor.job !== '') return actor.job;
    const learnt = isMap(k.learnt) ? k.learnt.get(key) : undefined;
    if (typeof learnt === 'string' && learnt !== '') return learnt;
    const row = isObject(k.row) ? k.row : null;
    if (row && idOf(row.id) === key && typeof row.job === 'string') return row.job;
    return '';
  }

  /**
   * The actor name rule: the nickname unless it is just the id as text, else "#" and the id.
   * @param {*} id
   * @param {Map} actors id -> DetailsActorSummary
   * @returns {string}
   */
  function actorNameOf(id, actors) {
    const key = idOf(id);
    const actor = key !== null && isMap(actors) ? actors.get(key) : undefined;
    const nickname = isObject(actor) && typeof actor.nickname === 'string' ? actor.nickname.trim() : '';
    if (nickname !== '' && nickname !== String(key)) return nickname;
    return '#' + (key === null ? String(id) : key);
  }

  details.format = Object.freeze({
    actorClassOf,
    actorNameOf,
    classColour,
    formatBattleTime,
    formatCompact,
    formatCount,
    formatPercent,
    formatTimelineTime,
    idOf,
    isMap,
    isNumber,
    isObject,
    numberOr0,
    runOf,
  });
})();
