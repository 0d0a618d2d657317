'use strict';
// Skill and buff icon candidates, the icon table, and icons fetched through the page's and
// the disk's caches.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, settle, plain } = require('./support/page_context');

const ORIGIN = 'https://icons.example';
const BASE = ORIGIN + '/static-aion2-gamedata/resources/';
const TABLE = JSON.stringify({ source: 'a test table', 1205: 'ICON_TE_SKILL_777', 4001: 'ICON_COMMON_SKILL_001', 5000: 'not a name!' });

// A page with the icon script; `fetches` answers fetch by address (a status, or 'refuse').
function page({ origin = ORIGIN, table = TABLE, cached = {}, fetches = {} } = {}) {
  const log = [];
  const writes = [];
  const requested = [];
  const reads = [];
  let blobCount = 0;
  const bridge = {
    readResource: (path) => (path === '/data/skill_icons.json' ? table : null),
    readCachedIconAsync: (key) => {
      reads.push(key);
      return Promise.resolve(key in cached ? cached[key] : null);
    },
    writeCachedIcon: (key, data) => writes.push([key, data]),
    logToDebug: (line) => log.push(line),
  };
  const window = runPageScript('src/js/skillIcons.js', {
    shell: null,
    window: {
      __KY_ASSET_ORIGIN__: origin,
      hostBridge: bridge,
      Blob,
      atob,
      btoa,
      URL: { createObjectURL: () => 'blob:icon-' + ++blobCount },
      fetch: (url, options) => {
        requested.push({ url, credentials: options && options.credentials });
        const answer = url in fetches ? fetches[url] : 404;
        if (answer === 'refuse') return Promise.reject(new TypeError('Failed to fetch'));
        return Promise.resolve({ ok: answer >= 200 && answer < 300, status: answer, blob: () => Promise.resolve(new Blob([Buffer.from('PNGDATA')], { type: 'image/png' })) });
      },
    },
  });
  return { icons: window.skillIcons, log, writes, requested, reads };
}

// Just enough image element: its source, its kept data and its error listeners.
function image() {
  const listeners = [];
  const img = {
    dataset: {},
    src: '',
    sources: [],
    getAttribute: (name) => (name === 'src' ? img.src || null : null),
    addEventListener: (type, fn) => listeners.push(fn),
    fail: () => listeners.forEach((fn) => fn()),
  };
  Object.defineProperty(img, 'src', {
    get: () => img.sources[img.sources.length - 1] || '',
    set: (value) => img.sources.push(value),
  });
  return img;
}

test('skill candidates follow the code', async (t) => {
  const { icons } = page();
  const { SWORDS_ICON: SWORDS, WAND_ICON: WAND } = icons;
  const cases = [
    ['a Theostone of icon 12 (hex 00c) has only the item icon', { code: 30012120 }, [BASE + 'Icon_Item_Usable_Godstone_WP_r_00c.png']],
    ['a Theostone of icon 0 goes on to the other rules', { code: 30010000, job: 'Cleric' }, [BASE + 'ICON_CL_SKILL_001.png', WAND]],
    ['no digits: crossed swords', { code: 'none' }, [SWORDS]],
    ['a missing code: crossed swords', {}, [SWORDS]],
    ['11 / 0000 / 12 is a basic attack', { code: 11000012 }, [SWORDS]],
    ['11 / 0000 / 00 is not: its class icon', { code: 11000000 }, [BASE + 'ICON_GL_SKILL_000.png', WAND]],
    ['18 / 0000 / 01 is a basic attack', { code: 18000001 }, [SWORDS]],
    ['19 / 0000 / 01 is not (19 is past 18)', { code: 19000001 }, [BASE + 'ICON_GT_SKILL_000.png', WAND]],
    ['a code beginning 1000', { code: 10001234 }, [SWORDS]],
    ['a code beginning 1699', { code: 16990001 }, [SWORDS]],
    ['in the icon table under its first four digits', { code: 12050001 }, [BASE + 'ICON_TE_SKILL_777.png', WAND]],
    ['a short code is padded on the right', { code: 4001 }, [BASE + 'ICON_COMMON_SKILL_001.png', WAND]],
    ['an over-time code keeps only its digits', { code: '12050001-dot' }, [BASE + 'ICON_TE_SKILL_777.png', WAND]],
    ['a long code is cut to 8 digits', { code: '1205000199' }, [BASE + 'ICON_TE_SKILL_777.png', WAND]],
    ['a table value that is no file name is skipped', { code: 50001234 }, [WAND]],
    ['class by the first two digits, digits 3 and 4 as a number', { code: 11051234 }, [BASE + 'ICON_GL_SKILL_005.png', WAND]],
    ['class by the class name when the digits name none', { code: 20101234, job: '정령성' }, [BASE + 'ICON_EL_SKILL_010.png', WAND]],
    ['class name in any case', { code: 20101234, job: 'BRAWLER' }, [BASE + 'ICON_GT_SKILL_010.png', WAND]],
    ['no class at all: the wand', { code: 20101234, job: 'Bard' }, [WAND]],
    ['a bare code', 11051234, [BASE + 'ICON_GL_SKILL_005.png', WAND]],
  ];
  for (const [name, skill, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(icons.getIconCandidates(skill)), want));
  }
});

