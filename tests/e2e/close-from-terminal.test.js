// Ctrl+C and a closed terminal in the real program, sent as a terminal sends
// them (to the program and every process of its web engine): the program
// closes as a close of its window does. The engine lives until the program
// ends, a save held slow, a confirmed restore and an import of a 40 MB file
// reach the disk, and a 40 MB export arrives whole. A save the test host
// holds is written before the program ends even when the page has gone. The
// released program, started in a process group of its own, used through X
// and sent Ctrl+C to that group: a 40 MB export is made whole, an Open
// pressed in the import chooser or a Save in Create Backup's dialog just
// before is carried out (an Alt+F4 that meets the chooser then does not
// cancel it), a restore's confirmation still open is declined,
// and the program writes nothing on its terminal; one signal is one close.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, startApp, processName } = require('../lib/host');
const { storedDocument, storeDocument, storedMakes, alive } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');
const { hostsInTurn } = require('../lib/hosts-in-turn');
const { differing } = require('./png');

const MB = 1024 * 1024;
const BIG = 40 * MB;
const kept = { id: '1700000000001', make: 'Kept', model: 'T3x', caliber: '6.5 Creedmoor', images: [] };
const bigFirearm = { ...kept, notes: 'n'.repeat(BIG) };

// The firearms of a whole JSON export, or null when the file is torn or missing.
function exportedFirearms(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch { return null; }
}

const isWebProcess = (pid) => processName(pid) === 'WebKitWebProces';

