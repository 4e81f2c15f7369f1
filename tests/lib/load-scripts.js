// Loads page script files into a fresh context for node tests (no DOM).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPTS = path.resolve(__dirname, '../../src/scripts');

// loadScripts(['common.js', 'ballistics.js'], extraGlobals) -> the context's globals
// (a file named by an absolute path is read from there).
function loadScripts(files, extra = {}) {
  const context = vm.createContext({ console, setTimeout, clearTimeout, ...extra });
  for (const f of files) {
    const file = path.resolve(SCRIPTS, f);
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  }
  return context;
}

module.exports = { loadScripts, SCRIPTS };
