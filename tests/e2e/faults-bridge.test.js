// A long text across the bridge in the real host: a document saved in parts
// whose cuts fall on characters of several bytes and on surrogate pairs is
// stored byte for byte as the page's JSON text, and comes back the same (a
// leading byte-order mark kept, the host holding none of it after); the host
// still refuses what is not JSON and ordinary calls keep their argument
// errors; a part that is not its text, or a page that goes before its parts
// are sent, fails the call and nothing is stored; a save that takes a while
// says so on screen.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { contentHash, dataFileOf } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

// The binding cuts a long text every 2 Mi UTF-16 units.
const PART = 1 << 21;
// contentHash, to run in the page.
const HASH = `(${contentHash.toString()})`;

// Runs in the page: appData becomes a document whose JSON text has, at the
// binding's cuts, a surrogate pair across the first, "é€" around the
// second, a pair ending at the third and one beginning the fourth. Answers
// what lies at each cut and the hash of the text's UTF-8.
const MAKE_DOCUMENT = `const part = arguments[0];
  const doc = createInitialDocument();
  doc.settings = { notes: '' };
  const start = JSON.stringify(doc).indexOf('"notes":"') + 9;
  let notes = '';
  const put = (at, piece) => { notes += 'x'.repeat(at - start - notes.length) + piece; };
  put(part - 1, '\\u{1F3AF}');
  put(2 * part - 1, '\\u00e9\\u20ac');
  put(3 * part - 2, '\\u{1F3AF}');
  put(4 * part, '\\u{1F3AF}\\u4e2d');
  doc.settings.notes = notes + 'y'.repeat(part / 2);
  appData = doc;
  const text = JSON.stringify(appData);
  const around = [1, 2, 3, 4].map((k) => text.slice(k * part - 2, k * part + 2));
  return [around, ${HASH}(new TextEncoder().encode(text))];`;

