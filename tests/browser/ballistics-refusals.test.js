// Range and air settings that cannot exist are refused by the Ballistics tab
// (Chromium): an error notice naming the field, and nothing computed or drawn.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');

let harness;
test.before(async () => { harness = await setupPageHarness(); });
test.after(async () => { await harness.close(); });

const LOAD = { id: 'l1', firearmId: '', caliber: '.308 Win', bullet: 'SMK', bulletWeight: 175, bc: 0.5, bcType: 'G1',
  powder: 'Varget', charge: '44.5', velocity: '2800', images: [] };

async function open() {
  const page = await harness.openPage({ stored: JSON.stringify({ firearms: [], loads: [LOAD], sessions: [] }) });
  page.setDefaultTimeout(5000);
  await page.waitForFunction(() => document.querySelectorAll('#ballisticsLoad option').length > 1);
  await page.click('.nav-tab[data-tab="ballistics"]');
  return page;
}

const notices = (page) => page.$$eval('#toastContainer .toast',
  (ts) => ts.map((t) => [t.classList.contains('error') ? 'error' : 'success', t.querySelector('.toast-message').textContent])
    .filter(([, text]) => text !== 'Data loaded'));
const clearNotices = (page) => page.evaluate(() => clearChildren(document.getElementById('toastContainer')));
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
async function calculate(page) {
  await clearNotices(page);
  await page.click('text=Calculate Trajectory');
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('#trajectoryBody tr')].map((r) => r.cells[0].textContent),
    printable: [...document.querySelectorAll('#printRangeCardBtn, #printLoadLabelBtn')].map((b) => !b.disabled),
    zeroRange: currentTrajectoryData && currentTrajectoryData.settings.zeroRange,
    humidity: currentTrajectoryData && currentTrajectoryData.settings.humidity,
  }));
}

const REFUSED = [
  // changed fields, notice
  [{ zeroRange: '-100' }, 'Zero Range (yds) must not be negative'],
  [{ zeroRange: '-0.5' }, 'Zero Range (yds) must not be negative'],
  [{ maxRange: '-10' }, 'Max Range (yds) must not be negative'],
  [{ rangeIncrement: '-50' }, 'Increment (yds) must not be negative'],
  [{ humidity: '150' }, 'Humidity (%) must be between 0 and 100'],
  [{ humidity: '-1' }, 'Humidity (%) must be between 0 and 100'],
  [{ humidity: '100.5' }, 'Humidity (%) must be between 0 and 100'],
];

test('the calculator refuses a negative range setting and a humidity outside 0 to 100, and changes nothing', async () => {
  const page = await open();
  await page.selectOption('#ballisticsLoad', 'l1');
  const untouched = { rows: ['Select a load and calculate trajectory'], printable: [false, false], zeroRange: null, humidity: null };
  for (const [change, text] of REFUSED) {
    await setFields(page, { ...MARKUP, ...change });
    const left = await calculate(page);
    assert.deepEqual(await notices(page), [['error', text]], JSON.stringify(change));
    assert.deepEqual(left, untouched, JSON.stringify(change));
  }

  // empty or 0 keep the fallbacks; the limits of the humidity are taken
  const accepted = [
    [{ zeroRange: '', maxRange: '' }, 21, 100, 50],
    [{ zeroRange: '0', maxRange: '0' }, 21, 100, 50],
    [{ zeroRange: '-0', maxRange: '-0.5' }, 21, 100, 50],
    [{ humidity: '' }, 21, 100, 50],
    [{ humidity: '0' }, 21, 100, 0],
    [{ humidity: '100', maxRange: '200', zeroRange: '50' }, 5, 50, 100],
  ];
  for (const [change, rows, zeroRange, humidity] of accepted) {
    await setFields(page, { ...MARKUP, ...change });
    const left = await calculate(page);
    assert.deepEqual(await notices(page), [['success', 'Trajectory calculated using G1 drag model']], JSON.stringify(change));
    assert.deepEqual([left.rows.length, left.zeroRange, left.humidity], [rows, zeroRange, humidity], JSON.stringify(change));
  }

  // a refusal after a calculation keeps its table and result
  const kept = await page.evaluate(() => { window.__kept = currentTrajectoryData; return currentTrajectoryData.data.length; });
  await setFields(page, { ...MARKUP, maxRange: '-10' });
  const left = await calculate(page);
  assert.deepEqual(await notices(page), [['error', 'Max Range (yds) must not be negative']]);
  assert.equal(left.rows.length, kept);
  assert.equal(await page.evaluate(() => currentTrajectoryData === window.__kept), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the comparison refuses a negative zero or max range and draws no chart', async () => {
  const page = await open();
  await page.selectOption('#trajCompare1', 'l1');
  const compare = async (zero, max) => {
    await page.fill('#trajCompareZero', zero);
    await page.fill('#trajCompareMax', max);
    await clearNotices(page);
    await page.click('text=Compare Trajectories');
    return page.evaluate(() => ({
      legend: document.querySelectorAll('#trajectoryLegend .legend-item').length,
      zeroRange: typeof lastTrajectoryData === 'object' && lastTrajectoryData ? lastTrajectoryData.zeroRange : null,
    }));
  };
  assert.deepEqual(await compare('-100', '1000'), { legend: 0, zeroRange: null });
  assert.deepEqual(await notices(page), [['error', 'Zero Range (yds) must not be negative']]);
  assert.deepEqual(await compare('100', '-10'), { legend: 0, zeroRange: null });
  assert.deepEqual(await notices(page), [['error', 'Max Range (yds) must not be negative']]);

  assert.deepEqual(await compare('0', ''), { legend: 1, zeroRange: 100 }, 'empty or 0 keep the fallbacks');
  assert.deepEqual(await notices(page), []);
  assert.equal(await page.evaluate(() => lastTrajectoryData.trajectories[0].data.at(-1).range), 1000);
  assert.deepEqual(await compare('-50', '500'), { legend: 1, zeroRange: 100 }, 'the last chart stays');
  assert.deepEqual(await notices(page), [['error', 'Zero Range (yds) must not be negative']]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
