'use strict';
// The plugin dock page over a scripted core and stand-in frames: its kept preferences and labels,
// the plugin marks, the tab order, and the dock's behaviour: layouts, the open tab, focus and
// return, folding, what each plugin is told about being on view, and the controls.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createShell, createStorage, runPageScript, settle, plain } = require('./support/page_context');

const page = runPageScript(['src/js/pluginIcons.js', 'src/js/pluginHost.js', 'src/js/pluginDock.js'], { shell: null });
const dockRules = page.ky.pluginDock;

test('a plugin\'s mark: a reviewed plugin\'s icon and hue, else a hue from its id and its name\'s first letter', async (t) => {
  assert.equal(Object.keys(page.KY_PLUGIN_ICONS).length, 12);
  assert.ok(Object.isFrozen(page.KY_PLUGIN_ICONS));
  // The hue of an id as its definition gives it, in big integers.
  const hue = (id) => {
    let hash = 0n;
    for (const character of id) hash = (hash * 31n + BigInt(character.charCodeAt(0))) % 2n ** 32n;
    return Number(hash % 360n);
  };
  const [reviewedId, [glyph, reviewedHue]] = Object.entries(page.KY_PLUGIN_ICONS)[0];
  const cases = [
    // name, id, plugin name, mark
    ['a reviewed plugin', reviewedId, 'whatever', { glyph, hue: reviewedHue, letter: 'W' }],
    ['two letters', 'ab', 'notes', { glyph: null, hue: (97 * 31 + 98) % 360, letter: 'N' }],
    ['a long id wraps at 32 bits', 'a-very-long-plugin-id-0123456789', 'x', { glyph: null, hue: hue('a-very-long-plugin-id-0123456789'), letter: 'X' }],
    ['the trimmed name', 'ab', '   zed ', { glyph: null, hue: 225, letter: 'Z' }],
    ['no name: the id', 'quest-log', '  ', { glyph: null, hue: hue('quest-log'), letter: 'Q' }],
    ['a character outside the basic plane stays whole', 'ab', '😀 smile', { glyph: null, hue: 225, letter: '😀' }],
    ['a name of markup', 'ab', '<b>', { glyph: null, hue: 225, letter: '<' }],
    ['nothing at all', '', null, { glyph: null, hue: 0, letter: '?' }],
  ];
  for (const [name, id, pluginName, mark] of cases) await t.test(name, () => assert.deepEqual(plain(page.KY_PLUGIN_ICON(id, pluginName)), mark));
});

test('the dock\'s preferences: a stored object over the defaults, read leniently', async (t) => {
  const defaults = { order: [], active: null, layout: 'tabs', folded: false, opacity: 100, compact: {} };
  const cases = [
    // name, stored, preferences
    ['nothing kept', null, defaults],
    ['all kept', '{"order":["b","a"],"active":"a","layout":"stack","folded":true,"opacity":45,"compact":{"a":true}}', { order: ['b', 'a'], active: 'a', layout: 'stack', folded: true, opacity: 45, compact: { a: true } }],
    ['an unknown layout', '{"layout":"grid"}', defaults],
    ['fields of the wrong type', '{"order":"a,b","active":3,"folded":"yes","opacity":"50","compact":[true]}', defaults],
    ['ids that are no texts are left out', '{"order":["a",1,null,"b"]}', Object.assign({}, defaults, { order: ['a', 'b'] })],
    ['only folded plugins and safe keys', '{"compact":{"a":false,"b":"true","c":true,"__proto__":true}}', Object.assign({}, defaults, { compact: { c: true } })],
    ['opacity kept within 20-100', '{"opacity":3}', Object.assign({}, defaults, { opacity: 20 })],
    ['not JSON', '{', defaults],
  ];
  for (const [name, stored, prefs] of cases) await t.test(name, () => assert.deepEqual(plain(dockRules.dockPrefs(stored)), prefs));
});

test('labels: the language\'s "pluginDock" texts over the English ones, from a path only a language code makes', () => {
  assert.equal(dockRules.labelsPath('de'), 'i18n/ui/de.json');
  assert.equal(dockRules.labelsPath(''), 'i18n/ui/en.json');
  assert.equal(dockRules.labelsPath('../../x'), 'i18n/ui/en.json');
  assert.equal(dockRules.labelsPath(null), 'i18n/ui/en.json');
  const labels = dockRules.labelsOf({ pluginDock: { fold: 'Falten', hide: 5, failed: 'Kaputt: {error} {nope}' } });
  assert.equal(labels.fold, 'Falten');
  assert.equal(labels.hide, 'Hide (the plugin keeps running)', 'a label that is no text stays English');
  assert.deepEqual(plain(dockRules.labelsOf(null)), plain(dockRules.ENGLISH));
  assert.equal(page.ky.lib.fill(labels.failed, { error: 'x' }), 'Kaputt: x {nope}', 'an unknown placeholder stays as written');
});

