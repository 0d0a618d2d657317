'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { runPageScript, createClassList } = require('../../support/page_context');

// Elements that keep what the panel puts in them; markup set anywhere is recorded.
function fakeDocument() {
  const markup = [];
  const make = (tag) => {
    const element = {
      tagName: tag,
      children: [],
      dataset: {},
      attributes: {},
      style: {},
      classList: createClassList(),
      hidden: false,
      textContent: '',
      appendChild(child) {
        this.children.push(child);
        return child;
      },
      append(...children) {
        this.children.push(...children);
      },
      replaceChildren(...children) {
        this.children = children;
      },
      addEventListener() {},
      setAttribute(name, value) {
        this.attributes[name] = String(value);
      },
      querySelector: () => null,
      querySelectorAll: () => [],
    };
    for (const name of ['innerHTML', 'outerHTML']) {
      Object.defineProperty(element, name, { get: () => '', set: (value) => markup.push(value) });
    }
    element.insertAdjacentHTML = (where, value) => markup.push(value);
    return element;
  };
  const list = make('div');
  const box = make('div');
  box.querySelector = (selector) => (selector === '.pluginKeybindList' ? list : null);
  const document = {
    readyState: 'complete',
    documentElement: { classList: createClassList() },
    addEventListener() {},
    removeEventListener() {},
    querySelector: (selector) => (selector === '.settingsPanel .pluginKeybinds' ? box : null),
    querySelectorAll: () => [],
    createElement: make,
  };
  return { document, box, list, markup };
}

describe('the Keybinds rows of plugin hotkeys', () => {
  it('show markup in a plugin name or a hotkey label as text', () => {
    const dom = fakeDocument();
    const page = runPageScript(['src/js/views/settings/keybinds.js', 'src/js/views/settings/keybindsPanel.js'], { shell: null, window: { document: dom.document } });
    const never = () => new Promise(() => {});
    const [panel] = page.ky.settingsView.panels;
    const app = panel.create({ app: { view: 'settings' }, tools: { bridge: {}, callBridge() {}, askBridge: never } });
    const name = '<img src=x onerror="alert(1)">';
    const label = '<b>Go</b> &amp; <script>x()</script>';
    app.renderPluginKeybinds([{ plugin: 'evil', pluginName: name, id: 'go', label, key: 'Ctrl+Alt+G', default: 'Ctrl+Alt+G' }]);

    assert.equal(dom.list.children.length, 1);
    const [row] = dom.list.children;
    const [labelBox, button, clear] = row.children;
    assert.equal(labelBox.children[0].textContent, name + ': ' + label);
    assert.equal(clear.attributes['aria-label'], 'Clear: ' + name + ': ' + label);
    assert.equal(button.dataset.key, 'Ctrl+Alt+G');
    assert.deepEqual(dom.markup, []);
    assert.equal(dom.box.hidden, false);
  });
});
