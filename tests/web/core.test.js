'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain, meterScripts } = require('./support/page_context');

const times = runPageScript('src/js/fpTime.js', { shell: null }).fpTime;
const { core } = runPageScript(meterScripts(), { shell: null, window: { fpTime: times } });

// The localisation's lookups for the title cases: one dungeon, two NPCs (one with a level).
const LOOKUPS = {
  dungeonLabel: (id) => (id === 300 ? 'Fire Temple' : ''),
  npcName: (code) => ({ 2001: 'Kromede', 2002: 'Scarecrow' })[code] || '',
  npcLevel: (code) => (code === 2001 ? 'Lv.45' : ''),
};

test('the title: first rule that applies', async (t) => {
  const me = Object.assign({ identified: true }, LOOKUPS);
  const stranger = Object.assign({ identified: false }, LOOKUPS);
  const cases = [
    // name, snapshot fields, context, title
    ['dungeon: boss during a pull, with its level', { targetMode: 'bossTargets', dungeonId: 300, targetId: 77, targetMobCode: 2001 }, me, 'Kromede · Lv.45'],
    ['dungeon: NPC looked up by the target id without a code', { targetMode: 'lastHitByMe', dungeonId: 300, targetId: 2002 }, me, 'Scarecrow'],
    ['dungeon: core name when the NPC is unknown', { targetMode: 'lastHitByMe', dungeonId: 300, targetId: 77, targetMobCode: 9, targetName: '  Guard  ' }, me, 'Guard'],
    ['dungeon: between pulls', { targetMode: 'bossTargets', dungeonId: 300 }, me, 'Fire Temple'],
    ['dungeon: unnamed target', { targetMode: 'bossTargets', dungeonId: 300, targetId: 77, targetMobCode: 9 }, me, 'Fire Temple'],
    ['dungeon: ALL stays on the dungeon', { targetMode: 'allTargets', dungeonId: 300, targetId: 77, targetMobCode: 2001 }, me, 'Fire Temple'],
    ['dungeon: TRAIN stays on the dungeon', { targetMode: 'trainTargets', dungeonId: 300, targetId: 77 }, stranger, 'Fire Temple'],
    ['unknown dungeon falls through', { targetMode: 'bossTargets', dungeonId: 301, targetId: 77, targetMobCode: 2001 }, me, 'Kromede · Lv.45'],
    ['TRAIN before the player is known', { targetMode: 'trainTargets', targetId: 5 }, stranger, 'Identifying you...'],
    ['TRAIN', { targetMode: 'trainTargets', targetId: 5 }, me, 'Training Scarecrow'],
    ['ALL', { targetMode: 'allTargets', targetId: 5, targetName: 'Orc' }, stranger, 'All Targets'],
    ['BOSS before any boss is hit', { targetMode: 'bossTargets' }, stranger, 'Boss Targets'],
    ['TARGET with nothing hit', { targetMode: 'lastHitByMe' }, me, 'Solvey'],
    ['TARGET before the player is known', { targetMode: 'lastHitByMe' }, stranger, 'Identifying you...'],
    ['target named by the localisation', { targetMode: 'lastHitByMe', targetId: 12, targetMobCode: 2001, targetName: 'x' }, me, 'Kromede · Lv.45'],
    ['target named by the core', { targetMode: 'bossTargets', targetId: 12, targetName: ' Orc ' }, me, 'Orc'],
    ['target without any name', { targetMode: 'bossTargets', targetId: 12 }, me, 'Mob #12'],
    ['a name without a target id', { targetMode: 'lastHitByMe', targetName: 'Orc' }, me, 'Orc'],
    ['an unknown mode without a target', { targetMode: 'other' }, me, 'Solvey'],
    ['fields of the wrong type', { targetMode: 7, targetId: 'x', dungeonId: Number.NaN, targetName: {} }, me, 'Solvey'],
    ['an id of 0 or below', { targetMode: 'bossTargets', targetId: -4 }, me, 'Boss Targets'],
    ['an infinite id', { targetMode: 'bossTargets', targetId: Infinity }, me, 'Boss Targets'],
    ['a fractional id is truncated', { targetMode: 'bossTargets', targetId: 12.9 }, me, 'Mob #12'],
  ];
  for (const [name, fields, context, want] of cases) await t.test(name, () => assert.equal(core.getTargetLabel(fields, context), want));
  await t.test('no snapshot, no context', () => {
    assert.equal(core.getTargetLabel(null), 'Solvey');
    assert.equal(core.getTargetLabel(undefined, 'x'), 'Solvey');
  });
  await t.test('texts come from the localisation', () => {
    const text = (key, english, vars) => '<' + key + (vars ? JSON.stringify(vars) : '') + '>';
    assert.equal(core.getTargetLabel({ targetMode: 'bossTargets' }, { text }), '<target.boss>');
    assert.equal(core.getTargetLabel({ targetMode: 'trainTargets' }, { text }), '<target.identifying>');
  });
});

test('the title is kept between pulls in the modes that follow one target', async (t) => {
  // Each step: [mode, hasRows, hasTarget, label, shown title]
  const cases = [
    [
      'after the boss dies and the zone changes the bars keep its title',
      [
        ['bossTargets', true, true, 'Kromede', 'Kromede'],
        ['bossTargets', true, false, 'Boss Targets', 'Kromede'],
        ['bossTargets', true, true, 'Orc', 'Orc'],
      ],
    ],
    ['no rows show the label', [['lastHitByMe', true, true, 'Orc', 'Orc'], ['lastHitByMe', false, false, 'Solvey', 'Solvey']]],
    [
      'ALL and TRAIN forget the title',
      [
        ['lastHitByMe', true, true, 'Orc', 'Orc'],
        ['allTargets', true, false, 'All Targets', 'All Targets'],
        ['lastHitByMe', true, false, 'Solvey', 'Solvey'],
      ],
    ],
  ];
  for (const [name, steps] of cases) {
    await t.test(name, () => {
      const memory = core.createTitleMemory();
      steps.forEach(([mode, hasRows, hasTarget, label, want], index) => assert.equal(memory.next({ mode, hasRows, hasTarget, label }), want, 'step ' + index));
    });
  }
  await t.test('forget', () => {
    const memory = core.createTitleMemory();
    memory.next({ mode: 'bossTargets', hasRows: true, hasTarget: true, label: 'Kromede' });
    memory.forget();
    assert.equal(memory.next({ mode: 'bossTargets', hasRows: true, hasTarget: false, label: 'Boss Targets' }), 'Boss Targets');
  });
});

