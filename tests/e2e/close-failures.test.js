// Failures that come while a close of the real program waits, and what the
// user is told of them: two saves under way, the earlier failing and the
// later written, end the program (the disk holds the latest document); a
// close soon after a save failed saves the change once more, and ends the
// program when that save is written or brings the window back with the
// failure when it fails too, a close made then ending the program; a
// download that fails (an export into a full Downloads folder, Create
// Backup's fallback download when its write failed too) brings the window
// back with the download's failure notice, and a close made then ends the
// program. Only windows still open come back: a print dialog ended while the
// windows were hidden stays gone.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { POST_TERMINATE } = require('../lib/host');
const f = require('../lib/faults');
const { hostsInTurn } = require('../lib/hosts-in-turn');

const MB = 1024 * 1024;
const NO_ROOM = 'No space left on device (os error 28)';
const kept = { id: '1700000000001', make: 'Kept', model: 'T3x', caliber: '6.5 Creedmoor', images: [],
  notes: 'n'.repeat(MB) };

describe('failures while a close waits', () => {
  let home;
  let host;
  let page;

  const turn = hostsInTurn();
  const start = async (opts = {}) => ({ host, page } = await turn.start({ home, ...opts }));
  const downloads = () => path.join(home, 'Downloads');
  const shown = (title) => host.windows().filter((w) => w.title === title);

  // The window is back with the page's notice and the program goes on; a close then ends it.
  async function windowBackWith(pid, notice) {
    await host.waitFor(turn.mainWindowShown, 30000, 'the window to come back');
    await page.waitNotice(notice);
    assert.ok(f.alive(pid), 'the program goes on');
    process.kill(pid, 'SIGTERM');
    await turn.ended(pid);
  }

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-close-failures-')); });
  after(async () => {
    await turn.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('two saves under way at a close, the earlier failing and the later written: the program ends', async () => {
    f.storeDocument(home, f.storedDocument(2 * MB));
    await start();
    const pid = host.pid;
    const change = (make, holdMs) => {
      host.holdSaves(holdMs);
      return host.exec(`appData.firearms.push({ id: String(Date.now()), make: arguments[0] }); saveData();
        return savesInFlight;`, make);
    };
    assert.equal(await change('First', 6000), 1);
    await new Promise((r) => setTimeout(r, 500));  // the host has taken the first save's hold
    assert.equal(await change('Second', 14000), 2);
    process.kill(pid, 'SIGTERM');
    await host.waitFor(() => !turn.mainWindowShown(), 10000, 'the window to go');
    f.limitFileSize(pid, MB);
    await host.waitFor(async () => (await host.exec('return savesInFlight')) === 1, 20000, 'the first save to fail');
    f.limitFileSize(pid, null);
    await turn.ended(pid);
    assert.deepEqual(f.storedMakes(home), ['First', 'Second']);
  });

  // A save fails on the file-size limit and the page asks for a close 30,
  // 100 or 300 ms after that failure was answered: the close saves the change
  // once more. Every save is held 1.5 s, so that the test can lift the limit
  // before the one sent again is written.
  const SOON_AFTER_A_FAILURE = [
    [30, 'terminate', 'lifted'], [100, 'close', 'lifted'], [300, 'terminate', 'lifted'],
    [30, 'close', 'kept'], [100, 'terminate', 'kept'], [300, 'close', 'kept'],
  ];
  for (const [ms, message, limit] of SOON_AFTER_A_FAILURE) {
    it(`a ${message === 'close' ? 'window close' : 'SIGTERM'} ${ms} ms after a save failed, the limit then ${limit}`,
      async () => {
        f.storeDocument(home, f.storedDocument(2 * MB));
        await start();
        const pid = host.pid;
        f.limitFileSize(pid, MB);
        host.holdSaves(1500);
        await host.exec(`appData.firearms.push({ id: '1700000000009', make: 'Changed' });
          saveData().then(() => setTimeout(() =>
            window.webkit.messageHandlers.kestruneTest.postMessage(arguments[0]), arguments[1]));`, message, ms);
        await host.waitFor(async () => (await host.exec('return savesSent')) === 2, 20000,
          'the close to send the change again');
        if (limit === 'lifted') {
          f.limitFileSize(pid, null);
          await turn.ended(pid);
          assert.deepEqual(f.storedMakes(home), ['Changed']);
          return;
        }
        assert.equal(await page.bannerText('saveFailureBanner'),
          'Your latest changes are not saved: File too large (os error 27)');
        await windowBackWith(pid, '⚠ Failed to save data: File too large (os error 27)');
        assert.deepEqual(f.storedMakes(home), []);
      });
  }

  describe('with a full Downloads folder', () => {
    let mounted = false;
    before(() => {
      fs.rmSync(downloads(), { recursive: true, force: true });
      mounted = f.mountTmpfs(downloads(), 64 * 1024);
    });
    after(() => { if (mounted) f.unmount(downloads()); });

    it('an export with a close right after it: the window comes back with the failure, a close then ends',
      async (t) => {
        if (!mounted) return t.skip('no small file system can be mounted here');
        f.storeDocument(home, f.storedDocument(1024, [kept]));
        await start();
        const pid = host.pid;
        await host.exec(`setTimeout(() => { exportData('firearms', 'json'); ${POST_TERMINATE}; }, 0);`);
        await windowBackWith(pid, `⚠ Failed to download kestrune-firearms.json: ${NO_ROOM}`);
        assert.deepEqual(fs.readdirSync(downloads()), []);
      });

    it('Create Backup whose write and fallback download both fail during a close: the window comes back',
      async (t) => {
        if (!mounted) return t.skip('no small file system can be mounted here');
        f.storeDocument(home, f.storedDocument(1024, [kept]));
        await start();
        const pid = host.pid;
        host.setSaveAnswer(path.join(home, 'Documents', 'backup.json'));
        f.limitFileSize(pid, 64 * 1024);
        await host.exec(`const files = window.__KESTRUNE__.fs; const write = files.writeTextFile;
          files.writeTextFile = function () { const done = write.apply(files, arguments); ${POST_TERMINATE}; return done; };
          setTimeout(createBackup, 0);`);
        const name = `kestrune-backup-${new Date().toISOString().slice(0, 10)}.json`;
        await windowBackWith(pid, `⚠ Failed to download ${name}: ${NO_ROOM}`);
        assert.deepEqual(fs.readdirSync(downloads()), []);
        assert.ok(!fs.existsSync(path.join(home, 'Documents', 'backup.json')));
      });

    it('a print dialog ended while the windows were hidden is not shown again', async (t) => {
      if (!mounted) return t.skip('no small file system can be mounted here');
      f.storeDocument(home, JSON.stringify({ ...JSON.parse(f.storedDocument(1024, [kept])),
        loads: [{ id: 'l1', firearmId: kept.id, caliber: '.308 Winchester', bullet: 'HPBT', bulletWeight: 175,
          powder: 'Varget', charge: '44.5' }] }));
      // The export's file is taken at once; its bytes come, and fail, 10 s later.
      await start({ env: { KESTRUNE_TEST_PRINT_DIR: null, KESTRUNE_TEST_DOWNLOAD_HOLD_MS: '10000' } });
      const pid = host.pid;
      await host.exec('setTimeout(() => exportData("firearms", "json"), 0);');
      await host.waitFor(() => fs.existsSync(path.join(downloads(), 'kestrune-firearms.json')), 10000,
        'the export to take its file');
      await host.exec('setTimeout(() => { printLoadLabelDirect("l1"); executeLabelPrint("l1"); }, 0);');
      await host.waitFor(() => shown('Print').length === 1, 15000, 'the print dialog');
      process.kill(pid, 'SIGTERM');
      await host.waitFor(() => !turn.mainWindowShown() && shown('Print').length === 0, 10000, 'the windows to go');
      await host.waitFor(turn.mainWindowShown, 30000, 'the window to come back');
      await page.waitNotice(`⚠ Failed to download kestrune-firearms.json: ${NO_ROOM}`);
      await new Promise((r) => setTimeout(r, 1000));
      assert.deepEqual(shown('Print'), [], 'the print dialog stays gone');
      assert.deepEqual(host.windows().filter((w) => w.transientFor), [], 'no other window came back');
      // Showing the dialog again from a reference kept to it would show a destroyed widget.
      assert.doesNotMatch(host.driverLog.join(''), /CRITICAL/);
      process.kill(pid, 'SIGTERM');
      await turn.ended(pid);
    });
  });
});
