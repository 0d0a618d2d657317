'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { runPageScript, plain } = require('../../support/page_context');

const rules = runPageScript('src/js/views/settings/settingsConnection.js', { shell: null }).ky.settingsConnection;
const TEXTS = { loopback: 'Local Loopback', detecting: 'Connecting...', auto: 'Auto' };

describe('the connection line', () => {
  const found = { locked: true, device: 'eth0', ip: 'eth0', port: 13328, localPlayerId: 4242.9, characterName: 'Hero', serverId: 1 };
  const cases = [
    // name, status, game running, expected (adapter, port, error mark, detecting, id field)
    { name: 'no status yet while the game is closed', status: null, running: false, adapter: '-', port: '-', error: false, detecting: false, id: '' },
    { name: 'no status yet while the game runs', status: null, running: true, adapter: '-', port: '-', error: false, detecting: true, id: '' },
    { name: 'a status that is not an object counts as none', status: [1, 2], running: false, adapter: '-', port: '-', error: false, detecting: false, id: '' },
    { name: 'a capture error stands in the port and leaves the rest', status: Object.assign({}, found, { pcapError: 'libpcap could not be loaded' }), running: true, adapter: '', port: 'libpcap could not be loaded', error: true, detecting: null, id: null },
    { name: 'a blank capture error is none', status: Object.assign({}, found, { pcapError: '  ' }), running: true, adapter: 'eth0', port: '13328', error: false, detecting: false, id: '4242' },
    { name: 'the device and its port', status: found, running: true, adapter: 'eth0', port: '13328', error: false, detecting: false, id: '4242' },
    { name: 'port null while the game runs', status: { device: 'eth0', ip: 'eth0', port: null }, running: true, adapter: 'eth0', port: 'Connecting...', error: false, detecting: true, id: '' },
    { name: 'port null while the game is closed', status: { device: 'eth0', ip: 'eth0', port: null }, running: false, adapter: 'eth0', port: 'Auto', error: false, detecting: false, id: '' },
    { name: 'a port of 0, a fraction or a text is none', status: { device: '', ip: '10.0.0.2', port: '13328' }, running: false, adapter: '10.0.0.2', port: 'Auto', error: false, detecting: false, id: '' },
    { name: 'no device and the IPv4 loopback', status: { device: '', ip: '127.0.0.1', port: 0 }, running: true, adapter: 'Local Loopback', port: 'Connecting...', error: false, detecting: true, id: '' },
    { name: 'no device and ::1', status: { device: '  ', ip: '::1', port: 1.5 }, running: false, adapter: 'Local Loopback', port: 'Auto', error: false, detecting: false, id: '' },
    { name: 'no device and no address', status: { port: 7 }, running: false, adapter: '-', port: '7', error: false, detecting: false, id: '' },
    { name: 'an id of 0 or below is none', status: { device: 'eth0', port: 1, localPlayerId: -3 }, running: false, adapter: 'eth0', port: '1', error: false, detecting: false, id: '' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const line = rules.connectionLine(c.status, { gameRunning: c.running, playerName: '' }, TEXTS);
      assert.deepEqual([line.adapter, line.port, line.portError, line.detectingPort, line.idField], [c.adapter, c.port, c.error, c.detecting, c.id]);
    });
  }

  it('the name field shows the page\'s player, else the status\'s character', () => {
    const status = { device: 'eth0', port: 1, characterName: 'FromCore' };
    assert.equal(rules.connectionLine(status, { gameRunning: false, playerName: 'Typed' }, TEXTS).nameField, 'Typed');
    assert.equal(rules.connectionLine(status, { gameRunning: false, playerName: '' }, TEXTS).nameField, 'FromCore');
    assert.equal(rules.connectionLine(Object.assign({}, status, { characterName: null }), { gameRunning: false, playerName: '' }, TEXTS).nameField, '');
    // No status and an error leave the name field as it is.
    assert.equal(rules.connectionLine(null, { gameRunning: false, playerName: 'Typed' }, TEXTS).nameField, null);
    assert.equal(rules.connectionLine({ pcapError: 'x' }, { gameRunning: false, playerName: 'Typed' }, TEXTS).nameField, null);
  });

  it('the local player id is kept whole, and forgotten when the status has none', () => {
    assert.equal(rules.connectionLine({ localPlayerId: 4242.9 }, {}, TEXTS).localPlayerId, 4242);
    assert.equal(rules.connectionLine({ localPlayerId: null }, {}, TEXTS).localPlayerId, null);
    assert.equal(rules.connectionLine(null, {}, TEXTS).localPlayerId, undefined);
  });
});

