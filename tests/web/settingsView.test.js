'use strict';
// The Settings view's controller and panels are sections of the meter page's application, which
// holds them by name beside the meter's; every section and method called must be made by the
// page's own scripts.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { runPageScript, readWebFile, meterScripts, WEB_ROOT } = require('./support/page_context');

const PAGE_SCRIPTS = Array.from(readWebFile('index.html').matchAll(/<script src="(src\/js\/[^"]+)"/g), (match) => match[1]);
const VIEW_SCRIPTS = PAGE_SCRIPTS.filter((script) => script.startsWith('src/js/views/settings/') && !script.endsWith('settingsBootstrap.js'));

function runAfter(page, script) {
  const file = path.join(WEB_ROOT, script);
  vm.runInContext(fs.readFileSync(file, 'utf8'), page, { filename: file });
}

/** The page application with the Settings view's scripts loaded before the meter's, as the page loads them. */
function pageApplication() {
  const page = runPageScript('src/js/fpTime.js', { shell: null });
  for (const script of VIEW_SCRIPTS) runAfter(page, script);
  for (const script of meterScripts()) runAfter(page, script);
  return page._dpsApp;
}

test('the page loads the Settings view before the page application', () => {
  assert.ok(VIEW_SCRIPTS.length >= 4);
  for (const script of VIEW_SCRIPTS) assert.ok(PAGE_SCRIPTS.indexOf(script) < PAGE_SCRIPTS.indexOf('src/js/core.js'), script);
  const onDisk = fs.readdirSync(path.join(WEB_ROOT, 'src/js/views/settings')).map((name) => 'src/js/views/settings/' + name);
  assert.deepEqual(onDisk.filter((script) => !PAGE_SCRIPTS.includes(script)), [], 'every file of the view has its script line');
});

test('every section the page application calls by name is installed', async (t) => {
  const app = pageApplication();
  const controller = readWebFile('src/js/core.js');
  const panels = meterScripts().filter((script) => script !== 'src/js/core.js').concat(VIEW_SCRIPTS).map((script) => readWebFile(script));
  // A section's call of another reads `this.app.<section>.<method>(`; the controller's reads
  // `this.<section>.<method>(` or, in its event table, `app.<section>.<method>(`.
  const calls = panels
    .flatMap((source) => Array.from(source.matchAll(/this\.app\.(\w+)\.(\w+)\(/g)))
    .concat(Array.from(controller.matchAll(/\b(?:this|app)\.(\w+)\.(\w+)\(/g)))
    .map((match) => [match[1], match[2]]);
  // The controller's own fields that hold something else (an element, a text, the error report).
  const fields = new Set(Array.from(controller.matchAll(/this\.(\w+) = /g), (match) => match[1]));
  const isSection = (name) => !!app[name] && typeof app[name] === 'object' && app[name].app === app;
  const named = new Set(calls.map(([section, method]) => section + '.' + method).filter((name) => !fields.has(name.split('.')[0])));
  assert.ok(named.has('settings.setUpSettingsForm'));
  assert.ok(named.has('rows.fetchDps'));
  for (const name of named) {
    const [section, method] = name.split('.');
    await t.test(name, () => {
      assert.ok(isSection(section), 'no section ' + section);
      assert.equal(typeof app[section][method], 'function');
    });
  }
});

test('a misspelt section or method of the page application throws at once', () => {
  const app = pageApplication();
  assert.throws(() => app.rows.fetchDsp(), TypeError);
  assert.throws(() => app.rwos.fetchDps(), TypeError);
  assert.equal(typeof app.fetchDps, 'function', 'the named operations stay on the application');
});
