'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('./support/page_context');

const page = runPageScript(['src/js/damageNumbersOptions.js', 'src/js/damageNumbersRules.js', 'src/js/damageNumbersCore.js'], { shell: null, library: false });
const core = page.damageNumbersCore;

/** Options as the page makes them safe, from the defaults and the changes given. */
function options(overrides = {}) {
  return page.damageNumbersOptions.normalize(JSON.stringify(overrides));
}

const family = page.damageNumbersOptions.family;

function hit(fields = {}) {
  return Object.assign({ at: 1000, skill: 12090243, damage: 1000, hits: 1, crit: false, back: false, front: false, perfect: false, double: false, dot: false, target: 7, heal: false, incoming: false, item: false }, fields);
}

test('a batch becomes entries: bad records dropped without a fault, one key adds up', async (t) => {
  const cases = [
    // name, options, hits, want [[family, damage, hits, crits], ...]
    ['one hit', {}, [hit()], [[12090000, 1000, 1, 0]]],
    ['missing damage', {}, [hit({ damage: undefined })], []],
    ['missing skill', {}, [{ at: 1, damage: 5, hits: 1 }], []],
    ['damage as text', {}, [hit({ damage: '1000' })], []],
    ['hits as text', {}, [hit({ hits: '2' })], []],
    ['damage not a number', {}, [hit({ damage: Number.NaN })], []],
    ['zero damage', {}, [hit({ damage: 0 })], []],
    ['negative damage', {}, [hit({ damage: -5 })], []],
    ['not records', {}, [null, 7, 'x', [1], hit({ damage: 3 })], [[12090000, 3, 1, 0]]],
    ['merge adds one key into the first', {}, [hit({ damage: 100 }), hit({ skill: 13010000, damage: 7 }), hit({ damage: 50, crit: true, hits: 2 })], [[12090000, 150, 3, 1], [13010000, 7, 1, 0]]],
    ['merge off keeps each', { merge: false }, [hit({ damage: 100 }), hit({ damage: 50 })], [[12090000, 100, 1, 0], [12090000, 50, 1, 0]]],
    ['a tick is another key', { dot: true }, [hit({ damage: 100 }), hit({ damage: 50, dot: true })], [[12090000, 100, 1, 0], [12090000, 50, 1, 0]]],
    ['hidden family', { hidden: [12090000] }, [hit(), hit({ skill: 11010001, damage: 4 })], [[11010000, 4, 1, 0]]],
    ['hits below 1 count as 1', {}, [hit({ hits: 0 })], [[12090000, 1000, 1, 0]]],
  ];
  for (const [name, overrides, hits, want] of cases) {
    await t.test(name, () => {
      const got = core.entriesOf(hits, options(overrides), family).map((entry) => [entry.family, entry.damage, entry.hits, entry.crits]);
      assert.deepEqual(plain(got), want);
    });
  }
  await t.test('not a list', () => {
    for (const bad of [null, undefined, {}, 'x', 3]) assert.deepEqual(plain(core.entriesOf(bad, options(), family)), []);
  });
  await t.test('flags join when added up, and a potion goes to the on-you side only when it is drawn', () => {
    const [joined] = core.entriesOf([hit({ back: true }), hit({ perfect: true, crit: true })], options(), family);
    assert.deepEqual([joined.back, joined.perfect, joined.crit, joined.front], [true, true, true, false]);
    const potion = hit({ item: true, heal: true, skill: 1500123 });
    assert.equal(core.entriesOf([potion], options({ potions: true }), family)[0].incoming, false);
    assert.equal(core.entriesOf([potion], options({ potions: true, incoming: true }), family)[0].incoming, true);
  });
});

