// The Data Management dialog in the page (browser mode): backup download,
// restore with its refusals, exports, imports, sharing and deleting all data.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { setupPageHarness } = require('../lib/browser');
const { openShort, stored, toastTexts } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const MARKUP = '<img src=x onerror="window.__xss=1">';
const PHOTO = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ';

// A document with every kind, members the kinds do not define, and settings.
function richDocument() {
  return {
    firearms: [
      { id: '1700000000001', make: 'Tikka', model: 'T3x', caliber: '.308 Winchester', barrelLength: '24"',
        twistRate: '1:11', serialNumber: 'S1', roundCount: 150, purchasePrice: '999', images: [PHOTO], notes: 'a\nb',
        extra: { kept: true } },
      { id: '1700000000002', make: 'Ruger', model: 'RPR', caliber: '6.5mm', roundCount: 0, images: [] },
    ],
    loads: [
      { id: '1700000000010', firearmId: '1700000000001', caliber: '.308 Winchester', bullet: 'HPBT', bulletWeight: 175,
        bc: 0.505, bcType: 'G1', powder: 'Varget', charge: '44.5', velocity: '2650', oal: '2.800', cbto: '2.200',
        primer: 'CCI BR2', brass: 'Lapua', trimLength: '2.005', shoulderBump: '0.002', neckTension: '0.003',
        images: [], notes: 'accurate, "mild"' },
      { id: '1700000000011', firearmId: 'gone', caliber: '6.5mm', bullet: 'HPBT Match ' + MARKUP, bulletWeight: 140.5,
        bc: 0.61, powder: 'H4350', charge: '41', notes: '' },
    ],
    sessions: [
      { id: '1700000000020', date: '2025-01-14', location: 'Range', firearmId: '1700000000001',
        loadId: '1700000000010', rounds: 20, distance: '100 yds', groupSize: '0.5"', conditions: '', notes: '',
        targetImages: [{ image: PHOTO, analysis: null }, PHOTO] },
    ],
    inventory: {
      powder: [{ id: '1700000000030', name: 'Varget', brand: 'Hodgdon', quantity: 8, unit: 'lb', caliber: '',
        lotNumber: 'L1', notes: '' }],
      primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [],
    },
    analysis: {
      ocwTests: [], ladderTests: [], groupTests: [], sdTests: [],
      tempTests: [{ id: '1700000000040', loadId: '1700000000010', date: '2025-01-14', temperature: 40,
        velocity: 2630, sd: null, es: 12, notes: '' }],
    },
    settings: { later: 'kept' },
    extraMember: [1, 2],
  };
}

// `levels` levels of lists around a number.
const nest = (levels) => {
  let v = 0;
  for (let i = 0; i < levels; i++) v = [v];
  return v;
};
const TOO_DEEP = ' is nested too deeply to be stored (the data can hold at most 127 levels of lists and objects)';

const open = (document) => openShort(harness, { stored: document === undefined ? undefined : JSON.stringify(document) });

async function openDialog(page) {
  await page.click('.header-actions button');
  await page.waitForSelector('#dataManagementModal.active');
}

// Answers the page's confirm and prompt dialogs in turn: true accepts, false
// or null dismisses, a text answers a prompt. Returns the messages seen.
function answerDialogs(page, answers) {
  const seen = [];
  const queue = [...answers];
  const handler = async (d) => {
    seen.push(d.message());
    const a = queue.shift();
    if (a === false || a === null || a === undefined) await d.dismiss();
    else await d.accept(typeof a === 'string' ? a : undefined);
    if (!queue.length) page.off('dialog', handler);
  };
  page.on('dialog', handler);
  return seen;
}

// Runs `action` and returns the download it starts: { name, text }.
async function download(page, action) {
  const [dl] = await Promise.all([page.waitForEvent('download'), action()]);
  return { name: dl.suggestedFilename(), text: fs.readFileSync(await dl.path(), 'utf8') };
}

// Waits until `count` notices (besides "Data loaded") are shown and returns them.
async function notices(page, count) {
  await page.waitForFunction((n) => [...document.querySelectorAll('#toastContainer .toast')]
    .filter((t) => t.textContent !== '✓ Data loaded').length >= n, count);
  return toastTexts(page);
}

