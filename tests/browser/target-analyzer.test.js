// The target group analyzer driven with real mouse clicks and touches on its
// canvas, resuming stored analyses, and the stored target viewer.
'use strict';
/* global targetPhotoUrl -- put into the page by addPhotoMaker */
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { doc, stored, toastTexts } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const PIXEL = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';
const SMALL = { width: 800, height: 600 };

// A target-like photo (grey grid, black bull) of w x h as a JPEG data URL.
function addPhotoMaker(page) {
  return page.evaluate(() => {
    window.targetPhotoUrl = (w, h) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = '#e8e8e8';
      g.fillRect(0, 0, w, h);
      g.strokeStyle = '#999';
      for (let x = 0; x < w; x += 50) { g.beginPath(); g.moveTo(x, 0); g.lineTo(x, h); g.stroke(); }
      for (let y = 0; y < h; y += 50) { g.beginPath(); g.moveTo(0, y); g.lineTo(w, y); g.stroke(); }
      g.fillStyle = '#111';
      g.beginPath();
      g.arc(w / 2, h / 2, Math.min(w, h) / 5, 0, 2 * Math.PI);
      g.fill();
      return c.toDataURL('image/jpeg', 0.9);
    };
  });
}

async function open(opts = {}) {
  const page = await harness.openPage(opts);
  page.setDefaultTimeout(5000);
  await addPhotoMaker(page);
  return page;
}

async function photoSession(page, w, h) {
  const url = await page.evaluate(([w, h]) => targetPhotoUrl(w, h), [w, h]);
  return { id: 's1', date: '2025-06-10', location: 'Range', firearmId: '', loadId: '', rounds: 5,
    distance: '', groupSize: '', conditions: '', notes: '', targetImages: [{ image: url, analysis: null }] };
}

// Seeds the stored document and redraws, as a page load would.
async function seed(page, sessions) {
  await page.evaluate((text) => {
    localStorage.setItem('kestrune_data', text);
    appData = JSON.parse(text);
    renderAll();
  }, doc({ sessions }));
}

async function editFirstSession(page) {
  await page.click('.nav-tab[data-tab="sessions"]');
  await page.click('#sessionsGrid .data-card:nth-child(1) [data-action="edit"]');
}

// Opens the analyzer from the n-th preview's button and waits for its canvas.
async function analyze(page, n, imageWidth) {
  await page.click(`#sessionImagePreview .image-preview-item:nth-child(${n + 1}) .image-preview-analyze`);
  await page.waitForFunction((w) => {
    const c = document.getElementById('analyzerCanvas');
    return isActive('targetAnalyzerModal') && analyzerCanvasReady && c.width === Math.floor(w * analyzerImageScale);
  }, imageWidth);
}

const state = (page) => page.evaluate(() => JSON.parse(JSON.stringify({
  mode: analyzerMode, points: analyzerCalibrationPoints, calibration: analyzerCalibration,
  holes: analyzerHoles, result: analyzerGroupSize, index: currentAnalyzerImageIndex,
})));

// Clicks the mouse where image pixel (ix, iy) is shown, scrolling the dialog
// first when that spot is out of sight. Returns the page position clicked.
async function tapImage(page, ix, iy, imageWidth) {
  const at = await page.evaluate(([ix, iy, iw]) => {
    const c = document.getElementById('analyzerCanvas');
    const box = document.querySelector('#targetAnalyzerModal .modal-content');
    const scale = c.width / iw;
    const pos = () => {
      const r = c.getBoundingClientRect();
      return { x: r.left + ix * scale * (r.width / c.width), y: r.top + iy * scale * (r.height / c.height) };
    };
    const view = box.getBoundingClientRect();
    const p = pos();
    if (p.y < view.top + 20 || p.y > view.bottom - 20) box.scrollTop += p.y - (view.top + view.height / 2);
    const q = pos();
    return { x: Math.round(q.x), y: Math.round(q.y) };
  }, [ix, iy, imageWidth]);
  await page.mouse.click(at.x, at.y);
  return at;
}

