'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { runPageScript } = require('./support/page_context');

// Runs an expression in the page's own realm, whose prototypes are not this file's.
const pageRealm = (p, expression) => vm.runInContext(expression, p.window);

// What the asset store answers for a path it lacks: the meter page, with status 200.
const MISSING = '<!DOCTYPE html><html><body>meter</body></html>';

class FakeElement {
  constructor(tagName, attributes = {}, text = '') {
    this.tagName = tagName.toUpperCase();
    this.attributes = new Map(Object.entries(attributes));
    this.textContent = text;
    this.children = [];
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  hasAttribute(name) {
    return this.attributes.has(name);
  }
  removeAttribute(name) {
    this.attributes.delete(name);
  }
  querySelector(selector) {
    return this.children.find((child) => child.tagName === selector.toUpperCase()) || null;
  }
}

function fakeDocument(elements) {
  return {
    readyState: 'loading',
    documentElement: { lang: 'tr' },
    addEventListener() {},
    querySelectorAll(selector) {
      const attribute = /^\[([\w-]+)\]$/.exec(selector)[1];
      return elements.filter((element) => element.hasAttribute(attribute));
    },
  };
}

// A page with the given files (path -> text) behind fetch, with a record of every fetch.
// A path in `held` answers only when the test releases it.
function page({ files = {}, view, stored, elements = [], bridge = true, storage } = {}) {
  const fetched = [];
  const held = new Map();
  const settings = new Map(stored === undefined ? [] : [['dpsMeter.language', stored]]);
  const answer = (path) => {
    const body = Object.prototype.hasOwnProperty.call(files, path) ? files[path] : MISSING;
    return { ok: true, status: 200, text: async () => body };
  };
  const globals = {
    document: fakeDocument(elements),
    KY_VIEW: view,
    fetch(path) {
      fetched.push(path);
      if (held.has(path)) return held.get(path).promise.then(() => answer(path));
      return Promise.resolve(answer(path));
    },
    localStorage: storage || {
      values: new Map(),
      getItem(key) {
        return this.values.has(key) ? this.values.get(key) : null;
      },
      setItem(key, value) {
        this.values.set(key, String(value));
      },
    },
  };
  if (bridge) {
    globals.hostBridge = {
      getSetting: (key) => (settings.has(key) ? settings.get(key) : null),
      setSetting: (key, value) => settings.set(key, String(value)),
      readResource: () => null,
    };
  }
  const window = runPageScript('src/js/i18n.js', { window: globals, shell: null });
  return {
    window,
    i18n: window.i18n,
    fetched,
    settings,
    hold(path) {
      let release;
      const promise = new Promise((resolve) => {
        release = resolve;
      });
      held.set(path, { promise });
      return release;
    },
  };
}

const ui = (texts) => JSON.stringify(texts);
const EN_UI = ui({
  header: { title: 'Solvey' },
  skills: { fallback: 'Skill {code}', dot: '{name} - DOT' },
  solvey: { credit: 'English credit' },
  classes: { GLADIATOR: 'Gladiator', TEMPLAR: 'Templar' },
  dungeon: { difficulty: { exploration: 'Exploration', normal: 'Normal', hard: 'Hard', level: 'Level {n}' } },
});
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('the language at start: stored value, default and fallbacks to English', async (t) => {
  const cases = [
    { name: 'nothing stored: tr asked, English shown', stored: undefined, language: 'tr', lang: 'en', title: 'Solvey' },
    { name: 'unsupported value', stored: 'xx', language: 'tr', lang: 'en', title: 'Solvey' },
    { name: 'English', stored: 'en', language: 'en', lang: 'en', title: 'Solvey' },
    { name: 'a language with its own file', stored: 'de', language: 'de', lang: 'de', title: 'Solvey DE' },
    { name: 'a language whose file is the meter page', stored: 'ja', language: 'ja', lang: 'en', title: 'Solvey' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const title = new FakeElement('div', { 'data-i18n': 'header.title' }, 'markup');
      const p = page({
        stored: c.stored,
        elements: [title],
        files: { 'i18n/ui/en.json': EN_UI, 'i18n/ui/de.json': ui({ header: { title: 'Solvey DE' } }) },
      });
      await p.i18n.init();
      assert.equal(p.i18n.getLanguage(), c.language);
      assert.equal(p.window.document.documentElement.lang, c.lang);
      assert.equal(title.textContent, c.title);
      // Starting never stores the language.
      assert.equal(p.settings.get('dpsMeter.language'), c.stored);
    });
  }
});

