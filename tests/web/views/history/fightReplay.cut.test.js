'use strict';
// The replay's cut of a saved fight: what the details showed at a moment, without a page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, pageScripts, plain } = require('../../support/page_context');

const { fightReplay } = runPageScript(pageScripts('src/js/views/history/'), { shell: null });
const { buildReplayModel, cutReplayAt, replayHitsUpTo } = fightReplay;

const row = (actorId, dmg, hitTimestamps, extra = {}) => Object.assign({ actorId, code: 11020000, time: hitTimestamps.length, dmg, hitTimestamps }, extra);

// A fight of 10 s: player 1 hits four times, player 2 twice, and a row of damage no player is
// named for (actor 0) hits twice; 1,000 of the 11,000 total was never put in a skill row.
function fight(extra = {}) {
  return Object.assign(
    {
      id: 'auto_900_1',
      targetId: 900,
      bossName: 'Orc',
      durationMs: 10000,
      totalDamage: 11000,
      details: {
        targetId: 900,
        battleTime: 10000,
        totalTargetDamage: 11000,
        skills: [row(1, 4000, [7500, 0, 2500, 5000], { crit: 2, multiHitCount: 4 }), row(2, 4000, [1000, 9000]), row(0, 2000, [3000, 6000])],
        healSkills: [row(3, 900, [2000, 4000, 6000])],
        deaths: [{ actorId: 2, tsMs: 4000, revivedMs: 8000 }, { actorId: 1, tsMs: 9500 }],
        pingHistory: [],
      },
    },
    extra
  );
}

test('the hits up to a moment are found by halving', async (t) => {
  const times = [0, 1000, 1000, 2500, 7000];
  const cases = [
    ['before the first', -1, 0],
    ['on the first: a hit at the moment counts', 0, 1],
    ['two hits at the same time count together', 1000, 3],
    ['between hits', 2000, 3],
    ['after the last', 9999, 5],
  ];
  for (const [name, at, expected] of cases) await t.test(name, () => assert.equal(replayHitsUpTo(times, at), expected));
  assert.equal(replayHitsUpTo([], 5), 0);
});

test('the model of a record', async (t) => {
  const cases = [
    ['the details battle time is the length', fight(), { durationMs: 10000, fullSkillDamage: 10000, totalDamage: 11000, damageTimed: true, healTimed: true }],
    [
      'without a battle time the record length, without that the last hit of any row',
      fight({ durationMs: undefined, totalDamage: undefined, details: { skills: [row(1, 10, [400, 8000])], healSkills: [row(3, 5, [9100])] } }),
      { durationMs: 9100, fullSkillDamage: 10, totalDamage: 10, damageTimed: true, healTimed: true },
    ],
    [
      'no hit times anywhere: not timed; heals with times but no amount are not timed either',
      { durationMs: 5000, details: { skills: [row(1, 10, []), { actorId: 2, dmg: 5 }], healSkills: [row(3, 0, [100])] } },
      { durationMs: 5000, fullSkillDamage: 15, totalDamage: 15, damageTimed: false, healTimed: false },
    ],
    [
      'rows that are no objects and hit times that are no numbers are left out',
      { durationMs: 5000, details: { skills: [null, 'x', row(1, 10, ['1', null, 2000, Infinity])], healSkills: 'none' } },
      { durationMs: 5000, fullSkillDamage: 10, totalDamage: 10, damageTimed: true, healTimed: false },
    ],
  ];
  for (const [name, record, expected] of cases) {
    await t.test(name, () => {
      const model = buildReplayModel(record);
      assert.deepEqual(
        { durationMs: model.durationMs, fullSkillDamage: model.fullSkillDamage, totalDamage: model.totalDamage, damageTimed: model.damageTimed, healTimed: model.healTimed },
        expected
      );
    });
  }
  assert.deepEqual(plain(buildReplayModel(fight()).damage[0].times), [0, 2500, 5000, 7500]);
});

