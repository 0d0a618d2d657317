'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { HOLD, bridgeScripts, createShell, createStorage, runPageScript, settle, plain } = require('./support/page_context');

const BRIDGE = bridgeScripts();

// Replies that let a page start without anything held (the core already keeps a screenshot
// folder, so no page offers its own).
const QUIET = {
  build_features: { online: false, updater: true, parse: true, meterAnchor: true, meterAnchorDefault: 'top' },
  is_capture_suspended: false,
  get_app_version: '1.0.0',
  get_settings: { 'dpsMeter.detailsScreenshotFolder': '' },
  get_dps_snapshot: null,
  get_aion2_window_title: null,
  get_capture_status: null,
  get_available_devices: [],
  get_fight_history: [],
  default_screenshot_folder: '/home/player/Pictures',
  debug_status: { isAdmin: true },
};

function start({ replies = {}, label = 'main', window = {}, storage, search } = {}) {
  const fake = createShell({ label, replies: Object.assign({}, QUIET, replies) });
  const page = runPageScript(BRIDGE, { shell: fake.shell, window, storage, search });
  return { fake, page };
}

function snapshotWith(fields) {
  return Object.assign({ map: {}, targetMode: 'bossTargets', battleTime: 0 }, fields);
}

describe('the view a page shows', () => {
  const cases = [
    { name: 'the injected view wins over the query and the label', injected: 'details', search: '?view=history', label: 'settings', view: 'details', mark: 'detailsWindow' },
    { name: 'the query names the view when none is injected', search: '?view=history', label: 'main', view: 'history', mark: 'historyWindow' },
    { name: 'view=meter is the meter', search: '?view=meter', label: 'main', view: 'main', mark: null },
    { name: 'the label names the view last', label: 'settings', view: 'settings', mark: 'settingsWindow' },
    { name: 'a per-fight label is the meter unless its window injects the view', label: 'details-17', view: 'main', mark: null },
    { name: 'the per-fight window injects details', injected: 'details', label: 'details-17', view: 'details', mark: 'detailsWindow' },
    { name: 'an unknown injected view is the meter', injected: 'replay', label: 'history', view: 'main', mark: null },
    { name: 'an injected non-text falls through to the label', injected: { toString: () => 'history' }, label: 'history', view: 'history', mark: 'historyWindow' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const { page } = start({ label: c.label, search: c.search, window: c.injected === undefined ? {} : { __KY_VIEW__: c.injected } });
      assert.equal(page.KY_VIEW, c.view);
      const marks = [...page.document.documentElement.classList.names].filter((name) => name.endsWith('Window'));
      assert.deepEqual(marks, c.mark ? [c.mark] : []);
    });
  }
});

