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

// Every dialog that saves a record: how it opens for a new record and for an
// edit, the fields a new record needs, where its records live, its notices.
const DIALOGS = [
  { name: 'firearm', add: ['showAddFirearmModal'], edit: 'editFirearm', form: 'addFirearmForm', list: 'firearms',
    fields: [['firearmMake', 'Sako'], ['firearmModel', 'S20'], ['firearmCaliber', '6.5 CM']],
    notices: ['Firearm added', 'Firearm updated'] },
  { name: 'load recipe', add: ['showAddLoadModal'], edit: 'editLoad', form: 'addLoadForm', list: 'loads',
    fields: [['loadFirearm', 'f1'], ['loadCaliber', '.308'], ['loadBullet', 'ELD'], ['loadBulletWeight', '178'],
      ['loadBC', '0.53'], ['loadPowder', 'N150'], ['loadCharge', '43.2']],
    notices: ['Load added', 'Load updated'] },
  { name: 'session', add: ['showAddSessionModal'], edit: 'editSession', form: 'addSessionForm', list: 'sessions',
    fields: [['sessionFirearm', 'f1'], ['sessionRounds', '5']], notices: ['Session added', 'Session updated'] },
  { name: 'inventory item', add: ['showAddInventoryModal', 'powder'], edit: 'editInventoryItem', kind: 'powder',
    form: 'addInventoryForm', list: 'inventory.powder', fields: [['invName', 'Varget'], ['invQuantity', '8']],
    notices: ['Item added', 'Item updated'] },
  { name: 'OCW test', add: ['showAddOCWTestModal'], edit: 'editOCWTest', form: 'addOCWTestForm',
    list: 'analysis.ocwTests', fields: [['ocwLoad', 'l1'], ['ocwDataPoints', '41,2650,0.7\n41.5,2680,0.6']],
    notices: ['OCW test saved', 'OCW test saved'] },
  { name: 'ladder test', add: ['showAddLadderTestModal'], edit: 'editLadderTest', form: 'addLadderTestForm',
    list: 'analysis.ladderTests', fields: [['ladderLoad', 'l1'], ['ladderDataPoints', '41,2650,0']],
    notices: ['Ladder test saved', 'Ladder test saved'] },
  { name: 'group test', add: ['showAddGroupTestModal'], edit: 'editGroupTest', form: 'addGroupTestForm',
    list: 'analysis.groupTests', fields: [['groupLoad', 'l1'], ['groupDistance', '100'], ['groupSize', '0.5']],
    notices: ['Group data saved', 'Group data saved'] },
  { name: 'SD/ES test', add: ['showAddSDTestModal'], edit: 'editSDTest', form: 'addSDTestForm',
    list: 'analysis.sdTests', fields: [['sdLoad', 'l1'], ['sdVelocities', '2710, 2715, 2708']],
    notices: ['SD/ES data saved', 'SD/ES data saved'] },
  { name: 'temperature test', add: ['showAddTempTestModal'], edit: 'editTempTest', form: 'addTempTestForm',
    list: 'analysis.tempTests', fields: [['tempLoad', 'l1'], ['tempTemperature', '40'], ['tempAvgVelocity', '2690']],
    notices: ['Temperature data saved', 'Temperature data saved'] },
];

// The records of a dialog's list in a document.
const listOf = (data, path) => path.split('.').reduce((o, k) => o[k], data);

// Opens the dialog, fills it, and submits it twice in one turn: by two
// requests (Enter twice) or by two clicks on its submit button. Answers
// whether the submit button was disabled between them.
function submitTwice(page, d, how, editId) {
  return page.evaluate(({ d, how, editId }) => {
    if (editId) window[d.edit](...(d.kind ? [d.kind, editId] : [editId]));
    else window[d.add[0]](...d.add.slice(1));
    if (!editId) {
      for (const [id, v] of d.fields) {
        const f = document.getElementById(id);
        f.value = v;
        f.dispatchEvent(new Event('input', { bubbles: true }));
        f.dispatchEvent(new Event('change', { bubbles: true }));
      }
    }
    const form = document.getElementById(d.form);
    const button = form.querySelector('[type=submit]');
    if (!form.checkValidity()) return 'not valid';
    form.querySelector('input:not([type=hidden]), select, textarea').focus();
    if (how === 'requests') form.requestSubmit(); else button.click();
    const held = button.disabled;
    if (how === 'requests') form.requestSubmit(); else button.click();
    return held;
  }, { d, how, editId });
}

