'use strict';
// The fight timeline's rules: the zoom, the axis ticks, the chart's samples and legend, the
// casts lanes and the stored section choices.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain, DETAILS_SCRIPTS } = require('../../support/page_context');

const {
  ftlZoom: zoom,
  ky: {
    details: {
      createDetailsUI: { chart },
    },
  },
} = runPageScript(DETAILS_SCRIPTS, { shell: null });

function same(actual, expected, message) {
  const value = actual !== null && typeof actual === 'object' ? plain(actual) : actual;
  assert.deepEqual(value, expected, message);
}

// A skill row of the page's figures.
function row(fields) {
  return Object.assign({ actorId: 1, code: '11020000', name: 'Cleave', dmg: 0, time: 0, isDot: false, job: '', hitTimestamps: [] }, fields);
}

test('zoom limits: a fight shorter than 10 s cannot zoom, a 100 s fight zooms to 10× at most', async (t) => {
  const cases = [
    // name, fight length, zoom-in presses, [level reached, largest level, view]
    ['8 s: the largest level is 1', 8000, 1, [1, 1, { from: 0, to: 8000 }]],
    ['8 s: pressing + keeps the whole fight', 8000, 3, [1, 1, { from: 0, to: 8000 }]],
    ['10 s exactly', 10000, 2, [1, 1, { from: 0, to: 10000 }]],
    ['100 s: one press', 100000, 1, [2, 10, { from: 25000, to: 75000 }]],
    ['100 s: three presses', 100000, 3, [8, 10, { from: 43750, to: 56250 }]],
    ['100 s: four presses stop at 10×', 100000, 4, [10, 10, { from: 45000, to: 55000 }]],
    ['100 s: ten presses stop at 10×', 100000, 10, [10, 10, { from: 45000, to: 55000 }]],
  ];
  for (const [name, length, presses, want] of cases) {
    await t.test(name, () => {
      let view = null;
      for (let press = 0; press < presses; press += 1) view = zoom.zoomAbout(view, length, 2, null);
      same([zoom.level(view, length), zoom.maxLevel(length), view], want);
      // The + button is disabled from 0.999 of the largest level.
      assert.equal(zoom.level(view, length) >= 0.999 * zoom.maxLevel(length), want[0] === want[1]);
    });
  }
});

test('clamp, fit and level', async (t) => {
  const cases = [
    ['no view is the whole fight', null, 60000, { from: 0, to: 60000 }, true, 1],
    ['a missing start is 0', { to: 30000 }, 60000, { from: 0, to: 30000 }, false, 2],
    ['a missing end is the length', { from: 30000 }, 60000, { from: 30000, to: 60000 }, false, 2],
    ['a start before 0 moves the view in', { from: -5000, to: 15000 }, 60000, { from: 0, to: 20000 }, false, 3],
    ['an end past the length moves the view in', { from: 50000, to: 70000 }, 60000, { from: 40000, to: 60000 }, false, 3],
    ['a span under 10 s widens to 10 s', { from: 20000, to: 21000 }, 60000, { from: 20000, to: 30000 }, false, 6],
    ['a reversed view widens to 10 s', { from: 20000, to: 10000 }, 60000, { from: 20000, to: 30000 }, false, 6],
    ['a fight under 10 s shows whole', { from: 1000, to: 2000 }, 6000, { from: 0, to: 6000 }, true, 1],
    ['no length', { from: 1000, to: 2000 }, 0, { from: 0, to: 0 }, true, 1],
    ['a negative length', null, -5, { from: 0, to: 0 }, true, 1],
    ['almost all of it counts as fit', { from: 0, to: 59950 }, 60000, { from: 0, to: 59950 }, true, 1],
  ];
  for (const [name, view, length, clamped, fit, level] of cases) {
    await t.test(name, () => {
      same(zoom.clamp(view, length), clamped);
      assert.equal(zoom.isFit(zoom.clamp(view, length), length), fit);
      assert.equal(zoom.level(view, length), level);
    });
  }
});

