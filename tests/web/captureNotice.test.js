'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { bridgeScripts, runPageScript, plain, readWebFile } = require('./support/page_context');

const { ky } = runPageScript(bridgeScripts().filter((script) => !script.endsWith('pageBridge.js')), { shell: null });
const notice = ky.captureNotice;

test('the notice says what start-up found missing and offers the fix only for the capture right', async (t) => {
  const cases = [
    ['no capture right', { pcapMissing: 'captureRight', pcapError: 'Packet capture needs root' }, 'captureRight', true],
    ['no libpcap', { pcapMissing: 'library', pcapError: 'Failed to load libpcap.so.1' }, 'library', false],
    // The status could not be read: the right is what a Linux desktop usually lacks.
    ['no status', null, 'captureRight', true],
    ['an unknown lack', { pcapMissing: 'driver' }, 'captureRight', true],
  ];
  for (const [name, status, lack, offersFix] of cases) {
    await t.test(name, () => {
      const shown = notice.noticeFor(status);
      assert.equal(shown.lack, lack);
      assert.equal(shown.offersFix, offersFix);
      assert.equal(shown.key, 'npcapPrompt.' + lack);
    });
  }
  assert.match(notice.noticeFor({ pcapMissing: 'captureRight' }).english, /capture right/);
  assert.match(notice.noticeFor({ pcapMissing: 'library' }).english, /libpcap/);
});

test('each outcome of allowing capture gets its own line', async (t) => {
  const cases = [
    ['the password prompt is open', { state: 'asking' }, 'npcapPrompt.asking', false, {}],
    ['allowed: the meter restarts', { state: 'answered', reply: true }, 'npcapPrompt.restarting', false, {}],
    ['cancelled or refused', { state: 'answered', reply: false }, 'npcapPrompt.refused', true, {}],
    ['setcap failed', { state: 'failed', error: 'setcap could not give /opt/m the capture right (exit code 1)' }, 'npcapPrompt.failed', true,
      { error: 'setcap could not give /opt/m the capture right (exit code 1)' }],
    ['pkexec missing, as an error object', { state: 'failed', error: { message: '/usr/bin/pkexec is missing' } }, 'npcapPrompt.failed', true, { error: '/usr/bin/pkexec is missing' }],
    ['a failure without a reason', { state: 'failed', error: '  ' }, 'npcapPrompt.failed', true, { error: 'unknown error' }],
  ];
  for (const [name, outcome, key, failed, vars] of cases) {
    await t.test(name, () => {
      const line = notice.outcomeLine(outcome);
      assert.equal(line.key, key);
      assert.equal(line.failed, failed);
      assert.deepEqual(plain(line.vars), vars);
    });
  }
  assert.equal(notice.outcomeLine({ state: 'answered', reply: false }).english, 'The password prompt was cancelled or refused. Capture stays off.');
});

test('every text of the notice is in the English texts', () => {
  const texts = JSON.parse(readWebFile('i18n/ui/en.json'));
  const shown = [notice.noticeFor({ pcapMissing: 'captureRight' }), notice.noticeFor({ pcapMissing: 'library' })].concat(
    [{ state: 'asking' }, { state: 'answered', reply: true }, { state: 'answered', reply: false }, { state: 'failed', error: 'x' }].map(notice.outcomeLine));
  for (const { key, english } of shown) {
    const [group, name] = key.split('.');
    assert.equal(texts[group][name], english, key);
  }
});
