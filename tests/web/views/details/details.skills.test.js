'use strict';
// The skill table's rows without page elements: grouping, folding of over-time rows, sorting,
// the percent base, stagger sums, cells, and the column settings.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain, DETAILS_SCRIPTS } = require('../../support/page_context');

const table = runPageScript(DETAILS_SCRIPTS, { shell: null }).ky.details.createDetailsUI.skills;

// A SkillRow with every count 0 unless given.
function row(fields) {
  return Object.assign(
    { code: '11020000', name: 'Cleave', time: 0, dmg: 0, crit: 0, parry: 0, back: 0, frontal: 0, perfect: 0, double: 0, shieldBlock: 0, perfectBlock: 0, ironWall: 0, regeneration: 0, miss: 0, resist: 0, regen: 0, multiHitCount: 0, multiHitDamage: 0, multiHitHits: 0, minDmg: 0, maxDmg: 0, job: '', actorId: 7, isDot: false, hitTimestamps: [], specs: null },
    fields
  );
}

function build(skills, options = {}) {
  return table.buildSkillTable({ totalDmg: options.totalDmg || 0, skills, healSkills: options.heals || [] }, Object.assign({ mode: 'dmg', sortKey: 'dmg', sortDir: 'desc' }, options));
}

test('an over-time row folds under the row of hits with its code', () => {
  const built = build([
    row({ code: '12240007', name: 'Venom Strike', time: 4, dmg: 400, crit: 2, minDmg: 80, maxDmg: 120 }),
    row({ code: '12240007-dot', name: 'Venom Strike - DOT', time: 6, dmg: 300, isDot: true, minDmg: 40, maxDmg: 60 }),
  ]);
  assert.equal(built.shown.length, 1);
  const [entry] = built.shown;
  assert.equal(entry.combined, 700);
  const whole = plain(table.skillCells(entry, 'whole', built.base));
  // Damage and D% include the over-time damage; the hit count and rates are the direct hits'.
  assert.equal(whole.hit, '4');
  assert.equal(whole.dmg, '700');
  assert.equal(whole.crit, '50%');
  assert.equal(whole.mindmg, '40');
  assert.equal(whole.maxdmg, '120');
  assert.equal(whole.avgdmg, '70');
  assert.equal(whole.dmgpct, '100.0%');
  // Opened: the row's own figures, and the over-time row under it.
  const own = plain(table.skillCells(entry, 'own', built.base));
  assert.deepEqual([own.hit, own.dmg, own.mindmg, own.avgdmg, own.dmgpct], ['4', '400', '80', '100', '57.1%']);
  const dot = plain(table.skillCells(entry, 'dot', built.base));
  assert.deepEqual([dot.hit, dot.dmg, dot.avgdmg, dot.stagger, dot.dmgpct], ['6', '300', '50', '', '42.9%']);
});

test('folding matches codes, never names', async (t) => {
  const cases = [
    ['an over-time row without its skill stands alone at the end', [row({ code: '5-dot', name: 'Burn - DOT', dmg: 900, isDot: true }), row({ code: '6', name: 'Jab', dmg: 10 })], ['6|-', '5-dot|-']],
    ['a name match is not enough', [row({ code: '6', name: 'Jab', dmg: 10 }), row({ code: '7-dot', name: 'Jab - DOT', dmg: 5, isDot: true })], ['6|-', '7-dot|-']],
    ['each over-time row is taken once', [row({ code: '6', name: 'Jab', dmg: 10 }), row({ code: '6', name: 'Jab II', dmg: 10 }), row({ code: '6-dot', name: 'Jab - DOT', dmg: 5, isDot: true })], ['6|6-dot', '6|-']],
    ['heal over time keeps the heal\'s code', [row({ code: 17010000, name: 'Mend', dmg: 10 }), row({ code: 17010000, name: 'Mend', dmg: 4, isDot: true })], ['17010000|17010000']],
  ];
  for (const [name, rows, want] of cases) {
    await t.test(name, () => {
      const folded = table.foldDotRows(table.groupSkillRows(rows));
      assert.deepEqual(plain(folded.map((entry) => entry.row.code + '|' + (entry.dot ? entry.dot.code : '-'))), want);
    });
  }
});