test('zooming about a moment keeps it where it is in the view', async (t) => {
  const length = 300000;
  const cases = [
    // name, view, factor, moment, new view
    ['in about a quarter of the fight', null, 2, 75000, { from: 37500, to: 187500 }],
    ['in about the middle without a moment', null, 2, undefined, { from: 75000, to: 225000 }],
    ['out about a moment', { from: 100000, to: 160000 }, 0.5, 115000, { from: 85000, to: 205000 }],
    ['a moment outside the view counts as its edge', { from: 100000, to: 160000 }, 2, 400000, { from: 130000, to: 160000 }],
    ['out past the start is moved in', { from: 10000, to: 70000 }, 0.25, 20000, { from: 0, to: 240000 }],
    ['far out is the whole fight', { from: 10000, to: 70000 }, 0.01, 20000, { from: 0, to: 300000 }],
    ['the wheel: one notch in at the pointer', { from: 100000, to: 200000 }, Math.exp(0.25), 130000, null],
  ];
  for (const [name, view, factor, moment, want] of cases) {
    await t.test(name, () => {
      const next = zoom.zoomAbout(view, length, factor, moment);
      if (want) same(next, want);
      // Unless the view met an end of the fight, the moment keeps its share of the view.
      const before = zoom.clamp(view, length);
      const at = Number.isFinite(moment) ? Math.min(Math.max(moment, before.from), before.to) : (before.from + before.to) / 2;
      const shareBefore = (at - before.from) / (before.to - before.from);
      const shareAfter = (at - next.from) / (next.to - next.from);
      if (next.from > 0 && next.to < length) assert.ok(Math.abs(shareBefore - shareAfter) < 1e-9, shareBefore + ' vs ' + shareAfter);
    });
  }
});

test('pan, follow, centre and the scrollbar keys', async (t) => {
  const length = 120000;
  const view = { from: 40000, to: 60000 };
  const cases = [
    ['pan right', () => zoom.pan(view, length, 5000), { from: 45000, to: 65000 }],
    ['pan past the end stops at it', () => zoom.pan(view, length, 90000), { from: 100000, to: 120000 }],
    ['pan past the start stops at it', () => zoom.pan(view, length, -90000), { from: 0, to: 20000 }],
    ['follow a moment in view: unchanged', () => zoom.follow(view, length, 55000), { from: 40000, to: 60000 }],
    ['follow a moment past the view: a tenth in from the left', () => zoom.follow(view, length, 80000), { from: 78000, to: 98000 }],
    ['follow a moment before the view', () => zoom.follow(view, length, 10000), { from: 8000, to: 28000 }],
    ['follow near the end stays inside', () => zoom.follow(view, length, 119000), { from: 100000, to: 120000 }],
    ['centre on a moment', () => zoom.centreAt(view, length, 90000), { from: 80000, to: 100000 }],
    ['Left: a tenth of the span', () => zoom.keyMove(view, length, 'ArrowLeft'), { from: 38000, to: 58000 }],
    ['Right: a tenth of the span', () => zoom.keyMove(view, length, 'ArrowRight'), { from: 42000, to: 62000 }],
    ['Page Up: a span', () => zoom.keyMove(view, length, 'PageUp'), { from: 20000, to: 40000 }],
    ['Page Down: a span', () => zoom.keyMove(view, length, 'PageDown'), { from: 60000, to: 80000 }],
    ['Home: the start', () => zoom.keyMove(view, length, 'Home'), { from: 0, to: 20000 }],
    ['End: the end', () => zoom.keyMove(view, length, 'End'), { from: 100000, to: 120000 }],
    ['another key does nothing', () => zoom.keyMove(view, length, 'a'), null],
    ['the thumb', () => zoom.thumb(view, length), { left: (40000 / 120000) * 100, width: (20000 / 120000) * 100 }],
    ['the thumb at Fit', () => zoom.thumb(null, length), { left: 0, width: 100 }],
    ['the moment under a point of the lane', () => zoom.momentAt(view, length, 150, 600), 45000],
    ['the lanes follow two style values', () => zoom.laneStyle({ from: 25000, to: 75000 }, 100000), { from: '25.0000', zoom: '2.0000' }],
    ['at Fit the style values are plain', () => zoom.laneStyle(null, 100000), { from: '0.0000', zoom: '1.0000' }],
  ];
  for (const [name, run, want] of cases) await t.test(name, () => same(run(), want));
});

