// Records that lack a member (imported, restored or hand-edited files), in
// Chromium (browser mode): one table of records, each lacking one member, and
// every view that shows them — cards, choosers, edit dialogs, the ballistics
// summary, the range card, the labels, the load comparison, the trajectory
// comparison's legend and print window, the share chooser. No view shows
// "undefined" or "NaN"; a missing member shows as an empty one does.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { openShort } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const FIREARM = { id: 'F', make: 'Tikka', model: 'T3x', caliber: '.308 Win', barrelLength: '24"', twistRate: '1:10',
  serialNumber: 'S1', roundCount: 100, purchasePrice: '1299.99', images: [], notes: 'n' };
const LOAD = { id: 'L', firearmId: 'F', caliber: '.308 Win', bullet: 'SMK', bulletWeight: 175, bc: 0.505, bcType: 'G7',
  powder: 'Varget', charge: '44.5', velocity: '2650', oal: '2.800', cbto: '2.2', primer: 'CCI', brass: 'Lapua',
  trimLength: '2.005', shoulderBump: '0.002', neckTension: '0.002', images: [], notes: 'n' };
const SESSION = { id: 'S', date: '2025-01-14', location: 'Range', firearmId: 'F', loadId: 'L', rounds: 20,
  distance: '100', groupSize: '0.5', conditions: 'calm', notes: 'n', targetImages: [] };
const ITEM = { id: 'I', name: 'Varget', brand: 'Hodgdon', quantity: 8, unit: 'lbs', caliber: '.308', lotNumber: '7',
  notes: 'n' };

// The full record, then one copy lacking each member but its identifier
// (identified by that member's name).
function lacking(record) {
  return [record, ...Object.keys(record).filter((k) => k !== 'id').map((member) => {
    const copy = { ...record, id: `${record.id}-${member}` };
    delete copy[member];
    return copy;
  })];
}

const FIREARMS = [...lacking(FIREARM), { ...FIREARM, id: 'F-text-price', purchasePrice: 'call me' }];
const LOADS = [...lacking(LOAD), { ...LOAD, id: 'L-bc-0', bc: 0 }];
const SESSIONS = [...lacking(SESSION),
  ...FIREARMS.map((f) => ({ ...SESSION, id: `S-of-${f.id}`, firearmId: f.id, loadId: '' })),
  ...LOADS.map((l) => ({ ...SESSION, id: `S-of-${l.id}`, loadId: l.id }))];
const testsOf = (kind, parts) => LOADS.map((l, i) => ({ id: `${kind}-${l.id}`, loadId: l.id, date: '2025-01-14', ...parts(i) }));

const DOC = JSON.stringify({
  firearms: FIREARMS,
  loads: LOADS,
  sessions: SESSIONS,
  inventory: { powder: lacking(ITEM), primers: [], bullets: [], brass: [], shellholders: [], dies: lacking(ITEM), misc: [] },
  analysis: {
    ocwTests: [], ladderTests: [],
    groupTests: testsOf('g', (i) => ({ distance: 100, shots: 5, groupSize: 0.5 + i / 100, moa: 0.48 + i / 100 })),
    sdTests: testsOf('s', (i) => ({ velocities: [2650, 2660], avg: 2655, sd: 7.1 + i, es: 10 })),
    tempTests: testsOf('t', (i) => ({ temperature: 40 + i, velocity: 2650 + i })),
  },
  settings: {},
});

// What the page shows now: every element's text (option texts included, also
// of hidden dialogs and the print area) and every field's value; returns the
// places that read "undefined" or "NaN", with the text around them.
function wrongTexts(page, where) {
  return page.evaluate((where) => {
    const texts = [document.body.textContent,
      ...[...document.querySelectorAll('input, textarea, select')].map((f) => `${f.id}=${f.value}`)];
    const found = [];
    for (const text of texts) {
      for (const m of text.matchAll(/undefined|NaN/g)) found.push(`${where}: ${text.slice(Math.max(0, m.index - 60), m.index + 20)}`);
    }
    return found;
  }, where);
}

const choose = (page, id, value) => page.evaluate(({ id, value }) => {
  const select = document.getElementById(id);
  select.value = value;
  select.dispatchEvent(new Event('change'));
}, { id, value });

async function open() {
  const page = await openShort(harness, {
    stored: DOC, initScript: { content: 'window.print = () => { window.__prints = (window.__prints || 0) + 1; };' } });
  page.setDefaultTimeout(20000);
  page.on('dialog', (d) => d.accept());
  return page;
}