test('the plugins\' order and a tab dragged onto another', async (t) => {
  const plugins = [{ id: 'c', name: 'Zeta' }, { id: 'a', name: 'beta' }, { id: 'b', name: 'Alpha' }, { id: 'd', name: 'Alpha' }];
  assert.deepEqual(dockRules.sortPlugins(plugins, ['d', 'c']).map((p) => p.id), ['d', 'c', 'b', 'a'], 'listed first, the rest by name');
  assert.deepEqual(dockRules.sortPlugins(plugins, []).map((p) => p.id), ['b', 'd', 'a', 'c']);
  const cases = [
    // name, current order, kept order, dragged, target, new order
    ['forward', ['a', 'b', 'c'], ['a', 'b', 'c'], 'c', 'a', ['c', 'a', 'b']],
    ['backward', ['a', 'b', 'c'], ['a', 'b', 'c'], 'a', 'c', ['b', 'a', 'c']],
    ['onto itself changes nothing', ['a', 'b'], ['a', 'b'], 'a', 'a', null],
    ['a plugin not docked', ['a', 'b'], ['a', 'b'], 'x', 'a', null],
    ['ids of plugins not docked kept after', ['b', 'a'], ['gone', 'a', 'b'], 'a', 'b', ['a', 'b', 'gone']],
  ];
  for (const [name, current, order, dragged, target, want] of cases)
    await t.test(name, () => assert.deepEqual(plain(dockRules.orderAfterDrag(current, order, dragged, target)), want));
});

const THEME = Object.freeze({ bg: '#0a0e16', panel: '#141a26', accent: '#8fc2ff' });
const tab = (id, shown = true, name = id.toUpperCase()) => ({ id, name, version: '1.0.0', shown });

/** Stand-in frame controllers: what the dock asked of each. */
function fakeFrames(failures = {}) {
  const made = [];
  const create = (options) => {
    const frame = { options, received: [], compact: [], destroyed: false };
    made.push(frame);
    return {
      start: () => (failures[options.id] ? Promise.reject(failures[options.id]) : Promise.resolve({ manifest: { id: options.id } })),
      receive: (payload) => frame.received.push(plain(payload)),
      setCompact: (on) => frame.compact.push(on),
      destroy: () => (frame.destroyed = true),
    };
  };
  return { made, create, of: (id) => made.filter((frame) => frame.options.id === id) };
}

/** The dock over a scripted core. */
function startDock({ hello = { tabs: [tab('a'), tab('b')], language: 'en', theme: THEME }, stored = {}, replies = {}, labels = null, failures = {} } = {}) {
  const fake = createShell({
    label: 'plugins-dock',
    replies: Object.assign(
      { dock_hello: hello, meter_shown: true, dock_fold: null, dock_close: null, plugin_close: null, set_meter_shown: null, open_settings_at: null, layout_edit_start: null, start_tool_drag: null, plugin_set_docked: null },
      replies
    ),
  });
  const storage = createStorage(stored);
  const frames = fakeFrames(failures);
  const drawn = [];
  const panels = [];
  const removed = [];
  const themes = [];
  const fetched = [];
  const scrolled = [];
  const timers = [];
  const dock = dockRules.createDock({
    invoke: (name, args) => fake.shell.invoke(name, args),
    listen: (name, handler) => fake.shell.listen(name, handler),
    createFrame: frames.create,
    read: (key) => storage.getItem(key),
    write: (key, value) => storage.setItem(key, value),
    fetchLabels: (path) => (fetched.push(path), labels === null ? Promise.reject(new Error('no file')) : Promise.resolve(labels)),
    makePanel: (plugin) => (panels.push(plugin.id), { stage: 'stage of ' + plugin.id }),
    removePanel: (plugin) => removed.push(plugin.id),
    draw: (view) => drawn.push(plain(view)),
    theme: (variables) => themes.push(plain(variables)),
    later: (step, ms) => timers.push({ step, ms }) - 1,
    cancel: () => {},
    barHeight: () => 31.2,
    scrollTo: (plugin) => scrolled.push(plugin.id),
  });
  const view = () => drawn[drawn.length - 1];
  /** What each plugin was told about being on view, in order. */
  const told = (id) => frames.of(id).flatMap((frame) => frame.received.filter((payload) => payload.event === 'visible').map((payload) => payload.data));
  const kept = () => JSON.parse(storage.items.get('kyplugin.dock'));
  return { fake, storage, frames, drawn, panels, removed, themes, fetched, scrolled, timers, dock, view, told, kept };
}

