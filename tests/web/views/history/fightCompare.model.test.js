'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, pageScripts, plain } = require('../../support/page_context');

const { fightCompare } = runPageScript(pageScripts('src/js/views/history/'), { shell: null });
const { buildCompareModel, cmpHeadToHead, cmpActiveMs } = fightCompare;

// One damage row of a saved fight; `times` give the hit times, `hits` the count when they are
// absent.
function row(actorId, name, dmg, { hits, times, dot = false, code = 11020000, max = 0, crit = 0, back = 0, perfect = 0, double = 0, multi = 0 } = {}) {
  const entry = { actorId, code, name, time: hits === undefined ? (times || []).length : hits, dmg, maxDmg: max, isDot: dot, crit, back, perfect, double, multiHitCount: multi };
  if (times) entry.hitTimestamps = times;
  return entry;
}

function actor(actorId, nickname, job, jobId) {
  return { actorId, nickname, job, jobId };
}

function record(rows, { battleTime = 10000, durationMs = 10000, actors = [], deaths = [], local } = {}) {
  const saved = { id: 'auto_1_2', durationMs, actors, details: { battleTime, skills: rows, deaths } };
  if (local !== undefined) saved.localActorId = local;
  return saved;
}

// Values of the page's realm compared as plain values.
function same(actual, expected, what) {
  assert.deepEqual(plain(actual), expected, what);
}

