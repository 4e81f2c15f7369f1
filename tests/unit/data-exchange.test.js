// Pure forms of the data dialog: CSV, shared file names, merge identifiers,
// the backup file and its default name.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'store.js', 'record-texts.js', 'records.js', 'data-exchange.js']);

test('CSV of one table', () => {
  const cases = [
    ['empty list', [], 'No data'],
    ['not a list', { a: 1 }, 'No data'],
    ['members in order of first appearance, missing cells empty',
      [{ a: 1, b: 2 }, { c: 3, a: 4 }, { b: 'x' }], 'a,b,c\n1,2,\n4,,3\n,x,'],
    ['comma', [{ t: 'a,b' }], 't\n"a,b"'],
    ['quotes doubled', [{ t: 'say "hi"' }], 't\n"say ""hi"""'],
    ['line feed', [{ t: 'l1\nl2' }], 't\n"l1\nl2"'],
    ['lone carriage return unquoted', [{ t: 'a\rb' }], 't\na\rb'],
    ['empty images list bare', [{ images: [] }], 'images\n[]'],
    ['images as compact JSON in quotes', [{ images: ['data:image/jpeg;base64,/9j/', 'data:b'] }],
      'images\n"[""data:image/jpeg;base64,/9j/"",""data:b""]"'],
    ['object as compact JSON', [{ o: { x: 1, y: [2, null] } }], 'o\n"{""x"":1,""y"":[2,null]}"'],
    ['numbers, booleans and null', [{ n: 0.462, w: 168, e: 1e21, t: true, f: false, z: null, s: '' }],
      'n,w,e,t,f,z,s\n0.462,168,1e+21,true,false,,'],
  ];
  for (const [name, data, expected] of cases) assert.equal(g.convertToCSV(data), expected, name);
});

test('shared load file names', () => {
  const cases = [
    ['.308 Winchester', 175, 'HPBT', '-308-winchester-175gr-hpbt.json'],
    ['6.5mm', 140.5, 'HPBT Match', '6-5mm-140-5gr-hpbt-match.json'],
    ['6.5 CM', 140, 'ELD\u{1F3AF}X', '6-5-cm-140gr-eld--x.json'],
    ['.223', 55, 'V-Max  (é)', '-223-55gr-v-max-----.json'],
  ];
  for (const [caliber, bulletWeight, bullet, expected] of cases) {
    assert.equal(g.sharedLoadFileName({ caliber, bulletWeight, bullet }), expected, bullet);
  }
});

test('merge identifiers: 13 digits and up to nine base-36 characters, distinct within a millisecond', () => {
  const doc = JSON.parse(g.DEFAULT_DOCUMENT);
  const incoming = Array.from({ length: 3000 }, (_, i) => ({ id: 'old', make: `M${i}` }));
  assert.equal(g.mergeImport(doc, 'firearms', incoming, g.newImportId), 3000);
  const ids = doc.firearms.map((f) => f.id);
  for (const id of ids) assert.match(id, /^\d{13}[0-9a-z]{0,9}$/);
  assert.equal(new Set(ids).size, ids.length);
  const perMs = new Map();
  for (const id of ids) perMs.set(id.slice(0, 13), (perMs.get(id.slice(0, 13)) || 0) + 1);
  assert.ok(Math.max(...perMs.values()) > 1, 'some records share their millisecond');
});

test('backup file: envelope in order, indented text, default name from the UTC date', () => {
  // 23:30 on 14 January, eight hours west of UTC: already 15 January in UTC.
  const now = new Date('2025-01-14T23:30:00.123-08:00');
  assert.equal(g.backupFileName(now), 'kestrune-backup-2025-01-15.json');
  assert.equal(g.backupFileName(new Date('2025-01-14T23:59:59.999Z')), 'kestrune-backup-2025-01-14.json');
  const data = { firearms: [{ id: '1', n: NaN }], settings: {} };
  assert.equal(g.jsonIndented(g.backupFile(data, now)),
    '{\n  "version": "1.0",\n  "created": "2025-01-15T07:30:00.123Z",\n  "application": "Kestrune",\n'
    + '  "data": {\n    "firearms": [\n      {\n        "id": "1",\n        "n": null\n      }\n    ],\n'
    + '    "settings": {}\n  }\n}');
});