describe('start-up requests', () => {
  it('go out in the order the core expects, per view', async () => {
    const meter = start();
    await settle();
    assert.deepEqual(meter.fake.names(), ['build_features', 'is_capture_suspended', 'get_app_version', 'get_settings', 'get_dps_snapshot', 'get_aion2_window_title', 'get_capture_status', 'get_available_devices', 'get_fight_history', 'default_screenshot_folder', 'debug_status']);
    const settings = start({ label: 'settings' });
    await settle();
    assert.deepEqual(settings.fake.names(), ['build_features', 'is_capture_suspended', 'get_app_version', 'get_settings', 'get_aion2_window_title', 'get_capture_status', 'debug_status']);
    assert.equal(settings.fake.listening('dps-update'), false);
  });

  it('a window marked as loading hidden keeps the settings view paused until it is shown', async () => {
    const { fake, page } = start({ label: 'settings', window: { __KY_WINDOW_STARTUP__: { loadsHidden: { settings: true }, reusesSettings: {} } } });
    await settle();
    assert.equal(fake.names().includes('get_capture_status'), false);
    fake.emit('settings-shown', null);
    await settle();
    assert.equal(fake.names().includes('get_capture_status'), true);
    assert.equal(page.KY_VIEW, 'settings');
  });

  it('hiding the settings view pauses its status polling until it is shown again', async () => {
    const refreshed = [];
    const { fake, page } = start({ label: 'settings' });
    page.hostBridge.on('status-read', () => refreshed.push(true));
    const polls = () => fake.names().filter((name) => name === 'get_capture_status').length;
    await settle();
    assert.equal(polls(), 1);
    assert.equal(refreshed.length, 1);
    page.dispatchEvent({ type: 'settings-hidden' });
    page.dispatchEvent({ type: 'settings-hidden' });
    for (const timer of page.timers.filter((entry) => entry.kind === 'interval' && !entry.cleared)) timer.fn();
    await settle();
    assert.equal(polls(), 1, 'a paused view polls nothing');
    fake.emit('settings-shown', null);
    fake.emit('settings-shown', null);
    await settle();
    assert.equal(fake.names().filter((name) => name === 'get_settings').length, 1, 'a window that is not reused reads its settings once');
    assert.equal(polls(), 2);
    assert.equal(refreshed.length, 2);
  });

  it('each status poll hands its title on as "title-read" in every view, so the page keeps no title timer of its own', async () => {
    for (const label of ['main', 'settings']) {
      const titles = [];
      const { fake, page } = start({ label, replies: { get_aion2_window_title: 'AION2 - Test' } });
      page.hostBridge.on('title-read', () => titles.push(page.hostBridge.getAion2WindowTitle()));
      await settle();
      assert.deepEqual(titles, ['AION2 - Test'], label);
      for (const timer of page.timers.filter((entry) => entry.kind === 'interval' && !entry.cleared && entry.ms === 3000)) timer.fn();
      await settle();
      assert.deepEqual(titles, ['AION2 - Test', 'AION2 - Test'], label);
      assert.equal(fake.names().filter((name) => name === 'get_aion2_window_title').length, 2, label);
    }
  });

  it('start-up flags that are objects, not maps with true, mark nothing', async () => {
    for (const flags of [{ loadsHidden: {}, reusesSettings: {} }, { loadsHidden: false }, { loadsHidden: { settings: 'true' } }, { loadsHidden: { settings: 1 } }, null, 'x']) {
      const { fake } = start({ label: 'settings', window: { __KY_WINDOW_STARTUP__: flags } });
      await settle();
      assert.equal(fake.names().includes('get_capture_status'), true, JSON.stringify(flags));
    }
  });

  it('the build features are the online default until their reply, then mark the page', async () => {
    const cases = [
      { reply: { online: false, updater: true, parse: true, meterAnchor: true, meterAnchorDefault: 'top' }, build: { online: false, updater: true, parse: true, meterAnchor: true, meterAnchorDefault: 'top' }, marks: ['ky-offline'] },
      { reply: { parse: false, meterAnchor: false }, build: { online: true, updater: true, parse: false, meterAnchor: false }, marks: ['ky-noparse'] },
      { reply: 'online', build: { online: true, updater: true, parse: false, meterAnchor: true }, marks: ['ky-noparse'] },
      { reply: { error: 'build_features is not built yet' }, build: { online: true, updater: true }, marks: [] },
    ];
    for (const c of cases) {
      const { fake, page } = start({ replies: { build_features: HOLD } });
      assert.deepEqual(plain(page.kyBuild), { online: true, updater: true });
      fake.release('build_features', c.reply);
      assert.deepEqual(plain(await page.kyBuildReady), c.build, JSON.stringify(c.reply));
      assert.deepEqual(plain(page.kyBuild), c.build);
      assert.deepEqual([...page.document.documentElement.classList.names].filter((name) => name.startsWith('ky-')), c.marks);
    }
  });

  it('fetchUrlAsync answers "not in this build" once the build is known to be offline', async () => {
    const fetched = [];
    const answers = [];
    const { fake, page } = start({
      replies: { build_features: HOLD },
      window: {
        fetch: (url) => (fetched.push(url), Promise.resolve({ text: () => Promise.resolve('body') })),
        _fetchUrlCallback: (id, text) => answers.push([id, text]),
      },
    });
    page.hostBridge.fetchUrlAsync('https://example.org/a?b=1', 7);
    await settle();
    assert.match(fetched[0], /^https:\/\/example\.org\/a\?b=1&_t=\d+$/);
    fake.release('build_features', { online: false });
    await page.kyBuildReady;
    page.hostBridge.fetchUrlAsync('https://example.org/a', 8);
    assert.deepEqual(answers, [[7, 'body'], [8, JSON.stringify({ error: 'not in this build' })]]);
    assert.equal(fetched.length, 1);
  });
});

