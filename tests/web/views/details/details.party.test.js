'use strict';
// The Details view's party list, figures panel and window tools: the rules that need no page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain, DETAILS_SCRIPTS } = require('../../support/page_context');

const { meterRows } = runPageScript(['src/js/views/meter/rowRules.js', 'src/js/views/meter/rowSnapshot.js', 'src/js/views/meter/rowListView.js'], { shell: null });
const { staggerPanel } = runPageScript('src/js/views/details/staggerPanel.js', { shell: null });
const party = runPageScript(DETAILS_SCRIPTS, { shell: null, window: { meterRows, staggerPanel } }).ky.details.createDetailsUI.party;

// The view's number forms, as the view gives them.
const fmt = {
  compact: (v) => (Math.abs(v) >= 1e6 ? (v / 1e6).toFixed(2) + 'm' : Math.abs(v) >= 1e3 ? (v / 1e3).toFixed(2) + 'k' : String(Math.round(v))),
  count: (v) => (Math.abs(v) < 1000 ? String(Math.round(v)) : v.toLocaleString('en-US')),
  percent: (v) => v.toFixed(1) + '%',
};
const say = (key, english, vars) => english.replace(/\{(\w+)\}/g, (m, name) => (vars && name in vars ? String(vars[name]) : m));

const row = (dmg, times, actorId = 1) => ({ actorId, dmg, hitTimestamps: times });

test('peak DPS and active time of hit times', async (t) => {
  const cases = [
    // name, rows, peak per second, active ms
    ['hits at 0 s and 0.4 s: the span counts as 1 s', [row(1000, [0, 400])], 1000, 1000],
    ["a row's damage is shared by its hit times", [row(900, [0, 100, 200])], 900, 1000],
    ['a hit exactly 5 s before the newest has left the window', [row(1000, [0]), row(3000, [5000])], 3000 / 5, 5000],
    ['a hit just inside 5 s still counts', [row(1000, [0]), row(3000, [4999])], 4000 / 4.999, 4999],
    ['ten hits a second apart: five in the best window', [row(1000, [0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000])], 500 / 5, 9000],
    ['rows out of order are sorted together', [row(100, [3000]), row(200, [1000]), row(300, [2000])], 600 / 2, 2000],
    ["a row's own times out of order", [row(300, [9000, 1000, 2000]), row(50, [1500])], 250 / 5, 8000],
    ['no hit times: no peak and no active time', [row(1000, []), { dmg: 5 }], 0, null],
  ];
  for (const [name, rows, peak, active] of cases) {
    await t.test(name, () => {
      assert.ok(Math.abs(party.peakDps(rows) - peak) < 1e-9, String(party.peakDps(rows)));
      assert.equal(party.activeTimeMs(rows), active);
    });
  }
});

function target(targetId, actorDamage, battleTime = 60000, extra = {}) {
  return Object.assign({ targetId, targetName: 'Boss', battleTime, lastDamageTime: 0, totalDamage: 0, actorDamage }, extra);
}

// The world-boss total as the view answers it: the observed damage when any target has it.
function worldBossTotal(targets) {
  if (!targets.some((t) => t.worldBossObservedDamage > 0)) return null;
  return targets.reduce((sum, t) => sum + Math.max(t.totalDamage, t.worldBossObservedDamage || 0, 0), 0);
}

const listed = (source) => source && plain(source.entries.map((e) => [e.isOthers ? 'Others' : e.actorId, e.totalDmg, Math.round(e.contributionPct * 10) / 10]));

test('the party list source in damage mode', async (t) => {
  const two = [target(900, { 1: 600, 2: 400 }, 30000), target(901, { 2: 500, 3: 100, 0: 999, '-4': 50 }, 45000)];
  const cases = [
    ['every target with an id: damage summed per actor, the longest battle time', { targets: two }, [[2, 900, 56.3], [1, 600, 37.5], [3, 100, 6.3]], 45000],
    ['the selected target only', { targets: two, selectedTargetId: 900 }, [[1, 600, 60], [2, 400, 40]], 30000],
    ['a selected target not in the list: every target', { targets: two, selectedTargetId: 5 }, [[2, 900, 56.3], [1, 600, 37.5], [3, 100, 6.3]], 45000],
    [
      'a world boss seen losing more than was recorded: Others with the difference, shares of the observed total',
      { targets: [target(900, { 1: 600, 2: 400 }, 30000, { totalDamage: 1000, worldBossObservedDamage: 2000 })], worldBossTotal },
      [['Others', 1000, 50], [1, 600, 30], [2, 400, 20]],
      30000,
    ],
    ['observed below recorded: no Others', { targets: [target(900, { 1: 600 }, 1000, { totalDamage: 600, worldBossObservedDamage: 100 })], worldBossTotal }, [[1, 600, 100]], 1000],
    ['no damage and no figures: no list', { targets: [target(900, { 1: 0 })] }, null, null],
    [
      "no context: the figures' per-actor figures, shares of their sum without a target total",
      { targets: [], everyone: { battleTimeMs: 7000, perActorStats: [{ actorId: 5, job: 'Cleric', totalDmg: 300, contributionPct: 0 }, { actorId: null, totalDmg: 100 }, { actorId: 6, totalDmg: 100, contributionPct: 0 }] } },
      [[5, 300, 75], [6, 100, 25]],
      7000,
    ],
  ];
  for (const [name, input, want, battle] of cases) {
    await t.test(name, () => {
      const source = party.partyList(Object.assign({ mode: 'dmg' }, input));
      assert.deepEqual(listed(source), want);
      if (want) assert.equal(source.battleTimeMs, battle);
    });
  }
});

