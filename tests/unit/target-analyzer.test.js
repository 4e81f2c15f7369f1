// Group measures, the analyzer's rules and texts, canvas size and tap positions.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'records.js', 'target-analyzer.js']);
const plain = (v) => JSON.parse(JSON.stringify(v));
const near = (a, b, what, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps * Math.max(1, Math.abs(b)), `${what}: ${a} vs ${b}`);

// Reference measures by the definitions: every ordered pair, Math.hypot.
function reference(holes, cal) {
  let max = 0;
  for (const a of holes) for (const b of holes) max = Math.max(max, Math.hypot(a.x - b.x, a.y - b.y));
  const cx = holes.reduce((s, p) => s + p.x, 0) / holes.length;
  const cy = holes.reduce((s, p) => s + p.y, 0) / holes.length;
  const mr = holes.reduce((s, p) => s + Math.hypot(p.x - cx, p.y - cy), 0) / holes.length;
  return { es: max / cal, mr: mr / cal };
}

function pseudoRandomHoles(n, seed) {
  let s = seed;
  const rnd = () => { s = (s * 1103515245 + 12345) % 2147483648; return s / 2147483648; };
  return Array.from({ length: n }, () => ({ x: 300 + rnd() * 400.5, y: 200 + rnd() * 300.25 }));
}

const pentagon = [0, 1, 2, 3, 4].map((k) => ({
  x: 500 + 80 * Math.cos((2 * Math.PI * k) / 5), y: 400 + 80 * Math.sin((2 * Math.PI * k) / 5),
}));

test('group measures over hole sets: extreme spread, mean radius, centre, metric and MOA texts', () => {
  const cases = [
    // name, holes, calibration, ES, MR, centre, texts [es, mr, mm, moa]
    ['two holes 100 px apart at 50 px/in', [{ x: 100, y: 200 }, { x: 200, y: 200 }], 50, 2, 1, { x: 150, y: 200 },
      ['2.00"', '1.00"', '50.8mm', '2.00']],
    ['square of four with one in the middle', [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 0, y: 100 }, { x: 100, y: 100 }, { x: 50, y: 50 }],
      100, Math.SQRT2, (4 * Math.SQRT1_2 * 100) / 5 / 100, { x: 50, y: 50 }, ['1.41"', '0.57"', '35.9mm', '1.41']],
    ['regular pentagon of radius 80 at 40 px/in', pentagon, 40, (160 * Math.sin((2 * Math.PI) / 5)) / 40, 2, { x: 500, y: 400 },
      ['3.80"', '2.00"', '96.6mm', '3.80']],
    ['collinear, the spread is the outer pair', [{ x: 10, y: 5 }, { x: 40, y: 5 }, { x: 110, y: 5 }], 25, 4,
      (((160 / 3) - 10) + ((160 / 3) - 40) + (110 - (160 / 3))) / 3 / 25, { x: 160 / 3, y: 5 }, ['4.00"', '1.51"', '101.6mm', '4.00']],
    ['a diagonal pair keeps fractions', [{ x: 0.5, y: 0.25 }, { x: 30.5, y: 40.25 }], 10, 5, 2.5, { x: 15.5, y: 20.25 },
      ['5.00"', '2.50"', '127.0mm', '5.00']],
    ['one spot shot twice', [{ x: 7, y: 7 }, { x: 7, y: 7 }], 30, 0, 0, { x: 7, y: 7 }, ['0.00"', '0.00"', '0.0mm', '0.00']],
  ];
  for (const [name, holes, cal, es, mr, centre, texts] of cases) {
    const r = g.groupMeasures(holes, cal);
    near(r.extremeSpread, es, `${name} ES`);
    near(r.meanRadius, mr, `${name} MR`);
    assert.equal(r.shotCount, holes.length, name);
    assert.equal(r.calibration, cal, name);
    assert.deepEqual(plain(r.holes), plain(holes), name);
    assert.notEqual(r.holes, holes, `${name}: the result holds its own copy`);
    assert.notEqual(r.holes[0], holes[0], `${name}: points are copied`);
    const c = g.calculateGroupCenter(holes);
    near(c.x, centre.x, `${name} centre x`);
    near(c.y, centre.y, `${name} centre y`);
    const t = g.groupResultTexts(r);
    assert.deepEqual([t.es, t.mr, t.mm, t.moa], texts, name);
    assert.equal(t.shots, String(holes.length), name);
  }
});

