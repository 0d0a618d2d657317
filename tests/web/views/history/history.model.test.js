'use strict';
// The Battle History view's figures, formats, filter lists, filters and orders: the rules that
// need no page.
process.env.TZ = 'UTC';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, pageScripts, plain } = require('../../support/page_context');

const page = runPageScript(pageScripts('src/js/views/history/'), { shell: null });
const model = page.createHistoryUI.model;

const fill = (english, vars) => english.replace(/\{(\w+)\}/g, (m, name) => (vars && name in vars ? String(vars[name]) : m));

// The game tables a test names; English texts.
function lookOf(tables = {}) {
  const from = (table, fallback) => (key) => (table && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : fallback);
  return {
    text: (key, english, vars) => fill(english, vars),
    language: () => 'en',
    npcLevel: from(tables.levels, ''),
    dungeonDifficulty: from(tables.difficulties, null),
    dungeonLabel: from(tables.dungeons, ''),
    dungeonName: from(tables.dungeonNames || tables.dungeons, ''),
    npcCategory: from(tables.categories, ''),
    className: from(tables.classes, undefined),
  };
}

const NOW = Date.UTC(2026, 2, 10, 12, 0, 0);
const MIN = 60000;
const DAY = 86400000;

let nextId = 0;
function fight(extra = {}) {
  nextId += 1;
  return Object.assign(
    { id: 'f' + nextId, bossName: 'Boss ' + nextId, targetId: 900 + nextId, startTimeMs: NOW - nextId * MIN, durationMs: 60000, totalDamage: 6000000, dungeonId: 0, mobCode: 0, outcome: 'kill', jobs: [], memberJobs: [] },
    extra
  );
}

test('figures of a summary read leniently', async (t) => {
  const cases = [
    // name, summary, total, party DPS, your DPS, your share, killed
    ['a plain dungeon kill', { totalDamage: 600000, durationMs: 60000, myDamage: 150000, dungeonId: 3, outcome: 'kill' }, 600000, 10000, 2500, 25, true],
    ["a world boss's observed damage above the recorded", { totalDamage: 600000, worldBossObservedDamage: 1200000, durationMs: 60000, myDamage: 600000 }, 1200000, 20000, 10000, 50, false],
    ['no duration: no DPS figures', { totalDamage: 600000, durationMs: 0, myDamage: 100 }, 600000, 0, 0, 0, false],
    ['text and null where numbers belong count as 0', { totalDamage: '600000', durationMs: null, myDamage: 'x', dungeonId: '3' }, 0, 0, 0, 0, false],
    ['a negative total is no damage', { totalDamage: -5, durationMs: 1000 }, 0, 0, 0, 0, false],
    ['a wipe in a dungeon is not a kill', { totalDamage: 10, durationMs: 1000, dungeonId: 3, outcome: 'wipe' }, 10, 10, 0, 0, false],
    ['an unconfirmed dungeon fight counts as killed', { totalDamage: 10, durationMs: 1000, dungeonId: 3, outcome: 'unconfirmed' }, 10, 10, 0, 0, true],
    ['a share rounds to whole percent', { totalDamage: 3, durationMs: 1000, myDamage: 2 }, 3, 3, 2, 67, false],
  ];
  for (const [name, summary, total, party, mine, share, killed] of cases) {
    await t.test(name, () => {
      assert.equal(model.totalDamage(summary), total);
      assert.equal(model.partyDps(summary), party);
      assert.equal(model.yourDps(summary), mine);
      assert.equal(model.yourShare(summary), share);
      assert.equal(model.isKilled(summary), killed);
    });
  }
});

