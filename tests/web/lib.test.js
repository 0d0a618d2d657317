'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createStorage, libraryScripts, runPageScript, readWebFile, plain, viewScripts, WEB_ROOT } = require('./support/page_context');

// The library alone, as the page has it before any other script ran.
function library(options = {}) {
  return runPageScript([], Object.assign({ shell: null }, options)).ky.lib;
}

const lib = library();

test('the page loads every library file, in an order where each finds what it needs', () => {
  const files = fs.readdirSync(path.join(WEB_ROOT, 'src/js/lib')).filter((name) => name.endsWith('.js'));
  const listed = libraryScripts();
  assert.deepEqual(listed.map((file) => path.basename(file)).sort(), files.sort());
  assert.equal(listed[0], 'src/js/lib/values.js');
  // In every view the library comes before every other script the view runs.
  for (const scripts of Object.values(viewScripts())) assert.deepEqual(scripts.slice(0, listed.length), listed);
});

test('the library publishes one name, window.ky, and no file replaces another one\'s functions', () => {
  const before = new Set(Object.keys(runPageScript([], { shell: null, library: false })));
  const after = runPageScript([], { shell: null });
  assert.deepEqual(Object.keys(after).filter((name) => !before.has(name)), ['ky']);
  // Each file adds its own functions; a name set twice would silently replace the first.
  const published = new Proxy({}, {
    set(target, name, value) {
      if (Object.prototype.hasOwnProperty.call(target, name)) throw new Error(String(name) + ' is published twice');
      target[name] = value;
      return true;
    },
  });
  const window = runPageScript(libraryScripts(), { shell: null, library: false, window: { ky: { lib: published } } });
  assert.deepEqual(Object.keys(window.ky.lib).sort(), Object.keys(lib).sort());
});

test('readers of outside values', async (t) => {
  const cases = [
    // name, call, expected
    ['finite number', () => lib.finite(1.5), true],
    ['NaN is no number', () => lib.finite(Number.NaN), false],
    ['infinity is no number', () => lib.finite(Infinity), false],
    ['numeric text is no number', () => lib.finite('3'), false],
    ['positive', () => lib.positive(0.1), true],
    ['zero is not positive', () => lib.positive(0), false],
    ['numberOr keeps a number', () => lib.numberOr(-2, 7), -2],
    ['numberOr falls back on NaN', () => lib.numberOr(Number.NaN, 7), 7],
    ['textOr keeps the empty text', () => lib.textOr('', 'x'), ''],
    ['textOr falls back on a number', () => lib.textOr(3, 'x'), 'x'],
    ['an object is plain', () => lib.isPlainObject({}), true],
    ['an array is not', () => lib.isPlainObject([]), false],
    ['null is not', () => lib.isPlainObject(null), false],
    ['own member', () => lib.own({ a: 1 }, 'a'), 1],
    ['an inherited member is not own', () => lib.own({}, 'toString'), undefined],
    ['no own member of null', () => lib.hasOwn(null, 'a'), false],
    ['a safe key', () => lib.isSafeKey('name'), true],
    ['a non-text key', () => lib.isSafeKey(3), false],
  ];
  for (const [name, call, expected] of cases) await t.test(name, () => assert.equal(call(), expected));
  for (const key of ['__proto__', 'constructor', 'prototype'])
    await t.test('unsafe key ' + key, () => {
      assert.equal(lib.UNSAFE_KEYS.has(key), true);
      assert.equal(lib.isSafeKey(key), false);
    });
});

test('a safe copy leaves out the keys that reach the prototype chain', () => {
  const outside = JSON.parse('{"a":1,"__proto__":{"polluted":true},"constructor":{"x":1},"prototype":2,"b":"t"}');
  const copy = lib.safeCopy(outside);
  assert.deepEqual(plain(copy), { a: 1, b: 't' });
  assert.equal(copy.polluted, undefined);
  assert.equal(Object.getPrototypeOf(copy), Object.getPrototypeOf(lib.safeCopy({})));
  for (const value of [null, [1], 'x', 3]) assert.deepEqual(plain(lib.safeCopy(value)), {});
});