test('the Train time limit in the title', async (t) => {
  const cases = [
    [{ mode: 'trainTargets', limitMs: 30000 }, 'Training Scarecrow (Timed: 30sec)'],
    [{ mode: 'trainTargets', limitMs: 59000 }, 'Training Scarecrow (Timed: 59sec)'],
    [{ mode: 'trainTargets', limitMs: 60000 }, 'Training Scarecrow (Timed: 1min)'],
    [{ mode: 'trainTargets', limitMs: 120000 }, 'Training Scarecrow (Timed: 2min)'],
    [{ mode: 'trainTargets', limitMs: 150000 }, 'Training Scarecrow (Timed: 3min)'],
    [{ mode: 'trainTargets', limitMs: 30000, limitReached: true }, 'Time limit reached'],
    [{ mode: 'trainTargets', limitReached: true }, 'Time limit reached'],
    [{ mode: 'trainTargets', limitMs: 0 }, 'Training Scarecrow'],
    [{ mode: 'trainTargets', limitMs: Number.NaN }, 'Training Scarecrow'],
    [{ mode: 'trainTargets', limitMs: '30000' }, 'Training Scarecrow'],
    [{ mode: 'trainTargets', limitReached: 'yes' }, 'Training Scarecrow'],
    [{ mode: 'bossTargets', limitMs: 30000, limitReached: true }, 'Training Scarecrow'],
  ];
  for (const [train, want] of cases) await t.test(JSON.stringify(train), () => assert.equal(core.trainTitle('Training Scarecrow', train), want));
});

test('the title steps down to fit, to a floor', async (t) => {
  const cases = [
    ['fits at once', 15, () => true, 15],
    ['fits at 13.5', 15, (size) => size <= 13.5, 13.5],
    ['never fits: 0.72 of 15 is 10.8, so 11', 15, () => false, 11],
    ['never fits: the floor is 7 px for small styles', 8, () => false, 7],
    ['no style size uses 15', Number.NaN, () => false, 11],
  ];
  for (const [name, style, fits, want] of cases) await t.test(name, () => assert.equal(core.fitTitleSize(style, fits), want));
});

test("the player's name in the game's window title", async (t) => {
  const cases = [
    ['AION2 Lumen', 'Lumen'],
    ['AION2 - Lumen', 'Lumen'],
    ['aion2 | Lumen', 'Lumen'],
    ['  AION2:Lumen  ', 'Lumen'],
    ['AION2 -|: lumen', 'lumen'],
    ['AION2 Lilith', 'Lilith'],
    ['AION2 l', 'l'],
    ['AION2 루멘', '루멘'],
    ['AION2 Lumen2', 'Lumen2'],
    ['AION2 12345678901234567890', '12345678901234567890'],
    ['AION2 123456789012345678901', ''],
    ['AION2', ''],
    ['AION2 - ', ''],
    ['AION2 Lumen Star', ''],
    ['AION2 Lu-men', ''],
    ['AION2 <b>', ''],
    ['Watching AION2 Lumen - Browser', ''],
    ['AION Lumen', ''],
    ['', ''],
    [null, ''],
    [42, ''],
  ];
  for (const [title, want] of cases) await t.test(String(title), () => assert.equal(core.parseCharacterNameFromWindowTitle(title), want));
});