test('text formats', async (t) => {
  const cases = [
    ['duration', model.formatDuration, [[61999, '01:01'], [75 * MIN, '75:00'], [999, '00:00'], [0, '00:00'], [-5000, '00:00'], ['60000', '00:00'], [undefined, '00:00'], [NaN, '00:00']]],
    ['damage', model.formatDamage, [[999.4, '999'], [999.5, '1000'], [1000, '1.0k'], [45678, '45.7k'], [1000000, '1.00m'], [1234567, '1.23m'], [-20, '-20'], ['100', '-'], [null, '-'], [Infinity, '-']]],
    ['date', model.formatDate, [[Date.UTC(2026, 0, 2, 3, 4, 59), '2026-01-02 03:04'], [0, '1970-01-01 00:00'], ['x', '-'], [undefined, '-'], [8.7e15, '-']]],
    ['relative time', (ms) => model.formatRelative(ms, NOW, 'en'), [[NOW - 30000, '30 seconds ago'], [NOW - 3 * 3600000, '3 hours ago'], [NOW - DAY, 'yesterday'], [NOW - 45 * DAY, 'last month'], [NOW - 400 * DAY, 'last year'], [NOW, 'now'], ['x', '-']]],
    ['relative time in a language the formatter refuses', (ms) => model.formatRelative(ms, NOW, '!!'), [[NOW - 30000, '2026-03-10 11:59']]],
    ['short date', (ms) => model.formatShortDate(ms, 'en'), [[Date.UTC(2026, 2, 3, 10), 'Mar 3'], ['x', '-']]],
    ['short date in a language the formatter refuses', (ms) => model.formatShortDate(ms, '!!'), [[Date.UTC(2026, 2, 3, 10), '2026-03-03']]],
  ];
  for (const [name, format, rows] of cases) {
    await t.test(name, () => {
      for (const [value, expected] of rows) assert.equal(format(value), expected, String(value));
    });
  }
});

test('difficulty and dungeon title', async (t) => {
  const look = lookOf({
    levels: { 77: 'Stage 3' },
    difficulties: { 1002: { key: 'hard', label: 'Hard' }, 1003: { key: 'normal' } },
    dungeons: { 1002: 'Fire Temple (Hard)' },
    categories: { 55: 'Abyss' },
  });
  const cases = [
    // name, item, difficulty, title
    ['a boss with a level of its own', { mobCode: 77, dungeonId: 1002 }, { key: 'level', label: 'Stage 3' }, 'Fire Temple (Hard)'],
    ["the dungeon's difficulty", { mobCode: 1, dungeonId: 1002 }, { key: 'hard', label: 'Hard' }, 'Fire Temple (Hard)'],
    ['a difficulty without a label is none', { mobCode: 1, dungeonId: 1003 }, null, '#1003'],
    ['an unknown dungeon: the boss category', { mobCode: 55, dungeonId: 9 }, null, 'Abyss'],
    ['the open world', { mobCode: 1, dungeonId: 0 }, null, 'Open world'],
    ['a missing dungeon id is the open world', { mobCode: 1 }, null, 'Open world'],
  ];
  for (const [name, item, difficulty, title] of cases) {
    await t.test(name, () => {
      assert.deepEqual(plain(model.difficultyOf(item, look)), difficulty);
      assert.equal(model.dungeonTitle(item, look), title);
    });
  }
});

test('the character list', async (t) => {
  const cases = [
    [
      'two characters of one name on different servers are told apart by server',
      [fight({ myName: 'Lumen', myCertain: true, myServer: 1 }), fight({ myName: 'Lumen', myCertain: true, myServer: 2 }), fight({ myName: 'Kai', myCertain: true, myServer: 1 })],
      [],
      [['Lumen|1', 'Lumen (1)'], ['Lumen|2', 'Lumen (2)'], ['Kai|1', 'Kai']],
    ],
    ['one without a server merges into the first listed one of its name', [fight({ myName: 'Lumen', myCertain: true, myServer: 2 }), fight({ myName: 'Lumen', myCertain: true }), fight({ myName: 'Lumen', myCertain: true, myServer: 3 })], [], [['Lumen|2', 'Lumen (2)'], ['Lumen|3', 'Lumen (3)']]],
    ['a name first listed without a server takes the server that comes later', [fight({ myName: 'Lumen', myCertain: true })], [{ character: 'Lumen', server: 4 }], [['Lumen|4', 'Lumen']]],
    ["a stranger's fight offers nobody; a best's character makes the name yours", [fight({ myName: 'Mira', myServer: 1 }), fight({ myName: 'Kai', myServer: 1 })], [{ character: 'Kai', server: 1 }], [['Kai|1', 'Kai']]],
    ['the newest fight is listed first', [fight({ myName: 'Old', myCertain: true, startTimeMs: 1 }), fight({ myName: 'New', myCertain: true, startTimeMs: 2 })], [], [['New|0', 'New'], ['Old|0', 'Old']]],
    ['nothing to list', [fight({ myName: '' }), fight({ myName: 5, myCertain: true })], [{ server: 1 }], []],
  ];
  for (const [name, fights, bests, expected] of cases) {
    await t.test(name, () => {
      const choices = model.characterChoices(fights, bests, model.yourNames(fights, bests));
      assert.deepEqual(plain(choices.map((c) => [c.key, c.label])), expected);
    });
  }
});

