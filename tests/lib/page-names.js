// The page's scripts in the order index.html loads them, and the names each
// declares at its top level (read with ESLint's own parser).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const espree = require('espree');

const SRC = path.resolve(__dirname, '../../src');

function pageScripts() {
  const html = fs.readFileSync(path.join(SRC, 'index.html'), 'utf8');
  return [...html.matchAll(/<script\s+src="([^"]+)"/g)].map((m) => path.join(SRC, m[1]));
}

// [{ name, kind }] with kind 'function', 'var', 'let', 'const' or 'class'.
function topLevelNames(file) {
  const ast = espree.parse(fs.readFileSync(file, 'utf8'), { ecmaVersion: 'latest', sourceType: 'script' });
  const names = [];
  for (const node of ast.body) {
    if (node.type === 'FunctionDeclaration') names.push({ name: node.id.name, kind: 'function' });
    else if (node.type === 'ClassDeclaration') names.push({ name: node.id.name, kind: 'class' });
    else if (node.type === 'VariableDeclaration') {
      for (const d of node.declarations) {
        if (d.id.type === 'Identifier') names.push({ name: d.id.name, kind: node.kind });
        else names.push({ name: '<pattern>', kind: node.kind });
      }
    }
  }
  return names;
}

module.exports = { pageScripts, topLevelNames, SRC };
