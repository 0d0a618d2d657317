'use strict';
// The plugin frame controller with a scripted core and a stand-in frame: the start state, numbered
// events across reopenings, the permission filter, the calls and their checks, the frame it makes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { HOLD, createShell, createStorage, runPageScript, settle, plain } = require('./support/page_context');

const ALL_PERMISSIONS = ['notify', 'feed:boss-timers', 'events:stats', 'fps', 'screenshot', 'window', 'widgets', 'events:character', 'events:inventory', 'events:party', 'events:loot', 'hotkeys', 'decoder:hit'];

/** A hello as the core answers it: all nineteen keys, with `fields` over the defaults. */
function hello(fields = {}, permissions = ALL_PERMISSIONS) {
  return Object.assign(
    {
      abyssPairing: null,
      character: null,
      clock: { offset: 0, known: false },
      game: false,
      gameMenu: null,
      hp: null,
      jitter: null,
      language: 'en',
      layout: false,
      manifest: { id: 'meter-buddy', name: 'Buddy', version: '1.0.0', permissions },
      pairings: null,
      party: null,
      ping: null,
      replay: [],
      reviewed: true,
      run: '1700000000000',
      supplyBoards: null,
      theme: { bg: '#0a0e16', panel: '#141a26', accent: '#8fc2ff' },
      visible: true,
    },
    fields
  );
}

const logged = (seq, event = 'decoded:hit', data = { n: seq }) => ({ plugin: 'meter-buddy', seq, event, data, at: 1000 + seq, character: null });

/** A fake frame element: its attributes, what is posted into it, its place in the page. */
function fakeFrame(rect) {
  const attributes = {};
  const posted = [];
  const element = {
    tagName: 'IFRAME',
    attributes,
    removed: false,
    contentWindow: { postMessage: (message, origin) => posted.push({ message: plain(message), origin }) },
    setAttribute: (name, value) => void (attributes[name] = String(value)),
    getBoundingClientRect: () => rect,
    remove() {
      this.removed = true;
    },
  };
  return { element, posted };
}

/**
 * Runs pluginFrame.js with a scripted core and answers a controller and its helpers.
 * @param {{replies?: object, options?: object, storage?: object, rect?: object, scale?: number}} setup
 */
function startController(setup = {}) {
  const fake = createShell({ label: 'plugin-meter-buddy', replies: Object.assign({ plugin_hello: hello() }, setup.replies || {}) });
  const frames = [];
  const appended = [];
  const listeners = new Set();
  const clock = { now: 5000 };
  const rect = setup.rect || { left: 10, top: 30, width: 400, height: 300 };
  const page = runPageScript('src/js/pluginFrame.js', {
    shell: fake.shell,
    storage: setup.storage || createStorage(),
    window: {
      URL,
      devicePixelRatio: setup.scale,
      performance: { now: () => clock.now },
      addEventListener: (type, listener) => type === 'message' && listeners.add(listener),
      removeEventListener: (type, listener) => listeners.delete(listener),
      document: {
        createElement(tagName) {
          assert.equal(tagName, 'iframe');
          const made = fakeFrame(rect);
          frames.push(made);
          return made.element;
        },
      },
    },
  });
  const toasts = [];
  const fits = [];
  const stage = { appendChild: (element) => appended.push(element) };
  const controller = page.createPluginFrame(Object.assign({ id: 'meter-buddy', stage, toast: (text) => toasts.push(text), onFit: (on) => fits.push(on) }, setup.options || {}));
  const frame = () => frames[frames.length - 1];
  const messages = () => (frame() ? frame().posted.map((each) => each.message) : []);
  const send = (data, source = frame().element.contentWindow) => {
    for (const listener of Array.from(listeners)) listener({ source, data });
  };
  let nextId = 0;
  /** Posts a call from the plugin's frame and answers the frame's reply to it. */
  async function call(name, args = []) {
    nextId += 1;
    const id = nextId;
    send({ ky: 1, id, call: name, args });
    await settle();
    const reply = messages().find((message) => message.id === id);
    assert.ok(reply, 'a reply to ' + name);
    return reply;
  }
  const events = () => messages().filter((message) => 'event' in message);
  return { fake, page, controller, frames, appended, listeners, clock, toasts, fits, frame, messages, events, send, call };
}

