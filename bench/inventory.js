// renderAllInventory with 1,000 items of each of the seven kinds against
// renderLoads for the same number of cards, in Chromium, in one run: in
// several fresh pages (a page's own figure differs from the next one's), many
// redraws each, the two taking turns. Prints both times (medians) and the
// per-card ratio (the median of the ratios of each pair of redraws).
// Target: per-card ratio at most 1.2.
'use strict';
const { setupPageHarness } = require('../tests/lib/browser');
const { median, interleave, medianRatio } = require('./stats');

const RUNS = Number(process.env.RUNS || 61);
const PAGES = Number(process.env.PAGES || 5);
const PER_KIND = 1000;

// Runs in the page (with `interleave` put there): the document and the times.
async function timeInventory(perKind, runs) {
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
  const timed = (render) => () => {
    const t0 = performance.now();
    render();
    return performance.now() - t0;
  };
  const times = await interleave({ inventory: timed(renderAllInventory), loads: timed(renderLoads) }, runs);
  const drawn = {
    inventory: document.querySelectorAll('.inv-panel .data-card').length,
    loads: document.querySelectorAll('#loadsGrid .data-card').length,
  };
  return { cards, drawn, times };
}

async function main() {
  const harness = await setupPageHarness();
  try {
    const times = { inventory: [], loads: [] };
    let cards = 0;
    for (let p = 0; p < PAGES; p++) {
      const page = await harness.openPage({});
      await page.waitForFunction(() => loadState !== 'loading');
      await page.evaluate(`window.interleave = ${interleave};`);
      const one = await page.evaluate(`(${timeInventory})(${PER_KIND}, ${RUNS})`);
      if (one.drawn.inventory !== one.cards || one.drawn.loads !== one.cards) {
        throw new Error(`drew ${one.drawn.inventory} inventory and ${one.drawn.loads} load cards, expected ${one.cards}`);
      }
      cards = one.cards;
      times.inventory.push(...one.times.inventory);
      times.loads.push(...one.times.loads);
      await page.context().close();
    }
    const [inventory, loads] = [median(times.inventory), median(times.loads)];
    const perInv = inventory / cards * 1000;
    const perLoad = loads / cards * 1000;
    // both draw the same number of cards: the per-card ratio is that of the times
    const ratio = medianRatio(times.inventory, times.loads);
    console.log(`inventory: ${cards} cards each, median of ${PAGES} pages x ${RUNS} runs`);
    console.log(`  renderAllInventory (7 x ${PER_KIND} items) ${inventory.toFixed(1)} ms, ${perInv.toFixed(2)} us per card`);
    console.log(`  renderLoads (${cards} recipes) ${loads.toFixed(1)} ms, ${perLoad.toFixed(2)} us per card`);
    console.log(`  per-card ratio inventory/loads ${ratio.toFixed(2)} (target <= 1.2): ${ratio <= 1.2 ? 'yes' : 'NO'}`);
  } finally {
    await harness.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
