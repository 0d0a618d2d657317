'use strict';
// The widget frame host with a scripted core and a stand-in document: what the hello delivers,
// the frame it makes, the plugin's messages once each, the widget's calls and the outline.
const test = require('node:test');
const assert = require('node:assert/strict');
const { HOLD, createClassList, createShell, runPageScript, settle, plain } = require('./support/page_context');

function widgetHello(fields = {}) {
  return Object.assign({ pluginName: 'Buddy', language: 'de', locked: false, layout: false, clock: { offset: 0, known: true }, gameMenu: null }, fields);
}

/** An element of the stand-in document: attributes, children, listeners, what it was posted. */
function element(tagName) {
  const listeners = new Map();
  const posted = [];
  return {
    tagName,
    attributes: {},
    children: [],
    className: '',
    textContent: '',
    posted,
    contentWindow: tagName === 'iframe' ? { postMessage: (message) => posted.push(plain(message)) } : undefined,
    setAttribute(name, value) {
      this.attributes[name] = String(value);
    },
    appendChild(child) {
      this.children.push(child);
    },
    addEventListener: (type, listener) => listeners.set(type, (listeners.get(type) || []).concat(listener)),
    fire: (type, event = {}) => (listeners.get(type) || []).forEach((listener) => listener(Object.assign({ type }, event))),
  };
}

async function startWidget({ replies = {}, name = 'hud one', scale } = {}) {
  const fake = createShell({ label: 'pw_meter-buddy_hud', replies: Object.assign({ plugin_widget_hello: widgetHello() }, replies) });
  const made = [];
  const body = Object.assign(element('body'), { classList: createClassList() });
  const document = {
    title: 'Widget',
    body,
    createElement(tagName) {
      const each = element(tagName);
      made.push(each);
      return each;
    },
  };
  const messageListeners = [];
  const page = runPageScript('src/js/pluginWidget.js', {
    shell: fake.shell,
    window: {
      __KY_PLUGIN_ID__: 'meter-buddy',
      __KY_WIDGET__: name,
      devicePixelRatio: scale,
      document,
      addEventListener: (type, listener) => type === 'message' && messageListeners.push(listener),
    },
  });
  await settle();
  const frame = () => made.find((each) => each.tagName === 'iframe');
  const outline = made.find((each) => each.className === 'widgetOutline');
  let nextId = 0;
  const send = (data, source = frame().contentWindow) => messageListeners.forEach((listener) => listener({ source, data }));
  async function call(call, args = []) {
    nextId += 1;
    const id = nextId;
    send({ ky: 1, id, call, args });
    await settle();
    return frame().posted.find((message) => message.id === id);
  }
  const events = () => (frame() ? frame().posted.filter((message) => 'event' in message).map((message) => [message.event, message.data]) : []);
  const emit = (payload) => fake.emit('plugin-event', payload);
  return { fake, page, document, body, frame, outline, send, call, events, emit, label: () => outline.children[0].textContent };
}

test('the hello: its state delivered in order once ready, then the exact frame of the widget', async () => {
  const widget = await startWidget({ replies: { plugin_widget_hello: widgetHello({ language: '', locked: 1, layout: true, gameMenu: 'x', last: { seq: 4, data: { hp: 9 } } }) } });
  assert.deepEqual(plain(widget.fake.calls[0]), { name: 'plugin_widget_hello', args: {} });
  assert.deepEqual(widget.frame().attributes, {
    sandbox: 'allow-scripts',
    allow: 'clipboard-write',
    referrerpolicy: 'no-referrer',
    allowtransparency: 'true',
    src: 'kyplugin://localhost/meter-buddy/widget.html?name=hud%20one',
  });
  assert.equal(widget.document.title, 'hud one');
  assert.equal(widget.label(), 'Buddy · hud one');
  assert.equal(widget.outline.title, 'Buddy · hud one', 'the outline\'s tooltip is its title');
  assert.equal(widget.body.classList.contains('layoutEditing'), true);
  assert.deepEqual(widget.events(), []);
  assert.equal((await widget.call('ready')).result, true);
  assert.deepEqual(widget.events(), [
    ['language', 'en'],
    ['locked', false],
    ['layout', { editing: true }],
    ['clock', { offset: 0, known: true }],
    ['gameMenu', { open: null }],
    ['widget', { hp: 9 }],
  ]);
});

