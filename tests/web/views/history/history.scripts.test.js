'use strict';
// The history view's scripts as the page loads them: each file of the folder listed once, each
// loading after the scripts whose pieces it reads.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runPageScript, pageScripts, WEB_ROOT } = require('../../support/page_context');

const FOLDER = 'src/js/views/history/';

test('every script of the folder is on the page once', () => {
  const onDisk = fs.readdirSync(path.join(WEB_ROOT, FOLDER)).filter((name) => name.endsWith('.js')).map((name) => FOLDER + name).sort();
  const listed = pageScripts(FOLDER);
  assert.deepEqual(listed.slice().sort(), onDisk);
  assert.equal(new Set(listed).size, listed.length);
});

test('in the page order each script finds what it reads and publishes its names', () => {
  const page = runPageScript(pageScripts(FOLDER), { shell: null });
  assert.equal(typeof page.createHistoryUI, 'function');
  assert.equal(typeof page.createHistoryUI.model.bestRows, 'function');
  assert.equal(typeof page.fightCompare.attach, 'function');
  assert.equal(typeof page.fightReplay.attach, 'function');
  assert.deepEqual(Object.keys(page).filter((name) => /history|fight|compare|replay/i.test(name)).sort(), ['createHistoryUI', 'fightCompare', 'fightReplay']);
});
