'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, pageScripts, readWebFile } = require('../../support/page_context');

const english = JSON.parse(readWebFile('i18n/ui/en.json')).details.compare;

test('the compact number form', async (t) => {
  const { cmpCompact } = runPageScript(pageScripts('src/js/views/history/'), { shell: null }).fightCompare;
  const cases = [
    [0, '0'],
    [999, '999'],
    [999.6, '1000'],
    [1000, '1.0k'],
    [1234, '1.2k'],
    [-1234, '-1.2k'],
    [999949, '999.9k'],
    [1e6, '1.0m'],
    [255957427, '256.0m'],
    [1e9, '1.00b'],
    [1234567890, '1.23b'],
    [NaN, '0'],
    ['12', '0'],
    [undefined, '0'],
  ];
  for (const [value, text] of cases) await t.test(String(value), () => assert.equal(cmpCompact(value), text));
});

test('the built-in English equals the English language file', () => {
  const { cmpText } = runPageScript(pageScripts('src/js/views/history/'), { shell: null }).fightCompare;
  for (const [key, text] of Object.entries(english)) {
    // Each placeholder filled with its own name shows where it stands.
    const values = {};
    for (const [, name] of text.matchAll(/\{(\w+)\}/g)) values[name] = '<' + name + '>';
    assert.equal(cmpText(key, values), text.replace(/\{(\w+)\}/g, '<$1>'), key);
  }
});

test('a text in the meter language, else English, with its placeholders filled', async (t) => {
  const german = { 'details.compare.ahead': '{winner} liegt {pct} vor {loser}', 'details.compare.even': '' };
  const i18n = { t: (key, fallback) => (Object.prototype.hasOwnProperty.call(german, key) ? german[key] : fallback) };
  const { cmpText } = runPageScript(pageScripts('src/js/views/history/'), { shell: null, window: { i18n } }).fightCompare;
  const cases = [
    ['the language has it', 'ahead', { winner: 'Ann', loser: 'Bo', pct: '12.5%' }, 'Ann liegt 12.5% vor Bo'],
    ['an empty text reads as English', 'even', {}, 'About the same DPS'],
    ['the language lacks it', 'deaths', { name: 'Bo', count: 2, sec: 14 }, 'Bo died 2x (14s down)'],
    ['a missing value leaves nothing', 'deaths', { name: 'Bo', count: 2 }, 'Bo died 2x (s down)'],
    ['a null value leaves nothing', 'unused', { name: null }, ' never used it'],
    ['a name with markup stays text', 'unused', { name: '<b>Bo</b>' }, '<b>Bo</b> never used it'],
    ['values are not templates again', 'unused', { name: '{name}' }, '{name} never used it'],
    ['no values', 'factor', undefined, ' ()'],
    ['an unknown key', 'nothing', {}, ''],
  ];
  for (const [name, key, values, text] of cases) await t.test(name, () => assert.equal(cmpText(key, values), text));
});
