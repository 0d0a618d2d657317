'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, readWebFile, plain, meterScripts } = require('../../support/page_context');

const { settingsPanel: panel } = runPageScript('src/js/views/settings/settingsPanel.js', { shell: null }).ky;

test('a stored choice outside its list reads as the fallback', async (t) => {
  const cases = [
    ['history limit 750', 'historyLimit', '750', undefined, '500'],
    ['history limit in the list', 'historyLimit', 'unlimited', undefined, 'unlimited'],
    ['history limit as a number', 'historyLimit', 1000, undefined, '1000'],
    ['all-targets window below the list', 'allTargetsWindowMs', '5000', undefined, '120000'],
    ['update rate padded', 'updateRateMs', ' 100', undefined, '200'],
    ['update rate missing', 'updateRateMs', null, undefined, '200'],
    ['meter mode in another case', 'defaultMeterMode', 'TRAINTARGETS', undefined, 'bossTargets'],
    ['meter mode known', 'defaultMeterMode', 'trainTargets', undefined, 'trainTargets'],
    ['party figure off', 'partyStat', 'off', undefined, 'off'],
    ['discord figure "both" is not offered', 'discordStat', 'both', undefined, 'off'],
    ['hide out of combat as an object', 'hideOutOfCombat', { toString: () => '10' }, undefined, '0'],
    ['meter edge with the build default', 'meterAnchor', 'left', { meterAnchorDefault: 'middle' }, 'middle'],
    ['meter edge with a build default off the list', 'meterAnchor', '', { meterAnchorDefault: 'side' }, 'top'],
    ['meter edge stored wins over the build', 'meterAnchor', 'bottom', { meterAnchorDefault: 'middle' }, 'bottom'],
    ['a name outside the table', 'language', 'en', undefined, null],
    ['a prototype member as name', 'constructor', 'x', undefined, null],
    ['a prototype member as value', 'font', 'toString', undefined, 'meter'],
  ];
  for (const [name, choice, value, build, want] of cases) {
    await t.test(name, () => assert.equal(panel.pickSettingChoice(choice, value, build), want));
  }
});

test('every choice falls back to a value of its own list', () => {
  for (const [name, row] of Object.entries(panel.SETTING_CHOICES)) {
    assert.ok(row.values.includes(row.fallback), name);
    assert.equal(panel.pickSettingChoice(name, '\u0000'), row.fallback, name);
  }
});

// Menus whose values are not one stored choice: the devices and monitors found, the language,
// the meter theme and the layout (the slim switch).
const OWN_LIST_MENUS = new Set(['device', 'detailsMonitor', 'language', 'theme', 'meterLayout']);

test('every fixed drop-down of the Settings window is a row of SETTING_CHOICES and offers its values', async (t) => {
  const choices = panel.SETTING_CHOICES;
  const menus = Array.from(readWebFile('index.html').matchAll(/data-dropdown="([^"]+)"/g), (match) => match[1]);
  assert.ok(menus.length > OWN_LIST_MENUS.size);
  for (const name of menus.filter((menu) => !OWN_LIST_MENUS.has(menu))) {
    await t.test(name, () => assert.ok(Object.hasOwn(choices, name)));
  }
  for (const name of panel.REMOTE_CHOICE_NAMES) assert.ok(Object.hasOwn(choices, name), 'remote choice ' + name);

  const connection = runPageScript('src/js/views/settings/settingsConnection.js', { shell: null }).ky.settingsConnection;
  const looks = runPageScript('src/js/views/settings/settingsLooks.js', { shell: null }).ky.settingsLooks;
  const english = (key, fallback) => fallback;
  const valuesOf = (options) => options.map((option) => option.value);
  const advanced = Object.keys(choices).filter((name) => connection.advancedChoices(name, english, String).length > 0);
  assert.deepEqual(advanced.sort(), ['allTargetsWindowMs', 'historyLimit', 'trainAutoResetMs', 'trainSelectionMode', 'trainTimeLimitMs', 'updateRateMs']);
  for (const name of advanced) {
    await t.test('advanced ' + name, () => assert.deepEqual(plain(valuesOf(connection.advancedChoices(name, english, String))), plain(choices[name].values)));
  }
  // The meter mode menu keeps its own order (the meter's footer order).
  assert.deepEqual(plain(valuesOf(looks.DEFAULT_MODE_OPTIONS)).sort(), plain(choices.defaultMeterMode.values).slice().sort());
  assert.deepEqual(plain(Object.keys(looks.SETTINGS_COLOURS)), plain(choices.settingsTheme.values));
});

