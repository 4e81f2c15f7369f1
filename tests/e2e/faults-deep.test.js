// Files nested deeper than the host stores, in the real host: a backup or an
// imported record that would make the document deeper than the host's JSON
// check takes is refused with its reason, the document unchanged, so later
// changes still save and survive a restart. A document at the page's limit
// is stored by the host; one level more the host refuses too.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { dataDirOf, dataFileOf } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

const DOCUMENT = {
  firearms: [{ id: '1700000000001', make: 'Stored', model: 'T3x', caliber: '6.5 Creedmoor', images: [] }],
  loads: [], sessions: [],
  inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
  analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
  settings: {},
};

// `levels` levels of objects and lists, alternating, around a text.
const nest = (levels) => {
  let v = 'core';
  for (let i = 0; i < levels; i++) v = i % 2 ? { k: v } : [v];
  return v;
};
const depthOf = (v) => (v !== null && typeof v === 'object' ? 1 + Math.max(0, ...Object.values(v).map(depthOf)) : 0);

describe('files nested deeper than the host stores, in the real host', () => {
  let home;
  let host;
  let page;
  let limit;
  const dataFile = () => dataFileOf(home);
  const stored = () => JSON.parse(fs.readFileSync(dataFile(), 'utf8'));
  const tooDeep = (what) => `${what} is nested too deeply to be stored (the data can hold at most ${limit} levels of lists and objects)`;
  const memory = () => host.exec('return jsonCompact(appData)');

  async function start() {
    if (host) await host.stop();
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoaded();
    limit = await host.exec('return DOCUMENT_MAX_DEPTH');
  }
  const file = (name, value) => {
    const p = path.join(home, name);
    fs.writeFileSync(p, JSON.stringify(value, null, 2));
    return p;
  };
  const backup = (data) => ({ version: '1.0', created: '2025-01-14T09:30:15.123Z', application: 'Kestrune', data });
  // A document whose settings take it to `levels` levels in all.
  const documentOf = (levels) => ({ ...stored(), settings: { deep: nest(levels - 2) } });

  async function restore(value) {
    await page.clearNotices();
    await page.restoreFrom(file('backup.json', value));
    await host.waitFor(async () => (await page.notices()).length > 0, 20000, 'the restore notice');
    await host.exec('closeModal("dataManagementModal")');
    return page.notices();
  }
  async function importFile(kind, value) {
    await page.clearNotices();
    await page.clickOn('.header-actions button');
    await host.exec('document.getElementById("importType").value = arguments[0]', kind);
    await page.pickFile('importFileInput', file('import.json', value));
    await host.waitFor(async () => (await page.notices()).length > 0, 20000, 'the import notice');
    await host.exec('closeModal("dataManagementModal")');
    return page.notices();
  }

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-deep-e2e-'));
    fs.mkdirSync(dataDirOf(home), { recursive: true });
    fs.writeFileSync(dataFile(), JSON.stringify(DOCUMENT));
    await start();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('stores a restored document at the page\'s limit; one level more the host and the page both refuse', async () => {
    const atLimit = documentOf(limit);
    assert.equal(depthOf(atLimit), limit);
    assert.deepEqual(await restore(backup(atLimit)), [`✓ Backup restored (from ${await host.exec(
      'return new Date("2025-01-14T09:30:15.123Z").toLocaleDateString()')})`]);
    await host.waitFor(() => depthOf(stored()) === limit, 10000, 'the restored document in the data file');
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), await memory());

    const deeper = documentOf(limit + 1);
    const answer = await host.invoke('save_app_data', { data: JSON.stringify(deeper) });
    assert.equal(answer.ok, false);
    assert.match(answer.value, /^Invalid JSON: The JSON document was too deep/);

    const before = await memory();
    assert.deepEqual(await restore(backup(deeper)), [`⚠ Failed to restore backup: ${tooDeep('The backup')}`]);
    assert.equal(await memory(), before);
    assert.equal(fs.readFileSync(dataFile(), 'utf8'), before);
  });

  it('after a refused restore and refused imports, an import at the limit and a new firearm are kept over a restart',
    async () => {
      const before = await memory();
      assert.deepEqual(await restore(backup(documentOf(200))), [`⚠ Failed to restore backup: ${tooDeep('The backup')}`]);
      // A record nested 130 levels, and one whose file is within the host's
      // limit but which lands one level too deep in the document.
      assert.deepEqual(await importFile('firearms', [{ make: 'Deep', extra: nest(129) }]),
        [`⚠ Failed to import: ${tooDeep('Element 1 of firearms')}`]);
      const oneTooDeep = [{ make: 'Deep', extra: nest(limit - 2) }];
      assert.equal(depthOf(oneTooDeep), limit);
      assert.deepEqual(await importFile('firearms', oneTooDeep), [`⚠ Failed to import: ${tooDeep('Element 1 of firearms')}`]);
      assert.equal(await memory(), before);
      assert.equal(fs.readFileSync(dataFile(), 'utf8'), before);

      assert.deepEqual(await importFile('inventory', { powder: [{ name: 'Deep', extra: nest(limit - 4) }] }),
        ['✓ Imported 1 items successfully']);
      await page.addFirearm('After');
      await page.waitNotice('✓ Firearm added');
      await host.waitFor(() => stored().firearms.some((f) => f.make === 'After'), 10000, 'the firearm in the data file');

      await start();
      assert.equal(await page.bannerText('saveFailureBanner'), null);
      const doc = await host.exec('return appData');
      assert.deepEqual(doc.firearms.map((f) => f.make), ['Stored', 'After']);
      assert.equal(doc.inventory.powder[0].name, 'Deep');
      assert.equal(depthOf(doc), limit);
    });
});
