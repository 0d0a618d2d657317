'use strict';
// The figures of one skill-details reply (what the hover card and the Details view read).
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain, meterScripts } = require('../../support/page_context');

const times = runPageScript('src/js/fpTime.js', { shell: null }).fpTime;
const { core } = runPageScript(meterScripts(), { shell: null, window: { fpTime: times } });

// A damage row of the reply with every count 0 unless given.
function entry(fields) {
  return Object.assign(
    { actorId: 7, code: 11020000, name: 'Strike', time: 0, dmg: 0, multiHitCount: 0, multiHitDamage: 0, crit: 0, parry: 0, back: 0, perfect: 0, double: 0, regen: 0, job: 'Gladiator', isDot: false },
    fields
  );
}

const NAMES = { 11020000: 'Cleave', 30012120: 'Theostone: Fury' };
const skillName = (code) => NAMES[code] || '';

test('skill rows: names, codes, kept and dropped rows', async (t) => {
  const cases = [
    // name, entry, options, rows as [code, name, dmg]
    ['the localised name wins', entry({ dmg: 10 }), { skillName }, [['11020000', 'Cleave', 10]]],
    ['the entry name, trimmed, without a localised one', entry({ code: 5, name: '  Jab ', dmg: 10 }), { skillName }, [['5', 'Jab', 10]]],
    ['a Theostone name is shortened', entry({ code: 30012120, dmg: 10 }), { skillName }, [['30012120', 'Theo: Fury', 10]]],
    ['no name at all', entry({ code: 6, name: '', dmg: 10 }), { skillName }, [['6', 'Skill 6', 10]]],
    ['over time: its own code and name', entry({ dmg: 10, isDot: true }), { skillName }, [['11020000-dot', 'Cleave - DOT', 10]]],
    ['grouped damage text', entry({ dmg: '1,234' }), {}, [['11020000', 'Strike', 1234]]],
    ['damage truncated to a whole number', entry({ dmg: 12.9 }), {}, [['11020000', 'Strike', 12]]],
    ['no damage: no row', entry({ dmg: 0 }), {}, []],
    ['negative damage: no row', entry({ dmg: -5 }), {}, []],
    ['no damage but two misses: a row', entry({ dmg: 0, miss: 2 }), {}, [['11020000', 'Strike', 0]]],
    ['no damage but a resist: a row', entry({ dmg: 0, resist: 1 }), {}, [['11020000', 'Strike', 0]]],
    ['damage that is no number: no row', entry({ dmg: 'lots' }), {}, []],
  ];
  for (const [name, row, options, want] of cases) {
    await t.test(name, () => {
      const figures = core.detailsFigures({ battleTime: 1000, skills: [row] }, options);
      assert.deepEqual(plain(figures.skills.map((skill) => [skill.code, skill.name, skill.dmg])), want);
    });
  }
});

test('skill rows: older keys and the other fields', () => {
  const figures = core.detailsFigures({
    skills: [entry({ dmg: 5, time: 2, smite: 3, powershard: 4, hitTimestamps: [10, '20'], specs: [true, false, 1, true, false], actorId: '7' })],
  });
  const row = plain(figures.skills[0]);
  assert.equal(row.regeneration, 3);
  assert.equal(row.perfectBlock, 4);
  assert.deepEqual(row.hitTimestamps, [10, 20]);
  assert.deepEqual(row.specs, [true, false, false, true, false]);
  assert.equal(row.actorId, 7);
  assert.equal(row.job, 'Gladiator');
  const bare = plain(core.detailsFigures({ skills: [{ code: 1, dmg: 1, actorId: 'x', specs: [] }] }).skills[0]);
  assert.equal(bare.actorId, null);
  assert.equal(bare.specs, null);
  assert.deepEqual(bare.hitTimestamps, []);
});

