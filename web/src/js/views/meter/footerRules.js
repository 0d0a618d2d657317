// The meter footer's rules as values in, values out: which displays it shows, the boss HP band
// and when the time to kill applies, the connection status, the ping, Odyle energy and flight
// power readings.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { UNSAFE_KEYS, finite, positive, isPlainObject, readStoredObject, writeStoredObject, textOf, textWith } = ky.lib;
  const meterRules = (ky.meterRules = ky.meterRules || {});

  // ---- footer displays ----

  /** The footer menu's displays in order, with their settings and whether they start on. */
  const FOOTER_DISPLAYS = Object.freeze([
    Object.freeze({ id: 'ttk', setting: 'dpsMeter.showTtk', on: true, key: 'footerMenu.ttk', text: 'Time to kill estimate' }),
    Object.freeze({ id: 'partyTotal', setting: 'dpsMeter.showTotalDps', on: true, key: 'footerMenu.partyTotal', text: 'Party total' }),
    Object.freeze({ id: 'odyle', setting: 'dpsMeter.showOdyle', on: false, key: 'footerMenu.odyle', text: 'Odyle energy' }),
    Object.freeze({ id: 'fpTimer', setting: 'dpsMeter.showFpTimer', on: false, key: 'footerMenu.fpTimer', text: 'Flight power refill time' }),
    Object.freeze({ id: 'fpPin', setting: 'dpsMeter.showFpPin', on: false, key: 'footerMenu.fpPin', text: 'Flight power as a pin' }),
    Object.freeze({ id: 'fpDetailed', setting: 'dpsMeter.fpDetailed', on: false, key: 'footerMenu.fpDetailed', text: 'Detailed flight timer' }),
    Object.freeze({ id: 'ping', setting: 'dpsMeter.showPing', on: true, key: 'footerMenu.ping', text: 'Ping' }),
  ]);

  /**
   * @param {function(string): *} get reads a setting by key
   * @returns {Object<string, boolean>} each display by id: a default-on one is off only for
   *   "false", a default-off one on only for "true"
   */
  function readFooterDisplays(get) {
    const out = {};
    for (const row of FOOTER_DISPLAYS) {
      const stored = typeof get === 'function' ? get(row.setting) : undefined;
      out[row.id] = row.on ? stored !== 'false' : stored === 'true';
    }
    return out;
  }

  // ---- boss HP band and time to kill ----

  /**
   * The target's HP left: its live HP clamped to 0..max when the core has it, else max less the
   * damage tracked on it.
   * @param {number} maxHp
   * @param {number} totalDamage
   * @param {number} currentHp -1 (or anything below 0) when the core has no live HP
   * @returns {?number} null when max is not above 0
   */
  function remainingHp(maxHp, totalDamage, currentHp) {
    if (!positive(maxHp)) return null;
    if (finite(currentHp) && currentHp >= 0) return Math.min(maxHp, currentHp);
    return Math.max(0, maxHp - (finite(totalDamage) ? totalDamage : 0));
  }

  /**
   * What the boss HP band shows.
   * @param {{maxHp: number, totalDamage: number, currentHp: number, staggerPct: number}} target
   *   the snapshot's targetMaxHp, targetTotalDamage, targetCurrentHp and targetStaggerPct
   * @param {{showStagger?: boolean, lastPct?: ?number, format?: function(number): string,
   *   text?: function}} [options] the boss stagger switch, the percent of the last update (for
   *   the glide), the short number form and the localisation
   * @returns {?{pct: number, width: string, glide: boolean, look: string, percentText: string,
   *   amountsText: string, staggerText: string}} null while the band is hidden; look is "red"
   *   (25% or less), "amber" (to 50%) or ""
   */
  function bossHpBand(target, options) {
    const t = isPlainObject(target) ? target : {};
    const o = isPlainObject(options) ? options : {};
    const remaining = remainingHp(t.maxHp, t.totalDamage, t.currentHp);
    if (remaining === null) return null;
    const say = textWith(o.text);
    const format = typeof o.format === 'function' ? o.format : (value) => String(Math.round(value));
    const pct = Math.min(100, Math.max(0, (remaining / t.maxHp) * 100));
    const glide = !finite(o.lastPct) || Math.abs(pct - o.lastPct) >= 3;
    const look = pct <= 25 ? 'red' : pct <= 50 ? 'amber' : '';
    const stagger = o.showStagger === true && finite(t.staggerPct) && t.staggerPct >= 0;
    return {
      pct,
      width: pct.toFixed(1) + '%',
      glide,
      look,
      percentText: Math.round(pct) + '%',
      amountsText: format(remaining) + ' / ' + format(t.maxHp),
      staggerText: stagger ? say('header.display.stagger', 'STAG') + ' ' + Math.round(t.staggerPct) + '%' : '',
    };
  }

  /**
   * @param {{on: boolean, isBoss: boolean, maxHp: number, battleTimeMs: number}} s the footer's
   *   time-to-kill switch and the snapshot's targetIsBoss, targetMaxHp and battleTime
   * @returns {boolean} whether the time to kill is worked out at all
   */
  function ttkApplies(s) {
    return isPlainObject(s) && s.on === true && s.isBoss === true && positive(s.maxHp) && finite(s.battleTimeMs);
  }

  // ---- connection statuses ----

  /**
   * The status that holds the timer line, first that applies.
   * @param {{captureOff?: boolean, gameRunning?: boolean, detectingPort?: boolean, targetMode?: string,
   *   hasTarget?: boolean, suspended?: boolean}} s captureOff: the meter may not capture at all
   * @param {function} [text] the localisation
   * @returns {string} "Capture off", "AION2 closed", "Connecting...", "No boss yet" or "" for none
   */
  function connectionStatus(s, text) {
    const say = textWith(text);
    const status = isPlainObject(s) ? s : {};
    if (status.captureOff === true) return say('battleTime.captureOff', 'Capture off');
    if (status.gameRunning !== true) return say('battleTime.notRunning', 'AION2 closed');
    if (status.detectingPort === true) return say('connection.detecting', 'Connecting...');
    if (status.targetMode === 'bossTargets' && status.hasTarget !== true && status.suspended !== true) {
      return say('battleTime.waitingBoss', 'No boss yet');
    }
    return '';
  }

  // ---- ping ----

  /**
   * @param {*} eventValue the "ping-update" payload
   * @param {*} cachedValue the bridge's last ping
   * @returns {?{ms: number, text: string, level: string}} null when there is no number of 0 or
   *   more; level "good" under 100 ms, "fair" under 200, "high" under 225, else "bad"
   */
  function pingReading(eventValue, cachedValue) {
    const value = finite(eventValue) ? eventValue : cachedValue;
    if (!finite(value) || value < 0) return null;
    const ms = Math.round(value);
    const level = ms < 100 ? 'good' : ms < 200 ? 'fair' : ms < 225 ? 'high' : 'bad';
    return { ms, text: ms + 'ms', level };
  }

  /**
   * @param {*} value the "ping-jitter" payload
   * @param {function} [text] the localisation
   * @returns {string} the ping's title "Jitter: {ms} ms" with one decimal, "" for no number
   */
  function jitterTitle(value, text) {
    if (!finite(value) || value < 0) return '';
    return textWith(text)('footerMenu.jitter', 'Jitter: {ms} ms', { ms: value.toFixed(1) });
  }

  // ---- Odyle energy ----

  const ODYLE_KEEP = 20;

  /**
   * @param {*} payload the "odyle-energy" payload {basic, charged, name, server}
   * @returns {?{basic: number, charged: number, name: string, server: number}} null without
   *   the two numbers
   */
  function readOdyle(payload) {
    if (!isPlainObject(payload) || !finite(payload.basic) || !finite(payload.charged)) return null;
    return {
      basic: payload.basic,
      charged: payload.charged,
      name: textOf(payload.name).trim(),
      server: finite(payload.server) ? Math.trunc(payload.server) : 0,
    };
  }

  function odyleKey(name, server) {
    const owner = textOf(name).trim();
    return owner !== '' && positive(server) ? owner + '@' + Math.trunc(server) : '';
  }

  /**
   * Remembers an Odyle reading under its owner's name and server id.
   * @param {*} stored dpsMeter.odyleLast as stored
   * @param {{basic: number, charged: number, name: string, server: number}} energy readOdyle's
   * @returns {?string} the new stored text (the changed entry last, at most 20), or null when
   *   nothing is to be written (no owner, or the same value)
   */
  function rememberOdyle(stored, energy) {
    if (!energy) return null;
    const key = odyleKey(energy.name, energy.server);
    if (key === '') return null;
    const map = readStoredObject(stored);
    const before = map.get(key);
    if (isPlainObject(before) && before.basic === energy.basic && before.charged === energy.charged) return null;
    map.delete(key);
    map.set(key, { basic: energy.basic, charged: energy.charged });
    while (map.size > ODYLE_KEEP) map.delete(map.keys().next().value);
    return writeStoredObject(map);
  }

  /**
   * The Odyle value to show: the live one, else the one remembered for the player, dimmed.
   * @param {?object} live readOdyle's answer for the last event, or null
   * @param {*} stored dpsMeter.odyleLast as stored
   * @param {string} name the player's name
   * @param {number} server the player's server id
   * @returns {?{basic: number, charged: number, dimmed: boolean, text: string}} text "120(+3)"
   */
  function odyleShown(live, stored, name, server) {
    let value = null;
    let dimmed = false;
    if (live && finite(live.basic) && finite(live.charged)) value = live;
    else {
      const key = odyleKey(name, server);
      const kept = key === '' ? undefined : readStoredObject(stored).get(key);
      if (isPlainObject(kept) && finite(kept.basic) && finite(kept.charged)) {
        value = kept;
        dimmed = true;
      }
    }
    if (!value) return null;
    const basic = Math.round(value.basic);
    const charged = Math.round(value.charged);
    return { basic, charged, dimmed, text: charged > 0 ? basic + '(+' + charged + ')' : String(basic) };
  }

  // ---- flight power ----

  /**
   * @param {*} payload the "flight-power" payload
   * @returns {?{current: number, max: number, ratePerS: number, flying: boolean,
   *   drainPerS: number, atMs: number, name: string}} null without a current value and a
   *   reading time; other numbers that are missing read as 0
   */
  function readFlightPower(payload) {
    if (!isPlainObject(payload) || !finite(payload.current) || !finite(payload.atMs)) return null;
    const number = (value) => (finite(value) ? value : 0);
    return {
      current: payload.current,
      max: number(payload.max),
      ratePerS: number(payload.ratePerS),
      flying: payload.flying === true,
      drainPerS: number(payload.drainPerS),
      atMs: payload.atMs,
      name: textOf(payload.name).trim(),
    };
  }

  /**
   * @param {*} stored dpsMeter.fpMaxLast as stored
   * @param {string} name the reading's owner (else the player)
   * @param {number} max the reading's maximum
   * @returns {?string} the new stored text, or null when nothing changes
   */
  function rememberFpMax(stored, name, max) {
    const owner = textOf(name).trim();
    if (owner === '' || UNSAFE_KEYS.has(owner) || !positive(max)) return null;
    const map = readStoredObject(stored);
    if (map.get(owner) === max) return null;
    map.set(owner, max);
    return writeStoredObject(map);
  }

  /**
   * @param {*} stored dpsMeter.fpMaxLast as stored
   * @param {string} name a character's name
   * @returns {number} its remembered maximum, 0 when none
   */
  function fpMaxFor(stored, name) {
    const value = readStoredObject(stored).get(textOf(name).trim());
    return positive(value) ? value : 0;
  }

  const WAY_WORDS = Object.freeze({ forward: 'Forward', glide: 'Glide', sprint: 'Sprint', flying: 'Flying', refilling: 'Refilling' });

  /**
   * The footer flight timer's title.
   * @param {?object} left the smoothed answer of fpTime (value and max in hundredths)
   * @param {?object} detail fpDetail's answer when the detailed timer is on, else null
   * @param {function} [text] the localisation
   * @returns {string} "Flight power: {now} / {max} ({pct}%), full in {time}" (or "{time} of
   *   flight left"), with the detailed lines after it; "" with nothing to show
   */
  function fpTimerTitle(left, detail, text) {
    const times = window.fpTime;
    if (!isPlainObject(left) || !finite(left.ms) || !positive(left.max) || !finite(left.value) || !times) return '';
    const say = textWith(text);
    const vars = {
      now: Math.floor(left.value / 100),
      max: Math.floor(left.max / 100),
      pct: Math.floor((left.value / left.max) * 100),
      time: times.fpTimeText(left.ms),
    };
    const lines = [
      left.draining
        ? say('fpTimer.tipFlying', 'Flight power: {now} / {max} ({pct}%), {time} of flight left', vars)
        : say('fpTimer.tip', 'Flight power: {now} / {max} ({pct}%), full in {time}', vars),
    ];
    if (isPlainObject(detail) && Object.prototype.hasOwnProperty.call(WAY_WORDS, detail.way)) {
      // The template keeps its placeholder for fpSecondsText to fill.
      const seconds = say('fpPin.seconds', '{n} s', { n: '{n}' });
      const word = (way) => say('fpPin.' + way, WAY_WORDS[way]);
      const full = positive(detail.fullMs) ? ': ' + say('fpPin.of', 'of {time}', { time: times.fpSecondsText(detail.fullMs, seconds) }) : '';
      lines.push(word(detail.way) + full);
      const others = (Array.isArray(detail.others) ? detail.others : [])
        .filter((other) => Object.prototype.hasOwnProperty.call(WAY_WORDS, other.way))
        .map((other) => word(other.way) + ' ' + times.fpSecondsText(other.ms, seconds));
      if (others.length > 0) lines.push(others.join('  '));
    }
    return lines.join('\n');
  }

  Object.assign(meterRules, {
    FOOTER_DISPLAYS,
    readFooterDisplays,
    remainingHp,
    bossHpBand,
    ttkApplies,
    connectionStatus,
    pingReading,
    jitterTitle,
    readOdyle,
    rememberOdyle,
    odyleShown,
    readFlightPower,
    rememberFpMax,
    fpMaxFor,
    fpTimerTitle,
  });
})();