// Waits until the canvas pixel shown at a page position has the colour (or,
// with `away`, no longer has it).
async function waitForPixel(page, at, rgb, away = false) {
  await page.waitForFunction(({ x, y, rgb, away }) => {
    const c = document.getElementById('analyzerCanvas');
    const r = c.getBoundingClientRect();
    const d = c.getContext('2d').getImageData(Math.floor((x - r.left) * (c.width / r.width)),
      Math.floor((y - r.top) * (c.height / r.height)), 1, 1).data;
    return rgb.every((v, i) => Math.abs(d[i] - v) <= 8) !== away;
  }, { x: at.x, y: at.y, rgb, away });
}

const GREEN = [0, 255, 0];
const ORANGE = [255, 170, 0];
const RED = [255, 51, 51];

const ui = (page) => page.evaluate(() => {
  const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
  const chip = (id) => ['active', 'complete'].filter((c) => document.getElementById(id).classList.contains(c)).join(' ');
  const text = (id) => document.getElementById(id).textContent;
  return {
    chips: [chip('analyzerStep1'), chip('analyzerStep2'), chip('analyzerStep3')],
    instructions: text('analyzerInstructions'),
    panels: ['calibrationPanel', 'markHolesPanel', 'resultsPanel'].filter(shown),
    distance: shown('calibrationDistance'),
    points: text('calibPointCount'),
    holes: text('holesCount'),
    calculate: [text('calculateBtn'), document.getElementById('calculateBtn').disabled],
    footer: ['editHolesBtn', 'saveAnalysisBtn'].filter(shown),
    results: ['resultES', 'resultShots', 'resultMR', 'resultMM', 'resultMOA'].map(text),
    note: text('moaNote'),
  };
});

// Texts by the definitions (every pair, Math.hypot), from the stored points.
function expectedTexts(holes, cal) {
  let max = 0;
  for (const a of holes) for (const b of holes) max = Math.max(max, Math.hypot(a.x - b.x, a.y - b.y));
  const cx = holes.reduce((s, p) => s + p.x, 0) / holes.length;
  const cy = holes.reduce((s, p) => s + p.y, 0) / holes.length;
  const mr = holes.reduce((s, p) => s + Math.hypot(p.x - cx, p.y - cy), 0) / holes.length / cal;
  const es = max / cal;
  return [es.toFixed(2) + '"', String(holes.length), mr.toFixed(2) + '"', (es * 25.4).toFixed(1) + 'mm', es.toFixed(2)];
}

const close = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);