test('totals and rates: hits and marks over direct rows, damage and regeneration over all', () => {
  const figures = core.detailsFigures(
    {
      battleTime: 65000,
      skills: [
        entry({ code: 1, dmg: 600, time: 3, crit: 1, parry: 1, back: 2, perfect: 0, double: 3, regen: 5, multiHitCount: 1, multiHitDamage: 40 }),
        entry({ code: 2, dmg: 300, time: 4, crit: 0, regen: 1 }),
        entry({ code: 1, dmg: 100, time: 9, crit: 9, regen: 2, isDot: true, multiHitCount: 5 }),
      ],
    },
    { totalTargetDamage: 4000 }
  );
  const pick = (f) => plain({
    totalDmg: f.totalDmg, totalHits: f.totalHits, totalRegen: f.totalRegen, contributionPct: f.contributionPct,
    crit: f.totalCritPct, parry: f.totalParryPct, back: f.totalBackPct, perfect: f.totalPerfectPct, double: f.totalDoublePct,
    multiHitCount: f.multiHitCount, multiHitDamage: f.multiHitDamage, multiHitPct: f.multiHitPct,
    combatTime: f.combatTime, battleTimeMs: f.battleTimeMs,
  });
  assert.deepEqual(pick(figures), {
    totalDmg: 1000, totalHits: 7, totalRegen: 8, contributionPct: 25,
    crit: 14.3, parry: 14.3, back: 28.6, perfect: 0, double: 42.9,
    multiHitCount: 1, multiHitDamage: 40, multiHitPct: 14.3,
    combatTime: '01:05', battleTimeMs: 65000,
  });
  // No direct hits: every rate is 0.
  const dots = core.detailsFigures({ skills: [entry({ dmg: 10, time: 2, crit: 2, isDot: true })] });
  assert.equal(dots.totalCritPct, 0);
  assert.equal(dots.totalHits, 0);
});

test('the contribution of the whole and the fight time', async (t) => {
  const reply = { battleTime: 3000, skills: [entry({ dmg: 250 })] };
  const cases = [
    // name, options, contributionPct
    ['over the given total', { totalTargetDamage: 1000 }, 25],
    ['the row\'s own without a total', { rowContribution: 41.5 }, 41.5],
    ['a total of 0 counts as none', { totalTargetDamage: 0, rowContribution: 12 }, 12],
    ['unknown without either', {}, null],
    ['a row contribution that is no number', { rowContribution: 'x' }, null],
  ];
  for (const [name, options, want] of cases) await t.test(name, () => assert.equal(core.detailsFigures(reply, options).contributionPct, want));

  const timeCases = [
    // name, battleTime, the meter's own text, combatTime
    ['the reply\'s time', 125000, '9:99', '02:05'],
    ['a reply time of 0', 0, '1:00', '00:00'],
    ['no reply time: the meter\'s own', undefined, '1:07', '1:07'],
    ['neither', undefined, '', '00:00'],
    ['a time that is no number', 'soon', undefined, '00:00'],
  ];
  for (const [name, battleTime, own, want] of timeCases) {
    await t.test(name, () => assert.equal(core.detailsFigures({ battleTime, skills: [] }, { combatTimeText: own }).combatTime, want));
  }
  assert.deepEqual([0, -5, 999, 60000, 6000000, Number.NaN].map(core.detailsTime), ['00:00', '00:00', '00:00', '01:00', '100:00', '00:00']);
});

test('summary only: the five rows of most damage and nothing else; maxSkills cuts the sorted rows', () => {
  const skills = [10, 70, 30, 70, 50, 20, 60].map((dmg, index) => entry({ code: index + 1, name: 'S' + (index + 1), dmg }));
  const summary = core.detailsFigures({ battleTime: 1000, skills }, { summaryOnly: true });
  assert.deepEqual(Object.keys(summary), ['skills']);
  assert.deepEqual(plain(summary.skills.map((skill) => skill.name)), ['S2', 'S4', 'S7', 'S5', 'S3']);
  const cut = core.detailsFigures({ battleTime: 1000, skills }, { maxSkills: 2 });
  assert.deepEqual(plain(cut.skills.map((skill) => skill.name)), ['S2', 'S4']);
  assert.equal(cut.totalDmg, 140);
  const all = core.detailsFigures({ battleTime: 1000, skills });
  assert.deepEqual(plain(all.skills.map((skill) => skill.name)), ['S1', 'S2', 'S3', 'S4', 'S5', 'S6', 'S7']);
});

