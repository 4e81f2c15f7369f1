// Redraws of long card lists after each kind of change (browser mode): a
// redraw keeps the cards of unchanged records and groups cards in chunks, so
// the order, the count and every changed text must still come out right.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { openShort, doc, submit } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const firearms = Array.from({ length: 30 }, (_, i) => ({
  id: 'f' + i, make: 'Make' + i, model: 'M', caliber: '308', roundCount: i, images: [],
}));
const loads = Array.from({ length: 30 }, (_, i) => ({
  id: 'l' + i, firearmId: i % 2 ? 'f1' : 'f0', caliber: '308', bullet: 'B' + i, bulletWeight: 150, bc: 0.4,
  powder: 'P', charge: '40', velocity: '2700', images: [],
}));

const titles = (page, grid) => page.$$eval(`#${grid} .data-card h3`, (hs) => hs.map((h) => h.textContent));
const chunkSizes = (page, grid) => page.$$eval(`#${grid} > *`, (cs) => cs.map((c) => c.querySelectorAll('.data-card').length));
const detail = (page, grid, i, label) => page.evaluate(({ g, n, l }) => {
  const card = document.querySelectorAll(`#${g} .data-card`)[n];
  return [...card.querySelectorAll('dt')].find((dt) => dt.textContent === l).nextElementSibling.textContent;
}, { g: grid, n: i, l: label });