describe('Ctrl+C and a closed terminal, sent as a terminal sends them', () => {
  let home;
  let host;
  let page;

  const turn = hostsInTurn();
  const start = async (opts = {}) => ({ host, page } = await turn.start({ home, ...opts }));
  const downloads = () => path.join(home, 'Downloads');

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-terminal-')); });
  after(async () => {
    await turn.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  for (const signal of ['SIGINT', 'SIGHUP']) {
    it(`${signal} while a save is held slow: the engine lives on, the program ends after the save`, async () => {
      storeDocument(home, storedDocument(1024));
      await start();
      const pid = host.pid;
      const engine = host.engineProcesses();
      assert.ok(engine.length >= 2, `the engine's processes: ${engine}`);
      const make = `Held, ended by ${signal}`;
      host.holdSaves(5000);
      await page.addFirearm(make);
      host.signalAsTerminal(signal);
      await host.waitFor(() => !turn.mainWindowShown(), 10000, 'the window to go');
      assert.ok(engine.every(alive), 'the engine lives while the program waits');
      assert.deepEqual(storedMakes(home), [], 'the save is still held');
      await turn.ended(pid, 60000);
      assert.deepEqual(storedMakes(home), [make]);
      await new Promise((r) => setTimeout(r, 1000));
      assert.deepEqual(engine.filter(alive), [], 'the engine ends with the program');
    });
  }

  it('SIGINT right after a restore of a 40 MB backup is confirmed: the restore is saved', async () => {
    storeDocument(home, storedDocument(1024, [kept]));
    await start();
    const pid = host.pid;
    const file = path.join(home, 'Documents', 'big-backup.json');
    fs.writeFileSync(file, JSON.stringify({ version: '1.0', created: new Date().toISOString(), application: 'Kestrune',
      data: JSON.parse(storedDocument(BIG, [{ ...kept, id: '1700000000002', make: 'Restored' }])) }));
    await page.restoreFrom(file);
    host.signalAsTerminal('SIGINT');
    await turn.ended(pid, 60000);
    fs.rmSync(file);
    assert.deepEqual(storedMakes(home), ['Restored']);
  });

  it('SIGINT right after an import of a 40 MB file begins: the import is saved', async () => {
    storeDocument(home, storedDocument(1024, [kept]));
    await start();
    const pid = host.pid;
    const file = path.join(home, 'Documents', 'big-import.json');
    fs.writeFileSync(file, JSON.stringify([{ make: 'Imported', model: 'T3x', notes: 'x'.repeat(BIG) }]));
    await host.exec(`document.getElementById('importFileInput').onchange = (event) =>
      setTimeout(() => importData(event), 0);`);
    await page.pickFile('importFileInput', file);
    host.signalAsTerminal('SIGINT');
    await turn.ended(pid, 60000);
    fs.rmSync(file);
    assert.deepEqual(storedMakes(home), ['Kept', 'Imported']);
  });

  it('SIGINT while a 40 MB export is downloaded: the file arrives whole and the program ends', async (t) => {
    fs.rmSync(downloads(), { recursive: true, force: true });
    storeDocument(home, storedDocument(1024, [bigFirearm]));
    await start();
    const pid = host.pid;
    const file = path.join(downloads(), 'kestrune-firearms.json');
    await host.exec('setTimeout(() => exportData("firearms", "json"), 0);');
    await host.waitFor(() => fs.existsSync(file), 30000, 'the download to take its file');
    host.signalAsTerminal('SIGINT');
    const took = await turn.ended(pid, 60000);
    t.diagnostic(`ended ${took} ms after SIGINT`);
    assert.ok(took < 30000, `ended ${took} ms after SIGINT, not at the close's bound`);
    assert.deepEqual(fs.readdirSync(downloads()), ['kestrune-firearms.json']);
    const firearms = exportedFirearms(file);
    assert.ok(firearms, 'the export is whole JSON');
    assert.equal(firearms[0].notes.length, BIG);
  });

  it('a save held by the test host is written before the program ends, though the page has gone', async () => {
    storeDocument(home, storedDocument(1024));
    await start();
    const pid = host.pid;
    host.holdSaves(4000);
    await page.addFirearm('Held, page gone');
    const web = host.engineProcesses().filter(isWebProcess);
    assert.equal(web.length, 1, 'the web process');
    process.kill(web[0], 'SIGKILL');
    await host.waitFor(() => !alive(web[0]), 10000, 'the page to go');
    process.kill(pid, 'SIGTERM');
    await turn.ended(pid, 60000);
    assert.deepEqual(storedMakes(home), ['Held, page gone']);
  });
});

describe('Ctrl+C to the process group of the released program', () => {
  let home;
  let app;
  // The window's size in these tests (the dialog's import button shows
  // without scrolling), where the data dialog's button and its buttons are,
  // and how the open dialog looks, measured under WebDriver at that size.
  const SIZE = [800, 950];
  const at = {};
  let dialogLook;
  const BUTTONS = { exportFirearms: 'Firearms (JSON)', backup: '💾 Create Backup', restore: '📂 Restore Backup',
    import: '📥 Select File to Import' };

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-terminal-app-'));
    storeDocument(home, storedDocument(1024, [bigFirearm]));
    const host = await startHost({ home });
    try {
      const page = pageHelpers(host);
      await page.waitLoaded(60000);
      host.resize(...SIZE);
      const box = (css, text) => host.exec(`const el = [...document.querySelectorAll(arguments[0])]
          .find((e) => !arguments[1] || e.textContent === arguments[1]);
        const r = el.getBoundingClientRect();
        return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };`,
      css, text || null);
      const centre = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });
      at.data = centre(await box('.header-actions button'));
      await page.clickOn('.header-actions button');
      await host.waitFor(() => host.exec('return isActive("dataManagementModal")'), 15000, 'the dialog');
      for (const [name, text] of Object.entries(BUTTONS)) at[name] = centre(await box('#dataManagementModal button', text));
      // The dialog's left half, clear of the notices.
      const content = await box('#dataManagementModal .modal-content');
      at.dialog = { x: content.x + 10, y: content.y + 10, width: Math.floor(content.width / 2) - 20, height: 200 };
      await page.clearNotices();
      await new Promise((r) => setTimeout(r, 500));
      dialogLook = await host.windowImage(at.dialog);
    } finally {
      const pid = host.pid;
      await host.stop();
      await host.waitFor(() => !alive(pid), 30000, 'the measuring host to end');
    }
  });
  after(async () => {
    if (app) await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  // The program started on this stored document at the measured size, with
  // its data dialog open.
  async function startWithDataDialog(document) {
    if (app) await app.stop();
    storeDocument(home, document);
    app = await startApp({ home });
    app.resize(...SIZE);
    // A click before the page has loaded opens nothing.
    await app.waitFor(async () => {
      if (differing(await app.windowImage(at.dialog), dialogLook) < 0.01) return true;
      await app.clickAt(at.data.x, at.data.y);
      await new Promise((r) => setTimeout(r, 1000));
      return false;
    }, 60000, 'the data dialog');
  }

  // A window of the program's, once it shows.
  async function windowTitled(title, owned = true) {
    let found = null;
    await app.waitFor(() => (found = app.windows().find((w) => w.title === title && !!w.transientFor === owned)),
      10000, `the window "${title}"`);
    return found;
  }

  // A file chosen in the chooser of a file input as a person does it: its
  // location field opened with Ctrl+L, the path typed and looked at (a
  // Return while the field's completion comes up only takes the completion).
  async function typeIntoChooser(file) {
    const chooser = await windowTitled('Select File');
    await app.pressKeys(['ctrl+l'], chooser.id);
    app.type(file);
    await new Promise((r) => setTimeout(r, 500));
    return chooser;
  }

  // A backup file holding the firearm "Restored".
  function backupToRestore() {
    const file = path.join(home, 'Documents', 'restore.json');
    fs.writeFileSync(file, JSON.stringify({ version: '1.0', created: new Date().toISOString(), application: 'Kestrune',
      data: JSON.parse(storedDocument(1024, [{ ...kept, make: 'Restored' }])) }));
    return file;
  }

  // What the program wrote on its terminal: nothing, on these roads.
  const printed = () => app.log.join('');

  it('a 40 MB export under way arrives whole, and the program and its engine end', async () => {
    fs.rmSync(path.join(home, 'Downloads'), { recursive: true, force: true });
    await startWithDataDialog(storedDocument(1024, [bigFirearm]));
    const file = path.join(home, 'Downloads', 'kestrune-firearms.json');
    await app.clickAt(at.exportFirearms.x, at.exportFirearms.y);
    await app.waitFor(() => fs.existsSync(file), 30000, 'the download to take its file');
    const engine = app.engineProcesses();
    assert.ok(engine.length >= 2, `the engine's processes: ${engine}`);
    app.signalGroup('SIGINT');
    assert.deepEqual(await app.ended, { code: 0, signal: null });
    const firearms = exportedFirearms(file);
    assert.ok(firearms, 'the export is whole JSON');
    assert.equal(firearms[0].notes.length, BIG);
    assert.deepEqual(fs.readdirSync(path.join(home, 'Downloads')), ['kestrune-firearms.json']);
    // Its retries while the page's object URL is not ready are no failure.
    assert.equal(printed(), '');
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(engine.filter(alive), [], 'the engine ends with the program');
  });

  it('Open pressed in the import chooser, then Ctrl+C at once: the import is made', async () => {
    const file = path.join(home, 'Documents', 'to-import.json');
    fs.writeFileSync(file, JSON.stringify([{ make: 'Imported', model: 'T3x' }]));
    await startWithDataDialog(storedDocument(1024, [kept]));
    await app.clickAt(at.import.x, at.import.y);
    const chooser = await typeIntoChooser(file);
    await app.pressKeys(['Return'], chooser.id);
    app.signalGroup('SIGINT');
    assert.deepEqual(await app.ended, { code: 0, signal: null });
    assert.deepEqual(storedMakes(home), ['Kept', 'Imported']);
    assert.equal(printed(), '');
  });

  it('Alt+F4 right after Open in the import chooser: the import is made, and Alt+F4 then ends the program',
    async () => {
      const file = path.join(home, 'Documents', 'to-import.json');
      fs.writeFileSync(file, JSON.stringify([{ make: 'Imported', model: 'T3x' }]));
      await startWithDataDialog(storedDocument(1024, [kept]));
      await app.clickAt(at.import.x, at.import.y);
      const chooser = await typeIntoChooser(file);
      await app.pressKeys(['Return', 'alt+F4'], chooser.id);  // the chooser has the focus
      await app.waitFor(() => storedMakes(home).includes('Imported'), 20000, 'the import to be saved');
      await app.waitFor(() => app.windows().length === 1, 10000, 'the chooser to go');
      await app.pressKeys(['alt+F4']);
      assert.deepEqual(await app.ended, { code: 0, signal: null });
      assert.deepEqual(storedMakes(home), ['Kept', 'Imported']);
      assert.equal(printed(), '');
    });

  for (const escaped of [true, false]) {
    it(`Ctrl+C with the import chooser ${escaped ? 'left with Escape' : 'open'}: nothing is imported, nothing printed`,
      async () => {
        await startWithDataDialog(storedDocument(1024, [kept]));
        await app.clickAt(at.import.x, at.import.y);
        const chooser = await windowTitled('Select File');
        if (escaped) {
          await app.pressKeys(['Escape'], chooser.id);
          await app.waitFor(() => !app.windows().some((w) => w.id === chooser.id), 10000, 'the chooser to go');
        }
        app.signalGroup('SIGINT');
        assert.deepEqual(await app.ended, { code: 0, signal: null });
        assert.deepEqual(storedMakes(home), ['Kept']);
        assert.equal(printed(), '');
      });
  }

  it('Save pressed in Create Backup\'s dialog, then Ctrl+C at once: the backup is written', async () => {
    const file = path.join(home, 'Documents', 'backup.json');
    fs.rmSync(file, { force: true });
    await startWithDataDialog(storedDocument(1024, [kept]));
    await app.clickAt(at.backup.x, at.backup.y);
    const dialog = await windowTitled('Save file');
    await app.pressKeys(['ctrl+a'], dialog.id);
    app.type(file);
    await app.pressKeys(['Return'], dialog.id);
    app.signalGroup('SIGINT');
    assert.deepEqual(await app.ended, { code: 0, signal: null });
    const backup = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.equal(backup.application, 'Kestrune');
    assert.deepEqual(backup.data.firearms.map((f) => f.make), ['Kept']);
    assert.equal(printed(), '');
  });

  // A backup chosen in Restore's chooser, up to the restore's confirmation: its window.
  const restoreUpToConfirmation = async () => {
    const file = backupToRestore();
    await startWithDataDialog(storedDocument(1024, [kept]));
    await app.clickAt(at.restore.x, at.restore.y);
    const chooser = await typeIntoChooser(file);
    await app.pressKeys(['Return'], chooser.id);
    return windowTitled('kestrune-app');
  };

  it('a restore through the chooser, confirmed, then Ctrl+C: restored, and nothing on the terminal', async () => {
    const confirmation = await restoreUpToConfirmation();
    await app.pressKeys(['Return'], confirmation.id);  // OK in the confirmation
    await app.waitFor(() => storedMakes(home)[0] === 'Restored', 20000, 'the restore to be saved');
    app.signalGroup('SIGINT');
    assert.deepEqual(await app.ended, { code: 0, signal: null });
    assert.equal(printed(), '');
  });

  it('Ctrl+C while the restore\'s confirmation is open: nothing is restored, and nothing on the terminal', async () => {
    await restoreUpToConfirmation();
    app.signalGroup('SIGINT');
    assert.deepEqual(await app.ended, { code: 0, signal: null });
    assert.deepEqual(storedMakes(home), ['Kept']);
    assert.equal(printed(), '');
  });

  // The test host, run as the released program is, says why its close began.
  for (const signal of ['SIGINT', 'SIGHUP', 'SIGTERM']) {
    it(`one ${signal} to the group is one close`, async () => {
      if (app) await app.stop();
      storeDocument(home, storedDocument(1024, [kept]));
      app = await startApp({ home, testHost: true });
      await app.waitFor(() => printed().includes('kestrune-test: page load event'), 60000, 'the page to load');
      app.signalGroup(signal);
      assert.deepEqual(await app.ended, { code: 0, signal: null });
      const lines = printed().split('\n').filter(Boolean);
      assert.deepEqual(lines.filter((l) => !l.startsWith('kestrune-test: ')), [], 'nothing but the test host\'s lines');
      assert.equal(lines.filter((l) => l.startsWith('kestrune-test: close asked')).length, 1, lines.join('\n'));
    });
  }
});
