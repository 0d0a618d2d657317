'use strict';
// The plugin window page over a scripted core and a stand-in frame: the panel preferences, the
// theme, the hello's name or failure, the events it passes on, the bar's controls and the toast.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createShell, createStorage, runPageScript, settle, plain } = require('./support/page_context');

const pluginHost = runPageScript('src/js/pluginHost.js', { shell: null }).ky.pluginHost;

const HELLO = Object.freeze({ manifest: { id: 'notes', name: 'Notes', version: '1.2.0', permissions: [] }, theme: { bg: '#0a0e16', panel: '#141a26', accent: '#ff8800' } });

test('the panel preferences: a stored object over the defaults, read leniently', async (t) => {
  const cases = [
    // name, stored text, preferences
    ['nothing kept', null, { opacity: 100, compact: false }],
    ['both kept', '{"opacity":55,"compact":true}', { opacity: 55, compact: true }],
    ['one kept', '{"compact":true}', { opacity: 100, compact: true }],
    ['below the least', '{"opacity":5}', { opacity: 20, compact: false }],
    ['above the most', '{"opacity":500}', { opacity: 100, compact: false }],
    ['fields of the wrong type', '{"opacity":"55","compact":"yes"}', { opacity: 100, compact: false }],
    ['not JSON', '{opacity', { opacity: 100, compact: false }],
    ['no object', '[40,true]', { opacity: 100, compact: false }],
  ];
  for (const [name, stored, prefs] of cases) await t.test(name, () => assert.deepEqual(plain(pluginHost.panelPrefs(stored)), prefs));
});

test('the theme becomes style variables; a colour that is no "#rrggbb" never reaches the page', async (t) => {
  const cases = [
    // name, theme, variables
    ['the three colours', HELLO.theme, [['--theme-bg', '10, 14, 22'], ['--theme-panel', '20, 26, 38'], ['--theme-accent', '#ff8800']]],
    ['upper-case digits', { bg: '#FFFFFF', panel: '#000000', accent: '#ABCDEF' }, [['--theme-bg', '255, 255, 255'], ['--theme-panel', '0, 0, 0'], ['--theme-accent', '#ABCDEF']]],
    ['style text in a colour', { bg: '#000000; x: y', panel: 'red', accent: '#fff;}body{display:none' }, []],
    ['short forms and missing colours', { bg: '#fff', accent: 7 }, []],
    ['no theme', null, []],
  ];
  for (const [name, theme, variables] of cases) await t.test(name, () => assert.deepEqual(plain(pluginHost.themeVariables(theme)), variables));
});

/** A stand-in frame controller: what the page asked of it. */
function fakeFrame(hello) {
  const frame = { options: null, received: [], compact: [], started: 0 };
  frame.create = (options) => {
    frame.options = options;
    return {
      start: () => ((frame.started += 1), typeof hello === 'string' ? Promise.reject(hello) : Promise.resolve(hello)),
      receive: (payload) => frame.received.push(plain(payload)),
      setCompact: (on) => frame.compact.push(on),
    };
  };
  return frame;
}

/** The window's behaviour over a scripted core; `hello` is the frame's hello or its error text. */
function startHost({ hello = HELLO, stored = {}, replies = {} } = {}) {
  const fake = createShell({ label: 'plugin-notes', replies: Object.assign({ meter_shown: true, set_meter_shown: null, plugin_close: null, open_settings_window: null, start_tool_drag: null, plugin_set_docked: null }, replies) });
  const storage = createStorage(stored);
  const frame = fakeFrame(hello);
  const drawn = [];
  const themes = [];
  const timers = [];
  const host = pluginHost.createPluginHost({
    id: 'notes',
    invoke: (name, args) => fake.shell.invoke(name, args),
    listen: (name, handler) => fake.shell.listen(name, handler),
    createFrame: frame.create,
    read: (key) => storage.getItem(key),
    write: (key, value) => storage.setItem(key, value),
    draw: (state) => drawn.push(plain(state)),
    theme: (variables) => themes.push(plain(variables)),
    later: (step, ms) => timers.push({ step, ms, cancelled: false }) - 1,
    cancel: (index) => (timers[index].cancelled = true),
    stage: 'the stage',
  });
  const last = () => drawn[drawn.length - 1];
  return { fake, storage, frame, drawn, themes, timers, host, last };
}

test('start: the frame made with the kept fold, then the plugin\'s name, version and theme', async () => {
  const rig = startHost({ stored: { 'kyplugin.panel.notes': '{"opacity":40,"compact":true}' } });
  assert.equal(rig.frame.options.id, 'notes');
  assert.equal(rig.frame.options.compact, true);
  assert.equal(rig.frame.options.stage, 'the stage');
  assert.equal(rig.host.state.title, 'Plugin', 'the title until the name is known');
  await rig.host.start();
  assert.deepEqual([rig.last().title, rig.last().name, rig.last().opacity, rig.last().failure], ['Notes', 'Notes 1.2.0', 40, null]);
  assert.deepEqual(rig.themes, [[['--theme-bg', '10, 14, 22'], ['--theme-panel', '20, 26, 38'], ['--theme-accent', '#ff8800']]]);
  assert.deepEqual(rig.fake.names().sort(), ['meter_shown']);
});

