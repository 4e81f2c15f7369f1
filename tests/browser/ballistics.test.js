// The Ballistics tab in Chromium: load chooser and summary, trajectory table,
// notices, print buttons, refused settings, point-blank box, comparison chart and
// its print window.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');

let harness;
test.before(async () => { harness = await setupPageHarness(); });
test.after(async () => { await harness.close(); });

const FIREARMS = [{ id: 'f1', make: 'Tikka', model: 'T3x', caliber: '.308 Win' }];

function load(id, parts) {
  return {
    id, firearmId: '', caliber: '.308 Win', bullet: 'SMK', bulletWeight: 175, bc: 0.5, bcType: 'G1',
    powder: 'Varget', charge: '44.5', velocity: '2800', oal: '', cbto: '', primer: '', brass: '',
    trimLength: '', shoulderBump: '', neckTension: '', images: [], notes: '', ...parts,
  };
}

const LOADS = [
  load('l1', { firearmId: 'f1' }),
  load('l2', { caliber: '6.5 CM', bullet: 'ELD-M', bulletWeight: 140, bc: 0.315, bcType: 'G7', velocity: '2700' }),
  load('l3', { caliber: '<b>x</b>', bullet: '<i>y</i>', bulletWeight: 168.5, firearmId: 'gone', bcType: undefined }),
  load('l4', { bullet: 'No speed', velocity: '' }),
  load('l5', { bullet: 'Odd', velocity: 'abc', bc: 0 }),
];