describe('the settings cache', () => {
  it('a change made while get_settings is in flight survives its reply', async () => {
    const cases = [
      { name: 'a local change', change: (page) => page.hostBridge.setSetting('dpsMeter.theme', 'frost') },
      { name: 'a change from another window', change: (page, fake) => fake.emit('setting-changed', { key: 'dpsMeter.theme', value: 'frost' }) },
    ];
    for (const c of cases) {
      const { fake, page } = start({ replies: { get_settings: HOLD } });
      c.change(page, fake);
      fake.release('get_settings', { 'dpsMeter.theme': 'ember', 'dpsMeter.font': 'inter' });
      await page.kySettingsReady;
      assert.equal(page.hostBridge.getSetting('dpsMeter.theme'), 'frost', c.name);
      assert.equal(page.hostBridge.getSetting('dpsMeter.font'), 'inter', c.name);
      assert.equal(page.localStorage.getItem('dpsMeter.theme'), 'frost', c.name);
    }
  });

  it('clearAllSettings during a read drops the read', async () => {
    const storage = createStorage({ 'dpsMeter.theme': 'ember' });
    const { fake, page } = start({ replies: { get_settings: HOLD, clear_settings: null }, storage });
    page.hostBridge.clearAllSettings();
    fake.release('get_settings', { 'dpsMeter.theme': 'ember' });
    await page.kySettingsReady;
    assert.equal(page.hostBridge.getSetting('dpsMeter.theme'), null);
    assert.equal(storage.items.size, 0);
    assert.ok(fake.names().includes('clear_settings'));
  });

  it('until the first reply, the values of the last run answer from local storage', async () => {
    // Page-only preferences live in local storage too, so a read removes only what it cached.
    const storage = createStorage({ 'dpsMeter.theme': 'ember', 'dpsMeter.pagePreference': 'x' });
    const { fake, page } = start({ replies: { get_settings: HOLD }, storage });
    assert.equal(page.hostBridge.getSetting('dpsMeter.theme'), 'ember');
    fake.release('get_settings', { 'dpsMeter.theme': 'frost' });
    await page.kySettingsReady;
    assert.equal(page.hostBridge.getSetting('dpsMeter.theme'), 'frost');
    assert.equal(page.hostBridge.getSetting('dpsMeter.pagePreference'), 'x');
  });

  it('a later read drops the cached keys the core no longer has', async () => {
    const storage = createStorage();
    const flags = { loadsHidden: {}, reusesSettings: { settings: true } };
    const { fake, page } = start({ label: 'settings', replies: { get_settings: HOLD }, storage, window: { __KY_WINDOW_STARTUP__: flags } });
    fake.release('get_settings', { 'dpsMeter.theme': 'frost', 'dpsMeter.font': 'inter' });
    await page.kySettingsReady;
    page.dispatchEvent({ type: 'settings-hidden' });
    fake.emit('settings-shown', null);
    fake.release('get_settings', { 'dpsMeter.font': 'lexend' });
    await page.kySettingsReady;
    assert.equal(page.hostBridge.getSetting('dpsMeter.theme'), null);
    assert.equal(page.hostBridge.getSetting('dpsMeter.font'), 'lexend');
    assert.deepEqual([...storage.items], [['dpsMeter.font', 'lexend']]);
  });

  it('a reply that is not a plain object changes nothing; values that are not text are skipped', async () => {
    const cases = [
      { name: 'array', reply: [['dpsMeter.theme', 'frost']], theme: 'ember' },
      { name: 'null', reply: null, theme: 'ember' },
      { name: 'text', reply: '{"dpsMeter.theme":"frost"}', theme: 'ember' },
      { name: 'failure', reply: { error: 'no settings' }, theme: 'ember' },
      { name: 'number value', reply: { 'dpsMeter.theme': 5, 'dpsMeter.font': 'inter' }, theme: 'ember', font: 'inter' },
      { name: 'prototype keys', reply: JSON.parse('{"__proto__":{"polluted":"yes"},"constructor":"x","dpsMeter.theme":"frost"}'), theme: 'frost' },
    ];
    for (const c of cases) {
      const storage = createStorage({ 'dpsMeter.theme': 'ember' });
      const { fake, page } = start({ replies: { get_settings: HOLD }, storage });
      fake.release('get_settings', c.reply);
      await page.kySettingsReady;
      assert.equal(page.hostBridge.getSetting('dpsMeter.theme'), c.theme, c.name);
      if (c.font) assert.equal(page.hostBridge.getSetting('dpsMeter.font'), c.font, c.name);
      assert.equal(page.hostBridge.getSetting('polluted'), null, c.name);
      assert.deepEqual(Object.getOwnPropertyNames(Object.getPrototypeOf(page.hostBridge)).includes('polluted'), false, c.name);
      assert.equal(page.hostBridge.getSetting('constructor'), null, c.name);
    }
  });

  it('kySettingsReady settles when the read fails', async () => {
    const { page } = start({ replies: { get_settings: { error: 'settings are not built yet' } } });
    await page.kySettingsReady;
  });

  it('the screenshot folder this page kept goes to the core once, and the page shows what the core keeps', async () => {
    const FOLDER = 'dpsMeter.detailsScreenshotFolder';
    const cases = [
      { name: 'the kept folder is offered', kept: '/home/u/Shots', core: {}, answer: '/home/u/Shots', offered: '/home/u/Shots', shown: '/home/u/Shots' },
      { name: 'nothing kept offers none', kept: undefined, core: {}, answer: '', offered: '', shown: '' },
      { name: 'another window was first', kept: '/tmp/mine', core: {}, answer: '/data/pics', offered: '/tmp/mine', shown: '/data/pics' },
      { name: 'a refused folder is forgotten', kept: 'Shots', core: {}, answer: null, offered: 'Shots', shown: null },
      { name: 'the core keeps one already', kept: '/tmp/mine', core: { [FOLDER]: '/data/pics' }, answer: null, offered: undefined, shown: '/data/pics' },
    ];
    for (const c of cases) {
      const storage = createStorage(c.kept === undefined ? {} : { [FOLDER]: c.kept });
      const { fake, page } = start({ replies: { get_settings: c.core, adopt_screenshot_folder: c.answer }, storage });
      await page.kySettingsReady;
      await settle();
      const offers = fake.calls.filter((call) => call.name === 'adopt_screenshot_folder').map((call) => call.args);
      assert.deepEqual(offers, c.offered === undefined ? [] : [{ folder: c.offered }], c.name);
      assert.equal(page.hostBridge.getSetting(FOLDER), c.shown, c.name);
    }
  });

  it('local storage that throws leaves the cache working', async () => {
    const storage = createStorage({}, { throws: true });
    const { fake, page } = start({ replies: { get_settings: { 'dpsMeter.font': 'inter' } }, storage });
    await page.kySettingsReady;
    page.hostBridge.setSetting('dpsMeter.theme', 'frost');
    page.hostBridge.clearAllSettings();
    page.hostBridge.setSetting('dpsMeter.slimMode', true);
    assert.equal(page.hostBridge.getSetting('dpsMeter.slimMode'), 'true');
    assert.equal(page.hostBridge.getSetting('dpsMeter.font'), null);
    assert.deepEqual(fake.calls.filter((call) => call.name === 'update_settings').map((call) => call.args), [{ key: 'dpsMeter.theme', value: 'frost' }, { key: 'dpsMeter.slimMode', value: 'true' }]);
  });

  it('a language change also reloads the core\'s texts', () => {
    const { fake, page } = start();
    page.hostBridge.setSetting('dpsMeter.language', 'en');
    assert.deepEqual(fake.calls.slice(-2), [{ name: 'update_settings', args: { key: 'dpsMeter.language', value: 'en' } }, { name: 'set_language', args: { language: 'en' } }]);
  });

  it('"setting-changed" stores text and hands just that option to the page application; other shapes are ignored', async () => {
    const applied = [];
    const { fake, page } = start();
    page.hostBridge.on('remote-setting', ({ key, value }) => applied.push([key, value]));
    await page.kySettingsReady;
    const payloads = [null, 'dpsMeter.theme', 5, [], { key: 5, value: 'x' }, { key: 'dpsMeter.theme' }, { key: 'dpsMeter.theme', value: { nested: true } }, JSON.parse('{"key":"__proto__","value":"x"}'), { key: 'dpsMeter.theme', value: 'natura' }];
    for (const payload of payloads) fake.emit('setting-changed', payload);
    assert.deepEqual(applied, [['dpsMeter.theme', 'natura']]);
    assert.equal(page.hostBridge.getSetting('dpsMeter.theme'), 'natura');
    assert.equal(fake.names().includes('update_settings'), false);
  });
});