test('the party list source in heal mode', async (t) => {
  const heal = (actorId, dmg) => ({ actorId, dmg, code: 1, isDot: false });
  const cases = [
    ["everyone's heal rows per actor, share of their sum, the shown figures' time", { everyone: { healSkills: [heal(1, 300), heal(2, 100), heal(1, 100), heal(0, 50)] }, shown: { battleTimeMs: 9000 } }, [[1, 400, 80], [2, 100, 20]], 9000],
    ['heal rows of no amount: shares over 1', { everyone: { healSkills: [heal(1, 0)] }, shown: { battleTimeMs: 1000 } }, [[1, 0, 0]], 1000],
    ['no heal rows: the per-actor figures instead', { everyone: { healSkills: [], battleTimeMs: 2000, perActorStats: [{ actorId: 3, totalDmg: 10, contributionPct: 100 }] } }, [[3, 10, 100]], 2000],
  ];
  for (const [name, input, want, battle] of cases) {
    await t.test(name, () => {
      const source = party.partyList(Object.assign({ mode: 'heal', targets: [target(900, { 1: 5 })] }, input));
      assert.deepEqual(listed(source), want);
      assert.equal(source.battleTimeMs, battle);
    });
  }
});

test('twenty-five players show as 24 bars and Others, largest first', () => {
  const damage = {};
  for (let id = 1; id <= 25; id += 1) damage[id] = id * 10;
  const t = target(900, damage, 1000, { totalDamage: 3250, worldBossObservedDamage: 3400 });
  const shown = party.shownEntries(party.partyList({ targets: [t], worldBossTotal }).entries);
  assert.equal(shown.length, 25);
  assert.equal(shown.filter((e) => e.isOthers).length, 1);
  assert.deepEqual(plain(shown.filter((e) => !e.isOthers).map((e) => e.actorId)), Array.from({ length: 24 }, (_, i) => 25 - i));
  // Others (150) sits among the players by its damage, after the player of the same damage.
  assert.equal(shown.findIndex((e) => e.isOthers), 11);
  assert.equal(party.barWidth(100, 250), '40.00%');
  assert.equal(party.barWidth(5, 0), '100.00%');
});

test('hits taken met, damage taken and deaths of a selection', async (t) => {
  const actors = [
    { actorId: 1, damageReceived: 500, hitsReceived: 10, received: { parry: 3, perfectParry: 1, shieldBlock: 2, perfectBlock: 0 } },
    { actorId: 2, damageReceived: 300, hitsReceived: 30, received: { parry: 0, perfectParry: 0, shieldBlock: 6, perfectBlock: 3 } },
    { actorId: 3, damageReceived: 200, hitsReceived: 5 },
  ];
  const cases = [
    // name, ids, parry, block, damage taken
    ['everyone', null, { met: 7.5, perfect: 2.5 }, { met: 20, perfect: 7.5 }, 1000],
    ['one player', [1], { met: 30, perfect: 10 }, { met: 20, perfect: 0 }, 500],
    ['a player without counts (an older fight)', [3], null, null, 200],
    ['nobody known', [9], null, null, null],
  ];
  for (const [name, ids, parry, block, taken] of cases) {
    await t.test(name, () => {
      assert.deepEqual(plain(party.hitsTakenMet(actors, ids, 'parry')), parry);
      assert.deepEqual(plain(party.hitsTakenMet(actors, ids, 'shieldBlock')), block);
      assert.equal(party.damageTaken(actors, ids), taken);
    });
  }
  assert.equal(party.hitsTakenMet([{ actorId: 1, hitsReceived: 0, received: { parry: 0 } }], null, 'parry'), null);
  assert.equal(party.deathCount(null, null), null);
  assert.equal(party.deathCount([{ actorId: 1 }, { actorId: 2 }, { actorId: 1 }], [1]), 2);
});

