// The flight-power pin's rules as values in, values out: the gauge's maximum for a reading, what
// the pin shows (compact or detailed, or "FP" while the layout is edited) and whether it counts
// as showing something, the words of its language and the big time's number apart from its unit.
// Needs the page library, fpTime.js and the meter's footer rules (fpMaxFor).
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, finite, positive, fill } = ky.lib;

  /** The built-in English words, by the keys of the language files' group fpPin. */
  const ENGLISH_WORDS = Object.freeze({
    forward: 'Forward',
    glide: 'Glide',
    sprint: 'Sprint',
    flying: 'Flying',
    refilling: 'Refilling',
    of: 'of {time}',
    seconds: '{n} s',
  });

  /** What the pin shows while the layout is edited and it knows nothing to show. */
  const PLACEHOLDER = 'FP';

  const LANGUAGE_CODE = /^[A-Za-z]{2,3}(-[A-Za-z]{2,4})?$/;

  /**
   * Where the gauge stands now.
   * @param {?object} reading a read "flight-power" reading (meterRules.readFlightPower)
   * @param {*} maxLast dpsMeter.fpMaxLast as stored: the maximum the meter remembers by name
   * @param {number} nowMs the wall clock in Unix ms
   * @returns {?object} fpTime's answer with the reading's maximum, else the one remembered for
   *   its owner; null with nothing to show
   */
  function pinLeft(reading, maxLast, nowMs) {
    if (!isPlainObject(reading)) return null;
    const max = positive(reading.max) ? reading.max : ky.meterRules.fpMaxFor(maxLast, reading.name);
    return window.fpTime.fpTime(reading, max, nowMs);
  }

  /**
   * @param {*} group the group fpPin of a language file
   * @returns {object} its words, each missing or blank one in English
   */
  function pinWords(group) {
    const words = {};
    for (const key of Object.keys(ENGLISH_WORDS)) {
      const own = isPlainObject(group) ? group[key] : undefined;
      words[key] = typeof own === 'string' && own.trim() !== '' ? own : ENGLISH_WORDS[key];
    }
    return words;
  }

  /**
   * @param {*} stored dpsMeter.language as stored
   * @returns {string} the language code, "en" for none or anything that is no code
   */
  function pinLanguage(stored) {
    return typeof stored === 'string' && LANGUAGE_CODE.test(stored) ? stored : 'en';
  }

  /**
   * The big time's text split around its whole seconds, so that the unit can be set smaller.
   * @param {string} text fpSecondsText's answer ("19 s", "19초", "1:15")
   * @param {number} ms the time it was written from
   * @returns {{before: string, number: string, after: string}} under a minute, with the seconds
   *   found in the text, the parts around them; otherwise the whole text as `number`
   */
  function splitSeconds(text, ms) {
    const whole = { before: '', number: String(text), after: '' };
    if (!finite(ms) || ms >= 60000) return whole;
    const number = String(Math.ceil(Math.max(0, ms) / 1000));
    const at = whole.number.indexOf(number);
    if (at < 0) return whole;
    return { before: whole.number.slice(0, at), number, after: whole.number.slice(at + number.length) };
  }

  /**
   * The detailed block's texts.
   * @param {object} left the smoothed time left
   * @param {number} refillPerS the reading's refill rate
   * @param {object} words pinWords' answer
   * @returns {?{time: object, way: string, of: string, share: number, others: string}} share in
   *   tenths of a percent; null when fpDetail has nothing
   */
  function detailView(left, refillPerS, words) {
    const times = window.fpTime;
    const detail = times.fpDetail(left, refillPerS);
    if (!detail) return null;
    const seconds = (ms) => times.fpSecondsText(ms, words.seconds);
    return {
      time: splitSeconds(seconds(detail.ms), detail.ms),
      way: words[detail.way] || ENGLISH_WORDS[detail.way] || '',
      of: positive(detail.fullMs) ? fill(words.of, { time: seconds(detail.fullMs) }) : '',
      share: Math.round(detail.share * 1000) / 10,
      others: detail.others.map((other) => words[other.way] + ' ' + seconds(other.ms)).join('  '),
    };
  }

  /**
   * What the pin shows.
   * @param {?object} left the smoothed time left (fpSmoother's answer), null for nothing
   * @param {{editing?: boolean, detailed?: boolean, refillPerS?: number, words?: object}} options
   * @returns {{shown: boolean, draining: boolean, arrow: string, compact: ?string, detail: ?object}}
   *   shown is what the core is told (the pin takes clicks only then); arrow down while draining,
   *   up while refilling, none for "FP"; compact the pin's time ("m:ss", or "FP" while edited
   *   with nothing to show), null while hidden or detailed; detail the detailed block
   *   (detailView, or its time "FP" alone), null while hidden or compact
   */
  function pinView(left, options) {
    const editing = options.editing === true;
    const detailed = options.detailed === true;
    const words = options.words || ENGLISH_WORDS;
    const known = isPlainObject(left) && finite(left.ms);
    if (!known) {
      if (!editing) return { shown: false, draining: false, arrow: '', compact: null, detail: null };
      const placeholder = { time: { before: '', number: PLACEHOLDER, after: '' }, way: '', of: '', share: 0, others: '' };
      return { shown: true, draining: false, arrow: '', compact: detailed ? null : PLACEHOLDER, detail: detailed ? placeholder : null };
    }
    const draining = left.draining === true;
    const arrow = draining ? '\u2193' : '\u2191';
    const detail = detailed ? detailView(left, options.refillPerS, words) : null;
    if (detail) return { shown: true, draining, arrow, compact: null, detail };
    return { shown: true, draining, arrow, compact: window.fpTime.fpTimeText(left.ms), detail: null };
  }

  ky.fpPinRules = Object.freeze({ ENGLISH_WORDS, PLACEHOLDER, pinLeft, pinWords, pinLanguage, splitSeconds, pinView });
})();
