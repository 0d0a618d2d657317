'use strict';
// The Battle History view's sections, their summaries and the rows' facts.
process.env.TZ = 'UTC';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, pageScripts, plain } = require('../../support/page_context');

const model = runPageScript(pageScripts('src/js/views/history/'), { shell: null }).createHistoryUI.model;

const fill = (english, vars) => english.replace(/\{(\w+)\}/g, (m, name) => (vars && name in vars ? String(vars[name]) : m));
const look = {
  text: (key, english, vars) => fill(english, vars),
  language: () => 'en',
  npcLevel: () => '',
  dungeonDifficulty: (id) => ({ 2003: { key: 'hard', label: 'Hard' }, 2002: { key: 'normal', label: 'Normal' } })[id] || null,
  dungeonLabel: (id) => ({ 1002: 'Fire Temple', 2002: 'Ice Keep (Normal)', 2003: 'Ice Keep (Hard)', 3002: 'Fire Temple' })[id] || '',
  dungeonName: () => '',
  npcCategory: () => '',
  className: (job) => job,
};

const NOW = Date.UTC(2026, 2, 10, 12, 0, 0);
const HOUR = 3600000;
const fight = (id, extra) => Object.assign({ id, bossName: 'Boss', targetId: 5, startTimeMs: NOW - HOUR, durationMs: 60000, totalDamage: 1000, dungeonId: 0, outcome: 'kill' }, extra);

test('sections by dungeon and by boss', async (t) => {
  const fights = [
    fight('a', { dungeonId: 1002, startTimeMs: NOW - 3 * HOUR }),
    fight('b', { dungeonId: 3002, startTimeMs: NOW - 1 * HOUR }),
    fight('c', { isTrain: true, startTimeMs: NOW }),
    fight('d', { dungeonId: 0, startTimeMs: NOW - 2 * HOUR, bossName: '' }),
    fight('e', { dungeonId: 2002, startTimeMs: NOW - 5 * HOUR, bossName: 'Frost' }),
  ];
  const cases = [
    // two dungeon ids of one title share a section; training comes last however new
    ['dungeon', [['Fire Temple', ['b', 'a'], false, false], ['Open world', ['d'], false, true], ['Ice Keep (Normal)', ['e'], false, false], ['Training', ['c'], true, false]]],
    ['grouped', [['Boss', ['c', 'b', 'a'], false, false], ['Boss #5', ['d'], false, false], ['Frost', ['e'], false, false]]],
  ];
  for (const [mode, expected] of cases) {
    await t.test(mode, () => {
      const sections = model.sectionsOf(fights, mode, look);
      assert.deepEqual(plain(sections.map((s) => [s.name, s.fights.map((f) => f.id), s.training, s.openWorld])), expected);
    });
  }
});

test('a section summary', async (t) => {
  const cases = [
    ['the newest time, the best finished time and the top damage', [fight('a', { durationMs: 90000, totalDamage: 2500000 }), fight('b', { durationMs: 75000, startTimeMs: NOW - 2 * HOUR })], true, '1 hour ago · Best 01:15 · Top 2.50m'],
    ['without the best (boss view, training, open world)', [fight('a', { durationMs: 90000 })], false, '1 hour ago · Top 1.0k'],
    [
      'live fights, wipes and fights without a time are not finished',
      [fight('a', { durationMs: 90000 }), fight('b', { durationMs: 1000, isLive: true }), fight('c', { durationMs: 2000, outcome: 'wipe' }), fight('d', { durationMs: 0 })],
      true,
      '1 hour ago · Best 01:30 · Top 1.0k',
    ],
    ['only final-boss fights count when any has it', [fight('a', { durationMs: 90000, finalBoss: true }), fight('b', { durationMs: 10000 })], true, '1 hour ago · Best 01:30 · Top 1.0k'],
    ['no damage: no top', [fight('a', { totalDamage: 0, durationMs: 0 })], true, '1 hour ago'],
  ];
  for (const [name, fights, withBest, expected] of cases) {
    await t.test(name, () => assert.equal(model.groupSummary(fights, { withBest, now: NOW, look }), expected));
  }
});

test("a dungeon section's bosses", async (t) => {
  const cases = [
    [
      'a final boss leads',
      [fight('a', { bossName: 'Guard', dungeonId: 2002 }), fight('b', { bossName: 'King', finalBoss: true, dungeonId: 2002 }), fight('c', { bossName: 'Guard', dungeonId: 2002 })],
      false,
      [['King', ['b'], true], ['Guard', ['a', 'c'], false]],
    ],
    [
      'on hard every boss stands in its own order',
      [fight('a', { bossName: 'Guard', dungeonId: 2003 }), fight('b', { bossName: 'King', finalBoss: true, dungeonId: 2003 })],
      true,
      [['Guard', ['a'], false], ['King', ['b'], true]],
    ],
    ['in a raid too', [fight('a', { bossName: 'Guard', raid: true }), fight('b', { bossName: 'King', finalBoss: true })], true, [['Guard', ['a'], false], ['King', ['b'], true]]],
    ['a boss without a name', [fight('a', { bossName: '', targetId: 77 })], false, [['Boss #77', ['a'], false]]],
  ];
  for (const [name, fights, equal, expected] of cases) {
    await t.test(name, () => {
      const content = model.dungeonBosses(fights, look);
      assert.equal(content.equal, equal);
      assert.deepEqual(plain(content.bosses.map((b) => [b.name, b.fights.map((f) => f.id), b.finalBoss])), expected);
    });
  }
});