test('many holes: every pair is compared, unrounded, as by the definitions', () => {
  for (const n of [2, 3, 17, 500]) {
    const holes = pseudoRandomHoles(n, n * 7919);
    const r = g.groupMeasures(holes, 37.3);
    const ref = reference(holes, 37.3);
    near(r.extremeSpread, ref.es, `${n} holes ES`, 1e-12);
    near(r.meanRadius, ref.mr, `${n} holes MR`, 1e-12);
    assert.equal(r.shotCount, n);
  }
  // The widest pair is the last two holes: found only when the last pair is compared.
  const holes = pseudoRandomHoles(200, 11).concat([{ x: -1000, y: 0 }, { x: 3000, y: 0 }]);
  assert.equal(g.groupMeasures(holes, 100).extremeSpread, 40);
});

test('no measures below two holes or without a usable calibration', () => {
  const two = [{ x: 0, y: 0 }, { x: 10, y: 0 }];
  for (const [holes, cal] of [[[], 50], [[{ x: 1, y: 1 }], 50], [two, null], [two, 0], [two, -5], [two, NaN],
    [two, Infinity], [two, '50'], [undefined, 50]]) {
    assert.equal(g.groupMeasures(holes, cal), null, JSON.stringify([holes, cal]));
  }
});

test('calibration from two points: pixels per inch; 0 for one spot, NaN for an unusable distance', () => {
  const a = { x: 100, y: 100 };
  const b = { x: 400, y: 500 }; // 500 px apart
  assert.equal(g.calibrationFromPoints(a, b, 5), 100);
  assert.equal(g.calibrationFromPoints(a, b, 0.05), 10000);
  assert.equal(g.calibrationFromPoints(a, { x: 100, y: 100 }, 2), 0);
  for (const inches of [NaN, 0, -1, Infinity, '2', undefined]) {
    assert.ok(Number.isNaN(g.calibrationFromPoints(a, b, inches)), String(inches));
  }
});

test('resuming a stored analysis: step, calibration, a copy of the holes, the result', () => {
  const h3 = [{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5.5, y: 6 }];
  const cases = [
    // name, stored analysis, step, calibration, holes
    ['none', null, 'calibrate', null, []],
    ['calibration and three holes', { extremeSpread: 1, calibration: 50, holes: h3 }, 'results', 50, h3],
    ['calibration and one hole', { calibration: 50, holes: [h3[0]] }, 'mark', 50, [h3[0]]],
    ['calibration, holes missing', { calibration: 50 }, 'mark', 50, []],
    ['no calibration', { holes: h3 }, 'calibrate', null, h3],
    ['calibration 0', { calibration: 0, holes: h3 }, 'calibrate', null, h3],
    ['calibration as text', { calibration: '50', holes: h3 }, 'calibrate', null, h3],
    ['holes not a list', { calibration: 20, holes: 'x' }, 'mark', 20, []],
    ['holes without numbers are left out', { calibration: 20, holes: [h3[0], null, { x: '1', y: 2 }, { x: 1 }, h3[1]] },
      'results', 20, [h3[0], h3[1]]],
  ];
  for (const [name, stored, mode, cal, holes] of cases) {
    const s = g.resumeAnalyzerState(stored);
    assert.equal(s.mode, mode, name);
    assert.equal(s.calibration, cal, name);
    assert.deepEqual(plain(s.holes), plain(holes), name);
    assert.equal(s.result, stored, name);
    if (stored && Array.isArray(stored.holes) && s.holes.length) {
      assert.notEqual(s.holes[0], stored.holes[0], `${name}: holes are copied`);
      s.holes.push({ x: 9, y: 9 });
      s.holes[0].x = 99;
      assert.deepEqual(plain(stored.holes[0]), { x: 1, y: 2 }, `${name}: the stored holes stay`);
    }
  }
});