// The damage rows of a cut as [actor, time, dmg, hit times].
const rowsOf = (cut) => plain(cut.details.skills.map((r) => [r.actorId, r.time, r.dmg, r.hitTimestamps]));

test('damage rows at a moment', async (t) => {
  const model = buildReplayModel(fight());
  const cases = [
    ['seeking to 0 shows nothing, not even a hit stamped 0 ms', 0, [], {}, 0],
    ['a moment before the start as the start', -50, [], {}, 0],
    ['just after the start the hit at 0', 1, [[1, 1, 1000, [0]]], { 1: 1000 }, 1100],
    [
      'k of n hits: the first k hit times, the damage shared out evenly',
      5000,
      [[1, 3, 3000, [0, 2500, 5000]], [2, 1, 2000, [1000]], [0, 1, 1000, [3000]]],
      { 1: 3000, 2: 2000 },
      // The skill damage is 6,000 of 10,000: the total keeps the 1,000 no row holds in proportion.
      6600,
    ],
    ['at the end every row is whole and the total is the record total', 10000, [[1, 4, 4000, [7500, 0, 2500, 5000]], [2, 2, 4000, [1000, 9000]], [0, 2, 2000, [3000, 6000]]], { 1: 4000, 2: 4000 }, 11000],
    ['past the end as at the end', 60000, [[1, 4, 4000, [7500, 0, 2500, 5000]], [2, 2, 4000, [1000, 9000]], [0, 2, 2000, [3000, 6000]]], { 1: 4000, 2: 4000 }, 11000],
  ];
  for (const [name, at, rows, actorDamage, total] of cases) {
    await t.test(name, () => {
      const cut = cutReplayAt(model, at);
      assert.deepEqual(rowsOf(cut), rows);
      assert.deepEqual(plain(cut.actorDamage), actorDamage);
      assert.equal(cut.totalDamage, total);
      assert.equal(cut.details.totalTargetDamage, total);
    });
  }
});

test('a row whose hit count differs from its hit times is scaled and rounded, with every count', async (t) => {
  const record = fight({
    details: {
      battleTime: 9000,
      skills: [
        // Three hit times for seven hits (several hits share a time).
        row(1, 1000, [1000, 2000, 3000], { time: 7, crit: 2, parry: 1, back: 3, frontal: 1, perfect: 2, double: 1, shieldBlock: 1, ironWall: 2, miss: 1, resist: 2, regen: 40, multiHitCount: 2, multiHitDamage: 301, multiHitHits: 5, minDmg: 10, maxDmg: 900 }),
        // Written under the older names.
        row(2, 300, [1000, 2000, 3000], { smite: 3, powershard: 2 }),
      ],
    },
  });
  const cut = cutReplayAt(buildReplayModel(record), 2000);
  const [scaled, older] = plain(cut.details.skills);
  assert.deepEqual(scaled, {
    actorId: 1, code: 11020000, time: 5, dmg: 667, hitTimestamps: [1000, 2000], crit: 1, parry: 1, back: 2, frontal: 1, perfect: 1, double: 1, shieldBlock: 1, ironWall: 1, miss: 1, resist: 1, regen: 27,
    multiHitCount: 1, multiHitDamage: 201, multiHitHits: 3, minDmg: 10, maxDmg: 900,
  });
  assert.deepEqual(older, { actorId: 2, code: 11020000, time: 2, dmg: 200, hitTimestamps: [1000, 2000], regeneration: 2, perfectBlock: 1 });
  // A row under the older names that also has the newer keeps the newer.
  const both = cutReplayAt(buildReplayModel(fight({ details: { battleTime: 9000, skills: [row(2, 300, [1000, 2000, 3000], { regeneration: 3, smite: 30 })] } })), 1000);
  assert.equal(both.details.skills[0].regeneration, 1);
  // The record itself is never changed.
  assert.deepEqual(plain(record.details.skills[1].hitTimestamps), [1000, 2000, 3000]);
  assert.equal(record.details.skills[1].smite, 3);
});