test('the button shows the current label, else the first, else "-"', async (t) => {
  const options = [{ value: 4, label: '4' }, { value: '10', label: 'Ten' }];
  const cases = [
    ['current as number text', options, '10', 'Ten'],
    ['current as number', options, 4, '4'],
    ['current missing', options, '12', '4'],
    ['no options', [], '10', '-'],
    ['options not a list', null, '10', '-'],
    ['odd entries skipped', [null, 7, { value: 'a', label: 'A' }], 'b', 'A'],
  ];
  for (const [name, list, current, want] of cases) await t.test(name, () => assert.equal(panel.dropdownButtonText(list, current), want));
});

test('an opened menu goes where there is room', async (t) => {
  // A 600 px high window; a 30 px button; scale 1 unless said.
  const button = (top, scale = 1) => ({ rect: { top, bottom: top + 30 * scale, right: 300, height: 30 * scale, width: 100 * scale }, buttonHeight: 30, buttonWidth: 100 });
  const cases = [
    ['room below: opens down', { ...button(100), windowHeight: 600, menuHeight: 200, menuWidth: 180 }, { top: 134, left: 120, minWidth: 100, maxHeight: null, upwards: false }],
    ['near the bottom: opens up', { ...button(500), windowHeight: 600, menuHeight: 200, menuWidth: 180 }, { top: 296, left: 120, minWidth: 100, maxHeight: null, upwards: true }],
    ['too tall both ways: up, limited and scrolling', { ...button(300), windowHeight: 600, menuHeight: 500, menuWidth: 180 }, { top: 4, left: 120, minWidth: 100, maxHeight: 292, upwards: true }],
    ['more room below though too small: down, limited', { ...button(200), windowHeight: 600, menuHeight: 500, menuWidth: 180 }, { top: 234, left: 120, minWidth: 100, maxHeight: 362, upwards: false }],
    ['tiny room: never under 120 high', { ...button(20), windowHeight: 100, menuHeight: 300, menuWidth: 180 }, { top: 54, left: 120, minWidth: 100, maxHeight: 120, upwards: false }],
    ['a menu wider than the space to the left keeps 4 px', { ...button(100), windowHeight: 600, menuHeight: 100, menuWidth: 400 }, { top: 134, left: 4, minWidth: 100, maxHeight: null, upwards: false }],
    ['zoomed panel divides by the scale', { ...button(120, 1.2), windowHeight: 600, menuHeight: 100, menuWidth: 100 }, { top: 134, left: 150, minWidth: 100, maxHeight: null, upwards: false }],
    ['unknown own height counts as scale 1', { rect: { top: 100, bottom: 130, right: 300, height: 30 }, buttonHeight: 0, windowHeight: 600, menuHeight: 10, menuWidth: 10 }, { top: 134, left: 290, minWidth: 0, maxHeight: null, upwards: false }],
  ];
  for (const [name, facts, want] of cases) {
    await t.test(name, () => {
      const got = plain(panel.placeDropdownMenu(facts));
      delete got.scale;
      for (const key of ['top', 'left', 'minWidth']) got[key] = Math.round(got[key] * 1000) / 1000;
      assert.deepEqual(got, want);
    });
  }
});

test('a slider stands at a percentage of its range, clamped', async (t) => {
  const cases = [
    ['middle', '50', '0', '100', 50],
    ['title size 14 of 8..20', '14', '8', '20', 50],
    ['below the range', '-5', '0', '100', 0],
    ['above the range', '250', '0', '200', 100],
    ['max equals min', '5', '5', '5', null],
    ['max below min', '5', '10', '0', null],
    ['empty value', '', '0', '100', null],
    ['not a number', 'abc', '0', '100', null],
    ['missing max', '5', '0', undefined, null],
  ];
  for (const [name, value, min, max, want] of cases) await t.test(name, () => assert.equal(panel.rangePercent(value, min, max), want));
});

