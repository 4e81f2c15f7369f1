// Target analyzer costs, each against its yardstick measured in the same run:
// - the group measures of 1,000 holes (every pair) against a bare loop over
//   the same pairs (target: ratio <= 1.5);
// - a full redraw of the analyzer canvas with 100 holes, calibration marks and
//   the group circle, just after the 100th hole was marked, against drawing
//   the photo alone, in Chromium at the host's 800 x 600 window with a
//   1200 x 900 photo (target: ratio <= 2). Also printed: a redraw with nothing
//   changed, one with every mark drawn anew (after Undo Last), and the tap's
//   redraw with the photo decoding that every redraw does. Each is timed as
//   drawn (a pixel read waits for the drawing); the best batch of each counts.
'use strict';
const { loadScripts } = require('../tests/lib/load-scripts');
const { setupPageHarness } = require('../tests/lib/browser');

const HOLES = 1000;
const MARKED = 100;

function holesOf(n) {
  let seed = 12345;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  return Array.from({ length: n }, () => ({ x: 200 + rnd() * 800, y: 150 + rnd() * 600 }));
}

// The least work over the pairs: squared distances and their maximum.
function bareLoop(points) {
  let best = 0;
  for (let i = 0; i < points.length; i++) {
    const px = points[i].x;
    const py = points[i].y;
    for (let j = i + 1; j < points.length; j++) {
      const dx = points[j].x - px;
      const dy = points[j].y - py;
      const d = dx * dx + dy * dy;
      if (d > best) best = d;
    }
  }
  return Math.sqrt(best);
}

function timeMs(fn) {
  const t0 = process.hrtime.bigint();
  const r = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e6, r];
}

// The best of 60 rounds each, taken in turns, so other work on the machine
// counts as little as it can.
function benchMeasures() {
  const g = loadScripts(['common.js', 'records.js', 'target-analyzer.js']);
  const holes = holesOf(HOLES);
  let ours = Infinity;
  let bare = Infinity;
  let sink = 0;
  for (let round = 0; round < 60; round++) {
    const [a, r] = timeMs(() => g.groupMeasures(holes, 100));
    const [b, d] = timeMs(() => bareLoop(holes));
    ours = Math.min(ours, a);
    bare = Math.min(bare, b);
    sink += r.extremeSpread + d;
  }
  if (!(sink > 0)) throw new Error('no result');
  return { ours, bare };
}