test('target modes: start, stepping and the wheel', async (t) => {
  const startCases = [
    ['allTargets', 'allTargets'],
    ['trainTargets', 'trainTargets'],
    ['lastHitByMe', 'lastHitByMe'],
    ['bossTargets', 'bossTargets'],
    ['BossTargets', 'bossTargets'],
    ['__proto__', 'bossTargets'],
    ['', 'bossTargets'],
    [null, 'bossTargets'],
  ];
  for (const [stored, want] of startCases) await t.test('start ' + stored, () => assert.equal(core.startTargetMode(stored), want));
  await t.test('an unknown mode is lastHitByMe', () => {
    assert.equal(core.normalizeTargetMode('nope'), 'lastHitByMe');
    assert.equal(core.normalizeTargetMode('allTargets'), 'allTargets');
  });
  await t.test('stepping goes round in the menu order', () => {
    const forward = [];
    let mode = 'lastHitByMe';
    for (let i = 0; i < 4; i += 1) forward.push((mode = core.stepTargetMode(mode, 1)));
    assert.deepEqual(forward, ['bossTargets', 'trainTargets', 'allTargets', 'lastHitByMe']);
    assert.equal(core.stepTargetMode('lastHitByMe', -1), 'allTargets');
  });
  await t.test('the wheel steps at most once per 150 ms', () => {
    const wheel = core.createWheelStepper(150);
    // Ten downward turns within 100 ms move one mode; a turn of 0 does nothing.
    const steps = [0, 10, 20, 30, 40, 50, 60, 70, 80, 99].map((now) => wheel.step(1000 + now, 40));
    assert.deepEqual(steps, [1, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
    assert.equal(wheel.step(1149, -40), 0);
    assert.equal(wheel.step(1150, -40), -1);
    assert.equal(wheel.step(2000, 0), 0);
    assert.equal(wheel.step(2000, Number.NaN), 0);
    assert.equal(wheel.step(2000, 3), 1);
  });
});

test('metric choices: stored values, steps, ticks and the button', async (t) => {
  const readCases = [
    ['nothing stored', null, null, { main: 'dps', extras: [], migrated: false }],
    ['main and extras in menu order', 'hps', '["stagger","dps","hps","dps"]', { main: 'hps', extras: ['dps', 'stagger'], migrated: false }],
    ['the old choice "both"', 'both', '["hps"]', { main: 'totalDamage', extras: ['dps'], migrated: true }],
    ['unknown main and extras', 'mana', '["mana", 3, null, "__proto__"]', { main: 'dps', extras: [], migrated: false }],
    ['extras not JSON', 'dps', '[hps', { main: 'dps', extras: [], migrated: false }],
    ['extras not an array', 'dps', '{"hps":1}', { main: 'dps', extras: [], migrated: false }],
  ];
  for (const [name, main, extras, want] of readCases) await t.test('read: ' + name, () => assert.deepEqual(plain(core.readMetricChoice(main, extras)), want));

  const dpsHps = { main: 'dps', extras: ['hps'] };
  const actionCases = [
    ['tick HPS', core.toggleExtraMetric({ main: 'dps', extras: [] }, 'hps'), { main: 'dps', extras: ['hps'] }, 'DPS+1'],
    ['untick HPS', core.toggleExtraMetric(dpsHps, 'hps'), { main: 'dps', extras: [] }, 'DPS'],
    ['the main one cannot be unticked', core.toggleExtraMetric(dpsHps, 'dps'), dpsHps, 'DPS+1'],
    ['sort by STAG keeps DPS on', core.sortByMetric(dpsHps, 'stagger'), { main: 'stagger', extras: ['dps', 'hps'] }, 'STAG+2'],
    ['sort by an extra', core.sortByMetric(dpsHps, 'hps'), { main: 'hps', extras: ['dps'] }, 'HPS+1'],
    ['right click drops the old main one', core.stepMainMetric(dpsHps, 1), { main: 'totalDamage', extras: ['hps'] }, 'DMG+1'],
    ['stepping onto an extra', core.stepMainMetric({ main: 'damageReceived', extras: ['hps'] }, 1), { main: 'hps', extras: [] }, 'HPS'],
    ['stepping back round', core.stepMainMetric({ main: 'dps', extras: [] }, -1), { main: 'stagger', extras: [] }, 'STAG'],
  ];
  for (const [name, got, want, label] of actionCases) {
    await t.test(name, () => {
      assert.deepEqual(plain(got), want);
      assert.equal(core.metricButtonText(got), label);
    });
  }
  await t.test('stored back', () => {
    assert.deepEqual(plain(core.storeMetricChoice({ main: 'totalDamage', extras: ['stagger', 'dps', 'totalDamage'] })), {
      displayMode: 'totalDamage',
      extraMetrics: '["dps","stagger"]',
    });
  });
});

test('metric menu switches: default-on ones are off only for "false"', async (t) => {
  const cases = [
    ['nothing stored', {}, { showBossStagger: false, showRank: true, showDeaths: false, showParse: true, statColours: true }],
    [
      'all flipped',
      { 'dpsMeter.showBossStagger': 'true', 'dpsMeter.showRank': 'false', 'dpsMeter.showDeaths': 'true', 'dpsMeter.showParse': 'false', 'dpsMeter.statColours': 'false' },
      { showBossStagger: true, showRank: false, showDeaths: true, showParse: false, statColours: false },
    ],
    ['other texts keep the default', { 'dpsMeter.showBossStagger': '1', 'dpsMeter.showRank': 'no' }, { showBossStagger: false, showRank: true, showDeaths: false, showParse: true, statColours: true }],
  ];
  for (const [name, stored, want] of cases) await t.test(name, () => assert.deepEqual(plain(core.readMetricSwitches((key) => stored[key])), want));
});

test('combat power and gear score ticks over one setting', async (t) => {
  const cases = [
    // stored, ticks before, tick clicked, stored after
    ['combatPower', { combatPower: true, gearScore: false }, 'gearScore', 'both'],
    ['both', { combatPower: true, gearScore: true }, 'combatPower', 'gearScore'],
    ['gearScore', { combatPower: false, gearScore: true }, 'gearScore', 'off'],
    ['off', { combatPower: false, gearScore: false }, 'combatPower', 'combatPower'],
    ['abc', { combatPower: true, gearScore: false }, 'combatPower', 'off'],
    [undefined, { combatPower: true, gearScore: false }, 'other', 'combatPower'],
  ];
  for (const [stored, ticks, clicked, after] of cases) {
    await t.test(String(stored) + ' ' + clicked, () => {
      assert.deepEqual(plain(core.partyStatTicks(stored)), ticks);
      assert.equal(core.flipPartyStat(stored, clicked), after);
    });
  }
});

test('footer displays: default-on ones are off only for "false"', async (t) => {
  const cases = [
    ['nothing stored', {}, { ttk: true, partyTotal: true, odyle: false, fpTimer: false, fpPin: false, fpDetailed: false, ping: true }],
    [
      'all flipped',
      { 'dpsMeter.showTtk': 'false', 'dpsMeter.showTotalDps': 'false', 'dpsMeter.showOdyle': 'true', 'dpsMeter.showFpTimer': 'true', 'dpsMeter.showFpPin': 'true', 'dpsMeter.fpDetailed': 'true', 'dpsMeter.showPing': 'false' },
      { ttk: false, partyTotal: false, odyle: true, fpTimer: true, fpPin: true, fpDetailed: true, ping: false },
    ],
    [
      'anything else keeps the default',
      { 'dpsMeter.showTtk': '0', 'dpsMeter.showOdyle': '1', 'dpsMeter.showPing': 'FALSE', 'dpsMeter.showFpPin': 'TRUE' },
      { ttk: true, partyTotal: true, odyle: false, fpTimer: false, fpPin: false, fpDetailed: false, ping: true },
    ],
  ];
  for (const [name, stored, want] of cases) await t.test(name, () => assert.deepEqual(plain(core.readFooterDisplays((key) => stored[key])), want));
});

test('the boss HP band', async (t) => {
  // A short form as the row list's: two decimals at most, trailing zeros dropped.
  const short = (v) => (v >= 1e6 ? +(v / 1e6).toFixed(2) + 'm' : v >= 1e3 ? +(v / 1e3).toFixed(2) + 'k' : String(v));
  const cases = [
    // name, target, options, want (subset) or null
    ['no maximum hides it', { maxHp: 0, totalDamage: 10, currentHp: 5 }, {}, null],
    ['maximum not a number hides it', { maxHp: Number.NaN, currentHp: 5 }, {}, null],
    [
      'a boss at 30% with stagger shown',
      { maxHp: 1e6, totalDamage: 0, currentHp: 300000, staggerPct: 40 },
      { showStagger: true, format: short },
      { percentText: '30%', amountsText: '300k / 1m', staggerText: 'STAG 40%', look: 'amber', width: '30.0%' },
    ],
    ['stagger hidden when off', { maxHp: 1e6, currentHp: 300000, staggerPct: 40 }, { format: short }, { staggerText: '' }],
    ['stagger -1 means none', { maxHp: 1e6, currentHp: 300000, staggerPct: -1 }, { showStagger: true }, { staggerText: '' }],
    ['25% is red', { maxHp: 1000, currentHp: 250 }, {}, { look: 'red', percentText: '25%' }],
    ['50% is amber', { maxHp: 1000, currentHp: 500 }, {}, { look: 'amber' }],
    ['25.1% is amber', { maxHp: 1000, currentHp: 251 }, {}, { look: 'amber', width: '25.1%' }],
    ['50.1% is plain', { maxHp: 1000, currentHp: 501 }, {}, { look: '' }],
    ['no live HP: max less the damage', { maxHp: 1000, totalDamage: 400, currentHp: -1 }, {}, { pct: 60, amountsText: '600 / 1000' }],
    ['damage past the maximum stops at 0', { maxHp: 1000, totalDamage: 4000, currentHp: -1 }, {}, { pct: 0, look: 'red' }],
    ['live HP over the maximum is clamped', { maxHp: 1000, currentHp: 5000 }, {}, { pct: 100, percentText: '100%' }],
    ['damage not a number counts as none', { maxHp: 1000, totalDamage: 'x', currentHp: Number.NaN }, {}, { pct: 100 }],
    ['glides on a change of 3 points', { maxHp: 1000, currentHp: 500 }, { lastPct: 53 }, { glide: true }],
    ['no glide under 3 points', { maxHp: 1000, currentHp: 500 }, { lastPct: 52.9 }, { glide: false }],
  ];
  for (const [name, target, options, want] of cases) {
    await t.test(name, () => {
      const got = core.bossHpBand(target, options);
      if (want === null) return assert.equal(got, null);
      for (const key of Object.keys(want)) assert.equal(got[key], want[key], key);
    });
  }
  await t.test('not a snapshot', () => assert.equal(core.bossHpBand('x'), null));
});

test('time to kill is worked out only for a boss with HP and a battle time', async (t) => {
  const on = { on: true, isBoss: true, maxHp: 1000, battleTimeMs: 5000 };
  const cases = [
    [on, true],
    [Object.assign({}, on, { on: false }), false],
    [Object.assign({}, on, { isBoss: 'true' }), false],
    [Object.assign({}, on, { maxHp: 0 }), false],
    [Object.assign({}, on, { battleTimeMs: undefined }), false],
    [Object.assign({}, on, { battleTimeMs: Infinity }), false],
  ];
  for (const [s, want] of cases) await t.test(JSON.stringify(s), () => assert.equal(core.ttkApplies(s), want));
});

test('connection statuses, first that applies', async (t) => {
  const cases = [
    [{ captureOff: true, gameRunning: false }, 'Capture off'],
    [{ captureOff: true, gameRunning: true, targetMode: 'bossTargets', suspended: true }, 'Capture off'],
    [{ captureOff: 'true', gameRunning: false }, 'AION2 closed'],
    [{ gameRunning: false, detectingPort: true, targetMode: 'bossTargets' }, 'AION2 closed'],
    [{}, 'AION2 closed'],
    [{ gameRunning: true, detectingPort: true, targetMode: 'bossTargets' }, 'Connecting...'],
    [{ gameRunning: true, targetMode: 'bossTargets' }, 'No boss yet'],
    [{ gameRunning: true, targetMode: 'bossTargets', suspended: true }, ''],
    [{ gameRunning: true, targetMode: 'bossTargets', hasTarget: true }, ''],
    [{ gameRunning: true, targetMode: 'allTargets' }, ''],
  ];
  for (const [s, want] of cases) await t.test(JSON.stringify(s), () => assert.equal(core.connectionStatus(s), want));
});

test('ping and jitter readings', async (t) => {
  const cases = [
    // event value, bridge value, want
    [42, null, { ms: 42, text: '42ms', level: 'good' }],
    [99, null, { ms: 99, text: '99ms', level: 'good' }],
    [100, null, { ms: 100, text: '100ms', level: 'fair' }],
    [199, null, { ms: 199, text: '199ms', level: 'fair' }],
    [200, null, { ms: 200, text: '200ms', level: 'high' }],
    [224, null, { ms: 224, text: '224ms', level: 'high' }],
    [225, null, { ms: 225, text: '225ms', level: 'bad' }],
    [0, 500, { ms: 0, text: '0ms', level: 'good' }],
    [undefined, 150, { ms: 150, text: '150ms', level: 'fair' }],
    ['150', 30, { ms: 30, text: '30ms', level: 'good' }],
    [Number.NaN, null, null],
    [-1, null, null],
    [Infinity, undefined, null],
    [{ ms: 20 }, '20', null],
  ];
  for (const [event, cached, want] of cases) {
    await t.test(String(event) + ' / ' + String(cached), () => assert.deepEqual(plain(core.pingReading(event, cached)), want));
  }
  const jitterCases = [
    [3.25, 'Jitter: 3.3 ms'],
    [0, 'Jitter: 0.0 ms'],
    ['3', ''],
    [Number.NaN, ''],
    [null, ''],
  ];
  for (const [value, want] of jitterCases) await t.test('jitter ' + String(value), () => assert.equal(core.jitterTitle(value), want));
});

test('Odyle energy: payloads, memory per character and server, what shows', async (t) => {
  const bad = [null, 'x', 7, [], {}, { basic: '5', charged: 1 }, { basic: 5 }, { basic: Number.NaN, charged: 0 }, { basic: 5, charged: Infinity }];
  for (const payload of bad) await t.test('ignored: ' + JSON.stringify(payload), () => assert.equal(core.readOdyle(payload), null));
  await t.test('read', () => {
    assert.deepEqual(plain(core.readOdyle({ basic: 120, charged: 3, name: ' Lumen ', server: 2001.7 })), { basic: 120, charged: 3, name: 'Lumen', server: 2001 });
    assert.deepEqual(plain(core.readOdyle({ basic: 120, charged: 0, name: 5, server: 'x' })), { basic: 120, charged: 0, name: '', server: 0 });
  });
  await t.test('remembered by name and server, the changed entry last', () => {
    let stored = core.rememberOdyle(null, { basic: 1, charged: 0, name: 'Lumen', server: 1 });
    stored = core.rememberOdyle(stored, { basic: 2, charged: 0, name: 'Aria', server: 1 });
    assert.equal(core.rememberOdyle(stored, { basic: 2, charged: 0, name: 'Aria', server: 1 }), null, 'same value: nothing written');
    stored = core.rememberOdyle(stored, { basic: 5, charged: 2, name: 'Lumen', server: 1 });
    assert.deepEqual(JSON.parse(stored), { 'Aria@1': { basic: 2, charged: 0 }, 'Lumen@1': { basic: 5, charged: 2 } });
  });
  await t.test('no owner or no server: not remembered', () => {
    assert.equal(core.rememberOdyle(null, { basic: 1, charged: 0, name: '', server: 1 }), null);
    assert.equal(core.rememberOdyle(null, { basic: 1, charged: 0, name: 'Lumen', server: 0 }), null);
  });
  await t.test('at most 20 entries, the oldest dropped', () => {
    let stored = null;
    for (let i = 0; i < 22; i += 1) stored = core.rememberOdyle(stored, { basic: i, charged: 0, name: 'P' + i, server: 1 });
    const keys = Object.keys(JSON.parse(stored));
    assert.equal(keys.length, 20);
    assert.equal(keys[0], 'P2@1');
    assert.equal(keys[19], 'P21@1');
  });
  await t.test('stored text that is not an object, or has a __proto__ key, changes nothing', () => {
    for (const stored of ['nope', '[1,2]', '"x"', '{"__proto__":{"basic":1,"charged":1}}']) {
      assert.deepEqual(JSON.parse(core.rememberOdyle(stored, { basic: 1, charged: 0, name: 'A', server: 1 })), { 'A@1': { basic: 1, charged: 0 } });
      assert.equal(core.odyleShown(null, stored, '__proto__', 1), null);
    }
  });
  const stored = JSON.stringify({ 'Lumen@1': { basic: 90, charged: 4 }, 'Lumen@2': { basic: 10, charged: 0 } });
  const shownCases = [
    ['the live value', { basic: 120, charged: 3 }, 'Lumen', 1, { basic: 120, charged: 3, dimmed: false, text: '120(+3)' }],
    ['no charge reads the basic figure', { basic: 120, charged: 0 }, 'Lumen', 1, { basic: 120, charged: 0, dimmed: false, text: '120' }],
    ['the remembered one, dimmed', null, 'Lumen', 1, { basic: 90, charged: 4, dimmed: true, text: '90(+4)' }],
    ['another server is never shown', null, 'Lumen', 3, null],
    ['no server known: nothing remembered shows', null, 'Lumen', 0, null],
    ['another character', null, 'Aria', 1, null],
  ];
  for (const [name, live, player, server, want] of shownCases) {
    await t.test(name, () => assert.deepEqual(plain(core.odyleShown(live, stored, player, server)), want));
  }
});

test('flight power: payloads and the remembered maximum', async (t) => {
  const bad = [null, 'x', [], {}, { current: '5', atMs: 1 }, { current: 5 }, { current: 5, atMs: Number.NaN }, { current: Infinity, atMs: 1 }];
  for (const payload of bad) await t.test('ignored: ' + JSON.stringify(payload), () => assert.equal(core.readFlightPower(payload), null));
  await t.test('read, with missing numbers as 0', () => {
    assert.deepEqual(plain(core.readFlightPower({ current: 500, atMs: 9, flying: 'yes', max: 'x', name: ' Lumen ' })), {
      current: 500,
      max: 0,
      ratePerS: 0,
      flying: false,
      drainPerS: 0,
      atMs: 9,
      name: 'Lumen',
    });
  });
  await t.test('remembered per character', () => {
    const stored = core.rememberFpMax('garbage', 'Lumen', 100000);
    assert.equal(core.fpMaxFor(stored, 'Lumen'), 100000);
    assert.equal(core.fpMaxFor(stored, ' Lumen '), 100000);
    assert.equal(core.fpMaxFor(stored, 'Aria'), 0);
    assert.equal(core.rememberFpMax(stored, 'Lumen', 100000), null, 'unchanged');
    assert.equal(core.rememberFpMax(stored, 'Lumen', 0), null);
    assert.equal(core.rememberFpMax(stored, '__proto__', 5), null);
    assert.equal(core.fpMaxFor('{"__proto__": 5}', '__proto__'), 0);
    assert.equal(core.fpMaxFor('{"Lumen": "5"}', 'Lumen'), 0);
  });
});

test('the flight timer title', async (t) => {
  const flying = { ms: 5000, draining: true, value: 50000, max: 100000, drainPerS: 10000 };
  const refilling = { ms: 48000, draining: false, value: 52050, max: 100099, drainPerS: 0 };
  const cases = [
    ['flying', flying, null, 'Flight power: 500 / 1000 (50%), 0:05 of flight left'],
    ['refilling, rounded down', refilling, null, 'Flight power: 520 / 1000 (51%), full in 0:48'],
    [
      'detailed, forward',
      flying,
      times.fpDetail(flying, 0),
      'Flight power: 500 / 1000 (50%), 0:05 of flight left\nForward: of 10 s\nGlide 7 s  Sprint 4 s',
    ],
    [
      'detailed, refilling lists all three ways',
      refilling,
      times.fpDetail(refilling, 1000),
      'Flight power: 520 / 1000 (51%), full in 0:48\nRefilling: of 1:41\nForward 6 s  Glide 7 s  Sprint 4 s',
    ],
    [
      'detailed, refilling without a rate omits the full time',
      refilling,
      times.fpDetail(refilling, 0),
      'Flight power: 520 / 1000 (51%), full in 0:48\nRefilling\nForward 6 s  Glide 7 s  Sprint 4 s',
    ],
    ['nothing to show', null, null, ''],
  ];
  for (const [name, left, detail, want] of cases) await t.test(name, () => assert.equal(core.fpTimerTitle(left, detail), want));
});

test('the chat result and line', async (t) => {
  const rows = [
    { id: '1', name: 'Lumen', totalDamage: 1250000, isUser: true },
    { id: '2', name: 'Aria', totalDamage: 2500000 },
    { id: '3', name: 'Others', totalDamage: 9e9, isOthers: true },
    { id: '4', name: 'Idle', totalDamage: 0 },
    'not a row',
    null,
  ];
  await t.test('the player among the rows with damage, Others left out', () => {
    assert.deepEqual(plain(core.meterChatResult(rows, { target: 'Kromede', battleTimeMs: 61400 })), {
      name: 'Lumen',
      target: 'Kromede',
      timeMs: 61400,
      damage: 1250000,
      pct: (1250000 / 3750000) * 100,
      rank: 2,
      count: 2,
    });
  });
  await t.test('nothing to copy', () => {
    assert.equal(core.meterChatResult([{ name: 'Aria', totalDamage: 5 }], { target: 'x' }), null);
    assert.equal(core.meterChatResult([{ name: 'Lumen', totalDamage: 0, isUser: true }], {}), null);
    assert.equal(core.meterChatResult('x', null), null);
    assert.equal(core.chatLineFor(null), '');
  });

  const long = 'The Ancient Guardian of the Forgotten Sanctuary of Eternal Flames';
  const solo = { name: 'Lumen', target: 'Kromede', timeMs: 61400, damage: 1250000, pct: 100, rank: 1, count: 1 };
  const party = Object.assign({}, solo, { damage: 20600, pct: 33.333, rank: 2, count: 6, timeMs: 20000 });
  const cases = [
    ['solo: no share and no rank', solo, 'Lumen vs Kromede (1:01) | 20.36k DPS | 1.25m dmg'.replace('20.36k', '20.4k')],
    ['party', party, 'Lumen vs Kromede (0:20) | 1.0k DPS | 20.6k dmg | 33.3% | #2/6'],
    ['no battle time', Object.assign({}, party, { timeMs: 0, damage: 950 }), 'Lumen vs Kromede (0:00) | - DPS | 950 dmg | 33.3% | #2/6'],
    ['time rounded to whole seconds', Object.assign({}, solo, { timeMs: 59500 }), 'Lumen vs Kromede (1:00) | 21.01k DPS | 1.25m dmg'.replace('21.01k', '21.0k')],
  ];
  for (const [name, result, want] of cases) await t.test(name, () => assert.equal(core.chatLineFor(result), want));

  await t.test('a long target is cut to 100 characters and ends in "..."', () => {
    const line = core.chatLineFor(Object.assign({}, party, { target: long }));
    assert.equal(line, 'Lumen vs The Ancient Guardian of the Forgotten Sanct... (0:20) | 1.0k DPS | 20.6k dmg | 33.3% | #2/6');
    assert.equal(line.length, 100);
  });
  await t.test('trailing spaces go before the "..."', () => {
    const line = core.chatLineFor(Object.assign({}, party, { name: 'N'.repeat(40), target: 'Abcdefg hijklmnop' }));
    assert.equal(line, 'N'.repeat(40) + ' vs Abcdefg... (0:20) | 1.0k DPS | 20.6k dmg | 33.3% | #2/6');
  });
  await t.test('a target of 6 characters is never cut', () => {
    const name = 'N'.repeat(90);
    const line = core.chatLineFor(Object.assign({}, party, { name, target: 'Kromed' }));
    assert.ok(line.length > 100);
    assert.ok(line.includes(' vs Kromed ('), line);
    const seven = core.chatLineFor(Object.assign({}, party, { name, target: 'Kromede' }));
    assert.ok(seven.includes(' vs Kromed... ('), seven);
  });
  await t.test('a cut never splits a character', () => {
    const name = 'N'.repeat(30);
    const line = core.chatLineFor(Object.assign({}, party, { name, target: '🐉'.repeat(40) }));
    assert.ok(line.includes('🐉...'), line);
    assert.ok(!/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/.test(line), 'no lone high surrogate');
    assert.ok(Array.from(line).length <= 100);
  });
  await t.test('the chat number form', () => {
    assert.deepEqual([1250000, 20600, 950, 999.6, 0, Number.NaN].map(core.chatNumber), ['1.25m', '20.6k', '950', '1000', '0', '-']);
  });
});

test('the hover card: compact figures and stagger by skill', async (t) => {
  await t.test('compact form', () => {
    assert.deepEqual([20600, 2140000, 950, 999.4, -20600, 0, Number.NaN, undefined].map(core.cardNumber), ['20.60k', '2.14m', '950', '999', '-20.60k', '0', '-', '-']);
  });
  const names = (code) => ({ 101: 'Shield Bash', 7: 'Kick' })[code] || '';
  const cases = [
    [
      'most first, equal points by the lower code, at most 5',
      { 300: 5, 101: 50, 7: 20, 20: 20, 9: 1, 11: 2, 0: 0, 4: -3 },
      [['101', 'Shield Bash', 50], ['7', 'Kick', 20], ['20', '#20', 20], ['300', '#300', 5], ['11', '#11', 2]],
    ],
    ['a code that is not a number', { abc: 3 }, [['abc', 'Unknown skill', 3]]],
    ['values that are not numbers', { 1: '5', 2: Number.NaN, 3: Infinity, 4: null }, []],
    ['not an object', 'x', []],
  ];
  for (const [name, skills, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(core.staggerCardSkills(skills, names)).map((s) => [s.code, s.name, s.value]), want));
  }
  await t.test('a __proto__ key changes nothing', () => {
    assert.deepEqual(plain(core.staggerCardSkills(JSON.parse('{"__proto__": 99, "5": 1}'), names)), [{ code: '5', name: '#5', value: 1 }]);
  });
});

test('the target context of a card request', async (t) => {
  const cases = [
    [{ targetMode: 'bossTargets', targetId: 77, detailTargetIds: [9, 3, 9, 0, -1, 'x', 3.7] }, '["bossTargets",77,[3,9]]'],
    [{ targetMode: 'lastHitByMe', targetId: 77 }, '["lastHitByMe",77,[77]]'],
    [{ targetMode: 'allTargets', detailTargetIds: [] }, '["allTargets",0,[]]'],
    [{ targetId: Number.NaN, detailTargetIds: 'x' }, '["",0,[]]'],
    [null, '["",0,[]]'],
  ];
  for (const [snapshot, want] of cases) await t.test(want, () => assert.equal(core.hoverTargetContext(snapshot), want));
});

test('a row click asks the Details view for the row with the default selection', async (t) => {
  const cases = [
    // last target and mode, trainSelectionMode, want {defaultTargetAll, defaultTargetId}
    [{ targetMode: 'lastHitByMe' }, { defaultTargetAll: true, defaultTargetId: null }],
    [{ targetMode: 'lastHitByMe', targetName: 'Orc' }, { defaultTargetAll: false, defaultTargetId: null }],
    [{ targetMode: 'lastHitByMe', targetId: 12 }, { defaultTargetAll: false, defaultTargetId: 12 }],
    [{ targetMode: 'trainTargets', targetId: 12 }, { defaultTargetAll: true, defaultTargetId: 12 }],
    [{ targetMode: 'trainTargets', targetId: 12, trainSelectionMode: 'all' }, { defaultTargetAll: true, defaultTargetId: 12 }],
    [{ targetMode: 'trainTargets', targetId: 12, trainSelectionMode: 'highestDamage' }, { defaultTargetAll: false, defaultTargetId: 12 }],
    [{ targetMode: 'allTargets' }, { defaultTargetAll: true, defaultTargetId: null }],
    [{ targetMode: 'allTargets', targetId: 5 }, { defaultTargetAll: false, defaultTargetId: 5 }],
    [{ targetMode: 'bossTargets' }, { defaultTargetAll: false, defaultTargetId: null }],
    [{ targetMode: 'bossTargets', targetId: -3 }, { defaultTargetAll: false, defaultTargetId: null }],
  ];
  for (const [last, want] of cases) await t.test(JSON.stringify(last), () => assert.deepEqual(plain(core.defaultDetailsOpenOptions(last)), want));
  await t.test('the request', () => {
    const options = core.defaultDetailsOpenOptions({ targetMode: 'bossTargets', targetId: 77 });
    assert.deepEqual(plain(core.rowDetailsRequest({ id: '12', name: 'Lumen', job: 'Gladiator', isIdentifying: false }, options)), {
      kind: 'row',
      row: { id: 12, name: 'Lumen', job: 'Gladiator', isIdentifying: false },
      defaultTargetAll: false,
      defaultTargetId: 77,
    });
    assert.deepEqual(plain(core.rowDetailsRequest({ id: 'abc', isIdentifying: true }, null).row), { id: null, name: '', job: '', isIdentifying: true });
  });
});

// ---- the meter window ----

const looks = runPageScript('src/js/appearance.js', { shell: null }).ky.appearance;
const withLooks = runPageScript(meterScripts(), { shell: null, window: { fpTime: times, ky: { appearance: looks } } }).core;

test('the page starts once the bridge is there, or after 200 checks 50 ms apart', async (t) => {
  const cases = [
    // attempt, bridge ready, start, retry in
    [0, true, true, 0],
    [0, false, false, 50],
    [198, false, false, 50],
    [199, false, true, 0],
  ];
  for (const [attempt, ready, start, retryInMs] of cases) {
    await t.test(attempt + ' ' + ready, () => assert.deepEqual(plain(core.bridgeStartStep(attempt, ready)), { start, retryInMs }));
  }
});

test('the meter width: applied and saved only between 300 and 3,000 px', async (t) => {
  const cases = [
    // stored, applied at start, saved after a resize to that width
    ['300', 300, '300'],
    ['3000', 3000, '3000'],
    ['299', null, null],
    ['3001', null, null],
    ['abc', null, null],
    ['', null, null],
    [null, null, null],
    ['NaN', null, null],
    ['Infinity', null, null],
  ];
  for (const [stored, start, saved] of cases) {
    await t.test(String(stored), () => {
      assert.equal(core.meterWidthAtStart(stored), start);
      assert.equal(core.meterWidthToSave(Number(stored)), saved);
    });
  }
  assert.equal(core.meterWidthToSave(Infinity), null);
});

test('the resize handle follows the pointer on the screen, never under 300 px', async (t) => {
  const cases = [
    // start width, press screen x, screen x now, width
    [400, 1000, 1120, 520],
    [400, 1000, 700, 300],
    [400, 1000, 1000, 400],
    [400, 1000, NaN, null],
  ];
  for (const [width, from, to, want] of cases) {
    await t.test(`${width} ${from}→${to}`, () => assert.equal(core.resizedMeterWidth(width, from, to), want));
  }
});

test('stored looks out of range get their clamp or default', async (t) => {
  const defaults = plain(withLooks.meterAppearance(() => null));
  assert.deepEqual(defaults, {
    theme: 'aion2',
    font: 'meter',
    slim: false,
    boldNames: true,
    boldFigures: true,
    fillOpacity: null,
    fillSaturation: 100,
    fillBrightness: 1,
    barGap: 3,
    titleSize: 15,
    windowOpacity: 40,
    titleOpacity: 40,
    texture: 'none',
    textureOffset: false,
    textureMine: false,
    updateRate: '200',
    supporterColours: true,
  });
  const cases = [
    // stored settings, the fields that differ from the defaults
    ['bar gap clamped', { 'dpsMeter.barGap': '99' }, { barGap: 16 }],
    ['bar gap rounded', { 'dpsMeter.barGap': '4.6' }, { barGap: 5 }],
    ['bar gap below 0', { 'dpsMeter.barGap': '-2' }, { barGap: 0 }],
    ['slim rows keep their own gap', { 'dpsMeter.slimMode': 'true', 'dpsMeter.barGap': 'abc' }, { slim: true, barGap: 2 }],
    ['update rate not offered', { 'dpsMeter.updateRateMs': '7' }, {}],
    ['update rate offered', { 'dpsMeter.updateRateMs': '500' }, { updateRate: '500' }],
    ['fill opacity', { 'dpsMeter.meterFillOpacity': '3' }, { fillOpacity: 10 }],
    ['saturation in steps of 5, darker above 100', { 'dpsMeter.meterFillSaturation': '999' }, { fillSaturation: 200, fillBrightness: 0.85 }],
    ['saturation rounded to a step', { 'dpsMeter.meterFillSaturation': '52' }, { fillSaturation: 50 }],
    ['title size in steps of 0.5', { 'dpsMeter.bossNameSize': '12.3' }, { titleSize: 12.5 }],
    ['title size clamped', { 'dpsMeter.bossNameSize': '40' }, { titleSize: 20 }],
    ['window opacity unreadable', { 'dpsMeter.windowOpacity': 'x' }, {}],
    ['title opacity follows the window until set', { 'dpsMeter.windowOpacity': '70' }, { windowOpacity: 70, titleOpacity: 70 }],
    ['title opacity of its own', { 'dpsMeter.windowOpacity': '150', 'dpsMeter.titleOpacity': '20' }, { windowOpacity: 100, titleOpacity: 20 }],
    ['bold switches off only by "false"', { 'dpsMeter.mainPlayerNamesBold': 'false', 'dpsMeter.mainPlayerDpsBold': 'no' }, { boldNames: false }],
    ['unknown theme, font and texture', { 'dpsMeter.theme': '__proto__', 'dpsMeter.font': 'comic', 'dpsMeter.barTexture': 'x' }, {}],
    ['known theme and texture', { 'dpsMeter.theme': 'frost', 'dpsMeter.barTexture': 'storm', 'dpsMeter.barTextureMine': 'true' }, { theme: 'frost', texture: 'storm', textureMine: true }],
  ];
  for (const [name, stored, differs] of cases) {
    await t.test(name, () => {
      const got = plain(withLooks.meterAppearance((key) => (Object.hasOwn(stored, key) ? stored[key] : null)));
      assert.deepEqual(got, Object.assign({}, defaults, differs));
    });
  }
});

test('the glide of a stored update rate of 7 is 200 ms', () => {
  assert.equal(looks.barGlideMs(core.updateRateSetting('7')), 200);
  assert.equal(looks.barGlideMs(core.updateRateSetting(100)), 100);
});

test('the meter window writes its one-time settings at start', async (t) => {
  const cases = [
    ['nothing stored', {}, [['dpsMeter.mainPlayerNamesBold', 'true'], ['dpsMeter.mainPlayerDpsBold', 'true'], ['dpsMeter.meterFillOpacity', '80'], ['dpsMeter.migration.opacityReset1', 'done']]],
    ['all settled', { 'dpsMeter.mainPlayerNamesBold': 'false', 'dpsMeter.mainPlayerDpsBold': 'true', 'dpsMeter.migration.opacityReset1': 'done' }, []],
    ['old skin', { 'dpsMeter.betaUi': 'false', 'dpsMeter.mainPlayerNamesBold': 'true', 'dpsMeter.mainPlayerDpsBold': 'true', 'dpsMeter.migration.opacityReset1': 'done' }, [['dpsMeter.betaUi', 'true']]],
  ];
  for (const [name, stored, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(core.meterStartWrites((key) => stored[key])), want));
  }
});

