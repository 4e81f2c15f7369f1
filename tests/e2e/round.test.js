// A round through every tab of the real host, typed and clicked as a user
// would: a firearm, loads (one with a photo), a session whose target photo is
// measured in the analyzer, a test of each kind, an item of each inventory
// kind, a trajectory with its range card and load labels printed to PDF, the
// comparisons; then a backup through the save dialog, a restore into an
// emptied app, exports, imports back, a shared recipe, and deleting all data.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { dataDirOf, dataFileOf } = require('../lib/faults');
const { pageHelpers, gridPng, wholeDownload } = require('../lib/user');
const { readPdfPages, averyPlaces, pdfPageTexts } = require('../browser/printing-pdf');

const PHOTO_WIDTH = 600;
const PHOTO_HEIGHT = 400;

describe('a round through every tab in the real host', () => {
  let home;
  let host;
  let page;
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-round-outside-'));
  const homes = [];
  const stored = () => JSON.parse(fs.readFileSync(dataFileOf(home), 'utf8'));
  const downloads = () => path.join(home, 'Downloads');
  const stats = () => host.exec('return ["statFirearms", "statLoads", "statSessions", "statRounds"]'
    + '.map((id) => document.getElementById(id).textContent)');
  const texts = (css) => host.exec('return [...document.querySelectorAll(arguments[0])].map((n) => n.textContent)', css);
  const backupPath = path.join(outside, 'round backup.json');
  let firearmId;
  let loadIds;
  let beforeBackup;

  async function start() {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-round-'));
    homes.push(home);
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoaded();
  }
  // Submits a dialog's form and waits for its success notice.
  async function submit(formId, notice) {
    await page.clearNotices();
    await page.clickOn(`#${formId} button[type="submit"]`);
    await page.waitNotice(`✓ ${notice}`);
  }

  before(start);
  after(async () => {
    if (host) await host.stop();
    for (const h of homes) fs.rmSync(h, { recursive: true, force: true });
    fs.rmSync(outside, { recursive: true, force: true });
  });

  it('keeps a firearm and two loads, one with a photo shown in the viewer', async () => {
    await page.openTab('firearms');
    await page.clickOn('#firearms .panel-header button');
    await page.fill([['firearmMake', 'Tikka'], ['firearmModel', 'T3x'], ['firearmCaliber', '.308 Winchester'],
      ['firearmBarrel', '24"'], ['firearmTwist', '1:11'], ['firearmRounds', '150']]);
    await submit('addFirearmForm', 'Firearm added');
    firearmId = stored().firearms[0].id;
    assert.deepEqual(await texts('#firearmsGrid .data-card h3'), ['Tikka T3x']);

    const photo = path.join(home, 'Documents', 'box.png');
    fs.writeFileSync(photo, gridPng(PHOTO_WIDTH, PHOTO_HEIGHT));
    const loads = [
      [['loadCaliber', '.308 Winchester'], ['loadBullet', 'Sierra MatchKing'], ['loadBulletWeight', '175'],
        ['loadBC', '0.505'], ['loadPowder', 'Varget'], ['loadCharge', '44.5'], ['loadVelocity', '2650'],
        ['loadOAL', '2.800'], ['loadPrimer', 'CCI BR2']],
      [['loadCaliber', '.308 Winchester'], ['loadBullet', 'Hornady ELD-M'], ['loadBulletWeight', '178'],
        ['loadBC', '0.275'], ['loadPowder', 'H4350'], ['loadCharge', '46.0'], ['loadVelocity', '2600']],
    ];
    await page.openTab('loads');
    for (const [k, fields] of loads.entries()) {
      await page.clickOn('#loads .panel-header button');
      await page.choose('loadFirearm', firearmId);
      await page.fill(fields);
      await page.choose('loadBCType', k === 0 ? 'G1' : 'G7');
      if (k === 0) {
        await page.pickFile('loadImageInput', photo);
        await host.waitFor(() => host.exec('return !!document.querySelector("#loadImagePreview .image-preview-item")'),
          10000, 'the photo preview');
      }
      await submit('addLoadForm', 'Load added');
    }
    const saved = stored().loads;
    loadIds = saved.map((l) => l.id);
    assert.deepEqual(saved.map((l) => [l.firearmId, l.bullet, l.bulletWeight, l.bc, l.bcType, l.charge, l.images.length]),
      [[firearmId, 'Sierra MatchKing', 175, 0.505, 'G1', '44.5', 1], [firearmId, 'Hornady ELD-M', 178, 0.275, 'G7', '46.0', 0]]);
    assert.match(saved[0].images[0], /^data:image\/jpeg;base64,/);

    await page.noNotice();
    await page.clickOn('#loadsGrid .image-thumb');
    await host.waitFor(() => host.exec('const i = document.getElementById("imageViewerImg"); '
      + 'return document.getElementById("imageViewerModal").classList.contains("active") && i.complete && i.naturalWidth === 600'),
    5000, 'the photo in the viewer');
    await page.clickOn('#imageViewerModal .image-viewer-close');
    assert.equal(await host.exec('return document.getElementById("imageViewerModal").classList.contains("active")'), false);
  });

  it('records a session whose target photo is measured in the analyzer', async () => {
    const photo = path.join(home, 'Documents', 'target.png');
    fs.writeFileSync(photo, gridPng(PHOTO_WIDTH, PHOTO_HEIGHT));
    await page.openTab('sessions');
    await page.clickOn('#sessions .panel-header button');
    await page.choose('sessionFirearm', firearmId);
    await page.choose('sessionLoad', loadIds[0]);
    await page.fill([['sessionLocation', 'North range'], ['sessionRounds', '3'], ['sessionDistance', '100']]);
    await page.pickFile('sessionImageInput', photo);
    await host.waitFor(() => host.exec('return !!document.querySelector("#sessionImagePreview .image-preview-analyze")'),
      10000, 'the photo preview');
    await page.clickOn('#sessionImagePreview .image-preview-analyze');
    await host.waitFor(() => host.exec('return analyzerCanvasReady'), 5000, 'the analyzer canvas');
    await page.tapImage(100, 100, PHOTO_WIDTH);
    await page.tapImage(500, 100, PHOTO_WIDTH);
    await page.clickOn('.calibration-buttons button:nth-child(4)'); // 4"
    for (const [x, y] of [[250, 200], [350, 200], [300, 280]]) await page.tapImage(x, y, PHOTO_WIDTH);
    await page.clickOn('#calculateBtn');
    const es = Number((await host.text(await host.find('#resultES'))).replace('"', ''));
    assert.ok(Math.abs(es - 1) < 0.02, `ES ${es}`);
    await page.noNotice();
    await page.clickOn('#saveAnalysisBtn');
    await page.noNotice();
    await submit('addSessionForm', 'Session added');

    const [session] = stored().sessions;
    assert.deepEqual([session.firearmId, session.loadId, session.rounds, session.location], [firearmId, loadIds[0], 3,
      'North range']);
    assert.equal(session.targetImages[0].analysis.shotCount, 3);
    assert.deepEqual(await texts('#sessionsGrid .target-thumb-badge'), [`${es.toFixed(2)}"`]);
    assert.equal(stored().firearms[0].roundCount, 153, 'the session\'s rounds are added to the firearm\'s');
    await page.openTab('dashboard');
    assert.deepEqual(await stats(), ['1', '2', '1', '3']);
  });

  it('records one load-development test of each kind', async () => {
    const kinds = [
      ['ocw', 'OCW Test', 'ocwLoad', [['ocwDataPoints', '44.0,2620,0.70\n44.5,2650,0.45\n45.0,2680,0.50']],
        'addOCWTestForm', 'OCW test saved', 'ocwTests'],
      ['ladder', 'Ladder Test', 'ladderLoad', [['ladderDataPoints', '44.0,2620,0,0.8\n44.3,2635,0.4,0.7\n44.6,2640,0.5,0.6']],
        'addLadderTestForm', 'Ladder test saved', 'ladderTests'],
      ['groups', 'Group', 'groupLoad', [['groupDistance', '100'], ['groupSize', '0.52']], 'addGroupTestForm',
        'Group data saved', 'groupTests'],
      ['sdtracking', 'SD/ES', 'sdLoad', [['sdVelocities', '2650, 2655, 2648, 2660, 2652'], ['sdTemp', '65']],
        'addSDTestForm', 'SD/ES data saved', 'sdTests'],
      ['tempsens', 'Temperature', 'tempLoad', [['tempTemperature', '40'], ['tempAvgVelocity', '2631']],
        'addTempTestForm', 'Temperature data saved', 'tempTests'],
    ];
    await page.openTab('analysis');
    for (const [tab, , chooser, fields, form, notice] of kinds) {
      await page.openAnalysisTab(tab);
      await page.clickOn(`#analysis-${tab} .analysis-header button`);
      await page.choose(chooser, loadIds[0]);
      await page.fill(fields);
      await submit(form, notice);
    }
    const analysis = stored().analysis;
    for (const [, , , , , , list] of kinds) assert.equal(analysis[list].length, 1, list);
    assert.deepEqual(analysis.ocwTests[0].dataPoints.map((p) => p.charge), [44, 44.5, 45]);
    assert.ok(Math.abs(analysis.groupTests[0].moa - 0.52 / 1.047) < 1e-3, `MOA ${analysis.groupTests[0].moa}`);
    assert.deepEqual([analysis.sdTests[0].avg, analysis.sdTests[0].sd, analysis.sdTests[0].es], [2653, 4.7, 12]);
    for (const id of ['ocwTestList', 'ladderTestList', 'groupTestList', 'sdTestList', 'tempTestList']) {
      assert.equal((await texts(`#${id} h4`)).length, 1, id);
    }

    await page.openAnalysisTab('compare');
    await page.choose('compareLoad1', loadIds[0]);
    await page.choose('compareLoad2', loadIds[1]);
    const table = await host.exec('return document.getElementById("comparisonResults").textContent');
    assert.match(table, /Sierra MatchKing/);
    assert.match(table, /Hornady ELD-M/);
  });

  it('keeps an inventory item of each kind', async () => {
    const kinds = ['powder', 'primers', 'bullets', 'brass', 'shellholders', 'dies', 'misc'];
    await page.openTab('inventory');
    for (const [k, kind] of kinds.entries()) {
      await page.openInventoryTab(kind);
      await page.clickOn(`#inv-${kind} .inv-panel-actions button`);
      await page.fill([['invName', `${kind} item`], ['invQuantity', String(k + 1)]]);
      await submit('addInventoryForm', 'Item added');
      assert.deepEqual(await texts(`#${kind}Grid .data-card h3`), [`${kind} item`], kind);
    }
    const inventory = stored().inventory;
    assert.deepEqual(kinds.map((kind) => inventory[kind].map((i) => [i.name, i.quantity])),
      kinds.map((kind, k) => [[`${kind} item`, k + 1]]));
  });

  it('computes a trajectory and prints its range card and load labels to PDF', async () => {
    await page.openTab('ballistics');
    await page.choose('ballisticsLoad', loadIds[0]);
    assert.equal(await host.text(await host.find('#sumBC')), '0.505 (G1)');
    await page.clickOn('button[onclick="calculateBallistics()"]');
    const rows = await host.exec('return [...document.querySelectorAll("#trajectoryBody tr")]'
      + '.map((r) => [...r.cells].map((c) => c.textContent))');
    assert.equal(rows.length, 21);
    assert.deepEqual(rows[2].slice(0, 2), ['100', '0.0'], 'zeroed at 100 yards');
    await page.clickOn('button[onclick="calculateMPBR()"]');
    assert.match(await host.text(await host.find('#mpbrValue')), /^\d+$/);

    await page.clearNotices();
    await page.clickOn('#printRangeCardBtn');
    const card = await page.nextPdf();
    assert.equal(readPdfPages(card).length, 1, 'the range card fits one page');
    const [cardText] = pdfPageTexts(card);
    assert.match(cardText, /RANGE CARD/);
    assert.match(cardText, /Firearm:\s+Tikka T3x/);

    await page.openTab('loads');
    await page.clickOn('#loadsGrid .data-card [data-action="labels"]');
    await page.typeInto('labelQuantity', '4');
    await page.typeInto('labelStartPosition', '3');
    await page.clickOn('#labelPrintModal .btn-primary');
    const labels = readPdfPages(await page.nextPdf());
    assert.deepEqual(labels.map((p) => averyPlaces(p, 0.01)), [[2, 3, 4, 5]]);
  });

  it('draws the compared drop curves of both loads', async () => {
    await page.openTab('ballistics');
    await page.choose('trajCompare1', loadIds[0]);
    await page.choose('trajCompare2', loadIds[1]);
    await page.clickOn('button[onclick="calculateTrajectoryComparison()"]');
    assert.equal((await texts('#trajectoryLegend > *')).length, 2);
    // Both curves' colours are on the canvas.
    const colours = await host.exec(`const c = document.getElementById('trajectoryChart');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const seen = new Set();
      for (let i = 0; i < d.length; i += 4) if (Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 80) {
        seen.add((d[i] >> 5) + ',' + (d[i + 1] >> 5) + ',' + (d[i + 2] >> 5));
      }
      return seen.size;`);
    assert.ok(colours >= 2, `${colours} strong colours on the chart`);
  });

  it('backs up through the save dialog to a folder outside Downloads, Documents and home', async () => {
    beforeBackup = fs.readFileSync(dataFileOf(home), 'utf8');
    host.setSaveAnswer(backupPath);
    await page.openTab('dashboard');
    await page.clickOn('.header-actions button');
    await page.clearNotices();
    await page.clickButton('dataManagementModal', '💾 Create Backup');
    await page.waitNotice('✓ Backup saved to: round backup.json');
    assert.equal(JSON.stringify(JSON.parse(fs.readFileSync(backupPath, 'utf8')).data), beforeBackup);
    assert.deepEqual(fs.readdirSync(downloads()), []);
  });

  it('restores the backup into an emptied app: the identical document', async () => {
    await host.stop();
    host = null;
    await start();
    assert.deepEqual(await stats(), ['0', '0', '0', '0']);
    await page.restoreFrom(backupPath);
    await page.waitNotice(`✓ Backup restored (from ${await host.exec('return new Date(arguments[0]).toLocaleDateString()',
      JSON.parse(fs.readFileSync(backupPath, 'utf8')).created)})`);
    assert.equal(fs.readFileSync(dataFileOf(home), 'utf8'), beforeBackup);
    assert.deepEqual(await stats(), ['1', '2', '1', '3']);
    await page.openTab('sessions');
    assert.equal((await texts('#sessionsGrid .target-thumb-badge')).length, 1);
  });

  it('exports each kind into Downloads, never over an existing file', async () => {
    fs.writeFileSync(path.join(downloads(), 'kestrune-firearms.json'), 'kept');
    await page.openTab('dashboard');
    await page.clickOn('.header-actions button');
    const buttons = ['Firearms (JSON)', 'Firearms (CSV)', 'Loads (JSON)', 'Loads (CSV)', 'Sessions (JSON)',
      'Sessions (CSV)', 'Inventory (JSON)', 'Analysis (JSON)'];
    for (const b of buttons) await page.clickButton('dataManagementModal', b);
    const files = ['kestrune-firearms (1).json', 'kestrune-firearms.csv', 'kestrune-loads.json', 'kestrune-loads.csv',
      'kestrune-sessions.json', 'kestrune-sessions.csv', 'kestrune-inventory.json', 'kestrune-analysis.json'];
    const read = (f) => fs.readFileSync(path.join(downloads(), f), 'utf8');
    await host.waitFor(() => files.every((f) => wholeDownload(path.join(downloads(), f))), 30000, 'the exports');
    assert.deepEqual(fs.readdirSync(downloads()).sort(), ['kestrune-firearms.json', ...files].sort());
    assert.equal(read('kestrune-firearms.json'), 'kept');
    const doc = stored();
    assert.deepEqual(JSON.parse(read('kestrune-firearms (1).json')), doc.firearms);
    assert.deepEqual(JSON.parse(read('kestrune-sessions.json')), doc.sessions);
    assert.deepEqual(JSON.parse(read('kestrune-inventory.json')), doc.inventory);
    assert.deepEqual(JSON.parse(read('kestrune-analysis.json')), doc.analysis);
    assert.deepEqual(JSON.parse(read('kestrune-loads.json')).map((l) => l.firearmName), ['Tikka T3x', 'Tikka T3x']);
    assert.equal(read('kestrune-loads.csv').split('\n').length, 3);
    assert.match(read('kestrune-firearms.csv'), /^id,make,model,caliber,/);
  });

  it('imports the exports back, merged beside the records already kept', async () => {
    const before = stored();
    const imports = [['firearms', 'kestrune-firearms (1).json', 1], ['loads', 'kestrune-loads.json', 2],
      ['sessions', 'kestrune-sessions.json', 1], ['inventory', 'kestrune-inventory.json', 7],
      ['analysis', 'kestrune-analysis.json', 5]];
    for (const [kind, file, count] of imports) {
      await page.clearNotices();
      await page.choose('importType', kind);
      await page.pickFile('importFileInput', path.join(downloads(), file));
      await page.waitNotice(`✓ Imported ${count} items successfully`);
    }
    const after = stored();
    for (const list of ['firearms', 'loads', 'sessions']) {
      assert.equal(after[list].length, 2 * before[list].length, list);
      assert.deepEqual(after[list].slice(0, before[list].length), before[list], `${list} kept as they were`);
    }
    const ids = new Set([...after.firearms, ...after.loads, ...after.sessions].map((r) => r.id));
    assert.equal(ids.size, 2 + 4 + 2, 'imported records get new identifiers');
    assert.deepEqual(after.loads.slice(2).map((l) => l.firearmId), ['', '']);
    for (const [name, list] of Object.entries(after.inventory)) assert.equal(list.length, 2, name);
    for (const [name, list] of Object.entries(after.analysis)) assert.equal(list.length, 2, name);
    assert.deepEqual(await stats(), ['2', '4', '2', '6']);
  });

  it('shares a recipe as its own file', async () => {
    await page.choose('shareLoadSelect', loadIds[0]);
    await page.clearNotices();
    await page.clickButton('dataManagementModal', '📋 Export Load Recipe');
    await page.waitNotice('✓ Load recipe exported for sharing');
    const file = path.join(downloads(), '-308-winchester-175gr-sierra-matchking.json');
    await host.waitFor(() => wholeDownload(file), 10000, 'the shared recipe');
    const shared = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual([shared.type, shared.firearm.make, shared.load.bullet, shared.load.charge, shared.load.primer],
      ['load_recipe', 'Tikka', 'Sierra MatchKing', '44.5', 'CCI BR2']);
  });

  it('deletes all data in three steps and keeps the previous document in the backup folder', async () => {
    const previous = fs.readFileSync(dataFileOf(home), 'utf8');
    await page.clearNotices();
    await page.clickButton('dataManagementModal', '🗑️ Delete All Data');
    for (const answer of [true, true, 'DELETE']) {
      await host.waitFor(async () => (await host.alertText()) !== null, 15000, 'the confirmation');
      if (answer === true) await host.acceptAlert();
      else await host.answerPrompt(answer);
    }
    await page.waitNotice('✓ All data has been deleted');
    assert.deepEqual(await stats(), ['0', '0', '0', '0']);
    assert.equal(fs.readFileSync(dataFileOf(home), 'utf8'), await host.exec('return DEFAULT_DOCUMENT;'));
    const backups = path.join(dataDirOf(home), 'backups');
    const kept = fs.readdirSync(backups).map((n) => fs.readFileSync(path.join(backups, n), 'utf8'));
    assert.ok(kept.includes(previous), 'the previous document is among the backups');
  });
});