async function started(setup) {
  const rig = startDock(setup);
  await rig.dock.start();
  await settle();
  return rig;
}

const shownPanels = (view) => view.panels.filter((panel) => !panel.hidden).map((panel) => panel.id);

test('start: a docked frame per tab with its kept fold, the labels, the theme and the first shown tab open', async () => {
  const rig = await started({ stored: { 'kyplugin.dock': '{"compact":{"b":true}}' }, hello: { tabs: [tab('a'), tab('b'), tab('c', false)], language: 'de', theme: THEME }, labels: { pluginDock: { fold: 'Falten' } } });
  assert.deepEqual(rig.panels, ['a', 'b', 'c']);
  assert.deepEqual(
    rig.frames.made.map((frame) => [frame.options.id, frame.options.stage, frame.options.docked, frame.options.compact]),
    [['a', 'stage of a', true, false], ['b', 'stage of b', true, true], ['c', 'stage of c', true, false]]
  );
  assert.deepEqual(rig.fetched, ['i18n/ui/de.json']);
  assert.equal(rig.view().labels.fold, 'Falten');
  assert.deepEqual(rig.themes, [[['--theme-bg', '10, 14, 22'], ['--theme-panel', '20, 26, 38'], ['--theme-accent', '#8fc2ff']]]);
  assert.deepEqual(rig.view().tabs.map((each) => [each.id, each.active]), [['a', true], ['b', false]], 'a tab not shown is left out');
  assert.deepEqual(shownPanels(rig.view()), ['a']);
  assert.deepEqual([rig.told('a'), rig.told('b'), rig.told('c')], [[true], [false], [false]]);
  assert.deepEqual(rig.kept().order, ['a', 'b', 'c'], 'ids missing from the order are appended');
});

test('the hello\'s focus opens its tab; labels that cannot be fetched are English; a failed hello is shown', async (t) => {
  await t.test('focus', async () => {
    const rig = await started({ hello: { tabs: [tab('a'), tab('b')], focus: 'b' } });
    assert.equal(rig.view().tabs.find((each) => each.active).id, 'b');
    assert.deepEqual(rig.fetched, ['i18n/ui/en.json'], 'an empty language is English');
    assert.equal(rig.view().labels.fold, 'Fold the dock');
  });
  await t.test('a focus on a plugin not docked', async () => {
    const rig = await started({ hello: { tabs: [tab('a'), tab('b')], focus: 'zz' } });
    assert.equal(rig.view().tabs.find((each) => each.active).id, 'a');
  });
  await t.test('a failed hello', async () => {
    const rig = await started({ replies: { dock_hello: { error: '<i>no host</i>' } } });
    assert.equal(rig.view().failure, '<i>no host</i>');
    assert.equal(rig.frames.made.length, 0);
  });
});

test('layouts: frames start once and stop when their plugin leaves; a dropped active tab gives way to the first shown', async () => {
  const rig = await started({ hello: { tabs: [tab('a'), tab('b'), tab('c')] } });
  rig.dock.activate('b');
  rig.dock.activate('c');
  rig.dock.activate('a');
  assert.equal(rig.frames.made.length, 3, 'switching tabs never remakes a frame');
  assert.ok(rig.frames.made.every((frame) => !frame.destroyed));
  rig.dock.activate('b');
  rig.fake.emit('dock-layout', { tabs: [tab('c'), tab('b', false), tab('d')] });
  await settle();
  assert.deepEqual(rig.removed, ['a']);
  assert.equal(rig.frames.of('a')[0].destroyed, true);
  assert.deepEqual(rig.frames.made.map((frame) => frame.options.id), ['a', 'b', 'c', 'd']);
  assert.equal(rig.view().tabs.find((each) => each.active).id, 'c', 'b is no longer shown');
  assert.deepEqual(rig.view().tabs.map((each) => each.id), ['c', 'd']);
  assert.deepEqual(rig.kept().order, ['a', 'b', 'c', 'd']);
  rig.fake.emit('dock-layout', { tabs: [tab('c', true, 'Renamed')] });
  assert.equal(rig.view().tabs[0].name, 'Renamed');
  rig.fake.emit('dock-layout', null);
  assert.deepEqual(rig.view().tabs, []);
  assert.equal(rig.kept().active, null);
});