test('section keys move over the listed buttons, wrapping round', async (t) => {
  // connection, account (hidden), meter, appearance, streaming (hidden), advanced, feedback
  const listed = [true, false, true, true, false, true, true];
  const cases = [
    ['ArrowDown on Connection skips the hidden account', 0, 'ArrowDown', 2],
    ['ArrowRight likewise', 0, 'ArrowRight', 2],
    ['ArrowUp on the first goes to the last', 0, 'ArrowUp', 6],
    ['ArrowLeft on the last listed but one', 5, 'ArrowLeft', 3],
    ['ArrowDown on the last wraps to the first', 6, 'ArrowDown', 0],
    ['Home', 3, 'Home', 0],
    ['End', 0, 'End', 6],
    ['another key does nothing', 0, 'Enter', null],
    ['Tab does nothing', 0, 'Tab', null],
  ];
  for (const [name, at, key, want] of cases) await t.test(name, () => assert.equal(panel.sectionKeyTarget(listed, at, key), want));
  await t.test('nothing listed', () => assert.equal(panel.sectionKeyTarget([false, false], 0, 'ArrowDown'), null));
});

test('the version line shows one "v" and "-" while unknown', async (t) => {
  const cases = [
    ['plain', '1.4.2', 'v1.4.2'],
    ['leading v', 'v1.4.2', 'v1.4.2'],
    ['leading V', 'V2.0', 'v2.0'],
    ['empty', '', '-'],
    ['only a v', 'v', '-'],
    ['not text', 7, '-'],
    ['missing', undefined, '-'],
  ];
  for (const [name, version, want] of cases) await t.test(name, () => assert.equal(panel.versionText(version), want));
});

test('the update status follows the check result', async (t) => {
  const cases = [
    ['current', { state: 'current' }, 'settings.update.current', 'Up to date', {}],
    ['installing', { state: 'installing' }, 'settings.update.installing', 'Updating…', {}],
    ['update without a doubled v', { state: 'update', latest: 'v1.5.0' }, 'settings.update.available', '{version} is out', { version: '1.5.0' }],
    ['update without a version', { state: 'update' }, 'settings.update.failed', "Couldn't check. Try again later.", {}],
    ['failed', { state: 'failed' }, 'settings.update.failed', "Couldn't check. Try again later.", {}],
    ['an offer', { state: 'offer', latest: 'v1.5.0' }, 'settings.update.failed', "Couldn't check. Try again later.", {}],
    ['no result', null, 'settings.update.failed', "Couldn't check. Try again later.", {}],
  ];
  for (const [name, result, key, english, vars] of cases) {
    await t.test(name, () => assert.deepEqual(plain(panel.updateStatusText(result)), { key, english, vars }));
  }
});

test('a remote change finds its rule in order', async (t) => {
  const cases = [
    ['player name', 'dpsMeter.userName', { rule: 'userName' }],
    ['standard skin', 'dpsMeter.betaUi', { rule: 'betaUi' }],
    ['slim', 'dpsMeter.slimMode', { rule: 'slimMode' }],
    ['theme', 'dpsMeter.theme', { rule: 'look' }],
    ['font is a look, not a choice', 'dpsMeter.font', { rule: 'look' }],
    ['player limit', 'dpsMeter.playerLimit', { rule: 'playerLimit' }],
    ['bar spacing', 'dpsMeter.barGap', { rule: 'barGap' }],
    ['colour strength', 'dpsMeter.meterFillSaturation', { rule: 'slider' }],
    ['background opacity', 'dpsMeter.windowOpacity', { rule: 'slider' }],
    ['language', 'dpsMeter.language', { rule: 'language' }],
    ['train limit', 'dpsMeter.trainTimeLimitMs', { rule: 'choice', name: 'trainTimeLimitMs' }],
    ['party figure', 'dpsMeter.partyStat', { rule: 'choice', name: 'partyStat' }],
    ['history limit is only cached', 'dpsMeter.historyLimit', { rule: 'other' }],
    ['settings colours are only cached', 'dpsMeter.settingsTheme', { rule: 'other' }],
    ['title size replays its slider', 'dpsMeter.bossNameSize', { rule: 'control' }],
    ['keep my row replays its switch', 'dpsMeter.pinMeToTop', { rule: 'control' }],
    ['a choice name without its prefix', 'partyStat', { rule: 'other' }],
    ['__proto__', '__proto__', { rule: 'ignore' }],
    ['constructor', 'constructor', { rule: 'ignore' }],
    ['prototype', 'prototype', { rule: 'ignore' }],
    ['a number', 5, { rule: 'ignore' }],
  ];
  for (const [name, key, want] of cases) await t.test(name, () => assert.deepEqual(plain(panel.remoteChangeRule(key)), want));
});

