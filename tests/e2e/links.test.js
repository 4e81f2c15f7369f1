// Addresses the page hands to the host's link opener: web addresses reach the
// system's default handler (a fake one under the test HOME), started with no
// signal blocked; others are refused and reach nothing.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { installLinkHandler, recorded, blockedInHandler } = require('../lib/link-handler');
const { dataFileOf } = require('../lib/faults');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('links opened from the page', () => {
  let home;
  let host;
  let log;
  const openUrl = (url) => host.exec(`return window.__KESTRUNE__.opener.openUrl(arguments[0])
    .then((v) => ['ok', v], (e) => ['error', e]);`, url);

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-links-'));
    log = installLinkHandler(home);
    host = await startHost({ home });
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('hands http and https addresses to the system handler, which gets them as given', async () => {
    for (const url of ['http://example.com/kestrune?q=a%20b&x=1', 'https://example.org/reloading#load']) {
      const before = recorded(log);
      assert.deepEqual(await openUrl(url), ['ok', null]);
      await host.waitFor(() => recorded(log).length > before.length, 10000, `the handler for ${url}`);
      assert.equal(recorded(log).slice(before.length), `${url}\n`);
    }
    assert.equal(await host.url(), 'kestrune://localhost/index.html');
    // The program's own block of the ending signals is not handed on.
    assert.equal(blockedInHandler(log), '0000000000000000');
  });

  it('refuses file: and javascript: addresses, and nothing opens them', async () => {
    const before = recorded(log);
    await host.exec('window.__ran = false;');
    for (const url of [`file://${dataFileOf(home)}`, 'file:///etc/passwd', 'javascript:window.__ran=true',
      'JavaScript:alert(1)', ' javascript:window.__ran=true']) {
      assert.deepEqual(await openUrl(url), ['error', `Not allowed to open url ${url}`]);
    }
    await sleep(500);
    assert.equal(recorded(log), before);
    assert.equal(await host.exec('return window.__ran'), false);
    assert.equal(await host.url(), 'kestrune://localhost/index.html');
  });
});