test('focus and return: the tab open before a focus comes back on its return', async (t) => {
  const cases = [
    // name, steps after a, b, c docked with a open, the open tab after
    ['focus then return', [['focus', 'b'], ['return', 'b']], 'a'],
    ['a second focus keeps the first target', [['focus', 'b'], ['focus', 'c'], ['focus', 'b'], ['return', 'b']], 'a'],
    ['the target left the dock', [['focus', 'b'], ['layout', ['b', 'c']], ['return', 'b']], 'b'],
    ['a return with no target', [['return', 'c']], 'a'],
    ['a focus on the open tab remembers nothing', [['focus', 'a'], ['focus', 'c'], ['return', 'a']], 'c'],
    ['a focus on a plugin not docked', [['focus', 'x'], ['return', 'x']], 'a'],
  ];
  for (const [name, steps, open] of cases)
    await t.test(name, async () => {
      const rig = await started({ hello: { tabs: [tab('a'), tab('b'), tab('c')] } });
      for (const [kind, value] of steps) {
        if (kind === 'layout') rig.fake.emit('dock-layout', { tabs: value.map((id) => tab(id)) });
        else rig.fake.emit(kind === 'focus' ? 'dock-focus' : 'dock-return', value);
      }
      assert.equal(rig.view().tabs.find((each) => each.active).id, open);
    });
});

test('folding tells the plugins on view false and unfolding tells them true; the rest are told nothing', async (t) => {
  const cases = [
    // name, layout, told a, told b (b shown too; a open)
    ['tabs', 'tabs', [true, false, true], [false]],
    ['stacked', 'stack', [true, false, true], [true, false, true]],
  ];
  for (const [name, layout, toldA, toldB] of cases)
    await t.test(name, async () => {
      const rig = await started({ stored: { 'kyplugin.dock': JSON.stringify({ layout }) } });
      rig.dock.toggleFold();
      assert.equal(rig.view().folded, true);
      rig.dock.toggleFold();
      assert.deepEqual([rig.told('a'), rig.told('b')], [toldA, toldB]);
      await settle();
      assert.deepEqual(plain(rig.fake.calls.filter((call) => call.name === 'dock_fold').map((call) => call.args)), [{ height: 34 }, { height: null }]);
    });
});

test('a dock kept folded folds again at start; opening a tab unfolds it and, stacked, scrolls to it', async () => {
  const rig = await started({ stored: { 'kyplugin.dock': '{"folded":true,"layout":"stack"}' } });
  assert.deepEqual([rig.told('a'), rig.told('b')], [[false], [false]]);
  assert.deepEqual(plain(rig.fake.calls.filter((call) => call.name === 'dock_fold').map((call) => call.args)), [{ height: 34 }]);
  rig.fake.emit('dock-focus', 'b');
  assert.equal(rig.view().folded, false);
  assert.deepEqual(rig.scrolled, ['b']);
  assert.deepEqual([rig.told('a'), rig.told('b')], [[false, true], [false, true]]);
});

test('plugin events: one plugin\'s to its frame, everyone\'s to every frame, "visible" kept as the window\'s state', async () => {
  const rig = await started({ hello: { tabs: [tab('a'), tab('b')] } });
  const heard = (id) => rig.frames.of(id)[0].received.filter((payload) => payload.event !== 'visible').map((payload) => payload.data);
  rig.fake.emit('plugin-event', { plugin: 'a', event: 'mark', data: 1 });
  rig.fake.emit('plugin-event', { event: 'mark', data: 2 });
  rig.fake.emit('plugin-event', { plugin: 'x', event: 'mark', data: 3 });
  rig.fake.emit('plugin-events', [{ plugin: 'b', event: 'mark', data: 4 }, { plugin: 'a', event: 5 }, 'junk', { event: 'theme', data: { accent: '#123456' } }]);
  assert.deepEqual([heard('a'), heard('b')], [[1, 2, { accent: '#123456' }], [2, 4, { accent: '#123456' }]]);
  assert.deepEqual(rig.themes.at(-1), [['--theme-accent', '#123456']]);
  rig.fake.emit('plugin-event', { plugin: 'a', event: 'visible', data: false });
  rig.fake.emit('plugin-event', { plugin: 'a', event: 'visible', data: false });
  rig.fake.emit('plugin-event', { plugin: 'a', event: 'visible', data: null });
  assert.deepEqual([rig.told('a'), rig.told('b')], [[true, false, true], [false]], 'the frame hears each change once; anything but false is shown');
});

