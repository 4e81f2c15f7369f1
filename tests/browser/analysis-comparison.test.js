// The load comparison in the page (browser mode): choosers, columns, rows,
// counts and best marks, and when the table and the choosers are rebuilt.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { submit } = require('./records-fixtures');
const { MARKUP, LOADS, analysisDoc, lists, openPage, openAnalysis } = require('./analysis-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const LOAD4 = { id: 'L4', firearmId: '', caliber: '6mm BR', bullet: 'Hybrid', bulletWeight: 105, bc: 0.275, bcType: 'G7',
  powder: 'Varget', charge: '30.5', velocity: '2900' };

const ANALYSIS = lists({
  sdTests: [
    { id: 's1', loadId: 'L1', sd: 12.3, es: 30 }, { id: 's2', loadId: 'L2', sd: 12.3, es: 41 },
    { id: 's3', loadId: 'L4', sd: 0, es: 5 }, { id: 's4', loadId: 'L4', sd: 0.04, es: 6 },
  ],
  groupTests: [{ id: 'g1', loadId: 'L1', moa: 0.4775549188156638 }, { id: 'g2', loadId: 'L1', moa: 0.6 },
    { id: 'g3', loadId: 'L2', moa: 0.9 }],
  tempTests: [{ id: 't1', loadId: 'L1', temperature: 90, velocity: 2700 }, { id: 't2', loadId: 'L1', temperature: 40, velocity: 2650 },
    { id: 't3', loadId: 'L2', temperature: 50, velocity: 2600 }, { id: 't4', loadId: 'L2', temperature: 50, velocity: 2620 }],
});

async function openCompare(analysis = ANALYSIS) {
  const page = await openPage(harness, { stored: analysisDoc(analysis, { loads: [...LOADS, LOAD4] }) });
  await openAnalysis(page, 'compare');
  return page;
}

// The table as rows of texts; a marked cell ends in "*".
function table(page) {
  return page.$eval('#comparisonResults', (area) => {
    const t = area.querySelector('table');
    if (!t) return area.textContent;
    return [...t.rows].map((r) => [...r.cells].map((c) => c.textContent + (c.classList.contains('highlight-best') ? '*' : '')));
  });
}

const choose = async (page, choices) => {
  for (const [n, id] of choices) await page.selectOption(`#compareLoad${n}`, id);
};

