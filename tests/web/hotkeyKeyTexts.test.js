'use strict';

// The key texts the page writes are the texts the core's key reader takes: both
// sides read the one table of tests/platform/hotkey_key_texts.json.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const { bridgeScripts, createShell, runPageScript } = require('./support/page_context');

const table = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'platform', 'hotkey_key_texts.json'), 'utf8'));
const bridge = runPageScript(bridgeScripts(), { shell: createShell({ replies: { get_settings: {} } }).shell }).hostBridge;

describe('the key texts the page writes', () => {
  it('are the texts of the table', () => {
    for (const [text, mods, vk] of table.written) assert.equal(bridge._buildHotkeyLabel(mods, vk), text, `${mods} ${vk}`);
  });

  it('cover every key the page can name', () => {
    const inTable = new Set(table.written.map(([, , vk]) => vk));
    for (let vk = 0; vk < 256; vk += 1) {
      assert.equal(bridge.hotkeyKeyName(vk) !== null, inTable.has(vk), `virtual key ${vk}`);
    }
  });
});