async function clearNotices(page) {
  await page.evaluate(() => { document.getElementById('toastContainer').textContent = ''; });
}

const storedText = (page) => page.evaluate(() => localStorage.getItem('kestrune_data'));
const memoryText = (page) => page.evaluate(() => JSON.stringify(appData));
const jsonFile = (name, value) => ({ name, mimeType: 'application/json',
  buffer: Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)) });

test('the dialog: five sections, the share chooser refilled at each opening', async () => {
  const page = await open(richDocument());
  await openDialog(page);
  const headings = await page.$$eval('#dataManagementModal .data-mgmt-section h3', (hs) => hs.map((h) => h.textContent));
  assert.deepEqual(headings, ['📦 Backup & Restore', '📤 Export Data', '📥 Import Data', '🔗 Share Load Recipe',
    '⚠️ Danger Zone']);
  const options = () => page.$$eval('#shareLoadSelect option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(await options(), [['', '-- Select Load --'],
    ['1700000000010', '.308 Winchester - 175gr HPBT (Tikka T3x)'],
    ['1700000000011', '6.5mm - 140.5gr HPBT Match ' + MARKUP + ' ']]);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  await page.selectOption('#shareLoadSelect', '1700000000011');
  await page.selectOption('#importType', 'sessions');
  await page.click('#dataManagementModal .modal-footer button');
  await openDialog(page);
  assert.equal(await page.$eval('#shareLoadSelect', (s) => s.value), '', 'each opening starts unchosen');
  assert.equal(await page.$eval('#importType', (s) => s.value), 'sessions', 'the import kind is kept');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('backup download: the indented envelope of the document under the UTC date', async () => {
  const doc = richDocument();
  const page = await open(doc);
  await openDialog(page);
  const before = Date.now();
  const file = await download(page, () => page.click('text=💾 Create Backup'));
  const backup = JSON.parse(file.text);
  assert.deepEqual(Object.keys(backup), ['version', 'created', 'application', 'data']);
  assert.equal(backup.version, '1.0');
  assert.equal(backup.application, 'Kestrune');
  assert.match(backup.created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.ok(Date.parse(backup.created) >= before - 1000 && Date.parse(backup.created) <= Date.now());
  assert.equal(file.name, `kestrune-backup-${backup.created.slice(0, 10)}.json`);
  assert.equal(file.text, JSON.stringify(backup, null, 2));
  assert.equal(JSON.stringify(backup.data), JSON.stringify(doc));
  assert.deepEqual(await notices(page, 1), ['✓ Backup created successfully']);
  assert.ok(await page.$eval('#dataManagementModal', (m) => m.classList.contains('active')), 'stays open');
  await page.context().close();
});

test('restore round trip: same records, identifiers and member order', async () => {
  const doc = richDocument();
  const source = await open(doc);
  await openDialog(source);
  const file = await download(source, () => source.click('text=💾 Create Backup'));
  await source.context().close();

  const page = await open({ firearms: [{ id: 'x', make: 'Old', model: 'One' }], loads: [], sessions: [],
    inventory: {}, analysis: {}, settings: {} });
  await openDialog(page);
  const seen = answerDialogs(page, [true]);
  await page.setInputFiles('#restoreFileInput', jsonFile(file.name, file.text));
  const created = JSON.parse(file.text).created;
  const day = await page.evaluate((c) => new Date(c).toLocaleDateString(), created);
  assert.deepEqual(await notices(page, 1), [`✓ Backup restored (from ${day})`]);
  assert.deepEqual(seen, ['This will replace ALL your current data with the backup. Are you sure?']);
  assert.equal(await storedText(page), JSON.stringify(doc));
  assert.equal(await memoryText(page), JSON.stringify(doc));
  assert.equal(await page.$eval('#dataManagementModal', (m) => m.classList.contains('active')), false);
  assert.equal(await page.$eval('#restoreFileInput', (i) => i.value), '');
  assert.equal(await page.$eval('#statFirearms', (n) => n.textContent), '2');
  assert.equal(await page.$$eval('#loadsGrid .data-card', (cs) => cs.length), 2);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('restore refusals leave the document as it was', async () => {
  const doc = richDocument();
  const page = await open(doc);
  await openDialog(page);
  const notJson = '{"application": "Kestrune", data: {}}';
  const parserMessage = await page.evaluate((t) => { try { JSON.parse(t); } catch (e) { return e.message; } }, notJson);
  const ok = { version: '1.0', created: '2025-01-14T09:30:15.123Z', application: 'Kestrune' };
  const invalid = 'Invalid backup file format';
  const cases = [
    ['not JSON', notJson, parserMessage],
    ['a list', [ok], invalid],
    ['null', null, invalid],
    ['no application', { data: {} }, invalid],
    ['empty application', { application: '', data: {} }, invalid],
    ['no data', { ...ok }, invalid],
    ['data a list', { ...ok, data: [] }, invalid],
    ['data null', { ...ok, data: null }, invalid],
    ['another application', { ...ok, application: 'Other', data: {} }, 'This backup is not from Kestrune'],
    ['another application, checked before the lists', { application: 'kestrune', data: { firearms: 'x' } },
      'This backup is not from Kestrune'],
    ['firearms a text', { ...ok, data: { firearms: 'Tikka' } }, invalid],
    ['sessions an object', { ...ok, data: { sessions: {} } }, invalid],
    ['inventory a list', { ...ok, data: { inventory: [] } }, invalid],
    ['analysis a number', { ...ok, data: { analysis: 3 } }, invalid],
    ['a load that is not a record', { ...ok, data: { loads: [{ id: '1' }, null] } }, invalid],
    ['a firearm that is a list', { ...ok, data: { firearms: [[]] } }, invalid],
    ['a session that is a text', { ...ok, data: { sessions: ['s'] } }, invalid],
    ['nested 200 levels deep', { ...ok, data: { firearms: [], settings: nest(198) } }, 'The backup' + TOO_DEEP],
  ];
  answerDialogs(page, cases.map(() => true));
  for (const [name, content, reason] of cases) {
    await clearNotices(page);
    await page.setInputFiles('#restoreFileInput', jsonFile('b.json', typeof content === 'string' ? content
      : JSON.stringify(content)));
    assert.deepEqual(await notices(page, 1), [`⚠ Failed to restore backup: ${reason}`], name);
    assert.equal(await memoryText(page), JSON.stringify(doc), name);
    assert.equal(await page.$eval('#restoreFileInput', (i) => i.value), '', name);
  }
  assert.equal(await storedText(page), JSON.stringify(doc), 'nothing was saved');
  assert.ok(await page.$eval('#dataManagementModal', (m) => m.classList.contains('active')));
  await page.context().close();
});

test('declining the restore reads nothing; the same file chosen again asks again', async () => {
  const doc = richDocument();
  const page = await open(doc);
  await openDialog(page);
  const backup = jsonFile('b.json', { application: 'Kestrune', data: { firearms: [] } });
  const seen = answerDialogs(page, [false, true]);
  await page.setInputFiles('#restoreFileInput', backup);
  await page.waitForFunction(() => document.getElementById('restoreFileInput').value === '');
  assert.equal(await memoryText(page), JSON.stringify(doc));
  assert.deepEqual(await toastTexts(page), []);
  await page.setInputFiles('#restoreFileInput', backup);
  assert.deepEqual(await notices(page, 1), ['✓ Backup restored'], 'no date without `created`');
  assert.equal(seen.length, 2);
  await page.context().close();
});

test('a restore completes missing parts and keeps members it does not know', async () => {
  const page = await open(richDocument());
  await openDialog(page);
  answerDialogs(page, [true, true]);
  const cases = [
    [{ application: 'Kestrune', created: 'yesterday', data: { firearms: null, extra: 'kept', settings: { a: 1 } } },
      { firearms: [], extra: 'kept', settings: { a: 1 },
        inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
        analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
        loads: [], sessions: [] }],
    [{ application: 'Kestrune', data: { loads: [{ id: 'l', caliber: '.223' }], inventory: { powder: [] },
      analysis: { ocwTests: [] } } }, null],
  ];
  for (const [backup, expected] of cases) {
    await clearNotices(page);
    await page.setInputFiles('#restoreFileInput', jsonFile('b.json', backup));
    assert.deepEqual(await notices(page, 1), ['✓ Backup restored']);
    const doc = await stored(page);
    if (expected) assert.equal(JSON.stringify(doc), JSON.stringify(expected));
    else {
      assert.deepEqual(doc.loads, [{ id: 'l', caliber: '.223' }]);
      assert.deepEqual([doc.firearms, doc.sessions], [[], []]);
      assert.ok(Array.isArray(doc.inventory.powder));
    }
    assert.equal(await page.$$eval('#loadsGrid .data-card', (cs) => cs.length), expected ? 0 : 1);
    assert.match(await page.$eval('#firearmsGrid', (g) => g.textContent), /No Firearms Yet/);
    await openDialog(page);
  }
  assert.equal(await page.$eval('#statRounds', (n) => n.textContent), '0');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a backup whose lists repeat an id restores with a card or row for each record', async () => {
  const page = await open(richDocument());
  await openDialog(page);
  answerDialogs(page, [true]);
  const data = { firearms: [{ id: 'D', make: 'Alpha', model: 'A' }, { id: 'D', make: 'Bravo', model: 'B' }],
    loads: [], sessions: [], analysis: { groupTests: [{ id: '1', loadId: '', distance: 100 }, { id: '1', loadId: '', distance: 200 }] } };
  await page.setInputFiles('#restoreFileInput', jsonFile('b.json', { application: 'Kestrune', data }));
  assert.deepEqual(await notices(page, 1), ['✓ Backup restored']);
  assert.deepEqual((await stored(page)).firearms, data.firearms);
  assert.deepEqual(await page.$$eval('#firearmsGrid .data-card h3', (hs) => hs.map((h) => h.textContent)),
    ['Alpha A', 'Bravo B']);
  assert.equal(await page.$$eval('#groupTestList .test-row', (rs) => rs.length), 2, 'a row for each test');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the eight exports: names, contents and notices; the stored records unchanged', async () => {
  const doc = richDocument();
  const page = await open(doc);
  await openDialog(page);
  const files = {};
  for (const button of await page.$$eval('.data-mgmt-grid button', (bs) => bs.map((b) => b.textContent))) {
    const file = await download(page, () => page.click(`.data-mgmt-grid button:text-is("${button}")`));
    files[file.name] = file.text;
  }
  assert.deepEqual(Object.keys(files), ['kestrune-firearms.json', 'kestrune-firearms.csv', 'kestrune-loads.json',
    'kestrune-loads.csv', 'kestrune-sessions.json', 'kestrune-sessions.csv', 'kestrune-inventory.json',
    'kestrune-analysis.json']);
  assert.equal(files['kestrune-firearms.json'], JSON.stringify(doc.firearms, null, 2));
  assert.equal(files['kestrune-sessions.json'], JSON.stringify(doc.sessions, null, 2));
  assert.equal(files['kestrune-inventory.json'], JSON.stringify(doc.inventory, null, 2));
  assert.equal(files['kestrune-analysis.json'], JSON.stringify(doc.analysis, null, 2));
  const loads = JSON.parse(files['kestrune-loads.json']);
  assert.deepEqual(loads.map((l) => [Object.keys(l).at(-1), l.firearmName]), [['firearmName', 'Tikka T3x'],
    ['firearmName', '']]);
  assert.deepEqual(loads.map(({ firearmName, ...rest }) => rest), doc.loads);
  const csv = files['kestrune-loads.csv'].split('\n');
  assert.equal(csv[0], 'id,firearmId,caliber,bullet,bulletWeight,bc,bcType,powder,charge,velocity,oal,cbto,primer,'
    + 'brass,trimLength,shoulderBump,neckTension,images,notes,firearmName');
  assert.equal(csv[1], '1700000000010,1700000000001,.308 Winchester,HPBT,175,0.505,G1,Varget,44.5,2650,2.800,2.200,'
    + 'CCI BR2,Lapua,2.005,0.002,0.003,[],"accurate, ""mild""",Tikka T3x');
  assert.match(files['kestrune-firearms.csv'], /,"\[""data:image\/jpeg;base64,\/9j\/4AAQSkZJRgABAQ""\]","a\nb",/);
  assert.deepEqual(await notices(page, 8), ['✓ firearms exported as JSON', '✓ firearms exported as CSV',
    '✓ loads exported as JSON', '✓ loads exported as CSV', '✓ sessions exported as JSON', '✓ sessions exported as CSV',
    '✓ inventory exported as JSON', '✓ analysis exported as JSON']);
  assert.equal(await memoryText(page), JSON.stringify(doc));
  await page.context().close();

  const empty = await open();
  await openDialog(empty);
  assert.equal((await download(empty, () => empty.click('text=Firearms (JSON)'))).text, '[]');
  assert.equal((await download(empty, () => empty.click('text=Firearms (CSV)'))).text, 'No data');
  await empty.context().close();
});

test('imports by kind: new identifiers, merged after the records already there', async () => {
  const doc = richDocument();
  const page = await open(doc);
  await openDialog(page);
  const importFile = async (kind, value) => {
    await clearNotices(page);
    await page.selectOption('#importType', kind);
    await page.setInputFiles('#importFileInput', jsonFile('i.json', value));
    const [notice] = await notices(page, 1);
    assert.equal(await page.$eval('#importFileInput', (i) => i.value), '');
    return notice;
  };
  const idPattern = /^\d{13}[0-9a-z]{0,9}$/;

  assert.equal(await importFile('firearms', [{ make: 'A', id: 'kept?' }, { make: 'B' }, { make: 'C', model: 'c' }]),
    '✓ Imported 3 items successfully');
  let now = await stored(page);
  assert.deepEqual(now.firearms.slice(0, 2), doc.firearms);
  assert.deepEqual(now.firearms.slice(2).map((f) => Object.keys(f)), [['make', 'id'], ['make', 'id'],
    ['make', 'model', 'id']]);
  for (const f of now.firearms.slice(2)) assert.match(f.id, idPattern);

  // A loads export imported as loads: copies without firearm, firearmName kept.
  const loadsExport = await download(page, () => page.click('text=Loads (JSON)'));
  assert.equal(await importFile('loads', loadsExport.text), '✓ Imported 2 items successfully');
  now = await stored(page);
  assert.deepEqual(now.loads.slice(0, 2), doc.loads);
  assert.deepEqual(now.loads.slice(2).map((l) => [l.firearmId, l.firearmName, l.caliber]),
    [['', 'Tikka T3x', '.308 Winchester'], ['', '', '6.5mm']]);
  assert.notEqual(now.loads[2].id, doc.loads[0].id);

  assert.equal(await importFile('sessions', doc.sessions), '✓ Imported 1 items successfully');
  now = await stored(page);
  assert.deepEqual([now.sessions[1].firearmId, now.sessions[1].loadId], ['1700000000001', '1700000000010']);
  assert.equal(now.firearms[0].roundCount, 150, 'no round count changes');

  assert.equal(await importFile('inventory', { powder: [{ name: 'H4350' }], gadgets: [{ name: 'x' }],
    primers: 'not a list' }), '✓ Imported 1 items successfully');
  now = await stored(page);
  assert.deepEqual(now.inventory.powder.map((p) => p.name), ['Varget', 'H4350']);
  assert.equal(now.inventory.gadgets, undefined);

  assert.equal(await importFile('analysis', { sdTests: [{ loadId: 'x', velocities: [1, 2] }], unknown: [{}] }),
    '✓ Imported 1 items successfully');
  assert.equal((await stored(page)).analysis.sdTests[0].loadId, 'x');

  const beforeEmpty = await storedText(page);
  await page.evaluate(() => localStorage.setItem('kestrune_data', 'marker'));
  assert.equal(await importFile('firearms', []), '✓ Imported 0 items successfully');
  assert.equal(await storedText(page), beforeEmpty, 'a list of none still saves');

  assert.ok(await page.$eval('#dataManagementModal', (m) => m.classList.contains('active')), 'stays open');
  assert.equal(await page.$$eval('#shareLoadSelect option', (os) => os.length), 3, 'chooser not yet refilled');
  await page.click('#dataManagementModal .modal-footer button');
  await openDialog(page);
  assert.equal(await page.$$eval('#shareLoadSelect option', (os) => os.length), 5);
  assert.equal(await page.$eval('#statFirearms', (n) => n.textContent), '5');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('import failures change nothing', async () => {
  const doc = richDocument();
  const page = await open(doc);
  await openDialog(page);
  const notJson = '[{"make": "A"},]';
  const parserMessage = await page.evaluate((t) => { try { JSON.parse(t); } catch (e) { return e.message; } }, notJson);
  const shared = { version: '1.0', type: 'load_recipe', load: { caliber: '.308' } };
  const cases = [
    ['firearms', { make: 'A' }, 'Expected array of firearms'],
    ['loads', shared, 'Expected array of loads'],
    ['sessions', 'null', 'Expected array of sessions'],
    ['inventory', doc.firearms, 'Expected inventory object'],
    ['inventory', 'null', 'Expected inventory object'],
    ['analysis', [], 'Expected analysis object'],
    ['firearms', notJson, parserMessage],
    ['firearms', [{ make: 'A' }, 7], 'Expected records in firearms: element 2 is a number'],
    ['loads', [{}, {}, null], 'Expected records in loads: element 3 is null'],
    ['inventory', { powder: [{ name: 'ok' }], primers: [{ name: 'ok' }, 'CCI'] },
      'Expected records in primers: element 2 is a text'],
    ['analysis', { ocwTests: [[]] }, 'Expected records in ocwTests: element 1 is a list'],
    ['firearms', [{ make: 'A' }, { make: 'B', extra: nest(129) }], 'Element 2 of firearms' + TOO_DEEP],
    ['inventory', { powder: [{ name: 'ok' }], dies: [{ name: 'deep', extra: nest(124) }] }, 'Element 1 of dies' + TOO_DEEP],
  ];
  for (const [kind, value, reason] of cases) {
    await clearNotices(page);
    await page.selectOption('#importType', kind);
    await page.setInputFiles('#importFileInput', jsonFile('i.json', typeof value === 'string' ? value
      : JSON.stringify(value)));
    assert.deepEqual(await notices(page, 1), [`⚠ Failed to import: ${reason}`], `${kind}: ${reason}`);
    assert.equal(await memoryText(page), JSON.stringify(doc), reason);
    assert.equal(await page.$eval('#importFileInput', (i) => i.value), '');
  }
  assert.equal(await storedText(page), JSON.stringify(doc));
  await page.context().close();
});

test('a failed save shows its own error and no success notice', async () => {
  const page = await open(richDocument());
  await openDialog(page);
  await page.evaluate(() => {
    Storage.prototype.setItem = function () { throw new Error('The quota has been exceeded.'); };
  });
  await page.setInputFiles('#importFileInput', jsonFile('i.json', [{ make: 'A' }]));
  assert.deepEqual(await notices(page, 1), ['⚠ Failed to save data: The quota has been exceeded.']);
  assert.equal(await page.$eval('#statFirearms', (n) => n.textContent), '3', 'the change stays on screen');
  await clearNotices(page);
  answerDialogs(page, [true, true, 'DELETE']);
  await page.click('text=🗑️ Delete All Data');
  assert.deepEqual(await notices(page, 1), ['⚠ Failed to save data: The quota has been exceeded.']);
  await page.waitForTimeout(100);
  assert.deepEqual(await toastTexts(page), ['⚠ Failed to save data: The quota has been exceeded.']);
  assert.equal(await page.$eval('#statFirearms', (n) => n.textContent), '0');
  await page.context().close();
});

test('sharing a load recipe: the file, its name, and a recipe without firearm', async () => {
  const doc = richDocument();
  const page = await open(doc);
  await openDialog(page);
  await page.click('text=📋 Export Load Recipe');
  assert.deepEqual(await notices(page, 1), ['⚠ Please select a load to share']);
  await clearNotices(page);

  await page.selectOption('#shareLoadSelect', '1700000000010');
  const withFirearm = await download(page, () => page.click('text=📋 Export Load Recipe'));
  assert.equal(withFirearm.name, '-308-winchester-175gr-hpbt.json');
  const file = JSON.parse(withFirearm.text);
  assert.equal(withFirearm.text, JSON.stringify(file, null, 2));
  assert.deepEqual(Object.keys(file), ['version', 'type', 'created', 'application', 'firearm', 'load']);
  assert.deepEqual([file.version, file.type, file.application], ['1.0', 'load_recipe', 'Kestrune']);
  assert.match(file.created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(file.firearm, { make: 'Tikka', model: 'T3x', caliber: '.308 Winchester', barrelLength: '24"',
    twist: '1:11' });
  assert.deepEqual(file.load, { caliber: '.308 Winchester', bullet: 'HPBT', bulletWeight: 175, bc: 0.505,
    bcType: 'G1', powder: 'Varget', charge: '44.5', primer: 'CCI BR2', brass: 'Lapua', oal: '2.800', cbto: '2.200',
    velocity: '2650', notes: 'accurate, "mild"' });
  assert.deepEqual(Object.keys(file.load), ['caliber', 'bullet', 'bulletWeight', 'bc', 'bcType', 'powder', 'charge',
    'primer', 'brass', 'oal', 'cbto', 'velocity', 'notes']);
  assert.deepEqual(await notices(page, 1), ['✓ Load recipe exported for sharing']);
  assert.equal(await page.$eval('#shareLoadSelect', (s) => s.value), '1700000000010', 'still chosen');

  await page.selectOption('#shareLoadSelect', '1700000000011');
  const without = await download(page, () => page.click('text=📋 Export Load Recipe'));
  assert.equal(without.name, '6-5mm-140-5gr-hpbt-match--img-src-x-onerror--window---xss-1--.json');
  const second = JSON.parse(without.text);
  assert.equal(second.firearm, null);
  assert.deepEqual(Object.keys(second.load), ['caliber', 'bullet', 'bulletWeight', 'bc', 'powder', 'charge',
    'notes'], 'members the recipe lacks are left out');
  assert.equal(await memoryText(page), JSON.stringify(doc));
  await page.context().close();
});

test('deleting all data: two confirmations and the typed word', async () => {
  const doc = richDocument();
  const page = await open(doc);
  await openDialog(page);
  const warning = '⚠️ WARNING: This will permanently delete ALL your data including firearms, loads, sessions, '
    + 'inventory, and analysis data.\n\nThis CANNOT be undone!\n\nAre you absolutely sure?';
  const second = 'Final confirmation: Type "DELETE" in the next prompt to confirm.';
  const cases = [
    // answers, dialogs seen, notice
    [[false], [warning], null],
    [[true, false], [warning, second], null],
    [[true, true, null], [warning, second, 'Type DELETE to confirm:'], '⚠ Data deletion cancelled'],
    [[true, true, 'delete'], [warning, second, 'Type DELETE to confirm:'], '⚠ Data deletion cancelled'],
    [[true, true, ' DELETE'], [warning, second, 'Type DELETE to confirm:'], '⚠ Data deletion cancelled'],
    [[true, true, 'DELETE '], [warning, second, 'Type DELETE to confirm:'], '⚠ Data deletion cancelled'],
  ];
  for (const [answers, dialogs, notice] of cases) {
    await clearNotices(page);
    const seen = answerDialogs(page, answers);
    await page.click('text=🗑️ Delete All Data');
    while (seen.length < answers.length) await page.waitForTimeout(10);
    if (notice) {
      assert.deepEqual(await notices(page, 1), [notice]);
      assert.equal(await page.$eval('#toastContainer .toast', (t) => t.className), 'toast info');
    } else {
      await page.waitForTimeout(50);
      assert.deepEqual(await toastTexts(page), []);
    }
    assert.deepEqual(seen, dialogs, answers.join());
    assert.equal(await memoryText(page), JSON.stringify(doc));
  }
  await clearNotices(page);
  const seen = answerDialogs(page, [true, true, 'DELETE']);
  await page.click('text=🗑️ Delete All Data');
  assert.deepEqual(await notices(page, 1), ['✓ All data has been deleted']);
  assert.equal(seen.length, 3);
  assert.equal(await storedText(page), await page.evaluate(() => DEFAULT_DOCUMENT));
  assert.equal(await page.$eval('#dataManagementModal', (m) => m.classList.contains('active')), false);
  assert.deepEqual(await page.$$eval('.stat-card .value', (vs) => vs.map((v) => v.textContent)), ['0', '0', '0', '0']);
  assert.equal(await page.$$eval('.data-card', (cs) => cs.length), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
