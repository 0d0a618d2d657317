'use strict';
// The Details view's controller: its formats and title, the routed requests, the selection of
// targets, generations, the request queue, refreshes, saved fights, and the figures of several
// targets merged.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, settle, plain, DETAILS_SCRIPTS, meterScripts } = require('../../support/page_context');

const times = runPageScript('src/js/fpTime.js', { shell: null }).fpTime;
const { core } = runPageScript(meterScripts(), { shell: null, window: { fpTime: times } });
const { commandLookup } = runPageScript(['src/js/bridge/bridgeHub.js'], { shell: null }).ky.bridgeHub;

function detailsPage(extra) {
  const logged = [];
  const hostBridge = Object.assign({ logToDebug: (line) => logged.push(line), getSetting: () => null, setSetting() {} }, extra || {});
  // The commands by name as the page bridge offers them: a name the fake lacks throws.
  hostBridge.commandOf = commandLookup(() => hostBridge);
  const window = runPageScript(DETAILS_SCRIPTS, { shell: null, window: { core, hostBridge, requestAnimationFrame: (fn) => setImmediate(fn) } });
  return { window, rules: window.ky.details.createDetailsUI.rules, logged };
}

const { rules } = detailsPage();

// A deferred answer the test settles itself.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function target(id, actorDamage, fields) {
  return Object.assign({ targetId: id, targetName: 'T' + id, maxHp: 0, battleTime: 10000, lastDamageTime: 50000, totalDamage: 1000, actorDamage }, fields || {});
}

function contextText(targets, actors, currentTargetId) {
  return JSON.stringify({ currentTargetId: currentTargetId || 0, targets, actors: actors || [] });
}

function reply(actorId, damage, fields) {
  return Object.assign({ battleTime: 10000, skills: [{ actorId, code: 11020000, name: 'Cleave', time: 2, dmg: damage, crit: 1, job: 'Gladiator' }] }, fields || {});
}

test('formats shared by every section', () => {
  const cases = [
    ['compact of 302,930', rules.formatCompact(302930), '302.93k'],
    ['compact of 1,234,567', rules.formatCompact(1234567), '1.23m'],
    ['compact of a negative thousand', rules.formatCompact(-1500), '-1.50k'],
    ['compact under 1,000 is rounded', rules.formatCompact(999.4), '999'],
    ['compact of no number', rules.formatCompact('12'), '-'],
    ['count under 1,000', rules.formatCount(12.6), '13'],
    ['count grouped', rules.formatCount(1234567), '1,234,567'],
    ['count of no number', rules.formatCount(NaN), '-'],
    ['percent', rules.formatPercent(12.345), '12.3%'],
    ['percent of null', rules.formatPercent(null), '-'],
    ['battle time', rules.formatBattleTime(65999), '01:05'],
    ['battle time of 0', rules.formatBattleTime(0), '00:00'],
    ['battle time negative', rules.formatBattleTime(-5), '00:00'],
    ['battle time of no number', rules.formatBattleTime(undefined), '00:00'],
    ['timeline time of 65 s', rules.formatTimelineTime(65), '1:05'],
    ['timeline time rounds', rules.formatTimelineTime(64.6), '1:05'],
    ['class colour in English', rules.classColour('Templar'), '#5F8CFF'],
    ['class colour in Korean', rules.classColour('권성'), '#E85D5D'],
    ['Fighter is a Brawler', rules.classColour('Fighter'), '#E85D5D'],
    ['no colour for another name', rules.classColour('toString'), ''],
  ];
  for (const [name, got, want] of cases) assert.equal(got, want, name);
});

test('actor name and class rules', () => {
  const actors = new Map([
    [7, { actorId: 7, nickname: 'Lumen', job: '검성' }],
    [8, { actorId: 8, nickname: '8', job: '' }],
  ]);
  const cases = [
    ['the nickname', rules.actorNameOf(7, actors), 'Lumen'],
    ['a nickname that is just the id', rules.actorNameOf(8, actors), '#8'],
    ['an unknown actor', rules.actorNameOf(9, actors), '#9'],
    ['class from the actor map', rules.actorClassOf(7, { actors, learnt: new Map([[7, 'Ranger']]) }), '검성'],
    ['class learnt for the id', rules.actorClassOf(8, { actors, learnt: new Map([[8, 'Ranger']]) }), 'Ranger'],
    ["the opening row's class", rules.actorClassOf(9, { actors, learnt: new Map(), row: { id: '9', job: 'Cleric' } }), 'Cleric'],
    ['no class', rules.actorClassOf(10, { actors, learnt: new Map(), row: { id: 9, job: 'Cleric' } }), ''],
  ];
  for (const [name, got, want] of cases) assert.equal(got, want, name);
});

