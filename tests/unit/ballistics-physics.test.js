// Drag tables, drag lookup, speed of sound and air density.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadScripts } = require('../lib/load-scripts');

const DATA = path.resolve(__dirname, '../../../shared/data');
const page = loadScripts(['common.js', 'ballistics-core.js']);

function readCsv(name) {
  const lines = fs.readFileSync(path.join(DATA, name), 'utf8').trim().split(/\r?\n/);
  assert.equal(lines[0], 'mach,cd');
  return lines.slice(1).map((line) => {
    const [mach, cd] = line.split(',').map(Number);
    return { mach, cd };
  });
}

test('embedded drag tables equal the standard drag files', () => {
  const g1 = readCsv('drag-g1.csv');
  const g7 = readCsv('drag-g7.csv');
  assert.equal(g1.length, 79);
  assert.equal(g7.length, 84);
  const plain = (table) => Array.from(table, (r) => ({ mach: r.mach, cd: r.cd }));
  assert.deepEqual(plain(page.G1_DRAG_TABLE), g1);
  assert.deepEqual(plain(page.G7_DRAG_TABLE), g7);
});

test('drag tables ascend strictly from Mach 0 to 5', () => {
  for (const table of [page.G1_DRAG_TABLE, page.G7_DRAG_TABLE]) {
    assert.equal(table[0].mach, 0);
    assert.equal(table[table.length - 1].mach, 5);
    for (let i = 1; i < table.length; i++) assert.ok(table[i].mach > table[i - 1].mach, `row ${i}`);
  }
  const g1 = page.G1_DRAG_TABLE.map((r) => r.mach);
  const g7 = page.G7_DRAG_TABLE.map((r) => r.mach);
  assert.ok(!g1.includes(0.65) && g1.includes(0.7) && g1.includes(0.725));
  assert.ok(!g7.includes(1.175) && !g7.includes(1.45) && g7.includes(1.5));
});

test('drag coefficient lookup', () => {
  const cases = [
    // mach, model, expected cd (4 decimals), how
    [0.90, 'G1', 0.3415, 'breakpoint'],
    [1.30, 'G7', 0.3732, 'breakpoint'],
    [1.45, 'G7', 0.3510, 'interpolated'],
    [1.45, 'G1', 0.6607, 'breakpoint'],
    [2.55, 'G1', 0.5361, 'interpolated'],
    [0.65, 'G1', (0.2034 + 0.2165) / 2, 'interpolated across the missing 0.65'],
    [5.00, 'G1', 0.4988, 'clamped'],
    [5.00, 'G7', 0.1618, 'clamped'],
    [6.00, 'G1', 0.4988, 'clamped'],
    [6.00, 'G7', 0.1618, 'clamped'],
    [0.00, 'G1', 0.2629, 'clamped'],
    [0.00, 'G7', 0.1198, 'clamped'],
    [-1.00, 'G1', 0.2629, 'clamped'],
    [-1.00, 'G7', 0.1198, 'clamped'],
    [1.00, 'g7', 0.4805, 'lower-case model takes G1'],
    [1.00, '', 0.4805, 'empty model takes G1'],
    [1.00, undefined, 0.4805, 'missing model takes G1'],
    [1.00, 'G7', 0.3803, 'G7 breakpoint'],
    [NaN, 'G1', 0.2629, 'not a number gives the first row'],
    [NaN, 'G7', 0.1198, 'not a number gives the first row'],
  ];
  for (const [mach, model, cd, how] of cases) {
    const got = page.getDragCoefficient(mach, model);
    assert.ok(Math.abs(got - cd) < 5e-9, `${mach} ${model} (${how}): ${got}`);
  }
});

test('every breakpoint returns its row exactly', () => {
  for (const [model, table] of [['G1', page.G1_DRAG_TABLE], ['G7', page.G7_DRAG_TABLE]]) {
    for (const row of table) assert.equal(page.getDragCoefficient(row.mach, model), row.cd, `${model} ${row.mach}`);
  }
});

test('speed of sound', () => {
  for (const [tempF, fps] of [[59, '1116.63'], [0, '1051.20'], [100, '1159.92']]) {
    assert.equal(page.getSpeedOfSound(tempF).toFixed(2), fps, `${tempF} °F`);
  }
});

test('saturation vapour pressure', () => {
  for (const [tempF, inHg] of [[59, '0.5035'], [0, '0.0445'], [100, '1.9326']]) {
    assert.equal(page.getSaturationVaporPressure(tempF).toFixed(4), inHg, `${tempF} °F`);
  }
});

test('air density ratio', () => {
  const cases = [
    // altitude, °F, inHg, RH %, expected
    [0, 59, 29.92, 0, 1.0],
    [0, 59, 29.92, 50, 0.9968166939873168],
    [0, 0, 29.92, 50, 1.1280352278302395],
    [0, 100, 25.00, 50, 0.7630276501550011],
  ];
  for (const [alt, tempF, inHg, rh, want] of cases) {
    const got = page.getAirDensityRatio(alt, tempF, inHg, rh);
    assert.ok(Math.abs(got - want) < 1e-12, `${tempF} °F ${inHg} inHg ${rh} %: ${got}`);
  }
  for (const altitude of [0, 5000, -300, 12000]) {
    assert.equal(page.getAirDensityRatio(altitude, 59, 29.92, 0), 1, `exactly 1 at ${altitude} ft`);
  }
  assert.equal(page.getAirDensityRatio(8000, 0, 29.92, 50), page.getAirDensityRatio(0, 0, 29.92, 50));
});

// The interval as a scan from the first row finds it: the first i with mach(i) <= mach <= mach(i+1).
function scannedInterval(table, mach) {
  const last = table.length - 1;
  if (mach <= table[0].mach) return -1;
  if (mach >= table[last].mach) return last;
  for (let i = 0; i < last; i++) {
    if (table[i].mach <= mach && mach <= table[i + 1].mach) return i;
  }
  return -1;
}

// Mach numbers on and around every breakpoint and cell edge, inside every interval,
// off both ends, and not a number.
function probeMachs(table) {
  const out = [NaN, -1, -0, 0, 5, 5.5, 1e9, Number.MIN_VALUE];
  const around = (m) => [m, m * (1 - 2 ** -52), m * (1 + 2 ** -52), m - 1e-12, m + 1e-12];
  for (let i = 0; i < table.length; i++) {
    out.push(...around(table[i].mach));
    if (i + 1 < table.length) out.push((table[i].mach + table[i + 1].mach) / 2, table[i].mach * 0.3 + table[i + 1].mach * 0.7);
  }
  for (let n = 0; n <= 200; n++) out.push(...around(n / 40), ...around(n * 0.025));
  return out;
}

test('the cell index finds the interval a scan from the first row finds', () => {
  for (const [model, drag] of [['G1', page.G1_DRAG], ['G7', page.G7_DRAG]]) {
    for (const mach of probeMachs(drag.table)) {
      const want = scannedInterval(drag.table, mach);
      assert.equal(page.dragIntervalIndex(drag, mach), want, `${model} at Mach ${mach}`);
      assert.equal(page.getDragCoefficient(mach, model), page.dragCoefficientInInterval(drag.table, want, mach), `${model} cd at Mach ${mach}`);
    }
  }
});
