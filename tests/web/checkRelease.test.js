'use strict';
// The release checker with a scripted command channel and the page's timers run by hand; the
// pending plugin updates as the bridge reads them; the What's new section's one load at a time.
const test = require('node:test');
const assert = require('node:assert/strict');
const { HOLD, bridgeScripts, createShell, runPageScript, settle, plain } = require('./support/page_context');

function startChecker(replies = {}) {
  const fake = createShell({ replies });
  const page = runPageScript('src/js/checkRelease.js', { shell: fake.shell });
  return { fake, page, checker: page.ReleaseChecker };
}

const checks = (fake) => fake.calls.filter((call) => call.name === 'check_for_update').map((call) => call.args);

test('a check result: the reply\'s state and its latest version with a "v"', () => {
  const { checkResult } = startChecker().checker;
  const cases = [
    ['an offer', { state: 'offer', latest: '1.2.3' }, { state: 'offer', latest: 'v1.2.3' }],
    ['current', { state: 'current', latest: '1.0.0' }, { state: 'current', latest: 'v1.0.0' }],
    ['white space is kept', { state: 'update', latest: ' 2.0 ' }, { state: 'update', latest: 'v 2.0 ' }],
    ['no latest', { state: 'update' }, { state: 'update' }],
    ['a latest that is no text', { state: 'update', latest: 3 }, { state: 'update' }],
    ['no state', { latest: '1.2.3' }, { state: 'failed', latest: 'v1.2.3' }],
    ['a state that is no text', { state: true }, { state: 'failed' }],
    ['null', null, { state: 'failed' }],
    ['a text', 'offer', { state: 'failed' }],
  ];
  for (const [name, reply, want] of cases) assert.deepEqual(plain(checkResult(reply)), want, name);
});

test('the quiet check: once, 800 ms after start, without the question, then every 6 hours', async () => {
  const { fake, page, checker } = startChecker({ check_for_update: { state: 'offer', latest: '1.2.3' } });
  const offered = [];
  checker.start((latest) => offered.push(latest));
  checker.start((latest) => offered.push('second start: ' + latest));
  assert.deepEqual(checks(fake), []);
  assert.deepEqual(page.timers.map((timer) => [timer.kind, timer.ms]), [
    ['timeout', 800],
    ['timeout', 800],
  ]);
  page.timers[0].fn();
  page.timers[1].fn();
  await settle();
  assert.deepEqual(plain(checks(fake)), [{ ask: false }]);
  assert.deepEqual(offered, ['v1.2.3']);
  const repeat = page.timers.find((timer) => timer.kind === 'interval');
  assert.equal(repeat.ms, 21600000);
  assert.equal(page.timers.filter((timer) => timer.kind === 'interval').length, 1);
  repeat.fn();
  await settle();
  assert.deepEqual(plain(checks(fake)), [{ ask: false }, { ask: false }]);
  assert.deepEqual(offered, ['v1.2.3', 'v1.2.3']);
});

test('a quiet check that finds nothing to offer, or fails, offers nothing', async () => {
  const cases = [
    ['current', { state: 'current', latest: '1.0.0' }, []],
    ['update through the package manager', { state: 'update', latest: '1.2.3' }, []],
    ['failed', { error: 'no update manifest' }, [['error', '[Kyrdane] Update check failed: no update manifest']]],
  ];
  for (const [name, reply, logged] of cases) {
    const { page, checker } = startChecker({ check_for_update: reply });
    const offered = [];
    checker.start((latest) => offered.push(latest));
    page.timers[0].fn();
    await settle();
    assert.deepEqual(offered, [], name);
    assert.deepEqual(page.logged.map((line) => [line.kind, line.text]), logged, name);
  }
});

test('an offer handler that throws is logged, and the checks go on', async () => {
  const { fake, page, checker } = startChecker({ check_for_update: { state: 'offer', latest: '1.2.3' } });
  checker.start(() => {
    throw new Error('no button');
  });
  page.timers[0].fn();
  await settle();
  assert.ok(page.logged.some((line) => line.kind === 'error' && line.text.startsWith('[Kyrdane] Update check error:')));
  page.timers.find((timer) => timer.kind === 'interval').fn();
  await settle();
  assert.equal(checks(fake).length, 2);
});

test('checkNow asks with the question allowed and never rejects', async () => {
  const cases = [
    ['installing', { state: 'installing', latest: '1.2.3' }, { state: 'installing', latest: 'v1.2.3' }],
    ['update', { state: 'update', latest: '1.2.3' }, { state: 'update', latest: 'v1.2.3' }],
    ['an error', { error: 'HTTP 500 Internal Server Error' }, { state: 'failed' }],
    ['a reply without a state', {}, { state: 'failed' }],
  ];
  for (const [name, reply, want] of cases) {
    const { fake, checker } = startChecker({ check_for_update: reply });
    assert.deepEqual(plain(await checker.checkNow()), want, name);
    assert.deepEqual(plain(checks(fake)), [{ ask: true }], name);
  }
  const page = runPageScript('src/js/checkRelease.js', { shell: null });
  assert.deepEqual(plain(await page.ReleaseChecker.checkNow()), { state: 'failed' });
});

