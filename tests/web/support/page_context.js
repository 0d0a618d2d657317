// Runs one page script in a node:vm context whose `window` is a plain object,
// with a scripted stand-in for the shell's page interface, and hands back the
// window so a test reads what the script published. Page files carry no test
// hooks: everything a test controls comes in through the window built here.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB_ROOT = path.join(__dirname, '..', '..', '..', 'web');

/**
 * A stand-in for window.kyShell. Each command answers from `replies`:
 * a value resolves, `{ error: text }` rejects with the text, `HOLD` keeps the
 * call open until the test releases it; a name without a row rejects with
 * "<name> is not built yet", as the core does for a command not built yet.
 * @param {{label?: string, replies?: object}} options
 */
function createShell(options = {}) {
  const replies = Object.assign(Object.create(null), options.replies || {});
  const calls = [];
  const held = [];
  const listeners = new Map();
  const shell = {
    calls,
    held,
    replies,
    invoke(name, args) {
      const call = { name, args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) };
      calls.push(call);
      return new Promise((resolve, reject) => {
        const row = replies[name];
        if (row === HOLD) held.push({ name, args: call.args, resolve, reject });
        else if (row === undefined) reject(name + ' is not built yet');
        else if (row && typeof row === 'object' && typeof row.error === 'string' && Object.keys(row).length === 1) reject(row.error);
        else resolve(typeof row === 'function' ? row(call.args) : clone(row));
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return Promise.resolve(() => {});
    },
    unlisten() {},
    openUrl() {
      return Promise.resolve(null);
    },
    window: { label: options.label === undefined ? 'main' : options.label },
  };
  return {
    shell,
    calls,
    held,
    names: () => calls.map((call) => call.name),
    /** Delivers an event as the shell does: the handler gets {event, windowLabel, payload}. */
    emit(event, payload) {
      for (const handler of listeners.get(event) || []) handler({ event, windowLabel: shell.window.label, payload });
    },
    listening: (event) => listeners.has(event),
    /** Answers the oldest held call of `name` with a value, or rejects it with `{error}`. */
    release(name, answer) {
      const index = held.findIndex((call) => call.name === name);
      if (index < 0) throw new Error('no held call of ' + name);
      const [call] = held.splice(index, 1);
      if (answer && typeof answer === 'object' && typeof answer.error === 'string') call.reject(answer.error);
      else call.resolve(clone(answer));
    },
  };
}

const HOLD = Symbol('hold');

function clone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

/** A localStorage over a Map; with `throws` every call throws, as a full or refused store does. */
function createStorage(initial = {}, { throws = false } = {}) {
  const items = new Map(Object.entries(initial));
  const guard = () => {
    if (throws) throw new Error('QuotaExceededError');
  };
  return {
    items,
    getItem: (key) => (guard(), items.has(String(key)) ? items.get(String(key)) : null),
    setItem: (key, value) => (guard(), void items.set(String(key), String(value))),
    removeItem: (key) => (guard(), void items.delete(String(key))),
    clear: () => (guard(), void items.clear()),
  };
}

function createClassList() {
  const names = new Set();
  return {
    names,
    add: (...classes) => classes.forEach((name) => names.add(name)),
    remove: (...classes) => classes.forEach((name) => names.delete(name)),
    contains: (name) => names.has(name),
    toggle(name, force) {
      const on = force === undefined ? !names.has(name) : !!force;
      if (on) names.add(name);
      else names.delete(name);
      return on;
    },
  };
}

/** Just enough document for scripts whose DOM work is tested in the real engine. */
function createDocument() {
  const documentElement = { classList: createClassList() };
  return {
    readyState: 'complete',
    documentElement,
    body: null,
    activeElement: null,
    addEventListener() {},
    removeEventListener() {},
    querySelector: () => null,
    querySelectorAll: () => [],
    createElement: () => ({ style: {}, classList: createClassList(), appendChild() {}, textContent: '' }),
  };
}

/**
 * The scripts each view of index.html runs, from the page's one list of them (src/js/pageScripts.js).
 * @returns {Object<string, string[]>} the paths under web/ by view ("main", "settings", …)
 */
function viewScripts() {
  const context = vm.createContext({ window: {}, URLSearchParams });
  context.window.window = context.window;
  const file = path.join(WEB_ROOT, PAGE_SCRIPTS);
  vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  return JSON.parse(JSON.stringify(context.window.ky.pageScripts.VIEW_SCRIPTS));
}

// The script that lists the others; it runs first, as on the page.
const PAGE_SCRIPTS = 'src/js/pageScripts.js';
// The settings vocabulary, which every view runs right after the library.
const SETTING_KEYS = 'src/js/views/settings/settingKeys.js';

/**
 * Every script of index.html once, in the order the views load them.
 * @returns {string[]} their paths under web/
 */
function allPageScripts() {
  const seen = [];
  for (const list of Object.values(viewScripts())) {
    for (const script of list) if (!seen.includes(script)) seen.push(script);
  }
  return seen;
}

/**
 * The page library's scripts in the order index.html loads them, before every other page script.
 * @returns {string[]} their paths under web/
 */
function libraryScripts() {
  return pageScripts('src/js/lib/');
}

/**
 * The page bridge's scripts in the order index.html loads them: its parts, then the bridge.
 * @returns {string[]} their paths under web/
 */
function bridgeScripts() {
  return pageScripts('src/js/bridge/').concat('src/js/pageBridge.js');
}

/**
 * The meter application's scripts in the order index.html loads them: its rules and panels, then
 * core.js.
 * @returns {string[]} their paths under web/
 */
function meterScripts() {
  return pageScripts('src/js/views/meter/').concat('src/js/core.js');
}

/**
 * Runs web/<script> in a fresh context and answers its window. The script list, the page library
 * and the settings vocabulary run first, as on the page, unless `library` is false.
 * @param {string|string[]} script the path under web/ ("src/js/pageBridge.js"), or several run
 *   in order in the one context; an absolute path runs a script kept outside web/
 * @param {{window?: object, shell?: object|null, storage?: object, search?: string,
 *   library?: boolean}} options
 * @returns {object} the window after the script ran; `window.timers` lists the timers it started
 *   ({kind, fn, ms, cleared}); a test runs them itself
 */
function runPageScript(script, options = {}) {
  const timers = [];
  const logged = [];
  const windowListeners = new Map();
  // Timer ids are one past the timer's index in `timers`.
  const clearTimer = (id) => {
    if (timers[id - 1]) timers[id - 1].cleared = true;
  };
  const record = (kind) => (...args) => logged.push({ kind, text: args.map(String).join(' ') });
  const window = {
    console: { log: record('log'), warn: record('warn'), error: record('error'), info: record('info'), debug: record('debug') },
    logged,
    timers,
    document: createDocument(),
    localStorage: options.storage || createStorage(),
    location: { search: options.search || '', href: 'ky://localhost/index.html' + (options.search || '') },
    devicePixelRatio: 1,
    URLSearchParams,
    setTimeout: (fn, ms) => timers.push({ kind: 'timeout', fn, ms, cleared: false }),
    setInterval: (fn, ms) => timers.push({ kind: 'interval', fn, ms, cleared: false }),
    clearTimeout: clearTimer,
    clearInterval: clearTimer,
    addEventListener(type, listener) {
      if (!windowListeners.has(type)) windowListeners.set(type, []);
      windowListeners.get(type).push(listener);
    },
    removeEventListener() {},
    dispatchEvent(event) {
      for (const listener of windowListeners.get(event.type) || []) listener(event);
      return true;
    },
  };
  if (options.shell !== null) window.kyShell = options.shell || createShell().shell;
  Object.assign(window, options.window || {});
  window.window = window;
  window.self = window;
  const context = vm.createContext(window);
  const scripts = (options.library === false ? [] : [PAGE_SCRIPTS].concat(libraryScripts(), SETTING_KEYS)).concat(script);
  for (const each of scripts) {
    const file = path.resolve(WEB_ROOT, each);
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  }
  return window;
}

/** Lets every answered promise run its handlers. */
async function settle(rounds = 5) {
  for (let round = 0; round < rounds; round += 1) await new Promise((resolve) => setImmediate(resolve));
}

/** A value from the page's realm as a plain value of this one, for deepStrictEqual. */
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

/**
 * @param {string} relativePath a file under web/
 * @returns {string} its text
 */
// The Details view's scripts in the page's order, without the buff and stagger sections.
const DETAILS_SCRIPTS = Object.freeze(
  ['format', 'controllerRules', 'skillTable', 'partyRules', 'party', 'tools', 'timelineZoom', 'timelineChart', 'timelineChartPaint', 'timelineCasts', 'timelineElements', 'timelineSections', 'timelineReveal', 'timelinePointer', 'timeline', 'buffFeed', 'header', 'addOns', 'dividers', 'detailsWindow', 'drawing', 'sectionView', 'sections', 'loading', 'controller'].map(
    (name) => 'src/js/views/details/' + name + '.js'
  )
);

function readWebFile(relativePath) {
  return fs.readFileSync(path.join(WEB_ROOT, relativePath), 'utf8');
}

/**
 * @param {string} folder a folder under web/ ("src/js/views/history/")
 * @returns {string[]} the page's scripts in that folder, in the order index.html loads them
 */
function pageScripts(folder) {
  return allPageScripts().filter((script) => script.startsWith(folder));
}

module.exports = { HOLD, allPageScripts, bridgeScripts, pageScripts, viewScripts, createShell, createStorage, createClassList, libraryScripts, meterScripts, runPageScript, readWebFile, settle, plain, WEB_ROOT, DETAILS_SCRIPTS };
