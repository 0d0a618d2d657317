// The meter's rows without the document: reading a snapshot into page rows, the update step's
// state between snapshots (what stays on screen after a fight, when a zone or party change
// clears it), and the row list's rules (order, ranks, the player limit and the pinned row, the
// number forms, bars, shares, the percentile badge and the supporters' burst). Every function
// takes values and returns values; times are the caller's performance.now() readings. The
// controller and the row list's view call these and do the drawing themselves.
(function () {
  'use strict';

  // ---------------------------------------------------------------------------------------------
  // Small readers. Outside values are read leniently: anything of the wrong type is "missing".

  const lib = window.ky.lib;
  const { finite, numberOr, textOr, own, fill, element } = lib;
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
    const english = own(ENGLISH, key) || '';
    if (texts && typeof texts.format === 'function') {
      const text = texts.format(key, vars || {}, english);
      if (typeof text === 'string' && text !== '') return text;
    }
    return fill(english, vars);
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

  // ---------------------------------------------------------------------------------------------
  // Rows from the snapshot.

  const ID_TEXT = /^[0-9]{1,16}$/;

  /**
   * The parse marks over a fight's rows (rows are changed in place).
   * @param {object[]} rows page rows with their picked parse
   * @param {{showParse?: string|null, buildRanks?: boolean, parseAnim?: string|null,
   *   fightKey?: string}} context the stored switches and the build's ranking
   * @returns {object[]} the rows
   */
  function markParses(rows, context) {
    const ctx = context || {};
    const any = ctx.showParse !== 'false' && ctx.buildRanks === true && rows.some((row) => row.parse !== null);
    const ranked = stableSort(
      rows.filter((row) => !row.isOthers && row.parse !== null && finite(row.parse.pct)),
      (a, b) => a.parse.pct - b.parse.pct || a.dps - b.dps
    );
    let top = null;
    for (const row of ranked) if (top === null || row.parse.pct > top.parse.pct) top = row;
    const order = new Map(ranked.map((row, index) => [row, index]));
    for (const row of rows) {
      row.parseAny = any;
      row.parseFight = ctx.fightKey === undefined ? '' : String(ctx.fightKey);
      row.parseOrder = order.has(row) ? order.get(row) : 0;
      row.parseCount = ranked.length;
      row.parseTop = row === top;
      row.parseAnim = ctx.parseAnim !== 'false';
    }
    return rows;
  }

  /**
   * One row per name: a class scores 2, a usable nickname 1; the higher score wins, then the
   * larger id. The winner takes the place of the first row of that name.
   * @param {object[]} rows
   * @returns {object[]} a new list
   */
  function mergeSameName(rows) {
    const score = (row) => (row.job !== '' ? 2 : 0) + (row.isIdentifying ? 0 : 1);
    const winners = new Map();
    for (const row of rows) {
      const held = winners.get(row.name);
      if (!held) winners.set(row.name, row);
      else if (score(row) > score(held) || (score(row) === score(held) && Number(row.id) > Number(held.id))) {
        winners.set(row.name, row);
      }
    }
    const out = [];
    const placed = new Set();
    for (const row of rows) {
      if (placed.has(row.name)) continue;
      placed.add(row.name);
      out.push(winners.get(row.name));
    }
    return out;
  }

  function readStaggerSkills(value) {
    if (!isObject(value)) return {};
    // Skill codes are number-like keys, and building an object of them costs the engine far more
    // than reading one: a map that is already clean is taken as it is (nothing writes to it).
    const keys = Object.keys(value);
    if (Object.getPrototypeOf(value) === Object.prototype && keys.every((key) => !BLOCKED_KEYS.has(key) && finite(value[key]))) return value;
    const skills = {};
    for (const key of keys) {
      if (BLOCKED_KEYS.has(key) || !finite(value[key])) continue;
      skills[key] = value[key];
    }
    return skills;
  }

  function pageRow(idText, entry, localPlayerId, ctx) {
    const id = Number(idText);
    const isEntry = isObject(entry);
    const e = isEntry ? entry : {};
    const isOthers = e.isOthers === true;
    const nickname = textOr(e.nickname, '');
    const usable = nickname !== '' && nickname !== idText;
    const name = isOthers ? say(ctx.texts, 'meter.others') : usable ? nickname : idText;
    const playerName = typeof ctx.playerName === 'string' ? ctx.playerName.trim() : '';
    const contribution = numberOr(e.damageContribution, Number.NaN);
    return {
      id: idText,
      name,
      isIdentifying: !isOthers && !usable,
      job: textOr(e.job, ''),
      dps: intOr(isEntry ? e.dps : entry, 0),
      totalDamage: intOr(e.amount, 0),
      hps: intOr(e.hps, 0),
      healAmount: intOr(e.healAmount, 0),
      damageReceived: intOr(e.damageReceived, 0),
      stagger: intOr(e.stagger, 0),
      staggerSkills: readStaggerSkills(e.staggerSkills),
      damageContribution: Number.isNaN(contribution) ? contribution : Math.round(contribution * 10) / 10,
      combatPower: intOr(e.combatPower, 0),
      gearScore: intOr(e.gearScore, 0),
      isUser: !isOthers && ((playerName !== '' && name === playerName) || (localPlayerId > 0 && localPlayerId === id)),
      isOthers,
      isSupporter: e.isSupporter === true && ctx.showSupporterColors !== 'false',
      usesKyrdane: e.usesKyrdane === true,
      deaths: Math.max(0, intOr(e.deaths, 0)),
      parse: isEntry ? parsePick(e.parse, e.parseCp, ctx.parseMode) : null,
    };
  }

  /**
   * The page rows of a snapshot's actor map.
   * @param {object} map actor id (decimal text) to the core's row
   * @param {number|null} localPlayerId who the player is, when known
   * @param {string|number} fightKey the fight the percentiles belong to (the target id)
   * @param {{playerName?: string, showSupporterColors?: string|null, showParse?: string|null,
   *   buildRanks?: boolean, parseMode?: string, parseAnim?: string|null, texts?: object}} [context]
   * @returns {object[]} in ascending id order, one per name, with their parse marks
   */
  function buildRowsFromMapObject(map, localPlayerId, fightKey, context) {
    const ctx = context || {};
    if (!isObject(map)) return [];
    const localId = finite(localPlayerId) ? Math.trunc(localPlayerId) : 0;
    const ids = Object.keys(map)
      .filter((key) => ID_TEXT.test(key) && Number(key) > 0)
      .sort((a, b) => Number(a) - Number(b));
    const rows = mergeSameName(ids.map((idText) => pageRow(idText, map[idText], localId, ctx)));
    return markParses(rows, Object.assign({}, ctx, { fightKey: String(fightKey === undefined ? '' : fightKey) }));
  }

  /**
   * The snapshot's fields with the values for missing ones.
   * @param {string|object} text the snapshot as JSON text, or as the value that text reads as
   * @returns {object} the fields; readable false for text that is not a JSON object
   */
  function readSnapshot(text) {
    let raw = isObject(text) ? text : null;
    if (typeof text === 'string') {
      try {
        raw = JSON.parse(text);
      } catch (_) {
        raw = null;
      }
    }
    const readable = isObject(raw);
    const s = readable ? raw : {};
    const targetId = intOr(s.targetId, 0);
    const local = intOr(s.localPlayerId, 0);
    const detailTargetIds = Array.isArray(s.detailTargetIds)
      ? s.detailTargetIds.filter((id) => finite(id) && id >= 1).map((id) => Math.trunc(id))
      : targetId > 0
        ? [targetId]
        : [];
    return {
      readable,
      map: isObject(s.map) ? s.map : {},
      targetName: textOr(s.targetName, ''),
      targetMode: textOr(s.targetMode, ''),
      targetId,
      localPlayerId: local > 0 ? local : null,
      battleTime: finite(s.battleTime) ? s.battleTime : null,
      targetMaxHp: numberOr(s.targetMaxHp, 0),
      targetTotalDamage: numberOr(s.targetTotalDamage, 0),
      targetCurrentHp: numberOr(s.targetCurrentHp, -1),
      targetStaggerPct: numberOr(s.targetStaggerPct, -1),
      targetIsBoss: s.targetIsBoss === true,
      trainLimitReached: s.trainLimitReached === true,
      dungeonId: intOr(s.dungeonId, 0),
      targetMobCode: intOr(s.targetMobCode, 0),
      partyGeneration: intOr(s.partyGeneration, 0),
      zoneGeneration: intOr(s.zoneGeneration, 0),
      instanceGeneration: intOr(s.instanceGeneration, 0),
      detailTargetIds,
    };
  }

  /**
   * Reads a snapshot text and makes its page rows.
   * @param {string|object} text the text, or the value it reads as
   * @param {object} [context] as buildRowsFromMapObject; knownLocalId stands in when the
   *   snapshot names no player
   * @returns {{snapshot: object, rows: object[]}}
   */
  function buildRowsFromPayload(text, context) {
    const ctx = context || {};
    const snapshot = readSnapshot(text);
    const known = finite(ctx.knownLocalId) && ctx.knownLocalId > 0 ? ctx.knownLocalId : null;
    const localId = snapshot.localPlayerId !== null ? snapshot.localPlayerId : known;
    const rows = buildRowsFromMapObject(snapshot.map, localId, snapshot.targetId, ctx);
    return { snapshot, rows };
  }

  /**
   * The player's id from the rows when the snapshot names none: the known id while it is still
   * a row, else the first row named like the player.
   * @param {object[]} rows
   * @param {string} playerName
   * @param {number|null} currentId
   * @returns {number|null}
   */
  function localIdFromRows(rows, playerName, currentId) {
    const name = typeof playerName === 'string' ? playerName.trim() : '';
    if (name === '') return currentId;
    const list = Array.isArray(rows) ? rows : [];
    if (finite(currentId) && currentId > 0 && list.some((row) => Number(row.id) === currentId)) return currentId;
    const named = list.find((row) => row.name === name && !row.isOthers);
    return named ? Number(named.id) : currentId;
  }

  // ---------------------------------------------------------------------------------------------
  // The update step's state.

  const ZONE_CLEAR_MS = 20000;
  const PANEL_STEP_MS = 1000;

  /**
   * The meter's state between updates, as at page start.
   * @returns {object}
   */
  function createMeterState() {
    return {
      lastText: null,
      keptRows: null,
      lastTargetMode: null,
      lastTargetName: null,
      lastTargetId: null,
      lastBattleTime: null,
      partyGeneration: null,
      zoneMark: null,
      zoneClearAt: null,
      barsTitle: null,
      localPlayerId: null,
      waitingForBoss: false,
      timerShown: false,
      lastRunAt: null,
      deferred: false,
    };
  }

  function zoneMark(choice, snapshot) {
    if (choice === 'never') return 'never';
    if (choice === 'any') return 'any:' + snapshot.zoneGeneration;
    return 'instance:' + snapshot.instanceGeneration;
  }

  function markWord(mark) {
    return String(mark).split(':')[0];
  }

  function renameOwnRow(kept, rows, localId) {
    if (!(localId > 0)) return kept;
    const idText = String(localId);
    const fresh = rows.find((row) => row.id === idText);
    if (!fresh || fresh.isIdentifying) return kept;
    return kept.map((row) =>
      row.id === idText ? Object.assign({}, row, { name: fresh.name, isIdentifying: false, isUser: true }) : row
    );
  }

  /**
   * One update step: what the meter does with the newest snapshot text.
   * @param {object} state as createMeterState made it, or as the last step returned it
   * @param {{text: string|null, value?: object, now: number, pressActive?: boolean, panelOpen?: boolean,
   *   timerState?: string, clearOnZone?: string|null, playerName?: string, rowContext?: object}} input
   *   value: what text reads as, when the caller has it
   *   now: performance.now(); timerState: the battle timer's state before this step;
   *   clearOnZone: the stored `dpsMeter.clearOnZone`; rowContext: as buildRowsFromMapObject
   * @returns {{state: object, out: object}} out.kind says what to draw:
   *   "deferred" (runs at the press's release), "skipped" (a panel is open), "noSnapshot",
   *   "unchanged" (advanceTimer: the time to advance a shown timer with, or null),
   *   "cleared" (reason "party" or "zone": drop every row view and the bars' title),
   *   "empty" (nothing kept: hide the timer), or "rows" (rows, snapshot, timer {show, time},
   *   targetChanged, adoptLocalId); every kind but the first two re-evaluates the statuses;
   *   every kind that read the text also carries updateRows, the rows of this update itself
   */
  function meterStep(state, input) {
    const now = numberOr(input && input.now, 0);
    const inp = input || {};
    let s = Object.assign({}, state);
    if (inp.pressActive) return { state: Object.assign(s, { deferred: true }), out: { kind: 'deferred' } };
    if (inp.panelOpen && s.lastRunAt !== null && now - s.lastRunAt < PANEL_STEP_MS) {
      return { state: s, out: { kind: 'skipped' } };
    }
    s.lastRunAt = now;
    s.deferred = false;

    const text = typeof inp.text === 'string' && inp.text !== '' ? inp.text : null;
    if (text === null) {
      s.lastBattleTime = null;
      s.timerShown = false;
      return { state: s, out: { kind: 'noSnapshot' } };
    }
    if (text === s.lastText) {
      return { state: s, out: { kind: 'unchanged', advanceTimer: s.timerShown ? s.lastBattleTime : null } };
    }

    const ctx = Object.assign({}, inp.rowContext, { playerName: inp.playerName, knownLocalId: s.localPlayerId });
    // The bridge's own reading of the same text, when it gives one, spares reading it again.
    const { snapshot, rows } = buildRowsFromPayload(isObject(inp.value) ? inp.value : text, ctx);
    const waiting = snapshot.targetMode === 'bossTargets' && snapshot.targetId <= 0;
    const waitingChanged = waiting !== s.waitingForBoss;
    s.waitingForBoss = waiting;
    s.lastText = text;

    let adoptLocalId = null;
    if (snapshot.localPlayerId !== null) {
      if (snapshot.localPlayerId !== s.localPlayerId) adoptLocalId = snapshot.localPlayerId;
    } else {
      const found = localIdFromRows(rows, inp.playerName, s.localPlayerId);
      if (found !== null && found !== s.localPlayerId) adoptLocalId = found;
    }
    if (adoptLocalId !== null) s.localPlayerId = adoptLocalId;

    const previousBattleTime = s.lastBattleTime;
    const targetSame = snapshot.targetId === s.lastTargetId;
    const targetChanged = !targetSame || snapshot.targetMode !== s.lastTargetMode;
    s.lastTargetMode = snapshot.targetMode;
    s.lastTargetName = snapshot.targetName;
    s.lastTargetId = snapshot.targetId;
    s.lastBattleTime = snapshot.battleTime;

    const outOfCombat = inp.timerState === 'idle' || inp.timerState === 'ended';
    const base = { snapshot, targetChanged, waitingChanged, adoptLocalId, updateRows: rows };
    const choice = inp.clearOnZone === 'any' || inp.clearOnZone === 'never' ? inp.clearOnZone : 'instance';

    // An unreadable text tells nothing about the party or the zone: it never clears the fight.
    if (snapshot.readable) {
      const partyChanged = s.partyGeneration !== null && snapshot.partyGeneration !== s.partyGeneration;
      s.partyGeneration = snapshot.partyGeneration;
      const mark = zoneMark(choice, snapshot);
      if (partyChanged && rows.length === 0) {
        Object.assign(s, { keptRows: null, barsTitle: null, zoneMark: mark, zoneClearAt: null });
        return { state: s, out: Object.assign(base, { kind: 'cleared', reason: 'party' }) };
      }
      if (partyChanged && outOfCombat) s.keptRows = rows;
      if (s.zoneMark !== null && mark !== s.zoneMark && choice !== 'never' && markWord(mark) === markWord(s.zoneMark)) {
        s.zoneClearAt = now + ZONE_CLEAR_MS;
      }
      s.zoneMark = mark;
    }
    if (s.zoneClearAt !== null && now >= s.zoneClearAt) s.zoneClearAt = null;
    if (s.zoneClearAt !== null && rows.length === 0) {
      Object.assign(s, { keptRows: null, barsTitle: null, zoneClearAt: null });
      return { state: s, out: Object.assign(base, { kind: 'cleared', reason: 'zone' }) };
    }

    let shown;
    if (rows.length === 0) {
      if (s.keptRows === null) {
        s.timerShown = false;
        return { state: s, out: Object.assign(base, { kind: 'empty' }) };
      }
      shown = s.keptRows;
    } else if (!outOfCombat || s.keptRows === null || s.keptRows.length === 0) {
      s.keptRows = rows;
      shown = rows;
    } else {
      s.keptRows = renameOwnRow(s.keptRows, rows, s.localPlayerId);
      shown = s.keptRows;
    }

    const timer = { show: shown.length > 0 && snapshot.battleTime !== null, time: null };
    if (timer.show) {
      let time = snapshot.battleTime;
      if (targetSame && previousBattleTime !== null && time < previousBattleTime) time = previousBattleTime;
      timer.time = time;
      s.lastBattleTime = time;
    }
    s.timerShown = timer.show;

    const playerName = typeof inp.playerName === 'string' ? inp.playerName.trim() : '';
    if (snapshot.targetMode === 'trainTargets' && playerName !== '' && s.localPlayerId > 0) {
      shown = shown.filter((row) => row.isUser === true);
    }
    return { state: s, out: Object.assign(base, { kind: 'rows', rows: shown, timer }) };
  }

  /**
   * The player's refresh: an empty meter until the core's next update.
   * @param {object} state
   * @returns {object} the new state
   */
  function refreshState(state) {
    return Object.assign({}, state, {
      keptRows: [],
      lastText: null,
      lastTargetMode: null,
      lastTargetName: null,
      lastTargetId: null,
      barsTitle: null,
      lastBattleTime: null,
      timerShown: false,
    });
  }

  /**
   * The full reset without asking the core: nothing kept at all.
   * @param {object} state
   * @returns {object} the new state
   */
  function resetAllState(state) {
    return Object.assign(refreshState(state), { keptRows: null });
  }

  /**
   * The core's "combat-reset": forget the text and the battle time, keep an empty list.
   * @param {object} state
   * @returns {object} the new state
   */
  function combatResetState(state) {
    return Object.assign({}, state, { lastText: null, keptRows: [], lastBattleTime: null, timerShown: false });
  }

  // ---------------------------------------------------------------------------------------------
  // Failures and the blank watch.

  /**
   * The error report's two parts for a failing part of the meter.
   * @param {string} what "boss HP bar", "time to kill", "total bar", "rows", "tooltip", "rebuild"
   * @param {*} error what was thrown
   * @returns {{kind: string, text: string}} kind "Meter {what} failed"; text the first three
   *   stack lines joined by " | ", else the message
   */
  function failureReport(what, error) {
    return { kind: 'Meter ' + what + ' failed', text: stackHead(error) };
  }

  // WebKit's stacks hold only the frames, so the error's own line goes first when the stack lacks it.
  function stackHead(error) {
    let stack = '';
    let message = '';
    let name = '';
    try {
      stack = error && typeof error.stack === 'string' ? error.stack : '';
      message = error && typeof error.message === 'string' ? error.message : String(error);
      name = error && typeof error.name === 'string' ? error.name : '';
    } catch (_) {
      message = 'unreadable error';
    }
    if (stack.trim() === '') return message;
    const lines = stack
      .split('\n')
      .map((line) => line.trim())
      .filter((line) => line !== '');
    if (message !== '' && !lines.some((line) => line.includes(message))) lines.unshift(name ? name + ': ' + message : message);
    return lines.slice(0, 3).join(' | ');
  }

  /**
   * Runs one part of the update step; a throw is reported and the step goes on.
   * @param {string} what the part's name for the report
   * @param {() => *} part
   * @param {(kind: string, text: string) => void} report the page's error report
   * @returns {*} the part's result, or undefined when it threw
   */
  function guarded(what, part, report) {
    try {
      return part();
    } catch (error) {
      const { kind, text } = failureReport(what, error);
      try {
        report(kind, text);
      } catch (_) {
        // The report itself failing must not stop the step either.
      }
      return undefined;
    }
  }

  const BLANK_AFTER_MS = 2000;

  /**
   * The blank watch: rows were handed over but none is displayed.
   * @param {number|null} since when the watch's clock started, or null
   * @param {{sent: number, displayed: number, now: number}} step
   * @returns {{since: number|null, rebuild: boolean}} rebuild once the clock has run 2,000 ms
   */
  function blankWatch(since, step) {
    const sent = numberOr(step && step.sent, 0);
    const displayed = numberOr(step && step.displayed, 0);
    const now = numberOr(step && step.now, 0);
    if (sent <= 0 || displayed > 0) return { since: null, rebuild: false };
    if (since === null || !finite(since)) return { since: now, rebuild: false };
    if (now - since >= BLANK_AFTER_MS) return { since: null, rebuild: true };
    return { since, rebuild: false };
  }

  /**
   * The debug line of a blank meter.
   * @param {{sent: number, items: number, clientWidth: number, clientHeight: number,
   *   scrollTop: number, scrollHeight: number, display: string, visibility: string,
   *   hasRows: boolean}} facts
   * @returns {string}
   */
  function blankLine(facts) {
    const f = facts || {};
    return (
      'Meter blank with ' + f.sent + ' rows sent: ' + f.items + ' row elements, list ' + f.clientWidth + 'x' +
      f.clientHeight + ' (scroll ' + f.scrollTop + '/' + f.scrollHeight + ', display ' + f.display +
      ', visibility ' + f.visibility + ', hasRows ' + (f.hasRows ? 'true' : 'false') + '); rows built again'
    );
  }

  // ---------------------------------------------------------------------------------------------
  // The row list's view: one element per row id, drawn at the next display frame. Everything it
  // decides comes from the functions above; here the decisions are written to the document, and
  // each view remembers what it wrote so that an unchanged value touches nothing.

  const MAX_VIEWS = 32;
  const MOVE_MS = 260;
  const MOVE_EASING = 'cubic-bezier(0.2, 0.8, 0.2, 1)';
  const RIPPLE_MS = 950;

  function prefersReducedMotion() {
    try {
      return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    } catch (_) {
      return false;
    }
  }

  // The indices of `positions` (entries of -1 never count) that form a longest increasing run:
  // the rows that may stay where they are while the others move around them.
  function steadyIndices(positions) {
    const tails = [];
    const before = new Array(positions.length).fill(-1);
    for (let i = 0; i < positions.length; i += 1) {
      if (positions[i] < 0) continue;
      let low = 0;
      let high = tails.length;
      while (low < high) {
        const mid = (low + high) >> 1;
        if (positions[tails[mid]] < positions[i]) low = mid + 1;
        else high = mid;
      }
      if (low > 0) before[i] = tails[low - 1];
      tails[low] = i;
    }
    const keep = new Set();
    for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = before[i]) keep.add(i);
    return keep;
  }

  function stackLines(error) {
    return stackHead(error);
  }

  /**
   * The row list on the meter's list element.
   * @param {HTMLElement} list the list element
   * @param {{userName?: function(): string, mainMetric?: function(): string,
   *   extraMetrics?: function(): string[], sortDir?: function(): string,
   *   pinMe?: function(): boolean, playerLimit?: function(): number,
   *   partyStat?: function(): string, classColor?: function(string): string,
   *   figures?: function(): {round: boolean, suffix: string},
   *   switches?: function(): {showRank: boolean, showDeaths: boolean, statColours: boolean},
   *   texts?: function(): object, locale?: function(): string,
   *   burstPage?: function(): {view: string, timerState: string},
   *   onHover?: function(object, HTMLElement, Event), onLeave?: function(object, HTMLElement, Event),
   *   onClick?: function(object, HTMLElement, Event),
   *   onDrawn?: function({sent: number, displayed: string[]}),
   *   report?: function(string, string)}} callbacks the controller's settings and handlers
   * @returns {{updateFromRows: function(object[]): void, onResetMeterUi: function(): void,
   *   getRowById: function(string): (object|null), invalidateRows: function(): void,
   *   displayedIds: function(): string[]}}
   */
  function createMeterUI(list, callbacks) {
    const cb = callbacks || {};
    const ask = (name, fallback, ...args) => {
      if (typeof cb[name] !== 'function') return fallback;
      const value = cb[name](...args);
      return value === undefined ? fallback : value;
    };
    const views = new Map();
    let shownIds = [];
    let pending = null;
    let frame = 0;
    let drawCount = 0;
    let widthsWritten = {};
    let hasRowsWritten = null;
    let statColoursWritten = null;
    let burstEnd = 0;

    function report(kind, text) {
      try {
        if (typeof cb.report === 'function') cb.report(kind, text);
      } catch (_) {
        // A failing report must not stop the drawing.
      }
    }

    // ---- one view ----

    // A figure that changes on every update keeps its text node: changing the node's
    // data costs the engine less than replacing the element's children.
    function setText(node, value) {
      const text = String(value);
      const only = node.firstChild;
      if (only !== null && only === node.lastChild && only.nodeType === 3) {
        if (only.data !== text) only.data = text;
      } else {
        node.textContent = text;
      }
    }

    function write(view, key, value, apply) {
      if (view.written[key] === value) return;
      view.written[key] = value;
      apply(value);
    }

    function makeView(id) {
      const root = element('div', 'item');
      root.dataset.id = id;
      root.hidden = true;
      root.style.setProperty('--texture-offset', -textureOffset(id) + 'px');
      const bar = element('div', 'bar');
      const fill = element('div', 'fill');
      bar.appendChild(fill);
      const rank = element('span', 'rank');
      const icon = element('img', 'classIcon');
      icon.alt = '';
      icon.hidden = true;
      icon.addEventListener('error', () => {
        icon.hidden = true;
      });
      const name = element('span', 'name');
      const crown = element('span', 'crown');
      crown.hidden = true;
      crown.setAttribute('aria-hidden', 'true');
      const tag = element('span', 'kyTag');
      tag.textContent = 'KY';
      tag.hidden = true;
      const party = element('span', 'partyStat');
      party.hidden = true;
      const deaths = element('span', 'deaths');
      deaths.hidden = true;
      const spacer = element('span', 'spacer');
      const badge = element('span', 'parseBadge');
      badge.setAttribute('role', 'img');
      badge.hidden = true;
      const readout = element('span', 'readout');
      const main = element('span', 'figure dps');
      const extras = element('span', 'extras');
      const share = element('span', 'share');
      readout.append(main, extras, share);
      root.append(bar, rank, icon, name, crown, tag, party, deaths, spacer, badge, readout);
      const view = {
        id,
        root,
        fill,
        rank,
        icon,
        name,
        crown,
        tag,
        party,
        deaths,
        badge,
        main,
        extras,
        extraSpans: new Map(),
        share,
        written: {},
        row: null,
        drawnAt: 0,
        shownBefore: 0,
        partyKey: null,
        partyText: '',
        iconJob: undefined,
        iconOf: undefined,
        fraction: null,
        badgeFight: null,
        badgeKey: null,
        badgeLook: null,
        label: '',
      };
      const handler = (name) => (event) => {
        if (view.row === null) return;
        try {
          if (typeof cb[name] === 'function') cb[name](view.row, root, event);
        } catch (error) {
          report('Meter row ' + name + ' failed', stackLines(error));
        }
      };
      root.addEventListener('mouseenter', handler('onHover'));
      root.addEventListener('mousemove', handler('onHover'));
      root.addEventListener('mouseleave', handler('onLeave'));
      root.addEventListener('click', handler('onClick'));
      root.addEventListener('animationend', (event) => {
        if (event.animationName === 'kyRowRipple') root.classList.remove('isEntering');
      });
      list.appendChild(root);
      views.set(id, view);
      return view;
    }

    // The two most frequent writes, without a callback: they run for every row on every update.
    function toggle(view, key, node, className, on) {
      const value = !!on;
      if (view.written[key] === value) return;
      view.written[key] = value;
      node.classList.toggle(className, value);
    }

    function show(view, key, node, on) {
      const value = !!on;
      if (view.written[key] === value) return;
      view.written[key] = value;
      node.hidden = !value;
    }

    function drawBadge(view, row, reducedMotion) {
      const slot = badgeSlot(row);
      show(view, 'badge.shown', view.badge, slot !== 'none');
      toggle(view, 'badge.slot', view.badge, 'isSlot', slot === 'slot');
      if (slot !== 'badge') {
        write(view, 'badge.text', '', (value) => {
          view.badge.textContent = value;
        });
        write(view, 'badge.label', '', () => view.badge.removeAttribute('aria-label'));
        return;
      }
      // The badge's texts are worked out again only when its parse or the language changed.
      const lookKey = String(ask('locale', '')) + '|' + JSON.stringify(row.parse === undefined ? null : row.parse);
      if (view.badgeKey !== lookKey) {
        view.badgeKey = lookKey;
        view.badgeLook = parseView(row.parse, ask('texts', null));
      }
      const look = view.badgeLook;
      write(view, 'badge.text', look.text, (value) => {
        view.badge.textContent = value;
      });
      write(view, 'badge.color', look.color, (value) => view.badge.style.setProperty('--tier', value));
      write(view, 'badge.label', look.label, (value) => view.badge.setAttribute('aria-label', value));
      toggle(view, 'badge.dim', view.badge, 'isDim', look.dim);
      toggle(view, 'badge.gold', view.badge, 'isGold', look.gold);
      toggle(view, 'badge.unranked', view.badge, 'isUnranked', !look.ranked);
      if (view.badgeFight === row.parseFight) return;
      const due = badgeEntranceDue(row, view.badgeFight, reducedMotion);
      view.badgeFight = row.parseFight;
      if (due && look.ranked) playEntrance(view, row, look);
    }

    function animate(node, frames, options) {
      if (typeof node.animate !== 'function') return;
      try {
        node.animate(frames, options);
      } catch (_) {
        // An engine without element animation simply shows the badge in place.
      }
    }

    function playEntrance(view, row, look) {
      const plan = badgeEntrance(row, look.pct);
      const start = plan.delay;
      const top = row.parseTop === true;
      animate(
        view.badge,
        [
          { offset: 0, opacity: 0, transform: 'translateY(' + -plan.drop + 'px) scale(' + plan.scale + ')' },
          { offset: top ? 0.62 : 0.7, opacity: 1, transform: 'translateY(0) scale(' + (top ? 0.86 : 0.94) + ')' },
          { offset: 0.85, opacity: 1, transform: 'translateY(' + (top ? -2 : -1) + 'px) scale(1.04)' },
          { offset: 1, opacity: 1, transform: 'none' },
        ],
        { duration: plan.duration, delay: start, easing: top ? 'cubic-bezier(0.5, 0, 0.75, 0)' : 'ease-out', fill: 'backwards' }
      );
      if (plan.shake) {
        animate(
          view.root,
          shakeFrames(plan.shake.strength).map((f) => ({ offset: f.offset, transform: 'translate(' + f.x + 'px, ' + f.y + 'px)' })),
          { duration: plan.shake.duration, delay: start + plan.shake.at, easing: 'ease-out' }
        );
      }
      if (plan.ring) {
        const ring = element('span', 'parseRing');
        ring.style.setProperty('--tier', look.color);
        view.badge.appendChild(ring);
        const done = () => ring.remove();
        if (typeof ring.animate === 'function') {
          try {
            const run = ring.animate(
              [
                { opacity: 0.9, transform: 'translate(-50%, -50%) scale(' + plan.ring.from + ')' },
                { opacity: 0, transform: 'translate(-50%, -50%) scale(' + plan.ring.to + ')' },
              ],
              { duration: plan.ring.duration, delay: start + plan.ring.at, easing: 'ease-out', fill: 'both' }
            );
            run.onfinish = done;
            run.oncancel = done;
          } catch (_) {
            done();
          }
        } else {
          done();
        }
      }
      if (plan.glow) {
        animate(
          view.badge,
          [
            { offset: 0, boxShadow: '0 0 0 0 transparent' },
            { offset: 0.15, boxShadow: '0 0 10px 2px ' + look.color },
            { offset: 1, boxShadow: '0 0 0 0 transparent' },
          ],
          { duration: plan.glow.duration, delay: start + plan.glow.at, easing: 'ease-out', composite: 'add' }
        );
      }
      if (plan.light) {
        animate(
          view.root,
          [
            { boxShadow: 'inset 0 0 0 1px rgba(255,255,255,.75)', filter: 'brightness(1.25)' },
            { boxShadow: 'inset 0 0 0 1px rgba(255,255,255,0)', filter: 'brightness(1)' },
          ],
          { duration: plan.light.duration, delay: start + plan.light.at, easing: 'ease-out' }
        );
      }
    }

    const EXTRA_KEYS = Object.freeze(Object.fromEntries(METRICS.map((metric) => [metric, 'extra.' + metric])));

    function drawFigures(view, figures) {
      const main = figures.main;
      write(view, 'main.metric', main.metric, (value) => {
        view.main.dataset.metric = value;
      });
      write(view, 'main.text', main.text, (value) => {
        setText(view.main, value);
      });
      const wanted = figures.extras.map((figure) => figure.metric).join(',');
      write(view, 'extras.list', wanted, () => {
        const spans = [];
        for (const figure of figures.extras) {
          let span = view.extraSpans.get(figure.metric);
          if (!span) {
            span = element('span', 'figure extra');
            span.dataset.metric = figure.metric;
            view.extraSpans.set(figure.metric, span);
          }
          spans.push(span);
        }
        view.extras.replaceChildren(...spans);
      });
      for (const figure of figures.extras) {
        const key = EXTRA_KEYS[figure.metric];
        if (view.written[key] === figure.text) continue;
        view.written[key] = figure.text;
        setText(view.extraSpans.get(figure.metric), figure.text);
      }
    }

    function drawRow(view, entry, index, context) {
      const row = entry.row;
      const root = view.root;
      view.row = row;
      view.drawnAt = drawCount;
      write(view, 'index', index, (value) => root.style.setProperty('--row-index', String(value)));
      toggle(view, 'isUser', root, 'isUser', row.isUser === true);
      toggle(view, 'isOthers', root, 'isOthers', row.isOthers === true);
      toggle(view, 'isIdentifying', root, 'isIdentifying', row.isIdentifying === true);
      const label = rowLabel(row, context.texts);
      view.label = label;
      write(view, 'name', label, (value) => {
        view.name.textContent = value;
        view.name.classList.remove('isBursting');
      });
      toggle(view, 'isWide', root, 'isWide', isWideScript(label));
      toggle(view, 'isSupporter', root, 'isSupporter', row.isSupporter === true);
      show(view, 'crown', view.crown, row.isSupporter === true);
      show(view, 'tag', view.tag, row.usesKyrdane === true && row.isUser !== true);
      write(view, 'tag.title', context.tagTitle, (value) => {
        view.tag.title = value;
      });
      const partyKey = context.partyChoice + '|' + context.locale + '|' + numberOr(row.combatPower, 0) + '|' + numberOr(row.gearScore, 0);
      if (view.partyKey !== partyKey) {
        view.partyKey = partyKey;
        view.partyText = context.partyChoice === null ? '' : partyStatText(row, context.partyChoice, context.locale);
      }
      const partyText = view.partyText;
      write(view, 'party', partyText, (value) => {
        setText(view.party, value);
      });
      show(view, 'party.shown', view.party, partyText !== '');
      const deaths = finite(row.deaths) ? row.deaths : 0;
      show(view, 'deaths.shown', view.deaths, context.showDeaths && deaths > 0);
      if (deaths > 0) {
        const title = say(context.texts, 'meter.deaths', { count: deaths });
        write(view, 'deaths', deaths + '\n' + title, () => {
          view.deaths.textContent = String(deaths);
          view.deaths.title = title;
        });
      }
      write(view, 'rank', entry.rank, (value) => {
        setText(view.rank, value);
      });
      toggle(view, 'rank.first', view.rank, 'isFirst', entry.rank === 1);
      show(view, 'rank.shown', view.rank, context.showRank);
      drawBadge(view, row, context.reducedMotion);
      const colour = ask('classColor', '', row.job);
      write(view, 'classColor', colour, (value) => {
        if (value) root.style.setProperty('--class-color', value);
        else root.style.removeProperty('--class-color');
      });
      if (view.iconJob !== row.job || view.iconOf === undefined) {
        view.iconJob = row.job;
        view.iconOf = classIcon(row.job);
      }
      const icon = view.iconOf;
      write(view, 'icon', icon, (value) => {
        if (value) view.icon.src = value;
        else view.icon.removeAttribute('src');
        view.icon.hidden = value === '';
      });

      const figures = getMetricForRow(row, context.metric, context.extras, context.figureOptions);
      drawFigures(view, figures);
      const share = contribution(row.totalDamage, context.visibleTotal);
      write(view, 'share', share.text, (value) => {
        setText(view.share, value);
      });
      toggle(view, 'isWarning', root, 'isWarning', share.mark === 'warning');
      toggle(view, 'isError', root, 'isError', share.mark === 'error');

      const bar = barWidth(entry.value, context.topValue);
      const glide = view.fraction !== null && barGlides(view.fraction, bar.fraction);
      write(view, 'width', bar.width, (value) => {
        view.fill.classList.toggle('noGlide', !glide);
        view.fill.style.width = value;
      });
      view.fraction = bar.fraction;
      return [figures.main].concat(figures.extras);
    }

    // ---- the list ----

    // Where each row on screen stands in the list's layout (offsetTop, offsetHeight), read in
    // the first task after a drawn frame, when the layout is already done: the next drawing that
    // reorders the rows takes their glide from these places instead of laying the page out
    // twice within its frame.
    let places = new Map();
    let placesTimer = 0;

    function measurePlaces() {
      placesTimer = 0;
      const next = new Map();
      for (const id of shownIds) {
        const view = views.get(id);
        if (view && !view.root.hidden) next.set(view, { top: view.root.offsetTop, height: view.root.offsetHeight });
      }
      places = next;
    }

    function measurePlacesAfterFrame() {
      if (placesTimer) return;
      placesTimer = window.setTimeout(measurePlaces, 0);
    }

    // The rows' places in the new order, laid out as the list stacks them: from where the first
    // row stood, each row's height and the spacing seen between the rows before.
    function placesAfter(ordered) {
      const before = shownIds.map((id) => places.get(views.get(id))).filter((place) => place !== undefined);
      if (before.length === 0) return new Map();
      let gap = 0;
      if (before.length > 1) gap = Math.max(0, before[1].top - before[0].top - before[0].height);
      const usual = before[0].height;
      const after = new Map();
      let top = before[0].top;
      for (const view of ordered) {
        after.set(view, top);
        const place = places.get(view);
        top += (place ? place.height : usual) + gap;
      }
      return after;
    }

    // Where the rows on screen stand before a drawing that reorders them, for their glide.
    function placesBefore(ids, reducedMotion) {
      const before = new Map();
      const same = ids.length === shownIds.length && ids.every((id, i) => id === shownIds[i]);
      if (same || reducedMotion || shownIds.length === 0) return before;
      const staying = new Set(ids);
      for (const id of shownIds) {
        const view = views.get(id);
        const place = view ? places.get(view) : undefined;
        if (place && staying.has(id)) before.set(view, place.top);
      }
      return before;
    }

    function placeRows(ordered, before) {
      const ids = ordered.map((view) => view.id);
      const same = ids.length === shownIds.length && ids.every((id, i) => id === shownIds[i]);
      const after = before.size > 0 ? placesAfter(ordered) : new Map();
      if (!same) {
        const wasShown = new Set(shownIds);
        const children = Array.from(list.children);
        const at = new Map(children.map((child, index) => [child, index]));
        const keep = steadyIndices(ordered.map((view) => (wasShown.has(view.id) && at.has(view.root) ? at.get(view.root) : -1)));
        for (let i = ordered.length - 1; i >= 0; i -= 1) {
          if (keep.has(i)) continue;
          const next = i + 1 < ordered.length ? ordered[i + 1].root : null;
          if (ordered[i].root.nextSibling !== next) list.insertBefore(ordered[i].root, next);
        }
        shownIds = ids;
      }
      for (const view of ordered) if (view.root.hidden) view.root.hidden = false;
      for (const [view, top] of before) {
        const moved = top - after.get(view);
        if (!finite(moved) || Math.abs(moved) < 1) continue;
        animate(view.root, [{ transform: 'translateY(' + moved + 'px)' }, { transform: 'translateY(0)' }], {
          duration: MOVE_MS,
          easing: MOVE_EASING,
          composite: 'add',
        });
      }
    }

    function writeWidths(widths) {
      for (const metric of METRICS) {
        const value = widths[metric] ? widths[metric] + 'ch' : '';
        if ((widthsWritten[metric] || '') === value) continue;
        widthsWritten[metric] = value;
        if (value) list.style.setProperty('--col-' + metric, value);
        else list.style.removeProperty('--col-' + metric);
      }
    }

    function prune() {
      if (views.size <= MAX_VIEWS) return;
      const onScreen = new Set(shownIds);
      const ids = viewsToPrune(
        Array.from(views.values()).map((view) => ({ id: view.id, onScreen: onScreen.has(view.id), drawnAt: view.drawnAt })),
        MAX_VIEWS
      );
      for (const id of ids) {
        const view = views.get(id);
        if (view) view.root.remove();
        views.delete(id);
      }
    }

    function draw(rows) {
      drawCount += 1;
      const userName = String(ask('userName', '') || '').trim();
      const marked = (Array.isArray(rows) ? rows : []).filter(isObject).map((row) =>
        row.isUser !== true && userName !== '' && row.isOthers !== true && row.name === userName ? Object.assign({}, row, { isUser: true }) : row
      );
      const metric = ask('mainMetric', 'dps');
      const figureOptions = ask('figures', { round: true, suffix: say(null, 'meter.dpsSuffix') });
      const arranged = arrangeRows(marked, {
        metric,
        sortDir: ask('sortDir', 'desc'),
        limit: ask('playerLimit', 10),
        pinMe: ask('pinMe', false) === true,
        figures: figureOptions,
      });
      const switches = ask('switches', {}) || {};
      const reducedMotion = prefersReducedMotion();
      const texts = ask('texts', null);
      const partyChoice = ask('partyStat', 'combatPower');
      const context = {
        metric,
        extras: ask('extraMetrics', []),
        figureOptions,
        texts,
        locale: ask('locale', ''),
        partyChoice: typeof partyChoice === 'string' ? partyChoice : 'combatPower',
        showRank: switches.showRank !== false,
        showDeaths: switches.showDeaths === true,
        reducedMotion,
        topValue: arranged.topValue,
        visibleTotal: arranged.visibleTotal,
        tagTitle: say(texts, 'meter.kyrdaneUser'),
      };
      const before = placesBefore(
        arranged.displayed.map((entry) => String(entry.row.id)),
        reducedMotion
      );
      const ordered = [];
      const figuresByRow = [];
      const entering = [];
      // Marks instead of sets: this runs on every update.
      for (const id of shownIds) {
        const view = views.get(id);
        if (view) view.shownBefore = drawCount;
      }
      arranged.displayed.forEach((entry, index) => {
        const id = String(entry.row.id);
        const view = views.get(id) || makeView(id);
        figuresByRow.push(drawRow(view, entry, index, context));
        ordered.push(view);
        if (view.shownBefore !== drawCount) entering.push(view);
      });
      for (const view of views.values()) {
        if (view.drawnAt !== drawCount && !view.root.hidden) view.root.hidden = true;
      }
      placeRows(ordered, before);
      if (!reducedMotion) {
        for (const view of entering) {
          view.root.classList.remove('isEntering');
          view.root.classList.add('isEntering');
        }
      }
      writeWidths(columnWidths(figuresByRow));
      const hasRows = ordered.length > 0;
      if (hasRowsWritten !== hasRows) {
        hasRowsWritten = hasRows;
        list.classList.toggle('hasRows', hasRows);
      }
      const statColours = switches.statColours !== false;
      if (statColoursWritten !== statColours) {
        statColoursWritten = statColours;
        list.classList.toggle('statColours', statColours);
      }
      prune();
      measurePlacesAfterFrame();
      return { sent: marked.length, displayed: shownIds.slice() };
    }

    function runFrame() {
      frame = 0;
      const rows = pending;
      pending = null;
      if (rows === null) return;
      let drawn = null;
      try {
        drawn = draw(rows);
      } catch (error) {
        report('Meter rows failed to draw', stackLines(error));
        return;
      }
      try {
        if (typeof cb.onDrawn === 'function') cb.onDrawn(drawn);
      } catch (error) {
        report('Meter rows failed to draw', stackLines(error));
      }
    }

    function updateFromRows(rows) {
      pending = Array.isArray(rows) ? rows : [];
      if (frame) return;
      frame = window.requestAnimationFrame(runFrame);
    }

    function onResetMeterUi() {
      if (frame) window.cancelAnimationFrame(frame);
      frame = 0;
      pending = null;
      for (const view of views.values()) view.root.remove();
      views.clear();
      places = new Map();
      shownIds = [];
      writeWidths({});
      widthsWritten = {};
      if (hasRowsWritten !== false) {
        hasRowsWritten = false;
        list.classList.remove('hasRows');
      }
    }

    function getRowById(id) {
      const view = views.get(String(id));
      return view && shownIds.includes(view.id) ? view.row : null;
    }

    function invalidateRows() {
      for (const view of views.values()) {
        delete view.written.party;
        delete view.written['party.shown'];
      }
    }

    // ---- the supporters' burst ----

    function burst() {
      if (performance.now() < burstEnd) return;
      const page = Object.assign({}, ask('burstPage', {}), {
        reducedMotion: prefersReducedMotion(),
        hidden: document.hidden === true,
      });
      if (!burstAllowed(page)) return;
      const split = [];
      for (const id of shownIds) {
        const view = views.get(id);
        if (!view || !view.row || view.row.isSupporter !== true || view.crown.hidden) continue;
        const name = view.name;
        if (name.childElementCount !== 0 || name.textContent !== view.label) continue;
        const letters = burstLetters(view.label);
        if (letters === null) continue;
        const distance = view.crown.offsetLeft - name.offsetLeft;
        name.style.setProperty('--crown-distance', Math.max(0, distance) + 'px');
        name.replaceChildren(
          ...letters.map((letter) => {
            const span = element('span', 'burstLetter');
            span.textContent = letter.char;
            span.style.setProperty('--burst-delay', letter.delay.toFixed(2) + 's');
            return span;
          })
        );
        name.classList.add('isBursting');
        split.push({ name, text: view.label });
      }
      if (split.length === 0) return;
      const root = document.documentElement;
      root.classList.add('supporterBurst');
      burstEnd = performance.now() + BURST_MARK_MS;
      window.setTimeout(() => {
        root.classList.remove('supporterBurst');
        for (const { name, text } of split) {
          if (name.textContent !== text) continue;
          name.textContent = text;
          name.classList.remove('isBursting');
        }
      }, BURST_MARK_MS);
    }

    window.setInterval(() => {
      try {
        burst();
      } catch (error) {
        report('Meter burst failed', stackLines(error));
      }
    }, BURST_EVERY_MS);

    return {
      updateFromRows,
      onResetMeterUi,
      getRowById,
      invalidateRows,
      displayedIds: () => shownIds.slice(),
    };
  }

  window.meterRows = Object.freeze({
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
    readSnapshot,
    buildRowsFromPayload,
    buildRowsFromMapObject,
    mergeSameName,
    localIdFromRows,
    createMeterState,
    meterStep,
    refreshState,
    resetAllState,
    combatResetState,
    failureReport,
    guarded,
    blankWatch,
    blankLine,
    createMeterUI,
  });
})();
