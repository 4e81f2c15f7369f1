// A user's file that the host writes is replaced only whole, in the real
// host: on a small disk (a tmpfs of 400 KB in Documents, where the sandbox
// allows mounting one) that holds an earlier file of 250 KB, a write of
// 450 KB fails with the disk's text, the earlier file stays byte for byte and
// nothing is left beside it; the page's Create Backup over an earlier backup
// there then falls back to a download, as a failed write does.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const f = require('../lib/faults');
const { pageHelpers, wholeDownload } = require('../lib/user');

// A stored document whose backup text is larger than the small disk.
const PHOTO = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ' + 'A'.repeat(460 * 1024);
const DOCUMENT = {
  firearms: [{ id: '1700000000001', make: 'Tikka', model: 'T3x', caliber: '.308 Winchester', images: [PHOTO] }],
  loads: [], sessions: [],
  inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
  analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
  settings: {},
};
const DISK_BYTES = 400 * 1024;
const NO_ROOM = 'No space left on device (os error 28)';

// An earlier file of 250 KB, not all one byte, so that a torn file shows.
function earlierText(label) {
  let text = `${label}:`;
  for (let i = 0; text.length < 250 * 1024; i++) text += `${i},`;
  return Buffer.from(text);
}

describe('a user\'s file replaced only whole, in the real host', () => {
  let home;
  let host;
  let page;
  let mounted = false;
  const small = () => path.join(home, 'Documents', 'small');
  const downloads = () => path.join(home, 'Downloads');

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-whole-'));
    mounted = f.mountTmpfs(small(), DISK_BYTES);
    fs.mkdirSync(f.dataDirOf(home), { recursive: true });
    fs.writeFileSync(f.dataFileOf(home), JSON.stringify(DOCUMENT));
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoaded(30000);
    await host.exec(`window.__consoleErrors = [];
      const original = console.error;
      console.error = (...args) => { window.__consoleErrors.push(args.map(String).join(' ')); original(...args); };`);
  });
  after(async () => {
    if (host) await host.stop();
    if (mounted) f.unmount(small());
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('a text-file write of 450 KB onto a 400 KB disk fails and keeps the earlier 250 KB file', async (t) => {
    if (!mounted) {
      t.skip('no tmpfs can be mounted here (mounting needs root)');
      return;
    }
    const target = path.join(small(), 'kestrune_backup.json');
    const earlier = earlierText('earlier');
    fs.writeFileSync(target, earlier);
    fs.chmodSync(target, 0o640);
    const write = (contents) => host.invoke('plugin:fs|write_text_file', { path: target, contents });

    assert.deepEqual(await write('w'.repeat(450 * 1024)),
      { ok: false, value: `failed to write file at path: ${target} with error: ${NO_ROOM}` });
    assert.ok(fs.readFileSync(target).equals(earlier), 'the earlier file, byte for byte');
    assert.deepEqual(fs.readdirSync(small()), ['kestrune_backup.json'], 'nothing left beside it');
    assert.equal(fs.statSync(target).mode & 0o7777, 0o640);

    // A text that fits replaces it whole and keeps its permissions.
    const fits = `{"fits":"${'f'.repeat(100 * 1024)}"}`;
    assert.deepEqual(await write(fits), { ok: true, value: null });
    assert.equal(fs.readFileSync(target, 'utf8'), fits);
    assert.equal(fs.statSync(target).mode & 0o7777, 0o640);
    assert.deepEqual(fs.readdirSync(small()), ['kestrune_backup.json']);
  });

  it('Create Backup over an earlier backup on a full disk keeps it and downloads the backup instead', async (t) => {
    if (!mounted) {
      t.skip('no tmpfs can be mounted here (mounting needs root)');
      return;
    }
    const name = 'kestrune_backup.json';
    const target = path.join(small(), name);
    const earlier = earlierText('earlier backup');
    fs.writeFileSync(target, earlier);
    host.setSaveAnswer(target);
    await page.clickOn('.header-actions button');
    await host.waitFor(() => host.exec('return isActive("dataManagementModal")'), 15000, 'the dialog');
    await page.clearNotices();
    await page.clickButton('dataManagementModal', '💾 Create Backup');
    await page.waitNotice('✓ Backup created successfully', 30000);

    const logged = await host.exec('return window.__consoleErrors;');
    assert.equal(logged.length, 1, logged.join('\n'));
    assert.ok(logged[0].endsWith(`failed to write file at path: ${target} with error: ${NO_ROOM}`), logged[0]);
    assert.ok(fs.readFileSync(target).equals(earlier), 'the earlier backup, byte for byte');
    assert.deepEqual(fs.readdirSync(small()), [name], 'nothing left beside it');

    const today = new Date().toISOString().slice(0, 10);
    const download = path.join(downloads(), `kestrune-backup-${today}.json`);
    await host.waitFor(() => wholeDownload(download), 30000, 'the download');
    const backup = JSON.parse(fs.readFileSync(download, 'utf8'));
    assert.equal(backup.data.firearms[0].images[0], PHOTO);
  });
});
