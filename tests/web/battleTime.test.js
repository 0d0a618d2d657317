'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('./support/page_context');

const { battleTime: bt } = runPageScript('src/js/battleTime.js', { shell: null });
const S = bt.STATES;

test('battle time reads m:ss with unpadded minutes', async (t) => {
  const cases = [
    [0, '0:00'],
    [15000, '0:15'],
    [15999, '0:15'],
    [170000, '2:50'],
    [724000, '12:04'],
    [-1, '0:00'],
    [Number.NaN, '0:00'],
    [Infinity, '0:00'],
    ['15000', '0:00'],
  ];
  for (const [ms, want] of cases) await t.test(String(ms), () => assert.equal(bt.formatBattleTime(ms), want));
});

// Each case feeds one clock [now, battle time, cap] steps and checks [shown ms, state].
test('timer states as the battle time stops moving', async (t) => {
  const cases = [
    ['the first time is fighting', [[1000, 15000, 0, 15000, S.fighting]]],
    [
      'between hits the clock runs on for 5 s, then waits',
      [
        [0, 15000, 0, 15000, S.fighting],
        [2999, 15000, 0, 17999, S.fighting],
        [3000, 15000, 0, 18000, S.grace],
        [4999, 15000, 0, 19999, S.grace],
        [5000, 15000, 0, 15000, S.grace],
      ],
    ],
    [
      'ended after 30 s, idle after 60 s',
      [
        [0, 15000, 0, 15000, S.fighting],
        [29999, 15000, 0, 15000, S.grace],
        [30000, 15000, 0, 15000, S.ended],
        [60000, 15000, 0, 15000, S.idle],
      ],
    ],
    [
      'a new battle time is fighting again',
      [
        [0, 15000, 0, 15000, S.fighting],
        [40000, 15000, 0, 15000, S.ended],
        [40100, 16000, 0, 16000, S.fighting],
      ],
    ],
    [
      'the Train cap ends the fight at the cap',
      [
        [0, 28000, 30000, 28000, S.fighting],
        [1000, 30000, 30000, 30000, S.ended],
        [1500, 31000, 30000, 30000, S.ended],
      ],
    ],
    [
      'running on never passes the cap',
      [
        [0, 29000, 30000, 29000, S.fighting],
        [2500, 29000, 30000, 30000, S.fighting],
      ],
    ],
    [
      'a time that is not a number changes nothing',
      [
        [0, 15000, 0, 15000, S.fighting],
        [100, Number.NaN, 0, null, null],
        [200, 15000, 0, 15200, S.fighting],
      ],
    ],
  ];
  for (const [name, steps] of cases) {
    await t.test(name, () => {
      const clock = bt.createBattleClock();
      steps.forEach(([now, battle, cap, ms, state], index) => {
        const got = clock.update(now, battle, { capMs: cap });
        assert.deepEqual(plain(got), ms === null ? null : { ms, state }, 'step ' + index);
      });
    });
  }
});

// Each case feeds one clock [now, battle time, cap] steps, then asks at each later time whether
// it still moves with no new time: only then does the meter need its update step.
test('the clock moves on its own until idle, and never at the Train cap', async (t) => {
  const cases = [
    ['no time yet', [], [[0, false]]],
    ['running on, grace and ended move', [[0, 15000, 0]], [[0, true], [4999, true], [29999, true], [59999, true]]],
    ['idle is still', [[0, 15000, 0]], [[60000, false], [90000, false]]],
    ['a new time moves again', [[0, 15000, 0], [70000, 16000, 0]], [[70000, true], [129999, true], [130000, false]]],
    ['the Train cap holds the end', [[0, 30000, 30000]], [[0, false], [1000, false]]],
    ['below the cap it moves', [[0, 29000, 30000]], [[500, true]]],
    ['after a reset', [[0, 15000, 0], 'reset'], [[100, false]]],
    ['a reading that is not a number', [[0, 15000, 0]], [[Number.NaN, false]]],
  ];
  for (const [name, steps, asks] of cases) {
    await t.test(name, () => {
      const clock = bt.createBattleClock();
      for (const step of steps) {
        if (step === 'reset') clock.reset();
        else clock.update(step[0], step[1], { capMs: step[2] });
      }
      assert.deepEqual(asks.map(([now]) => clock.moving(now)), asks.map(([, want]) => want));
    });
  }
});

test('reset returns the clock to no state', () => {
  const clock = bt.createBattleClock();
  clock.update(0, 15000);
  assert.equal(clock.getState(), S.fighting);
  clock.reset();
  assert.equal(clock.getState(), S.none);
  assert.deepEqual(plain(clock.update(100000, 15000)), { ms: 15000, state: S.fighting });
});

test('in combat while fighting or in grace', () => {
  assert.deepEqual(
    [S.none, S.fighting, S.grace, S.ended, S.idle].map(bt.isInCombat),
    [false, true, true, false, false],
  );
});