test('a press becomes a drag after more than 3 px, and hovers wait 120 ms after it', async (t) => {
  const cases = [
    // moves from (100, 100), moved at the end
    [[[103, 97]], false],
    [[[104, 100]], true],
    [[[100, 96]], true],
    [[[104, 100], [100, 100]], true],
    [[[NaN, 500]], false],
  ];
  for (const [moves, moved] of cases) {
    await t.test(JSON.stringify(moves), () => {
      let press = core.pressStart(100, 100);
      for (const [x, y] of moves) press = core.pressMove(press, x, y);
      assert.equal(press.moved, moved);
      assert.equal(core.hoverSuppressedUntil(press, 5000), moved ? 5120 : 5000);
    });
  }
});

test('the lock button and the rectangles kept clickable', async (t) => {
  const cases = [
    // supported, locked, setting, shown
    [true, false, 'true', true],
    [true, false, 'false', false],
    [true, true, 'false', true],
    [true, true, null, true],
    [false, true, 'true', false],
  ];
  for (const [supported, locked, setting, shown] of cases) {
    await t.test(`${supported} ${locked} ${setting}`, () => assert.equal(core.lockButtonShown({ supported, locked, setting }), shown));
  }
  const boxes = [{ left: 1, top: 2, width: 30, height: 20 }, { left: 5, top: 5, width: 0, height: 20 }, null, { left: NaN, top: 0, width: 4, height: 4 }];
  assert.deepEqual(plain(core.lockRects(boxes)), [[1, 2, 30, 20]]);
  assert.deepEqual(plain(core.lockRects('x')), []);
});