test('rows of one name group across players', () => {
  const [group] = table.groupSkillRows([
    row({ actorId: 1, job: '', time: 2, dmg: 100, crit: 1, minDmg: 2147483647, maxDmg: 60, specs: [true, false, false, false, false] }),
    row({ actorId: 2, job: 'Gladiator', time: 3, dmg: 50, crit: 2, minDmg: 9, maxDmg: 30, specs: [false, false, true, false, false] }),
    row({ actorId: 2, job: 'Templar', time: 1, dmg: 5, minDmg: 0, maxDmg: 5 }),
  ]);
  assert.equal(group.actorId, null);
  assert.equal(group.job, 'Gladiator');
  assert.equal(group.time, 6);
  assert.equal(group.dmg, 155);
  assert.equal(group.crit, 3);
  assert.equal(group.minDmg, 9);
  assert.equal(group.maxDmg, 60);
  assert.deepEqual(plain(group.specs), [true, false, true, false, false]);
  // One player's rows keep the actor; an unset minimum shows as 0; no hits, no rates.
  const [alone] = table.groupSkillRows([row({ actorId: 4, minDmg: 2147483647, dmg: 0, miss: 2 })]);
  assert.equal(alone.actorId, 4);
  const cells = plain(table.skillCells({ row: alone, dot: null, combined: 0 }, 'whole', 0));
  assert.deepEqual([cells.mindmg, cells.crit, cells.avgdmg, cells.miss, cells.dmgpct], ['0', '0%', '0', '2', '0.0%']);
});

test('sorting: ties by the row\'s own damage, largest first, in either direction', async (t) => {
  const rows = [
    row({ code: '1', name: 'b', time: 10, crit: 5, dmg: 100 }),
    row({ code: '2', name: 'a', time: 2, crit: 1, dmg: 300 }),
    row({ code: '3', name: 'C', time: 4, crit: 3, dmg: 200 }),
    row({ code: '4', name: 'd', time: 0, dmg: 0, miss: 1 }),
    row({ code: '3-dot', name: 'C - DOT', time: 5, dmg: 500, isDot: true }),
  ];
  const cases = [
    ['crit descending', 'crit', 'desc', ['3', '2', '1', '3-dot', '4']],
    ['crit ascending', 'crit', 'asc', ['3-dot', '4', '2', '1', '3']],
    ['damage counts the folded over-time damage', 'dmg', 'desc', ['3', '2', '1', '4']],
    ['names by collation, case aside', 'name', 'asc', ['2', '1', '3', '4']],
    ['hits ascending', 'hit', 'asc', ['4', '2', '3', '1']],
    ['average: combined damage over hits', 'avgdmg', 'desc', ['3', '2', '1', '4']],
  ];
  for (const [name, key, dir, want] of cases) {
    await t.test(name, () => {
      const folded = key === 'crit' ? table.groupSkillRows(rows).map((r) => ({ row: r, dot: null, combined: r.dmg })) : table.foldDotRows(table.groupSkillRows(rows));
      assert.deepEqual(plain(table.sortSkillRows(folded, key, dir).map((entry) => entry.row.code)), want);
    });
  }
  assert.deepEqual(plain(table.nextSkillSort('dmg', 'desc', 'dmg')), { key: 'dmg', dir: 'asc' });
  assert.deepEqual(plain(table.nextSkillSort('dmg', 'asc', 'name')), { key: 'name', dir: 'asc' });
  assert.deepEqual(plain(table.nextSkillSort('name', 'asc', 'crit')), { key: 'crit', dir: 'desc' });
  // Plain rows (a casts lane) sort the same way and come back as themselves.
  const lanes = [{ name: 'x', dmg: 1, time: 1 }, { name: 'y', dmg: 9, time: 1 }];
  assert.deepEqual(plain(table.sortAnyRows(lanes, 'dmg', 'desc').map((lane) => lane.name)), ['y', 'x']);
});

test('the percent base and the replay limit', async (t) => {
  const skills = [row({ code: '1', name: 'a', dmg: 600 }), row({ code: '2', name: 'b', dmg: 300 }), row({ code: '3', name: 'c', dmg: 100 })];
  const heals = [row({ code: 9, name: 'Heal', dmg: 50 }), row({ code: 9, name: 'Heal', dmg: 25, isDot: true })];
  const cases = [
    ['damage: the figures\' total when above 0', { totalDmg: 2000 }, skills, 2000, 3, 0],
    ['damage without a total: the rows\' sum', {}, skills, 1000, 3, 0],
    ['a replay limit cuts rows but not the base', { limit: 2 }, skills, 1000, 2, 1],
    ['heal mode: always the heal rows\' sum', { mode: 'heal', totalDmg: 2000, heals }, [], 75, 1, 0],
  ];
  for (const [name, options, rows, base, shown, more] of cases) {
    await t.test(name, () => {
      const built = build(rows, options);
      assert.deepEqual([built.base, built.shown.length, built.more], [base, shown, more]);
    });
  }
});