test('a language file that is not an object of texts counts as empty and English stands in', async (t) => {
  const cases = [
    { name: 'missing (the meter page)', body: MISSING },
    { name: 'an array', body: '["a", "b"]' },
    { name: 'null', body: 'null' },
    { name: 'a number', body: '7' },
    { name: 'cut short', body: '{"header": {"title": "Half' },
    { name: 'empty object', body: '{}' },
    { name: 'nested past reason', body: '{"a":'.repeat(5000) + '1' + '}'.repeat(5000) },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const p = page({ stored: 'fr', files: { 'i18n/ui/fr.json': c.body, 'i18n/ui/en.json': EN_UI } });
      await p.i18n.init();
      assert.equal(p.i18n.t('header.title'), 'Solvey');
      assert.equal(p.window.document.documentElement.lang, 'en');
      assert.equal(p.i18n.getLanguage(), 'fr');
    });
  }
});

test('each way of reading a file is tried in turn', async (t) => {
  const good = ui({ header: { title: 'Read' } });
  const cases = [
    { name: 'fetch', fetchBody: good, xhr: null, resource: null },
    { name: 'fetch refused: the byte request', fetchBody: null, xhr: { status: 200, body: good }, resource: null },
    { name: 'byte request with status 0', fetchBody: MISSING, xhr: { status: 0, body: good }, resource: null },
    { name: 'both fail: readResource with the absolute path', fetchBody: null, xhr: { status: 404, body: good }, resource: good },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const resources = [];
      class FakeRequest {
        open(method, path) {
          this.path = path;
        }
        send() {
          setImmediate(() => {
            if (!c.xhr) return this.onerror();
            this.status = c.xhr.status;
            this.response = new TextEncoder().encode(c.xhr.body).buffer;
            this.onload();
          });
        }
      }
      const window = runPageScript('src/js/i18n.js', { shell: null, window: {
        KY_VIEW: 'settings',
        TextDecoder,
        XMLHttpRequest: FakeRequest,
        fetch: async (path) => {
          if (c.fetchBody === null || !path.endsWith('/en.json')) throw new TypeError('refused');
          return { ok: true, status: 200, text: async () => c.fetchBody };
        },
        hostBridge: {
          getSetting: () => 'en',
          setSetting() {},
          readResource(path) {
            resources.push(path);
            return path === '/i18n/ui/en.json' ? c.resource : null;
          },
        },
      } });
      await window.i18n.init();
      assert.equal(window.i18n.t('header.title'), 'Read');
      if (c.resource) assert.deepEqual(resources, ['/i18n/ui/en.json']);
    });
  }
});

test('setLanguage("ko") then at once "en": only English is applied, whichever load ends last', async (t) => {
  for (const koFirst of [true, false]) {
    await t.test(koFirst ? 'Korean answers first' : 'English answers first', async () => {
      const title = new FakeElement('div', { 'data-i18n': 'header.title' }, 'markup');
      const p = page({ elements: [title], files: { 'i18n/ui/en.json': EN_UI, 'i18n/ui/ko.json': ui({ header: { title: '솔베이' } }) } });
      const changes = [];
      p.i18n.onChange((language) => changes.push(language));
      const releaseKo = p.hold('i18n/ui/ko.json');
      const releaseEn = p.hold('i18n/ui/en.json');
      const ko = p.i18n.setLanguage('ko');
      const en = p.i18n.setLanguage('en');
      assert.equal(p.i18n.getLanguage(), 'en');
      // The same language asked again while it loads shares the load.
      assert.equal(p.i18n.setLanguage('en'), en);
      const order = koFirst ? [releaseKo, releaseEn] : [releaseEn, releaseKo];
      order[0]();
      await settle();
      order[1]();
      await Promise.all([ko, en]);
      await settle();
      assert.equal(title.textContent, 'Solvey');
      assert.equal(p.window.document.documentElement.lang, 'en');
      assert.deepEqual(changes, ['en']);
      assert.equal(p.settings.get('dpsMeter.language'), 'en');
    });
  }
});

