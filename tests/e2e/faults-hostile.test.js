// Hostile text through the real host: a document whose every text (member
// names too) holds markup, quotes, control characters, characters outside
// the BMP, lone surrogates and very long strings, and whose numbers reach
// 1e20 and beyond, is drawn as text, saved byte for byte after a change,
// read back after a restart, written to a backup under a hostile file name
// and restored into an emptied app, unchanged at every step.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { dataDirOf, dataFileOf } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');
const { hostileText, hostileLine, longHostile, HOSTILE_SOURCE } = require('../lib/hostile');

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
const h = hostileText;
const EXTRA = { [h('key')]: h('extra'), nested: { [hostileLine('deep')]: [h('in list'), null, 1e20] } };

function hostileDocument() {
  const firearm = { id: '1700000000001', make: h('make'), model: h('model'), caliber: h('caliber'),
    barrelLength: h('barrel'), twistRate: h('twist'), serialNumber: h('serial'), roundCount: 1e20,
    purchasePrice: h('price'), images: [PNG, h('photo')], notes: longHostile('firearm notes', 600), ...EXTRA };
  const load = { id: '1700000000002', firearmId: firearm.id, caliber: h('load caliber'), bullet: h('bullet'),
    bulletWeight: 140, bc: 0.61, bcType: 'G7', powder: h('powder'), charge: h('charge'), velocity: '2710',
    oal: h('oal'), cbto: h('cbto'), primer: h('primer'), brass: h('brass'), trimLength: h('trim'),
    shoulderBump: h('bump'), neckTension: h('tension'), images: [], notes: longHostile('load notes', 600) };
  const session = { id: '1700000000003', date: '2025-01-14', location: h('location'), firearmId: firearm.id,
    loadId: load.id, rounds: 123456789012345680000, distance: h('distance'), groupSize: h('group'),
    conditions: h('conditions'), notes: h('session notes'),
    targetImages: [{ image: PNG, analysis: { extremeSpread: 0.5, meanRadius: 0.2, shotCount: 5, calibration: null,
      holes: [{ x: 1, y: 2 }], note: h('analysis') } }] };
  const test = (kind, more) => ({ id: `17000000001${kind}`, loadId: load.id, date: '2025-01-14', notes: h(`${kind} notes`),
    ...more });
  const item = (kind) => ({ id: `17000000002${kind}`, name: h(`${kind} name`), brand: h(`${kind} brand`),
    quantity: kind === 'powder' ? 1e21 : 5e-324, unit: h(`${kind} unit`), caliber: h(`${kind} caliber`),
    lotNumber: h(`${kind} lot`), notes: h(`${kind} notes`) });
  const kinds = ['powder', 'primers', 'bullets', 'brass', 'shellholders', 'dies', 'misc'];
  return {
    firearms: [firearm], loads: [load], sessions: [session],
    inventory: Object.fromEntries(kinds.map((k) => [k, [item(k)]])),
    analysis: {
      ocwTests: [test('ocw', { dataPoints: [{ charge: 41, velocity: 2650, groupSize: 0.75 }] })],
      ladderTests: [test('ladder', { distance: 100, targetType: h('target'),
        dataPoints: [{ charge: 41, velocity: 2650, poi: 0, groupSize: null }] })],
      groupTests: [test('group', { distance: 100, shots: 5, groupSize: 0.5, moa: 0.48, conditions: h('group cond') })],
      sdTests: [test('sd', { velocities: [2710, 2715], avg: 2712.5, sd: 3.5, es: 5, temperature: null })],
      tempTests: [test('temp', { temperature: 59, velocity: 2700, sd: null, es: null })],
    },
    settings: { [h('setting')]: longHostile('setting', 1000) },
  };
}