test('a hello that fails makes no frame', async () => {
  const widget = await startWidget({ replies: { plugin_widget_hello: { error: 'not built yet' } } });
  assert.equal(widget.frame(), undefined);
});

test('the plugin\'s messages: its own only, numbered ones once, the game menu on change', async () => {
  const widget = await startWidget({ replies: { plugin_widget_hello: widgetHello({ gameMenu: false, last: { seq: 4, data: 'four' } }) } });
  await widget.call('ready');
  const before = widget.events().length;
  const payloads = [
    { plugin: 'meter-buddy', event: 'widget', seq: 4, data: 'four again' },
    { plugin: 'meter-buddy', event: 'widget', seq: 3, data: 'three' },
    { plugin: 'meter-buddy', event: 'widget', seq: 5, data: 'five' },
    { plugin: 'other', event: 'widget', seq: 6, data: 'another plugin' },
    { event: 'clock', data: 'for every plugin' },
    { plugin: 'meter-buddy', event: 'gameMenu', data: { open: false } },
    { plugin: 'meter-buddy', event: 'gameMenu', data: { open: true } },
    { plugin: 'meter-buddy', event: 'gameMenu', data: { open: true } },
    { plugin: 'meter-buddy', event: 'locked', data: true },
    { plugin: 'meter-buddy', event: 'language', data: 'fr' },
    { plugin: 'meter-buddy', event: 'clock', data: { offset: 5 } },
    { plugin: 'meter-buddy', event: 'decoded:hit', data: 1 },
    { plugin: 'meter-buddy', event: 'character', data: {} },
    { plugin: 'meter-buddy', event: 7, data: 1 },
    { plugin: 'meter-buddy', event: 'widget', data: 'unnumbered' },
    { plugin: 'meter-buddy', event: 'layout', data: { editing: true } },
  ];
  for (const payload of payloads) widget.emit(payload);
  assert.deepEqual(widget.events().slice(before), [
    ['widget', 'five'],
    ['gameMenu', { open: true }],
    ['locked', true],
    ['language', 'fr'],
    ['clock', { offset: 5 }],
    ['widget', 'unnumbered'],
    ['layout', { editing: true }],
  ]);
  assert.equal(widget.label(), '🔒 Buddy · hud one');
  assert.equal(widget.body.classList.contains('layoutEditing'), true);
  widget.emit({ plugin: 'meter-buddy', event: 'layout', data: { editing: false } });
  assert.equal(widget.body.classList.contains('layoutEditing'), false);
});

test('the widget\'s calls and their commands', async () => {
  const widget = await startWidget({ scale: 2, replies: { plugin_widget_drag: true, plugin_widget_area: true, plugin_widget_post: true, plugin_log: true } });
  const rect = (n) => ({ x: n, y: '2', width: 3, height: 4 });
  const many = Array.from({ length: 70 }, (_, index) => rect(index));
  const cases = [
    ['widget.drag', [], 'plugin_widget_drag', {}],
    ['widget.area', [rect(1)], 'plugin_widget_area', { rects: [{ x: 1, y: 2, width: 3, height: 4 }], scale: 2 }],
    ['widget.areas', [many], 'plugin_widget_area', { rects: many.slice(0, 64).map((each) => ({ x: each.x, y: 2, width: 3, height: 4 })), scale: 2 }],
    ['widget.areas', ['none'], 'plugin_widget_area', { rects: [], scale: 2 }],
    ['widget.post', [], 'plugin_widget_post', { data: null }],
    ['widget.post', [{ a: 1 }], 'plugin_widget_post', { data: { a: 1 } }],
    ['log', ['y'.repeat(1200)], 'plugin_log', { message: 'y'.repeat(1000) }],
  ];
  for (const [name, args, command, want] of cases) {
    assert.equal((await widget.call(name, args)).result, true, name);
    assert.deepEqual(plain(widget.fake.calls[widget.fake.calls.length - 1]), { name: command, args: want }, name);
  }
  const calls = widget.fake.calls.length;
  for (const name of ['storage.get', 'openUrl', 'notify']) assert.equal((await widget.call(name, ['x'])).error, 'unknown call ' + name);
  assert.equal(widget.fake.calls.length, calls);
});

