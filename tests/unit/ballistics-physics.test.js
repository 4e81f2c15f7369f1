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

test('reusing a neighbouring interval gives the same coefficient as a new search', () => {
  for (const table of [page.G1_DRAG_TABLE, page.G7_DRAG_TABLE]) {
    const last = table.length - 1;
    for (let i = 0; i <= last; i++) {
      const m = table[i].mach;
      const searched = page.dragCoefficientFromTable(table, m);
      assert.equal(searched, table[i].cd);
      // a breakpoint lies in the interval below and the one above it
      if (i > 0) assert.equal(page.dragCoefficientInInterval(table, page.dragIntervalNear(table, i - 1, m), m), searched);
      if (i < last) assert.equal(page.dragCoefficientInInterval(table, page.dragIntervalNear(table, i, m), m), searched);
      // inside an interval, and from a stale hint
      if (i < last) {
        const mid = (m + table[i + 1].mach) / 2;
        const want = page.dragCoefficientFromTable(table, mid);
        for (const hint of [-1, 0, i, last, Math.max(0, i - 3)]) {
          assert.equal(page.dragCoefficientInInterval(table, page.dragIntervalNear(table, hint, mid), mid), want);
        }
      }
    }
    for (const mach of [NaN, -1, 0, 5, 7]) {
      for (const hint of [-1, 0, last - 1, last]) {
        assert.equal(page.dragCoefficientInInterval(table, page.dragIntervalNear(table, hint, mach), mach),
          page.dragCoefficientFromTable(table, mach), `${mach} from ${hint}`);
      }
    }
  }
});
