// The trajectory table, point-blank search and comparison solvers against reference values.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { inspect } = require('node:util');
const { loadScripts } = require('../lib/load-scripts');

const page = loadScripts(['common.js', 'record-texts.js', 'ballistics-core.js', 'ballistics.js']);

// The worked load with every form field at its markup value.
const WORKED = {
  velocity: 2800, bc: 0.5, bcType: 'G1', bulletWeight: 175,
  zeroRange: 100, sightHeight: 1.5, altitude: 0, temperature: 59, pressure: 29.92, humidity: 50,
  windSpeed: 10, windAngle: 90, maxRange: 1000, increment: 50,
};

function solve(changes) {
  return page.solveTrajectory({ ...WORKED, ...changes });
}

function cellsAt(rows, range) {
  const row = rows.find((r) => r.range === range);
  assert.ok(row, `row ${range}`);
  return page.trajectoryTableCells(row).join(' ');
}

test('trajectory table of the worked load in every wind direction', () => {
  // wind angle, launch angle (rad), { range: the ten cells as shown }
  const cases = [
    [90, 0.001061319, {
      0: '0 -1.5 0.0 0.00 0.0 0.0 0.00 2800 3046 0.000',
      100: '100 0.0 0.0 0.00 0.7 0.6 0.18 2615 2657 0.111',
      500: '500 -53.3 -10.2 -2.96 18.8 3.6 1.05 1948 1474 0.643',
      1000: '1000 -348.2 -33.3 -9.67 91.7 8.8 2.55 1298 655 1.592',
    }],
    [270, 0.001061319, {
      500: '500 -53.3 -10.2 -2.96 -18.8 -3.6 -1.05 1948 1474 0.643',
      1000: '1000 -348.2 -33.3 -9.67 -91.7 -8.8 -2.55 1298 655 1.592',
    }],
    [0, 0.001061389, {
      500: '500 -53.5 -10.2 -2.97 0.0 0.0 0.00 1940 1463 0.644',
      1000: '1000 -351.6 -33.6 -9.77 0.0 0.0 0.00 1283 640 1.601',
    }],
    [180, 0.001061249, {
      500: '500 -53.1 -10.1 -2.95 0.0 0.0 0.00 1955 1486 0.641',
      1000: '1000 -345.0 -32.9 -9.58 0.0 0.0 0.00 1313 669 1.584',
    }],
    [45, 0.001061369, {
      500: '500 -53.5 -10.2 -2.97 13.4 2.6 0.74 1942 1465 0.644',
      1000: '1000 -350.6 -33.5 -9.74 65.4 6.2 1.82 1288 644 1.598',
    }],
  ];
  for (const [windAngle, launch, expected] of cases) {
    const { angle, rows } = solve({ windAngle });
    assert.equal(angle.toFixed(9), launch.toFixed(9), `launch angle at ${windAngle}°`);
    assert.deepEqual(Array.from(rows, (r) => r.range), Array.from({ length: 21 }, (_, i) => i * 50));
    for (const [range, cells] of Object.entries(expected)) {
      assert.equal(cellsAt(rows, Number(range)), cells, `${windAngle}° at ${range} yd`);
    }
  }
});

test('unrounded rows of the worked load (90°)', () => {
  const { rows } = solve({});
  const cases = [
    // range, dropIn, windIn, time
    [100, 0.0106, 0.6539, 0.11100000000000008],
    [500, -53.3304, 18.8446, 0.6429999999999846],
    [1000, -348.1559, 91.7108, 1.5924999999998801],
  ];
  for (const [range, dropIn, windIn, time] of cases) {
    const row = rows.find((r) => r.range === range);
    assert.ok(Math.abs(row.dropIn - dropIn) < 5e-5, `drop at ${range}: ${row.dropIn}`);
    assert.ok(Math.abs(row.windIn - windIn) < 5e-5, `wind at ${range}: ${row.windIn}`);
    assert.equal(row.time, time, `time at ${range}`);
  }
  assert.deepEqual(Object.keys(rows[1]), ['range', 'dropIn', 'dropMOA', 'dropMIL', 'windIn', 'windMOA', 'windMIL', 'velocity', 'energy', 'time']);
});