test('which hits show', async (t) => {
  const cases = [
    // name, hit fields, options, shown
    ['own direct hit', {}, {}, true],
    ['own tick, dot off', { dot: true }, {}, false],
    ['own tick, dot on', { dot: true }, { dot: true }, true],
    ['own heal, heals off', { heal: true }, {}, false],
    ['own heal, heals on', { heal: true }, { heals: true }, true],
    ['own heal over time, hots off', { heal: true, dot: true }, { heals: true, hots: false }, false],
    ['own heal over time, hots on', { heal: true, dot: true }, { heals: true }, true],
    ['potion, potions off', { item: true, heal: true }, {}, false],
    ['potion, potions on', { item: true, heal: true }, { potions: true }, true],
    ['hit on you, one side', { incoming: true }, {}, false],
    ['hit on you, two sides', { incoming: true }, { incoming: true }, true],
    ['hit on you, single style', { incoming: true }, { incoming: true, style: 'single' }, false],
    ['hit on you, incomingHits off', { incoming: true }, { incoming: true, incomingHits: false }, false],
    ['tick on you, incomingDots off', { incoming: true, dot: true }, { incoming: true, incomingDots: false }, false],
    ['heal on you, incomingHeals off', { incoming: true, heal: true }, { incoming: true, incomingHeals: false }, false],
    ['heal over time on you', { incoming: true, heal: true, dot: true }, { incoming: true, incomingHeals: false }, true],
  ];
  for (const [name, fields, overrides, want] of cases) {
    await t.test(name, () => assert.equal(core.shown(hit(fields), options(overrides)), want));
  }
});

test('holding gathers a skill\'s hits and ticks', async (t) => {
  const o = options({ mergeWindow: '500', dot: true, dotEvery: '3' });
  const [first] = core.entriesOf([hit({ at: 0, damage: 100, hits: 2 })], o, family);
  await t.test('hits over 400 ms show as one number 500 ms after the first', () => {
    const hold = new core.Hold();
    assert.equal(hold.add(first, o, 0), null);
    for (const at of [150, 400]) assert.equal(hold.add(core.entriesOf([hit({ damage: 10 })], o, family)[0], o, at), null);
    assert.equal(hold.nextDue(), 500);
    assert.deepEqual(plain(hold.due(499)), []);
    const shown = hold.due(500);
    assert.equal(shown.length, 1);
    assert.deepEqual([shown[0].damage, shown[0].hits], [120, 4]);
    assert.equal(hold.nextDue(), null);
    assert.equal(first.damage, 100, 'the batch\'s entry is held as a copy');
  });
  await t.test('ticks add up and show every 3 s, per skill, in the order first held', () => {
    const hold = new core.Hold();
    const tick = (skill, at) => core.entriesOf([hit({ skill, damage: 5, dot: true })], o, family)[0];
    hold.add(tick(13010000), o, 0);
    hold.add(tick(12010000), o, 1000);
    hold.add(tick(13010000), o, 2000);
    assert.deepEqual(plain(hold.due(3000).map((e) => [e.family, e.damage])), [[13010000, 10]]);
    assert.deepEqual(plain(hold.due(4000).map((e) => [e.family, e.damage])), [[12010000, 5]]);
  });
  await t.test('with no wait an entry shows at once', () => {
    const none = options();
    const entry = core.entriesOf([hit()], none, family)[0];
    assert.equal(new core.Hold().add(entry, none, 0), entry);
  });
});