test('only the widget\'s own frame is heard', async () => {
  const widget = await startWidget({ replies: { plugin_widget_post: true } });
  const calls = widget.fake.calls.length;
  widget.send({ ky: 1, id: 50, call: 'widget.post', args: [1] }, {});
  widget.send({ ky: 1, id: 0, call: 'widget.post', args: [1] });
  widget.send({ ky: 2, id: 51, call: 'widget.post', args: [1] });
  await settle();
  assert.equal(widget.fake.calls.length, calls);
  assert.deepEqual(widget.frame().posted, []);
});

test('the outline: a drag from 4 pixels of travel, a double-click toggles the lock', async () => {
  const widget = await startWidget({ replies: { plugin_widget_drag: true, layout_toggle_widget_lock: true } });
  const drags = () => widget.fake.calls.filter((each) => each.name === 'plugin_widget_drag').length;
  const cases = [
    // moves after a left press at (100, 100), drags started
    ['3 pixels', [[102, 101]], 0],
    ['4 pixels', [[102, 102]], 1],
    ['4 pixels in two moves, once', [[101, 101], [103, 101], [110, 110]], 1],
    ['the button let go', [[110, 110, 0]], 0],
  ];
  for (const [name, moves, want] of cases) {
    const before = drags();
    widget.outline.fire('mousedown', { button: 0, screenX: 100, screenY: 100 });
    for (const [x, y, buttons = 1] of moves) widget.outline.fire('mousemove', { screenX: x, screenY: y, buttons });
    widget.outline.fire('mouseup');
    await settle();
    assert.equal(drags() - before, want, name);
  }
  widget.outline.fire('mousedown', { button: 2, screenX: 0, screenY: 0 });
  widget.outline.fire('mousemove', { screenX: 50, screenY: 50, buttons: 2 });
  widget.outline.fire('dblclick');
  await settle();
  assert.equal(drags(), 2, 'the right button drags nothing');
  assert.equal(widget.fake.calls.filter((each) => each.name === 'layout_toggle_widget_lock').length, 1);
  assert.equal(widget.label(), '🔒 Buddy · hud one');
  assert.equal(widget.outline.title, 'Buddy · hud one', 'the tooltip names the widget without the lock mark');
});

test('the readiness warning names the widget', async () => {
  const widget = await startWidget({ replies: { plugin_log: true } });
  const timer = widget.page.timers.find((each) => each.kind === 'timeout');
  assert.equal(timer.ms, 15000);
  timer.fn();
  await settle();
  assert.deepEqual(plain(widget.fake.calls.filter((each) => each.name === 'plugin_log').map((each) => each.args)), [
    { message: 'widget hud one: its page has not called ky.ready() 15 s after opening (a script error at start?)' },
  ]);
  await widget.call('ready');
  timer.fn();
  await settle();
  assert.equal(widget.fake.calls.filter((each) => each.name === 'plugin_log').length, 1);
});

test('a numbered message sent during the hello is not delivered twice', async () => {
  const fakeHold = await startWidget({ replies: { plugin_widget_hello: HOLD } });
  fakeHold.emit({ plugin: 'meter-buddy', event: 'widget', seq: 4, data: 'live' });
  fakeHold.fake.release('plugin_widget_hello', widgetHello({ last: { seq: 4, data: 'kept' } }));
  await settle();
  await fakeHold.call('ready');
  assert.deepEqual(fakeHold.events().filter(([event]) => event === 'widget'), [['widget', 'live']]);
});
