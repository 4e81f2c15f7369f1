// The Analysis tab inside the real host: an SD/ES test typed into its dialog
// reaches the data file and is drawn again after a restart.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { pageHelpers } = require('../lib/user');

const LOAD = { id: '1700000000000', firearmId: '', caliber: '6.5 Creedmoor', bullet: 'ELD-M', bulletWeight: 140,
  bc: 0.61, bcType: 'G7', powder: 'H4350', charge: '41.5', velocity: '2710' };

describe('the Analysis tab in the real host', () => {
  let home;
  let host;
  const dataFile = () => path.join(home, '.local/share/kestrune/Kestrune/data/kestrune_data.json');
  const stored = () => JSON.parse(fs.readFileSync(dataFile(), 'utf8'));
  const clickOn = (css) => pageHelpers(host).clickOn(css);
  const cardRows = () => host.exec('return [...document.querySelectorAll("#sdTestList tbody tr")]'
    + '.map((r) => [...r.cells].map((c) => c.textContent))');

  const pageReady = () => pageHelpers(host).waitLoaded();

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-analysis-e2e-'));
    fs.mkdirSync(path.dirname(dataFile()), { recursive: true });
    const doc = JSON.parse('{"firearms":[],"loads":[],"sessions":[],"inventory":{},"analysis":{},"settings":{}}');
    doc.loads.push(LOAD);
    fs.writeFileSync(dataFile(), JSON.stringify(doc));
    host = await startHost({ home });
    await pageReady();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('stores an SD/ES test typed into its dialog and draws it after a restart', async () => {
    await clickOn('.nav-tab[data-tab="analysis"]');
    await clickOn('.analysis-tab[data-analysis-tab="sdtracking"]');
    await clickOn('#analysis-sdtracking .analysis-header button');
    await host.exec('const s = document.getElementById("sdLoad"); s.value = arguments[0]; '
      + 's.dispatchEvent(new Event("change"));', LOAD.id);
    await host.type(await host.find('#sdVelocities'), '2710, 2715, 2708, 2720, 2712, 2718, 2705, 2711, 2714, 2709');
    assert.equal(await host.exec('return document.getElementById("sdSD").value'), '4.6');
    await host.type(await host.find('#sdTemp'), '72');
    await clickOn('#addSDTestForm button[type="submit"]');
    await host.waitFor(() => (stored().analysis.sdTests || []).length === 1, 10000, 'the test in the data file');
    const saved = stored().analysis.sdTests[0];
    assert.equal(saved.loadId, LOAD.id);
    assert.deepEqual([saved.velocities.length, saved.avg, saved.sd, saved.es, saved.temperature], [10, 2712, 4.6, 15, 72]);
    assert.deepEqual(Object.keys(stored().analysis), ['sdTests']);

    await host.stop();
    host = await startHost({ home });
    await pageReady();
    await clickOn('.nav-tab[data-tab="analysis"]');
    await clickOn('.analysis-tab[data-analysis-tab="sdtracking"]');
    assert.equal(await host.exec('return document.querySelector("#sdTestList h4").textContent'), '6.5 Creedmoor - 140gr ELD-M');
    const rows = await cardRows();
    assert.deepEqual(rows.map((r) => r.slice(1, 6)), [['10', '2712 fps', '4.6', '15', '72°F']]);
    // Drawing reads the missing lists as empty and creates none.
    assert.deepEqual(await host.exec('return Object.keys(appData.analysis)'), ['sdTests']);
    assert.match(await host.exec('return document.getElementById("ocwTestList").textContent'), /No OCW Tests/);
  });
});