test('canvas size: never enlarged, at most the container width and 45 % of the window height', () => {
  const cases = [
    // container, window height, image, scale, canvas
    [650, 600, [1200, 900], 0.3, [360, 270]], // the height rule wins
    [650, 900, [1200, 900], 0.45, [540, 405]],
    [400, 2000, [1200, 900], 400 / 1200, [400, 300]], // the width rule wins
    [650, 900, [300, 200], 1, [300, 200]], // smaller than the container: scale 1
    [650, 600, [1000, 777], 0.45 * 600 / 777, [347, 270]], // truncated
    [650, 600, [900, 1200], 0.225, [202, 270]],
  ];
  for (const [cw, wh, [iw, ih], scale, [w, h]] of cases) {
    const s = g.analyzerCanvasSize(cw, wh, iw, ih);
    near(s.scale, scale, `${cw} ${wh} ${iw}x${ih}`);
    assert.deepEqual([s.width, s.height], [w, h], `${cw} ${wh} ${iw}x${ih}`);
  }
});

test('a tap lands on the image pixel under it at any displayed size', () => {
  // 1200x900 photo at scale 0.3: a 360x270 canvas shown 648 wide at (76, 185).
  const box = { left: 76, top: 185, width: 648, height: 486 };
  const cases = [
    [76, 185, 0, 0],
    [76 + 648, 185 + 486, 1200, 900],
    [76 + 324, 185 + 243, 600, 450],
    [76 + 54, 185 + 81, 100, 150],
  ];
  for (const [cx, cy, ix, iy] of cases) {
    const p = g.tapToImagePoint(cx, cy, box, 360, 270, 0.3);
    near(p.x, ix, `x at ${cx}`);
    near(p.y, iy, `y at ${cy}`);
  }
  // Shown at its own size and scale 1, a tap is the offset itself.
  assert.deepEqual(plain(g.tapToImagePoint(110.5, 20.25, { left: 10, top: 10, width: 300, height: 200 }, 300, 200, 1)),
    { x: 100.5, y: 10.25 });
});

test('group circle: centre of the current holes, radius half the spread in pixels', () => {
  const holes = [{ x: 100, y: 200 }, { x: 200, y: 200 }];
  assert.deepEqual(plain(g.groupCircle(holes, { extremeSpread: 2, calibration: 50 })), { x: 150, y: 200, r: 50 });
  // A resumed result whose calibration is missing gives only the centre.
  assert.deepEqual(plain(g.groupCircle(holes, { extremeSpread: 2 })), { x: 150, y: 200, r: null });
  assert.deepEqual(plain(g.groupCircle(holes, { extremeSpread: 'x', calibration: 50 })), { x: 150, y: 200, r: null });
  assert.equal(g.groupCircle(holes, null), null);
  assert.equal(g.groupCircle([holes[0]], { extremeSpread: 2, calibration: 50 }), null);
});

test('instruction and calculate button texts', () => {
  assert.equal(g.analyzerInstructionText('calibrate', 0), 'Step 1: Tap the first point of a known distance on your target grid.');
  assert.equal(g.analyzerInstructionText('calibrate', 1), 'Step 2: Tap the second point, then select the distance in inches below.');
  assert.equal(g.analyzerInstructionText('calibrate', 2), 'Select the distance between the two points below.');
  assert.equal(g.analyzerInstructionText('mark', 0), 'Tap the center of each bullet hole. Mark at least 2 shots.');
  assert.equal(g.analyzerInstructionText('results', 0), 'Analysis complete! The orange circle shows your group extreme spread.');
  assert.deepEqual([0, 1, 2, 7].map(g.calculateButtonText), [
    'Calculate Group Size (need 2 more)', 'Calculate Group Size (need 1 more)', 'Calculate Group Size', 'Calculate Group Size']);
});

test('result texts: two decimals halves away from zero, "-" for a missing or mistyped number', () => {
  const cases = [
    [{ extremeSpread: 1.234, meanRadius: 0.5, shotCount: 5 }, ['1.23"', '5', '0.50"', '31.3mm', '1.23']],
    [{ extremeSpread: 0.125, meanRadius: 1.005, shotCount: 2 }, ['0.13"', '2', '1.00"', '3.2mm', '0.13']],
    [{}, ['-', '-', '-', '-', '-']],
    [{ extremeSpread: '1.5', meanRadius: null, shotCount: '3' }, ['-', '-', '-', '-', '-']],
    [{ extremeSpread: NaN, meanRadius: Infinity, shotCount: NaN }, ['-', '-', '-', '-', '-']],
  ];
  for (const [a, texts] of cases) {
    const t = g.groupResultTexts(a);
    assert.deepEqual([t.es, t.shots, t.mr, t.mm, t.moa], texts, JSON.stringify(a));
  }
});
