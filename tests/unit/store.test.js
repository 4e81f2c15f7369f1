// The document's shape, shared by a load and a restore.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'store.js']);

test('a document loads whatever its lists repeat: one id twice in a list, across lists, or missing', () => {
  const cases = [
    ['two firearms with one id', { firearms: [{ id: 'D', make: 'A' }, { id: 'E' }, { id: 'D', make: 'B' }] }],
    ['a repeated id in an inventory and a test list', { inventory: { dies: [{ id: 'x' }, 'note', { id: 'x' }] },
      analysis: { tempTests: [{ id: '' }, { id: '' }] } }],
    ['one id in different lists', { firearms: [{ id: '1' }], loads: [{ id: '1' }], sessions: [{ id: '1' }],
      inventory: { powder: [{ id: '1' }], primers: [{ id: '1' }] }, analysis: { ocwTests: [{ id: '1' }], sdTests: [{ id: '1' }] } }],
    ['a text and a number', { firearms: [{ id: '5' }, { id: 5 }] }],
    ['records without an id', { loads: [{ caliber: 'a' }, { caliber: 'b' }, { id: null }, { id: null }] }],
    ['a list that is not the page\'s', { inventory: { gadgets: [{ id: 'g' }, { id: 'g' }] }, analysis: { other: [{ id: 1 }, { id: 1 }] } }],
    ['an inventory kind that is not a list', { inventory: { powder: 'none' } }],
    ['the initial document', JSON.parse(g.DEFAULT_DOCUMENT)],
  ];
  for (const [name, doc] of cases) assert.equal(g.documentProblem(doc), '', name);
});

