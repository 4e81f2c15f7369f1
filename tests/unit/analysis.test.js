// Pure logic of the load-development tests: statistics, readings of the dialog
// texts and their edit texts, card figures, and the load comparison.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'record-texts.js', 'records.js', 'analysis-core.js', 'analysis-comparison.js']);
const plain = (v) => JSON.parse(JSON.stringify(v));
const SAMPLE = [2710, 2715, 2708, 2720, 2712, 2718, 2705, 2711, 2714, 2709];

test('statistics of a string of readings', () => {
  const cases = [
    // readings, avg, sd, es
    [SAMPLE, 2712, 4.6, 15],
    [[2710, 2720], 2715, 7.1, 10],
    [[2700.5, 2701], 2701, 0.4, 0.5], // mean 2700.75 rounds up
    [[2650], 2650, null, 0],
    [[], null, null, null],
    [[2710, null, 'x', NaN, 2720], 2715, 7.1, 10], // only numbers count
  ];
  for (const [readings, avg, sd, es] of cases) {
    assert.deepEqual(plain(g.velocityStats(readings)), { avg, sd, es }, JSON.stringify(readings));
  }
  assert.equal(g.meanOf(SAMPLE), 2712.2);
  assert.equal(g.sampleStdDev([2, 4, 4, 4, 5, 5, 7, 9]), Math.sqrt(32 / 7), 'divisor n - 1');
  assert.equal(g.formatFixed(g.sampleStdDev(SAMPLE), 1), '4.6');
  assert.equal(g.roundToTenth(0.25), 0.3, 'halves away from zero');
});

test('MOA from group size and distance', () => {
  assert.equal(g.groupMoa(0.5, 100), 0.4775549188156638);
  assert.equal(g.formatFixed(g.groupMoa(0.5, 100), 2), '0.48');
  assert.equal(g.groupMoa(1.047, 100), 1);
  assert.equal(g.groupMoa(2.094, 200), 1);
  for (const [size, distance] of [[0.5, 0], [null, 100], [0.5, null], ['0.5', 100], [NaN, 100]]) {
    assert.equal(g.groupMoa(size, distance), null, `${size} at ${distance}`);
  }
});

test('velocity change per degree from the two end records', () => {
  const t = (temperature, velocity) => ({ temperature, velocity });
  const cases = [
    ['40/2650 and 90/2700', [t(90, 2700), t(40, 2650)], 1],
    ['falling velocity', [t(40, 2700), t(90, 2650)], -1],
    ['middle record ignored', [t(40, 2650), t(65, 2800), t(90, 2700)], 1],
    ['single record', [t(40, 2650)], null],
    ['same temperature', [t(40, 2650), t(40, 2700)], null],
    // ties: first stored at the lowest, last stored at the highest
    ['ties at the ends', [t(40, 2650), t(90, 2700), t(40, 2600), t(90, 2750)], 2],
    ['records without numbers left out', [t(null, 2600), t(40, 2650), t('x', 1), t(90, null), t(90, 2700)], 1],
  ];
  for (const [name, records, expected] of cases) assert.equal(g.velocityPerDegree(records), expected, name);
});

test('OCW lines read as points', () => {
  const cases = [
    ['41.0,2650,0.75', [{ charge: 41, velocity: 2650, groupSize: 0.75 }]],
    ['41.0, 2650,  0.75 ', [{ charge: 41, velocity: 2650, groupSize: 0.75 }]],
    ['41.0,2650', [{ charge: 41, velocity: 2650 }]],
    ['41.0,2650,0.75,99,x', [{ charge: 41, velocity: 2650, groupSize: 0.75 }]],
    ['41.0,abc,', [{ charge: 41, velocity: null, groupSize: null }]],
    ['41\n\n   \n42,2700,0.5\r\n', [{ charge: 41 }, { charge: 42, velocity: 2700, groupSize: 0.5 }]],
    ['', []],
  ];
  for (const [text, points] of cases) assert.deepEqual(plain(g.parseOcwPoints(text)), points, JSON.stringify(text));
});

