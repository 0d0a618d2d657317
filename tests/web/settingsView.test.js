'use strict';
// The Settings view's controller and panels install their methods on the meter page's
// application, which calls them by name through callSection: a name that nothing installs is
// silently skipped there, so every name called must be installed by the page's own scripts.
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
  const sources = meterScripts().concat(VIEW_SCRIPTS).map((script) => readWebFile(script));
  const called = new Set(sources.flatMap((source) => Array.from(source.matchAll(/callSection\('([A-Za-z]+)'/g), (match) => match[1])));
  assert.ok(called.has('setUpSettingsForm'));
  for (const name of called) await t.test(name, () => assert.equal(typeof app[name], 'function'));
});