test('a text by its dotted key', async (t) => {
  const dictionary = { meter: { deaths: 'Died {count} times', group: { deep: 'Deep' } }, top: 'Top', bad: 3 };
  const cases = [
    ['nested', 'meter.deaths', 'Died {count} times'],
    ['deeper', 'meter.group.deep', 'Deep'],
    ['top level', 'top', 'Top'],
    ['a group is no text', 'meter.group', undefined],
    ['a number is no text', 'bad', undefined],
    ['missing', 'meter.lives', undefined],
    ['through a text', 'top.x', undefined],
    ['inherited members do not count', 'meter.toString', undefined],
    ['prototype key', '__proto__', undefined],
    ['empty key', '', undefined],
    ['no text key', 7, undefined],
  ];
  for (const [name, key, expected] of cases) await t.test(name, () => assert.equal(lib.lookupText(dictionary, key), expected));
});

test('placeholders filled in', async (t) => {
  const cases = [
    // name, template, vars, missing, expected
    ['one word', 'Died {count} times', { count: 3 }, undefined, 'Died 3 times'],
    ['every place', '{n}/{n}', { n: 2 }, undefined, '2/2'],
    ['a missing word stays', 'Hi {name} {x}', { name: 'A' }, undefined, 'Hi A {x}'],
    ['a missing word blanked', 'Hi {name} {x}', { name: 'A' }, '', 'Hi A '],
    ['null blanked when blanking', '[{a}]', { a: null }, '', '[]'],
    ['null as text otherwise', '[{a}]', { a: null }, undefined, '[null]'],
    ['a filled value is not filled again', '{a}{b}', { a: '{b}', b: 'x' }, undefined, '{b}x'],
    ['only word placeholders', '{a b} {a-b}', { 'a b': 1, 'a-b': 2 }, undefined, '{a b} {a-b}'],
    ['inherited members are no values', '{toString}', {}, undefined, '{toString}'],
    ['no vars', 'Plain {x}', undefined, undefined, 'Plain {x}'],
    ['a non-text template', 42, {}, undefined, '42'],
  ];
  for (const [name, template, vars, missing, expected] of cases)
    await t.test(name, () => assert.equal(lib.fill(template, vars, missing), expected));
});

test('a text through the localisation, English standing in', async (t) => {
  const answering = (answer) => ({ format: (key, vars, english) => answer(key, vars, english) });
  const cases = [
    // name, localisation, expected
    ['the localisation\'s text', answering((key, vars) => key + ':' + vars.n), 'k.x:4'],
    ['an empty answer falls back', answering(() => ''), 'N=4'],
    ['a non-text answer falls back', answering(() => 5), 'N=4'],
    ['a localisation that throws', answering(() => { throw new Error('broken'); }), 'N=4'],
    ['no localisation', null, 'N=4'],
    ['no format function', { format: 'x' }, 'N=4'],
  ];
  for (const [name, texts, expected] of cases) {
    await t.test(name, () => assert.equal(lib.textFrom(texts, 'k.x', 'N={n}', { n: 4 }), expected));
    await t.test(name + ', through window.i18n', () => {
      const window = runPageScript([], { shell: null });
      window.i18n = texts;
      assert.equal(window.ky.lib.text('k.x', 'N={n}', { n: 4 }), expected);
    });
  }
  await t.test('the localisation is handed the English text and an object of values', () => {
    const seen = [];
    lib.textFrom({ format: (...args) => seen.push(args) && '' }, 'k', 'E');
    assert.deepEqual(plain(seen), [['k', {}, 'E']]);
  });
});

test('a page family\'s texts from its table of English texts', async (t) => {
  const english = { 'f.hits': '{n} hits on {who}', 'f.plain': 'Plain' };
  const cases = [
    // name, localisation, key, values, expected
    ['the localisation\'s text, handed the table\'s English', { format: (key, vars, fallback) => '[' + fallback + ']' }, 'f.plain', undefined, '[Plain]'],
    ['no localisation: the English filled in', null, 'f.hits', { n: 3, who: 'Ana' }, '3 hits on Ana'],
    ['a placeholder without a value is left empty', null, 'f.hits', { n: 3 }, '3 hits on '],
    ['an empty answer falls back to the English', { format: () => '' }, 'f.plain', undefined, 'Plain'],
    ['a key the table lacks is empty', null, 'f.none', undefined, ''],
  ];
  for (const [name, texts, key, vars, expected] of cases) {
    await t.test(name, () => {
      const window = runPageScript([], { shell: null });
      window.i18n = texts;
      assert.equal(window.ky.lib.textTable(english)(key, vars), expected);
    });
  }
});