/** Starts the controller and makes the page ready. */
async function readyController(setup) {
  const rig = startController(setup);
  await rig.controller.start();
  await rig.call('ready');
  return rig;
}

const eventNames = (rig) => rig.events().map((message) => message.event);
const numberedSeqs = (rig) => rig.events().filter((message) => 'at' in message).map((message) => message.data.n);

test('start: a fresh hello, then the exact sandboxed frame of the plugin\'s folder on the stage', async () => {
  const rig = startController({ options: { id: 'a b' } });
  const answered = await rig.controller.start();
  assert.deepEqual(plain(rig.fake.calls[0]), { name: 'plugin_hello', args: { fresh: true } });
  assert.equal(answered.run, '1700000000000');
  assert.equal(rig.appended.length, 1);
  assert.deepEqual(rig.frame().element.attributes, { sandbox: 'allow-scripts', referrerpolicy: 'no-referrer', src: 'kyplugin://localhost/a%20b/index.html' });
});

test('a hello that fails rejects the start and makes no frame', async () => {
  const rig = startController({ replies: { plugin_hello: { error: 'plugin not loaded' } } });
  await assert.rejects(rig.controller.start(), (error) => String(error) === 'plugin not loaded');
  assert.equal(rig.frames.length, 0);
});

test('the start state follows the hello, in order, filtered by the permissions', async () => {
  const character = { name: 'Aria', inventory: [{ item: 1 }] };
  const full = hello({
    language: '',
    character,
    game: true,
    gameMenu: 'unknown',
    hp: null,
    party: [{ id: 1, name: 'Aria', class: 'Cleric' }],
    visible: false,
    supplyBoards: { boards: [] },
    pairings: { server: 1 },
    abyssPairing: { kind: 'x' },
    layout: true,
    ping: 42,
    jitter: 'n/a',
  });
  const cases = [
    [
      'every permission',
      ALL_PERMISSIONS,
      [
        ['language', 'en'],
        ['theme', full.theme],
        ['compact', true],
        ['character', character],
        ['game', { running: true }],
        ['gameMenu', { open: null }],
        ['hp', { hp: null, max: null }],
        ['party', full.party],
        ['visible', false],
        ['supplyBoards', { boards: [] }],
        ['pairings', { server: 1 }],
        ['abyssPairing', { kind: 'x' }],
        ['layout', { editing: true }],
        ['clock', full.clock],
        ['ping', { ms: 42, jitter: null }],
      ],
    ],
    [
      'character without inventory, no party',
      ['events:character'],
      [
        ['language', 'en'],
        ['theme', full.theme],
        ['compact', true],
        ['character', { name: 'Aria' }],
        ['game', { running: true }],
        ['gameMenu', { open: null }],
        ['hp', { hp: null, max: null }],
        ['visible', false],
        ['supplyBoards', { boards: [] }],
        ['pairings', { server: 1 }],
        ['abyssPairing', { kind: 'x' }],
        ['layout', { editing: true }],
        ['clock', full.clock],
        ['ping', { ms: 42, jitter: null }],
      ],
    ],
  ];
  for (const [name, permissions, want] of cases) {
    const rig = startController({ replies: { plugin_hello: Object.assign({}, full, { manifest: { id: 'meter-buddy', permissions } }) }, options: { compact: true } });
    await rig.controller.start();
    assert.deepEqual(rig.events(), [], name + ': nothing before ready');
    await rig.call('ready');
    assert.deepEqual(
      rig.events().map((message) => [message.event, message.data]),
      want,
      name
    );
  }
  const bare = await readyController({ replies: { plugin_hello: hello({ ping: 7, jitter: 2, hp: { hp: 5, max: 9 }, character: character }, []) } });
  assert.deepEqual(eventNames(bare), ['language', 'theme', 'compact', 'game', 'gameMenu', 'visible', 'clock', 'ping'], 'no permission: no character, hp or party');
});

