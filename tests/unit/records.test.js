// Pure logic of firearms, loads, sessions and photos: round counts, texts, sizes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'record-texts.js', 'records.js', 'photos.js']);
const plain = (v) => JSON.parse(JSON.stringify(v));

test('photo size: longest side at most 1200, halves up, at least 1 pixel', () => {
  const cases = [
    [4000, 3000, 1200, 900],
    [3000, 4000, 900, 1200],
    [1201, 601, 1200, 600],
    [1000, 800, 1000, 800],
    [1200, 1200, 1200, 1200],
    [800, 600, 800, 600],
    [2400, 3, 1200, 2], // 1.5 rounds up
    [2400, 1, 1200, 1], // 0.5 rounds up
    [3000, 1, 1200, 1], // 0.4 would round to 0
    [1, 5000, 1, 1200],
    [1300, 1250, 1200, 1154], // 1153.846...
  ];
  for (const [w, h, ew, eh] of cases) {
    assert.deepEqual(plain(g.resizeDimensions(w, h, 1200, 1200)), { width: ew, height: eh }, `${w}x${h}`);
  }
});

test('round counts follow session changes', () => {
  const fa = (id, roundCount) => ({ id, make: 'M', roundCount });
  const s = (firearmId, rounds) => ({ id: 's', firearmId, rounds });
  const cases = [
    // name, firearms, before, after, expected counts
    ['new session adds', [fa('A', 100)], null, s('A', 20), [120]],
    ['delete takes off', [fa('A', 120)], s('A', 20), null, [100]],
    ['delete floors at 0', [fa('A', 30)], s('A', 50), null, [0]],
    ['edit same firearm, floor between steps', [fa('A', 3)], s('A', 10), s('A', 12), [12]],
    ['edit same firearm', [fa('A', 100)], s('A', 10), s('A', 12), [102]],
    ['move to another firearm', [fa('A', 50), fa('B', 5)], s('A', 10), s('B', 10), [40, 15]],
    ['no firearm', [fa('A', 50)], null, s('', 10), [50]],
    ['deleted firearm', [fa('A', 50)], s('X', 10), s('X', 12), [50]],
    ['missing count read as 0', [{ id: 'A' }], null, s('A', 7), [7]],
    ['missing rounds read as 0', [fa('A', 9)], { id: 's', firearmId: 'A' }, null, [9]],
  ];
  for (const [name, firearms, before, after, expected] of cases) {
    g.moveRoundCounts(firearms, before, after);
    assert.deepEqual(firearms.map((f) => f.roundCount), expected, name);
  }
});

test('a round-count change keeps members the kind does not define', () => {
  const firearms = [{ id: 'A', roundCount: 1, firearmName: 'extra' }];
  g.moveRoundCounts(firearms, null, { firearmId: 'A', rounds: 2 });
  assert.deepEqual(plain(firearms), [{ id: 'A', roundCount: 3, firearmName: 'extra' }]);
});

test('storing sessions: append, replace in place, unknown edit does nothing', () => {
  const firearms = [{ id: 'A', roundCount: 100 }];
  const sessions = [{ id: '1', firearmId: 'A', rounds: 10 }, { id: '2', firearmId: '', rounds: 5 }];
  g.storeSession(sessions, firearms, { id: '1', firearmId: 'A', rounds: 12 }, true);
  assert.deepEqual(sessions.map((x) => [x.id, x.rounds]), [['1', 12], ['2', 5]]);
  assert.equal(firearms[0].roundCount, 102);
  g.storeSession(sessions, firearms, { id: '9', firearmId: 'A', rounds: 50 }, true);
  assert.equal(sessions.length, 2);
  assert.equal(firearms[0].roundCount, 102);
  g.storeSession(sessions, firearms, { id: '3', firearmId: 'A', rounds: 1 }, false);
  assert.deepEqual(sessions.map((x) => x.id), ['1', '2', '3']);
  assert.equal(firearms[0].roundCount, 103);
  const left = g.removeSession(sessions, firearms, '1');
  assert.deepEqual(left.map((x) => x.id), ['2', '3']);
  assert.equal(firearms[0].roundCount, 91);
});

