'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('./support/page_context');

const options = runPageScript('src/js/damageNumbersOptions.js', { shell: null }).damageNumbersOptions;
const { normalize, formatDamage, family, DEFAULTS, CHOICES, RANGES, FONTS, DAMAGE_FAMILIES, HEAL_FAMILIES } = options;

test('the script loads under node as a module too, with the same table', () => {
  const loaded = require('../../web/src/js/damageNumbersOptions.js');
  assert.deepEqual(plain(loaded.normalize(null)), plain(normalize(null)));
  assert.equal(loaded.KEY, 'dpsMeter.damageNumbersOptions');
  assert.equal(loaded.ENABLED_KEY, 'dpsMeter.damageNumbers');
  assert.equal(loaded.PREVIEW_KEY, 'dpsMeter.damageNumbersPreviewUntil');
  assert.equal(loaded.SEEN_KEY, 'dpsMeter.damageNumbersSkillsSeen2');
});

test('a stored value is made safe option by option', async (t) => {
  const cases = [
    // name, stored, the options that differ from the defaults
    ['nothing stored', undefined, {}],
    ['null', null, {}],
    ['unparsable text', '{"size": 30', {}],
    ['JSON that is no object', '[1, 2]', {}],
    ['a JSON number', '42', {}],
    ['keys the table does not name are dropped', { size: 30, glow: true }, { size: 30 }],
    ['a "__proto__" key in the text changes nothing', '{"__proto__": {"size": 40}, "constructor": 1, "size": 30}', { size: 30 }],
    ['the JSON text of an object', '{"style":"single","count":9}', { style: 'single', count: 9 }],
    ['fps 60 as a number is no choice', { fps: 60 }, {}],
    ['fps "60" is', { fps: '60' }, { fps: '60' }],
    ['a choice outside the list', { style: 'spiral', look: 'Neon' }, {}],
    ['size 100 held to 64', { size: 100 }, { size: 64 }],
    ['duration 0.2 held to 0.5', { duration: 0.2 }, { duration: 0.5 }],
    ['a range off its step keeps its value', { distance: 283, duration: 1.65 }, { distance: 283, duration: 1.65 }],
    ['a range as numeric text', { curve: '80' }, { curve: 80 }],
    ['"abc" gives the default', { size: 'abc', gap: '' }, {}],
    ['a range that is no finite number', { count: null, opacity: Infinity, critSize: true }, {}],
    ['a negative range held to its minimum', { gap: -20 }, { gap: 0 }],
    ['an on/off keeps only true and false', { merge: false, dot: 'true', heals: 1, incoming: true }, { merge: false, incoming: true }],
    ['colours of six hex digits, either case', { color: '#ABCdef', critColor: '#fff', backColor: 'red', frontColor: '#12345g' }, { color: '#ABCdef' }],
    ['hidden: positive whole numbers once, in first-seen order', { hidden: [12010000, '12020000', 12010000, -5, 0, 1.5, 'x', null, '12020000', 7] }, { hidden: [12010000, 12020000, 7] }],
    ['hidden that is no list', { hidden: '12010000' }, {}],
  ];
  for (const [name, stored, differs] of cases) {
    await t.test(name, () => {
      const want = Object.assign(plain(DEFAULTS), differs);
      const got = normalize(stored);
      assert.deepEqual(plain(got), want);
      assert.deepEqual(Object.keys(got), Object.keys(DEFAULTS));
    });
  }
});

test('a hidden list keeps at most 500 families', () => {
  const long = Array.from({ length: 600 }, (_, i) => 11000000 + i * 10000);
  const kept = normalize({ hidden: long }).hidden;
  assert.equal(kept.length, 500);
  assert.deepEqual(plain(kept), long.slice(0, 500));
});

test('each call gives a fresh object that the caller may change', () => {
  const first = normalize(null);
  first.hidden.push(11010000);
  first.size = 40;
  assert.deepEqual(plain(normalize(null).hidden), []);
  assert.equal(normalize(null).size, 26);
});

