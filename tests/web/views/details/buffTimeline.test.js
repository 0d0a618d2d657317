'use strict';
// The buff rows without the page: segments and their union, applications, names, options, the
// rows of the player and the target, uptime, bars, tooltips, and which data the sections get.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('../../support/page_context');

const { buffTimeline } = runPageScript(['src/js/views/details/buffRules.js', 'src/js/views/details/buffTimeline.js'], { shell: null });

const seg = (start, end, stacks, how) => ({ start, end, stacks, how });

test('segments: four numbers a part, end not before start', async (t) => {
  const cases = [
    ['two segments', '0,5000,1,0;5000,9000,3,1', [seg(0, 5000, 1, 0), seg(5000, 9000, 3, 1)]],
    ['before the pull', '-2000,3000,1,1', [seg(-2000, 3000, 1, 1)]],
    ['end before start skipped', '5000,4000,1,1;0,10,1,1', [seg(0, 10, 1, 1)]],
    ['three or five fields skipped', '0,1,1;0,1,1,1,1;2,3,1,1', [seg(2, 3, 1, 1)]],
    ['words and blanks skipped', 'a,b,c,d;0,,1,1;1,2,x,1; 4 , 6 ,2, 1', [seg(4, 6, 2, 1)]],
    ['empty parts', ';;', []],
    ['not text', 42, []],
    ['a zero-length segment stays', '7,7,1,1', [seg(7, 7, 1, 1)]],
  ];
  for (const [name, text, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(buffTimeline.parseSegments(text)), want));
  }
});

test('union: pieces at every start and end, most stacks, end codes, joins after a stack change', async (t) => {
  const cases = [
    ['a stack change stays two pieces of different stacks', [seg(0, 5000, 1, 0), seg(5000, 9000, 3, 1)], [seg(0, 5000, 1, 0), seg(5000, 9000, 3, 1)]],
    ['overlap counts once, the later end code', [seg(0, 6000, 1, 1), seg(4000, 9000, 1, 2)], [seg(0, 9000, 1, 2)]],
    ['an inner segment: the outer runs on', [seg(0, 10000, 1, 5), seg(2000, 3000, 2, 1)], [seg(0, 2000, 1, 0), seg(2000, 3000, 2, 0), seg(3000, 10000, 1, 5)]],
    ['two ending together: the last of them', [seg(0, 4000, 1, 1), seg(1000, 4000, 1, 9)], [seg(0, 4000, 1, 9)]],
    ['a gap stays a gap', [seg(0, 1000, 1, 1), seg(2000, 3000, 1, 1)], [seg(0, 1000, 1, 1), seg(2000, 3000, 1, 1)]],
    ['touching with a real end do not join', [seg(0, 1000, 1, 1), seg(1000, 2000, 1, 1)], [seg(0, 1000, 1, 1), seg(1000, 2000, 1, 1)]],
    ['touching after a stack change with the same stacks join', [seg(0, 1000, 2, 0), seg(1000, 2000, 2, 4)], [seg(0, 2000, 2, 4)]],
    ['before the pull kept', [seg(-2000, 3000, 1, 1)], [seg(-2000, 3000, 1, 1)]],
    ['nothing', [], []],
  ];
  for (const [name, segments, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(buffTimeline.unionSegments(segments)), want));
  }
});

test('applications: stack changes joined with the next start at the same moment', () => {
  const found = buffTimeline.applications(buffTimeline.parseSegments('0,5000,1,0;5000,9000,3,1;12000,13000,1,0;14000,15000,2,10'));
  assert.deepEqual(plain(found), [
    { start: 0, end: 9000, stacks: 3, how: 1, first: 0, last: 1 },
    { start: 12000, end: 13000, stacks: 1, how: 0, first: 2, last: 2 },
    { start: 14000, end: 15000, stacks: 2, how: 10, first: 3, last: 3 },
  ]);
});

test('end codes: keys by code, anything else "removed"', () => {
  const keys = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11].map(buffTimeline.endKey);
  assert.deepEqual(plain(keys), ['stacks', 'expired', 'takenOff', 'removed', 'recast', 'gone', 'mapLoad', 'notListed', 'pushedOut', 'unseen', 'stillOn', 'replaced']);
  for (const other of [12, -1, 1.5, NaN, '1']) assert.equal(buffTimeline.endKey(other), 'removed', String(other));
});

