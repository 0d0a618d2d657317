'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { bridgeScripts, createShell, readWebFile, runPageScript, settle, plain } = require('./support/page_context');

// The hub alone, as the bridge's parts load it.
const { bridgeHub: hub } = runPageScript(['src/js/bridge/bridgeHub.js'], { shell: null }).ky;

const QUIET = { get_settings: {}, get_dps_snapshot: null, get_available_devices: [], get_fight_history: [], debug_status: {} };

function page() {
  const fake = createShell({ replies: QUIET });
  return { fake, window: runPageScript(bridgeScripts(), { shell: fake.shell }) };
}

test('a misspelt event or command name is an error where it is written, not a silent no-op', async (t) => {
  const { window } = page();
  const bridge = window.hostBridge;
  const names = ['dps-updat', 'DPS-UPDATE', 'dps_update', '', ' dps-update', '__proto__', 'constructor', 'toString', 7, undefined];
  for (const name of names) {
    await t.test('event ' + JSON.stringify(name), () => {
      assert.throws(() => bridge.on(name, () => {}), /unknown bridge event/);
      assert.throws(() => hub.createEventHub(() => {}).emit(name, null), /unknown bridge event/);
      assert.throws(() => hub.readPayload(name, null), /unknown bridge event/);
    });
  }
  const commands = ['resetDsp', 'ResetDps', '', '__proto__', 'constructor', 'toString', 'hasOwnProperty', 7, undefined];
  for (const name of commands) await t.test('command ' + JSON.stringify(name), () => assert.throws(() => bridge.commandOf(name), /unknown bridge command/));
  await t.test('a known event and a known command work', () => {
    assert.equal(typeof bridge.on('dps-update', () => {}), 'function');
    assert.equal(bridge.commandOf('getSetting')('no.such.key'), null);
  });
  await t.test('a handler must be a function', () => assert.throws(() => bridge.on('dps-update', 'fetchDps'), /no function/));
});

test('a handler that throws is reported once, and the others still run', () => {
  const reports = [];
  const events = hub.createEventHub((name, error) => reports.push([name, error.message]));
  const heard = [];
  events.on('ping-update', (payload) => heard.push('first ' + payload));
  events.on('ping-update', () => {
    throw new Error('broken');
  });
  events.on('ping-update', (payload) => heard.push('last ' + payload));
  events.emit('ping-update', 1);
  events.emit('ping-update', 2);
  assert.deepEqual(heard, ['first 1', 'last 1', 'first 2', 'last 2']);
  assert.deepEqual(reports, [['ping-update', 'broken']]);
});

test('handlers run in the order they subscribed, and an unsubscribed one hears nothing more', () => {
  const events = hub.createEventHub(() => {});
  const heard = [];
  events.on('combat-reset', () => heard.push('a'));
  const stop = events.on('combat-reset', () => heard.push('b'));
  events.on('combat-reset', () => heard.push('c'));
  events.emit('combat-reset');
  stop();
  stop();
  events.emit('combat-reset');
  assert.deepEqual(heard, ['a', 'b', 'c', 'a', 'c']);
});