describe('hostile text through the real host', () => {
  let home;
  let outside;
  let host;
  let page;
  const dataFile = () => dataFileOf(home);
  const stored = () => fs.readFileSync(dataFile(), 'utf8');

  async function start() {
    if (host) await host.stop();
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoadAnswered();
    await host.exec(HOSTILE_SOURCE);
    assert.equal(await host.exec('return loadState'), 'loaded');
  }
  // The page's document as JSON text, carried in ASCII.
  const pageDocument = async () => JSON.stringify(JSON.parse(
    await host.exec('return asciiEscape(JSON.stringify(appData))')));
  // Every tab and sub-tab drawn, and nothing of the texts became markup.
  async function drawnAsText(where) {
    const found = await host.exec(`const seen = [];
      for (const tab of document.querySelectorAll('.nav-tab')) {
        tab.click();
        for (const sub of document.querySelectorAll('.content-panel.active .analysis-tab, .content-panel.active .inv-tab')) {
          sub.click();
          seen.push(markupFound(document));
        }
        seen.push(markupFound(document));
      }
      return seen.filter((m) => m.hx || m.img || m.scripts || m.xss !== null);`);
    assert.deepEqual(found, [], where);
  }
  const clickButton = (text) => pageHelpers(host).clickButton('dataManagementModal', text);

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-faults-hostile-'));
    outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-hostile-outside-'));
    fs.mkdirSync(dataDirOf(home), { recursive: true });
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
    fs.rmSync(outside, { recursive: true, force: true });
  });

  let savedText;
  it('draws the document as text, and a change saves it byte for byte with the new record', async () => {
    const doc = hostileDocument();
    fs.writeFileSync(dataFile(), JSON.stringify(doc));
    await start();
    assert.equal(await pageDocument(), JSON.stringify(doc), 'loaded unchanged');
    await drawnAsText('the stored document');
    assert.equal(await host.exec('return document.getElementById("statRounds").textContent'),
      await host.exec('return formatGrouped(123456789012345680000)'));

    // A firearm typed in with hostile text.
    await page.clickOn('.nav-tab[data-tab="firearms"]');
    await page.clickOn('#firearms .panel-header button');
    await host.exec(`for (const id of ['firearmMake', 'firearmModel', 'firearmCaliber', 'firearmSerial']) {
      document.getElementById(id).value = hostileText(id); }
      document.getElementById('firearmNotes').value = longHostile('new notes', 600);`);
    await page.clickOn('#addFirearmForm button[type="submit"]');
    await host.waitFor(() => JSON.parse(stored()).firearms.length === 2, 15000, 'the change in the data file');
    savedText = stored();
    const added = JSON.parse(savedText).firearms[1];
    const oneLine = (s) => s.replace(/[\r\n]/g, '');
    assert.deepEqual([added.make, added.model, added.caliber, added.serialNumber, added.notes],
      [oneLine(h('firearmMake')), oneLine(h('firearmModel')), oneLine(h('firearmCaliber')), oneLine(h('firearmSerial')),
        longHostile('new notes', 600).replace(/\r\n?/g, '\n')]);
    assert.equal(savedText, JSON.stringify({ ...doc, firearms: [...doc.firearms, added] }), 'byte for byte');
    await drawnAsText('after the change');
  });

  it('a restart reads the same document', async () => {
    await start();
    assert.equal(await pageDocument(), savedText);
    await drawnAsText('after the restart');
  });

  it('a backup under a hostile file name, restored into an emptied app, gives the same document', async () => {
    const name = '<b class="hx">backup <img src=x onerror="window.__xss=1"> "q" \'s\' & 🎯 \u202e.json';
    const backupPath = path.join(outside, name);
    host.setSaveAnswer(backupPath);
    await page.clickOn('.header-actions button');
    await page.clearNotices();
    await clickButton('💾 Create Backup');
    await host.waitFor(async () => (await page.notices()).length > 0, 15000, 'the backup notice');
    assert.deepEqual(await page.notices(), [`✓ Backup saved to: ${name}`]);
    assert.deepEqual(await host.exec('return markupFound(document)'), { hx: 0, img: 0, scripts: 0, xss: null });
    const backupText = fs.readFileSync(backupPath, 'utf8');
    const backup = JSON.parse(backupText);
    assert.equal(backupText, JSON.stringify(backup, null, 2), 'the indented form');
    assert.equal(JSON.stringify(backup.data), savedText);

    // An emptied app: no data file, no backups.
    await host.stop();
    host = null;
    fs.rmSync(dataDirOf(home), { recursive: true, force: true });
    await start();
    assert.equal(await host.exec('return appData.firearms.length'), 0);
    await page.restoreFrom(backupPath);
    await host.waitFor(() => fs.existsSync(dataFile()), 15000, 'the restored data file');
    await host.waitFor(async () => (await page.notices()).some((n) => n.startsWith('✓ Backup restored')), 10000,
      'the restore notice');
    assert.equal(stored(), savedText, 'the restored document, byte for byte');
    await drawnAsText('after the restore');

    await start();
    assert.equal(await pageDocument(), savedText, 'after a restart');
  });
});
