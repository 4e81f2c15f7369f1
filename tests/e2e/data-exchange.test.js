// The Data Management dialog in the real host: a backup written through the
// save dialog wherever the user picks, a download in its place when the write
// cannot happen, export and share downloads, and deleting all data followed
// by a restore of the backup.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { pageHelpers, wholeDownload: whole } = require('../lib/user');

const PHOTO = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ' + 'A'.repeat(2000);
const DOCUMENT = {
  firearms: [{ id: '1700000000001', make: 'Tikka', model: 'T3x café 🎯', caliber: '.308 Winchester',
    barrelLength: '24"', twistRate: '1:11', serialNumber: '', roundCount: 20, purchasePrice: '', images: [PHOTO],
    notes: 'line\nbreak "quoted" \\ back' }],
  loads: [{ id: '1700000000010', firearmId: '1700000000001', caliber: '.308 Winchester', bullet: 'HPBT',
    bulletWeight: 175, bc: 0.505, bcType: 'G1', powder: 'Varget', charge: '44.5', velocity: '2650', images: [],
    notes: '' }],
  sessions: [{ id: '1700000000020', date: '2025-01-14', firearmId: '1700000000001', loadId: '1700000000010',
    rounds: 20, targetImages: [{ image: PHOTO, analysis: null }], notes: '' }],
  inventory: { powder: [{ id: '1700000000030', name: 'Varget', quantity: 8, unit: 'lb' }], primers: [], bullets: [],
    brass: [], shellholders: [], dies: [], misc: [] },
  analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
  settings: {},
};

// A folder the host's process cannot write to; null when none can be made
// (root ignores the mode bits, so the folder is also made immutable).
function readOnlyFolder(parent) {
  const dir = fs.mkdtempSync(path.join(parent, 'read-only-'));
  fs.chmodSync(dir, 0o555);
  const writable = () => {
    try {
      fs.writeFileSync(path.join(dir, 'probe'), 'x');
      fs.rmSync(path.join(dir, 'probe'));
      return true;
    } catch { return false; }
  };
  if (writable()) {
    try { execFileSync('chattr', ['+i', dir], { stdio: 'ignore' }); } catch { /* not supported here */ }
  }
  return writable() ? null : dir;
}

function releaseFolder(dir) {
  try { execFileSync('chattr', ['-i', dir], { stdio: 'ignore' }); } catch { /* was not immutable */ }
  fs.chmodSync(dir, 0o755);
}