test('the DPS percentile of a saved fight', async (t) => {
  const built = new Date(2025, 2, 7, 12, 0, 0).getTime();
  const cases = [
    // name, input, parts as [text, bold], title
    ['live combat: none', { saved: false, ids: [1], actor: { parse: { pct: 50, n: 40 } } }, null, null],
    ['two players: none', { saved: true, ids: [1, 2], actor: { parse: { pct: 50, n: 40 } } }, null, null],
    ['the end one only', { saved: true, ids: [1], actor: { parse: { pct: 96.4, n: 40, builtMs: built } }, mode: 'overall' }, [['96', true]], 'Logs as of 2025-03-07'],
    ["today's differs: in brackets", { saved: true, ids: [1], actor: { parse: { pct: 96, n: 40 }, parseNow: { pct: 90, n: 80 } }, mode: 'overall' }, [['96', true], ['(90)', false]], ''],
    ["today's the same: once", { saved: true, ids: [1], actor: { parse: { pct: 96, n: 40 }, parseNow: { pct: 96.2, n: 80 } }, mode: 'overall' }, [['96', true]], ''],
    ['no end one: a dash first', { saved: true, ids: [1], actor: { parseNow: { pct: 42, n: 80 } }, mode: 'overall' }, [['-', true], ['(42)', false]], ''],
    ['by CP, the overall one standing in', { saved: true, ids: [1], actor: { parse: { pct: 100, n: 40 } }, mode: 'cp' }, [['100°', true]], ''],
    ['unranked both: none', { saved: true, ids: [1], actor: { parse: { n: 3 } }, mode: 'cp' }, null, null],
  ];
  for (const [name, input, parts, title] of cases) {
    await t.test(name, () => {
      const figure = party.percentileFigure(input, meterRows, say);
      if (parts === null) return assert.equal(figure, null);
      assert.deepEqual(plain(figure.parts.map((p) => [p.text, p.bold])), parts);
      assert.equal(figure.title, title);
    });
  }
  const few = party.percentileFigure({ saved: true, ids: [1], actor: { parse: { pct: 77, n: 12 } }, mode: 'overall' }, meterRows, say);
  assert.deepEqual(plain(few.parts[0]), { text: '77', colour: '#c070f5', dim: true, bold: true });
});

function figures(fields) {
  return Object.assign(
    { totalDmg: 0, totalHits: 0, contributionPct: 0, totalCritPct: 0, totalParryPct: 0, totalPerfectPct: 0, totalDoublePct: 0, multiHitPct: 0, multiHitDamage: 0, totalRegen: 0, battleTimeMs: 0, skills: [], healSkills: [], deaths: [], totalHeal: 0, healTicks: 0, healHotTicks: 0, healSkillCount: 0, healPerSecText: '-' },
    fields
  );
}

const slotMap = (slots) => Object.fromEntries(slots.map((s) => [s.key, s.mine === null ? s.value : s.mine + ' / ' + s.value]));