test('tiers: big crits against the median, then against the top share', async (t) => {
  const o = options();
  const crit = (damage) => ({ damage, crit: true, dot: false, heal: false });
  const filled = (values) => {
    const tiers = new core.Tiers();
    for (const damage of values) tiers.add({ damage, heal: false, dot: false });
    return tiers;
  };
  const cases = [
    // name, ranked values, crit damage, tier
    ['nothing ranked: a crit', [], 5000, 'crit'],
    ['few: twice the median is big', [100, 200, 300], 400, 'big'],
    ['few: under twice the median', [100, 200, 300], 399, 'crit'],
    ['few, even count: mean of the middle two', [100, 200, 300, 400], 500, 'big'],
    ['twelve: the top tenth (the 2nd largest) is big', [10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120], 110, 'big'],
    ['twelve: under the top tenth', [10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120], 109, 'crit'],
  ];
  for (const [name, values, damage, want] of cases) {
    await t.test(name, () => assert.equal(filled(values).tierOf(crit(damage), o), want));
  }
  await t.test('heals, ticks and plain hits are not judged as crits', () => {
    const tiers = filled([100]);
    assert.equal(tiers.tierOf({ damage: 9999, heal: true, crit: true }, o), 'heal');
    assert.equal(tiers.tierOf({ damage: 9999, dot: true, crit: true }, o), 'normal');
    assert.equal(tiers.tierOf({ damage: 9999 }, o), 'normal');
  });
  await t.test('only the last 60 direct hits rank; heals and ticks never do', () => {
    const tiers = filled(Array(60).fill(1000).concat([1, 1, 1, 1, 1, 1, 1, 1, 1, 1]));
    tiers.add({ damage: 1e9, heal: true });
    tiers.add({ damage: 1e9, dot: true });
    assert.equal(tiers.values.length, 60);
    assert.equal(core.median(tiers.values), 1000);
  });
  await t.test('font sizes', () => {
    const tiers = filled([1000]);
    assert.equal(tiers.fontSize({ damage: 1 }, 'big', o), 59.8);
    assert.equal(tiers.fontSize({ damage: 1, dot: true }, 'heal', o), 19.5);
    assert.equal(tiers.fontSize({ damage: 1000 }, 'normal', o), 26);
    assert.equal(tiers.fontSize({ damage: 1e9 }, 'normal', o), 26 * 1.3);
    assert.equal(tiers.fontSize({ damage: 1 }, 'crit', o), 26 * 0.8 * 1.5);
    assert.equal(new core.Tiers().fontSize({ damage: 5 }, 'normal', o), 26);
  });
  await t.test('a hit below minDamage is not shown but still ranks', () => {
    const high = options({ minDamage: '5000' });
    const tiers = new core.Tiers();
    for (const damage of [100, 200, 300]) {
      const entry = core.entriesOf([hit({ damage })], high, family)[0];
      assert.equal(core.passes(entry, high), false);
      tiers.add(entry);
    }
    assert.equal(core.median(tiers.values), 200);
  });
});

test('pacing: one start per duration / count, three waiting, the weakest giving way', async (t) => {
  const o = options();
  const item = (key, damage, tier = 'normal') => ({ entry: { key, damage, hits: 1, crits: 0 }, tier });
  await t.test('count 7 at 1.6 s starts every 228.57 ms', () => {
    assert.equal(core.Release.gap(o).toFixed(2), '228.57');
    const release = new core.Release();
    assert.ok(release.offer(item('a', 1), 0, o, true));
    assert.equal(release.offer(item('b', 1), 1, o, true), null);
    assert.equal(release.next(228, o, true), null);
    assert.equal(release.next(229, o, true).entry.key, 'b');
  });
  await t.test('a waiting one of the same key takes the new one in and rises', () => {
    const release = new core.Release();
    release.offer(item('a', 1), 0, o, true);
    release.offer(item('b', 10), 1, o, true);
    release.offer(item('b', 5, 'crit'), 2, o, true);
    assert.equal(release.waiting, 1);
    assert.deepEqual([release.queue[0].entry.damage, release.queue[0].tier], [15, 'crit']);
  });
  const full = () => {
    const release = new core.Release();
    release.offer(item('x', 1), 0, o, true);
    release.offer(item('a', 50), 1, o, true);
    release.offer(item('b', 20), 1, o, true);
    release.offer(item('c', 20), 1, o, true);
    return release;
  };
  const cases = [
    // name, fourth, keys waiting after
    ['stronger replaces the first weakest', item('d', 30), ['a', 'd', 'c']],
    ['a crit outranks more damage', item('d', 1, 'crit'), ['a', 'd', 'c']],
    ['weaker is dropped', item('d', 10), ['a', 'b', 'c']],
    ['equal is dropped', item('d', 20), ['a', 'b', 'c']],
  ];
  for (const [name, fourth, want] of cases) {
    await t.test(name, () => {
      const release = full();
      release.offer(fourth, 2, o, true);
      assert.deepEqual(plain(release.queue.map((waiting) => waiting.entry.key)), want);
    });
  }
  await t.test('no start while the side has no room', () => {
    const release = new core.Release();
    assert.equal(release.offer(item('a', 1), 0, o, false), null);
    assert.equal(release.next(1000, o, false), null);
    assert.equal(release.next(1000, o, true).entry.key, 'a');
  });
});