test('a wind from 270° mirrors 90° exactly', () => {
  const right = solve({ windAngle: 90 }).rows;
  const left = solve({ windAngle: 270 }).rows;
  right.forEach((r, i) => {
    const l = left[i];
    assert.equal(l.dropIn, r.dropIn);
    assert.equal(l.velocity, r.velocity);
    assert.equal(l.time, r.time);
    assert.equal(l.windIn + 0, -r.windIn + 0);
  });
});

test('a tail wind shows drift 0.0, never -0.0, and changes drop and velocity', () => {
  const rows = solve({ windAngle: 180 }).rows;
  assert.ok(rows.every((r) => page.formatFixed(r.windIn, 1) === '0.0'));
  const still = solve({ windSpeed: 0 }).rows;
  assert.ok(rows[20].velocity > still[20].velocity, 'tail wind keeps the bullet faster');
  assert.ok(solve({ windAngle: 0 }).rows[20].velocity < still[20].velocity, 'head wind slows it');
});

test('the table ends at the largest multiple of the increment within the max range', () => {
  const cases = [
    // changes, expected ranges
    [{ maxRange: 1010 }, Array.from({ length: 21 }, (_, i) => i * 50)],
    [{ maxRange: 240, increment: 100 }, [0, 100, 200]],
    [{ maxRange: 100, increment: 25 }, [0, 25, 50, 75, 100]],
    [{ maxRange: -50 }, []],
  ];
  for (const [changes, ranges] of cases) {
    assert.deepEqual(Array.from(solve(changes).rows, (r) => r.range), ranges, JSON.stringify(changes));
  }
});

test('early stops: slow bullet, time limit', () => {
  // a slow bullet falls below 100 ft/s downrange
  const slow = solve({ velocity: 300, bc: 0.05, maxRange: 1000 }).rows;
  assert.ok(slow.length > 1 && slow.length < 21, `slow: ${slow.length} rows`);
  assert.ok(slow[slow.length - 1].time < 9, 'stopped by speed, long before the time limit');
  // the 10 s flight limit ends a long, slow table
  const long = solve({ velocity: 1200, bc: 1.2, maxRange: 5000, increment: 100 }).rows;
  const last = long[long.length - 1];
  assert.ok(last.range < 5000 && last.time < 10 && last.time > 9.5, `long: last row ${last.range} at ${last.time}`);
  assert.ok(last.velocity > 100);
});

test('a zero range off the row grid marks no row', () => {
  for (const zeroRange of [75, 100.5]) {
    const { rows } = solve({ zeroRange });
    assert.equal(rows.filter((r) => r.range === zeroRange).length, 0, `zero ${zeroRange}`);
  }
  const { rows } = solve({});
  assert.equal(rows.filter((r) => r.range === 100).length, 1);
});

test('form readings: fallbacks and entered zeros', () => {
  const markup = {
    zeroRange: '100', sightHeight: '1.5', altitude: '0', temperature: '59', barometer: '29.92', humidity: '50',
    windSpeed: '10', windAngle: '90', maxRange: '1000', rangeIncrement: '50',
  };
  const read = (changes) => page.readTrajectoryForm((id) => ({ ...markup, ...changes })[id]);
  assert.deepEqual({ ...read({}) }, {
    zeroRange: 100, sightHeight: 1.5, altitude: 0, temperature: 59, pressure: 29.92, humidity: 50,
    windSpeed: 10, windAngle: 90, maxRange: 1000, increment: 50,
  });
  const cases = [
    // field, entered text, setting, value
    ['zeroRange', '0', 'zeroRange', 100],
    ['zeroRange', '', 'zeroRange', 100],
    ['zeroRange', '100.5', 'zeroRange', 100.5],
    ['sightHeight', '0', 'sightHeight', 0],
    ['sightHeight', '', 'sightHeight', 1.5],
    ['altitude', '', 'altitude', 0],
    ['temperature', '0', 'temperature', 0],
    ['temperature', '', 'temperature', 59],
    ['barometer', '0', 'pressure', 29.92],
    ['barometer', '25', 'pressure', 25],
    ['humidity', '0', 'humidity', 0],
    ['humidity', '', 'humidity', 50],
    ['windSpeed', '', 'windSpeed', 0],
    ['windSpeed', '0', 'windSpeed', 0],
    ['windAngle', '0', 'windAngle', 0],
    ['windAngle', '', 'windAngle', 90],
    ['maxRange', '0', 'maxRange', 1000],
    ['maxRange', '', 'maxRange', 1000],
    ['maxRange', '990.7', 'maxRange', 990],
    ['maxRange', '-20', 'maxRange', -20],
    ['rangeIncrement', '25', 'increment', 25],
    ['rangeIncrement', '', 'increment', 50],
  ];
  for (const [field, text, setting, value] of cases) {
    assert.equal(read({ [field]: text })[setting], value, `${field} = "${text}"`);
  }
});

