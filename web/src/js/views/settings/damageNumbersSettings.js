// The rules of the Settings view's Floating Numbers section (which rows show for which options,
// the skill list's groups, the class opened first, the texts): functions of values, published as
// window.ky.damageNumbersSettings. Its panel (damageNumbersPanel.js) draws the section with them.
(function () {
  'use strict';

  const OPTIONS_SCRIPT = () => window.damageNumbersOptions;
  const CLASS_PREFIXES = Object.freeze([11, 12, 13, 14, 15, 16, 17, 18, 19]);
  // The classes' own (Korean) names, which the class icons and the class name texts are kept by.
  const CLASS_NAMES = Object.freeze({ 11: '검성', 12: '수호성', 13: '살성', 14: '궁성', 15: '마도성', 16: '정령성', 17: '치유성', 18: '호법성', 19: '권성' });

  function words(label, tip, options) {
    const row = { label };
    if (tip) row.tip = tip;
    if (options) row.options = options;
    return row;
  }

  const FONT_TEXTS = {
    meter: 'Meter',
    bahnschrift: 'Bahnschrift',
    impact: 'Impact',
    arialBlack: 'Arial Black',
    segoeBlack: 'Segoe UI Black',
    trebuchet: 'Trebuchet',
    georgia: 'Georgia',
    consolas: 'Consolas',
  };

  /**
   * The section's English texts, as settings.damageNumbers.* holds them: per option its label,
   * its tip and its choices' texts; the tabs and the groups' headings.
   */
  const ENGLISH = Object.freeze({
    merge: words('One number per cast', "A skill's hits that land together show as one number."),
    dot: words('Damage over time', 'Show the ticks of damage-over-time skills, smaller and fainter.'),
    heals: words('Your heals', 'Your heals as green numbers too, shields and life drain included. Off by default.'),
    hots: words('Your heals over time', 'The ticks of your heals over time, with your heals.'),
    potions: words('Potions and food', "Your potions', serums' and food's healing, in green: on the side for you when it shows."),
    minDamage: words('Hide damage below', "Numbers smaller than this aren't shown (after a skill's hits add up).", {
      0: 'Show all', 1000: '1K', 5000: '5K', 10000: '10K', 50000: '50K', 100000: '100K',
    }),
    minHeal: words('Hide healing below', "Heals smaller than this aren't shown.", { 0: 'Show all', 500: '500', 2000: '2K', 10000: '10K' }),
    mergeWindow: words(
      'Gather hits for',
      "Together: a skill's hits that land at once make one number. Longer: its hits within that time do too, so a multi-hit skill shows one total.",
      { 0: 'Together', 250: '0.25 s', 500: '0.5 s', 1000: '1 s' }
    ),
    dotEvery: words(
      'Over time, show every',
      'Each tick, or the ticks of a damage- or healing-over-time skill added up and shown every few seconds.',
      { 0: 'Each tick', 2: '2 s', 3: '3 s', 5: '5 s' }
    ),
    style: words('Style', 'Arc: numbers fall along a curve. Column: straight down. Single: one number at a time, in place.', {
      arc: 'Arc', column: 'Column', single: 'Single',
    }),
    motion: words(
      'Motion',
      'Top to bottom: numbers start at the top and fall. Bottom to top: they start low and rise. From the middle: they appear halfway, damage falling and healing rising.',
      { down: 'Top to bottom', rise: 'Bottom to top', middle: 'From the middle' }
    ),
    side: words('Curve towards', 'Which way an arc bulges.', { left: 'Left', right: 'Right' }),
    distance: words('Distance', 'How far a number travels in its life.'),
    curve: words('Curve', 'How far an arc bulges out.'),
    gap: words('Gap between the arcs', 'How far apart your numbers and those on you start.'),
    count: words('Numbers at once', 'At most this many on screen. Hits that come faster wait their turn, the weakest dropped.'),
    duration: words('Show time', 'How long a number stays. Big crits stay a little longer.'),
    icon: words('Skill icon'),
    name: words('Skill name'),
    tags: words('Hit labels', 'Crit, Back, Perfect, Double hit and the hit count under each number.'),
    position: words(
      'Back and front attacks',
      'Mark: back and front attacks as coloured badges, the skill icon edged in the same colour. Labels: in colour with the other hit labels. Off: not shown.',
      { mark: 'Mark', tag: 'Labels', off: 'Off' }
    ),
    dps: words('Your DPS', 'Your damage per second above the numbers, since your first hit after a pause.'),
    numbers: words('Numbers', '', { short: 'Short (12.3K)', full: 'Full (12,345)' }),
    decimals: words('Decimals', 'How many decimals short numbers have. Auto: as the game shows them.', {
      auto: 'Auto', 0: '12K', 1: '12.3K', 2: '12.34K',
    }),
    iconSide: words(
      'Icon side',
      'Which side of the number the skill icon is on. Auto: after it, before it when numbers line up on the right.',
      { auto: 'Auto', left: 'Left', right: 'Right' }
    ),
    sticky: words('Sticky crits', 'Crits pop near the top and stay in place, then fade, instead of travelling.'),
    look: words('Look', '', { classic: 'Classic', clean: 'Clean', neon: 'Neon', ink: 'Ink' }),
    size: words('Size'),
    critSize: words('Crit size', 'How much bigger a crit is than a normal hit.'),
    bigCritSize: words('Big crit size', 'How much bigger a big crit is than a normal hit.'),
    bigCritTop: words('Big crits: top hits', 'A crit among your best hits of late, by this share, is a big crit.'),
    color: words('Colour'),
    critColor: words('Crit colour'),
    bigCritColor: words('Big crit colour'),
    backColor: words('Back attack colour'),
    frontColor: words('Front attack colour'),
    outline: words('Outline', 'A dark edge, so numbers read over bright effects.'),
    outlineWeight: words('Outline weight', '', { thin: 'Thin', thick: 'Thick' }),
    shadow: words('Shadow', 'A soft shadow under each number, its icon and labels.'),
    opacity: words('Opacity', 'How solid the numbers are: lower lets more of the game show through.'),
    effects: words('Effects', 'The pop, shake and flash as numbers appear. Off: numbers just show and fade.', {
      full: 'Full', subtle: 'Subtle', off: 'Off',
    }),
    font: words('Font', '', FONT_TEXTS),
    critFont: words('Crit font', 'Crits in another font, or the same as the other numbers.', Object.assign({ same: 'Same' }, FONT_TEXTS)),
    fps: words('Animation frame rate', 'Lower uses less CPU and GPU while numbers move, in bigger steps.', {
      15: '15 fps', 30: '30 fps', 45: '45 fps', 60: '60 fps',
    }),
    incoming: words(
      'Damage and healing on you',
      'Hits you take and heals others give you, along a second arc on the other side, curving the other way.'
    ),
    incomingHits: words('Hits on you', "Monsters' and players' hits."),
    incomingDots: words('Damage over time on you', 'Each tick of poison, bleeding and the like, or added up as "Over time, show every" says.'),
    incomingHeals: words('Heals on you', "Party members' heals on you, in green."),
    incomingHots: words('Heals over time on you', "Party members' heals over time on you, in green."),
    incomingColor: words('Damage taken colour'),
    tabs: { skills: 'Skills', display: 'Display', appearance: 'Appearance' },
    groups: {
      yourNumbers: 'Your numbers',
      onYou: 'On you',
      addingUp: 'Adding up and hiding',
      skillsShown: 'Skills shown',
      movement: 'Movement',
      onEachNumber: 'On each number',
      numberFormat: 'Number format',
      theme: 'Theme',
      size: 'Size',
      colours: 'Colours',
      text: 'Text',
    },
  });

  /** The tabs in order; the one open at first. */
  const TABS = Object.freeze(['skills', 'display', 'appearance']);
  const FIRST_TAB = 'display';

  // Each tab's groups in order, each with its rows: an option's name, "colours" (the colour
  // grid) or "skills" (the skill list).
  const LAYOUT = Object.freeze({
    skills: [
      ['yourNumbers', ['dot', 'heals', 'hots', 'potions']],
      ['onYou', ['incoming', 'incomingHits', 'incomingDots', 'incomingHeals', 'incomingHots']],
      ['addingUp', ['merge', 'mergeWindow', 'dotEvery', 'minDamage', 'minHeal']],
      ['skillsShown', ['skills']],
    ],
    display: [
      ['movement', ['style', 'motion', 'side', 'distance', 'curve', 'gap', 'count', 'duration', 'sticky']],
      ['onEachNumber', ['icon', 'iconSide', 'name', 'tags', 'position', 'dps']],
      ['numberFormat', ['numbers', 'decimals']],
    ],
    appearance: [
      ['theme', ['look', 'effects', 'fps', 'opacity']],
      ['size', ['size', 'critSize', 'bigCritSize', 'bigCritTop']],
      ['colours', ['colours']],
      ['text', ['outline', 'outlineWeight', 'shadow', 'font', 'critFont']],
    ],
  });

  /** The colour pickers of the colour grid, in order. */
  const COLOURS = Object.freeze(['color', 'critColor', 'bigCritColor', 'backColor', 'frontColor', 'incomingColor']);

  /** The switches whose change shows or hides other rows: the body is drawn again after them. */
  const REDRAWING_SWITCHES = Object.freeze(['merge', 'dot', 'heals', 'hots', 'potions', 'icon', 'outline', 'incoming', 'incomingDots', 'incomingHeals', 'incomingHots']);

  const UNITS = Object.freeze({ distance: 'px', curve: 'px', gap: 'px', duration: 's', size: 'px', critSize: '%', bigCritSize: '%', bigCritTop: '%', opacity: '%' });

  // The numbers on you take a second side, which the single style never draws.
  function onYouSide(o) {
    return o.incoming === true && o.style !== 'single';
  }

  // When a row shows; an option without a rule always does.
  const SHOWN_WHEN = Object.freeze({
    hots: (o) => o.heals,
    minHeal: (o) => o.heals || o.potions || (onYouSide(o) && (o.incomingHeals || o.incomingHots)),
    mergeWindow: (o) => o.merge,
    dotEvery: (o) => o.dot || (o.heals && o.hots) || (onYouSide(o) && (o.incomingDots || o.incomingHots)),
    motion: (o) => o.style !== 'single',
    side: (o) => o.style === 'arc',
    distance: (o) => o.style !== 'single',
    curve: (o) => o.style === 'arc',
    gap: onYouSide,
    count: (o) => o.style !== 'single',
    sticky: (o) => o.style !== 'single',
    decimals: (o) => o.numbers === 'short',
    iconSide: (o) => o.icon,
    backColor: (o) => o.position !== 'off',
    frontColor: (o) => o.position !== 'off',
    outlineWeight: (o) => o.outline,
    incoming: (o) => o.style !== 'single',
    incomingHits: onYouSide,
    incomingDots: onYouSide,
    incomingHeals: onYouSide,
    incomingHots: onYouSide,
    incomingColor: onYouSide,
  });

  function has(table, key) {
    return Object.prototype.hasOwnProperty.call(table, key);
  }

  /**
   * Whether an option's row shows for these options.
   * @param {string} option an option's name
   * @param {object} o the options, made safe
   * @returns {boolean}
   */
  function isShown(option, o) {
    return has(SHOWN_WHEN, option) ? !!SHOWN_WHEN[option](o) : true;
  }

  /**
   * The kind of an option's control.
   * @param {string} option
   * @returns {string} "switch", "choice", "range" or "colour"
   */
  function kindOf(option) {
    const table = OPTIONS_SCRIPT();
    if (has(table.CHOICES, option)) return 'choice';
    if (has(table.RANGES, option)) return 'range';
    if (typeof table.DEFAULTS[option] === 'boolean') return 'switch';
    return 'colour';
  }

  /**
   * What a tab draws, in order: group headings, option rows, the colour grid and the skill list.
   * A row whose condition does not hold is left out, and so is the heading of a group left empty.
   * @param {string} tab "skills", "display" or "appearance"
   * @param {object} o the options, made safe
   * @returns {Array<{kind: string, group?: string, option?: string, options?: string[]}>} kinds
   *   "group", "switch", "choice", "range", "colours" (with the shown pickers) and "skills"
   */
  function tabRows(tab, o) {
    const items = [];
    for (const [group, rows] of has(LAYOUT, tab) ? LAYOUT[tab] : []) {
      const shown = [];
      for (const row of rows) {
        if (row === 'skills') shown.push({ kind: 'skills' });
        else if (row === 'colours') {
          const pickers = COLOURS.filter((option) => isShown(option, o));
          if (pickers.length) shown.push({ kind: 'colours', options: pickers });
        } else if (isShown(row, o)) shown.push({ kind: kindOf(row), option: row });
      }
      if (shown.length) items.push({ kind: 'group', group }, ...shown);
    }
    return items;
  }

  /**
   * Whether changing this switch draws the body again.
   * @param {string} option @returns {boolean}
   */
  function redraws(option) {
    return REDRAWING_SWITCHES.indexOf(option) >= 0;
  }

  /**
   * A slider's value as shown beside it.
   * @param {string} option a range option
   * @param {unknown} value the slider's value
   * @returns {string} "1.6 s", "280 px", "150 %", "7"
   */
  function rangeText(option, value) {
    const number = Number(value);
    const shown = Number.isFinite(number) ? (option === 'duration' ? number.toFixed(1) : String(Math.round(number))) : '-';
    return has(UNITS, option) ? shown + ' ' + UNITS[option] : shown;
  }

  function prefixOf(code) {
    return Math.floor(code / 1000000);
  }

  /**
   * The player skill families the names file lists, by class prefix.
   * @param {unknown} names the English skill names: code → name
   * @returns {Object<number, number[]>} prefix (11 to 19) → family codes, ascending; a family is
   *   taken only when the file names the family's own code
   */
  function classFamilies(names) {
    const byPrefix = {};
    for (const prefix of CLASS_PREFIXES) byPrefix[prefix] = [];
    if (!names || typeof names !== 'object' || Array.isArray(names)) return byPrefix;
    const found = new Set();
    for (const key of Object.keys(names)) {
      if (!/^1[1-9]\d{6}$/.test(key)) continue;
      const code = OPTIONS_SCRIPT().family(Number(key));
      if (has(names, String(code))) found.add(code);
    }
    for (const code of found) byPrefix[prefixOf(code)].push(code);
    for (const prefix of CLASS_PREFIXES) byPrefix[prefix].sort((a, b) => a - b);
    return byPrefix;
  }

  /**
   * A class's families in the skill list's groups; an empty group is left out.
   * @param {number[]} families
   * @returns {Array<{group: string, families: number[]}>} groups "active" (damage), "healing" and
   *   "other", in that order
   */
  function familyGroups(families) {
    const table = OPTIONS_SCRIPT();
    const damage = new Set(table.DAMAGE_FAMILIES);
    const heal = new Set(table.HEAL_FAMILIES);
    const list = Array.isArray(families) ? families : [];
    const groups = [
      { group: 'active', families: list.filter((code) => damage.has(code)) },
      { group: 'healing', families: list.filter((code) => heal.has(code)) },
      { group: 'other', families: list.filter((code) => !damage.has(code) && !heal.has(code)) },
    ];
    return groups.filter((group) => group.families.length > 0);
  }

  /**
   * The families in the stored seen list.
   * @param {unknown} text the stored JSON list of [family, last seen Unix ms] pairs
   * @returns {number[]} the families in list order; an unreadable list gives none
   */
  function seenFamilies(text) {
    let list;
    try {
      list = typeof text === 'string' ? JSON.parse(text) : null;
    } catch (error) {
      list = null;
    }
    if (!Array.isArray(list)) return [];
    const families = [];
    for (const pair of list) {
      const code = Array.isArray(pair) ? pair[0] : undefined;
      if (Number.isSafeInteger(code) && code > 0 && families.indexOf(code) < 0) families.push(code);
    }
    return families;
  }

  function classPrefixOf(value) {
    const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
    return Number.isInteger(number) && number >= 11 && number <= 19 ? number : null;
  }

  /**
   * The class whose skills the list opens at.
   * @param {unknown} answer the reply of damage_numbers_class (a prefix 11 to 19, or null)
   * @param {number[]} seen the seen families
   * @returns {number} the answer when it is a class; else the class most frequent among the seen
   *   families (the lower prefix of equals); else 11
   */
  function openingClass(answer, seen) {
    const asked = classPrefixOf(answer);
    if (asked !== null) return asked;
    const counts = new Map();
    for (const code of Array.isArray(seen) ? seen : []) {
      const prefix = typeof code === 'number' ? prefixOf(code) : 0;
      if (prefix >= 11 && prefix <= 19) counts.set(prefix, (counts.get(prefix) || 0) + 1);
    }
    let best = 11;
    let bestCount = 0;
    for (const prefix of CLASS_PREFIXES) {
      const count = counts.get(prefix) || 0;
      if (count > bestCount) {
        best = prefix;
        bestCount = count;
      }
    }
    return best;
  }

  /**
   * The hidden list after a skill's switch changed.
   * @param {number[]} hidden
   * @param {number} code the family
   * @param {boolean} shown the switch's new state
   * @returns {number[]} a new list: the family appended when hidden, removed when shown
   */
  function withHidden(hidden, code, shown) {
    const list = (Array.isArray(hidden) ? hidden : []).filter((each) => each !== code);
    if (!shown) list.push(code);
    return list;
  }

  /**
   * Every option back to its default but the hidden skills.
   * @param {object} o the options, made safe
   * @returns {object} new options
   */
  function resetOptions(o) {
    const table = OPTIONS_SCRIPT();
    const reset = table.normalize(null);
    reset.hidden = table.normalize({ hidden: o && o.hidden }).hidden;
    return reset;
  }

  function nameIn(names, code) {
    if (!names || typeof names !== 'object') return '';
    const key = String(code);
    const name = has(names, key) ? names[key] : undefined;
    return typeof name === 'string' && name.trim() !== '' ? name : '';
  }

  /**
   * A family's name in the list.
   * @param {number} code the family
   * @param {object|null} own the skill names in the meter's language
   * @param {object|null} english the English skill names
   * @param {string|undefined} loaded the page's loaded skill name, if any
   * @returns {string} the first name found, else "#" and the code
   */
  function skillName(code, own, english, loaded) {
    return nameIn(own, code) || nameIn(english, code) || (typeof loaded === 'string' && loaded.trim() !== '' ? loaded : '') || '#' + code;
  }

  const rules = Object.freeze({
    ENGLISH,
    TABS,
    FIRST_TAB,
    CLASS_PREFIXES,
    CLASS_NAMES,
    COLOURS,
    REDRAWING_SWITCHES,
    isShown,
    kindOf,
    tabRows,
    redraws,
    rangeText,
    classFamilies,
    familyGroups,
    seenFamilies,
    openingClass,
    withHidden,
    resetOptions,
    skillName,
  });

  (window.ky = window.ky || {}).damageNumbersSettings = rules;
})();