test('the caller\'s own list and a missing table', () => {
  const { icons } = page({ table: '<!doctype html><html></html>' });
  assert.deepEqual(plain(icons.getIconCandidates({ candidates: ['data:a', 'data:b'] })), ['data:a', 'data:b']);
  // An unreadable table leaves every skill to the class rule.
  assert.deepEqual(plain(icons.getIconCandidates({ code: 12050001 })), [BASE + 'ICON_TE_SKILL_005.png', icons.WAND_ICON]);
});

test('without an asset host no remote address is offered', () => {
  const { icons } = page({ origin: '' });
  assert.deepEqual(plain(icons.getIconCandidates({ code: 12050001 })), [icons.WAND_ICON]);
  assert.deepEqual(plain(icons.getIconCandidates({ code: 30012120 })), []);
  assert.deepEqual(plain(icons.getAbnormalIconCandidates('BUFF_X', 12050001)), [icons.NEUTRAL_DOT]);
  for (const bad of ['javascript:alert(1)', 'https://host/path', 'https://a b', 42]) assert.equal(icons.readAssetOrigin(bad), '', String(bad));
  assert.equal(icons.readAssetOrigin('http://127.0.0.1:8123/'), 'http://127.0.0.1:8123');
});

test('Theostone name colours by quality', async (t) => {
  const { icons } = page();
  const cases = [
    ['quality 0', 30010120, '#52b35c'],
    ['quality 1', 30011120, '#3d94d8'],
    ['quality 2, icon 12', 30012120, '#e9a43a'],
    ['quality 3 has none', 30013120, ''],
    ['not a Theostone', 12012120, ''],
    ['no code', null, ''],
  ];
  for (const [name, code, want] of cases) {
    await t.test(name, () => assert.equal(icons.getTheostoneNameColor({ code }), want));
  }
});

test('buff candidates', async (t) => {
  const { icons } = page();
  const cases = [
    ['an icon name ending in _Buff also tries the bare name', ['Sk_Rage_Buff', 0], [BASE + 'Sk_Rage_Buff.png', BASE + 'Sk_Rage.png', icons.NEUTRAL_DOT]],
    ['_DEBUFF in any case', ['Poison_DEBUFF', 0], [BASE + 'Poison_DEBUFF.png', BASE + 'Poison.png', icons.NEUTRAL_DOT]],
    ['a name with other characters is not an address', ['../x', 0], [icons.NEUTRAL_DOT]],
    ['the skill\'s candidates without swords or wand', ['', 12050001], [BASE + 'ICON_TE_SKILL_777.png', icons.NEUTRAL_DOT]],
    ['a basic attack skill adds nothing', ['', 11000012], [icons.NEUTRAL_DOT]],
    ['no repeats', ['ICON_TE_SKILL_777', 12050001], [BASE + 'ICON_TE_SKILL_777.png', icons.NEUTRAL_DOT]],
    ['nothing known: the dot', [null, null], [icons.NEUTRAL_DOT]],
  ];
  for (const [name, [iconName, code], want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(icons.getAbnormalIconCandidates(iconName, code)), want));
  }
});

test('the disk cache key is the address\'s PNG file name', () => {
  const { icons } = page();
  assert.equal(icons.cacheKeyOf(BASE + 'ICON_GL_SKILL_005.png'), 'ICON_GL_SKILL_005.png');
  assert.equal(icons.cacheKeyOf(BASE + 'A.PNG?x=1'), 'A.PNG');
  assert.equal(icons.cacheKeyOf(BASE + 'a.jpg'), '');
});

test('a fetched icon is written to the disk cache and fetched once', async () => {
  const url = BASE + 'ICON_GL_SKILL_005.png';
  const p = page({ fetches: { [url]: 200 } });
  const [first, second] = await Promise.all([p.icons._fetchAsBlob(url), p.icons._fetchAsBlob(url)]);
  assert.equal(first, 'blob:icon-1');
  assert.equal(second, first);
  assert.equal(await p.icons._fetchAsBlob(url), first);
  await settle();
  assert.deepEqual(p.requested, [{ url, credentials: 'omit' }]);
  assert.deepEqual(p.reads, ['ICON_GL_SKILL_005.png']);
  assert.deepEqual(p.writes, [['ICON_GL_SKILL_005.png', Buffer.from('PNGDATA').toString('base64')]]);
});

test('a disk cache hit needs no request', async () => {
  const url = BASE + 'ICON_GL_SKILL_005.png';
  const p = page({ cached: { 'ICON_GL_SKILL_005.png': Buffer.from('PNG').toString('base64') }, fetches: { [url]: 200 } });
  assert.equal(await p.icons._fetchAsBlob(url), 'blob:icon-1');
  assert.deepEqual(p.requested, []);
  assert.deepEqual(p.writes, []);
});