test('an emptied wind field flies without wind', () => {
  const markup = {
    zeroRange: '100', sightHeight: '1.5', altitude: '0', temperature: '59', barometer: '29.92', humidity: '50',
    windSpeed: '', windAngle: '90', maxRange: '1000', rangeIncrement: '50',
  };
  const form = page.readTrajectoryForm((id) => markup[id]);
  const rows = page.solveTrajectory({ velocity: 2800, bc: 0.5, bcType: 'G1', bulletWeight: 175, ...form }).rows;
  assert.ok(rows.every((r) => r.windIn === 0));
  assert.equal(cellsAt(rows, 1000).split(' ')[4], '0.0');
});

test('load checks: only a missing, empty or 0 velocity or BC is refused; anything else is read', () => {
  const good = { velocity: '2800', bc: 0.5, bcType: 'G1', bulletWeight: 175 };
  // change; taken by the calculator and point-blank search; taken by the comparison;
  // velocity and BC as read (NaN for a text that is no number)
  const cases = [
    [{}, true, true, 2800, 0.5],
    [{ velocity: '' }, false, false],
    [{ velocity: undefined }, false, false],
    [{ velocity: null }, false, false],
    [{ velocity: 0 }, false, true, 0, 0.5],
    [{ velocity: '0' }, true, true, 0, 0.5],
    [{ velocity: '-2650' }, true, true, -2650, 0.5],
    [{ velocity: -2650 }, true, true, -2650, 0.5],
    [{ velocity: 'abc' }, true, true, NaN, 0.5],
    [{ bc: 0 }, false, false],
    [{ bc: -0 }, false, false],
    [{ bc: '' }, false, true, 2800, NaN],
    [{ bc: undefined }, false, false],
    [{ bc: null }, false, false],
    [{ bc: '0' }, true, true, 2800, 0],
    [{ bc: -0.5 }, true, true, 2800, -0.5],
    [{ bc: 'abc' }, true, true, 2800, NaN],
  ];
  for (const [change, calculator, comparison, velocity, bc] of cases) {
    const what = inspect(change);
    const load = { ...good, ...change };
    assert.equal(page.loadHasFlightData(load), calculator, what);
    assert.equal(page.loadHasComparisonData(load), comparison, what);
    if (!calculator && !comparison) continue;
    const values = page.loadFlightValues(load);
    assert.deepEqual([values.velocity, values.bc], [velocity, bc], what);
  }
  const fallbacks = [
    // changes, bcType, bulletWeight
    [{}, 'G1', 175],
    [{ bcType: 'G7' }, 'G7', 175],
    [{ bcType: '' }, 'G1', 175],
    [{ bcType: undefined }, 'G1', 175],
    [{ bulletWeight: 0 }, 'G1', 150],
    [{ bulletWeight: undefined }, 'G1', 150],
    [{ bulletWeight: 168.5 }, 'G1', 168.5],
  ];
  for (const [change, bcType, bulletWeight] of fallbacks) {
    const v = page.loadFlightValues({ ...good, ...change });
    assert.equal(v.velocity, 2800);
    assert.equal(v.bcType, bcType, JSON.stringify(change));
    assert.equal(v.bulletWeight, bulletWeight, JSON.stringify(change));
  }
});

