'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, createShell, createStorage, plain } = require('./support/page_context');

const RULES = ['src/js/fpTime.js', 'src/js/views/meter/footerRules.js', 'src/js/fpPinRules.js'];
const { ky } = runPageScript(RULES, { shell: null });
const rules = ky.fpPinRules;
const readFlightPower = ky.meterRules.readFlightPower;

const AT = 1_700_000_000_000; // the reading's Unix ms
const MAX = 100000; // 1,000 units in hundredths

function reading(fields) {
  return readFlightPower(Object.assign({ current: 50000, max: MAX, ratePerS: 0, flying: false, drainPerS: 0, atMs: AT, name: 'Aria' }, fields));
}

// What the pin shows for a reading at a moment, without smoothing.
function view(fields, { now = AT, maxLast = null, editing = false, detailed = false, words } = {}) {
  const read = reading(fields);
  return plain(rules.pinView(rules.pinLeft(read, maxLast, now), { editing, detailed, refillPerS: read.ratePerS, words }));
}

test('the time the pin shows and its look, from the reading and the wall clock', async (t) => {
  const cases = [
    // name, reading fields, now, remembered maxima, want {shown, draining, compact}
    ['flying forward', { flying: true, drainPerS: 10000 }, AT, null, { shown: true, draining: true, compact: '0:05' }],
    ['a flying reading 1,600 ms old counts as landed: the refill shows', { flying: true, drainPerS: 10000, ratePerS: 1000 }, AT + 1600, null, { shown: true, draining: false, compact: '0:49' }],
    ['a drain of 180 a second never counts as flying', { flying: true, drainPerS: 180, ratePerS: 500 }, AT, null, { shown: true, draining: false, compact: '1:40' }],
    ['a refill done in 400 ms shows nothing', { current: 99600, ratePerS: 1000 }, AT, null, { shown: false, draining: false, compact: null }],
    ['no maximum in the reading: the meter remembers it by name', { max: 0, ratePerS: 1000, name: ' Aria ' }, AT, '{"Aria":60000}', { shown: true, draining: false, compact: '0:10' }],
    ['no maximum known for that name: nothing', { max: 0, ratePerS: 1000, name: 'Bo' }, AT, '{"Aria":60000}', { shown: false, draining: false, compact: null }],
    ['remembered maxima that do not read: nothing', { max: 0, ratePerS: 1000 }, AT, '{broken', { shown: false, draining: false, compact: null }],
  ];
  for (const [name, fields, now, maxLast, want] of cases) {
    await t.test(name, () => {
      const got = view(fields, { now, maxLast });
      assert.deepEqual({ shown: got.shown, draining: got.draining, compact: got.compact }, want);
      assert.equal(got.arrow, want.shown ? (want.draining ? '\u2193' : '\u2191') : '');
    });
  }
});

test('the detailed block names the way of flying and what the others would last', async (t) => {
  const cases = [
    // name, reading fields, want way, of, others
    ['forward', { flying: true, drainPerS: 10000 }, 'Forward', 'of 10 s', 'Glide 7 s  Sprint 4 s'],
    ['glide within 6 %', { flying: true, drainPerS: 7900 }, 'Glide', 'of 14 s', 'Forward 5 s  Sprint 4 s'],
    ['sprint', { flying: true, drainPerS: 15000 }, 'Sprint', 'of 7 s', 'Forward 5 s  Glide 7 s'],
    ['a drain that matches no way', { flying: true, drainPerS: 12000 }, 'Flying', 'of 9 s', 'Forward 5 s  Glide 7 s  Sprint 4 s'],
    ['refilling lists all three', { ratePerS: 1000 }, 'Refilling', 'of 1:40', 'Forward 5 s  Glide 7 s  Sprint 4 s'],
  ];
  for (const [name, fields, way, of, others] of cases) {
    await t.test(name, () => {
      const got = view(fields, { detailed: true });
      assert.equal(got.shown, true);
      assert.equal(got.compact, null, 'the compact pin stays hidden');
      assert.deepEqual([got.detail.way, got.detail.of, got.detail.others], [way, of, others]);
      assert.equal(got.detail.share, 50);
    });
  }
});

