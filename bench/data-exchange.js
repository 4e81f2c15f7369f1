// Data Management dialog in the real test host (WebKitGTK), one run:
//  1. backup (save dialog answered by the test seam, indented text written
//     through the file service) and restore (read, parse, check, save, redraw)
//     of a 30 MB document of photos, each against one save_app_data of the
//     same document, the three taking turns, each ratio the median of the
//     rounds' ratios; targets: both ratios at most 2;
//  2. the CSV export of 10,000 load recipes (the copies with firearm names
//     and their CSV text) against JSON.stringify of them, after one warm-up,
//     median of 15, measured first while the page holds no large document;
//     target: ratio at most 3.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../tests/lib/host');
const { median, interleave, medianRatio } = require('./stats');

const RUNS = Number(process.env.RUNS || 15);
const fmt = (ms) => `${(ms / 1000).toFixed(2)} s`;

// In the page: about 30 MB of distinct JPEG photos in 100 sessions.
const MAKE_DOCUMENT = `
  const done = arguments[arguments.length - 1];
  const canvas = document.createElement('canvas');
  const g = canvas.getContext('2d');
  const photo = (seed) => {
    canvas.width = 560; canvas.height = 420;
    const img = g.createImageData(canvas.width, canvas.height);
    let x = (seed * 2654435761) >>> 0;
    for (let i = 0; i < img.data.length; i++) {
      x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
      img.data[i] = (i & 3) === 3 ? 255 : x & 255;
    }
    g.putImageData(img, 0, 0);
    return canvas.toDataURL('image/jpeg', 0.8);
  };
  const photos = [];
  for (let i = 0; i < 10; i++) photos.push(photo(i + 1));
  const doc = createInitialDocument();
  for (let i = 0; i < 20; i++) {
    doc.firearms.push({ id: String(1700000000000 + i), make: 'Make ' + i, model: 'Model', caliber: '.308 Win',
      barrelLength: '24"', twistRate: '1:10', serialNumber: 'S' + i, roundCount: 100, purchasePrice: '999',
      images: [], notes: '' });
  }
  let total = 0;
  for (let i = 0; total < 30e6; i++) {
    const image = photos[i % photos.length];
    total += image.length;
    doc.sessions.push({ id: String(1710000000000 + i), date: '2025-01-02', location: 'Range', firearmId: '',
      loadId: '', rounds: 20, distance: '100 yds', groupSize: '', conditions: '', notes: 'session ' + i,
      targetImages: [{ image, analysis: null }] });
  }
  replaceDocument(doc);
  renderAll();
  window.confirm = () => true;  // the restore's confirmation
  done(jsonCompact(doc).length);`;

const TIMED = (body) => `
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  Promise.resolve().then(async () => { ${body} })
    .then((r) => done({ ms: performance.now() - t0, ok: true, r }),
          (e) => done({ ms: performance.now() - t0, ok: false, r: String(e).slice(0, 200) }));`;

const SAVE = TIMED('return saveData();');
const BACKUP = TIMED(`await createBackup();
  const shown = document.querySelector('#toastContainer .toast:last-child').textContent;
  if (!shown.includes('Backup saved to')) throw new Error(shown);`);
// The restore runs from the file chooser on the backup file just written;
// timed from its change event to the end of the restore.
const TIME_RESTORES = `
  const original = restoreBackup;
  window.restoreBackup = function (event) {
    const t0 = performance.now();
    return original(event).then(() => {
      const shown = document.querySelector('#toastContainer .toast:last-child').textContent;
      window.__restored = { ms: performance.now() - t0, ok: shown.includes('Backup restored'), r: shown };
    });
  };`;