test('the loaded language asked again is applied again without loading', async () => {
  const title = new FakeElement('div', { 'data-i18n': 'header.title' }, 'markup');
  const p = page({ stored: 'en', elements: [title], files: { 'i18n/ui/en.json': EN_UI } });
  await p.i18n.init();
  const loads = p.fetched.length;
  title.textContent = 'changed by the page';
  await p.i18n.setLanguage('en', { persist: false });
  assert.equal(p.fetched.length, loads);
  assert.equal(title.textContent, 'Solvey');
});

test('the settings view waits for the settings and loads the ui texts only', async () => {
  let ready;
  const settingsReady = new Promise((resolve) => {
    ready = resolve;
  });
  const p = page({ view: 'settings', files: { 'i18n/ui/en.json': EN_UI } });
  p.window.kySettingsReady = settingsReady;
  const started = p.i18n.init();
  await settle();
  assert.deepEqual(p.fetched, []);
  p.settings.set('dpsMeter.language', 'en');
  ready();
  await started;
  assert.equal(p.i18n.getLanguage(), 'en');
  assert.deepEqual(p.fetched, ['i18n/ui/en.json']);

  const meter = page({ files: { 'i18n/ui/en.json': EN_UI } });
  await meter.i18n.init();
  assert.deepEqual(
    meter.fetched.filter((path) => path.startsWith('i18n/')).sort(),
    ['i18n/dungeons/en.json', 'i18n/dungeons/tr.json', 'i18n/npcs/en.json', 'i18n/npcs/tr.json', 'i18n/skills/en.json', 'i18n/skills/tr.json', 'i18n/ui/en.json', 'i18n/ui/tr.json']
  );
});

test('storing the language: bridge and page storage, and a storage that throws', async () => {
  const throwing = {
    getItem() {
      throw new Error('denied');
    },
    setItem() {
      throw new Error('quota');
    },
  };
  const p = page({ storage: throwing, bridge: false, files: { 'i18n/ui/en.json': EN_UI } });
  await p.i18n.init();
  assert.equal(p.i18n.getLanguage(), 'tr');
  await p.i18n.setLanguage('en');
  assert.equal(p.i18n.t('header.title'), 'Solvey');

  const q = page({ files: { 'i18n/ui/en.json': EN_UI } });
  await q.i18n.setLanguage('en');
  assert.equal(q.settings.get('dpsMeter.language'), 'en');
  assert.equal(q.window.localStorage.getItem('dpsMeter.language'), 'en');
  await q.i18n.setLanguage('zh-Hans', { persist: false });
  assert.equal(q.settings.get('dpsMeter.language'), 'en');
});

test('t and format', async (t) => {
  const p = page({ stored: 'en', files: { 'i18n/ui/en.json': ui({ a: { b: 'Hello {name}, {n} left', empty: '', group: { deep: 'x' } }, skills: { fallback: 'Skill {code}' } }) } });
  await p.i18n.init();
  const cases = [
    { name: 'a text', got: () => p.i18n.t('a.b'), want: 'Hello {name}, {n} left' },
    { name: 'a group is not a text', got: () => p.i18n.t('a.group', 'fallback'), want: 'fallback' },
    { name: 'missing without fallback', got: () => p.i18n.t('a.nothing'), want: '' },
    { name: 'prototype members are not texts', got: () => p.i18n.t('a.constructor', 'f') + p.i18n.t('__proto__.toString', 'g'), want: 'fg' },
    { name: 'skill fallback', got: () => p.i18n.format('skills.fallback', { code: 5 }), want: 'Skill 5' },
    { name: 'a missing variable leaves an empty place', got: () => p.i18n.format('a.b', { name: 'Kai' }), want: 'Hello Kai,  left' },
    { name: 'null and inherited variables', got: () => p.i18n.format('a.b', { name: null, n: 0 }), want: 'Hello , 0 left' },
    { name: 'an empty text gives the fallback', got: () => p.i18n.format('a.empty', { x: 1 }, 'was {x}'), want: 'was 1' },
    { name: 'no variables', got: () => p.i18n.format('a.b'), want: 'Hello ,  left' },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(c.got(), c.want));
});

test('a file with __proto__ members changes no prototype', async () => {
  const p = page({ stored: 'en', files: { 'i18n/ui/en.json': '{"__proto__": {"polluted": "yes"}, "header": {"__proto__": {"title": "x"}}}' } });
  await p.i18n.init();
  assert.equal(pageRealm(p, 'JSON.stringify([Object.keys(Object.prototype), ({}).polluted])'), '[[],null]');
  assert.equal(p.i18n.t('header.title', 'kept'), 'kept');
  assert.equal(p.i18n.t('__proto__.polluted'), 'yes');
});