describe('the Data Management dialog in the real host', () => {
  let home;
  let host;
  let outside;
  let backupPath;
  const dataDir = () => path.join(home, '.local/share/kestrune/Kestrune/data');
  const dataFile = () => path.join(dataDir(), 'kestrune_data.json');
  const downloads = () => path.join(home, 'Downloads');
  const clickOn = (css) => pageHelpers(host).clickOn(css);
  const notices = () => pageHelpers(host).notices();
  const clearNotices = () => pageHelpers(host).clearNotices();
  const waitForNotice = (text) => pageHelpers(host).waitNotice(text, 30000);
  const openDialog = async () => {
    await clickOn('.header-actions button');
    await host.waitFor(() => host.exec('return isActive("dataManagementModal")'), 15000, 'the dialog');
  };
  const clickButton = (text) => pageHelpers(host).clickButton('dataManagementModal', text);
  // The indented backup text the page makes of its document at `created`.
  const backupText = (created) => host.exec('return jsonIndented(backupFile(appData, new Date(arguments[0])));', created);

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-data-e2e-'));
    outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-outside-'));
    fs.mkdirSync(dataDir(), { recursive: true });
    fs.writeFileSync(dataFile(), JSON.stringify(DOCUMENT));
    host = await startHost({ home });
    await host.waitFor(() => host.exec('return typeof loadState !== "undefined" && loadState === "loaded"'),
      15000, 'the document to load');
    await host.exec(`window.__consoleErrors = [];
      const original = console.error;
      console.error = (...args) => { window.__consoleErrors.push(args.map(String).join(' ')); original(...args); };`);
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
    fs.rmSync(outside, { recursive: true, force: true });
  });

  it('writes the backup through the save dialog to a folder outside Downloads, Documents and home', async () => {
    backupPath = path.join(outside, 'my backup.json');
    host.setSaveAnswer(backupPath);
    await openDialog();
    await clickButton('💾 Create Backup');
    await waitForNotice('✓ Backup saved to: my backup.json');
    const bytes = fs.readFileSync(backupPath);
    const backup = JSON.parse(bytes.toString('utf8'));
    assert.ok(bytes.equals(Buffer.from(await backupText(backup.created), 'utf8')), 'byte-exact indented text');
    assert.equal(JSON.stringify(backup.data), JSON.stringify(DOCUMENT));
    assert.deepEqual(fs.readdirSync(downloads()), []);

    // A cancelled dialog: no file, no notice.
    host.setSaveAnswer(null);
    await clearNotices();
    await clickButton('💾 Create Backup');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await notices(), []);
    assert.deepEqual(fs.readdirSync(downloads()), []);
    assert.deepEqual(fs.readdirSync(outside), ['my backup.json']);
  });

  it('downloads the backup into Downloads, numbered, when the scope refuses the write or the folder is read-only',
    async (t) => {
      const readOnly = readOnlyFolder(outside);
      if (!readOnly) {
        t.skip('no read-only folder can be made here');
        return;
      }
      try {
        const cases = [
          // Paths the scope refuses although the dialog answered them: the
          // data file itself, and one with a ".." segment.
          [dataFile(), 'forbidden path: '],
          [`${outside}/sub/../refused.json`, 'forbidden path: '],
          [path.join(readOnly, 'backup.json'), 'failed to open file at path: '],
        ];
        const names = [];
        for (const [answer, failure] of cases) {
          host.setSaveAnswer(answer);
          await clearNotices();
          await host.exec('window.__consoleErrors.length = 0;');
          await clickButton('💾 Create Backup');
          await waitForNotice('✓ Backup created successfully');
          const logged = await host.exec('return window.__consoleErrors;');
          assert.equal(logged.length, 1, answer);
          assert.ok(logged[0].includes(failure), logged[0]);
          const today = new Date().toISOString().slice(0, 10);
          const name = `kestrune-backup-${today}${names.length ? ` (${names.length})` : ''}.json`;
          const file = path.join(downloads(), name);
          await host.waitFor(() => whole(file), 30000, name);
          const text = fs.readFileSync(file, 'utf8');
          assert.equal(text, await backupText(JSON.parse(text).created), name);
          names.push(name);
        }
        assert.deepEqual(fs.readdirSync(downloads()).sort(), names.sort(), 'the first download is kept');
        assert.deepEqual(fs.readdirSync(readOnly), []);
        assert.equal(fs.existsSync(path.join(outside, 'refused.json')), false);
        assert.equal(fs.readFileSync(dataFile(), 'utf8'), JSON.stringify(DOCUMENT), 'the data file is untouched');
      } finally {
        releaseFolder(readOnly);
      }
    });

  it('exports and shares through downloads', async () => {
    for (const name of fs.readdirSync(downloads())) fs.rmSync(path.join(downloads(), name));
    await clickButton('Loads (CSV)');
    await clickButton('Inventory (JSON)');
    await host.exec('const s = document.getElementById("shareLoadSelect"); s.value = "1700000000010";');
    await clickButton('📋 Export Load Recipe');
    const files = ['kestrune-loads.csv', 'kestrune-inventory.json', '-308-winchester-175gr-hpbt.json'];
    await host.waitFor(() => files.every((f) => whole(path.join(downloads(), f))), 30000, 'the downloads');
    const read = (f) => fs.readFileSync(path.join(downloads(), f), 'utf8');
    assert.equal(read('kestrune-loads.csv').split('\n')[1],
      '1700000000010,1700000000001,.308 Winchester,HPBT,175,0.505,G1,Varget,44.5,2650,[],,Tikka T3x café 🎯');
    assert.equal(read('kestrune-inventory.json'), JSON.stringify(DOCUMENT.inventory, null, 2));
    assert.equal(JSON.parse(read(files[2])).firearm.model, 'T3x café 🎯');
  });

  it('keeps every download of quick clicks, each in a file of its own', async () => {
    for (const name of fs.readdirSync(downloads())) fs.rmSync(path.join(downloads(), name));
    for (let k = 0; k < 6; k++) await clickButton('Loads (CSV)');
    const files = ['kestrune-loads.csv', ...[1, 2, 3, 4, 5].map((n) => `kestrune-loads (${n}).csv`)];
    await host.waitFor(() => files.every((f) => whole(path.join(downloads(), f))), 30000, 'the downloads').catch((e) => {
      e.message += `; in Downloads: ${fs.readdirSync(downloads()).join(', ')}; host: ${host.driverLog.join('')
        .split('\n').filter((l) => l.includes('download')).join(' | ')}`;
      throw e;
    });
    const texts = files.map((f) => fs.readFileSync(path.join(downloads(), f), 'utf8'));
    assert.ok(texts.every((t) => t === texts[0]), 'each download is whole');
    assert.deepEqual(fs.readdirSync(downloads()).sort(), files.sort());
  });

  it('deleting all data leaves the previous document in the backup folder; the backup brings it back', async () => {
    const before = fs.readFileSync(dataFile(), 'utf8');
    await clickButton('🗑️ Delete All Data');
    for (const answer of [true, true, 'DELETE']) {
      await host.waitFor(async () => (await host.alertText()) !== null, 15000, 'the confirmation');
      if (answer === true) await host.acceptAlert();
      else await host.answerPrompt(answer);
    }
    await waitForNotice('✓ All data has been deleted');
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), await host.exec('return DEFAULT_DOCUMENT;'));
    const backups = path.join(dataDir(), 'backups');
    const kept = fs.readdirSync(backups).map((n) => fs.readFileSync(path.join(backups, n), 'utf8'));
    assert.ok(kept.includes(before), 'the previous data file is among the backups');
    assert.equal(await host.exec('return document.getElementById("statFirearms").textContent'), '0');

    await openDialog();
    await clearNotices();
    // The file chooser's change runs the restore from a timer: WebDriver's
    // typing into the chooser would wait for the confirmation it opens.
    await host.exec(`const input = document.getElementById('restoreFileInput');
      input.onchange = (event) => setTimeout(() => restoreBackup(event), 0);`);
    await host.type(await host.find('#restoreFileInput'), backupPath);
    await host.waitFor(async () => (await host.alertText()) !== null, 15000, 'the restore confirmation');
    await host.acceptAlert();
    const created = JSON.parse(fs.readFileSync(backupPath, 'utf8')).created;
    const day = await host.exec('return new Date(arguments[0]).toLocaleDateString();', created);
    await waitForNotice(`✓ Backup restored (from ${day})`);
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), JSON.stringify(DOCUMENT));
    assert.equal(await host.exec('return document.getElementById("statFirearms").textContent'), '1');
    assert.equal(await host.exec('return isActive("dataManagementModal")'), false);
  });
});