describe('a long text across the bridge in the real host', () => {
  let home;
  let host;
  let page;
  const dataFile = () => dataFileOf(home);
  const fileHash = () => contentHash(fs.readFileSync(dataFile()));
  const invokeHash = (cmd) => host.execAsync(`const done = arguments[arguments.length - 1];
    window.__KESTRUNE__.core.invoke(arguments[0]).then(
      (v) => done({ ok: true, hash: ${HASH}(v), head: v.slice(0, 1) }), (v) => done({ ok: false, value: v }));`, cmd);

  async function start() {
    if (host) await host.stop();
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoadAnswered(60000);
  }

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-faults-bridge-'));
    await start();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  let stored;
  it('stores a document cut on wide characters and surrogate pairs byte for byte, and gives it back', async () => {
    const [around, sent] = await host.exec(MAKE_DOCUMENT, PART);
    assert.deepEqual(around, ['x\ud83c\udfafx', 'x\u00e9\u20acx', '\ud83c\udfafxx', 'xx\ud83c\udfaf']);
    assert.equal(await host.execAsync('saveData().then(arguments[arguments.length - 1])'), true);
    assert.equal(fileHash(), sent, 'the file holds the page\'s JSON text as UTF-8');
    stored = sent;

    await start();
    assert.equal(await host.exec('return loadState'), 'loaded');
    const loaded = await host.exec(`return ${HASH}(new TextEncoder().encode(JSON.stringify(appData)))`);
    assert.equal(loaded, stored, 'loaded whole');
    const answer = await invokeHash('load_app_data');
    assert.equal(answer.ok, true);
    assert.equal(answer.hash, contentHash(fs.readFileSync(dataFile(), 'utf8')), 'the stored text exactly');
  });

  it('gives a long stored text back exactly, a leading byte-order mark included', async () => {
    const text = fs.readFileSync(dataFile(), 'utf8');
    fs.writeFileSync(dataFile(), `\ufeff${text}`);
    try {
      const answer = await invokeHash('load_app_data');
      assert.deepEqual(answer, { ok: true, hash: contentHash(`\ufeff${text}`), head: '\ufeff' });
    } finally {
      fs.writeFileSync(dataFile(), text);
    }
  });

  it('lets go of a long answer once the page has it', async () => {
    const resident = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${host.pid}/status`, 'utf8'))[1]) * 1024;
    const size = fs.statSync(dataFile()).size;
    assert.equal((await invokeHash('load_app_data')).ok, true);
    const first = resident();
    for (let i = 0; i < 4; i++) assert.equal((await invokeHash('load_app_data')).ok, true);
    const grown = resident() - first;
    assert.ok(grown < 1.5 * size, `the host grew ${(grown / 2 ** 20).toFixed(1)} MiB over 4 loads of ${(size / 2 ** 20).toFixed(1)} MiB`);
  });

  it('refuses a long text that is not JSON with the host\'s text, and keeps the stored one', async () => {
    const answer = await host.invoke('save_app_data', { data: `{"notes":"${'x'.repeat(3 * PART)}` });
    assert.equal(answer.ok, false);
    assert.match(answer.value, /^Invalid JSON: /);
    assert.equal(fileHash(), stored);
  });

  it('keeps the argument errors of ordinary calls, also beside a long text', async () => {
    const long = 'z'.repeat(PART);
    for (const [args, rejection] of [
      [{}, 'command save_app_data missing required key data'],
      [{ data: 5 }, 'invalid args `data` for command `save_app_data`: invalid type: number `5`, expected a string'],
      [{ data: null, notes: long }, 'invalid args `data` for command `save_app_data`: invalid type: null, expected a string'],
      [{ Data: long }, 'command save_app_data missing required key data'],
    ]) {
      assert.deepEqual(await host.invoke('save_app_data', args), { ok: false, value: rejection });
    }
    assert.equal(fileHash(), stored);
  });

  // Posts a head announcing a text of `units` in parts, then the parts
  // given ([place, body]) (with partsFirst, the parts first and the head
  // once they have reached the host); answers the head's outcome and text,
  // or, with reload, reloads the page instead of waiting.
  const POST_PARTS = `const done = arguments[arguments.length - 1];
    const [units, parts, reload, partsFirst] = arguments;
    const post = (headers, body) => fetch('kestrune://localhost/__kestrune_ipc__', { method: 'POST', body,
      headers: { 'Kestrune-Call': 'test.parts', ...headers } });
    const postHead = () => post({ 'Content-Type': 'application/json', 'Kestrune-Command': 'save_app_data',
      'Kestrune-Text-Key': 'data', 'Kestrune-Text-Units': String(units), 'Kestrune-Text-Parts': '2' }, '{}');
    const head = partsFirst ? new Promise((r) => setTimeout(() => r(postHead()), 300)) : postHead();
    const sent = parts.map(([place, body]) => post({ 'Content-Type': 'text/plain', 'Kestrune-Text-Part': place }, body));
    if (reload) {
      Promise.all(sent).then(() => { done('reloading'); setTimeout(() => location.reload(), 0); });
    } else {
      head.then((r) => r.text().then((t) => done([r.headers.get('Kestrune-Outcome'), t])));
    }`;

  it('fails a call whose part is not the text it announced, and stores nothing', async () => {
    for (const [parts, failure] of [
      [[['0 0 6', '[1,23'], ['1 6 4', '4,5]']], 'part 1 of 2 is not the text it announced'],
      [[['0 0 5', '[1,23'], ['1 5 5', '\u00e9,5]']], 'part 2 of 2 is not the text it announced'],
      [[['0 0 5', '[1,23'], ['1 4 6', '4,56]']], 'part 2 of 2 is not the text it announced'],
      [[['0 0 5', '[1,23'], ['0 0 5', '4,5]']], 'a part of its text is announced wrongly'],
    ]) {
      assert.deepEqual(await host.execAsync(POST_PARTS, 10, parts, false), ['error', `failed to read the call: ${failure}`]);
    }
    assert.equal(fileHash(), stored);
    assert.deepEqual(await host.execAsync(POST_PARTS, 10, [['0 0 5', '[1,23'], ['1 5 5', '4,56]']], false),
      ['ok', 'Data saved successfully'], 'the parts whole');
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), '[1,234,56]');
    fs.writeFileSync(dataFile(), JSON.stringify({ firearms: [], loads: [], sessions: [] }));
  });

  it('holds the parts that reach the host before their call\'s head, and runs the call whole', async () => {
    assert.deepEqual(await host.execAsync(POST_PARTS, 10, [['1 5 5', '4,56]'], ['0 0 5', '[1,23']], false, true),
      ['ok', 'Data saved successfully']);
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), '[1,234,56]');
    fs.writeFileSync(dataFile(), JSON.stringify({ firearms: [], loads: [], sessions: [] }));
  });

  it('fails a call whose page went before all its parts came, and the next page loads', async () => {
    const before = fs.readFileSync(dataFile(), 'utf8');
    assert.equal(await host.execAsync(POST_PARTS, 10, [['0 0 5', '[1,23']], true), 'reloading');
    await host.waitFor(() => host.exec('return typeof loadState !== "undefined" && loadState === "loaded"')
      .catch(() => false), 20000, 'the reloaded page to load');
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), before);
  });

  it('says on screen that it is saving while a save takes longer than half a second', async () => {
    await page.noNotice();
    // when the dialog was submitted, and when the notice came and went (page clock)
    await host.exec(`window.__times = {};
      document.getElementById('addFirearmForm').addEventListener('submit', () => { __times.submit = performance.now(); },
        { capture: true, once: true });
      new MutationObserver(() => {
        const shown = !!document.getElementById('savingNotice');
        if (shown && !__times.shown) __times.shown = performance.now();
        if (!shown && __times.shown && !__times.gone) __times.gone = performance.now();
      }).observe(document.getElementById('toastContainer'), { childList: true });`);
    host.holdSaves(2000);
    try {
      await page.addFirearm('Sako');
      const notice = () => host.exec('const n = document.getElementById("savingNotice"); return n && n.textContent');
      await host.waitFor(async () => (await notice()) !== null, 5000, 'the saving notice');
      assert.equal(await notice(), ' Saving…');
      assert.equal(await host.exec('return isActive("addFirearmModal")'), true, 'the dialog waits for the save');
      await page.waitNotice('✓ Firearm added', 10000);
      const times = await host.exec('return __times');
      assert.ok(times.shown - times.submit >= 450, `shown ${times.shown - times.submit} ms after the submit`);
      assert.ok(times.gone > times.shown, 'gone once the save answered');
      assert.equal(await notice(), null);
    } finally {
      host.holdSaves(0);
    }
  });
});
