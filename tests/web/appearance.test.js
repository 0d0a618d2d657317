'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript } = require('./support/page_context');

const { appearance: looks } = runPageScript('src/js/appearance.js', { shell: null }).ky;

test('choices outside their lists read as the defaults', async (t) => {
  const cases = [
    ['theme: known', looks.normalizeTheme, 'aion2-spectrum', 'aion2-spectrum'],
    ['theme: purple', looks.normalizeTheme, 'purple', 'aion2'],
    ['theme: other case', looks.normalizeTheme, 'Elyos', 'aion2'],
    ['theme: missing', looks.normalizeTheme, null, 'aion2'],
    ['theme: prototype member', looks.normalizeTheme, 'constructor', 'aion2'],
    ['settings colours: known', looks.normalizeSettingsTheme, 'onyx', 'onyx'],
    ['settings colours: a meter theme id', looks.normalizeSettingsTheme, 'elyos', 'meter'],
    ['settings colours: missing', looks.normalizeSettingsTheme, undefined, 'meter'],
    ['font: known', looks.normalizeFont, 'jetbrains', 'jetbrains'],
    ['font: a family name', looks.normalizeFont, 'Inter', 'meter'],
    ['font: empty', looks.normalizeFont, '', 'meter'],
    ['texture: known', looks.normalizeTexture, 'galaxy', 'galaxy'],
    ['texture: none', looks.normalizeTexture, 'none', 'none'],
    ['texture: unknown', looks.normalizeTexture, 'lava', 'none'],
    ['texture: not text', looks.normalizeTexture, 7, 'none'],
  ];
  for (const [name, normalise, value, want] of cases) await t.test(name, () => assert.equal(normalise(value), want));
});

test('bars glide over the update period, at most 200 ms', async (t) => {
  const cases = [
    ['500', 200],
    ['250', 200],
    ['200', 200],
    ['100', 100],
    [100, 100],
    [' 50 ', 50],
    ['', 200],
    [null, 200],
    [undefined, 200],
    ['abc', 200],
    ['-100', 200],
    ['0', 200],
    ['1e3', 200],
    ['Infinity', 200],
    [Number.NaN, 200],
  ];
  for (const [rate, want] of cases) {
    await t.test(JSON.stringify(rate) ?? 'undefined', () => {
      assert.equal(looks.barGlideMs(rate), want);
      assert.equal(looks.barGlideValue(rate), want + 'ms');
    });
  }
});