test('figures: everyone, a player beside everyone, and a world boss', async (t) => {
  const everyone = figures({ totalDmg: 10000, totalHits: 1200, contributionPct: 100, totalCritPct: 25, battleTimeMs: 10000, deaths: [{ actorId: 1 }, { actorId: 2 }], skills: [row(10000, [0, 1000])] });
  const mine = figures({ totalDmg: 4000, totalHits: 50, contributionPct: 40, totalCritPct: 30.5, battleTimeMs: 8000, deaths: [{ actorId: 1 }], skills: [row(4000, [0, 400])] });
  const actors = [{ actorId: 1, damageReceived: 2500 }, { actorId: 2, damageReceived: 1500 }];
  const windows = [{ hits: [{ actor: 1, value: 30 }, { actor: 2, value: 70 }] }, { hits: [{ actor: 1, value: 20 }] }];
  const cases = [
    [
      'everyone',
      { shown: everyone, everyone, ids: null, actors, staggerWindows: windows },
      { totalDamage: '10.00k', contribution: '100.0%', avgDps: '1.00k/s', peakDps: '10.00k/s', damageReceived: '4.00k', deaths: '2', casts: '1,200', critRate: '25.0%', stagger: '120' },
    ],
    [
      "a player beside everyone, on everyone's battle time",
      { shown: mine, everyone, ids: [1], actors, staggerWindows: windows },
      { totalDamage: '4.00k / 10.00k', contribution: '40.0% / 100.0%', avgDps: '400/s / 1.00k/s', peakDps: '4.00k/s / 10.00k/s', damageReceived: '2.50k / 4.00k', deaths: '1 / 2', casts: '50 / 1,200', critRate: '30.5% / 25.0%', stagger: '50 (41.7%)' },
    ],
    [
      "a player before everyone's figures came: one value",
      { shown: mine, everyone: mine, ids: [1], actors, staggerWindows: null },
      { totalDamage: '4.00k', contribution: '40.0%', avgDps: '500/s', damageReceived: '2.50k', deaths: '1', stagger: '-' },
    ],
    [
      "a world boss: everyone's damage is the observed total, shares of it",
      { shown: mine, everyone, ids: [1], observed: 20000, actors, staggerWindows: [] },
      { totalDamage: '4.00k / 20.00k', contribution: '20.0% / 100.0%', avgDps: '400/s / 2.00k/s', peakDps: '4.00k/s / 10.00k/s', stagger: '0' },
    ],
    ['unknown deaths and no actors', { shown: figures({ deaths: null }), ids: null, actors: [] }, { deaths: '-', damageReceived: '-', avgDps: '-', peakDps: '-', parried: '-' }],
  ];
  for (const [name, input, want] of cases) {
    await t.test(name, () => {
      const slots = party.figureSlots(Object.assign({ mode: 'dmg' }, input), fmt, say);
      assert.equal(slots.length, 18);
      const got = slotMap(slots);
      for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, key);
    });
  }
});

test('figures in heal mode: seven slots with their own labels', () => {
  const shown = figures({ totalHeal: 12345, healPerSecText: '1.23k', healTicks: 1500, healHotTicks: 40, healSkillCount: 3, deaths: [] });
  const slots = party.figureSlots({ mode: 'heal', shown, ids: null, actors: [{ actorId: 1, damageReceived: 10 }] }, fmt, say);
  assert.deepEqual(
    plain(slots.map((s) => [s.label, s.value])),
    [
      ['Total Healing', '12.35k'],
      ['HPS', '1.23k'],
      ['Damage Taken', '10'],
      ['Deaths', '0'],
      ['Heal Ticks', '1,500'],
      ['HoT Ticks', '40'],
      ['Skills', '3'],
    ]
  );
  const damage = party.figureSlots({ mode: 'dmg', shown }, fmt, say);
  assert.deepEqual(plain(damage.filter((s) => s.tip).map((s) => s.key)), ['peakDps', 'percentile', 'parried', 'blocked', 'parryRate', 'stagger']);
  assert.equal(damage.find((s) => s.key === 'casts').label, 'Casts');
});

test('counting up keeps decimals, grouping and leading zeros, and ends on the text', async (t) => {
  const cases = [
    // text, progress, shown
    ['1,234.5 dmg', 0, '0.0 dmg'],
    ['1,234.5 dmg', 0.5, '1,080.2 dmg'],
    ['1,234.5 dmg', 1, '1,234.5 dmg'],
    ['1,234.5 dmg', 3, '1,234.5 dmg'],
    ['12.34k/s (20.10k)', 0.5, '10.80k/s (17.59k)'],
    ['00:45', 0.5, '00:39'],
    ['1234567', 0.25, '713734'],
    ['25.3%', 0.1, '6.9%'],
    ['no figures', 0.5, 'no figures'],
  ];
  for (const [text, progress, want] of cases) {
    await t.test(text + ' at ' + progress, () => assert.equal(party.countUpText(text, progress), want));
  }
});

test('the chat result: the local player among everyone by damage', async (t) => {
  const entries = [
    { actorId: null, totalDmg: 900, contributionPct: 45, isOthers: true },
    { actorId: 7, totalDmg: 600, contributionPct: 30, isOthers: false },
    { actorId: 8, totalDmg: 500, contributionPct: 25, isOthers: false },
    { actorId: 9, totalDmg: 0, contributionPct: 0, isOthers: false },
  ];
  const fight = (localId) => ({ localId, name: 'Lumen', target: 'Orc', battleTimeMs: 65000 });
  const cases = [
    ['placed after Others, which counts', 7, { name: 'Lumen', target: 'Orc', timeMs: 65000, damage: 600, pct: 30, rank: 2, count: 4 }],
    ['no local player', null, null],
    ['the local player did no damage', 9, null],
    ['the local player is not in the list', 11, null],
  ];
  for (const [name, localId, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(party.chatResult(entries, fight(localId))), want));
  }
  assert.equal(party.chatResult(null, fight(7)), null);
});