test('firearm cards keep their order and texts through deletes, edits, adds and round counts', async () => {
  const page = await openShort(harness, { stored: doc({ firearms, loads }) });
  page.on('dialog', (d) => d.accept());
  await page.waitForFunction(() => dataLoaded());
  await page.evaluate(() => switchTab('firearms'));
  const want = firearms.map((f) => f.make + ' M');
  assert.deepEqual(await titles(page, 'firearmsGrid'), want);
  assert.deepEqual(await chunkSizes(page, 'firearmsGrid'), [12, 12, 6]);

  // a delete in the first chunk moves one card of each later chunk forward
  await page.click('#firearmsGrid .data-card:nth-child(5) button:has-text("Delete")');
  await page.waitForFunction(() => appData.firearms.length === 29);
  want.splice(4, 1);
  assert.deepEqual(await titles(page, 'firearmsGrid'), want);
  assert.deepEqual(await chunkSizes(page, 'firearmsGrid'), [12, 12, 5]);

  // an edit replaces its card in place
  await page.evaluate(() => editFirearm('f20'));
  await page.fill('#firearmMake', 'Edited');
  await submit(page, 'addFirearmForm');
  await page.waitForFunction(() => !isActive('addFirearmModal'));
  want[19] = 'Edited M';
  assert.deepEqual(await titles(page, 'firearmsGrid'), want);

  // a new firearm goes last
  await page.evaluate(() => showAddFirearmModal());
  await page.fill('#firearmMake', 'New');
  await page.fill('#firearmModel', 'M');
  await page.fill('#firearmCaliber', '308');
  await submit(page, 'addFirearmForm');
  await page.waitForFunction(() => appData.firearms.length === 30);
  want.push('New M');
  assert.deepEqual(await titles(page, 'firearmsGrid'), want);
  assert.deepEqual(await chunkSizes(page, 'firearmsGrid'), [12, 12, 6]);

  // a session changes a firearm's round count in place: its card follows
  assert.equal(await detail(page, 'firearmsGrid', 0, 'Rounds'), '0');
  await page.evaluate(async () => {
    appData.sessions.push({ id: 's1', firearmId: 'f0', rounds: 25 });
    moveRoundCounts(appData.firearms, null, appData.sessions[0]);
    await finishChange('session', 'Session added');
  });
  assert.equal(await detail(page, 'firearmsGrid', 0, 'Rounds'), '25');
  // a photo deleted in place is gone from the card's strip
  await page.evaluate(async () => {
    appData.firearms[1].images = ['data:image/gif;base64,R0lGODlhAQABAAAAACw=', 'data:image/gif;base64,R0lGODlhAQABAAAAACw='];
    renderFirearms();
    appData.firearms[1].images.splice(0, 1);
    renderFirearms();
  });
  assert.equal(await page.$$eval('#firearmsGrid .data-card:nth-child(2) .image-thumb', (t) => t.length), 1);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('load cards follow the filter and show a firearm renamed since their last drawing', async () => {
  const page = await openShort(harness, { stored: doc({ firearms, loads }) });
  await page.waitForFunction(() => dataLoaded());
  await page.evaluate(() => switchTab('loads'));
  const bullets = () => page.$$eval('#loadsGrid .data-card .subtitle', (s) => s.map((t) => t.textContent.split(' ').pop()));
  assert.deepEqual(await bullets(), loads.map((l) => l.bullet));
  await page.selectOption('#loadFilterFirearm', 'f1');
  assert.deepEqual(await bullets(), loads.filter((l) => l.firearmId === 'f1').map((l) => l.bullet));
  await page.selectOption('#loadFilterFirearm', '');
  assert.deepEqual(await bullets(), loads.map((l) => l.bullet));
  // renaming a firearm does not redraw the load cards, the next load change does
  await page.evaluate(async () => {
    putRecord(appData.firearms, Object.assign({}, appData.firearms[0], { make: 'Renamed' }), true);
    await finishChange('firearm', 'Firearm updated');
  });
  const subtitle = () => page.$eval('#loadsGrid .data-card .subtitle', (s) => s.textContent);
  assert.match(await subtitle(), /^Make0 M/);
  await page.evaluate(async () => {
    appData.loads.pop();
    await finishChange('load', 'Load deleted');
  });
  assert.match(await subtitle(), /^Renamed M/);
  assert.equal(await page.locator('#loadsGrid .data-card').count(), 29);
  await page.context().close();
});

test('inventory cards: an edit redraws only its card, the others are kept, a delete to none shows the empty state',
  async () => {
    const bullets = Array.from({ length: 14 }, (_, i) => ({ id: 'b' + i, name: 'Bullet ' + i, brand: '', quantity: i,
      unit: '', caliber: '', lotNumber: '', notes: '' }));
    const stored = JSON.parse(doc({}));
    stored.inventory.bullets = bullets;
    stored.inventory.brass = [{ id: 'r0', name: 'Brass', brand: '', quantity: 50, unit: '', caliber: '', lotNumber: '',
      notes: '' }];
    const page = await openShort(harness, { stored: JSON.stringify(stored) });
    page.on('dialog', (d) => d.accept());
    await page.waitForFunction(() => dataLoaded());
    await page.evaluate(() => {
      switchTab('inventory');
      window.__cards = [...document.querySelectorAll('#bulletsGrid .data-card')];
    });
    assert.deepEqual(await chunkSizes(page, 'bulletsGrid'), [12, 2]);

    await page.evaluate(() => editInventoryItem('bullets', 'b3'));
    await page.fill('#invQuantity', '99');
    await submit(page, 'addInventoryForm');
    await page.waitForFunction(() => !isActive('addInventoryModal'));
    assert.equal(await detail(page, 'bulletsGrid', 3, 'Quantity'), '99 pcs');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#bulletsGrid .data-card')]
      .map((c, i) => c === window.__cards[i])), bullets.map((_, i) => i !== 3));

    await page.evaluate(() => switchInventoryTab('brass', document.querySelector('.inv-tab[data-kind="brass"]')));
    await page.click('#brassGrid .data-card button:has-text("Delete")');
    await page.waitForFunction(() => appData.inventory.brass.length === 0);
    assert.match(await page.textContent('#brassGrid'), /No Brass Yet/);
    assert.equal(await page.$$eval('#bulletsGrid .data-card', (cs) => cs.length), 14);
  });