test('an id remembered for a name lasts 120 s, whatever the name', () => {
  const recent = new Map();
  assert.equal(core.rememberIdForName(recent, '  Lumen ', 41, 1000), true);
  assert.equal(core.rememberIdForName(recent, '__proto__', 7, 1000), true);
  assert.equal(core.rememberIdForName(recent, 'Nobody', 0, 1000), false);
  assert.equal(core.recentIdForName(recent, 'lumen', 121000), 41);
  assert.equal(core.recentIdForName(recent, '__proto__', 2000), 7);
  assert.equal(core.recentIdForName(recent, 'Lumen', 121001), null);
  assert.equal(recent.has('lumen'), false);
  assert.equal(core.recentIdForName(recent, 'Nobody', 2000), null);
});

test('the capture status: the player id and the port search', async (t) => {
  const cases = [
    // status, game running, id, detecting port, capture off
    [{ localPlayerId: 12.9, port: 13328 }, true, 12, false, false],
    [{ localPlayerId: 0, port: null }, true, null, true, false],
    [{ localPlayerId: -4, port: 0 }, false, null, false, false],
    [{ localPlayerId: '12', port: '13328' }, true, null, true, false],
    [{ localPlayerId: Infinity, port: 1.5 }, true, null, true, false],
    [null, true, null, true, false],
    ['not json', false, null, false, false],
    // Without capture no port is being found: the meter says capture is off instead.
    [{ port: null, pcapError: 'Packet capture needs root or the capture capability (cap_net_raw) for this program' }, true, null, false, true],
    [{ port: null, pcapError: '  ' }, true, null, true, false],
    [{ port: null, pcapError: 5 }, true, null, true, false],
  ];
  for (const [status, running, id, detecting, off] of cases) {
    await t.test(JSON.stringify(status) + ' ' + running, () =>
      assert.deepEqual(plain(core.captureStatusFacts(status, running)), { localPlayerId: id, detectingPort: detecting, captureOff: off }),
    );
  }
  assert.deepEqual(plain(core.gameRecord({ characterNameFromGame: true, characterName: ' Lumen ', serverId: 2003 })), { name: 'Lumen', serverId: 2003 });
  assert.equal(core.gameRecord({ characterNameFromGame: 'true', characterName: 'Lumen' }), null);
  assert.deepEqual(plain(core.gameRecord({ characterNameFromGame: true, characterName: 5, serverId: NaN })), { name: '', serverId: 0 });
});