test('fight title: escaped parts, place, tier and fight time', () => {
  const cases = [
    ['no boss name: no title', { fightVs: 'Fight vs', bossName: '  ' }, ''],
    [
      'a name with markup is text',
      { fightVs: 'Fight vs', bossName: '<img src=x onerror=alert(1)>"&' },
      '<span class="detailsTitleLead">Fight vs</span> <span class="detailsTitleBoss">&lt;img src=x onerror=alert(1)&gt;&quot;&amp;</span>',
    ],
    [
      'every part',
      { fightVs: 'Fight vs', bossName: 'Orc', place: 'Fire <Temple>', tier: { key: 'hard', label: 'Hard' }, fightTime: '01:05', fightTimeTip: 'Combat "Time"', date: '2026-03-07 @ 9:05 PM' },
      '<span class="detailsTitleLead">Fight vs</span> <span class="detailsTitleBoss">Orc</span> <span class="detailsTitlePlace">Fire &lt;Temple&gt;</span> <span class="detailsTier detailsTier-hard">Hard</span> <span class="detailsTitleTime" title="Combat &quot;Time&quot;">01:05</span> - <span class="detailsTitleDate">2026-03-07 @ 9:05 PM</span>',
    ],
    [
      'a tier key that is no class name keeps only the badge',
      { fightVs: 'Fight vs', bossName: 'Orc', tier: { key: 'a" onclick="x', label: '3' } },
      '<span class="detailsTitleLead">Fight vs</span> <span class="detailsTitleBoss">Orc</span> <span class="detailsTier">3</span>',
    ],
  ];
  for (const [name, parts, want] of cases) assert.equal(rules.fightTitleHtml(parts), want, name);
});

test('fight date in each language', () => {
  const cases = [
    ['evening', { year: 2026, month: 3, day: 7, hours: 21, minutes: 5 }, 'en', '2026-03-07 @ 9:05 PM'],
    ['midnight', { year: 2026, month: 12, day: 31, hours: 0, minutes: 0 }, 'en', '2026-12-31 @ 12:00 AM'],
    ['noon', { year: 2026, month: 1, day: 2, hours: 12, minutes: 30 }, 'de', '2026-01-02 @ 12:30 PM'],
    ['Korean morning', { year: 2026, month: 3, day: 7, hours: 9, minutes: 5 }, 'ko', '2026-03-07 @ 오전 9:05'],
    ['Korean afternoon', { year: 2026, month: 3, day: 7, hours: 13, minutes: 5 }, 'ko', '2026-03-07 @ 오후 1:05'],
    ['Simplified Chinese', { year: 2026, month: 3, day: 7, hours: 23, minutes: 59 }, 'zh-Hans', '2026-03-07 @ 下午 11:59'],
    ['Traditional Chinese', { year: 2026, month: 3, day: 7, hours: 0, minutes: 1 }, 'zh-Hant', '2026-03-07 @ 上午 12:01'],
  ];
  for (const [name, parts, language, want] of cases) assert.equal(rules.fightDateText(parts, language), want, name);
});

test('target label', () => {
  const npc = (id) => (id === 900 ? 'Kromede' : '');
  const cases = [
    ['the localised name of a positive id', { targetId: 900, targetName: 'Orc' }, 'Kromede'],
    ['its own name without a localised one', { targetId: 901, targetName: ' Orc ' }, 'Orc'],
    ['no name at all', { targetId: 902, targetName: '' }, 'Mob #902'],
    ['not an object', null, 'Mob #0'],
  ];
  for (const [name, t, want] of cases) assert.equal(rules.targetLabel(t, npc), want, name);
});

test('a routed request applies once, by rising seq', () => {
  const cases = [
    // name, last applied seq, payload, applies, last seq afterwards
    ['a first request', 0, { kind: 'row', seq: 1 }, true, 1],
    ['its parked copy', 1, { kind: 'row', seq: 1 }, false, 1],
    ['an older one', 5, { kind: 'row', seq: 4 }, false, 5],
    ['a newer one', 5, { kind: 'fight', seq: 9 }, true, 9],
    ['no seq counts as 0', 0, { kind: 'row' }, false, 0],
    ['seq as text counts as 0', 0, { kind: 'row', seq: '3' }, false, 0],
    ['not an object', 0, [1], false, 0],
    ['null', 0, null, false, 0],
  ];
  for (const [name, last, payload, apply, seq] of cases) assert.deepEqual(plain(rules.requestStep(last, payload)), { apply, seq }, name);
});