test('the class and difficulty lists', () => {
  const look = lookOf({ classes: { 검성: 'Gladiator', 궁성: 'Ranger', 치유성: 'Cleric' }, difficulties: { 1002: { key: 'hard', label: 'Hard' }, 1003: { key: 'normal', label: 'Normal' } } });
  const fights = [fight({ jobs: ['치유성', '검성', ''] }), fight({ jobs: ['궁성', '검성', 7] }), fight({ jobs: 'x', dungeonId: 1003 }), fight({ dungeonId: 1002 }), fight({ dungeonId: 1003 })];
  assert.deepEqual(plain(model.classChoices(fights, look)), ['치유성', '검성', '궁성']);
  assert.deepEqual(plain(model.difficultyChoices(fights, look)), ['Hard', 'Normal']);
  assert.equal(model.hasClassIcon('검성'), true);
  assert.equal(model.hasClassIcon('../logo'), false);
});

const ALL = { showTraining: true, job: '', character: '', difficulty: '', period: 0, killsOnly: false, search: '', order: 'newest' };

test('filters', async (t) => {
  const look = lookOf({ dungeons: { 1002: 'Fire Temple' }, difficulties: { 1002: { key: 'hard', label: 'Hard' } } });
  const mine = fight({ id: 'mine', myName: 'Lumen', myServer: 1, myCertain: true, dungeonId: 1002, jobs: ['검성'], bossName: 'Flame Lord' });
  const otherServer = fight({ id: 'otherServer', myName: 'Lumen', myServer: 2, myCertain: true, dungeonId: 1002, outcome: 'wipe' });
  const noServer = fight({ id: 'noServer', myName: 'Lumen', myCertain: true, startTimeMs: NOW - 2 * DAY });
  const stranger = fight({ id: 'stranger', myName: 'Mira', myServer: 3, startTimeMs: NOW - 8 * DAY });
  const training = fight({ id: 'training', isTrain: true, startTimeMs: NOW - 9 * DAY, myName: 'Kai', myServer: 1, myCertain: true, jobs: ['궁성'] });
  const fights = [mine, otherServer, noServer, stranger, training];
  const cases = [
    ['everything shown', {}, ['mine', 'otherServer', 'noServer', 'stranger', 'training']],
    ['training hidden', { showTraining: false }, ['mine', 'otherServer', 'noServer', 'stranger']],
    ['a class', { job: '궁성' }, ['training']],
    ["a character: its server, fights without one, and strangers' fights", { character: 'Lumen|1' }, ['mine', 'noServer', 'stranger']],
    ['a difficulty', { difficulty: 'Hard' }, ['mine', 'otherServer']],
    ['the last 7 days', { period: 7 }, ['mine', 'otherServer', 'noServer']],
    ['the last 24 hours', { period: 1 }, ['mine', 'otherServer']],
    ['kills only hides wipes and the open world', { killsOnly: true }, ['mine']],
    ['the search reads the boss name and the dungeon title', { search: '  fire ' }, ['mine', 'otherServer']],
    ['the search is not case-sensitive', { search: 'FLAME' }, ['mine']],
    ['the search finds the open world by its title', { search: 'open world' }, ['noServer', 'stranger', 'training']],
  ];
  for (const [name, change, expected] of cases) {
    await t.test(name, () => {
      const names = model.yourNames(fights, []);
      const shown = model.applyFilters(fights, Object.assign({}, ALL, change), { now: NOW, names, look });
      assert.deepEqual(plain(shown.map((f) => f.id)), expected);
    });
  }
});