describe('the network adapter', () => {
  it('Auto-detect reads "true" and "false", and without either is on unless a manual device is stored', () => {
    const cases = [
      ['true', 'eth1', true],
      ['false', '', false],
      [null, '', true],
      [null, 'eth1', false],
      [null, '   ', true],
      ['yes', 'eth1', false],
      ['yes', null, true],
    ];
    for (const [stored, manual, on] of cases) assert.equal(rules.autoDetectOn(stored, manual), on, JSON.stringify([stored, manual]));
  });

  it('the marked device follows the switch: status first with Auto-detect, the manual one first without', () => {
    const list = ['eth0', 'wlan0', 'Loopback (loopback)'];
    const cases = [
      // auto, status device, manual device, marked
      [true, 'wlan0', 'eth0', 'wlan0'],
      [true, '', 'Loopback (loopback)', 'Loopback (loopback)'],
      [true, '', '', 'eth0'],
      [false, 'wlan0', 'Loopback (loopback)', 'Loopback (loopback)'],
      [false, 'wlan0', '', 'wlan0'],
      [false, null, undefined, 'eth0'],
    ];
    for (const [auto, device, manual, marked] of cases) assert.equal(rules.selectedDevice(list, auto, device, manual), marked, JSON.stringify([auto, device, manual]));
    assert.equal(rules.selectedDevice([], true, 'wlan0', 'eth0'), '');
  });

  it('the device list takes the bridge\'s text or a list, and keeps device names only', () => {
    assert.deepEqual(plain(rules.deviceNames('["eth0","wlan0"]')), ['eth0', 'wlan0']);
    assert.deepEqual(plain(rules.deviceNames(['eth0', 7, null, '', { name: 'x' }, 'lo'])), ['eth0', 'lo']);
    assert.deepEqual(plain(rules.deviceNames('not json')), []);
    assert.deepEqual(plain(rules.deviceNames('{"eth0":1}')), []);
  });
});

describe('the Advanced switches', () => {
  it('the logging lock ticks debug logging while packet logging is on', () => {
    assert.deepEqual(plain(rules.loggingLock(true, false)), { debugChecked: true, locked: true });
    assert.deepEqual(plain(rules.loggingLock(false, true)), { debugChecked: true, locked: false });
    assert.deepEqual(plain(rules.loggingLock(false, false)), { debugChecked: false, locked: false });
  });

  it('stored packet logging turns debug logging on at set-up only when it is off', () => {
    assert.equal(rules.debugNeededAtStart('true', 'false'), true);
    assert.equal(rules.debugNeededAtStart('true', null), true);
    assert.equal(rules.debugNeededAtStart('true', 'true'), false);
    assert.equal(rules.debugNeededAtStart('false', null), false);
    assert.equal(rules.debugNeededAtStart(null, null), false);
  });

  it('the freeze watchdog: on for "true"; unset, on for a test build', () => {
    const cases = [
      ['true', '1.0.0', true],
      ['false', '2.1.20-watch2', false],
      [null, '2.1.20-watch2', true],
      [null, '1.0.0', false],
      [null, null, false],
      ['1', '2.1.20-watch2', false],
    ];
    for (const [stored, version, on] of cases) assert.equal(rules.watchdogOn(stored, version), on, JSON.stringify([stored, version]));
  });

  it('the run-as-administrator switch after the answer', () => {
    const cases = [
      // asked, outcome, switch
      [true, { ok: true, reply: true }, true],
      [true, { ok: true, reply: null }, true],
      [true, { ok: true, reply: false }, false],
      [false, { ok: true, reply: null }, false],
      [true, { ok: false }, false],
      [false, { ok: false }, true],
      [true, null, false],
    ];
    for (const [asked, outcome, on] of cases) assert.equal(rules.adminSwitchAfter(asked, outcome), on, JSON.stringify([asked, outcome]));
  });

  it('the run-as-administrator row takes its Windows form only where the user agent names Windows', () => {
    assert.equal(rules.adminRowForm('Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36'), 'windows');
    assert.equal(rules.adminRowForm('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'), 'linux');
    assert.equal(rules.adminRowForm(undefined), 'linux');
  });
});