test('a key missing from the language is not looked up in English', async () => {
  const credit = new FakeElement('span', { 'data-i18n': 'solvey.credit', 'data-i18n-title': 'solvey.credit', title: 'Markup title' }, 'Markup credit');
  const p = page({ stored: 'de', elements: [credit], files: { 'i18n/ui/en.json': EN_UI, 'i18n/ui/de.json': ui({ header: { title: 'Solvey DE' } }) } });
  await p.i18n.init();
  assert.equal(credit.textContent, 'Markup credit');
  assert.equal(credit.getAttribute('title'), 'Markup title');
  assert.equal(p.i18n.t('solvey.credit', 'fallback'), 'fallback');
});

test('marked elements: texts, attributes and class names', async () => {
  const tip = new FakeElement('button', { 'data-i18n-tip': 'a.tip', 'data-i18n-aria-label': 'a.label', 'data-i18n-placeholder': 'a.none', placeholder: 'kept' });
  const className = new FakeElement('span', { 'data-class-name': '수호성' });
  const icon = new FakeElement('img', { 'data-class-tooltip': '검성' });
  const custom = new FakeElement('div', { 'data-class-tooltip': '검성', 'data-tip': '' });
  custom.children.push(new FakeElement('img'));
  const unknown = new FakeElement('img', { 'data-class-tooltip': 'Unknown', title: 'old' });
  const p = page({
    stored: 'en',
    elements: [tip, className, icon, custom, unknown],
    files: { 'i18n/ui/en.json': ui({ a: { tip: 'Tip', label: 'Label' }, classes: { GLADIATOR: 'Gladiator', TEMPLAR: 'Templar' } }) },
  });
  await p.i18n.init();
  assert.equal(tip.getAttribute('data-tip'), 'Tip');
  assert.equal(tip.getAttribute('aria-label'), 'Label');
  assert.equal(tip.getAttribute('placeholder'), 'kept');
  assert.equal(className.textContent, 'Templar');
  assert.deepEqual([icon.getAttribute('title'), icon.getAttribute('alt')], ['Gladiator', 'Gladiator']);
  assert.deepEqual([custom.getAttribute('data-tip'), custom.children[0].getAttribute('alt'), custom.getAttribute('title')], ['Gladiator', 'Gladiator', null]);
  assert.deepEqual([unknown.hasAttribute('data-class-tooltip'), unknown.getAttribute('title')], [false, null]);
});

test('class names', async (t) => {
  const p = page({ stored: 'en', files: { 'i18n/ui/en.json': ui({ classes: { GLADIATOR: 'Gladiator' } }) } });
  await p.i18n.init();
  const cases = [
    ['검성', 'Gladiator'],
    ['수호성', '수호성'],
    ['Warrior', 'Warrior'],
    [42, '42'],
    [null, ''],
    [undefined, ''],
    ['', ''],
    ['constructor', 'constructor'],
  ];
  for (const [job, want] of cases) await t.test(String(job), () => assert.equal(p.i18n.getClassName(job), want));
});

test('skill and NPC names', async (t) => {
  const p = page({
    stored: 'en',
    files: {
      'i18n/ui/en.json': EN_UI,
      'i18n/skills/en.json': JSON.stringify({ 100: 'Slash', 101: '  ', 30012341: 'Shared name', 30012351: 'Other' }),
      'i18n/npcs/en.json': JSON.stringify({
        7: 'Plain name',
        8: { name: 'Boss', tier: 'Stage 2', dungeonId: '600101', category: 'boss' },
        9: { name: 'Other boss', tier: 'Stage 3', dungeonId: '600101' },
        10: { name: 'Lone', tier: 'Stage 1', dungeonId: '600201' },
        11: { name: ' ' },
      }),
    },
  });
  await p.i18n.init();
  const cases = [
    ['skill with a name', () => p.i18n.getSkillName(100, 'f'), 'Slash'],
    ['skill name given as text', () => p.i18n.getSkillName('100', 'f'), 'Slash'],
    ['blank skill name', () => p.i18n.getSkillName(101, 'f'), 'f'],
    ['shared entry x 10 + 1', () => p.i18n.getSkillName(3001234, 'f'), 'Shared name'],
    ['shared only inside its range', () => p.i18n.getSkillName(3001235.5, 'f'), 'f'],
    ['unknown skill', () => p.i18n.getSkillName(999, 'f'), 'f'],
    ['prototype member', () => p.i18n.getSkillName('constructor', 'f'), 'f'],
    ['NPC name as text', () => p.i18n.getNpcName(7, 'f'), 'Plain name'],
    ['NPC name of an entry', () => p.i18n.getNpcName(8, 'f'), 'Boss'],
    ['blank NPC name', () => p.i18n.getNpcName(11, 'f'), 'f'],
    ['NPC level in a dungeon of two tiers', () => p.i18n.getNpcLevel(8), 'Stage 2'],
    ['NPC level in a dungeon of one tier', () => p.i18n.getNpcLevel(10), ''],
    ['NPC category', () => p.i18n.getNpcCategory(8) + '|' + p.i18n.getNpcCategory(9), 'boss|'],
  ];
  for (const [name, got, want] of cases) await t.test(name, () => assert.equal(got(), want));
});