test('ladder lines read as points: poi 0 and group null when missing, not a number or 0', () => {
  const cases = [
    ['41.6,2690,1.0,0.58', { charge: 41.6, velocity: 2690, poi: 1, groupSize: 0.58 }],
    ['41.0,2650', { charge: 41, velocity: 2650, poi: 0, groupSize: null }],
    ['41.0,2650,0.5', { charge: 41, velocity: 2650, poi: 0.5, groupSize: null }],
    ['41.0,2650,0,0', { charge: 41, velocity: 2650, poi: 0, groupSize: null }],
    ['41.0,2650,x,y', { charge: 41, velocity: 2650, poi: 0, groupSize: null }],
    ['41.0,2650,-0.5,0.6', { charge: 41, velocity: 2650, poi: -0.5, groupSize: 0.6 }],
    ['41', { charge: 41, poi: 0, groupSize: null }],
  ];
  for (const [text, point] of cases) assert.deepEqual(plain(g.parseLadderPoints(text)), [point], text);
});

test('velocity readings: split at commas, words dropped, lines do not separate', () => {
  const cases = [
    ['2710, 2715, 2708', [2710, 2715, 2708]],
    ['2710, x, 2720', [2710, 2720]],
    ['2710,,2720,', [2710, 2720]],
    ['2710\n2715\n2720', [2710]],
    ['2710\n2715, 2720', [2710, 2720]],
    ['fast, slow', []],
  ];
  for (const [text, readings] of cases) assert.deepEqual(plain(g.parseVelocityReadings(text)), readings, text);
});

test('edit texts are the form the save reads, and read back to the same points', () => {
  const ocw = '41.0,2650,0.75\n41.5,2680,0.50\n42,2700\n42.5,,0.6\n43,x,y';
  assert.equal(g.ocwPointsText(g.parseOcwPoints(ocw)), '41,2650,0.75\n41.5,2680,0.5\n42,2700\n42.5,,0.6\n43,,');
  const ladder = '41.0,2650,0,0.75\n41.2,2665\n41.4,2675,0.5,0\n41.6,2690,1.0,0.58';
  assert.equal(g.ladderPointsText(g.parseLadderPoints(ladder)), '41,2650,0,0.75\n41.2,2665,0\n41.4,2675,0.5\n41.6,2690,1,0.58');
  for (const [parse, write, text] of [[g.parseOcwPoints, g.ocwPointsText, ocw], [g.parseLadderPoints, g.ladderPointsText, ladder]]) {
    const points = parse(text);
    assert.deepEqual(plain(parse(write(points))), plain(points));
  }
  assert.equal(g.readingsText([2710, 2715.5, 2708]), '2710, 2715.5, 2708');
  // Imported members of other types: no number gives an empty field.
  assert.equal(g.ocwPointsText([{ charge: '41', velocity: 2650, groupSize: null }, null]), ',2650,');
  assert.equal(g.ladderPointsText(undefined), '');
  assert.equal(g.readingsText('2710, 2720'), '');
});

