'use strict';
// The plugin interface script, run in a frame of its own with a scripted page around it: the
// calls it posts, the replies and events it takes, and what it reports on its own.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { runPageScript, plain, settle } = require('./support/page_context');

const KY_SCRIPT = path.join(__dirname, '..', '..', 'src', 'plugins', 'sdk', 'ky.js');

/** A plugin page around ky.js: its parent records what the script posts and sends it messages. */
function startPlugin({ search = '', postMessage } = {}) {
  const posted = [];
  const parent = {
    postMessage(message, origin) {
      if (postMessage) postMessage(message);
      posted.push({ message: plain(message), origin });
    },
  };
  const properties = new Map();
  const documentListeners = new Map();
  const head = {
    children: [{ tagName: 'LINK' }],
    get firstChild() {
      return this.children[0] || null;
    },
    insertBefore(element, before) {
      const at = before ? this.children.indexOf(before) : this.children.length;
      this.children.splice(at, 0, element);
    },
  };
  const document = {
    head,
    documentElement: { style: { setProperty: (name, value) => properties.set(name, value) } },
    createElement: (tagName) => ({ tagName: tagName.toUpperCase(), textContent: '' }),
    addEventListener(type, listener) {
      documentListeners.set(type, (documentListeners.get(type) || []).concat(listener));
    },
  };
  const window = runPageScript(KY_SCRIPT, { library: false, shell: null, search, window: { parent, document } });
  const dispatch = (type, event) => window.dispatchEvent(Object.assign({ type }, event));
  return {
    window,
    ky: window.ky,
    head,
    properties,
    posted,
    calls: () => posted.map((each) => each.message),
    /** A message from the parent (or from `source`). */
    send: (data, source = parent) => dispatch('message', { source, data }),
    /** Answers the call with this number. */
    reply: (id, answer) => dispatch('message', { source: parent, data: Object.assign({ ky: 1, id }, answer) }),
    event: (event, data, extra = {}) => dispatch('message', { source: parent, data: Object.assign({ ky: 1, event, data }, extra) }),
    dispatch,
    click(target) {
      const event = { target, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
      for (const listener of documentListeners.get('click') || []) listener(event);
      return event.defaultPrevented;
    },
    logLines: () => posted.filter((each) => each.message.call === 'log').map((each) => each.message.args[0]),
  };
}

// An element inside a link, as a click's target: closest('a') finds the link.
function inLink(href) {
  const link = { tagName: 'A', href, getAttribute: () => href };
  return { tagName: 'SPAN', closest: (selector) => (selector === 'a' ? link : null) };
}

test('each member posts its call with the next call number and its arguments', () => {
  const plugin = startPlugin();
  const { ky } = plugin;
  const cases = [
    // name, the member's use, the call sent, its arguments
    ['notify', () => ky.notify(42), 'notify', ['42']],
    ['log', () => ky.log({ toString: () => 'hello' }), 'log', ['hello']],
    ['storage.get', () => ky.storage.get('best'), 'storage.get', ['best']],
    ['storage.set serialises', () => ky.storage.set('best', { hits: [1, 2] }), 'storage.set', ['best', '{"hits":[1,2]}']],
    ['storage.set of null deletes', () => ky.storage.set('best', null), 'storage.set', ['best', 'null']],
    ['bossTimers', () => ky.bossTimers('1001'), 'bossTimers', [1001]],
    ['characterSheets', () => ky.characterSheets(), 'characterSheets', []],
    ['abyssSiege', () => ky.abyssSiege(7), 'abyssSiege', [7]],
    ['followBosses without a list', () => ky.followBosses(7), 'bossTimers.follow', [7, []]],
    ['followBosses with ids', () => ky.followBosses('7', [12, 'x']), 'bossTimers.follow', [7, ['12', 'x']]],
    ['followBosses with no array', () => ky.followBosses(7, 'x'), 'bossTimers.follow', [7, []]],
    ['watchFps()', () => ky.watchFps(), 'fps.watch', [true]],
    ['watchFps(false)', () => ky.watchFps(false), 'fps.watch', [false]],
    ['watchFps(0)', () => ky.watchFps(0), 'fps.watch', [true]],
    ['screenshot of all', () => ky.screenshot(), 'screenshot', [{}]],
    ['screenshot of a region', () => ky.screenshot({ x: 1, y: 2, width: 3, height: 4 }), 'screenshot', [{ x: 1, y: 2, width: 3, height: 4 }]],
    ['fpsAdmin', () => ky.fpsAdmin(), 'fps.admin', []],
    ['window.show', () => ky.window.show(), 'window.show', []],
    ['window.hide', () => ky.window.hide(), 'window.hide', []],
    ['window.fit()', () => ky.window.fit(), 'window.fit', [null]],
    ['window.fit(120)', () => ky.window.fit(120), 'window.fit', [120]],
    ['widgets.open', () => ky.widgets.open('bar'), 'widgets.open', ['bar', {}]],
    ['widgets.open with a size', () => ky.widgets.open('bar', { width: 80 }), 'widgets.open', ['bar', { width: 80 }]],
    ['widgets.close', () => ky.widgets.close(3), 'widgets.close', ['3']],
    ['widgets.send', () => ky.widgets.send('bar', { n: 1 }), 'widgets.send', ['bar', { n: 1 }]],
    ['widgets.lock', () => ky.widgets.lock('yes'), 'widgets.lock', [true]],
    ['widgets.unlock', () => ky.widgets.lock(0), 'widgets.lock', [false]],
    ['widgets.locked', () => ky.widgets.locked(), 'widgets.locked', []],
    ['widgets.where', () => ky.widgets.where('bar'), 'widgets.where', ['bar']],
    ['widgets.place', () => ky.widgets.place('bar', { x: '10', y: 20.5 }), 'widgets.place', ['bar', { x: 10, y: 20.5 }]],
    ['widget.drag', () => ky.widget.drag(), 'widget.drag', []],
    ['widget.area', () => ky.widget.area(), 'widget.area', [{}]],
    ['widget.areas of a list', () => ky.widget.areas([{ x: 0 }]), 'widget.areas', [[{ x: 0 }]]],
    ['widget.areas of no list', () => ky.widget.areas({ x: 0 }), 'widget.areas', [[]]],
    ['widget.post', () => ky.widget.post('hi'), 'widget.post', ['hi']],
    ['ready', () => ky.ready(), 'ready', []],
  ];
  cases.forEach(([name, use, call, args], index) => {
    const before = plugin.posted.length;
    use();
    assert.equal(plugin.posted.length, before + 1, name);
    assert.deepEqual(plugin.posted[before], { message: { ky: 1, id: index + 1, call, args }, origin: '*' }, name);
  });
});

test('a reply settles its own call once: the result, or an error with its text', async () => {
  const { ky, reply, send } = startPlugin();
  const first = ky.widgets.locked();
  const second = ky.window.show();
  const third = ky.storage.get('missing');
  reply(2, { error: 'the plugin lacks the "window" permission' });
  reply(1, { result: true });
  reply(1, { result: false });
  reply(3, { result: null });
  assert.equal(await first, true);
  await assert.rejects(second, (error) => error.name === 'Error' && error.message === 'the plugin lacks the "window" permission');
  assert.equal(await third, null);

  // A reply to a number never used, or a call message echoed back, settles nothing.
  const fourth = ky.widgets.locked();
  reply(99, { result: 'stray' });
  send({ ky: 1, id: 4, call: 'widgets.locked', args: [] });
  reply(4, { result: 'late' });
  assert.equal(await fourth, 'late');
});

test('storage.get gives back what storage.set sent', async () => {
  const plugin = startPlugin();
  const value = { name: 'Kromede', hits: [1, 2.5], kept: true };
  plugin.ky.storage.set('fight', value);
  const stored = plugin.calls()[0].args[1];
  const read = plugin.ky.storage.get('fight');
  plugin.reply(2, { result: stored });
  assert.deepEqual(plain(await read), value);
});

test('a message that cannot be posted rejects its call and keeps the numbers going', async () => {
  const plugin = startPlugin({
    postMessage(message) {
      if (message.args.some((arg) => typeof arg === 'function')) throw new Error('DataCloneError');
    },
  });
  await assert.rejects(plugin.ky.widgets.send('bar', () => {}), /DataCloneError/);
  const next = plugin.ky.ready();
  assert.deepEqual(plugin.calls().map((call) => call.id), [2]);
  plugin.reply(2, { result: true });
  assert.equal(await next, true);
});

test('only the parent window with the marker 1 is heard', async () => {
  const plugin = startPlugin();
  const heard = [];
  plugin.ky.on('game', (data) => heard.push(data));
  const pendingCall = plugin.ky.widgets.locked();
  const other = { postMessage() {} };
  const cases = [
    ['another window', { ky: 1, id: 1, result: 'other' }, other],
    ['another window sends an event', { ky: 1, event: 'game', data: 'other' }, other],
    ['no marker', { id: 1, result: 'no marker' }],
    ['marker as text', { ky: '1', id: 1, result: 'text marker' }],
    ['marker true', { ky: true, event: 'game', data: 'true marker' }],
    ['not an object', 'ky'],
    ['null', null],
  ];
  for (const [, data, source] of cases) plugin.send(data, source);
  plugin.event('game', { running: true });
  plugin.reply(1, { result: 'parent' });
  assert.equal(await pendingCall, 'parent');
  assert.deepEqual(plain(heard), [{ running: true }]);
});

test('handlers run in order with the character and time; one that throws is reported', async () => {
  const plugin = startPlugin();
  const heard = [];
  plugin.ky.on('decoded:hit', () => {
    throw new Error('boom');
  });
  plugin.ky.on('decoded:hit', (data, extra) => heard.push(['second', data, extra]));
  plugin.ky.on('game', (data, extra) => heard.push(['game', data, extra]));
  plugin.ky.on('game', 'not a function');
  plugin.event('decoded:hit', { amount: 5 }, { character: { name: 'Aria' }, at: 1700000000000 });
  plugin.event('game', { running: false });
  assert.deepEqual(plain(heard), [
    ['second', { amount: 5 }, { character: { name: 'Aria' }, at: 1700000000000 }],
    ['game', { running: false }, { character: null, at: null }],
  ]);
  assert.deepEqual(plugin.logLines(), ['page error: in its ky.on("decoded:hit") handler: boom']);
  assert.ok(plugin.window.logged.some((line) => line.kind === 'error' && line.text.includes('boom')));
});

test('a theme sets only the colours written as # and six hex digits', () => {
  const cases = [
    ['all three', { bg: '#0a0e16', panel: '#101820', accent: '#8fc2ff' }, { '--ky-bg': '#0a0e16', '--ky-panel': '#101820', '--ky-accent': '#8fc2ff' }],
    ['capitals are taken as they come', { accent: '#8FC2FF' }, { '--ky-accent': '#8FC2FF' }],
    ['no hash sign', { accent: '8fc2ff' }, {}],
    ['five digits', { accent: '#8fc2f' }, {}],
    ['seven digits', { accent: '#8fc2ff0' }, {}],
    ['three digits', { accent: '#fff' }, {}],
    ['not hex', { accent: '#8fc2fg' }, {}],
    ['a functional form', { accent: 'rgb(1, 2, 3)' }, {}],
    ['a number', { accent: 8438527 }, {}],
    ['one good of three', { bg: 'black', panel: '#101820', accent: null }, { '--ky-panel': '#101820' }],
    ['no object', '#8fc2ff', {}],
  ];
  for (const [name, theme, want] of cases) {
    const plugin = startPlugin();
    const heard = [];
    plugin.ky.on('theme', (data) => heard.push(data));
    plugin.event('theme', theme);
    assert.deepEqual(Object.fromEntries(plugin.properties), want, name);
    assert.equal(heard.length, 1, name);
  }
});

test('every fifth "second" tells the meter the page is alive', () => {
  const plugin = startPlugin();
  const alive = [];
  for (let second = 1; second <= 15; second += 1) {
    plugin.event('second', second * 1000);
    if (plugin.calls().some((call) => call.call === 'alive' && call.id === alive.length + 1)) alive.push(second);
  }
  assert.deepEqual(alive, [5, 10, 15]);
  assert.deepEqual(plugin.calls()[0], { ky: 1, id: 1, call: 'alive', args: [] });
});

test('the script\'s own calls never surface a refusal', async () => {
  const plugin = startPlugin();
  for (let second = 1; second <= 5; second += 1) plugin.event('second', second);
  plugin.dispatch('error', { message: 'x' });
  plugin.reply(1, { error: 'unknown call alive' });
  plugin.reply(2, { error: 'too many lines' });
  await settle();
  assert.deepEqual(plugin.logLines(), ['page error: x']);
});

test('the clock offset follows "clock" events', () => {
  const plugin = startPlugin();
  assert.equal(plugin.ky.clockOffset(), 0);
  const cases = [
    ['a number', { offset: 1500, known: true }, 1500],
    ['a negative number', { offset: -250 }, -250],
    ['a numeric text', { offset: '42' }, 42],
    ['not a number', { offset: 'soon' }, 0],
    ['missing', { known: false }, 0],
    ['no object', null, 0],
  ];
  for (const [name, payload, want] of cases) {
    plugin.event('clock', { offset: 999 });
    plugin.event('clock', payload);
    assert.equal(plugin.ky.clockOffset(), want, name);
  }
  plugin.event('clock', { offset: 60000 });
  const before = Date.now();
  const now = plugin.ky.now();
  assert.ok(now >= before + 60000 && now <= Date.now() + 60000);
});

test('page errors reach the meter\'s log as one line of at most 1,000 characters', () => {
  const long = 'x'.repeat(1500);
  const cases = [
    // name, event type, event fields, the log line
    ['an error in a script file', 'error', { message: 'Uncaught TypeError: a is null', filename: 'kyplugin://localhost/clock/js/app.js', lineno: 12, colno: 7 }, 'page error: Uncaught TypeError: a is null (app.js:12:7)'],
    ['a file address ending in a slash', 'error', { message: 'boom', filename: 'kyplugin://localhost/clock/', lineno: 1, colno: 2 }, 'page error: boom (clock:1:2)'],
    ['an error without a file', 'error', { message: 'Script error.' }, 'page error: Script error.'],
    ['no message: the error itself', 'error', { error: 'thrown text' }, 'page error: thrown text'],
    ['nothing at all', 'error', {}, 'page error: error'],
    ['a rejection with an error', 'unhandledrejection', { reason: new Error('nope') }, 'page error: unhandled rejection: nope'],
    ['a rejection with a text', 'unhandledrejection', { reason: 'just text' }, 'page error: unhandled rejection: just text'],
    ['a rejection without a reason', 'unhandledrejection', {}, 'page error: unhandled rejection: ?'],
    ['a long message is cut, prefix included', 'error', { message: long }, ('page error: ' + long).slice(0, 1000)],
  ];
  for (const [name, type, fields, want] of cases) {
    const plugin = startPlugin();
    plugin.dispatch(type, fields);
    assert.deepEqual(plugin.logLines(), [want], name);
  }
  const plugin = startPlugin();
  plugin.dispatch('error', { message: long });
  assert.equal(plugin.logLines()[0].length, 1000);
});

test('a cut never splits a character made of two halves', () => {
  const plugin = startPlugin();
  // "page error: " is 12 characters; the emoji would straddle the 1,000th.
  plugin.dispatch('error', { message: 'y'.repeat(987) + '😀'.repeat(10) });
  const line = plugin.logLines()[0];
  assert.equal(Array.from(line).length, 1000);
  assert.ok(line.endsWith('😀'));
});

test('only links to https addresses open, through the meter', async () => {
  const cases = [
    ['https', 'https://example.org/guide', true],
    ['HTTPS in capitals', 'HTTPS://EXAMPLE.ORG/', true],
    ['http', 'http://example.org/', false],
    ['a page of the plugin', 'kyplugin://localhost/clock/about.html', false],
    ['javascript', 'javascript:alert(1)', false],
    ['https further in', 'x-https://example.org/', false],
  ];
  for (const [name, href, opens] of cases) {
    const plugin = startPlugin();
    assert.equal(plugin.click(inLink(href)), opens, name);
    assert.deepEqual(plugin.calls(), opens ? [{ ky: 1, id: 1, call: 'openUrl', args: [href] }] : [], name);
  }
  const plugin = startPlugin();
  assert.equal(plugin.click({ tagName: 'DIV', closest: () => null }), false);
  assert.equal(plugin.click(inLink('https://example.org/')), true);
  plugin.reply(1, { error: 'not an allowed link' });
  await settle();
  assert.ok(plugin.window.logged.some((line) => line.kind === 'warn' && line.text.includes('not an allowed link')));
  assert.deepEqual(plugin.logLines(), []);
});

test('the base style comes first in the head, with zero specificity', () => {
  const plugin = startPlugin();
  const first = plugin.head.children[0];
  assert.equal(first.tagName, 'STYLE');
  assert.equal(plugin.head.children[1].tagName, 'LINK');
  const rules = first.textContent.split('\n');
  assert.ok(rules.length > 5);
  for (const rule of rules) assert.match(rule, /^:where\(/);
  assert.match(first.textContent, /accent-color: var\(--ky-accent, #8fc2ff\)/);
});

test('ky is frozen and names the widget of the page address', () => {
  const cases = [
    ['a widget page', '?name=hp-bar', 'hp-bar'],
    ['a plugin page', '', ''],
    ['an empty name', '?name=', ''],
  ];
  for (const [name, search, want] of cases) assert.equal(startPlugin({ search }).ky.widget.name, want, name);
  const { ky } = startPlugin();
  for (const object of [ky, ky.storage, ky.window, ky.widgets, ky.widget]) assert.ok(Object.isFrozen(object));
  assert.equal(ky.on('game', () => {}), undefined);
});