const SKILLS = { 1100100: 'Cleave', 1100150: 'Rend', 1100210: 'Guard', 12100000: 'Ward', 12100005: 'Ward Pulse', 7000000: 'Seal' };
const skillName = (code) => SKILLS[code] || '';

test('family names: nearest in the hundred, below first; then every tenth of the thousand', async (t) => {
  const cases = [
    ['below wins at equal distance', 1100125, 'Cleave'],
    ['above when nearer', 1100140, 'Rend'],
    ['never across the hundred', 1100199, 'Rend'],
    ['every tenth of the thousand from its start', 1100377, 'Cleave'],
    ['a tenth code above the hundred', 1100255, 'Guard'],
    ['nothing in the thousand', 1101555, ''],
    ['zero has none', 0, ''],
  ];
  for (const [name, code, want] of cases) {
    await t.test(name, () => assert.equal(buffTimeline.familyName(code, skillName), want));
  }
});

test('buff names: the first rule that gives one', async (t) => {
  const names = { 500: 'Courage', 600: { name: 'Iron Skin' }, 700: '  ' };
  const cases = [
    ['a language without buff names takes the skill name', { id: 500, skill: 12100000 }, false, 'Ward'],
    ['a language with its own takes the buff name', { id: 500, skill: 12100000 }, true, 'Courage'],
    ['the buff name when the skill has no name', { id: 500, skill: 99 }, false, 'Courage'],
    ['an entry with a name member', { id: 600, skill: 0 }, true, 'Iron Skin'],
    ['a blank name: the skill family, the nearer above', { id: 700, skill: 12100003 }, true, 'Ward Pulse'],
    ['a nine-digit id names its skill code', { id: 121000050, skill: 0 }, true, 'Ward Pulse'],
    ['a nine-digit id, its family', { id: 121000010, skill: 0 }, true, 'Ward'],
    ['nothing: "#" and the id', { id: 42, skill: 0 }, true, '#42'],
  ];
  for (const [name, track, native, want] of cases) {
    await t.test(name, () => assert.equal(buffTimeline.buffName(track, { names, native, skillName }), want));
  }
});

test('options: stored choices, anything else keeps its default', async (t) => {
  const cases = [
    ['nothing stored', null, { caster: 'all', hidePassives: true, sort: 'uptime' }],
    ['all three', '{"caster":"self","hidePassives":false,"sort":"first"}', { caster: 'self', hidePassives: false, sort: 'first' }],
    ['unknown values', '{"caster":"boss","hidePassives":"no","sort":3}', { caster: 'all', hidePassives: true, sort: 'uptime' }],
    ['not JSON', '{caster', { caster: 'all', hidePassives: true, sort: 'uptime' }],
    ['an array', '["party"]', { caster: 'all', hidePassives: true, sort: 'uptime' }],
  ];
  for (const [name, text, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(buffTimeline.readOptions(text)), want));
  }
});

// Player 10 against target 900; 11 is in the party; 77 is outside it.
function track(fields) {
  return Object.assign({ on: 10, summon: false, id: 1, by: 10, skill: 0, passive: false, segs: '0,1000,1,1', up: 1000 }, fields);
}

function rowsOf(tracks, options, extra) {
  const names = { 1: 'Haste', 2: 'Haste', 3: 'Focus', 4: 'Armour', 5: 'Poison', 6: 'Calm', 7: 'Calm', 8: 'Dodge' };
  return buffTimeline.buildRows(
    Object.assign(
      {
        tracks,
        hidden: new Set([8]),
        options: Object.assign({ caster: 'all', hidePassives: true, sort: 'uptime' }, options),
        playerId: 10,
        targetId: 900,
        actorIds: [10, 11],
        nameOf: (entry) => names[entry.id] || '#' + entry.id,
        lengthMs: 10000,
      },
      extra
    )
  );
}

const shown = (rows) => rows.map((row) => [row.name, row.up]);

