'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, readWebFile, plain } = require('../../support/page_context');

const page = runPageScript(['src/js/damageNumbersOptions.js', 'src/js/views/settings/damageNumbersSettings.js'], { shell: null });
const rules = page.ky.damageNumbersSettings;
const { normalize, DEFAULTS, CHOICES } = page.damageNumbersOptions;

function options(changes) {
  return normalize(Object.assign({}, changes));
}

// A tab's rows in short: "#group", an option's name, "colours:a,b" or "skills".
function rowsOf(tab, changes) {
  return plain(rules.tabRows(tab, options(changes))).map((item) => {
    if (item.kind === 'group') return '#' + item.group;
    if (item.kind === 'colours') return 'colours:' + item.options.join(',');
    if (item.kind === 'skills') return 'skills';
    return item.option;
  });
}

test('which rows each tab draws for which options', async (t) => {
  const cases = [
    // name, tab, option changes, rows
    ['Display at first', 'display', {}, ['#movement', 'style', 'motion', 'side', 'distance', 'curve', 'count', 'duration', 'sticky', '#onEachNumber', 'icon', 'iconSide', 'name', 'tags', 'position', 'dps', '#numberFormat', 'numbers', 'decimals']],
    ['single hides the moving rows, even with the numbers on you', 'display', { style: 'single', incoming: true }, ['#movement', 'style', 'duration', '#onEachNumber', 'icon', 'iconSide', 'name', 'tags', 'position', 'dps', '#numberFormat', 'numbers', 'decimals']],
    ['a column has no curve; two sides have a gap', 'display', { style: 'column', incoming: true }, ['#movement', 'style', 'motion', 'distance', 'gap', 'count', 'duration', 'sticky', '#onEachNumber', 'icon', 'iconSide', 'name', 'tags', 'position', 'dps', '#numberFormat', 'numbers', 'decimals']],
    ['no icon, full numbers', 'display', { icon: false, numbers: 'full' }, ['#movement', 'style', 'motion', 'side', 'distance', 'curve', 'count', 'duration', 'sticky', '#onEachNumber', 'icon', 'name', 'tags', 'position', 'dps', '#numberFormat', 'numbers']],
    ['Skills at first', 'skills', {}, ['#yourNumbers', 'dot', 'heals', 'potions', '#onYou', 'incoming', '#addingUp', 'merge', 'mergeWindow', 'minDamage', '#skillsShown', 'skills']],
    ['single leaves out the whole "On you" group', 'skills', { style: 'single', incoming: true, heals: true }, ['#yourNumbers', 'dot', 'heals', 'hots', 'potions', '#addingUp', 'merge', 'mergeWindow', 'dotEvery', 'minDamage', 'minHeal', '#skillsShown', 'skills']],
    ['heals without their ticks', 'skills', { heals: true, hots: false, merge: false }, ['#yourNumbers', 'dot', 'heals', 'hots', 'potions', '#onYou', 'incoming', '#addingUp', 'merge', 'minDamage', 'minHeal', '#skillsShown', 'skills']],
    ['damage over time alone', 'skills', { dot: true }, ['#yourNumbers', 'dot', 'heals', 'potions', '#onYou', 'incoming', '#addingUp', 'merge', 'mergeWindow', 'dotEvery', 'minDamage', '#skillsShown', 'skills']],
    ['potions alone', 'skills', { potions: true }, ['#yourNumbers', 'dot', 'heals', 'potions', '#onYou', 'incoming', '#addingUp', 'merge', 'mergeWindow', 'minDamage', 'minHeal', '#skillsShown', 'skills']],
    ['the numbers on you', 'skills', { incoming: true }, ['#yourNumbers', 'dot', 'heals', 'potions', '#onYou', 'incoming', 'incomingHits', 'incomingDots', 'incomingHeals', 'incomingHots', '#addingUp', 'merge', 'mergeWindow', 'dotEvery', 'minDamage', 'minHeal', '#skillsShown', 'skills']],
    ['on you, only the hits', 'skills', { incoming: true, incomingDots: false, incomingHeals: false, incomingHots: false }, ['#yourNumbers', 'dot', 'heals', 'potions', '#onYou', 'incoming', 'incomingHits', 'incomingDots', 'incomingHeals', 'incomingHots', '#addingUp', 'merge', 'mergeWindow', 'minDamage', '#skillsShown', 'skills']],
    ['Appearance at first', 'appearance', {}, ['#theme', 'look', 'effects', 'fps', 'opacity', '#size', 'size', 'critSize', 'bigCritSize', 'bigCritTop', '#colours', 'colours:color,critColor,bigCritColor,backColor,frontColor', '#text', 'outline', 'outlineWeight', 'shadow', 'font', 'critFont']],
    ['the damage taken colour on two sides; no back and front colours when not shown', 'appearance', { incoming: true, position: 'off', outline: false }, ['#theme', 'look', 'effects', 'fps', 'opacity', '#size', 'size', 'critSize', 'bigCritSize', 'bigCritTop', '#colours', 'colours:color,critColor,bigCritColor,incomingColor', '#text', 'outline', 'shadow', 'font', 'critFont']],
    ['single hides the damage taken colour', 'appearance', { incoming: true, style: 'single' }, ['#theme', 'look', 'effects', 'fps', 'opacity', '#size', 'size', 'critSize', 'bigCritSize', 'bigCritTop', '#colours', 'colours:color,critColor,bigCritColor,backColor,frontColor', '#text', 'outline', 'outlineWeight', 'shadow', 'font', 'critFont']],
    ['a tab that does not exist draws nothing', 'sound', {}, []],
  ];
  for (const [name, tab, changes, want] of cases) {
    await t.test(name, () => assert.deepEqual(rowsOf(tab, changes), want));
  }
});