test('selectable targets for all targets together', () => {
  const targets = [target(1, { 7: 100, 8: 0 }), target(2, { 8: 50 }), target(0, { 7: 10 }), target(3, {}), target(4, { 7: 0 })];
  const cases = [
    ['anyone did damage', null, [1, 2]],
    ['the selected player', [7], [1]],
    ['either of two selected', [7, 8], [1, 2]],
    ['a player who hit nothing', [9], []],
  ];
  for (const [name, players, want] of cases) {
    assert.deepEqual(plain(rules.selectableTargets(targets, players).map((t) => t.targetId)), want, name);
  }
});

test('the selected player follows the label', () => {
  const actors = new Map([
    [1, { nickname: ' Lumen ' }],
    [2, { nickname: 'lumen' }],
    [3, { nickname: 'Kai' }],
  ]);
  const cases = [
    ['every actor with the name, case ignored', 'LUMEN', [9], [1, 2]],
    ['nobody matches: the selection stays', 'Mira', [9], [9]],
    ['nobody selected stays nobody', 'Kai', null, null],
  ];
  for (const [name, label, current, want] of cases) assert.deepEqual(plain(rules.followSelectedLabel(actors, label, current)), want, name);
});

test('the target chosen when live combat opens', () => {
  const context = { currentTargetId: 5, targets: [target(3, {}), target(5, {})], actors: [] };
  const cases = [
    ['all targets asked for', context, { defaultTargetAll: true, defaultTargetId: 3 }, null],
    ['a given target', context, { defaultTargetId: 3 }, 3],
    ["the context's current target", context, {}, 5],
    ['the first target', { currentTargetId: 0, targets: [target(3, {})], actors: [] }, {}, 3],
    ['no context', null, {}, null],
  ];
  for (const [name, ctx, options, want] of cases) assert.equal(rules.openingTarget(ctx, options), want, name);
});

test('world-boss totals', () => {
  const cases = [
    ['no observed damage: none', [{ totalDamage: 100 }, { totalDamage: 50 }], null],
    ['observed above recorded', [{ totalDamage: 100, worldBossObservedDamage: 400 }, { totalDamage: 50 }], 450],
    ['recorded above observed', [{ totalDamage: 500, worldBossObservedDamage: 400 }], 500],
    ['negatives count as 0', [{ totalDamage: -5, worldBossObservedDamage: 1 }], 1],
    ['not a list', 'x', null],
  ];
  for (const [name, targets, want] of cases) assert.equal(core.worldBossTotal(targets), want, name);
});

test('two targets merged: summed combat time, no deaths, empty ping, heal rows by actor and code', () => {
  const first = core.detailsFigures({
    battleTime: 65000,
    skills: [{ actorId: 7, code: 1, time: 4, dmg: 400, crit: 2, multiHitCount: 1, multiHitDamage: 40, job: 'Gladiator' }],
    healSkills: [{ actorId: 8, code: 50, time: 3, dmg: 300, isDot: false }, { actorId: 8, code: 50, time: 5, dmg: 100, isDot: true }],
    pingHistory: [{ tsMs: 1, pingMs: 40 }],
    deaths: [{ actorId: 7, tsMs: 100 }],
  });
  const second = core.detailsFigures({
    battleTime: 30000,
    skills: [
      { actorId: 7, code: 1, time: 6, dmg: 600, crit: 1, job: 'Gladiator' },
      { actorId: 9, code: 2, time: 10, dmg: 100, crit: 10, isDot: true, multiHitCount: 2, job: '' },
    ],
    healSkills: [{ actorId: 8, code: 50, time: 2, dmg: 200, isDot: false }],
    deaths: [],
  });
  const merged = core.buildCombinedDetails([first, second], 2200);
  const picked = plain({
    totalDmg: merged.totalDmg,
    totalHits: merged.totalHits,
    crit: merged.totalCritPct,
    multiHitCount: merged.multiHitCount,
    multiHitDamage: merged.multiHitDamage,
    contributionPct: merged.contributionPct,
    battleTimeMs: merged.battleTimeMs,
    combatTime: merged.combatTime,
    skills: merged.skills.length,
    deaths: merged.deaths,
    pingHistory: merged.pingHistory,
    heals: merged.healSkills.map((row) => [row.actorId, row.code, row.isDot, row.dmg, row.time]),
    totalHeal: merged.totalHeal,
    healTicks: merged.healTicks,
    healHotTicks: merged.healHotTicks,
    healSkillCount: merged.healSkillCount,
    actors: merged.perActorStats.map((actor) => [actor.actorId, actor.job, actor.totalDmg, actor.totalHits, actor.totalCrit]),
  });
  assert.deepEqual(picked, {
    totalDmg: 1100,
    totalHits: 10,
    crit: 30,
    // Multi-hits count over every row, the over-time one too.
    multiHitCount: 3,
    multiHitDamage: 40,
    contributionPct: 50,
    battleTimeMs: 95000,
    combatTime: '01:35',
    skills: 3,
    deaths: null,
    pingHistory: [],
    heals: [
      [8, 50, false, 500, 5],
      [8, 50, true, 100, 5],
    ],
    totalHeal: 600,
    healTicks: 10,
    healHotTicks: 5,
    healSkillCount: 2,
    actors: [
      [7, 'Gladiator', 1000, 10, 3],
      [9, '', 100, 0, 0],
    ],
  });
  const single = core.buildCombinedDetails([first], 0);
  assert.deepEqual(plain(single.deaths), [{ actorId: 7, tsMs: 100 }], 'one reply keeps its deaths');
  assert.equal(single.contributionPct, 0, 'no total: no contribution');
  assert.equal(core.buildCombinedDetails([], 100).combatTime, '00:00');
});