test('choosers list every recipe and start empty; the result area starts empty', async () => {
  const page = await openCompare();
  const options = await page.$$eval('#compareLoad3 option', (os) => os.map((o) => [o.textContent, o.value]));
  assert.deepEqual(options, [['-- Select Load --', ''], ['6.5 Creedmoor - 140gr ELD-M (Tikka T3x)', 'L1'],
    ['.308 Win - 175gr SMK ' + MARKUP + ' ', 'L2'], ['.223 Rem - 55gr V-Max ', 'L3'], ['6mm BR - 105gr Hybrid ', 'L4']]);
  assert.deepEqual(await page.$$eval('.compare-load-select label', (ls) => ls.map((l) => l.textContent)),
    ['Load 1:', 'Load 2:', 'Load 3:', 'Load 4:', 'Load 5:']);
  assert.equal(await page.textContent('#comparisonResults'), '');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('columns follow the choosers; rows, counts, "-" and best marks with 0 and "-" as 999', async () => {
  const page = await openCompare();
  await choose(page, [[2, 'L2'], [5, 'L1']]);
  assert.deepEqual(await table(page), [
    ['Attribute', '.308 Win175gr SMK ' + MARKUP, '6.5 Creedmoor140gr ELD-M'],
    ['Firearm', '-', 'Tikka T3x'],
    ['Powder', 'Varget', 'H4350'],
    ['Charge', '44gr', '41.5gr'],
    ['Velocity', '- fps', '2710 fps'],
    ['BC', '0.505 G1', '0.61 G7'],
    ['OAL', '-', '2.800'],
    ['Primer', '-', 'CCI BR2'],
    ['Brass', '-', 'Lapua'],
    ['Performance Data'],
    // equal Avg SD texts are both best
    ['Avg SD', '12.3 (1)*', '12.3 (1)*'],
    ['Avg ES', '41', '30'],
    ['Avg MOA', '0.90 (1)', '0.54 (2)*'],
    ['Best MOA', '0.90', '0.48'],
    // one temperature only: no sensitivity
    ['Temp Sens.', '-', '1.0 fps/°F'],
  ]);
  assert.equal(await page.$eval('.comparison-section td', (td) => td.colSpan), 3);
  assert.deepEqual(await page.$$eval('.load-header', (hs) => hs.map((h) => h.querySelectorAll('br').length)), [1, 1]);
  assert.equal(await page.$$eval('#comparisonResults b', (bs) => bs.length), 0, 'record texts are not markup');

  // The same recipe twice gives two marked columns; an SD of 0.0 and a recipe
  // without records are never marked.
  await choose(page, [[2, ''], [5, ''], [1, 'L1'], [3, 'L1'], [4, 'L4'], [5, 'L3']]);
  const rows = await table(page);
  assert.equal(rows[0].length, 5);
  assert.deepEqual(rows.slice(10), [
    ['Avg SD', '12.3 (1)*', '12.3 (1)*', '0.0 (2)', '-'],
    ['Avg ES', '30', '30', '6', '-'],
    ['Avg MOA', '0.54 (2)*', '0.54 (2)*', '-', '-'],
    ['Best MOA', '0.48', '0.48', '-', '-'],
    ['Temp Sens.', '1.0 fps/°F', '1.0 fps/°F', '-', '-'],
  ]);

  // No column with a value: none marked.
  await choose(page, [[1, ''], [3, ''], [4, 'L3']]);
  assert.deepEqual((await table(page)).slice(10).map((r) => r[1]), ['-', '-', '-', '-', '-']);

  await choose(page, [[4, ''], [5, '']]);
  assert.equal(await table(page), 'Select at least one load to compare.');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a recipe change rebuilds the choosers back to empty and keeps the table; a test save keeps the table', async () => {
  const page = await openCompare();
  await choose(page, [[1, 'L1'], [2, 'L2']]);
  const before = await table(page);
  // A load recipe saved through its dialog.
  await page.click('.nav-tab[data-tab="loads"]');
  await page.click('#loadsGrid .data-card:nth-child(4) button:has-text("Edit")');
  await page.selectOption('#loadFirearm', 'F1');
  await page.fill('#loadCaliber', '6 BR');
  await submit(page, 'addLoadForm');
  await page.waitForFunction(() => !document.getElementById('addLoadModal').classList.contains('active'));
  await openAnalysis(page, 'compare');
  assert.deepEqual(await page.$$eval('.compare-load-select select', (ss) => ss.map((s) => s.value)), ['', '', '', '', '']);
  assert.equal(await page.$eval('#compareLoad1 option:last-child', (o) => o.textContent), '6 BR - 105gr Hybrid (Tikka T3x)');
  assert.deepEqual(await table(page), before);

  // A new SD/ES record does not change the table until a chooser changes.
  await page.click('.analysis-tab[data-analysis-tab="sdtracking"]');
  await page.click('#analysis-sdtracking .analysis-header button');
  await page.selectOption('#sdLoad', 'L2');
  await page.fill('#sdVelocities', '2700, 2701');
  await submit(page, 'addSDTestForm');
  await page.waitForFunction(() => !document.getElementById('addSDTestModal').classList.contains('active'));
  await page.click('.analysis-tab[data-analysis-tab="compare"]');
  assert.deepEqual(await table(page), before);
  await choose(page, [[3, 'L2']]);
  assert.deepEqual((await table(page))[10], ['Avg SD', '6.5 (2)*']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
