'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, createShell, createStorage, createClassList, settle, plain } = require('./support/page_context');

// Just enough of the document for the window script: elements keep their children, classes,
// style and attributes; animations are noted.
function createElement(tag) {
  const classList = createClassList();
  const element = {
    tagName: tag.toUpperCase(),
    children: [],
    parentNode: null,
    attributes: {},
    style: {
      properties: {},
      setProperty(name, value) {
        this.properties[name] = value;
      },
    },
    dataset: {},
    animations: [],
    listeners: {},
    textContent: '',
    hidden: false,
    classList,
    get className() {
      return Array.from(classList.names).join(' ');
    },
    set className(value) {
      classList.names.clear();
      for (const name of String(value).split(/\s+/)) if (name) classList.add(name);
    },
    get firstChild() {
      return this.children[0] || null;
    },
    appendChild(child) {
      child.parentNode = this;
      this.children.push(child);
      return child;
    },
    insertBefore(child, before) {
      child.parentNode = this;
      const at = this.children.indexOf(before);
      this.children.splice(at < 0 ? this.children.length : at, 0, child);
      return child;
    },
    removeChild(child) {
      this.children.splice(this.children.indexOf(child), 1);
      child.parentNode = null;
      return child;
    },
    setAttribute(name, value) {
      this.attributes[name] = String(value);
    },
    getAttribute(name) {
      return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
    },
    addEventListener(type, listener) {
      (this.listeners[type] = this.listeners[type] || []).push(listener);
    },
    animate(frames, timing) {
      const animation = { frames, timing, cancel() {} };
      this.animations.push(animation);
      return animation;
    },
    // Every element below this one whose classes hold `name`.
    all(name) {
      const found = [];
      const walk = (node) => {
        for (const child of node.children) {
          if (child.classList.contains(name)) found.push(child);
          walk(child);
        }
      };
      walk(this);
      return found;
    },
  };
  return element;
}

function createPage() {
  const documentElement = createElement('html');
  const parts = {};
  for (const name of ['dnStage', 'dnLayer', 'dnDps', 'dnGuides', 'dnEditLabel']) {
    parts[name] = createElement(name === 'dnGuides' ? 'svg' : 'div');
    parts[name].className = name;
  }
  return {
    parts,
    document: {
      readyState: 'complete',
      documentElement,
      addEventListener() {},
      querySelector: (selector) => parts[selector.slice(1)] || null,
      querySelectorAll: () => [],
      createElement,
      createElementNS: (namespace, tag) => createElement(tag),
    },
  };
}

// The window's scripts in the order damage-numbers.html loads them, its localisation and icons aside.
const SCRIPTS = ['src/js/damageNumbersBridge.js', 'src/js/lib/values.js', 'src/js/lib/text.js', 'src/js/damageNumbersOptions.js', 'src/js/damageNumbersRules.js', 'src/js/damageNumbersCore.js', 'src/js/damageNumbers.js'];

function hit(fields = {}) {
  return Object.assign({ at: 1, skill: 12090243, damage: 12345, hits: 1, crit: false, back: false, front: false, perfect: false, double: false, dot: false, target: 7, heal: false, incoming: false, item: false }, fields);
}

// A repeatable stand-in for Math.random (mulberry32), for cases whose figures
// depend on what the samples drew.
function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