test('numbered events: each once across reopenings within a run; a new run starts over', async () => {
  const storage = createStorage();
  // The first opening: a replay of 1 to 3, then 4 live.
  const first = await readyController({ storage, replies: { plugin_hello: hello({ replay: [logged(1), logged(2), logged(3)] }) } });
  first.controller.receive(logged(4));
  first.controller.receive(logged(4));
  assert.deepEqual(numberedSeqs(first), [1, 2, 3, 4]);
  assert.deepEqual(JSON.parse(storage.items.get('kyplugin.cursor.meter-buddy')), { run: '1700000000000', seq: 4 });
  const firstNumbered = first.events().find((message) => message.event === 'decoded:hit');
  assert.deepEqual(firstNumbered, { ky: 1, event: 'decoded:hit', data: { n: 1 }, character: null, at: 1001 });

  const cases = [
    ['a reopening in the same run gets only what it missed', '1700000000000', [2, 3, 4, 5, 6], [5, 6], 6],
    ['a new run ignores the cursor', '1800000000000', [1, 2], [1, 2], 2],
  ];
  for (const [name, run, replay, want, cursor] of cases) {
    const kept = createStorage({ 'kyplugin.cursor.meter-buddy': storage.items.get('kyplugin.cursor.meter-buddy') });
    const again = await readyController({ storage: kept, replies: { plugin_hello: hello({ run, replay: replay.map((seq) => logged(seq)) }) } });
    assert.deepEqual(numberedSeqs(again), want, name);
    assert.deepEqual(JSON.parse(kept.items.get('kyplugin.cursor.meter-buddy')), { run, seq: cursor }, name);
  }
});

test('numbered events that arrive during the hello merge with its replay by number', async () => {
  const storage = createStorage({ 'kyplugin.cursor.meter-buddy': JSON.stringify({ run: '1700000000000', seq: 2 }) });
  const rig = startController({ storage, replies: { plugin_hello: HOLD } });
  const started = rig.controller.start();
  // Live events while the hello is on its way: one the replay also holds, one newer, one old.
  rig.controller.receive(logged(5));
  rig.controller.receive(logged(6));
  rig.controller.receive(logged(2));
  rig.controller.receive({ event: 'clock', data: { offset: 1 } });
  await settle();
  rig.fake.release('plugin_hello', hello({ replay: [logged(1), logged(2), logged(3), logged(4), logged(5)] }));
  await started;
  assert.equal(storage.items.get('kyplugin.cursor.meter-buddy'), JSON.stringify({ run: '1700000000000', seq: 2 }), 'not saved before ready');
  await rig.call('ready');
  assert.deepEqual(numberedSeqs(rig), [3, 4, 5, 6]);
  assert.equal(eventNames(rig)[0], 'clock', 'a plain event is queued when it arrives');
  rig.controller.receive(logged(6));
  rig.controller.receive(logged(7));
  assert.deepEqual(numberedSeqs(rig), [3, 4, 5, 6, 7]);
});

test('a cursor that cannot be read or kept: replayed events are seen again, never fewer', async () => {
  const cases = [
    ['storage that throws', createStorage({}, { throws: true })],
    ['a cursor that is no JSON', createStorage({ 'kyplugin.cursor.meter-buddy': '{run' })],
    ['a cursor without a number', createStorage({ 'kyplugin.cursor.meter-buddy': JSON.stringify({ run: '1700000000000', seq: '9' }) })],
  ];
  for (const [name, storage] of cases) {
    const rig = await readyController({ storage, replies: { plugin_hello: hello({ replay: [logged(1), logged(2)] }) } });
    assert.deepEqual(numberedSeqs(rig), [1, 2], name);
  }
});

test('a dropped numbered event still moves the cursor', async () => {
  const storage = createStorage();
  const rig = await readyController({ storage, replies: { plugin_hello: hello({}, []) } });
  rig.controller.receive(logged(3, 'loot'));
  assert.deepEqual(eventNames(rig).includes('loot'), false);
  assert.deepEqual(JSON.parse(storage.items.get('kyplugin.cursor.meter-buddy')).seq, 3);
});

