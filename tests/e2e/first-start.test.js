// First start of the real host on an empty data folder: "Data loaded" and a
// dashboard at zeros with no data file; the first change writes exactly the
// text the page sent and no backup; the second keeps the previous file as a
// backup, byte for byte; a restart shows both changes.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { dataDirOf, dataFileOf } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('first start on an empty data folder', () => {
  let home;
  let host;
  let page;
  const dataFile = () => dataFileOf(home);
  const backupDir = () => path.join(dataDirOf(home), 'backups');
  const backups = () => (fs.existsSync(backupDir())
    ? fs.readdirSync(backupDir()).filter((n) => n.startsWith('backup_')).sort() : []);
  const stats = () => host.exec('return ["statFirearms", "statLoads", "statSessions", "statRounds"]'
    + '.map((id) => document.getElementById(id).textContent)');
  // The texts the page hands to the host's save command, in order.
  const recordSaves = () => host.exec(`window.__sent = []; var sendOn = invoke;
    invoke = function (cmd, args) { if (cmd === 'save_app_data') window.__sent.push(args.data); return sendOn(cmd, args); };`);
  const sent = () => host.exec('return window.__sent');
  const firearmCards = () => host.exec('return [...document.querySelectorAll("#firearmsGrid .data-card h3")]'
    + '.map((h) => h.textContent)');

  async function start() {
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoadAnswered(20000);
    assert.equal(await host.exec('return loadState'), 'loaded');
  }

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-first-start-'));
    await start();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('says "Data loaded", shows zeros and writes no data file', async () => {
    assert.deepEqual(await host.exec('return [...document.querySelectorAll("#toastContainer .toast")]'
      + '.map((t) => [t.className, t.textContent])'), [['toast success', '✓ Data loaded']]);
    assert.deepEqual(await stats(), ['0', '0', '0', '0']);
    await sleep(500);
    assert.equal(fs.existsSync(dataFile()), false, 'loading wrote a data file');
    assert.deepEqual(backups(), []);
  });

  it('writes the first change byte for byte as sent, with no backup', async () => {
    await recordSaves();
    await page.addFirearm('Tikka');
    await host.waitFor(() => fs.existsSync(dataFile()), 10000, 'the data file');
    await host.waitFor(async () => (await sent()).length === 1, 5000, 'the save');
    const [text] = await sent();
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), text);
    assert.equal(JSON.stringify(JSON.parse(text)), text, 'the page sends compact JSON');
    assert.equal(JSON.parse(text).firearms[0].make, 'Tikka');
    assert.deepEqual(backups(), []);
    assert.deepEqual(await stats(), ['1', '0', '0', '0']);
  });

  it('keeps the previous file as one backup on the second change', async () => {
    const first = fs.readFileSync(dataFile());
    await page.addFirearm('Sako');
    await host.waitFor(async () => (await sent()).length === 2, 10000, 'the second save');
    const second = (await sent())[1];
    await host.waitFor(() => fs.readFileSync(dataFile(), 'utf8') === second, 10000, 'the second document');
    const names = backups();
    assert.equal(names.length, 1, `backups: ${names.join(', ')}`);
    assert.ok(fs.readFileSync(path.join(backupDir(), names[0])).equals(first), 'the backup is the previous file');
    assert.deepEqual(await stats(), ['2', '0', '0', '0']);
  });

  it('shows both changes after a restart and writes nothing on load', async () => {
    const before = fs.readFileSync(dataFile());
    await host.stop();
    host = null;
    await start();
    assert.deepEqual(await stats(), ['2', '0', '0', '0']);
    await page.clickOn('.nav-tab[data-tab="firearms"]');
    assert.deepEqual((await firearmCards()).sort(), ['Sako T3x', 'Tikka T3x']);
    assert.ok(fs.readFileSync(dataFile()).equals(before));
    assert.equal(backups().length, 1);
  });
});