describe('skill details over several targets', () => {
  function detailReply(startTime, skills, healSkills = []) {
    return { targetId: 1, maxHp: 100, startTime, battleTime: 1, totalTargetDamage: skills.reduce((sum, skill) => sum + skill.dmg, 0), skills, healSkills, pingHistory: [], deaths: null };
  }

  function skill(fields) {
    return Object.assign({ actorId: 5, code: 100, isDot: false, time: 1, dmg: 0, minDmg: 0, maxDmg: 0, crit: 0, hitTimestamps: [], specs: [] }, fields);
  }

  it('never has more than four requests in flight, and the first failure stops the rest', async () => {
    const { fake, page } = start({ replies: { get_skill_details: HOLD, log_from_ui: null } });
    fake.emit('dps-update', snapshotWith({ detailTargetIds: [11, 12, 13, 14, 15, 16] }));
    const done = page.dpsData.getBattleDetail(5, { summaryOnly: true });
    await settle();
    assert.deepEqual(fake.held.map((call) => call.args.targetId), [11, 12, 13, 14]);
    fake.release('get_skill_details', detailReply(1000, [skill({ dmg: 1 })]));
    await settle();
    assert.deepEqual(fake.held.map((call) => call.args.targetId), [12, 13, 14, 15]);
    fake.release('get_skill_details', { error: 'target 12 is gone' });
    await assert.rejects(done, (error) => error === 'target 12 is gone');
    while (fake.held.length) fake.release('get_skill_details', detailReply(1000, []));
    await settle();
    assert.deepEqual(fake.calls.filter((call) => call.name === 'get_skill_details').map((call) => call.args.targetId), [11, 12, 13, 14, 15]);
  });

  it('merges entries by actor, skill and over-time flag on the earliest target\'s clock', async () => {
    const first = detailReply(10000, [skill({ dmg: 300, minDmg: 0, maxDmg: 200, crit: 1, hitTimestamps: [100, 400], specs: [[1]] }), skill({ isDot: true, dmg: 7, hitTimestamps: [5] })], [skill({ code: 9, dmg: 0, regen: 4, hitTimestamps: [50] })]);
    const second = detailReply(9000, [skill({ dmg: 500, minDmg: 120, maxDmg: 380, crit: 2, hitTimestamps: [0, 1500], specs: [[2]] })], [skill({ code: 9, regen: 6, hitTimestamps: [10] })]);
    const { fake, page } = start({ replies: { get_skill_details: (args) => (args.targetId === 21 ? first : second) } });
    fake.emit('dps-update', snapshotWith({ detailTargetIds: [21, 22, 21, -3, 0, 'x'], battleTime: 4200 }));
    const merged = plain(await page.dpsData.getBattleDetail(0, { summaryOnly: true }));
    assert.deepEqual(fake.calls.filter((call) => call.name === 'get_skill_details').map((call) => call.args), [{ targetId: 21, actorIds: null, summaryOnly: true }, { targetId: 22, actorIds: null, summaryOnly: true }]);
    assert.deepEqual({ targetId: merged.targetId, maxHp: merged.maxHp, startTime: merged.startTime, battleTime: merged.battleTime, totalTargetDamage: merged.totalTargetDamage, pingHistory: merged.pingHistory, deaths: merged.deaths }, { targetId: 0, maxHp: 0, startTime: 9000, battleTime: 4200, totalTargetDamage: 807, pingHistory: [], deaths: null });
    const direct = merged.skills.find((entry) => !entry.isDot);
    assert.deepEqual({ dmg: direct.dmg, time: direct.time, crit: direct.crit, minDmg: direct.minDmg, maxDmg: direct.maxDmg, hitTimestamps: direct.hitTimestamps, specs: direct.specs }, { dmg: 800, time: 2, crit: 3, minDmg: 120, maxDmg: 380, hitTimestamps: [1100, 1400, 0, 1500], specs: [[1], [2]] });
    assert.deepEqual(merged.skills.find((entry) => entry.isDot).hitTimestamps, [1005]);
    assert.deepEqual(merged.healSkills.map((entry) => [entry.regen, entry.hitTimestamps]), [[10, [1050, 10]]]);
  });

  it('one target answers its own reply; the actor filter takes only a positive number', async () => {
    const reply = detailReply(500, [skill({ dmg: 9 })]);
    const cases = [
      { actor: 5, actorIds: [5] },
      { actor: 0, actorIds: null },
      { actor: -2, actorIds: null },
      { actor: '5', actorIds: null },
      { actor: Infinity, actorIds: null },
    ];
    for (const c of cases) {
      const { fake, page } = start({ replies: { get_skill_details: reply } });
      fake.emit('dps-update', snapshotWith({ targetId: 44 }));
      assert.equal(await page.dpsData.getBattleDetail(c.actor, {}), JSON.stringify(reply));
      assert.deepEqual(fake.calls.find((call) => call.name === 'get_skill_details').args, { targetId: 44, actorIds: c.actorIds, summaryOnly: false }, String(c.actor));
    }
  });

  it('without a target answers null and logs each distinct problem once', async () => {
    const { fake, page } = start({ replies: { log_from_ui: null, get_skill_details: detailReply(0, []) } });
    assert.equal(await page.dpsData.getBattleDetail(5, {}), null);
    fake.emit('dps-update', snapshotWith({ targetMode: 'mostDamage', map: { 1: {}, 2: {} }, detailTargetIds: [] }));
    assert.equal(await page.dpsData.getBattleDetail(5, {}), null);
    assert.equal(await page.dpsData.getBattleDetail(5, {}), null);
    fake.emit('dps-update', snapshotWith({ targetId: 8 }));
    await page.dpsData.getBattleDetail(5, {});
    const logged = fake.calls.filter((call) => call.name === 'log_from_ui').map((call) => call.args.message);
    assert.deepEqual(logged, ['Skill details: no selected target (mode=unknown, rows=0)', 'Skill details: no selected target (mode=mostDamage, rows=2)', 'Skill details: empty response for targets=8']);
  });

  it('getFightBuffs and getTargetDetails send the snapshot\'s targets and answer null on failure', async () => {
    const { fake, page } = start({ replies: { get_fight_buffs: { targetId: 3, buffs: [] }, get_skill_details: { error: 'gone' } } });
    fake.emit('dps-update', snapshotWith({ targetId: 3, detailTargetIds: [3, 4, 3, null, 2.5] }));
    assert.deepEqual(plain(await page.dpsData.getFightBuffs('3')), { targetId: 3, buffs: [] });
    assert.deepEqual(fake.calls.at(-1).args, { targetId: 3, targetIds: [3, 4, 2.5] });
    assert.equal(await page.dpsData.getTargetDetails(3, '[1,"2",null]'), null);
    assert.deepEqual(fake.calls.at(-1).args, { targetId: 3, actorIds: [1, 2, 0] });
    assert.equal(await page.dpsData.getTargetDetails(3, '{not json'), null);
    assert.deepEqual(fake.calls.at(-1).args, { targetId: 3, actorIds: null });
    assert.ok(page.logged.some((line) => line.kind === 'error' && line.text.startsWith('[Kyrdane] getTargetDetails error:')));
  });

  it('getTargetDetailsValue answers the reply itself, an empty reply as null, and undefined on failure', async () => {
    const reply = { targetId: 3, skills: [{ code: 1, hitTimestamps: [5, 9] }] };
    const { page } = start({ replies: { get_skill_details: reply } });
    assert.deepEqual(plain(await page.dpsData.getTargetDetailsValue(3, '')), reply);
    assert.equal(await page.dpsData.getTargetDetails(3, ''), JSON.stringify(reply));
    const empty = start({ replies: { get_skill_details: null } }).page;
    assert.equal(await empty.dpsData.getTargetDetailsValue(3, ''), null);
    assert.equal(await empty.dpsData.getTargetDetails(3, ''), 'null');
    const failing = start({ replies: { get_skill_details: { error: 'gone' } } }).page;
    assert.equal(await failing.dpsData.getTargetDetailsValue(3, ''), undefined);
  });
});