async function startPage({ settings = {}, replies = {}, storage = createStorage(), random = null } = {}) {
  const rig = createShell({ label: 'damage-numbers', replies: Object.assign({ get_settings: settings, damage_numbers_fit: null, damage_numbers_drag: null, damage_numbers_class: null }, replies) });
  const page = createPage();
  const clock = { ms: 1000, frames: [] };
  const window = runPageScript(SCRIPTS, {
    shell: rig.shell,
    storage,
    library: false,
    window: {
      document: page.document,
      innerWidth: 0,
      innerHeight: 0,
      performance: { now: () => clock.ms },
      // The wall clock moves with the test's clock.
      Date: class extends Date {
        static now() {
          return 1_700_000_000_000 + clock.ms;
        }
      },
      requestAnimationFrame: (fn) => clock.frames.push(fn),
      ...(random === null ? {} : { Math: Object.assign(Object.create(Math), { random }) }),
    },
  });
  await settle();
  // Runs the page's timers due within `ms`, in time order, as the clock moves on.
  const advance = async (ms) => {
    const end = clock.ms + ms;
    for (;;) {
      const due = window.timers
        .map((timer, index) => Object.assign({ index }, timer))
        .filter((timer) => !timer.cleared && timer.at !== undefined && timer.at <= end)
        .sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      clock.ms = Math.max(clock.ms, due.at);
      if (due.kind === 'interval') window.timers[due.index].at += due.ms;
      else window.timers[due.index].cleared = true;
      due.fn();
      await settle();
    }
    clock.ms = end;
  };
  // The page's timers get their due times from the clock when they are started.
  const setTimeout = window.setTimeout;
  const setInterval = window.setInterval;
  window.setTimeout = (fn, ms) => {
    const id = setTimeout(fn, ms);
    window.timers[id - 1].at = clock.ms + ms;
    return id;
  };
  window.setInterval = (fn, ms) => {
    const id = setInterval(fn, ms);
    window.timers[id - 1].at = clock.ms + ms;
    return id;
  };
  for (const timer of window.timers) timer.at = clock.ms + timer.ms;
  return { rig, page, window, clock, advance, fits: () => plain(rig.calls.filter((call) => call.name === 'damage_numbers_fit').map((call) => call.args)) };
}

test('at start the settings are read, the options applied and the window fitted', async () => {
  const { rig, page, window, fits } = await startPage({ settings: { 'dpsMeter.damageNumbersOptions': '{"size":30,"color":"#00ff00"}', 'dpsMeter.language': 'en' } });
  assert.deepEqual(rig.names().slice(0, 2), ['get_settings', 'damage_numbers_fit']);
  assert.deepEqual(fits(), [{ width: Math.ceil(30 * 0.58 * 24 + 90), height: Math.ceil(8 + 280 + 69 * 2.4 + 16), shiftX: 0, shiftY: 0 }]);
  assert.equal(window.__dnSettings['dpsMeter.language'], 'en');
  const style = page.document.documentElement.style.properties;
  assert.deepEqual([style['--dn-color'], style['--dn-icon'], style['--dn-label']], ['#00ff00', '41px', '17px']);
  assert.equal(page.parts.dnEditLabel.textContent, '🔒 Floating Numbers');
});

test('a failing settings read leaves the defaults', async () => {
  const { fits } = await startPage({ replies: { get_settings: { error: 'no core' } } });
  assert.deepEqual(fits(), [{ width: 452, height: 448, shiftX: 0, shiftY: 0 }]);
});

test('a batch draws its readable hits; merged hits carry the count and crit labels', async () => {
  const { rig, page, clock } = await startPage();
  rig.emit('damage-hits', [hit(), { skill: 1 }, hit({ damage: -4 }), hit({ skill: 13010000, damage: 100, crit: true, back: true }), hit({ skill: 13010000, damage: 50, hits: 2 })]);
  const numbers = page.parts.dnLayer.all('dnNum');
  assert.equal(numbers.length, 1, 'the second waits its turn');
  assert.equal(numbers[0].all('dnValue')[0].textContent, '12.3K');
  assert.equal(numbers[0].animations[0].frames.length, 25);
  assert.equal(numbers[0].animations[0].timing.easing, 'steps(48, end)');
  clock.ms += 240;
  for (const frame of clock.frames.splice(0)) frame();
  const second = page.parts.dnLayer.all('dnNum')[1];
  assert.ok(second.classList.contains('dn-crit') && second.classList.contains('dn-markBack'));
  assert.deepEqual(
    second.all('dnUnder')[0].children.map((label) => label.textContent),
    ['Back', 'Crit', '×3 · 1 crit']
  );
  assert.equal(second.all('dnValue')[0].textContent, '150');
  assert.equal(clock.frames.length, 0, 'no frames once nothing waits');
});

