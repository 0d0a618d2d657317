'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { bridgeScripts, createShell, pageScripts, runPageScript, settle, plain } = require('./support/page_context');

const QUIET = { get_settings: {}, get_dps_snapshot: null, get_available_devices: [], get_fight_history: [], debug_status: {} };

// The bridge and the page application with the meter's and the Settings view's sections, in the
// order index.html loads them.
const APPLICATION = pageScripts('src/js/views/meter/').concat(pageScripts('src/js/views/settings/'), 'src/js/core.js');

function meterPage(label = 'main') {
  const fake = createShell({ label, replies: QUIET });
  const times = runPageScript('src/js/fpTime.js', { shell: null }).fpTime;
  const window = runPageScript(bridgeScripts().concat(APPLICATION), { shell: fake.shell, window: { fpTime: times, performance, Element: class Element {} } });
  return { fake, window, app: window._dpsApp };
}

// The object a handler lives on and its name: "rows.fetchDps" is the rows section's.
function handlerOf(app, path) {
  const parts = path.split('.');
  return parts.length === 1 ? [app, parts[0]] : [app[parts[0]], parts[1]];
}

test('the core\'s events reach the meter application\'s handlers, read once', async (t) => {
  const cases = [
    // event from the core, payload, the application's method (a section's as section.method), the arguments it gets
    ['dps-update', { map: {}, targetId: 3 }, 'rows.takeUpdate', [{ map: {}, targetId: 3 }]],
    ['odyle-energy', { value: 5 }, 'readings.updateOdyle', [{ value: 5 }]],
    ['flight-power', { current: 1 }, 'readings.updateFlightPower', [{ current: 1 }]],
    ['ping-jitter', 2.5, 'readings.updateJitter', [2.5]],
    ['ping-update', 40, 'readings.updatePing', [40]],
    ['layout-editing', 'yes', 'lock.setLayoutEditing', [false]],
    ['layout-editing', true, 'lock.setLayoutEditing', [true]],
    ['plugin-updates', [{ name: 'a', to: '2' }], 'header.applyPluginUpdates', [[{ name: 'a', to: '2' }]]],
    ['hotkey-status', [1], 'keybinds.applyHotkeyStatus', [{}]],
    ['overlay-lock-changed', true, 'lock._onOverlayLockChanged', [true]],
    ['combat-reset', null, 'rows.resetMeterRenderState', []],
    ['setting-changed', { key: 'dpsMeter.theme', value: 'natura' }, 'applyRemoteSettingChange', ['dpsMeter.theme', 'natura']],
    ['settings-shown', null, 'settings.refreshAccountPanel', []],
  ];
  for (const [event, payload, method, args] of cases)
    await t.test(event + ' ' + JSON.stringify(payload), async () => {
      const { fake, app } = meterPage();
      await settle();
      const calls = [];
      const [owner, name] = handlerOf(app, method);
      owner[name] = (...got) => calls.push(plain(got));
      fake.emit(event, payload);
      assert.deepEqual(calls, [args]);
    });
  await t.test('a refused payload reaches no handler', async () => {
    const { fake, app } = meterPage();
    await settle();
    const calls = [];
    app.rows.fetchDps = () => calls.push('fetchDps');
    app.applyRemoteSettingChange = () => calls.push('applyRemoteSettingChange');
    for (const payload of [null, [], 'text']) fake.emit('dps-update', payload);
    fake.emit('setting-changed', JSON.parse('{"key":"__proto__","value":"x"}'));
    assert.deepEqual(calls, []);
  });
});

test('an update\'s snapshot reaches the rows as the bridge handed it, never read back', async () => {
  const { fake, window, app } = meterPage();
  await settle();
  let readBack = 0;
  window.dpsData.getDpsData = () => {
    readBack += 1;
    return null;
  };
  const steps = [];
  app.rows.fetchDps = () => steps.push(plain(app.rows.pendingUpdate));
  const snapshot = { map: {}, targetId: 3, battleTime: 1000 };
  fake.emit('dps-update', snapshot);
  fake.emit('dps-update', snapshot);
  assert.deepEqual(steps, [snapshot], 'the same text again wakes no step');
  assert.equal(readBack, 0);
});

test('the bridge\'s own news reaches the meter application', async (t) => {
  await t.test('a press the bridge takes for a drag closes the menus; a double click in layout editing toggles the lock', async () => {
    const { fake, window, app } = meterPage();
    await settle();
    const calls = [];
    app.menus.closeMenus = () => calls.push('closeMenus');
    app.lock.toggleLockFromLayout = () => calls.push('toggleLockFromLayout');
    const meter = { nodeType: 1, tagName: 'DIV', classList: ['meter'], hasAttribute: () => false, parentElement: null };
    const press = (type) => window.dispatchEvent({ type, target: meter, button: 0, buttons: 0, screenX: 5, screenY: 5, preventDefault() {}, stopImmediatePropagation() {} });
    press('pointerdown');
    assert.deepEqual(calls, ['closeMenus']);
    assert.equal(fake.names().includes('start_drag'), true);
    window.document.documentElement.classList.add('layoutEditing');
    for (let click = 0; click < 2; click += 1) {
      press('pointerdown');
      press('pointerup');
    }
    assert.deepEqual(calls, ['closeMenus', 'closeMenus', 'closeMenus', 'toggleLockFromLayout']);
  });
  await t.test('the Settings view hears of a fresh status read', async () => {
    const { app } = meterPage('settings');
    let refreshed = 0;
    app.connection.refreshSettingsStatus = () => {
      refreshed += 1;
    };
    await settle();
    assert.equal(refreshed, 1);
  });
});