test('players: a reply the core did not filter keeps the given players only', () => {
  const reply = { skills: [entry({ actorId: 7, dmg: 10 }), entry({ actorId: 8, dmg: 20 })], healSkills: [entry({ actorId: 8, dmg: 5 })] };
  assert.deepEqual(plain(core.detailsFigures(reply, { players: [7] }).skills.map((s) => s.actorId)), [7]);
  assert.equal(core.detailsFigures(reply, { players: [7] }).healSkills.length, 0);
  assert.deepEqual(plain(core.detailsFigures(reply, { players: [7], coreFiltered: true }).skills.map((s) => s.actorId)), [7, 8]);
});

test('per-actor figures, largest first', () => {
  const figures = core.detailsFigures(
    {
      battleTime: 2000,
      skills: [
        entry({ actorId: 7, job: '', dmg: 100, time: 2, crit: 1 }),
        entry({ actorId: 8, job: 'Cleric', dmg: 300, time: 4, back: 1 }),
        entry({ actorId: 7, job: 'Ranger', dmg: 50, time: 3, isDot: true }),
      ],
    },
    { totalTargetDamage: 1000 }
  );
  assert.deepEqual(
    plain(figures.perActorStats.map((a) => [a.actorId, a.job, a.totalDmg, a.totalTimes, a.totalHits, a.totalCritPct, a.totalBackPct, a.contributionPct, a.combatTime])),
    [
      [8, 'Cleric', 300, 4, 4, 0, 25, 30, '00:02'],
      [7, 'Ranger', 150, 5, 2, 50, 0, 15, '00:02'],
    ]
  );
  assert.equal(core.detailsFigures({ skills: [entry({ dmg: 5 })] }).perActorStats[0].contributionPct, 0);
});

test('heal rows', () => {
  const figures = core.detailsFigures(
    {
      battleTime: 4000,
      healSkills: [
        entry({ code: 17010000, name: 'Heal', dmg: 3000, time: 2 }),
        entry({ code: 17010000, name: 'Heal', dmg: 1000, time: 5, isDot: true }),
        entry({ code: 'x1', dmg: 500, time: 1 }),
        entry({ code: 17020000, dmg: 0, time: 3 }),
      ],
    },
    { skillName: (code) => (code === '17010000' ? 'Radiant Heal' : ''), shortNumber: (value) => 'short ' + value }
  );
  assert.deepEqual(plain(figures.healSkills.map((h) => [h.code, h.name, h.dmg, h.time, h.isDot, h.crit, h.specs])), [
    [17010000, 'Radiant Heal', 3000, 2, false, 0, null],
    [17010000, 'Radiant Heal', 1000, 5, true, 0, null],
    ['x1', 'Skill x1', 500, 1, false, 0, null],
  ]);
  assert.deepEqual(plain([figures.totalHeal, figures.healTicks, figures.healHotTicks, figures.healSkillCount, figures.healPerSecText]), [4500, 8, 5, 3, 'short 1125']);
  assert.equal(core.detailsFigures({ healSkills: [entry({ dmg: 5 })] }).healPerSecText, '-');
});

test('pings and deaths', () => {
  const figures = core.detailsFigures({ pingHistory: [{ tsMs: 1, pingMs: 40 }, 3], deaths: [{ actorId: 7, tsMs: 5, revivedMs: null }, 'x'] });
  assert.deepEqual(plain(figures.pingHistory), [{ tsMs: 1, pingMs: 40 }]);
  assert.deepEqual(plain(figures.deaths), [{ actorId: 7, tsMs: 5, revivedMs: null }]);
  assert.equal(core.detailsFigures({}).deaths, null);
});

