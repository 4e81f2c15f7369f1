// The inventory tab in the page (browser mode): sub-tabs, cards, the item dialog,
// save, delete and the repair of a missing kind list.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { openShort, stored, spy, toastTexts, childTexts, cards, submit } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const open = (opts) => openShort(harness, opts);

const MARKUP = '<img src=x onerror="window.__xss=1">&amp;';

const KINDS = ['powder', 'primers', 'bullets', 'brass', 'shellholders', 'dies', 'misc'];

// A document whose inventory holds `lists` (kinds not given are empty;
// a kind given as undefined is left out).
function invDoc(lists = {}) {
  const inventory = {};
  for (const k of KINDS) {
    if (!(k in lists)) inventory[k] = [];
    else if (lists[k] !== undefined) inventory[k] = lists[k];
  }
  return JSON.stringify({ firearms: [], loads: [], sessions: [], inventory,
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] }, settings: {} });
}

async function openInventory(opts) {
  const page = await open(opts);
  await page.waitForFunction(() => loadState === 'loaded');
  await page.click('.nav-tab[data-tab="inventory"]');
  return page;
}

const closed = (page) => page.waitForFunction(() => !document.getElementById('addInventoryModal').classList.contains('active'));

// What the dialog shows: title, hidden kind and id, unit placeholder, visible groups.
function dialogState(page) {
  return page.evaluate(() => ({
    open: document.getElementById('addInventoryModal').classList.contains('active'),
    title: document.getElementById('inventoryModalTitle').textContent,
    type: document.getElementById('inventoryType').value,
    id: document.getElementById('inventoryId').value,
    placeholder: document.getElementById('invUnit').placeholder,
    caliber: document.getElementById('invCaliberGroup').offsetParent !== null,
    lot: document.getElementById('invLotGroup').offsetParent !== null,
  }));
}

const fieldValues = (page) => page.evaluate(() => Object.fromEntries(
  ['invName', 'invBrand', 'invQuantity', 'invUnit', 'invCaliber', 'invLotNumber', 'invNotes']
    .map((id) => [id, document.getElementById(id).value])));