test('rows: order, caster filter, passives, target rows, hidden ids', async (t) => {
  const tracks = [
    track({ id: 3, segs: '2000,6000,1,1', up: 4000 }),
    track({ id: 4, by: 11, segs: '0,6000,1,1', up: 6000 }),
    track({ id: 5, on: 900, by: 10, segs: '1000,2000,1,1', up: 1000 }),
    track({ id: 6, passive: true, segs: '0,10000,1,10', up: 10000 }),
    track({ id: 9, by: 77, segs: '500,3000,1,1', up: 2500 }),
    track({ id: 8, segs: '0,10000,1,10', up: 10000 }),
    track({ id: 10, on: 900, by: 900, passive: true, segs: '0,10000,1,10', up: 10000 }),
    'not a track',
  ];
  const cases = [
    ['by uptime', {}, [['Armour', 6000], ['Focus', 4000], ['#9', 2500]], [], [['Poison', 1000]]],
    ['by first start', { sort: 'first' }, [['Armour', 6000], ['#9', 2500], ['Focus', 4000]], [], [['Poison', 1000]]],
    ['cast by the party', { caster: 'party' }, [['Armour', 6000], ['Focus', 4000]], [], [['Poison', 1000]]],
    ['cast by the player', { caster: 'self' }, [['Focus', 4000]], [], [['Poison', 1000]]],
    ['passives shown', { hidePassives: false }, [['Armour', 6000], ['Focus', 4000], ['#9', 2500]], ['Calm'], [['Poison', 1000]]],
  ];
  for (const [name, options, player, passives, target] of cases) {
    await t.test(name, () => {
      const rows = rowsOf(tracks, options);
      assert.deepEqual(plain(shown(rows.player)), player);
      assert.deepEqual(plain(rows.passives), passives);
      assert.deepEqual(plain(shown(rows.target)), target);
    });
  }
  await t.test('without the icon table every id shows', () => {
    const rows = rowsOf(tracks, {}, { hidden: null });
    assert.ok(rows.player.some((row) => row.id === 8));
  });
  await t.test('without a player only the target has rows', () => {
    const rows = rowsOf(tracks, {}, { playerId: null });
    assert.deepEqual(plain(shown(rows.player)), []);
    assert.deepEqual(plain(shown(rows.target)), [['Poison', 1000]]);
  });
});

test('rows: same name, caster and bearer merge; overlapping time counts once', () => {
  const rows = rowsOf([
    track({ id: 1, segs: '0,4000,1,1', up: 4000 }),
    track({ id: 2, segs: '3000,9000,2,1', up: 6000 }),
    track({ id: 1, by: 11, segs: '0,1000,1,1', up: 1000 }),
    track({ id: 7, passive: true, segs: '0,500,1,1', up: 500 }),
    track({ id: 11, passive: true, segs: '0,900,1,1', up: 900 }),
    track({ id: 6, passive: true, segs: '0,500,1,1', up: 500 }),
    track({ id: 6, by: 11, passive: true, segs: '0,500,1,1', up: 500 }),
    track({ id: 3, summon: true, segs: '-500,20000,1,10', up: 10000 }),
    track({ id: 3, segs: '0,2000,1,1', up: 2000 }),
  ], { hidePassives: false });
  assert.deepEqual(plain(rows.player.map((row) => [row.name, row.id, row.by, row.summon, row.up, row.segments.length, row.mostStacks])), [
    ['Focus', 3, 10, true, 10000, 1, 1],
    ['Haste', 2, 10, false, 9000, 2, 2],
    ['Focus', 3, 10, false, 2000, 1, 1],
    ['Haste', 1, 11, false, 1000, 1, 1],
  ]);
  // The passives line lists every id once, in the order of the ids (6 and 7 are both named Calm).
  assert.deepEqual(plain(rows.passives), ['Calm', 'Calm', '#11']);
});

test('uptime text', async (t) => {
  const cases = [
    ['no length', 500, 0, '-'],
    ['0.4 % is under 1 %', 400, 100000, '<1%'],
    ['nothing on', 0, 100000, '0%'],
    ['a whole percent', 45600, 100000, '46%'],
    ['capped at 100', 200000, 100000, '100%'],
    ['not a number', 'x', 100000, '0%'],
  ];
  for (const [name, up, length, want] of cases) {
    await t.test(name, () => assert.equal(buffTimeline.uptimeText(up, length), want));
  }
});