test('the permission filter on events, the character\'s inventory and widget-only events', async () => {
  const character = { name: 'Aria', inventory: [1] };
  const cases = [
    // event, data, permissions, what the page gets (undefined: nothing)
    ['decoded:hit', 1, ['decoder:hit'], 1],
    ['decoded:hit', 1, ['decoder:heal'], undefined],
    ['decoded:hit', 1, ['decoder:hi'], undefined],
    ['character', character, ['events:character', 'events:inventory'], character],
    ['character', character, ['events:character'], { name: 'Aria' }],
    ['character', character, ['events:inventory'], undefined],
    ['bossMap', 1, ['feed:boss-timers'], 1],
    ['abyss', 1, [], undefined],
    ['loot', 1, ['events:loot-rolls'], undefined],
    ['lootRoll', 1, ['events:loot-rolls'], 1],
    ['party', [], ['events:party'], []],
    ['hotkey', 'a', ['Hotkeys'], undefined],
    ['widget-moved', 1, ['widgets'], 1],
    ['widget-message', 1, [], undefined],
    ['widget', 1, ['widgets'], undefined],
    ['locked', true, ['widgets'], undefined],
    ['second', 1, [], 1],
  ];
  for (const [event, data, permissions, want] of cases) {
    const rig = await readyController({ replies: { plugin_hello: hello({}, permissions) } });
    const before = rig.events().length;
    rig.controller.receive({ plugin: 'meter-buddy', event, data });
    const got = rig.events().slice(before);
    assert.deepEqual(got, want === undefined ? [] : [{ ky: 1, event, data: want }], event + ' with ' + permissions.join(','));
  }
  // Another plugin's decoded event of the same name, numbered or not, never passes.
  const named = await readyController({ replies: { plugin_hello: hello({}, ['decoder:hit']) } });
  named.controller.receive({ plugin: 'victim', event: 'decoded:hit', data: 'theirs' });
  named.controller.receive(Object.assign(logged(1), { plugin: 'victim' }));
  named.controller.receive({ event: 'decoded:hit', data: 'for all' });
  assert.deepEqual(named.events().filter((message) => message.event === 'decoded:hit').map((message) => message.data), ['for all']);
  // A numbered event carries the character of its time, filtered the same way.
  const rig = await readyController({ replies: { plugin_hello: hello({}, ['events:character', 'decoder:hit']) } });
  rig.controller.receive(Object.assign(logged(1), { character }));
  rig.controller.receive({ plugin: 'meter-buddy', seq: 2, event: 'decoded:hit', data: 2 });
  assert.deepEqual(rig.events().slice(-2), [
    { ky: 1, event: 'decoded:hit', data: { n: 1 }, character: { name: 'Aria' }, at: 1001 },
    { ky: 1, event: 'decoded:hit', data: 2, character: null, at: null },
  ]);
});

test('before the hello no permission is held: bound events are dropped, others held', async () => {
  const rig = startController({ replies: { plugin_hello: HOLD } });
  const started = rig.controller.start();
  rig.controller.receive({ event: 'party', data: [] });
  rig.controller.receive({ event: 'second', data: 1 });
  rig.controller.receive({ data: 1 });
  await settle();
  rig.fake.release('plugin_hello', hello());
  await started;
  await rig.call('ready');
  assert.deepEqual(eventNames(rig).filter((name) => name === 'party' || name === 'second'), ['second']);
});

test('game menu: the same state reaches the plugin once', async () => {
  const rig = await readyController({ replies: { plugin_hello: hello({ gameMenu: false }) } });
  for (const data of [{ open: false }, { open: true }, { open: true }, { open: 'x' }, {}, null, { open: false }]) rig.controller.receive({ event: 'gameMenu', data });
  assert.deepEqual(
    rig.events().filter((message) => message.event === 'gameMenu').map((message) => message.data.open),
    [false, true, null, false]
  );
});

test('setCompact delivers the fold state; a second ready sends the start state again at once', async () => {
  const rig = await readyController({ replies: { plugin_hello: hello({ gameMenu: true }) } });
  rig.controller.setCompact(true);
  assert.deepEqual(rig.events().slice(-1), [{ ky: 1, event: 'compact', data: true }]);
  const before = rig.events().length;
  const reply = await rig.call('ready');
  assert.equal(reply.result, true);
  assert.deepEqual(plain(rig.fake.calls.slice(-1)), [{ name: 'plugin_hello', args: {} }]);
  assert.deepEqual(
    rig.events().slice(before).map((message) => message.event),
    ['language', 'theme', 'compact', 'game', 'gameMenu', 'hp', 'visible', 'clock', 'ping']
  );
  assert.equal(rig.events().find((message, index) => index >= before && message.event === 'compact').data, true);
});

