// Closing the real program while the page's save is on its way: a
// window-manager close or SIGTERM (as at logout) right after a dialog's Save
// takes the window away at once and lets the save reach the disk before the
// program ends, however slow the save (a large document, a save held by the
// test host); a save that fails meanwhile brings the window back with its
// notice; a restore, an import or a backup on its way is waited for too; an
// open confirm is dismissed so that the program ends at once; a page that
// never answers cannot keep the program alive past the bound; a program
// started while another is ending loads only once the ending one's saves are
// written, says so meanwhile and refuses a restore or Delete All until then,
// and does not wait for the ending one's downloads. Ctrl+C and a closed
// terminal are in close-from-terminal.test.js, the failures a close meets in
// close-failures.test.js.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, POST_TERMINATE } = require('../lib/host');
const { storedDocument, storeDocument, storedMakes, alive, limitFileSize } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');
const { hostsInTurn } = require('../lib/hosts-in-turn');

const MB = 1024 * 1024;

// The page itself asks the test host for the close or the signal as soon as
// the dialog's Save has sent the document (its submit is done), so that the
// end does not wait on the test's driver.
const WAYS = [['the window manager\'s close', 'close'], ['SIGTERM', 'terminate']];

function closeAfterSubmit(host, message) {
  return host.exec(`document.getElementById('addFirearmForm').addEventListener('submit', () => setTimeout(() =>
    window.webkit.messageHandlers.kestruneTest.postMessage(arguments[0]), 0), { once: true });`, message);
}


// A backup file of the application holding these firearms and `bulkBytes` of text.
function backupText(bulkBytes, firearms) {
  return JSON.stringify({ version: '1.0', created: new Date().toISOString(), application: 'Kestrune',
    data: JSON.parse(storedDocument(bulkBytes, firearms)) });
}

