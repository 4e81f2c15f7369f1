// The Analysis tab in the page (browser mode): result cards and bar charts,
// the test dialogs and their readings, edits, deletes and repairs.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { stored, spy, submit } = require('./records-fixtures');
const {
  MARKUP, OCW_SAMPLE, LADDER_SAMPLE, ocwPoints, ladderPoints, analysisDoc, lists, testCards, emptyText, openPage, openAnalysis,
  recordNotices, notices,
} = require('./analysis-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const open = (opts) => openPage(harness, opts);

async function closed(page, modalId) {
  await page.waitForFunction((id) => !document.getElementById(id).classList.contains('active'), modalId);
}

// Texts of the Analysis panel that must never show.
async function assertNoBrokenTexts(page) {
  const text = await page.$eval('#analysis', (n) => n.textContent);
  assert.doesNotMatch(text, /NaN|undefined|null|Infinity|\[object/);
}

test('OCW and ladder cards: the worked examples, ties and tests without points', async () => {
  const page = await open({ stored: analysisDoc(lists({
    ocwTests: [
      { id: 'o1', loadId: 'L1', date: '2025-03-04', dataPoints: ocwPoints([[41, 2650, 0.75], [41.5, 2680, 0.65],
        [42, 2710, 0.5], [42.5, 2735, 0.55], [43, 2760, 0.8]]), notes: '' },
      { id: 'o2', loadId: 'L2', date: '2025-03-05', dataPoints: ocwPoints([[41, 2650, 0.6], [41.5, 2680, 0.5],
        [42, 2710, 0.5]]), notes: '' },
      { id: 'o3', loadId: 'L1', date: '2025-03-06', dataPoints: [], notes: '' },
    ],
    ladderTests: [
      { id: 'd1', loadId: 'L1', date: '2025-03-05', distance: 300, targetType: 'Steel', dataPoints: ladderPoints([
        [41, 2650, 0, 0.75], [41.2, 2665, 0.5, 0.82], [41.4, 2675, 0.5, 0.65], [41.6, 2690, 1, 0.58],
        [41.8, 2700, 1, 0.72], [42, 2710, 1, 0.95]]), notes: '' },
      { id: 'd2', loadId: 'L1', date: '2025-03-06', distance: 100, targetType: '',
        dataPoints: ladderPoints([[41, 2700, 0, null], [41.5, 2700, 0, null]]), notes: '' },
    ],
  })) });
  await openAnalysis(page);
  const [sample, tie, none] = await testCards(page, 'ocwTestList');
  assert.equal(sample.title, '6.5 Creedmoor - 140gr ELD-M');
  assert.equal(sample.subtitle, '3/4/2025');
  assert.deepEqual(sample.buttons, ['Edit', 'Delete']);
  assert.deepEqual(sample.bars.map((b) => b.height), [39.38, 58.13, 86.25, 76.88, 30]);
  assert.deepEqual(await page.$$eval('#ocwTestList .test-card:first-child .bar', (bs) => bs.map((b) => b.style.height)),
    ['39.375px', '58.125px', '86.25px', '76.875px', '30px']);
  assert.deepEqual(sample.bars.map((b) => b.best), ['', '', 'solid', '', '']);
  assert.deepEqual(sample.bars.map((b) => b.value + ' ' + b.label), ['0.75" 41gr', '0.65" 41.5gr', '0.5" 42gr',
    '0.55" 42.5gr', '0.8" 43gr']);
  assert.deepEqual(sample.tiles, ['Best Charge=42gr', 'Best Group=0.50"', 'Velocity=2710 fps', 'Data Points=5']);
  // The best bar is filled solid with the success colour, the others with the gradient.
  const fills = await page.$$eval('#ocwTestList .test-card:first-child .bar', (bs) => bs.map((b) => {
    const s = getComputedStyle(b);
    return [s.backgroundColor, s.backgroundImage === 'none' ? 'plain' : 'gradient'];
  }));
  assert.deepEqual(fills[2], ['rgb(34, 197, 94)', 'plain']);
  assert.equal(fills[0][1], 'gradient');

  assert.equal(tie.title, '.308 Win - 175gr SMK ' + MARKUP);
  assert.deepEqual(tie.bars.map((b) => b.best), ['', 'solid', 'solid']);
  assert.equal(tie.tiles[0], 'Best Charge=41.5gr');
  assert.deepEqual(none.bars, []);
  assert.deepEqual(none.tiles, ['Best Charge=-gr', 'Best Group=-"', 'Velocity=- fps', 'Data Points=0']);

  await page.click('.analysis-tab[data-analysis-tab="ladder"]');
  const [ladder, flat] = await testCards(page, 'ladderTestList');
  assert.equal(ladder.subtitle, '3/5/2025 \u2022 300 yds \u2022 3-shot groups');
  assert.deepEqual(ladder.bars.map((b) => b.height), [30, 65, 88.33, 123.33, 146.67, 170]);
  assert.deepEqual(ladder.bars.map((b) => b.value), ['2650', '2665', '2675', '2690', '2700', '2710']);
  assert.deepEqual(ladder.bars.map((b) => b.group), ['0.75"', '0.82"', '0.65"', '0.58"*', '0.72"', '0.95"']);
  assert.deepEqual(ladder.bars.map((b) => b.best), ['', '', '', 'best', '', '']);
  assert.deepEqual(ladder.tiles, ['Avg Velocity=2682 fps', 'Min=2650 fps', 'Max=2710 fps', 'Spread=60 fps',
    'Best Group=0.58" @ 41.6gr*']);
  assert.equal(flat.subtitle, '3/6/2025 \u2022 100 yds');
  assert.deepEqual(flat.bars.map((b) => [b.height, b.group, b.best]), [[30, null, ''], [30, null, '']]);
  assert.equal(flat.tiles.length, 4);

  // Every bar stands on the axis, whether or not it has a group text.
  const bottoms = await page.$$eval('#ladderTestList .test-card:first-child .bar',
    (bs) => bs.map((b) => Math.round(b.getBoundingClientRect().bottom)));
  assert.equal(new Set(bottoms).size, 1);
  await assertNoBrokenTexts(page);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('per-recipe cards: first-occurrence order, Unknown Load, tables, marks and the temperature chart', async () => {
  const group = (id, loadId, distance, size, moa) => ({ id, loadId, date: '2025-03-06', distance, shots: 5,
    groupSize: size, moa, conditions: '', notes: '' });
  const page = await open({ stored: analysisDoc(lists({
    groupTests: [group('g1', 'L2', 100, 0.5, 0.4775549188156638), group('g2', 'gone1', 100, 1, 0.9551),
      group('g3', 'L2', 100, 0.5, 0.4775549188156638), group('g4', 'L1', 200, 1.2, 0.573), group('g5', 'gone2', 0, 1, null),
      group('g6', 'gone1', 100, 0.8, 0.764)],
    sdTests: [
      { id: 's1', loadId: 'L1', date: '2025-03-06', velocities: [1, 2, 3], avg: 2712, sd: 9.9, es: 15, temperature: 0, notes: '' },
      { id: 's2', loadId: 'L1', date: '2025-03-07', velocities: [1, 2], avg: 2700, sd: 10, es: 20, temperature: 72, notes: '' },
    ],
    tempTests: [
      { id: 't1', loadId: 'L1', date: '2025-01-06', temperature: 90, velocity: 2700, sd: 5.1, es: 14, notes: '' },
      { id: 't2', loadId: 'L1', date: '2025-02-06', temperature: 40, velocity: 2650, sd: null, es: 0, notes: '' },
      { id: 't3', loadId: 'L2', date: '2025-02-07', temperature: 65, velocity: 2681, sd: null, es: null, notes: '' },
    ],
  })) });
  await openAnalysis(page, 'groups');
  const groups = await testCards(page, 'groupTestList');
  assert.deepEqual(groups.map((c) => [c.title, c.subtitle]), [
    ['.308 Win - 175gr SMK ' + MARKUP, '2 groups recorded'], ['Unknown Load', '2 groups recorded'],
    ['6.5 Creedmoor - 140gr ELD-M', '1 groups recorded'], ['Unknown Load', '1 groups recorded']]);
  assert.deepEqual(groups[0].head, ['Date', 'Distance', 'Shots', 'Size', 'MOA', 'Actions']);
  assert.deepEqual(groups[0].rows, [['3/6/2025', '100 yds', '5', '0.5"', '0.48*', 'Edit Del'],
    ['3/6/2025', '100 yds', '5', '0.5"', '0.48*', 'Edit Del']]);
  assert.deepEqual(groups[0].tiles, ['Avg MOA=0.48', 'Best MOA=0.48']);
  assert.deepEqual(groups[1].rows.map((r) => r[4]), ['0.96', '0.76*']);
  assert.deepEqual(groups[1].tiles, ['Avg MOA=0.86', 'Best MOA=0.76']);
  assert.deepEqual(groups[3].rows[0].slice(1, 5), ['0 yds', '5', '1"', '-']);
  assert.deepEqual(groups[3].tiles, ['Avg MOA=-', 'Best MOA=-']);
  assert.equal(await page.$$eval('#groupTestList .test-card-header button', (bs) => bs.length), 0);

  await page.click('.analysis-tab[data-analysis-tab="sdtracking"]');
  const [sd] = await testCards(page, 'sdTestList');
  assert.equal(sd.subtitle, '2 test sessions');
  assert.deepEqual(sd.head, ['Date', 'Shots', 'Avg Vel', 'SD', 'ES', 'Temp', 'Actions']);
  assert.deepEqual(sd.rows, [['3/6/2025', '3', '2712 fps', '9.9*', '15', '-', 'Edit Del'],
    ['3/7/2025', '2', '2700 fps', '10', '20', '72°F', 'Edit Del']]);
  assert.deepEqual(sd.tiles, ['Avg SD=9.9', 'Avg ES=18']);

  await page.click('.analysis-tab[data-analysis-tab="tempsens"]');
  const [t1, t2] = await testCards(page, 'tempTestList');
  assert.equal(t1.subtitle, '2 data points');
  assert.deepEqual(t1.head, ['Date', 'Temp', 'Velocity', 'SD', 'ES', 'Actions']);
  assert.deepEqual(t1.rows, [['2/6/2025', '40°F', '2650 fps', '-', '-', 'Edit Del'],
    ['1/6/2025', '90°F', '2700 fps', '5.1', '14', 'Edit Del']]);
  assert.deepEqual(t1.bars.map((b) => [b.height, b.value, b.label]), [[30, '2650', '40°F'], [170, '2700', '90°F']]);
  assert.deepEqual(t1.tiles, ['FPS/°F=1.0', 'Temp Range=40° - 90°', 'Vel Range=50 fps']);
  assert.deepEqual(t2.bars.map((b) => b.height), [100]);
  assert.deepEqual(t2.tiles, ['FPS/°F=-', 'Temp Range=65° - 65°', 'Vel Range=0 fps']);
  await assertNoBrokenTexts(page);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('records with missing or mistyped members are drawn as far as they can be', async () => {
  const page = await open({ stored: analysisDoc(lists({
    ocwTests: [null, { id: 'o1', loadId: 'L1', date: 'someday' }, { id: 'o2', loadId: 'L1', dataPoints: [null, 'x',
      { charge: '41', velocity: null, groupSize: 'big' }, { charge: 42, groupSize: 0 }, { charge: 43, groupSize: 0 }] }],
    ladderTests: [{ id: 'd1', loadId: 7, dataPoints: 'x', distance: 'far' }, { id: 'd2', dataPoints: [{ velocity: '2700' }] }],
    groupTests: [{ id: 'g1', loadId: 'L1', moa: 'x', groupSize: null, date: 20250101 }, 'junk'],
    sdTests: [{ id: 's1', loadId: 'L1', sd: '4.6', es: null, avg: 'fast' }],
    tempTests: [{ id: 't1', loadId: 'L1', temperature: null, velocity: null }, { id: 't2', loadId: 'L1', temperature: 50, velocity: 2700 }],
  })) });
  await openAnalysis(page);
  const ocw = await testCards(page, 'ocwTestList');
  assert.deepEqual(ocw.map((c) => c.subtitle), ['someday', '-']);
  assert.deepEqual(ocw[0].tiles, ['Best Charge=-gr', 'Best Group=-"', 'Velocity=- fps', 'Data Points=0']);
  // Largest group 0: every bar at the minimum height, the zeros still best.
  assert.deepEqual(ocw[1].bars.map((b) => [b.height, b.value, b.label, b.best]),
    [[20, '-"', '-gr', ''], [20, '0"', '42gr', 'solid'], [20, '0"', '43gr', 'solid']]);
  const ladder = await testCards(page, 'ladderTestList');
  assert.deepEqual(ladder.map((c) => [c.title, c.subtitle]), [['Unknown Load', '- \u2022 - yds'], ['Unknown Load', '- \u2022 - yds']]);
  assert.deepEqual(ladder[1].bars.map((b) => [b.height, b.value]), [[20, '-']]);
  const [g] = await testCards(page, 'groupTestList');
  assert.deepEqual(g.rows, [['-', '- yds', '-', '-"', '-', 'Edit Del']]);
  const [sd] = await testCards(page, 'sdTestList');
  assert.deepEqual(sd.rows, [['-', '-', '- fps', '-', '-', '-', 'Edit Del']]);
  assert.deepEqual(sd.tiles, ['Avg SD=-', 'Avg ES=-']);
  const [t] = await testCards(page, 'tempTestList');
  assert.deepEqual(t.rows.map((r) => r.slice(1, 3)), [['50°F', '2700 fps'], ['-°F', '- fps']]);
  assert.deepEqual(t.bars.map((b) => b.height), [100, 20]);
  await assertNoBrokenTexts(page);
  // Editing such a record fills what it can.
  await page.click('#ocwTestList .test-card:nth-child(2) button:has-text("Edit")');
  assert.equal(await page.inputValue('#ocwDataPoints'), ',,\n42,,0\n43,,0');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('OCW and ladder dialogs: readings, stored members in order, edit texts, edit in place', async () => {
  const page = await open({ stored: analysisDoc(lists()) });
  await openAnalysis(page);
  await recordNotices(page);
  assert.equal(await emptyText(page, 'ocwTestList'),
    '📊 No OCW Tests Add your first OCW test to analyze charge weight performance.');
  await page.click('#analysis-ocw .analysis-header button');
  assert.equal(await page.textContent('#ocwModalTitle'), 'Add OCW Test');
  assert.deepEqual(await page.$$eval('#ocwLoad option', (os) => os.map((o) => [o.textContent, o.value])), [
    ['Select load...', ''], ['6.5 Creedmoor - 140gr ELD-M (Tikka T3x)', 'L1'], ['.308 Win - 175gr SMK ' + MARKUP + ' ', 'L2'],
    ['.223 Rem - 55gr V-Max ', 'L3']]);
  assert.equal(await page.inputValue('#ocwDate'), await page.evaluate(() => todayLocal()));
  assert.equal(await page.$eval('#addOCWTestForm', (f) => f.checkValidity()), false, 'no recipe chosen');
  await page.selectOption('#ocwLoad', 'L1');
  await page.fill('#ocwDate', '2025-03-04');
  await page.fill('#ocwDataPoints', '41.0, 2650, 0.75\n\n41.5,2680\n42.0,2710,0.50,extra\n  \n');
  await page.fill('#ocwNotes', 'windy');
  await submit(page, 'addOCWTestForm');
  await closed(page, 'addOCWTestModal');
  let saved = (await stored(page)).analysis.ocwTests;
  assert.deepEqual(Object.keys(saved[0]), ['id', 'loadId', 'date', 'dataPoints', 'notes']);
  assert.match(saved[0].id, /^\d{13}$/);
  assert.deepEqual(saved[0].dataPoints, [{ charge: 41, velocity: 2650, groupSize: 0.75 }, { charge: 41.5, velocity: 2680 },
    { charge: 42, velocity: 2710, groupSize: 0.5 }]);
  assert.deepEqual(await notices(page), [['OCW test saved', 'success']]);
  assert.equal((await testCards(page, 'ocwTestList')).length, 1);

  // Edit: the text the save reads, the recipe chosen; saving unchanged keeps the record.
  await page.click('#ocwTestList button:has-text("Edit")');
  assert.equal(await page.textContent('#ocwModalTitle'), 'Edit OCW Test');
  assert.equal(await page.inputValue('#ocwDataPoints'), '41,2650,0.75\n41.5,2680\n42,2710,0.5');
  assert.equal(await page.inputValue('#ocwLoad'), 'L1');
  assert.equal(await page.inputValue('#ocwNotes'), 'windy');
  await submit(page, 'addOCWTestForm');
  await closed(page, 'addOCWTestModal');
  assert.deepEqual((await stored(page)).analysis.ocwTests, saved);

  // Ladder: new dialog defaults, the readings of poi and group, the three-field edit text.
  await page.click('.analysis-tab[data-analysis-tab="ladder"]');
  await page.click('#analysis-ladder .analysis-header button');
  assert.equal(await page.inputValue('#ladderDistance'), '300');
  assert.equal(await page.textContent('#addLadderTestModal .test-hint'),
    'Group size is optional - leave blank or use 0 if shooting single rounds');
  await page.selectOption('#ladderLoad', 'L2');
  await page.fill('#ladderTarget', 'Steel');
  await page.fill('#ladderDataPoints', '41.0,2650,0,0.75\n41.2,2665,0.5,0\n41.4,2675');
  await submit(page, 'addLadderTestForm');
  await closed(page, 'addLadderTestModal');
  saved = (await stored(page)).analysis.ladderTests;
  assert.deepEqual(Object.keys(saved[0]), ['id', 'loadId', 'date', 'distance', 'targetType', 'dataPoints', 'notes']);
  assert.deepEqual(saved[0].dataPoints, [{ charge: 41, velocity: 2650, poi: 0, groupSize: 0.75 },
    { charge: 41.2, velocity: 2665, poi: 0.5, groupSize: null }, { charge: 41.4, velocity: 2675, poi: 0, groupSize: null }]);
  assert.equal(saved[0].distance, 300);
  await page.click('#ladderTestList button:has-text("Edit")');
  assert.equal(await page.inputValue('#ladderDataPoints'), '41,2650,0,0.75\n41.2,2665,0.5\n41.4,2675,0');
  await page.fill('#ladderDataPoints', LADDER_SAMPLE);
  await submit(page, 'addLadderTestForm');
  await closed(page, 'addLadderTestModal');
  const edited = (await stored(page)).analysis.ladderTests;
  assert.equal(edited.length, 1);
  assert.equal(edited[0].id, saved[0].id);
  assert.equal(edited[0].dataPoints.length, 6);
  assert.deepEqual((await notices(page)).map((n) => n[0]), ['OCW test saved', 'OCW test saved', 'Ladder test saved', 'Ladder test saved']);

  // A new test goes to the end; the sample text gives the worked example.
  await page.click('.analysis-tab[data-analysis-tab="ocw"]');
  await page.click('#analysis-ocw .analysis-header button');
  assert.equal(await page.inputValue('#ocwDataPoints'), '', 'a new dialog is reset');
  await page.selectOption('#ocwLoad', 'L2');
  await page.fill('#ocwDataPoints', OCW_SAMPLE);
  await submit(page, 'addOCWTestForm');
  await closed(page, 'addOCWTestModal');
  const cards = await testCards(page, 'ocwTestList');
  assert.deepEqual(cards.map((c) => c.title), ['6.5 Creedmoor - 140gr ELD-M', '.308 Win - 175gr SMK ' + MARKUP]);
  assert.deepEqual(cards[1].bars.map((b) => b.height), [39.38, 58.13, 86.25, 76.88, 30]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('group, SD/ES and temperature dialogs: live read-outs, refusals and stored values', async () => {
  const page = await open({ stored: analysisDoc(lists({
    sdTests: [{ id: 's1', loadId: 'L1', date: '2025-03-06', velocities: [2710, 2720], avg: 2715, sd: 7.1, es: 10,
      temperature: 0, notes: '' }],
    tempTests: [{ id: 't1', loadId: 'L1', date: '2025-03-06', temperature: 40, velocity: 2650, sd: 0, es: null, notes: 'n' }],
  })) });
  await openAnalysis(page, 'groups');
  await recordNotices(page);
  await page.click('#analysis-groups .analysis-header button');
  assert.equal(await page.textContent('#groupModalTitle'), 'Add Group Data');
  assert.deepEqual([await page.inputValue('#groupShots'), await page.inputValue('#groupDistance')], ['5', '']);
  await page.selectOption('#groupLoad', 'L1');
  await page.fill('#groupSize', '0.5');
  assert.equal(await page.inputValue('#groupMOA'), '', 'no distance yet');
  await page.fill('#groupDistance', '100');
  assert.equal(await page.inputValue('#groupMOA'), '0.48');
  await page.fill('#groupDistance', '0');
  assert.equal(await page.inputValue('#groupMOA'), '0.48', 'a distance of 0 keeps the read-out');
  assert.equal(await page.$eval('#groupDistance', (f) => f.validity.rangeUnderflow), true, 'and is refused');
  for (const [id, value, flag] of [['groupDistance', '100.5', 'stepMismatch'], ['groupSize', '0.505', 'stepMismatch']]) {
    await page.fill('#groupDistance', '100');
    await page.fill(`#${id}`, value);
    assert.equal(await page.$eval(`#${id}`, (f, k) => f.validity[k], flag), true, `${id} ${value}`);
    await page.fill('#groupSize', '0.5');
  }
  await page.fill('#groupDistance', '100');
  await page.fill('#groupConditions', '75°F, 5mph wind');
  await submit(page, 'addGroupTestForm');
  await closed(page, 'addGroupTestModal');
  const [groupTest] = (await stored(page)).analysis.groupTests;
  assert.deepEqual(Object.keys(groupTest), ['id', 'loadId', 'date', 'distance', 'shots', 'groupSize', 'moa', 'conditions', 'notes']);
  assert.deepEqual([groupTest.distance, groupTest.shots, groupTest.groupSize, groupTest.moa], [100, 5, 0.5, 0.4775549188156638]);
  await page.click('#groupTestList button:has-text("Edit")');
  assert.equal(await page.inputValue('#groupMOA'), '0.48');
  await page.keyboard.press('Escape');

  // SD/ES: nothing computed below two readings, and fewer are refused at the field.
  await page.click('.analysis-tab[data-analysis-tab="sdtracking"]');
  await page.click('#analysis-sdtracking .analysis-header button');
  const readOuts = () => page.$$eval(['#sdAvg', '#sdSD', '#sdES'].join(','), (fs) => fs.map((f) => f.value));
  assert.deepEqual(await readOuts(), ['', '', '']);
  await page.fill('#sdVelocities', '2710');
  assert.deepEqual(await readOuts(), ['', '', '']);
  assert.equal(await page.$eval('#sdVelocities', (f) => f.validationMessage),
    'Enter at least two velocity readings, separated by commas.');
  await page.fill('#sdVelocities', '2710\n2715\n2720');
  assert.equal(await page.$eval('#addSDTestForm', (f) => f.checkValidity()), false, 'lines give one reading');
  for (const text of ['   ', ' , ,\t', '\n', 'fast, slow']) {
    await page.fill('#sdVelocities', text);
    assert.equal(await page.$eval('#sdVelocities', (f) => f.validationMessage),
      'Enter at least two velocity readings, separated by commas.', `no readings in ${JSON.stringify(text)}`);
  }
  await page.fill('#sdVelocities', '2710, 2715, 2708, 2720, 2712, 2718, 2705, 2711, 2714, 2709');
  assert.deepEqual(await readOuts(), ['2712', '4.6', '15']);
  await page.fill('#sdVelocities', '2710');
  assert.deepEqual(await readOuts(), ['2712', '4.6', '15'], 'fewer than two keep what they showed');
  await page.selectOption('#sdLoad', 'L2');
  await page.fill('#sdVelocities', '2710, fast, 2720');
  await page.fill('#sdTemp', '65');
  await submit(page, 'addSDTestForm');
  await closed(page, 'addSDTestModal');
  const sdTests = (await stored(page)).analysis.sdTests;
  assert.deepEqual(Object.keys(sdTests[1]), ['id', 'loadId', 'date', 'velocities', 'avg', 'sd', 'es', 'temperature', 'notes']);
  assert.deepEqual([sdTests[1].velocities, sdTests[1].avg, sdTests[1].sd, sdTests[1].es, sdTests[1].temperature],
    [[2710, 2720], 2715, 7.1, 10, 65]);
  // Edit: readings joined by a comma and a blank, a stored 0 °F as an empty field.
  await page.click('#sdTestList .test-card:first-child button:has-text("Edit")');
  assert.deepEqual([await page.inputValue('#sdVelocities'), await page.inputValue('#sdTemp')], ['2710, 2720', '']);
  assert.deepEqual(await readOuts(), ['2715', '7.1', '10']);
  await page.click('#addSDTestModal .modal-footer button:has-text("Cancel")');

  // Temperature: optional fields empty give null; 0 and null show as empty fields.
  await page.click('.analysis-tab[data-analysis-tab="tempsens"]');
  await page.click('#tempTestList button:has-text("Edit")');
  assert.deepEqual(await page.$$eval('#tempTemperature,#tempAvgVelocity,#tempSD,#tempES,#tempNotes',
    (fs) => fs.map((f) => f.value)), ['40', '2650', '', '', 'n']);
  await page.click('#addTempTestModal .modal-close');
  await page.click('#analysis-tempsens .analysis-header button');
  assert.equal(await page.textContent('#tempModalTitle'), 'Add Temperature Data');
  await page.selectOption('#tempLoad', 'L1');
  await page.fill('#tempTemperature', '90');
  await page.fill('#tempAvgVelocity', '2700');
  await submit(page, 'addTempTestForm');
  await closed(page, 'addTempTestModal');
  const temp = (await stored(page)).analysis.tempTests[1];
  assert.deepEqual(Object.keys(temp), ['id', 'loadId', 'date', 'temperature', 'velocity', 'sd', 'es', 'notes']);
  assert.deepEqual([temp.temperature, temp.velocity, temp.sd, temp.es], [90, 2700, null, null]);
  assert.deepEqual((await testCards(page, 'tempTestList'))[0].tiles[0], 'FPS/°F=1.0');
  assert.deepEqual(await notices(page), [['Group data saved', 'success'], ['SD/ES data saved', 'success'],
    ['Temperature data saved', 'success']]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a save or delete redraws only its own list; deletes ask first; a gone recipe must be chosen again', async () => {
  const group = (id, loadId) => ({ id, loadId, date: '2025-03-06', distance: 100, shots: 5, groupSize: 0.5,
    moa: 0.4775549188156638, conditions: '', notes: '', extra: 1 });
  const page = await open({ stored: analysisDoc(lists({ groupTests: [group('g1', 'L1'), group('g2', 'gone'), group('g3', 'L1')] })) });
  await openAnalysis(page, 'groups');
  await recordNotices(page);
  await spy(page, ['renderOCWTests', 'renderLadderTests', 'renderGroupTests', 'renderSDTests', 'renderTempTests',
    'updateComparisonDropdowns', 'renderLoads', 'updateStats']);
  // The gone recipe's record: the chooser shows the placeholder and the form cannot be saved.
  await page.click('#groupTestList .test-card:nth-child(2) button:has-text("Edit")');
  assert.equal(await page.inputValue('#groupLoad'), '');
  assert.equal(await page.$eval('#addGroupTestForm', (f) => f.checkValidity()), false);
  await page.selectOption('#groupLoad', 'L2');
  await page.fill('#groupSize', '1');
  await submit(page, 'addGroupTestForm');
  await closed(page, 'addGroupTestModal');
  let saved = (await stored(page)).analysis.groupTests;
  assert.deepEqual(saved.map((t) => [t.id, t.loadId, t.groupSize]), [['g1', 'L1', 0.5], ['g2', 'L2', 1], ['g3', 'L1', 0.5]]);
  assert.equal('extra' in saved[1], false, 'a dialog save replaces the record');
  assert.equal(saved[0].extra, 1);
  assert.deepEqual(await page.evaluate(() => window.__calls), [['renderGroupTests']]);

  await page.evaluate(() => { window.__calls = []; });
  page.once('dialog', (d) => d.dismiss());
  await page.click('#groupTestList .test-card:first-child tbody tr:nth-child(2) button:has-text("Del")');
  assert.equal((await stored(page)).analysis.groupTests.length, 3);
  assert.deepEqual(await page.evaluate(() => window.__calls), []);
  page.once('dialog', (d) => { assert.equal(d.message(), 'Delete this group data?'); d.accept(); });
  await page.click('#groupTestList .test-card:first-child tbody tr:nth-child(2) button:has-text("Del")');
  await page.waitForFunction(() => window.__calls.length > 0);
  saved = (await stored(page)).analysis.groupTests;
  assert.deepEqual(saved.map((t) => t.id), ['g1', 'g2']);
  assert.deepEqual(await page.evaluate(() => window.__calls), [['renderGroupTests']]);
  assert.deepEqual(await notices(page), [['Group data saved', 'success'], ['Group data deleted', 'success']]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a document without analysis or without a list draws empty lists and is repaired where used', async () => {
  let page = await open({ stored: analysisDoc(undefined) });
  await openAnalysis(page);
  assert.deepEqual(await page.evaluate(() => appData.analysis),
    { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] });
  assert.equal((await stored(page)).analysis, undefined, 'drawing saves nothing');
  const empties = [];
  for (const id of ['ocwTestList', 'ladderTestList', 'groupTestList', 'sdTestList', 'tempTestList']) empties.push(await emptyText(page, id));
  assert.deepEqual(empties, [
    '📊 No OCW Tests Add your first OCW test to analyze charge weight performance.',
    '📈 No Ladder Tests Add your first ladder test to identify velocity nodes.',
    '🎯 No Group Data Track your group sizes across loads and conditions.',
    '📉 No SD/ES Data Track velocity consistency to evaluate load quality.',
    '🌡️ No Temperature Data Track velocity changes across temperatures to measure powder sensitivity.']);
  await page.context().close();

  page = await open({ stored: analysisDoc({ ocwTests: [{ id: 'o1', loadId: 'L1', date: '2025-01-01', dataPoints: [], notes: '' }] }) });
  await openAnalysis(page, 'ladder');
  assert.equal(await page.evaluate(() => 'ladderTests' in appData.analysis), false, 'a missing list is not created by drawing');
  assert.match(await emptyText(page, 'ladderTestList'), /^📈 No Ladder Tests/);
  await page.click('#analysis-ladder .analysis-header button');
  await page.selectOption('#ladderLoad', 'L1');
  await submit(page, 'addLadderTestForm');
  await closed(page, 'addLadderTestModal');
  const analysis = (await stored(page)).analysis;
  assert.deepEqual(Object.keys(analysis), ['ocwTests', 'ladderTests']);
  assert.deepEqual(analysis.ladderTests[0].dataPoints, []);
  assert.equal((await testCards(page, 'ladderTestList')).length, 1);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('sub-tabs: OCW first, one panel at a time, kept across main tabs', async () => {
  const page = await open({ stored: analysisDoc(lists()) });
  await openAnalysis(page);
  const state = () => page.evaluate(() => ({
    tabs: [...document.querySelectorAll('.analysis-tab.active')].map((t) => t.textContent),
    panels: [...document.querySelectorAll('.analysis-panel.active')].map((p) => p.id),
  }));
  assert.deepEqual(await page.$$eval('.analysis-tab', (ts) => ts.map((t) => t.textContent)),
    ['OCW Test', 'Ladder Test', 'Group Analysis', 'SD/ES Tracking', 'Temp Sensitivity', 'Load Comparison']);
  assert.deepEqual(await state(), { tabs: ['OCW Test'], panels: ['analysis-ocw'] });
  await page.click('.analysis-tab[data-analysis-tab="compare"]');
  assert.deepEqual(await state(), { tabs: ['Load Comparison'], panels: ['analysis-compare'] });
  assert.equal(await page.$$eval('#analysis-compare .analysis-header button', (bs) => bs.length), 0);
  await page.click('.nav-tab[data-tab="loads"]');
  await page.click('.nav-tab[data-tab="analysis"]');
  assert.deepEqual(await state(), { tabs: ['Load Comparison'], panels: ['analysis-compare'] });
  await page.context().close();
});
