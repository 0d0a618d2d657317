// The floating numbers' engine, without the document: it takes the batches of hits and holds,
// ranks, paces and starts the numbers by the rules of damageNumbersRules.js, over a clock, a
// random source and a frame callback handed in (so that tests drive it without timers). The
// window script draws what the engine starts.
(function () {
  'use strict';

  const rules = window.damageNumbersRules;
  const {
    SHORT_FADE_MS,
    SINGLE_FADE_MS,
    SINGLE_MERGE_MS,
    SINGLE_REPLACE_MS,
    STICKY_SPOTS,
    rankOf,
    higherTier,
    entriesOf,
    twoSided,
    addInto,
    passes,
    copyOf,
    Hold,
    Tiers,
    Release,
    pathAt,
    positionsOf,
    cubicBezier,
    stepsFor,
    mirrored,
    originOf,
    DpsRun,
    sampleHit,
  } = rules;

  // How a travelling number's time runs along its path: quick at first, settling at the end.
  const EASE = cubicBezier(0.3, 0.55, 0.4, 1);

  /**
   * The engine of the floating numbers: takes batches, holds, ranks, paces and starts numbers,
   * and keeps the DPS run and the families seen.
   * @param {{now: function(): number, random: function(): number,
   *   requestFrame: function(function(): void): void, setTimer: function(function(): void, number): *,
   *   clearTimer: function(*): void, family: function(*): number,
   *   size: function(): {width: number, height: number}, view: object}} deps the clock, the random
   *   source, the display frame, the timers, the family rule, the window's size and the drawing
   *   (start(number), update(number), fade(number, ms, grow), remove(number))
   * @returns {object}
   */
  function createEngine(deps) {
    let o = null;
    const hold = new Hold();
    const sides = {
      player: { tiers: new Tiers(), release: new Release(), numbers: [], sticky: { next: 0, spots: [null, null, null] }, slot: 0 },
      you: { tiers: new Tiers(), release: new Release(), numbers: [], sticky: { next: 0, spots: [null, null, null] }, slot: 0 },
    };
    const dps = new DpsRun();
    const seen = new Map();
    let seenChanged = false;
    let single = null;
    let holdTimer = null;
    let holdDue = null;
    let framePending = false;
    let sampling = null;

    const alive = (number, now) => number !== null && number.endAt > now;

    function onScreen(side, now) {
      const state = sides[side];
      state.numbers = state.numbers.filter((number) => alive(number, now));
      return state.numbers.length;
    }

    function room(side, now) {
      return onScreen(side, now) < o.count;
    }

    function endEarly(number, now) {
      if (o.effects === 'off') {
        number.endAt = now;
        deps.view.remove(number);
        return;
      }
      number.endAt = Math.min(number.endAt, now + SHORT_FADE_MS);
      deps.view.fade(number, SHORT_FADE_MS, 1);
    }

    function startOnPath(item, side, now) {
      const state = sides[side];
      const lane = side === 'you' ? mirrored(o) : o;
      const { entry, tier } = item;
      const life = o.duration * 1000 * (tier === 'big' ? 1.3 : 1);
      const number = { side, entry, tier, fontSize: state.tiers.fontSize(entry, tier, o), life, startAt: now, endAt: now + life, origin: originOf(o, side, deps.size()), steps: stepsFor(life, o.fps) };
      if (o.sticky === true && (tier === 'crit' || tier === 'big')) {
        const spot = state.sticky.next;
        state.sticky.next = (spot + 1) % STICKY_SPOTS;
        const before = state.sticky.spots[spot];
        if (alive(before, now)) endEarly(before, now);
        state.sticky.spots[spot] = number;
        const point = pathAt(0.12, lane, entry);
        number.mode = 'sticky';
        number.point = { x: point.x, y: point.y + spot * ((o.size * o.critSize) / 100) * 1.7 };
      } else if (o.effects === 'off') {
        const slot = state.slot % o.count;
        state.slot = slot + 1;
        number.mode = 'rest';
        number.point = pathAt((slot + 0.5) / o.count, lane, entry);
      } else {
        number.mode = 'path';
        number.frames = positionsOf(lane, entry, EASE);
      }
      state.numbers.push(number);
      deps.view.start(number);
    }

    function showSingle(entry, tier, now) {
      const current = alive(single, now) ? single : null;
      if (current && current.entry.family === entry.family && now - current.shownAt <= SINGLE_MERGE_MS) {
        addInto(current.entry, entry);
        current.tier = higherTier(current.tier, tier);
        current.fontSize = sides.player.tiers.fontSize(current.entry, current.tier, o);
        current.shownAt = now;
        current.stay = o.duration * 1000 * (current.tier === 'big' ? 1.3 : 1);
        current.endAt = now + current.stay + (o.effects === 'off' ? 0 : SINGLE_FADE_MS);
        deps.view.update(current);
        return;
      }
      if (current && now - current.shownAt <= SINGLE_REPLACE_MS && rankOf(tier) < rankOf(current.tier)) return;
      if (current) {
        if (o.effects === 'off') {
          current.endAt = now;
          deps.view.remove(current);
        } else {
          current.endAt = Math.min(current.endAt, now + SHORT_FADE_MS);
          deps.view.fade(current, SHORT_FADE_MS, 1.2);
        }
      }
      const stay = o.duration * 1000 * (tier === 'big' ? 1.3 : 1);
      const fade = o.effects === 'off' ? 0 : SINGLE_FADE_MS;
      single = { side: 'player', mode: 'single', entry: copyOf(entry), tier, fontSize: sides.player.tiers.fontSize(entry, tier, o), stay, fade, shownAt: now, startAt: now, endAt: now + stay + fade, origin: originOf(o, 'player', deps.size()), steps: stepsFor(stay + fade, o.fps) };
      deps.view.start(single);
    }

    function show(entry, now) {
      const side = entry.incoming ? 'you' : 'player';
      const state = sides[side];
      const tier = entry.heal ? 'heal' : state.tiers.tierOf(entry, o);
      state.tiers.add(entry);
      if (!passes(entry, o)) return;
      if (o.style === 'single') {
        if (side === 'player') showSingle(entry, tier, now);
        return;
      }
      const started = state.release.offer({ entry, tier }, now, o, room(side, now));
      if (started) startOnPath(started, side, now);
      if (state.release.waiting > 0) askFrame();
    }

    function askFrame() {
      if (framePending) return;
      framePending = true;
      deps.requestFrame(onFrame);
    }

    function onFrame() {
      framePending = false;
      if (o === null) return;
      const now = deps.now();
      let waiting = false;
      for (const side of ['player', 'you']) {
        const release = sides[side].release;
        const item = release.next(now, o, room(side, now));
        if (item) startOnPath(item, side, now);
        if (release.waiting > 0) waiting = true;
      }
      if (waiting) askFrame();
    }

    function armHold(now) {
      const due = hold.nextDue();
      if (due === null) return;
      if (holdTimer !== null && holdDue !== null && holdDue <= due) return;
      if (holdTimer !== null) deps.clearTimer(holdTimer);
      holdDue = due;
      holdTimer = deps.setTimer(onHoldTimer, Math.max(0, due - now));
    }

    function onHoldTimer() {
      holdTimer = null;
      holdDue = null;
      const now = deps.now();
      for (const entry of hold.due(now)) show(entry, now);
      armHold(now);
    }

    /**
     * Takes a batch of hits (or samples, which are never noted as seen).
     * @param {*} hits
     * @param {boolean} [sample]
     * @returns {void}
     */
    function take(hits, sample) {
      if (o === null) return;
      const now = deps.now();
      for (const entry of entriesOf(hits, o, deps.family)) {
        if (!sample && !entry.incoming && !entry.item) {
          seen.set(entry.family, now);
          seenChanged = true;
        }
        if (!entry.incoming) dps.add(entry.damage, now);
        const ready = hold.add(entry, o, now);
        if (ready) show(ready, now);
      }
      armHold(now);
    }

    function sampleTick() {
      if (sampling === null) return;
      // Before the options are read there is nothing to draw a sample with.
      if (o !== null) {
        sampling.count += 1;
        take([sampleHit(deps.random, o, sampling.pools, sampling.count, deps.now())], true);
      }
      sampling.timer = deps.setTimer(sampleTick, 220 + deps.random() * 260);
    }

    return {
      /**
       * Applies new options: a side that no longer draws loses its queue.
       * @param {object} options normalized options
       */
      setOptions(options) {
        o = options;
        if (o.style === 'single') sides.player.release.clear();
        if (!twoSided(o)) sides.you.release.clear();
      },
      take,
      /**
       * Starts sample hits from these pools (the first in 50 ms), or stops them with null.
       * @param {{pool: number[], healPool: number[]}|null} pools
       */
      setSamples(pools) {
        if (pools === null) {
          if (sampling !== null && sampling.timer !== null) deps.clearTimer(sampling.timer);
          sampling = null;
          return;
        }
        if (sampling !== null) {
          sampling.pools = pools;
          return;
        }
        sampling = { pools, count: 0, timer: null };
        sampling.timer = deps.setTimer(sampleTick, 50);
      },
      sampling: () => sampling !== null,
      onScreen: (side) => onScreen(side, deps.now()) + (side === 'player' && alive(single, deps.now()) ? 1 : 0),
      waiting: (side) => sides[side].release.waiting,
      dps: () => dps.value(deps.now()),
      /** The families seen since the last call, or null when none was. */
      takeSeen() {
        if (!seenChanged) return null;
        seenChanged = false;
        return new Map(seen);
      },
      seenFamilies: () => Array.from(seen.keys()),
    };
  }

  window.damageNumbersCore = {
    RANKS: rules.RANKS,
    entriesOf,
    shown: rules.shown,
    twoSided,
    addInto,
    passes,
    Hold,
    Tiers,
    Release,
    pathAt,
    positionsOf,
    median: rules.median,
    cubicBezier,
    stepsFor,
    mirrored,
    originOf,
    fitOf: rules.fitOf,
    createFitter: rules.createFitter,
    DpsRun,
    mergeSeen: rules.mergeSeen,
    sampleClass: rules.sampleClass,
    samplePools: rules.samplePools,
    sampleHit,
    createEngine,
  };
})();
