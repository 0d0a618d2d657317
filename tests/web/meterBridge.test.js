'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { bridgeScripts, createShell, meterScripts, runPageScript, settle, plain } = require('./support/page_context');

const QUIET = { get_settings: {}, get_dps_snapshot: null, get_available_devices: [], get_fight_history: [], debug_status: {} };

// The bridge and the meter application in one page, as index.html loads them.
function meterPage(label = 'main') {
  const fake = createShell({ label, replies: QUIET });
  const times = runPageScript('src/js/fpTime.js', { shell: null }).fpTime;
  const window = runPageScript(bridgeScripts().concat(meterScripts()), { shell: fake.shell, window: { fpTime: times, performance, Element: class Element {} } });
  return { fake, window, app: window._dpsApp };
}

test('the core\'s events reach the meter application\'s handlers, read once', async (t) => {
  const cases = [
    // event from the core, payload, the application's method, the arguments it gets
    ['dps-update', { map: {}, targetId: 3 }, 'fetchDps', []],
    ['odyle-energy', { value: 5 }, 'updateOdyle', [{ value: 5 }]],
    ['flight-power', { current: 1 }, 'updateFlightPower', [{ current: 1 }]],
    ['ping-jitter', 2.5, 'updateJitter', [2.5]],
    ['ping-update', 40, 'updatePing', [40]],
    ['layout-editing', 'yes', 'setLayoutEditing', [false]],
    ['layout-editing', true, 'setLayoutEditing', [true]],
    ['plugin-updates', [{ name: 'a', to: '2' }], 'applyPluginUpdates', [[{ name: 'a', to: '2' }]]],
    ['hotkey-status', [1], 'applyHotkeyStatus', [{}]],
    ['overlay-lock-changed', true, '_onOverlayLockChanged', [true]],
    ['combat-reset', null, 'resetMeterRenderState', []],
    ['setting-changed', { key: 'dpsMeter.theme', value: 'natura' }, 'applyRemoteSettingChange', ['dpsMeter.theme', 'natura']],
    ['settings-shown', null, 'refreshAccountPanel', []],
  ];
  for (const [event, payload, method, args] of cases)
    await t.test(event + ' ' + JSON.stringify(payload), async () => {
      const { fake, app } = meterPage();
      await settle();
      const calls = [];
      app[method] = (...got) => calls.push(plain(got));
      fake.emit(event, payload);
      assert.deepEqual(calls, [args]);
    });
  await t.test('a refused payload reaches no handler', async () => {
    const { fake, app } = meterPage();
    await settle();
    const calls = [];
    app.fetchDps = () => calls.push('fetchDps');
    app.applyRemoteSettingChange = () => calls.push('applyRemoteSettingChange');
    for (const payload of [null, [], 'text']) fake.emit('dps-update', payload);
    fake.emit('setting-changed', JSON.parse('{"key":"__proto__","value":"x"}'));
    assert.deepEqual(calls, []);
  });
});

test('the bridge\'s own news reaches the meter application', async (t) => {
  await t.test('a press the bridge takes for a drag closes the menus; a double click in layout editing toggles the lock', async () => {
    const { fake, window, app } = meterPage();
    await settle();
    const calls = [];
    app.closeMenus = () => calls.push('closeMenus');
    app.toggleLockFromLayout = () => calls.push('toggleLockFromLayout');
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
    app.refreshSettingsStatus = () => {
      refreshed += 1;
    };
    await settle();
    assert.equal(refreshed, 1);
  });
});
