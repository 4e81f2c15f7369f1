// Firearms and load recipes in the page (browser mode).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { openShort, doc, stored, spy, toastTexts, childTexts, cards, submit } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const open = (opts) => openShort(harness, opts);

const MARKUP = '<img src=x onerror="window.__xss=1">&amp;';

const firearms = [
  { id: 'f1', make: 'Tikka', model: 'T3x ' + MARKUP, caliber: '.308 Win', barrelLength: '24"', twistRate: '',
    serialNumber: 'S1', roundCount: 1500, purchasePrice: '1299.5', images: [], notes: 'n', firearmName: 'extra' },
  { id: 'f2', make: 'Ruger', model: 'RPR', caliber: '6.5 CM', barrelLength: '', twistRate: '1:8',
    serialNumber: '', roundCount: 0, purchasePrice: '', images: [], notes: '' },
  { id: 'f3', make: 'Savage', model: '110', caliber: '', purchasePrice: '0' },
];
const loads = [
  { id: 'l1', firearmId: 'f1', caliber: '.308 Win', bullet: 'SMK ' + MARKUP, bulletWeight: 175, bc: 0.505,
    powder: 'Varget', charge: '44.5', velocity: '', oal: '2.800"' },
  { id: 'l2', firearmId: 'gone', caliber: '6.5 CM', bullet: 'ELD-M', bulletWeight: 0, bc: 0, bcType: 'G7',
    powder: 'H4350', charge: '41', velocity: '2710', oal: '' },
  { id: 'l3', firearmId: '', caliber: '.223', bullet: 'V-Max', bulletWeight: 55, bc: 0.255, bcType: 'G7',
    powder: 'H335', charge: '25.0', velocity: 3100 },
];

async function closed(page, modalId) {
  await page.waitForFunction((id) => !document.getElementById(id).classList.contains('active'), modalId);
}

