'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { meterScripts, runPageScript, plain, WEB_ROOT } = require('../../support/page_context');

// The rules read the meter's own cleaners, so the page's scripts load in their page order.
const page = runPageScript('src/js/appearance.js', { shell: null });
for (const script of [...meterScripts(), 'src/js/views/settings/settingsLooks.js']) {
  const file = path.join(WEB_ROOT, script);
  vm.runInContext(fs.readFileSync(file, 'utf8'), page, { filename: file });
}
const looks = page.ky.settingsLooks;

test('sliders show the stored value as the meter reads it', async (t) => {
  const cases = [
    // name, key, stored, options, value, unset
    ['colour strength 103 reads 105', 'dpsMeter.meterFillSaturation', '103', {}, 105, false],
    ['colour strength 203 reads 200', 'dpsMeter.meterFillSaturation', '203', {}, 200, false],
    ['colour strength empty reads 100', 'dpsMeter.meterFillSaturation', '', {}, 100, true],
    ['colour strength below 0', 'dpsMeter.meterFillSaturation', '-12', {}, 0, false],
    ['colour strength typed as a number', 'dpsMeter.meterFillSaturation', 97, {}, 95, false],
    ['title size 12.3 reads 12.5', 'dpsMeter.bossNameSize', '12.3', {}, 12.5, false],
    ['title size 7 reads 8', 'dpsMeter.bossNameSize', '7', {}, 8, false],
    ['title size above the range', 'dpsMeter.bossNameSize', '31', {}, 20, false],
    ['title size not a number', 'dpsMeter.bossNameSize', '12px', {}, 15, true],
    ['bar spacing abc: the skin\'s', 'dpsMeter.barGap', 'abc', {}, 3, true],
    ['bar spacing unset, slim skin', 'dpsMeter.barGap', null, { slim: true }, 2, true],
    ['bar spacing rounded', 'dpsMeter.barGap', '4.6', { slim: true }, 5, false],
    ['bar spacing clamped', 'dpsMeter.barGap', '40', {}, 16, false],
    ['bar spacing 0 is a value', 'dpsMeter.barGap', '0', {}, 0, false],
    ['background opacity rounded', 'dpsMeter.windowOpacity', '42.4', {}, 42, false],
    ['background opacity clamped', 'dpsMeter.windowOpacity', '130', {}, 100, false],
    ['background opacity unreadable reads 40', 'dpsMeter.windowOpacity', 'x', {}, 40, true],
    ['title bar opacity unset follows the background', 'dpsMeter.titleOpacity', null, { background: '60' }, 60, true],
    ['title bar opacity unset, background unset', 'dpsMeter.titleOpacity', '', {}, 40, true],
    ['title bar opacity set stays its own', 'dpsMeter.titleOpacity', '25', { background: '60' }, 25, false],
    ['title bar opacity 0 is set', 'dpsMeter.titleOpacity', '0', { background: '60' }, 0, false],
    ['bar opacity clamped to 10', 'dpsMeter.meterFillOpacity', '5', {}, 10, false],
    ['bar opacity rounded', 'dpsMeter.meterFillOpacity', '77.5', {}, 78, false],
    ['bar opacity unset: the theme\'s', 'dpsMeter.meterFillOpacity', null, { fallback: 80 }, 80, true],
    ['bar opacity unset, theme unreadable', 'dpsMeter.meterFillOpacity', 'abc', {}, 100, true],
    ['an unknown key', 'dpsMeter.font', '12', {}, null, true],
  ];
  for (const [name, key, stored, options, value, unset] of cases) {
    await t.test(name, () => assert.deepEqual(plain(looks.sliderValue(key, stored, options)), { value, unset }));
  }
});

test('slider labels carry their unit', () => {
  assert.equal(looks.sliderLabel('dpsMeter.bossNameSize', 12.5), '12.5px');
  assert.equal(looks.sliderLabel('dpsMeter.barGap', 3), '3px');
  assert.equal(looks.sliderLabel('dpsMeter.windowOpacity', 40), '40%');
  assert.equal(looks.sliderLabel('dpsMeter.meterFillSaturation', 105), '105%');
});

test('the player limit: 10 at start, 6 for a later unreadable choice', async (t) => {
  const cases = [
    // stored, at start, later
    ['0', 10, 6],
    ['', 10, 6],
    [null, 10, 6],
    ['abc', 10, 6],
    ['8', 8, 8],
    ['7.9', 7, 7],
    ['-3', 10, 6],
    ['1', 1, 1],
  ];
  for (const [stored, atStart, later] of cases) {
    await t.test(String(stored), () => {
      assert.equal(looks.playerLimit(stored, true), atStart);
      assert.equal(looks.playerLimit(stored, false), later);
    });
  }
});

const WORDS = { off: 'Off', primary: 'primary', side: { left: 'left', right: 'right', above: 'above', below: 'below' } };

