'use strict';
// The page's settings vocabulary: every "dpsMeter." key the pages spell is a row of the one
// table, the choice table is its rows with choices, and the defaults the page families keep
// beside their own rows are the table's.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runPageScript, readWebFile, plain, WEB_ROOT } = require('../../support/page_context');

const page = runPageScript(
  ['src/js/fpTime.js', 'src/js/views/meter/footerRules.js', 'src/js/views/meter/headerRules.js', 'src/js/views/settings/settingsPanel.js', 'src/js/views/settings/keybinds.js'],
  { shell: null }
);
const { settingKeys, settingsPanel, meterRules, keybinds } = page.ky;
const TABLE = 'src/js/views/settings/settingKeys.js';
const KEYS = new Set(settingKeys.ROWS.map((row) => row.key));

/**
 * The "dpsMeter." keys a text spells that are not rows: quoted ones, and any key put together
 * from the bare prefix or a template.
 * @param {string} text @param {Set<string>} keys @returns {string[]}
 */
function strayKeys(text, keys) {
  const spelt = Array.from(text.matchAll(/(['"`])(dpsMeter\.[^'"`\s]*)\1/g), (match) => match[2]);
  const templated = Array.from(text.matchAll(/dpsMeter\.[\w.]*\$\{/g), (match) => match[0]);
  return Array.from(new Set(spelt.filter((key) => !keys.has(key)).concat(templated)));
}

function pageFiles() {
  const files = fs.readdirSync(WEB_ROOT).filter((name) => name.endsWith('.html'));
  const walk = (folder) => {
    for (const entry of fs.readdirSync(path.join(WEB_ROOT, folder), { withFileTypes: true })) {
      const relative = folder + '/' + entry.name;
      if (entry.isDirectory()) walk(relative);
      else if (/\.(js|html)$/.test(entry.name)) files.push(relative);
    }
  };
  walk('src');
  return files;
}

test('every key a page spells is a row of the table', () => {
  const files = pageFiles();
  assert.ok(files.length > 100);
  // The table itself is where a key is put together from its name.
  const stray = files.filter((file) => file !== TABLE).flatMap((file) => strayKeys(readWebFile(file), KEYS).map((key) => file + ': ' + key));
  assert.deepEqual(stray, []);
});

test('the check finds a key that is no row, and one put together', () => {
  const planted = [
    "read('dpsMeter.roundDps');",
    'read("dpsMeter.nowhere");',
    "read('dpsMeter.' + name);",
    'read(`dpsMeter.${name}`);',
    '<input data-setting="dpsMeter.pinMeToTop"><input data-setting="dpsMeter.lost">',
  ].join('\n');
  assert.deepEqual(strayKeys(planted, KEYS), ['dpsMeter.nowhere', 'dpsMeter.', 'dpsMeter.${name}', 'dpsMeter.lost', 'dpsMeter.${']);
});

test('each key is one row, and local rows are marked', () => {
  assert.equal(KEYS.size, settingKeys.ROWS.length);
  for (const row of settingKeys.ROWS) assert.equal(row.key, 'dpsMeter.' + row.name);
  assert.equal(settingKeys.rowOf('dpsMeter.damageNumbersPreviewUntil').local, true);
  assert.equal(settingKeys.rowOf('dpsMeter.roundDps').local, false);
  assert.equal(settingKeys.keyOf('roundDps'), 'dpsMeter.roundDps');
  assert.throws(() => settingKeys.keyOf('nowhere'), /no setting nowhere/);
  assert.equal(settingKeys.rowOf('dpsMeter.nowhere'), null);
});

test('the choice table is the rows with choices, each falling back to one of its values', () => {
  const rows = settingKeys.ROWS.filter((row) => row.choices);
  assert.deepEqual(plain(Object.keys(settingsPanel.SETTING_CHOICES)), plain(rows.map((row) => row.name)));
  for (const row of rows) {
    assert.deepEqual(plain(settingsPanel.SETTING_CHOICES[row.name]), { values: plain(row.choices), fallback: row.fallback });
    assert.ok(row.choices.includes(row.fallback), row.name);
  }
});

test('the defaults the page families keep beside their rows are the table\'s', () => {
  const fallback = (key) => settingKeys.rowOf(key).fallback;
  for (const row of meterRules.FOOTER_DISPLAYS) assert.equal(fallback(row.setting), String(row.on), row.setting);
  for (const row of meterRules.METRIC_SWITCHES) assert.equal(fallback(row.key), String(row.on), row.key);
  for (const row of keybinds.METER_KEYS) assert.equal(fallback(row.setting), row.fallback, row.setting);
  const looks = runPageScript(['src/js/views/settings/settingsLooks.js'], { shell: null }).ky.settingsLooks;
  for (const [key, slider] of Object.entries(looks.SLIDERS)) assert.equal(fallback(key), slider.fallback === null ? null : String(slider.fallback), key);
  // The switches of the Settings markup read as on or off when nothing is stored.
  const switches = Array.from(readWebFile('index.html').matchAll(/<input type="checkbox"[^>]*data-setting="([^"]+)"/g), (match) => match[1]);
  assert.ok(switches.length >= 15);
  for (const key of switches) assert.ok(['true', 'false'].includes(fallback(key)), key);
  assert.deepEqual(
    switches.filter((key) => settingKeys.onByDefault(key)),
    ['dpsMeter.roundDps', 'dpsMeter.showDpsSuffix', 'dpsMeter.parseAnim', 'dpsMeter.mainPlayerNamesBold', 'dpsMeter.mainPlayerDpsBold']
  );
});