test('paths', async (t) => {
  const cases = [
    // name, options, entry, t, want {x, y}
    ['arc down, start', {}, {}, 0, { x: 0, y: 0 }],
    ['arc down, middle bulges right by the curve', {}, {}, 0.5, { x: 50, y: 140 }],
    ['arc down, end', {}, {}, 1, { x: 0, y: 280 }],
    ['arc bulging left', { side: 'left' }, {}, 0.5, { x: -50, y: 140 }],
    ['column', { style: 'column' }, {}, 0.5, { x: 0, y: 140 }],
    ['rise', { style: 'column', motion: 'rise' }, {}, 0.25, { x: 0, y: 210 }],
    ['middle: damage goes down', { style: 'column', motion: 'middle' }, {}, 1, { x: 0, y: 280 }],
    ['middle: heals go up', { style: 'column', motion: 'middle' }, { heal: true }, 1, { x: 0, y: 0 }],
    ['middle: from halfway', { style: 'column', motion: 'middle' }, { heal: true }, 0, { x: 0, y: 140 }],
  ];
  for (const [name, overrides, entry, at, want] of cases) {
    await t.test(name, () => {
      const got = core.pathAt(at, options(overrides), entry);
      assert.ok(Math.abs(got.x - want.x) < 1e-4 && Math.abs(got.y - want.y) < 1e-9, JSON.stringify(got));
    });
  }
  await t.test('the on-you side bulges the other way', () => {
    assert.ok(core.pathAt(0.5, core.mirrored(options()), {}).x < 0);
  });
  await t.test('keyframes: 25, visible to 0.7, then fading', () => {
    const frames = core.positionsOf(options(), {}, core.cubicBezier(0.3, 0.55, 0.4, 1));
    assert.equal(frames.length, 25);
    assert.deepEqual([frames[0].offset, frames[24].offset, frames[24].opacity], [0, 1, 0]);
    assert.ok(frames.filter((frame) => frame.offset <= 0.7).every((frame) => frame.opacity === 1));
    assert.ok(frames[6].y > 280 * 0.25, 'eased ahead');
    assert.equal(frames[24].y, 280);
  });
  await t.test('the easing curve and the animation steps', () => {
    const ease = core.cubicBezier(0.3, 0.55, 0.4, 1);
    assert.deepEqual([ease(0), ease(1)], [0, 1]);
    const linear = core.cubicBezier(0.25, 0.25, 0.75, 0.75);
    for (const x of [0.1, 0.5, 0.9]) assert.ok(Math.abs(linear(x) - x) < 1e-4);
    assert.deepEqual([core.stepsFor(1600, '30'), core.stepsFor(1600, '15'), core.stepsFor(10, '60')], [48, 24, 2]);
  });
});

