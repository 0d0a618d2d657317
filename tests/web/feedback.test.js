'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('./support/page_context');

const { feedback: feedback } = runPageScript('src/js/feedback.js', { shell: null }).ky;

test('the counter counts code points of the trimmed message', async (t) => {
  const cases = [
    ['empty', '', { count: 0, over: false, text: '0 / 4000' }],
    ['only blanks', '  \n\t ', { count: 0, over: false, text: '0 / 4000' }],
    ['trimmed at both ends', '  hi  ', { count: 2, over: false, text: '2 / 4000' }],
    ['an emoji is one', '\u{1F600}', { count: 1, over: false, text: '1 / 4000' }],
    ['exactly the limit', 'a'.repeat(4000), { count: 4000, over: false, text: '4000 / 4000' }],
    ['one over', 'a'.repeat(4001), { count: 4001, over: true, text: '4001 / 4000' }],
    ['4000 emoji are 8000 code units but within the limit', '\u{1F600}'.repeat(4000), { count: 4000, over: false, text: '4000 / 4000' }],
    ['not text', 12, { count: 0, over: false, text: '0 / 4000' }],
  ];
  for (const [name, message, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(feedback.feedbackCount(message)), Object.assign({ limit: 4000 }, want)));
  }
});

test('Send takes a click only for a message within the limit, not while sending', async (t) => {
  const cases = [
    ['a message', { message: 'hello', sending: false }, true],
    ['while sending', { message: 'hello', sending: true }, false],
    ['empty', { message: '', sending: false }, false],
    ['blank', { message: '   ', sending: false }, false],
    ['over the limit', { message: 'a'.repeat(4001), sending: false }, false],
    ['no state', null, false],
  ];
  for (const [name, state, want] of cases) await t.test(name, () => assert.equal(feedback.canSendFeedback(state), want));
});

test('the request carries the trimmed message and a contact or null', async (t) => {
  const cases = [
    ['with contact', ' hi ', ' me@example.org ', { message: 'hi', contact: 'me@example.org' }],
    ['empty contact', 'hi', '', { message: 'hi', contact: null }],
    ['blank contact', 'hi', '   ', { message: 'hi', contact: null }],
    ['missing contact', 'hi', undefined, { message: 'hi', contact: null }],
  ];
  for (const [name, message, contact, want] of cases) await t.test(name, () => assert.deepEqual(plain(feedback.feedbackRequest(message, contact)), want));
});

test('a refused send shows the failure text', () => {
  assert.deepEqual(plain(feedback.feedbackResult('failed')), { key: 'feedback.failed', english: "Couldn't send it. Please try again later.", failed: true });
  assert.deepEqual(plain(feedback.feedbackResult('notInBuild')), { key: 'feedback.notInBuild', english: 'This build cannot send feedback.', failed: true });
  assert.equal(feedback.feedbackResult('sent').failed, false);
});

test('only a build without online features says it cannot send; other refusals may pass', async (t) => {
  const online = { online: true };
  const cases = [
    ['the core refuses: not in this build', 'not in this build: it was built without online features', online, 'notInBuild'],
    ['the build says it has no online features', 'timed out', { online: false }, 'notInBuild'],
    ['a refusal as an Error', new Error('not in this build: it was built without online features'), undefined, 'notInBuild'],
    ['a passing fault of an online build', 'timed out', online, 'failed'],
    ['nothing known of the build', 'timed out', undefined, 'failed'],
    ['no reason at all', undefined, null, 'failed'],
  ];
  for (const [name, error, build, want] of cases) await t.test(name, () => assert.equal(feedback.sendFailure(error, build), want));
});