test('orders', async (t) => {
  const look = lookOf();
  const fights = [
    fight({ id: 'openWorldNew', startTimeMs: 50, durationMs: 10000, totalDamage: 100, myDamage: 90 }),
    fight({ id: 'slowKill', startTimeMs: 40, durationMs: 90000, dungeonId: 2, totalDamage: 900, myDamage: 10 }),
    fight({ id: 'wipe', startTimeMs: 60, durationMs: 5000, dungeonId: 2, outcome: 'wipe', totalDamage: 500 }),
    fight({ id: 'fastKill', startTimeMs: 30, durationMs: 30000, dungeonId: 2, totalDamage: 900 }),
    fight({ id: 'openWorldOld', startTimeMs: 20, durationMs: 1000, totalDamage: 0 }),
    fight({ id: 'fastKillTwin', startTimeMs: 35, durationMs: 30000, dungeonId: 2, totalDamage: 900 }),
  ];
  const cases = [
    ['newest', ['wipe', 'openWorldNew', 'slowKill', 'fastKillTwin', 'fastKill', 'openWorldOld']],
    ['fastest: killed dungeon fights by time, equal times in list order, then the rest newest first', ['fastKill', 'fastKillTwin', 'slowKill', 'wipe', 'openWorldNew', 'openWorldOld']],
    ['partyDps', ['wipe', 'fastKill', 'fastKillTwin', 'openWorldNew', 'slowKill', 'openWorldOld']],
    ['myDps', ['openWorldNew', 'slowKill', 'wipe', 'fastKill', 'openWorldOld', 'fastKillTwin']],
    ['an order not known is newest', ['wipe', 'openWorldNew', 'slowKill', 'fastKillTwin', 'fastKill', 'openWorldOld']],
  ];
  for (const [name, expected] of cases) {
    await t.test(name, () => {
      const order = name.split(':')[0].replace('an order not known is newest', 'bogus');
      const shown = model.applyFilters(fights, Object.assign({}, ALL, { order }), { now: NOW, names: new Set(), look });
      assert.deepEqual(plain(shown.map((f) => f.id)), expected);
    });
  }
});

test('the stored choices fall back to their starts', async (t) => {
  const cases = [
    ['nothing stored', {}, { tab: 'fights', viewMode: 'dungeon', showTraining: true, bestsSort: 'recent' }],
    ['every choice stored', { historyTab: 'bests', historyViewMode: 'list', historyShowTraining: '0', historyBestsSort: 'tier' }, { tab: 'bests', viewMode: 'list', showTraining: false, bestsSort: 'tier' }],
    ['values outside the choices', { historyTab: 'x', historyViewMode: 'table', historyShowTraining: 'no', historyBestsSort: 'recent' }, { tab: 'fights', viewMode: 'dungeon', showTraining: true, bestsSort: 'recent' }],
  ];
  for (const [name, stored, expected] of cases) {
    await t.test(name, () => assert.deepEqual(plain(model.storedChoices((key) => (key in stored ? stored[key] : null))), expected));
  }
  await t.test('a storage that throws', () =>
    assert.deepEqual(
      plain(
        model.storedChoices(() => {
          throw new Error('denied');
        })
      ),
      { tab: 'fights', viewMode: 'dungeon', showTraining: true, bestsSort: 'recent' }
    )
  );
});

test('the fight list out of the bridge text', () => {
  assert.deepEqual(plain(model.readFights('[{"id":"a"},3,null,[1],{"id":"b"}]')), [{ id: 'a' }, { id: 'b' }]);
  for (const text of ['', 'not json', '{"id":"a"}', 'null', '"[]"', undefined]) assert.deepEqual(plain(model.readFights(text)), [], String(text));
});

test('a loaded fight out of the core reply: an object, else nothing', () => {
  assert.deepEqual(plain(page.ky.historyRules.readRecord('{"id":"a","rows":[]}')), { id: 'a', rows: [] });
  assert.deepEqual(plain(page.ky.historyRules.readRecord({ id: 'b' })), { id: 'b' });
  for (const reply of ['', 'not json', '[{"id":"a"}]', 'null', '"{}"', 3, null, undefined]) assert.equal(page.ky.historyRules.readRecord(reply), null, String(reply));
});
