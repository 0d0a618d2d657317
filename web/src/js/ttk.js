// The boss fight's expected length from its remaining HP and the party's damage rate. The rate
// follows the recent damage over a sliding window, rising slowly and falling quickly, so a burst
// does not promise an early kill and a lull shows at once. Pure: times are the fight's own
// battle time in ms, passed in.
(function () {
  'use strict';

  const DEFAULTS = Object.freeze({
    windowMs: 20000,
    riseMs: 30000,
    fallMs: 10000,
    minFightMs: 5000,
    longestMs: 99 * 60 * 1000,
  });

  const { finite } = window.ky.lib;

  /**
   * @param {{windowMs?: number, riseMs?: number, fallMs?: number, minFightMs?: number,
   *   longestMs?: number}} [options] the estimator's constants (defaults 20 s, 30 s, 10 s, 5 s,
   *   99 min)
   * @returns {{update: function(*, number, number, number): ?number, reset: function(): void}}
   *   update(id, t, remaining, max) answers the whole fight's expected length in ms, or null
   */
  function createTtkEstimator(options) {
    const settings = Object.assign({}, DEFAULTS);
    for (const key of Object.keys(DEFAULTS)) {
      const value = options && options[key];
      if (finite(value) && value > 0) settings[key] = value;
    }

    let targetId = null;
    let lastT = null;
    let rate = null;
    let samples = [];

    function reset() {
      targetId = null;
      lastT = null;
      rate = null;
      samples = [];
    }

    function addSample(t, remaining) {
      const last = samples[samples.length - 1];
      if (last && remaining > last.hp) samples = [];
      const newest = samples[samples.length - 1];
      if (newest && newest.t === t) newest.hp = remaining;
      else samples.push({ t, hp: remaining });
      const windowStart = t - settings.windowMs;
      // Keep one sample at or before the window's start so the span can reach the full window.
      while (samples.length > 2 && samples[1].t <= windowStart) samples.shift();
    }

    function update(id, t, remaining, max) {
      if (!finite(max) || max <= 0 || !finite(remaining) || remaining < 0 || !finite(t)) return null;
      if (id !== targetId || (lastT !== null && t < lastT)) {
        reset();
        targetId = id;
      }
      if (remaining === 0) return null;
      addSample(t, remaining);
      const previousT = lastT;
      lastT = t;
      if (t < settings.minFightMs) return null;

      const average = (max - remaining) / t;
      const first = samples[0];
      const span = t - first.t;
      const observed = span >= settings.windowMs / 2 ? (first.hp - remaining) / span : average;

      if (rate === null) {
        if (average > 0) rate = average;
        else if (observed > 0) rate = observed;
      } else if (observed >= 0 && previousT !== null && t > previousT) {
        const tau = observed > rate ? settings.riseMs : settings.fallMs;
        rate += (observed - rate) * (1 - Math.exp(-(t - previousT) / tau));
      }

      if (rate === null || !(rate > 0)) return null;
      const answer = t + remaining / rate;
      return answer <= settings.longestMs ? answer : null;
    }

    return { update, reset };
  }

  window.ttk = Object.freeze({ createTtkEstimator });
})();
