// The trajectory comparison chart in the real host: once drawn it stays drawn
// when its tab is left and shown again, seen in the pixels of the window both
// as WebDriver's screenshot gives them and as the X display shows them.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { storeDocument } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');
const { decodePng, countColour } = require('./png');

const GREEN = [0x48, 0xbb, 0x78];
const BLUE = [0x42, 0x99, 0xe1];

const LOAD = { id: 'l1', firearmId: 'f1', caliber: '308 Win', bullet: 'SMK', bulletWeight: 175, bc: 0.5,
  bcType: 'G1', powder: 'Varget', charge: '44', velocity: '2800', images: [], notes: '' };

// Share of a box's pixels that differ by more than 24 in some channel between two images.
function changedShare(a, b, box) {
  let changed = 0;
  let all = 0;
  for (let y = Math.ceil(box.top); y < Math.floor(box.bottom); y++) {
    for (let x = Math.ceil(box.left); x < Math.floor(box.right); x++) {
      const i = (y * a.width + x) * a.channels;
      const j = (y * b.width + x) * b.channels;
      all++;
      if ([0, 1, 2].some((c) => Math.abs(a.pixels[i + c] - b.pixels[j + c]) > 24)) changed++;
    }
  }
  return changed / all;
}

describe('the trajectory comparison chart in the real host', () => {
  let home;
  let host;
  let page;
  const settle = () => host.execAsync('const done = arguments[0]; '
    + 'requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)))');
  // The chart in the middle of the window: its box, WebDriver's screenshot and the X display's window.
  const look = async () => {
    await host.exec('document.getElementById("trajectoryChart").scrollIntoView({ block: "center" })');
    await settle();
    const box = await host.exec('const r = document.getElementById("trajectoryChart").getBoundingClientRect(); '
      + 'return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }');
    return { box, shot: decodePng(await host.screenshot()), screen: await host.windowImage() };
  };

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-chart-e2e-'));
    storeDocument(home, JSON.stringify({
      firearms: [{ id: 'f1', make: 'Tikka', model: 'T3x', caliber: '308 Win', images: [] }],
      loads: [LOAD, { ...LOAD, id: 'l2', bullet: 'ELD-M', velocity: '2600', bc: 0.45 }], sessions: [],
    }));
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoaded();
    await page.noNotice();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  // What is clicked after the drawing, in turn; each row is looked at after the rows before it.
  const steps = [
    ['drawn', []],
    ['back from the Dashboard', ['dashboard', 'ballistics']],
    ['back from Firearms, a second switch', ['firearms', 'ballistics']],
    ['the shown Ballistics tab clicked', ['ballistics']],
  ];

  it('stays drawn after its tab is left and shown again, and after a click on its own tab', async () => {
    await page.openTab('ballistics');
    await page.choose('trajCompare1', 'l1');
    await page.choose('trajCompare2', 'l2');
    await page.clickOn('.trajectory-comparison .btn-primary');
    await host.waitFor(() => host.exec('return document.querySelectorAll("#trajectoryLegend .legend-item").length === 2'),
      5000, 'the legend');
    const drawn = await look();
    for (const [when, tabs] of steps) {
      for (const tab of tabs) {
        await page.openTab(tab);
        await host.waitFor(() => host.exec('return document.querySelector(".content-panel.active").id === arguments[0]',
          tab), 5000, `the ${tab} panel`);
        await settle();
      }
      const now = tabs.length ? await look() : drawn;
      assert.deepEqual(now.box, drawn.box, `${when}: the chart keeps its place and size`);
      for (const source of ['shot', 'screen']) {
        const what = `${when}, ${source === 'shot' ? 'screenshot' : 'X display'}`;
        const img = now[source];
        assert.ok(countColour(img, GREEN, now.box) > 300, `${what}: the first curve's colour on the chart`);
        assert.ok(countColour(img, BLUE, now.box) > 300, `${what}: the second curve's colour on the chart`);
        const share = changedShare(img, drawn.shot, now.box);
        assert.ok(share < 0.01, `${what}: ${(share * 100).toFixed(1)}% of the chart differs from its drawing`);
      }
    }
  });
});