test('fitting the window', async (t) => {
  const cases = [
    // name, options, width, height, anchor
    ['defaults', {}, 452, 448, { x: 0, y: 8 }],
    ['a left-bulging lane keeps its right edge', { side: 'left' }, 452, 448, { x: 452, y: 8 }],
    ['two sides', { incoming: true }, 2 * 451.92 + 24, 448, { x: 464, y: 8 }],
    ['single', { style: 'single' }, 402, 188, { x: 201, y: 94 }],
    ['column with the name and the DPS line', { style: 'column', name: true, dps: true }, 506, 466, { x: 0, y: 26 }],
  ];
  for (const [name, overrides, width, height, anchor] of cases) {
    await t.test(name, () => {
      const got = core.fitOf(options(overrides));
      assert.deepEqual(plain(got), { width: Math.ceil(width), height, anchor });
    });
  }
  await t.test('the first fit sends no shift; the same size sends nothing; growing keeps the start', () => {
    const fitter = core.createFitter();
    assert.deepEqual(plain(fitter.fit(options({ side: 'left' }))), { width: 452, height: 448, shiftX: 0, shiftY: 0 });
    assert.equal(fitter.fit(options()), null);
    const grown = fitter.fit(options({ size: 30 }));
    assert.equal(grown.width, Math.ceil(30 * 0.58 * 24 + 90));
    assert.deepEqual([grown.shiftX, grown.shiftY], [0, 0]);
    const withLine = fitter.fit(options({ size: 30, dps: true, side: 'left' }));
    assert.deepEqual([withLine.shiftX, withLine.shiftY], [-withLine.width, -18]);
  });
  await t.test('where the numbers start', () => {
    const size = { width: 400, height: 300 };
    assert.deepEqual(plain(core.originOf(options(), 'player', size)), { x: 16, y: 8, alignRight: false });
    assert.deepEqual(plain(core.originOf(options({ side: 'left' }), 'player', size)), { x: 384, y: 8, alignRight: true });
    assert.deepEqual(plain(core.originOf(options({ incoming: true }), 'you', size)), { x: 172, y: 8, alignRight: true });
    assert.deepEqual(plain(core.originOf(options({ style: 'single' }), 'player', size)), { x: 200, y: 150, alignRight: false });
  });
});

test('the DPS run and the families seen', async (t) => {
  await t.test('a run starts after 8 s without hits and ends 8 s after the last', () => {
    const run = new core.DpsRun();
    run.add(1000, 0);
    assert.equal(run.value(0), 1000);
    run.add(3000, 2000);
    assert.equal(run.value(2000), 2000);
    assert.equal(run.value(10001), null);
    run.add(500, 20000);
    assert.equal(run.value(20000), 500);
  });
  await t.test('the stored list takes the newest times and keeps 120', () => {
    const stored = JSON.stringify([[11010000, 5], [12010000, 9], 'bad', [null, 3]].concat(Array.from({ length: 130 }, (_, i) => [13000000 + i * 10000, 1])));
    const merged = core.mergeSeen(stored, new Map([[11010000, 50]]));
    assert.equal(merged.length, 120);
    assert.deepEqual(plain(merged.slice(0, 2)), [[11010000, 50], [12010000, 9]]);
    assert.deepEqual(plain(core.mergeSeen('{not json', new Map([[1, 2]]))), [[1, 2]]);
  });
});

test('samples', async (t) => {
  await t.test('the class: the player\'s, else the one seen most, else the cleric', () => {
    assert.equal(core.sampleClass(14, [11010000]), 14);
    assert.equal(core.sampleClass(null, [11010000, 12010000, 12020000]), 12);
    assert.equal(core.sampleClass(25, []), 17);
  });
  await t.test('pools: the damage table, else seen and named families, else a fixed set', () => {
    const damage = [14010000, 14020000, 17010000];
    const heal = [14260000, 17090000];
    assert.deepEqual(plain(core.samplePools({ prefix: 14, seen: [], names: null, damage, heal })), { pool: [14010000, 14020000], healPool: [14260000] });
    const names = { 11030000: 'a', 11750000: 'passive', 11030001: 'not a family', 14260000: 'heal' };
    assert.deepEqual(plain(core.samplePools({ prefix: 11, seen: [11040000, 17010000], names, damage: [], heal: [11040000] })), { pool: [11030000], healPool: [11040000] });
    const unread = () => assert.fail('the names are read only when the table has nothing for the class');
    assert.deepEqual(plain(core.samplePools({ prefix: 14, seen: [], names: unread, damage, heal })).pool, [14010000, 14020000]);
    assert.deepEqual(plain(core.samplePools({ prefix: 11, seen: [], names: () => names, damage: [], heal: [] })).pool, [11030000]);
    assert.deepEqual(plain(core.samplePools({ prefix: 15, seen: [], names: null, damage: [], heal: [] })).pool, [17010000, 17020000, 17030000, 17040000, 17050000, 17060000]);
  });
  await t.test('every ninth is big, and each is a hit that shows', () => {
    let seed = 1;
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
    const o = options({ heals: true, incoming: true });
    const pools = { pool: [17010000], healPool: [17090000] };
    for (let number = 1; number <= 90; number += 1) {
      const sample = core.sampleHit(random, o, pools, number, 5);
      assert.equal(core.entriesOf([sample], o, family).length, 1, JSON.stringify(sample));
      if (number % 9 === 0 && !sample.heal && !sample.incoming) assert.ok(sample.crit && sample.damage >= 24000);
    }
  });
});

