// The meter page's controller. This half holds its decisions as functions that take values and
// return values: the title and its rules, the player's name in the game's window title, the
// target modes and metrics of the footer buttons, the footer displays, the boss HP band, the
// footer readings (ping, Odyle energy, flight power), the hover card's figures and the Details
// request of a row click, and the line copied for the game's chat.
// Texts come through a `text(key, english, vars)` function (the localisation); without one the
// English texts are used.
(function () {
  'use strict';

  const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

  function finite(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }

  function positive(value) {
    return finite(value) && value > 0;
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  function fill(template, vars) {
    let out = template;
    for (const name of Object.keys(vars || {})) out = out.split('{' + name + '}').join(String(vars[name]));
    return out;
  }

  function english(key, fallback, vars) {
    return fill(fallback, vars);
  }

  function sayWith(text) {
    return typeof text === 'function' ? text : english;
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // A stored JSON object as a map without prototype keys; anything else reads as empty.
  function readStoredObject(stored) {
    const out = new Map();
    if (typeof stored !== 'string' || stored === '') return out;
    let parsed;
    try {
      parsed = JSON.parse(stored);
    } catch (error) {
      return out;
    }
    if (!isPlainObject(parsed)) return out;
    for (const key of Object.keys(parsed)) if (!UNSAFE_KEYS.has(key)) out.set(key, parsed[key]);
    return out;
  }

  function writeStoredObject(map) {
    const out = {};
    for (const [key, value] of map) out[key] = value;
    return JSON.stringify(out);
  }

  // ---- target modes ----

  /** The target modes in the menu's order, which the wheel and the right click step through. */
  const TARGET_MODES = Object.freeze([
    Object.freeze({ mode: 'lastHitByMe', label: 'TARGET', aria: 'Target mode', key: 'header.targetMode.lastHitByMe', description: 'The enemy you hit last' }),
    Object.freeze({ mode: 'bossTargets', label: 'BOSS', aria: 'Boss targets mode', key: 'header.targetMode.bossTargets', description: 'Bosses only' }),
    Object.freeze({ mode: 'trainTargets', label: 'TRAIN', aria: 'Train targets mode', key: 'header.targetMode.trainTargets', description: 'Training dummies' }),
    Object.freeze({ mode: 'allTargets', label: 'ALL', aria: 'All targets mode', key: 'header.targetMode.allTargets', description: 'Every enemy, combined' }),
  ]);

  function knownMode(mode) {
    return TARGET_MODES.some((row) => row.mode === mode);
  }

  /**
   * @param {*} mode a target mode
   * @returns {string} the mode, or lastHitByMe when it is not one of the four
   */
  function normalizeTargetMode(mode) {
    return knownMode(mode) ? mode : 'lastHitByMe';
  }

  /**
   * @param {*} stored the setting dpsMeter.defaultMeterMode
   * @returns {string} the mode the page starts in: the stored one, else bossTargets
   */
  function startTargetMode(stored) {
    return knownMode(stored) ? stored : 'bossTargets';
  }

  /**
   * @param {string} mode the current mode
   * @param {number} step +1 for the next mode, -1 for the one before (wrapping round)
   * @returns {string} the mode to step to
   */
  function stepTargetMode(mode, step) {
    const index = TARGET_MODES.findIndex((row) => row.mode === normalizeTargetMode(mode));
    const count = TARGET_MODES.length;
    const by = step < 0 ? -1 : 1;
    return TARGET_MODES[(index + by + count) % count].mode;
  }

  /**
   * Turns wheel events into at most one step per interval, however fast a touchpad scrolls.
   * @param {number} [intervalMs] the least time between steps (150 ms)
   * @returns {{step: function(number, number): number}} step(now, deltaY) answers +1 for a
   *   downward turn, -1 for an upward one and 0 for no turn or one too soon; now is
   *   performance.now()
   */
  function createWheelStepper(intervalMs) {
    const interval = positive(intervalMs) ? intervalMs : 150;
    let lastAt = null;
    return {
      step(now, deltaY) {
        if (!finite(now) || !finite(deltaY) || deltaY === 0) return 0;
        if (lastAt !== null && now - lastAt < interval && now >= lastAt) return 0;
        lastAt = now;
        return deltaY > 0 ? 1 : -1;
      },
    };
  }

  // ---- the title ----

  /**
   * @param {string} mode the target mode
   * @param {boolean} identified whether the player has a name and a local id above 0
   * @param {function} [text] the localisation
   * @returns {string} the mode's own title
   */
  function getDefaultTargetLabel(mode, identified, text) {
    const say = sayWith(text);
    if (mode === 'bossTargets') return say('target.boss', 'Boss Targets');
    if (mode === 'allTargets') return say('target.all', 'All Targets');
    if (mode === 'trainTargets') {
      return identified ? say('target.train', 'Training Scarecrow') : say('target.identifying', 'Identifying you...');
    }
    return say('header.title', 'Solvey');
  }

  /**
   * @param {string} name an NPC's name
   * @param {*} level the localisation's level text for the NPC, if any
   * @returns {string} "{name} · {level}", or the name alone without a level text
   */
  function withNpcLevel(name, level) {
    const levelText = typeof level === 'string' ? level.trim() : finite(level) ? String(level) : '';
    return levelText === '' ? name : name + ' · ' + levelText;
  }

  function wholeNumber(value) {
    return finite(value) ? Math.trunc(value) : 0;
  }

  /**
   * The title naming the fight, first rule that applies: a known dungeon (its boss during a pull
   * in the modes that follow one target), the Train mode waiting for the player, the modes
   * without one target, no target yet, the target's NPC name, the core's name, the mode's label.
   * @param {{targetId?: number, targetName?: string, targetMode?: string, dungeonId?: number,
   *   targetMobCode?: number}} target the snapshot's fields
   * @param {{identified?: boolean, dungeonLabel?: function(number): string,
   *   npcName?: function(number): string, npcLevel?: function(number): string,
   *   text?: function}} [context] who the player is and the localisation's lookups
   * @returns {string} the title
   */
  function getTargetLabel(target, context) {
    const t = isPlainObject(target) ? target : {};
    const c = isPlainObject(context) ? context : {};
    const say = sayWith(c.text);
    const lookup = (fn, arg) => (typeof fn === 'function' ? textOf(fn(arg)).trim() : '');
    const identified = c.identified === true;
    const mode = textOf(t.targetMode);
    const targetId = wholeNumber(t.targetId);
    const dungeonId = wholeNumber(t.dungeonId);
    const mobCode = wholeNumber(t.targetMobCode);
    const coreName = textOf(t.targetName).trim();
    const followsOne = mode !== 'allTargets' && mode !== 'trainTargets';

    function npcTitle() {
      const code = mobCode > 0 ? mobCode : targetId;
      const name = lookup(c.npcName, code) || coreName;
      return name === '' ? '' : withNpcLevel(name, lookup(c.npcLevel, code));
    }

    if (dungeonId > 0) {
      const dungeon = lookup(c.dungeonLabel, dungeonId);
      if (dungeon !== '') {
        if (followsOne && targetId > 0) {
          const named = npcTitle();
          if (named !== '') return named;
        }
        return dungeon;
      }
    }
    if (mode === 'trainTargets' && !identified) return say('target.identifying', 'Identifying you...');
    if (!followsOne) return getDefaultTargetLabel(mode, identified, say);
    if ((mode === 'bossTargets' || mode === 'lastHitByMe') && targetId <= 0 && coreName === '') {
      if (mode === 'lastHitByMe' && !identified) return say('target.identifying', 'Identifying you...');
      return getDefaultTargetLabel(mode, identified, say);
    }
    if (targetId > 0) return npcTitle() || 'Mob #' + targetId;
    if (coreName !== '') return coreName;
    return getDefaultTargetLabel(mode, identified, say);
  }

  /**
   * Keeps the last fight's title up between pulls in the modes that follow one target.
   * @returns {{next: function({mode: string, hasRows: boolean, hasTarget: boolean,
   *   label: string}): string, forget: function(): void, remembered: function(): ?string}}
   *   next answers the title to show
   */
  function createTitleMemory() {
    let kept = null;
    return {
      next(step) {
        const s = isPlainObject(step) ? step : {};
        const label = textOf(s.label);
        if (s.mode !== 'bossTargets' && s.mode !== 'lastHitByMe') {
          kept = null;
          return label;
        }
        if (s.hasRows === true && s.hasTarget === true) {
          kept = label;
          return label;
        }
        if (s.hasRows === true && kept !== null) return kept;
        return label;
      },
      forget() {
        kept = null;
      },
      remembered: () => kept,
    };
  }

  /**
   * The Train mode's additions to the title.
   * @param {string} title the title so far
   * @param {{mode: string, limitReached?: boolean, limitMs?: number}} train the mode, the
   *   snapshot's trainLimitReached and the Train time limit
   * @param {function} [text] the localisation
   * @returns {string} "Time limit reached", the title with " (Timed: 30sec)", or the title
   */
  function trainTitle(title, train, text) {
    const say = sayWith(text);
    const s = isPlainObject(train) ? train : {};
    if (s.mode !== 'trainTargets') return title;
    if (s.limitReached === true) return say('target.trainLimitReached', 'Time limit reached');
    if (!positive(s.limitMs)) return title;
    const time =
      s.limitMs < 60000
        ? say('target.timedSeconds', '{n}sec', { n: Math.round(s.limitMs / 1000) })
        : say('target.timedMinutes', '{n}min', { n: Math.round(s.limitMs / 60000) });
    return title + ' (' + say('target.timed', 'Timed: {time}', { time }) + ')';
  }

  /**
   * The title's font size: the style's size, stepped down by 0.5 px while the text is wider than
   * its box, to no less than the larger of 7 px and 0.72 times the style's size.
   * @param {number} styleSize the size the style (or dpsMeter.bossNameSize) gives, in px
   * @param {function(number): boolean} fits whether the text fits at a size
   * @returns {number} the size to use
   */
  function fitTitleSize(styleSize, fits) {
    const start = positive(styleSize) ? styleSize : 15;
    const floor = Math.max(7, start * 0.72);
    let size = start;
    while (size - 0.5 >= floor && !fits(size)) size -= 0.5;
    return size;
  }

  /**
   * The character's name in the game's window title ("AION2 Lumen", "AION2 - Lumen").
   * @param {*} title the game window's title
   * @returns {string} the name, or "" when the title is not the game's or its name part is not
   *   1 to 20 letters or digits
   */
  function parseCharacterNameFromWindowTitle(title) {
    if (typeof title !== 'string') return '';
    const trimmed = title.trim();
    if (trimmed.slice(0, 5).toLowerCase() !== 'aion2') return '';
    // Only separators go, never letters: a name that begins with "L" keeps it.
    const rest = trimmed.slice(5).trim().replace(/^[|:\-\s]+/u, '').trim();
    return /^[\p{L}\p{N}]{1,20}$/u.test(rest) ? rest : '';
  }

  // ---- metrics ----

  /** The metrics in the menu's order; the first is the default main one. */
  const METRICS = Object.freeze([
    Object.freeze({
      id: 'dps',
      label: ['header.display.dps', 'DPS'],
      aria: ['header.display.ariaDps', 'Showing DPS'],
      name: ['header.display.names.dps', 'Damage per second'],
    }),
    Object.freeze({
      id: 'totalDamage',
      label: ['header.display.total', 'DMG'],
      aria: ['header.display.ariaDamage', 'Showing total damage'],
      name: ['header.display.names.totalDamage', 'Total damage'],
    }),
    Object.freeze({
      id: 'damageReceived',
      label: ['header.display.damageReceived', 'TAKEN'],
      aria: ['header.display.ariaDamageReceived', 'Showing damage taken'],
      name: ['header.display.names.damageReceived', 'Damage taken'],
    }),
    Object.freeze({
      id: 'hps',
      label: ['header.display.hps', 'HPS'],
      aria: ['header.display.ariaHps', 'Showing raw healing per second (excludes passive regen)'],
      name: ['header.display.names.hps', 'Healing per second'],
    }),
    Object.freeze({
      id: 'totalHeal',
      label: ['header.display.totalHeal', 'HEAL'],
      aria: ['header.display.ariaHeal', 'Showing total raw healing (excludes passive regen)'],
      name: ['header.display.names.totalHeal', 'Total healing'],
    }),
    Object.freeze({
      id: 'stagger',
      label: ['header.display.stagger', 'STAG'],
      aria: ['header.display.ariaStagger', "Showing stagger dealt to the boss's gauge"],
      name: ['header.display.names.stagger', 'Stagger'],
    }),
  ]);

  const METRIC_IDS = METRICS.map((metric) => metric.id);

  function ordered(ids, main) {
    return METRIC_IDS.filter((id) => id !== main && ids.includes(id));
  }

  /**
   * The metric choice as stored in local storage.
   * @param {*} storedMain dpsMeter.displayMode
   * @param {*} storedExtras dpsMeter.extraMetrics (a JSON array)
   * @returns {{main: string, extras: string[], migrated: boolean}} extras in the menu's order,
   *   never the main one; migrated when the old choice "both" was read (save both keys)
   */
  function readMetricChoice(storedMain, storedExtras) {
    if (storedMain === 'both') return { main: 'totalDamage', extras: ['dps'], migrated: true };
    const main = METRIC_IDS.includes(storedMain) ? storedMain : 'dps';
    let list = [];
    if (typeof storedExtras === 'string') {
      try {
        const parsed = JSON.parse(storedExtras);
        if (Array.isArray(parsed)) list = parsed.filter((id) => typeof id === 'string');
      } catch (error) {
        list = [];
      }
    }
    return { main, extras: ordered(list, main), migrated: false };
  }

  /**
   * @param {{main: string, extras: string[]}} choice
   * @returns {{displayMode: string, extraMetrics: string}} the two local-storage values
   */
  function storeMetricChoice(choice) {
    return { displayMode: choice.main, extraMetrics: JSON.stringify(ordered(choice.extras, choice.main)) };
  }

  /**
   * The main metric one step on in the table's order (the right click, the wheel); the old main
   * one is not kept as an extra.
   * @param {{main: string, extras: string[]}} choice
   * @param {number} step +1 or -1
   * @returns {{main: string, extras: string[]}}
   */
  function stepMainMetric(choice, step) {
    const index = Math.max(0, METRIC_IDS.indexOf(choice.main));
    const count = METRIC_IDS.length;
    const main = METRIC_IDS[(index + (step < 0 ? -1 : 1) + count) % count];
    return { main, extras: ordered(choice.extras, main) };
  }

  /**
   * The sort radio: the clicked metric becomes the main one and the old main one stays on.
   * @param {{main: string, extras: string[]}} choice
   * @param {string} id the clicked metric
   * @returns {{main: string, extras: string[]}}
   */
  function sortByMetric(choice, id) {
    if (!METRIC_IDS.includes(id) || id === choice.main) return { main: choice.main, extras: ordered(choice.extras, choice.main) };
    return { main: id, extras: ordered(choice.extras.concat([choice.main]), id) };
  }

  /**
   * The tick beside a metric's name: the main one cannot be turned off, others go on or off.
   * @param {{main: string, extras: string[]}} choice
   * @param {string} id the clicked metric
   * @returns {{main: string, extras: string[]}}
   */
  function toggleExtraMetric(choice, id) {
    const extras = ordered(choice.extras, choice.main);
    if (!METRIC_IDS.includes(id) || id === choice.main) return { main: choice.main, extras };
    return { main: choice.main, extras: extras.includes(id) ? extras.filter((x) => x !== id) : ordered(extras.concat([id]), choice.main) };
  }

  /**
   * @param {{main: string, extras: string[]}} choice
   * @param {function} [text] the localisation
   * @returns {string} the metric button's text: the main metric's label and "+{extras}" ("DPS+1")
   */
  function metricButtonText(choice, text) {
    const say = sayWith(text);
    const metric = METRICS.find((row) => row.id === choice.main) || METRICS[0];
    const label = say(metric.label[0], metric.label[1]);
    const extras = ordered(choice.extras, metric.id).length;
    return extras > 0 ? label + '+' + extras : label;
  }

  /** The metric menu's switches, kept in local storage, and whether each starts on. */
  const METRIC_SWITCHES = Object.freeze([
    Object.freeze({ id: 'showBossStagger', key: 'dpsMeter.showBossStagger', on: false }),
    Object.freeze({ id: 'showRank', key: 'dpsMeter.showRank', on: true }),
    Object.freeze({ id: 'showDeaths', key: 'dpsMeter.showDeaths', on: false }),
    Object.freeze({ id: 'showParse', key: 'dpsMeter.showParse', on: true }),
    Object.freeze({ id: 'statColours', key: 'dpsMeter.statColours', on: true }),
  ]);

  /**
   * @param {function(string): *} get reads a local-storage key
   * @returns {Object<string, boolean>} each switch by id: a default-on one is off only for
   *   "false", a default-off one on only for "true"
   */
  function readMetricSwitches(get) {
    const out = {};
    for (const row of METRIC_SWITCHES) {
      const stored = typeof get === 'function' ? get(row.key) : undefined;
      out[row.id] = row.on ? stored !== 'false' : stored === 'true';
    }
    return out;
  }

  /**
   * @param {*} stored the setting dpsMeter.partyStat
   * @returns {{combatPower: boolean, gearScore: boolean}} the two ticks of the metric menu
   */
  function partyStatTicks(stored) {
    const value = ['combatPower', 'gearScore', 'both', 'off'].includes(stored) ? stored : 'combatPower';
    return { combatPower: value === 'both' || value === 'combatPower', gearScore: value === 'both' || value === 'gearScore' };
  }

  /**
   * @param {*} stored the setting dpsMeter.partyStat
   * @param {string} which "combatPower" or "gearScore", the tick clicked
   * @returns {string} the new setting: "both", "combatPower", "gearScore" or "off"
   */
  function flipPartyStat(stored, which) {
    const ticks = partyStatTicks(stored);
    if (which === 'combatPower' || which === 'gearScore') ticks[which] = !ticks[which];
    if (ticks.combatPower && ticks.gearScore) return 'both';
    if (ticks.combatPower) return 'combatPower';
    if (ticks.gearScore) return 'gearScore';
    return 'off';
  }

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
    const say = sayWith(o.text);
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
   * @param {{gameRunning?: boolean, detectingPort?: boolean, targetMode?: string,
   *   hasTarget?: boolean, suspended?: boolean}} s
   * @param {function} [text] the localisation
   * @returns {string} "AION2 closed", "Connecting...", "No boss yet" or "" for none
   */
  function connectionStatus(s, text) {
    const say = sayWith(text);
    const status = isPlainObject(s) ? s : {};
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
    return sayWith(text)('footerMenu.jitter', 'Jitter: {ms} ms', { ms: value.toFixed(1) });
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
    const say = sayWith(text);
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
    const say = sayWith(text);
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
    const say = sayWith(text);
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

  // ---- the meter window: start-up, stored looks, width, press tracking, identity, error report ----

  const BRIDGE_POLL_MS = 50;
  const BRIDGE_ATTEMPTS = 200;
  const METER_WIDTH_MIN = 300;
  const METER_WIDTH_MAX = 3000;
  const UPDATE_RATES = Object.freeze(['100', '200', '250', '500']);
  const RECENT_ID_MS = 120000;
  const PRESS_MOVE_PX = 3;
  const HOVER_AFTER_DRAG_MS = 120;
  const UI_ERROR_LINES = 20;
  const UI_ERROR_TEXT_MAX = 240;

  // A stored number: a number, or text that is one written plainly ("12", "-3", "7.5").
  function storedNumber(value) {
    if (finite(value)) return value;
    if (typeof value !== 'string') return null;
    const text = value.trim();
    return /^-?\d+(\.\d+)?$/.test(text) ? Number(text) : null;
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  /**
   * Whether the page may start: the bridge is there, or it has been waited for long enough.
   * @param {number} attempt checks made so far, counted from 0
   * @param {boolean} bridgeReady both window.hostBridge and window.dpsData exist
   * @returns {{start: boolean, retryInMs: number}} retryInMs is 0 when starting
   */
  function bridgeStartStep(attempt, bridgeReady) {
    const start = !!bridgeReady || !(attempt < BRIDGE_ATTEMPTS - 1);
    return { start, retryInMs: start ? 0 : BRIDGE_POLL_MS };
  }

  /**
   * The meter's stored width, applied at start only when it lies between 300 and 3,000 px.
   * @param {*} value `dpsMeter.meterWidth`
   * @returns {number|null} null: leave the width as the page draws it
   */
  function meterWidthAtStart(value) {
    const width = storedNumber(value);
    return width !== null && width >= METER_WIDTH_MIN && width <= METER_WIDTH_MAX ? width : null;
  }

  /**
   * The width while the resize handle is dragged, from screen coordinates (the window may move
   * while it grows).
   * @param {number} startWidth the meter's width at the press
   * @param {number} startScreenX the pointer's screen x at the press
   * @param {number} screenX the pointer's screen x now
   * @returns {number|null} at least 300; null when a coordinate is not a number
   */
  function resizedMeterWidth(startWidth, startScreenX, screenX) {
    if (!finite(startWidth) || !finite(startScreenX) || !finite(screenX)) return null;
    return Math.max(METER_WIDTH_MIN, startWidth + (screenX - startScreenX));
  }

  /**
   * The text saved as `dpsMeter.meterWidth` when a resize ends.
   * @param {*} width the meter's width in px
   * @returns {string|null} null when the width lies outside 300 to 3,000 px (nothing is saved)
   */
  function meterWidthToSave(width) {
    if (!finite(width) || width < METER_WIDTH_MIN || width > METER_WIDTH_MAX) return null;
    return String(Math.round(width));
  }

  /**
   * The bars' update rate: one of the offered rates, else "200".
   * @param {*} value `dpsMeter.updateRateMs`
   * @returns {string}
   */
  function updateRateSetting(value) {
    const text = typeof value === 'number' ? String(value) : typeof value === 'string' ? value.trim() : '';
    return UPDATE_RATES.includes(text) ? text : '200';
  }

  /**
   * The spacing between bars.
   * @param {*} value `dpsMeter.barGap`
   * @param {boolean} slim slim rows
   * @returns {number} 0 to 16 px, whole; the skin's own (3 px, 2 with slim rows) when unset or unreadable
   */
  function barGapSetting(value, slim) {
    const gap = storedNumber(value);
    if (gap === null) return slim ? 2 : 3;
    return clamp(Math.round(gap), 0, 16);
  }

  function stepped(value, low, high, step) {
    return clamp(Math.round(value / step) * step, low, high);
  }

  /**
   * The looks the meter takes from the settings store, with each value clamped or defaulted.
   * @param {function(string): (string|null|undefined)} read the stored text of a key
   * @returns {{theme: string, font: string, slim: boolean, boldNames: boolean, boldFigures: boolean,
   *   fillOpacity: (number|null), fillSaturation: number, fillBrightness: number, barGap: number,
   *   titleSize: number, windowOpacity: number, titleOpacity: number, texture: string,
   *   textureOffset: boolean, textureMine: boolean, updateRate: string, supporterColours: boolean}}
   *   fillOpacity null: the theme's own
   */
  function meterAppearance(read) {
    const get = (key) => {
      const value = typeof read === 'function' ? read(key) : undefined;
      return value === undefined ? null : value;
    };
    const looks = window.kyAppearance || null;
    const slim = get('dpsMeter.slimMode') === 'true';
    const opacity = storedNumber(get('dpsMeter.meterFillOpacity'));
    const saturationValue = storedNumber(get('dpsMeter.meterFillSaturation'));
    const saturation = saturationValue === null ? 100 : stepped(saturationValue, 0, 200, 5);
    const titleSize = storedNumber(get('dpsMeter.bossNameSize'));
    const windowOpacityValue = storedNumber(get('dpsMeter.windowOpacity'));
    const windowOpacity = windowOpacityValue === null ? 40 : clamp(windowOpacityValue, 0, 100);
    const titleOpacityValue = storedNumber(get('dpsMeter.titleOpacity'));
    return {
      theme: looks ? looks.normalizeTheme(get('dpsMeter.theme')) : 'aion2',
      font: looks ? looks.normalizeFont(get('dpsMeter.font')) : 'meter',
      slim,
      boldNames: get('dpsMeter.mainPlayerNamesBold') !== 'false',
      boldFigures: get('dpsMeter.mainPlayerDpsBold') !== 'false',
      fillOpacity: opacity === null ? null : clamp(opacity, 10, 100),
      fillSaturation: saturation,
      fillBrightness: saturation > 100 ? 1 - ((saturation - 100) / 100) * 0.15 : 1,
      barGap: barGapSetting(get('dpsMeter.barGap'), slim),
      titleSize: titleSize === null ? 15 : stepped(titleSize, 8, 20, 0.5),
      windowOpacity,
      titleOpacity: titleOpacityValue === null ? windowOpacity : clamp(titleOpacityValue, 0, 100),
      texture: looks ? looks.normalizeTexture(get('dpsMeter.barTexture')) : 'none',
      textureOffset: get('dpsMeter.barTextureOffset') === 'true',
      textureMine: get('dpsMeter.barTextureMine') === 'true',
      updateRate: updateRateSetting(get('dpsMeter.updateRateMs')),
      supporterColours: get('dpsMeter.showSupporterColors') !== 'false',
    };
  }

  /**
   * What the meter window writes once at start: the current skin, the bold switches when unset,
   * and the one-time reset of the bar fill opacity.
   * @param {function(string): (string|null|undefined)} read the stored text of a key
   * @returns {Array<[string, string]>} [key, value] pairs in the order to write them
   */
  function meterStartWrites(read) {
    const get = (key) => (typeof read === 'function' ? read(key) : undefined);
    const unset = (value) => value === undefined || value === null || value === '';
    const writes = [];
    if (get('dpsMeter.betaUi') === 'false') writes.push(['dpsMeter.betaUi', 'true']);
    if (unset(get('dpsMeter.mainPlayerNamesBold'))) writes.push(['dpsMeter.mainPlayerNamesBold', 'true']);
    if (unset(get('dpsMeter.mainPlayerDpsBold'))) writes.push(['dpsMeter.mainPlayerDpsBold', 'true']);
    if (get('dpsMeter.migration.opacityReset1') !== 'done') {
      writes.push(['dpsMeter.meterFillOpacity', '80'], ['dpsMeter.migration.opacityReset1', 'done']);
    }
    return writes;
  }

  /**
   * A left press the page tracks from press to release (row hovers ignored, updates put off).
   * @param {number} x the press's client x
   * @param {number} y the press's client y
   * @returns {{x: number, y: number, moved: boolean}}
   */
  function pressStart(x, y) {
    return { x, y, moved: false };
  }

  /**
   * The press after a pointer move: once moved more than 3 px in either direction it stays moved
   * (the page then freezes its pointer events and hides open panels behind an outline).
   * @param {{x: number, y: number, moved: boolean}} press
   * @param {number} x
   * @param {number} y
   * @returns {{x: number, y: number, moved: boolean}} a new press; `moved` turning true is the moment to freeze
   */
  function pressMove(press, x, y) {
    if (!isObjectLike(press) || press.moved || !finite(x) || !finite(y)) return press;
    const moved = Math.abs(x - press.x) > PRESS_MOVE_PX || Math.abs(y - press.y) > PRESS_MOVE_PX;
    return moved ? { x: press.x, y: press.y, moved: true } : press;
  }

  /**
   * Until when row hovers stay ignored after the release.
   * @param {{moved: boolean}} press
   * @param {number} nowMs performance.now() at the release
   * @returns {number} nowMs itself when the pointer had not moved
   */
  function hoverSuppressedUntil(press, nowMs) {
    return press && press.moved ? nowMs + HOVER_AFTER_DRAG_MS : nowMs;
  }

  /**
   * Whether the lock button shows in the meter window: always while locked (the way back),
   * else as `dpsMeter.showLockBtn` says, and never where the lock is not supported.
   * @param {{supported: boolean, locked: boolean, setting: *}} facts
   * @returns {boolean}
   */
  function lockButtonShown(facts) {
    const f = isObjectLike(facts) ? facts : {};
    if (f.supported !== true) return false;
    return f.locked === true || f.setting === 'true';
  }

  /**
   * The rectangles kept clickable while locked, [left, top, width, height] in page pixels;
   * empty or unreadable ones are left out.
   * @param {Array<{left: number, top: number, width: number, height: number}>} boxes
   * @returns {Array<number[]>}
   */
  function lockRects(boxes) {
    if (!Array.isArray(boxes)) return [];
    return boxes
      .filter((b) => isObjectLike(b) && finite(b.left) && finite(b.top) && positive(b.width) && positive(b.height))
      .map((b) => [b.left, b.top, b.width, b.height]);
  }

  function isObjectLike(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function nameKey(name) {
    return typeof name === 'string' ? name.trim().toLowerCase() : '';
  }

  /**
   * Remembers the entity id last seen for a player name (a Map, so any name is a safe key).
   * @param {Map<string, {id: number, time: number}>} recent
   * @param {*} name
   * @param {*} id
   * @param {number} nowMs performance.now()
   * @returns {boolean} whether it was remembered (a name and an id above 0)
   */
  function rememberIdForName(recent, name, id, nowMs) {
    const key = nameKey(name);
    if (!key || !positive(id)) return false;
    recent.set(key, { id: Math.trunc(id), time: nowMs });
    return true;
  }

  /**
   * The id remembered for a name within the last 120,000 ms; an older entry is dropped.
   * @param {Map<string, {id: number, time: number}>} recent
   * @param {*} name
   * @param {number} nowMs performance.now()
   * @returns {number|null}
   */
  function recentIdForName(recent, name, nowMs) {
    const key = nameKey(name);
    const entry = key ? recent.get(key) : undefined;
    if (!entry) return null;
    if (!(nowMs - entry.time <= RECENT_ID_MS)) {
      recent.delete(key);
      return null;
    }
    return entry.id;
  }

  /**
   * What the capture status says of the player's id and the port search.
   * @param {*} status the reply of get_capture_status
   * @param {boolean} gameRunning the game's window title is not empty
   * @returns {{localPlayerId: (number|null), detectingPort: boolean}}
   */
  function captureStatusFacts(status, gameRunning) {
    const s = isObjectLike(status) ? status : {};
    const id = positive(s.localPlayerId) ? Math.trunc(s.localPlayerId) : 0;
    const port = Number.isInteger(s.port) && s.port > 0;
    return { localPlayerId: id > 0 ? id : null, detectingPort: !!gameRunning && !port };
  }

  /**
   * The game's own record of the player, when the capture status carries one.
   * @param {*} status the reply of get_capture_status
   * @returns {{name: string, serverId: number}|null} null when the game has not named the player
   */
  function gameRecord(status) {
    if (!isObjectLike(status) || status.characterNameFromGame !== true) return null;
    const name = typeof status.characterName === 'string' ? status.characterName.trim() : '';
    const serverId = positive(status.serverId) ? Math.trunc(status.serverId) : 0;
    return { name, serverId };
  }

  /**
   * What one check of the game's window title does.
   * @param {{lastTitleName: string, playerName: string}} known the name read last time and the player's
   * @param {*} title the cached window title
   * @returns {{running: boolean, titleName: string, action: ('none'|'name'|'switch')}}
   *   'name': set the name; 'switch': a character switch (refresh the meter, then set the name)
   */
  function titleCheck(known, title) {
    const running = typeof title === 'string' && title.trim() !== '';
    const k = isObjectLike(known) ? known : {};
    if (!running) return { running, titleName: k.lastTitleName || '', action: 'none' };
    const titleName = parseCharacterNameFromWindowTitle(title);
    // The game keeps an old title after a character change: only a title that changed counts.
    if (titleName === (k.lastTitleName || '') || !titleName || titleName === (k.playerName || '')) {
      return { running, titleName, action: 'none' };
    }
    return { running, titleName, action: k.playerName ? 'switch' : 'name' };
  }

  /**
   * What a new player name does to the meter (`setUserName`).
   * @param {string} oldName the known name, "" when none
   * @param {string} newName the trimmed new name
   * @param {boolean} manual typed by the player
   * @param {number|null} rememberedId the id remembered for the new name within 120 s
   * @returns {{action: ('keep'|'adopt'|'reset'), id: (number|null)}}
   */
  function nameChange(oldName, newName, manual, rememberedId) {
    if (manual || !oldName || !newName || nameKey(oldName) === nameKey(newName)) return { action: 'keep', id: null };
    return positive(rememberedId) ? { action: 'adopt', id: rememberedId } : { action: 'reset', id: null };
  }

  /**
   * The page's error report: each distinct line is logged once, 20 lines at most per page run.
   * @returns {{take: function(*, *): (string|null)}} take(kind, text) answers the line to log, or null
   */
  function createUiErrorReport() {
    const seen = new Set();
    return {
      take(kind, text) {
        if (seen.size >= UI_ERROR_LINES) return null;
        const line = uiErrorLine(kind, text);
        if (seen.has(line)) return null;
        seen.add(line);
        return line;
      },
    };
  }

  /**
   * One line of the error report: "{kind}: {text}", the text cut to 240 characters (never inside one).
   * @param {*} kind
   * @param {*} text
   * @returns {string}
   */
  function uiErrorLine(kind, text) {
    const body = Array.from(text === undefined || text === null ? '' : String(text));
    return String(kind) + ': ' + body.slice(0, UI_ERROR_TEXT_MAX).join('');
  }

  /**
   * The text of an uncaught error or rejection: the first three stack lines joined by " | " (or
   * the message), then " ({file}:{line}:{column})" when the file is known.
   * @param {{stack: *, message: *, file: *, line: *, column: *}} facts
   * @returns {string}
   */
  function pageErrorText(facts) {
    const f = isObjectLike(facts) ? facts : {};
    const stack = typeof f.stack === 'string' ? f.stack.split('\n').map((l) => l.trim()).filter(Boolean).slice(0, 3) : [];
    let text = stack.length ? stack.join(' | ') : textOf(f.message);
    if (typeof f.file === 'string' && f.file) text += ' (' + f.file + ':' + String(f.line) + ':' + String(f.column) + ')';
    return text;
  }

  window.core = Object.freeze({
    TARGET_MODES,
    METRICS,
    FOOTER_DISPLAYS,
    normalizeTargetMode,
    startTargetMode,
    stepTargetMode,
    createWheelStepper,
    getDefaultTargetLabel,
    withNpcLevel,
    getTargetLabel,
    createTitleMemory,
    trainTitle,
    fitTitleSize,
    parseCharacterNameFromWindowTitle,
    readMetricChoice,
    storeMetricChoice,
    stepMainMetric,
    sortByMetric,
    toggleExtraMetric,
    metricButtonText,
    METRIC_SWITCHES,
    readMetricSwitches,
    partyStatTicks,
    flipPartyStat,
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
    cardNumber,
    staggerCardSkills,
    hoverTargetContext,
    defaultDetailsOpenOptions,
    rowDetailsRequest,
    chatNumber,
    meterChatResult,
    chatLineFor,
    // the meter window
    bridgeStartStep,
    meterWidthAtStart,
    resizedMeterWidth,
    meterWidthToSave,
    updateRateSetting,
    barGapSetting,
    meterAppearance,
    meterStartWrites,
    pressStart,
    pressMove,
    hoverSuppressedUntil,
    lockButtonShown,
    lockRects,
    rememberIdForName,
    recentIdForName,
    captureStatusFacts,
    gameRecord,
    titleCheck,
    nameChange,
    createUiErrorReport,
    uiErrorLine,
    pageErrorText,
  });

  // ==== The page application: the DOM half ====
  //
  // One DpsApp per page, made when this script loads and kept as window._dpsApp, where the page
  // bridge reaches it (always guarded, so a method that is missing is simply not called). Its
  // work is split in sections below; each keeps its own state, made by its own `init…State`
  // method from the constructor, and reaches the others only through the methods and fields
  // named here:
  //
  //   rows and the update step   fetchDps, renderCurrentRows, refreshDamageData, resetAll,
  //                              resetMeterRenderState; fields keptRows, rowsById, lastSnapshot
  //                              (the fields of the last snapshot read), lastTargetId,
  //                              lastTargetMode, lastTargetName, lastBattleTime, dungeonId
  //   header, menus and footer   setTargetSelection, refreshBossLabel, writeTitle, closeMenus,
  //                              requestLockRects' inputs (the visible buttons and open menus);
  //                              fields targetMode, metricChoice, metricSwitches, partyStat,
  //                              footerDisplays, battleTimeUI, captureSuspended
  //   timer, HP band, readings   updateBossHpBar, updateTtk, updateConnectionStatusUi,
  //                              updatePing, updateJitter, updateOdyle, updateFlightPower,
  //                              renderFpTimer
  //   hover card and row actions onRowHover, onRowLeave, onRowClick, getDetails,
  //                              refreshHoverTooltipForTarget, closeOrphanTooltip,
  //                              invalidateHoverTooltip, hideHoverTooltip, closeDetailsPanel
  //   window behaviour, start    start, userName, localPlayerId, gameRunning, detectingPort,
  //                              dragInProgress, hoverSuppressedUntil, requestSizeCheck,
  //                              setUserName, applyLocalPlayerIdUpdate, reportUiError,
  //                              applyRemoteSettingChange, the lock and layout editing
  //
  // `text(key, english, vars)` is the page's one way to its texts.

  function text(key, englishText, vars) {
    const i18n = window.i18n;
    if (i18n && typeof i18n.format === 'function') {
      try {
        const value = i18n.format(key, vars || {}, englishText);
        if (typeof value === 'string' && value) return value;
      } catch (error) {
        // The English text below stands in.
      }
    }
    return fill(englishText, vars);
  }

  class DpsApp {
    constructor() {
      this.view = typeof window.KY_VIEW === 'string' ? window.KY_VIEW : 'main';
      this.initRowsState();
      this.initHeaderState();
      this.initReadingsState();
      this.initHoverState();
      this.initBehaviourState();
    }
  }

  // ---- rows and the update step ----

  Object.assign(DpsApp.prototype, {
    initRowsState() {},
  });

  // ---- header, menus and footer ----

  const WHEEL_STEP_MS = 150;
  const SCREENSHOT_FLASH_MS = 1000;
  const MENU_NAMES = Object.freeze(['target', 'metric', 'footer']);
  const PARTY_STATS = Object.freeze(['combatPower', 'gearScore', 'both', 'off']);

  // The page's own preferences live in local storage; a store that throws reads as empty.
  const headerPrefs = {
    get(key) {
      try {
        const value = window.localStorage.getItem(key);
        return typeof value === 'string' ? value : null;
      } catch (error) {
        return null;
      }
    },
    set(key, value) {
      try {
        window.localStorage.setItem(key, String(value));
      } catch (error) {
        // A full or refused store: the choice holds for this page run.
      }
    },
  };

  function currentBridge() {
    const bridge = window.hostBridge;
    return bridge && typeof bridge === 'object' ? bridge : null;
  }

  // Calls a bridge operation when the bridge has it; a throw or a rejection is swallowed.
  function callBridge(name, ...args) {
    const bridge = currentBridge();
    if (!bridge || typeof bridge[name] !== 'function') return Promise.resolve(undefined);
    try {
      return Promise.resolve(bridge[name](...args)).catch(() => undefined);
    } catch (error) {
      return Promise.resolve(undefined);
    }
  }

  // A stored setting's text (the bridge's cache, else local storage), null when unset.
  function settingText(key) {
    const bridge = currentBridge();
    if (!bridge || typeof bridge.getSetting !== 'function') return headerPrefs.get(key);
    try {
      const value = bridge.getSetting(key);
      return typeof value === 'string' ? value : null;
    } catch (error) {
      return null;
    }
  }

  function listenTo(target, type, listener, options) {
    if (target && typeof target.addEventListener === 'function') target.addEventListener(type, listener, options);
  }

  function newElement(tag, className, content) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (content !== undefined) element.textContent = content;
    return element;
  }

  function menuButton(className, key, content) {
    const button = newElement('button', className, content);
    button.type = 'button';
    button.dataset.menuKey = key;
    return button;
  }

  // Swaps a button's icon for another of the icon set; without the set the old one stays.
  function swapIcon(button, name) {
    const icons = window.lucide;
    if (!button || !icons || typeof icons.createElement !== 'function' || !icons.icons) return;
    const pascal = name.replace(/(^|-)([a-z0-9])/g, (match, dash, letter) => letter.toUpperCase());
    const node = icons.icons[pascal];
    if (!node) return;
    const svg = icons.createElement(node);
    svg.setAttribute('class', 'lucide lucide-' + name);
    for (const old of Array.from(button.querySelectorAll('svg, i[data-lucide]'))) old.remove();
    button.appendChild(svg);
  }

  // Wheel turns are counted on the events' own times (the clock of performance.now()), so a
  // burst that the page handles late still counts as the burst it was.
  function wheelTime(event) {
    return event && finite(event.timeStamp) && event.timeStamp > 0 ? event.timeStamp : performance.now();
  }

  function partyStatSetting(value) {
    return PARTY_STATS.includes(value) ? value : 'combatPower';
  }

  function shownOnPage(element) {
    return !!element && !element.hidden && element.getClientRects().length > 0;
  }

  Object.assign(DpsApp.prototype, {
    initHeaderState() {
      this.targetMode = startTargetMode(null);
      this.metricChoice = { main: METRIC_IDS[0], extras: [] };
      this.metricSwitches = readMetricSwitches(() => undefined);
      this.partyStat = partyStatSetting(null);
      this.footerDisplays = readFooterDisplays(() => undefined);
      this.battleTimeUI = null;
      this.captureSuspended = false;
      if (this.sortDirection !== 'asc') this.sortDirection = 'desc';
      this.titleMemory = createTitleMemory();
      this.shownTitle = null;
      this.openMenu = null;
      this.headerParts = null;
      this.footerParts = null;
      this.targetWheel = createWheelStepper(WHEEL_STEP_MS);
      this.metricWheel = createWheelStepper(WHEEL_STEP_MS);
      this.flashTimer = null;
      this.updatesState = { enabled: false, busy: false, meter: null, plugins: [] };
    },

    // The header: its elements, buttons, title and the updates button. Runs once.
    setUpHeader() {
      if (this.headerParts || typeof document === 'undefined') return;
      const header = document.querySelector('.header');
      if (!header) return;
      const pick = (selector) => header.querySelector(selector);
      this.headerParts = {
        header,
        meter: document.querySelector('.meter'),
        logo: pick('.logo'),
        title: pick('.bossName'),
        updates: pick('.updatesBtn'),
        dock: pick('.dockBtn'),
        reset: pick('.resetBtn'),
        settings: pick('.settingsBtn'),
      };
      const bridge = currentBridge();
      this.captureSuspended = !!(bridge && typeof bridge.isCaptureSuspended === 'function' && bridge.isCaptureSuspended() === true);
      this.writeTitle(text('header.title', 'Solvey'));
      this.bindHeaderButtons();
      this.applyDockButton();
      this.setupUpdatesButton();
      if (window.i18n && typeof window.i18n.onChange === 'function') window.i18n.onChange(() => this.onHeaderLanguageChange());
      listenTo(window, 'resize', () => this.fitBossName());
    },

    // The footer, the three menus and the readings' elements. Runs once.
    setUpFooter() {
      if (this.footerParts || typeof document === 'undefined') return;
      const footer = document.querySelector('.footer');
      if (!footer) return;
      const pick = (selector) => footer.querySelector(selector);
      this.footerParts = {
        footer,
        menus: document.querySelector('.menus'),
        display: pick('.footerDisplay'),
        target: pick('.targetModeBtn'),
        metric: pick('.metricBtn'),
        sort: pick('.sortBtn'),
      };
      const parts = this.readingParts();
      const times = window.battleTime;
      if (times && parts.battleTime) {
        const root = document.documentElement;
        this.battleTimeUI = times.createBattleTimeUI({
          element: parts.battleTime,
          text,
          onState: (state) => root.classList.toggle('inCombat', times.isInCombat(state)),
        });
        this.battleTimeUI.setAnalysisTextProvider((state) => this.timerStatusText(state));
        this.battleTimeUI.setVisible(false);
      }
      if (parts.ttk) parts.ttk.title = text('battleTime.ttkTooltip', "Estimated length of the whole boss fight, from its remaining HP and the party's damage");

      this.footerDisplays = readFooterDisplays(settingText);
      this.partyStat = partyStatSetting(settingText('dpsMeter.partyStat'));
      const choice = readMetricChoice(headerPrefs.get('dpsMeter.displayMode'), headerPrefs.get('dpsMeter.extraMetrics'));
      this.metricChoice = { main: choice.main, extras: choice.extras };
      if (choice.migrated) this.saveMetricChoice();
      this.metricSwitches = readMetricSwitches((key) => headerPrefs.get(key));
      this.applyRowSwitchMarks();

      this.bindTargetMenu();
      this.bindMetricMenu();
      this.bindFooterMenu();
      this.bindMenuClosers();
      listenTo(this.footerParts.sort, 'click', () => this.flipSortDirection());
      this.drawSortButton();
      this.updateDisplayToggleLabel();
      this.setTargetSelection(startTargetMode(settingText('dpsMeter.defaultMeterMode')), {
        syncBackend: this.view === 'main',
        reason: 'start',
      });
      if (this.view === 'main' && this.footerDisplays.fpPin) callBridge('setFpPin', true);

      this.updatePing();
      setInterval(() => this.updatePing(), PING_FALLBACK_MS);
      this.updateOdyle();
      this.updateConnectionStatusUi();
    },

    // ---- the title ----

    isPlayerIdentified() {
      return textOf(this.userName).trim() !== '' && positive(this.localPlayerId);
    },

    getDefaultTargetLabel(mode) {
      return getDefaultTargetLabel(typeof mode === 'string' && mode ? mode : this.targetMode, this.isPlayerIdentified(), text);
    },

    withNpcLevel(code, name) {
      const i18n = window.i18n;
      const level = i18n && typeof i18n.getNpcLevel === 'function' ? i18n.getNpcLevel(code) : '';
      return withNpcLevel(textOf(name), level);
    },

    getTargetLabel(target) {
      const i18n = window.i18n || {};
      const ask = (name, ...args) => (typeof i18n[name] === 'function' ? i18n[name](...args) : '');
      return getTargetLabel(target, {
        identified: this.isPlayerIdentified(),
        dungeonLabel: (id) => ask('getDungeonLabel', id),
        npcName: (code) => ask('getNpcName', code, ''),
        npcLevel: (code) => ask('getNpcLevel', code),
        text,
      });
    },

    /**
     * Works the title out from the last snapshot read (or the one given) and writes it. In the
     * modes that follow one target the title of the fight on screen stays up between pulls; with
     * no rows on screen there is no such fight and it is forgotten.
     * @param {{snapshot?: object, hasRows?: boolean}} [options] hasRows defaults to whether rows
     *   are kept
     * @returns {string} the title
     */
    refreshBossLabel(options) {
      const o = isPlainObject(options) ? options : {};
      const snapshot = isPlainObject(o.snapshot) ? o.snapshot : isPlainObject(this.lastSnapshot) ? this.lastSnapshot : null;
      const mode = snapshot && typeof snapshot.targetMode === 'string' && snapshot.targetMode ? snapshot.targetMode : this.targetMode;
      const hasRows = typeof o.hasRows === 'boolean' ? o.hasRows : Array.isArray(this.keptRows) && this.keptRows.length > 0;
      const target = snapshot
        ? { targetId: snapshot.targetId, targetName: snapshot.targetName, targetMode: mode, dungeonId: snapshot.dungeonId, targetMobCode: snapshot.targetMobCode }
        : { targetMode: mode };
      const hasTarget = positive(target.targetId) || textOf(target.targetName).trim() !== '';
      if (!hasRows) this.titleMemory.forget();
      const title = trainTitle(
        this.titleMemory.next({ mode, hasRows, hasTarget, label: this.getTargetLabel(target) }),
        { mode, limitReached: !!snapshot && snapshot.trainLimitReached === true, limitMs: this.trainLimitMs() },
        text
      );
      this.writeTitle(title);
      return title;
    },

    // The bars' title is dropped (a refresh, a reset, a cleared fight).
    forgetBarsTitle() {
      this.titleMemory.forget();
    },

    trainLimitMs() {
      const times = window.battleTime;
      return times ? times.trainCapMs('trainTargets', settingText('dpsMeter.trainTimeLimitMs')) : 0;
    },

    /**
     * Writes the title when it changed, then fits it to its box.
     * @param {string} title
     */
    writeTitle(title) {
      const element = this.titleElement();
      if (!element) return;
      element.classList.toggle('isAllTargets', this.targetMode === 'allTargets');
      const value = textOf(title);
      if (value === this.shownTitle) return;
      this.shownTitle = value;
      element.textContent = value;
      this.fitBossName();
    },

    titleElement() {
      if (this.headerParts) return this.headerParts.title;
      return typeof document === 'undefined' ? null : document.querySelector('.header .bossName');
    },

    // Steps the title's size down by 0.5 px while it is wider than its box.
    fitBossName() {
      const element = this.titleElement();
      if (!element) return;
      element.style.fontSize = '';
      if (element.clientWidth <= 0) return;
      const styleSize = parseFloat(getComputedStyle(element).fontSize) || 15;
      const size = fitTitleSize(styleSize, (px) => {
        element.style.fontSize = px + 'px';
        return element.scrollWidth <= element.clientWidth;
      });
      element.style.fontSize = size === styleSize ? '' : size + 'px';
    },

    onHeaderLanguageChange() {
      // The title again from the last mode, unless a fight's title is kept; before any snapshot
      // it is the window's own.
      if (this.titleMemory.remembered() === null) {
        const lastMode = (isPlainObject(this.lastSnapshot) && this.lastSnapshot.targetMode) || this.lastTargetMode;
        if (lastMode) this.refreshBossLabel();
        else this.writeTitle(text('header.title', 'Solvey'));
      }
      this.updateTargetModeButton();
      this.updateDisplayToggleLabel();
      this.renderUpdatesButton();
      if (this.footerParts && this.footerParts.display) this.footerParts.display.title = text('footerMenu.tip', 'Choose what the footer shows');
      const parts = this.readingParts();
      if (parts.ttk) parts.ttk.title = text('battleTime.ttkTooltip', "Estimated length of the whole boss fight, from its remaining HP and the party's damage");
      this.drawOpenMenu();
      if (this.battleTimeUI) this.battleTimeUI.refresh();
      this.updateConnectionStatusUi();
      this.redrawJitter();
      this.renderFpTimer();
      this.redrawBossHpBar();
    },

    // ---- header buttons ----

    bindHeaderButtons() {
      const parts = this.headerParts;
      if (!parts) return;
      listenTo(parts.logo, 'click', () => this.captureMeterScreenshot());
      listenTo(parts.reset, 'click', () => {
        if (typeof this.refreshDamageData === 'function') this.refreshDamageData({ reason: 'resetButton' });
      });
      listenTo(parts.settings, 'click', () => callBridge('openSettingsWindow'));
      listenTo(parts.dock, 'click', () => callBridge('dockToggle'));
      listenTo(parts.updates, 'click', () => this.offerUpdates());
    },

    // The meter's rectangle to the clipboard. The flash follows the core's answer, so it is
    // never in the picture and a failed capture shows none.
    captureMeterScreenshot() {
      const meter = this.headerParts && this.headerParts.meter;
      if (!meter) return;
      const box = meter.getBoundingClientRect();
      const scale = Number(window.devicePixelRatio) || 1;
      callBridge('captureScreenshot', { x: box.left, y: box.top, width: box.width, height: box.height, scale }).then((reply) => {
        if (isPlainObject(reply) && reply.clipboard === true) this.flashMeter();
      });
    },

    flashMeter() {
      const meter = this.headerParts && this.headerParts.meter;
      if (!meter) return;
      meter.classList.remove('screenshotFlash');
      // Read the layout so that a second flash in a row starts its animation again.
      void meter.offsetWidth;
      meter.classList.add('screenshotFlash');
      clearTimeout(this.flashTimer);
      this.flashTimer = setTimeout(() => meter.classList.remove('screenshotFlash'), SCREENSHOT_FLASH_MS);
    },

    // The dock button shows while dpsMeter.showDockBtn is "true".
    applyDockButton() {
      const dock = this.headerParts && this.headerParts.dock;
      if (!dock) return;
      const hidden = settingText('dpsMeter.showDockBtn') !== 'true';
      if (dock.hidden === hidden) return;
      dock.hidden = hidden;
      this.headerButtonsChanged();
    },

    headerButtonsChanged() {
      if (typeof this.requestLockRects === 'function') this.requestLockRects();
    },

    // The updates button, in the meter window of a build with the updater.
    setupUpdatesButton() {
      const state = this.updatesState;
      if (this.view !== 'main' || state.enabled || state.settingUp) return;
      state.settingUp = true;
      Promise.resolve(window.kyBuildReady)
        .then((build) => {
          if (isPlainObject(build) && build.updater === false) return;
          state.enabled = true;
          this.renderUpdatesButton();
          callBridge('pluginPendingUpdates').then((list) => this.applyPluginUpdates(list));
          const checker = window.ReleaseChecker;
          if (checker && typeof checker.start === 'function') {
            checker.start((latest) => {
              state.meter = typeof latest === 'string' && latest !== '' ? latest : null;
              this.renderUpdatesButton();
            });
          }
        })
        .catch(() => {});
    },

    // A list of plugin updates ({name, to}); anything else counts as none.
    applyPluginUpdates(list) {
      this.updatesState.plugins = (Array.isArray(list) ? list : [])
        .filter(isPlainObject)
        .map((entry) => ({ name: textOf(entry.name), to: textOf(entry.to) }))
        .filter((entry) => entry.name !== '');
      this.renderUpdatesButton();
    },

    renderUpdatesButton() {
      const button = this.headerParts && this.headerParts.updates;
      const state = this.updatesState;
      if (!button) return;
      const lines = [];
      if (state.meter) lines.push(text('header.updates.meter', 'Solvey {version} is available', { version: state.meter }));
      if (state.plugins.length > 0) {
        const list = state.plugins.map((entry) => (entry.to ? entry.name + ' ' + entry.to : entry.name)).join(', ');
        lines.push(text('header.updates.plugins', 'Plugin updates: {list}', { list }));
      }
      const hidden = !state.enabled || lines.length === 0;
      if (hidden) {
        button.removeAttribute('title');
        button.removeAttribute('aria-label');
      } else {
        button.title = lines.join('\n');
        button.setAttribute('aria-label', lines.join('\n'));
      }
      if (button.hidden !== hidden) {
        button.hidden = hidden;
        this.headerButtonsChanged();
      }
    },

    // One click at a time: the meter's own update first (a declined offer keeps the button),
    // then the plugins' updates.
    async offerUpdates() {
      const state = this.updatesState;
      if (state.busy) return;
      state.busy = true;
      try {
        const checker = window.ReleaseChecker;
        if (state.meter && checker && typeof checker.offer === 'function') {
          if ((await checker.offer()) === true) state.meter = null;
        }
        const bridge = currentBridge();
        if (state.plugins.length > 0 && bridge && typeof bridge.offerPluginUpdates === 'function') {
          await bridge.offerPluginUpdates();
          state.plugins = [];
        }
      } catch (error) {
        console.error('[Kyrdane] Update offer failed:', error);
      } finally {
        state.busy = false;
        this.renderUpdatesButton();
      }
    },

    // ---- the three menus ----

    bindMenuClosers() {
      // The menus sit above the footer: closing one moves the footer up. A press on the footer
      // therefore closes the menu only as its click begins, so that the click still lands on
      // what was pressed; one released elsewhere closes it right after.
      let closeAtClick = false;
      listenTo(document, 'pointerdown', (event) => {
        closeAtClick = false;
        if (this.openMenu === null) return;
        const target = event.target;
        const inside = (element) => !!element && typeof element.contains === 'function' && element.contains(target);
        if (inside(this.footerParts.menus) || inside(this.menuOpener(this.openMenu))) return;
        if (inside(this.footerParts.footer)) closeAtClick = true;
        else this.closeMenus();
      }, true);
      listenTo(document, 'click', () => {
        if (!closeAtClick) return;
        closeAtClick = false;
        this.closeMenus();
      }, true);
      listenTo(document, 'pointerup', () => {
        if (!closeAtClick) return;
        setTimeout(() => {
          if (!closeAtClick) return;
          closeAtClick = false;
          this.closeMenus();
        }, 0);
      }, true);
      listenTo(document, 'keydown', (event) => {
        if (event.key !== 'Escape' || this.openMenu === null) return;
        const opener = this.menuOpener(this.openMenu);
        const hadFocus = this.footerParts.menus && this.footerParts.menus.contains(document.activeElement);
        event.preventDefault();
        this.closeMenus();
        if (hadFocus && opener) opener.focus();
      });
      listenTo(window, 'blur', () => this.closeMenus());
    },

    menuOpener(name) {
      const parts = this.footerParts;
      if (!parts) return null;
      return { target: parts.target, metric: parts.metric, footer: parts.display }[name] || null;
    },

    setMenuOpen(name, open) {
      if (!MENU_NAMES.includes(name) || !this.footerParts) return;
      const before = this.openMenu;
      const after = open ? name : before === name ? null : before;
      if (after === before) return;
      this.openMenu = after;
      for (const other of MENU_NAMES) {
        const opener = this.menuOpener(other);
        if (opener) opener.setAttribute('aria-expanded', String(other === after));
      }
      this.drawOpenMenu();
      this.menusChanged();
    },

    setTargetMenuOpen(open) {
      this.setMenuOpen('target', open === true);
    },

    setMetricMenuOpen(open) {
      this.setMenuOpen('metric', open === true);
    },

    setFooterMenuOpen(open) {
      this.setMenuOpen('footer', open === true);
    },

    closeMenus() {
      if (this.openMenu !== null) this.setMenuOpen(this.openMenu, false);
    },

    // The window fits its content again at the next frame, and a lock that keeps the buttons
    // clickable takes the menus' new rectangles.
    menusChanged() {
      requestAnimationFrame(() => {
        if (typeof this.requestSizeCheck === 'function') this.requestSizeCheck();
      });
      if (typeof this.requestLockRects === 'function') this.requestLockRects();
    },

    drawOpenMenu() {
      const host = this.footerParts && this.footerParts.menus;
      if (!host) return;
      if (this.openMenu === null) host.replaceChildren();
      else if (this.openMenu === 'target') this.renderTargetMenu();
      else if (this.openMenu === 'metric') this.renderMetricMenu();
      else this.renderFooterMenu();
    },

    // Puts a freshly drawn menu in place, keeping the keyboard focus on the same item.
    placeMenu(menu) {
      const host = this.footerParts && this.footerParts.menus;
      if (!host) return;
      const focused = document.activeElement;
      const key = focused && host.contains(focused) && focused.dataset ? focused.dataset.menuKey : undefined;
      menu.setAttribute('data-no-drag', '');
      host.replaceChildren(menu);
      if (key === undefined) return;
      const again = Array.from(menu.querySelectorAll('[data-menu-key]')).find((item) => item.dataset.menuKey === key);
      if (again) again.focus();
    },

    // ---- target mode ----

    /**
     * Sets the target mode; sent to the core from the meter and settings windows only.
     * @param {string} mode one of the target modes (anything else is lastHitByMe)
     * @param {{persist?: boolean, syncBackend?: boolean, reason?: string}} [options] persist
     *   stores it as dpsMeter.defaultMeterMode; syncBackend false keeps it from the core (a
     *   change that came from another window); reason "start" sends even an unchanged mode
     */
    setTargetSelection(mode, options) {
      const o = isPlainObject(options) ? options : {};
      const next = normalizeTargetMode(mode);
      const before = this.targetMode;
      const changed = next !== before;
      if (!changed && o.reason !== 'start') {
        this.updateTargetModeButton();
        return;
      }
      this.targetMode = next;
      if (o.persist === true) callBridge('setSetting', 'dpsMeter.defaultMeterMode', next);
      if (o.syncBackend !== false && (this.view === 'main' || this.view === 'settings')) callBridge('setTargetSelection', next);
      // The core clears the training dummies itself; the meter starts the timed fight at 0:00.
      if (changed && o.reason !== 'start' && next === 'trainTargets' && this.trainLimitMs() > 0 && typeof this.resetAll === 'function') {
        this.resetAll({ callBackend: false });
      }
      this.updateTargetModeButton();
      if (this.openMenu === 'target') this.renderTargetMenu();
      const title = this.titleElement();
      if (title) title.classList.toggle('isAllTargets', next === 'allTargets');
      this.updateConnectionStatusUi();
      // At start the page runs its first update step itself, once everything is set up.
      if (o.reason !== 'start' && typeof this.fetchDps === 'function') this.fetchDps();
    },

    updateTargetModeButton() {
      const button = this.footerParts && this.footerParts.target;
      if (!button) return;
      const row = TARGET_MODES.find((entry) => entry.mode === this.targetMode) || TARGET_MODES[0];
      if (button.textContent !== row.label) button.textContent = row.label;
      button.dataset.mode = row.mode;
      button.setAttribute('aria-label', row.aria);
    },

    bindTargetMenu() {
      const button = this.footerParts && this.footerParts.target;
      if (!button) return;
      button.setAttribute('aria-haspopup', 'menu');
      button.setAttribute('aria-expanded', 'false');
      listenTo(button, 'click', () => this.setTargetMenuOpen(this.openMenu !== 'target'));
      listenTo(button, 'contextmenu', (event) => {
        event.preventDefault();
        this.setTargetSelection(stepTargetMode(this.targetMode, 1), { reason: 'rightClick' });
      });
      listenTo(button, 'wheel', (event) => {
        event.preventDefault();
        const step = this.targetWheel.step(wheelTime(event), event.deltaY);
        if (step !== 0) this.setTargetSelection(stepTargetMode(this.targetMode, step), { reason: 'wheel' });
      }, { passive: false });
    },

    renderTargetMenu() {
      if (this.openMenu !== 'target' || !this.footerParts) return;
      const menu = newElement('div', 'meterMenu targetMenu');
      menu.setAttribute('role', 'menu');
      for (const row of TARGET_MODES) {
        const item = menuButton('menuItem menuRadio', row.mode);
        item.setAttribute('role', 'menuitemradio');
        item.setAttribute('aria-checked', String(row.mode === this.targetMode));
        item.append(newElement('span', 'menuLabel', row.label), newElement('span', 'menuDescription', text(row.key, row.description)));
        listenTo(item, 'click', () => this.setTargetSelection(row.mode, { reason: 'menu' }));
        menu.appendChild(item);
      }
      this.placeMenu(menu);
    },

    // ---- metrics ----

    saveMetricChoice() {
      const stored = storeMetricChoice(this.metricChoice);
      headerPrefs.set('dpsMeter.displayMode', stored.displayMode);
      headerPrefs.set('dpsMeter.extraMetrics', stored.extraMetrics);
    },

    /**
     * Makes a metric the main one (the old main one is not kept as an extra).
     * @param {string} mode a metric id
     * @param {{persist?: boolean}} [options] persist false keeps it out of local storage
     */
    setDisplayMode(mode, options) {
      if (!METRIC_IDS.includes(mode)) return;
      this.metricChoice = { main: mode, extras: ordered(this.metricChoice.extras, mode) };
      this.afterMetricChange(!(isPlainObject(options) && options.persist === false));
    },

    afterMetricChange(persist) {
      if (persist !== false) this.saveMetricChoice();
      this.updateDisplayToggleLabel();
      if (this.openMenu === 'metric') this.renderMetricMenu();
      this.redrawRows();
    },

    redrawRows() {
      if (typeof this.renderCurrentRows === 'function') this.renderCurrentRows();
    },

    updateDisplayToggleLabel() {
      const button = this.footerParts && this.footerParts.metric;
      if (!button) return;
      const metric = METRICS.find((row) => row.id === this.metricChoice.main) || METRICS[0];
      const label = metricButtonText(this.metricChoice, text);
      if (button.textContent !== label) button.textContent = label;
      button.dataset.metric = metric.id;
      button.title = text('header.display.menuTip', 'Pick what the rows show. Wheel or right-click: next metric');
      button.setAttribute('aria-label', text(metric.aria[0], metric.aria[1]));
    },

    bindMetricMenu() {
      const button = this.footerParts && this.footerParts.metric;
      if (!button) return;
      button.setAttribute('aria-haspopup', 'menu');
      button.setAttribute('aria-expanded', 'false');
      listenTo(button, 'click', () => this.setMetricMenuOpen(this.openMenu !== 'metric'));
      listenTo(button, 'contextmenu', (event) => {
        event.preventDefault();
        this.metricChoice = stepMainMetric(this.metricChoice, 1);
        this.afterMetricChange();
      });
      listenTo(button, 'wheel', (event) => {
        event.preventDefault();
        const step = this.metricWheel.step(wheelTime(event), event.deltaY);
        if (step === 0) return;
        this.metricChoice = stepMainMetric(this.metricChoice, step);
        this.afterMetricChange();
      }, { passive: false });
    },

    renderMetricMenu() {
      if (this.openMenu !== 'metric' || !this.footerParts) return;
      const choice = this.metricChoice;
      const menu = newElement('div', 'meterMenu metricMenu');
      menu.setAttribute('role', 'menu');
      const head = newElement('div', 'metricHead');
      head.append(
        newElement('span', 'metricHeadSort', text('header.display.sortCol', 'Sort')),
        newElement('span', 'metricHeadName', ''),
        newElement('span', 'metricHeadShow', text('header.display.showCol', 'Show'))
      );
      menu.appendChild(head);
      for (const metric of METRICS) {
        const name = text(metric.name[0], metric.name[1]);
        const main = metric.id === choice.main;
        const row = newElement('div', 'metricRow' + (main ? ' isMain' : ''));
        row.dataset.metric = metric.id;
        const sort = menuButton('metricSort', 'sort:' + metric.id);
        sort.setAttribute('role', 'menuitemradio');
        sort.setAttribute('aria-checked', String(main));
        sort.title = text('header.display.sortBy', 'Sort by this');
        sort.setAttribute('aria-label', sort.title + ': ' + name);
        listenTo(sort, 'click', () => {
          this.metricChoice = sortByMetric(this.metricChoice, metric.id);
          this.afterMetricChange();
        });
        const shown = menuButton('metricName menuTick', 'show:' + metric.id, name);
        shown.setAttribute('role', 'menuitemcheckbox');
        shown.setAttribute('aria-checked', String(main || choice.extras.includes(metric.id)));
        if (main) shown.setAttribute('aria-disabled', 'true');
        listenTo(shown, 'click', () => {
          this.metricChoice = toggleExtraMetric(this.metricChoice, metric.id);
          this.afterMetricChange();
        });
        row.append(sort, shown);
        menu.appendChild(row);
      }
      menu.appendChild(newElement('div', 'menuSeparator'));
      const switches = this.metricSwitches;
      const ticks = partyStatTicks(this.partyStat);
      const item = (key, label, tip, checked, action) => {
        const button = menuButton('menuItem menuTick', key, label);
        button.setAttribute('role', 'menuitemcheckbox');
        button.setAttribute('aria-checked', String(checked));
        if (tip) button.title = tip;
        listenTo(button, 'click', action);
        menu.appendChild(button);
      };
      item('bossStagger', text('header.display.names.bossStagger', 'Boss stagger %'),
        text('header.display.tips.bossStagger', "How far the boss's stagger gauge is worn down, on its HP bar"),
        switches.showBossStagger, () => this.flipMetricSwitch('showBossStagger'));
      item('rank', text('header.display.names.rank', 'Rank numbers'),
        text('header.display.tips.rank', "Each row's place in the current sort, before the class icon"),
        switches.showRank, () => this.flipMetricSwitch('showRank'));
      item('combatPower', text('settings.partyStat.options.combatPower', 'Combat power'), '', ticks.combatPower, () => this.flipPartyStat('combatPower'));
      item('gearScore', text('settings.partyStat.options.gearScore', 'Gear score'), '', ticks.gearScore, () => this.flipPartyStat('gearScore'));
      item('deaths', text('header.display.names.deaths', 'Death count'), '', switches.showDeaths, () => this.flipMetricSwitch('showDeaths'));
      const build = window.kyBuild;
      if (isPlainObject(build) && build.parse === true) {
        item('parse', text('header.display.names.parse', 'DPS percentile'),
          text('header.display.tips.parse', "Ranks each player's DPS from 0 to 100 among the logs of the meter's ranking service for this boss and class"),
          switches.showParse, () => this.flipMetricSwitch('showParse'));
        if (switches.showParse) {
          const mode = headerPrefs.get('dpsMeter.parseMode') === 'overall' ? 'overall' : 'cp';
          const choices = [
            ['cp', text('header.display.parseByCp', 'By CP'), text('header.display.tips.parseByCp', 'Against logs of players with about the same combat power')],
            ['overall', text('header.display.parseOverall', 'Overall'), text('header.display.tips.parseOverall', 'Against every log on this boss with this class')],
          ];
          const group = newElement('div', 'parseModes');
          for (const [id, label, tip] of choices) {
            const button = menuButton('menuItem menuRadio parseMode', 'parseMode:' + id, label);
            button.setAttribute('role', 'menuitemradio');
            button.setAttribute('aria-checked', String(mode === id));
            button.title = tip;
            listenTo(button, 'click', () => this.setParseMode(id));
            group.appendChild(button);
          }
          menu.appendChild(group);
        }
      }
      item('statColours', text('header.display.names.statColours', 'Stat colours'),
        text('header.display.tips.statColours', 'Each stat in its own colour on the rows, the menu and the button'),
        switches.statColours, () => this.flipMetricSwitch('statColours'));
      this.placeMenu(menu);
    },

    flipMetricSwitch(id) {
      const row = METRIC_SWITCHES.find((entry) => entry.id === id);
      if (!row) return;
      const value = !this.metricSwitches[id];
      this.metricSwitches = Object.assign({}, this.metricSwitches, { [id]: value });
      headerPrefs.set(row.key, value ? 'true' : 'false');
      this.applyRowSwitchMarks();
      if (id === 'showBossStagger') this.redrawBossHpBar();
      this.renderMetricMenu();
      this.redrawRows();
    },

    flipPartyStat(which) {
      this.partyStat = flipPartyStat(this.partyStat, which);
      callBridge('setSetting', 'dpsMeter.partyStat', this.partyStat);
      this.renderMetricMenu();
      this.redrawRows();
    },

    setParseMode(mode) {
      headerPrefs.set('dpsMeter.parseMode', mode === 'overall' ? 'overall' : 'cp');
      this.renderMetricMenu();
      this.redrawRows();
    },

    // The page marks that hide or show parts of every row at once, and the stat colours.
    applyRowSwitchMarks() {
      if (typeof document === 'undefined') return;
      const root = document.documentElement;
      root.classList.toggle('noRankNumbers', !this.metricSwitches.showRank);
      root.classList.toggle('showDeathCount', this.metricSwitches.showDeaths);
      root.classList.toggle('noStatColours', !this.metricSwitches.statColours);
    },

    // ---- footer menu ----

    bindFooterMenu() {
      const display = this.footerParts && this.footerParts.display;
      if (!display) return;
      display.title = text('footerMenu.tip', 'Choose what the footer shows');
      display.setAttribute('aria-haspopup', 'menu');
      display.setAttribute('aria-expanded', 'false');
      listenTo(display, 'click', () => this.setFooterMenuOpen(this.openMenu !== 'footer'));
      listenTo(display, 'keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        this.setFooterMenuOpen(this.openMenu !== 'footer');
      });
    },

    renderFooterMenu() {
      if (this.openMenu !== 'footer' || !this.footerParts) return;
      const menu = newElement('div', 'meterMenu footerMenu');
      menu.setAttribute('role', 'menu');
      for (const row of FOOTER_DISPLAYS) {
        const item = menuButton('menuItem menuTick', row.id, text(row.key, row.text));
        item.setAttribute('role', 'menuitemcheckbox');
        item.setAttribute('aria-checked', String(this.footerDisplays[row.id] === true));
        listenTo(item, 'click', () => this.toggleFooterDisplay(row.id));
        menu.appendChild(item);
      }
      this.placeMenu(menu);
    },

    toggleFooterDisplay(id) {
      const row = FOOTER_DISPLAYS.find((entry) => entry.id === id);
      if (!row) return;
      const value = !this.footerDisplays[id];
      this.footerDisplays = Object.assign({}, this.footerDisplays, { [id]: value });
      callBridge('setSetting', row.setting, value ? 'true' : 'false');
      this.applyFooterDisplay(id, { sendPin: true });
      this.renderFooterMenu();
    },

    // What turning one footer display over redraws.
    applyFooterDisplay(id, options) {
      const sendPin = isPlainObject(options) && options.sendPin === true;
      if (id === 'ttk') this.redrawTtk();
      else if (id === 'odyle') this.updateOdyle();
      else if (id === 'fpTimer' || id === 'fpDetailed') this.renderFpTimer();
      else if (id === 'fpPin') {
        if (sendPin) callBridge('setFpPin', this.footerDisplays.fpPin);
        this.renderFpTimer();
      } else if (id === 'ping') this.updatePing();
      else if (id === 'partyTotal') this.redrawRows();
    },

    /**
     * A setting of this section changed in another window: applied without being written back.
     * @param {string} key
     * @param {string} value
     * @returns {boolean} whether the key was this section's
     */
    applyHeaderSetting(key, value) {
      const display = FOOTER_DISPLAYS.find((row) => row.setting === key);
      if (display) {
        this.footerDisplays = Object.assign({}, this.footerDisplays, { [display.id]: display.on ? value !== 'false' : value === 'true' });
        this.applyFooterDisplay(display.id);
        this.renderFooterMenu();
        return true;
      }
      if (key === 'dpsMeter.partyStat') {
        this.partyStat = partyStatSetting(value);
        this.renderMetricMenu();
        this.redrawRows();
        return true;
      }
      if (key === 'dpsMeter.defaultMeterMode') {
        this.setTargetSelection(startTargetMode(value), { syncBackend: false, reason: 'setting' });
        return true;
      }
      if (key === 'dpsMeter.showDockBtn') {
        this.applyDockButton();
        return true;
      }
      if (key === 'dpsMeter.trainTimeLimitMs') {
        this.refreshBossLabel();
        return true;
      }
      return false;
    },

    // ---- sort direction ----

    flipSortDirection() {
      this.sortDirection = this.sortDirection === 'asc' ? 'desc' : 'asc';
      this.drawSortButton();
      this.redrawRows();
    },

    drawSortButton() {
      const button = this.footerParts && this.footerParts.sort;
      if (!button) return;
      const ascending = this.sortDirection === 'asc';
      if (button.classList.contains('isAsc') === ascending) return;
      button.classList.toggle('isAsc', ascending);
      swapIcon(button, ascending ? 'arrow-up-wide-narrow' : 'arrow-down-wide-narrow');
    },

    /**
     * What stays clickable while the meter is locked with its buttons kept: the visible header
     * and footer buttons, the footer's display area and the open menu.
     * @returns {Element[]}
     */
    lockRectElements() {
      if (typeof document === 'undefined') return [];
      const selectors = ['.header .headerBtn', '.footer .footerBtn', '.footer .footerDisplay', '.menus .meterMenu'];
      return selectors.flatMap((selector) => Array.from(document.querySelectorAll(selector))).filter(shownOnPage);
    },
  });

  // ---- battle timer, boss HP band and footer readings ----

  const PING_FALLBACK_MS = 30000;
  const FP_REDRAW_MS = 250;

  function odyleOfPlayer(live, name, server) {
    const player = textOf(name).trim();
    if (live.name !== '' && player !== '' && live.name.toLowerCase() !== player.toLowerCase()) return false;
    return !(live.server > 0 && positive(server) && live.server !== Math.trunc(server));
  }

  Object.assign(DpsApp.prototype, {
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

    // Writes an element's text or title only when it changed: each write lays the window out.
    writeReading(element, what, value) {
      if (!element) return;
      let kept = this.readingTexts.get(element);
      if (!kept) {
        kept = {};
        this.readingTexts.set(element, kept);
      }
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
      const facts = { suspended: this.captureSuspended === true, gameRunning: this.gameRunning === true, detectingPort: this.detectingPort === true };
      return times.statusText(shown, facts, text);
    },

    /**
     * The battle timer's state as the update step reads it.
     * @returns {string} "", "fighting", "grace", "ended" or "idle"
     */
    battleTimerState() {
      const state = this.battleTimeUI ? this.battleTimeUI.getState() : '';
      return typeof state === 'string' ? state.replace(/^state-/, '') : '';
    },

    // The connection status that holds the timer line, written only when it changes.
    updateConnectionStatusUi() {
      if (!this.battleTimeUI) return;
      const snapshot = isPlainObject(this.lastSnapshot) ? this.lastSnapshot : null;
      const targetId = snapshot && finite(snapshot.targetId) ? snapshot.targetId : finite(this.lastTargetId) ? this.lastTargetId : 0;
      const status = connectionStatus(
        {
          gameRunning: this.gameRunning === true,
          detectingPort: this.detectingPort === true,
          targetMode: this.targetMode,
          hasTarget: targetId > 0,
          suspended: this.captureSuspended === true,
        },
        text
      );
      this.battleTimeUI.setStatus(status);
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
        { showStagger: this.metricSwitches.showBossStagger === true, lastPct: this.lastHpPct, format, text }
      );
      if (!band) {
        this.lastHpPct = null;
        this.writeReading(parts.band, 'hidden', true);
        return;
      }
      this.lastHpPct = band.pct;
      this.writeReading(parts.band, 'hidden', false);
      this.writeReading(parts.band, 'data-look', band.look);
      if (parts.fill) {
        parts.fill.classList.toggle('noGlide', !band.glide);
        parts.fill.style.width = band.width;
      }
      if (parts.pct) {
        parts.pct.style.left = band.width;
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
      if (!this.battleTimeUI) return;
      if (!ttkApplies({ on: this.footerDisplays.ttk, isBoss, maxHp, battleTimeMs })) {
        this.battleTimeUI.setTtk(null);
        return;
      }
      const remaining = remainingHp(maxHp, totalDamage, currentHp);
      const estimate = this.ttkEstimator ? this.ttkEstimator.update(targetId, battleTimeMs, remaining, maxHp) : null;
      this.battleTimeUI.setTtk(estimate);
    },

    redrawTtk() {
      if (!this.battleTimeUI) return;
      if (!this.footerDisplays.ttk || !this.lastTtkArgs) this.battleTimeUI.setTtk(null);
      else this.updateTtk(...this.lastTtkArgs);
    },

    // A full reset starts the estimate over.
    resetTtk() {
      if (this.ttkEstimator) this.ttkEstimator.reset();
      this.lastTtkArgs = null;
      if (this.battleTimeUI) this.battleTimeUI.setTtk(null);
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
      const reading = this.footerDisplays.ping ? pingReading(this.pingMs, undefined) : null;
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
        const next = rememberOdyle(headerPrefs.get('dpsMeter.odyleLast'), live);
        if (next !== null) headerPrefs.set('dpsMeter.odyleLast', next);
      }
      const element = this.readingParts().odyle;
      if (!element) return;
      // A reading of another character stays that character's.
      const live = this.odyleLive && odyleOfPlayer(this.odyleLive, this.userName, this.serverId) ? this.odyleLive : null;
      const shown = this.footerDisplays.odyle ? odyleShown(live, headerPrefs.get('dpsMeter.odyleLast'), textOf(this.userName).trim(), this.serverId) : null;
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
        const next = rememberFpMax(headerPrefs.get('dpsMeter.fpMaxLast'), reading.name || textOf(this.userName), reading.max);
        if (next !== null) headerPrefs.set('dpsMeter.fpMaxLast', next);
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
      if (times && reading && this.fpSmoother && this.footerDisplays.fpTimer && !this.footerDisplays.fpPin) {
        const max = reading.max > 0 ? reading.max : fpMaxFor(headerPrefs.get('dpsMeter.fpMaxLast'), reading.name || textOf(this.userName));
        // The core stamps its readings in Unix ms: the one place the wall clock is compared.
        shown = this.fpSmoother.next(times.fpTime(reading, max, Date.now()), performance.now());
      } else if (this.fpSmoother) {
        this.fpSmoother.reset();
      }
      this.writeReading(parts.fpTimer, 'hidden', shown === null);
      if (!shown) return;
      this.writeReading(parts.fpArrow, 'text', shown.draining ? '\u2193' : '\u2191');
      this.writeReading(parts.fpTime, 'text', times.fpTimeText(shown.ms));
      const detail = this.footerDisplays.fpDetailed ? times.fpDetail(shown, reading.ratePerS) : null;
      this.writeReading(parts.fpTimer, 'title', fpTimerTitle(shown, detail, text));
      parts.fpTimer.classList.toggle('isDraining', shown.draining === true);
    },
  });

  // ---- hover card and row actions ----

  Object.assign(DpsApp.prototype, {
    initHoverState() {},
  });

  // ---- window behaviour, identity, lock, appearance and page start ----

  Object.assign(DpsApp.prototype, {
    initBehaviourState() {},
    start() {},
  });

  const app = new DpsApp();
  window._dpsApp = app;
})();