test('the game title names the player once, and a stale title changes nothing', async (t) => {
  const cases = [
    // last title name, player name, title, running, title name, action
    ['', '', 'AION2 Lumen', true, 'Lumen', 'name'],
    ['', '', 'AION2 - Lumen', true, 'Lumen', 'name'],
    ['', 'Lumen', 'AION2 Lumen', true, 'Lumen', 'none'],
    ['Lumen', 'Aria', 'AION2 Lumen', true, 'Lumen', 'none'],
    ['Lumen', 'Lumen', 'AION2 Aria', true, 'Aria', 'switch'],
    ['Lumen', 'Lumen', 'AION2', true, '', 'none'],
    ['Lumen', 'Lumen', '   ', false, 'Lumen', 'none'],
    ['', '', null, false, '', 'none'],
  ];
  for (const [lastTitleName, playerName, title, running, titleName, action] of cases) {
    await t.test(`${lastTitleName}/${playerName} ${title}`, () =>
      assert.deepEqual(plain(core.titleCheck({ lastTitleName, playerName }, title)), { running, titleName, action }),
    );
  }
});

test('a new name adopts an id remembered for it, else starts the target selection again', async (t) => {
  const cases = [
    // old, new, manual, remembered id, action
    ['Lumen', 'Aria', false, 55, 'adopt'],
    ['Lumen', 'Aria', false, null, 'reset'],
    ['Lumen', 'Aria', true, null, 'keep'],
    ['', 'Aria', false, null, 'keep'],
    ['Lumen', 'lumen', false, null, 'keep'],
  ];
  for (const [oldName, newName, manual, id, action] of cases) {
    await t.test(`${oldName}→${newName} ${manual}`, () => assert.equal(core.nameChange(oldName, newName, manual, id).action, action));
  }
});