test('axis ticks: step, rounding and the fight end', async (t) => {
  const mark = (list) => list.map((tick) => [tick.ms, tick.pct, tick.end]);
  const cases = [
    [
      '0 to 300 s with at most 10 ticks: 30 s steps ending at the fight end',
      null, 300000, 10,
      [[0, 0, false], [30000, 10, false], [60000, 20, false], [90000, 30, false], [120000, 40, false], [150000, 50, false],
        [180000, 60, false], [210000, 70, false], [240000, 80, false], [270000, 90, false], [300000, 100, true]],
    ],
    [
      'a 305 s fight shown whole: 300 s dropped, the end shown',
      null, 305000, 10,
      [[0, 0, false], [60000, 19.672, false], [120000, 39.344, false], [180000, 59.016, false], [240000, 78.689, false], [305000, 100, true]],
    ],
    [
      'zoomed in the middle: no end tick, the start rounded up to a step',
      { from: 12345, to: 42345 }, 300000, 10,
      [[15000, 8.85, false], [20000, 25.517, false], [25000, 42.183, false], [30000, 58.85, false], [35000, 75.517, false], [40000, 92.183, false]],
    ],
    ['a 4 s fight: 1 s steps', null, 4000, 10, [[0, 0, false], [1000, 25, false], [2000, 50, false], [3000, 75, false], [4000, 100, true]]],
    ['no length: no ticks', null, 0, 10, []],
  ];
  for (const [name, view, length, most, want] of cases) await t.test(name, () => same(mark(zoom.ticks(view, length, most)), want));

  const steps = [
    ['one hour with 10 ticks', 3600000, 10, 600000],
    ['two hours with 3 ticks', 7200000, 3, 1200000],
    ['ten hours: the largest step', 36000000, 3, 1200000],
    ['10 s with 10 ticks', 10000, 10, 1000],
    ['61 s with 4 ticks', 61000, 4, 30000],
  ];
  for (const [name, span, most, want] of steps) await t.test(name, () => assert.equal(zoom.tickStep(span, most), want));
  await t.test('the most ticks follow the lane width', () => same([zoom.mostTicks(0), zoom.mostTicks(100), zoom.mostTicks(700), zoom.mostTicks(1300)], [10, 3, 10, 20]));
});

test('zoom level text and the wheel', async (t) => {
  const cases = [
    ['whole below 10', () => zoom.levelText(1), '1×'],
    ['a tenth below 10', () => zoom.levelText(2.54), '2.5×'],
    ['no trailing zero', () => zoom.levelText(3.04), '3×'],
    ['whole from 10', () => zoom.levelText(12.6), '13×'],
    ['wheel pixels as they are', () => zoom.wheelPixels(120, 0), 120],
    ['wheel lines count 33', () => zoom.wheelPixels(3, 1), 99],
    ['wheel pages count 400, clamped', () => zoom.wheelPixels(1, 2), 300],
    ['wheel clamped below', () => zoom.wheelPixels(-1000, 0), -300],
    ['no wheel movement, no zoom', () => zoom.wheelFactor(0), 1],
    ['wheel up zooms in', () => zoom.wheelFactor(-100) > 1, true],
  ];
  for (const [name, run, want] of cases) await t.test(name, () => same(run(), want));
});

test('the view a draw uses', async (t) => {
  const view = { from: 10000, to: 30000 };
  const cases = [
    ['the same fight keeps its view', { view, key: 'live:5', lastDurationMs: 60000 }, 'live:5', 62000, true, view],
    ['another fight returns to Fit', { view, key: 'live:5', lastDurationMs: 60000 }, 'live:all', 62000, true, null],
    ['a live fight that started again returns to Fit', { view, key: 'live:5', lastDurationMs: 60000 }, 'live:5', 57000, true, null],
    ['a live fight 1.5 s shorter keeps its view', { view, key: 'live:5', lastDurationMs: 60000 }, 'live:5', 58500, true, view],
    ['a saved fight never restarts', { view, key: 'rec', lastDurationMs: 60000 }, 'rec', 40000, false, view],
    ['a kept view is clamped to the length', { view: { from: 50000, to: 70000 }, key: 'live:5', lastDurationMs: 70000 }, 'live:5', 69000, true, { from: 49000, to: 69000 }],
    ['a kept view that became the whole fight is Fit', { view: { from: 0, to: 20000 }, key: 'live:5', lastDurationMs: 20000 }, 'live:5', 8000, true, null],
    ['nothing kept yet', null, 'live:all', 8000, true, null],
  ];
  for (const [name, kept, key, length, live, want] of cases) {
    await t.test(name, () => {
      const next = zoom.viewForDraw(kept, key, length, live);
      same(next.view, want);
      assert.equal(next.key, key);
      assert.equal(next.lastDurationMs, length);
    });
  }
});