test('OCW card: worked example, ties, no points, groups of 0 and values without numbers', () => {
  const pts = (rows) => rows.map(([charge, velocity, groupSize]) => ({ charge, velocity, groupSize }));
  const sample = g.ocwView({ date: '2025-03-04', dataPoints: pts([[41, 2650, 0.75], [41.5, 2680, 0.65],
    [42, 2710, 0.5], [42.5, 2735, 0.55], [43, 2760, 0.8]]) });
  assert.deepEqual(sample.bars.map((b) => b.height), [39.375, 58.125, 86.25, 76.875, 30]);
  assert.deepEqual(sample.bars.map((b) => b.best), [false, false, true, false, false]);
  assert.deepEqual(sample.bars.map((b) => [b.value, b.label]), [['0.75"', '41gr'], ['0.65"', '41.5gr'],
    ['0.5"', '42gr'], ['0.55"', '42.5gr'], ['0.8"', '43gr']]);
  assert.deepEqual(plain(sample.tiles), [['Best Charge', '42gr'], ['Best Group', '0.50"'], ['Velocity', '2710 fps'],
    ['Data Points', '5']]);

  const tie = g.ocwView({ dataPoints: pts([[41, 2650, 0.6], [41.5, 2680, 0.5], [42, 2710, 0.5]]) });
  assert.deepEqual(tie.bars.map((b) => b.best), [false, true, true]);
  assert.deepEqual(plain(tie.tiles[0]), ['Best Charge', '41.5gr'], 'the first tied point');

  const cases = [
    ['no points', [], [], ['-gr', '-"', '- fps', '0']],
    ['missing list', undefined, [], ['-gr', '-"', '- fps', '0']],
    ['all groups 0', pts([[41, 2650, 0], [42, 2700, 0]]), [20, 20], ['41gr', '0.00"', '2650 fps', '2']],
    ['best charge and velocity 0', pts([[0, 0, 0.5], [42, 2700, 0.8]]), [86.25, 30], ['-gr', '0.50"', '- fps', '2']],
    ['group without a number', [{ charge: 41, velocity: 2650, groupSize: null }, { charge: 'x', groupSize: 0.5 }],
      [20, 30], ['-gr', '0.50"', '- fps', '2']],
  ];
  for (const [name, dataPoints, heights, tiles] of cases) {
    const view = g.ocwView({ dataPoints });
    assert.deepEqual(plain(view.bars.map((b) => b.height)), heights, name);
    assert.deepEqual(plain(view.tiles.map((t) => t[1])), tiles, name);
    const texts = [...view.bars.flatMap((b) => [b.value, b.label]), ...view.tiles.map((t) => t[1])];
    assert.ok(texts.every((t) => !/NaN|undefined|null|Infinity/.test(t)), name);
  }
});

test('ladder card: worked example, equal velocities, no group data, no points', () => {
  const pts = (rows) => rows.map(([charge, velocity, poi, groupSize]) => ({ charge, velocity, poi, groupSize }));
  const view = g.ladderView({ date: '2025-03-05', distance: 300, dataPoints: pts([[41, 2650, 0, 0.75],
    [41.2, 2665, 0.5, 0.82], [41.4, 2675, 0.5, 0.65], [41.6, 2690, 1, 0.58], [41.8, 2700, 1, 0.72], [42, 2710, 1, 0.95]]) });
  assert.deepEqual(view.bars.map((b) => Number(b.height.toFixed(2))), [30, 65, 88.33, 123.33, 146.67, 170]);
  assert.deepEqual(view.bars.map((b) => b.best), [false, false, false, true, false, false]);
  assert.deepEqual(view.bars.map((b) => b.group), ['0.75"', '0.82"', '0.65"', '0.58"', '0.72"', '0.95"']);
  assert.deepEqual(plain(view.tiles), [['Avg Velocity', '2682 fps'], ['Min', '2650 fps'], ['Max', '2710 fps'],
    ['Spread', '60 fps'], ['Best Group', '0.58" @ 41.6gr', true]]);
  assert.match(view.subtitle, / \u2022 300 yds \u2022 3-shot groups$/);

  const flat = g.ladderView({ distance: 100, dataPoints: pts([[41, 2700, 0, null], [42, 2700, 0, null]]) });
  assert.deepEqual(flat.bars.map((b) => [b.height, b.group, b.best]), [[30, null, false], [30, null, false]]);
  assert.equal(flat.tiles.length, 4, 'no best tile without group data');
  assert.match(flat.subtitle, / \u2022 100 yds$/);

  const empty = g.ladderView({ dataPoints: [] });
  assert.deepEqual(plain(empty.tiles.map((t) => t[1])), ['- fps', '- fps', '- fps', '- fps']);
  assert.equal(empty.subtitle, '- \u2022 - yds');
  const missing = g.ladderView({ dataPoints: [{ charge: 41, velocity: null, groupSize: 0.5 }, { charge: 42, velocity: 2700 }] });
  assert.deepEqual(missing.bars.map((b) => [b.height, b.value]), [[20, '-'], [30, '2700']]);
});

