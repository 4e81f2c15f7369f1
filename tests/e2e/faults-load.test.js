// A data file the page cannot use at start-up, in the real host: invalid
// JSON, invalid UTF-8, a document that is not an object or mistypes a list,
// a named pipe.
// The page says that loading failed, refuses every change while the stored
// file stays byte for byte as it was, and "Try Again" loads it once fixed.
'use strict';
const { execFileSync } = require('node:child_process');
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { dataDirOf, dataFileOf, tempFiles } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

const NOT_A_DOCUMENT = 'the stored data is not a Kestrune document';
const NOT_UTF8 = 'stream did not contain valid UTF-8';
const PARSE_ERROR = /^JSON Parse error: ./;
const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p) : Buffer.from(p))));

// [what, the file's bytes, the reason the page names]
const AT_START = [
  ['invalid JSON (cut short)', bytes('{"firearms":[{"id":"1","make":"Tikka"'), PARSE_ERROR],
  ['invalid UTF-8', bytes('{"firearms":[{"id":"1","make":"T', [0xff, 0xfe], 'ikka"}]}'), NOT_UTF8],
  ['a list', bytes('[{"firearms":[{"id":"1","make":"Tikka"}]}]'), NOT_A_DOCUMENT],
];
const ON_RETRY = [
  ['an empty file', bytes(''), PARSE_ERROR],
  ['a byte-order mark before the document', bytes([0xef, 0xbb, 0xbf], '{}'), PARSE_ERROR],
  ['a surrogate encoded in UTF-8', bytes('{"notes":"', [0xed, 0xa0, 0x80], '"}'), NOT_UTF8],
  ['a bare number', bytes('42'), NOT_A_DOCUMENT],
  ['null', bytes('null'), NOT_A_DOCUMENT],
  ['a text', bytes('"{\\"firearms\\":[]}"'), NOT_A_DOCUMENT],
  ['firearms as an object', bytes('{"firearms":{"0":{"id":"1","make":"Tikka"}}}'), 'the stored "firearms" is not a list'],
  ['inventory as a list', bytes('{"firearms":[],"inventory":[]}'), 'the stored "inventory" is not an object'],
];
const FIXED = { firearms: [{ id: '1700000000001', make: 'Fixed', model: 'T3x', caliber: '6.5 Creedmoor', images: [] }],
  loads: [], sessions: [] };