test('formats: the timeline time and the chart scale', async (t) => {
  const cases = [
    ['65 s', () => chart.timelineTime(65000), '1:05'],
    ['0', () => chart.timelineTime(0), '0:00'],
    ['seconds are rounded', () => chart.timelineTime(59500), '1:00'],
    ['an hour', () => chart.timelineTime(3600000), '60:00'],
    ['no number', () => chart.timelineTime('x'), '0:00'],
    ['millions with a decimal', () => chart.scaleLabel(1530000), '1.5M'],
    ['millions without ".0"', () => chart.scaleLabel(2000000), '2M'],
    ['thousands with a decimal below 10,000', () => chart.scaleLabel(2540), '2.5K'],
    ['thousands without ".0"', () => chart.scaleLabel(3000), '3K'],
    ['thousands whole from 10,000', () => chart.scaleLabel(12650), '13K'],
    ['small values whole', () => chart.scaleLabel(950.4), '950'],
    ['zero', () => chart.scaleLabel(0), '0'],
  ];
  for (const [name, run, want] of cases) await t.test(name, () => assert.equal(run(), want));
});

test('chart samples: windowed sums of each player hits', async (t) => {
  const rows = [
    // Three hits of 100 at 0, 1 and 2 s; the row's times come unsorted.
    row({ actorId: 1, dmg: 300, hitTimestamps: [2000, 0, 1000] }),
    // The same player's over-time row: two hits of 50 at 4 and 6 s.
    row({ actorId: 1, name: 'Cleave - DOT', isDot: true, dmg: 100, hitTimestamps: [4000, 6000] }),
    // A second player with more damage: one hit of 1000 at 10 s.
    row({ actorId: 2, dmg: 1000, hitTimestamps: [10000] }),
    // Left out: an actor id of 0, and a row without hit times.
    row({ actorId: 0, dmg: 5000, hitTimestamps: [1000] }),
    row({ actorId: 3, dmg: 900, hitTimestamps: [] }),
  ];
  const series = chart.chartSeries(rows);
  // A player's hits as [sorted times, worth of each] per row.
  const runs = (player) => player.runs.map((run) => [Array.from(run.times), run.worth]);
  await t.test('players by total, largest first; hits worth the row over its hits, sorted', () => {
    same(series.players.map((p) => [p.actorId, p.total, runs(p)]), [
      [2, 1000, [[[10000], 1000]]],
      [1, 400, [[[0, 1000, 2000], 100], [[4000, 6000], 50]]],
    ]);
    assert.equal(series.total, 1400);
  });
  await t.test('times that are not whole ms, before the start or text sort the same way', () => {
    const odd = chart.chartSeries([
      row({ actorId: 4, dmg: 30, hitTimestamps: [1.5, '700', 0.5] }),
      row({ actorId: 4, dmg: 20, hitTimestamps: [-100, 'x'] }),
    ]);
    same(odd.players.map((p) => [p.total, runs(p)]), [[40, [[[0.5, 1.5, 700], 10], [[-100], 10]]]]);
  });
  const length = 20000;
  const samples = chart.chartSamples(series, null, length);
  // A 20 s fight averages over 5 s (a tenth, at least 5 s); samples every 200 ms.
  const at = (i) => [samples.times[i], samples.values[1][i], samples.values[0][i], Math.round(samples.bossLeft[i] * 1000) / 1000];
  const cases = [
    ['at 0 s the first hit counts', 0, [0, 20, 0, 0.929]],
    ['at 2 s three hits', 10, [2000, 60, 0, 0.786]],
    ['at 5 s the hit at exactly 5 s before drops out', 25, [5000, 50, 0, 0.75]],
    ['at 10 s the other player hits', 50, [10000, 10, 200, 0]],
    ['at 15 s the 10 s hit drops out', 75, [15000, 0, 0, 0]],
    ['the end', 100, [20000, 0, 0, 0]],
  ];
  for (const [name, i, want] of cases) await t.test(name, () => same(at(i), want));
  await t.test('101 samples, the scale top is the largest sample', () => {
    assert.equal(samples.times.length, 101);
    assert.equal(samples.windowMs, 5000);
    assert.equal(samples.top, 200);
  });
  await t.test('zoomed in, the samples cover the view and the window narrows', () => {
    const zoomed = chart.chartSamples(series, { from: 0, to: 10000 }, length);
    same([zoomed.times[0], zoomed.times[100], zoomed.windowMs, zoomed.values[1][10]], [0, 10000, 2000, 100]);
  });
  await t.test('no players: an empty chart scaled to 1', () => {
    const empty = chart.chartSamples(chart.chartSeries([]), null, length);
    same([empty.values.length, empty.top, empty.bossLeft[0]], [0, 1, 1]);
  });

  const windows = [
    ['a 20 s fight: 5 s', null, 20000, 5000],
    ['a 100 s fight: 10 s', null, 100000, 10000],
    ['a 300 s fight: 15 s', null, 300000, 15000],
    ['zoomed to 10 s: 2 s', { from: 0, to: 10000 }, 300000, 2000],
    ['zoomed to 60 s: 6 s', { from: 0, to: 60000 }, 300000, 6000],
    ['zoomed to 200 s: never wider than at Fit', { from: 0, to: 200000 }, 300000, 15000],
  ];
  for (const [name, view, fight, want] of windows) await t.test('window: ' + name, () => assert.equal(chart.averagingWindow(view, fight), want));
});