describe('the cached snapshot', () => {
  it('a "dps-update" wins over the start-up snapshot; "combat-reset" and resetDps forget it', async () => {
    const drawn = [];
    const handed = [];
    const cleared = [];
    const { fake, page } = start({ replies: { get_dps_snapshot: HOLD, reset_combat: null } });
    page.hostBridge.on('dps-update', (value) => {
      drawn.push(page.dpsData.getDpsData());
      handed.push(value);
    });
    page.hostBridge.on('combat-reset', () => cleared.push(true));
    const live = snapshotWith({ targetId: 2 });
    fake.emit('dps-update', live);
    fake.release('get_dps_snapshot', snapshotWith({ targetId: 1 }));
    await settle();
    assert.equal(page.dpsData.getDpsData(), JSON.stringify(live));
    assert.deepEqual(drawn, [JSON.stringify(live)]);
    for (const payload of ['text', [], null, 7]) fake.emit('dps-update', payload);
    assert.equal(page.dpsData.getDpsData(), JSON.stringify(live));
    // The value handed on and the text kept always come as a pair.
    assert.equal(handed.length, 1);
    assert.equal(JSON.stringify(handed[0]), page.dpsData.getDpsData());
    assert.deepEqual(plain(handed[0]), live);
    const before = fake.calls.length;
    fake.emit('combat-reset', null);
    assert.equal(page.dpsData.getDpsData(), null);
    assert.equal(fake.calls.length, before);
    fake.emit('dps-update', live);
    page.hostBridge.resetDps();
    assert.equal(page.dpsData.getDpsData(), null);
    assert.deepEqual(fake.calls.slice(before).map((call) => call.name), ['reset_combat']);
    assert.equal(cleared.length, 2);
  });

  it('an unchanged "dps-update" wakes no update step; a new text, or the same one after a reset, does', async () => {
    const stepped = [];
    const { fake, page } = start({ replies: { get_dps_snapshot: snapshotWith({ targetId: 1 }) } });
    page.hostBridge.on('dps-update', () => stepped.push(page.dpsData.getDpsData()));
    await settle();
    const one = snapshotWith({ targetId: 1 });
    const two = snapshotWith({ targetId: 2 });
    // The start-up reply is handed on like an update, so the same text again wakes nothing.
    for (const payload of [one, one, Object.assign({}, one), two, two, one]) fake.emit('dps-update', payload);
    assert.deepEqual(stepped, [one, two, one].map((each) => JSON.stringify(each)));
    fake.emit('combat-reset', null);
    fake.emit('dps-update', one);
    assert.equal(stepped.length, 4, 'after a reset the page draws the same text again');
    assert.equal(page.dpsData.getDpsData(), JSON.stringify(one));
  });

  it('a page that listens after the start-up snapshot came gets it at once, once', async () => {
    const first = snapshotWith({ targetId: 5 });
    const { fake, page } = start({ replies: { get_dps_snapshot: first } });
    await settle();
    const got = [];
    page.hostBridge.on('dps-update', (value) => got.push(plain(value)));
    fake.emit('dps-update', first);
    assert.deepEqual(got, [first]);
  });

  it('binding the local player sends the nickname when a name is known and refreshes the snapshot', async () => {
    const fresh = snapshotWith({ targetId: 77 });
    const { fake, page } = start({ replies: { get_dps_snapshot: fresh, bind_local_actor_id: null, bind_local_nickname: null }, window: { _dpsApp: { USER_NAME: '  Lumi ' } } });
    await settle();
    const before = fake.calls.length;
    for (const id of [0, -1, NaN, '12']) page.hostBridge.bindLocalActorId(id, true);
    assert.equal(fake.calls.length, before);
    page.hostBridge.bindLocalActorId(12, true);
    await settle();
    assert.deepEqual(fake.calls.slice(before), [
      { name: 'bind_local_actor_id', args: { actorId: 12, manual: true } },
      { name: 'bind_local_nickname', args: { actorId: 12, nickname: 'Lumi' } },
      { name: 'get_dps_snapshot', args: {} },
    ]);
    assert.equal(page.dpsData.getDpsData(), JSON.stringify(fresh));
  });
});

