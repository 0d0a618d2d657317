'use strict';
// Settings → Plugins: the section's rules, and its DOM half driven over a small stand-in
// document whose elements refuse markup, so every plugin-named text must go in as text.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createShell, runPageScript, settle, plain, HOLD } = require('../../support/page_context');

const SCRIPTS = ['src/js/pluginIcons.js', 'src/js/views/settings/pluginSettings.js', 'src/js/views/settings/pluginsPanel.js'];

// ---- a stand-in document ----

class Element {
  constructor(tag, className) {
    this.tagName = tag.toUpperCase();
    this.children = [];
    this.ownText = '';
    this.attributes = new Map();
    this.listeners = new Map();
    this.style = {};
    this.dataset = {};
    this.hidden = false;
    this.checked = false;
    this.disabled = false;
    this.value = '';
    this.classes = new Set();
    const classes = this.classes;
    this.classList = {
      add: (...names) => names.forEach((name) => classes.add(name)),
      remove: (...names) => names.forEach((name) => classes.delete(name)),
      contains: (name) => classes.has(name),
      toggle(name, force) {
        const on = force === undefined ? !classes.has(name) : !!force;
        if (on) classes.add(name);
        else classes.delete(name);
        return on;
      },
    };
    if (className) this.className = className;
  }
  set className(value) {
    this.classes.clear();
    String(value).split(/\s+/).filter(Boolean).forEach((name) => this.classes.add(name));
  }
  get className() {
    return Array.from(this.classes).join(' ');
  }
  set innerHTML(value) {
    throw new Error('markup put into the page: ' + value);
  }
  set outerHTML(value) {
    throw new Error('markup put into the page: ' + value);
  }
  insertAdjacentHTML(where, value) {
    throw new Error('markup put into the page: ' + value);
  }
  set textContent(value) {
    this.children = [];
    this.ownText = String(value);
  }
  get textContent() {
    return this.ownText + this.children.map((child) => child.textContent).join('');
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  append(...nodes) {
    for (const node of nodes) this.children.push(typeof node === 'string' ? Object.assign(new Element('#text'), { ownText: node }) : node);
  }
  replaceChildren(...nodes) {
    this.children = [];
    this.ownText = '';
    this.append(...nodes);
  }
  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }
  fire(type, extra) {
    const event = Object.assign({ type, target: this, preventDefault() {} }, extra);
    for (const listener of this.listeners.get(type) || []) listener(event);
  }
  all() {
    return this.children.flatMap((child) => [child].concat(child.all()));
  }
  querySelectorAll(selector) {
    const name = /^\.([\w-]+)$/.exec(selector);
    if (name) return this.all().filter((element) => element.classes.has(name[1]));
    if (/^[a-z]+$/.test(selector)) return this.all().filter((element) => element.tagName === selector.toUpperCase());
    throw new Error('the stand-in reads only ".class" and tag selectors: ' + selector);
  }
  querySelector(selector) {
    return this.querySelectorAll(selector)[0] || null;
  }
}

function el(tag, className, children = [], fields = {}) {
  const element = Object.assign(new Element(tag, className), fields);
  element.append(...children);
  return element;
}

// The section's markup as index.html holds it, in the parts the script reads.
function sectionMarkup() {
  return el('section', 'settingsSection', [
    el('input', 'pluginDevModeToggle'),
    el('div', 'pluginAddFolderRow', [el('button', 'pluginAddFolderBtn')]),
    el('input', 'pluginAutoUpdateToggle'),
    el('button', 'pluginCheckUpdatesBtn'),
    el('p', 'pluginStatus'),
    el('div', 'pluginTabs', [
      el('button', 'pluginTab', [el('span', 'pluginTabCount')], { attributes: new Map([['data-tab', 'installed']]) }),
      el('button', 'pluginTab', [el('span', 'pluginTabCount')], { attributes: new Map([['data-tab', 'browse']]) }),
    ]),
    el('input', 'pluginSearch'),
    el('div', 'pluginInstalledPane', [el('div', 'pluginList'), el('p', 'pluginEmpty')], { attributes: new Map([['data-pane', 'installed']]) }),
    el('div', 'pluginBrowsePane', [el('p', 'pluginBrowseEmpty')], { attributes: new Map([['data-pane', 'browse']]) }),
  ]);
}