test('chart source: whose figures, the heal note, ping and deaths', async (t) => {
  const shown = { battleTimeMs: 9000, skills: [row({ dmg: 1, hitTimestamps: [1] })], healSkills: [], pingHistory: [{ tsMs: 0, pingMs: 40 }] };
  const everyone = {
    battleTimeMs: 12000,
    skills: [row({ dmg: 2, hitTimestamps: [2] }), 'not a row'],
    healSkills: [row({ dmg: 5, hitTimestamps: [] })],
    pingHistory: [{ tsMs: 0, pingMs: 50 }, { tsMs: 'x', pingMs: 3 }, { tsMs: '1000', pingMs: 60 }],
    deaths: [{ actorId: 1, tsMs: 3000 }, { actorId: 2, tsMs: -5 }, { actorId: 3, tsMs: 4000, revivedMs: 9000 }],
  };
  const cases = [
    ['everyone is preferred', () => {
      const source = chart.chartSource(shown, everyone, 'dmg');
      return [source.rows.length, source.battleTimeMs, source.pings, source.deaths, source.healNote];
    }, [1, 12000, [{ tsMs: 0, pingMs: 50 }, { tsMs: 1000, pingMs: 60 }], [{ actorId: 1, tsMs: 3000 }, { actorId: 3, tsMs: 4000, revivedMs: 9000 }], false]],
    ['the shown figures when everyone is missing', () => {
      const source = chart.chartSource(shown, null, 'dmg');
      return [source.rows.length, source.battleTimeMs, source.deaths];
    }, [1, 9000, []]],
    ['heal rows without hit times: the note', () => chart.chartSource(shown, everyone, 'heal').healNote, true],
    ['no figures: no note', () => chart.chartSource(null, null, 'heal').healNote, false],
    ['a reply that is no object reads empty', () => {
      const source = chart.chartSource('oops', 7, 'dmg');
      return [source.rows, source.battleTimeMs, source.pings, source.deaths];
    }, [[], 0, [], []]],
  ];
  for (const [name, run, want] of cases) await t.test(name, () => same(run(), want));
});

