'use strict';
// The Settings view's controller and panels are sections of the meter page's application, which
// holds them by name beside the meter's; every section and method called must be made by the
// page's own scripts.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { runPageScript, readWebFile, allPageScripts, meterScripts, viewScripts, WEB_ROOT } = require('../../support/page_context');

// The page's own script lines (its early set-up and the script list), then every script a view runs.
const PAGE_SCRIPTS = Array.from(readWebFile('index.html').matchAll(/<script src="(src\/js\/[^"]+)"/g), (match) => match[1]).concat(allPageScripts());
const VIEW_SCRIPTS = PAGE_SCRIPTS.filter((script) => script.startsWith('src/js/views/settings/') && !script.endsWith('settingsBootstrap.js'));

function runAfter(page, script) {
  const file = path.join(WEB_ROOT, script);
  vm.runInContext(fs.readFileSync(file, 'utf8'), page, { filename: file });
}

/**
 * The page application with the Settings view's scripts loaded before the meter's, as the page
 * loads them.
 * @param {{view?: string, window?: object, beforeCore?: function(object): void}} options the
 *   view the window names, more of the window, and a change to the page just before core.js runs
 */
function pageApplication(options = {}) {
  const page = runPageScript('src/js/fpTime.js', { shell: null, window: Object.assign({ KY_VIEW: options.view || 'main' }, options.window || {}) });
  for (const script of VIEW_SCRIPTS) runAfter(page, script);
  for (const script of meterScripts()) {
    if (script === 'src/js/core.js' && options.beforeCore) options.beforeCore(page);
    runAfter(page, script);
  }
  return page._dpsApp;
}

// The sections that hold state of their own, by the view that builds them.
const METER_ONLY = ['rows', 'header', 'menus', 'readings', 'hoverCard', 'lock'];
const EVERY_VIEW = ['settings', 'meterOptions', 'appearanceOptions', 'connection', 'keybinds', 'damageNumbers', 'plugins'];

test('each view builds its own sections and leaves the meter\'s to the meter', async (t) => {
  const cases = [
    // view, sections built, sections left out
    ['main', METER_ONLY.concat('rowActions', 'details', EVERY_VIEW), []],
    ['settings', EVERY_VIEW, METER_ONLY.concat('rowActions', 'details')],
    ['details', ['rowActions', 'details'].concat(EVERY_VIEW), METER_ONLY],
    ['history', ['rowActions', 'details'].concat(EVERY_VIEW), METER_ONLY],
  ];
  for (const [view, built, left] of cases)
    await t.test(view, () => {
      const app = pageApplication({ view });
      assert.deepEqual(built.filter((name) => !app[name] || app[name].app !== app), [], 'built');
      assert.deepEqual(left.filter((name) => app[name] !== null), [], 'left out');
    });
});

test('a section that fails to build is reported and the others are built', () => {
  const reported = [];
  const hostBridge = { commandOf: (name) => (...args) => (name === 'logToDebug' ? reported.push(args[0]) : undefined) };
  const app = pageApplication({
    window: { hostBridge },
    beforeCore: (page) => {
      page.ky.meterPanels.header = Object.assign({}, page.ky.meterPanels.header, {
        create() {
          throw new Error('no header here');
        },
      });
    },
  });
  assert.equal(app.header, null);
  assert.deepEqual(['rows', 'menus', 'readings', 'settings'].filter((name) => !app[name]), []);
  assert.equal(reported.length, 1);
  assert.match(reported[0], /Section header failed.*no header here/);
  assert.equal(app.refreshBossLabel(), undefined, 'a named operation of the missing section does nothing');
});

test('the page loads the Settings view before the page application', () => {
  assert.ok(VIEW_SCRIPTS.length >= 4);
  for (const [view, scripts] of Object.entries(viewScripts())) {
    for (const script of VIEW_SCRIPTS) assert.ok(scripts.indexOf(script) >= 0 && scripts.indexOf(script) < scripts.indexOf('src/js/core.js'), view + ': ' + script);
  }
  const onDisk = fs.readdirSync(path.join(WEB_ROOT, 'src/js/views/settings')).map((name) => 'src/js/views/settings/' + name);
  assert.deepEqual(onDisk.filter((script) => !PAGE_SCRIPTS.includes(script)), [], 'every file of the view has its script line');
});

// The calls made through `withSection('<section>', (name) => name.<method>(…))`: the step's body
// is its one line, or the block up to its closing brace.
function sectionSteps(source) {
  return Array.from(source.matchAll(/withSection\('(\w+)', \((\w+)\) => (\{[\s\S]*?\n\s*\}\)|[^\n]*)/g)).flatMap((match) =>
    Array.from(match[3].matchAll(new RegExp('\\b' + match[2] + '\\.(\\w+)\\(', 'g')), (call) => [match[1], call[1]])
  );
}

test('every section the page application calls by name is installed', async (t) => {
  const app = pageApplication();
  const controller = readWebFile('src/js/core.js');
  const panels = meterScripts().filter((script) => script !== 'src/js/core.js').concat(VIEW_SCRIPTS).map((script) => readWebFile(script));
  // A section's call of another reads `this.app.<section>.<method>(`; the controller's reads
  // `this.<section>.<method>(` or, in its event table, `app.<section>.<method>(`.
  const calls = panels
    .flatMap((source) => Array.from(source.matchAll(/this\.app\.(\w+)\.(\w+)\(/g)))
    .concat(Array.from(controller.matchAll(/\b(?:this|app)\.(\w+)\.(\w+)\(/g)))
    .map((match) => [match[1], match[2]])
    .concat(panels.concat(controller).flatMap(sectionSteps));
  // The controller's own fields that hold something else (an element, a text, the error report).
  const fields = new Set(Array.from(controller.matchAll(/this\.(\w+) = /g), (match) => match[1]));
  const isSection = (name) => !!app[name] && typeof app[name] === 'object' && app[name].app === app;
  const named = new Set(calls.map(([section, method]) => section + '.' + method).filter((name) => !fields.has(name.split('.')[0])));
  assert.ok(named.has('settings.setUpSettingsForm'));
  assert.ok(named.has('rows.fetchDps'));
  assert.ok(named.has('lock.initSuspendButton'), 'the steps inside a block are read');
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