// ---- fixtures ----

function row(id, fields = {}) {
  return Object.assign({ id, name: 'Plugin ' + id, version: '1.0', description: 'About ' + id, path: '/p/' + id, permissions: [], reviewed: true, error: null }, fields);
}

function listView(plugins, fields = {}) {
  return Object.assign({ devMode: false, online: false, plugins, disabled: [], hideClosed: [], hideUnfocused: [], showInMenus: ['shade-count'], ownWindow: [] }, fields);
}

/** The section, started over a shell whose commands answer from `replies`. */
async function openSection(replies, settings = {}) {
  const shell = createShell({ label: 'settings', replies });
  const root = sectionMarkup();
  const document = {
    createElement: (tag) => new Element(tag),
    querySelector: (selector) => (selector.indexOf('data-section="plugins"') >= 0 ? root : null),
  };
  const page = runPageScript(SCRIPTS, { shell: shell.shell, window: { document } });
  const stored = new Map(Object.entries(settings));
  // The page application as the Plugins section sees it: its view and the settings access.
  const host = {
    view: 'settings',
    settings: {
      safeGetSetting: (key) => (stored.has(key) ? stored.get(key) : null),
      safeSetSetting: (key, value) => void stored.set(key, String(value)),
    },
  };
  const shellCommand = (name, args) => shell.shell.invoke(name, args === undefined ? {} : args);
  const tools = { shellCommand, settingsSectionElement: (key) => (key === 'plugins' ? root : null) };
  const panel = page.ky.settingsView.panels.find((each) => each.name === 'plugins');
  const app = panel.create({ app: host, tools });
  app.setUpPluginsSection();
  await settle();
  const part = (selector) => root.querySelector(selector);
  const rowOf = (id) => root.querySelectorAll('.pluginRow').find((element) => element.dataset.plugin === id);
  const rows = () =>
    root.querySelectorAll('.pluginRow').map((element) => {
      const bits = [element.querySelector('.pluginName').textContent];
      const version = element.querySelector('.pluginVersion');
      if (version) bits.push(version.textContent);
      if (element.querySelector('.pluginDevTag')) bits.push('[Dev]');
      if (element.querySelector('.pluginUpdated')) bits.push('[' + element.querySelector('.pluginUpdated').title + ']');
      if (element.querySelector('.pluginOpenBtn')) bits.push('open');
      const toggle = element.querySelector('.pluginEnabledToggle');
      if (toggle) bits.push(toggle.checked ? 'on' : 'off');
      if (element.style.opacity === '0.5') bits.push('dim');
      bits.push('"' + element.querySelector('.pluginRowLine').textContent + '"');
      return bits.join(' ');
    });
  return { shell, app, root, part, rowOf, rows, stored, page };
}

// ---- the rules ----

const rulesPage = runPageScript(['src/js/views/settings/pluginSettings.js'], { shell: null });
const rules = rulesPage.ky.pluginSettings;

test('version order: numeric parts, missing parts as 0, anything else as 0', async (t) => {
  const cases = [
    ['1.2.10', '1.2.9', 1],
    ['1.1', '1.0', 1],
    ['1.0', '1', 0],
    ['1.0.0', '1.0.1', -1],
    ['2.x', '2.0', 0],
    ['', '0', 0],
  ];
  for (const [a, b, order] of cases) await t.test(a + ' against ' + b, () => assert.equal(rules.compareVersions(a, b), order));
});