test('the error report keeps 20 distinct lines, each cut at 240 characters', () => {
  const report = core.createUiErrorReport();
  assert.equal(report.take('Meter update', 'boom'), 'Meter update: boom');
  assert.equal(report.take('Meter update', 'boom'), null);
  // 239 letters then an emoji of two UTF-16 units: the cut keeps the emoji whole.
  const long = 'a'.repeat(239) + '😀' + 'tail';
  assert.equal(report.take('Page error', long), 'Page error: ' + 'a'.repeat(239) + '😀');
  for (let i = 0; i < 30; i += 1) report.take('Page error', 'line ' + i);
  assert.equal(report.take('Page error', 'one more'), null);
  assert.equal(report.take('Meter update', 'boom'), null);
  const fresh = core.createUiErrorReport();
  const taken = [];
  for (let i = 0; i < 25; i += 1) taken.push(fresh.take('Page error', 'line ' + i));
  assert.equal(taken.filter((line) => line !== null).length, 20);
  assert.equal(core.uiErrorLine('Unhandled rejection', undefined), 'Unhandled rejection: ');
});

test('an uncaught error reads as its first three stack lines and its place', async (t) => {
  const cases = [
    [{ stack: 'TypeError: x\n  at a (core.js:1:2)\n  at b\n  at c', message: 'x', file: 'core.js', line: 10, column: 4 }, 'TypeError: x | at a (core.js:1:2) | at b (core.js:10:4)'],
    [{ message: 'bad', file: '', line: 1, column: 1 }, 'bad'],
    [{ stack: 42, message: 'bad', file: 'meter.js', line: 3, column: 9 }, 'bad (meter.js:3:9)'],
    [null, ''],
  ];
  for (const [facts, want] of cases) await t.test(want || 'nothing', () => assert.equal(core.pageErrorText(facts), want));
});

