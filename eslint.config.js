// Lint for the page scripts and the tests. Each page script is a classic
// script sharing one global scope with the others: its globals are the names
// the other page scripts declare, read from the scripts themselves.
'use strict';
const path = require('node:path');
const globals = require('globals');
const { pageScripts, topLevelNames } = require('./tests/lib/page-names');

const scripts = pageScripts();

function namesOf(files) {
  const out = {};
  for (const f of files) for (const { name } of topLevelNames(f)) out[name] = 'writable';
  return out;
}

const rules = {
  'no-undef': 'error',
  'no-redeclare': ['error', { builtinGlobals: true }],
  'no-unused-vars': ['error', { vars: 'local', args: 'none', caughtErrors: 'none' }],
};

module.exports = [
  { ignores: ['node_modules/**', 'build*/**', 'host/**'] },
  ...scripts.map((file) => ({
    files: [path.relative(__dirname, file)],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'script',
      globals: { ...globals.browser, ...namesOf(scripts.filter((f) => f !== file)) },
    },
    rules,
  })),
  {
    files: ['tests/**/*.js', 'bench/**/*.js', 'eslint.config.js'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'commonjs',
      globals: { ...globals.node },
    },
    rules,
  },
  // Functions these files hand to the page (page.evaluate, the host's execute)
  // run there, where the browser's and the page's globals are defined.
  {
    files: ['tests/browser/**/*.js', 'tests/e2e/**/*.js', 'tests/lib/**/*.js', 'bench/**/*.js'],
    languageOptions: { globals: { ...globals.browser, ...namesOf(scripts) } },
  },
];