test('cards show stored values as text with their placeholders', async () => {
  const page = await open({ stored: doc({ firearms, loads }) });
  const fc = await cards(page, 'firearmsGrid');
  assert.deepEqual(fc.map((c) => [c.title, c.subtitle]), [
    ['Tikka T3x ' + MARKUP, '.308 Win'], ['Ruger RPR', '6.5 CM'], ['Savage 110', '']]);
  assert.deepEqual(fc[0].details, { Barrel: '24"', Twist: '-', Rounds: '1500', Price: '$1,299.50' });
  assert.deepEqual(fc[1].details, { Barrel: '-', Twist: '1:8', Rounds: '0', Price: '-' });
  assert.deepEqual(fc[2].details, { Barrel: '-', Twist: '-', Rounds: '0', Price: '$0.00' });
  assert.deepEqual(fc[0].buttons, ['View Loads', 'Edit', 'Delete']);

  const lc = await cards(page, 'loadsGrid');
  assert.deepEqual(lc.map((c) => [c.title, c.subtitle]), [
    ['.308 Win', 'Tikka T3x ' + MARKUP + ' \u2022 175gr SMK ' + MARKUP],
    ['6.5 CM', 'No firearm \u2022 gr ELD-M'],
    ['.223', 'No firearm \u2022 55gr V-Max']]);
  assert.deepEqual(lc[0].details, { Powder: 'Varget 44.5gr', Velocity: '- fps', BC: '0.505 G1', OAL: '2.800"' });
  assert.deepEqual(lc[1].details, { Powder: 'H4350 41gr', Velocity: '2710 fps', BC: '-', OAL: '-' });
  assert.deepEqual(lc[2].details.BC, '0.255 G7');
  assert.deepEqual(lc[0].buttons, ['Edit', '🏷️', 'Delete']);

  const filter = await page.$$eval('#loadFilterFirearm option', (os) => os.map((o) => [o.textContent, o.value]));
  assert.deepEqual(filter, [['All Firearms', ''], ['Tikka T3x ' + MARKUP + ' (.308 Win)', 'f1'],
    ['Ruger RPR (6.5 CM)', 'f2'], ['Savage 110 ()', 'f3']]);
  assert.equal(await page.$$eval('#mainContent img[src=x]', (n) => n.length), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);

  await spy(page, ['printLoadLabelDirect']);
  await page.click('.nav-tab[data-tab="loads"]');
  await page.click('#loadsGrid .data-card:nth-child(2) button[title="Print Labels"]');
  assert.deepEqual(await page.evaluate(() => window.__calls), [['printLoadLabelDirect', 'l2']]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('empty lists show their empty states', async () => {
  const page = await open({});
  const text = (sel) => childTexts(page, sel);
  assert.equal(await text('#firearmsGrid'), '🎯 No Firearms Yet Add your first firearm to get started.');
  assert.equal(await text('#loadsGrid'), '📊 No Load Recipes Add your first load recipe to start tracking.');
  assert.equal(await text('#sessionsGrid'), '📈 No Range Sessions Yet Log your first range session.');
  // No firearm: the load dialog offers only the empty choice and cannot be saved.
  await page.click('.nav-tab[data-tab="loads"]');
  await page.click('#loads .panel-header button');
  assert.deepEqual(await page.$$eval('#loadFirearm option', (os) => os.map((o) => o.textContent)), ['Select firearm...']);
  await page.evaluate(() => {
    for (const [id, v] of [['loadCaliber', 'c'], ['loadBullet', 'b'], ['loadBulletWeight', '1'], ['loadBC', '0.1'],
      ['loadPowder', 'p'], ['loadCharge', '1']]) document.getElementById(id).value = v;
  });
  assert.equal(await page.$eval('#addLoadForm', (f) => f.checkValidity()), false);
  await page.context().close();
});

test('load filter, view loads and the filter after its firearm is deleted', async () => {
  const page = await open({ stored: doc({ firearms, loads }) });
  await page.click('.nav-tab[data-tab="firearms"]');
  await page.click('#firearmsGrid .data-card:nth-child(2) button:has-text("View Loads")');
  assert.equal(await page.$eval('.nav-tab.active', (t) => t.textContent), 'Load Data');
  assert.deepEqual(await page.$$eval('.content-panel.active', (ps) => ps.map((p) => p.id)), ['loads']);
  assert.equal(await page.$eval('#loadFilterFirearm', (s) => s.value), 'f2');
  assert.equal(await childTexts(page, '#loadsGrid'), '📊 No Load Recipes No load recipes for this firearm.');

  await page.selectOption('#loadFilterFirearm', 'f1');
  assert.deepEqual((await cards(page, 'loadsGrid')).map((c) => c.title), ['.308 Win']);

  // Declined confirmation changes nothing.
  await page.click('.nav-tab[data-tab="firearms"]');
  page.once('dialog', (d) => d.dismiss());
  await page.click('#firearmsGrid .data-card:nth-child(1) button:has-text("Delete")');
  assert.equal((await cards(page, 'firearmsGrid')).length, 3);

  await spy(page, ['renderFirearms', 'updateLoadFilterDropdown', 'renderLoads', 'renderSessions', 'updateStats',
    'updateBallisticsLoadDropdown', 'updateTrajectoryCompareDropdowns', 'updateComparisonDropdowns']);
  page.once('dialog', (d) => { assert.equal(d.message(), 'Delete this firearm?'); d.accept(); });
  await page.click('#firearmsGrid .data-card:nth-child(1) button:has-text("Delete")');
  await page.waitForFunction(() => window.__calls.length >= 3);
  assert.deepEqual(await page.evaluate(() => window.__calls.map((c) => c[0])),
    ['renderFirearms', 'updateLoadFilterDropdown', 'updateStats']);
  assert.equal(await page.$eval('#loadFilterFirearm', (s) => s.value), '');
  const saved = await stored(page);
  assert.deepEqual(saved.firearms.map((f) => f.id), ['f2', 'f3']);
  assert.equal(saved.loads[0].firearmId, 'f1');
  assert.deepEqual(await toastTexts(page), ['✓ Firearm deleted']);
  assert.equal(await page.$eval('#statFirearms', (n) => n.textContent), '2');
  await page.context().close();
});

test('firearm dialog: add, edit in place, Cancel and Escape store nothing', async () => {
  const page = await open({ stored: doc({ firearms, loads }) });
  await page.click('.nav-tab[data-tab="firearms"]');
  await page.click('#firearms .panel-header button');
  assert.equal(await page.$eval('#firearmModalTitle', (n) => n.textContent), 'Add Firearm');
  assert.equal(await page.$eval('#firearmRounds', (n) => n.value), '0');
  // Required fields and number constraints hold the form back.
  await page.fill('#firearmMake', 'Bergara');
  await page.fill('#firearmModel', 'B14 <HMR>');
  assert.equal(await page.$eval('#addFirearmForm', (f) => f.checkValidity()), false);
  await page.fill('#firearmCaliber', '6.5 PRC');
  for (const [id, bad] of [['firearmRounds', '-1'], ['firearmRounds', '1.5'], ['firearmPrice', '1.005'], ['firearmPrice', '-2']]) {
    await page.fill('#' + id, bad);
    assert.equal(await page.$eval('#addFirearmForm', (f) => f.checkValidity()), false, id + ' ' + bad);
  }
  await page.fill('#firearmRounds', '');
  await page.fill('#firearmPrice', '1899.99');
  await submit(page, 'addFirearmForm');
  await closed(page, 'addFirearmModal');
  let saved = await stored(page);
  const added = saved.firearms[3];
  assert.match(added.id, /^\d{13}$/);
  assert.deepEqual(Object.entries(added).slice(1), Object.entries({ make: 'Bergara', model: 'B14 <HMR>', caliber: '6.5 PRC',
    barrelLength: '', twistRate: '', serialNumber: '', roundCount: 0, purchasePrice: '1899.99', images: [], notes: '' }));
  assert.deepEqual(await toastTexts(page), ['✓ Firearm added']);

  // Edit keeps the place and the id, takes the count from the field, drops unknown members.
  await page.click('#firearmsGrid .data-card:nth-child(1) button:has-text("Edit")');
  assert.equal(await page.$eval('#firearmModalTitle', (n) => n.textContent), 'Edit Firearm');
  const fields = await page.evaluate(() => ['firearmMake', 'firearmModel', 'firearmBarrel', 'firearmRounds', 'firearmPrice', 'firearmNotes']
    .map((id) => document.getElementById(id).value));
  assert.deepEqual(fields, ['Tikka', 'T3x ' + MARKUP, '24"', '1500', '1299.5', 'n']);
  await page.fill('#firearmRounds', '1600');
  await page.fill('#firearmMake', 'Sako');
  await submit(page, 'addFirearmForm');
  await closed(page, 'addFirearmModal');
  saved = await stored(page);
  assert.deepEqual(saved.firearms.map((f) => f.id), ['f1', 'f2', 'f3', added.id]);
  assert.equal(saved.firearms[0].make, 'Sako');
  assert.equal(saved.firearms[0].roundCount, 1600);
  assert.equal('firearmName' in saved.firearms[0], false);
  assert.equal((await toastTexts(page)).at(-1), '✓ Firearm updated');

  // Cancel, × and Escape.
  const before = JSON.stringify(await stored(page));
  for (const close of ['Cancel', '×', 'Escape']) {
    await page.click('#firearmsGrid .data-card:nth-child(2) button:has-text("Edit")');
    await page.fill('#firearmMake', 'Changed');
    if (close === 'Escape') await page.keyboard.press('Escape');
    else await page.click(`#addFirearmModal button:text-is("${close}")`);
    await closed(page, 'addFirearmModal');
  }
  assert.equal(JSON.stringify(await stored(page)), before);
  assert.equal((await cards(page, 'firearmsGrid'))[1].title, 'Ruger RPR');

  // Opening for a new record after an edit starts empty again.
  await page.click('#firearms .panel-header button');
  assert.deepEqual(await page.evaluate(() => [fieldValue('firearmId'), fieldValue('firearmMake'), fieldValue('firearmRounds')]), ['', '', '0']);
  await page.context().close();
});

test('load dialog: caliber copy, fields, refresh row, edit of a recipe without firearm', async () => {
  const page = await open({ stored: doc({ firearms, loads }) });
  await page.click('.nav-tab[data-tab="loads"]');
  await page.click('#loads .panel-header button');
  assert.equal(await page.$eval('#loadModalTitle', (n) => n.textContent), 'Add Load Recipe');
  assert.deepEqual(await page.$$eval('#loadFirearm option', (os) => os.map((o) => [o.textContent, o.value])), [
    ['Select firearm...', ''], ['Tikka T3x ' + MARKUP + ' (.308 Win)', 'f1'], ['Ruger RPR (6.5 CM)', 'f2'], ['Savage 110 ()', 'f3']]);
  assert.equal(await page.$eval('#loadBCType', (n) => n.value), 'G1');

  await page.fill('#loadCaliber', 'typed');
  await page.selectOption('#loadFirearm', 'f2');
  assert.equal(await page.$eval('#loadCaliber', (n) => n.value), '6.5 CM');
  await page.selectOption('#loadFirearm', 'f3'); // no caliber: nothing copied
  assert.equal(await page.$eval('#loadCaliber', (n) => n.value), '6.5 CM');
  await page.selectOption('#loadFirearm', '');
  assert.equal(await page.$eval('#loadCaliber', (n) => n.value), '6.5 CM');
  await page.selectOption('#loadFirearm', 'f2');

  await page.fill('#loadBullet', 'Hybrid');
  await page.fill('#loadBulletWeight', '140.5');
  await page.fill('#loadBC', '0.311');
  await page.selectOption('#loadBCType', 'G7');
  await page.fill('#loadPowder', 'H4350');
  await page.fill('#loadCharge', '41.0');
  for (const [id, bad] of [['loadBulletWeight', '140.55'], ['loadBC', '0.3111'], ['loadCharge', '41.05'], ['loadVelocity', '2700.5']]) {
    const good = await page.$eval('#' + id, (n) => n.value);
    await page.fill('#' + id, bad);
    assert.equal(await page.$eval('#addLoadForm', (f) => f.checkValidity()), false, id);
    await page.fill('#' + id, good);
  }
  await page.fill('#loadVelocity', '2700');
  await page.fill('#loadTrimLength', '2.025"');
  await spy(page, ['renderFirearms', 'updateLoadFilterDropdown', 'renderLoads', 'renderSessions', 'updateStats',
    'updateBallisticsLoadDropdown', 'updateTrajectoryCompareDropdowns', 'updateComparisonDropdowns']);
  await submit(page, 'addLoadForm');
  await closed(page, 'addLoadModal');
  assert.deepEqual(await page.evaluate(() => window.__calls.map((c) => c[0])), ['renderLoads', 'updateBallisticsLoadDropdown',
    'updateTrajectoryCompareDropdowns', 'updateComparisonDropdowns', 'updateStats']);
  const saved = await stored(page);
  const l = saved.loads[3];
  assert.deepEqual(Object.entries(l).slice(1), Object.entries({ firearmId: 'f2', caliber: '6.5 CM', bullet: 'Hybrid',
    bulletWeight: 140.5, bc: 0.311, bcType: 'G7', powder: 'H4350', charge: '41.0', velocity: '2700', oal: '', cbto: '',
    primer: '', brass: '', trimLength: '2.025"', shoulderBump: '', neckTension: '', images: [], notes: '' }));
  assert.deepEqual(await toastTexts(page), ['✓ Load added']);

  // A recipe whose firearm is gone opens with the empty choice and cannot be saved until one is chosen;
  // filling the dialog copies no caliber.
  await page.click('#loadsGrid .data-card:nth-child(2) button:has-text("Edit")');
  assert.equal(await page.$eval('#loadModalTitle', (n) => n.textContent), 'Edit Load Recipe');
  assert.deepEqual(await page.evaluate(() => ['loadFirearm', 'loadCaliber', 'loadBulletWeight', 'loadBC', 'loadBCType', 'loadVelocity']
    .map((id) => document.getElementById(id).value)), ['', '6.5 CM', '', '', 'G7', '2710']);
  assert.equal(await page.$eval('#addLoadForm', (f) => f.checkValidity()), false);
  await page.selectOption('#loadFirearm', 'f1');
  assert.equal(await page.$eval('#loadCaliber', (n) => n.value), '.308 Win');
  await page.fill('#loadBulletWeight', '147');
  await page.fill('#loadBC', '0.697');
  await submit(page, 'addLoadForm');
  await closed(page, 'addLoadModal');
  const after = await stored(page);
  assert.deepEqual(after.loads.map((x) => x.id), ['l1', 'l2', 'l3', l.id]);
  assert.deepEqual([after.loads[1].firearmId, after.loads[1].bulletWeight, after.loads[1].bcType], ['f1', 147, 'G7']);
  assert.equal((await toastTexts(page)).at(-1), '✓ Load updated');

  // Edit fills a stored recipe; an unknown bcType reads as G1.
  await page.click('#loadsGrid .data-card:nth-child(1) button:has-text("Edit")');
  assert.deepEqual(await page.evaluate(() => ['loadFirearm', 'loadBullet', 'loadBulletWeight', 'loadBC', 'loadBCType', 'loadOAL', 'loadCBTO']
    .map((id) => document.getElementById(id).value)), ['f1', 'SMK ' + MARKUP, '175', '0.505', 'G1', '2.800"', '']);
  await page.click('#addLoadModal .modal-close');

  page.once('dialog', (d) => { assert.equal(d.message(), 'Delete this load recipe?'); d.accept(); });
  await page.click('#loadsGrid .data-card:nth-child(1) button:has-text("Delete")');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('kestrune_data')).loads.length === 3);
  assert.equal((await toastTexts(page)).at(-1), '✓ Load deleted');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a failed save shows its error, no success notice, and still redraws and closes', async () => {
  const page = await open({ stored: doc({ firearms }) });
  await page.evaluate(() => { Storage.prototype.setItem = () => { throw new Error('quota <exceeded>'); }; });
  await page.click('.nav-tab[data-tab="firearms"]');
  await page.click('#firearms .panel-header button');
  await page.fill('#firearmMake', 'A');
  await page.fill('#firearmModel', 'B');
  await page.fill('#firearmCaliber', 'C');
  await submit(page, 'addFirearmForm');
  await closed(page, 'addFirearmModal');
  assert.deepEqual(await toastTexts(page), ['⚠ Failed to save data: quota <exceeded>']);
  assert.equal((await cards(page, 'firearmsGrid')).length, 4);
  assert.equal(await page.$eval('#statFirearms', (n) => n.textContent), '4');
  await page.context().close();
});

test('no change is saved while the document could not be loaded', async () => {
  const page = await open({ stored: '{not json' });
  const result = await page.evaluate(async () => {
    showAddFirearmModal();
    for (const [id, v] of [['firearmMake', 'A'], ['firearmModel', 'B'], ['firearmCaliber', 'C']]) document.getElementById(id).value = v;
    await saveFirearm(new Event('submit'));
    return { stored: localStorage.getItem('kestrune_data'), count: appData.firearms.length };
  });
  assert.deepEqual(result, { stored: '{not json', count: 0 });
  await page.context().close();
});