test('bullet weight 0 gives energies for 150 grains', () => {
  const values = page.loadFlightValues({ velocity: '2800', bc: 0.5, bcType: 'G1', bulletWeight: 0 });
  const rows = page.solveTrajectory({ ...WORKED, ...values }).rows;
  assert.equal(rows[0].energy, Math.round(150 * 2800 * 2800 / 450437));
  assert.equal(rows[0].energy, 2611);
  const heavy = solve({}).rows;
  rows.forEach((r, i) => assert.equal(r.velocity, heavy[i].velocity));
});

test('point-blank search', () => {
  const cases = [
    // vital zone, coarse zero, coarse MPBR, best: zero, mpbr, near, far, highest; texts
    [6, 235, 277.20, { zero: 237, mpbr: 278.73, near: 25.44, far: 237.46, highest: 2.987 }, {
      value: '279', zero: '237', near: '25', far: '237',
      description: 'Aim dead center from 0-279 yds. Bullet stays within ±3" of aim point.',
      notice: 'MPBR: 279 yards with 237 yard zero',
    }],
    [2, 80, 0.47, { zero: 79, mpbr: 0.467, near: 79.47, far: 79.91, highest: 1.8e-5 }, {
      value: '0', zero: '79', near: '79', far: '80',
      description: 'Aim dead center from 0-0 yds. Bullet stays within ±1" of aim point.',
      notice: 'MPBR: 0 yards with 79 yard zero',
    }],
  ];
  for (const [vitalZone, coarseZero, coarseMpbr, best, texts] of cases) {
    const search = page.searchMPBR({ velocity: 2800, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59, vitalZone });
    assert.equal(search.coarse.zero, coarseZero);
    assert.ok(Math.abs(search.coarse.mpbr - coarseMpbr) < 0.005, `coarse MPBR ${search.coarse.mpbr}`);
    assert.equal(search.best.zero, best.zero);
    for (const key of ['mpbr', 'near', 'far']) {
      const digits = key === 'mpbr' && vitalZone === 2 ? 3 : 2;
      assert.equal(search.best[key].toFixed(digits), best[key].toFixed(digits), `${vitalZone} in ${key}`);
    }
    assert.equal(search.best.highest.toPrecision(2), best.highest.toPrecision(2), `${vitalZone} in highest rise`);
    assert.ok(search.best.highest <= vitalZone / 2);
    assert.deepEqual({ ...page.mpbrResultTexts(search) }, { ok: true, ...texts });
  }
});