test('the update step repeats only while the battle timer moves on its own', () => {
  const page = runPageScript(meterScripts(), { shell: null, window: { fpTime: times, performance: { now: () => 5000 } } });
  const app = new page._dpsApp.constructor();
  let moving = true;
  const asked = [];
  app.header.battleTimeUI = {
    moving: (now) => {
      asked.push(now);
      return moving;
    },
  };
  let steps = 0;
  app.rows.fetchDps = () => {
    steps += 1;
  };
  const running = () => page.timers.filter((each) => each.kind === 'interval' && !each.cleared);

  app.startPolling();
  assert.deepEqual(running().map((each) => each.ms), [100]);
  running()[0].fn();
  assert.deepEqual([steps, running().length, asked], [1, 1, [5000, 5000]]);
  moving = false;
  running()[0].fn();
  assert.deepEqual([steps, running().length], [2, 0], 'the step that finds the timer still stops it');
  // A "dps-update" runs a step at once; a new fight starts the repeat again.
  app.runUpdateStep();
  assert.deepEqual([steps, running().length], [3, 0]);
  moving = true;
  app.runUpdateStep();
  assert.deepEqual([steps, running().length], [4, 1]);
  app.runUpdateStep();
  assert.equal(running().length, 1, 'never a second repeat');
  // A step during a press waits for the release.
  app.dragInProgress = true;
  app.runUpdateStep();
  assert.deepEqual([steps, app.updatePutOff], [5, true]);
});

test('the game window title is checked at the start and after each status poll, with no timer of its own', () => {
  const handlers = {};
  const hostBridge = {
    on: (name, fn) => {
      handlers[name] = fn;
      return () => {};
    },
    commandOf: () => () => undefined,
  };
  const page = runPageScript(meterScripts(), { shell: null, window: { fpTime: times, hostBridge } });
  const app = page._dpsApp;
  let checks = 0;
  app.checkAion2WindowTitle = () => {
    checks += 1;
  };
  handlers['title-read']();
  assert.equal(checks, 0, 'not before the page application started watching');
  app.startWindowTitlePolling();
  app.startWindowTitlePolling();
  assert.equal(checks, 1);
  assert.deepEqual(page.timers.filter((each) => !each.cleared && each.ms === 3000), []);
  handlers['title-read']();
  handlers['title-read']();
  assert.equal(checks, 3);
});

test('the status line follows the port search at once, with no update step to wait for', () => {
  let status = { port: null };
  const hostBridge = { commandOf: (name) => (name === 'getConnectionInfo' ? () => JSON.stringify(status) : () => undefined) };
  const page = runPageScript(meterScripts(), { shell: null, window: { fpTime: times, hostBridge } });
  const app = new page._dpsApp.constructor();
  const redraws = [];
  app.readings.updateConnectionStatusUi = () => {
    redraws.push(app.detectingPort);
  };
  app.gameRunning = true;
  app.refreshConnectionInfo({});
  app.refreshConnectionInfo({});
  assert.deepEqual(redraws, [true], 'the search began: drawn once');
  status = { port: 7777 };
  app.refreshConnectionInfo({});
  app.refreshConnectionInfo({});
  assert.deepEqual(redraws, [true, false], 'the port was found: drawn again, once');
});