test('versions seen: a reviewed plugin whose version rose is marked, once; the setting is written only on a change', async (t) => {
  const plugins = [row('clock', { version: '1.1' }), row('notes', { version: '2.0' }), row('dev', { reviewed: false, version: '9' }), row('', { error: 'broken', reviewed: false })];
  const cases = [
    // name, stored, kept marks, {seen, updatedSince, write}
    ['a first look notes the versions only', null, {}, { seen: { clock: '1.1', notes: '2.0' }, updatedSince: {}, write: true }],
    ['not JSON counts as a first look', '[1,2', {}, { seen: { clock: '1.1', notes: '2.0' }, updatedSince: {}, write: true }],
    ['a risen version is marked', '{"clock":"1.0","notes":"2.0"}', {}, { seen: { clock: '1.1', notes: '2.0' }, updatedSince: { clock: '1.0' }, write: true }],
    ['a lower version is noted, not marked', '{"clock":"1.2","notes":"2.0"}', {}, { seen: { clock: '1.1', notes: '2.0' }, updatedSince: {}, write: true }],
    ['nothing new: nothing written', '{"clock":"1.1","notes":"2.0"}', { clock: '1.0' }, { seen: { clock: '1.1', notes: '2.0' }, updatedSince: { clock: '1.0' }, write: false }],
    ['an earlier mark stays as it was', '{"clock":"1.0","notes":"2.0"}', { clock: '0.9' }, { seen: { clock: '1.1', notes: '2.0' }, updatedSince: { clock: '0.9' }, write: true }],
  ];
  for (const [name, stored, kept, want] of cases) {
    await t.test(name, () => assert.deepEqual(plain(rules.noteVersions(stored, rules.readView({ plugins }).plugins, kept)), want));
  }
});

test('permissions read as what the plugin can do; unknown ones as they stand', () => {
  assert.deepEqual(plain(rules.permissionTexts(['storage', 'decoder:hits', 'events:party', 'feed:boss-timers'])), [
    'Save its own data on this computer',
    'Read selected game fields (may include other players): hits',
    'events:party',
    'Read the field boss timers players share through https://solvey.app/',
  ]);
  assert.deepEqual(plain(rules.permissionTexts([])), ['Nothing beyond showing its window']);
  assert.deepEqual(plain(rules.permissionTexts(['__proto__'])), ['__proto__']);
});

test('the line "Check for updates" leaves', async (t) => {
  const cases = [
    // name, result, {text, error, updatedFrom}
    ['a version changed and a plugin is new', { updated: [{ id: 'clock', name: 'Clock', from: '1.0', to: '1.1' }, { id: 'new', name: 'New', from: null, to: '0.1' }], available: [], catalogError: null },
      { text: 'Updated: Clock 1.0 → 1.1, New 0.1', error: false, updatedFrom: { clock: '1.0', new: '' } }],
    ['nothing changed', { updated: [], available: [], catalogError: null }, { text: 'Every plugin is up to date.', error: false, updatedFrom: {} }],
    ['offered and a catalogue error', { updated: [], available: [{ name: 'Map', version: '2' }], catalogError: 'down' },
      { text: "Updates available: Map 2 Couldn't load the plugin list: down", error: false, updatedFrom: {} }],
    ['only a catalogue error', { updated: [], available: [], catalogError: 'down' }, { text: "Couldn't load the plugin list: down", error: true, updatedFrom: {} }],
    ['an odd answer', 'yes', { text: 'Every plugin is up to date.', error: false, updatedFrom: {} }],
  ];
  for (const [name, result, want] of cases) await t.test(name, () => assert.deepEqual(plain(rules.checkStatus(result)), want));
});

// ---- the section ----

