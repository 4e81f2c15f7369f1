// What every record dialog shares (browser mode): it opens at its top, and a
// change being saved takes no second submit.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { openShort, doc, stored, toastTexts } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const open = (opts) => openShort(harness, { viewport: { width: 800, height: 600 }, ...opts });

const firearms = [{ id: 'f1', make: 'Tikka', model: 'T3x', caliber: '.308 Win', roundCount: 10, images: [] }];
const loads = [{ id: 'l1', firearmId: 'f1', caliber: '.308 Win', bullet: 'SMK', bulletWeight: 175, bc: 0.505,
  bcType: 'G1', powder: 'Varget', charge: '44.5', velocity: '2650', images: [] }];
const records = () => doc({ firearms, loads });

// How far the dialog's box is scrolled, and whether its title is in the window.
const dialogView = (page, modalId) => page.$eval(`#${modalId}`, (m) => {
  const box = m.querySelector('.modal-content');
  const title = m.querySelector('.modal-header h2').getBoundingClientRect();
  return { scrollTop: box.scrollTop, titleShown: title.top >= 0 && title.bottom <= innerHeight };
});
const scrollToEnd = (page, modalId) => page.$eval(`#${modalId} .modal-content`, (box) => {
  box.scrollTop = box.scrollHeight;
  return box.scrollTop;
});
const closed = (page, modalId) => page.waitForFunction(
  (id) => !document.getElementById(id).classList.contains('active'), modalId);

test('a dialog opens at its top after the last one was saved or closed scrolled down', async () => {
  const page = await open({ stored: records() });
  await page.click('.nav-tab[data-tab="loads"]');

  await page.click('#loads .panel-header button');
  for (const [id, v] of [['loadCaliber', '.308'], ['loadBullet', 'B'], ['loadBulletWeight', '175'],
    ['loadBC', '0.5'], ['loadPowder', 'P'], ['loadCharge', '44']]) await page.fill(`#${id}`, v);
  await page.selectOption('#loadFirearm', 'f1');
  assert.ok(await scrollToEnd(page, 'addLoadModal') > 100, 'the dialog is longer than the window');
  await page.click('#addLoadForm button[type=submit]');
  await closed(page, 'addLoadModal');
  await page.click('#loads .panel-header button');
  assert.deepEqual(await dialogView(page, 'addLoadModal'), { scrollTop: 0, titleShown: true }, '+ Add Load');

  await scrollToEnd(page, 'addLoadModal');
  await page.click('#addLoadForm button:has-text("Cancel")');
  await page.click('#loadsGrid .data-card:nth-child(1) button:has-text("Edit")');
  assert.deepEqual(await dialogView(page, 'addLoadModal'), { scrollTop: 0, titleShown: true }, 'Edit Load');
  await page.keyboard.press('Escape');

  await page.click('.nav-tab[data-tab="inventory"]');
  await page.click('#inv-powder button:has-text("+ Add Powder")');
  await scrollToEnd(page, 'addInventoryModal');
  await page.keyboard.press('Escape');
  await page.click('#inv-powder button:has-text("+ Add Powder")');
  assert.deepEqual(await dialogView(page, 'addInventoryModal'), { scrollTop: 0, titleShown: true }, 'inventory');

  // every static dialog, however it was left
  const left = await page.evaluate(() => [...document.querySelectorAll('.modal')].filter((m) => m.id !== 'imageViewerModal')
    .map((m) => {
      openModal(m.id);
      const box = m.querySelector('.modal-content');
      box.scrollTop = box.scrollHeight;
      m.classList.remove('active');
      openModal(m.id);
      const at = box.scrollTop;
      closeModal(m.id);
      return [m.id, at];
    }).filter(([, at]) => at !== 0));
  assert.deepEqual(left, []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
