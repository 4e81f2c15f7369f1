// Big card lists in the real engine: the test host (WebKitGTK) through
// WebDriver, a document of 500 firearms and 500 sessions with 2,000 load
// recipes against the same with 200, in one run. Timed in the page from the
// action to the next frame: switching to the Load Data tab, and saving a
// recipe from its dialog until the dialog has closed and the cards are drawn.
// Prints both times (medians of many rounds) and their ratios (the median of
// each round's ratio).
// Targets: both ratios at most 2.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../tests/lib/host');
const { median, interleave, medianRatio } = require('./stats');

const RUNS = Number(process.env.RUNS || 41);
const FIREARMS = 500;
const SESSIONS = 500;

function makeDocument(loads) {
  const id = (kind, i) => String(1700000000000 + kind * 1000000 + i);
  const doc = {
    firearms: [], loads: [], sessions: [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: {},
  };
  for (let i = 0; i < FIREARMS; i++) {
    doc.firearms.push({
      id: id(1, i), make: 'Maker ' + i, model: 'Model ' + (i % 17), caliber: ['308 Win', '6.5 Creedmoor', '223 Rem'][i % 3],
      barrelLength: '24"', twistRate: '1:10', serialNumber: 'SN' + i, roundCount: i * 13,
      purchasePrice: String(899 + i), images: [], notes: 'Notes for firearm ' + i,
    });
  }
  for (let i = 0; i < loads; i++) {
    doc.loads.push({
      id: id(2, i), firearmId: id(1, i % FIREARMS), caliber: '308 Win', bullet: 'Bullet ' + (i % 23),
      bulletWeight: 168 + (i % 10), bc: 0.462, bcType: i % 4 ? 'G1' : 'G7', powder: 'Varget',
      charge: (42 + (i % 20) / 10).toFixed(1), velocity: String(2600 + (i % 150)), oal: '2.800', cbto: '2.210',
      primer: 'CCI BR2', brass: 'Lapua', trimLength: '2.005', shoulderBump: '0.002', neckTension: '0.003',
      images: [], notes: 'Load notes ' + i,
    });
  }
  for (let i = 0; i < SESSIONS; i++) {
    doc.sessions.push({
      id: id(3, i), date: '2025-' + String(1 + (i % 12)).padStart(2, '0') + '-' + String(1 + (i % 28)).padStart(2, '0'),
      location: 'Range ' + (i % 9), firearmId: id(1, i % FIREARMS), loadId: id(2, i % loads),
      rounds: 5 + (i % 40), distance: '100 yd', groupSize: '0.75"', conditions: 'Clear, 60F',
      notes: 'Session notes ' + i, targetImages: [],
    });
  }
  return doc;
}

// In the page: the time from switching to the Load Data tab to the next frame.
const TIME_TAB_SWITCH = `
  const done = arguments[arguments.length - 1];
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  (async () => {
    document.querySelector('.nav-tab[data-tab="dashboard"]').click();
    await frame();
    await frame();
    const t0 = performance.now();
    document.querySelector('.nav-tab[data-tab="loads"]').click();
    await frame();
    done(performance.now() - t0);
  })().catch((e) => done('failed: ' + e));`;

// In the page, on the Load Data tab: opens a recipe's dialog, then times its
// "Save Load" until the dialog has closed and the next frame is drawn.
const TIME_SAVE = `
  const done = arguments[arguments.length - 1];
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  (async () => {
    const id = appData.loads[Math.floor(appData.loads.length / 2)].id;
    editLoad(id);
    document.getElementById('loadNotes').value = 'Edited ' + performance.now();
    await frame();
    await frame();
    const modal = document.getElementById('addLoadModal');
    const closed = new Promise((r) => new MutationObserver((_, o) => {
      if (!modal.classList.contains('active')) { o.disconnect(); r(); }
    }).observe(modal, { attributes: true, attributeFilter: ['class'] }));
    const t0 = performance.now();
    document.querySelector('#addLoadForm button[type="submit"]').click();
    await closed;
    await frame();
    done(performance.now() - t0);
  })().catch((e) => done('failed: ' + e));`;

// A host on its own home and display with the document of `loads` recipes.
async function startWith(loads) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-render-bench-'));
  const dataDir = path.join(home, '.local/share/kestrune/Kestrune/data');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'kestrune_data.json'), JSON.stringify(makeDocument(loads)));
  const host = await startHost({ home });
  await host.waitFor(() => host.exec('return typeof loadState !== "undefined" && loadState === "loaded"'),
    60000, 'the document to load');
  const cards = await host.exec('return document.querySelectorAll("#loadsGrid .data-card").length');
  if (cards !== loads) throw new Error(`${cards} load cards drawn, ${loads} expected`);
  return { host, home, loads };
}

async function round(run) {
  const tab = await run.host.execAsync(TIME_TAB_SWITCH);
  const save = await run.host.execAsync(TIME_SAVE);
  if (typeof tab !== 'number' || typeof save !== 'number') throw new Error(String(typeof tab === 'number' ? save : tab));
  return { tab, save };
}

async function main() {
  // Both hosts run at once and take turns, so that a busy machine weighs on
  // both sizes alike; the first round of each is not timed (first drawings).
  const runs = [];
  let rounds;
  try {
    runs.push(await startWith(200));
    runs.push(await startWith(2000));
    const [small, large] = runs;
    const steps = { small: () => round(small), large: () => round(large) };
    await interleave(steps, 1);
    rounds = await interleave(steps, RUNS);
    for (const run of runs) {
      const failed = await run.host.exec('return document.querySelectorAll("#toastContainer .toast.error").length');
      if (failed) throw new Error('a save failed during the benchmark');
    }
  } finally {
    for (const run of runs) {
      await run.host.stop();
      fs.rmSync(run.home, { recursive: true, force: true });
    }
  }
  const line = (what, key) => {
    const [small, large] = [rounds.small.map((r) => r[key]), rounds.large.map((r) => r[key])];
    const [a, b] = [median(small), median(large)];
    const ratio = medianRatio(large, small);
    console.log(`  ${what}: 200 recipes ${a.toFixed(0)} ms, 2000 recipes ${b.toFixed(0)} ms, `
      + `ratio ${ratio.toFixed(2)} (target <= 2${ratio <= 2 ? '' : ', MISSED'})`);
  };
  console.log(`host-render: real host, ${FIREARMS} firearms and ${SESSIONS} sessions, median of ${RUNS} rounds, to the next frame`);
  line('switch to Load Data', 'tab');
  line('save a recipe until its dialog closes', 'save');
}

main().catch((e) => { console.error(e); process.exit(1); });
