'use strict';
// The replay controls' rules without a page: the stored speed, the clock, the slider keys and
// how often the figures are drawn.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, pageScripts } = require('../../support/page_context');

const { rules } = runPageScript(pageScripts('src/js/views/history/'), { shell: null }).fightReplay;

test('the stored speed is read back only when it is one of the speeds', async (t) => {
  const cases = [
    ['nothing stored: 4', null, 4],
    ['a stored speed of 3 is no listed speed: playback starts at 4', '3', 4],
    ['a listed speed', '16', 16],
    ['the half speed', '0.5', 0.5],
    ['the same number written another way', '8.0', 8],
    ['text', 'fast', 4],
    ['an empty text', '', 4],
  ];
  for (const [name, stored, speed] of cases) await t.test(name, () => assert.equal(rules.readSpeed(stored), speed));
  assert.equal(rules.SPEED_KEY, 'ky.details.replaySpeed');
  assert.deepEqual([...rules.SPEEDS], [0.5, 1, 2, 4, 8, 16, 32]);
});

test('the clock: minutes and two-digit seconds of whole seconds', async (t) => {
  const cases = [
    ['the start', 0, '0:00'],
    ['a part of a second is rounded down', 59999, '0:59'],
    ['a minute', 60000, '1:00'],
    ['over ten minutes', 754321, '12:34'],
    ['no number', undefined, '0:00'],
  ];
  for (const [name, ms, text] of cases) await t.test(name, () => assert.equal(rules.clockPart(ms), text));
});

test('keys on the slider move from the moment, within the fight', async (t) => {
  const cases = [
    // name, key, shift, from, expected
    ['Left one second back', 'ArrowLeft', false, 5000, { seek: 4000 }],
    ['Down one second back', 'ArrowDown', false, 5000, { seek: 4000 }],
    ['Right one second on', 'ArrowRight', false, 5000, { seek: 6000 }],
    ['Up with Shift ten seconds on', 'ArrowUp', true, 5000, { seek: 15000 }],
    ['Left with Shift stops at the start', 'ArrowLeft', true, 5000, { seek: 0 }],
    ['Page Up 30 s on, kept at the end', 'PageUp', false, 50000, { seek: 60000 }],
    ['Page Down 30 s back', 'PageDown', false, 50000, { seek: 20000 }],
    ['Home the start', 'Home', false, 50000, { seek: 0 }],
    ['End the end', 'End', false, 0, { seek: 60000 }],
    ['Space plays or pauses', ' ', false, 0, { toggle: true }],
    ['Escape ends', 'Escape', false, 0, { exit: true }],
    ['another key does nothing', 'a', false, 0, null],
  ];
  for (const [name, key, shift, from, expected] of cases) {
    await t.test(name, () => assert.deepEqual(JSON.parse(JSON.stringify(rules.keyAction(key, shift, from, 60000))), expected));
  }
});

test('the figures take at most about a sixth of the time while playing', async (t) => {
  const cases = [
    // name, facts, wait
    ['the first drawing at once', { playing: true, cost: null, lastAt: -Infinity, now: 0 }, 0],
    ['playing: at most one per 100 ms', { playing: true, cost: 5, lastAt: 1000, now: 1040 }, 60],
    ['playing: six times a drawing that costs 50 ms', { playing: true, cost: 50, lastAt: 1000, now: 1100 }, 200],
    ['playing: the gap is over', { playing: true, cost: 10, lastAt: 1000, now: 1200 }, 0],
    ['paused: three times the cost', { playing: false, cost: 40, lastAt: 1000, now: 1020 }, 100],
    ['paused and cheap: at once', { playing: false, cost: 0, lastAt: 1000, now: 1000 }, 0],
  ];
  for (const [name, facts, wait] of cases) await t.test(name, () => assert.equal(rules.figureWait(facts), wait));
});

test('the cost estimate keeps 0.7 of the old one', () => {
  assert.equal(rules.nextCost(null, 30), 30);
  assert.ok(Math.abs(rules.nextCost(30, 10) - 24) < 1e-9);
});

test("the moment's share of the timeline's view", async (t) => {
  const cases = [
    ['the whole fight in view', 2500, { from: 0, to: 10000 }, 0.25],
    ['zoomed: before the view', 1000, { from: 2000, to: 4000 }, -0.5],
    ['zoomed: past the view', 5000, { from: 2000, to: 4000 }, 1.5],
    ['an empty view', 5, { from: 0, to: 0 }, 0],
  ];
  for (const [name, moment, view, share] of cases) await t.test(name, () => assert.equal(rules.shareOfView(moment, view), share));
});