function docText(loads = LOADS) {
  return JSON.stringify({
    firearms: FIREARMS, loads, sessions: [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: {},
  });
}

async function open(opts = {}) {
  const page = await harness.openPage({ stored: docText(opts.loads), ...opts });
  await page.waitForFunction(() => document.querySelectorAll('#ballisticsLoad option').length > 1);
  await page.click('.nav-tab[data-tab="ballistics"]');
  return page;
}

const notices = (page) => page.$$eval('#toastContainer .toast',
  (ts) => ts.map((t) => [t.classList.contains('error') ? 'error' : 'success', t.querySelector('.toast-message').textContent])
    .filter(([, text]) => text !== 'Data loaded'));
const clearNotices = (page) => page.evaluate(() => clearChildren(document.getElementById('toastContainer')));
const optionTexts = (page, id) => page.$$eval(`#${id} option`, (os) => os.map((o) => o.textContent));
const bodyRows = (page) => page.$$eval('#trajectoryBody tr',
  (rs) => rs.map((r) => [r.className, [...r.cells].map((c) => c.textContent).join(' ')]));

test('load choosers list every load as text; the summary follows the choice', async () => {
  const page = await open();
  assert.deepEqual(await optionTexts(page, 'ballisticsLoad'), [
    '-- Select a load --',
    '.308 Win - 175gr SMK (Tikka T3x)',
    '6.5 CM - 140gr ELD-M ',
    '<b>x</b> - 168.5gr <i>y</i> ',
    '.308 Win - 175gr No speed ',
    '.308 Win - 175gr Odd ',
  ]);
  assert.deepEqual((await optionTexts(page, 'trajCompare3')).slice(0, 2), ['-- Select --', '.308 Win - 175gr SMK (Tikka)']);
  assert.equal(await page.$$eval('#ballisticsLoad option b, #trajCompare1 option b', (n) => n.length), 0);
  assert.equal(await page.isVisible('#loadSummary'), false);

  const summary = () => page.$$eval('#loadSummary .summary-row', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent).join(' ')));
  await page.selectOption('#ballisticsLoad', 'l1');
  assert.equal(await page.isVisible('#loadSummary'), true);
  assert.deepEqual(await summary(), ['Bullet: SMK', 'Weight: 175gr', 'BC: 0.5 (G1)', 'Velocity: 2800 fps']);
  await page.selectOption('#ballisticsLoad', 'l3');
  assert.deepEqual(await summary(), ['Bullet: <i>y</i>', 'Weight: 168.5gr', 'BC: 0.5 (G1)', 'Velocity: 2800 fps']);
  await page.selectOption('#ballisticsLoad', '');
  assert.equal(await page.isVisible('#loadSummary'), false);
  assert.equal(await page.evaluate(() => currentBallisticsLoad), null);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('an edited load is taken afresh; a deleted one leaves no load chosen', async () => {
  const page = await open();
  await page.selectOption('#ballisticsLoad', 'l1');
  await page.selectOption('#trajCompare2', 'l1');
  await page.selectOption('#trajCompare4', 'l2');

  // edit through the load dialog
  await page.evaluate(() => editLoad('l1'));
  await page.fill('#loadVelocity', '2900');
  await page.evaluate(() => document.getElementById('addLoadForm').requestSubmit());
  await page.waitForFunction(() => document.getElementById('sumVelocity').textContent === '2900 fps');
  assert.equal(await page.inputValue('#ballisticsLoad'), 'l1');
  assert.equal(await page.evaluate(() => currentBallisticsLoad === appData.loads[0] && currentBallisticsLoad.velocity), '2900');
  assert.equal(await page.inputValue('#trajCompare2'), 'l1');
  assert.equal(await page.inputValue('#trajCompare4'), 'l2');

  page.on('dialog', (d) => d.accept());
  await page.evaluate(() => deleteLoad('l1'));
  await page.waitForFunction(() => currentBallisticsLoad === null);
  assert.equal(await page.inputValue('#ballisticsLoad'), '');
  assert.equal(await page.isVisible('#loadSummary'), false);
  assert.equal(await page.inputValue('#trajCompare2'), '');
  assert.equal(await page.inputValue('#trajCompare4'), 'l2');
  assert.equal((await optionTexts(page, 'ballisticsLoad')).length, LOADS.length);
  await clearNotices(page);
  await page.click('text=Calculate Trajectory');
  assert.deepEqual(await notices(page), [['error', 'Please select a load first']]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('trajectory table, notices and print buttons', async () => {
  const page = await open();
  const buttonsDisabled = () => page.$$eval('#printRangeCardBtn, #printLoadLabelBtn', (bs) => bs.map((b) => b.disabled));
  assert.deepEqual(await bodyRows(page), [['', 'Select a load and calculate trajectory']]);
  assert.deepEqual(await buttonsDisabled(), [true, true]);

  const refusals = [
    ['', 'Please select a load first'],
    ['l4', 'Load must have velocity and BC defined'],
    ['l5', 'Load must have velocity and BC defined'],
  ];
  for (const [id, text] of refusals) {
    await page.selectOption('#ballisticsLoad', id);
    await clearNotices(page);
    await page.click('text=Calculate Trajectory');
    assert.deepEqual(await notices(page), [['error', text]], `load "${id}"`);
  }
  assert.deepEqual(await buttonsDisabled(), [true, true]);
  assert.equal(await page.evaluate(() => currentTrajectoryData), null);

  await page.selectOption('#ballisticsLoad', 'l1');
  await clearNotices(page);
  await page.click('text=Calculate Trajectory');
  assert.deepEqual(await notices(page), [['success', 'Trajectory calculated using G1 drag model']]);
  assert.deepEqual(await buttonsDisabled(), [false, false]);
  const rows = await bodyRows(page);
  assert.equal(rows.length, 21);
  assert.deepEqual(rows[0], ['', '0 -1.5 0.0 0.00 0.0 0.0 0.00 2800 3046 0.000']);
  assert.deepEqual(rows[2], ['zero-row', '100 0.0 0.0 0.00 0.7 0.6 0.18 2615 2657 0.111']);
  assert.deepEqual(rows[10], ['', '500 -53.3 -10.2 -2.96 18.8 3.6 1.05 1948 1474 0.643']);
  assert.deepEqual(rows[20], ['', '1000 -348.2 -33.3 -9.67 91.7 8.8 2.55 1298 655 1.592']);
  assert.equal(rows.filter(([c]) => c === 'zero-row').length, 1);
  const result = await page.evaluate(() => ({
    sameLoad: currentTrajectoryData.load === currentBallisticsLoad,
    settings: currentTrajectoryData.settings,
    keys: Object.keys(currentTrajectoryData),
  }));
  assert.ok(result.sameLoad);
  assert.deepEqual(result.keys, ['load', 'settings', 'data']);
  assert.deepEqual(result.settings, {
    zeroRange: 100, sightHeight: 1.5, altitude: 0, temperature: 59, pressure: 29.92, humidity: 50, windSpeed: 10, windAngle: 90,
  });

  // another load keeps the table until the next calculation; G7 is named in the notice
  await page.selectOption('#ballisticsLoad', 'l2');
  assert.equal((await bodyRows(page)).length, 21);
  await page.fill('#zeroRange', '75');
  await page.fill('#windSpeed', '');
  await page.selectOption('#rangeIncrement', '25');
  await page.fill('#maxRange', '210');
  await clearNotices(page);
  await page.click('text=Calculate Trajectory');
  assert.deepEqual(await notices(page), [['success', 'Trajectory calculated using G7 drag model']]);
  const g7 = await bodyRows(page);
  assert.deepEqual(g7.map(([, cells]) => cells.split(' ')[0]), ['0', '25', '50', '75', '100', '125', '150', '175', '200']);
  assert.equal(g7.filter(([c]) => c === 'zero-row').map(([, cells]) => cells.split(' ')[0]).join(), '75');
  assert.ok(g7.every(([, cells]) => cells.split(' ')[4] === '0.0'), 'an emptied wind field means no wind');
  await page.fill('#zeroRange', '100.5');
  await page.click('text=Calculate Trajectory');
  assert.equal((await bodyRows(page)).filter(([c]) => c === 'zero-row').length, 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Field values by id; a chooser is given a value it does not offer as an option of its own.
const setFields = (page, values) => page.evaluate((values) => {
  for (const [id, v] of Object.entries(values)) {
    const f = document.getElementById(id);
    if (f.tagName === 'SELECT' && ![...f.options].some((o) => o.value === v)) f.add(new Option(v, v));
    f.value = v;
  }
}, values);
const MARKUP = { zeroRange: '100', maxRange: '1000', rangeIncrement: '50', humidity: '50' };

// What a calculation left: the notice, the table's rows, the print buttons, the kept result.
async function calculationLeft(page) {
  await clearNotices(page);
  await page.click('text=Calculate Trajectory');
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('#trajectoryBody tr')].map((r) => r.cells[0].textContent),
    printable: [...document.querySelectorAll('#printRangeCardBtn, #printLoadLabelBtn')].map((b) => !b.disabled),
    zeroRange: currentTrajectoryData && currentTrajectoryData.settings.zeroRange,
    humidity: currentTrajectoryData && currentTrajectoryData.settings.humidity,
  }));
}

test('the calculator takes every range setting and humidity as entered, negatives and all', async () => {
  const page = await open();
  await page.selectOption('#ballisticsLoad', 'l1');
  // changed fields; rows, kept zero range, humidity
  const cases = [
    [{ zeroRange: '-100' }, 21, -100, 50],
    [{ zeroRange: '-0.5' }, 21, -0.5, 50],
    [{ maxRange: '-10' }, 0, 100, 50],
    [{ humidity: '150' }, 21, 100, 150],
    [{ humidity: '-1' }, 21, 100, -1],
    [{ zeroRange: '', maxRange: '' }, 21, 100, 50],
    [{ zeroRange: '0', maxRange: '0' }, 21, 100, 50],
    [{ zeroRange: '-0', maxRange: '-0.5' }, 21, 100, 50],
    [{ humidity: '' }, 21, 100, 50],
    [{ humidity: '0' }, 21, 100, 0],
    [{ humidity: '100', maxRange: '200', zeroRange: '50' }, 5, 50, 100],
  ];
  for (const [change, rows, zeroRange, humidity] of cases) {
    await setFields(page, { ...MARKUP, ...change });
    const left = await calculationLeft(page);
    const what = JSON.stringify(change);
    assert.deepEqual(await notices(page), [['success', 'Trajectory calculated using G1 drag model']], what);
    assert.deepEqual([left.rows.length, left.zeroRange, left.humidity], [rows, zeroRange, humidity], what);
    assert.deepEqual(left.printable, [true, true], what);
  }
  // a negative zero range zeroes nowhere: the rows are finite and none is marked
  await setFields(page, { ...MARKUP, zeroRange: '-100' });
  await calculationLeft(page);
  const shown = await page.evaluate(() => [...document.querySelectorAll('#trajectoryBody tr')]
    .map((r) => [r.className, r.textContent]));
  assert.equal(shown.filter(([c]) => c === 'zero-row').length, 0);
  assert.ok(shown.every(([, t]) => !/NaN|Infinity/.test(t)));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the comparison takes a negative zero or max range: a chart of curves without points for a negative max', async () => {
  const page = await open();
  await page.selectOption('#trajCompare1', 'l1');
  const compare = async (zero, max) => {
    await page.fill('#trajCompareZero', zero);
    await page.fill('#trajCompareMax', max);
    await clearNotices(page);
    await page.click('text=Compare Trajectories');
    return page.evaluate(() => ({
      legend: document.querySelectorAll('#trajectoryLegend .legend-item').length,
      zeroRange: lastTrajectoryData.zeroRange,
      points: lastTrajectoryData.trajectories.map((c) => c.data.length),
    }));
  };
  assert.deepEqual(await compare('-100', '1000'), { legend: 1, zeroRange: -100, points: [41] });
  assert.deepEqual(await compare('100', '-10'), { legend: 1, zeroRange: 100, points: [0] });
  assert.deepEqual(await compare('0', ''), { legend: 1, zeroRange: 100, points: [41] }, 'empty or 0 keep the fallbacks');
  assert.deepEqual(await notices(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('point-blank box: results, refusals and the failure texts', async () => {
  const page = await open({ loads: [...LOADS, load('l6', { bullet: 'Slow', velocity: '505' })] });
  const box = () => page.evaluate(() => ['mpbrValue', 'mpbrZero', 'mpbrNear', 'mpbrFar', 'mpbrDescription']
    .map((id) => document.getElementById(id).textContent));
  assert.equal(await page.isVisible('#mpbrResults'), false);
  assert.deepEqual(await box(), ['--', '--', '--', '--', '']);

  await page.click('text=Calculate MPBR');
  assert.deepEqual(await notices(page), [['error', 'Please select a load first']]);
  await page.selectOption('#ballisticsLoad', 'l4');
  await clearNotices(page);
  await page.click('text=Calculate MPBR');
  assert.deepEqual(await notices(page), [['error', 'Load must have velocity and BC defined']]);
  assert.equal(await page.isVisible('#mpbrResults'), false);

  await page.selectOption('#ballisticsLoad', 'l1');
  await page.fill('#vitalZone', '0');
  await page.fill('#barometer', '20');
  await clearNotices(page);
  await page.click('text=Calculate MPBR');
  assert.equal(await page.isVisible('#mpbrResults'), true);
  assert.deepEqual(await box(), ['279', '237', '25', '237',
    'Aim dead center from 0-279 yds. Bullet stays within ±3" of aim point.']);
  assert.deepEqual(await notices(page), [['success', 'MPBR: 279 yards with 237 yard zero']]);
  assert.deepEqual(await bodyRows(page), [['', 'Select a load and calculate trajectory']], 'the table is untouched');

  await page.fill('#vitalZone', '2');
  await clearNotices(page);
  await page.click('text=Calculate MPBR');
  assert.deepEqual(await box(), ['0', '79', '79', '80',
    'Aim dead center from 0-0 yds. Bullet stays within ±1" of aim point.']);
  assert.deepEqual(await notices(page), [['success', 'MPBR: 0 yards with 79 yard zero']]);

  await page.selectOption('#ballisticsLoad', 'l6');
  await page.fill('#vitalZone', '20');
  await clearNotices(page);
  await page.click('text=Calculate MPBR');
  assert.deepEqual(await box(), ['--', '--', '--', '--', 'Could not calculate MPBR. Try a larger vital zone.']);
  assert.deepEqual(await notices(page), [['error', 'Could not calculate MPBR']]);
  assert.equal(await page.isVisible('#mpbrResults'), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Records the texts written on 2D surfaces, and the calls of the path and text
// methods given a coordinate that is not a finite number (the surface ignores them).
function recordCanvasText() {
  window.__canvasText = [];
  window.__canvasOddCalls = [];
  const proto = CanvasRenderingContext2D.prototype;
  const fillText = proto.fillText;
  proto.fillText = function (text, ...rest) {
    window.__canvasText.push(String(text));
    return fillText.call(this, text, ...rest);
  };
  for (const name of ['fillText', 'moveTo', 'lineTo', 'arc']) {
    const method = proto[name];
    proto[name] = function (...args) {
      if (args.some((a) => typeof a === 'number' && !Number.isFinite(a))) window.__canvasOddCalls.push(`${name}(${args.join()})`);
      return method.apply(this, args);
    };
  }
}

test('comparison: selection, colours by drawing order, legend and axis labels', async () => {
  const page = await open({ initScript: recordCanvasText });
  await page.click('text=Compare Trajectories');
  assert.deepEqual(await notices(page), [['error', 'Select at least one load with velocity and BC data']]);
  await page.selectOption('#trajCompare1', 'l4');
  await page.selectOption('#trajCompare3', 'l5');
  await clearNotices(page);
  await page.click('text=Compare Trajectories');
  assert.deepEqual(await notices(page), [['error', 'Select at least one load with velocity and BC data']]);
  assert.equal(await page.evaluate(() => lastTrajectoryData), null);

  await page.selectOption('#trajCompare2', 'l1');
  await page.selectOption('#trajCompare4', 'l3');
  await page.fill('#trajCompareMax', '990');
  await page.evaluate(() => { window.__canvasText = []; });
  await clearNotices(page);
  await page.click('text=Compare Trajectories');
  assert.deepEqual(await notices(page), []);
  const legend = await page.$$eval('#trajectoryLegend .legend-item', (items) => items.map((i) => [
    getComputedStyle(i.querySelector('.legend-color')).backgroundColor, i.textContent]));
  assert.deepEqual(legend, [
    ['rgb(72, 187, 120)', '.308 Win 175gr SMK @ 2800fps'],
    ['rgb(66, 153, 225)', '<b>x</b> 168.5gr <i>y</i> @ 2800fps'],
  ]);
  const texts = await page.evaluate(() => window.__canvasText);
  assert.deepEqual(texts.slice(0, 9), ['-358"', '-309"', '-260"', '-211"', '-163"', '-114"', '-65"', '-16"', '33"'].map(String));
  assert.deepEqual(texts.slice(9, 20), ['0', '97.5', '195', '292.5', '390', '487.5', '585', '682.5', '780', '877.5', '975']);
  assert.deepEqual(texts.slice(20), ['Range (yards)', 'Drop (Inches)']);
  const last = await page.evaluate(() => ({
    ids: lastTrajectoryData.trajectories.map((c) => c.load.id),
    lastRange: lastTrajectoryData.trajectories[0].data.at(-1).range,
    zeroRange: lastTrajectoryData.zeroRange,
    displayUnit: lastTrajectoryData.displayUnit,
  }));
  assert.deepEqual(last, { ids: ['l1', 'l3'], lastRange: 975, zeroRange: 100, displayUnit: 'inches' });

  // the unit changes nothing until the next comparison
  await page.selectOption('#trajCompareUnit', 'mil');
  assert.equal(await page.evaluate(() => lastTrajectoryData.displayUnit), 'inches');
  await page.fill('#trajCompareMax', '0');
  await page.fill('#trajCompareZero', '100.9');
  await page.evaluate(() => { window.__canvasText = []; });
  await page.click('text=Compare Trajectories');
  const mil = await page.evaluate(() => window.__canvasText);
  assert.equal(mil[9 + 10], '1000');
  assert.match(mil[0], /^-\d+\.\d\d$/);
  assert.equal(mil.at(-1), 'Drop (MIL)');
  assert.equal(await page.evaluate(() => lastTrajectoryData.zeroRange), 100);

  // a negative max range draws an empty chart without failing
  await page.fill('#trajCompareMax', '-100');
  await page.click('text=Compare Trajectories');
  assert.deepEqual(await page.evaluate(() => lastTrajectoryData.trajectories.map((c) => c.data.length)), [0, 0]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Loads as an imported file may hold them: the calculator and the point-blank search
// refuse only a missing, empty or 0 velocity or BC, the comparison a missing or empty
// velocity or a missing or 0 BC. Everything else is computed, and nothing shown reads
// NaN, Infinity or undefined.
const ODD_LOADS = [
  // id, changes; rows of the table, point-blank notice; taken by the comparison
  ['o1', { bullet: 'Negative BC', bc: -0.5 }, 21, ['success', 'MPBR: 341 yards with 284 yard zero'], true],
  ['o2', { bullet: 'Backwards', velocity: '-2650' }, 1, ['error', 'Could not calculate MPBR'], true],
  ['o3', { bullet: 'BC text', bc: 'abc' }, 1, ['error', 'Could not calculate MPBR'], true],
  ['o4', { bullet: 'Speed text', velocity: 'abc' }, 1, ['error', 'Could not calculate MPBR'], true],
  ['o5', { bullet: 'Zero text', velocity: '0' }, 1, ['error', 'Could not calculate MPBR'], true],
  ['o6', { bullet: 'Both negative', velocity: '-2650', bc: -0.5 }, 1, ['error', 'Could not calculate MPBR'], true],
  ['r1', { bullet: 'Speed 0', velocity: 0 }, 0, null, true],
  ['r2', { bullet: 'BC 0', bc: 0 }, 0, null, false],
  ['r3', { bullet: 'BC empty', bc: '' }, 0, null, true],
  ['r4', { bullet: 'No speed', velocity: undefined }, 0, null, false],
  ['r5', { bullet: 'No BC', bc: undefined }, 0, null, false],
  ['r6', { bullet: 'Speed empty', velocity: '' }, 0, null, false],
];
const NOT_A_NUMBER = /NaN|Infinity|undefined/;

test('odd velocities and BCs: calculated, searched, compared and printed, or refused with the usual texts', async () => {
  const loads = ODD_LOADS.map(([id, parts]) => load(id, parts));
  const page = await open({ loads, initScript: recordCanvasText });
  await page.evaluate(() => { window.print = () => { window.__prints = (window.__prints || 0) + 1; }; });
  const shown = (selector) => page.$$eval(selector, (ns) => ns.map((n) => n.textContent));
  const mpbrBox = () => shown('#mpbrValue, #mpbrZero, #mpbrNear, #mpbrFar, #mpbrDescription');
  const refused = 'Load must have velocity and BC defined';

  for (const [id, parts, rowCount, mpbrNotice, compared] of ODD_LOADS) {
    const what = `${id} ${JSON.stringify(parts)}`;
    await page.selectOption('#ballisticsLoad', id);
    const before = await bodyRows(page);
    await clearNotices(page);
    await page.click('text=Calculate Trajectory');
    if (!rowCount) {
      assert.deepEqual(await notices(page), [['error', refused]], what);
      assert.deepEqual(await bodyRows(page), before, `${what}: the table is left as it was`);
      await clearNotices(page);
      await page.click('text=Calculate MPBR');
      assert.deepEqual(await notices(page), [['error', refused]], what);
    } else {
      assert.deepEqual(await notices(page), [['success', 'Trajectory calculated using G1 drag model']], what);
      const rows = await bodyRows(page);
      assert.equal(rows.length, rowCount, what);
      assert.match(rows[0][1], /^0 -1\.5 0\.0 0\.00 0\.0 0\.0 0\.00 /, what);
      assert.ok(rows.every(([, cells]) => !NOT_A_NUMBER.test(cells)), `${what}: ${rows.map(([, c]) => c).join(' / ')}`);

      await page.click('#printRangeCardBtn');
      const card = await page.evaluate(() => ({
        text: document.getElementById('printArea').textContent,
        rows: [...document.querySelectorAll('#printArea tbody tr')].map((r) => [...r.cells].map((c) => c.textContent).join(' ')),
      }));
      assert.ok(!NOT_A_NUMBER.test(card.text), `${what}: ${card.text}`);
      assert.deepEqual(card.rows, rows.map(([, cells]) => cells.split(' ').slice(0, 9).join(' ')), what);
      assert.ok(card.text.includes(`Velocity:${parts.velocity || '2800'} fps`), what);

      await clearNotices(page);
      await page.click('text=Calculate MPBR');
      assert.deepEqual(await notices(page), [mpbrNotice], what);
      assert.ok((await mpbrBox()).every((t) => !NOT_A_NUMBER.test(t)), `${what}: ${await mpbrBox()}`);
    }

    await page.selectOption('#trajCompare1', id);
    await page.evaluate(() => { window.__canvasText = []; window.__canvasOddCalls = []; });
    await clearNotices(page);
    await page.click('text=Compare Trajectories');
    if (!compared) {
      assert.deepEqual(await notices(page), [['error', 'Select at least one load with velocity and BC data']], what);
      continue;
    }
    assert.deepEqual(await notices(page), [], what);
    const legend = await shown('#trajectoryLegend .legend-item');
    const drawn = await page.evaluate(() => ({ texts: window.__canvasText, odd: window.__canvasOddCalls }));
    assert.equal(legend.length, 1, what);
    assert.ok(!NOT_A_NUMBER.test(legend[0]), `${what}: ${legend[0]}`);
    assert.equal(drawn.texts.length, 22, `${what}: nine value labels, eleven range labels, two titles`);
    assert.ok(drawn.texts.every((t) => !NOT_A_NUMBER.test(t)), `${what}: ${drawn.texts.join(' ')}`);
    assert.deepEqual(drawn.odd, [], what);
  }
  assert.equal(await page.evaluate(() => window.__prints), ODD_LOADS.filter(([, , rows]) => rows).length);

  // a curve holding values without a finite number: the chart places the others
  const drawn = await page.evaluate(() => {
    window.__canvasText = [];
    window.__canvasOddCalls = [];
    const point = (range, v) => ({ range, dropIn: v, dropMOA: v, dropMIL: v });
    const data = [point(0, -1.5), point(100, NaN), point(200, -Infinity), point(300, 1e308), point(400, -40)];
    drawTrajectoryChart([{ load: appData.loads[0], data }], 100, 'moa');
    return { texts: window.__canvasText, odd: window.__canvasOddCalls };
  });
  assert.deepEqual(drawn.texts.slice(0, 9), ['-44.0', '-38.0', '-32.0', '-26.0', '-20.0', '-14.0', '-8.0', '-2.0', '4.0']);
  assert.deepEqual(drawn.texts.slice(9, 20), ['0', '40', '80', '120', '160', '200', '240', '280', '320', '360', '400']);
  assert.deepEqual(drawn.odd, []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Counts the pixels of a PNG screenshot that are close to a colour.
function countColour(page, png, [r, g, b]) {
  return page.evaluate(async ({ data, r, g, b }) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const px = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let n = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (Math.abs(px[i] - r) < 30 && Math.abs(px[i + 1] - g) < 30 && Math.abs(px[i + 2] - b) < 30) n++;
    }
    return n;
  }, { data: png.toString('base64'), r, g, b });
}

test('the drawn chart visibly holds the curve, sharp at the pixel ratio', async () => {
  const page = await open({ initScript: () => Object.defineProperty(window, 'devicePixelRatio', { get: () => 2 }) });
  const canvas = page.locator('#trajectoryChart');
  const green = [72, 187, 120];
  assert.equal(await countColour(page, await canvas.screenshot(), green), 0, 'blank before the first comparison');
  await page.selectOption('#trajCompare1', 'l1');
  await page.click('text=Compare Trajectories');
  const size = await page.$eval('#trajectoryChart', (c) => [c.width, c.height, c.style.width, c.style.height]);
  assert.deepEqual(size, [1800, 800, '900px', '400px']);
  const shot = await canvas.screenshot();
  const curvePixels = await countColour(page, shot, green);
  assert.ok(curvePixels > 2000, `curve pixels: ${curvePixels}`);
  // the curve runs from the upper left to the lower right of the plot
  const box = await canvas.boundingBox();
  const left = await countColour(page, await page.screenshot({ clip: { x: box.x + 60, y: box.y + 30, width: 200, height: 80 } }), green);
  const right = await countColour(page, await page.screenshot({ clip: { x: box.x + 700, y: box.y + 200, width: 180, height: 160 } }), green);
  assert.ok(left > 100 && right > 100, `left ${left}, right ${right}`);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('chart print window', async () => {
  const page = await open();
  await page.click('text=🖨️ Print Chart');
  assert.deepEqual(await notices(page), [['error', 'Calculate trajectory comparison first']]);

  await page.selectOption('#trajCompare1', 'l2');
  await page.selectOption('#trajCompare2', 'l3');
  await page.click('text=Compare Trajectories');
  // choosers changed after the drawing do not reach the print
  await page.selectOption('#trajCompare1', '');
  await page.fill('#trajCompareZero', '300');
  const [popup] = await Promise.all([page.context().waitForEvent('page'), page.click('text=🖨️ Print Chart')]);
  await popup.waitForFunction(() => document.querySelector('.settings'));
  const printed = await popup.evaluate(() => ({
    title: document.title,
    image: document.querySelector('img').src.slice(0, 22),
    legend: [...document.querySelectorAll('.legend-item')].map((i) => i.textContent),
    bold: document.querySelectorAll('.legend b').length,
    settings: document.querySelector('.settings').textContent,
  }));
  assert.deepEqual(printed, {
    title: 'Trajectory Comparison - Kestrune',
    image: 'data:image/png;base64,',
    legend: ['6.5 CM 140gr ELD-M @ 2700fps', '<b>x</b> 168.5gr <i>y</i> @ 2800fps'],
    bold: 0,
    settings: 'Zero Range: 100 yds | Display Unit: inches',
  });
  const size = await popup.evaluate(() => new Promise((resolve) => {
    const img = document.querySelector('img');
    const done = () => resolve([img.naturalWidth, img.naturalHeight]);
    if (img.complete) done(); else img.onload = done;
  }));
  assert.deepEqual(size, [1200, 700]);
  await popup.close();

  // a refused window gives an error notice
  await page.evaluate(() => { window.open = () => null; });
  await clearNotices(page);
  await page.click('text=🖨️ Print Chart');
  assert.deepEqual(await notices(page), [['error', 'Could not open the print window']]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
