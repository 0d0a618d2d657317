'use strict';
// The Details view's buff and stagger feed: which data each section gets, one live fetch at a
// time, stale replies dropped, and the figures and skill table asked to draw again when the
// stagger windows change.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, settle, plain, DETAILS_SCRIPTS } = require('../../support/page_context');

// The view's scripts run in a page context of their own (timers, storage, a plain document), with
// the buff rules loaded before them as on the page.
function loadFeedFactory(stubs) {
  const window = runPageScript(['src/js/views/details/buffRules.js', 'src/js/views/details/buffTimeline.js', ...DETAILS_SCRIPTS], { shell: null });
  window.buffTimeline = Object.assign({}, window.buffTimeline, stubs.buffTimeline);
  window.staggerPanel = stubs.staggerPanel;
  window.dpsData = stubs.dpsData;
  return window.ky.details.buffFeed.createBuffFeed;
}

// A view over a state the test changes, with sections that record what they were given.
function rig(state) {
  const fetches = [];
  const drawsAsked = [];
  const given = { buffs: [], stagger: [] };
  const section = (name) => ({
    element: { name },
    toolbar: { name: name + 'Toolbar' },
    setData: (data) => given[name].push(plain(data)),
    clear: () => given[name].push('cleared'),
    shown: () => true,
  });
  const slots = [];
  const createBuffFeed = loadFeedFactory({
    buffTimeline: { create: () => section('buffs') },
    staggerPanel: { create: () => section('stagger') },
    dpsData: {
      getFightBuffs(targetId) {
        return new Promise((resolve) => fetches.push({ targetId, resolve }));
      },
    },
  });
  const lanes = { appendChild: (child) => slots.push(['lanes', child.name]) };
  const timeline = {
    lanesElement: () => lanes,
    toolbarSlot: () => ({ appendChild: (child) => slots.push(['toolbar', child.name]) }),
    durationMs: () => state.drawnMs || 0,
    setSectionAvailable: (name, shown) => slots.push(['available', name, shown]),
  };
  const actors = new Map([[10, { actorId: 10, nickname: 'Lumen' }], [11, { actorId: 11, nickname: 'Kai' }]]);
  const view = {
    state: () => Object.assign({ detailsActors: actors }, state),
    timeline: () => timeline,
    actorName: (id) => (id === 10 ? 'Lumen' : 'Kai'),
    actorClass: (id) => (id === 10 ? 'Gladiator' : ''),
    classColour: (job) => (job === 'Gladiator' ? '#4FD1C5' : ''),
    npcName: () => '',
    requestDraw: (section) => drawsAsked.push(section),
    log() {},
  };
  return { feed: createBuffFeed(view), fetches, drawsAsked, given, slots };
}

const TARGETS = [{ targetId: 900, targetName: 'Orc', actorDamage: { 10: 5, 11: 9 } }];
const reply = (windows) => ({ targetId: 900, durationMs: 60000, buffs: [{ on: 10, id: 1, by: 10, segs: '0,1000,1,1', up: 1000 }], stagger: windows });
const gauge = (hits) => ({ entity: 900, max: 100, start: 0, end: 10, ended: 'break', hits });