test('the big time sets its unit apart under a minute', async (t) => {
  const cases = [
    // name, text, ms, want
    ['English seconds', '19 s', 18200, { before: '', number: '19', after: ' s' }],
    ['Korean seconds', '19초', 19000, { before: '', number: '19', after: '초' }],
    ['a unit in front', 'sec 7', 6500, { before: 'sec ', number: '7', after: '' }],
    ['a minute and more stays whole', '1:15', 75000, { before: '', number: '1:15', after: '' }],
    ['a text without the number stays whole', 'soon', 5000, { before: '', number: 'soon', after: '' }],
  ];
  for (const [name, text, ms, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(rules.splitSeconds(text, ms)), want));
  }
  const korean = rules.pinWords({ seconds: '{n}초', glide: '활공' });
  const got = view({ flying: true, drainPerS: 7500, current: 142500, max: 200000 }, { detailed: true, words: korean });
  assert.deepEqual(got.detail.time, { before: '', number: '19', after: '초' });
  assert.equal(got.detail.way, '활공');
  assert.equal(got.detail.of, 'of 27초', 'a word the file lacks stays English');
});

test('while the layout is edited an empty pin shows FP and counts as shown', () => {
  const none = { max: 0, ratePerS: 1000, name: 'Nobody' };
  assert.deepEqual(view(none, { editing: true }), { shown: true, draining: false, arrow: '', compact: 'FP', detail: null });
  const detailed = view(none, { editing: true, detailed: true });
  assert.equal(detailed.compact, null);
  assert.deepEqual(detailed.detail.time, { before: '', number: 'FP', after: '' });
  assert.equal(view({ flying: true, drainPerS: 10000 }, { editing: true }).compact, '0:05', 'a known time shows as it is');
});

test('the words and the language fall back to English', () => {
  assert.deepEqual(plain(rules.pinWords(null)), plain(rules.ENGLISH_WORDS));
  assert.deepEqual(plain(rules.pinWords({ flying: '비행', sprint: '', forward: 7 })), Object.assign(plain(rules.ENGLISH_WORDS), { flying: '비행' }));
  for (const [stored, want] of [['ko', 'ko'], ['zh-Hant', 'zh-Hant'], [null, 'en'], ['', 'en'], ['../x', 'en'], ['en/../../a', 'en'], [7, 'en']]) {
    assert.equal(rules.pinLanguage(stored), want, String(stored));
  }
});

// The page itself over a scripted shell: what it tells the core.
function openPage(storage = {}) {
  const rig = createShell({ label: 'fp-pin', replies: { fp_pin_shown: null, fp_pin_drag: null } });
  let clock = AT;
  const page = runPageScript(RULES.concat('src/js/fpPin.js'), {
    shell: rig.shell,
    storage: createStorage(Object.assign({ 'dpsMeter.language': 'en' }, storage)),
    window: { Date: { now: () => clock }, performance: { now: () => clock - AT }, fetch: () => Promise.reject(new Error('offline')) },
  });
  const reports = () => rig.calls.filter((call) => call.name === 'fp_pin_shown').map((call) => call.args.shown);
  return { rig, page, reports, advance: (ms) => (clock += ms) };
}

test('the page tells the core what it shows only when that changes', () => {
  const { rig, page, reports, advance } = openPage();
  assert.deepEqual(reports(), [false], 'the first redraw always reports');
  assert.ok(page.timers.some((timer) => timer.kind === 'interval' && timer.ms === 100));
  page.fpPin.render();
  assert.deepEqual(reports(), [false]);
  rig.emit('flight-power', { current: 50000, max: MAX, ratePerS: 1000, flying: false, drainPerS: 0, atMs: AT, name: 'Aria' });
  advance(100);
  page.fpPin.render();
  assert.deepEqual(reports(), [false, true]);
  rig.emit('layout-editing', true);
  rig.emit('flight-power', { current: 'x' });
  assert.deepEqual(reports(), [false, true], 'editing keeps an empty pin shown');
  rig.emit('layout-editing', false);
  assert.deepEqual(reports(), [false, true, false]);
});

test('a left press asks for a drag, another button does not', () => {
  const { rig, page } = openPage();
  page.dispatchEvent({ type: 'mousedown', button: 2 });
  page.dispatchEvent({ type: 'mousedown', button: 0 });
  assert.deepEqual(rig.names().filter((name) => name === 'fp_pin_drag'), ['fp_pin_drag']);
});