test('dungeon stages and difficulties', async (t) => {
  const npcs = {};
  let code = 1;
  const boss = (dungeonId, tier) => {
    npcs[code++] = { name: 'n', tier, dungeonId: String(dungeonId) };
  };
  // One instance whose four levels are numbered 1, 3, 6 and 9.
  boss(700011, 'Stage 1');
  boss(700012, 'Stage 3');
  boss(700013, 'Stage 6');
  boss(700014, 'Stage 9');
  boss(700014, 'Stage 9');
  // One numbered 1, 2, 4.
  boss(700021, 'Level 1');
  boss(700022, 'Level 2');
  boss(700023, 'Level 4');
  // A staged instance beside one without bosses.
  boss(700031, 'Stage 1');
  // Two tiers in one dungeon: no stage.
  boss(700061, 'Stage 1');
  boss(700061, 'Stage 2');
  boss(700041, 'Conquest');
  const dungeons = {
    700011: { name: 'Spire' },
    700012: { name: 'Spire' },
    700013: { name: 'Spire' },
    700014: { name: 'Spire' },
    700021: { name: 'Vault' },
    700022: { name: 'Vault' },
    700023: { name: 'Vault' },
    700031: { name: 'Ring' },
    700033: { name: 'Ring' },
    700041: { name: 'Keep' },
    700061: { name: 'Twin' },
    700042: { name: 'Keep', difficulty: 'exploration' },
    700043: { name: 'Keep' },
    700044: { name: 'Keep' },
  };
  for (let tier = 1; tier <= 9; tier++) dungeons[700050 + tier] = { name: 'Crowded' };
  const p = page({ stored: 'en', files: { 'i18n/ui/en.json': EN_UI, 'i18n/npcs/en.json': JSON.stringify(npcs), 'i18n/dungeons/en.json': JSON.stringify(dungeons) } });
  await p.i18n.init();
  const cases = [
    ['stage 9 of 1, 3, 6, 9 becomes 4', 700014, { key: 'level', label: 'Stage 4' }, 'Spire (Stage 4)'],
    ['stage 3 of 1, 3, 6, 9 becomes 2', 700012, { key: 'level', label: 'Stage 2' }, 'Spire (Stage 2)'],
    ['1, 2, 4 keep their numbers', 700023, { key: 'level', label: 'Level 4' }, 'Vault (Level 4)'],
    ['a staged sibling forbids a guess', 700033, null, 'Ring'],
    ['a family of nine ids forbids a guess', 700053, null, 'Crowded'],
    ['two tiers in one dungeon make no stage', 700061, { key: 'exploration', label: 'Exploration' }, 'Twin (Exploration)'],
    ['last digit 3 is Hard', 700043, { key: 'hard', label: 'Hard' }, 'Keep (Hard)'],
    ['the entry difficulty wins', 700042, { key: 'exploration', label: 'Exploration' }, 'Keep (Exploration)'],
    ['last digit 4 has no difficulty', 700044, null, 'Keep'],
    ['a tier without a digit is no stage', 700041, { key: 'exploration', label: 'Exploration' }, 'Keep (Exploration)'],
    ['no entry', 123, null, ''],
    ['not an id', 'abc', null, ''],
  ];
  for (const [name, id, difficulty, label] of cases) {
    await t.test(name, () => {
      assert.deepEqual(JSON.parse(JSON.stringify(p.i18n.getDungeonDifficulty(id))), difficulty);
      assert.equal(p.i18n.getDungeonLabel(id), label);
    });
  }
});