test('a change of the options fits again with the shift that keeps the start; the same size sends nothing', async () => {
  const { rig, fits } = await startPage();
  rig.emit('setting-changed', { key: 'dpsMeter.damageNumbersOptions', value: '{"side":"left"}' });
  rig.emit('setting-changed', { key: 'dpsMeter.damageNumbersOptions', value: '{"side":"left","dps":true}' });
  rig.emit('setting-changed', { key: 'other.setting', value: 'x' });
  assert.deepEqual(fits(), [
    { width: 452, height: 448, shiftX: 0, shiftY: 0 },
    { width: 452, height: 466, shiftX: 0, shiftY: -18 },
  ]);
});

test('the DPS line shows twice a second while the run lasts', async () => {
  const { rig, page, advance } = await startPage({ settings: { 'dpsMeter.damageNumbersOptions': '{"dps":true}' } });
  assert.equal(page.parts.dnDps.hidden, false);
  rig.emit('damage-hits', [hit({ damage: 3000 })]);
  await advance(500);
  assert.equal(page.parts.dnDps.textContent, 'DPS 3.0K');
  await advance(9000);
  assert.equal(page.parts.dnDps.textContent, '');
});

test('layout editing: guides, samples of the player\'s class, a press drags', async () => {
  // Samples draw their kind and their pace at random; some draws hold the first ones back
  // past the second this case waits, so the draws are made repeatable.
  const { rig, page, advance } = await startPage({ replies: { damage_numbers_class: 14 }, random: seededRandom(7) });
  rig.emit('layout-editing', true);
  await settle();
  assert.ok(page.document.documentElement.classList.contains('dn-editing'));
  const guides = page.parts.dnGuides.children;
  assert.deepEqual(guides.map((guide) => guide.tagName), ['POLYLINE', 'CIRCLE']);
  assert.equal(guides[0].attributes.points.split(' ').length, 25);
  await advance(1000);
  const drawn = page.parts.dnLayer.all('dnNum');
  assert.ok(drawn.length >= 2);
  assert.equal(rig.names().filter((name) => name === 'damage_numbers_class').length, 1);
  for (const listener of page.parts.dnStage.listeners.mousedown) {
    listener({ button: 2 });
    listener({ button: 0 });
  }
  assert.equal(rig.names().filter((name) => name === 'damage_numbers_drag').length, 1);
  rig.emit('layout-editing', false);
  assert.equal(page.parts.dnGuides.children.length, 0);
  await advance(3000);
  assert.equal(page.parts.dnLayer.all('dnNum').length, 0, 'samples stop and their numbers leave');
});

test('a preview shows samples for its time; real hits are kept as seen every 5 s', async () => {
  const storage = createStorage({ 'dpsMeter.damageNumbersSkillsSeen2': '[[11010000, 5]]' });
  const { rig, page, advance } = await startPage({ storage });
  rig.emit('damage-numbers-preview', { ms: 2000 });
  await settle();
  await advance(1500);
  assert.ok(page.parts.dnLayer.all('dnNum').length > 0);
  await advance(4000);
  assert.equal(page.parts.dnLayer.all('dnNum').length, 0);
  assert.equal(storage.items.get('dpsMeter.damageNumbersSkillsSeen2'), '[[11010000, 5]]', 'samples are never seen');
  rig.emit('damage-hits', [hit()]);
  await advance(5000);
  assert.deepEqual(JSON.parse(storage.items.get('dpsMeter.damageNumbersSkillsSeen2')).map((pair) => pair[0]), [12090000, 11010000]);
});