test('legend: at most 6 names, then "+" and the rest', async (t) => {
  const cases = [
    ['20 players', 20, undefined, { shown: 6, more: 14 }],
    ['3 players', 3, undefined, { shown: 3, more: 0 }],
    ['20 players in a short chart', 20, 2, { shown: 2, more: 18 }],
    ['never fewer than one name', 20, 0, { shown: 1, more: 19 }],
    ['no players', 0, 6, { shown: 0, more: 0 }],
  ];
  for (const [name, players, limit, want] of cases) await t.test(name, () => same(chart.legendCount(players, limit), want));
});

test('down strips and the death tooltip', async (t) => {
  const deaths = [
    { actorId: 1, tsMs: 5000, revivedMs: 8000 },
    { actorId: 1, tsMs: 7000, revivedMs: 9000 },
    { actorId: 1, tsMs: 20000 },
    { actorId: 2, tsMs: 1000 },
  ];
  const words = { died: 'died at', downFor: 'down for' };
  const cases = [
    ['overlapping strips join; a death never revived lasts to the end', () => chart.downStrips(deaths, 1, 30000), [[5000, 9000], [20000, 30000]]],
    ['another player', () => chart.downStrips(deaths, 2, 30000), [[1000, 30000]]],
    ['nobody else', () => chart.downStrips(deaths, 3, 30000), []],
    ['died and revived', () => chart.deathLine('Lumen', { tsMs: 65000, revivedMs: 68400 }, words), 'Lumen died at 1:05, down for 3s'],
    ['down under a second counts 1 s', () => chart.deathLine('#7', { tsMs: 0, revivedMs: 200 }, words), '#7 died at 0:00, down for 1s'],
    ['never revived', () => chart.deathLine('Kai', { tsMs: 3000 }, words), 'Kai died at 0:03'],
  ];
  for (const [name, run, want] of cases) await t.test(name, () => same(run(), want));
});

test('the ping spline', async (t) => {
  const cases = [
    ['one point draws no curve', [{ x: 0, y: 0 }], []],
    ['two points: the ends repeated', [{ x: 0, y: 0 }, { x: 100, y: 40 }], [{ from: [0, 0], c1: [25, 10], c2: [75, 30], to: [100, 40] }]],
    [
      'three points',
      [{ x: 0, y: 0 }, { x: 100, y: 40 }, { x: 200, y: 0 }],
      [
        { from: [0, 0], c1: [25, 10], c2: [50, 40], to: [100, 40] },
        { from: [100, 40], c1: [150, 40], c2: [175, 10], to: [200, 0] },
      ],
    ],
  ];
  for (const [name, points, want] of cases) await t.test(name, () => same(chart.splinePieces(points), want));
});