test('a text cut to a number of characters, and the text of a failure', async (t) => {
  const cuts = [
    // name, value, limit, expected
    ['short enough', 'abc', 5, 'abc'],
    ['cut', 'abcdef', 4, 'abcd'],
    ['a character outside the basic plane is never split', 'a😀😀b', 2, 'a😀'],
    ['a value that is no text', 123456, 3, '123'],
    ['nothing left', 'abc', 0, ''],
  ];
  for (const [name, value, limit, expected] of cuts) await t.test(name, () => assert.equal(lib.cutText(value, limit), expected));
  const failures = [
    // name, failure, expected
    ['an error of this realm', new Error('boom'), 'boom'],
    ['an error-like object of another realm', { message: 'page boom' }, 'page boom'],
    ['a plain text, as the core rejects', 'plugin not loaded', 'plugin not loaded'],
    ['an object without a message', { code: 5 }, '[object Object]'],
    ['a message that is no text', { message: 7 }, '[object Object]'],
    ['nothing', undefined, 'undefined'],
  ];
  for (const [name, failure, expected] of failures) await t.test(name, () => assert.equal(lib.errorText(failure), expected));
});

test('the page\'s own stored values', async (t) => {
  const cases = [
    // name, storage, expected read of "k", write of "k"=5 taken, stored afterwards
    ['a working store', () => createStorage({ k: 'v' }), 'v', true, '5'],
    ['nothing stored', () => createStorage({}), null, true, '5'],
    ['a store that throws', () => createStorage({ k: 'v' }, { throws: true }), null, false, undefined],
    ['no store', () => null, null, false, undefined],
  ];
  for (const [name, makeStorage, read, taken, after] of cases)
    await t.test(name, () => {
      const storage = makeStorage();
      const window = runPageScript([], { shell: null, window: { localStorage: storage } });
      assert.equal(window.ky.lib.readLocal('k'), read);
      assert.equal(window.ky.lib.writeLocal('k', 5), taken);
      if (storage && after !== undefined) assert.equal(storage.items.get('k'), after);
    });
});

test('a stored setting comes from the bridge\'s settings cache, else local storage', async (t) => {
  const storage = () => createStorage({ theme: 'local' });
  const cases = [
    ['the bridge answers', { getSetting: (key) => 'bridge:' + key }, 'bridge:theme'],
    ['the bridge has no text', { getSetting: () => undefined }, null],
    ['the bridge throws', { getSetting: () => { throw new Error('x'); } }, null],
    ['no bridge', undefined, 'local'],
    ['a bridge without settings', {}, 'local'],
  ];
  for (const [name, hostBridge, expected] of cases)
    await t.test(name, () => {
      const window = runPageScript([], { shell: null, window: { localStorage: storage(), hostBridge } });
      assert.equal(window.ky.lib.storedSetting('theme'), expected);
    });
});

test('a stored JSON object read back without unsafe keys', async (t) => {
  const cases = [
    ['an object', '{"a":1,"b":"x"}', [['a', 1], ['b', 'x']]],
    ['unsafe keys left out', '{"__proto__":{"p":1},"constructor":2,"prototype":3,"a":1}', [['a', 1]]],
    ['an array reads as empty', '[1,2]', []],
    ['null reads as empty', 'null', []],
    ['broken JSON reads as empty', '{"a":', []],
    ['the empty text', '', []],
    ['no text', null, []],
  ];
  for (const [name, stored, entries] of cases)
    await t.test(name, () => assert.deepEqual(plain(Array.from(lib.readStoredObject(stored))), entries));
  await t.test('written and read back', () => {
    const map = new Map([['a', 1], ['b', { c: [2] }]]);
    assert.deepEqual(plain(Array.from(lib.readStoredObject(lib.writeStoredObject(map)))), plain(Array.from(map)));
  });
});

// Elements as the engine makes them, enough for the makers: class, text, attributes, children.
function fakeDocument(name) {
  const doc = {
    name,
    createElement(tag) {
      const attributes = new Map();
      const made = {
        tag,
        ownerDocument: doc,
        className: '',
        textContent: '',
        children: [],
        attributes,
        setAttribute: (key, value) => attributes.set(key, String(value)),
        getAttribute: (key) => (attributes.has(key) ? attributes.get(key) : null),
        appendChild(child) {
          made.children.push(child);
          child.remove = () => made.children.splice(made.children.indexOf(child), 1);
        },
        querySelectorAll: () => made.children.filter((child) => child.tag === 'svg' || (child.tag === 'i' && child.getAttribute('data-lucide') !== null)),
      };
      return made;
    },
  };
  return doc;
}

