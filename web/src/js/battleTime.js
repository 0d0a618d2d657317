// The battle timer line of the meter's footer: the fight's time, how it stands (fighting, a short
// grace between hits, ended, idle) and the status text beside it. The clock's state machine and
// the texts are values in, values out; the line on the page is a thin layer over them. Times come
// in as performance.now() readings, never read here.
(function () {
  'use strict';

  const STATES = Object.freeze({
    none: '',
    fighting: 'state-fighting',
    grace: 'state-grace',
    ended: 'state-ended',
    idle: 'state-idle',
  });

  const GRACE_AFTER_MS = 3000;
  const ENDED_AFTER_MS = 30000;
  const IDLE_AFTER_MS = 60000;
  // Between hits the clock keeps running this long, so it does not stop on every pause.
  const RUN_ON_MS = 5000;

  const { finite, fill } = window.ky.lib;

  function english(key, fallback, vars) {
    return fill(fallback, vars);
  }

  /**
   * @param {number} ms a duration
   * @returns {string} "m:ss", minutes unpadded, seconds rounded down ("0:15", "12:04"); "0:00"
   *   for no number or a negative one
   */
  function formatBattleTime(ms) {
    const total = finite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
    const seconds = total % 60;
    return Math.floor(total / 60) + ':' + (seconds < 10 ? '0' : '') + seconds;
  }

  /**
   * @param {string} state one of STATES' values
   * @returns {boolean} whether the page counts as in combat (fighting or grace)
   */
  function isInCombat(state) {
    return state === STATES.fighting || state === STATES.grace;
  }

  /**
   * The timer's clock without its element.
   * @returns {{update: function(number, number, {capMs?: number}=): ?{ms: number, state: string},
   *   reset: function(): void, getState: function(): string, moving: function(number): boolean}}
   *   update(now, t, {capMs}) answers the time to show and the state; null, and no change, for a
   *   time or clock that is not a number. moving(now) tells whether a later update with the same
   *   time could still answer otherwise (the time runs on or the state moves towards idle): only
   *   then does the line need updates while no new time comes.
   */
  function createBattleClock() {
    let lastT = null;
    let changedAt = 0;
    let state = STATES.none;
    let capped = false;

    function update(now, t, options) {
      if (!finite(now) || !finite(t)) return null;
      const cap = options && finite(options.capMs) && options.capMs > 0 ? options.capMs : 0;
      capped = cap > 0 && t >= cap;
      if (capped) {
        if (t !== lastT) changedAt = now;
        lastT = t;
        state = STATES.ended;
        return { ms: cap, state };
      }
      if (lastT === null || t !== lastT) {
        lastT = t;
        changedAt = now;
        state = STATES.fighting;
        return { ms: t, state };
      }
      const quiet = Math.max(0, now - changedAt);
      if (quiet >= IDLE_AFTER_MS) state = STATES.idle;
      else if (quiet >= ENDED_AFTER_MS) state = STATES.ended;
      else if (quiet >= GRACE_AFTER_MS) state = STATES.grace;
      else state = STATES.fighting;
      let ms = t;
      if (quiet < RUN_ON_MS) {
        ms = t + quiet;
        if (cap > 0) ms = Math.min(ms, cap);
      }
      return { ms, state };
    }

    function moving(now) {
      if (lastT === null || capped || !finite(now)) return false;
      return now - changedAt < IDLE_AFTER_MS;
    }

    return {
      update,
      reset() {
        lastT = null;
        changedAt = 0;
        state = STATES.none;
        capped = false;
      },
      getState: () => state,
      moving,
    };
  }

  /**
   * The status text beside the time, shown in the grace, ended and idle states.
   * @param {string} state the clock's state
   * @param {{suspended?: boolean, gameRunning?: boolean, detectingPort?: boolean}} status
   * @param {function(string, string, object=): string} [text] the localisation (key, English)
   * @returns {string} the text, "" while fighting or with no state
   */
  function statusText(state, status, text) {
    const say = typeof text === 'function' ? text : english;
    if (state !== STATES.grace && state !== STATES.ended && state !== STATES.idle) return '';
    const s = status || {};
    if (s.suspended === true) return say('battleTime.suspended', 'Suspended');
    if (s.gameRunning !== true) return say('battleTime.notRunning', 'AION2 closed');
    if (s.detectingPort === true) return say('connection.detecting', 'Connecting...');
    if (state === STATES.idle) return say('battleTime.idle', 'Idle');
    return say('battleTime.analysing', 'Monitoring');
  }

  /**
   * @param {?number} totalMs the estimated length of the whole fight
   * @returns {string} "/" and the length in "m:ss" ("/2:50"), "" when there is none
   */
  function ttkText(totalMs) {
    return finite(totalMs) && totalMs >= 0 ? '/' + formatBattleTime(totalMs) : '';
  }

  /**
   * The Train mode's time cap.
   * @param {string} targetMode the snapshot's mode
   * @param {*} storedLimit the setting dpsMeter.trainTimeLimitMs as stored
   * @returns {number} the cap in ms, 0 for none
   */
  function trainCapMs(targetMode, storedLimit) {
    if (targetMode !== 'trainTargets') return 0;
    const text = typeof storedLimit === 'number' ? String(storedLimit) : typeof storedLimit === 'string' ? storedLimit.trim() : '';
    if (!/^\d+(\.\d+)?$/.test(text)) return 0;
    const value = Number(text);
    return finite(value) && value > 0 ? value : 0;
  }

  // ---- the line on the page ----

  /**
   * The battle timer line over its element ('.battleTime' with its dot, time, time-to-kill and
   * status parts). Each part's text is written only when it changes: every write lays out and
   * repaints the window, and the line is checked every 100 ms.
   * @param {{element: ?Element, text?: function(string, string, object=): string,
   *   onState?: function(string): void}} options the line's element, the localisation, and who
   *   hears each change of the clock's state
   * @returns {{setVisible: function(boolean): void, update: function(number, number,
   *   {capMs?: number}=): void, reset: function(): void, setTtk: function(?number): void,
   *   getState: function(): string, moving: function(number): boolean, getCombatTimeText: function(): string,
   *   setAnalysisTextProvider: function(function(string): string): void,
   *   setStatus: function(string): void, refresh: function(): void}} setStatus holds the line in
   *   the idle look with a connection status ("" lifts it); the provider answers the status text
   *   for a state that is not fighting
   */
  function createBattleTimeUI(options) {
    const o = options || {};
    const root = o.element || null;
    const say = typeof o.text === 'function' ? o.text : english;
    const part = (name) => (root && typeof root.querySelector === 'function' ? root.querySelector('.' + name) : null);
    const timeElement = part('battleTimeText');
    const ttkElement = part('battleTimeTtk');
    const statusElement = part('battleTimeStatus');
    const clock = createBattleClock();
    const written = new Map();
    const flags = new Map();
    let visible = false;
    let shownMs = 0;
    let ttkMs = null;
    let status = '';
    let provider = null;
    let reportedState = STATES.none;

    function write(element, value) {
      if (!element || written.get(element) === value) return;
      written.set(element, value);
      element.textContent = value;
    }

    function flag(element, name, on) {
      if (!element) return;
      let kept = flags.get(element);
      if (!kept) {
        kept = new Map();
        flags.set(element, kept);
      }
      if (kept.get(name) === on) return;
      kept.set(name, on);
      if (name === 'hidden') element.hidden = on;
      else element.classList.toggle(name, on);
    }

    function analysisText(state) {
      if (state === STATES.fighting) return '';
      if (provider) {
        try {
          const answer = provider(state);
          return typeof answer === 'string' ? answer : '';
        } catch (error) {
          return '';
        }
      }
      // A line shown without a fight (after a full reset) reads as an ended one would.
      return statusText(state === STATES.none ? STATES.ended : state, {}, say);
    }

    function draw() {
      const state = clock.getState();
      const held = status !== '';
      const look = held ? STATES.idle : state;
      flag(root, 'hidden', !(held || visible));
      for (const name of Object.values(STATES)) if (name) flag(root, name, name === look);
      write(timeElement, formatBattleTime(shownMs));
      const ttk = !held && state === STATES.fighting ? ttkText(ttkMs) : '';
      write(ttkElement, ttk);
      flag(ttkElement, 'hidden', ttk === '');
      write(statusElement, held ? status : analysisText(state));
      if (state !== reportedState) {
        reportedState = state;
        if (typeof o.onState === 'function') o.onState(state);
      }
    }

    draw();
    return {
      setVisible(on) {
        visible = on === true;
        if (!visible) clock.reset();
        draw();
      },
      update(now, battleTimeMs, updateOptions) {
        const answer = clock.update(now, battleTimeMs, updateOptions);
        if (!answer) return;
        shownMs = answer.ms;
        draw();
      },
      reset() {
        clock.reset();
        shownMs = 0;
        ttkMs = null;
        draw();
      },
      setTtk(totalMs) {
        ttkMs = finite(totalMs) && totalMs >= 0 ? totalMs : null;
        draw();
      },
      getState: () => clock.getState(),
      // While the line is hidden nothing on it moves.
      moving: (now) => visible && clock.moving(now),
      getCombatTimeText: () => formatBattleTime(shownMs),
      setAnalysisTextProvider(fn) {
        provider = typeof fn === 'function' ? fn : null;
        draw();
      },
      setStatus(text) {
        status = typeof text === 'string' ? text : '';
        draw();
      },
      refresh: draw,
    };
  }

  window.battleTime = Object.freeze({ STATES, formatBattleTime, isInCombat, createBattleClock, statusText, ttkText, trainCapMs, createBattleTimeUI });
})();