test('each event\'s payload is read once, as the core sends it', async (t) => {
  const refused = hub.REFUSED;
  const cases = [
    // event, payload from the core, what handlers get (REFUSED: they hear nothing)
    ['dps-update', { map: {}, targetId: 2 }, { map: {}, targetId: 2 }],
    ['dps-update', [], refused],
    ['dps-update', 'text', refused],
    ['dps-update', null, refused],
    ['layout-editing', true, true],
    ['layout-editing', 'true', false],
    ['overlay-lock-changed', 1, false],
    ['hotkey-status', { ok: true }, { ok: true }],
    ['hotkey-status', [1], {}],
    ['hotkey-status', null, {}],
    ['setting-changed', { key: 'dpsMeter.theme', value: 'natura', extra: 1 }, { key: 'dpsMeter.theme', value: 'natura' }],
    ['setting-changed', JSON.parse('{"key":"__proto__","value":"x"}'), refused],
    ['setting-changed', { key: 'constructor', value: 'x' }, refused],
    ['setting-changed', { key: 'prototype', value: 'x' }, refused],
    ['setting-changed', { key: 'dpsMeter.theme', value: 5 }, refused],
    ['setting-changed', { key: 5, value: 'x' }, refused],
    ['settings-shown', { anything: 1 }, undefined],
    ['combat-reset', 'x', undefined],
    ['odyle-energy', { value: 3 }, { value: 3 }],
  ];
  for (const [event, payload, expected] of cases)
    await t.test(event + ' ' + JSON.stringify(payload), () => {
      const read = hub.readPayload(event, payload);
      if (expected === refused || expected === undefined) assert.equal(read, expected);
      else assert.deepEqual(plain(read), expected);
    });
  await t.test('the core\'s payload reaches the page application read, once', async () => {
    const { fake, window } = page();
    const heard = [];
    for (const event of ['layout-editing', 'hotkey-status', 'dps-update']) window.hostBridge.on(event, (payload) => heard.push([event, plain(payload)]));
    await settle();
    fake.emit('layout-editing', 'yes');
    fake.emit('hotkey-status', 'broken');
    fake.emit('dps-update', []);
    fake.emit('dps-update', { targetId: 9 });
    assert.deepEqual(heard, [['layout-editing', false], ['hotkey-status', {}], ['dps-update', { targetId: 9 }]]);
  });
  await t.test('a page handler that throws is logged once as an error', async () => {
    const { fake, window } = page();
    window.hostBridge.on('ping-update', () => {
      throw new Error('draw failed');
    });
    const after = [];
    window.hostBridge.on('ping-update', (payload) => after.push(payload));
    await settle();
    fake.emit('ping-update', 1);
    fake.emit('ping-update', 2);
    assert.deepEqual(after, [1, 2]);
    const errors = window.logged.filter((line) => line.kind === 'error' && line.text.includes('ping-update'));
    assert.equal(errors.length, 1);
    assert.match(errors[0].text, /draw failed/);
  });
});

// The callers that name the core's commands: each name written in them, by the call that reads it.
const COMMAND_CALLERS = [
  { files: ['src/js/core.js', 'src/js/views/meter/detailsPanel.js', 'src/js/views/meter/lockPanel.js'], call: 'callBridge' },
  { files: ['src/js/views/meter/headerPanel.js', 'src/js/views/meter/menusPanel.js'], call: 'headerCallBridge' },
  { files: ['src/js/views/history/history.js', 'src/js/views/history/fightList.js'], call: 'bridgeCall|ask' },
  { files: ['src/js/views/details/controller.js', 'src/js/views/details/detailsWindow.js'], call: 'hostCall' },
];

test('every command the meter, History and Details views name is one the bridge offers', async (t) => {
  const bridge = page().window.hostBridge;
  for (const { files, call } of COMMAND_CALLERS) {
    const names = new Set(files.flatMap((file) => Array.from(readWebFile(file).matchAll(new RegExp("\\b(?:" + call + ")\\('([A-Za-z]+)'", 'g')), (match) => match[1])));
    await t.test(call, () => {
      assert.ok(names.size > 0, 'the callers name commands');
      for (const name of names) assert.doesNotThrow(() => bridge.commandOf(name), name);
    });
  }
});

test('the Details view\'s host call throws on a misspelt command, answers a known one, and logs one that fails', () => {
  const { window } = page();
  const more = runPageScript(['src/js/views/details/format.js', 'src/js/views/details/controllerRules.js'], { shell: null, window: { hostBridge: window.hostBridge } });
  const { hostCall } = more.ky.details.controllerRules;
  for (const name of ['getFightDetials', 'WindowLabel', '__proto__', 'commandOf ']) assert.throws(() => hostCall(name), /unknown bridge command/, name);
  assert.equal(typeof hostCall('windowLabel'), 'string');
  window.hostBridge.logToDebug = () => {
    throw new Error('refused');
  };
  assert.equal(hostCall('logToDebug', 'line'), undefined);
  assert.match(more.logged.map((line) => line.text).join('\n'), /logToDebug failed/);
  const bare = runPageScript(['src/js/views/details/format.js', 'src/js/views/details/controllerRules.js'], { shell: null });
  assert.equal(bare.ky.details.controllerRules.hostCall('getFightDetials'), undefined, 'a page without its bridge calls nothing');
});