test('every option but the hidden list has one place in the tabs, with its English texts', () => {
  const placed = [];
  for (const tab of rules.TABS) {
    for (const item of rules.tabRows(tab, options({ incoming: true, heals: true, dot: true }))) {
      if (item.option) placed.push(item.option);
      if (item.options) placed.push(...item.options);
    }
  }
  assert.deepEqual(placed.slice().sort(), Object.keys(DEFAULTS).filter((key) => key !== 'hidden').sort());
  for (const option of placed) {
    assert.equal(typeof rules.ENGLISH[option].label, 'string', option);
    if (CHOICES[option]) assert.deepEqual(Object.keys(rules.ENGLISH[option].options).sort(), plain(CHOICES[option]).sort(), option);
  }
});

test('exactly the switches that show or hide rows draw the body again', () => {
  const bases = [{}, { heals: true }, { incoming: true }, { incoming: true, incomingHots: false }, { incoming: true, incomingHeals: false, incomingDots: false }];
  const switches = Object.keys(DEFAULTS).filter((key) => typeof DEFAULTS[key] === 'boolean');
  for (const option of switches) {
    const changesRows = bases.some((base) =>
      rules.TABS.some((tab) => JSON.stringify(rowsOf(tab, base)) !== JSON.stringify(rowsOf(tab, Object.assign({}, base, { [option]: !options(base)[option] }))))
    );
    assert.equal(rules.redraws(option), changesRows, option);
  }
});

test('the English texts of the section are the English file\'s', () => {
  const texts = JSON.parse(readWebFile('i18n/ui/en.json')).settings.damageNumbers;
  for (const [key, english] of Object.entries(plain(rules.ENGLISH))) assert.deepEqual(texts[key], english, key);
  for (const key of ['title', 'hint', 'enabled', 'preview', 'place', 'reset']) assert.equal(typeof texts[key], 'string', key);
  for (const key of ['hint', 'active', 'healing', 'other', 'none', 'used']) assert.equal(typeof texts.hidden[key], 'string', key);
});

test('a slider\'s value as it shows beside it', async (t) => {
  const cases = [
    ['duration', 1.6, '1.6 s'],
    ['duration', '2', '2.0 s'],
    ['distance', '280', '280 px'],
    ['critSize', 150, '150 %'],
    ['opacity', '35', '35 %'],
    ['count', '7', '7'],
    ['size', 'x', '- px'],
  ];
  for (const [option, value, want] of cases) await t.test(`${option} ${value}`, () => assert.equal(rules.rangeText(option, value), want));
});