// 10,000 recipes with their firearm names, as the loads export builds them.
const CSV = `
  const done = arguments[arguments.length - 1];
  const doc = createInitialDocument();
  for (let i = 0; i < 50; i++) doc.firearms.push({ id: 'f' + i, make: 'Make ' + i, model: 'Model' });
  for (let i = 0; i < 10000; i++) {
    doc.loads.push({ id: String(1720000000000 + i), firearmId: 'f' + (i % 60), caliber: '6.5 Creedmoor',
      bullet: 'ELD-M ' + i, bulletWeight: 140 + (i % 7) * 0.5, bc: 0.61, bcType: 'G7', powder: 'H4350',
      charge: String(40 + (i % 30) / 10), velocity: '2710', oal: '2.800', cbto: '2.200', primer: 'CCI BR2',
      brass: 'Lapua', trimLength: '1.910', shoulderBump: '0.002', neckTension: '0.002', images: [],
      notes: i % 3 ? 'node at 41.2, "flat" ES' : '' });
  }
  const runs = arguments[0];
  const csv = [];
  const json = [];
  let size = 0;
  convertToCSV(exportContent(doc, 'loads'));  // warm-up
  JSON.stringify(doc.loads);
  for (let r = 0; r < runs; r++) {
    let t0 = performance.now();
    const text = convertToCSV(exportContent(doc, 'loads'));
    csv.push(performance.now() - t0);
    t0 = performance.now();
    size = JSON.stringify(doc.loads).length;
    json.push(performance.now() - t0);
    if (!text.length) throw new Error('no CSV');
  }
  done({ csv, json, size });`;

async function run(host, script, ...args) {
  const result = await host.execAsync(script, ...args);
  if (!result.ok) throw new Error(`bench call failed: ${result.r}`);
  return result.ms;
}

async function restore(host, file) {
  await host.exec('window.__restored = null;');
  await host.type(await host.find('#restoreFileInput'), file);
  let result = null;
  await host.waitFor(async () => (result = await host.exec('return window.__restored;')) !== null, 120000, 'the restore');
  if (!result.ok) throw new Error(`restore failed: ${result.r}`);
  return result.ms;
}

async function main() {
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-backup-'));
  const host = await startHost();
  try {
    await host.waitFor(() => host.exec('return loadState === "loaded"'), 15000, 'the document to load');
    // First, while the page holds no large document.
    const csv = await host.execAsync(CSV, 15);
    const [csvMs, jsonMs] = [median(csv.csv), median(csv.json)];

    const size = await host.execAsync(MAKE_DOCUMENT);
    const backupPath = path.join(outside, 'backup.json');
    host.setSaveAnswer(backupPath);
    await host.exec(TIME_RESTORES);
    await run(host, SAVE);  // creates the data file, so every later save keeps a backup
    // in this order: the restore reads the backup just written
    const runs = await interleave({
      save: () => run(host, SAVE),
      backup: () => run(host, BACKUP),
      restore: () => restore(host, backupPath),
    }, RUNS);
    const written = fs.statSync(backupPath).size;
    const [save, backup, restored] = [median(runs.save), median(runs.backup), median(runs.restore)];
    const [backupRatio, restoreRatio] = [medianRatio(runs.backup, runs.save), medianRatio(runs.restore, runs.save)];
    console.log(`data-exchange: ${(size / 1e6).toFixed(1)} MB document (backup file ${(written / 1e6).toFixed(1)} MB), `
      + `median of ${RUNS} runs in the real host`);
    console.log(`  one save_app_data ${fmt(save)}; backup ${fmt(backup)}, ratio ${backupRatio.toFixed(2)} `
      + `(target <= 2); restore ${fmt(restored)}, ratio ${restoreRatio.toFixed(2)} (target <= 2)`);
    console.log(`  CSV export of 10,000 recipes ${csvMs.toFixed(1)} ms; JSON.stringify of them ${jsonMs.toFixed(1)} ms `
      + `(${(csv.size / 1e6).toFixed(1)} MB); ratio ${(csvMs / jsonMs).toFixed(2)} (target <= 3)`);

  } finally {
    await host.stop();
    fs.rmSync(outside, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
