// Pure logic of the inventory: items from the dialog's texts, card texts, list repair.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'inventory.js']);
const plain = (v) => JSON.parse(JSON.stringify(v));

const fields = (over) => ({
  name: 'Varget', brand: '', quantity: '8', unit: '', caliber: '', lotNumber: '', notes: '', ...over });

test('an item holds exactly the eight members in stored order, texts untrimmed', () => {
  const item = g.inventoryItemFromFields('17', fields({ name: ' H4350 ', brand: 'Hodgdon ', unit: 'kg', notes: 'a\nb' }));
  assert.deepEqual(Object.entries(item), Object.entries({
    id: '17', name: ' H4350 ', brand: 'Hodgdon ', quantity: 8, unit: 'kg', caliber: '', lotNumber: '', notes: 'a\nb' }));
});

test('quantity is read as a decimal, 0 when it cannot be read', () => {
  for (const [text, expected] of [['1.50', 1.5], ['0', 0], ['', 0], ['abc', 0], ['12abc', 12], ['1e3', 1000], ['.25', 0.25]]) {
    assert.equal(g.inventoryItemFromFields('1', fields({ quantity: text })).quantity, expected, JSON.stringify(text));
  }
});

test('card texts: shortest quantity, default unit of the kind, "No brand"', () => {
  const cases = [
    // kind, item, subtitle, Quantity row
    ['powder', { name: 'Varget', quantity: 1.5, unit: '' }, 'No brand', '1.5 lbs'],
    ['powder', { name: 'Varget', brand: 'Hodgdon', quantity: 2, unit: 'kg' }, 'Hodgdon', '2 kg'],
    ['dies', { name: 'FL die', quantity: 1 }, 'No brand', '1 set'],
    ['primers', { name: 'BR2', quantity: 0, unit: '' }, 'No brand', '0 pcs'],
    ['misc', { name: 'Lube', quantity: '1.50', unit: 'oz' }, 'No brand', '1.50 oz'], // an imported text stays as it is
  ];
  for (const [kind, item, subtitle, quantity] of cases) {
    const t = g.inventoryCardTexts(item, kind);
    assert.equal(t.title, item.name);
    assert.equal(t.subtitle, subtitle, kind);
    assert.deepEqual(plain(t.rows[0]), ['Quantity', quantity], kind);
  }
});

test('Caliber and Lot # rows follow the item, not the kind', () => {
  const rows = (kind, item) => plain(g.inventoryCardTexts({ name: 'x', quantity: 1, ...item }, kind).rows).map((r) => r.join(': '));
  assert.deepEqual(rows('bullets', { caliber: '', lotNumber: '' }), ['Quantity: 1 pcs']);
  assert.deepEqual(rows('misc', { caliber: '.308', lotNumber: 'L7' }), ['Quantity: 1 pcs', 'Caliber: .308', 'Lot #: L7']);
  assert.deepEqual(rows('primers', { lotNumber: 'A1' }), ['Quantity: 1 pcs', 'Lot #: A1']);
  assert.deepEqual(rows('dies', { caliber: '6.5 CM' }), ['Quantity: 1 set', 'Caliber: 6.5 CM']);
});

test('a missing kind list is created empty in the inventory it belongs to', () => {
  const inventory = { powder: [{ id: '1' }] };
  assert.equal(g.inventoryList(inventory, 'powder'), inventory.powder);
  const brass = g.inventoryList(inventory, 'brass');
  assert.deepEqual(plain(inventory), { powder: [{ id: '1' }], brass: [] });
  assert.equal(inventory.brass, brass);
  const doc = { firearms: [] };
  g.inventoryList(g.inventoryOf(doc), 'misc');
  assert.deepEqual(plain(doc), { firearms: [], inventory: { misc: [] } });
});
