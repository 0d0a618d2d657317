'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, createShell, plain } = require('./support/page_context');

const bar = runPageScript('src/js/layoutBar.js', { shell: null }).ky.layoutBar;

test('the grid walks 0, 8, 16, 32 and back; a grid the bar does not offer shows off', () => {
  const cases = [
    // kept grid, shown at start, after one click
    [0, 0, 8],
    [8, 8, 16],
    [16, 16, 32],
    [32, 32, 0],
    [24, 0, 8],
    [200, 0, 8],
    ['16', 0, 8],
    [undefined, 0, 8],
  ];
  for (const [kept, shown, next] of cases) {
    assert.equal(bar.barGrid(kept), shown, 'shown for ' + kept);
    assert.equal(bar.nextGrid(bar.barGrid(kept)), next, 'next after ' + kept);
  }
  let grid = 0;
  const walked = [];
  for (let i = 0; i < 5; i += 1) walked.push((grid = bar.nextGrid(grid)));
  assert.deepEqual(walked, [8, 16, 32, 0, 8]);
});

test('the start state and the words read the core leniently', () => {
  assert.deepEqual(plain(bar.startState({ snap: false, grid: 24, language: 'de' })), { snap: false, grid: 0, language: 'de' });
  assert.deepEqual(plain(bar.startState(null)), { snap: true, grid: 0, language: 'en' });
  assert.deepEqual(plain(bar.startState({ snap: 'false', grid: 16, language: '' })), { snap: true, grid: 16, language: 'en' });
  assert.equal(bar.wordsPath('de'), 'i18n/ui/de.json');
  assert.equal(bar.wordsPath('zh-TW'), 'i18n/ui/zh-TW.json');
  assert.equal(bar.wordsPath('../x'), 'i18n/ui/en.json');
  const words = bar.wordsOf({ layout: { snap: 'Raster', done: 7, __proto__: { cancel: 'x' } } });
  assert.equal(words.snap, 'Raster');
  assert.equal(words.done, 'Done', 'a word that is no text stays English');
  assert.equal(words.cancel, 'Cancel');
  assert.deepEqual(plain(bar.wordsOf('nonsense')), plain(bar.ENGLISH));
  assert.equal(bar.gridText(bar.ENGLISH, 16), 'Grid: 16 px');
  assert.equal(bar.gridText(bar.ENGLISH, 0), 'Grid: off');
  assert.deepEqual(plain(bar.lockButton(bar.ENGLISH, true)), { text: 'Unlock all', tip: "Unlock the meter and every plugin's widgets" });
  assert.equal(bar.lockButton(bar.ENGLISH, false).text, 'Lock all');
});

// The bar over a scripted shell: the drawings it made and the timers it asked for.
function rig(replies, words) {
  const shell = createShell({ label: 'layout-bar', replies });
  const drawn = [];
  const timers = [];
  const fetched = [];
  const host = {
    invoke: (name, args) => shell.shell.invoke(name, args),
    draw: (state) => drawn.push(plain(state)),
    fetchWords: (path) => (fetched.push(path), words === undefined ? Promise.reject(new Error('no file')) : Promise.resolve(words)),
    every: (step, ms) => timers.push({ step, ms }),
  };
  return { shell, drawn, timers, fetched, bar: bar.createBar(host) };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

test('at start the bar reads the lock, the options and the words of their language', async () => {
  const r = rig({ layout_all_locked: true, layout_options: { snap: false, grid: 24, language: 'de' } }, { layout: { snap: 'Einrasten' } });
  await r.bar.start();
  assert.deepEqual(r.shell.names(), ['layout_all_locked', 'layout_options']);
  assert.deepEqual(r.fetched, ['i18n/ui/de.json']);
  assert.equal(r.drawn[0].words.snap, 'Snap', 'drawn in English first');
  const last = r.drawn[r.drawn.length - 1];
  assert.equal(last.snap, false);
  assert.equal(last.grid, 0, 'a stored 24 opens at off');
  assert.equal(last.allLocked, true);
  assert.equal(last.words.snap, 'Einrasten');
  assert.deepEqual(r.timers.map((t) => t.ms), [1500]);

  r.bar.stepGrid();
  assert.deepEqual(r.shell.calls[r.shell.calls.length - 1], { name: 'layout_set_options', args: { snap: false, grid: 8 } });
  r.bar.toggleSnap();
  assert.deepEqual(r.shell.calls[r.shell.calls.length - 1], { name: 'layout_set_options', args: { snap: true, grid: 8 } });
});

test('failed commands and a missing words file leave the built-in state', async () => {
  const r = rig({});
  await r.bar.start();
  const last = r.drawn[r.drawn.length - 1];
  assert.deepEqual(plain(last), { snap: true, grid: 0, allLocked: false, words: plain(bar.ENGLISH) });
  assert.deepEqual(r.fetched, ['i18n/ui/en.json']);
});

test('lock all sends the opposite of the state and reads it again; the poll follows a change', async () => {
  let locked = false;
  const r = rig({ layout_all_locked: () => locked, layout_options: {}, layout_lock_all: (args) => ((locked = args.locked), null) });
  await r.bar.start();
  await r.bar.toggleLock();
  assert.deepEqual(r.shell.calls.filter((c) => c.name === 'layout_lock_all').map((c) => c.args), [{ locked: true }]);
  assert.equal(r.bar.state.allLocked, true);

  locked = false; // a double-click unlocked one piece
  r.timers[0].step();
  await flush();
  assert.equal(r.bar.state.allLocked, false);
});

test('Esc cancels, Enter keeps, and a left press outside the buttons drags the bar', () => {
  const r = rig({ layout_edit_stop: null, layout_bar_drag: null });
  assert.equal(r.bar.key('Escape'), true);
  assert.equal(r.bar.key('Enter'), true);
  assert.equal(r.bar.key('a'), false);
  assert.equal(r.bar.press(0, false), true);
  assert.equal(r.bar.press(0, true), false, 'a press on a button is the button\'s');
  assert.equal(r.bar.press(2, false), false, 'only the left button drags');
  assert.deepEqual(plain(r.shell.calls), [
    { name: 'layout_edit_stop', args: { keep: false } },
    { name: 'layout_edit_stop', args: { keep: true } },
    { name: 'layout_bar_drag', args: {} },
  ]);
});