test('each call invokes its command with the arguments converted', async () => {
  const replies = {};
  for (const name of ['plugin_storage_get', 'plugin_storage_set', 'plugin_log', 'plugin_alive', 'plugin_boss_timers', 'plugin_abyss_siege', 'plugin_boss_follow', 'plugin_character_sheets', 'plugin_fps_watch', 'plugin_fps_admin', 'plugin_window', 'plugin_window_fit', 'plugin_widget_open', 'plugin_widget_close', 'plugin_widget_send', 'plugin_widgets_lock', 'plugin_widgets_locked', 'plugin_widget_where', 'plugin_widget_place', 'open_url']) {
    replies[name] = 'ok';
  }
  const cases = [
    // call, args, command, its arguments
    ['storage.get', [5], 'plugin_storage_get', { key: '5' }],
    ['storage.set', ['best', '{"a":1}'], 'plugin_storage_set', { key: 'best', value: '{"a":1}' }],
    ['log', ['x'.repeat(1500)], 'plugin_log', { message: 'x'.repeat(1000) }],
    ['log', ['😀'.repeat(1001)], 'plugin_log', { message: '😀'.repeat(1000) }],
    ['alive', [], 'plugin_alive', {}],
    ['bossTimers', ['1001'], 'plugin_boss_timers', { server: 1001 }],
    ['abyssSiege', [2], 'plugin_abyss_siege', { server: 2 }],
    ['bossTimers.follow', [3, ['a', 7]], 'plugin_boss_follow', { server: 3, bosses: ['a', '7'] }],
    ['bossTimers.follow', [3, 'a'], 'plugin_boss_follow', { server: 3, bosses: [] }],
    ['characterSheets', [], 'plugin_character_sheets', {}],
    ['fps.watch', [1], 'plugin_fps_watch', { on: true }],
    ['fps.admin', [], 'plugin_fps_admin', {}],
    ['window.show', [], 'plugin_window', { visible: true }],
    ['window.hide', [], 'plugin_window', { visible: false }],
    ['widgets.open', ['hud'], 'plugin_widget_open', { name: 'hud', width: 64, height: 64 }],
    ['widgets.open', ['hud', { width: 0, height: 'x' }], 'plugin_widget_open', { name: 'hud', width: 64, height: 64 }],
    ['widgets.open', ['hud', { width: 120, height: '80' }], 'plugin_widget_open', { name: 'hud', width: 120, height: 80 }],
    ['widgets.close', ['hud'], 'plugin_widget_close', { name: 'hud' }],
    ['widgets.send', ['hud'], 'plugin_widget_send', { name: 'hud', data: null }],
    ['widgets.send', ['hud', { a: [1] }], 'plugin_widget_send', { name: 'hud', data: { a: [1] } }],
    ['widgets.lock', [0], 'plugin_widgets_lock', { locked: false }],
    ['widgets.locked', [], 'plugin_widgets_locked', {}],
    ['widgets.where', ['hud'], 'plugin_widget_where', { name: 'hud' }],
    ['widgets.place', ['hud', { x: 10.6, y: -3.2 }], 'plugin_widget_place', { name: 'hud', x: 11, y: -3 }],
  ];
  for (const docked of [false, true]) {
    const rig = await readyController({ replies, options: { docked } });
    for (const [name, args, command, want] of cases) {
      const reply = await rig.call(name, args);
      assert.equal(reply.result, 'ok', name);
      const last = plain(rig.fake.calls[rig.fake.calls.length - 1]);
      assert.deepEqual(last, { name: command, args: docked ? Object.assign({}, want, { plugin: 'meter-buddy' }) : want }, name + (docked ? ' in the dock' : ''));
    }
  }
});

test('the plugin is the controller\'s own, never one a call names', async () => {
  const rig = await readyController({ replies: { plugin_storage_get: 'v', plugin_widget_send: true }, options: { docked: true } });
  await rig.call('storage.get', ['key', { plugin: 'victim' }]);
  await rig.call('widgets.send', ['hud', { plugin: 'victim' }]);
  assert.deepEqual(plain(rig.fake.calls.slice(-2)), [
    { name: 'plugin_storage_get', args: { key: 'key', plugin: 'meter-buddy' } },
    { name: 'plugin_widget_send', args: { name: 'hud', data: { plugin: 'victim' }, plugin: 'meter-buddy' } },
  ]);
});

