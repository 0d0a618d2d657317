'use strict';

// The early set-up script over a stand-in of index.html's meter: each tool window keeps only
// the panels its view uses, the meter keeps everything.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, createClassList } = require('../../support/page_context');

const METER_CHILDREN = ['header', 'bossHp', 'list', 'menus', 'footer', 'resizeHandle', 'productSiteBtn', 'settingsPanel', 'detailsPanel', 'historyPanel'];

function pageOf(names) {
  const children = [];
  const element = (name) => {
    const classList = createClassList();
    classList.add(...name.split(' '));
    const made = { name, classList, remove: () => children.splice(children.indexOf(made), 1) };
    return made;
  };
  for (const name of names) children.push(element(name));
  const loose = [element('updateModal'), element('discordPromo')];
  const meter = { children };
  const document = {
    readyState: 'complete',
    documentElement: { classList: createClassList() },
    addEventListener() {},
    querySelector: (selector) => (selector === '.meter' ? meter : null),
    querySelectorAll: (selector) => loose.filter((each) => '.' + each.name === selector && !each.gone).map((each) => Object.assign(each, { remove: () => (each.gone = true) })),
  };
  return { document, kept: () => children.map((child) => child.name), loose: () => loose.filter((each) => !each.gone).map((each) => each.name) };
}

test('each view keeps the panels it uses and nothing of the meter', async (t) => {
  const cases = [
    ['settings', { view: 'settings' }, ['settingsPanel'], []],
    ['a fight or the live details', { view: 'details' }, ['settingsPanel', 'detailsPanel', 'historyPanel'], []],
    ['history', { view: 'history' }, ['settingsPanel', 'detailsPanel', 'historyPanel'], []],
    ['the view named by the address', { search: '?view=history' }, ['settingsPanel', 'detailsPanel', 'historyPanel'], []],
    ['the meter', { view: 'main' }, METER_CHILDREN, ['updateModal', 'discordPromo']],
    ['no view at all', {}, METER_CHILDREN, ['updateModal', 'discordPromo']],
    ['a view of no window', { view: 'constructor' }, METER_CHILDREN, ['updateModal', 'discordPromo']],
  ];
  for (const [name, how, kept, loose] of cases) {
    await t.test(name, () => {
      const page = pageOf(METER_CHILDREN);
      const window = { document: page.document };
      if (how.view) window.__KY_VIEW__ = how.view;
      runPageScript('src/js/views/settings/settingsBootstrap.js', { shell: null, library: false, search: how.search, window });
      assert.deepEqual(page.kept(), kept);
      assert.deepEqual(page.loose(), loose);
    });
  }
});