describe('hotkey labels', () => {
  const names = [
    [0x30, '0'], [0x39, '9'], [0x41, 'A'], [0x5a, 'Z'], [0x70, 'F1'], [0x87, 'F24'], [0x60, 'Num0'], [0x69, 'Num9'],
    [0x08, 'Backspace'], [0x1b, 'Esc'], [0x20, 'Space'], [0x2e, 'Delete'], [0x6a, 'NumMul'], [0x6f, 'NumDiv'], [0x91, 'ScrollLock'],
    [0xba, ';'], [0xc0, '`'], [0xdc, '\\'], [0xde, "'"],
    [0x6c, null], [0x2f, null], [0x88, null], [0x10, null], [0xff, null], [-1, null], [65.5, null], ['65', null], [null, null],
  ];
  for (const [vk, name] of names) {
    it(`key ${String(vk)} is ${JSON.stringify(name)}`, () => {
      const { page } = start();
      assert.equal(page.hostBridge.hotkeyKeyName(vk), name);
    });
  }

  it('labels join the modifiers in a fixed order, and a key without a name writes no setting', () => {
    const { fake, page } = start();
    const labels = [
      [0x0b, 0x52, 'Ctrl+Alt+Win+R'],
      [0x0f, 0x70, 'Ctrl+Alt+Shift+Win+F1'],
      [0x04, 0x26, 'Shift+Up'],
      [0x00, 0x41, 'A'],
      [0x03, 0x6c, null],
    ];
    for (const [mods, vk, label] of labels) assert.equal(page.hostBridge._buildHotkeyLabel(mods, vk), label, `${mods} ${vk}`);
    page.hostBridge.setLockHotkey(0x03, 0x6c);
    assert.equal(fake.names().includes('update_settings'), false);
    page.hostBridge.setLockHotkey(0x03, 0x4c);
    page.hostBridge.setHotkey(0x02, 0x52);
    assert.equal(page.hostBridge.getCurrentLockHotKey(), 'Ctrl+Alt+L');
    assert.equal(page.hostBridge.getCurrentHotKey(), 'Ctrl+R');
    assert.equal(page.hostBridge.getCurrentLayoutHotKey(), '');
    assert.equal(page.hostBridge.getCurrentToggleWindowHotKey(), 'Ctrl+Alt+Up');
  });
});