test('casts lanes: grouping and order', async (t) => {
  const actorClass = (id) => ({ 1: 'Gladiator', 2: 'Cleric' })[id] || '';
  await t.test('rows of one name and kind share a lane; over-time rows have their own', () => {
    const lanes = chart.castLanes(
      [
        row({ actorId: 1, code: '11020000', name: 'Cleave', dmg: 300, job: 'Templar', hitTimestamps: [3000, 1000] }),
        row({ actorId: 2, code: '11020001', name: 'Cleave', dmg: 200, hitTimestamps: [2000] }),
        row({ actorId: 2, code: '17010000', name: 'Smite', dmg: 900, hitTimestamps: [500] }),
        row({ actorId: 1, code: '11020000-dot', name: 'Cleave', isDot: true, dmg: 50, hitTimestamps: [4000] }),
        row({ actorId: 1, code: '11030000', name: 'Rend', dmg: 800, hitTimestamps: [] }),
        'not a row',
      ],
      { actorClass }
    );
    // Each run (a row's times) is sorted; together they are the lane's times.
    for (const lane of lanes) for (const run of lane.runs) assert.deepEqual(Array.from(run), Array.from(run).sort((a, b) => a - b));
    const times = (lane) => lane.runs.flatMap((run) => Array.from(run)).sort((a, b) => a - b);
    same(
      lanes.map((lane) => [lane.name, lane.code, lane.job, lane.isDot, lane.amount, times(lane)]),
      [
        ['Smite', '17010000', 'Cleric', false, 900, [500]],
        ['Cleave', '11020000', 'Templar', false, 500, [1000, 2000, 3000]],
        ['Cleave', '11020000-dot', 'Gladiator', true, 50, [4000]],
      ]
    );
  });
  await t.test('40 skills make 15 lanes in the skill table order', () => {
    const rows = [];
    for (let n = 0; n < 40; n += 1) rows.push(row({ code: String(1000 + n), name: 'S' + String(n).padStart(2, '0'), dmg: 100 + n, hitTimestamps: [n * 100] }));
    // The table sorts by name, descending.
    const sortRows = (list) => list.slice().sort((a, b) => (a.name < b.name ? 1 : a.name > b.name ? -1 : 0));
    same(chart.castLanes(rows, { sortRows }).map((lane) => lane.name), ['S39', 'S38', 'S37', 'S36', 'S35', 'S34', 'S33', 'S32', 'S31', 'S30', 'S29', 'S28', 'S27', 'S26', 'S25']);
    // Without the table's sort, by damage.
    same(chart.castLanes(rows.slice().reverse().slice(0, 3), {}).map((lane) => lane.name), ['S39', 'S38', 'S37']);
  });
  await t.test('a sort that answers other rows is not trusted', () => {
    const rows = [row({ name: 'A', dmg: 1, hitTimestamps: [1] }), row({ name: 'B', dmg: 2, hitTimestamps: [1] })];
    same(chart.castLanes(rows, { sortRows: () => [{}] }).map((lane) => lane.name), ['B', 'A']);
    same(chart.castLanes(rows, { sortRows: () => { throw new Error('no'); } }).map((lane) => lane.name), ['B', 'A']);
  });
  await t.test('the casts in a view are found by binary search', () => {
    const times = Float64Array.from([0, 1000, 1000, 2500, 4000, 9000]);
    same([chart.castRange(times, 1000, 4000), chart.castRange(times, -5, -1), chart.castRange(times, 9001, 12000), chart.castRange(times, 0, 9000)], [[1, 5], [0, 0], [6, 6], [0, 6]]);
  });
  await t.test('sizes follow the text size', () => {
    same([chart.castSizes(12), chart.castSizes(20)], [{ icon: 20, lane: 28, pad: 4, label: 18 }, { icon: 31, lane: 39, pad: 4, label: 27 }]);
  });
});

test('stored sections and folds', async (t) => {
  const cases = [
    ['nothing stored: every section shown, nothing folded', null, { dps: true, buffs: true, stagger: true, casts: true }, { dps: false, casts: false }],
    ['stored choices', '{"dps":false,"casts":false,"buffs":true}', { dps: false, buffs: true, stagger: true, casts: false }, { dps: false, casts: false }],
    ['a value that is not a boolean keeps its default', '{"dps":"false","stagger":0,"casts":true}', { dps: true, buffs: true, stagger: true, casts: true }, { dps: false, casts: true }],
    ['text that is not JSON', '{dps:', { dps: true, buffs: true, stagger: true, casts: true }, { dps: false, casts: false }],
    ['an array', '[false,false]', { dps: true, buffs: true, stagger: true, casts: true }, { dps: false, casts: false }],
  ];
  for (const [name, text, sections, folds] of cases) {
    await t.test(name, () => {
      same(chart.readSections(text), sections);
      same(chart.readFolds(text), folds);
    });
  }
});

test('names cut to fit and colours', async (t) => {
  const measure = (text) => text.length * 10;
  const cases = [
    ['a name that fits', () => chart.fitText('Cleave', 60, measure), 'Cleave'],
    ['a long name ends in "…"', () => chart.fitText('Whirlwind Slash', 60, measure), 'Whirl…'],
    ['no room', () => chart.fitText('Cleave', 5, measure), '…'],
    ['a colour with alpha', () => chart.withAlpha('#6aa6ff', 0.6), 'rgba(106, 166, 255, 0.6)'],
    ['another colour text stays', () => chart.withAlpha('red', 0.6), 'red'],
    ['the palette wraps after 15', () => [chart.paletteColour(0), chart.paletteColour(14), chart.paletteColour(15)], ['#6aa6ff', '#52b35c', '#6aa6ff']],
  ];
  for (const [name, run, want] of cases) await t.test(name, () => same(run(), want));
});