test('offer asks only after a quiet check found an offer, and clears it once installing', async () => {
  const fake = createShell({ replies: { check_for_update: { state: 'offer', latest: '1.2.3' } } });
  const page = runPageScript('src/js/checkRelease.js', { shell: fake.shell });
  const checker = page.ReleaseChecker;
  assert.equal(await checker.offer(), false);
  assert.deepEqual(checks(fake), []);

  checker.start(() => {});
  page.timers[0].fn();
  await settle();
  // The player says no: the offer stays for another click.
  fake.shell.replies.check_for_update = { state: 'update', latest: '1.2.3' };
  assert.equal(await checker.offer(), false);
  fake.shell.replies.check_for_update = { error: 'HTTP 404 Not Found' };
  assert.equal(await checker.offer(), false);
  fake.shell.replies.check_for_update = { state: 'installing', latest: '1.2.3' };
  assert.equal(await checker.offer(), true);
  assert.deepEqual(plain(checks(fake)), [{ ask: false }, { ask: true }, { ask: true }, { ask: true }]);
  assert.equal(await checker.offer(), false);
  assert.equal(checks(fake).length, 4);
});

test('the pending plugin updates read every refusal and non-list as none', async () => {
  const quiet = {
    build_features: { online: false, updater: true, parse: true },
    is_capture_suspended: false,
    get_app_version: '1.0.0',
    get_settings: {},
  };
  const cases = [
    ['not built yet (no reply row)', undefined, []],
    ['a refusal', { error: 'plugins are not available' }, []],
    ['an empty list', [], []],
    ['a list', [{ name: 'Timers', to: '1.2.0' }], [{ name: 'Timers', to: '1.2.0' }]],
    ['an object', { name: 'Timers' }, []],
    ['null', null, []],
  ];
  for (const [name, reply, want] of cases) {
    const replies = Object.assign({}, quiet);
    if (reply !== undefined) replies.plugin_pending_updates = reply;
    const fake = createShell({ replies });
    const page = runPageScript(bridgeScripts(), { shell: fake.shell });
    assert.deepEqual(plain(await page.hostBridge.pluginPendingUpdates()), want, name);
  }
});

// The What's new section over a document of its own parts.
function startChangelog({ replies = {}, shown = false } = {}) {
  const parts = {
    section: { hidden: !shown },
    '.changelogStatus': { textContent: '', hidden: true },
    '.changelogList': { textContent: 'an old card' },
    '.changelogAllLink': { listeners: [], addEventListener(type, fn) { this.listeners.push(fn); } },
  };
  const document = {
    readyState: 'complete',
    documentElement: { classList: { add() {}, remove() {}, contains: () => false } },
    addEventListener() {},
    querySelector(selector) {
      const prefix = '.settingsSection[data-section="changelog"]';
      if (selector === prefix) return parts.section;
      return parts[selector.slice(prefix.length + 1)] || null;
    },
    querySelectorAll: () => [],
  };
  const fake = createShell({ replies: Object.assign({ get_app_version: '1.0.0', release_notes: { error: 'not in this build: it was built without online features' } }, replies) });
  const reported = [];
  const opened = [];
  const page = runPageScript('src/js/changelog.js', {
    shell: fake.shell,
    window: { document, reportUiError: (kind, detail) => reported.push([kind, detail]), hostBridge: { openBrowser: (url) => opened.push(url) } },
  });
  const show = (section) => page.dispatchEvent({ type: 'settingsSectionShown', detail: section });
  return { fake, page, parts, reported, opened, show };
}

test('showing What\'s new loads the notes, says they failed, logs why and tries again next time', async () => {
  const { fake, parts, reported, show } = startChangelog();
  show('appearance');
  await settle();
  assert.deepEqual(fake.names(), []);
  show('changelog');
  assert.equal(parts['.changelogStatus'].textContent, 'Loading the release notes…');
  assert.equal(parts['.changelogStatus'].hidden, false);
  await settle();
  assert.deepEqual(fake.names(), ['get_app_version', 'release_notes']);
  assert.equal(parts['.changelogStatus'].textContent, "Couldn't load the release notes. They are also on GitHub, below.");
  assert.equal(parts['.changelogList'].textContent, '');
  assert.deepEqual(reported, [['release notes', 'not in this build: it was built without online features']]);
  show('changelog');
  await settle();
  assert.deepEqual(fake.names(), ['get_app_version', 'release_notes', 'get_app_version', 'release_notes']);
});

test('What\'s new loads one at a time, and a failed version still asks for the notes', async () => {
  const { fake, show } = startChangelog({ replies: { get_app_version: HOLD } });
  show('changelog');
  show('changelog');
  await settle();
  assert.deepEqual(fake.names(), ['get_app_version']);
  fake.release('get_app_version', { error: 'not ready' });
  await settle();
  assert.deepEqual(fake.names(), ['get_app_version', 'release_notes']);
});

test('What\'s new shown at load loads at once; its link opens the release page', async () => {
  const { fake, parts, opened } = startChangelog({ shown: true });
  await settle();
  assert.deepEqual(fake.names(), ['get_app_version', 'release_notes']);
  parts['.changelogAllLink'].listeners.forEach((fn) => fn());
  assert.equal(opened.length, 1);
  assert.match(opened[0], /^https:\/\/github\.com\/[^/]+\/[^/]+\/releases$/);
});
