// A document of more than 50 MB (many JPEG photos) in the real host: the page
// saves it, the app starts with it, a change typed into a dialog saves it
// again whole (once, however often Enter is pressed), and it goes out as a
// backup through the save dialog and comes back by a restore into an emptied
// app, byte for byte.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { contentHash, dataDirOf, dataFileOf } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

const MB = 1024 * 1024;

describe('a document of more than 50 MB in the real host', () => {
  let home;
  let outside;
  let host;
  let page;
  const dataFile = () => dataFileOf(home);
  const fileHash = () => contentHash(fs.readFileSync(dataFile(), 'utf8'));
  const pageHash = () => host.exec(`return (${contentHash.toString()})(JSON.stringify(appData))`);
  const clickButton = (text) => pageHelpers(host).clickButton('dataManagementModal', text);

  async function start() {
    if (host) await host.stop();
    const started = Date.now();
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoadAnswered(120000);
    assert.equal(await host.exec('return loadState'), 'loaded');
    return Date.now() - started;
  }

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-faults-large-'));
    outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-large-outside-'));
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
    fs.rmSync(outside, { recursive: true, force: true });
  });

  let saved;
  it('the page saves it and the app starts with it', async (t) => {
    await start();
    // Photos of noise, as the photo dialogs store them (JPEG data URLs, 1200 px a side at most).
    const made = await host.execAsync(`const done = arguments[arguments.length - 1];
      const photo = (seed) => {
        const c = document.createElement('canvas');
        c.width = 1200; c.height = 900;
        const ctx = c.getContext('2d');
        const img = ctx.createImageData(c.width, c.height);
        let x = seed;
        for (let i = 0; i < img.data.length; i++) {
          x = (Math.imul(x, 1103515245) + 12345) >>> 0;
          img.data[i] = i % 4 === 3 ? 255 : x >>> 24;
        }
        ctx.putImageData(img, 0, 0);
        return c.toDataURL('image/jpeg', 0.92);
      };
      const photos = [1, 2, 3, 4, 5].map(photo);
      let n = 0;
      let size = JSON.stringify(appData).length;
      while (size < 52 * 1024 * 1024) {
        const id = String(1700000000000 + n);
        const pick = (k) => photos[(n + k) % photos.length];
        const [list, record] = [
          [appData.firearms, { id, make: 'Maker ' + n, model: 'M', caliber: '308', images: [pick(0), pick(1)] }],
          [appData.loads, { id, firearmId: '', caliber: '308', bullet: 'B', bulletWeight: 175, bc: 0.5, bcType: 'G1',
            powder: 'P', charge: '44', velocity: '2700', images: [pick(0), pick(2)] }],
          [appData.sessions, { id, date: '2025-01-14', firearmId: '', loadId: '', rounds: 5,
            targetImages: [{ image: pick(0), analysis: null }, { image: pick(3), analysis: null }] }],
        ][n % 3];
        list.push(record);
        size += JSON.stringify(record).length + 1;
        n++;
      }
      saveData().then((ok) => done([ok, photos[0].slice(0, 23), photos[0].length, n]));`);
    assert.equal(made[0], true, 'saved');
    assert.equal(made[1], 'data:image/jpeg;base64,');
    t.diagnostic(`${made[3] * 2} photos of about ${(made[2] / MB).toFixed(1)} MB each`);
    assert.ok(fs.statSync(dataFile()).size > 50 * MB);
    saved = await pageHash();
    assert.equal(fileHash(), saved, 'the file holds what the page sent');

    const ms = await start();
    t.diagnostic(`start with ${(fs.statSync(dataFile()).size / MB).toFixed(1)} MB: ${ms} ms to loaded`);
    assert.equal(await pageHash(), saved, 'loaded whole');
    assert.deepEqual(await page.bannerText('loadFailureBanner'), null);
    assert.deepEqual(await page.notices(), []);
    // drawn: the Dashboard counts the records, the cards show their photos
    assert.deepEqual(await host.exec('return [document.getElementById("statFirearms").textContent === '
      + 'String(appData.firearms.length), appData.firearms.length > 5, '
      + 'document.querySelectorAll("#firearmsGrid .data-card img.image-thumb").length === 2 * appData.firearms.length]'),
    [true, true, true]);
  });

  it('a change typed into a dialog saves the whole document again', async () => {
    await page.clearNotices();
    await page.addFirearm('Large');
    await host.waitFor(async () => (await page.notices()).length > 0, 30000, 'the notice');
    assert.deepEqual(await page.notices(), ['✓ Firearm added']);
    saved = await pageHash();
    assert.equal(fileHash(), saved);
    const backups = fs.readdirSync(path.join(dataDirOf(home), 'backups'));
    assert.equal(backups.length, 1, 'the previous file kept');
  });

  it('Enter pressed twice in "Add Firearm" while it saves adds one firearm', async () => {
    const before = await host.exec('return appData.firearms.length');
    await host.exec(`window.__notices = [];
      const show = showToast;
      showToast = function (message) { window.__notices.push(message); return show.apply(this, arguments); };`);
    await page.openTab('firearms');
    await page.clickOn('#firearms .panel-header button');
    // the second Enter comes while the first one's save is under way: the
    // save is held, as a save of this size is now quicker than two keys typed
    // by WebDriver on a loaded machine (a later Enter would press the button
    // the focus has gone back to, and open the dialog again)
    host.holdSaves(2000);
    try {
      await page.fill([['firearmMake', 'Twice'], ['firearmModel', 'T3x'], ['firearmCaliber', '6.5 Creedmoor\n\n']]);
      await host.waitFor(() => host.exec('return window.__notices.length > 0'), 30000, 'the notice');
    } finally {
      host.holdSaves(0);
    }
    // time for a second save of the whole document, were there one
    await new Promise((r) => setTimeout(r, 3000));
    assert.deepEqual(await host.exec('return window.__notices'), ['Firearm added']);
    assert.equal(await host.exec('return appData.firearms.filter((f) => f.make === "Twice").length'), 1);
    assert.equal(await host.exec('return appData.firearms.length'), before + 1);
    assert.equal(await host.exec('return document.querySelector("#addFirearmForm [type=submit]").disabled'), false);
    saved = await pageHash();
    assert.equal(fileHash(), saved);
  });

  it('backs it up through the save dialog and restores it into an emptied app', async () => {
    const backupPath = path.join(outside, 'large backup.json');
    host.setSaveAnswer(backupPath);
    await page.clickOn('.header-actions button');
    await page.clearNotices();
    await clickButton('💾 Create Backup');
    await host.waitFor(async () => (await page.notices()).length > 0, 60000, 'the backup notice');
    assert.deepEqual(await page.notices(), ['✓ Backup saved to: large backup.json']);
    const backup = JSON.parse(fs.readFileSync(backupPath, 'utf8'));
    assert.equal(contentHash(JSON.stringify(backup.data)), saved);

    await host.stop();
    host = null;
    fs.rmSync(dataDirOf(home), { recursive: true, force: true });
    await start();
    assert.equal(await host.exec('return appData.firearms.length'), 0);
    await page.restoreFrom(backupPath);
    await host.waitFor(async () => (await page.notices()).some((n) => n.startsWith('✓ Backup restored')), 60000,
      'the restore notice');
    assert.equal(fileHash(), saved, 'the restored file');

    await start();
    assert.equal(await pageHash(), saved, 'after a restart');
  });
});