test('a cached entry that does not show is fetched from the host instead', async () => {
  const url = BASE + 'ICON_GL_SKILL_005.png';
  const p = page({ cached: { 'ICON_GL_SKILL_005.png': Buffer.from('not a png').toString('base64') }, fetches: { [url]: 200 } });
  const img = image();
  p.icons.applyIconToImage(img, { code: 11051234 });
  await settle();
  assert.equal(img.src, 'blob:icon-1');
  assert.deepEqual(p.requested, []);
  img.fail();
  await settle();
  assert.equal(img.src, 'blob:icon-2');
  assert.deepEqual(p.requested, [{ url, credentials: 'omit' }]);
  assert.deepEqual(p.log, []);
  // Failing again, the address itself is missing: the wand.
  img.fail();
  await settle();
  assert.equal(img.src, p.icons.WAND_ICON);
  assert.deepEqual(p.log, ['Skill icon: could not load ' + url]);
});

test('failed fetches: missing, refused, and at most five log lines', async () => {
  const urls = Array.from({ length: 7 }, (_, i) => BASE + 'GONE_' + i + '.png');
  const fetches = Object.fromEntries(urls.map((url, i) => [url, i % 2 ? 410 : 404]));
  fetches[BASE + 'CORS.png'] = 'refuse';
  fetches[BASE + 'BROKEN.png'] = 500;
  const p = page({ fetches });
  for (const url of urls) assert.equal(await p.icons._fetchAsBlob(url), null);
  assert.equal(await p.icons._fetchAsBlob(BASE + 'CORS.png'), null);
  assert.equal(await p.icons._fetchAsBlob(BASE + 'BROKEN.png'), null);
  assert.deepEqual(p.log, [
    'Skill icon: not found (404); using fallback: ' + urls[0],
    'Skill icon: not found (410); using fallback: ' + urls[1],
    'Skill icon: not found (404); using fallback: ' + urls[2],
    'Skill icon: not found (410); using fallback: ' + urls[3],
    'Skill icon: not found (404); using fallback: ' + urls[4],
  ]);
  // Missing addresses leave the candidate lists; a refused one is not asked again.
  assert.equal(await p.icons._fetchAsBlob(BASE + 'CORS.png'), null);
  assert.equal(p.requested.length, 9);
  assert.deepEqual(plain(p.icons.getIconCandidates({ candidates: [urls[0], BASE + 'CORS.png', 'data:x'] })), [BASE + 'CORS.png', 'data:x']);
  // Non-remote addresses are never fetched.
  assert.equal(await p.icons._fetchAsBlob('data:image/png;base64,AA=='), null);
});

test('an image shows the wand, then its icon, and moves on past missing ones', async () => {
  const good = BASE + 'ICON_GL_SKILL_005.png';
  const p = page({ fetches: { [good]: 200 } });
  const img = image();
  p.icons.applyIconToImage(img, { code: 11051234 });
  assert.equal(img.src, p.icons.WAND_ICON);
  await settle();
  assert.equal(img.src, 'blob:icon-1');
  // The same skill again leaves the image alone.
  const shown = img.sources.length;
  p.icons.applyIconToImage(img, { code: 11051234 });
  assert.equal(img.sources.length, shown);

  // A 404 falls through to the wand.
  const other = image();
  p.icons.applyIconToImage(other, { code: 12061234 });
  await settle();
  assert.equal(other.src, p.icons.WAND_ICON);
  assert.deepEqual(p.log, ['Skill icon: not found (404); using fallback: ' + BASE + 'ICON_TE_SKILL_006.png']);

  // A refused fetch loads the address as a plain image; its failure moves on.
  const cors = BASE + 'ICON_AS_SKILL_005.png';
  const q = page({ fetches: { [cors]: 'refuse' } });
  const plainImg = image();
  q.icons.applyIconToImage(plainImg, { code: 13051234 });
  await settle();
  assert.equal(plainImg.src, cors);
  plainImg.fail();
  assert.equal(plainImg.src, q.icons.WAND_ICON);
  assert.deepEqual(q.log, ['Skill icon: could not load ' + cors]);
});

test('the kept list is JSON, or URI-encoded JSON once', () => {
  const { icons } = page();
  assert.deepEqual(plain(icons.readKeptList('["a","b"]')), ['a', 'b']);
  assert.deepEqual(plain(icons.readKeptList(encodeURIComponent('["a"]'))), ['a']);
  assert.deepEqual(plain(icons.readKeptList('%not json')), []);
  assert.deepEqual(plain(icons.readKeptList(undefined)), []);

  const img = image();
  img.dataset.iconCandidates = encodeURIComponent(JSON.stringify(['data:first', 'data:second']));
  img.dataset.iconIndex = '0';
  icons.handleImgError(img);
  assert.equal(img.src, 'data:second');
});