// A controller over no page elements, with a getDetails the test answers.
function controller(contextValue, options) {
  const page = detailsPage(options && options.bridge);
  const asked = [];
  let running = 0;
  let peak = 0;
  const ui = page.window.ky.details.createDetailsUI(null, {
    getDetails(row, request) {
      const call = deferred();
      running += 1;
      peak = Math.max(peak, running);
      asked.push({ row, request: plain(request), answer: call });
      return call.promise.finally(() => {
        running -= 1;
      });
    },
    getDetailsContext: () => (typeof contextValue === 'function' ? contextValue() : contextValue),
    shortNumber: (value) => String(Math.round(value)),
  });
  const answerAll = (make) => {
    for (const call of asked.splice(0)) call.answer.resolve(core.detailsFigures(make(call.request), { totalTargetDamage: call.request.totalTargetDamage }));
  };
  return { ui, asked, page, answerAll, peak: () => peak, state: () => ui.view.state() };
}

test('all targets: one request per selectable target, never more than 4 in flight', async () => {
  const targets = [];
  for (let id = 1; id <= 10; id += 1) targets.push(target(id, { 7: id * 10 }, { totalDamage: 100 }));
  const c = controller(contextText(targets, [{ actorId: 7, nickname: 'Lumen', job: 'Gladiator' }]));
  c.ui.open(null, { defaultTargetAll: true });
  await settle();
  let answered = 0;
  while (c.asked.length > 0) {
    assert.ok(c.asked.length <= 4, 'at most 4 requests wait for an answer');
    const call = c.asked.shift();
    call.answer.resolve(core.detailsFigures(reply(7, call.request.targetId * 10), { totalTargetDamage: call.request.totalTargetDamage }));
    answered += 1;
    await settle();
  }
  assert.equal(answered, 10);
  assert.equal(c.peak(), 4);
  const shown = c.state().lastDetails;
  assert.equal(shown.totalDmg, 550);
  assert.equal(shown.battleTimeMs, 100000, 'the ten battle times summed');
  assert.equal(shown.contributionPct, 55, 'over the sum of the targets totals');
  assert.equal(shown.deaths, null);
  assert.deepEqual(plain(c.ui.figureRequests()), { running: 0, peak: 4 });
});

test('no selectable target: one request without a target', async () => {
  const c = controller(contextText([target(1, { 8: 10 })], []));
  c.ui.open({ id: 7, name: 'Lumen' }, { defaultTargetAll: true });
  await settle();
  assert.deepEqual(
    c.asked.map((call) => call.request),
    [
      { targetId: null, attackerIds: [7], totalTargetDamage: null },
      { targetId: 1, attackerIds: null, totalTargetDamage: 1000 },
    ]
  );
});

