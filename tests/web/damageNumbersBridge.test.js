'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript } = require('./support/page_context');

// A synchronous request stand-in answering from a table of paths; every opened path is noted.
function requests(answers) {
  const opened = [];
  function XMLHttpRequest() {
    this.status = 0;
    this.responseText = '';
  }
  XMLHttpRequest.prototype.open = function (method, path, asynchronous) {
    assert.equal(method, 'GET');
    assert.equal(asynchronous, false);
    this.path = path;
    opened.push(path);
  };
  XMLHttpRequest.prototype.send = function () {
    const answer = answers[this.path];
    if (answer instanceof Error) throw answer;
    if (answer) [this.status, this.responseText, this.type] = answer;
  };
  XMLHttpRequest.prototype.getResponseHeader = function (name) {
    assert.equal(name, 'Content-Type');
    return this.type || 'application/json';
  };
  return { XMLHttpRequest, opened };
}

function bridgeWith(answers) {
  const fake = requests(answers);
  const window = runPageScript('src/js/damageNumbersBridge.js', { shell: null, library: false, window: { XMLHttpRequest: fake.XMLHttpRequest } });
  return { window, opened: fake.opened };
}

test('readResource answers the first place with status 200 and some text', async (t) => {
  const path = '/i18n/skills/en.json';
  const cases = [
    // name, answers by place, want, places asked
    ['the path without its slash', { 'i18n/skills/en.json': [200, '{"a":1}'] }, '{"a":1}', 1],
    ['the path itself', { '/i18n/skills/en.json': [200, 'x'] }, 'x', 2],
    ['under /src/data after an empty reply and an error', { 'i18n/skills/en.json': [200, ''], '/i18n/skills/en.json': new Error('refused'), '/src/data/i18n/skills/en.json': [200, 'd'] }, 'd', 3],
    ['under /src after a 404', { '/src/data/i18n/skills/en.json': [404, 'missing'], '/src/i18n/skills/en.json': [200, 's'] }, 's', 4],
    ['past the main page the scheme answers for a missing file', { 'i18n/skills/en.json': [200, '<!DOCTYPE html>', 'text/html; charset=utf-8'], '/src/i18n/skills/en.json': [200, '{}'] }, '{}', 4],
    ['nowhere', {}, null, 4],
  ];
  for (const [name, answers, want, asked] of cases) {
    await t.test(name, () => {
      const { window, opened } = bridgeWith(answers);
      assert.equal(window.hostBridge.readResource(path), want);
      assert.equal(opened.length, asked);
    });
  }
  await t.test('not a path', () => {
    const { window, opened } = bridgeWith({});
    for (const bad of [undefined, null, '', 7]) assert.equal(window.hostBridge.readResource(bad), null);
    assert.equal(opened.length, 0);
  });
});

test('getSetting answers the shared store, setSetting keeps nothing', () => {
  const { window } = bridgeWith({});
  window.__dnSettings['dpsMeter.language'] = 'de';
  assert.equal(window.hostBridge.getSetting('dpsMeter.language'), 'de');
  window.hostBridge.setSetting('dpsMeter.language', 'fr');
  assert.equal(window.hostBridge.getSetting('dpsMeter.language'), 'de');
  for (const key of ['missing', '__proto__', 'constructor', 'toString', 5]) assert.equal(window.hostBridge.getSetting(key), null);
});