test('the hello decides the title, the bar\'s name or the failure shown on the stage', async (t) => {
  const cases = [
    // name, hello (a text: its failure), title, bar name, failure
    ['markup stays the text it is', { manifest: { name: '<img src=x onerror=alert(1)>', version: '<b>2</b>' } }, '<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)> <b>2</b>', null],
    ['no version', { manifest: { name: 'Notes' } }, 'Notes', 'Notes', null],
    ['a name that is no text', { manifest: { name: { html: 'x' }, version: 3 } }, 'Plugin', '', null],
    ['the core refuses', 'plugin not loaded', 'Plugin', '', 'This plugin could not start: plugin not loaded'],
  ];
  for (const [name, hello, title, barName, failure] of cases)
    await t.test(name, async () => {
      const rig = startHost({ hello });
      await rig.host.start();
      assert.deepEqual([rig.last().title, rig.last().name, rig.last().failure], [title, barName, failure]);
    });
});

test('events reach the frame when they are this plugin\'s or everyone\'s; a theme re-colours the page first', async () => {
  const rig = startHost();
  await rig.host.start();
  rig.themes.length = 0;
  rig.fake.emit('plugin-event', { event: 'mark', data: 1 });
  rig.fake.emit('plugin-event', { plugin: 'notes', event: 'mark', data: 2 });
  rig.fake.emit('plugin-event', { plugin: 'other', event: 'mark', data: 3 });
  rig.fake.emit('plugin-event', { plugin: 'notes', event: 7, data: 4 });
  rig.fake.emit('plugin-event', 'nonsense');
  rig.fake.emit('plugin-events', [{ plugin: 'notes', event: 'mark', data: 5 }, { plugin: 'other', event: 'mark', data: 6 }, null, { event: 'theme', data: { bg: '#ffffff' } }]);
  rig.fake.emit('plugin-events', { event: 'mark', data: 7 });
  assert.deepEqual(rig.frame.received.map((payload) => payload.data), [1, 2, 5, { bg: '#ffffff' }]);
  assert.deepEqual(rig.themes, [[['--theme-bg', '255, 255, 255']]]);
});

test('the meter button follows meter_shown and "meter-shown" and asks for the opposite', async (t) => {
  const cases = [
    // name, meter_shown's answer, then the event's payloads, shown after each, label at the end
    ['shown at start', true, [], [true], 'hideMeter'],
    ['hidden at start', false, [], [false], 'showMeter'],
    ['anything but false counts as shown', false, [null, false, 'no', 0], [false, true, false, true, true], 'hideMeter'],
  ];
  for (const [name, answer, events, shown, label] of cases)
    await t.test(name, async () => {
      const rig = startHost({ replies: { meter_shown: answer } });
      await rig.host.start();
      await settle();
      const seen = [rig.host.state.meterShown];
      for (const payload of events) {
        rig.fake.emit('meter-shown', payload);
        seen.push(rig.host.state.meterShown);
      }
      assert.deepEqual(seen, shown);
      assert.equal(rig.last().meterShown ? 'hideMeter' : 'showMeter', label);
      await rig.host.toggleMeter();
      assert.deepEqual(plain(rig.fake.calls.at(-1)), { name: 'set_meter_shown', args: { shown: !shown.at(-1), toggle: true } });
    });
});

test('the bar\'s controls: fold and opacity are kept, the rest are the core\'s commands', async () => {
  const rig = startHost();
  await rig.host.start();
  rig.host.toggleFold();
  rig.host.setOpacity('35');
  rig.host.setOpacity('lots');
  assert.deepEqual(rig.frame.compact, [true]);
  assert.deepEqual(JSON.parse(rig.storage.items.get('kyplugin.panel.notes')), { opacity: 35, compact: true });
  assert.deepEqual([rig.last().compact, rig.last().opacity], [true, 35]);
  rig.host.toggleFold();
  assert.deepEqual(rig.frame.compact, [true, false]);
  await rig.host.openSettings();
  await rig.host.dock();
  await rig.host.hide();
  assert.equal(rig.host.press(0, true), false, 'a press on a control is the control\'s');
  assert.equal(rig.host.press(2, false), false);
  assert.equal(rig.host.press(0, false), true);
  await settle();
  assert.deepEqual(plain(rig.fake.calls.slice(1)), [
    { name: 'open_settings_window', args: {} },
    { name: 'plugin_set_docked', args: { id: 'notes', docked: true } },
    { name: 'plugin_close', args: {} },
    { name: 'start_tool_drag', args: {} },
  ]);
});

test('a toast shows 200 characters and hides 4000 ms after the latest one; a refused docking is one', async () => {
  const rig = startHost({ replies: { plugin_set_docked: { error: 'the dock is closing' } } });
  await rig.host.start();
  rig.frame.options.toast('x'.repeat(250));
  assert.equal(rig.last().toast, 'x'.repeat(200));
  await rig.host.dock();
  assert.equal(rig.last().toast, 'the dock is closing');
  assert.deepEqual(rig.timers.map((timer) => [timer.ms, timer.cancelled]), [[4000, true], [4000, false]]);
  rig.timers[1].step();
  assert.equal(rig.last().toast, null);
});

test('a fitted plugin is told to the page', async () => {
  const rig = startHost();
  rig.frame.options.onFit(true);
  assert.equal(rig.last().fitted, true);
  rig.frame.options.onFit(false);
  assert.equal(rig.last().fitted, false);
});
