// Closing the real program while the page's save is on its way: a
// window-manager close or SIGTERM (as at logout) right after a dialog's Save
// takes the window away at once and lets the save reach the disk before the
// program ends, however slow the save (a large document, a save held by the
// test host); an open confirm is dismissed so that the program ends at once;
// a page that never answers cannot keep the program alive past the bound; a
// program started while another is ending loads only once the ending one's
// saves are written.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { dataDirOf, dataFileOf, alive } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

const MB = 1024 * 1024;

// A stored document with these firearms, its bulk in a text the page never draws.
function storedDocument(bulkBytes, firearms = []) {
  return JSON.stringify({
    firearms, loads: [], sessions: [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: { bulk: 'x'.repeat(bulkBytes) },
  });
}

const storedMakes = (home) => JSON.parse(fs.readFileSync(dataFileOf(home), 'utf8')).firearms.map((f) => f.make);

// The page itself asks the test host for the close or the signal as soon as
// the dialog's Save has sent the document (its submit is done), so that the
// end does not wait on the test's driver.
const WAYS = [['the window manager\'s close', 'close'], ['SIGTERM', 'terminate']];

function closeAfterSubmit(host, message) {
  return host.exec(`document.getElementById('addFirearmForm').addEventListener('submit', () => setTimeout(() =>
    window.webkit.messageHandlers.kestruneTest.postMessage(arguments[0]), 0), { once: true });`, message);
}

// A fresh data folder holding this document.
function storeDocument(home, text) {
  fs.rmSync(dataDirOf(home), { recursive: true, force: true });
  fs.mkdirSync(dataDirOf(home), { recursive: true });
  fs.writeFileSync(dataFileOf(home), text);
}

describe('closing the program while a save is on its way', () => {
  let home;
  let host;
  let page;

  async function start(opts = {}) {
    await stop();  // a failed test's host goes first
    host = await startHost({ home, ...opts });
    page = pageHelpers(host);
    await page.waitLoaded(60000);
  }

  async function stop() {
    const h = host;
    host = null;
    if (h) await h.stop();
  }

  async function ended(pid, timeoutMs = 20000) {
    await host.waitFor(() => !alive(pid), timeoutMs, 'the program to end');
    await stop();
  }

  const mainWindowShown = () => host.windows().some((w) => w.title === 'kestrune-app' && !w.transientFor);

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-close-save-')); });
  after(async () => {
    await stop();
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
      await ended(pid);
      assert.deepEqual(storedMakes(home), [make]);
      await start();
      assert.deepEqual(await host.exec('return appData.firearms.map((f) => f.make)'), [make]);
      await stop();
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
      await host.waitFor(() => !mainWindowShown(), 10000, 'the window to go');
      assert.ok(alive(pid), 'the program waits for the save');
      assert.deepEqual(storedMakes(home), [], 'the save is still held');
      process.kill(pid, 'SIGTERM');  // a second request while waiting changes nothing
      await ended(pid, 60000);
      assert.deepEqual(storedMakes(home), [make]);
      await start();
      assert.deepEqual(await host.exec('return appData.firearms.map((f) => f.make)'), [make]);
      await stop();
    });
  }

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
      await first.waitFor(() => !mainWindowShown(), 10000, 'the window to go');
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
      await stop();
      assert.deepEqual(storedMakes(home), ['Kept', 'First program', 'Second program']);
    });
  }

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
      await ended(pid);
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
    await ended(pid, 30000);
    assert.deepEqual(storedMakes(home), ['Kept']);
  });

  it('a page that never answers cannot keep the program alive past the bound', async (t) => {
    await start({ env: { KESTRUNE_TEST_CLOSE_WAIT_MS: '3000' } });
    await host.exec('savesSettled = function () { return new Promise(function () {}); };');
    const pid = host.pid;
    const began = Date.now();
    process.kill(pid, 'SIGTERM');
    await ended(pid);
    t.diagnostic(`ended ${Date.now() - began} ms after SIGTERM`);
  });
});