test('bars: cut to the fight, in percent, solid by stacks, stack labels on wide bars', async (t) => {
  const bars = (text, length) => plain(buffTimeline.barsOf(buffTimeline.parseSegments(text), length));
  await t.test('a stack change: the second bar is more solid than the first', () => {
    assert.deepEqual(bars('0,5000,1,0;5000,9000,3,1', 10000), [
      { segment: 0, left: 0, width: 50, opacity: 0.633, label: '' },
      { segment: 1, left: 50, width: 40, opacity: 1, label: '3' },
    ]);
  });
  await t.test('before the pull draws from 0', () => {
    assert.deepEqual(bars('-2000,3000,1,1', 10000), [{ segment: 0, left: 0, width: 30, opacity: 0.85, label: '' }]);
  });
  await t.test('outside the fight draws nothing; past the end is cut', () => {
    assert.deepEqual(bars('-3000,-1000,1,1;12000,15000,1,1;9000,20000,1,10', 10000), [{ segment: 2, left: 90, width: 10, opacity: 0.85, label: '' }]);
  });
  await t.test('three decimals; no label under 2.5 %', () => {
    assert.deepEqual(bars('1,241,2,1;300,1000,1,1', 10000), [
      { segment: 0, left: 0.01, width: 2.4, opacity: 1, label: '' },
      { segment: 1, left: 3, width: 7, opacity: 0.725, label: '' },
    ]);
  });
  await t.test('no length: no bars', () => assert.deepEqual(bars('0,1000,1,1', 0), []));
});

test('times: minutes, two-digit seconds, tenths cut, "-" before a negative time', async (t) => {
  const cases = [
    [0, true, '0:00.0'],
    [65390, true, '1:05.3'],
    [65390, false, '1:05'],
    [-2000, true, '-0:02.0'],
    [-2050, false, '-0:02'],
    [3600000, true, '60:00.0'],
  ];
  for (const [ms, tenths, want] of cases) {
    await t.test(String(ms) + (tenths ? ' with tenths' : ''), () => assert.equal(buffTimeline.buffTime(ms, tenths), want));
  }
});

test('bar tooltips: the application, before the fight, stacks, the ending', async (t) => {
  const rowOf = (text) => ({ name: 'Haste', segments: buffTimeline.parseSegments(text) });
  const caster = { name: 'Lumen', className: 'Gladiator' };
  const cases = [
    ['the stacked application from 0 to 9 s ended Expired', '0,5000,1,0;5000,9000,3,1', 0, caster, ['Haste', 'Cast by Lumen (Gladiator)', '0:00.0 – 0:09.0 (9.0 s)', 'Stacks: 3', 'Ended: Expired']],
    ['on before the fight began', '-2000,3000,1,1', 0, caster, ['Haste', 'Cast by Lumen (Gladiator)', '-0:02.0 – 0:03.0 (5.0 s)', 'On before the fight began', 'Ended: Expired']],
    ['no class, a code outside the table', '1000,2500,1,40', 0, { name: 'Unknown', className: '' }, ['Haste', 'Cast by Unknown', '0:01.0 – 0:02.5 (1.5 s)', 'Ended: Removed (reason unknown)']],
    ['still on at the end', '0,1000,1,1;4000,9000,1,10', 1, caster, ['Haste', 'Cast by Lumen (Gladiator)', '0:04.0 – 0:09.0 (5.0 s)', 'Ended: Still on at the end of the fight']],
  ];
  for (const [name, text, segment, who, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(buffTimeline.barTooltip(rowOf(text), segment, who)), want));
  }
});

test('casters and bar colours', async (t) => {
  const actors = { 10: { name: 'Lumen', class: 'Gladiator', colour: '#4FD1C5' }, 11: { name: 'Kai', class: '', colour: '' } };
  const fight = { targetId: 900, targetName: 'Orc', describe: (id) => actors[id] || null };
  const cases = [
    ['unknown caster', 0, 10, { name: 'Unknown', hostile: false }, 'neutral'],
    ['the target is hostile', 900, 10, { name: 'Orc', hostile: true }, 'hostile'],
    ['a class colour, one\'s own too', 10, 10, { name: 'Lumen', hostile: false }, 'class'],
    ['the player without a class colour', 11, 11, { name: 'Kai', hostile: false }, 'self'],
    ['another without one', 11, 10, { name: 'Kai', hostile: false }, 'neutral'],
    ['outside the fight', 77, 10, { name: '#77', hostile: false }, 'neutral'],
  ];
  for (const [name, by, playerId, want, kind] of cases) {
    await t.test(name, () => {
      const caster = buffTimeline.casterOf(by, fight);
      assert.equal(caster.name, want.name);
      assert.equal(caster.hostile, want.hostile);
      assert.equal(buffTimeline.barColour(caster, by, playerId).kind, kind);
    });
  }
});

