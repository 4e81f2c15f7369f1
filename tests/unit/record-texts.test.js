// The record texts that several views show: a recipe or firearm that lacks a
// member (an imported or hand-edited file) reads as one with an empty text
// there, and no text shows "undefined", "null" or "NaN".
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'record-texts.js', 'records.js', 'ballistics-core.js', 'ballistics.js']);

const FIREARMS = [{ id: 'F1', make: 'Tikka', model: 'T3x', caliber: '.308 Win' }];
const FULL = { id: 'L1', firearmId: 'F1', caliber: '.308 Win', bullet: 'SMK', bulletWeight: 175, bc: 0.505,
  bcType: 'G7', powder: 'Varget', charge: '44.5', velocity: '2650', oal: '2.800' };

// Every text function over one recipe.
function loadTexts(load) {
  const summary = g.loadSummaryTexts(load);
  return {
    title: g.loadTitleText(load),
    bullet: g.loadBulletText(load),
    powder: g.loadPowderText(load),
    subtitle: g.loadSubtitle(load, FIREARMS),
    velocity: g.loadVelocityText(load),
    cardBc: g.loadBcText(load),
    modelBc: g.loadBcModelText(load),
    comparisonBc: g.comparisonBcText(load),
    short: g.loadShortText(load),
    chooser: g.loadChooserText(load, FIREARMS, true),
    trajectoryChooser: g.loadChooserText(load, FIREARMS, false),
    legend: g.comparisonLegendText(load),
    summary: [summary.bullet, summary.weight, summary.bc, summary.velocity].join('|'),
  };
}

test('a recipe lacking any one member: no text shows undefined, null or NaN', () => {
  for (const member of Object.keys(FULL)) {
    for (const value of [undefined, null]) {
      const load = { ...FULL };
      if (value === undefined) delete load[member];
      else load[member] = value;
      for (const [name, text] of Object.entries(loadTexts(load))) {
        assert.doesNotMatch(text, /undefined|null|NaN/, `${member} ${value}: ${name}`);
      }
    }
  }
});

test('a missing member shows as an empty text does', () => {
  const rows = [
    // member left out, then the texts that change: [function, with the member empty, the same left out]
    ['bulletWeight', { chooser: '.308 Win - gr SMK (Tikka T3x)', trajectoryChooser: '.308 Win - gr SMK (Tikka)',
      legend: '.308 Win gr SMK @ 2650fps', summary: 'SMK|gr|0.505 (G7)|2650 fps', subtitle: 'Tikka T3x \u2022 gr SMK',
      short: 'SMK gr / Varget 44.5gr' }],
    ['bc', { cardBc: '-', comparisonBc: '-', modelBc: ' (G7)', summary: 'SMK|175gr| (G7)|2650 fps' }],
    ['bcType', { cardBc: '0.505 G1', comparisonBc: '0.505 G1', modelBc: '0.505 (G1)' }],
    ['powder', { powder: ' 44.5gr', short: 'SMK 175gr /  44.5gr' }],
    ['charge', { powder: 'Varget gr' }],
    ['caliber', { title: ' - 175gr SMK', chooser: ' - 175gr SMK (Tikka T3x)', legend: ' 175gr SMK @ 2650fps' }],
    ['bullet', { bullet: '175gr ', summary: '|175gr|0.505 (G7)|2650 fps' }],
    ['velocity', { velocity: '- fps', legend: '.308 Win 175gr SMK', summary: 'SMK|175gr|0.505 (G7)| fps' }],
    ['firearmId', { chooser: '.308 Win - 175gr SMK ', subtitle: 'No firearm \u2022 175gr SMK' }],
  ];
  for (const [member, expected] of rows) {
    const missing = { ...FULL };
    delete missing[member];
    const empty = { ...FULL, [member]: '' };
    const texts = loadTexts(missing);
    for (const [name, text] of Object.entries(expected)) assert.equal(texts[name], text, `${member}: ${name}`);
    assert.deepEqual(texts, loadTexts(empty), `${member}: missing reads as empty`);
  }
});

test('BC: the load card shows "-" for 0, the comparison shows 0 and its model', () => {
  const cases = [
    // bc, bcType, load card, comparison, summary and range card
    [0, 'G1', '-', '0 G1', '0 (G1)'],
    [0, undefined, '-', '0 G1', '0 (G1)'],
    [0.505, undefined, '0.505 G1', '0.505 G1', '0.505 (G1)'],
    [0.243, 'G7', '0.243 G7', '0.243 G7', '0.243 (G7)'],
    [undefined, 'G7', '-', '-', ' (G7)'],
  ];
  for (const [bc, bcType, card, comparison, model] of cases) {
    const load = { bc, bcType };
    assert.deepEqual([g.loadBcText(load), g.comparisonBcText(load), g.loadBcModelText(load)], [card, comparison, model],
      `${bc} ${bcType}`);
  }
});

test('chooser options: one per recipe, the firearm only when it exists', () => {
  const loads = [FULL, { id: 'L2', firearmId: 'gone', caliber: '6.5 CM', bullet: 'ELD-M', bulletWeight: 140 },
    { id: 'L3', caliber: '.223' }];
  const plain = (v) => JSON.parse(JSON.stringify(v));
  assert.deepEqual(plain(g.loadChooserOptions(loads, FIREARMS, '-- Select --', true)), [
    { text: '-- Select --', value: '' },
    { text: '.308 Win - 175gr SMK (Tikka T3x)', value: 'L1' },
    { text: '6.5 CM - 140gr ELD-M ', value: 'L2' },
    { text: '.223 - gr  ', value: 'L3' },
  ]);
  assert.deepEqual(plain(g.loadChooserOptions(loads.slice(0, 1), FIREARMS, 'x', false))[1].text,
    '.308 Win - 175gr SMK (Tikka)');
  assert.deepEqual(plain(g.loadChooserOptions(undefined, undefined, 'x', true)), [{ text: 'x', value: '' }]);
});

test('firearm texts and the card price: a missing member is empty, a price that is no number is "-"', () => {
  assert.equal(g.firearmName({ make: 'Tikka' }), 'Tikka ');
  assert.equal(g.firearmOptionText({ model: 'T3x' }), ' T3x ()');
  const prices = [['abc', '-'], ['x1', '-'], [' ', '-'], ['12abc', '$12.00'], [1299.5, '$1,299.50'], [Infinity, '-'],
    [NaN, '-'], [null, '-'], [{}, '-']];
  for (const [price, text] of prices) assert.equal(g.purchasePriceText(price), text, String(price));
});