test('the skill list\'s families come from the English names file', () => {
  const names = {
    12090243: 'Shield Bash II',
    12090000: 'Shield Bash',
    12100243: 'Not a family of its own',
    11010000: 'Slash',
    11010001: 'Slash I',
    19720000: 'Passive',
    2100010: 'Monster hit',
    10010000: 'No class',
    110100000: 'Nine digits',
    abc: 'x',
  };
  const byClass = rules.classFamilies(names);
  assert.deepEqual(plain(byClass[12]), [12090000]);
  assert.deepEqual(plain(byClass[11]), [11010000]);
  assert.deepEqual(plain(byClass[19]), [19720000]);
  assert.deepEqual(plain(byClass[17]), []);
  assert.deepEqual(Object.keys(byClass).map(Number), [11, 12, 13, 14, 15, 16, 17, 18, 19]);
  for (const nothing of [null, 'text', [1, 2]]) assert.deepEqual(plain(rules.classFamilies(nothing)[12]), []);
});

test('a class\'s families in the groups Damage, Healing and Other', () => {
  assert.deepEqual(plain(rules.familyGroups([12010000, 12110000, 12500000, 12020000])), [
    { group: 'active', families: [12010000, 12020000] },
    { group: 'healing', families: [12110000] },
    { group: 'other', families: [12500000] },
  ]);
  assert.deepEqual(plain(rules.familyGroups([17090000])), [{ group: 'healing', families: [17090000] }]);
  assert.deepEqual(plain(rules.familyGroups([])), []);
  assert.deepEqual(plain(rules.familyGroups(undefined)), []);
});

test('the seen list and the class the skill list opens at', async (t) => {
  const seenCases = [
    ['pairs', '[[17010000, 5], [12010000, 9], [17010000, 10]]', [17010000, 12010000]],
    ['odd entries are skipped', '[[17010000, 5], 12010000, ["13010000", 1], [], [-1, 1], [1.5, 1]]', [17010000]],
    ['no list', '{"a": 1}', []],
    ['unreadable', '[[1', []],
    ['nothing stored', null, []],
  ];
  for (const [name, stored, want] of seenCases) await t.test('seen: ' + name, () => assert.deepEqual(plain(rules.seenFamilies(stored)), want));
  const classCases = [
    ['the player\'s class', 14, [17010000], 14],
    ['the class as text', '15', [], 15],
    ['not a class: the seen families decide', 20, [17010000, 17020000, 12010000], 17],
    ['not whole', 14.5, [13010000], 13],
    ['no answer, equal counts: the lower prefix', null, [13010000, 12010000], 12],
    ['seen families of no class count for none', null, [2100000, 21010000], 11],
    ['nothing known', null, [], 11],
  ];
  for (const [name, answer, seen, want] of classCases) await t.test('class: ' + name, () => assert.equal(rules.openingClass(answer, seen), want));
});

test('a skill\'s switch and Reset options change the hidden list as the player expects', () => {
  assert.deepEqual(plain(rules.withHidden([11010000], 12010000, false)), [11010000, 12010000]);
  assert.deepEqual(plain(rules.withHidden([11010000, 12010000], 11010000, true)), [12010000]);
  assert.deepEqual(plain(rules.withHidden([12010000], 12010000, false)), [12010000]);
  const changed = options({ size: 40, style: 'single', color: '#000000', hidden: [12010000, 13010000] });
  const reset = rules.resetOptions(changed);
  assert.deepEqual(plain(reset), Object.assign(plain(DEFAULTS), { hidden: [12010000, 13010000] }));
  reset.hidden.push(1);
  assert.deepEqual(plain(changed.hidden), [12010000, 13010000]);
});

test('a skill\'s name: the meter\'s language, English, the loaded names, else its code', async (t) => {
  const own = { 12010000: 'Schildschlag', 12020000: ' ' };
  const english = { 12010000: 'Shield Bash', 12020000: 'Charge', 12030000: 7 };
  const cases = [
    [12010000, own, english, 'Loaded', 'Schildschlag'],
    [12020000, own, english, 'Loaded', 'Charge'],
    [12030000, own, english, 'Loaded', 'Loaded'],
    [12030000, null, null, undefined, '#12030000'],
    [12030000, null, null, '', '#12030000'],
  ];
  for (const [code, ownNames, englishNames, loaded, want] of cases) {
    await t.test(want, () => assert.equal(rules.skillName(code, ownNames, englishNames, loaded), want));
  }
});