test('a reply of an older generation never draws', async () => {
  const c = controller(contextText([target(1, { 7: 10, 8: 20 })], [{ actorId: 7, nickname: 'Lumen' }, { actorId: 8, nickname: 'Kai' }], 1));
  c.ui.open(null, {});
  await settle();
  const old = c.asked.splice(0);
  assert.equal(old.length, 1);
  c.ui.view.selectPlayer(8, 'Kai');
  await settle();
  // The old selection answers late; the new one (Kai, and everyone beside him) answers after.
  old[0].answer.resolve(core.detailsFigures(reply(7, 999)));
  await settle();
  assert.equal(c.state().lastDetails, null, 'the late reply is dropped');
  c.answerAll((request) => (request.attackerIds ? reply(8, 20) : reply(8, 30)));
  await settle();
  assert.equal(c.state().lastDetails.totalDmg, 20);
  assert.equal(c.state().lastUnfilteredDetails.totalDmg, 30, "everyone's figures of the split");
});

test("a failure of everyone's figures fails the load", async () => {
  const c = controller(contextText([target(1, { 7: 10 })], [{ actorId: 7, nickname: 'Lumen' }], 1));
  c.ui.open({ id: 7, name: 'Lumen' }, {});
  await settle();
  assert.deepEqual(c.asked.map((call) => call.request.attackerIds), [[7], null]);
  c.asked[0].answer.resolve(core.detailsFigures(reply(7, 10)));
  c.asked[1].answer.reject(new Error('boom'));
  await settle();
  assert.deepEqual(c.page.logged, ['Details load failed: boom']);
  assert.equal(c.state().lastDetails, null, 'the player alone is not drawn');
});

test('after a failed request the queued ones of that load are not sent', async () => {
  const targets = [];
  for (let id = 1; id <= 6; id += 1) targets.push(target(id, { 7: 10 }));
  const c = controller(contextText(targets, [{ actorId: 7, nickname: 'Lumen' }]));
  c.ui.open(null, { defaultTargetAll: true });
  await settle();
  assert.equal(c.asked.length, 4);
  const running = c.asked.splice(0);
  running[0].answer.reject(new Error('boom'));
  await settle();
  for (const call of running.slice(1)) call.answer.resolve(core.detailsFigures(reply(7, 10)));
  await settle();
  assert.equal(c.asked.length, 0, 'the two waiting requests end as cancelled');
  assert.deepEqual(c.page.logged, ['Details load failed: boom']);
});

test('a failed refresh keeps the figures of the same selection; a tick during a load becomes one follow-up', async () => {
  const c = controller(contextText([target(1, { 7: 10 })], [], 1));
  c.ui.open(null, {});
  await settle();
  c.answerAll(() => reply(7, 10));
  await settle();
  assert.equal(c.state().lastDetails.totalDmg, 10);

  c.ui.refresh();
  await settle();
  assert.equal(c.asked.length, 1);
  c.ui.refresh();
  c.ui.refresh();
  await settle();
  assert.equal(c.asked.length, 1, 'ticks during a load send nothing');
  c.asked.shift().answer.reject('core gone');
  await settle();
  assert.equal(c.state().lastDetails.totalDmg, 10, 'the same selection keeps its figures');
  assert.deepEqual(c.page.logged, ['Details load failed: core gone']);
  assert.equal(c.asked.length, 1, 'one follow-up load');
  c.answerAll(() => reply(7, 25));
  await settle();
  assert.equal(c.state().lastDetails.totalDmg, 25);
  assert.equal(c.asked.length, 0);
});

test('opening: pin, player label, title data, and the same row again', async () => {
  const actors = [{ actorId: 7, nickname: 'Lumen', job: 'Gladiator' }];
  const c = controller(contextText([target(3, { 7: 5 }, { battleTime: 20000, lastDamageTime: 1700000020000 })], actors, 3));
  c.ui.open({ id: 7, name: 'lumen', job: 'Gladiator' }, { pin: true });
  await settle();
  const s = c.state();
  assert.deepEqual(plain([s.pinnedRowId, s.selectedAttackerIds, s.selectedAttackerLabel, s.selectedTargetId, s.fightStartMs, s.fightBossName]), [7, [7], 'Lumen', 3, 1700000000000, 'T3']);
  const sent = c.asked.length;
  c.ui.open({ id: 7, name: 'Lumen' }, { pin: true });
  await settle();
  assert.equal(c.asked.length, sent, 'the same pinned row again does nothing');
  c.ui.close({});
  assert.deepEqual(plain([c.ui.isOpen(), c.ui.isPinned(), c.state().detailsMode, c.state().detailsContext]), [false, false, 'dmg', null]);
});