test('deaths at a moment', async (t) => {
  const model = buildReplayModel(fight());
  const cases = [
    ['a moment before a death shows none', 3999, []],
    ['between a death and its revival: the death without its revival', 4000, [{ actorId: 2, tsMs: 4000 }]],
    ['after the revival the death is whole', 8000, [{ actorId: 2, tsMs: 4000, revivedMs: 8000 }]],
    ['at the end every death', 10000, [{ actorId: 2, tsMs: 4000, revivedMs: 8000 }, { actorId: 1, tsMs: 9500 }]],
  ];
  for (const [name, at, deaths] of cases) await t.test(name, () => assert.deepEqual(plain(cutReplayAt(model, at).details.deaths), deaths));
  const without = fight();
  delete without.details.deaths;
  assert.equal('deaths' in cutReplayAt(buildReplayModel(without), 5000).details, false);
});

test('the battle time: DPS over the time so far, at least a second', async (t) => {
  const model = buildReplayModel(fight());
  const cases = [
    ['at 0', 0, 1000],
    ['within the first second the DPS is over 1,000 ms', 400, 1000],
    ['after it, the moment rounded', 2500.6, 2501],
    ['at the end the length', 10000, 10000],
  ];
  for (const [name, at, battleTime] of cases) {
    await t.test(name, () => {
      const cut = cutReplayAt(model, at);
      assert.equal(cut.battleTime, battleTime);
      assert.equal(cut.details.battleTime, battleTime);
    });
  }
});

test('heals: cut by their times, whole when the fight kept none', () => {
  const timed = cutReplayAt(buildReplayModel(fight()), 4000);
  assert.deepEqual(plain(timed.details.healSkills.map((r) => [r.time, r.dmg])), [[2, 600]]);
  const untimed = fight();
  untimed.details.healSkills = [row(3, 900, []), row(4, 50, [])];
  const cut = cutReplayAt(buildReplayModel(untimed), 0);
  assert.deepEqual(plain(cut.details.healSkills.map((r) => [r.actorId, r.dmg])), [[3, 900], [4, 50]]);
});

test('the observed world-boss damage has no times: given only at the end', () => {
  const model = buildReplayModel(fight({ worldBossObservedDamage: 50000 }));
  assert.equal(cutReplayAt(model, 9999).worldBossObservedDamage, 0);
  assert.equal(cutReplayAt(model, 10000).worldBossObservedDamage, 50000);
});

test('the details keep the record shape with the cut fields replaced', () => {
  const record = fight();
  const cut = cutReplayAt(buildReplayModel(record), 5000);
  assert.deepEqual(Object.keys(cut.details), ['targetId', 'battleTime', 'totalTargetDamage', 'skills', 'healSkills', 'deaths', 'pingHistory']);
  assert.equal(cut.details.targetId, 900);
  assert.equal(record.details.battleTime, 10000);
  // A fight whose skill rows hold no damage: the total is the (zero) skill damage.
  const empty = cutReplayAt(buildReplayModel(fight({ totalDamage: 500, details: { battleTime: 5000, skills: [row(1, 0, [100, 200])] } })), 150);
  assert.equal(empty.totalDamage, 0);
});

test('keys from outside that would reach a prototype are not copied', () => {
  const record = JSON.parse('{"durationMs":3000,"details":{"battleTime":3000,"__proto__":{"polluted":1},"skills":[{"actorId":1,"dmg":10,"time":2,"hitTimestamps":[0,2000],"__proto__":{"polluted":1}}]}}');
  const cut = cutReplayAt(buildReplayModel(record), 1000);
  assert.equal(cut.details.polluted, undefined);
  assert.equal(cut.details.skills[0].polluted, undefined);
  assert.equal({}.polluted, undefined);
});
