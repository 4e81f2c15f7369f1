// The page inside the real host: records typed into the dialogs reach the data
// file, each later save keeps a backup, a restart draws the stored document,
// and the ballistics tab computes from a stored load.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { pageHelpers } = require('../lib/user');

describe('the page in the real host', () => {
  let home;
  let host;
  const dataDir = () => path.join(home, '.local/share/kestrune/Kestrune/data');
  const dataFile = () => path.join(dataDir(), 'kestrune_data.json');
  const stored = () => JSON.parse(fs.readFileSync(dataFile(), 'utf8'));
  const backups = () => (fs.existsSync(path.join(dataDir(), 'backups'))
    ? fs.readdirSync(path.join(dataDir(), 'backups')).filter((n) => n.startsWith('backup_')) : []);

  const pageReady = () => pageHelpers(host).waitLoaded();
  const typeInto = (id, text) => pageHelpers(host).typeInto(id, text);
  const clickOn = (css) => pageHelpers(host).clickOn(css);

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-page-e2e-'));
    host = await startHost({ home });
    await pageReady();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('saves a firearm and a load typed into their dialogs, keeping a backup of the previous file', async () => {
    await clickOn('.nav-tab[data-tab="firearms"]');
    await clickOn('#firearms .panel-header button');
    await typeInto('firearmMake', 'Tikka');
    await typeInto('firearmModel', 'T3x <CTR>');
    await typeInto('firearmCaliber', '6.5 Creedmoor');
    await clickOn('#addFirearmForm button[type="submit"]');
    await host.waitFor(() => fs.existsSync(dataFile()), 10000, 'the data file');
    const firearm = stored().firearms[0];
    assert.equal(firearm.model, 'T3x <CTR>');
    assert.deepEqual(backups(), [], 'the first save replaces no file');
    // The page redraws once the host has answered the save, a moment after the file is in place.
    await host.waitFor(() => host.exec('return !!document.querySelector("#firearmsGrid .data-card h3")'),
      10000, 'the firearm card');
    assert.equal(await host.text(await host.find('#firearmsGrid .data-card h3')), 'Tikka T3x <CTR>');

    await clickOn('.nav-tab[data-tab="loads"]');
    await clickOn('#loads .panel-header button.btn-primary');
    await host.exec('const s = document.getElementById("loadFirearm"); s.value = arguments[0]; '
      + 's.dispatchEvent(new Event("change"));', firearm.id);
    for (const [id, text] of [['loadBullet', 'ELD-M'], ['loadBulletWeight', '140'], ['loadBC', '0.61'],
      ['loadPowder', 'H4350'], ['loadCharge', '41.5'], ['loadVelocity', '2710']]) await typeInto(id, text);
    await clickOn('#addLoadForm button[type="submit"]');
    await host.waitFor(() => stored().loads.length === 1, 10000, 'the load in the data file');
    const load = stored().loads[0];
    assert.equal(load.caliber, '6.5 Creedmoor', 'the firearm choice copies its caliber');
    assert.equal(load.firearmId, firearm.id);
    assert.equal(backups().length, 1, 'the second save kept the first file');
  });

  it('draws the stored document after a restart and computes a trajectory from it', async () => {
    await host.stop();
    host = await startHost({ home });
    await pageReady();
    assert.equal(await host.exec('return document.getElementById("statFirearms").textContent'), '1');
    assert.equal(await host.exec('return document.getElementById("statLoads").textContent'), '1');

    await clickOn('.nav-tab[data-tab="ballistics"]');
    const loadId = stored().loads[0].id;
    await host.exec('const s = document.getElementById("ballisticsLoad"); s.value = arguments[0]; '
      + 's.dispatchEvent(new Event("change"));', loadId);
    await clickOn('#ballistics button[onclick="calculateBallistics()"]');
    const rows = await host.exec('return [...document.querySelectorAll("#trajectoryBody tr")]'
      + '.map((r) => [...r.cells].map((c) => c.textContent))');
    assert.equal(rows.length, 21);
    assert.deepEqual(rows[0].slice(0, 2), ['0', '-1.5']);
    assert.equal(rows[2][0], '100');
    assert.equal(rows[2][1], '0.0');
  });
});