test('per-recipe cards: first-occurrence order, marks, dashes and the temperature chart', () => {
  const records = [{ id: 'a', loadId: 'L1' }, { id: 'b', loadId: 'L2' }, { id: 'c', loadId: 'L1' },
    { id: 'd', loadId: 'L3' }, { id: 'e', loadId: 'L2' }];
  assert.deepEqual(plain(g.groupByLoad(records)).map((x) => [x.loadId, x.records.map((r) => r.id)]),
    [['L1', ['a', 'c']], ['L2', ['b', 'e']], ['L3', ['d']]]);

  const one = g.groupCardView([{ id: 'g', date: '2025-03-06', distance: 100, shots: 5, groupSize: 0.5, moa: 0.4775549188156638 }]);
  assert.deepEqual(plain(one.rows[0]).cells.slice(1), ['100 yds', '5', '0.5"', '0.48']);
  assert.deepEqual(plain(one.rows[0].marked), [4]);
  assert.deepEqual(plain(one.tiles), [['Avg MOA', '0.48'], ['Best MOA', '0.48']]);
  assert.equal(one.subtitle, '1 groups recorded');
  const tied = g.groupCardView([{ moa: 0.5 }, { moa: null }, { moa: 0.5 }, { moa: 'x' }]);
  assert.deepEqual(plain(tied.rows.map((r) => r.marked)), [[4], [], [4], []]);
  assert.deepEqual(plain(tied.rows[1].cells.slice(1)), ['- yds', '-', '-"', '-']);

  const sd = g.sdCardView([{ velocities: [1, 2], avg: 2712, sd: 9.9, es: 15, temperature: 0 },
    { velocities: 'x', avg: null, sd: 10, es: 20, temperature: 72.5 }, { sd: null }]);
  assert.deepEqual(plain(sd.rows.map((r) => [r.cells.slice(1), r.marked])), [
    [['2', '2712 fps', '9.9', '15', '-'], [3]],
    [['-', '- fps', '10', '20', '72.5\u00b0F'], []],
    [['-', '- fps', '-', '-', '-'], []]]);
  // 9.95 lies just below the half as a binary number
  assert.deepEqual(plain(sd.tiles), [['Avg SD', '9.9'], ['Avg ES', '18']]);
  assert.equal(sd.subtitle, '3 test sessions');

  const temps = g.tempCardView([{ id: 'hot', temperature: 90, velocity: 2700, sd: 0, es: null },
    { id: 'cold', temperature: 40, velocity: 2650, sd: 5.5, es: 12 }, { id: 'mild', temperature: 65, velocity: 2680 }]);
  assert.deepEqual(temps.rows.map((r) => r.id), ['cold', 'mild', 'hot']);
  assert.deepEqual(temps.bars.map((b) => [b.height, b.value, b.label]),
    [[30, '2650', '40\u00b0F'], [114, '2680', '65\u00b0F'], [170, '2700', '90\u00b0F']]);
  assert.deepEqual(plain(temps.rows.map((r) => r.cells.slice(3))), [['5.5', '12'], ['-', '-'], ['-', '-']]);
  assert.deepEqual(plain(temps.tiles), [['FPS/\u00b0F', '1.0'], ['Temp Range', '40\u00b0 - 90\u00b0'], ['Vel Range', '50 fps']]);
  const single = g.tempCardView([{ temperature: 40, velocity: 2650 }]);
  assert.equal(single.bars[0].height, 100);
  assert.equal(single.tiles[0][1], '-');
  assert.equal(g.tempCardView([{ temperature: 40, velocity: 2650 }, { temperature: 40, velocity: 2700 }]).tiles[0][1], '-');
});

