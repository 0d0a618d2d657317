'use strict';
// The scripts each view runs, from the page's one list of them (which runs first): every view loads, in its order,
// only scripts that find at load what they read, and each script of the page is run by a view.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { allPageScripts, createShell, readWebFile, runPageScript, viewScripts, WEB_ROOT } = require('./support/page_context');

// What the shell and the page's head give every page before its scripts run, and the browser
// objects the stand-in window leaves out; a script may look for these and find none.
const PROVIDED = new Set(['kyShell', '__KY_VIEW__', '__KY_WINDOW_STARTUP__', '__KY_ASSET_ORIGIN__', 'KY_PLUGIN_ID', 'lucide', 'matchMedia', 'requestAnimationFrame', 'cancelAnimationFrame', 'ResizeObserver', 'CustomEvent', 'performance', 'navigator', 'screen']);

/**
 * Runs scripts in order in one fresh page and answers the names each read at load from window
 * or window.ky that were not there, and were still not there once that script had run.
 * @param {{name: string, text: string}[]} scripts
 * @param {{view?: string}} options
 * @returns {{faults: string[]}} a line per script that read a name a later script publishes or
 *   that no script and no part of the page provides, or that threw
 */
function loadOrderFaults(scripts, options = {}) {
  const page = runPageScript([], {
    library: false,
    shell: createShell({ label: options.view || 'main' }).shell,
    window: { __KY_VIEW__: options.view || 'main' },
  });
  // The page is still being read, as when its scripts run: nothing starts before the load event.
  page.document.readyState = 'loading';
  const missing = [];
  const inner = new WeakMap();
  let kyView = null;
  const watch = (target, prefix) =>
    new Proxy(target, {
      get(object, name) {
        if (typeof name === 'string' && !(name in object)) missing.push(prefix + name);
        return Reflect.get(object, name);
      },
      set(object, name, value) {
        object[name] = inner.has(value) ? inner.get(value) : value;
        return true;
      },
    });
  const windowView = new Proxy(page, {
    get(object, name) {
      if (name === 'ky' && object.ky && typeof object.ky === 'object') {
        if (!kyView || inner.get(kyView) !== object.ky) {
          kyView = watch(object.ky, 'ky.');
          inner.set(kyView, object.ky);
        }
        return kyView;
      }
      if (typeof name === 'string' && !(name in object)) missing.push(name);
      return Reflect.get(object, name);
    },
    set(object, name, value) {
      object[name] = inner.has(value) ? inner.get(value) : value;
      return true;
    },
  });
  page.window = windowView;
  page.self = windowView;
  const has = (name) => (name.startsWith('ky.') ? !!page.ky && name.slice(3) in page.ky : name in page);
  const unfound = [];
  const faults = [];
  for (const script of scripts) {
    missing.length = 0;
    try {
      vm.runInContext(script.text, page, { filename: script.name });
    } catch (error) {
      faults.push(script.name + ' threw at load: ' + error.message);
    }
    for (const name of new Set(missing)) if (!has(name)) unfound.push({ script: script.name, name });
  }
  for (const { script, name } of unfound) {
    if (has(name)) faults.push(script + ' reads ' + name + ' before the script that publishes it');
    else if (!PROVIDED.has(name)) faults.push(script + ' reads ' + name + ', which nothing on the page publishes');
  }
  return { faults };
}

const fromDisk = (name) => ({ name, text: readWebFile(name) });

test('every view loads its scripts in an order where each finds what it reads', async (t) => {
  for (const [view, scripts] of Object.entries(viewScripts())) {
    await t.test(view, () => {
      assert.deepEqual(loadOrderFaults(['src/js/pageScripts.js'].concat(scripts).map(fromDisk), { view }).faults, []);
    });
  }
});

test('the check finds a script that reads a later one\'s name, or a name nobody publishes', () => {
  const first = { name: 'first.js', text: "(function () { window.ky = window.ky || {}; window.ky.first = window.ky.second ? 1 : 0; })();" };
  const second = { name: 'second.js', text: "(function () { (window.ky = window.ky || {}).second = 2; })();" };
  const lonely = { name: 'lonely.js', text: "(function () { if (window.nowhere) window.ky.third = 3; })();" };
  const broken = { name: 'broken.js', text: "(function () { window.ky.fourth = window.ky.absent.part; })();" };
  assert.deepEqual(loadOrderFaults([second, first]).faults, []);
  assert.deepEqual(loadOrderFaults([first, second, lonely, broken]).faults, [
    "broken.js threw at load: Cannot read properties of undefined (reading 'part')",
    'first.js reads ky.second before the script that publishes it',
    'lonely.js reads nowhere, which nothing on the page publishes',
    'broken.js reads ky.absent, which nothing on the page publishes',
  ]);
});

test('each view runs only what it builds, and every page script is run by a view', () => {
  const views = viewScripts();
  assert.deepEqual(Object.keys(views).sort(), ['details', 'history', 'main', 'settings']);
  for (const [view, scripts] of Object.entries(views)) assert.equal(new Set(scripts).size, scripts.length, view + ' lists a script twice');
  const meterOnly = ['src/js/battleTime.js', 'src/js/ttk.js', 'rowsPanel', 'headerPanel', 'menusPanel', 'readingsPanel', 'hoverCardPanel', 'lockPanel'];
  const runs = (view, part) => views[view].some((script) => script.includes(part));
  for (const view of ['settings', 'details', 'history']) assert.deepEqual(meterOnly.filter((part) => runs(view, part)), [], view);
  assert.deepEqual(['src/js/feedback.js', 'src/js/changelog.js', 'views/details/', 'views/history/'].filter((part) => runs('settings', part) !== part.endsWith('.js')), []);
  assert.deepEqual(['src/js/feedback.js', 'src/js/changelog.js'].filter((part) => runs('main', part) || runs('details', part) || runs('history', part)), []);
  // Every script of the page's folders is run by some view; the page's own lines run the rest.
  const own = Array.from(readWebFile('index.html').matchAll(/<script src="(src\/js\/[^"]+)"/g), (match) => match[1]);
  const listed = new Set(allPageScripts().concat(own));
  const folders = ['src/js/lib', 'src/js/bridge', 'src/js/views/meter', 'src/js/views/details', 'src/js/views/history', 'src/js/views/settings'];
  const onDisk = folders.flatMap((folder) => fs.readdirSync(path.join(WEB_ROOT, folder)).map((name) => folder + '/' + name));
  assert.deepEqual(onDisk.filter((script) => !listed.has(script)), []);
});
