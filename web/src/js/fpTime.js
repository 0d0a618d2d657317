// Flight-power time: how long the gauge lasts while flying, or how long until it is full again,
// counted on between the core's readings. Shared by the meter's footer timer and the flight
// power pin page. Pure functions only: the caller passes the wall clock (Date.now(), since the
// core stamps its readings in Unix ms) and the smoother's performance.now() readings.
(function () {
  'use strict';

  // A flying reading older than this is stale: the player has most likely landed since.
  const FLYING_STALE_MS = 1500;
  // Below this drain (hundredths a second) a glide with refill nearly cancels out: show the refill.
  const MIN_DRAIN_PER_S = 200;
  // A gauge this close to full shows nothing.
  const FULL_WITHIN_MS = 500;
  const DRAIN_CHANGE_SHARE = 0.08;
  const PULL_SPAN_MS = 2500;
  const JUMP_MS = 3000;
  const WAY_TOLERANCE = 0.06;

  /** The ways of flying and their drain in hundredths a second, in the order the pin lists them. */
  const FP_MODES = Object.freeze([
    Object.freeze({ id: 'forward', rate: 10000 }),
    Object.freeze({ id: 'glide', rate: 7500 }),
    Object.freeze({ id: 'sprint', rate: 15000 }),
  ]);

  const { finite, positive } = window.ky.lib;

  /**
   * Where the gauge stands now.
   * @param {object} fp a reading {current, max, ratePerS, flying, drainPerS, atMs}, flight power
   *   in hundredths, rates per second, atMs in Unix ms
   * @param {number} max the reading's maximum, else the one remembered for its owner
   * @param {number} nowMs the wall clock in Unix ms (Date.now())
   * @returns {?{ms: number, draining: boolean, value: number, max: number, drainPerS: number}}
   *   ms is the time of flight left while draining, else the time to full; null when there is
   *   nothing to show
   */
  function fpTime(fp, max, nowMs) {
    if (!fp || typeof fp !== 'object' || !finite(fp.current) || !positive(max)) return null;
    if (!finite(fp.atMs) || !finite(nowMs)) return null;
    const since = Math.max(0, nowMs - fp.atMs);
    const drain = finite(fp.drainPerS) ? fp.drainPerS : 0;
    if (fp.flying === true && since < FLYING_STALE_MS && drain >= MIN_DRAIN_PER_S) {
      const value = Math.max(0, fp.current - (drain * since) / 1000);
      return { ms: (value / drain) * 1000, draining: true, value, max, drainPerS: drain };
    }
    if (!positive(fp.ratePerS)) return null;
    const value = Math.min(max, Math.max(0, fp.current + (fp.ratePerS * since) / 1000));
    const ms = ((max - value) / fp.ratePerS) * 1000;
    if (ms < FULL_WITHIN_MS) return null;
    return { ms, draining: false, value, max, drainPerS: 0 };
  }

  /**
   * @param {number} ms a duration
   * @returns {string} "m:ss" with the seconds rounded up ("1:15"); "" for no number
   */
  function fpTimeText(ms) {
    if (!finite(ms)) return '';
    const total = Math.ceil(Math.max(0, ms) / 1000);
    const seconds = total % 60;
    return Math.floor(total / 60) + ':' + (seconds < 10 ? '0' : '') + seconds;
  }

  /**
   * @param {number} ms a duration
   * @param {string} [template] the seconds text with {n} ("{n} s")
   * @returns {string} under a minute the template with whole seconds rounded up, else "m:ss"
   */
  function fpSecondsText(ms, template) {
    if (!finite(ms)) return '';
    if (ms >= 60000) return fpTimeText(ms);
    const form = typeof template === 'string' && template.includes('{n}') ? template : '{n} s';
    return form.split('{n}').join(String(Math.ceil(Math.max(0, ms) / 1000)));
  }

  /**
   * @param {number} drainPerS the drain in hundredths a second
   * @returns {string} "forward", "glide" or "sprint" within 6% of that way's rate, "flying" for
   *   another drain, "refilling" for none
   */
  function fpModeOf(drainPerS) {
    if (!positive(drainPerS)) return 'refilling';
    const way = FP_MODES.find((mode) => Math.abs(drainPerS - mode.rate) <= mode.rate * WAY_TOLERANCE);
    return way ? way.id : 'flying';
  }

  /**
   * The detailed timer's figures.
   * @param {?object} left fpTime's answer (or the smoother's)
   * @param {number} refillPerS the reading's refill rate in hundredths a second
   * @returns {?{way: string, ms: number, fullMs: number, share: number,
   *   others: Array<{way: string, ms: number}>}} fullMs is how long a full gauge lasts that way
   *   (for refilling, how long a full refill takes; 0 when unknown); share the gauge's filled part
   *   from 0 to 1; others what the flight power there is lasts in the other ways (all three when
   *   refilling or flying another way)
   */
  function fpDetail(left, refillPerS) {
    if (!left || !finite(left.ms) || !positive(left.max) || !finite(left.value)) return null;
    const way = left.draining ? fpModeOf(left.drainPerS) : 'refilling';
    let fullMs = 0;
    if (way === 'refilling') fullMs = positive(refillPerS) ? (left.max / refillPerS) * 1000 : 0;
    else if (way === 'flying') fullMs = (left.max / left.drainPerS) * 1000;
    else fullMs = (left.max / FP_MODES.find((mode) => mode.id === way).rate) * 1000;
    const others = FP_MODES.filter((mode) => mode.id !== way).map((mode) => ({
      way: mode.id,
      ms: (Math.max(0, left.value) / mode.rate) * 1000,
    }));
    const share = Math.min(1, Math.max(0, left.value / left.max));
    return { way, ms: left.ms, fullMs, share, others };
  }

  /**
   * Keeps the shown time from jumping with every reading: between readings it counts down in
   * real time and is pulled toward each new reading over 2.5 s.
   * @returns {{next: function(?object, number): ?object, reset: function(): void}} next(left, now)
   *   takes fpTime's answer and the performance.now() time and answers what to show (left with
   *   its ms smoothed), null when there is nothing
   */
  function fpSmoother() {
    let shown = null;
    let shownAt = 0;

    function take(left, now) {
      shown = Object.assign({}, left);
      shownAt = now;
      return Object.assign({}, shown);
    }

    function next(left, now) {
      if (!left || !finite(left.ms) || !finite(now)) {
        shown = null;
        return null;
      }
      if (!shown || shown.draining !== left.draining) return take(left, now);
      const drainBefore = shown.drainPerS;
      if (left.draining && Math.abs(left.drainPerS - drainBefore) > drainBefore * DRAIN_CHANGE_SHARE) return take(left, now);
      const elapsed = Math.max(0, now - shownAt);
      const counted = Math.max(0, shown.ms - elapsed);
      const gap = left.ms - counted;
      if (Math.abs(gap) > JUMP_MS) return take(left, now);
      const ms = counted + gap * Math.min(1, elapsed / PULL_SPAN_MS);
      return take(Object.assign({}, left, { ms }), now);
    }

    return {
      next,
      reset() {
        shown = null;
      },
    };
  }

  window.fpTime = Object.freeze({ FP_MODES, fpTime, fpTimeText, fpSecondsText, fpModeOf, fpDetail, fpSmoother });
})();