test('a plugin that cannot start shows the failure label with its error as text; the others run', async () => {
  const rig = await started({ hello: { tabs: [tab('a'), tab('b')] }, failures: { a: '<script>x()</script>' }, labels: { pluginDock: { failed: 'Kaputt: {error}' } } });
  const panel = (id) => rig.view().panels.find((each) => each.id === id);
  assert.equal(panel('a').failure, 'Kaputt: <script>x()</script>');
  assert.equal(panel('b').failure, null);
  assert.deepEqual(rig.told('a'), [], 'a plugin that did not start is told nothing');
  assert.deepEqual(rig.told('b'), [false]);
});

test('the panels: their order, the first one shown and the alert of a plugin fitted to an alert', async () => {
  const rig = await started({ stored: { 'kyplugin.dock': '{"order":["b"],"layout":"stack"}' }, hello: { tabs: [tab('a'), tab('b'), tab('c', false)] } });
  assert.deepEqual(rig.view().panels.map((panel) => [panel.id, panel.order, panel.hidden, panel.first]), [['b', 0, false, true], ['a', 1, false, false], ['c', 2, true, false]]);
  rig.dock.toggleFold();
  rig.frames.of('a')[0].options.onFit(true);
  assert.equal(rig.view().folded, false, 'an alert unfolds the dock');
  assert.deepEqual([rig.view().tabs.find((each) => each.id === 'a').alert, rig.view().panels.find((each) => each.id === 'a').alert], [true, true]);
  assert.deepEqual(rig.scrolled, ['a']);
  rig.frames.of('a')[0].options.onFit(false);
  assert.equal(rig.view().tabs.find((each) => each.id === 'a').alert, false);
  rig.dock.moveTab('a', 'b');
  assert.deepEqual(rig.view().tabs.map((each) => each.id), ['a', 'b']);
  assert.deepEqual(rig.kept().order, ['a', 'b', 'c']);
  const panels = rig.frames.made.length;
  rig.dock.moveTab('b', 'b');
  assert.equal(rig.frames.made.length, panels);
});

test('the controls: the core\'s commands, kept preferences, and toasts named after their plugin', async () => {
  const rig = await started({ replies: { layout_edit_start: { error: 'the game is closed' }, plugin_set_docked: { error: 'no such plugin' } } });
  rig.dock.toggleControls('b');
  assert.deepEqual(rig.frames.of('b')[0].compact, [true]);
  assert.deepEqual(rig.kept().compact, { b: true });
  rig.dock.toggleControls('b');
  assert.deepEqual(rig.kept().compact, {});
  rig.dock.toggleLayout();
  assert.equal(rig.kept().layout, 'stack');
  rig.dock.setOpacity('55');
  assert.equal(rig.kept().opacity, 55);
  const before = rig.fake.calls.length;
  await rig.dock.toggleMeter();
  await rig.dock.openSettings();
  await rig.dock.hidePlugin('a');
  await rig.dock.close();
  assert.equal(rig.dock.press(0, true), false);
  assert.equal(rig.dock.press(0, false), true);
  await settle();
  assert.deepEqual(plain(rig.fake.calls.slice(before)), [
    { name: 'set_meter_shown', args: { shown: false, toggle: true } },
    { name: 'open_settings_at', args: { section: 'plugins' } },
    { name: 'plugin_close', args: { plugin: 'a' } },
    { name: 'dock_close', args: {} },
    { name: 'start_tool_drag', args: {} },
  ]);
  await rig.dock.editLayout();
  assert.equal(rig.view().toast, 'the game is closed');
  await rig.dock.popOut('a');
  assert.equal(rig.view().toast, 'no such plugin');
  rig.frames.of('b')[0].options.toast('y'.repeat(300));
  assert.equal(rig.view().toast, ('B: ' + 'y'.repeat(300)).slice(0, 200));
  rig.fake.emit('meter-shown', false);
  assert.equal(rig.view().meterShown, false);
});