describe('the player\'s name and id', () => {
  it('the id field keeps digits only, and an empty or zero id is forgotten', () => {
    assert.equal(rules.idDigits('12ab3-4'), '1234');
    assert.equal(rules.idDigits('Hero'), '');
    assert.deepEqual(plain(rules.idChange('0042')), { action: 'bind', id: 42 });
    assert.deepEqual(plain(rules.idChange('')), { action: 'forget' });
    assert.deepEqual(plain(rules.idChange('000')), { action: 'forget' });
    // Past what a page number holds exactly, an id would be bound to the wrong actor.
    assert.deepEqual(plain(rules.idChange('123456789012345678901')), { action: 'forget' });
  });

  it('a typed name is saved trimmed, once per change', () => {
    assert.deepEqual(plain(rules.nameSave('  Hero ', 'Hero')), { save: false, name: 'Hero' });
    assert.deepEqual(plain(rules.nameSave('Heroine', ' Hero')), { save: true, name: 'Heroine' });
    assert.deepEqual(plain(rules.nameSave('   ', 'Hero')), { save: true, name: '' });
    assert.deepEqual(plain(rules.nameSave('', '')), { save: false, name: '' });
  });
});

describe('the Advanced drop-downs', () => {
  const text = (key, english, vars) => english.replace(/\{(\w+)\}/g, (all, name) => (vars && name in vars ? String(vars[name]) : all));
  const values = (name) => plain(rules.advancedChoices(name, text, rules.thousands).map((row) => row.value + '=' + row.label));

  it('list their values and labels in menu order', () => {
    assert.deepEqual(values('trainSelectionMode'), ['all=All', 'highestDamage=Highest Damage']);
    assert.deepEqual(values('trainTimeLimitMs'), ['0=No limit', '30000=30 seconds', '60000=1 minute', '120000=2 minutes', '180000=3 minutes', '300000=5 minutes']);
    assert.deepEqual(values('trainAutoResetMs'), ['0=Off', '10000=10sec', '20000=20sec', '30000=30sec', '60000=1min']);
    assert.deepEqual(values('historyLimit'), ['500=500', '1000=1,000', '2000=2,000', '5000=5,000', 'unlimited=No limit']);
    assert.deepEqual(values('allTargetsWindowMs'), ['30000=30 seconds', '60000=1 minute', '120000=2 minutes', '180000=3 minutes', '300000=5 minutes']);
    assert.deepEqual(values('updateRateMs'), ['100=0.1 s', '200=0.2 s (default)', '250=0.25 s', '500=0.5 s']);
    assert.deepEqual(values('meterAnchor'), []);
  });

  it('write counts in the page\'s grouped form, whatever the language', () => {
    assert.deepEqual([rules.thousands(500), rules.thousands(5000), rules.thousands(1234567)], ['500', '5,000', '1,234,567']);
  });
});
