// The document's shape, shared by a load and a restore.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'store.js']);

test('a list that holds two records with one id is refused, naming the list and the entries', () => {
  const cases = [
    [{ firearms: [{ id: 'D', make: 'A' }, { id: 'D', make: 'B' }] }, 'entries 1 and 2 of the stored "firearms"'],
    [{ loads: [{ id: '1' }, { id: '2' }, { id: '3' }, { id: '2' }] }, 'entries 2 and 4 of the stored "loads"'],
    [{ sessions: [{ id: 7 }, { id: 7 }] }, 'entries 1 and 2 of the stored "sessions"'],
    [{ firearms: [], inventory: { powder: [], dies: [{ id: 'x' }, 'note', { id: 'x' }] } },
      'entries 1 and 3 of the stored "inventory" list "dies"'],
    [{ analysis: { ocwTests: [{ id: 'a' }], tempTests: [{ id: '' }, { id: '' }] } },
      'entries 1 and 2 of the stored "analysis" list "tempTests"'],
    // the first list in document order is named
    [{ firearms: [{ id: 'f' }, { id: 'f' }], loads: [{ id: 'l' }, { id: 'l' }] }, 'entries 1 and 2 of the stored "firearms"'],
  ];
  for (const [doc, where] of cases) assert.equal(g.documentProblem(doc), where + ' have the same id', where);
});

test('ids repeated only across lists, of other types or missing, and lists the page does not use, still load', () => {
  const cases = [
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