describe('closing the program while a save is on its way', () => {
  let home;
  let host;
  let page;

  const turn = hostsInTurn();
  const start = async (opts = {}) => ({ host, page } = await turn.start({ home, ...opts }));

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-close-save-')); });
  after(async () => {
    await turn.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  for (const [way, message] of WAYS) {
    it(`${way} right after a dialog's Save keeps the change, there after a restart`, async () => {
      storeDocument(home, storedDocument(30 * MB));
      await start();
      const pid = host.pid;
      const make = `Closed by ${way}`;
      await closeAfterSubmit(host, message);
      await page.addFirearm(make).catch(() => { /* the program may end before the click is answered */ });
      await turn.ended(pid, 20000);
      assert.deepEqual(storedMakes(home), [make]);
      await start();
      assert.deepEqual(await host.exec('return appData.firearms.map((f) => f.make)'), [make]);
      await turn.stop();
    });
  }

  // The host holds the save longer than the program used to wait for it.
  const HELD_MS = 8000;
  for (const [way, message] of WAYS) {
    it(`${way} while a save is held slow: the window goes at once, the program ends after the save`, async () => {
      storeDocument(home, storedDocument(1024));
      await start();
      const pid = host.pid;
      const make = `Held, closed by ${way}`;
      host.holdSaves(HELD_MS);
      await closeAfterSubmit(host, message);
      await page.addFirearm(make).catch(() => { /* the window may go before the click is answered */ });
      await host.waitFor(() => !turn.mainWindowShown(), 10000, 'the window to go');
      assert.ok(alive(pid), 'the program waits for the save');
      assert.deepEqual(storedMakes(home), [], 'the save is still held');
      process.kill(pid, 'SIGTERM');  // a second request while waiting changes nothing
      await turn.ended(pid, 60000);
      assert.deepEqual(storedMakes(home), [make]);
      await start();
      assert.deepEqual(await host.exec('return appData.firearms.map((f) => f.make)'), [make]);
      await turn.stop();
    });
  }

  // The disk refuses the held save once the window has gone.
  for (const [way, message] of WAYS) {
    it(`a save that fails after ${way} brings the window back with its notice; a close then ends the program`,
      async () => {
        storeDocument(home, storedDocument(2 * MB));
        await start();
        const pid = host.pid;
        host.holdSaves(4000);
        await closeAfterSubmit(host, message);
        await page.addFirearm('Not saved').catch(() => { /* the window may go before the click is answered */ });
        await host.waitFor(() => !turn.mainWindowShown(), 10000, 'the window to go');
        limitFileSize(pid, MB);
        await host.waitFor(turn.mainWindowShown, 30000, 'the window to come back');
        assert.ok(alive(pid), 'the program goes on');
        assert.equal(await page.bannerText('saveFailureBanner'),
          'Your latest changes are not saved: File too large (os error 27)');
        assert.deepEqual(await host.exec('return appData.firearms.map((f) => f.make)'), ['Not saved']);
        assert.deepEqual(storedMakes(home), []);
        // Asked for once this script has answered, so that the end cannot cut its answer.
        await host.exec(`setTimeout(() => window.webkit.messageHandlers.kestruneTest.postMessage(arguments[0]), 100)`,
          message);
        await turn.ended(pid, 20000);
        assert.deepEqual(storedMakes(home), []);
      });
  }

  // A close that comes while the chosen file is still read (40 MB): the
  // change is saved before the program ends. The page asks for the close
  // itself, right after the restore's confirmation or the import's start.
  const BIG = 40 * MB;
  const UNDER_WAY = [
    ['a restore', 'restoreFileInput', 'restoreBackup', (file) => fs.writeFileSync(file,
      backupText(BIG, [{ ...kept, id: '1700000000002', make: 'Restored' }])), ['Restored']],
    ['an import', 'importFileInput', 'importData', (file) => fs.writeFileSync(file,
      JSON.stringify([{ make: 'Imported', model: 'T3x', notes: 'x'.repeat(BIG) }])), ['Kept', 'Imported']],
  ];
  for (const [what, input, run, writeFile, makes] of UNDER_WAY) {
    it(`SIGTERM while ${what}'s file is read: the change is saved before the program ends`, async () => {
      storeDocument(home, storedDocument(1024, [kept]));
      await start();
      const pid = host.pid;
      const file = path.join(home, 'Documents', `${input}.json`);
      writeFile(file);
      await host.exec(`document.getElementById(arguments[0]).onchange = (event) => setTimeout(() => {
        ${run}(event); ${POST_TERMINATE}; }, 0);`, input);
      await page.pickFile(input, file);
      if (run === 'restoreBackup') await host.acceptAlert();
      await turn.ended(pid, 60000);
      fs.rmSync(file);
      assert.deepEqual(storedMakes(home), makes);
    });
  }

  it('SIGTERM while Create Backup\'s write fails: its download arrives whole before the program ends', async () => {
    storeDocument(home, storedDocument(8 * MB, [kept]));
    await start();
    const pid = host.pid;
    host.setSaveAnswer(path.join(home, 'Documents', 'backup.json'));
    limitFileSize(pid, MB);
    // The page asks for the close as soon as the write is sent; the write then fails on the size limit.
    await host.exec(`const files = window.__KESTRUNE__.fs; const write = files.writeTextFile;
      files.writeTextFile = function () { const done = write.apply(files, arguments); ${POST_TERMINATE}; return done; };
      setTimeout(createBackup, 0);`);
    await turn.ended(pid, 60000);
    const downloads = fs.readdirSync(path.join(home, 'Downloads'));
    assert.equal(downloads.length, 1, `one download: ${downloads.join(', ')}`);
    assert.match(downloads[0], /^kestrune-backup-\d{4}-\d\d-\d\d\.json$/);
    const backup = JSON.parse(fs.readFileSync(path.join(home, 'Downloads', downloads[0]), 'utf8'));
    assert.deepEqual(backup.data.firearms.map((f) => f.make), ['Kept']);
    assert.ok(!fs.existsSync(path.join(home, 'Documents', 'backup.json')));
    fs.rmSync(path.join(home, 'Downloads'), { recursive: true, force: true });
  });

  const kept = { id: '1700000000001', make: 'Kept', model: 'T3x', caliber: '6.5 Creedmoor', images: [] };

  // A user who starts the program again as soon as its window has gone,
  // while the ending program still waits for a save held slow.
  const HELD_LONG_MS = 15000;
  for (const [way, message] of WAYS) {
    it(`a program started right after ${way} loads the change being saved, and keeps its own`, async (t) => {
      storeDocument(home, storedDocument(1024, [kept]));
      await start();
      const first = host;
      const firstPid = first.pid;
      first.holdSaves(HELD_LONG_MS);
      await closeAfterSubmit(first, message);
      await page.addFirearm('First program').catch(() => { /* the window may go before the click is answered */ });
      await first.waitFor(() => !turn.mainWindowShown(), 10000, 'the window to go');
      const began = Date.now();
      const second = await startHost({ home });
      try {
        const secondPage = pageHelpers(second);
        assert.ok(alive(firstPid), 'the first program still waits for its save');
        // The second waits with its window responsive: its page answers and repaints.
        assert.equal(await second.exec('return loadState'), 'loading');
        assert.ok((await second.screenshot()).length > 0);
        await secondPage.waitLoaded(HELD_LONG_MS + 30000);
        t.diagnostic(`loaded ${Date.now() - began} ms after the start`);
        assert.deepEqual(await second.exec('return appData.firearms.map((f) => f.make)'), ['Kept', 'First program']);
        await secondPage.addFirearm('Second program');
        await secondPage.waitNotice('✓ Firearm added');
        assert.deepEqual(storedMakes(home), ['Kept', 'First program', 'Second program']);
      } finally {
        await second.stop();
      }
      await first.waitFor(() => !alive(firstPid), 60000, 'the first program to end');
      await turn.stop();
      assert.deepEqual(storedMakes(home), ['Kept', 'First program', 'Second program']);
    });
  }

  it('a program started while another is ending says that its load waits, and refuses a restore and Delete All until it answers',
    async () => {
      storeDocument(home, storedDocument(1024, [kept]));
      await start();
      const first = host;
      const firstPid = first.pid;
      first.holdSaves(HELD_LONG_MS);
      await closeAfterSubmit(first, 'terminate');
      await page.addFirearm('First program').catch(() => { /* the window may go before the click is answered */ });
      await first.waitFor(() => !turn.mainWindowShown(), 10000, 'the window to go');
      const backupFile = path.join(home, 'Documents', 'restore-me.json');
      fs.writeFileSync(backupFile, backupText(0, [{ ...kept, id: '1700000000003', make: 'Restored' }]));
      const second = await startHost({ home });
      try {
        const secondPage = pageHelpers(second);
        await second.waitFor(async () => (await secondPage.bannerText('loadWaitNotice')) !== null, 10000,
          'the line on the wait');
        assert.equal(await secondPage.bannerText('loadWaitNotice'),
          'Waiting for the Kestrune window that is closing to finish saving your data…');
        const refused = '⚠ Your data is still loading; the change was not made';
        await secondPage.clickOn('.header-actions button');
        await second.exec(`document.getElementById('restoreFileInput').onchange = (event) =>
          setTimeout(() => restoreBackup(event), 0);`);
        await secondPage.pickFile('restoreFileInput', backupFile);
        await secondPage.waitNotice(refused);
        await secondPage.clearNotices();
        await second.exec('setTimeout(clearAllData, 0);');
        await secondPage.waitNotice(refused);
        assert.deepEqual(second.windows().filter((w) => w.transientFor), [], 'nothing asked');
        assert.equal(await second.exec('return loadState'), 'loading');
        await secondPage.waitLoaded(HELD_LONG_MS + 30000);
        assert.equal(await secondPage.bannerText('loadWaitNotice'), null, 'the line goes once the load answers');
        assert.deepEqual(await second.exec('return appData.firearms.map((f) => f.make)'), ['Kept', 'First program']);
      } finally {
        await second.stop();
      }
      await first.waitFor(() => !alive(firstPid), 60000, 'the first program to end');
      await turn.stop();
      assert.deepEqual(storedMakes(home), ['Kept', 'First program']);
    });

  it('a program started while another waits only for its stalled download loads at once', async () => {
    storeDocument(home, storedDocument(1024, [kept]));
    // The download cannot go on until long after the close's bound.
    await start({ env: { KESTRUNE_TEST_DOWNLOAD_HOLD_MS: '90000', KESTRUNE_TEST_CLOSE_WAIT_MS: '30000' } });
    const first = host;
    const firstPid = first.pid;
    await page.addFirearm('First program');
    await page.waitNotice('✓ Firearm added');
    await first.exec('exportData("firearms", "json");');
    const download = path.join(home, 'Downloads', 'kestrune-firearms.json');
    await first.waitFor(() => fs.existsSync(download), 10000, 'the download to take its file');
    process.kill(firstPid, 'SIGTERM');
    await first.waitFor(() => !turn.mainWindowShown(), 10000, 'the window to go');
    const second = await startHost({ home });
    try {
      await pageHelpers(second).waitLoaded(25000);
      assert.ok(alive(firstPid), 'the first program still waits for its download');
      assert.equal(await second.exec('return document.getElementById("loadWaitNotice")'), null);
      assert.deepEqual(await second.exec('return appData.firearms.map((f) => f.make)'), ['Kept', 'First program']);
    } finally {
      await second.stop();
    }
    await first.waitFor(() => !alive(firstPid), 60000, 'the first program to end');
    await turn.stop();
    assert.ok(!fs.existsSync(download), 'the cut download leaves nothing');
  });

  const REMOVE = 'document.querySelector(\'#firearmsGrid [data-action="remove"]\').click()';

  // The page's scripts wait on an open dialog and cannot answer the close.
  const OPEN_DIALOGS = [
    ['a Delete\'s confirm', REMOVE, 'Delete this firearm?'],
    ['a prompt', 'prompt("Name?", "Varget")', 'Name?'],
    ['an alert', 'alert("Saved")', 'Saved'],
  ];
  for (const [what, script, text] of OPEN_DIALOGS) {
    it(`SIGTERM while ${what} is open ends the program at once, nothing deleted`, async (t) => {
      storeDocument(home, storedDocument(1024, [kept]));
      await start();
      const pid = host.pid;
      await page.openTab('firearms');
      await host.exec(`setTimeout(() => ${script}, 0);`);
      assert.equal(await host.alertTitle(), 'kestrune-app');
      assert.equal(await host.alertText(), text);
      const began = Date.now();
      process.kill(pid, 'SIGTERM');
      await turn.ended(pid, 20000);
      const took = Date.now() - began;
      t.diagnostic(`ended ${took} ms after SIGTERM`);
      assert.ok(took < 4000, `ended ${took} ms after SIGTERM`);
      assert.deepEqual(storedMakes(home), ['Kept']);
    });
  }

  it('a confirm the page opens while the program waits for a save does not hold the end', async () => {
    storeDocument(home, storedDocument(1024, [kept]));
    await start();
    const pid = host.pid;
    await page.openTab('firearms');
    host.holdSaves(3000);
    // The window going tells the page that the close has begun.
    await host.exec(`document.addEventListener('visibilitychange', () => ${REMOVE}, { once: true });
      saveData();
      window.webkit.messageHandlers.kestruneTest.postMessage('terminate');`);
    await turn.ended(pid, 30000);
    assert.deepEqual(storedMakes(home), ['Kept']);
  });

  it('a page that never answers cannot keep the program alive past the bound', async (t) => {
    await start({ env: { KESTRUNE_TEST_CLOSE_WAIT_MS: '3000' } });
    await host.exec('savesSettled = function () { return new Promise(function () {}); };');
    const pid = host.pid;
    const began = Date.now();
    process.kill(pid, 'SIGTERM');
    await turn.ended(pid, 20000);
    t.diagnostic(`ended ${Date.now() - began} ms after SIGTERM`);
  });
});