test('permission-bound calls are refused before anything is invoked', async () => {
  const cases = [
    ['notify', 'notify'],
    ['bossTimers', 'feed:boss-timers'],
    ['abyssSiege', 'feed:boss-timers'],
    ['bossTimers.follow', 'feed:boss-timers'],
    ['characterSheets', 'events:stats'],
    ['fps.watch', 'fps'],
    ['fps.admin', 'fps'],
    ['screenshot', 'screenshot'],
    ['window.show', 'window'],
    ['window.hide', 'window'],
    ['window.fit', 'window'],
    ['widgets.open', 'widgets'],
    ['widgets.close', 'widgets'],
    ['widgets.send', 'widgets'],
    ['widgets.lock', 'widgets'],
    ['widgets.locked', 'widgets'],
    ['widgets.where', 'widgets'],
    ['widgets.place', 'widgets'],
  ];
  // The plugin holds every permission but the one each call needs, spelt a little differently.
  const rig = await readyController({ replies: { plugin_hello: hello({}, ['Notify', 'feed:boss-timer', 'events:stats ', 'fps:', 'screenshots', 'windows', 'widget']) } });
  const before = rig.fake.calls.length;
  for (const [name, permission] of cases) {
    const reply = await rig.call(name, ['x', {}]);
    assert.equal(reply.error, 'the plugin lacks the "' + permission + '" permission', name);
  }
  assert.deepEqual(rig.fake.calls.slice(before), []);
  assert.deepEqual(rig.toasts, []);
  assert.equal((await rig.call('unknown.call')).error, 'unknown call unknown.call');
  assert.equal((await rig.call('toString')).error, 'unknown call toString');
});

test('notify shows the text and answers true; a failed command answers its error text', async () => {
  const rig = await readyController({ replies: { plugin_storage_get: { error: 'storage is full' } } });
  assert.deepEqual(await rig.call('notify', [12]), { ky: 1, id: 2, result: true });
  assert.deepEqual(rig.toasts, ['12']);
  assert.deepEqual(await rig.call('storage.get', ['k']), { ky: 1, id: 3, error: 'storage is full' });
});

test('window.fit tells the page whether it is fitted and sends a usable height or null', async () => {
  const rig = await readyController({ replies: { plugin_window_fit: true } });
  const cases = [
    [240, 240, true],
    ['120', 120, true],
    [0, null, false],
    [-5, null, false],
    ['tall', null, false],
    [Infinity, null, false],
  ];
  for (const [asked, height, fitted] of cases) {
    rig.fits.length = 0;
    await rig.call('window.fit', [asked]);
    assert.deepEqual(plain(rig.fake.calls[rig.fake.calls.length - 1].args), { height }, String(asked));
    assert.deepEqual(rig.fits, [fitted], String(asked));
  }
});

test('the screenshot rectangle stays inside the frame and is placed in the page', async () => {
  const cases = [
    // the plugin's rectangle, the scale, what the core gets
    ['none', undefined, undefined, { x: 10, y: 30, width: 400, height: 300, scale: 1 }],
    ['inside', { x: 20, y: 40, width: 100, height: 50 }, 2, { x: 30, y: 70, width: 100, height: 50, scale: 2 }],
    ['negative corner', { x: -50, y: -5, width: 100, height: 0 }, 1.5, { x: 10, y: 30, width: 100, height: 300, scale: 1.5 }],
    ['past the edge', { x: 350, y: 280, width: 100, height: 100 }, 1, { x: 360, y: 310, width: 50, height: 20, scale: 1 }],
    ['texts', { x: '5', y: 'a', width: 'b' }, 1, { x: 15, y: 30, width: 395, height: 300, scale: 1 }],
  ];
  for (const [name, rect, scale, want] of cases) {
    const rig = await readyController({ scale, replies: { plugin_screenshot: 'shot' } });
    const reply = await rig.call('screenshot', rect === undefined ? [] : [rect]);
    assert.equal(reply.result, 'shot', name);
    assert.deepEqual(plain(rig.fake.calls[rig.fake.calls.length - 1]), { name: 'plugin_screenshot', args: want }, name);
  }
});