// A clock, timers and display frames driven by the test.
function fakeClock() {
  const clock = { ms: 0, timers: [], frames: [], framesAsked: 0, nextId: 1 };
  clock.deps = {
    now: () => clock.ms,
    random: () => 0.5,
    requestFrame: (fn) => {
      clock.framesAsked += 1;
      clock.frames.push(fn);
    },
    setTimer: (fn, ms) => {
      const id = clock.nextId++;
      clock.timers.push({ id, fn, at: clock.ms + ms });
      return id;
    },
    clearTimer: (id) => {
      clock.timers = clock.timers.filter((timer) => timer.id !== id);
    },
  };
  // Moves time on in 16 ms display frames, running timers and asked frames as they fall due.
  clock.advance = (ms) => {
    const end = clock.ms + ms;
    while (clock.ms < end) {
      clock.ms = Math.min(end, clock.ms + 16);
      for (;;) {
        const due = clock.timers.filter((timer) => timer.at <= clock.ms).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        clock.timers = clock.timers.filter((timer) => timer !== due);
        due.fn();
      }
      const frames = clock.frames;
      clock.frames = [];
      for (const fn of frames) fn();
    }
  };
  return clock;
}

function engineWith(o, clock) {
  const view = { started: [], start: (number) => view.started.push(number), update() {}, fade() {}, remove() {} };
  const engine = core.createEngine(Object.assign({ family, size: () => ({ width: 452, height: 448 }), view }, clock.deps));
  if (o !== null) engine.setOptions(o);
  return { engine, view };
}