test('last element of a chosen path', () => {
  for (const [p, expected] of [['/tmp/a/b.json', 'b.json'], ['C:\\Users\\x\\b.json', 'b.json'],
    ['b.json', 'b.json'], ['/mnt/x\\y/z.json', 'z.json']]) {
    assert.equal(g.lastPathElement(p), expected, p);
  }
});

// Levels of lists and objects, counted plainly.
const depthOf = (v) => (v !== null && typeof v === 'object'
  ? 1 + Math.max(0, ...Object.values(v).map(depthOf)) : 0);
// `levels` levels of objects and lists, alternating, around a text.
const nest = (levels) => {
  let v = 'core';
  for (let i = 0; i < levels; i++) v = i % 2 ? { k: v } : [v];
  return v;
};

test('how deeply a value nests', () => {
  const cases = [
    ['text', 'x', 0], ['null', null, 0], ['number', 3, 0],
    ['empty object', {}, 1], ['empty list', [], 1], ['list in a list', [[1]], 2],
    ['deep part after wide shallow ones', { a: [1, 2, 3], b: {}, c: [[], [[{ d: 1 }]]] }, 5],
    ['the limit', nest(g.DOCUMENT_MAX_DEPTH), g.DOCUMENT_MAX_DEPTH],
  ];
  for (const [name, value, levels] of cases) {
    assert.equal(depthOf(value), levels, name);
    assert.equal(g.nestsDeeperThan(value, levels), false, name);
    if (levels > 0) assert.equal(g.nestsDeeperThan(value, levels - 1), true, name);
  }
  // far deeper than the limit: answered without walking it all
  assert.equal(g.nestsDeeperThan(nest(100000), g.DOCUMENT_MAX_DEPTH), true);
});


test('a restore takes a document nested up to the depth the host stores, and no deeper', () => {
  const L = g.DOCUMENT_MAX_DEPTH;
  // the document itself is one level, its settings the rest
  const backup = (levels) => ({ application: 'Kestrune', data: { firearms: [], settings: { deep: nest(levels - 2) } } });
  assert.equal(depthOf(backup(L).data), L);
  assert.equal(g.backupProblem(backup(L)), '');
  assert.equal(g.backupProblem(backup(L + 1)), 'The backup is nested too deeply to be stored '
    + `(the data can hold at most ${L} levels of lists and objects)`);
  // a malformed list is named as such first
  assert.equal(g.backupProblem({ application: 'Kestrune', data: { firearms: 'x', settings: nest(L) } }),
    'Invalid backup file format');
});

test('an import takes records that land in the document up to the depth the host stores, and no deeper', () => {
  const L = g.DOCUMENT_MAX_DEPTH;
  const tooDeep = (where) => `${where} is nested too deeply to be stored (the data can hold at most ${L} levels of lists and objects)`;
  // [kind, file of a shallow record and a deep one, where the deep one is named]
  const cases = [
    ['firearms', (ok, deep) => [ok, deep], 'Element 2 of firearms'],
    ['loads', (ok, deep) => [ok, deep], 'Element 2 of loads'],
    ['sessions', (ok, deep) => [deep, ok], 'Element 1 of sessions'],
    ['inventory', (ok, deep) => ({ powder: [ok], misc: [deep] }), 'Element 1 of misc'],
    ['analysis', (ok, deep) => ({ ocwTests: [ok, ok, deep] }), 'Element 3 of ocwTests'],
  ];
  // A record of `levels` levels, itself one of them.
  const record = (levels) => ({ make: 'Deep', extra: nest(levels - 1) });
  for (const [kind, file, where] of cases) {
    // levels above the record in the document: the document, its list, and the inventory or analysis object
    const above = ['inventory', 'analysis'].includes(kind) ? 3 : 2;
    const doc = JSON.parse(g.DEFAULT_DOCUMENT);
    g.mergeImport(doc, kind, file({ make: 'Shallow' }, record(L - above)), () => 'new');
    assert.equal(depthOf(doc), L, kind);

    const before = JSON.stringify(doc);
    const refused = file({ make: 'Shallow' }, record(L - above + 1));
    // the file itself is within the limit: where its records land is too deep
    assert.equal(depthOf(refused), L, kind);
    assert.throws(() => g.mergeImport(doc, kind, refused, () => 'new'), { message: tooDeep(where) }, kind);
    assert.equal(JSON.stringify(doc), before, `${kind}: nothing taken`);
  }
});