test('links: only https without a user, at most 2,048 characters, one a second, never in the plugin\'s name', async () => {
  const rig = await readyController({ replies: { open_url: null }, options: { docked: true } });
  const cases = [
    ['javascript:alert(1)', 'only https links open'],
    ['file:///etc/passwd', 'only https links open'],
    ['http://example.com/', 'only https links open'],
    ['https://user@example.com/', 'only https links open'],
    ['https://:secret@example.com/', 'only https links open'],
    ['https://example.com/' + 'a'.repeat(2029), 'only https links open'],
    ['not an address', 'Invalid URL'],
  ];
  for (const [address, error] of cases) {
    const reply = await rig.call('openUrl', [address]);
    assert.match(reply.error, new RegExp('^' + error), address.slice(0, 40));
  }
  assert.equal(rig.fake.calls.filter((each) => each.name === 'open_url').length, 0);
  const longest = 'https://example.com/' + 'a'.repeat(2028);
  assert.equal(longest.length, 2048);
  assert.equal((await rig.call('openUrl', [longest])).result, null);
  rig.clock.now += 999;
  assert.equal((await rig.call('openUrl', ['https://example.com/b'])).error, 'one link a second');
  rig.clock.now += 1;
  assert.equal((await rig.call('openUrl', ['HTTPS://Example.com/c'])).result, null);
  assert.deepEqual(
    plain(rig.fake.calls.filter((each) => each.name === 'open_url').map((each) => each.args)),
    [{ url: longest }, { url: 'https://example.com/c' }]
  );
});

test('only the controller\'s own frame is heard, and only well-formed calls', async () => {
  const rig = await readyController({ replies: { plugin_alive: true } });
  const sibling = startController();
  await sibling.controller.start();
  const before = rig.fake.calls.length;
  const messagesBefore = rig.messages().length;
  const cases = [
    ['another window', { ky: 1, id: 90, call: 'alive' }, {}],
    ['the sibling\'s frame', { ky: 1, id: 91, call: 'alive' }, sibling.frame().element.contentWindow],
    ['no marker', { id: 92, call: 'alive' }, undefined],
    ['id 0', { ky: 1, id: 0, call: 'alive' }, undefined],
    ['call no text', { ky: 1, id: 93, call: 7 }, undefined],
    ['an event', { ky: 1, event: 'decoded:hit', data: 1 }, undefined],
    ['a reply', { ky: 1, id: 94, result: 1 }, undefined],
    ['no object', 'alive', undefined],
  ];
  for (const [name, data, source] of cases) {
    rig.send(data, source === undefined ? rig.frame().element.contentWindow : source);
    await settle();
    assert.equal(rig.fake.calls.length, before, name);
    assert.equal(rig.messages().length, messagesBefore, name);
  }
  rig.send({ ky: 1, id: 95, call: 'alive', args: 'no array' });
  await settle();
  assert.deepEqual(rig.messages().slice(-1), [{ ky: 1, id: 95, result: true }]);
});

test('the readiness warning: once after 15 s while the page is not ready, never after', async () => {
  const waiting = startController({ replies: { plugin_log: { error: 'no log' } } });
  await waiting.controller.start();
  const timer = waiting.page.timers.find((each) => each.kind === 'timeout');
  assert.equal(timer.ms, 15000);
  timer.fn();
  await settle();
  assert.deepEqual(plain(waiting.fake.calls.filter((each) => each.name === 'plugin_log').map((each) => each.args)), [
    { message: 'its page has not called ky.ready() 15 s after opening (a script error at start?)' },
  ]);
  const ready = await readyController();
  ready.page.timers.find((each) => each.kind === 'timeout').fn();
  await settle();
  assert.equal(ready.fake.calls.filter((each) => each.name === 'plugin_log').length, 0);
});

test('destroy stops listening, removes the frame and delivers nothing more', async () => {
  const rig = await readyController({ replies: { plugin_alive: true } });
  const posted = rig.messages().length;
  rig.controller.destroy();
  assert.equal(rig.frame().element.removed, true);
  assert.equal(rig.listeners.size, 0);
  assert.equal(rig.page.timers[0].cleared, true);
  rig.controller.receive({ event: 'second', data: 1 });
  rig.controller.deliver('second', 2);
  assert.equal(rig.frame().posted.length, posted);
});
