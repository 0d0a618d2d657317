'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('./support/page_context');

const { fpTime: fp } = runPageScript('src/js/fpTime.js', { shell: null });

const AT = 1_700_000_000_000; // the reading's Unix ms
const MAX = 100000; // 1,000 units in hundredths

function reading(fields) {
  return Object.assign({ current: 50000, max: MAX, ratePerS: 0, flying: false, drainPerS: 0, atMs: AT }, fields);
}

test('the gauge left or the time to full, from the reading and the wall clock', async (t) => {
  const cases = [
    // name, reading fields, max, now, want {ms, draining, value} or null
    ['flying forward, fresh', { flying: true, drainPerS: 10000 }, MAX, AT, { ms: 5000, draining: true, value: 50000 }],
    ['flying, counted on 1 s later', { flying: true, drainPerS: 10000 }, MAX, AT + 1000, { ms: 4000, draining: true, value: 40000 }],
    ['flying but the reading is 1.5 s old: the refill shows', { flying: true, drainPerS: 10000, ratePerS: 1000 }, MAX, AT + 1500, { ms: 48500, draining: false, value: 51500 }],
    ['stale flying reading without refill: nothing', { flying: true, drainPerS: 10000 }, MAX, AT + 1500, null],
    ['glide nearly cancelled by refill (drain 199): time to full', { flying: true, drainPerS: 199, ratePerS: 500 }, MAX, AT, { ms: 100000, draining: false, value: 50000 }],
    ['drain of exactly 200 counts down', { flying: true, drainPerS: 200 }, MAX, AT, { ms: 250000, draining: true, value: 50000 }],
    ['a drain cannot go below empty', { flying: true, drainPerS: 10000, current: 500 }, MAX, AT + 1000, { ms: 0, draining: true, value: 0 }],
    ['refilling', { ratePerS: 1000 }, MAX, AT + 2000, { ms: 48000, draining: false, value: 52000 }],
    ['refill capped at the maximum: nothing', { ratePerS: 1000 }, MAX, AT + 60000, null],
    ['under 500 ms to full: nothing', { current: 99600, ratePerS: 1000 }, MAX, AT, null],
    ['500 ms to full shows', { current: 99500, ratePerS: 1000 }, MAX, AT, { ms: 500, draining: false, value: 99500 }],
    ['a clock behind the reading counts as no time', { ratePerS: 1000 }, MAX, AT - 5000, { ms: 50000, draining: false, value: 50000 }],
    ['remembered maximum', { max: 0, ratePerS: 1000 }, 60000, AT, { ms: 10000, draining: false, value: 50000 }],
    ['no maximum', { ratePerS: 1000 }, 0, AT, null],
    ['maximum not a number', { ratePerS: 1000 }, Number.NaN, AT, null],
    ['no current value', { current: undefined, ratePerS: 1000 }, MAX, AT, null],
    ['current as text', { current: '50000', ratePerS: 1000 }, MAX, AT, null],
    ['no reading time', { atMs: null, ratePerS: 1000 }, MAX, AT, null],
    ['infinite rate', { ratePerS: Infinity }, MAX, AT, null],
    ['no refill and not flying', {}, MAX, AT, null],
  ];
  for (const [name, fields, max, now, want] of cases) {
    await t.test(name, () => {
      const got = fp.fpTime(reading(fields), max, now);
      if (want === null) return assert.equal(got, null);
      assert.ok(got);
      assert.equal(Math.round(got.ms), want.ms);
      assert.equal(got.draining, want.draining);
      assert.equal(Math.round(got.value), want.value);
    });
  }
  await t.test('not a reading', () => {
    for (const bad of [null, undefined, 7, 'x', []]) assert.equal(fp.fpTime(bad, MAX, AT), null);
  });
});

test('time and seconds texts', async (t) => {
  const cases = [
    // ms, fpTimeText, fpSecondsText with "{n} s"
    [0, '0:00', '0 s'],
    [1, '0:01', '1 s'],
    [19000, '0:19', '19 s'],
    [19001, '0:20', '20 s'],
    [59999, '1:00', '60 s'],
    [60000, '1:00', '1:00'],
    [75000, '1:15', '1:15'],
    [605500, '10:06', '10:06'],
    [-300, '0:00', '0 s'],
    [Number.NaN, '', ''],
    [Infinity, '', ''],
  ];
  for (const [ms, time, seconds] of cases) {
    await t.test(String(ms), () => {
      assert.equal(fp.fpTimeText(ms), time);
      assert.equal(fp.fpSecondsText(ms, '{n} s'), seconds);
    });
  }
  await t.test('the language template carries the unit', () => {
    assert.equal(fp.fpSecondsText(19000, '{n}초'), '19초');
    assert.equal(fp.fpSecondsText(19000, 'no placeholder'), '19 s');
  });
});

