'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript } = require('./support/page_context');

const { ttk } = runPageScript('src/js/ttk.js', { shell: null });

const MAX = 1_000_000;

// After the heal the only sample is the new one, so the fight average (200,000 / 21 s) is the
// observed rate; being below the rate, it pulls the rate down with the 10 s constant over 1 s.
function healedRate() {
  const before = 10 + 10 * (1 - Math.exp(-10000 / 30000));
  return before + (200000 / 21000 - before) * (1 - Math.exp(-1000 / 10000));
}

// Each vector feeds one estimator a list of [id, t, remaining, max] and checks every answer
// (rounded to whole ms; null for none).
test('time-to-kill vectors', async (t) => {
  const cases = [
    [
      'steady damage: the fight average predicts the kill',
      [
        [1, 1000, 990000, MAX, null],
        [1, 4999, 950010, MAX, null],
        [1, 5000, 950000, MAX, 100000],
        [1, 10000, 900000, MAX, 100000],
      ],
    ],
    [
      'no damage yet: no answer, the first damage starts the rate',
      [
        [1, 6000, MAX, MAX, null],
        [1, 8000, 980000, MAX, 400000],
      ],
    ],
    [
      'the boss dead: no answer',
      [
        [1, 6000, 940000, MAX, 100000],
        [1, 7000, 0, MAX, null],
      ],
    ],
    [
      'longer than 99 minutes: no answer',
      [[1, 6000, 999000, MAX, null]],
    ],
    [
      'just under 99 minutes answers',
      [[1, 5940, 999000, 1_000_000, 5940000]],
    ],
    [
      'another target starts over: its first 5 s answer nothing',
      [
        [1, 10000, 900000, MAX, 100000],
        [2, 12000, 900000, MAX, 120000],
        [3, 2000, 990000, MAX, null],
      ],
    ],
    [
      'time going back starts over',
      [
        [1, 10000, 900000, MAX, 100000],
        [1, 4000, 990000, MAX, null],
        [1, 6000, 940000, MAX, 100000],
      ],
    ],
    [
      // Average 10/ms until 10 s; then 20/ms over a 10 s span (half the window): the observed rate
      // rises toward 20 with the 30 s constant.
      'a faster party raises the rate slowly',
      [
        [1, 10000, 900000, MAX, 100000],
        [1, 20000, 700000, MAX, Math.round(20000 + 700000 / (10 + 10 * (1 - Math.exp(-10000 / 30000))))],
      ],
    ],
    [
      // Average 10/ms until 10 s; then nothing for 10 s: the observed rate of 0 pulls the rate down
      // with the 10 s constant.
      'a lull lowers the rate quickly',
      [
        [1, 10000, 900000, MAX, 100000],
        [1, 20000, 900000, MAX, Math.round(20000 + 900000 / (10 * Math.exp(-1)))],
      ],
    ],
    [
      // HP rising (a heal, a new phase) drops the older samples.
      'a heal clears the samples',
      [
        [1, 10000, 900000, MAX, 100000],
        [1, 20000, 700000, MAX, Math.round(20000 + 700000 / (10 + 10 * (1 - Math.exp(-10000 / 30000))))],
        [1, 21000, 800000, MAX, Math.round(21000 + 800000 / healedRate())],
      ],
    ],
    [
      'bad input answers nothing and keeps the estimate going',
      [
        [1, 6000, 940000, MAX, 100000],
        [1, Number.NaN, 940000, MAX, null],
        [1, 7000, -1, MAX, null],
        [1, 7000, 930000, 0, null],
        [1, 7000, 930000, Infinity, null],
        [1, 7000, '930000', MAX, null],
        [1, 7000, 930000, MAX, 100000],
      ],
    ],
  ];
  for (const [name, steps] of cases) {
    await t.test(name, () => {
      const estimator = ttk.createTtkEstimator();
      steps.forEach(([id, at, remaining, max, want], index) => {
        const got = estimator.update(id, at, remaining, max);
        assert.equal(got === null ? null : Math.round(got), want, 'step ' + index);
      });
    });
  }
});

test('reset forgets the rate', () => {
  const estimator = ttk.createTtkEstimator();
  assert.equal(estimator.update(1, 10000, 900000, MAX), 100000);
  estimator.reset();
  assert.equal(estimator.update(1, 2000, 990000, MAX), null);
  assert.equal(estimator.update(1, 6000, 970000, MAX), 200000);
});
