// The meter's row list rules without the document: the number forms, the metrics and settings
// as the list reads them, the rows displayed (order, ranks, the player limit and the pinned row),
// bars and shares, the percentile badge and the supporters' burst. Every function takes values
// and returns values. The rows read from a snapshot and the update step's state are
// rowSnapshot.js; the drawing is rowListView.js.
(function () {
  'use strict';

  // ---------------------------------------------------------------------------------------------
  // Small readers. Outside values are read leniently: anything of the wrong type is "missing".

  const lib = window.ky.lib;
  const { finite, numberOr, textOr, own, textFrom } = lib;
  const isObject = lib.isPlainObject;
  const BLOCKED_KEYS = lib.UNSAFE_KEYS;

  function intOr(value, fallback) {
    return finite(value) ? Math.trunc(value) + 0 : fallback;
  }

  // English texts for when the page's localisation is not handed in.
  const ENGLISH = Object.freeze({
    'meter.others': 'Others',
    'meter.identifyingPlayer': '#{id}',
    'meter.dpsSuffix': '/s',
    'meter.deaths': 'Died {count} times in this fight',
    'meter.kyrdaneUser': 'Uses Kyrdane',
    'meter.parse': 'Percentile {pct}: ahead of {pct}% of {n} logs on this boss with this class',
    'meter.parseNone': 'Not ranked: under 5% of the damage, or too few logs for this boss and class',
    'meter.parseScale': '50 is typical',
    'meter.parseFew': 'Few logs yet ({n})',
    'meter.parseCpUnknown': 'CP unknown: compared with all players',
    'meter.parseFigures': 'Best DPS at {cp} CP: typical {p50}/s, top 25% {p75}/s, top 10% {p90}/s',
    'meter.parseVerdict.top': 'Exceptional',
    'meter.parseVerdict.great': 'Great',
    'meter.parseVerdict.onTrack': 'On track',
    'meter.parseVerdict.low': 'Room to grow',
  });

  /** A text by key through the page's localisation when given (its format()), else English. */
  function say(texts, key, vars) {
    return textFrom(texts, key, own(ENGLISH, key) || '', vars);
  }

  // ---------------------------------------------------------------------------------------------
  // Number forms. The meter's figures group as en-US does; the formatters are made once.

  const GROUP_WHOLE = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
  const GROUP_UP_TO_3 = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 });
  const localGroupers = new Map();

  function groupInLocale(value, locale) {
    const key = typeof locale === 'string' && locale !== '' ? locale : '';
    let grouper = localGroupers.get(key);
    if (!grouper) {
      try {
        grouper = new Intl.NumberFormat(key || undefined, { maximumFractionDigits: 0 });
      } catch (_) {
        grouper = GROUP_WHOLE;
      }
      localGroupers.set(key, grouper);
    }
    return grouper.format(value);
  }

  // A whole number grouped as en-US groups it. The rows write a dozen figures each, ten times a
  // second, and the engine's number formatter costs several times this; numbers past the safe
  // range go to the formatter.
  function groupWhole(value) {
    if (!Number.isSafeInteger(value)) return GROUP_WHOLE.format(value);
    const digits = String(value < 0 ? -value : value);
    let text = digits.slice(0, digits.length % 3 || 3);
    for (let at = text.length; at < digits.length; at += 3) text += ',' + digits.slice(at, at + 3);
    return value < 0 ? '-' + text : text;
  }

  // Math.round rounds halves up (toward +∞), as the figures want.
  function roundHalfUp(value) {
    return Math.round(value) + 0;
  }

  /**
   * Damage or healing per second in thousands.
   * @param {number} value
   * @param {{round?: boolean}} [options] round: "Round DPS" (on unless the setting is "false")
   * @returns {string} "1,012k", "499", "1,012,326" unrounded, "-" for a value that is no number
   */
  function formatDpsThousands(value, options) {
    if (!finite(value)) return '-';
    const round = !options || options.round !== false;
    if (round) {
      const k = roundHalfUp(value / 1000);
      if (k > 0) return groupWhole(k) + 'k';
    }
    return groupWhole(roundHalfUp(value));
  }

  const UNITS = [
    [1e12, 't'],
    [1e9, 'b'],
    [1e6, 'm'],
    [1e3, 'k'],
  ];

  /**
   * A total in t, b, m or k.
   * @param {number} value
   * @param {{fixed?: boolean}} [options] fixed keeps two decimals ("3.00m"), else they are trimmed
   * @returns {string} "1.2m", "3m", "1.20m" fixed, "999.5" below a thousand, "-" for no number
   */
  function formatAbbreviatedNumber(value, options) {
    if (!finite(value)) return '-';
    const fixed = !!(options && options.fixed);
    for (const [unit, letter] of UNITS) {
      if (Math.abs(value) < unit) continue;
      let text = (value / unit).toFixed(2);
      if (!fixed) text = text.replace(/0+$/, '').replace(/\.$/, '');
      return text + letter;
    }
    return GROUP_UP_TO_3.format(value);
  }

  /**
   * The party figure beside a name.
   * @param {{combatPower?: number, gearScore?: number}} row
   * @param {string} choice "combatPower" (and anything unknown), "gearScore", "both" or "off"
   * @param {string} [locale] the page's language, for grouping
   * @returns {string} "889k", "2,410", "889k · 2,410", or "" when there is nothing to show
   */
  function partyStatText(row, choice, locale) {
    if (choice === 'off' || !isObject(row)) return '';
    const gear = numberOr(row.gearScore, 0);
    const power = numberOr(row.combatPower, 0);
    const gearText = gear === 0 ? '' : groupInLocale(gear, locale);
    let powerText = '';
    if (power > 0) {
      const k = roundHalfUp(power / 1000);
      powerText = k > 0 ? groupInLocale(k, locale) + 'k' : groupInLocale(power, locale);
    }
    if (choice === 'both') return [powerText, gearText].filter((text) => text !== '').join(' · ');
    if (choice === 'gearScore') return gearText;
    return powerText;
  }

  /**
   * A percentile pool's DPS figure, short.
   * @param {number} x
   * @returns {string} "1.2M", "102k", "4.7k", "950"; "-" for no number
   */
  function parseShort(x) {
    if (!finite(x)) return '-';
    const v = roundHalfUp(x);
    const oneDecimal = (n) => n.toFixed(1).replace(/\.0$/, '');
    if (v >= 1e6) return oneDecimal(v / 1e6) + 'M';
    if (v >= 1e4) return roundHalfUp(v / 1e3) + 'k';
    if (v >= 1e3) return oneDecimal(v / 1e3) + 'k';
    return String(v);
  }

  // ---------------------------------------------------------------------------------------------
  // Metrics and settings read as the row list uses them.

  const METRICS = Object.freeze(['dps', 'totalDamage', 'damageReceived', 'hps', 'totalHeal', 'stagger']);
  const METRIC_SET = new Set(METRICS);

  /**
   * A row's figure for a metric.
   * @param {object} row a page row
   * @param {string} mode one of METRICS; anything else is dps
   * @param {{round?: boolean, suffix?: string}} [options] "Round DPS" and the per-second suffix
   * @returns {{metric: string, value: number, text: string}}
   */
  function metricFor(row, mode, options) {
    const value = metricValue(row, mode);
    const suffix = options && typeof options.suffix === 'string' ? options.suffix : '';
    switch (mode) {
      case 'totalDamage':
      case 'damageReceived':
      case 'totalHeal':
        return { metric: mode, value, text: formatAbbreviatedNumber(value, FIXED) };
      case 'hps':
        return { metric: mode, value, text: formatDpsThousands(value, options) + suffix };
      case 'stagger':
        return { metric: mode, value, text: String(Math.trunc(value) + 0) };
      default:
        return { metric: 'dps', value, text: formatDpsThousands(value, options) + suffix };
    }
  }

  const FIXED = Object.freeze({ fixed: true });
  const METRIC_FIELDS = Object.freeze({ totalDamage: 'totalDamage', damageReceived: 'damageReceived', totalHeal: 'healAmount', hps: 'hps', stagger: 'stagger' });

  /**
   * A row's figure for a metric as a number, as metricFor reads it (sorting needs no text).
   * @param {object} row a page row
   * @param {string} mode one of METRICS; anything else is dps
   * @returns {number} 0 for a missing or unreadable figure
   */
  function metricValue(row, mode) {
    if (!isObject(row)) return 0;
    const field = own(METRIC_FIELDS, mode) || 'dps';
    return numberOr(row[field], 0);
  }

  /**
   * The main figure and the extra ones, in the order given (the main metric is not repeated).
   * @param {object} row
   * @param {string} main
   * @param {string[]} extras the metric menu's extra metrics, in its order
   * @param {{round?: boolean, suffix?: string}} [options]
   * @returns {{main: object, extras: object[]}} each as metricFor answers
   */
  function getMetricForRow(row, main, extras, options) {
    const first = metricFor(row, main, options);
    const rest = [];
    if (Array.isArray(extras)) {
      for (const metric of extras) {
        if (METRIC_SET.has(metric) && metric !== first.metric) rest.push(metricFor(row, metric, options));
      }
    }
    return { main: first, extras: rest };
  }

  /**
   * The figure options from the stored switches.
   * @param {string|null} roundDps `dpsMeter.roundDps`
   * @param {string|null} showSuffix `dpsMeter.showDpsSuffix`
   * @param {object} [texts] the page's localisation
   * @returns {{round: boolean, suffix: string}}
   */
  function figureOptions(roundDps, showSuffix, texts) {
    return { round: roundDps !== 'false', suffix: showSuffix === 'false' ? '' : say(texts, 'meter.dpsSuffix') };
  }

  function wholeAtLeastOne(value) {
    const text = typeof value === 'string' ? value.trim() : value;
    if (text === '' || text === null || text === undefined || typeof text === 'boolean') return null;
    const number = Number(text);
    return Number.isFinite(number) && number >= 1 ? Math.floor(number) : null;
  }

  /**
   * The player limit from the saved `dpsMeter.playerLimit` at start.
   * @param {string|null} saved
   * @returns {number} 10 when missing, unreadable or below 1
   */
  function playerLimitAtStart(saved) {
    const limit = wholeAtLeastOne(saved);
    return limit === null ? 10 : limit;
  }

  /**
   * The player limit from a value chosen later.
   * @param {string|number} value
   * @returns {number} 6 for anything that is not a number of at least 1
   */
  function playerLimitFromChoice(value) {
    const limit = wholeAtLeastOne(value);
    return limit === null ? 6 : limit;
  }

  // ---------------------------------------------------------------------------------------------
  // The rows displayed: order, ranks, the player limit and the player's row.

  function stableSort(items, compare) {
    return items
      .map((item, index) => ({ item, index }))
      .sort((a, b) => compare(a.item, b.item) || a.index - b.index)
      .map((entry) => entry.item);
  }

  // Rows with their figure, in a stable order: largest first, or smallest first for ascending.
  function sortedByValue(entries, ascending) {
    return entries.slice().sort((a, b) => (ascending ? a.value - b.value : b.value - a.value) || a.index - b.index);
  }

  /**
   * Sorts, ranks and limits the rows to show.
   * @param {object[]} rows the rows to show
   * @param {{metric?: string, sortDir?: string, limit?: number, pinMe?: boolean,
   *   figures?: {round?: boolean, suffix?: string}}} options
   *   sortDir "asc" shows the smallest first; pinMe puts the player's row first
   * @returns {{displayed: {row: object, rank: number, value: number}[], topValue: number,
   *   visibleTotal: number}} ranks count from the largest value whatever the order
   */
  function arrangeRows(rows, options) {
    const opts = options || {};
    const entries = [];
    for (const row of Array.isArray(rows) ? rows : []) {
      if (isObject(row)) entries.push({ row, index: entries.length, rank: 0, value: metricValue(row, opts.metric) });
    }
    const largestFirst = sortedByValue(entries, false);
    largestFirst.forEach((entry, index) => {
      entry.rank = index + 1;
    });
    const sorted = opts.sortDir === 'asc' ? sortedByValue(entries, true) : largestFirst;
    const limit = finite(opts.limit) && opts.limit >= 1 ? Math.floor(opts.limit) : 10;
    const first = sorted.slice(0, limit);
    const mine = sorted.find((entry) => entry.row.isUser === true);
    let shown = first;
    if (mine && opts.pinMe) shown = [mine].concat(first.filter((entry) => entry !== mine));
    else if (mine && !first.includes(mine)) shown = first.concat([mine]);
    let topValue = 1;
    let visibleTotal = 0;
    for (const entry of shown) {
      topValue = Math.max(topValue, entry.value);
      visibleTotal += numberOr(entry.row.totalDamage, 0);
    }
    return {
      displayed: shown.map((entry) => ({ row: entry.row, rank: entry.rank, value: entry.value })),
      topValue,
      visibleTotal,
    };
  }

  /**
   * A row's share of the damage shown.
   * @param {number} totalDamage the row's
   * @param {number} visibleTotal the displayed rows' sum
   * @returns {{text: string, mark: string}} "12.5%"; mark "error" below 3, "warning" below 5, else ""
   */
  function contribution(totalDamage, visibleTotal) {
    const share = finite(visibleTotal) && visibleTotal !== 0 ? (numberOr(totalDamage, 0) / visibleTotal) * 100 : 0;
    const safe = finite(share) ? share : 0;
    return { text: safe.toFixed(1) + '%', mark: safe < 3 ? 'error' : safe < 5 ? 'warning' : '' };
  }

  /**
   * A bar's length.
   * @param {number} value the row's main figure
   * @param {number} topValue the largest shown, at least 1
   * @returns {{fraction: number, width: string}} width as a percentage with two decimals
   */
  function barWidth(value, topValue) {
    const top = finite(topValue) && topValue >= 1 ? topValue : 1;
    const fraction = Math.min(1, Math.max(0, numberOr(value, 0) / top));
    return { fraction, width: (fraction * 100).toFixed(2) + '%' };
  }

  /**
   * Whether a bar glides to its new length or jumps there.
   * @param {number} fromFraction
   * @param {number} toFraction
   * @returns {boolean} true for a change of at least 3% of the row
   */
  function barGlides(fromFraction, toFraction) {
    return Math.abs(numberOr(toFraction, 0) - numberOr(fromFraction, 0)) >= 0.03 - 1e-12;
  }

  // How many characters a text shows: a surrogate pair counts once, a lone surrogate once.
  function codePointCount(text) {
    let count = 0;
    for (let at = 0; at < text.length; at += 1) {
      const unit = text.charCodeAt(at);
      if (unit >= 0xdc00 && unit <= 0xdfff && at > 0) {
        const before = text.charCodeAt(at - 1);
        if (before >= 0xd800 && before <= 0xdbff) continue;
      }
      count += 1;
    }
    return count;
  }

  /**
   * The character width of each metric's column.
   * @param {{metric: string, text: string}[][]} figuresByRow each displayed row's figures
   * @returns {Object<string, number>} the longest text per metric, at least 6
   */
  function columnWidths(figuresByRow) {
    const widths = {};
    for (const figures of Array.isArray(figuresByRow) ? figuresByRow : []) {
      for (const figure of Array.isArray(figures) ? figures : []) {
        if (!isObject(figure) || !METRIC_SET.has(figure.metric)) continue;
        const length = codePointCount(String(figure.text));
        widths[figure.metric] = Math.max(widths[figure.metric] || 6, length);
      }
    }
    return widths;
  }

  /**
   * The name a row shows: "#{id}" while the player is being identified.
   * @param {{id: string, name: string, isIdentifying: boolean}} row
   * @param {object} [texts] the page's localisation
   * @returns {string}
   */
  function rowLabel(row, texts) {
    if (!isObject(row)) return '';
    if (row.isIdentifying === true) return say(texts, 'meter.identifyingPlayer', { id: row.id });
    return typeof row.name === 'string' ? row.name : String(row.id);
  }

  const WIDE_SCRIPT = /[\u3400-\u9FFF\uF900-\uFAFF]/;

  /**
   * @param {string} name
   * @returns {boolean} whether the name holds a CJK character and takes the wide-script mark
   */
  function isWideScript(name) {
    return typeof name === 'string' && WIDE_SCRIPT.test(name);
  }

  const CLASS_COLOURS = Object.freeze({
    검성: '#4FD1C5',
    Gladiator: '#4FD1C5',
    수호성: '#5F8CFF',
    Templar: '#5F8CFF',
    궁성: '#41D98A',
    Ranger: '#41D98A',
    살성: '#7BE35A',
    Assassin: '#7BE35A',
    마도성: '#9A6BFF',
    Sorcerer: '#9A6BFF',
    치유성: '#F2C15A',
    Cleric: '#F2C15A',
    정령성: '#E06BFF',
    Spiritmaster: '#E06BFF',
    호법성: '#FF9A3D',
    Chanter: '#FF9A3D',
    권성: '#E85D5D',
    Brawler: '#E85D5D',
    Fighter: '#E85D5D',
  });

  /**
   * @param {string} job the class text
   * @returns {string} the class colour, or "" for any other class
   */
  function classColor(job) {
    return typeof job === 'string' ? own(CLASS_COLOURS, job) || '' : '';
  }

  /**
   * @param {string} job the class text
   * @returns {string} the class icon's address, or "" for no class or "Unknown"
   */
  function classIcon(job) {
    if (typeof job !== 'string' || job === '' || job === 'Unknown') return '';
    return './assets/' + encodeURIComponent(job) + '.png';
  }

  /**
   * Where a row's bar texture starts: the FNV-1a hash of the id's UTF-16 code units, mod 720.
   * @param {string} id
   * @returns {number} h, the texture starting at minus h px
   */
  function textureOffset(id) {
    const text = String(id);
    let hash = 2166136261;
    for (let i = 0; i < text.length; i += 1) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 16777619) >>> 0;
    }
    return (hash >>> 0) % 720;
  }

  /**
   * The party total in the footer, over the rows to show (before the player limit).
   * @param {object[]} rows
   * @param {{showTotalDps?: string|null, figures?: {round?: boolean, suffix?: string}}} options
   *   showTotalDps: the stored `dpsMeter.showTotalDps`
   * @returns {{dpsText: string, damageText: string, text: string}|null} null when hidden
   */
  function partyTotal(rows, options) {
    const opts = options || {};
    const list = (Array.isArray(rows) ? rows : []).filter(isObject);
    if (opts.showTotalDps === 'false' || list.length <= 1) return null;
    let dps = 0;
    let damage = 0;
    for (const row of list) {
      dps += numberOr(row.dps, 0);
      damage += numberOr(row.totalDamage, 0);
    }
    const figures = opts.figures || {};
    const dpsText = formatDpsThousands(dps, figures) + (typeof figures.suffix === 'string' ? figures.suffix : '');
    const damageText = formatAbbreviatedNumber(damage, { fixed: false });
    return { dpsText, damageText, text: dpsText + ' / ' + damageText };
  }

  /**
   * Which views to remove so that at most `max` stay: those not on screen, least recently drawn first.
   * @param {{id: string, onScreen: boolean, drawnAt: number}[]} views
   * @param {number} [max] 32
   * @returns {string[]} the ids to remove
   */
  function viewsToPrune(views, max) {
    const keep = finite(max) ? max : 32;
    const list = Array.isArray(views) ? views.filter(isObject) : [];
    if (list.length <= keep) return [];
    const spare = stableSort(
      list.filter((view) => !view.onScreen),
      (a, b) => numberOr(a.drawnAt, 0) - numberOr(b.drawnAt, 0)
    );
    return spare.slice(0, list.length - keep).map((view) => String(view.id));
  }

  /**
   * Which of a row's glide animations to start again for its next move. A row keeps at most
   * `limit` of them for as long as it lives, so that a fight of constant rank changes leaves no
   * trail of used animations behind: a finished (or cancelled) one is taken first; while all
   * still run, a new one joins them (the moves add up); once there are `limit`, the one furthest
   * along starts again, since what it has left to glide is the least that jumps.
   * @param {{playState: string, currentTime: ?number}[]} glides the row's animations
   * @param {number} limit
   * @returns {number} the index to start again, or -1 for a new animation
   */
  function glideToReuse(glides, limit) {
    const list = Array.isArray(glides) ? glides : [];
    const done = list.findIndex((one) => isObject(one) && (one.playState === 'finished' || one.playState === 'idle'));
    if (done >= 0) return done;
    if (list.length < limit) return -1;
    let best = 0;
    for (let i = 1; i < list.length; i += 1) if (numberOr(list[i].currentTime, 0) > numberOr(list[best].currentTime, 0)) best = i;
    return best;
  }

  // ---------------------------------------------------------------------------------------------
  // Percentiles: the pick by mode, the badge's text, colour and label, and its entrance.

  const TIERS = [
    [100, '#e5cc80'],
    [99, '#e36baa'],
    [95, '#ff8000'],
    [75, '#c070f5'],
    [50, '#4a94ff'],
    [25, '#1eff00'],
    [0, '#9097a5'],
  ];

  function readParse(value) {
    if (!isObject(value)) return null;
    const parse = { pct: finite(value.pct) ? value.pct : null, n: numberOr(value.n, 0) };
    if (finite(value.builtMs)) parse.builtMs = value.builtMs;
    if (isObject(value.fig)) {
      parse.fig = {
        cp: numberOr(value.fig.cp, 0),
        typ: numberOr(value.fig.typ, 0),
        p75: numberOr(value.fig.p75, 0),
        p90: numberOr(value.fig.p90, 0),
      };
    }
    return parse;
  }

  /**
   * The parse shown for the parse mode.
   * @param {object|null} parse the overall one
   * @param {object|null} parseCp the one by combat power
   * @param {string} mode "overall", or "cp" (anything else)
   * @returns {object|null} a copy; an overall parse shown in place of a missing by-CP one has
   *   standIn true; null when there is none
   */
  function parsePick(parse, parseCp, mode) {
    const overall = readParse(parse);
    if (mode === 'overall') return overall ? Object.assign(overall, { byCp: false, standIn: false }) : null;
    const byCp = readParse(parseCp);
    if (byCp) return Object.assign(byCp, { byCp: true, standIn: false });
    return overall ? Object.assign(overall, { byCp: false, standIn: true }) : null;
  }

  /**
   * The saved parse mode.
   * @param {(key: string) => (string|null)} get the page's local storage read
   * @returns {string} "overall" when saved so, else "cp"
   */
  function parseModeSaved(get) {
    let saved = null;
    try {
      saved = typeof get === 'function' ? get('dpsMeter.parseMode') : null;
    } catch (_) {
      saved = null;
    }
    return saved === 'overall' ? 'overall' : 'cp';
  }

  /**
   * The parse mode at page start: once, the mode becomes "cp" and the flag is set; later a saved
   * "overall" stays.
   * @param {(key: string) => (string|null)} get
   * @param {(key: string, value: string) => void} set
   * @returns {string} the mode
   */
  function parseModeAtStart(get, set) {
    let migrated = null;
    try {
      migrated = get('dpsMeter.parseModeMigrated');
    } catch (_) {
      migrated = null;
    }
    if (migrated !== '1') {
      try {
        set('dpsMeter.parseMode', 'cp');
        set('dpsMeter.parseModeMigrated', '1');
      } catch (_) {
        // A store that refuses keeps the mode for this run only.
      }
      return 'cp';
    }
    return parseModeSaved(get);
  }

  function verdictKey(pct) {
    if (pct >= 90) return 'meter.parseVerdict.top';
    if (pct >= 65) return 'meter.parseVerdict.great';
    if (pct >= 25) return 'meter.parseVerdict.onTrack';
    return 'meter.parseVerdict.low';
  }

  /**
   * What a percentile badge shows.
   * @param {object|null} parse as parsePick answers
   * @param {object} [texts] the page's localisation (its format())
   * @returns {{ranked: boolean, pct: number|null, text: string, color: string, dim: boolean,
   *   gold: boolean, verdict: string, label: string}}
   */
  function parseView(parse, texts) {
    const picked = isObject(parse) ? parse : null;
    if (!picked || !finite(picked.pct)) {
      return {
        ranked: false,
        pct: null,
        text: '–',
        color: '#3a4060',
        dim: false,
        gold: false,
        verdict: '',
        label: say(texts, 'meter.parseNone'),
      };
    }
    const pct = roundHalfUp(picked.pct);
    const n = numberOr(picked.n, 0);
    const standIn = picked.standIn === true;
    const tier = TIERS.find(([minimum]) => minimum <= pct) || TIERS[TIERS.length - 1];
    const text = String(pct) + (standIn ? '°' : '');
    const verdict = say(texts, verdictKey(pct));
    const lines = [
      say(texts, 'meter.parse', { pct, n }),
      verdict + ': ' + say(texts, 'meter.parseScale'),
    ];
    if (n < 30) lines.push(say(texts, 'meter.parseFew', { n }));
    if (standIn) lines.push(say(texts, 'meter.parseCpUnknown'));
    const fig = picked.byCp === true && isObject(picked.fig) ? picked.fig : null;
    if (fig && fig.cp > 0 && fig.typ > 0 && fig.p75 > 0 && fig.p90 > 0) {
      lines.push(
        say(texts, 'meter.parseFigures', {
          cp: parseShort(fig.cp),
          p50: parseShort(fig.typ),
          p75: parseShort(fig.p75),
          p90: parseShort(fig.p90),
        })
      );
    }
    return { ranked: true, pct, text, color: tier[1], dim: n < 30, gold: pct === 100, verdict, label: lines.join('\n') };
  }

  /**
   * Whether a row shows a badge, keeps an empty slot for one, or neither.
   * @param {object} row a page row with its parse marks
   * @returns {string} "badge", "slot" or "none"
   */
  function badgeSlot(row) {
    if (!isObject(row) || row.parseAny !== true) return 'none';
    if (row.isOthers !== true && (isObject(row.parse) || numberOr(row.dps, 0) > 0)) return 'badge';
    return 'slot';
  }

  /**
   * Whether a badge plays its entrance now: once per row and fight, when the animation is on.
   * @param {object} row a page row with its parse marks
   * @param {string|null} playedFight the fight this row's badge last entered for
   * @param {boolean} reducedMotion
   * @returns {boolean}
   */
  function badgeEntranceDue(row, playedFight, reducedMotion) {
    return isObject(row) && row.parseAnim === true && !reducedMotion && row.parseFight !== playedFight;
  }

  /**
   * The timings of a badge's entrance, in ms from the drawing.
   * @param {{parseOrder: number, parseCount: number, parseTop: boolean}} row
   * @param {number|null} pct the rounded percentile
   * @returns {object} delay, drop (px), scale, duration, and shake/ring/glow/light where they play
   */
  function badgeEntrance(row, pct) {
    const order = Math.max(0, intOr(row && row.parseOrder, 0));
    const count = Math.max(1, intOr(row && row.parseCount, 1));
    const high = finite(pct) && pct >= 95;
    if (!(row && row.parseTop === true)) {
      return {
        delay: order * 180,
        drop: 26,
        scale: 1.6,
        duration: 360,
        shake: high ? { at: 250, strength: 2.5, duration: 320 } : null,
        ring: null,
        glow: null,
        light: null,
      };
    }
    return {
      delay: (count - 1) * 180 + 450,
      drop: 44,
      scale: 2.6,
      duration: 520,
      shake: high ? { at: 230, strength: 5, duration: 560 } : { at: 230, strength: 3, duration: 420 },
      ring: { at: 225, from: 0.3, to: 2.4, duration: 620 },
      glow: { at: 240, duration: 1600 },
      light: { at: 230, duration: 1400 },
    };
  }

  /**
   * A row shake of strength k as key frames.
   * @param {number} k
   * @returns {{offset: number, x: number, y: number}[]} offsets 0 to 1, px
   */
  function shakeFrames(k) {
    const s = numberOr(k, 0);
    return [
      { offset: 0, x: 0, y: 0 },
      { offset: 0.12, x: -s, y: 0.4 * s },
      { offset: 0.28, x: 0.9 * s, y: -0.3 * s },
      { offset: 0.46, x: -0.6 * s, y: 0.2 * s },
      { offset: 0.66, x: 0.35 * s, y: 0 },
      { offset: 0.84, x: -0.15 * s, y: 0 },
      { offset: 1, x: 0, y: 0 },
    ];
  }

  // ---------------------------------------------------------------------------------------------
  // The supporters' burst.

  const BURST_EVERY_MS = 5000;
  const BURST_MARK_MS = 2200;

  /**
   * @param {{reducedMotion?: boolean, view?: string, hidden?: boolean, timerState?: string}} page
   * @returns {boolean} whether the burst plays now
   */
  function burstAllowed(page) {
    const p = page || {};
    if (p.reducedMotion || p.hidden || p.view === 'settings') return false;
    return p.timerState !== 'fighting' && p.timerState !== 'grace';
  }

  /**
   * A supporter's name as letters with their delays.
   * @param {string} name the name as displayed
   * @returns {{char: string, delay: number}[]|null} delay in seconds with two decimals; null for
   *   a name that is not 1 to 24 characters
   */
  function burstLetters(name) {
    if (typeof name !== 'string') return null;
    const chars = Array.from(name);
    if (chars.length < 1 || chars.length > 24) return null;
    return chars.map((char, i) => ({ char, delay: Math.round((i / chars.length) * 110) / 100 }));
  }

  const ky = (window.ky = window.ky || {});
  ky.rowRules = Object.assign(ky.rowRules || {}, {
    METRICS,
    BURST_EVERY_MS,
    BURST_MARK_MS,
    formatDpsThousands,
    formatAbbreviatedNumber,
    partyStatText,
    parseShort,
    metricFor,
    getMetricForRow,
    figureOptions,
    playerLimitAtStart,
    playerLimitFromChoice,
    arrangeRows,
    contribution,
    barWidth,
    barGlides,
    columnWidths,
    rowLabel,
    isWideScript,
    classColor,
    classIcon,
    textureOffset,
    partyTotal,
    viewsToPrune,
    glideToReuse,
    parsePick,
    parseModeSaved,
    parseModeAtStart,
    parseView,
    badgeSlot,
    badgeEntranceDue,
    badgeEntrance,
    shakeFrames,
    burstAllowed,
    burstLetters,
    say,
    intOr,
    stableSort,
  });
})();