test('the list: versions, the Dev tag, a plugin turned off, an error row, and the empty text', async () => {
  const view = listView(
    [
      row('clock'),
      row('notes', { description: '' , reviewed: false, path: '/dev/notes' }),
      row('quiet'),
      { id: '', name: '/dev/broken', version: '', description: '', path: '/dev/broken', permissions: [], reviewed: false, error: 'no manifest.json: No such file or directory' },
    ],
    { devMode: true, disabled: ['quiet'] },
  );
  const section = await openSection({ plugin_list: view });
  assert.deepEqual(section.shell.names(), ['plugin_list']);
  assert.deepEqual(section.rows(), [
    'Plugin clock 1.0 open on "About clock"',
    'Plugin notes 1.0 [Dev] open on "/dev/notes"',
    'Plugin quiet 1.0 off dim "About quiet"',
    '/dev/broken [Dev] "no manifest.json: No such file or directory"',
  ]);
  assert.equal(section.part('.pluginDevModeToggle').checked, true);
  assert.equal(section.part('.pluginAddFolderRow').hidden, false, 'developer mode shows "Load plugin folder…"');
  assert.equal(section.part('.pluginEmpty').hidden, true);
  assert.equal(section.part('.pluginInstalledPane').hidden, false);
  assert.equal(section.part('.pluginTabs').querySelectorAll('.pluginTabCount')[0].textContent, '4');
  assert.equal(section.part('.pluginSearch').hidden, true, 'fewer than six plugins: no search field');

  // The error row opens to its error and Remove, with no options.
  const broken = section.rowOf('');
  broken.querySelector('.pluginRowHead').fire('click');
  const details = section.rowOf('').querySelector('.pluginDetails');
  assert.equal(details.querySelector('.pluginDetailsError').textContent, 'no manifest.json: No such file or directory');
  assert.equal(details.querySelectorAll('.pluginOption').length, 0);
  section.shell.shell.replies.plugin_remove_folder = listView([row('clock')]);
  details.querySelector('.pluginRemoveBtn').fire('click');
  await settle();
  assert.deepEqual(plain(section.shell.calls.at(-1)), { name: 'plugin_remove_folder', args: { path: '/dev/broken' } });
  assert.deepEqual(section.rows(), ['Plugin clock 1.0 open on "About clock"']);

  const empty = await openSection({ plugin_list: listView([]) });
  assert.equal(empty.part('.pluginEmpty').hidden, false);
  assert.equal(empty.part('.pluginEmpty').textContent, 'No plugins installed yet.');
  assert.equal(empty.part('.pluginBrowsePane').hidden, false, 'with nothing installed the Available tab opens');
  assert.equal(empty.part('.pluginInstalledPane').hidden, true);
});

test('the switches send their commands and draw the answer; a failure goes to the status line', async (t) => {
  const cases = [
    // name, how to reach the control, command, arguments
    ['Enabled off', (s) => s.rowOf('clock').querySelector('.pluginEnabledToggle'), false, 'plugin_set_enabled', { id: 'clock', enabled: false }],
    ['hide while closed', (s) => option(s, 'closed'), true, 'plugin_set_hide', { id: 'clock', when: 'closed', hide: true }],
    ['hide when unfocused', (s) => option(s, 'unfocused'), true, 'plugin_set_hide', { id: 'clock', when: 'unfocused', hide: true }],
    ['show in menus', (s) => option(s, 'menus'), false, 'plugin_set_hide', { id: 'clock', when: 'menus', hide: false }],
    ['developer mode', (s) => s.part('.pluginDevModeToggle'), true, 'plugin_set_dev_mode', { enabled: true }],
  ];
  function option(s, when) {
    if (!s.rowOf('clock').querySelector('.pluginDetails')) s.rowOf('clock').querySelector('.pluginRowHead').fire('click');
    return s.rowOf('clock').querySelectorAll('.pluginOption').find((label) => label.dataset.when === when).querySelector('input');
  }
  for (const [name, control, checked, command, args] of cases) {
    await t.test(name, async () => {
      const answer = listView([row('clock'), row('notes')]);
      const section = await openSection({ plugin_list: listView([row('clock')]), [command]: answer });
      const input = control(section);
      input.checked = checked;
      input.fire('change');
      await settle();
      assert.deepEqual(plain(section.shell.calls.at(-1)), { name: command, args });
      assert.equal(section.rows().length, 2, 'the answer is drawn');

      section.shell.shell.replies[command] = { error: 'plugins are not available' };
      const again = control(section);
      again.fire('change');
      await settle();
      assert.equal(section.part('.pluginStatus').textContent, 'plugins are not available');
      assert.ok(section.part('.pluginStatus').classList.contains('isError'));
      assert.equal(section.rows().length, 2, 'the list stays');
    });
  }
});

