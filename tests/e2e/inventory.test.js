// The inventory in the real host: an item typed into the dialog reaches the
// data file and is drawn again after a restart.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { pageHelpers } = require('../lib/user');

describe('the inventory in the real host', () => {
  let home;
  let host;
  const dataFile = () => path.join(home, '.local/share/kestrune/Kestrune/data/kestrune_data.json');
  const stored = () => JSON.parse(fs.readFileSync(dataFile(), 'utf8'));

  const pageReady = () => pageHelpers(host).waitLoaded();
  const clickOn = (css) => pageHelpers(host).clickOn(css);
  const cardTexts = () => host.exec('return [...document.querySelectorAll("#bulletsGrid .data-card")].map((c) => '
    + '[c.querySelector("h3").textContent, c.querySelector(".subtitle").textContent, '
    + '[...c.querySelectorAll("dt, dd")].map((n) => n.textContent).join("|")])');

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-inventory-e2e-'));
    host = await startHost({ home });
    await pageReady();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('stores an item added through the dialog and draws it after a restart', async () => {
    await clickOn('.nav-tab[data-tab="inventory"]');
    await clickOn('.inv-tab[data-kind="bullets"]');
    await clickOn('#inv-bullets .inv-panel-actions button');
    assert.equal(await host.text(await host.find('#inventoryModalTitle')), 'Add Bullets');
    for (const [id, text] of [['invName', 'ELD-M 140 <gr>'], ['invQuantity', '1.50'], ['invCaliber', '6.5mm']]) {
      await host.type(await host.find('#' + id), text);
    }
    await clickOn('#addInventoryForm button[type="submit"]');
    await host.waitFor(() => fs.existsSync(dataFile()), 10000, 'the data file');
    const item = stored().inventory.bullets[0];
    assert.match(item.id, /^\d{13}$/);
    assert.deepEqual(Object.entries(item).slice(1), Object.entries({ name: 'ELD-M 140 <gr>', brand: '', quantity: 1.5,
      unit: '', caliber: '6.5mm', lotNumber: '', notes: '' }));
    const drawn = [['ELD-M 140 <gr>', 'No brand', 'Quantity|1.5 pcs|Caliber|6.5mm']];
    // The page redraws once the host has answered the save, a moment after the file is in place.
    await host.waitFor(async () => (await cardTexts()).length > 0, 10000, 'the item card');
    assert.deepEqual(await cardTexts(), drawn);

    await host.stop();
    host = await startHost({ home });
    await pageReady();
    assert.deepEqual(await cardTexts(), drawn);
    assert.equal(await host.exec('return document.querySelector(".inv-tab.active").textContent'), 'Powder');
  });
});