test('the monitor menu names each display by place, size and notes', async (t) => {
  const cases = [
    ['primary', { index: 0, width: 2560, height: 1440, isPrimary: true, side: '' }, 0, '1 — 2560×1440 (primary)'],
    ['beside, sizes rounded', { index: 1, width: 1919.6, height: 1080.2, isPrimary: false, side: 'left' }, 1, '2 — 1920×1080 (left)'],
    ['primary and a side', { index: 0, width: 800, height: 600, isPrimary: true, side: 'below' }, 0, '1 — 800×600 (primary, below)'],
    ['another side word shows as it is', { index: 2, width: 800, height: 600, side: 'diagonal' }, 2, '3 — 800×600 (diagonal)'],
    ['a prototype name as the side', { width: 800, height: 600, side: 'constructor' }, 0, '1 — 800×600 (constructor)'],
    ['sizes missing', { index: 0 }, 0, '1 — 0×0'],
    ['not an object', null, 0, '1 — 0×0'],
  ];
  for (const [name, monitor, position, want] of cases) await t.test(name, () => assert.equal(looks.monitorLabel(monitor, position, WORDS), want));
});

test('the monitor menu: Off, then the displays in the reply\'s order', () => {
  const one = looks.monitorOptions([{ index: 0, width: 1920, height: 1080, isPrimary: true, side: '' }], WORDS);
  assert.deepEqual(plain(one), [
    { value: 'off', label: 'Off' },
    { value: '0', label: '1 — 1920×1080 (primary)' },
  ]);
  const two = looks.monitorOptions([{ index: 3, width: 1920, height: 1080, isPrimary: true }, { width: 1280, height: 1024, side: 'right' }], WORDS);
  assert.deepEqual(plain(two.map((item) => item.value)), ['off', '3', '1']);
  assert.deepEqual(plain(looks.monitorOptions('not a list', WORDS)), [{ value: 'off', label: 'Off' }]);
});

test('a stored display that is not in the menu reads as Off', async (t) => {
  const menu = looks.monitorOptions([{ index: 0, width: 1, height: 1 }, { index: 1, width: 1, height: 1 }], WORDS);
  const cases = [
    ['1', '1'],
    [' 0 ', '0'],
    ['2', 'off'],
    ['off', 'off'],
    ['', 'off'],
    [null, 'off'],
    ['abc', 'off'],
  ];
  for (const [stored, want] of cases) await t.test(String(stored), () => assert.equal(looks.detailsMonitorChoice(stored, menu), want));
});

test('a chosen display opens only while it is connected', async (t) => {
  const monitors = [{ index: 0 }, { index: 2 }];
  const cases = [
    ['0', 0],
    ['2', 2],
    ['1', null],
    ['abc', null],
    ['-1', null],
    ['1.5', null],
    ['', null],
  ];
  for (const [value, want] of cases) await t.test(value || 'empty', () => assert.equal(looks.chosenMonitor(value, monitors), want));
  assert.equal(looks.chosenMonitor('0', []), null);
});

test('the theme menu is sorted by label, with the vivid class colours after the drawn ones', () => {
  const options = [
    ['aion2', 'AION2'],
    ['aion2-classes', 'AION2 (class colours)'],
    ['aion2-classes-vivid', 'AION2 (class colours, vivid)'],
    ['aion2-spectrum', 'Spectrum'],
    ['aion2-aurora', 'Aurora'],
    ['elyos', 'Elyos'],
    ['asmodian', 'Asmodian'],
  ].map(([value, label]) => ({ value, label }));
  const order = looks.themeMenuOrder(options, 'en').map((item) => item.value);
  assert.deepEqual(plain(order), ['aion2', 'aion2-classes', 'aion2-classes-vivid', 'asmodian', 'aion2-aurora', 'elyos', 'aion2-spectrum']);
  // A translation that sorts the vivid colours far from the drawn ones still keeps them together.
  const translated = [
    { value: 'aion2-classes', label: 'A' },
    { value: 'elyos', label: 'B' },
    { value: 'aion2-classes-vivid', label: 'Z' },
  ];
  assert.deepEqual(plain(looks.themeMenuOrder(translated, 'tr').map((item) => item.value)), ['aion2-classes', 'aion2-classes-vivid', 'elyos']);
});

test('the texture menu starts with None, the rest by label', () => {
  const options = [
    ['aura', 'Aura'],
    ['none', 'None'],
    ['crystal', 'Frost crystal'],
    ['flames', 'Flames'],
    ['wing', 'Wing'],
  ].map(([value, label]) => ({ value, label }));
  assert.deepEqual(plain(looks.textureMenuOrder(options, 'en').map((item) => item.value)), ['none', 'aura', 'flames', 'crystal', 'wing']);
});

