// The meter footer's readings on the page: the battle timer, the boss HP band and time to kill,
// the connection status, ping, Odyle energy and flight power.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { finite, positive, isPlainObject, fill, textOf, text } = lib;
  const localValue = lib.readLocal;
  const setLocalValue = lib.writeLocal;
  const { bossHpBand, connectionStatus, fpMaxFor, fpTimerTitle, jitterTitle, odyleShown, pingReading, readFlightPower, readOdyle, remainingHp, rememberFpMax, rememberOdyle, ttkApplies } = ky.meterRules;
  const { currentBridge, newElement } = ky.meterPanels.tools;

  // ---- battle timer, boss HP band and footer readings ----

  const FP_REDRAW_MS = 250;

  function odyleOfPlayer(live, name, server) {
    const player = textOf(name).trim();
    if (live.name !== '' && player !== '' && live.name.toLowerCase() !== player.toLowerCase()) return false;
    return !(live.server > 0 && positive(server) && live.server !== Math.trunc(server));
  }

  const methods = {
    initReadingsState() {
      const ttk = window.ttk;
      const times = window.fpTime;
      this.ttkEstimator = ttk && typeof ttk.createTtkEstimator === 'function' ? ttk.createTtkEstimator() : null;
      this.fpSmoother = times && typeof times.fpSmoother === 'function' ? times.fpSmoother() : null;
      this.readingElements = null;
      this.lastHpPct = null;
      this.lastHpArgs = null;
      this.lastTtkArgs = null;
      this.pingMs = null;
      this.jitterMs = null;
      this.odyleLive = null;
      this.fpReading = null;
      this.fpRedrawTimer = null;
      this.readingTexts = new Map();
    },

    readingParts() {
      if (this.readingElements) return this.readingElements;
      if (typeof document === 'undefined' || typeof document.querySelector !== 'function') return {};
      const find = (selector) => document.querySelector(selector);
      const parts = {
        battleTime: find('.footer .battleTime'),
        ttk: find('.footer .battleTimeTtk'),
        band: find('.bossHp'),
        fill: find('.bossHp .bossHpFill'),
        pct: find('.bossHp .bossHpPct'),
        stagger: find('.bossHp .bossHpStagger'),
        amounts: find('.bossHp .bossHpAmounts'),
        ping: find('.footer .ping'),
        pingText: find('.footer .pingText'),
        odyle: find('.footer .odyle'),
        fpTimer: find('.footer .fpTimer'),
      };
      if (!parts.band && !parts.battleTime) return {};
      if (parts.fpTimer) {
        parts.fpArrow = newElement('span', 'fpArrow');
        parts.fpTime = newElement('span', 'fpTime');
        parts.fpTimer.replaceChildren(newElement('span', 'fpLabel', 'FP'), parts.fpArrow, parts.fpTime);
      }
      this.readingElements = parts;
      return parts;
    },

    // What was last written to a reading's element, by what was written.
    readingKept(element) {
      let kept = this.readingTexts.get(element);
      if (!kept) {
        kept = {};
        this.readingTexts.set(element, kept);
      }
      return kept;
    },

    // Writes an element's text or title only when it changed: each write lays the window out.
    writeReading(element, what, value) {
      if (!element) return;
      const kept = this.readingKept(element);
      if (kept[what] === value) return;
      kept[what] = value;
      if (what === 'text') element.textContent = value;
      else if (what === 'hidden') element.hidden = value;
      else if (value === '') element.removeAttribute(what);
      else element.setAttribute(what, value);
    },

    // The timer line's text in the states that are not fighting.
    timerStatusText(state) {
      const times = window.battleTime;
      if (!times) return '';
      const shown = state === times.STATES.none ? times.STATES.ended : state;
      const facts = { suspended: this.app.header.captureSuspended === true, gameRunning: this.app.gameRunning === true, detectingPort: this.app.detectingPort === true };
      return times.statusText(shown, facts, text);
    },

    /**
     * The battle timer's state as the update step reads it.
     * @returns {string} "", "fighting", "grace", "ended" or "idle"
     */
    battleTimerState() {
      const state = this.app.header.battleTimeUI ? this.app.header.battleTimeUI.getState() : '';
      return typeof state === 'string' ? state.replace(/^state-/, '') : '';
    },

    // The connection status that holds the timer line, written only when it changes.
    updateConnectionStatusUi() {
      if (!this.app.header.battleTimeUI) return;
      const snapshot = isPlainObject(this.app.rows.lastSnapshot) ? this.app.rows.lastSnapshot : null;
      const targetId = snapshot && finite(snapshot.targetId) ? snapshot.targetId : finite(this.app.rows.lastTargetId) ? this.app.rows.lastTargetId : 0;
      const status = connectionStatus(
        {
          captureOff: this.app.captureOff === true,
          gameRunning: this.app.gameRunning === true,
          detectingPort: this.app.detectingPort === true,
          targetMode: this.app.header.targetMode,
          hasTarget: targetId > 0,
          suspended: this.app.header.captureSuspended === true,
        },
        text
      );
      this.app.header.battleTimeUI.setStatus(status);
    },

    /**
     * The boss HP band from the snapshot's target fields.
     * @param {number} maxHp targetMaxHp
     * @param {number} totalDamage targetTotalDamage
     * @param {number} currentHp targetCurrentHp (-1 without live HP)
     * @param {number} staggerPct targetStaggerPct (-1 without one)
     */
    updateBossHpBar(maxHp, totalDamage, currentHp, staggerPct) {
      const parts = this.readingParts();
      if (!parts.band) return;
      this.lastHpArgs = [maxHp, totalDamage, currentHp, staggerPct];
      const rows = window.meterRows;
      const format = rows ? (value) => rows.formatAbbreviatedNumber(value) : undefined;
      const band = bossHpBand(
        { maxHp, totalDamage, currentHp, staggerPct },
        { showStagger: this.app.header.metricSwitches.showBossStagger === true, lastPct: this.lastHpPct, format, text }
      );
      if (!band) {
        this.lastHpPct = null;
        this.writeReading(parts.band, 'hidden', true);
        return;
      }
      this.lastHpPct = band.pct;
      this.writeReading(parts.band, 'hidden', false);
      this.writeReading(parts.band, 'data-look', band.look);
      // The fill and its label move only when the width changed: a write of the same width still
      // costs the update step a style pass's worth of work.
      const fillKept = parts.fill ? this.readingKept(parts.fill) : null;
      if (fillKept && fillKept.width !== band.width) {
        fillKept.width = band.width;
        parts.fill.classList.toggle('noGlide', !band.glide);
        parts.fill.style.width = band.width;
      }
      if (parts.pct) {
        const pctKept = this.readingKept(parts.pct);
        if (pctKept.end !== band.width) {
          pctKept.end = band.width;
          parts.pct.style.setProperty('--hp-end', band.width);
        }
        parts.pct.classList.toggle('pastFill', band.pct < 12);
      }
      this.writeReading(parts.pct, 'text', band.percentText);
      this.writeReading(parts.stagger, 'text', band.staggerText);
      this.writeReading(parts.stagger, 'hidden', band.staggerText === '');
      this.writeReading(parts.amounts, 'text', band.amountsText);
    },

    // The band again with the last figures (the stagger switch, the language).
    redrawBossHpBar() {
      if (!this.lastHpArgs) return;
      this.lastHpPct = null;
      this.updateBossHpBar(...this.lastHpArgs);
    },

    /**
     * The time to kill after the timer, while the footer shows it and the target is a boss.
     * @param {boolean} isBoss targetIsBoss
     * @param {number} targetId
     * @param {number} battleTimeMs
     * @param {number} maxHp
     * @param {number} totalDamage
     * @param {number} currentHp
     */
    updateTtk(isBoss, targetId, battleTimeMs, maxHp, totalDamage, currentHp) {
      this.lastTtkArgs = [isBoss, targetId, battleTimeMs, maxHp, totalDamage, currentHp];
      if (!this.app.header.battleTimeUI) return;
      if (!ttkApplies({ on: this.app.header.footerDisplays.ttk, isBoss, maxHp, battleTimeMs })) {
        this.app.header.battleTimeUI.setTtk(null);
        return;
      }
      const remaining = remainingHp(maxHp, totalDamage, currentHp);
      const estimate = this.ttkEstimator ? this.ttkEstimator.update(targetId, battleTimeMs, remaining, maxHp) : null;
      this.app.header.battleTimeUI.setTtk(estimate);
    },

    redrawTtk() {
      if (!this.app.header.battleTimeUI) return;
      if (!this.app.header.footerDisplays.ttk || !this.lastTtkArgs) this.app.header.battleTimeUI.setTtk(null);
      else this.updateTtk(...this.lastTtkArgs);
    },

    // A full reset starts the estimate over.
    resetTtk() {
      if (this.ttkEstimator) this.ttkEstimator.reset();
      this.lastTtkArgs = null;
      if (this.app.header.battleTimeUI) this.app.header.battleTimeUI.setTtk(null);
    },

    /**
     * The ping figure: from a "ping-update" event, or (called without one) the bridge's last
     * value. An event without a number of 0 or more is ignored.
     * @param {number} [ms]
     */
    updatePing(ms) {
      const valid = (value) => finite(value) && value >= 0;
      if (arguments.length > 0) {
        if (!valid(ms)) return;
        this.pingMs = ms;
      } else {
        const bridge = currentBridge();
        const cached = bridge && typeof bridge.getPingMs === 'function' ? bridge.getPingMs() : undefined;
        if (valid(cached)) this.pingMs = cached;
      }
      const parts = this.readingParts();
      if (!parts.ping) return;
      const reading = this.app.header.footerDisplays.ping ? pingReading(this.pingMs, undefined) : null;
      this.writeReading(parts.ping, 'hidden', reading === null);
      if (!reading) return;
      this.writeReading(parts.pingText, 'text', reading.text);
      this.writeReading(parts.ping, 'data-level', reading.level);
    },

    /**
     * The ping's title from a "ping-jitter" event; one without a number is ignored.
     * @param {number} ms
     */
    updateJitter(ms) {
      if (!finite(ms) || ms < 0) return;
      this.jitterMs = ms;
      this.redrawJitter();
    },

    redrawJitter() {
      if (this.jitterMs === null) return;
      this.writeReading(this.readingParts().ping, 'title', jitterTitle(this.jitterMs, text));
    },

    /**
     * Odyle energy: from an "odyle-energy" event (remembered for its owner), or called without
     * one to redraw (the player's name or server changed, the display was turned over). An
     * event without its two numbers is ignored.
     * @param {object} [energy] {basic, charged, name, server}
     */
    updateOdyle(energy) {
      if (arguments.length > 0) {
        const live = readOdyle(energy);
        if (!live) return;
        this.odyleLive = live;
        const next = rememberOdyle(localValue('dpsMeter.odyleLast'), live);
        if (next !== null) setLocalValue('dpsMeter.odyleLast', next);
      }
      const element = this.readingParts().odyle;
      if (!element) return;
      // A reading of another character stays that character's.
      const live = this.odyleLive && odyleOfPlayer(this.odyleLive, this.app.userName, this.app.serverId) ? this.odyleLive : null;
      const shown = this.app.header.footerDisplays.odyle ? odyleShown(live, localValue('dpsMeter.odyleLast'), textOf(this.app.userName).trim(), this.app.serverId) : null;
      this.writeReading(element, 'hidden', shown === null);
      if (!shown) return;
      this.writeReading(element, 'text', shown.text);
      element.classList.toggle('isDimmed', shown.dimmed);
    },

    /**
     * A "flight-power" reading; one without a current value and a time is ignored. The timer is
     * redrawn every 250 ms from the first reading on.
     * @param {object} fp {current, max, ratePerS, flying, drainPerS, atMs, name}
     */
    updateFlightPower(fp) {
      const reading = readFlightPower(fp);
      if (!reading) return;
      this.fpReading = reading;
      if (reading.max > 0) {
        const next = rememberFpMax(localValue('dpsMeter.fpMaxLast'), reading.name || textOf(this.app.userName), reading.max);
        if (next !== null) setLocalValue('dpsMeter.fpMaxLast', next);
      }
      if (this.fpRedrawTimer === null) this.fpRedrawTimer = setInterval(() => this.renderFpTimer(), FP_REDRAW_MS);
      this.renderFpTimer();
    },

    renderFpTimer() {
      const parts = this.readingParts();
      if (!parts.fpTimer) return;
      const times = window.fpTime;
      const reading = this.fpReading;
      let shown = null;
      if (times && reading && this.fpSmoother && this.app.header.footerDisplays.fpTimer && !this.app.header.footerDisplays.fpPin) {
        const max = reading.max > 0 ? reading.max : fpMaxFor(localValue('dpsMeter.fpMaxLast'), reading.name || textOf(this.app.userName));
        // The core stamps its readings in Unix ms: the one place the wall clock is compared.
        shown = this.fpSmoother.next(times.fpTime(reading, max, Date.now()), performance.now());
      } else if (this.fpSmoother) {
        this.fpSmoother.reset();
      }
      this.writeReading(parts.fpTimer, 'hidden', shown === null);
      if (!shown) return;
      this.writeReading(parts.fpArrow, 'text', shown.draining ? '\u2193' : '\u2191');
      this.writeReading(parts.fpTime, 'text', times.fpTimeText(shown.ms));
      const detail = this.app.header.footerDisplays.fpDetailed ? times.fpDetail(shown, reading.ratePerS) : null;
      this.writeReading(parts.fpTimer, 'title', fpTimerTitle(shown, detail, text));
      parts.fpTimer.classList.toggle('isDraining', shown.draining === true);
    },
  };


  /**
   * The section of the page application `ctx.app`, with its own state; it reaches the other
   * sections through the application (`this.app.<section>`).
   * @param {{app: object}} ctx @returns {object}
   */
  function create(ctx) {
    const section = Object.create(methods);
    section.app = ctx.app;
    section.initReadingsState();
    return section;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.readings = Object.freeze({ create });
})();