test('a saved fight: synthetic context, its own details filtered in the page, no refresh', async () => {
  const page = detailsPage();
  const asked = [];
  const fights = [];
  const ui = page.window.ky.details.createDetailsUI(null, {
    getDetails: (row, request, savedFight) => {
      asked.push(plain(request));
      fights.push(savedFight);
      return Promise.resolve(core.detailsFigures(savedFight, { players: request.attackerIds || undefined, totalTargetDamage: request.totalTargetDamage }));
    },
    getDetailsContext: () => null,
  });
  const record = {
    id: '1700000000000_900',
    targetId: 900,
    bossName: '<b>Orc</b>',
    startTimeMs: 1700000000000,
    durationMs: 60000,
    totalDamage: 900,
    worldBossObservedDamage: 1500,
    dungeonId: 0,
    mobCode: 0,
    actors: [{ actorId: 7, nickname: 'Lumen', job: 'Gladiator' }, { actorId: 8, nickname: 'Kai', job: 'Cleric' }],
    details: { battleTime: 60000, skills: [reply(7, 600).skills[0], reply(8, 300).skills[0]] },
  };
  ui.openHistoryFight(record);
  await settle();
  const s = ui.view.state();
  assert.deepEqual(plain(s.detailsTargets), [
    { targetId: 900, targetName: '<b>Orc</b>', maxHp: 0, totalDamage: 1500, worldBossObservedDamage: 1500, battleTime: 60000, lastDamageTime: 1700000060000, mobCode: 0, actorDamage: { 7: 600, 8: 300 } },
  ]);
  assert.deepEqual(asked, [{ targetId: 900, attackerIds: null, totalTargetDamage: 1500 }]);
  assert.equal(s.lastDetails.totalDmg, 900);
  assert.equal(s.selectedAttackerLabel, 'All Players');
  ui.view.selectPlayer(8, 'Kai');
  await settle();
  assert.equal(ui.view.state().lastDetails.totalDmg, 300, "the record's rows filtered to the player");
  assert.equal(ui.view.state().lastUnfilteredDetails.totalDmg, 900);
  assert.ok(fights.every((fight) => fight === record.details), "every request of the saved fight gets the record's own details");
  ui.close({});
  const before = fights.length;
  ui.open({ id: 7, name: 'Lumen' });
  await settle();
  assert.ok(fights.length > before);
  assert.ok(fights.slice(before).every((fight) => fight === null), 'closing forgets the saved fight: the live row is asked without it');
});

test('the request queue: order, the limit and cancelled waiting work', async () => {
  const queue = rules.createRequestQueue(2);
  const started = [];
  const gates = [];
  let live = true;
  const results = [];
  for (let n = 0; n < 5; n += 1) {
    queue.run(() => {
      started.push(n);
      const gate = deferred();
      gates.push(gate);
      return gate.promise;
    }, () => live || n < 3).then((value) => results.push(['done', n, value]), (error) => results.push(['failed', n, plain(error)]));
  }
  await settle();
  assert.deepEqual(started, [0, 1]);
  live = false;
  gates[0].resolve('a');
  await settle();
  assert.deepEqual(started, [0, 1, 2]);
  gates[1].resolve('b');
  gates[2].resolve('c');
  await settle();
  assert.deepEqual(results, [['done', 0, 'a'], ['done', 1, 'b'], ['done', 2, 'c'], ['failed', 3, { cancelled: true }], ['failed', 4, { cancelled: true }]]);
  assert.equal(queue.peak(), 2);
});

test('dividers: shares and widths', () => {
  const cases = [
    ['split in the middle', rules.splitShare(250, 50, 400), 0.5],
    ['split clamped high', rules.splitShare(440, 50, 400), 0.8],
    ['split clamped low', rules.splitShare(0, 50, 400), 0.2],
    ['stored split', rules.storedSplit('0.6'), 0.6],
    ['stored split of no number', rules.storedSplit('wide'), 0.52],
    ['stored split clamped', rules.storedSplit('0.95'), 0.8],
    ['sidebar width', rules.sidebarWidth(300, 20, 1000), 280],
    ['sidebar at least 180', rules.sidebarWidth(50, 20, 1000), 180],
    ['sidebar at most half', rules.sidebarWidth(900, 20, 1000), 500],
    ['narrow body keeps 180', rules.sidebarWidth(900, 20, 200), 180],
    ['stored default', rules.storedSidebarWidth(''), null],
    ['stored width', rules.storedSidebarWidth('260'), 260],
  ];
  for (const [name, got, want] of cases) assert.equal(got, want, name);
});
