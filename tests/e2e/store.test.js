// Defects of the page that showed in the real host: a stored document that
// lacks or mistypes its record lists, a failed save that was easy to miss,
// and a ballistics form that took air no weather has.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { pageHelpers } = require('../lib/user');

describe('the page\'s store in the real host', () => {
  let home;
  let host;
  const dataDir = () => path.join(home, '.local/share/kestrune/Kestrune/data');
  const dataFile = () => path.join(dataDir(), 'kestrune_data.json');
  const stored = () => JSON.parse(fs.readFileSync(dataFile(), 'utf8'));

  async function restart(text) {
    if (host) await host.stop();
    fs.mkdirSync(dataDir(), { recursive: true });
    fs.rmSync(path.join(dataDir(), 'backups'), { recursive: true, force: true });
    if (text !== undefined) fs.writeFileSync(dataFile(), text);
    host = await startHost({ home });
    await host.waitFor(() => host.exec('return typeof loadState !== "undefined" && loadState !== "loading"'),
      15000, 'the load to answer');
  }
  const clickOn = (css) => pageHelpers(host).clickOn(css);
  const typeInto = (id, text) => pageHelpers(host).typeInto(id, text);
  // Notices now shown, without the start-up one.
  const notices = () => pageHelpers(host).notices();
  const clearNotices = () => pageHelpers(host).clearNotices();
  const alertText = (id) => pageHelpers(host).bannerText(id);
  const dialogOpen = () => host.exec('return isActive("addFirearmModal")');

  async function addFirearm(make) {
    await clickOn('.nav-tab[data-tab="firearms"]');
    await clickOn('#firearms .panel-header button');
    await typeInto('firearmMake', make);
    await typeInto('firearmModel', 'T3x');
    await typeInto('firearmCaliber', '6.5 Creedmoor');
    await clickOn('#addFirearmForm button[type="submit"]');
  }

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-store-e2e-')); });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('completes a document without its lists, and "Save Firearm" then saves', async () => {
    await restart('{}');
    assert.equal(await host.exec('return loadState'), 'loaded');
    await clickOn('.nav-tab[data-tab="firearms"]');
    assert.equal(await host.text(await host.find('#firearmsGrid .empty-state h3')), 'No Firearms Yet');
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), '{}', 'drawing saves nothing');
    await addFirearm('Tikka');
    await host.waitFor(() => stored().firearms, 10000, 'the firearm in the data file');
    const doc = stored();
    assert.equal(doc.firearms[0].make, 'Tikka');
    assert.deepEqual([doc.loads, doc.sessions, doc.inventory.misc, doc.analysis.tempTests], [[], [], [], []]);
    assert.equal(await dialogOpen(), false);
    assert.deepEqual(await notices(), ['✓ Firearm added']);
  });

  it('refuses a document whose list is not a list of records, and leaves the file alone', async () => {
    for (const [text, reason] of [
      ['{"firearms":"oops"}', 'the stored "firearms" is not a list'],
      ['{"firearms":[],"loads":[3]}', 'entry 1 of the stored "loads" is not a record'],
    ]) {
      await restart(text);
      const before = fs.statSync(dataFile()).mtimeMs;
      assert.equal(await alertText('loadFailureBanner'),
        'Your data could not be loaded: ' + reason + '. Nothing is saved until it loads.');
      await addFirearm('Tikka');
      await host.waitFor(async () => (await notices()).length > 0, 5000, 'a notice');
      assert.deepEqual(await notices(), ['⚠ Your data could not be loaded, so changes cannot be saved: ' + reason]);
      assert.equal(await dialogOpen(), true, 'the dialog keeps what was typed');
      assert.equal(fs.readFileSync(dataFile(), 'utf8'), text);
      assert.equal(fs.statSync(dataFile()).mtimeMs, before);
      assert.equal(fs.existsSync(path.join(dataDir(), 'backups')), false);
      // the stored cards were not drawn from the characters of the text
      assert.equal(await host.exec('return document.querySelectorAll("#firearmsGrid .data-card").length'), 0);
    }
  });

  it('loads a document whose list repeats an id, with a card for each record, and saves the next change', async () => {
    await restart('{"firearms":[{"id":"D","make":"Alpha","model":"A"},{"id":"D","make":"Bravo","model":"B"}],'
      + '"loads":[],"sessions":[]}');
    assert.equal(await host.exec('return loadState'), 'loaded');
    assert.equal(await alertText('loadFailureBanner'), null);
    await clickOn('.nav-tab[data-tab="firearms"]');
    assert.deepEqual(await host.exec('return [...document.querySelectorAll("#firearmsGrid .data-card h3")]'
      + '.map((h) => h.textContent)'), ['Alpha A', 'Bravo B']);
    await addFirearm('Tikka');
    await host.waitFor(() => stored().firearms.length === 3, 10000, 'the firearm in the data file');
    assert.deepEqual(stored().firearms.map((f) => f.make), ['Alpha', 'Bravo', 'Tikka']);
  });

  it('keeps a notice after a failed save until "Try Again" saves', async () => {
    await restart('{"firearms":[],"loads":[],"sessions":[]}');
    fs.rmSync(dataFile());
    // a folder where the data file goes makes the host's write fail, even for root
    fs.mkdirSync(dataFile());
    await clearNotices();
    await addFirearm('Tikka');
    await host.waitFor(async () => (await notices()).length > 0, 10000, 'the error notice');
    const [toast] = await notices();
    const reason = toast.replace(/^⚠ Failed to save data: /, '');
    assert.notEqual(reason, toast);
    assert.ok(reason.length > 0 && !reason.startsWith('Failed to save data'), toast);
    assert.equal(await alertText('saveFailureBanner'), 'Your latest changes are not saved: ' + reason);
    assert.equal(await dialogOpen(), false);
    // still there when the passing notice has gone
    await new Promise((r) => setTimeout(r, 3300));
    assert.deepEqual(await notices(), []);
    assert.equal(await alertText('saveFailureBanner'), 'Your latest changes are not saved: ' + reason);
    const box = await host.exec('const r = document.getElementById("saveFailureBanner").getBoundingClientRect(); '
      + 'return [r.top, r.bottom, innerHeight]');
    assert.ok(box[0] >= 0 && box[1] <= box[2], 'inside the window');

    fs.rmdirSync(dataFile());
    await clickOn('#saveFailureBanner button');
    await host.waitFor(() => fs.existsSync(dataFile()), 10000, 'the data file');
    assert.equal(stored().firearms[0].make, 'Tikka');
    await host.waitFor(async () => (await alertText('saveFailureBanner')) === null, 5000, 'the notice to go');
    assert.ok((await notices()).includes('✓ Your changes are saved'));
  });

  it('the ballistics form refuses impossible air (absolute zero, no pressure) and takes negative ranges and any humidity', async () => {
    const load = { id: '1', firearmId: '', caliber: '308', bullet: 'SMK', bulletWeight: 175, bc: 0.5, bcType: 'G1',
      powder: 'Varget', charge: '44', velocity: '2800', images: [], notes: '' };
    await restart(JSON.stringify({ firearms: [], loads: [load], sessions: [] }));
    await clickOn('.nav-tab[data-tab="ballistics"]');
    await host.exec('const s = document.getElementById("ballisticsLoad"); s.value = "1"; '
      + 's.dispatchEvent(new Event("change"));');
    const rows = () => host.exec('return [...document.querySelectorAll("#trajectoryBody tr")]'
      + '.filter((r) => !r.querySelector(".trajectory-placeholder")).length');
    const temperature = 'Temperature (°F) must be above absolute zero (-459.67 °F)';
    const pressure = 'Pressure (inHg) must be greater than 0';
    for (const [field, text, refusal] of [
      ['temperature', '-500', temperature], ['temperature', '-459.67', temperature],
      ['barometer', '0', pressure], ['barometer', '-1', pressure],
    ]) {
      await clearNotices();
      await typeInto(field, text);
      await clickOn('#ballistics button[onclick="calculateBallistics()"]');
      assert.deepEqual(await notices(), ['⚠ ' + refusal], `${field} ${text}`);
      assert.equal(await rows(), 0, 'nothing computed');
      assert.equal(await host.exec('return currentTrajectoryData'), null);
      await typeInto(field, field === 'temperature' ? '59' : '29.92');
    }
    await clearNotices();
    await clickOn('#ballistics button[onclick="calculateMPBR()"]');
    assert.ok(!(await notices())[0].includes('absolute zero'));
    await typeInto('temperature', '-460');
    await clearNotices();
    await clickOn('#ballistics button[onclick="calculateMPBR()"]');
    assert.deepEqual(await notices(), ['⚠ ' + temperature], 'the point-blank search reads the same field');

    // a cold day, and an emptied pressure (its fallback), compute
    await typeInto('temperature', '-40');
    await host.clear(await host.find('#barometer'));
    await clearNotices();
    await clickOn('#ballistics button[onclick="calculateBallistics()"]');
    assert.deepEqual(await notices(), ['✓ Trajectory calculated using G1 drag model']);
    assert.equal(await rows(), 21);

    // a humidity over 100 and a negative zero range compute; a negative max range gives no rows
    for (const [field, text, expected] of [['humidity', '150', 21], ['zeroRange', '-100', 21], ['maxRange', '-10', 0]]) {
      await typeInto(field, text);
      await clearNotices();
      await clickOn('#ballistics button[onclick="calculateBallistics()"]');
      assert.deepEqual(await notices(), ['✓ Trajectory calculated using G1 drag model'], `${field} ${text}`);
      assert.equal(await rows(), expected, `${field} ${text}`);
    }
    assert.equal(await host.exec('return document.getElementById("printRangeCardBtn").disabled'), false);
  });
});