// The icon set as the page has it: createElement(node) draws an icon's entry.
function fakeIcons(doc) {
  return { icons: { ChevronDown: 'svg-chevron', X: 'svg-x' }, createElement: (node) => Object.assign(doc.createElement('svg'), { node }) };
}

test('an element with its class and text', async (t) => {
  const doc = fakeDocument('page');
  const other = fakeDocument('other');
  const window = runPageScript([], { shell: null, window: { document: doc } });
  const { element } = window.ky.lib;
  const cases = [
    // name, args, tag, class, text, document
    ['tag only', ['div'], 'div', '', '', 'page'],
    ['class and text', ['span', 'name', 'Kromede'], 'span', 'name', 'Kromede', 'page'],
    ['a number as text', ['b', '', 12], 'b', '', '12', 'page'],
    ['null text left out', ['b', 'x', null], 'b', 'x', '', 'page'],
    ['markup stays text', ['p', '', '<b>x</b>'], 'p', '', '<b>x</b>', 'page'],
    ['in another window\'s document', ['td', 'c', 't', other], 'td', 'c', 't', 'other'],
  ];
  for (const [name, args, tag, className, textValue, docName] of cases)
    await t.test(name, () => {
      const made = element(...args);
      assert.deepEqual([made.tag, made.className, made.textContent, made.ownerDocument.name], [tag, className, textValue, docName]);
    });
});

test('an icon of the icon set, or a placeholder the set draws later', async (t) => {
  const doc = fakeDocument('page');
  const cases = [
    // name, icon set present, icon, tag, drawn entry, data-lucide
    ['drawn from the set', true, 'chevron-down', 'svg', 'svg-chevron', null],
    ['a one-word name', true, 'x', 'svg', 'svg-x', null],
    ['an icon the set lacks', true, 'no-such-icon', 'i', undefined, 'no-such-icon'],
    ['no icon set yet', false, 'x', 'i', undefined, 'x'],
  ];
  for (const [name, withSet, iconName, tag, node, placeholder] of cases)
    await t.test(name, () => {
      const window = runPageScript([], { shell: null, window: { document: doc, lucide: withSet ? fakeIcons(doc) : undefined } });
      const made = window.ky.lib.icon(iconName);
      assert.equal(made.tag, tag);
      assert.equal(made.node, node);
      assert.equal(made.getAttribute('data-lucide'), placeholder);
      assert.equal(made.getAttribute('aria-hidden'), 'true');
      if (tag === 'svg') assert.equal(made.getAttribute('class'), 'lucide lucide-' + iconName);
    });
  await t.test('icon names as the set keys them', () => {
    assert.deepEqual(['x', 'chevron-down', 'bar-chart-3', 'a-b-c'].map(lib.iconKey), ['X', 'ChevronDown', 'BarChart3', 'ABC']);
  });
});

test('a button\'s icon swapped, or kept when the set cannot draw the new one', async (t) => {
  const cases = [
    ['swapped', true, 'chevron-down', true, ['svg-chevron']],
    ['an icon the set lacks', true, 'nope', false, ['svg-x']],
    ['no icon set', false, 'chevron-down', false, ['svg-x']],
  ];
  for (const [name, withSet, iconName, swapped, drawn] of cases)
    await t.test(name, () => {
      // The button's other children (its label) stay.
      const doc = fakeDocument('page');
      const button = doc.createElement('button');
      button.appendChild(Object.assign(doc.createElement('svg'), { node: 'svg-x' }));
      button.appendChild(doc.createElement('span'));
      const window = runPageScript([], { shell: null, window: { document: doc, lucide: withSet ? fakeIcons(doc) : undefined } });
      assert.equal(window.ky.lib.swapIcon(button, iconName), swapped);
      assert.deepEqual(button.children.filter((child) => child.tag === 'svg').map((child) => child.node), drawn);
      assert.equal(button.children.filter((child) => child.tag === 'span').length, 1);
    });
  await t.test('no button', () => assert.equal(lib.swapIcon(null, 'x'), false));
});
