// renderAll in Chromium for a large document (200 firearms, 1,000 load recipes,
// 2,000 sessions, 100 photos of about 200 KB) and one ten times smaller, in the
// same run. Prints both times (median of several runs) and their ratio.
// Targets: ratio at most 11; the large renderAll within 100 ms.
'use strict';
/* global benchPhotos -- put into the page by the benchmark */
const { setupPageHarness } = require('../tests/lib/browser');

const RUNS = Number(process.env.RUNS || 11);
const PHOTO_BYTES = 200 * 1024;

// Runs in the page: distinct JPEG data URLs of about `bytes` each.
async function makePhotos(count, bytes) {
  const canvas = document.createElement('canvas');
  const g = canvas.getContext('2d');
  // Noise compresses poorly, so the size follows the pixel count; find it once.
  let side = 300;
  const draw = (seed) => {
    canvas.width = side; canvas.height = Math.round(side * 0.75);
    const img = g.createImageData(canvas.width, canvas.height);
    let x = seed * 2654435761 >>> 0;
    for (let i = 0; i < img.data.length; i++) {
      x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
      img.data[i] = (i & 3) === 3 ? 255 : x & 255;
    }
    g.putImageData(img, 0, 0);
    return canvas.toDataURL('image/jpeg', 0.8);
  };
  // JPEG bytes = three quarters of the base64 text
  for (let k = 0; k < 6; k++) side = Math.round(side * Math.sqrt(bytes / (draw(1).length * 0.75)));
  const photos = [];
  for (let i = 0; i < count; i++) photos.push(draw(i + 1));
  return photos;
}

// Runs in the page: a document of the given size using `photos`.
function makeDocument(size, photos) {
  const doc = createInitialDocument();
  const id = (kind, i) => String(1700000000000 + kind * 1000000 + i);
  for (let i = 0; i < size.firearms; i++) {
    doc.firearms.push({
      id: id(1, i), make: 'Maker ' + i, model: 'Model ' + (i % 17), caliber: ['308 Win', '6.5 Creedmoor', '223 Rem'][i % 3],
      barrelLength: '24"', twistRate: '1:10', serialNumber: 'SN' + i, roundCount: i * 13,
      purchasePrice: String(899 + i), images: [], notes: 'Notes for firearm ' + i,
    });
  }
  for (let i = 0; i < size.loads; i++) {
    doc.loads.push({
      id: id(2, i), firearmId: id(1, i % size.firearms), caliber: '308 Win', bullet: 'Bullet ' + (i % 23),
      bulletWeight: 168 + (i % 10), bc: 0.462, bcType: i % 4 ? 'G1' : 'G7', powder: 'Varget',
      charge: (42 + (i % 20) / 10).toFixed(1), velocity: String(2600 + i % 150), oal: '2.800', cbto: '2.210',
      primer: 'CCI BR2', brass: 'Lapua', trimLength: '2.005', shoulderBump: '0.002', neckTension: '0.003',
      images: [], notes: 'Load notes ' + i,
    });
  }
  for (let i = 0; i < size.sessions; i++) {
    doc.sessions.push({
      id: id(3, i), date: '2025-' + String(1 + (i % 12)).padStart(2, '0') + '-' + String(1 + (i % 28)).padStart(2, '0'),
      location: 'Range ' + (i % 9), firearmId: id(1, i % size.firearms), loadId: id(2, i % size.loads),
      rounds: 5 + (i % 40), distance: '100 yd', groupSize: '0.75"', conditions: 'Clear, 60F',
      notes: 'Session notes ' + i, targetImages: [],
    });
  }
  // Photos spread over firearms, loads and sessions (40 / 30 / 30 per hundred).
  photos.forEach((p, i) => {
    const k = i % 10;
    if (k < 4) doc.firearms[i % size.firearms].images.push(p);
    else if (k < 7) doc.loads[i % size.loads].images.push(p);
    else doc.sessions[i % size.sessions].targetImages.push({ image: p, analysis: null });
  });
  return doc;
}