test('the engine asks for frames only while numbers wait, and keeps the limits', async (t) => {
  await t.test('no hits and no samples: no frames, no timers', () => {
    const clock = fakeClock();
    const { engine } = engineWith(options(), clock);
    engine.take([], false);
    clock.advance(10000);
    assert.deepEqual([clock.framesAsked, clock.timers.length], [0, 0]);
  });
  await t.test('one hit starts at once without a frame', () => {
    const clock = fakeClock();
    const { engine, view } = engineWith(options(), clock);
    engine.take([hit()]);
    assert.deepEqual([view.started.length, clock.framesAsked], [1, 0]);
    assert.equal(view.started[0].mode, 'path');
  });
  for (const overrides of [{}, { incoming: true }, { incoming: true, sticky: true }, { effects: 'off', count: 3, duration: 0.5 }]) {
    await t.test('200 hits every 33 ms with ' + JSON.stringify(overrides), () => {
      const o = options(overrides);
      const clock = fakeClock();
      const { engine, view } = engineWith(o, clock);
      let most = { player: 0, you: 0 };
      let mostWaiting = 0;
      for (let pass = 0; pass < 120; pass += 1) {
        const batch = Array.from({ length: 200 }, (_, i) => hit({ at: clock.ms, skill: 11010000 + (i % 40) * 10000, damage: 1000 + i * 37, crit: i % 5 === 0, incoming: i % 2 === 1 }));
        engine.take(batch);
        for (const side of ['player', 'you']) {
          most[side] = Math.max(most[side], engine.onScreen(side));
          mostWaiting = Math.max(mostWaiting, engine.waiting(side));
        }
        clock.advance(33);
      }
      assert.ok(most.player <= o.count && most.you <= o.count, JSON.stringify(most));
      assert.ok(mostWaiting <= 3);
      assert.ok(most.player >= 3 && (most.you >= 3 || !core.twoSided(o)), 'the sides fill up');
      assert.ok(view.started.length >= Math.floor((120 * 33) / core.Release.gap(o)) - 1);
      clock.advance(10000);
      const asked = clock.framesAsked;
      clock.advance(5000);
      assert.equal(clock.framesAsked, asked, 'no frames once nothing waits');
    });
  }
  await t.test('effects off: numbers rest at evenly spaced points of the path, taken in turn', () => {
    const clock = fakeClock();
    const o = options({ effects: 'off', style: 'column', count: 4, duration: 1 });
    const { engine, view } = engineWith(o, clock);
    for (let index = 0; index < 5; index += 1) {
      engine.take([hit({ skill: 11010000 + index * 10000 })]);
      clock.advance(300);
    }
    assert.deepEqual(plain(view.started.map((number) => [number.mode, number.point.y])), [['rest', 35], ['rest', 105], ['rest', 175], ['rest', 245], ['rest', 35]]);
  });
  await t.test('sticky crits take three spots in turn, a fourth fading the first; plain hits travel', () => {
    const clock = fakeClock();
    const o = options({ sticky: true, style: 'column', duration: 5 });
    const { engine, view } = engineWith(o, clock);
    const faded = [];
    view.fade = (number, ms, grow) => faded.push([number, ms, grow]);
    for (let index = 0; index < 5; index += 1) {
      engine.take([hit({ skill: 11010000 + index * 10000, crit: index !== 2, damage: 1000 })]);
      clock.advance(1000);
    }
    const spotHeight = 26 * 1.5 * 1.7;
    assert.deepEqual(plain(view.started.map((number) => number.mode)), ['sticky', 'sticky', 'path', 'sticky', 'sticky']);
    const spots = view.started.filter((number) => number.mode === 'sticky').map((number) => Math.round((number.point.y - 280 * 0.12) / spotHeight));
    assert.deepEqual(plain(spots), [0, 1, 2, 0]);
    assert.equal(faded.length, 1);
    assert.equal(faded[0][0], view.started[0]);
    assert.deepEqual(faded[0].slice(1), [120, 1]);
  });
  await t.test('samples start 50 ms after the wish and stop with it', () => {
    const clock = fakeClock();
    const { engine, view } = engineWith(options(), clock);
    engine.setSamples({ pool: [17010000], healPool: [] });
    clock.advance(48);
    assert.equal(view.started.length, 0);
    clock.advance(16);
    assert.equal(view.started.length, 1);
    clock.advance(2000);
    const count = view.started.length;
    assert.ok(count >= 5);
    engine.setSamples(null);
    clock.advance(5000);
    assert.equal(view.started.length, count);
    assert.equal(engine.takeSeen(), null, 'samples are never seen');
  });
  await t.test('samples and hits before the options are read draw nothing and fault nothing', () => {
    const clock = fakeClock();
    const { engine, view } = engineWith(null, clock);
    engine.setSamples({ pool: [17010000], healPool: [] });
    engine.take([hit()]);
    clock.advance(2000);
    assert.equal(view.started.length, 0);
    engine.setOptions(options());
    clock.advance(1000);
    assert.ok(view.started.length > 0);
  });
  await t.test('single style: one number, merged within 120 ms, replaced after', () => {
    const clock = fakeClock();
    const o = options({ style: 'single' });
    const { engine, view } = engineWith(o, clock);
    const updated = [];
    view.update = (number) => updated.push(number);
    engine.take([hit({ damage: 100 })]);
    clock.advance(64);
    engine.take([hit({ damage: 50, crit: true })]);
    assert.deepEqual([view.started.length, updated.length, view.started[0].entry.damage, view.started[0].tier], [1, 1, 150, 'crit']);
    clock.advance(200);
    engine.take([hit({ damage: 10 })]);
    assert.equal(view.started.length, 2);
    assert.equal(engine.onScreen('player'), 1);
  });
  await t.test('seen families are noted once per change, not for hits on you', () => {
    const clock = fakeClock();
    const { engine } = engineWith(options({ incoming: true }), clock);
    engine.take([hit(), hit({ incoming: true, skill: 2100010 })]);
    assert.deepEqual(plain(Array.from(engine.takeSeen())), [[12090000, 0]]);
    assert.equal(engine.takeSeen(), null);
  });
});