test('the way of flying from the drain', async (t) => {
  const cases = [
    [10000, 'forward'],
    [10600, 'forward'],
    [10601, 'flying'],
    [7050, 'glide'],
    [7049, 'flying'],
    [15900, 'sprint'],
    [12000, 'flying'],
    [0, 'refilling'],
    [-5, 'refilling'],
    [Number.NaN, 'refilling'],
    [undefined, 'refilling'],
  ];
  for (const [drain, way] of cases) await t.test(String(drain), () => assert.equal(fp.fpModeOf(drain), way));
});

test('the detailed timer: the way, a full gauge and the other ways', async (t) => {
  const cases = [
    [
      'forward lists glide and sprint',
      { ms: 5000, draining: true, value: 50000, max: MAX, drainPerS: 10000 },
      0,
      { way: 'forward', ms: 5000, fullMs: 10000, share: 0.5, others: [{ way: 'glide', ms: 6667 }, { way: 'sprint', ms: 3333 }] },
    ],
    [
      'an unknown drain is Flying and lists all three',
      { ms: 4000, draining: true, value: 48000, max: MAX, drainPerS: 12000 },
      0,
      { way: 'flying', ms: 4000, fullMs: 8333, share: 0.48, others: [{ way: 'forward', ms: 4800 }, { way: 'glide', ms: 6400 }, { way: 'sprint', ms: 3200 }] },
    ],
    [
      'refilling: a full refill and all three ways',
      { ms: 48000, draining: false, value: 52000, max: MAX, drainPerS: 0 },
      1000,
      { way: 'refilling', ms: 48000, fullMs: 100000, share: 0.52, others: [{ way: 'forward', ms: 5200 }, { way: 'glide', ms: 6933 }, { way: 'sprint', ms: 3467 }] },
    ],
    [
      'refilling without a rate: no full time',
      { ms: 48000, draining: false, value: 52000, max: MAX, drainPerS: 0 },
      Number.NaN,
      { way: 'refilling', ms: 48000, fullMs: 0, share: 0.52, others: [{ way: 'forward', ms: 5200 }, { way: 'glide', ms: 6933 }, { way: 'sprint', ms: 3467 }] },
    ],
  ];
  for (const [name, left, refill, want] of cases) {
    await t.test(name, () => {
      const got = plain(fp.fpDetail(left, refill));
      got.fullMs = Math.round(got.fullMs);
      got.others = got.others.map((other) => ({ way: other.way, ms: Math.round(other.ms) }));
      assert.deepEqual(got, want);
    });
  }
  await t.test('nothing to show', () => {
    assert.equal(fp.fpDetail(null, 1000), null);
    assert.equal(fp.fpDetail({ ms: Number.NaN, value: 1, max: MAX }, 1000), null);
  });
});

test('the smoother counts down between readings and follows new ones', async (t) => {
  const drain = (ms, drainPerS = 10000) => ({ ms, draining: true, value: ms * 10, max: MAX, drainPerS });
  const refill = (ms) => ({ ms, draining: false, value: 0, max: MAX, drainPerS: 0 });
  // Each step: [performance.now(), reading or null, shown ms or null]
  const cases = [
    ['the first reading is taken as it is', [[0, drain(5000), 5000]]],
    ['counts down in real time when the reading agrees', [[0, drain(5000), 5000], [500, drain(4500), 4500]]],
    [
      'a reading 1 s off is pulled in by elapsed / 2.5 s',
      [[0, drain(10000), 10000], [500, drain(10500), 9500 + 1000 * 0.2]],
    ],
    ['a gap above 3 s is taken at once', [[0, drain(10000), 10000], [100, drain(20000), 20000]]],
    ['past 2.5 s the reading is taken whole', [[0, drain(10000), 10000], [3000, drain(8000), 8000]]],
    ['a drain change above 8% is taken at once', [[0, drain(10000), 10000], [100, drain(12000, 7500), 12000]]],
    ['a drain change of 8% is smoothed', [[0, drain(10000), 10000], [1000, drain(10000, 10800), 9000 + 1000 * 0.4]]],
    ['landing is taken at once', [[0, drain(10000), 10000], [100, refill(30000), 30000]]],
    ['nothing to show clears it', [[0, drain(10000), 10000], [100, null, null], [200, drain(20000), 20000]]],
  ];
  for (const [name, steps] of cases) {
    await t.test(name, () => {
      const smoother = fp.fpSmoother();
      for (const [now, left, want] of steps) {
        const got = smoother.next(left, now);
        if (want === null) assert.equal(got, null);
        else assert.equal(Math.round(got.ms), Math.round(want));
      }
    });
  }
});
