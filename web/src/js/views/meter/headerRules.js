// The meter header's rules as values in, values out: the target modes the header's button steps
// through, the title and what names it, and the metrics of the row list's columns and buttons.
// Texts come through a `text(key, english, vars)` function (the localisation); without one the
// English texts are used.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { finite, positive, isPlainObject, textOf, textWith } = ky.lib;
  const meterRules = (ky.meterRules = ky.meterRules || {});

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
    const say = textWith(text);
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
    const say = textWith(c.text);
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
    const say = textWith(text);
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
    const say = textWith(text);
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

  Object.assign(meterRules, {
    TARGET_MODES,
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
    METRICS,
    METRIC_IDS,
    ordered,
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
  });
})();
