'use strict';
// The stagger windows without the page: reading, order, tones, rows, texts and the sums by skill
// that the skill table's column and the figures' slot show.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('./support/page_context');

const { staggerPanel } = runPageScript('src/js/staggerPanel.js', { shell: null });

const NAMES = { 11020000: 'Cleave', 11030000: 'Rend', 12100000: 'Shield Bash', 12101000: 'Shield Bash II', 13000000: 'Ambush' };
const nameOf = (code) => NAMES[code] || '';

function hit(actor, skill, value, fields) {
  return Object.assign({ t: 1000, actor, skill, value, ambiguous: false }, fields);
}

function windowOf(fields) {
  return Object.assign({ entity: 900, mobCode: 4000, max: 3000, start: 1000, end: 9000, result: 0, ended: 'break', missing: 0, incomplete: false, hits: [] }, fields);
}

test('skill family: the first named of the code and the code cut to ten-thousands, thousands, hundreds', async (t) => {
  const cases = [
    ['the code itself', 11020000, { code: 11020000, name: 'Cleave' }],
    ['cut to its ten-thousands', 11020345, { code: 11020000, name: 'Cleave' }],
    ['ten-thousands before thousands', 12101234, { code: 12100000, name: 'Shield Bash' }],
    ['thousands when the ten-thousands have no name', 13001234, { code: 13000000, name: 'Ambush' }],
    ['nameless: the ten-thousands without a name', 14021234, { code: 14020000, name: '' }],
    ['code 0', 0, { code: 0, name: '' }],
    ['not a number', 'x', { code: 0, name: '' }],
  ];
  for (const [name, code, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(staggerPanel.skillFamily(code, nameOf)), want));
  }
});

test('skill sums: by family name and actor, totals over every hit', async (t) => {
  const windows = [
    windowOf({ hits: [hit(1, 11020001, 100), hit(1, 11020002, 50), hit(2, 11020000, 30), hit(2, 14020000, 7), hit(0, 11030000, 20)] }),
    windowOf({ entity: 901, hits: [hit(1, 11030000, 40), hit(2, 12101234, 60), 'junk', hit(3, 12100000, 'lots')] }),
    'not a window',
  ];
  const cases = [
    ['everyone', null, { total: 307, selected: 307, names: { Cleave: [180, { 1: 150, 2: 30 }], Rend: [60, { 0: 20, 1: 40 }], 'Shield Bash': [60, { 2: 60, 3: 0 }] } }],
    ['one selected player', [2], { total: 307, selected: 97, names: { Cleave: [30, { 1: 150, 2: 30 }], Rend: [0, { 0: 20, 1: 40 }], 'Shield Bash': [60, { 2: 60, 3: 0 }] } }],
    ['a set of players', new Set([1, 0]), { total: 307, selected: 210, names: { Cleave: [150, { 1: 150, 2: 30 }], Rend: [60, { 0: 20, 1: 40 }], 'Shield Bash': [0, { 2: 60, 3: 0 }] } }],
  ];
  for (const [name, actorIds, want] of cases) {
    await t.test(name, () => {
      const sums = staggerPanel.skillSums(windows, nameOf, actorIds);
      assert.equal(sums.total, want.total);
      assert.equal(sums.selected, want.selected);
      const names = {};
      for (const skill of Object.keys(sums.byName)) names[skill] = [sums.byName[skill].all, plain(sums.byName[skill].actors)];
      assert.deepEqual(names, want.names);
    });
  }
  await t.test('a row reads its actor, or the selection without one, or 0', () => {
    const sums = staggerPanel.skillSums(windows, nameOf, [1, 2]);
    assert.equal(staggerPanel.skillSumFor(sums, 'Cleave', 2), 30);
    assert.equal(staggerPanel.skillSumFor(sums, 'Cleave', null), 180);
    assert.equal(staggerPanel.skillSumFor(sums, 'Rend', null), 40);
    assert.equal(staggerPanel.skillSumFor(sums, 'Ambush', 1), 0);
    assert.equal(staggerPanel.skillSumFor(sums, 'Cleave', 9), 0);
    assert.equal(staggerPanel.skillSumFor(null, 'Cleave', null), 0);
  });
  await t.test('no windows: nothing', () => {
    for (const empty of [null, undefined, {}, []]) assert.deepEqual(plain(staggerPanel.skillSums(empty, nameOf, null)), { total: 0, selected: 0, byName: {} });
  });
});