test("a row's facts", async (t) => {
  const names = new Set(['Lumen']);
  const pbIds = new Set(['pb']);
  const date = '2026-03-10 11:00';
  const cases = [
    ['a dungeon kill of yours', fight('x', { dungeonId: 1002, myName: 'Lumen', myDamage: 250, totalDamage: 1000, durationMs: 10000 }), false, 'Boss', [], [date, '00:10', 'Party 100', 'You 25 25%']],
    ['an open-world fight reads All players', fight('x', { totalDamage: 6e6, durationMs: 60000 }), false, 'Boss', [], [date, '01:00', 'All players 100.0k']],
    ["a stranger's name gives no You figure", fight('x', { myName: 'Mira', myDamage: 500, totalDamage: 1000, durationMs: 1000 }), false, 'Boss', [], [date, '00:01', 'All players 1.0k']],
    ['no share at 100%', fight('x', { myName: 'Mira', myCertain: true, myDamage: 1000, totalDamage: 1000, durationMs: 1000 }), false, 'Boss', [], [date, '00:01', 'All players 1.0k', 'You 1.0k']],
    ['no duration: the total damage instead of DPS', fight('x', { durationMs: 0, totalDamage: 2500000, myName: 'Lumen', myDamage: 5 }), false, 'Boss', [], [date, '00:00', '2.50m']],
    [
      'every badge, in order',
      fight('pb', { isLive: true, startTimeMs: NOW - 30000, durationMs: 20000, dungeonId: 2003, outcome: 'wipe', isTrain: true }),
      true,
      '2026-03-10 11:59',
      [['live', 'Live'], ['difficulty', 'Hard'], ['training', 'Training'], ['wipe', 'Wipe'], ['pb', 'PB']],
      ['00:20', 'Party 50'],
    ],
    ['the Live badge is gone 60 s after the last activity', fight('x', { isLive: true, startTimeMs: NOW - 80000, durationMs: 20000 }), false, 'Boss', [], ['2026-03-10 11:58', '00:20', 'All players 50']],
    ['a wipe in the open world has no Wipe badge', fight('x', { outcome: 'wipe' }), false, 'Boss', [], [date, '01:00', 'All players 17']],
    ['a boss without a name', fight('x', { bossName: '', targetId: 12 }), false, 'Boss #12', [], [date, '01:00', 'All players 17']],
  ];
  for (const [name, summary, leadsWithDate, title, badges, figures] of cases) {
    await t.test(name, () => {
      const facts = model.rowFacts(summary, { leadsWithDate, now: NOW, names, pbIds, look });
      assert.equal(facts.title, title);
      assert.deepEqual(plain(facts.badges.map((b) => [b.kind, b.text])), badges);
      assert.deepEqual(plain(facts.figures), figures);
    });
  }
  await t.test('a live fight has no actions; the icons are the members, else the distinct classes, at most 12', () => {
    const many = Array.from({ length: 14 }, () => '검성');
    assert.equal(model.rowFacts(fight('x', { isLive: true }), { leadsWithDate: false, now: NOW, names, pbIds, look }).actions, false);
    assert.deepEqual(plain(model.rowFacts(fight('x', { memberJobs: many, jobs: ['궁성'] }), { leadsWithDate: false, now: NOW, names, pbIds, look }).icons), many.slice(0, 12));
    assert.deepEqual(plain(model.rowFacts(fight('x', { memberJobs: [], jobs: ['궁성', '궁성', '검성'] }), { leadsWithDate: false, now: NOW, names, pbIds, look }).icons), ['궁성', '검성']);
    assert.equal(model.rowFacts(fight('x'), { leadsWithDate: false, now: NOW, names, pbIds, look }).actions, true);
  });
});

test('the preview note figures', async (t) => {
  const cases = [
    ['compressed size given', { sliceBytes: 10240, sliceCompressedBytes: 3000, packetsKept: 10, packetsSeen: 40, namesBlinded: 3, outDir: '/d' }, { slice: 10, sent: 3, kept: 10, seen: 40, blinded: 3, dir: '/d' }],
    ['without it the slice size, and at least 1 KB', { sliceBytes: 100 }, { slice: 1, sent: 1, kept: 0, seen: 0, blinded: 0, dir: '' }],
    ['not an object', 'text', { slice: 1, sent: 1, kept: 0, seen: 0, blinded: 0, dir: '' }],
  ];
  for (const [name, reply, expected] of cases) await t.test(name, () => assert.deepEqual(plain(model.previewFigures(reply)), expected));
  assert.equal(model.errorText('preview_share is not built yet'), 'preview_share is not built yet');
  assert.equal(model.errorText(new Error('gone')), 'gone');
});

test("the Live badge's 60 s after the fight's last activity", async (t) => {
  // The fight started 100 s ago and was active for 40 s: its last activity was 60 s ago less `early`.
  const cases = [
    // name, entry, shown now, ms left
    ['a live entry 1 ms before the 60 s', { isLive: true, startTimeMs: NOW - 99999, durationMs: 40000 }, true, 1],
    ['at 60 s it is gone', { isLive: true, startTimeMs: NOW - 100000, durationMs: 40000 }, false, 0],
    ['an entry that is not live never shows it', { isLive: false, startTimeMs: NOW - 1000, durationMs: 0 }, false, 59000],
    ['an entry read leniently: no times', { isLive: true, startTimeMs: 'x' }, false, 0],
  ];
  for (const [name, entry, shown, left] of cases) {
    await t.test(name, () => {
      assert.equal(model.isLiveNow(entry, NOW), shown);
      assert.equal(model.liveBadgeLeft(entry, NOW), left);
    });
  }
});