test('cards, choosers and edit dialogs of records each lacking a member show no "undefined" or "NaN"', async () => {
  const page = await open();
  // Every list is drawn at start: firearm, load, session, inventory and test cards, the load filter and choosers.
  assert.deepEqual(await wrongTexts(page, 'start'), []);
  assert.equal(await page.$$eval('#loadsGrid .data-card', (cs) => cs.length), LOADS.length);
  assert.equal(await page.$$eval('#sdTestList .test-card', (cs) => cs.length), LOADS.length);

  // The dialogs' record choosers, and every record's edit dialog.
  const dialogs = [['showAddLoadModal()'], ['showAddSessionModal()', 'sessionFirearm', 'F'],
    ...['OCW', 'Ladder', 'Group', 'SD', 'Temp'].map((kind) => [`showAdd${kind}TestModal()`])];
  for (const [opener, chooser, value] of dialogs) {
    await page.evaluate((code) => new Function(code)(), opener);
    if (chooser) await choose(page, chooser, value);
    assert.deepEqual(await wrongTexts(page, opener), []);
    await page.evaluate(() => closeModal(document.querySelector('.modal.active').id));
  }
  const edits = [['editFirearm', FIREARMS], ['editLoad', LOADS], ['editSession', SESSIONS]].map(([f, list]) =>
    list.map((r) => `${f}(${JSON.stringify(r.id)})`)).flat()
    .concat(['powder', 'dies'].map((kind) => lacking(ITEM).map((r) => `editInventoryItem('${kind}', '${r.id}')`)).flat(),
      ['g', 's', 't'].map((kind) => LOADS.map((l) => `edit${{ g: 'Group', s: 'SD', t: 'Temp' }[kind]}Test('${kind}-${l.id}')`)).flat());
  for (const call of edits) {
    await page.evaluate((code) => new Function(code)(), call);
    assert.deepEqual(await wrongTexts(page, call), []);
    await page.evaluate(() => closeModal(document.querySelector('.modal.active').id));
  }

  // The share chooser.
  await page.evaluate(() => showDataManagementModal());
  assert.deepEqual(await wrongTexts(page, 'share chooser'), []);
  assert.equal(await page.$eval('#shareLoadSelect option[value="L-bulletWeight"]', (o) => o.textContent),
    '.308 Win - gr SMK (Tikka T3x)');

  // A missing member shows as an empty one does; the text price shows "-".
  const loadCard = (id) => page.evaluate((id) => {
    const card = [...document.querySelectorAll('#loadsGrid .data-card')].find((c) => cardRecordIds.get(c) === id);
    return [card.querySelector('.subtitle').textContent, ...[...card.querySelectorAll('dd')].map((d) => d.textContent)];
  }, id);
  assert.deepEqual(await loadCard('L-bulletWeight'), ['Tikka T3x \u2022 gr SMK', 'Varget 44.5gr', '2650 fps', '0.505 G7', '2.800']);
  assert.deepEqual(await loadCard('L-bc'), ['Tikka T3x \u2022 175gr SMK', 'Varget 44.5gr', '2650 fps', '-', '2.800']);
  assert.deepEqual(await loadCard('L-bc-0'), ['Tikka T3x \u2022 175gr SMK', 'Varget 44.5gr', '2650 fps', '-', '2.800']);
  const price = (id) => page.evaluate((id) => [...document.querySelectorAll('#firearmsGrid .data-card')]
    .find((c) => cardRecordIds.get(c) === id).querySelectorAll('dd')[3].textContent, id);
  assert.deepEqual([await price('F'), await price('F-text-price'), await price('F-purchasePrice')], ['$1,299.99', '-', '-']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the ballistics tab, range card and labels of each recipe lacking a member show no "undefined" or "NaN"', async () => {
  const page = await open();
  await page.click('.nav-tab[data-tab="ballistics"]');
  assert.equal(await page.$eval('#ballisticsLoad option[value="L-bulletWeight"]', (o) => o.textContent),
    '.308 Win - gr SMK (Tikka T3x)');
  assert.equal(await page.$eval('#trajCompare1 option[value="L-bulletWeight"]', (o) => o.textContent),
    '.308 Win - gr SMK (Tikka)');
  const summary = () => page.$$eval('#loadSummary .summary-row', (rs) => rs.map((r) => r.lastElementChild.textContent));
  const summaries = {};
  for (const load of LOADS) {
    await choose(page, 'ballisticsLoad', load.id);
    summaries[load.id] = await summary();
    assert.deepEqual(await wrongTexts(page, `summary of ${load.id}`), []);
    // A recipe without velocity or BC is refused with a notice; the others compute and print.
    const computed = await page.evaluate(() => {
      const before = currentTrajectoryData;
      calculateBallistics();
      if (currentTrajectoryData === before) return false;
      printRangeCard();
      return true;
    });
    assert.equal(computed, !['L-velocity', 'L-bc', 'L-bc-0'].includes(load.id), load.id);
    assert.deepEqual(await wrongTexts(page, `range card of ${load.id}`), []);
    await page.evaluate((id) => printLoadLabelDirect(id), load.id);
    assert.deepEqual(await wrongTexts(page, `label dialog of ${load.id}`), []);
    await page.click('#labelPrintModal button[type="submit"]');
    assert.deepEqual(await wrongTexts(page, `labels of ${load.id}`), []);
  }
  assert.deepEqual(summaries['L-bulletWeight'], ['SMK', 'gr', '0.505 (G7)', '2650 fps']);
  assert.deepEqual(summaries['L-bc'], ['SMK', '175gr', ' (G7)', '2650 fps']);
  assert.deepEqual(summaries['L-bcType'], ['SMK', '175gr', '0.505 (G1)', '2650 fps']);

  // The trajectory comparison, five recipes at a time, and the last one's print window.
  const withFlight = LOADS.filter((l) => !['L-velocity', 'L-bc', 'L-bc-0'].includes(l.id));
  const legends = [];
  for (let at = 0; at < withFlight.length; at += 5) {
    const group = withFlight.slice(at, at + 5);
    for (let i = 1; i <= 5; i++) await choose(page, `trajCompare${i}`, group[i - 1] ? group[i - 1].id : '');
    await page.click('button[onclick="calculateTrajectoryComparison()"]');
    legends.push(...await page.$$eval('#trajectoryLegend .legend-label', (ls) => ls.map((l) => l.textContent)));
    assert.deepEqual(await wrongTexts(page, `legend of ${group.map((l) => l.id)}`), []);
  }
  assert.equal(legends.length, withFlight.length);
  assert.equal(legends[withFlight.findIndex((l) => l.id === 'L-bulletWeight')], '.308 Win gr SMK @ 2650fps');
  assert.equal(legends[withFlight.findIndex((l) => l.id === 'L-caliber')], ' 175gr SMK @ 2650fps');
  const [popup] = await Promise.all([page.context().waitForEvent('page'),
    page.click('button[onclick="printTrajectoryChart()"]')]);
  await popup.waitForFunction(() => document.querySelector('.settings'));
  assert.doesNotMatch(await popup.evaluate(() => document.body.textContent), /undefined|NaN/);
  await popup.close();
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the load comparison of recipes each lacking a member; a BC of 0 shows as 0 and its model', async () => {
  const page = await open();
  await page.click('.nav-tab[data-tab="analysis"]');
  await page.click('.analysis-tab[data-analysis-tab="compare"]');
  const rows = {};
  for (let at = 0; at < LOADS.length; at += 5) {
    const group = LOADS.slice(at, at + 5);
    for (let i = 1; i <= 5; i++) await choose(page, `compareLoad${i}`, group[i - 1] ? group[i - 1].id : '');
    assert.deepEqual(await wrongTexts(page, `comparison of ${group.map((l) => l.id)}`), []);
    const table = await page.$eval('#comparisonResults table', (t) => [...t.rows].map((r) => [...r.cells].map((c) => c.textContent)));
    assert.equal(table[0].length, group.length + 1);
    group.forEach((l, i) => { rows[l.id] = Object.fromEntries(table.map((r) => [r[0], r[i + 1]])); });
  }
  assert.equal(rows['L-bc-0'].BC, '0 G7');
  assert.equal(rows.L.BC, '0.505 G7');
  assert.equal(rows['L-bcType'].BC, '0.505 G1');
  assert.equal(rows['L-bc'].BC, '-');
  assert.equal(rows['L-bulletWeight'].Attribute, '.308 Wingr SMK');
  assert.equal(rows['L-firearmId'].Firearm, '-');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
