// Closing the real program while it writes a file for the user: SIGTERM
// during a 200 MB text-file write over an earlier file, or during a large
// download, ends the program only once the file is whole; what the close's
// bound still cuts leaves nothing behind (the earlier file stays as it was,
// no temporary file, no partial download of one held by the test host).
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { alive } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

const MB = 1024 * 1024;
const WRITTEN_MB = 200;
const DOWNLOADED_MB = 150;

// Whether a file of `mb` megabytes holds only the byte `c`, read in slices.
function holdsOnly(file, mb, c) {
  const fd = fs.openSync(file, 'r');
  try {
    if (fs.fstatSync(fd).size !== mb * MB) return false;
    const slice = Buffer.alloc(MB);
    for (let i = 0; i < mb; i++) {
      fs.readSync(fd, slice, 0, MB, i * MB);
      if (slice.some((b) => b !== c.charCodeAt(0))) return false;
    }
    return true;
  } finally {
    fs.closeSync(fd);
  }
}

describe('closing the program while it writes a file for the user', () => {
  let home;
  let host;

  async function start(opts = {}) {
    host = await startHost({ home, ...opts });
    await pageHelpers(host).waitLoaded(30000);
  }

  async function stopAfterEnd(pid) {
    await host.waitFor(() => !alive(pid), 90000, 'the program to end');
    await host.stop();
    host = null;
  }

  const documents = () => path.join(home, 'Documents');
  const downloads = () => path.join(home, 'Downloads');

  // A text-file write of WRITTEN_MB MB of "n" over an earlier file of 1 MB of
  // "e", and SIGTERM as soon as its new file is being written beside it;
  // resolves once the program has ended.
  async function terminateDuringWrite(target) {
    fs.writeFileSync(target, 'e'.repeat(MB));
    const pid = host.pid;
    await host.exec(`window.__KESTRUNE__.fs.writeTextFile(arguments[0], 'n'.repeat(arguments[1] * 1048576))
      .then(() => {}, () => {});`, target, WRITTEN_MB);
    await host.waitFor(() => fs.readdirSync(documents()).some((n) => n.includes('.tmp-')), 60000,
      'the new file beside the target');
    process.kill(pid, 'SIGTERM');
    await stopAfterEnd(pid);
  }

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-close-write-')); });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it(`SIGTERM while ${WRITTEN_MB} MB are written over an earlier file: the file holds the new text whole`, async () => {
    await start();
    const target = path.join(documents(), 'kestrune-backup.json');
    await terminateDuringWrite(target);
    assert.ok(holdsOnly(target, WRITTEN_MB, 'n'), 'the new text, whole');
    assert.deepEqual(fs.readdirSync(documents()), ['kestrune-backup.json'], 'nothing beside it');
  });

  it('a write that the close\'s bound cuts leaves the earlier file and nothing beside it', async () => {
    await start({ env: { KESTRUNE_TEST_CLOSE_WAIT_MS: '1' } });
    const target = path.join(documents(), 'cut-backup.json');
    fs.rmSync(path.join(documents(), 'kestrune-backup.json'), { force: true });
    await terminateDuringWrite(target);
    assert.ok(holdsOnly(target, 1, 'e') || holdsOnly(target, WRITTEN_MB, 'n'), 'the earlier file or the new, whole');
    assert.deepEqual(fs.readdirSync(documents()), ['cut-backup.json'], 'nothing beside it');
  });

  // The page's own download of a text (as an export is) into Downloads, and
  // SIGTERM as soon as its file is there; resolves with the file once the
  // program has ended.
  async function terminateDuringDownload(name) {
    const pid = host.pid;
    const file = path.join(downloads(), name);
    await host.exec('downloadText("d".repeat(arguments[1] * 1048576), "application/json", arguments[0]);',
      name, DOWNLOADED_MB);
    await host.waitFor(() => fs.existsSync(file), 60000, 'the download to begin');
    process.kill(pid, 'SIGTERM');
    await stopAfterEnd(pid);
    return file;
  }

  it(`SIGTERM while a ${DOWNLOADED_MB} MB download is on its way: the download arrives whole`, async () => {
    await start();
    const file = await terminateDuringDownload('kestrune-sessions.json');
    assert.ok(holdsOnly(file, DOWNLOADED_MB, 'd'), 'the download, whole');
    assert.deepEqual(fs.readdirSync(downloads()), ['kestrune-sessions.json']);
  });

  it('a download that the close\'s bound cuts leaves no partial file', async () => {
    fs.rmSync(downloads(), { recursive: true, force: true });
    // The download has its file but cannot go on until long after the bound and the cut.
    await start({ env: { KESTRUNE_TEST_CLOSE_WAIT_MS: '1', KESTRUNE_TEST_DOWNLOAD_HOLD_MS: '60000' } });
    await terminateDuringDownload('kestrune-loads.json');
    assert.deepEqual(fs.readdirSync(downloads()), [], 'no partial download');
  });
});