// Runs in the page: for each document, `runs` redraws over its own cards, timed
// as script alone and through the next frame, then each step alone. Medians.
async function timeRender(docs, runs) {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const STEPS = ['renderFirearms', 'updateLoadFilterDropdown', 'renderLoads', 'renderSessions',
    'renderAllInventory', 'renderAllAnalysis', 'updateBallisticsLoadDropdown',
    'updateTrajectoryCompareDropdowns', 'updateStats'];
  const out = {};
  for (const name of Object.keys(docs)) out[name] = { script: [], frame: [], steps: {} };
  const frame = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
  for (const [name, doc] of Object.entries(docs)) {
    // first draw of this document replaces the previous one's cards: not timed
    appData = doc;
    renderAll();
    await frame();
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      renderAll();
      const t1 = performance.now();
      await frame();
      out[name].script.push(t1 - t0);
      out[name].frame.push(performance.now() - t0);
      out[name].cards = document.querySelectorAll('.data-card').length;
      for (const step of STEPS) {
        const s0 = performance.now();
        window[step]();
        (out[name].steps[step] = out[name].steps[step] || []).push(performance.now() - s0);
      }
    }
  }
  for (const o of Object.values(out)) {
    o.script = median(o.script);
    o.frame = median(o.frame);
    for (const k of Object.keys(o.steps)) o.steps[k] = median(o.steps[k]);
  }
  return out;
}

async function main() {
  const harness = await setupPageHarness();
  try {
    const page = await harness.openPage({});
    await page.waitForFunction(() => loadState !== 'loading');
    await page.evaluate(`window.makePhotos = ${makePhotos}; window.makeDocument = ${makeDocument}; window.timeRender = ${timeRender};`);
    await page.evaluate(async (bytes) => { window.benchPhotos = await makePhotos(100, bytes); }, PHOTO_BYTES);
    const photoKb = await page.evaluate(() => Math.round(benchPhotos.reduce((s, p) => s + p.length * 0.75, 0) / benchPhotos.length / 1024));
    const sizes = {
      small: { firearms: 20, loads: 100, sessions: 200, photos: 10 },
      large: { firearms: 200, loads: 1000, sessions: 2000, photos: 100 },
    };
    const result = await page.evaluate(async ({ sizes, runs }) => {
      const docs = {};
      for (const [name, size] of Object.entries(sizes)) docs[name] = makeDocument(size, benchPhotos.slice(0, size.photos));
      return timeRender(docs, runs);
    }, { sizes, runs: RUNS });
    const { small, large } = result;
    const ratio = large.script / Math.max(small.script, 0.001);
    const frameRatio = large.frame / Math.max(small.frame, 0.001);
    console.log(`page-render: JPEG photos ~${photoKb} KB each, median of ${RUNS} runs`);
    console.log(`  small (20 firearms, 100 loads, 200 sessions, 10 photos): renderAll ${small.script.toFixed(1)} ms, to next frame ${small.frame.toFixed(1)} ms, ${small.cards} cards`);
    console.log(`  large (200 firearms, 1000 loads, 2000 sessions, 100 photos): renderAll ${large.script.toFixed(1)} ms, to next frame ${large.frame.toFixed(1)} ms, ${large.cards} cards`);
    console.log(`  ratio large/small: renderAll ${ratio.toFixed(2)}, to next frame ${frameRatio.toFixed(2)} (target <= 11)`);
    console.log(`  large renderAll within 100 ms: ${large.script <= 100 ? 'yes' : 'NO'}`);
    const fmt = (o) => Object.entries(o.steps).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');
    console.log(`  steps small (ms): ${fmt(small)}`);
    console.log(`  steps large (ms): ${fmt(large)}`);
    if (page.errors.length) throw page.errors[0];
  } finally {
    await harness.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