test('live: one fetch at a time, loading until the reply, then its data', async () => {
  const state = { openSeq: 1, selectedTargetId: null, detailsTargets: TARGETS, detailsContext: { currentTargetId: 900 }, localPlayerId: 11 };
  const { feed, fetches, drawsAsked, given, slots } = rig(state);
  feed.draw();
  feed.draw();
  assert.deepEqual(fetches.map((fetch) => fetch.targetId), [900]);
  assert.deepEqual(slots.slice(0, 3), [['lanes', 'buffs'], ['lanes', 'stagger'], ['toolbar', 'buffsToolbar']]);
  assert.deepEqual(given.buffs[0], { tracks: [], durationMs: 0, targetId: 900, targetName: 'Orc', playerId: 11, actorIds: [10, 11], older: false, loading: true });
  assert.deepEqual(given.stagger[0], { windows: [], durationMs: 0, targetId: 900, targetName: 'Orc', older: false, loading: true });
  assert.equal(feed.staggerWindows(), null);

  fetches[0].resolve(reply([gauge([{ t: 1, actor: 10, skill: 5, value: 3 }])]));
  await settle();
  const last = given.buffs[given.buffs.length - 1];
  assert.equal(last.loading, false);
  assert.equal(last.tracks.length, 1);
  assert.equal(last.durationMs, 60000);
  assert.equal(plain(feed.staggerWindows()).length, 1);
  assert.deepEqual(drawsAsked, ['figures', 'skills']);

  // The timeline's own length wins once it is known; the same windows ask for no redraw.
  state.drawnMs = 58000;
  feed.draw();
  assert.equal(fetches.length, 2);
  assert.equal(given.stagger[given.stagger.length - 1].durationMs, 58000);
  fetches[1].resolve(reply([gauge([{ t: 1, actor: 10, skill: 5, value: 3 }])]));
  await settle();
  assert.deepEqual(drawsAsked, ['figures', 'skills']);

  // One more hit draws the figures and the skill table again.
  feed.draw();
  fetches[2].resolve(reply([gauge([{ t: 1, actor: 10, skill: 5, value: 3 }, { t: 2, actor: 11, skill: 5, value: 1 }])]));
  await settle();
  assert.deepEqual(drawsAsked, ['figures', 'skills', 'figures', 'skills']);
});

test('live: a reply of an older generation or after clear() is dropped, a null reply is empty', async () => {
  const state = { openSeq: 1, selectedTargetId: 900, detailsTargets: TARGETS, detailsContext: null };
  const { feed, fetches, given } = rig(state);
  feed.draw();
  state.openSeq = 2;
  const before = given.buffs.length;
  fetches[0].resolve(reply([gauge([])]));
  await settle();
  assert.equal(given.buffs.length, before);
  assert.equal(feed.staggerWindows(), null);

  // The dropped reply freed the feed: the next draw asks again.
  feed.draw();
  assert.equal(fetches.length, 2);
  feed.clear();
  feed.draw();
  assert.equal(fetches.length, 2, 'a reply still out counts as the one in flight');
  fetches[1].resolve(reply([gauge([])]));
  await settle();
  assert.equal(feed.staggerWindows(), null);

  feed.draw();
  fetches[2].resolve(null);
  await settle();
  const last = given.buffs[given.buffs.length - 1];
  assert.deepEqual([last.tracks, last.loading], [[], false]);
  assert.deepEqual(plain(feed.staggerWindows()), []);
});

test('a saved fight: its own buffs and windows, never a fetch; without them it is older', async (t) => {
  const record = { targetId: 900, bossName: 'Orc Chief', durationMs: 30000, buffs: [{ on: 10, id: 1 }], stagger: [gauge([])] };
  const cases = [
    ['a record with buffs', record, { older: false, tracks: 1, windows: 1 }],
    ['a record without them', { targetId: 900, bossName: 'Orc Chief', durationMs: 30000 }, { older: true, tracks: 0, windows: null, olderStagger: true }],
    ['a record with buffs only', { targetId: 900, bossName: 'Orc Chief', durationMs: 30000, buffs: [] }, { older: false, tracks: 0, windows: null, olderStagger: true }],
  ];
  for (const [name, historyRecord, want] of cases) {
    await t.test(name, () => {
      const { feed, fetches, given } = rig({ openSeq: 1, historyRecord, detailsTargets: TARGETS });
      feed.draw();
      assert.equal(fetches.length, 0);
      const buffs = given.buffs[0];
      assert.deepEqual([buffs.older, buffs.tracks.length, buffs.durationMs, buffs.targetName, buffs.playerId], [want.older, want.tracks, 30000, 'Orc Chief', 11]);
      assert.equal(given.stagger[0].older, want.olderStagger === true);
      const windows = feed.staggerWindows();
      assert.equal(windows === null ? null : windows.length, want.windows);
    });
  }
});

test('no target: empty lists and no fetch', () => {
  const { feed, fetches, given } = rig({ openSeq: 1, detailsTargets: [], detailsContext: null });
  feed.draw();
  assert.equal(fetches.length, 0);
  assert.deepEqual([given.buffs[0].targetId, given.buffs[0].tracks, given.buffs[0].loading], [null, [], false]);
});
