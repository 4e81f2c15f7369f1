// Closing the real program while the page's save of a large document is on
// its way: a window-manager close or SIGTERM (as at logout) right after a
// dialog's Save lets the save reach the disk before the program ends, and a
// page that never answers cannot keep the program alive for long.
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

// A stored document of about 30 MB, its bulk in a text the page never draws.
function largeDocument() {
  return JSON.stringify({
    firearms: [], loads: [], sessions: [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: { bulk: 'x'.repeat(30 * MB) },
  });
}

const storedMakes = (home) => JSON.parse(fs.readFileSync(dataFileOf(home), 'utf8')).firearms.map((f) => f.make);

describe('closing the program while a save of a large document is on its way', () => {
  let home;
  let host;
  let page;

  async function start() {
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoaded(60000);
  }

  async function stop() {
    const h = host;
    host = null;
    if (h) await h.stop();
  }

  async function ended(pid) {
    await host.waitFor(() => !alive(pid), 20000, 'the program to end');
    await stop();
  }

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-close-save-')); });
  after(async () => {
    await stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  // The page itself asks the test host for the close or the signal as soon
  // as the dialog's Save has sent the document (its submit is done), so
  // that the end does not wait on the test's driver.
  const WAYS = [['the window manager\'s close', 'close'], ['SIGTERM', 'terminate']];
  for (const [way, message] of WAYS) {
    it(`${way} right after a dialog's Save keeps the change, there after a restart`, async () => {
      fs.rmSync(dataDirOf(home), { recursive: true, force: true });
      fs.mkdirSync(dataDirOf(home), { recursive: true });
      fs.writeFileSync(dataFileOf(home), largeDocument());
      await start();
      const pid = host.pid;
      const make = `Closed by ${way}`;
      await host.exec(`document.getElementById('addFirearmForm').addEventListener('submit', () => setTimeout(() =>
        window.webkit.messageHandlers.kestruneTest.postMessage(arguments[0]), 0), { once: true });`, message);
      await page.addFirearm(make).catch(() => { /* the program may end before the click is answered */ });
      await ended(pid);
      assert.deepEqual(storedMakes(home), [make]);
      await start();
      assert.deepEqual(await host.exec('return appData.firearms.map((f) => f.make)'), [make]);
      await stop();
    });
  }

  it('a page that never answers cannot keep the program alive', async (t) => {
    await start();
    await host.exec('savesSettled = function () { return new Promise(function () {}); };');
    const pid = host.pid;
    const began = Date.now();
    process.kill(pid, 'SIGTERM');
    await ended(pid);
    t.diagnostic(`ended ${Date.now() - began} ms after SIGTERM`);
  });
});
