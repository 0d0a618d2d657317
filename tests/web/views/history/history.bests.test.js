'use strict';
// The Battle History view's personal bests tab: rows, merged characters, counts, sections and
// their order.
process.env.TZ = 'UTC';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, pageScripts, plain } = require('../../support/page_context');

const model = runPageScript(pageScripts('src/js/views/history/'), { shell: null }).createHistoryUI.model;

const fill = (english, vars) => english.replace(/\{(\w+)\}/g, (m, name) => (vars && name in vars ? String(vars[name]) : m));
// Dungeons 1001 (normal), 1003 (hard), 2001 (raid), 3001 (tier 5); boss 700 has levels in a
// dungeon the dungeon table does not name.
const look = {
  text: (key, english, vars) => fill(english, vars),
  language: () => 'en',
  npcLevel: (code) => ({ 700: 'Level 2', 701: 'Level 10', 702: 'Level 3' })[code] || '',
  dungeonDifficulty: (id) => ({ 1001: { key: 'normal', label: 'Normal' }, 1003: { key: 'hard', label: 'Hard' }, 4001: { key: 'exploration', label: 'Exploration' } })[id] || null,
  dungeonLabel: (id) => ({ 1001: 'Temple (Normal)', 1003: 'Temple (Hard)', 2001: 'Raid Hall', 3001: 'Tower', 4001: 'Caves' })[id] || '',
  dungeonName: (id) => ({ 1001: 'Temple', 1003: 'Temple', 2001: 'Raid Hall', 3001: 'Tower', 4001: 'Caves' })[id] || '',
  npcCategory: (code) => ({ 700: 'Rift' })[code] || '',
  className: (job) => job,
};

const slot = (value, fightId, atMs, extra) => Object.assign({ value, fightId, atMs, job: '검성', confirmed: true }, extra);
const best = (extra) => Object.assign({ character: 'Lumen', server: 1, dungeonId: 1001, mobCode: 10, bossName: 'King', finalBoss: false, raid: false, dungeonTier: 0, archived: { kills: 0, wipes: 0, unconfirmed: 0 } }, extra);
const NONE = { character: '', difficulty: '', job: '', search: '' };

test('merging the bests of two characters', async (t) => {
  const lumen = best({ fastest: slot(90000, 'l1', 100), myDps: slot(5000, 'l2', 200, { job: '검성' }), partyDps: slot(9000, 'l3', 300, { confirmed: false }), archived: { kills: 2, wipes: 1, unconfirmed: 0 } });
  const kai = best({ character: 'Kai', fastest: slot(80000, 'k1', 150, { confirmed: false }), myDps: slot(6000, 'k2', 250, { job: '궁성' }), partyDps: slot(8000, 'k3', 50), archived: { kills: 1, wipes: 0, unconfirmed: 4 } });
  const cases = [
    // name, bests, fastest [fight, who], myDps [fight, who], partyDps [fight, who], counts
    ['a confirmed slot beats an unconfirmed better figure; otherwise the better figure wins', [lumen, kai], ['l1', 'Lumen'], ['k2', 'Kai'], ['k3', 'Kai'], { kills: 3, wipes: 1, unconfirmed: 4 }],
    ['a missing slot loses', [best({ fastest: null }), best({ character: 'Kai', fastest: slot(1, 'k', 1, { confirmed: false }) })], ['k', 'Kai'], null, null, { kills: 0, wipes: 0, unconfirmed: 0 }],
    ['a tie goes to the earlier', [best({ myDps: slot(5, 'late', 20) }), best({ character: 'Kai', myDps: slot(5, 'early', 10) })], null, ['early', 'Kai'], null, { kills: 0, wipes: 0, unconfirmed: 0 }],
  ];
  for (const [name, bests, fastest, myDps, partyDps, counts] of cases) {
    await t.test(name, () => {
      const rows = model.bestRows(bests, [], NONE, look);
      assert.equal(rows.length, 1);
      const who = (s) => (s ? [s.fightId, s.character] : null);
      assert.deepEqual(plain([who(rows[0].fastest), who(rows[0].myDps), who(rows[0].partyDps)]), [fastest, myDps, partyDps]);
      assert.deepEqual(plain(rows[0].counts), counts);
    });
  }
});

test("the bests' filters and the listed fights counted in", async (t) => {
  const bests = [
    best({ fastest: slot(90000, 'a', 1), myDps: slot(1, 'a', 1, { job: '검성' }), archived: { kills: 1, wipes: 0, unconfirmed: 0 } }),
    best({ character: 'Lumen', server: 2, dungeonId: 1003, mobCode: 11, bossName: 'Queen', myDps: slot(1, 'b', 1, { job: '궁성' }) }),
    best({ character: 'Kai', dungeonId: 2001, mobCode: 12, bossName: 'Dragon', raid: true }),
  ];
  const fight = (extra) => Object.assign({ myName: 'Lumen', myServer: 1, dungeonId: 1001, mobCode: 10, outcome: 'kill' }, extra);
  const fights = [fight({}), fight({ outcome: 'wipe' }), fight({ outcome: 'unconfirmed', myServer: 0 }), fight({ isTrain: true }), fight({ myServer: 2 }), fight({ mobCode: 99 }), fight({ myName: 'Kai' })];
  const cases = [
    ['everything', NONE, [['King', { kills: 2, wipes: 1, unconfirmed: 1 }], ['Queen', { kills: 0, wipes: 0, unconfirmed: 0 }], ['Dragon', { kills: 0, wipes: 0, unconfirmed: 0 }]]],
    ['a character by name and server', { character: 'Lumen|2' }, [['Queen', { kills: 0, wipes: 0, unconfirmed: 0 }]]],
    ['a difficulty', { difficulty: 'Hard' }, [['Queen', { kills: 0, wipes: 0, unconfirmed: 0 }]]],
    ['a class of the DPS or fastest slot', { job: '궁성' }, [['Queen', { kills: 0, wipes: 0, unconfirmed: 0 }]]],
    ['a search over the boss name and dungeon title', { search: 'raid' }, [['Dragon', { kills: 0, wipes: 0, unconfirmed: 0 }]]],
  ];
  for (const [name, change, expected] of cases) {
    await t.test(name, () => {
      const rows = model.bestRows(bests, fights, Object.assign({}, NONE, change), look);
      assert.deepEqual(plain(rows.map((r) => [r.bossName, r.counts])), expected);
    });
  }
});