describe('readResource', () => {
  // A synchronous request stand-in over a table of stored files; any other path
  // gets the store's page fallback, index.html with status 200.
  function requestOver(files, asked) {
    return class {
      open(method, url, async) {
        asked.push([method, url, async]);
        this.url = url;
      }
      send() {
        const file = files[this.url];
        this.status = 200;
        this.responseText = file ? file.body : '<!DOCTYPE html><html></html>';
        this.type = file ? file.type : 'text/html';
      }
      getResponseHeader(name) {
        return name === 'Content-Type' ? this.type : null;
      }
    };
  }

  const cases = [
    { name: 'the path itself', path: '/i18n/ui/en.json', files: { '/i18n/ui/en.json': { body: '{"a":1}', type: 'application/json' } }, text: '{"a":1}', tries: 1 },
    { name: 'under src/data after a miss', path: '/abnormals.json', files: { '/src/data/abnormals.json': { body: '{}', type: 'application/json' } }, text: '{}', tries: 2 },
    { name: 'under src last', path: '/js/extra.json', files: { '/src/js/extra.json': { body: '[1]', type: 'application/json' } }, text: '[1]', tries: 3 },
    { name: 'an empty body is no answer', path: '/x.json', files: { '/x.json': { body: '', type: 'application/json' } }, text: null, tries: 3 },
    { name: 'nowhere: the page fallback is never a resource', path: '/i18n/skills/tr.json', files: {}, text: null, tries: 3 },
    { name: 'a page asked for by name', path: '/index.html', files: {}, text: '<!DOCTYPE html><html></html>', tries: 1 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const asked = [];
      const { page } = start({ window: { XMLHttpRequest: requestOver(c.files, asked) } });
      assert.equal(page.hostBridge.readResource(c.path), c.text);
      assert.equal(asked.length, c.tries);
      assert.ok(asked.every(([method, , async]) => method === 'GET' && async === false));
    });
  }
});

describe('malformed event payloads', () => {
  it('never throw out of a handler and never reach a prototype', async () => {
    const { fake, page } = start();
    for (const event of Object.keys(page.ky.bridgeHub.EVENTS)) page.hostBridge.on(event, () => {});
    await settle();
    const events = ['dps-update', 'odyle-energy', 'flight-power', 'ping-jitter', 'ping-update', 'layout-editing', 'setting-changed', 'settings-shown', 'hotkey-status', 'overlay-lock-changed', 'combat-reset', 'npcap-missing'];
    const payloads = [undefined, null, true, 0, 'text', [], [1, 2], {}, JSON.parse('{"__proto__":{"polluted":1},"key":"__proto__","value":"x"}'), { map: 'x', detailTargetIds: 'y' }];
    const prototypeNames = Object.getOwnPropertyNames(Object.getPrototypeOf(page.hostBridge)).sort();
    for (const event of events) {
      for (const payload of payloads) assert.doesNotThrow(() => fake.emit(event, payload), `${event} ${JSON.stringify(payload)}`);
    }
    await assert.doesNotReject(page.dpsData.getBattleDetail(1, {}));
    assert.deepEqual(Object.getOwnPropertyNames(Object.getPrototypeOf(page.hostBridge)).sort(), prototypeNames);
    assert.equal({}.polluted, undefined);
  });
});

