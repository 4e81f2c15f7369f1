// A file name of the folder's full 255 bytes, in the real host: Create Backup
// to a Cyrillic name of that length in Documents writes the backup there,
// over an earlier file of that name, with nothing left beside it and no
// download in its place.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const f = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

const DOCUMENT = {
  firearms: [{ id: '1700000000001', make: 'Tikka', model: 'T3x', caliber: '.308 Winchester' }],
  loads: [], sessions: [],
  inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
  analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
  settings: {},
};
// 125 Cyrillic letters of two bytes each and ".json".
const NAME = 'копия'.repeat(25) + '.json';

describe('a file name of 255 bytes, in the real host', () => {
  let home;
  let host;
  let page;
  const documents = () => path.join(home, 'Documents');

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-long-names-'));
    fs.mkdirSync(f.dataDirOf(home), { recursive: true });
    fs.writeFileSync(f.dataFileOf(home), JSON.stringify(DOCUMENT));
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoaded(30000);
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('Create Backup writes the backup under that name in Documents', async () => {
    assert.equal(Buffer.byteLength(NAME), 255);
    const target = path.join(documents(), NAME);
    fs.writeFileSync(target, 'an earlier file');
    host.setSaveAnswer(target);
    await page.clickOn('.header-actions button');
    await host.waitFor(() => host.exec('return isActive("dataManagementModal")'), 15000, 'the dialog');
    await page.clearNotices();
    await page.clickButton('dataManagementModal', '💾 Create Backup');
    await host.waitFor(async () => (await page.notices()).length > 0, 15000, 'the backup notice');

    assert.deepEqual(await page.notices(), [`✓ Backup saved to: ${NAME}`]);
    assert.deepEqual(JSON.parse(fs.readFileSync(target, 'utf8')).data, DOCUMENT);
    assert.deepEqual(fs.readdirSync(documents()), [NAME], 'nothing left beside it');
    assert.deepEqual(fs.readdirSync(path.join(home, 'Downloads')), [], 'no download');
  });
});
