// Downloads the real host saves for the page: a name too long for the file
// system shortened, a missing Downloads folder made, a download that cannot
// be written told in an error notice with nothing left behind, and a name
// that would make a hidden file or holds control characters made harmless.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { pageHelpers, wholeDownload } = require('../lib/user');

const LONG_BULLET = `Sierra MatchKing ${'very long bullet name '.repeat(14)}`.slice(0, 300);
const PHOTO = `data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ${'A'.repeat(300000)}`;
const DOCUMENT = {
  firearms: [{ id: '1700000000001', make: 'Tikka', model: 'T3x', caliber: '.308 Winchester', barrelLength: '24"',
    twistRate: '1:11', serialNumber: '', roundCount: 0, purchasePrice: '', images: [PHOTO], notes: '' }],
  loads: [{ id: '1700000000010', firearmId: '1700000000001', caliber: '.308 Winchester', bullet: LONG_BULLET,
    bulletWeight: 175, bc: 0.505, bcType: 'G1', powder: 'Varget', charge: '44.5', velocity: '2650', images: [],
    notes: '' }],
  sessions: [],
  inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
  analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
  settings: {},
};

const dataFileOf = (home) => path.join(home, '.local/share/kestrune/Kestrune/data/kestrune_data.json');

async function startWithDocument(home, opts = {}) {
  fs.mkdirSync(path.dirname(dataFileOf(home)), { recursive: true });
  fs.writeFileSync(dataFileOf(home), JSON.stringify(DOCUMENT));
  const host = await startHost({ home, ...opts });
  await pageHelpers(host).waitLoaded();
  return host;
}

// Runs `command` as root may (chattr, mount); false when this machine refuses.
function tryRun(command, ...args) {
  try {
    execFileSync(command, args, { stdio: 'ignore' });
    return true;
  } catch { return false; }
}