test('800x600 window, 1200x900 photo: a 360x270 canvas shown wider, every tap lands under the pointer', async () => {
  const page = await open({ viewport: SMALL });
  await page.click('.nav-tab[data-tab="sessions"]');
  await page.click('#sessions .panel-header button');
  const jpeg = await page.evaluate(() => targetPhotoUrl(1200, 900).split(',')[1]);
  await page.setInputFiles('#sessionImageInput', { name: 'target.jpg', mimeType: 'image/jpeg', buffer: Buffer.from(jpeg, 'base64') });
  await page.waitForSelector('#sessionImagePreview .image-preview-analyze');
  await analyze(page, 0, 1200);

  const geometry = await page.evaluate(() => {
    const c = document.getElementById('analyzerCanvas');
    return { scale: analyzerImageScale, width: c.width, height: c.height, shown: c.getBoundingClientRect().width };
  });
  assert.deepEqual([geometry.scale, geometry.width, geometry.height], [0.3, 360, 270]);
  assert.ok(geometry.shown > 600, `shown ${geometry.shown} px wide`);
  let u = await ui(page);
  assert.deepEqual(u.chips, ['active', '', '']);
  assert.equal(u.instructions, 'Step 1: Tap the first point of a known distance on your target grid.');
  assert.deepEqual(u.panels, ['calibrationPanel']);
  assert.deepEqual([u.points, u.distance, u.footer], ['0', false, []]);

  // Calibration: the green disc is drawn under the pointer; a third tap is ignored.
  const first = await tapImage(page, 300, 200, 1200);
  await waitForPixel(page, first, GREEN);
  u = await ui(page);
  assert.deepEqual([u.points, u.distance], ['1', false]);
  assert.equal(u.instructions, 'Step 2: Tap the second point, then select the distance in inches below.');
  const second = await tapImage(page, 500, 200, 1200);
  await waitForPixel(page, second, GREEN);
  await tapImage(page, 800, 600, 1200);
  u = await ui(page);
  assert.deepEqual([u.points, u.distance], ['2', true]);
  assert.equal(u.instructions, 'Select the distance between the two points below.');
  let s = await state(page);
  assert.equal(s.points.length, 2);
  // One displayed pixel is 1.85 image pixels here; the click was rounded to a whole one.
  close(s.points[0].x, 300, 1, 'first x');
  close(s.points[0].y, 200, 1, 'first y');
  close(s.points[1].x, 500, 1, 'second x');

  await page.click('#calibrationPanel button:text-is("Clear")');
  await waitForPixel(page, first, GREEN, true);
  u = await ui(page);
  assert.deepEqual([u.points, u.distance, (await state(page)).points], ['0', false, []]);
  await tapImage(page, 300, 200, 1200);
  await tapImage(page, 500, 200, 1200);
  s = await state(page);
  await page.click('.calibration-buttons button:text-is(\'2"\')');
  const ppi = Math.hypot(s.points[1].x - s.points[0].x, s.points[1].y - s.points[0].y) / 2;
  s = await state(page);
  assert.equal(s.mode, 'mark');
  assert.equal(s.calibration, ppi);
  close(ppi, 100, 1, 'pixels per inch');

  u = await ui(page);
  assert.deepEqual(u.chips, ['complete', 'active', '']);
  assert.deepEqual(u.panels, ['markHolesPanel']);
  assert.equal(u.instructions, 'Tap the center of each bullet hole. Mark at least 2 shots.');
  assert.deepEqual([u.holes, u.calculate], ['0', ['Calculate Group Size (need 2 more)', true]]);
  await page.click('#markHolesPanel button:text-is("Undo Last")');
  assert.deepEqual((await state(page)).holes, []);

  const hole1 = await tapImage(page, 600, 450, 1200);
  assert.deepEqual((await ui(page)).calculate, ['Calculate Group Size (need 1 more)', true]);
  await tapImage(page, 700, 450, 1200);
  assert.deepEqual((await ui(page)).calculate, ['Calculate Group Size', false]);
  const ring = (at) => ({ x: at.x + Math.round(15 * (geometry.shown / 360)), y: at.y });
  const hole3 = await tapImage(page, 650, 520, 1200);
  assert.equal((await ui(page)).holes, '3');
  await waitForPixel(page, ring(hole3), RED);
  await page.click('#markHolesPanel button:text-is("Undo Last")');
  assert.equal((await ui(page)).holes, '2');
  await waitForPixel(page, ring(hole3), RED, true);
  // The red ring of hole 1 is drawn round the spot that was clicked.
  await waitForPixel(page, ring(hole1), RED);
  s = await state(page);
  close(s.holes[0].x, 600, 1, 'hole 1 x');
  close(s.holes[1].x, 700, 1, 'hole 2 x');

  await page.click('#calculateBtn');
  s = await state(page);
  assert.equal(s.mode, 'results');
  u = await ui(page);
  assert.deepEqual(u.chips, ['complete', 'complete', 'active']);
  assert.deepEqual(u.panels, ['resultsPanel']);
  assert.deepEqual(u.footer, ['editHolesBtn', 'saveAnalysisBtn']);
  assert.equal(u.instructions, 'Analysis complete! The orange circle shows your group extreme spread.');
  assert.deepEqual(u.results, expectedTexts(s.holes, s.calibration));
  assert.equal(u.note, `💡 At 100 yards ≈ ${u.results[4]} MOA`);
  close(s.result.extremeSpread, 1, 0.03, 'extreme spread');

  // Taps in the results step add nothing.
  await tapImage(page, 100, 100, 1200);
  assert.equal((await state(page)).holes.length, 2);

  await page.click('#saveAnalysisBtn');
  assert.equal(await page.evaluate(() => isActive('targetAnalyzerModal')), false);
  assert.ok(await page.evaluate(() => isActive('addSessionModal')), 'the session dialog stays open');
  assert.deepEqual(await toastTexts(page), ['✓ Analysis saved to photo']);
  const saved = await page.evaluate(() => tempSessionImages[0]);
  assert.deepEqual(Object.keys(saved.analysis), ['extremeSpread', 'meanRadius', 'shotCount', 'calibration', 'holes']);
  assert.deepEqual(saved.analysis.holes, s.holes);
  assert.equal(saved.analysis.calibration, s.calibration);
  assert.equal(await page.textContent('#sessionImagePreview .target-thumb-badge'), u.results[0]);
  assert.equal(await page.evaluate(() => [currentAnalyzerImageIndex, analyzerImage].join()), '-1,');

  const sideways = await page.evaluate(() => document.documentElement.scrollWidth > innerWidth);
  assert.equal(sideways, false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('refused calibrations: blank, 0 and negative distances, one spot tapped twice; 0.05 is accepted', async () => {
  const page = await open();
  await seed(page, [await photoSession(page, 600, 400)]);
  await editFirstSession(page);
  await analyze(page, 0, 600);
  // Calibration buttons before two points do nothing.
  await tapImage(page, 100, 100, 600);
  await page.evaluate(() => confirmCalibration(2));
  assert.equal((await state(page)).mode, 'calibrate');
  await tapImage(page, 400, 100, 600);
  const points = (await state(page)).points;
  for (const text of ['', '0', '-1']) {
    await page.fill('#customCalibrationInches', text);
    await page.click('.custom-calibration button');
    const s = await state(page);
    assert.deepEqual([s.mode, s.calibration, s.points], ['calibrate', null, points], `Set with "${text}"`);
  }
  await page.fill('#customCalibrationInches', '0.05');
  await page.click('.custom-calibration button');
  const s = await state(page);
  assert.equal(s.mode, 'mark');
  assert.equal(s.calibration, Math.hypot(points[1].x - points[0].x, points[1].y - points[0].y) / 0.05);
  assert.deepEqual(s.points, points, 'the calibration points stay on screen');

  // A new opening; two taps on one spot are refused with a notice.
  await page.click('#targetAnalyzerModal .modal-footer button:text-is("Cancel")');
  await analyze(page, 0, 600);
  assert.equal(await page.inputValue('#customCalibrationInches'), '0.05', 'the field keeps its text');
  const spot = await tapImage(page, 250, 250, 600);
  await page.mouse.click(spot.x, spot.y);
  assert.equal((await ui(page)).points, '2');
  await page.click('.calibration-buttons button:text-is(\'1"\')');
  const after = await state(page);
  assert.deepEqual([after.mode, after.calibration, after.points], ['calibrate', null, []]);
  const u = await ui(page);
  assert.deepEqual([u.chips, u.points, u.distance], [['active', '', ''], '0', false]);
  assert.deepEqual(await toastTexts(page), ['⚠ The two calibration points are on the same spot. Tap two points a known distance apart.']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a photo smaller than the container is drawn at scale 1', async () => {
  const page = await open();
  await seed(page, [await photoSession(page, 400, 300)]);
  await editFirstSession(page);
  await analyze(page, 0, 400);
  assert.deepEqual(await page.evaluate(() => {
    const c = document.getElementById('analyzerCanvas');
    return [analyzerImageScale, c.width, c.height];
  }), [1, 400, 300]);
  const at = await tapImage(page, 120, 80, 400);
  await waitForPixel(page, at, GREEN);
  await page.context().close();
});

test('resuming stored analyses: results, mark or calibrate step; Edit Holes then Cancel changes nothing', async () => {
  const page = await open();
  const session = await photoSession(page, 600, 400);
  const image = session.targetImages[0].image;
  const full = { extremeSpread: 2, meanRadius: 1, shotCount: 2, calibration: 50, holes: [{ x: 100, y: 200 }, { x: 200, y: 200 }] };
  session.targetImages = [
    { image, analysis: full },
    { image, analysis: { extremeSpread: 0, meanRadius: 0, shotCount: 1, calibration: 40, holes: [{ x: 300, y: 100 }] } },
    { image, analysis: { extremeSpread: 1, meanRadius: 1, shotCount: 2, holes: [{ x: 10, y: 10 }, { x: 50, y: 50 }] } },
  ];
  await seed(page, [session]);
  await editFirstSession(page);
  assert.deepEqual(await page.$$eval('#sessionImagePreview .target-thumb-badge', (b) => b.map((x) => x.textContent)),
    ['2.00"', '0.00"', '1.00"']);

  await analyze(page, 0, 600);
  let u = await ui(page);
  assert.deepEqual(u.chips, ['complete', 'complete', 'active']);
  assert.deepEqual(u.panels, ['resultsPanel']);
  assert.deepEqual(u.results, ['2.00"', '2', '1.00"', '50.8mm', '2.00']);
  // The orange circle passes through both holes round their midpoint; no green marks.
  const canvasAt = (ix, iy) => page.evaluate(([ix, iy]) => {
    const c = document.getElementById('analyzerCanvas');
    const r = c.getBoundingClientRect();
    return { x: r.left + ix * (r.width / c.width), y: r.top + iy * (r.height / c.height) };
  }, [ix, iy]);
  await waitForPixel(page, await canvasAt(150, 200), ORANGE);
  await waitForPixel(page, await canvasAt(200, 200), ORANGE);
  assert.equal(await page.evaluate(() => {
    const c = document.getElementById('analyzerCanvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i + 1] > 200 && d[i] < 60 && d[i + 2] < 60) return true;
    return false;
  }), false);

  await page.click('#editHolesBtn');
  u = await ui(page);
  assert.deepEqual([u.chips, u.panels, u.holes, u.footer], [['complete', 'active', ''], ['markHolesPanel'], '2', []]);
  assert.equal((await state(page)).result, null);
  await tapImage(page, 400, 300, 600);
  assert.equal((await state(page)).holes.length, 3, 'new holes follow the stored ones');
  await page.click('#markHolesPanel button:text-is("Undo Last")');
  await page.click('#markHolesPanel button:text-is("Undo Last")');
  await tapImage(page, 500, 100, 600);
  await page.click('#targetAnalyzerModal .modal-footer button:text-is("Cancel")');
  assert.deepEqual(await page.evaluate(() => tempSessionImages[0].analysis), full, 'the photo keeps its analysis');
  assert.deepEqual(await page.evaluate(() => [currentAnalyzerImageIndex, analyzerImage]), [-1, null]);

  await analyze(page, 1, 600);
  u = await ui(page);
  assert.deepEqual([u.chips, u.panels, u.holes, u.calculate[1]], [['complete', 'active', ''], ['markHolesPanel'], '1', true]);
  await page.click('#targetAnalyzerModal .modal-close');

  await analyze(page, 2, 600);
  u = await ui(page);
  assert.deepEqual([u.chips, u.panels, u.points], [['active', '', ''], ['calibrationPanel'], '0']);
  assert.equal((await state(page)).holes.length, 2);

  // Escape hides the analyzer and the session dialog at once.
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => [isActive('targetAnalyzerModal'), isActive('addSessionModal')]), [false, false]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('Save Analysis reaches only the working list: cancelling the session dialog keeps the stored session', async () => {
  const page = await open();
  const session = await photoSession(page, 600, 400);
  const analysis = { extremeSpread: 2, meanRadius: 1, shotCount: 2, calibration: 50, holes: [{ x: 100, y: 200 }, { x: 200, y: 200 }] };
  session.targetImages[0].analysis = analysis;
  await seed(page, [session]);
  const before = await stored(page);

  await editFirstSession(page);
  await analyze(page, 0, 600);
  await page.click('#editHolesBtn');
  await tapImage(page, 150, 300, 600);
  await page.click('#calculateBtn');
  assert.equal((await ui(page)).results[1], '3');
  await page.click('#saveAnalysisBtn');
  assert.equal(await page.evaluate(() => tempSessionImages[0].analysis.shotCount), 3);
  await page.click('#addSessionModal .modal-footer button:text-is("Cancel")');

  assert.deepEqual(await stored(page), before);
  assert.deepEqual(await page.evaluate(() => appData.sessions[0].targetImages[0].analysis), analysis);
  await editFirstSession(page);
  assert.equal(await page.textContent('#sessionImagePreview .target-thumb-badge'), '2.00"');

  // Saved with the session dialog, the new analysis is stored.
  await analyze(page, 0, 600);
  await page.click('#editHolesBtn');
  await tapImage(page, 150, 300, 600);
  await page.click('#calculateBtn');
  await page.click('#saveAnalysisBtn');
  await page.click('#addSessionForm button[type=submit]');
  await page.waitForFunction(() => !isActive('addSessionModal'));
  const saved = (await stored(page)).sessions[0].targetImages[0].analysis;
  assert.equal(saved.shotCount, 3);
  assert.deepEqual(saved.holes.slice(0, 2), analysis.holes);
  assert.equal(saved.calibration, 50);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('one touch adds exactly one point', async () => {
  const context = await harness.browser.newContext({ viewport: SMALL, hasTouch: true });
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  await page.goto(harness.url + 'index.html');
  await page.waitForFunction(() => loadState === 'loaded');
  await addPhotoMaker(page);
  await seed(page, [await photoSession(page, 1200, 900)]);
  await editFirstSession(page);
  await analyze(page, 0, 1200);
  const tap = async (ix, iy) => {
    const at = await page.evaluate(([ix, iy]) => {
      const c = document.getElementById('analyzerCanvas');
      const r = c.getBoundingClientRect();
      return { x: Math.round(r.left + ix * 0.3 * (r.width / c.width)), y: Math.round(r.top + iy * 0.3 * (r.height / c.height)) };
    }, [ix, iy]);
    await page.touchscreen.tap(at.x, at.y);
    return at;
  };
  const at = await tap(400, 300);
  await page.waitForTimeout(100);
  let s = await state(page);
  assert.equal(s.points.length, 1);
  close(s.points[0].x, 400, 1, 'touch x');
  close(s.points[0].y, 300, 1, 'touch y');
  await waitForPixel(page, at, GREEN);
  await tap(600, 300);
  await page.waitForTimeout(100);
  s = await state(page);
  assert.equal(s.points.length, 2);

  // A second finger down while the first stays is a touch of its own.
  await page.click('#calibrationPanel button:text-is("Clear")');
  const where = await page.evaluate(() => {
    document.querySelector('#targetAnalyzerModal .modal-content').scrollTop = 0;
    const c = document.getElementById('analyzerCanvas');
    const r = c.getBoundingClientRect();
    const at = (ix, iy) => ({ x: Math.round(r.left + ix * 0.3 * (r.width / c.width)), y: Math.round(r.top + iy * 0.3 * (r.height / c.height)) });
    return [at(200, 150), at(800, 150)];
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...where[0], id: 1 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...where[0], id: 1 }, { ...where[1], id: 2 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await page.waitForTimeout(100);
  s = await state(page);
  assert.equal(s.points.length, 2);
  close(s.points[0].x, 200, 1, 'first finger');
  close(s.points[1].x, 800, 1, 'second finger');
  await context.close();
});

test('stored target viewer: texts, photos without analysis, one viewer at a time', async () => {
  const page = await open();
  const analysis = { extremeSpread: 1.234, meanRadius: 0.5, shotCount: 5, calibration: 80, holes: [] };
  await seed(page, [{ id: 's1', date: '2025-06-10', location: '', rounds: 5, targetImages: [
    PIXEL,
    { image: PIXEL, analysis: null },
    { image: PIXEL + '#3', analysis },
    { image: PIXEL, analysis: { extremeSpread: '<b>1</b>', meanRadius: null, shotCount: '<i>5</i>' } },
  ] }]);
  const viewers = () => page.$$eval('#sessionTargetViewerModal', (v) => v.length);
  const viewer = () => page.$eval('#sessionTargetViewerModal', (v) => ({
    active: v.classList.contains('active') && getComputedStyle(v).display !== 'none',
    title: v.querySelector('h2').textContent,
    src: v.querySelector('img').getAttribute('src'),
    empty: v.querySelector('.target-viewer-empty') && v.querySelector('.target-viewer-empty').textContent,
    cards: [...v.querySelectorAll('.result-card')].map((c) => [c.querySelector('.value').className,
      c.querySelector('.value').textContent, c.querySelector('.label').textContent]),
    note: v.querySelector('.moa-note') && v.querySelector('.moa-note').textContent,
    bold: v.querySelector('.moa-note strong') && v.querySelector('.moa-note strong').textContent,
    markup: v.querySelectorAll('.modal-body b, .modal-body i').length,
    last: v === document.body.lastElementChild,
  }));
  const thumb = (n) => page.click(`#sessionsGrid .session-target-thumb:nth-child(${n + 1})`);
  await page.click('.nav-tab[data-tab="sessions"]');

  await thumb(2);
  let v = await viewer();
  assert.deepEqual([v.active, v.title, v.src, v.empty, v.last], [true, '🎯 Target Photo', PIXEL + '#3', null, true]);
  assert.deepEqual(v.cards, [
    ['value highlight', '1.23"', 'Extreme Spread'], ['value', '5', 'Shots'],
    ['value', '0.50"', 'Mean Radius'], ['value', '31.3mm', 'ES (metric)']]);
  assert.deepEqual([v.note, v.bold], ['💡 At 100 yards ≈ 1.23 MOA', '1.23']);
  await page.click('#sessionTargetViewerModal .modal-footer button:text-is("Close")');
  assert.equal(await viewers(), 0);

  for (const n of [0, 1]) {
    await thumb(n);
    v = await viewer();
    assert.deepEqual([v.empty, v.cards, v.src], ['No analysis data for this photo', [], PIXEL], `photo ${n + 1}`);
    await page.click('#sessionTargetViewerModal .modal-close');
    assert.equal(await viewers(), 0);
  }

  await thumb(3);
  v = await viewer();
  assert.deepEqual(v.cards.map((c) => c[1]), ['-', '-', '-', '-']);
  assert.deepEqual([v.bold, v.markup], ['-', 0]);

  // Escape hides it; the next opening removes the hidden one.
  await page.keyboard.press('Escape');
  assert.equal((await viewer()).active, false);
  await thumb(2);
  assert.equal(await viewers(), 1);
  v = await viewer();
  assert.deepEqual([v.active, v.src], [true, PIXEL + '#3']);

  await page.click('#sessionTargetViewerModal .modal-close');
  for (const [id, i] of [['nope', 0], ['s1', 4], ['s1', -1]]) {
    await page.evaluate(([id, i]) => viewSessionTarget(id, i), [id, i]);
    assert.equal(await viewers(), 0, `${id} ${i}`);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