test('point-blank search: half zones print as numbers, a hopeless zone fails', () => {
  const search = page.searchMPBR({ velocity: 2800, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59, vitalZone: 6.5 });
  assert.match(page.mpbrResultTexts(search).description, /within ±3.25" of aim point\.$/);
  // too slow to fall out of the zone before its speed drops to 500 ft/s
  const none = page.searchMPBR({ velocity: 505, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59, vitalZone: 20 });
  assert.equal(none.best, null);
  // at 500 ft/s or less (or backwards, or no number) the flight takes no step: no
  // candidate has an MPBR, which the search answers without zeroing them
  for (const velocity of [500, 0, -2650, NaN]) {
    const inputs = { velocity, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59, vitalZone: 6 };
    for (const zero of [50, 237, 400]) {
      assert.equal(page.evaluateMPBRCandidate(page.mpbrConditions(inputs), zero, 3).mpbr, 0, `${velocity} ft/s, ${zero} yd`);
    }
    page.ballisticsStepCount = 0;
    assert.deepEqual({ ...page.searchMPBR(inputs) }, { half: 3, coarse: null, best: null });
    assert.equal(page.ballisticsStepCount, 0);
  }
  assert.deepEqual({ ...page.mpbrResultTexts(none) }, {
    ok: false, value: '--', zero: '--', near: '--', far: '--',
    description: 'Could not calculate MPBR. Try a larger vital zone.',
    notice: 'Could not calculate MPBR',
  });
});

test('comparison curve of the worked load', () => {
  const { angle, points } = page.solveComparisonCurve(2800, 0.5, 'G1', 100, 1000);
  assert.equal(angle.toFixed(7), '0.0010555');
  assert.deepEqual(Array.from(points, (p) => p.range), Array.from({ length: 41 }, (_, i) => i * 25));
  const cases = [
    // range, inches, MOA, MIL as shown (2 decimals)
    [0, '-1.50', '0.00', '0.00'],
    [100, '0.00', '0.00', '0.00'],
    [1000, '-349.20', '-33.35', '-9.70'],
  ];
  for (const [range, inches, moa, mil] of cases) {
    const p = points.find((q) => q.range === range);
    assert.deepEqual([p.dropIn, p.dropMOA, p.dropMIL].map((v) => page.formatFixed(v, 2)), [inches, moa, mil], `${range} yd`);
  }
  const at100 = points.find((q) => q.range === 100).dropIn;
  assert.ok(at100 > 0 && at100 < 1e-6, `100 yd: ${at100}`);
});

test('comparison curves through the load record', () => {
  const load = { velocity: '2800', bc: 0.5, bcType: 'G1', bulletWeight: 175, caliber: '.308', bullet: 'X' };
  assert.equal(page.calculateTrajectoryForLoad({ ...load, velocity: '' }, 100, 1000), null);
  assert.equal(page.calculateTrajectoryForLoad({ ...load, bc: 0 }, 100, 1000), null);
  assert.equal(page.calculateTrajectoryForLoad({ ...load, bc: undefined }, 100, 1000), null);
  assert.equal(page.calculateTrajectoryForLoad(load, 100, 990).length, 40);
  assert.equal(page.calculateTrajectoryForLoad(load, 100, 990).at(-1).range, 975);
  assert.deepEqual(Array.from(page.calculateTrajectoryForLoad(load, 100, -100)), []);
  // the calculator's conditions do not reach the comparison: one G7 curve differs from G1
  const g7 = page.calculateTrajectoryForLoad({ ...load, bcType: 'G7' }, 100, 1000);
  assert.ok(g7.at(-1).dropIn > -349);
});

test('chart bounds and axis labels', () => {
  const load = { velocity: '2800', bc: 0.5, bcType: 'G1' };
  const cases = [
    // max range, vmin, vmax, value labels, range labels
    [1000, '-384.13', '35.01', '-384" -332" -279" -227" -175" -122" -70" -17" 35"', '0 100 200 300 400 500 600 700 800 900 1000'],
    [990, '-357.67', '32.60', '-358" -309" -260" -211" -163" -114" -65" -16" 33"', '0 97.5 195 292.5 390 487.5 585 682.5 780 877.5 975'],
  ];
  for (const [maxRange, vmin, vmax, values, ranges] of cases) {
    const curves = [{ load, data: page.calculateTrajectoryForLoad(load, 100, maxRange) }];
    const bounds = page.chartBounds(curves, 'inches');
    assert.equal(bounds.vmin.toFixed(2), vmin);
    assert.equal(bounds.vmax.toFixed(2), vmax);
    assert.equal(page.chartValueSteps(bounds).map((v) => page.chartValueLabel(v, 'inches')).join(' '), values);
    assert.equal(page.chartRangeSteps(bounds).map((r) => page.formatNumber(r)).join(' '), ranges);
  }
  const curves = [{ load, data: page.calculateTrajectoryForLoad(load, 100, 1000) }];
  const moa = page.chartBounds(curves, 'moa');
  assert.match(page.chartValueLabel(moa.vmin, 'moa'), /^-\d+\.\d$/);
  assert.match(page.chartValueLabel(page.chartBounds(curves, 'mil').vmin, 'mil'), /^-\d+\.\d\d$/);
  // no points: the value bounds are ±10 and the range axis has no extent
  const empty = page.chartBounds([{ load, data: [] }], 'inches');
  assert.deepEqual({ ...empty }, { vmin: -10, vmax: 10, rmax: 0 });
});

test('table cells: fixed decimals on the exact binary value, halves away from zero, -0.0 kept', () => {
  const row = {
    range: 300, dropIn: -0.04, dropMOA: 0.05, dropMIL: -0.005, windIn: 0.25, windMOA: -0.25, windMIL: 1.005,
    velocity: 2615, energy: 2657, time: 1.5924999999998801,
  };
  // in binary 0.05 lies just above its half, 1.005 just below, 0.25 exactly on one;
  // the time is the accumulated 3185 × 0.0005 of the worked table
  assert.deepEqual(Array.from(page.trajectoryTableCells(row)),
    ['300', '-0.0', '0.1', '-0.01', '0.3', '-0.3', '1.00', '2615', '2657', '1.592']);
});

// NaN, Infinity or undefined anywhere in a shown text.
const NOT_A_NUMBER = /NaN|Infinity|undefined/;

// The chart's value and range labels for curves in a unit.
function chartLabels(curves, unit) {
  const bounds = page.chartBounds(curves, unit);
  return [...page.chartValueSteps(bounds).map((v) => page.chartValueLabel(v, unit)),
    ...page.chartRangeSteps(bounds).map((r) => page.formatNumber(r))];
}

test('loads whose velocity or BC reads as no positive number: every solver ends, every text a number or "-"', () => {
  const muzzle = '0 -1.5 0.0 0.00 0.0 0.0 0.00';
  const cases = [
    // velocity and BC as stored; rows; first and last row as shown; MPBR; comparison points
    ['2800', -0.5, 21, `${muzzle} 2800 3046 0.000`, '1000 -115.5 -11.0 -3.21 -49.6 -4.7 -1.38 5288 10865 0.790', '341', 41],
    ['-2650', 0.5, 1, `${muzzle} 2650 2728 0.000`, null, '--', 1],
    ['-2650', -0.5, 1, `${muzzle} 2650 2728 0.000`, null, '--', 1],
    ['abc', 0.5, 1, `${muzzle} - - 0.000`, null, '--', 1],
    ['2800', 'abc', 1, `${muzzle} 2800 3046 0.000`, null, '--', 1],
    ['0', 0.5, 1, `${muzzle} 0 0 0.000`, null, '--', 1],
    ['2800', '0', 1, `${muzzle} 2800 3046 0.000`, null, '--', 1],
    // the speed squared overflows
    ['1e200', 0.5, 1, `${muzzle} - - 0.000`, null, '--', 1],
  ];
  for (const [velocity, bc, rowCount, first, last, mpbr, points] of cases) {
    const what = `velocity ${velocity}, BC ${bc}`;
    const load = { velocity, bc, bcType: 'G1', bulletWeight: 175, caliber: '.308', bullet: 'X' };
    assert.ok(page.loadHasFlightData(load) && page.loadHasComparisonData(load), what);
    const values = page.loadFlightValues(load);

    const shown = Array.from(page.solveTrajectory({ ...WORKED, ...values }).rows, (r) => page.trajectoryTableCells(r).join(' '));
    assert.equal(shown.length, rowCount, what);
    assert.equal(shown[0], first, what);
    if (last) assert.equal(shown.at(-1), last, what);
    assert.ok(shown.every((t) => !NOT_A_NUMBER.test(t)), `${what}: ${shown.join(' / ')}`);

    const texts = page.mpbrResultTexts(page.searchMPBR({ ...values, sightHeight: 1.5, temperature: 59, vitalZone: 6 }));
    assert.equal(texts.value, mpbr, what);
    assert.equal(texts.ok, mpbr !== '--', what);
    assert.ok(Object.values(texts).every((t) => !NOT_A_NUMBER.test(t)), `${what}: ${JSON.stringify(texts)}`);

    const curves = [{ load, data: page.calculateTrajectoryForLoad(load, 100, 1000) }];
    assert.equal(curves[0].data.length, points, what);
    for (const unit of ['inches', 'moa', 'mil']) {
      const labels = chartLabels(curves, unit);
      assert.ok(labels.every((t) => !NOT_A_NUMBER.test(t)), `${what} in ${unit}: ${labels.join(' ')}`);
    }
  }
  // a velocity the comparison takes and the calculator refuses, and the other way round
  assert.equal(page.calculateTrajectoryForLoad({ velocity: 0, bc: 0.5 }, 100, 1000).length, 1);
  assert.equal(page.calculateTrajectoryForLoad({ velocity: '2800', bc: '' }, 100, 1000).length, 1);
});

test('the chart scales over the points it can place; a point without a finite value is left out', () => {
  const load = { velocity: '2800', bc: 0.5, bcType: 'G1' };
  const finite = { load, data: [{ range: 0, dropIn: -1.5, dropMOA: 0, dropMIL: 0 }, { range: 100, dropIn: -20, dropMOA: -19.1, dropMIL: -5.6 }] };
  const plain = { ...page.chartBounds([finite], 'inches') };
  assert.deepEqual(plain, { vmin: -22, vmax: 2, rmax: 100 });
  for (const odd of [NaN, Infinity, -Infinity, 1.7e308, -1e301]) {
    const curve = { load, data: [{ range: 0, dropIn: -1.5, dropMOA: 0, dropMIL: 0 }, { range: 200, dropIn: odd, dropMOA: odd, dropMIL: odd }] };
    for (const unit of ['inches', 'moa', 'mil']) {
      assert.equal(page.isPlottedPoint(curve.data[1], unit), false, `${odd} ${unit}`);
      assert.ok(chartLabels([finite, curve], unit).every((t) => !NOT_A_NUMBER.test(t)), `${odd} ${unit}`);
    }
    assert.deepEqual({ ...page.chartBounds([finite, curve], 'inches') }, plain, String(odd));
    assert.deepEqual({ ...page.chartBounds([curve], 'inches') }, { vmin: -1.65, vmax: 0.15000000000000002, rmax: 0 }, String(odd));
  }
  // the largest values the chart places keep its scale finite
  const huge = { load, data: [{ range: 0, dropIn: -page.CHART_VALUE_LIMIT, dropMOA: 0, dropMIL: 0 }, { range: 25, dropIn: page.CHART_VALUE_LIMIT, dropMOA: 0, dropMIL: 0 }] };
  const bounds = page.chartBounds([huge], 'inches');
  assert.ok(Number.isFinite(bounds.vmax - bounds.vmin));
  assert.ok(chartLabels([huge], 'inches').every((t) => !NOT_A_NUMBER.test(t)));
});

test('point-blank texts: an MPBR without a finite value is no result, a near or far zero without one shows "--"', () => {
  const best = { zero: 237, mpbr: 278.7, near: 25.4, far: 237.4, highest: 2.9 };
  const cases = [
    // changes of the best candidate; value, near, far shown
    [{}, '279', '25', '237'],
    [{ near: NaN, far: Infinity }, '279', '--', '--'],
    [{ mpbr: Infinity }, '--', '--', '--'],
    [{ mpbr: NaN }, '--', '--', '--'],
  ];
  for (const [change, value, near, far] of cases) {
    const texts = page.mpbrResultTexts({ half: 3, coarse: null, best: { ...best, ...change } });
    assert.deepEqual([texts.value, texts.near, texts.far], [value, near, far], inspect(change));
    assert.ok(Object.values(texts).every((t) => !NOT_A_NUMBER.test(t)), inspect(change));
  }
});

// The zero angle as defined: every midpoint shot, the bracket halved `halvings` times.
function plainBisection(hi, halvings, heightAt) {
  let lo = 0;
  for (let i = 0; i < halvings; i++) {
    const mid = (lo + hi) / 2;
    if (heightAt(mid) > 0) hi = mid; else lo = mid;
  }
  return (lo + hi) / 2;
}

// The three solvers' zero shots for a load, as [name, hi, halvings, shot(angle, zero yards)].
function zeroShots(load) {
  const conditions = { bulletWeight: 150, altitude: 0, pressure: 29.92, humidity: 50, windSpeed: 10, windAngle: 90, ...load };
  const k = page.trajectoryConditions(conditions);
  const km = page.mpbrConditions(conditions);
  const kc = page.comparisonConditions(load.velocity, load.bc, load.bcType);
  return [
    ['trajectory', 0.1, 30, (angle, zero) => page.trajectoryZeroShot(k, angle, zero)],
    ['point-blank', 0.05, 25, (angle, zero) => page.mpbrZeroShot(km, angle, zero)],
    ['comparison', 0.1, 25, (angle, zero) => page.comparisonZeroShot(kc, angle, zero)],
  ];
}

test('the zero search gives the plain bisection\'s angle to the last bit, with few shots', () => {
  const loads = [
    { velocity: 2800, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59 },
    { velocity: 2700, bc: 0.315, bcType: 'G7', sightHeight: 1.75, temperature: 90 },
    { velocity: 3200, bc: 0.255, bcType: 'G1', sightHeight: 2.5, temperature: 0, windAngle: 0 },
    { velocity: 1050, bc: 0.6, bcType: 'G1', sightHeight: 0, temperature: 59, windAngle: 180 },
    { velocity: 1070, bc: 0.138, bcType: 'G1', sightHeight: 1.5, temperature: 20, windAngle: 270 },
  ];
  const ordinary = [];
  for (const load of loads) {
    for (const [name, hi, halvings, shot] of zeroShots(load)) {
      for (const zero of [25, 50, 100, 200, 237, 300, 400]) {
        let shots = 0;
        const fast = page.zeroAngle(hi, halvings, 3 * zero, (angle) => { shots++; return shot(angle, zero); });
        const plain = plainBisection(hi, halvings, (angle) => shot(angle, zero).height);
        assert.equal(fast, plain, `${name} ${load.velocity} ft/s, zero ${zero} yd`);
        if (load.velocity > 2000) ordinary.push(shots);
      }
    }
  }
  assert.ok(Math.max(...ordinary) <= 10, `shots per zero: ${ordinary}`);
});

test('the zero search where the height is not a number, flat, or jumps near the zero', () => {
  const cases = [
    // load, zero yards; how
    [{ velocity: 2800, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, 0, 'zero range 0: no step'],
    [{ velocity: 2800, bc: 0.5, bcType: 'G1', sightHeight: 0, temperature: 59 }, 0, 'no step, height 0'],
    [{ velocity: 2800, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, -100, 'negative zero range'],
    [{ velocity: 2800, bc: 0.5, bcType: 'G1', sightHeight: -3, temperature: 59 }, 100, 'starts above the line of sight'],
    [{ velocity: 2800, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: NaN }, 100, 'speed of sound not a number'],
    [{ velocity: 300, bc: 0.05, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, 1000, 'never reaches the zero range'],
    // loads of imported records: drag that speeds the bullet up until its speed
    // overflows, a flight backwards, no speed, a BC that is no number
    [{ velocity: 2800, bc: -0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, 100, 'negative BC'],
    [{ velocity: 2800, bc: -0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, 1000, 'negative BC, far zero'],
    [{ velocity: 700, bc: -0.005, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, 300, 'speed overflows'],
    [{ velocity: -2650, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, 100, 'flies backwards'],
    [{ velocity: 0, bc: 0.5, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, 100, 'no speed'],
    [{ velocity: 2800, bc: NaN, bcType: 'G1', sightHeight: 1.5, temperature: 59 }, 100, 'BC not a number'],
    // slow bullets falling steeply at a far zero: the step count changes beside the zero
    // and the height has more than one sign change there
    [{ velocity: 1024.9601483345032, bc: 0.32213652849197383, bcType: 'G1', sightHeight: 3, temperature: 59 }, 295.54877281188965, 'jumps'],
    [{ velocity: 883.8587236404419, bc: 1.3037219810485838, bcType: 'G1', sightHeight: 0, temperature: 59 }, 1232.459306716919, 'jumps'],
    [{ velocity: 1972.4924087524416, bc: 0.8493521881103515, bcType: 'G1', sightHeight: 10, temperature: 59 }, 2454.974889755249, 'jumps'],
    [{ velocity: 605, bc: 0.83, bcType: 'G1', sightHeight: 0, temperature: 59, windSpeed: 0 }, 436, 'jumps'],
    [{ velocity: 315, bc: 0.303, bcType: 'G7', sightHeight: 3, temperature: 59 }, 124, 'jumps'],
    [{ velocity: 271, bc: 0.727, bcType: 'G1', sightHeight: 0, temperature: 59 }, 122, 'jumps'],
  ];
  for (const [load, zero, how] of cases) {
    for (const [name, hi, halvings, shot] of zeroShots(load)) {
      const fast = page.zeroAngle(hi, halvings, 3 * zero, (angle) => shot(angle, zero));
      const plain = plainBisection(hi, halvings, (angle) => shot(angle, zero).height);
      assert.equal(fast, plain, `${name}: ${how}`);
    }
  }
});