test('buff names: own file, English stand-in, one load per language', async (t) => {
  const cases = [
    { language: 'de', names: { 1: 'Schild' }, native: true },
    { language: 'zh-Hans', names: { 1: 'Shield' }, native: false },
    { language: 'fr', names: { 1: 'Shield' }, native: false },
    { language: 'en', names: { 1: 'Shield' }, native: true },
  ];
  for (const c of cases) {
    await t.test(c.language, async () => {
      const p = page({
        stored: c.language,
        files: { 'i18n/ui/en.json': EN_UI, 'i18n/abnormals/en.json': '{"1": "Shield"}', 'i18n/abnormals/de.json': '{"1": "Schild"}', 'i18n/abnormals/fr.json': '[]' },
      });
      await p.i18n.init();
      const first = await p.i18n.loadAbnormalNames();
      const loads = p.fetched.length;
      const second = await p.i18n.loadAbnormalNames();
      assert.deepEqual(JSON.parse(JSON.stringify(first)), { names: c.names, native: c.native });
      assert.deepEqual(JSON.parse(JSON.stringify(second)), { names: c.names, native: c.native });
      assert.equal(p.fetched.length, loads);
    });
  }
});

test('onChange listeners hear each application until removed', async () => {
  const p = page({ files: { 'i18n/ui/en.json': EN_UI } });
  const heard = [];
  const remove = p.i18n.onChange((language) => heard.push(language));
  p.i18n.onChange(() => {
    throw new Error('a failing listener does not stop the others');
  });
  p.window.console = { error() {} };
  await p.i18n.setLanguage('en');
  await p.i18n.setLanguage('de');
  remove();
  await p.i18n.setLanguage('en');
  assert.deepEqual(heard, ['en', 'de']);
});

test('malformed dictionaries and arguments: every reader answers without throwing', async (t) => {
  const dictionaries = [
    { name: 'arrays', skills: '[1, 2]', npcs: '[{"name": "x"}]', dungeons: '["a"]' },
    {
      name: 'wrong member types',
      skills: '{"100": 5, "3001234": null, "30012341": {"name": "x"}}',
      npcs: '{"1": null, "2": 7, "3": {"name": 5, "tier": 3, "dungeonId": {"x": 1}, "category": []}, "4": {"tier": "Stage 1", "dungeonId": "abc"}}',
      dungeons: '{"abc": {"name": 1}, "600013": "plain text", "600011": null, "600012": {"difficulty": 7}}',
    },
    {
      name: 'prototype keys',
      skills: '{"__proto__": "x", "constructor": "y"}',
      npcs: '{"__proto__": {"name": "p", "tier": "Stage 9", "dungeonId": "__proto__"}, "5": {"name": "n", "tier": "Stage 9", "dungeonId": "constructor"}}',
      dungeons: '{"__proto__": {"name": "d"}, "constructor": {"name": "c", "difficulty": "__proto__"}}',
    },
  ];
  const ids = [undefined, null, '', '__proto__', 'constructor', 'toString', NaN, -1, 1.5, 1e300, '600013', 600012, {}, [], '3001234', 3001234];
  for (const d of dictionaries) {
    await t.test(d.name, async () => {
      const p = page({ stored: 'en', files: { 'i18n/ui/en.json': EN_UI, 'i18n/skills/en.json': d.skills, 'i18n/npcs/en.json': d.npcs, 'i18n/dungeons/en.json': d.dungeons } });
      await p.i18n.init();
      for (const id of ids) {
        const results = [
          p.i18n.getSkillName(id, 'f'),
          p.i18n.getNpcName(id, 'f'),
          p.i18n.getNpcLevel(id),
          p.i18n.getNpcCategory(id),
          p.i18n.getClassName(id),
          p.i18n.getDungeonName(id),
          p.i18n.getDungeonDifficulty(id),
          p.i18n.getDungeonLabel(id),
          p.i18n.t(id, 'f'),
          p.i18n.format(id, id, 'f'),
        ];
        for (const result of results) assert.ok(result === null || typeof result === 'string' || typeof result === 'object', String(id));
      }
      assert.equal(pageRealm(p, 'JSON.stringify([Object.keys(Object.prototype), ({}).name, ({}).tier])'), '[[],null,null]');
    });
  }
});