test('malformed replies give empty figures, never an exception', async (t) => {
  const cases = [
    ['null', null],
    ['text that is not JSON', '{oops'],
    ['JSON text of an array', '[1,2]'],
    ['an array', [entry({ dmg: 5 })]],
    ['a number', 7],
    ['skills that are not a list', { skills: { a: 1 } }],
    ['entries that are not objects', { skills: [null, 3, 'x', [1]] }],
    ['a prototype key', JSON.parse('{"__proto__": {"skills": [1]}, "skills": []}')],
  ];
  for (const [name, reply] of cases) {
    await t.test(name, () => {
      const figures = core.detailsFigures(reply, { summaryOnly: false });
      assert.deepEqual(plain(figures.skills), []);
      assert.equal(figures.totalDmg, 0);
      assert.equal(figures.combatTime, '00:00');
      assert.deepEqual(plain(core.detailsFigures(reply, { summaryOnly: true })), { skills: [] });
    });
  }
  // JSON text is read like the object.
  assert.equal(core.detailsFigures(JSON.stringify({ battleTime: 1000, skills: [entry({ dmg: 9 })] })).totalDmg, 9);
});

test("the page application's getDetails asks the bridge's battle detail for the row's actor", async () => {
  const asked = [];
  const answers = {
    7: { battleTime: 1000, skills: [10, 50, 20, 40, 30, 60].map((dmg, index) => entry({ code: index + 1, name: 'S' + (index + 1), dmg })) },
  };
  const dpsData = {
    getBattleDetail(actorId, options) {
      asked.push([actorId, plain(options)]);
      if (actorId === 9) return Promise.reject(new Error('the core is busy'));
      return Promise.resolve(answers[actorId] === undefined ? null : answers[actorId]);
    },
  };
  const page = runPageScript(meterScripts(), { shell: null, window: { fpTime: times, dpsData } });
  const app = page._dpsApp;
  const summary = await app.getDetails({ id: '7', damageContribution: 12 }, { maxSkills: 5, showSkillIcons: false, summaryOnly: true });
  assert.deepEqual(plain(summary.skills.map((skill) => skill.name)), ['S6', 'S2', 'S4', 'S5', 'S3']);
  // No detail target: the bridge answers nothing and there are no skills.
  assert.deepEqual(plain(await app.getDetails({ id: '8' }, { summaryOnly: true })), { skills: [] });
  // The whole figures of a row carry its own contribution.
  assert.equal((await app.getDetails({ id: '7', damageContribution: 12 })).contributionPct, 12);
  // An id that is not above 0 asks for everyone.
  await app.getDetails({ id: 'x' }, { summaryOnly: true });
  await assert.rejects(app.getDetails({ id: '9' }, { summaryOnly: true }), /the core is busy/);
  assert.deepEqual(asked, [
    [7, { summaryOnly: true }],
    [8, { summaryOnly: true }],
    [7, { summaryOnly: false }],
    [null, { summaryOnly: true }],
    [9, { summaryOnly: true }],
  ]);
  const bare = runPageScript(meterScripts(), { shell: null, window: { fpTime: times } })._dpsApp;
  await assert.rejects(bare.getDetails({ id: '7' }), /no skill details/);
  // A saved fight's own reply is read as it is handed in, the core not asked, and filtered here.
  const saved = await bare.getDetails(null, { targetId: 900, attackerIds: [7] }, { battleTime: 1000, skills: [entry({ code: 1, name: 'S1', dmg: 10 }), entry({ actorId: 8, code: 2, name: 'S2', dmg: 30 })] });
  assert.deepEqual(plain(saved.skills.map((skill) => skill.name)), ['S1']);
});
