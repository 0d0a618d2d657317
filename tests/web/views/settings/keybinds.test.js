'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { bridgeScripts, createShell, runPageScript, plain } = require('../../support/page_context');

const keys = runPageScript('src/js/views/settings/keybinds.js', { shell: null }).ky.keybinds;
// The key texts come from the bridge's own rule, as in the page.
const bridge = runPageScript(bridgeScripts(), { shell: createShell({ replies: { get_settings: {} } }).shell }).hostBridge;
const labelOf = bridge._buildHotkeyLabel;

describe('a key press while capturing', () => {
  const press = (fields) => Object.assign({ key: '', code: '', keyCode: 0, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false }, fields);
  const cases = [
    { name: 'Ctrl+Alt+K is saved as its text', press: { key: 'k', code: 'KeyK', keyCode: 75, ctrlKey: true, altKey: true }, want: { step: 'save', mods: 3, vk: 75, text: 'Ctrl+Alt+K' } },
    { name: 'F9 alone', press: { key: 'F9', code: 'F9', keyCode: 120 }, want: { step: 'save', mods: 0, vk: 120, text: 'F9' } },
    { name: 'numpad 5 with Alt, NumLock on', press: { key: '5', code: 'Numpad5', keyCode: 101, altKey: true }, want: { step: 'save', mods: 1, vk: 0x65, text: 'Alt+Num5' } },
    { name: 'numpad 5 with Alt, NumLock off: read by its place', press: { key: 'Clear', code: 'Numpad5', keyCode: 12, altKey: true }, want: { step: 'save', mods: 1, vk: 0x65, text: 'Alt+Num5' } },
    { name: 'numpad 1 without NumLock is Num1, not End', press: { key: 'End', code: 'Numpad1', keyCode: 35, ctrlKey: true }, want: { step: 'save', mods: 2, vk: 0x61, text: 'Ctrl+Num1' } },
    { name: 'numpad divide', press: { key: '/', code: 'NumpadDivide', keyCode: 111, shiftKey: true }, want: { step: 'save', mods: 4, vk: 0x6f, text: 'Shift+NumDiv' } },
    { name: 'punctuation keeps its key name', press: { key: ';', code: 'Semicolon', keyCode: 186, ctrlKey: true }, want: { step: 'save', mods: 2, vk: 186, text: 'Ctrl+;' } },
    { name: 'Win joins last', press: { key: 'u', code: 'KeyU', keyCode: 85, metaKey: true, shiftKey: true }, want: { step: 'save', mods: 12, vk: 85, text: 'Shift+Win+U' } },
    { name: 'Escape cancels', press: { key: 'Escape', code: 'Escape', keyCode: 27, ctrlKey: true }, want: { step: 'cancel' } },
    { name: 'Escape by its code alone cancels', press: { key: 'Unidentified', keyCode: 27 }, want: { step: 'cancel' } },
    { name: 'a modifier alone shows what is held', press: { key: 'Alt', code: 'AltLeft', keyCode: 18, ctrlKey: true, altKey: true }, want: { step: 'held', text: 'Ctrl+Alt+...' } },
    { name: 'Shift alone', press: { key: 'Shift', code: 'ShiftLeft', keyCode: 16, shiftKey: true }, want: { step: 'held', text: 'Shift+...' } },
    { name: 'the menu key alone with nothing held', press: { key: 'ContextMenu', code: 'ContextMenu', keyCode: 93 }, want: { step: 'held', text: null } },
    { name: 'the Super key alone', press: { key: 'Meta', code: 'MetaLeft', keyCode: 91, metaKey: true }, want: { step: 'held', text: 'Win+...' } },
    { name: 'three modifiers and a key are too many', press: { key: 'K', code: 'KeyK', keyCode: 75, ctrlKey: true, altKey: true, shiftKey: true }, want: { step: 'tooMany' } },
    { name: 'Print Screen has no name', press: { key: 'PrintScreen', code: 'PrintScreen', keyCode: 44 }, want: { step: 'unsupported' } },
    { name: 'Caps Lock has no name', press: { key: 'CapsLock', code: 'CapsLock', keyCode: 20 }, want: { step: 'unsupported' } },
    { name: 'a press without a key code', press: { key: 'Unidentified' }, want: { step: 'unsupported' } },
  ];
  for (const c of cases) {
    it(c.name, () => assert.deepEqual(plain(keys.captureStep(press(c.press), labelOf)), c.want));
  }
});

describe('the meter rows\' labels', () => {
  it('reload, toggle and lock fall back to their defaults; plugins and layout are unset when empty', () => {
    assert.deepEqual(plain(keys.meterKeyLabels({ reload: '', toggle: 'F9', lock: '  ', plugins: '', layout: 'Ctrl+Alt+E' })), [
      { name: 'reload', text: 'Ctrl+Alt+R', unset: false },
      { name: 'toggle', text: 'F9', unset: false },
      { name: 'lock', text: 'Ctrl+Alt+L', unset: false },
      { name: 'plugins', text: '', unset: true },
      { name: 'layout', text: 'Ctrl+Alt+E', unset: false },
    ]);
    assert.deepEqual(plain(keys.meterKeyLabels(null)).map((row) => row.text), ['Ctrl+Alt+R', 'Ctrl+Alt+Up', 'Ctrl+Alt+L', '', '']);
  });
});