test('the options of a plugin: menus on unless listed, the dock unless in its own window; docking lists again', async () => {
  const section = await openSection({ plugin_list: listView([row('shade-count'), row('clock')], { ownWindow: ['clock'], hideClosed: ['clock'] }), plugin_set_docked: null });
  const states = (id) => {
    section.rowOf(id).querySelector('.pluginRowHead').fire('click');
    return section.rowOf(id).querySelectorAll('.pluginOption').map((label) => label.dataset.when + '=' + label.querySelector('input').checked);
  };
  assert.deepEqual(states('shade-count'), ['closed=false', 'unfocused=false', 'menus=false', 'docked=true']);
  assert.deepEqual(states('clock'), ['closed=true', 'unfocused=false', 'menus=true', 'docked=false']);
  assert.equal(section.rowOf('shade-count').querySelector('.pluginDetails'), null, 'opening one closes the other');
  const docked = section.rowOf('clock').querySelectorAll('.pluginOption').find((label) => label.dataset.when === 'docked').querySelector('input');
  docked.checked = true;
  docked.fire('change');
  await settle();
  assert.deepEqual(plain(section.shell.calls.slice(-2)), [{ name: 'plugin_set_docked', args: { id: 'clock', docked: true } }, { name: 'plugin_list', args: {} }]);
});

test('"Load plugin folder…" draws the new list, and its refusal is shown as it stands', async () => {
  const section = await openSection({ plugin_list: listView([], { devMode: true }), plugin_add_folder: listView([row('dev', { reviewed: false, path: '/work/dev' })], { devMode: true }) });
  section.part('.pluginAddFolderBtn').fire('click');
  await settle();
  assert.deepEqual(section.rows(), ['Plugin dev 1.0 [Dev] open on "About dev"']);
  section.shell.shell.replies.plugin_add_folder = { error: "id \"Bad\": lowercase letters, digits and '-' only" };
  section.part('.pluginAddFolderBtn').fire('click');
  await settle();
  assert.equal(section.part('.pluginStatus').textContent, "id \"Bad\": lowercase letters, digits and '-' only");
});

test('"Check for updates" reports 1.0 to 1.1, marks the row, and is usable again', async () => {
  const section = await openSection({ plugin_list: listView([row('clock'), row('notes')]), plugin_check_updates: HOLD });
  const button = section.part('.pluginCheckUpdatesBtn');
  button.fire('click');
  assert.equal(button.disabled, true);
  assert.equal(section.part('.pluginStatus').textContent, 'Checking…');
  assert.equal(section.part('.pluginStatus').classList.contains('isError'), false);
  section.shell.release('plugin_check_updates', {
    view: listView([row('clock', { version: '1.1' }), row('notes')]),
    updated: [{ id: 'clock', name: 'Plugin clock', from: '1.0', to: '1.1' }],
    available: [],
    catalogError: null,
  });
  await settle();
  assert.equal(section.part('.pluginStatus').textContent, 'Updated: Plugin clock 1.0 → 1.1');
  assert.equal(button.disabled, false);
  assert.deepEqual(section.rows(), ['Plugin clock 1.1 [Updated from 1.0] open on "About clock"', 'Plugin notes 1.0 open on "About notes"']);
  assert.equal(section.rowOf('clock').style.borderLeft, '2px solid #4ade80');

  section.shell.shell.replies.plugin_check_updates = { error: 'plugins are not available' };
  button.fire('click');
  await settle();
  assert.equal(section.part('.pluginStatus').textContent, 'plugins are not available');
  assert.equal(button.disabled, false);
});

test('names, descriptions, versions, permissions and errors holding markup are shown as text', async () => {
  const markup = '<img src=x onerror="window.pwned=1">';
  const section = await openSection({
    plugin_list: listView([
      row('evil', { name: '<b>Evil</b>', description: markup, version: '<i>1</i>', permissions: ['<script>x</script>'] }),
      { id: '', name: '/dev/<svg>', version: '', description: '', path: '/dev/<svg>', permissions: [], reviewed: false, error: '<script>alert(1)</script>' },
    ]),
  });
  assert.deepEqual(section.rows(), ['<b>Evil</b> <i>1</i> open on "' + markup + '"', '/dev/<svg> [Dev] "<script>alert(1)</script>"']);
  section.rowOf('evil').querySelector('.pluginRowHead').fire('click');
  const details = section.rowOf('evil').querySelector('.pluginDetails');
  assert.equal(details.querySelector('.pluginPermissions').textContent, '<script>x</script>');
  assert.equal(section.rowOf('evil').querySelector('.pluginEnabledToggle').getAttribute('aria-label'), 'Enabled: <b>Evil</b>');
  assert.equal(section.page.pwned, undefined);
});
