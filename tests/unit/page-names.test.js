// The page's scripts share one global scope: a name declared in two files
// silently replaces the first (a function) or stops a whole file (let/const).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { pageScripts, topLevelNames, SRC } = require('../lib/page-names');

const scripts = pageScripts();
const short = (f) => path.relative(SRC, f);

test('every page script loads in page order into one context', () => {
  assert.ok(scripts.length >= 10, 'index.html lists the page scripts');
  const context = vm.createContext({ console: { log() {}, warn() {}, error() {} } });
  for (const file of scripts) {
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  }
});

test('no top-level name is declared twice across the page scripts', () => {
  const seen = new Map();
  const twice = [];
  for (const file of scripts) {
    for (const { name } of topLevelNames(file)) {
      if (seen.has(name)) twice.push(`${name}: ${seen.get(name)} and ${short(file)}`);
      else seen.set(name, short(file));
    }
  }
  assert.deepStrictEqual(twice, []);
});

test('page scripts declare their top level with var and function only', () => {
  const others = [];
  for (const file of scripts) {
    for (const { name, kind } of topLevelNames(file)) {
      if (kind !== 'var' && kind !== 'function') others.push(`${kind} ${name} in ${short(file)}`);
    }
  }
  assert.deepStrictEqual(others, []);
});