test('screenshots: the area, the file name and the note', async (t) => {
  const viewport = { width: 1000, height: 800 };
  assert.deepEqual(plain(party.screenshotArea({ left: -8, top: 10, right: 600, bottom: 820 }, null, viewport)), { x: 0, y: 10, width: 600, height: 790 });
  assert.deepEqual(plain(party.screenshotArea({ left: 100, top: 100, right: 300, bottom: 300 }, { left: 50, top: 200, right: 400, bottom: 500 }, viewport)), { x: 50, y: 100, width: 350, height: 400 });
  assert.equal(party.screenshotArea(null, null, viewport), null);
  assert.equal(party.screenshotFileName(new Date(2026, 0, 5, 7, 8, 9)), 'PELMORA_20260105_070809.png');
  const cases = [
    [{ clipboard: true, file: '/p/a.png' }, true, 'Saved to clipboard + file', true],
    [{ clipboard: false, file: '/p/a.png' }, true, 'Saved to file', true],
    [{ clipboard: true, file: null }, true, 'Saved to clipboard (file failed)', true],
    [{ clipboard: true, file: null }, false, 'Saved to clipboard', true],
    [{ clipboard: false, file: null }, true, 'Screenshot failed', false],
    ['capture_screenshot is not built yet', false, 'Screenshot failed', false],
  ];
  for (const [reply, save, text, ok] of cases) {
    await t.test(text + ' from ' + JSON.stringify(reply), () => {
      const outcome = party.screenshotOutcome(reply, save);
      assert.equal(outcome.text, text);
      assert.equal(outcome.ok, ok);
    });
  }
});

test("the gear menu's stored looks", async (t) => {
  const cases = [
    // name, stored, root font size, looks
    ['nothing stored', {}, 14, { opacity: 0.8, fontSize: 14, iconSize: 36, hoverIconSize: 20 }],
    ['no root size', {}, NaN, { opacity: 0.8, fontSize: 16, iconSize: 36, hoverIconSize: 20 }],
    ['not a number', { 'dpsMeter.detailsBackgroundOpacity': 'dark', 'dpsMeter.detailsFontSize': 'x', 'dpsMeter.detailsIconSize': '' }, 16, { opacity: 0.8, fontSize: 16, iconSize: 36, hoverIconSize: 20 }],
    ['clamped high', { 'dpsMeter.detailsBackgroundOpacity': '1.5', 'dpsMeter.detailsFontSize': '30', 'dpsMeter.detailsIconSize': '80' }, 16, { opacity: 1, fontSize: 20, iconSize: 56, hoverIconSize: 28 }],
    ['clamped low', { 'dpsMeter.detailsBackgroundOpacity': '-1', 'dpsMeter.detailsFontSize': '4', 'dpsMeter.detailsIconSize': '2' }, 16, { opacity: 0, fontSize: 11, iconSize: 20, hoverIconSize: 16 }],
    ['as stored', { 'dpsMeter.detailsBackgroundOpacity': '0.35', 'dpsMeter.detailsFontSize': '13', 'dpsMeter.detailsIconSize': '44' }, 16, { opacity: 0.35, fontSize: 13, iconSize: 44, hoverIconSize: 25 }],
  ];
  for (const [name, stored, root, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(party.storedLooks((key) => (key in stored ? stored[key] : null), root)), want));
  }
  assert.deepEqual(plain(party.storedLooks(() => { throw new Error('no store'); }, 12)), { opacity: 0.8, fontSize: 12, iconSize: 36, hoverIconSize: 20 });
});

test("a replay's bar steps to its new length over 100 ms", () => {
  assert.deepEqual([0, 50, 100, 150].map((ms) => party.stepLength(0.2, 0.6, ms)).map((v) => Math.round(v * 100) / 100), [0.2, 0.4, 0.6, 0.6]);
});

test("the panel's background at the chosen opacity", async (t) => {
  const cases = [
    ['rgb(10, 14, 22)', 0.8, 'rgba(10, 14, 22, 0.8)'],
    [' #1a2b3c', 0.35, 'rgba(26, 43, 60, 0.35)'],
    ['rgba(200,150,255,.26)', 1, 'rgba(200, 150, 255, 1)'],
    ['', 0.5, 'rgba(10, 14, 22, 0.5)'],
    ['var(--x)', 2, 'rgba(10, 14, 22, 1)'],
  ];
  for (const [colour, opacity, want] of cases) {
    await t.test(colour + ' at ' + opacity, () => assert.equal(party.panelBackground(colour, opacity), want));
  }
});
