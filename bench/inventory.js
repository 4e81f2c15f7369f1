// renderAllInventory with 1,000 items of each of the seven kinds against
// renderLoads for the same number of cards, in Chromium, in one run. Prints
// both times (median of several runs, alternating) and the per-card ratio.
// Target: per-card ratio at most 1.2.
'use strict';
const { setupPageHarness } = require('../tests/lib/browser');

const RUNS = Number(process.env.RUNS || 11);
const PER_KIND = 1000;

// Runs in the page: the document and the timings.
function timeInventory(perKind, runs) {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const doc = createInitialDocument();
  const kinds = Object.keys(inventoryConfig);
  kinds.forEach((kind, k) => {
    for (let i = 0; i < perKind; i++) {
      doc.inventory[kind].push({
        id: String(1700000000000 + k * 100000 + i), name: kind + ' item ' + i, brand: i % 5 ? 'Brand ' + (i % 13) : '',
        quantity: i % 7 ? i * 0.25 : 0, unit: i % 3 ? '' : 'kg', caliber: i % 2 ? '6.5 Creedmoor' : '',
        lotNumber: i % 4 ? 'LOT-' + i : '', notes: 'Notes ' + i,
      });
    }
  });
  const cards = kinds.length * perKind;
  for (let i = 0; i < 200; i++) {
    doc.firearms.push({ id: 'f' + i, make: 'Maker ' + i, model: 'Model', caliber: '308 Win', images: [] });
  }
  for (let i = 0; i < cards; i++) {
    doc.loads.push({
      id: String(1800000000000 + i), firearmId: 'f' + (i % 200), caliber: '308 Win', bullet: 'Bullet ' + (i % 23),
      bulletWeight: 168 + (i % 10), bc: 0.462, bcType: i % 4 ? 'G1' : 'G7', powder: 'Varget',
      charge: (42 + (i % 20) / 10).toFixed(1), velocity: String(2600 + i % 150), oal: '2.800', images: [], notes: '',
    });
  }
  appData = doc;
  renderAllInventory();
  renderLoads();
  const inv = [];
  const loads = [];
  for (let r = 0; r < runs; r++) {
    let t0 = performance.now();
    renderAllInventory();
    inv.push(performance.now() - t0);
    t0 = performance.now();
    renderLoads();
    loads.push(performance.now() - t0);
  }
  const drawn = {
    inventory: document.querySelectorAll('.inv-panel .data-card').length,
    loads: document.querySelectorAll('#loadsGrid .data-card').length,
  };
  return { cards, drawn, inventory: median(inv), loads: median(loads) };
}

async function main() {
  const harness = await setupPageHarness();
  try {
    const page = await harness.openPage({});
    await page.waitForFunction(() => loadState !== 'loading');
    const r = await page.evaluate(`(${timeInventory})(${PER_KIND}, ${RUNS})`);
    if (r.drawn.inventory !== r.cards || r.drawn.loads !== r.cards) {
      throw new Error(`drew ${r.drawn.inventory} inventory and ${r.drawn.loads} load cards, expected ${r.cards}`);
    }
    const perInv = r.inventory / r.cards * 1000;
    const perLoad = r.loads / r.cards * 1000;
    const ratio = perInv / perLoad;
    console.log(`inventory: ${r.cards} cards each, median of ${RUNS} runs`);
    console.log(`  renderAllInventory (7 x ${PER_KIND} items) ${r.inventory.toFixed(1)} ms, ${perInv.toFixed(2)} us per card`);
    console.log(`  renderLoads (${r.cards} recipes) ${r.loads.toFixed(1)} ms, ${perLoad.toFixed(2)} us per card`);
    console.log(`  per-card ratio inventory/loads ${ratio.toFixed(2)} (target <= 1.2): ${ratio <= 1.2 ? 'yes' : 'NO'}`);
  } finally {
    await harness.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