test('a replayed control moves only when it shows something else', async (t) => {
  const cases = [
    ['switch: "0" is on', { kind: 'switch', checked: false }, '0', { change: true, checked: true }],
    ['switch: "false" is off', { kind: 'switch', checked: true }, 'false', { change: true, checked: false }],
    ['switch: already on', { kind: 'switch', checked: true }, 'true', { change: false }],
    ['switch: empty is on', { kind: 'switch', checked: false }, '', { change: true, checked: true }],
    ['slider under the pointer ignores the echo', { kind: 'range', value: '14', focused: true }, '15', { change: false }],
    ['slider without the focus follows', { kind: 'range', value: '14', focused: false }, '15.5', { change: true, value: '15.5' }],
    ['slider already there', { kind: 'range', value: '15', focused: false }, '15', { change: false }],
    ['another control takes the text', { kind: 'text', value: 'a' }, 'b', { change: true, value: 'b' }],
    ['another control already holding it', { kind: 'text', value: 'b' }, 'b', { change: false }],
  ];
  for (const [name, control, value, want] of cases) await t.test(name, () => assert.deepEqual(plain(panel.remoteControlChange(control, value)), want));
});

test('a remote language is the value, or English when empty', () => {
  assert.equal(panel.remoteLanguage('tr'), 'tr');
  assert.equal(panel.remoteLanguage(''), 'en');
  assert.equal(panel.remoteLanguage(null), 'en');
});

// The page application's settings access, with a bridge that records what it is asked.
function settingsApp() {
  const asked = [];
  const hostBridge = {
    getSetting: (key) => (key === 'dpsMeter.historyLimit' ? '750' : null),
    setSetting: (key, value) => asked.push(['setSetting', key, value]),
    // The panels' scripts are not loaded here: their sections are reported missing, to the log.
    logToDebug: () => {},
    commandOf: (name) => (...args) => hostBridge[name](...args),
  };
  const times = runPageScript('src/js/fpTime.js', { shell: null }).fpTime;
  const page = runPageScript(['src/js/views/settings/settingsDropdowns.js', 'src/js/views/settings/settingsView.js', ...meterScripts()], { shell: null, window: { fpTime: times, ky: { settingsPanel: panel }, hostBridge } });
  return { app: page._dpsApp, asked, storage: page.localStorage };
}

test('nothing is stored while a change from another window is applied', () => {
  const { app, asked, storage } = settingsApp();
  app.applyingRemote = true;
  app.safeSetSetting('dpsMeter.pinMeToTop', 'true');
  assert.deepEqual(plain(asked), []);
  assert.equal(storage.getItem('dpsMeter.pinMeToTop'), null);
  app.applyingRemote = false;
  app.safeSetSetting('dpsMeter.pinMeToTop', true);
  assert.deepEqual(plain(asked), [['setSetting', 'dpsMeter.pinMeToTop', 'true']]);
  assert.equal(storage.getItem('dpsMeter.pinMeToTop'), 'true');
});

test('a stored choice reads through the rule, and nothing is written back', () => {
  const { app, asked } = settingsApp();
  assert.equal(app.settings.settingSelection('historyLimit'), '500');
  assert.equal(app.settings.readSettingSelections().historyLimit, '500');
  assert.deepEqual(plain(asked), []);
});

test('a remote change of a prototype key touches nothing', async (t) => {
  for (const key of ['__proto__', 'constructor', 'prototype']) {
    await t.test(key, () => {
      const { app, asked } = settingsApp();
      app.applyRemoteSettingChange(key, 'x');
      assert.deepEqual(plain(asked), []);
      assert.equal(app.applyingRemote, undefined);
      assert.equal({}.x, undefined);
    });
  }
});

test('a menu click names the element by its label, else its text key, else its text', async (t) => {
  const cases = [
    ['label first', { ariaLabel: 'Sort direction', i18nKey: 'footer.sort', text: 'x' }, 'Sort direction'],
    ['text key without a label', { ariaLabel: null, i18nKey: 'settings.quit', text: 'Quit' }, 'settings.quit'],
    ['text with its blanks folded', { text: '  Keep my\n   row  ' }, 'Keep my row'],
    ['a blank label falls through', { ariaLabel: '   ', text: 'Send' }, 'Send'],
    ['a long text is cut to 80', { text: 'a'.repeat(100) }, 'a'.repeat(80)],
    ['nothing', {}, ''],
    ['no facts', null, ''],
  ];
  for (const [name, facts, want] of cases) await t.test(name, () => assert.equal(panel.menuClickLabel(facts), want));
});