describe('a data file the page cannot use, in the real host', () => {
  let home;
  let host;
  let page;
  const dataFile = () => dataFileOf(home);

  async function start(fileBytes) {
    if (host) await host.stop();
    fs.mkdirSync(dataDirOf(home), { recursive: true });
    fs.writeFileSync(dataFile(), fileBytes);
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoadAnswered();
  }

  const expectedReason = async (reason, what) => {
    const text = await page.bannerText('loadFailureBanner');
    const m = /^Your data could not be loaded: (.*)\. Nothing is saved until it loads\.$/s.exec(text || '');
    assert.ok(m, `${what}: banner ${text}, loadState ${await host.exec("return loadState")}`);
    if (reason instanceof RegExp) assert.match(m[1], reason);
    else assert.equal(m[1], reason);
    return m[1];
  };

  // The page refuses a change made in a dialog (typed, or filled in one script
  // call to keep the run short) and a direct save; the file stays as it was.
  async function refusesChanges(fileBytes, reason, what, typed) {
    const mtime = fs.statSync(dataFile()).mtimeMs;
    assert.deepEqual(await host.exec('return [loadState, document.querySelectorAll("#firearmsGrid .data-card").length, '
      + 'document.getElementById("statFirearms").textContent]'), ['failed', 0, '0'], what);
    await page.clearNotices();
    if (typed) {
      await page.addFirearm('Refused');
    } else {
      await host.exec(`showAddFirearmModal();
        for (const [id, text] of [['firearmMake', 'Refused'], ['firearmModel', 'T3x'], ['firearmCaliber', '308']]) {
          document.getElementById(id).value = text;
        }
        document.querySelector('#addFirearmForm button[type="submit"]').click();`);
    }
    await host.waitFor(async () => (await page.notices()).length > 0, 5000, 'the refusal');
    assert.deepEqual(await page.notices(), ['⚠ Your data could not be loaded, so changes cannot be saved: ' + reason], what);
    assert.equal(await host.exec('return isActive("addFirearmModal")'), true, `${what}: the dialog keeps its fields`);
    await page.clearNotices(); // the notice covers the dialog's footer
    if (typed) await page.clickOn('#addFirearmModal .modal-footer .btn-secondary');
    else await host.exec('closeModal("addFirearmModal")');
    assert.equal(await host.execAsync('saveData().then(arguments[arguments.length - 1])'), false, what);
    assert.ok(fs.readFileSync(dataFile()).equals(fileBytes), `${what}: the stored bytes`);
    assert.equal(fs.statSync(dataFile()).mtimeMs, mtime, what);
    assert.equal(fs.existsSync(path.join(dataDirOf(home), 'backups')), false, `${what}: no backup made`);
    assert.deepEqual(tempFiles(dataDirOf(home)), [], what);
  }

  async function tryAgain() {
    await page.clearNotices();
    await page.clickOn('#loadFailureBanner button');
    await host.waitFor(() => host.exec('const b = document.querySelector("#loadFailureBanner button"); '
      + 'return !b || !b.disabled'), 10000, 'the load to answer again');
  }

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-faults-load-')); });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  for (const [what, fileBytes, reason] of AT_START.slice(0, 2)) {
    it(`at start-up, ${what}: loading failed, changes refused, the file untouched`, async () => {
      await start(fileBytes);
      const shown = await expectedReason(reason, what);
      assert.deepEqual(await page.notices(), [], 'no "Data loaded"');
      await refusesChanges(fileBytes, shown, what, true);
    });
  }

  it('at start-up, a named pipe in place of the file: loading fails at once, and "Try Again" loads the file', async () => {
    if (host) await host.stop();
    fs.rmSync(dataDirOf(home), { recursive: true, force: true });
    fs.mkdirSync(dataDirOf(home), { recursive: true });
    execFileSync('mkfifo', [dataFile()]);
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoadAnswered();
    await expectedReason('not a regular file', 'a named pipe');
    assert.deepEqual(await host.invoke('get_data_location'), { ok: true, value: dataDirOf(home) }, 'still answering');
    await page.clearNotices();
    await page.addFirearm('Refused');
    await page.waitNotice('⚠ Your data could not be loaded, so changes cannot be saved: not a regular file');
    assert.ok(fs.statSync(dataFile()).isFIFO(), 'the pipe stays');
    await page.clearNotices();
    await page.clickOn('#addFirearmModal .modal-footer .btn-secondary');

    fs.rmSync(dataFile());
    fs.writeFileSync(dataFile(), JSON.stringify(FIXED));
    await tryAgain();
    assert.equal(await page.bannerText('loadFailureBanner'), null);
    assert.deepEqual(await host.exec('return [loadState, appData.firearms[0].make]'), ['loaded', 'Fixed']);
  });

  it('at start-up, a list; "Try Again" names each new fault and loads the file once it is fixed', async () => {
    const [what, fileBytes, reason] = AT_START[2];
    await start(fileBytes);
    await refusesChanges(fileBytes, await expectedReason(reason, what), what, true);

    for (const [retryWhat, retryBytes, retryReason] of ON_RETRY) {
      fs.writeFileSync(dataFile(), retryBytes);
      await tryAgain();
      const shown = await expectedReason(retryReason, retryWhat);
      await refusesChanges(retryBytes, shown, retryWhat);
    }

    const fixed = JSON.stringify(FIXED);
    fs.writeFileSync(dataFile(), fixed);
    await tryAgain();
    assert.equal(await page.bannerText('loadFailureBanner'), null);
    assert.equal(await host.exec('return loadState'), 'loaded');
    assert.deepEqual(await host.exec('return [...document.querySelectorAll("#toastContainer .toast")]'
      + '.map((t) => t.textContent)'), ['✓ Data loaded']);
    await page.clickOn('.nav-tab[data-tab="firearms"]');
    assert.equal(await host.text(await host.find('#firearmsGrid .data-card h3')), 'Fixed T3x');
    assert.equal(await host.exec('return document.getElementById("statFirearms").textContent'), '1');

    await page.clearNotices();
    await page.addFirearm('After Fix');
    await host.waitFor(() => JSON.parse(fs.readFileSync(dataFile(), 'utf8')).firearms.length === 2, 10000,
      'the change in the data file');
    const doc = JSON.parse(fs.readFileSync(dataFile(), 'utf8'));
    assert.deepEqual(doc.firearms.map((f) => f.make), ['Fixed', 'After Fix']);
    // the notice follows the host's answer, a moment after the file is written
    await page.waitNotice('✓ Firearm added');
    assert.deepEqual(await page.notices(), ['✓ Firearm added']);
    const backups = path.join(dataDirOf(home), 'backups');
    const kept = fs.readdirSync(backups);
    assert.equal(kept.length, 1);
    assert.equal(fs.readFileSync(path.join(backups, kept[0]), 'utf8'), fixed, 'the fixed file is the backup');
  });
});