test('tooltips sit 12 px from the pointer and stay 4 px inside the window', async (t) => {
  const cases = [
    ['room right and below', [100, 100, 200, 50, 800, 600], { left: 112, top: 112 }],
    ['flipped left near the right edge', [700, 100, 200, 50, 800, 600], { left: 488, top: 112 }],
    ['flipped up near the bottom', [100, 580, 200, 50, 800, 600], { left: 112, top: 518 }],
    ['never past the left or top edge', [10, 10, 900, 700, 800, 600], { left: 4, top: 4 }],
  ];
  for (const [name, args, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(buffTimeline.tooltipPlace(...args)), want));
  }
});

test('which target and player the sections show', async (t) => {
  const actors = (list) => new Map(list.map(([id, nickname]) => [id, { actorId: id, nickname }]));
  const targets = [{ targetId: 900, actorDamage: { 10: 50, 11: 90, 12: 90 } }, { targetId: 901, actorDamage: { 10: 5 } }];
  const live = { detailsTargets: targets, detailsContext: { currentTargetId: 901, targets }, selectedTargetId: null, selectedAttackerIds: null, localPlayerId: null, historyRecord: null };
  const cases = [
    ['the saved fight\'s target', Object.assign({}, live, { historyRecord: { targetId: 5 }, selectedTargetId: 900 }), 5],
    ['the selected target', Object.assign({}, live, { selectedTargetId: 900 }), 900],
    ['the current target', live, 901],
    ['the first target', Object.assign({}, live, { detailsContext: { currentTargetId: 0 } }), 900],
    ['no target', { detailsTargets: [], detailsContext: null }, null],
  ];
  for (const [name, state, want] of cases) {
    await t.test('target: ' + name, () => assert.equal(buffTimeline.chooseTarget(state), want));
  }
  const players = [
    ['the one selected player', { selectedAttackerIds: [12], localPlayerId: 10, detailsActors: actors([[10, 'Lumen'], [11, 'Kai']]) }, 12],
    ['the local player live', { selectedAttackerIds: [11, 12], localPlayerId: 10, detailsActors: actors([[10, 'Lumen'], [11, 'Kai']]) }, 10],
    ['the local player outside the fight', { localPlayerId: 99, detailsActors: actors([[10, 'Lu***'], [11, 'Kai']]) }, 11],
    ['a saved fight: the only unmasked name', { historyRecord: {}, localPlayerId: 10, detailsActors: actors([[10, 'Lu***'], [11, '#11'], [12, 'Mira'], [13, '']]) }, 12],
    ['the most damage, the first among equals', { detailsActors: actors([[10, 'Lumen'], [11, 'Kai'], [12, 'Mira']]) }, 11],
    ['no damage: the first actor', { detailsActors: actors([[13, 'A'], [14, 'B']]) }, 13],
    ['no actors', { detailsActors: new Map() }, null],
  ];
  for (const [name, state, want] of players) {
    await t.test('player: ' + name, () => assert.equal(buffTimeline.choosePlayer(Object.assign({ detailsTargets: targets }, state), 900), want));
  }
});

test('the icon table: icons and hidden ids; anything else is no table', async (t) => {
  await t.test('a table', () => {
    const table = buffTimeline.readIconTable('{"source":"x","abnormals":{"3015":{"icon":"Dodge_Buff"},"12":{},"x":{"icon":"Y"}},"hidden":[3015,"7",null]}');
    assert.deepEqual(plain([...table.icons]), [[3015, 'Dodge_Buff']]);
    assert.deepEqual(plain([...table.hidden]), [3015, 7, 0]);
  });
  for (const [name, text] of [['the page itself', '<!doctype html><html></html>'], ['no abnormals', '{"hidden":[1]}'], ['nothing', null]]) {
    await t.test(name, () => assert.equal(buffTimeline.readIconTable(text), null));
  }
});

test('the same data draws once: lists by identity, values by value', async (t) => {
  const tracks = [];
  const base = { tracks, durationMs: 1000, targetId: 900, targetName: 'Orc', playerId: 10, actorIds: [10, 11], older: false, loading: false };
  const cases = [
    ['the same values and list', Object.assign({}, base, { actorIds: [10, 11] }), true],
    ['a new list of the same tracks', Object.assign({}, base, { tracks: [] }), false],
    ['another length', Object.assign({}, base, { durationMs: 2000 }), false],
    ['other actors', Object.assign({}, base, { actorIds: [10] }), false],
    ['a key more', Object.assign({}, base, { extra: 1 }), false],
    ['nothing before', null, false],
  ];
  for (const [name, next, want] of cases) {
    await t.test(name, () => assert.equal(buffTimeline.sameData(next === null ? null : base, next === null ? base : next), want));
  }
});
