// Saves that the disk refuses, in the real host: the data folder turned
// read-only, the disk filling up during the save (a small tmpfs on the data
// folder where the sandbox allows mounting one), a file-size limit. The page
// says "Failed to save data: …" and keeps its notice that the latest changes
// are not saved, the stored file stays as it was, and a later save after the
// fault clears carries the change.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const f = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

// A stored document of about 600 KB, so that a save needs room on the disk.
const PHOTO = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ' + 'A'.repeat(600 * 1024);
const DOCUMENT = {
  firearms: [{ id: '1700000000001', make: 'Stored', model: 'T3x', caliber: '6.5 Creedmoor', images: [PHOTO] }],
  loads: [], sessions: [],
  inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
  analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
  settings: {},
};
const TMPFS_BYTES = 16 * 1024 * 1024;

describe('a save that the disk refuses, in the real host', () => {
  let home;
  let host;
  let page;
  let tmpfs = false;
  const dataDir = () => f.dataDirOf(home);
  const dataFile = () => f.dataFileOf(home);
  const makes = () => JSON.parse(fs.readFileSync(dataFile(), 'utf8')).firearms.map((x) => x.make);
  const cardTitles = () => host.exec('return [...document.querySelectorAll("#firearmsGrid .data-card h3")]'
    + '.map((h) => h.textContent)');

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-faults-save-'));
    tmpfs = f.mountTmpfs(dataDir(), TMPFS_BYTES);
    fs.mkdirSync(dataDir(), { recursive: true });
    fs.writeFileSync(dataFile(), JSON.stringify(DOCUMENT));
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoadAnswered();
    assert.equal(await host.exec('return loadState'), 'loaded');
  });
  after(async () => {
    if (host) await host.stop();
    if (tmpfs) f.unmount(dataDir());
    else if (home) f.makeWritable(dataDir());
    fs.rmSync(home, { recursive: true, force: true });
  });

  // Makes a change while the fault holds and checks what the page and the disk show;
  // returns the reason the page names.
  async function changeRefusedByDisk(make, reasonPattern) {
    const before = fs.readFileSync(dataFile());
    await page.clearNotices();
    await page.addFirearm(make);
    await host.waitFor(async () => (await page.notices()).length > 0, 10000, 'the error notice');
    const shown = await page.notices();
    const m = /^⚠ Failed to save data: (.+)$/s.exec(shown[0]);
    assert.ok(m, shown[0]);
    const reason = m[1];
    assert.match(reason, reasonPattern);
    assert.ok(!reason.startsWith('Failed to save data'), 'the prefix once');
    assert.deepEqual(shown, [`⚠ Failed to save data: ${reason}`], 'no success notice after a failed save');
    assert.equal(await page.bannerText('saveFailureBanner'), 'Your latest changes are not saved: ' + reason);
    assert.equal(await host.exec('return isActive("addFirearmModal")'), false);
    assert.ok((await cardTitles()).includes(`${make} T3x`), 'the change stays on screen');
    assert.ok(fs.readFileSync(dataFile()).equals(before), 'the stored file is intact');
    assert.deepEqual(f.tempFiles(dataDir()), [], 'no temporary file left behind');
    return reason;
  }

  // Every backup left in the folder is a whole copy of a stored document.
  function backupsParse() {
    const dir = path.join(dataDir(), 'backups');
    for (const name of fs.readdirSync(dir)) {
      const text = fs.readFileSync(path.join(dir, name), 'utf8');
      assert.doesNotThrow(() => JSON.parse(text), `backup ${name} (${text.length} characters) is whole`);
    }
  }

  it('the data folder turned read-only: refused, and "Try Again" saves once it is writable', async (t) => {
    let release;
    if (tmpfs) {
      f.remountTmpfs(dataDir(), 'ro');
      release = () => f.remountTmpfs(dataDir(), 'rw');
    } else if (f.makeReadOnly(dataDir())) {
      release = () => f.makeWritable(dataDir());
    } else {
      t.skip('no read-only folder can be made here');
      return;
    }
    try {
      await changeRefusedByDisk('Read Only',
        /^(Read-only file system \(os error 30\)|Permission denied \(os error 13\)|Operation not permitted \(os error 1\))$/);
    } finally {
      release();
    }
    await page.clearNotices();
    await page.clickOn('#saveFailureBanner button');
    await host.waitFor(() => makes().includes('Read Only'), 10000, 'the change in the data file');
    assert.deepEqual(makes(), ['Stored', 'Read Only']);
    await host.waitFor(async () => (await page.bannerText('saveFailureBanner')) === null, 5000, 'the notice to go');
    assert.deepEqual(await page.notices(), ['✓ Your changes are saved']);
    assert.deepEqual(f.tempFiles(dataDir()), []);
  });

  it('the disk fills during the save: refused, and the next change after room is made carries both', async (t) => {
    if (!tmpfs) {
      t.skip('no tmpfs can be mounted here to fill');
      return;
    }
    // Leave less room than one copy of the document needs. No backups either: a
    // backup of the same second would be replaced by the new one and free its room.
    fs.rmSync(path.join(dataDir(), 'backups'), { recursive: true, force: true });
    const stat = fs.statfsSync(dataDir());
    const filler = path.join(dataDir(), 'filler.bin');
    fs.writeFileSync(filler, Buffer.alloc(Math.max(0, stat.bavail * stat.bsize - 256 * 1024)));
    try {
      await changeRefusedByDisk('Disk Full', /^No space left on device \(os error 28\)$/);
      backupsParse();
    } finally {
      fs.rmSync(filler);
    }
    await page.clearNotices();
    await page.addFirearm('After Room');
    await host.waitFor(() => makes().includes('After Room'), 10000, 'the change in the data file');
    assert.deepEqual(makes(), ['Stored', 'Read Only', 'Disk Full', 'After Room']);
    assert.equal(JSON.parse(fs.readFileSync(dataFile(), 'utf8')).firearms[0].images[0], PHOTO);
    await host.waitFor(async () => (await page.bannerText('saveFailureBanner')) === null, 5000, 'the notice to go');
    assert.deepEqual(await page.notices(), ['✓ Firearm added']);
    assert.deepEqual(f.tempFiles(dataDir()), []);
    backupsParse();
  });

  it('a file-size limit on the host: refused with the system\'s text, and saved once the limit is lifted', async () => {
    const pid = host.pid;
    // The soft limit only, so that any user can lift it again.
    execFileSync('prlimit', ['--pid', String(pid), `--fsize=${256 * 1024}:`]);
    try {
      await changeRefusedByDisk('Too Large', /^File too large \(os error 27\)$/);
      assert.ok(f.alive(pid), 'the host outlives the refused write');
    } finally {
      execFileSync('prlimit', ['--pid', String(pid), '--fsize=unlimited:']);
    }
    await page.clearNotices();
    await page.clickOn('#saveFailureBanner button');
    await host.waitFor(() => makes().includes('Too Large'), 10000, 'the change in the data file');
    assert.equal(makes().at(-1), 'Too Large');
    assert.deepEqual(await page.notices(), ['✓ Your changes are saved']);
    assert.deepEqual(f.tempFiles(dataDir()), []);
  });
});