// Runs in the page: medians of drawing with and without the marks.
async function pageRedraw(marked) {
  const c = document.createElement('canvas');
  c.width = 1200;
  c.height = 900;
  const g = c.getContext('2d');
  const grad = g.createLinearGradient(0, 0, 1200, 900);
  grad.addColorStop(0, '#ddd');
  grad.addColorStop(1, '#777');
  g.fillStyle = grad;
  g.fillRect(0, 0, 1200, 900);
  for (let x = 0; x < 1200; x += 25) g.fillRect(x, 0, 1, 900);
  for (let y = 0; y < 900; y += 25) g.fillRect(0, y, 1200, 1);
  const url = c.toDataURL('image/jpeg', 0.8);

  showAddSessionModal();
  tempSessionImages.push({ image: url, analysis: null });
  openTargetAnalyzer(0);
  await new Promise((resolve) => {
    const wait = () => (analyzerCanvasReady ? resolve() : setTimeout(wait, 10));
    wait();
  });
  const canvas = document.getElementById('analyzerCanvas');
  const ctx = canvas.getContext('2d');
  analyzerCalibrationPoints = [{ x: 100, y: 100 }, { x: 500, y: 100 }];
  analyzerCalibration = 100;
  let seed = 7;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  analyzerHoles = Array.from({ length: marked }, () => ({ x: 300 + rnd() * 600, y: 200 + rnd() * 500 }));
  analyzerGroupSize = groupMeasures(analyzerHoles, analyzerCalibration);
  analyzerMode = 'results';

  const img = await decodeImage(url);
  const holes = analyzerHoles.slice();
  const scene = currentAnalyzerScene;
  const flush = () => ctx.getImageData(0, 0, 1, 1).data[0];
  const photoOnly = () => {
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  };
  const draw = () => drawAnalyzerScene(ctx, img, scene());
  // [untimed set-up, timed redraw]
  const cases = {
    photo: [() => {}, photoOnly],
    // The tap path: 99 holes on screen, the 100th is marked.
    tap: [() => { analyzerHoles = holes.slice(0, -1); draw(); }, () => { analyzerHoles.push(holes[holes.length - 1]); draw(); }],
    // Nothing changed since the last redraw (Calculate, Edit Holes).
    same: [() => { analyzerHoles = holes; draw(); }, draw],
    // Every mark drawn anew (Undo Last, Clear, another photo).
    scratch: [() => { analyzerHoles = holes; draw(); analyzerMarks.holes[0] = { x: -1, y: -1 }; }, draw],
  };
  const best = {};
  for (let batch = 0; batch < 30; batch++) {
    for (const [name, [setUp, redraw]] of Object.entries(cases)) {
      let sum = 0;
      for (let i = 0; i < 20; i++) {
        setUp();
        flush();
        const t0 = performance.now();
        redraw();
        flush();
        sum += performance.now() - t0;
      }
      best[name] = Math.min(best[name] === undefined ? Infinity : best[name], sum / 20);
    }
  }
  analyzerHoles = holes;

  // With the decoding of every redraw: the analyzer's redraw after the 100th
  // hole against decoding and drawing the photo alone.
  const original = drawAnalyzerScene;
  let drawn = null;
  drawAnalyzerScene = function (c2, i, sc) {
    original(c2, i, sc);
    if (drawn) drawn();
  };
  const decodedCases = {
    photo: [() => {}, () => decodeImage(url).then((fresh) => {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(fresh, 0, 0, canvas.width, canvas.height);
    })],
    tap: [() => { analyzerHoles = holes.slice(0, -1); draw(); }, () => new Promise((resolve) => {
      drawn = resolve;
      analyzerHoles.push(holes[holes.length - 1]);
      renderAnalyzerCanvas();
    })],
  };
  const decoded = {};
  for (let batch = 0; batch < 10; batch++) {
    for (const [name, [setUp, redraw]] of Object.entries(decodedCases)) {
      let sum = 0;
      for (let i = 0; i < 10; i++) {
        setUp();
        flush();
        const t0 = performance.now();
        await redraw();
        flush();
        sum += performance.now() - t0;
        drawn = null;
      }
      decoded[name] = Math.min(decoded[name] === undefined ? Infinity : decoded[name], sum / 10);
    }
  }
  drawAnalyzerScene = original;
  return { canvas: [canvas.width, canvas.height], best, decoded };
}

async function benchRedraw() {
  const harness = await setupPageHarness();
  try {
    const page = await harness.openPage({ viewport: { width: 800, height: 600 } });
    await page.evaluate(`window.pageRedraw = ${pageRedraw.toString()}`);
    return await page.evaluate((n) => window.pageRedraw(n), MARKED);
  } finally {
    await harness.close();
  }
}

async function main() {
  const m = benchMeasures();
  const r = await benchRedraw();
  const f = (x) => x.toFixed(3);
  const measuresRatio = m.ours / m.bare;
  const b = r.best;
  const redrawRatio = b.tap / b.photo;
  console.log(`target group measures, ${HOLES} holes (${HOLES * (HOLES - 1) / 2} pairs): ${f(m.ours)} ms, `
    + `bare pair loop ${f(m.bare)} ms, ratio ${measuresRatio.toFixed(2)} (target <= 1.5)`);
  console.log(`target analyzer redraw after marking hole ${MARKED} on a ${r.canvas.join('x')} canvas: ${f(b.tap)} ms, `
    + `photo alone ${f(b.photo)} ms, ratio ${redrawRatio.toFixed(2)} (target <= 2); unchanged marks `
    + `${(b.same / b.photo).toFixed(2)}, every mark anew ${(b.scratch / b.photo).toFixed(2)}; with the decoding of `
    + `each redraw ${f(r.decoded.tap)} ms against ${f(r.decoded.photo)} ms, ratio ${(r.decoded.tap / r.decoded.photo).toFixed(2)}`);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