test('the defaults stand within their own table', () => {
  for (const [key, values] of Object.entries(CHOICES)) assert.ok(values.includes(DEFAULTS[key]), key);
  for (const [key, { min, max }] of Object.entries(RANGES)) assert.ok(DEFAULTS[key] >= min && DEFAULTS[key] <= max, key);
  assert.deepEqual(plain(normalize(JSON.stringify(DEFAULTS))), plain(DEFAULTS));
  for (const font of CHOICES.font) assert.equal(typeof FONTS[font], 'string', font);
  assert.deepEqual(CHOICES.critFont.slice(1), CHOICES.font.slice());
});

test('numbers in the short and the full form', async (t) => {
  const cases = [
    // n, mode, decimals, text
    [999999, 'short', 'auto', '1000.0K'],
    [9999999, 'short', 'auto', '10.00M'],
    [12345, 'short', '0', '12K'],
    [12345, 'short', 'auto', '12.3K'],
    [1234567, 'short', 'auto', '1.23M'],
    [12345678, 'short', 'auto', '12.3M'],
    [1234567890, 'short', 'auto', '1.23B'],
    [12345678901, 'short', 'auto', '12.3B'],
    [999, 'short', 'auto', '999'],
    [1000, 'short', 'auto', '1.0K'],
    [12345, 'short', '1', '12.3K'],
    [12345, 'short', '2', '12.35K'],
    [1234567, 'short', '0', '1M'],
    [1234567890, 'short', '1', '1.2B'],
    [999, 'short', '2', '999'],
    [12.6, 'short', 'auto', '13'],
    [-50, 'short', 'auto', '0'],
    ['abc', 'short', 'auto', '0'],
    [undefined, 'full', 'auto', '0'],
    [12345, 'short', 'odd', '12.3K'],
  ];
  for (const [n, mode, decimals, want] of cases) {
    await t.test(`${String(n)} ${mode} ${decimals}`, () => assert.equal(formatDamage(n, mode, decimals), want));
  }
});

test('the full form writes every digit in the locale\'s groups', () => {
  assert.match(formatDamage(12345, 'full', 'auto'), /^12\D345$/);
  assert.match(formatDamage(1234567.4, 'full', '1'), /^1\D234\D567$/);
  assert.equal(formatDamage(999, 'full', 'auto'), '999');
});

test('a skill code names its family', async (t) => {
  const cases = [
    [12090243, 12090000],
    [12090000, 12090000],
    ['17010042', 17010000],
    [2100010, 2100000],
    [9999, 0],
    ['x', 0],
    [null, 0],
    [undefined, 0],
    [Number.NaN, 0],
  ];
  for (const [code, want] of cases) await t.test(String(code), () => assert.equal(family(code), want));
});

test('the family tables: 274 damage and 66 heal families, apart, each its own family', () => {
  assert.equal(DAMAGE_FAMILIES.length, 274);
  assert.equal(HEAL_FAMILIES.length, 66);
  const damage = new Set(DAMAGE_FAMILIES);
  assert.equal(damage.size, 274);
  assert.equal(new Set(HEAL_FAMILIES).size, 66);
  for (const code of HEAL_FAMILIES) assert.ok(!damage.has(code), String(code));
  for (const code of DAMAGE_FAMILIES.concat(HEAL_FAMILIES)) {
    assert.equal(family(code), code);
    const prefix = Math.floor(code / 1000000);
    assert.ok(prefix >= 11 && prefix <= 19, String(code));
  }
  assert.ok(damage.has(12090000));
  assert.ok(damage.has(16000000));
  assert.ok(HEAL_FAMILIES.includes(17090000));
  assert.deepEqual(DAMAGE_FAMILIES.filter((code) => code < 12000000).length, 37);
  assert.deepEqual(HEAL_FAMILIES.filter((code) => code >= 17000000 && code < 18000000).length, 13);
});