describe('the reasons a key shows', () => {
  const meter = (texts, extra = {}) =>
    ['reload', 'toggle', 'lock', 'plugins', 'layout'].map((name, index) => Object.assign({ status: name, text: texts[index], unset: texts[index] === '', displayed: true }, extra[name] || {}));
  const plugin = (plugin, id, text) => ({ status: 'plugin:' + plugin + ':' + id, text, unset: text === '', plugin: true });
  const reasons = (rows, status) => plain(keys.keyReasons(rows, status)).map((row) => row.status + '=' + (row.reason || '-') + (row.framed ? '!' : ''));
  const DEFAULTS = ['Ctrl+Alt+R', 'Ctrl+Alt+Up', 'Ctrl+Alt+L', '', ''];

  const cases = [
    {
      name: 'the layout key set to the reload key: both rows share it',
      rows: meter(['Ctrl+Alt+R', 'Ctrl+Alt+Up', 'Ctrl+Alt+L', '', 'ctrl+alt+r ']),
      status: { reload: 'ok', toggle: 'ok', lock: 'ok', layout: 'ok' },
      want: ['reload=shared!', 'toggle=-', 'lock=-', 'plugins=-', 'layout=shared!'],
    },
    {
      name: 'a plugin key equal to a meter key: the plugin row gives way',
      rows: meter(DEFAULTS).concat([plugin('timers', 'next', 'Ctrl+Alt+L')]),
      status: {},
      want: ['reload=-', 'toggle=-', 'lock=-', 'plugins=-', 'layout=-', 'plugin:timers:next=shared!'],
    },
    {
      name: 'two plugins with the same key: only the second shows it',
      rows: meter(DEFAULTS).concat([plugin('a', 'x', 'F8'), plugin('b', 'y', 'f8')]),
      status: {},
      want: ['reload=-', 'toggle=-', 'lock=-', 'plugins=-', 'layout=-', 'plugin:a:x=-', 'plugin:b:y=shared!'],
    },
    {
      name: 'a hidden lock row shares nothing',
      rows: meter(['Ctrl+Alt+L', 'Ctrl+Alt+Up', 'Ctrl+Alt+L', '', ''], { lock: { displayed: false } }),
      status: { lock: 'taken' },
      want: ['reload=-', 'toggle=-', 'lock=-', 'plugins=-', 'layout=-'],
    },
    {
      name: 'a key the system refused is taken; shared wins over taken',
      rows: meter(['Ctrl+Alt+R', 'F9', 'Ctrl+Alt+L', 'F9', '']),
      status: { reload: 'taken', toggle: 'taken', plugins: 'ok' },
      want: ['reload=taken!', 'toggle=shared!', 'lock=-', 'plugins=shared!', 'layout=-'],
    },
    {
      name: 'the desktop\'s notes: unset, and an assigned key that differs',
      rows: meter(DEFAULTS).concat([plugin('a', 'x', 'F8')]),
      status: { reload: 'unset', toggle: 'ok', 'toggle.assigned': 'Ctrl + Alt + Up', lock: 'ok', 'lock.assigned': 'Super+L', 'plugin:a:x': 'taken', 'plugin:a:x.assigned': 'F7' },
      want: ['reload=unset', 'toggle=-', 'lock=assigned', 'plugins=-', 'layout=-', 'plugin:a:x=taken!'],
    },
    {
      name: 'a status that is not an object is empty',
      rows: meter(DEFAULTS),
      status: ['taken'],
      want: ['reload=-', 'toggle=-', 'lock=-', 'plugins=-', 'layout=-'],
    },
  ];
  for (const c of cases) {
    it(c.name, () => assert.deepEqual(reasons(c.rows, c.status), c.want));
  }

  it('an assigned key is handed on for its note', () => {
    const [, , lock] = plain(keys.keyReasons(meter(DEFAULTS), { 'lock.assigned': 'Super+L' }));
    assert.deepEqual(lock, { status: 'lock', reason: 'assigned', framed: false, unset: false, assigned: 'Super+L' });
  });

  it('"Desktop shortcuts" shows only where the desktop assigns keys', () => {
    assert.equal(keys.desktopShortcutsShown({ reload: 'ok', toggle: 'taken' }), false);
    assert.equal(keys.desktopShortcutsShown({ reload: 'unset' }), true);
    assert.equal(keys.desktopShortcutsShown({ reload: 'ok', 'reload.assigned': '' }), false);
    assert.equal(keys.desktopShortcutsShown({ reload: 'ok', 'reload.assigned': 'F1' }), true);
    assert.equal(keys.desktopShortcutsShown(null), false);
  });
});

describe('the plugin key rows', () => {
  it('keep well-formed entries with their status name', () => {
    const rows = plain(keys.pluginKeyRows([
      { plugin: 'timers', pluginName: 'Boss Timers', id: 'next', label: 'Next boss', key: ' Ctrl+F1 ', default: '' },
      { plugin: 'notes', id: 'open', key: null },
      { plugin: '', id: 'x' },
      'junk',
      null,
    ]));
    assert.deepEqual(rows, [
      { plugin: 'timers', pluginName: 'Boss Timers', id: 'next', label: 'Next boss', key: 'Ctrl+F1', status: 'plugin:timers:next' },
      { plugin: 'notes', pluginName: 'notes', id: 'open', label: 'open', key: '', status: 'plugin:notes:open' },
    ]);
    assert.deepEqual(plain(keys.pluginKeyRows({ rows: [] })), []);
  });
});

describe('"Use keybinds"', () => {
  it('is on unless "false" is stored', () => {
    assert.deepEqual([keys.keybindsOn(null), keys.keybindsOn('true'), keys.keybindsOn('false'), keys.keybindsOn('')], [true, true, false, true]);
  });
});