test('session load choice texts', () => {
  const loads = [
    { id: 'l1', firearmId: 'A', bullet: 'SMK', bulletWeight: 175, powder: 'Varget', charge: '44.5' },
    { id: 'l2', firearmId: 'B', bullet: 'ELD', bulletWeight: 140.5, powder: 'H4350', charge: '41' },
    { id: 'l3', firearmId: 'A', bullet: 'Berger', bulletWeight: 185, powder: 'N150', charge: '43.0' },
  ];
  assert.deepEqual(plain(g.sessionLoadChoices(loads, '')), [{ text: 'Select firearm first...', value: '' }]);
  assert.deepEqual(plain(g.sessionLoadChoices(loads, 'C')), [{ text: 'No loads for this firearm', value: '' }]);
  assert.deepEqual(plain(g.sessionLoadChoices(loads, 'A')), [
    { text: 'Select load...', value: '' },
    { text: 'SMK 175gr / Varget 44.5gr', value: 'l1' },
    { text: 'Berger 185gr / N150 43.0gr', value: 'l3' },
  ]);
});

test('load card texts', () => {
  const firearms = [{ id: 'A', make: 'Tikka', model: 'T3x', caliber: '.308' }];
  const cases = [
    [{ firearmId: 'A', bulletWeight: 175, bullet: 'SMK' }, 'Tikka T3x \u2022 175gr SMK'],
    [{ firearmId: 'gone', bulletWeight: 0, bullet: 'SMK' }, 'No firearm \u2022 gr SMK'],
    [{ firearmId: '', bullet: 'SMK' }, 'No firearm \u2022 gr SMK'],
    [{ firearmId: 'A', bulletWeight: 52.5, bullet: 'X' }, 'Tikka T3x \u2022 52.5gr X'],
  ];
  for (const [load, text] of cases) assert.equal(g.loadSubtitle(load, firearms), text);
  assert.equal(g.loadBcText({ bc: 0, bcType: 'G1' }), '-');
  assert.equal(g.loadBcText({ bc: 0.505 }), '0.505 G1');
  assert.equal(g.loadBcText({ bc: 0.243, bcType: 'G7' }), '0.243 G7');
  assert.equal(g.loadVelocityText({ velocity: '' }), '- fps');
  assert.equal(g.loadVelocityText({}), '- fps');
  assert.equal(g.loadVelocityText({ velocity: '2650' }), '2650 fps');
});

test('purchase price text', () => {
  const cases = [[1299.5, '$1,299.50'], ['1299.5', '$1,299.50'], ['', '-'], [undefined, '-'],
    ['0', '$0.00'], [0, '-'], ['1234567.891', '$1,234,567.89']];
  for (const [price, text] of cases) assert.equal(g.purchasePriceText(price), text, String(price));
});

test('caliber copy: only a chosen firearm with a caliber', () => {
  const firearms = [{ id: 'A', caliber: '6.5 Creedmoor' }, { id: 'B', caliber: '' }];
  assert.equal(g.caliberToCopy(firearms, 'A'), '6.5 Creedmoor');
  assert.equal(g.caliberToCopy(firearms, 'B'), null);
  assert.equal(g.caliberToCopy(firearms, ''), null);
  assert.equal(g.caliberToCopy(firearms, 'gone'), null);
});

test('target photos: older bare data URLs become objects; copies are new objects', () => {
  assert.deepEqual(plain(g.toTargetPhoto('data:image/jpeg;base64,AA')), { image: 'data:image/jpeg;base64,AA', analysis: null });
  const analysis = { extremeSpread: 0.5 };
  const stored = { image: 'data:x', analysis };
  const copy = g.toTargetPhoto(stored);
  assert.notEqual(copy, stored);
  assert.equal(copy.analysis, analysis);
  assert.equal(g.spreadBadgeText(analysis), '0.50"');
  for (const spread of [null, 'abc', '1.2', undefined]) {
    assert.equal(g.spreadBadgeText({ extremeSpread: spread }), '-"', String(spread));
  }
});