test('bests sections and their order', async (t) => {
  const rows = model.bestRows(
    [
      best({ dungeonId: 3001, mobCode: 20, bossName: 'Warden', dungeonTier: 5, fastest: slot(1, 'x', 500) }),
      best({ dungeonId: 1001, mobCode: 21, bossName: 'King', fastest: slot(1, 'x', 900) }),
      best({ dungeonId: 1003, mobCode: 22, bossName: 'King', myDps: slot(1, 'x', 100) }),
      best({ dungeonId: 2001, mobCode: 23, bossName: 'Dragon', raid: true, fastest: slot(1, 'x', 50) }),
      best({ dungeonId: 9, mobCode: 700, bossName: 'Rift Lord', fastest: slot(1, 'x', 1000) }),
      best({ dungeonId: 3002, mobCode: 24, bossName: 'Spire', dungeonTier: 7 }),
      best({ dungeonId: 4001, mobCode: 25, bossName: 'Mole', fastest: slot(1, 'x', 10) }),
    ],
    [],
    NONE,
    look
  );
  const cases = [
    ['recent: by the latest record', 'recent', ['Rift', 'Temple (Normal)', 'Tower', 'Temple (Hard)', 'Raid Hall', 'Caves', '#3002']],
    ['tier: raids, then tiers high first, then hard, normal, exploration, then a levelled boss outside the dungeon table', 'tier', ['Raid Hall', '#3002', 'Tower', 'Temple (Hard)', 'Temple (Normal)', 'Caves', 'Rift']],
  ];
  for (const [name, order, expected] of cases) {
    await t.test(name, () => assert.deepEqual(plain(model.bestSections(rows, order, look).map((s) => s.title)), expected));
  }
});

test("a bests section's layout and summary", async (t) => {
  const cases = [
    [
      'final bosses lead, the others fold; a boss with levels leads with its highest',
      [
        best({ mobCode: 30, bossName: 'Guard', fastest: slot(65000, 'x', 1, { confirmed: false }) }),
        best({ mobCode: 700, bossName: 'Rift Lord', finalBoss: true }),
        best({ mobCode: 701, bossName: 'Rift Lord', finalBoss: true, fastest: slot(61000, 'x', 1) }),
        best({ mobCode: 702, bossName: 'Rift Lord', finalBoss: true }),
      ],
      [[701, [702, 700]]],
      [[30, []]],
      'Rift Lord Level 10 01:01 · Guard 01:05?',
    ],
    [
      'on hard every boss leads',
      [best({ dungeonId: 1003, mobCode: 31, bossName: 'A' }), best({ dungeonId: 1003, mobCode: 32, bossName: 'B', finalBoss: true }), best({ dungeonId: 1003, mobCode: 33, bossName: '' }), best({ dungeonId: 1003, mobCode: 34, bossName: 'D' })],
      [[31, []], [32, []], [33, []], [34, []]],
      [],
      'A · B · #33 …',
    ],
  ];
  for (const [name, bests, lead, others, summary] of cases) {
    await t.test(name, () => {
      const layout = model.bestLayout(model.bestRows(bests, [], NONE, look), look);
      const codes = (leaders) => leaders.map((l) => [l.row.mobCode, l.otherLevels.map((r) => r.mobCode)]);
      assert.deepEqual(plain(codes(layout.lead)), lead);
      assert.deepEqual(plain(codes(layout.otherBosses)), others);
      assert.equal(model.bestSectionSummary(layout, look), summary);
    });
  }
});

test('the counts line and the fight ids holding a best', () => {
  const cases = [
    [{ kills: 1, wipes: 0, unconfirmed: 0 }, '1 kill'],
    [{ kills: 1, wipes: 1, unconfirmed: 2 }, '3 kills · 1 wipe'],
    [{ kills: 0, wipes: 4, unconfirmed: 0 }, '0 kills · 4 wipes'],
  ];
  for (const [counts, line] of cases) assert.equal(model.countsLine(counts, look), line);
  const ids = model.bestFightIds([best({ fastest: slot(1, 'a', 1), myDps: slot(1, 'b', 1), partyDps: { value: 3 } }), best({ partyDps: slot(1, 'c', 1) }), 'x', best({ fastest: 'a' })].filter((b) => typeof b === 'object'));
  assert.deepEqual(plain(Array.from(ids)), ['a', 'b', 'c']);
});