test('comparison: best marks with "-" and 0 as 999, never marked', () => {
  const cases = [
    [['4.6', '4.6', '-'], [true, true, false]],
    [['12.3', '12.3', '15.0'], [true, true, false]],
    [['0.0', '5.0', '7.5'], [false, true, false]],
    [['-', '-'], [false, false]],
    [['0.0'], [false]],
    [['999.0', '-'], [true, false]],
    [['1000.0', '-'], [false, false]],
  ];
  for (const [texts, marks] of cases) assert.deepEqual(plain(g.bestMarks(texts)), marks, texts.join(' '));
});

test('comparison columns from a recipe\'s records', () => {
  const analysis = {
    sdTests: [{ loadId: 'L1', sd: 4.6, es: 15 }, { loadId: 'L2', sd: 9 }, { loadId: 'L1', sd: 5.2, es: 16 }, null],
    groupTests: [{ loadId: 'L1', moa: 0.4775549188156638 }, { loadId: 'L1', moa: 0.6 }, { loadId: 'L1', moa: null }],
    tempTests: [{ loadId: 'L1', temperature: 90, velocity: 2700 }, { loadId: 'L1', temperature: 40, velocity: 2650 }],
  };
  assert.deepEqual(plain(g.comparisonStats(analysis, 'L1')), {
    avgSD: '4.9', avgES: '16', avgMOA: '0.54', bestMOA: '0.48', tempSensitivity: '1.0 fps/\u00b0F',
    sdTestCount: 2, groupTestCount: 3,
  });
  const none = { avgSD: '-', avgES: '-', avgMOA: '-', bestMOA: '-', tempSensitivity: '-', sdTestCount: 0, groupTestCount: 0 };
  assert.deepEqual(plain(g.comparisonStats(analysis, 'L9')), none);
  assert.deepEqual(plain(g.comparisonStats(undefined, 'L1')), none);
  assert.deepEqual(plain(g.comparisonStats({ sdTests: 'x' }, 'L1')), none);

  const loads = [
    { id: 'L1', firearmId: 'F1', caliber: '6.5 CM', bullet: 'ELD-M', bulletWeight: 140, bc: 0.61, bcType: 'G7',
      powder: 'H4350', charge: '41.5', velocity: '2710', oal: '2.800', primer: 'CCI', brass: 'Lapua' },
    { id: 'L2', firearmId: 'gone', caliber: '.308', bullet: 'SMK', bulletWeight: 175, bc: 0.505, powder: 'Varget',
      charge: '44', velocity: '' },
  ];
  const table = g.comparisonTable([loads[1], loads[0], loads[1]], [{ id: 'F1', make: 'Tikka', model: 'T3x' }], analysis);
  assert.deepEqual(plain(table.headers), [['.308', '175gr SMK'], ['6.5 CM', '140gr ELD-M'], ['.308', '175gr SMK']]);
  assert.deepEqual(plain(table.recipeRows.map((r) => [r[0], r[1][0], r[1][1]])), [
    ['Firearm', '-', 'Tikka T3x'], ['Powder', 'Varget', 'H4350'], ['Charge', '44gr', '41.5gr'],
    ['Velocity', '- fps', '2710 fps'], ['BC', '0.505 G1', '0.61 G7'], ['OAL', '-', '2.800'],
    ['Primer', '-', 'CCI'], ['Brass', '-', 'Lapua']]);
  assert.deepEqual(plain(table.performanceRows), [
    ['Avg SD', ['9.0 (1)', '4.9 (2)', '9.0 (1)'], [false, true, false]],
    ['Avg ES', ['-', '16', '-']],
    ['Avg MOA', ['-', '0.54 (3)', '-'], [false, true, false]],
    ['Best MOA', ['-', '0.48', '-']],
    ['Temp Sens.', ['-', '1.0 fps/\u00b0F', '-']]]);
});