describe('downloads in the real host', () => {
  let home;
  let host;
  let page;
  const downloads = () => path.join(home, 'Downloads');
  const inDownloads = () => fs.readdirSync(downloads()).sort();
  const emptyDownloads = () => {
    for (const name of fs.readdirSync(downloads())) fs.rmSync(path.join(downloads(), name));
  };
  const openDialog = async () => {
    if (await host.exec('return isActive("dataManagementModal")')) return;
    await page.clickOn('.header-actions button');
    await host.waitFor(() => host.exec('return isActive("dataManagementModal")'), 15000, 'the dialog');
  };
  const click = (text) => page.clickButton('dataManagementModal', text);
  const failureNotice = (file) => host.waitFor(
    async () => (await page.notices()).find((n) => n.startsWith(`⚠ Failed to download ${file}: `)), 30000,
    `the failure notice of ${file}`).then(async () => (await page.notices())
    .find((n) => n.startsWith(`⚠ Failed to download ${file}: `)));

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-downloads-e2e-'));
    host = await startWithDocument(home);
    page = pageHelpers(host);
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('saves a shared recipe whose name is too long for the file system under a shortened name', async () => {
    await openDialog();
    await page.choose('shareLoadSelect', '1700000000010');
    await page.clearNotices();
    await click('📋 Export Load Recipe');
    await page.waitNotice('✓ Load recipe exported for sharing');
    await click('📋 Export Load Recipe');
    await host.waitFor(() => inDownloads().length === 2 && inDownloads().every((f) => wholeDownload(
      path.join(downloads(), f))), 30000, 'both shared files');
    const second = inDownloads().find((n) => n.endsWith(' (1).json'));
    const first = inDownloads().find((n) => n !== second);
    const full = await host.exec('return sharedLoadFileName(appData.loads[0]);');
    assert.ok(Buffer.byteLength(full) > 255, 'the page asks for a name longer than the file system holds');
    for (const name of [first, second]) {
      assert.ok(Buffer.byteLength(name) <= 255, name);
      assert.ok(Buffer.byteLength(name) >= 250, name);
      assert.equal(JSON.parse(fs.readFileSync(path.join(downloads(), name), 'utf8')).load.bullet, LONG_BULLET);
    }
    assert.ok(first.endsWith('.json') && full.startsWith(first.slice(0, -5)), first);
    assert.ok(second.endsWith(' (1).json') && full.startsWith(second.slice(0, -9)), second);
    assert.deepEqual((await page.notices()).filter((n) => n.startsWith('⚠')), []);
  });

  it('makes a missing Downloads folder', async () => {
    fs.rmSync(downloads(), { recursive: true });
    await click('Loads (CSV)');
    await host.waitFor(() => wholeDownload(path.join(downloads(), 'kestrune-loads.csv')), 30000, 'the export');
    assert.deepEqual(inDownloads(), ['kestrune-loads.csv']);
  });

  it('tells a download into a read-only Downloads folder in an error notice', async (t) => {
    emptyDownloads();
    fs.chmodSync(downloads(), 0o555);
    const immutable = tryRun('chattr', '+i', downloads());
    try {
      if (!immutable && process.getuid() === 0) {
        t.skip('no read-only folder can be made here');
        return;
      }
      await page.clearNotices();
      await click('Loads (CSV)');
      const notice = await failureNotice('kestrune-loads.csv');
      assert.match(notice, /: (Permission denied|Operation not permitted) \(os error \d+\)$/);
      assert.ok((await page.notices()).includes('✓ loads exported as CSV'), 'the notice at the click stays');
    } finally {
      if (immutable) tryRun('chattr', '-i', downloads());
      fs.chmodSync(downloads(), 0o700);
    }
    assert.deepEqual(inDownloads(), []);
  });

  it('tells a download that fills the disk and leaves nothing half-written', async (t) => {
    emptyDownloads();
    if (!tryRun('mount', '-t', 'tmpfs', '-o', 'size=64k,mode=0700', 'tmpfs', downloads())) {
      t.skip('no small file system can be mounted here');
      return;
    }
    try {
      await page.clearNotices();
      await click('Firearms (JSON)');
      const notice = await failureNotice('kestrune-firearms.json');
      assert.equal(notice, '⚠ Failed to download kestrune-firearms.json: No space left on device (os error 28)');
      await host.waitFor(() => inDownloads().length === 0, 10000, 'the half-written file to go').catch((e) => {
        e.message += `; in Downloads: ${inDownloads().join(', ')}`;
        throw e;
      });
      // A download that fits still arrives.
      await click('Loads (CSV)');
      await host.waitFor(() => wholeDownload(path.join(downloads(), 'kestrune-loads.csv')), 30000, 'the export');
      assert.deepEqual(inDownloads(), ['kestrune-loads.csv']);
    } finally {
      tryRun('umount', downloads());
    }
  });
});

describe('download names in the real host with Downloads resolving to the home folder', () => {
  let home;
  let host;

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-downloads-home-e2e-'));
    const config = path.join(home, 'config-home');
    fs.mkdirSync(config, { recursive: true });
    fs.writeFileSync(path.join(config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/"\n');
    host = await startWithDocument(home, { env: { XDG_CONFIG_HOME: config } });
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('never makes a hidden file and takes control characters out', async () => {
    const cases = [
      ['.bash_profile', 'bash_profile'],
      ['..profile', 'profile'],
      ['\u001b]0;title\u0007kestrune\n-loads\t.csv', ']0;titlekestrune-loads.csv'],
      ['\u0001.bashrc', 'bashrc'],
    ];
    const before = new Set(fs.readdirSync(home));
    for (const [name] of cases) {
      await host.exec('downloadText(arguments[0], "text/plain", arguments[1]);', `text of ${JSON.stringify(name)}\n`,
        name);
    }
    const expected = cases.map(([, file]) => file);
    await host.waitFor(() => expected.every((f) => fs.existsSync(path.join(home, f)) &&
      fs.readFileSync(path.join(home, f), 'utf8').endsWith('\n')), 30000, 'the downloads').catch((e) => {
      e.message += `; new in home: ${fs.readdirSync(home).filter((f) => !before.has(f)).join(', ')}`;
      throw e;
    });
    for (const [name, file] of cases) {
      assert.equal(fs.readFileSync(path.join(home, file), 'utf8'), `text of ${JSON.stringify(name)}\n`, file);
    }
    assert.deepEqual(fs.readdirSync(home).filter((f) => !before.has(f)).sort(), [...expected].sort());
  });
});
