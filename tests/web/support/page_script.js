'use strict';
// Runs a page script of web/ in a node:vm context whose `window` is a plain object
// holding the given globals, and returns that window with what the script published.
// Values made inside the context belong to its realm: compare them through JSON.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB_ROOT = path.join(__dirname, '..', '..', '..', 'web');

function runPageScript(relativePath, globals = {}) {
  const window = Object.assign({ console }, globals);
  window.window = window;
  const context = vm.createContext(window);
  const source = fs.readFileSync(path.join(WEB_ROOT, relativePath), 'utf8');
  vm.runInContext(source, context, { filename: relativePath });
  return window;
}

function readWebFile(relativePath) {
  return fs.readFileSync(path.join(WEB_ROOT, relativePath), 'utf8');
}

module.exports = { runPageScript, readWebFile, WEB_ROOT };