test('every kind: sub-tab, empty state, add button and the dialog it opens', async () => {
  const page = await openInventory({});
  // key, sub-tab, add button, name, icon, unit, caliber shown, lot shown
  const table = [
    ['powder', 'Powder', '+ Add Powder', 'Powder', '\u{1F9EA}', 'lbs', false, true],
    ['primers', 'Primers', '+ Add Primers', 'Primers', '\u26A1', 'pcs', false, true],
    ['bullets', 'Bullets', '+ Add Bullets', 'Bullets', '\u{1F3AF}', 'pcs', true, true],
    ['brass', 'Brass', '+ Add Brass', 'Brass', '\u{1F947}', 'pcs', true, false],
    ['shellholders', 'Shell Holders', '+ Add Shell Holder', 'Shell Holder', '\u{1F527}', 'pcs', true, false],
    ['dies', 'Dies', '+ Add Dies', 'Dies', '\u2699\uFE0F', 'set', true, false],
    ['misc', 'Misc', '+ Add Item', 'Misc', '\u{1F4E6}', 'pcs', false, false],
  ];
  const tabs = await page.$$eval('.inventory-tabs .inv-tab', (ts) => ts.map((t) => [t.textContent, t.classList.contains('active')]));
  assert.deepEqual(tabs, table.map((r, i) => [r[1], i === 0]), 'powder is active after a page load');
  assert.deepEqual(await page.evaluate(() => Object.keys(inventoryConfig)), table.map((r) => r[0]));
  await spy(page, ['renderInventory', 'renderAllInventory']);

  for (const [key, tab, add, name, icon, unit, caliber, lot] of table) {
    await page.click(`.inv-tab:text-is("${tab}")`);
    assert.deepEqual(await page.$$eval('.inv-panel.active', (ps) => ps.map((p) => p.id)), ['inv-' + key]);
    assert.deepEqual(await page.$$eval('.inv-tab.active', (ts) => ts.map((t) => t.textContent)), [tab]);
    assert.equal(await childTexts(page, `#${key}Grid`), `${icon} No ${name} Yet Add your first item to start tracking.`);
    assert.equal(await page.$eval(`#${key}Grid .empty-state-icon`, (n) => n.textContent), icon);
    const button = await page.$(`#inv-${key} .inv-panel-actions button`);
    assert.equal(await button.textContent(), add);
    await button.click();
    assert.deepEqual(await dialogState(page),
      { open: true, title: 'Add ' + name, type: key, id: '', placeholder: unit, caliber, lot }, key);
    await page.click('#addInventoryModal .modal-footer button:text-is("Cancel")');
    await closed(page);
  }
  assert.deepEqual(await page.evaluate(() => window.__calls), [], 'switching sub-tabs redraws nothing');
  assert.equal(await page.evaluate(() => localStorage.getItem('kestrune_data')), null, 'drawing and Cancel save nothing');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('cards show the item: quantity and unit, brand, Caliber and Lot # rows, markup as text', async () => {
  const page = await openInventory({ stored: invDoc({
    powder: [
      { id: 'p1', name: 'Varget ' + MARKUP, brand: '', quantity: 1.5, unit: '', caliber: '', lotNumber: 'L' + MARKUP, notes: MARKUP },
      { id: 'p2', name: 'H4350', brand: 'Hodgdon ' + MARKUP, quantity: 0, unit: 'kg ' + MARKUP, caliber: '', lotNumber: '', notes: '' },
    ],
    dies: [{ id: 'd1', name: 'FL sizer', brand: 'Redding', quantity: 1, unit: '', caliber: '6.5 ' + MARKUP, lotNumber: '', notes: '' }],
    misc: [{ id: 'm1', name: 'Case lube', quantity: 2, caliber: '.308', lotNumber: 'X9' }],
  }) });
  const powder = await cards(page, 'powderGrid');
  assert.deepEqual(powder, [
    { title: 'Varget ' + MARKUP, subtitle: 'No brand', details: { Quantity: '1.5 lbs', 'Lot #': 'L' + MARKUP }, buttons: ['Edit', 'Delete'] },
    { title: 'H4350', subtitle: 'Hodgdon ' + MARKUP, details: { Quantity: '0 kg ' + MARKUP }, buttons: ['Edit', 'Delete'] },
  ]);
  assert.deepEqual((await cards(page, 'diesGrid'))[0].details, { Quantity: '1 set', Caliber: '6.5 ' + MARKUP });
  // An imported misc item carries a caliber and a lot number its kind never asks for.
  assert.deepEqual((await cards(page, 'miscGrid'))[0].details, { Quantity: '2 pcs', Caliber: '.308', 'Lot #': 'X9' });

  await page.click('#powderGrid .data-card:nth-child(1) button:text-is("Edit")');
  assert.deepEqual(await fieldValues(page), { invName: 'Varget ' + MARKUP, invBrand: '', invQuantity: '1.5', invUnit: '',
    invCaliber: '', invLotNumber: 'L' + MARKUP, invNotes: MARKUP });
  assert.equal(await page.$$eval('#mainContent img[src=x], #addInventoryModal img', (n) => n.length), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('adding through the dialog: stored item, card, notice, only that kind redrawn; the form refuses bad input', async () => {
  const page = await openInventory({});
  await page.click('.inv-tab:text-is("Primers")');
  await page.click('#inv-primers .inv-panel-actions button');
  await page.fill('#invName', 'BR2 <small>');
  await page.fill('#invQuantity', '1.50');
  const valid = () => page.$eval('#addInventoryForm', (f) => f.checkValidity());
  assert.equal(await valid(), true);
  for (const [id, bad] of [['invQuantity', '-1'], ['invQuantity', ''], ['invName', '']]) {
    const keep = await page.$eval('#' + id, (n) => n.value);
    await page.fill('#' + id, bad);
    assert.equal(await valid(), false, `${id} ${JSON.stringify(bad)}`);
    await page.fill('#' + id, keep);
  }
  await spy(page, ['renderInventory', 'renderAllInventory', 'renderAll']);
  await submit(page, 'addInventoryForm');
  await closed(page);
  let saved = await stored(page);
  const item = saved.inventory.primers[0];
  assert.match(item.id, /^\d{13}$/);
  assert.deepEqual(Object.entries(item).slice(1), Object.entries({ name: 'BR2 <small>', brand: '', quantity: 1.5, unit: '',
    caliber: '', lotNumber: '', notes: '' }));
  assert.deepEqual(await page.evaluate(() => window.__calls), [['renderInventory', 'primers']]);
  assert.deepEqual(await cards(page, 'primersGrid'), [
    { title: 'BR2 <small>', subtitle: 'No brand', details: { Quantity: '1.5 pcs' }, buttons: ['Edit', 'Delete'] }]);
  assert.deepEqual(await toastTexts(page), ['✓ Item added']);

  // A quantity of 0 is accepted; a new item goes to the end.
  await page.click('#inv-primers .inv-panel-actions button');
  assert.deepEqual(await fieldValues(page), { invName: '', invBrand: '', invQuantity: '', invUnit: '', invCaliber: '',
    invLotNumber: '', invNotes: '' }, 'the add dialog starts empty');
  await page.fill('#invName', 'CCI 450');
  await page.fill('#invQuantity', '0');
  await page.fill('#invLotNumber', 'LOT-7');
  await submit(page, 'addInventoryForm');
  await closed(page);
  saved = await stored(page);
  assert.deepEqual(saved.inventory.primers.map((i) => [i.name, i.quantity, i.lotNumber]), [['BR2 <small>', 1.5, ''], ['CCI 450', 0, 'LOT-7']]);
  assert.deepEqual((await cards(page, 'primersGrid'))[1].details, { Quantity: '0 pcs', 'Lot #': 'LOT-7' });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('editing replaces in place, keeps hidden values, drops unknown members; the dialog follows the kind', async () => {
  const misc = [
    { id: 'm0', name: 'Tumbler media', quantity: 3, unit: 'lbs' },
    { id: 'm1', name: 'Imported', brand: 'B', quantity: 4, unit: '', caliber: '.223', lotNumber: 'Q1', notes: 'n', extra: 'gone' },
  ];
  const dies = [{ id: 'd1', name: 'Seater', quantity: 1, unit: '', caliber: '6.5 CM', lotNumber: 'old lot' }];
  const page = await openInventory({ stored: invDoc({ misc, dies }) });
  // After a powder dialog, a dies edit hides the lot group and shows the caliber group.
  await page.click('#inv-powder .inv-panel-actions button');
  await page.click('#addInventoryModal .modal-close');
  await page.click('.inv-tab:text-is("Dies")');
  await page.click('#diesGrid .data-card button:text-is("Edit")');
  assert.deepEqual(await dialogState(page), { open: true, title: 'Edit Dies', type: 'dies', id: 'd1', placeholder: 'set',
    caliber: true, lot: false });
  await page.keyboard.press('Escape');
  await closed(page);

  await page.click('.inv-tab:text-is("Misc")');
  await page.click('#miscGrid .data-card:nth-child(2) button:text-is("Edit")');
  assert.deepEqual(await dialogState(page), { open: true, title: 'Edit Misc', type: 'misc', id: 'm1', placeholder: 'pcs',
    caliber: false, lot: false });
  await page.fill('#invQuantity', '2.25');
  await submit(page, 'addInventoryForm');
  await closed(page);
  const saved = await stored(page);
  assert.deepEqual(saved.inventory.misc, [misc[0],
    { id: 'm1', name: 'Imported', brand: 'B', quantity: 2.25, unit: '', caliber: '.223', lotNumber: 'Q1', notes: 'n' }]);
  assert.deepEqual((await cards(page, 'miscGrid'))[1].details, { Quantity: '2.25 pcs', Caliber: '.223', 'Lot #': 'Q1' });
  assert.deepEqual(await toastTexts(page), ['✓ Item updated']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a missing kind list is drawn empty and stored with the next save', async () => {
  const page = await openInventory({ stored: invDoc({ brass: undefined, shellholders: undefined }) });
  assert.equal(await childTexts(page, '#brassGrid'), '\u{1F947} No Brass Yet Add your first item to start tracking.');
  assert.equal(await childTexts(page, '#shellholdersGrid'), '\u{1F527} No Shell Holder Yet Add your first item to start tracking.');
  assert.equal((await stored(page)).inventory.brass, undefined, 'drawing alone saves nothing');
  await page.click('#inv-powder .inv-panel-actions button');
  await page.fill('#invName', 'N140');
  await page.fill('#invQuantity', '1');
  await submit(page, 'addInventoryForm');
  await closed(page);
  const saved = await stored(page);
  assert.deepEqual(saved.inventory.brass, []);
  assert.deepEqual(saved.inventory.shellholders, []);
  assert.equal(saved.inventory.powder.length, 1);
  await page.context().close();
});

test('delete asks first; declining changes nothing, accepting removes only that item', async () => {
  const bullets = [
    { id: 'b1', name: 'ELD-M', quantity: 100, unit: '', caliber: '6.5', lotNumber: '' },
    { id: 'b2', name: 'SMK', quantity: 500, unit: '', caliber: '.308', lotNumber: '' },
  ];
  const text = invDoc({ bullets });
  const page = await openInventory({ stored: text });
  await page.click('.inv-tab:text-is("Bullets")');
  const messages = [];
  page.once('dialog', (d) => { messages.push(d.message()); d.dismiss(); });
  await page.click('#bulletsGrid .data-card:nth-child(1) button:text-is("Delete")');
  assert.deepEqual(messages, ['Delete this item?']);
  assert.equal((await cards(page, 'bulletsGrid')).length, 2);
  assert.equal(await page.evaluate(() => localStorage.getItem('kestrune_data')), text);

  await spy(page, ['renderInventory']);
  page.once('dialog', (d) => d.accept());
  await page.click('#bulletsGrid .data-card:nth-child(1) button:text-is("Delete")');
  await page.waitForFunction(() => window.__calls.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__calls), [['renderInventory', 'bullets']]);
  assert.deepEqual((await stored(page)).inventory.bullets, [bullets[1]]);
  assert.deepEqual((await cards(page, 'bulletsGrid')).map((c) => c.title), ['SMK']);
  assert.deepEqual(await toastTexts(page), ['✓ Item deleted']);
  await page.context().close();
});

test('at 800 x 600 the sub-tabs, cards and dialog fit without sideways scrolling', async () => {
  const long = 'Hodgdon-Extreme-Varget-Rifle-Powder-Eight-Pound-Keg-Lot-2024-0001-ABCDEFGH';
  const page = await openInventory({ viewport: { width: 800, height: 600 }, stored: invDoc({
    shellholders: [{ id: 's1', name: long, brand: long, quantity: 12345.678, unit: long, caliber: long, lotNumber: long }],
  }) });
  await page.click('.inv-tab:text-is("Shell Holders")');
  const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
  assert.equal(await fits(), true);
  const bar = await page.$eval('.inventory-tabs', (n) => {
    const r = n.getBoundingClientRect();
    return { wraps: [...n.children].some((c) => c.getBoundingClientRect().top > r.top + 1), right: r.right };
  });
  assert.equal(bar.wraps, false, 'the seven sub-tabs fit on one row');
  const card = await page.$eval('#shellholdersGrid .data-card', (c) => c.scrollWidth <= c.clientWidth);
  assert.equal(card, true, 'long texts wrap inside the card');
  await page.click('#shellholdersGrid .data-card button:text-is("Edit")');
  assert.equal(await fits(), true);
  const box = await page.$eval('#addInventoryModal .modal-content', (n) => n.getBoundingClientRect().bottom <= window.innerHeight);
  assert.equal(box, true);
  await page.context().close();
});
