'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { readWebFile } = require('./support/page_context');

const texts = JSON.parse(readWebFile('i18n/ui/en.json'));

// Every text with its dotted key.
function leaves(node, prefix = []) {
  return Object.entries(node).flatMap(([key, value]) =>
    value !== null && typeof value === 'object' && !Array.isArray(value) ? leaves(value, prefix.concat(key)) : [[prefix.concat(key), value]]
  );
}

test('the English texts are groups of texts two to five levels deep', () => {
  const all = leaves(texts);
  assert.ok(all.length > 400);
  for (const [path, value] of all) {
    assert.equal(typeof value, 'string', path.join('.'));
    assert.ok(path.length >= 2 && path.length <= 5, path.join('.'));
    assert.notEqual(value.trim(), '', path.join('.'));
    // Placeholders are single words in braces; nothing else may open a brace.
    assert.doesNotMatch(value.replace(/\{\w+\}/g, ''), /[{}]/, path.join('.'));
  }
});

test('the texts the localisation itself relies on are there', () => {
  for (const job of ['GLADIATOR', 'TEMPLAR', 'RANGER', 'ASSASSIN', 'SORCERER', 'CLERIC', 'ELEMENTALIST', 'CHANTER', 'FIGHTER'])
    assert.equal(typeof texts.classes[job], 'string', job);
  assert.equal(texts.classes.ELEMENTALIST, 'Spiritmaster');
  assert.equal(texts.classes.FIGHTER, 'Brawler');
  assert.deepEqual(texts.dungeon.difficulty, { exploration: 'Exploration', normal: 'Normal', hard: 'Hard', level: 'Level {n}' });
  assert.equal(texts.skills.fallback, 'Skill {code}');
  assert.equal(texts.skills.dot, '{name} - DOT');
});