test('stagger: unknown shows "-", sums by name and actor', async (t) => {
  const skills = [row({ code: '1', name: 'Smash', actorId: 7, dmg: 10 }), row({ code: '2', name: 'Kick', actorId: 7, dmg: 5 }), row({ code: '2', name: 'Kick', actorId: 8, dmg: 5 })];
  const sums = { Smash: { 7: 40, 8: 99 }, Kick: { 7: 3, 8: 4 } };
  const cases = [
    ['unknown windows', undefined, null, { Smash: '-', Kick: '-' }],
    ['own actor, or every actor for a group of several', sums, null, { Smash: '40', Kick: '7' }],
    ['only the selected players for a group of several', sums, [8], { Smash: '40', Kick: '4' }],
    ['the stagger panel\'s sums: "all" is already the selected players\'', { total: 150, selected: 50, byName: { Smash: { all: 40, actors: { 7: 40, 8: 99 } }, Kick: { all: 4, actors: { 7: 3, 8: 4 } } } }, [8], { Smash: '40', Kick: '4' }],
    ['sums as Maps', new Map([['Smash', new Map([[7, 12]])]]), null, { Smash: '12', Kick: '0' }],
    ['no sum for the name: 0', {}, null, { Smash: '0', Kick: '0' }],
  ];
  for (const [name, stagger, selected, want] of cases) {
    await t.test(name, () => {
      const built = build(skills, { stagger, selected });
      const got = {};
      for (const entry of built.shown) got[entry.row.name] = table.skillCells(entry, 'whole', built.base).stagger;
      assert.deepEqual(got, want);
    });
  }
});

test('columns: first-run hidden ones, switches used, heal mode', async (t) => {
  const all = plain(table.SKILL_COLUMNS.map((column) => column.key));
  const firstRun = ['regen', 'block', 'perfectblock', 'ironwall', 'regeneration', 'miss', 'resist'];
  const cases = [
    ['a first run hides the rarely wanted columns', null, null, 'dmg', all.filter((key) => !firstRun.includes(key))],
    ['a used switch shows its column', '[]', '["miss"]', 'dmg', all.filter((key) => key === 'miss' || !firstRun.includes(key))],
    ['hidden columns stay hidden; name and Front always show', '["crit","name","frontal",""]', JSON.stringify(firstRun), 'dmg', all.filter((key) => key !== 'crit')],
    ['unreadable settings count as none', '{oops', 'null', 'dmg', all.filter((key) => !firstRun.includes(key))],
    ['heal mode: skill, casts, heal and H% whatever the settings', '["hit","dmg"]', JSON.stringify(firstRun), 'heal', ['name', 'hit', 'dmg', 'dmgpct']],
  ];
  for (const [name, hidden, seen, mode, want] of cases) {
    await t.test(name, () => {
      const state = table.readColumnSettings(hidden, seen);
      assert.deepEqual(plain(table.shownSkillColumns(state.hidden, mode)), want);
    });
  }
});

test('the name column\'s width', async (t) => {
  // full: the whole longest name, which the column takes before any figure column gets room;
  // least: what it gives way to when the table has no room left.
  const cases = [
    ['text, icon, margin, arrow and padding, rounded up', { textWidth: 100.2, iconSize: 36, tableWidth: 2000, besideSidebar: true }, { least: 161, full: 161 }],
    ['beside the sidebar down to 170 or 24 % of the table', { textWidth: 400, iconSize: 36, tableWidth: 500, besideSidebar: true }, { least: 170, full: 460 }],
    ['24 % of a wide table', { textWidth: 600, iconSize: 36, tableWidth: 1000, besideSidebar: true }, { least: 240, full: 660 }],
    ['without the sidebar the whole name', { textWidth: 400, iconSize: 36, tableWidth: 500, besideSidebar: false }, { least: 460, full: 460 }],
    ['never below 90', { textWidth: 10, iconSize: 0, tableWidth: 100, besideSidebar: true }, { least: 90, full: 90 }],
  ];
  for (const [name, measure, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(table.skillNameWidth(measure)), want));
  }
});
