'use strict';
// The stagger windows without the page: reading, order, tones, rows, texts and the sums by skill
// that the skill table's column and the figures' slot show.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('../../support/page_context');

const { staggerPanel } = runPageScript('src/js/views/details/staggerPanel.js', { shell: null });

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

test('windows: read leniently, the target first, then by start and entity', () => {
  const read = staggerPanel.readWindows([
    windowOf({ entity: 905, start: 500 }),
    windowOf({ entity: 901, start: 2000 }),
    windowOf({ entity: 900, start: 9000, ended: 'somehow', hits: 'none' }),
    windowOf({ entity: 902, start: 500, max: 'big' }),
    null,
  ]);
  assert.deepEqual(plain(read.map((gauge) => [gauge.entity, gauge.ended, gauge.hasHits, gauge.max])), [[905, 'break', true, 3000], [901, 'break', true, 3000], [900, 'reset', false, 3000], [902, 'break', true, 0]]);
  assert.deepEqual(plain(staggerPanel.orderWindows(read, 900).map((gauge) => gauge.entity)), [900, 902, 905, 901]);
  assert.deepEqual(plain(staggerPanel.readWindows('x')), []);
});

test('tones by ending', () => {
  const tones = ['break', 'reset', 'death', 'despawn', 'fightEnd'].map(staggerPanel.windowTone);
  assert.deepEqual(plain(tones), ['broken', 'missed', 'gone', 'gone', 'missed']);
});

test('the section shows for a fight with a hit list and a length, not for an older record', async (t) => {
  const cases = [
    ['a window with hits', { windows: [windowOf({ hits: [hit(1, 5, 10)] })], durationMs: 60000 }, true],
    ['an empty hit list is still a list', { windows: [windowOf({})], durationMs: 60000 }, true],
    ['no window has a hit list', { windows: [windowOf({ hits: undefined })], durationMs: 60000 }, false],
    ['no windows', { windows: [], durationMs: 60000 }, false],
    ['no length', { windows: [windowOf({})], durationMs: 0 }, false],
    ['an older record', { windows: [windowOf({})], durationMs: 60000, older: true }, false],
    ['no data', null, false],
  ];
  for (const [name, data, want] of cases) {
    await t.test(name, () => assert.equal(staggerPanel.isShown(data), want));
  }
});

test('actor rows: by sum, then id, the unknown actor last; skill rows by family', () => {
  const [gauge] = staggerPanel.readWindows([
    windowOf({ hits: [hit(0, 11020000, 500), hit(3, 11020001, 40), hit(2, 11030000, 60, { ambiguous: true }), hit(1, 11020000, 60), hit(3, 11030000, 20), hit(3, 0, 5), hit(3, 14020001, 1), hit(3, 14020002, 1)] }),
  ]);
  const rows = staggerPanel.actorRows(gauge);
  assert.deepEqual(plain(rows.map((row) => [row.actor, row.sum, row.hits.length, row.ambiguous])), [[3, 67, 5, 0], [1, 60, 1, 0], [2, 60, 1, 1], [0, 500, 1, 0]]);
  const skills = staggerPanel.skillRows(rows[0].hits, nameOf);
  assert.deepEqual(plain(skills.map((row) => [row.code, row.name, row.sum, row.count])), [[11020000, 'Cleave', 40, 1], [11030000, 'Rend', 20, 1], [0, '', 5, 1], [14020000, '', 2, 2]]);
});

test('status lines', async (t) => {
  const cases = [
    ['broken', windowOf({ start: 1000, end: 13340 }), ['Broken after 12.3 s']],
    ['missed', windowOf({ ended: 'reset', missing: 800, max: 3000 }), ['Missed: 800 of 3000 left']],
    ['defeated', windowOf({ ended: 'death', missing: 10, max: 100 }), ['Defeated before the break: 10 of 100 left']],
    ['left', windowOf({ ended: 'despawn', missing: 10, max: 100 }), ['Left before the break: 10 of 100 left']],
    ['still open at the fight\'s end', windowOf({ ended: 'fightEnd', missing: 1200, max: 3000 }), ['Still open when the fight ended: 1200 of 3000 left']],
    ['unseen start and shared hits', windowOf({ incomplete: true, hits: [hit(1, 5, 1, { ambiguous: true }), hit(2, 5, 1, { ambiguous: true }), hit(2, 5, 1)] }), ['Broken after 8.0 s', 'Its start was not seen: earlier stagger is missing.', '2 hit(s) may belong to another player.']],
  ];
  for (const [name, raw, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(staggerPanel.statusParts(staggerPanel.readWindows([raw])[0])), want));
  }
});

test('stagger times and counts', async (t) => {
  const times = [[65300, '1:05.3'], [0, '0:00.0'], [9960, '0:10.0'], [599999, '10:00.0'], [-1500, '-0:01.5']];
  for (const [ms, want] of times) await t.test(String(ms), () => assert.equal(staggerPanel.staggerTime(ms), want));
  const counts = [[999.4, '999'], [1234.5, '1,235'], [-5, '-5'], [NaN, '-']];
  for (const [value, want] of counts) await t.test('count ' + value, () => assert.equal(staggerPanel.countText(value), want));
});

test('spans in percent of the fight, at least 0.4 % wide', async (t) => {
  const cases = [
    ['a window', { start: 1000, end: 4000 }, 10000, { left: 10, width: 30 }],
    ['a short window', { start: 5000, end: 5010 }, 10000, { left: 50, width: 0.4 }],
    ['cut to the fight', { start: -1000, end: 20000 }, 10000, { left: 0, width: 100 }],
  ];
  for (const [name, gauge, length, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(staggerPanel.spanLayout(gauge, length)), want));
  }
});
