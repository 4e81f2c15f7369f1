// renderAllAnalysis in Chromium for 1,000 records of each test kind (one
// recipe card per group, SD/ES and temperature record, so 5,000 cards) against
// renderLoads for the same number of load cards, in one run, interleaved.
// Every timed draw gets a fresh copy of its document, so each card is built
// anew (no card kept from the previous draw). Prints the medians and the
// per-card ratio (no target is held for it). Also prints a document whose
// per-recipe records share recipes (5 per card), per record.
'use strict';
const { setupPageHarness } = require('../tests/lib/browser');
const { median } = require('./stats');

const RUNS = Number(process.env.RUNS || 11);
const PER_KIND = 1000;

// Runs in the page: a document of `loadCount` recipes and `perKind` tests of
// each kind, the per-recipe tests spread over `recipesPerKind` recipes.
function makeAnalysisDocument(loadCount, perKind, recipesPerKind) {
  const doc = createInitialDocument();
  const id = (kind, i) => String(1700000000000 + kind * 1000000 + i);
  doc.firearms.push({ id: id(1, 0), make: 'Maker', model: 'Model', caliber: '6.5 Creedmoor' });
  for (let i = 0; i < loadCount; i++) {
    doc.loads.push({
      id: id(2, i), firearmId: id(1, 0), caliber: '6.5 Creedmoor', bullet: 'Bullet ' + (i % 23),
      bulletWeight: 130 + (i % 20), bc: 0.6, bcType: 'G7', powder: 'H4350', charge: '41.5', velocity: '2700',
      oal: '2.800', cbto: '', primer: 'CCI', brass: 'Lapua', trimLength: '', shoulderBump: '', neckTension: '',
      images: [], notes: '',
    });
  }
  const date = (i) => '2025-' + String(1 + (i % 12)).padStart(2, '0') + '-' + String(1 + (i % 28)).padStart(2, '0');
  const a = doc.analysis;
  for (let i = 0; i < perKind; i++) {
    const loadId = id(2, i % loadCount);
    const shared = id(2, i % recipesPerKind);
    a.ocwTests.push({ id: id(3, i), loadId, date: date(i), notes: '', dataPoints: [0, 1, 2, 3, 4].map((k) => ({
      charge: 41 + k / 2, velocity: 2650 + 25 * k + (i % 7), groupSize: 0.4 + ((k * 7 + i) % 5) / 10 })) });
    a.ladderTests.push({ id: id(4, i), loadId, date: date(i), distance: 300, targetType: 'Steel', notes: '',
      dataPoints: [0, 1, 2, 3, 4, 5].map((k) => ({ charge: 41 + k / 5, velocity: 2650 + 12 * k + (i % 5), poi: k / 2,
        groupSize: k % 3 ? 0.5 + k / 20 : null })) });
    a.groupTests.push({ id: id(5, i), loadId: shared, date: date(i), distance: 100, shots: 5,
      groupSize: 0.4 + (i % 9) / 10, moa: (0.4 + (i % 9) / 10) / 1.047, conditions: 'Clear', notes: '' });
    const velocities = [2710, 2715, 2708, 2720, 2712, 2718, 2705, 2711, 2714, 2709].map((v) => v + (i % 4));
    a.sdTests.push({ id: id(6, i), loadId: shared, date: date(i), velocities, avg: 2712, sd: 4.6, es: 15,
      temperature: 40 + (i % 50), notes: '' });
    a.tempTests.push({ id: id(7, i), loadId: shared, date: date(i), temperature: 20 + (i % 80),
      velocity: 2650 + (i % 80), sd: 5, es: 14, notes: '' });
  }
  return doc;
}

// Runs in the page (with `median` put there): medians of renderAllAnalysis and
// renderLoads, each timed as script alone and through the next frame with its
// own tab shown.
async function timeRenders(analysisDoc, loadsDoc, runs) {
  const frame = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
  const out = { analysis: { script: [], frame: [] }, loads: { script: [], frame: [] } };
  const steps = [
    ['analysis', analysisDoc, 'analysis', () => renderAllAnalysis(), '#analysis .test-card'],
    ['loads', loadsDoc, 'loads', () => renderLoads(), '#loadsGrid .data-card'],
  ];
  for (let r = -1; r < runs; r++) {
    for (const [name, doc, tab, render, cards] of steps) {
      appData = JSON.parse(JSON.stringify(doc));
      switchTab(tab);
      await frame();
      const t0 = performance.now();
      render();
      const t1 = performance.now();
      await frame();
      if (r < 0) continue; // the first draw replaces the previous document's cards: not timed
      out[name].script.push(t1 - t0);
      out[name].frame.push(performance.now() - t0);
      out[name].cards = document.querySelectorAll(cards).length;
    }
  }
  for (const o of Object.values(out)) {
    o.script = median(o.script);
    o.frame = median(o.frame);
  }
  return out;
}

async function main() {
  const harness = await setupPageHarness();
  try {
    const page = await harness.openPage({ viewport: { width: 800, height: 600 } });
    await page.waitForFunction(() => loadState !== 'loading');
    await page.evaluate(`window.makeAnalysisDocument = ${makeAnalysisDocument}; window.timeRenders = ${timeRenders};
      window.median = ${median};`);
    const result = await page.evaluate(async ({ perKind, runs }) => {
      const loads = makeAnalysisDocument(perKind * 5, 0, 1);
      return {
        one: await timeRenders(makeAnalysisDocument(perKind, perKind, perKind), loads, runs),
        shared: await timeRenders(makeAnalysisDocument(perKind, perKind, perKind / 5), loads, runs),
      };
    }, { perKind: PER_KIND, runs: RUNS });
    const { one, shared } = result;
    const perCard = (o) => o.script / o.cards;
    const ratio = perCard(one.analysis) / perCard(one.loads);
    const frameRatio = (one.analysis.frame / one.analysis.cards) / (one.loads.frame / one.loads.cards);
    console.log(`analysis-render: ${PER_KIND} records of each kind, median of ${RUNS} runs`);
    console.log(`  renderAllAnalysis ${one.analysis.script.toFixed(1)} ms for ${one.analysis.cards} cards ` +
      `(${(perCard(one.analysis) * 1000).toFixed(1)} us/card), to next frame ${one.analysis.frame.toFixed(1)} ms`);
    console.log(`  renderLoads ${one.loads.script.toFixed(1)} ms for ${one.loads.cards} cards ` +
      `(${(perCard(one.loads) * 1000).toFixed(1)} us/card), to next frame ${one.loads.frame.toFixed(1)} ms`);
    console.log(`  per-card ratio analysis/loads: ${ratio.toFixed(2)}, to next frame ${frameRatio.toFixed(2)}`);
    const records = 5 * PER_KIND;
    console.log(`  5 records per recipe card: renderAllAnalysis ${shared.analysis.script.toFixed(1)} ms for ` +
      `${shared.analysis.cards} cards, ${(shared.analysis.script / records * 1000).toFixed(1)} us/record ` +
      `(ratio to a load card ${((shared.analysis.script / records) / perCard(shared.loads)).toFixed(2)})`);
    if (page.errors.length) throw page.errors[0];
  } finally {
    await harness.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