describe('the meter window size and the drag rules', () => {
  const { page } = start();
  const sizing = page.hostBridge.windowSizing;
  const ROOM = { width: 1200, height: 900 };
  const CONTENT = { width: 416, height: 310 };

  it('keys a size by width, height and display scale', () => {
    assert.equal(sizing.sizeKey(416, 310, 1), '416x310@1');
    assert.notEqual(sizing.sizeKey(416, 310, 1.25), sizing.sizeKey(416, 310, 1));
  });

  it('measures the content with its margins, and a missing meter as 396 x 300', () => {
    const cases = [
      [{ width: 399.2, height: 280, scrollHeight: 300.5 }, { width: 416, height: 311 }],
      [{ width: 400, height: 300, scrollHeight: 0 }, { width: 416, height: 310 }],
      [null, { width: 396, height: 300 }],
      [{ width: NaN, height: 300, scrollHeight: 300 }, { width: 396, height: 300 }],
    ];
    for (const [box, want] of cases) assert.deepEqual(plain(sizing.contentSize(box)), want, JSON.stringify(box));
  });

  it('sizes for a panel, the promotional card, the tooltip or the content', () => {
    const tip = { width: 700, height: 500 };
    const cases = [
      // name, facts, width, height, preserve anchor, reserve kept
      ['content keeps the anchor', { content: CONTENT, room: ROOM }, 416, 310, true, null],
      ['a full panel', { content: CONTENT, panelOpen: true, reserve: tip, room: ROOM }, 1540, 820, false, null],
      ['a full panel under tall content', { content: { width: 416, height: 1000 }, panelOpen: true, room: ROOM }, 1540, 1000, false, null],
      ['the promotional card', { content: CONTENT, promoOpen: true, room: ROOM }, 416, 480, false, null],
      ['the tooltip', { content: CONTENT, tooltip: tip, room: ROOM }, 700, 500, false, tip],
      ['the tooltip, cut at the screen', { content: CONTENT, tooltip: { width: 1500, height: 1000 }, room: ROOM }, 1200, 900, false, { width: 1500, height: 1000 }],
      ['the reserve only grows within a hover', { content: CONTENT, tooltip: { width: 500, height: 600 }, reserve: tip, room: ROOM }, 700, 600, false, { width: 700, height: 600 }],
      ['the reserve held after the tooltip hides', { content: CONTENT, reserve: tip, room: ROOM }, 700, 500, false, tip],
      ['content larger than the room is not shrunk', { content: { width: 1300, height: 310 }, tooltip: tip, room: ROOM }, 1300, 500, false, tip],
    ];
    for (const [name, facts, width, height, preserveAnchor, reserve] of cases) {
      assert.deepEqual(plain(sizing.overlaySize(facts)), { width, height, preserveAnchor, reserve }, name);
    }
  });

  it('reads the tooltip area beside the row list and the room on the screen', () => {
    const tip = { right: 600, bottom: 200, width: 300, height: 150 };
    assert.deepEqual(plain(sizing.tooltipNeed(tip, { right: 400.5, bottom: 90 })), { width: 721, height: 260 });
    assert.deepEqual(plain(sizing.tooltipNeed(tip, null)), { width: 608, height: 208 });
    assert.equal(sizing.tooltipNeed({ right: NaN, bottom: 1 }, null), null);
    const rooms = [
      [{ screenX: 1700, screenY: 100, availLeft: 0, availTop: 0, availWidth: 1920, availHeight: 1040 }, { width: 220, height: 940 }],
      [{ screenX: 2000, screenY: 0, availLeft: 1920, availTop: 0, availWidth: 2560, availHeight: 1440 }, { width: 2480, height: 1440 }],
      [{ screenX: 100, screenY: 80 }, { width: 1820, height: 1000 }],
      [null, { width: 1920, height: 1080 }],
    ];
    for (const [facts, want] of rooms) assert.deepEqual(plain(sizing.screenRoom(facts)), want, JSON.stringify(facts));
  });

  it('grows the window for the resize handle to at most 2000 x 1200, and ends the resize', () => {
    assert.deepEqual(plain(sizing.resizeViewport({ width: 2500, height: 1000 })), { width: 2000, height: 1000 });
    assert.deepEqual(plain(sizing.resizeViewport({ width: 800, height: 1400 })), { width: 800, height: 1200 });
    const ends = [
      // kind, left held, inside, ends
      ['up', false, false, true],
      ['move', true, true, false],
      ['move', false, true, true],
      ['move', false, false, false],
    ];
    for (const [kind, held, inside, want] of ends) assert.equal(sizing.resizeEnds(kind, held, inside), want, `${kind} ${held} ${inside}`);
    const points = [
      [{ x: 10, y: 10 }, true],
      [{ x: -1, y: 10 }, false],
      [{ x: 400, y: 10 }, false],
      [null, false],
    ];
    for (const [point, want] of points) assert.equal(sizing.pointerInside(point, 400, 300), want, JSON.stringify(point));
  });

  it('moves the meter on a press on its free space only', () => {
    const meter = { tag: 'div', classes: ['meter'] };
    const el = (tag, ...classes) => ({ tag, classes });
    const cases = [
      // name, path innermost first, press, action
      ['free space', [el('div', 'header'), meter], { button: 0 }, 'drag'],
      ['the meter itself', [meter], { button: 0 }, 'drag'],
      ['right button', [meter], { button: 2 }, 'none'],
      ['a row', [el('span', 'name'), el('div', 'item'), meter], { button: 0 }, 'none'],
      ['a header button', [el('svg'), el('div', 'headerBtn'), meter], { button: 0 }, 'none'],
      ['a button element', [el('BUTTON'), meter], { button: 0 }, 'none'],
      ['a link', [el('a'), meter], { button: 0 }, 'none'],
      ['marked no-drag', [{ tag: 'div', classes: [], noDrag: true }, meter], { button: 0 }, 'none'],
      ['the resize handle', [el('div', 'resizeHandle'), meter], { button: 0 }, 'none'],
      ['the boss icon', [el('img', 'bossIcon'), meter], { button: 0 }, 'none'],
      ['inside the settings panel', [el('div'), el('div', 'settingsPanel', 'isOpen'), meter], { button: 0 }, 'none'],
      ['outside the meter', [el('div', 'container')], { button: 0 }, 'none'],
      ['editing the layout', [meter], { button: 0, layoutEditing: true }, 'wait'],
      ['unreadable path', 'x', { button: 0 }, 'none'],
    ];
    for (const [name, path, press, want] of cases) assert.equal(sizing.meterPressAction(path, press), want, name);
  });

  it('moves a tool window by its header, not by its controls', () => {
    const el = (tag, ...classes) => ({ tag, classes });
    const cases = [
      [[el('span', 'title'), el('div', 'historyHeader')], 0, true],
      [[el('div', 'detailsHeader')], 1, false],
      [[el('div', 'closeX'), el('div', 'settingsHeader')], 0, false],
      [[el('input'), el('div', 'historyFilters'), el('div', 'historyHeader')], 0, false],
      [[el('div', 'detailsBody')], 0, false],
    ];
    for (const [path, button, want] of cases) assert.equal(sizing.toolPressDrags(path, button), want, JSON.stringify(path));
  });

  it('while editing the layout: 4 px starts the drag, two clicks within 400 ms toggle the lock', () => {
    const from = { x: 50, y: 50 };
    const moves = [
      [{ x: 52, y: 51 }, false],
      [{ x: 52, y: 52 }, true],
      [{ x: 46, y: 50 }, true],
      [{ x: NaN, y: 50 }, false],
    ];
    for (const [to, want] of moves) assert.equal(sizing.layoutPressDrags(from, to), want, JSON.stringify(to));
    let last = null;
    const clicks = [
      // time, toggles
      [1000, false],
      [1400, true],
      [1500, false],
      [2000, false],
      [2300, true],
    ];
    for (const [now, toggles] of clicks) {
      const click = sizing.layoutClick(last, now);
      assert.equal(click.toggleLock, toggles, 'click at ' + now);
      last = click.lastClickMs;
    }
  });
});