function near(actual, expected, what) {
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} is not ${expected}`);
}

test('time spent attacking takes every pause over 2,500 ms off the fight', async (t) => {
  const cases = [
    ['no hit times', [], 10000, null],
    ['no fight length', [1000], 0, null],
    ['a negative fight length', [1000], -5, null],
    ['nothing but text and NaN', ['x', NaN], 10000, null],
    ['four hits then 7 s idle to the end', [0, 1000, 2000, 3000], 10000, 5500],
    ['the same hits in any order', [3000, 0, 2000, 1000], 10000, 5500],
    ['one hit in the middle: 5 s before it and after it', [5000], 10000, 5000],
    ['gaps of exactly 2,500 ms are not idle', [2500], 5000, 5000],
    ['gaps of 2,501 ms lose 1 ms each', [2501], 5002, 5000],
    ['a hit after the end never goes below 0', [20000], 10000, 0],
    ['values that are not numbers are skipped', [NaN, 'x', 1000], 2000, 2000],
  ];
  for (const [name, times, duration, expected] of cases) {
    await t.test(name, () => assert.equal(cmpActiveMs(times, duration), expected));
  }
});

test('the model sums each member over its rows and orders members by damage', () => {
  const model = buildCompareModel(
    record(
      [
        row(1, 'Strike', 3000, { times: [0, 1000, 2000], max: 1500, crit: 2, back: 1 }),
        // A variant code of the same skill: one skill entry.
        row(1, 'Strike', 1000, { times: [9000], code: 11020001, max: 1000, crit: 1 }),
        row(1, 'Bleed', 500, { hits: 5, dot: true, max: 100, crit: 4 }),
        row(2, '', 6000, { times: [500, 'x', 1500], code: 12010000, max: 4000, perfect: 1, double: 2, multi: 1 }),
        row(3, 'Nothing', 0, { times: [100] }),
        'not a row',
        null,
        { actorId: 4, name: 'Broken', dmg: '900', time: 3 },
        { actorId: 5, name: 'Odd', dmg: 700, time: 'x', maxDmg: null },
      ],
      {
        battleTime: 0,
        durationMs: 10000,
        actors: [actor(1, 'Kaelen', '검성', 11), actor(1, 'Someone else', '궁성', 14), actor(2, '', '수호성', 12)],
        deaths: [{ actorId: 1, tsMs: 2000, revivedMs: 4500 }, { actorId: 1, tsMs: 8000 }, { actorId: 3, tsMs: 1000 }, { actorId: 2, tsMs: 9000, revivedMs: 8000 }],
        local: 1,
      }
    )
  );
  assert.equal(model.durationMs, 10000, 'battleTime 0 falls back to the record');
  assert.equal(model.totalDamage, 11200);
  assert.equal(model.localActorId, 1);
  same(
    model.members.map((member) => member.actorId),
    [2, 1, 5]
  );
  const [templar, gladiator, odd] = model.members;

  same(
    plain({ name: gladiator.name, job: gladiator.job, jobId: gladiator.jobId, damage: gladiator.damage, hits: gladiator.hits, directDamage: gladiator.directDamage, directHits: gladiator.directHits, maxHit: gladiator.maxHit, flags: gladiator.flags, deaths: gladiator.deaths, deadMs: gladiator.deadMs }),
    // The first actor of an id names it; the death without a revival lasts to the end.
    { name: 'Kaelen', job: '검성', jobId: 11, damage: 4500, hits: 9, directDamage: 4000, directHits: 4, maxHit: 1500, flags: { crit: 3, back: 1, perfect: 0, double: 0, multiHitCount: 0 }, deaths: 2, deadMs: 2500 + 2000 }
  );
  near(gladiator.dps, 450, 'dps');
  near(gladiator.share, (4500 / 11200) * 100, 'share');
  // Direct hits at 0, 1000, 2000 and 9000: 7 s before the last, 4.5 s of them idle.
  assert.equal(gladiator.activeMs, 10000 - 4500);
  const skills = Array.from(gladiator.skills.values()).map((skill) => plain({ key: skill.key, name: skill.name, isDot: skill.isDot, dmg: skill.dmg, hits: skill.hits, maxHit: skill.maxHit, crit: skill.flags.crit }));
  same(skills, [
    { key: 'Strike::hit', name: 'Strike', isDot: false, dmg: 4000, hits: 4, maxHit: 1500, crit: 3 },
    { key: 'Bleed::dot', name: 'Bleed', isDot: true, dmg: 500, hits: 5, maxHit: 100, crit: 4 },
  ]);

  // A nickname left empty reads "#" and the id; a nameless row reads "#" and its code; a death
  // revived before it began counts nothing.
  assert.equal(templar.name, '#2');
  same(Array.from(templar.skills.keys()), ['#12010000::hit']);
  same((templar.flags), { crit: 0, back: 0, perfect: 1, double: 2, multiHitCount: 1 });
  assert.equal(templar.deaths, 1);
  assert.equal(templar.deadMs, 0);
  // Hits at 500 and 1500 (the text is no time): 8.5 s after the last, 6 s of them idle.
  assert.equal(templar.activeMs, 10000 - 6000);

  // Without an actor row: "#5", no class; its hit count that is not a number counts 0, and
  // without hit times there is no active time.
  same(({ name: odd.name, job: odd.job, jobId: odd.jobId, hits: odd.hits, maxHit: odd.maxHit, activeMs: odd.activeMs }), { name: '#5', job: '', jobId: 0, hits: 0, maxHit: 0, activeMs: null });
});

test('a record missing its parts gives an empty model', async (t) => {
  const cases = [
    ['nothing', undefined],
    ['an array', []],
    ['no details', { durationMs: 5000 }],
    ['details without lists', { durationMs: 5000, details: { battleTime: 'x', skills: 'x', deaths: {} }, actors: 'x' }],
  ];
  for (const [name, given] of cases) {
    await t.test(name, () => {
      const model = buildCompareModel(given);
      same((model.members), []);
      assert.equal(model.totalDamage, 0);
      assert.equal(model.localActorId, null);
    });
  }
  assert.equal(buildCompareModel({ durationMs: 5000, details: {} }).durationMs, 5000);
  assert.equal(buildCompareModel({ durationMs: 5000, details: { battleTime: 7000 } }).durationMs, 7000);
});

// Each fight is two players; the factors found and their log ratios, which add up to the log of
// the damage ratio and, seen from the leader, multiply to the lead.
test('the factors of the gap multiply to the damage ratio', async (t) => {
  const times = (start, step, n) => Array.from({ length: n }, (_, i) => start + i * step);
  const cases = [
    [
      'hit times on both: uptime, pace, damage per hit',
      [row(1, 'Strike', 4000, { times: [0, 1000, 2000, 3000] }), row(2, 'Strike', 3000, { times: [0, 10000] })],
      ['uptime', 'pace', 'perHit'],
      // A: active 5,500 ms of 10,000, 4 hits, 1,000 a hit; B: active 2,500 ms, 2 hits, 1,500 a hit.
      { uptime: [55, 25], pace: [4 / 5.5, 2 / 2.5], perHit: [1000, 1500] },
    ],
    [
      'saved without hit times: hits and damage per hit',
      [row(1, 'Strike', 9000, { hits: 30 }), row(2, 'Strike', 4000, { hits: 8 })],
      ['hits', 'perHit'],
      { hits: [30, 8], perHit: [300, 500] },
    ],
    [
      'without hit times, damage over time on one side: the DoT share joins, 0 for the other',
      [row(1, 'Strike', 6000, { hits: 6 }), row(1, 'Bleed', 2000, { hits: 4, dot: true }), row(2, 'Strike', 5000, { hits: 10 })],
      ['hits', 'perHit', 'dots'],
      { hits: [6, 10], perHit: [1000, 500], dots: [25, 0] },
    ],
    [
      'both with damage over time and hit times, B ahead',
      [
        row(1, 'Strike', 2000, { times: times(0, 1000, 4) }),
        row(1, 'Bleed', 1000, { hits: 3, dot: true, times: [9000] }),
        row(2, 'Strike', 6000, { times: times(500, 2000, 5) }),
        row(2, 'Bleed', 500, { hits: 2, dot: true }),
      ],
      ['uptime', 'pace', 'perHit', 'dots'],
      { perHit: [500, 1200], dots: [(1000 / 3000) * 100, (500 / 6500) * 100] },
    ],
    [
      'one side without hit times: hits in place of uptime and pace',
      [row(1, 'Strike', 2000, { times: [0, 500] }), row(2, 'Strike', 2000, { hits: 4 })],
      ['hits', 'perHit'],
      { hits: [2, 4] },
    ],
  ];
  for (const [name, rows, keys, values] of cases) {
    await t.test(name, () => {
      const model = buildCompareModel(record(rows, { actors: [actor(1, 'Ann', '검성', 11), actor(2, 'Bo', '검성', 11)] }));
      const h2h = cmpHeadToHead(model, 1, 2);
      same(
        h2h.factors.map((factor) => factor.key),
        keys
      );
      for (const [key, [a, b]] of Object.entries(values)) {
        const factor = h2h.factors.find((found) => found.key === key);
        near(factor.a, a, key + ' of A');
        near(factor.b, b, key + ' of B');
      }
      const sum = h2h.factors.reduce((total, factor) => total + factor.x, 0);
      near(sum, Math.log(h2h.a.damage / h2h.b.damage), 'the logs add up');
      assert.equal(h2h.leaderIsA, h2h.a.damage >= h2h.b.damage);
      const product = h2h.factors.reduce((total, factor) => total * (1 + factor.leadPct / 100), 1);
      near((product - 1) * 100, h2h.leadGapPct, 'the factors seen from the leader give the lead');
      for (const factor of h2h.factors) near(factor.leadX, h2h.leaderIsA ? factor.x : -factor.x, factor.key + ' from the leader');
    });
  }
});

test('head to head needs two different members', async (t) => {
  const model = buildCompareModel(record([row(1, 'Strike', 100, { hits: 1 }), row(2, 'Strike', 100, { hits: 1 })]));
  const cases = [
    ['A is not a member', 9, 2],
    ['B is not a member', 1, 9],
    ['the same member twice', 1, 1],
    ['no ids', null, undefined],
  ];
  for (const [name, a, b] of cases) await t.test(name, () => assert.equal(cmpHeadToHead(model, a, b), null));
  assert.equal(cmpHeadToHead(undefined, 1, 2), null);
  // A tie: A leads by 0 %.
  const tie = cmpHeadToHead(model, 2, 1);
  assert.equal(tie.leaderIsA, true);
  assert.equal(tie.leadGapPct, 0);
});

test('the rates are counts over direct hits', () => {
  const model = buildCompareModel(
    record([
      row(1, 'Strike', 5000, { hits: 8, crit: 4, back: 2, perfect: 1, double: 0, multi: 2 }),
      // Damage over time takes no part in the rates.
      row(1, 'Bleed', 500, { hits: 10, dot: true, crit: 10 }),
      row(2, 'Bleed', 800, { hits: 4, dot: true, crit: 4 }),
    ])
  );
  const h2h = cmpHeadToHead(model, 1, 2);
  same((h2h.rates), [
    { key: 'crit', a: 50, b: 0 },
    { key: 'back', a: 25, b: 0 },
    { key: 'perfect', a: 12.5, b: 0 },
    { key: 'double', a: 0, b: 0 },
    { key: 'multi', a: 25, b: 0 },
  ]);
  // B has no direct hits: no hits or damage per hit factor; B's whole-to-direct damage has
  // nothing to divide by, so the DoT share is left out too.
  same(
    h2h.factors.map((factor) => factor.key),
    []
  );
});

test('one class: the skills side by side and the three skills behind the gap', () => {
  const model = buildCompareModel(
    record(
      [
        row(1, 'Strike', 9000, { hits: 9 }),
        row(2, 'Strike', 3000, { hits: 3 }),
        row(1, 'Heavy', 4000, { hits: 2 }),
        row(2, 'Heavy', 2000, { hits: 2 }),
        row(1, 'Whirl', 2500, { hits: 5 }),
        row(1, 'Tiny', 100, { hits: 1 }),
        row(2, 'Bleed', 3000, { hits: 6, dot: true }),
        row(2, 'Equal', 700, { hits: 1 }),
        row(1, 'Equal', 700, { hits: 7 }),
      ],
      { actors: [actor(1, 'Ann', '검성', 11), actor(2, 'Bo', '검성', 11)] }
    )
  );
  const h2h = cmpHeadToHead(model, 1, 2);
  assert.equal(h2h.sameClass, true);
  same(
    h2h.skills.map((pair) => [pair.key, pair.a ? pair.a.dmg : null, pair.b ? pair.b.dmg : null, pair.diff]),
    [
      ['Strike::hit', 9000, 3000, 6000],
      ['Heavy::hit', 4000, 2000, 2000],
      ['Bleed::dot', null, 3000, -3000],
      ['Whirl::hit', 2500, null, 2500],
      ['Equal::hit', 700, 700, 0],
      ['Tiny::hit', 100, null, 100],
    ]
  );
  // A is ahead: the skills A gains on, largest first, three at most. Strike: 9 against 3 hits at
  // the same average; Heavy: the same hits, twice the average; Whirl: B never used it.
  same(
    h2h.drivers.map((driver) => [driver.skill.key, driver.ahead, driver.behind, driver.diff, driver.cause]),
    [
      ['Strike::hit', 'a', 'b', 6000, 'hits'],
      ['Whirl::hit', 'a', 'b', 2500, 'unused'],
      ['Heavy::hit', 'a', 'b', 2000, 'avg'],
    ]
  );

  // Seen the other way round, B is behind: the skills it gains on are its drivers.
  const flipped = cmpHeadToHead(model, 2, 1);
  assert.equal(flipped.leaderIsA, false);
  same(
    flipped.drivers.map((driver) => [driver.skill.key, driver.ahead, driver.diff, driver.cause]),
    [
      ['Strike::hit', 'b', -6000, 'hits'],
      ['Whirl::hit', 'b', -2500, 'unused'],
      ['Heavy::hit', 'b', -2000, 'avg'],
    ]
  );
});

test('two classes: each player its own skills by damage and no drivers', async (t) => {
  const rows = [row(1, 'Strike', 1000, { hits: 1 }), row(1, 'Heavy', 3000, { hits: 1 }), row(2, 'Smite', 2000, { hits: 1 }), row(2, 'Strike', 500, { hits: 1 })];
  const cases = [
    ['different class ids', [actor(1, 'Ann', '검성', 11), actor(2, 'Bo', '치유성', 17)]],
    ['no class id on either', [actor(1, 'Ann', '', 0), actor(2, 'Bo', '', 0)]],
  ];
  for (const [name, actors] of cases) {
    await t.test(name, () => {
      const h2h = cmpHeadToHead(buildCompareModel(record(rows, { actors })), 1, 2);
      assert.equal(h2h.sameClass, false);
      same(
        h2h.skills.a.map((skill) => skill.key),
        ['Heavy::hit', 'Strike::hit']
      );
      same(
        h2h.skills.b.map((skill) => skill.key),
        ['Smite::hit', 'Strike::hit']
      );
      same((h2h.drivers), []);
    });
  }
});