test('the status text beside the time', async (t) => {
  const running = { gameRunning: true };
  const cases = [
    ['fighting shows none', S.fighting, { suspended: true }, ''],
    ['no state shows none', S.none, running, ''],
    ['suspended first', S.grace, { suspended: true, gameRunning: false, detectingPort: true }, 'Suspended'],
    ['game closed', S.ended, { gameRunning: false }, 'AION2 closed'],
    ['no status known counts as closed', S.ended, undefined, 'AION2 closed'],
    ['connecting', S.idle, { gameRunning: true, detectingPort: true }, 'Connecting...'],
    ['idle', S.idle, running, 'Idle'],
    ['grace', S.grace, running, 'Monitoring'],
    ['ended', S.ended, running, 'Monitoring'],
  ];
  for (const [name, state, status, want] of cases) await t.test(name, () => assert.equal(bt.statusText(state, status), want));
  await t.test('texts come from the localisation', () => {
    assert.equal(bt.statusText(S.idle, running, (key) => '<' + key + '>'), '<battleTime.idle>');
  });
});

test('time to kill and the Train cap', async (t) => {
  const ttkCases = [
    [170000, '/2:50'],
    [0, '/0:00'],
    [null, ''],
    [Number.NaN, ''],
    [-1, ''],
  ];
  for (const [ms, want] of ttkCases) await t.test('ttk ' + ms, () => assert.equal(bt.ttkText(ms), want));
  const capCases = [
    ['trainTargets', '30000', 30000],
    ['trainTargets', 120000, 120000],
    ['trainTargets', '0', 0],
    ['trainTargets', '-5', 0],
    ['trainTargets', 'abc', 0],
    ['trainTargets', '', 0],
    ['trainTargets', null, 0],
    ['trainTargets', 'Infinity', 0],
    ['bossTargets', '30000', 0],
    [undefined, '30000', 0],
  ];
  for (const [mode, stored, want] of capCases) {
    await t.test('cap ' + mode + ' ' + stored, () => assert.equal(bt.trainCapMs(mode, stored), want));
  }
});

// The line's parts as plain objects that count their text writes: each write lays the window out.
function fakeLine() {
  const part = (className) => {
    const element = { className, hidden: false, writes: 0, value: '', classes: new Set() };
    Object.defineProperty(element, 'textContent', {
      get: () => element.value,
      set: (value) => {
        element.writes += 1;
        element.value = value;
      },
    });
    element.classList = {
      toggle: (name, on) => (on ? element.classes.add(name) : element.classes.delete(name)),
    };
    return element;
  };
  const parts = { battleTimeText: part('battleTimeText'), battleTimeTtk: part('battleTimeTtk'), battleTimeStatus: part('battleTimeStatus') };
  const root = part('battleTime');
  root.querySelector = (selector) => parts[selector.slice(1)] || null;
  return { root, parts };
}

test('the line writes each part only when its text changes', async (t) => {
  // Each case: steps on a new line, then [time text, status text, writes of the time and of the
  // status after the line was made].
  const cases = [
    ['the 100 ms checks of an unchanged fight write nothing', (ui) => {
      ui.update(0, 15000);
      for (let now = 100; now <= 900; now += 100) ui.update(now, 15000 + now);
    }, ['0:15', '', 1, 0]],
    ['a status set again is not written again', (ui) => {
      ui.update(0, 15000);
      for (let i = 0; i < 5; i += 1) ui.setStatus('AION2 closed');
    }, ['0:15', 'AION2 closed', 1, 1]],
    ['grace writes the status once', (ui) => {
      ui.update(0, 15000);
      for (let now = 3000; now <= 4000; now += 100) ui.update(now, 15000);
    }, ['0:19', 'Monitoring', 3, 1]],
  ];
  for (const [name, steps, [time, status, timeWrites, statusWrites]] of cases) {
    await t.test(name, () => {
      const { root, parts } = fakeLine();
      const ui = bt.createBattleTimeUI({ element: root });
      ui.setAnalysisTextProvider((state) => bt.statusText(state, { gameRunning: true }));
      parts.battleTimeText.writes = 0;
      parts.battleTimeStatus.writes = 0;
      steps(ui);
      assert.deepEqual(
        [parts.battleTimeText.value, parts.battleTimeStatus.value, parts.battleTimeText.writes, parts.battleTimeStatus.writes],
        [time, status, timeWrites, statusWrites]
      );
    });
  }
});

test('the line shows while it has a fight or a status, in the status\'s idle look', () => {
  const { root, parts } = fakeLine();
  const states = [];
  const ui = bt.createBattleTimeUI({ element: root, onState: (state) => states.push(state) });
  assert.equal(root.hidden, true);
  ui.setStatus('No boss yet');
  assert.deepEqual([root.hidden, [...root.classes], parts.battleTimeStatus.value], [false, [S.idle], 'No boss yet']);
  ui.setStatus('');
  assert.equal(root.hidden, true);
  ui.update(0, 9000);
  assert.equal(ui.moving(100), false, 'a hidden line never moves');
  ui.setVisible(true);
  ui.update(0, 9000);
  ui.setTtk(20000);
  assert.deepEqual([root.hidden, [...root.classes], parts.battleTimeTtk.value, parts.battleTimeTtk.hidden], [false, [S.fighting], '/0:20', false]);
  assert.equal(ui.moving(100), true);
  ui.setVisible(false);
  assert.deepEqual([root.hidden, ui.getState(), states, ui.moving(100)], [true, S.none, [S.fighting, S.none], false]);
});