test('every record dialog submitted twice in one turn stores one record, once, with one notice', async () => {
  const page = await open({ stored: records() });
  for (const d of DIALOGS) {
    const modal = await page.$eval(`#${d.form}`, (f) => f.closest('.modal').id);
    for (const [how, editing] of [['requests', false], ['clicks', true], ['requests', true]]) {
      const before = listOf(await page.evaluate(() => appData), d.list);
      const editId = editing ? before[before.length - 1].id : null;
      await page.evaluate(() => document.getElementById('toastContainer').replaceChildren());
      const step = `${d.name}, ${editing ? 'edit' : 'new'}, two ${how}`;
      assert.equal(await submitTwice(page, d, how, editId), true, `${step}: Save disabled while saving`);
      await closed(page, modal);
      // closed, it keeps no focus, and an Enter still on its way submits nothing
      assert.equal(await page.evaluate(({ modal, form }) => {
        document.getElementById(form).requestSubmit();
        return document.getElementById(modal).contains(document.activeElement);
      }, { modal, form: d.form }), false, `${step}: focus left in the closed dialog`);
      const after = listOf(await page.evaluate(() => appData), d.list);
      assert.equal(after.length, before.length + (editing ? 0 : 1), step);
      if (editing) assert.equal(after[after.length - 1].id, editId, step);
      assert.deepEqual(await toastTexts(page), ['✓ ' + d.notices[editing ? 1 : 0]], step);
      assert.equal(await page.$eval(`#${d.form} [type=submit]`, (b) => b.disabled), false, `${step}: usable again`);
      assert.equal(listOf(await stored(page), d.list).length, after.length, `${step}: stored`);
    }
  }
  // the session's rounds reached its firearm once
  assert.equal((await stored(page)).firearms[0].roundCount, 15);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('after a failed save the dialog takes a submit again', async () => {
  const page = await open({ stored: records() });
  await page.evaluate(() => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function () {
      Storage.prototype.setItem = setItem;
      throw new Error('The quota has been exceeded.');
    };
  });
  assert.equal(await submitTwice(page, DIALOGS[0], 'clicks'), true);
  await closed(page, 'addFirearmModal');
  assert.deepEqual(await toastTexts(page), ['⚠ Failed to save data: The quota has been exceeded.']);
  assert.equal(await page.$eval('#addFirearmForm [type=submit]', (b) => b.disabled), false);
  assert.equal(await page.evaluate(() => appData.firearms.length), 2, 'the change stays in memory');

  assert.equal(await submitTwice(page, DIALOGS[0], 'requests'), true);
  await closed(page, 'addFirearmModal');
  assert.deepEqual((await stored(page)).firearms.map((f) => f.make), ['Tikka', 'Sako', 'Sako']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// The lowest value each number field of the dialogs takes; every other one
// takes negatives (measures, temperatures, distances alike).
const FIELD_MINIMUMS = { firearmRounds: '0', firearmPrice: '0', sessionRounds: '1', groupDistance: '1',
  invQuantity: '0', labelQuantity: '1', labelStartPosition: '1', customCalibrationInches: '0.1' };

test('only the fields with a minimum of their own refuse a value below it; a negative measure is saved', async () => {
  const page = await open({ stored: records() });
  await page.evaluate(() => printLoadLabelDirect('l1'));
  const lowest = await page.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll('.modal input[type=number]:not([readonly])')].map((f) => {
      const was = f.value;
      f.value = '-1';
      const refused = f.validity.rangeUnderflow;
      f.value = was;
      return [f.id, refused ? f.min : 'negative'];
    })));
  assert.ok('labelQuantity' in lowest, 'the dialogs built when they open are in');
  for (const [id, min] of Object.entries(lowest)) assert.equal(min, FIELD_MINIMUMS[id] || 'negative', id);
  await page.evaluate(() => closeLabelPrintModal());

  // a group of -0.5" and a recipe of -140 gr, -0.5 BC, -44 gr and -2650 fps are stored as entered
  await page.click('.nav-tab[data-tab="analysis"]');
  await page.click('.analysis-tab[data-analysis-tab="groups"]');
  await page.click('#analysis-groups .analysis-header button');
  await page.selectOption('#groupLoad', 'l1');
  await page.fill('#groupDistance', '100');
  await page.fill('#groupShots', '-3');
  await page.fill('#groupSize', '-0.5');
  await page.click('#addGroupTestForm [type=submit]');
  await closed(page, 'addGroupTestModal');
  await page.click('.nav-tab[data-tab="loads"]');
  await page.click('#loadsGrid .data-card:nth-child(1) button:has-text("Edit")');
  for (const [id, v] of [['loadBulletWeight', '-140'], ['loadBC', '-0.5'], ['loadCharge', '-44'],
    ['loadVelocity', '-2650']]) await page.fill(`#${id}`, v);
  await page.click('#addLoadForm [type=submit]');
  await closed(page, 'addLoadModal');
  const saved = await stored(page);
  const group = saved.analysis.groupTests[0];
  assert.deepEqual([group.shots, group.groupSize], [-3, -0.5]);
  const load = saved.loads[0];
  assert.deepEqual([load.bulletWeight, load.bc, load.charge, load.velocity], [-140, -0.5, '-44', '-2650']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a whole number typed with an exponent is stored as the number the field holds', async () => {
  const page = await open({ stored: records() });
  // dialog, typed fields, members of the stored record, the firearm's round count after
  const cases = [
    ['firearm', [['firearmRounds', '2e3']], { roundCount: 2000 }],
    ['session', [['sessionRounds', '1e3']], { rounds: 1000 }, 1010],
    ['session', [['sessionRounds', '0.5e1']], { rounds: 5 }, 1015],
    ['group test', [['groupDistance', '1e2'], ['groupShots', '1e1']], { distance: 100, shots: 10 }],
    ['ladder test', [['ladderDistance', '3e2']], { distance: 300 }],
    ['temperature test', [['tempAvgVelocity', '2.69e3'], ['tempES', '1.2e1']], { velocity: 2690, es: 12 }],
  ];
  for (const [name, typed, expected, roundCount] of cases) {
    const d = DIALOGS.find((x) => x.name === name);
    await page.evaluate((d) => window[d.add[0]](...d.add.slice(1)), d);
    for (const [id, v] of [...d.fields, ...typed]) {
      if (await page.$eval(`#${id}`, (f) => f.tagName === 'SELECT')) await page.selectOption(`#${id}`, v);
      else await page.fill(`#${id}`, v);
    }
    await page.click(`#${d.form} [type=submit]`);
    await closed(page, await page.$eval(`#${d.form}`, (f) => f.closest('.modal').id));
    const data = await stored(page);
    const list = listOf(data, d.list);
    const record = list[list.length - 1];
    const step = `${name} ${JSON.stringify(typed)}`;
    for (const [k, v] of Object.entries(expected)) assert.equal(record[k], v, `${step}: ${k}`);
    if (roundCount !== undefined) assert.equal(data.firearms[0].roundCount, roundCount, `${step}: firearm's rounds`);
    if (name === 'group test') assert.equal(record.moa.toFixed(2), '0.48', 'the MOA of 0.5" at 100 yd');
  }

  // the calculator's max range and the label count read the same way
  await page.evaluate(() => {
    const s = document.getElementById('ballisticsLoad');
    s.value = 'l1';
    s.dispatchEvent(new Event('change'));
  });
  await page.click('.nav-tab[data-tab="ballistics"]');
  await page.fill('#maxRange', '2e2');
  await page.click('text=Calculate Trajectory');
  assert.equal(await page.evaluate(() => currentTrajectoryData.data.at(-1).range), 200);
  assert.equal(await page.evaluate(() => labelQuantityOf('1e1')), 10);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