test('theme menu items: the gradient of a theme that has one, else its row colour', () => {
  assert.match(looks.themeMenuBackground('aion2-spectrum', '#123456'), /^linear-gradient\(to right, #e2504e, .*#b05ae8\)$/);
  const vivid = looks.themeMenuBackground('aion2-classes-vivid', '');
  assert.match(vivid, /#4FD1C5 0\.00% 11\.11%, #5F8CFF 11\.11% 22\.22%/);
  assert.match(vivid, /#E85D5D 88\.89% 100\.00%\)$/);
  assert.equal(looks.themeMenuBackground('elyos', 'rgb(1, 2, 3)'), 'rgb(1, 2, 3)');
  assert.equal(looks.themeMenuBackground('elyos', ''), '#2f2f2f');
  assert.equal(looks.themeMenuBackground('constructor', ''), '#2f2f2f');
});

test('colours as the page computes them become #rrggbb', async (t) => {
  const cases = [
    ['rgb(10, 14, 22)', '#0a0e16'],
    ['rgba(34, 184, 207, 1)', '#22b8cf'],
    ['rgba(0, 0, 0, 0)', null],
    ['rgba(255, 0, 0, 0.5)', '#ff0000'],
    ['rgb(255 128 0 / 0%)', null],
    ['rgb(255 128 0)', '#ff8000'],
    ['#ABC', '#aabbcc'],
    ['#0a0e16', '#0a0e16'],
    ['transparent', null],
    ['rgb(300, 0, 0)', null],
    ['color(srgb 1 0 0)', null],
    ['', null],
    [undefined, null],
  ];
  for (const [colour, want] of cases) await t.test(String(colour), () => assert.equal(looks.hexColour(colour), want));
});

test('the plugin colours fall back panel to background and accent to the own-row colour', async (t) => {
  const cases = [
    ['a colour set', { background: 'rgb(11, 19, 34)', navigation: 'rgb(14, 24, 43)', accent: 'rgb(34, 184, 207)', ownRow: 'rgb(1, 1, 1)' }, { bg: '#0b1322', panel: '#0e182b', accent: '#22b8cf' }],
    ['the meter theme', { background: 'rgb(10, 14, 22)', navigation: 'rgba(0, 0, 0, 0)', accent: '', ownRow: 'rgb(80, 160, 255)' }, { bg: '#0a0e16', panel: '#0a0e16', accent: '#50a0ff' }],
    ['nothing readable', { background: 'rgba(0, 0, 0, 0)', navigation: null, accent: null, ownRow: 'none' }, { bg: '#0a0e16', panel: '#0a0e16', accent: '#8fc2ff' }],
    ['not an object', null, { bg: '#0a0e16', panel: '#0a0e16', accent: '#8fc2ff' }],
  ];
  for (const [name, shown, want] of cases) await t.test(name, () => assert.deepEqual(plain(looks.pluginTheme(shown)), want));
});

test('the meter layout: the standard skin always, slim for a value ending in Slim', async (t) => {
  const cases = [
    ['beta', 'false'],
    ['betaSlim', 'true'],
    ['classic', 'false'],
    ['classicSlim', 'true'],
    [undefined, 'false'],
  ];
  for (const [value, slim] of cases) {
    await t.test(String(value), () => assert.deepEqual(plain(looks.meterLayoutWrites(value)), [['dpsMeter.betaUi', 'true'], ['dpsMeter.slimMode', slim]]));
  }
  assert.equal(looks.meterLayoutChoice('true'), 'betaSlim');
  assert.equal(looks.meterLayoutChoice('1'), 'beta');
  assert.equal(looks.meterLayoutChoice(null), 'beta');
});

test('switches: on unless "false" when they default on, only for "true" otherwise', async (t) => {
  const cases = [
    ['true', true, true],
    ['false', false, false],
    ['0', true, false],
    ['', true, false],
    [null, true, false],
  ];
  for (const [value, defaultOn, defaultOff] of cases) {
    await t.test(String(value), () => {
      assert.equal(looks.switchOn(value, true), defaultOn);
      assert.equal(looks.switchOn(value, false), defaultOff);
    });
  }
});

test('the preview rows carry the figure the meter\'s own menu chose', () => {
  const text = (choice) => page.meterRows.partyStatText(looks.PREVIEW_ROWS[0], looks.previewPartyStat(choice), 'en');
  assert.equal(text('gearScore'), '4,210');
  assert.equal(text('both'), '312k · 4,210');
  assert.equal(text('off'), '');
  assert.equal(text('combatPower'), '312k');
  assert.equal(text('unknown'), '312k');
  assert.equal(looks.PREVIEW_ROWS.length, 5);
  assert.deepEqual(plain(looks.PREVIEW_ROWS.map((row) => row.job)), ['gladiator', 'sorcerer', 'templar', 'chanter', 'cleric']);
});
