// The page at the real host's default 800 × 600 window: every tab reachable
// in the tab bar (click, focus, mouse wheel), empty states across the grid,
// long record texts kept inside their cards, the session dialog and the photo
// viewer inside the window, and no sideways scroll of the page. Element boxes
// are checked against the window and against screenshots of it.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { pageHelpers } = require('../lib/user');
const { decodePng } = require('./png');

const LONG = 'X'.repeat(2000);
const ACCENT = [0xd4, 0xa5, 0x74];
const ERROR = [0xef, 0x44, 0x44];

function documentWith(parts) {
  return JSON.stringify({
    firearms: [], loads: [], sessions: [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: {}, ...parts,
  });
}

const LONG_RECORDS = documentWith({
  firearms: [
    { id: 'f1', make: LONG, model: 'M' + LONG, caliber: '308', barrelLength: LONG, twistRate: '', serialNumber: '',
      roundCount: 5, purchasePrice: '', images: [], notes: LONG },
    { id: 'f2', make: 'Tikka', model: 'T3x', caliber: '6.5 Creedmoor', images: [] },
  ],
  loads: [{ id: 'l1', firearmId: 'f1', caliber: '308', bullet: 'SMK' + LONG, bulletWeight: 175, bc: 0.5,
    bcType: 'G1', powder: LONG, charge: '44', velocity: '2800', oal: LONG, images: [], notes: '' }],
  sessions: [{ id: 's1', date: '2025-01-14', location: LONG, firearmId: 'f1', loadId: 'l1', rounds: 5,
    distance: LONG, groupSize: '', conditions: '', notes: '', targetImages: [] }],
});

// Pixels of a box of the screenshot (CSS pixels = device pixels here) whose
// colour is within `tolerance` of `rgb` in every channel.
function countColour(img, box, rgb, tolerance = 12) {
  let n = 0;
  for (let y = Math.max(0, Math.floor(box.top)); y < Math.min(img.height, Math.ceil(box.bottom)); y++) {
    for (let x = Math.max(0, Math.floor(box.left)); x < Math.min(img.width, Math.ceil(box.right)); x++) {
      const i = (y * img.width + x) * img.channels;
      if (Math.abs(img.pixels[i] - rgb[0]) <= tolerance && Math.abs(img.pixels[i + 1] - rgb[1]) <= tolerance &&
          Math.abs(img.pixels[i + 2] - rgb[2]) <= tolerance) n++;
    }
  }
  return n;
}

describe('the page at 800 × 600 in the real host', () => {
  let home;
  let host;
  const dataDir = () => path.join(home, '.local/share/kestrune/Kestrune/data');

  async function restart(text) {
    if (host) await host.stop();
    fs.mkdirSync(dataDir(), { recursive: true });
    const file = path.join(dataDir(), 'kestrune_data.json');
    if (text === null) fs.rmSync(file, { force: true });
    else fs.writeFileSync(file, text);
    host = await startHost({ home });
    await host.waitFor(() => host.exec('return typeof loadState !== "undefined" && loadState === "loaded"'),
      15000, 'the document to load');
  }
  const clickOn = (css) => pageHelpers(host).clickOn(css);
  const box = (css) => host.exec('const r = document.querySelector(arguments[0]).getBoundingClientRect(); '
    + 'return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }', css);
  const screenshot = async () => decodePng(await host.screenshot());
  const settle = () => host.execAsync('const done = arguments[0]; '
    + 'requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)))');
  // Sideways scroll of the page, and the window's size.
  const pageWidths = () => host.exec('return { scroll: document.documentElement.scrollWidth, '
    + 'body: document.body.scrollWidth, width: innerWidth, height: innerHeight }');
  // A real mouse click (on the X display) at a point of the page.
  function mouseClickAt(x, y) {
    const env = { ...process.env, DISPLAY: host.display };
    const geo = execFileSync('xdotool', ['getwindowgeometry', host.xwindow().id], { env }).toString();
    const [, wx, wy] = geo.match(/Position: (-?\d+),(-?\d+)/).map(Number);
    // the pointer rests a moment first: a press right after a move can lose its click
    execFileSync('xdotool', ['mousemove', String(wx + Math.round(x)), String(wy + Math.round(y)), 'sleep', '0.2',
      'click', '1'], { env });
  }
  // Clicks a tab as a user would: on the part of it that shows.
  async function clickTab(tab) {
    const t = await box(`.nav-tab[data-tab="${tab}"]`);
    const shown = await host.exec('const b = document.querySelector(".nav-tabs").getBoundingClientRect(); '
      + 'return [Math.max(b.left, 0), Math.min(b.right, document.documentElement.clientWidth)]');
    const left = Math.max(t.left, shown[0]);
    const right = Math.min(t.right, shown[1]);
    let partly = false;
    if (right - left >= t.width - 1) await clickOn(`.nav-tab[data-tab="${tab}"]`);
    else if (right - left < 24) {
      // a sliver at the right edge lies under the page's overlay scroll bar: the
      // user scrolls the bar first
      await host.exec('document.querySelector(`.nav-tab[data-tab="${arguments[0]}"]`)'
        + '.scrollIntoView({ block: "nearest", inline: "nearest" })', tab);
      await clickOn(`.nav-tab[data-tab="${tab}"]`);
    } else {
      mouseClickAt((left + right) / 2, (t.top + t.bottom) / 2);
      partly = true;
    }
    await host.waitFor(() => host.exec('return document.querySelector(".nav-tab.active").dataset.tab === arguments[0]', tab),
      5000, `the ${tab} tab to be chosen`);
    return partly;
  }
  function assertInWindow(b, what, view) {
    assert.ok(b.width > 0 && b.height > 0, `${what} is drawn`);
    assert.ok(b.left >= 0 && b.top >= 0 && b.right <= view.width && b.bottom <= view.height,
      `${what} inside the window: ${JSON.stringify(b)}`);
  }

  before(() => { home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-layout-e2e-')); });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('opens at 800 × 600 and the screenshots are of that window', async () => {
    await restart(null);
    const view = await pageWidths();
    assert.deepEqual([view.width, view.height], [800, 600]);
    const img = await screenshot();
    assert.deepEqual([img.width, img.height], [800, 600]);
  });

  it('empty states sit across the whole grid', async () => {
    for (const [tab, grid] of [['firearms', 'firearmsGrid'], ['loads', 'loadsGrid'], ['sessions', 'sessionsGrid']]) {
      await clickOn(`.nav-tab[data-tab="${tab}"]`);
      await settle();
      const g = await box('#' + grid);
      const e = await box(`#${grid} .empty-state`);
      assert.ok(Math.abs(e.left - g.left) < 1 && Math.abs(e.right - g.right) < 1, `${grid}: ${JSON.stringify([g, e])}`);
      const heading = await box(`#${grid} .empty-state h3`);
      // the heading is centred under the grid's middle, as the screenshot shows it
      const img = await screenshot();
      const light = countColour(img, heading, [255, 255, 255], 40);
      assert.ok(light > 20, `${grid}: heading drawn`);
      assert.ok(Math.abs((heading.left + heading.right) / 2 - (g.left + g.right) / 2) < 2);
    }
  });

  it('every tab comes fully into view when clicked, and the page never scrolls sideways', async () => {
    await restart(LONG_RECORDS);
    const view = await pageWidths();
    const bar = await box('.nav-tabs');
    const tabs = await host.exec('return [...document.querySelectorAll(".nav-tab")].map((t) => t.dataset.tab)');
    // the bar is wider than the window, so the last tabs start out of view
    assert.ok(await host.exec('const b = document.querySelector(".nav-tabs"); return b.scrollWidth > b.clientWidth'));
    let partly = 0;
    for (const tab of [...tabs.slice(1), ...tabs.slice().reverse()]) {
      if (await clickTab(tab)) partly++;
      await settle();
      await new Promise((r) => setTimeout(r, 250)); // the tab's colours fade in over 0.2 s
      const t = await box(`.nav-tab[data-tab="${tab}"]`);
      assert.ok(t.left >= bar.left - 0.5 && t.right <= bar.right + 0.5, `${tab} tab in the bar: ${JSON.stringify(t)}`);
      assertInWindow(t, `${tab} tab`, view);
      const img = await screenshot();
      // its accent underline is in the picture, under the whole tab
      const underline = { left: t.left + 2, right: t.right - 2, top: t.bottom - 2, bottom: t.bottom };
      assert.ok(countColour(img, underline, ACCENT, 16) >= (t.width - 4) * 1.5, `${tab} underline drawn`);
      const w = await pageWidths();
      assert.ok(w.scroll <= w.width && w.body <= w.width, `${tab}: page ${w.scroll} px wide`);
      const cards = await host.exec('return [...document.querySelectorAll(".content-panel.active .data-card")]'
        + '.map((c) => c.getBoundingClientRect()).map((r) => [r.left, r.right])');
      for (const [left, right] of cards) assert.ok(left >= 0 && right <= view.width, `${tab}: card ${left}-${right}`);
    }
    assert.ok(partly >= 2, `${partly} tabs were clicked on their visible part only`);
  });

  it('the mouse wheel scrolls the tab bar sideways, and keyboard focus brings a tab into view', async () => {
    await clickOn('.nav-tab[data-tab="dashboard"]');
    await settle();
    assert.equal(await host.exec('return document.querySelector(".nav-tabs").scrollLeft'), 0);
    const bar = await box('.nav-tabs');
    const env = { ...process.env, DISPLAY: host.display };
    const geo = execFileSync('xdotool', ['getwindowgeometry', host.xwindow().id], { env }).toString();
    const [, wx, wy] = geo.match(/Position: (-?\d+),(-?\d+)/).map(Number);
    // wheel down (button 5) over the bar
    execFileSync('xdotool', ['mousemove', String(wx + 400), String(wy + Math.round((bar.top + bar.bottom) / 2)),
      'click', '--repeat', '3', '5'], { env });
    await host.waitFor(() => host.exec('return document.querySelector(".nav-tabs").scrollLeft > 0'), 5000,
      'the bar to scroll sideways');
    assert.equal(await host.exec('return scrollY'), 0, 'the page itself did not scroll');
    execFileSync('xdotool', ['click', '--repeat', '10', '4'], { env });
    await host.waitFor(() => host.exec('return document.querySelector(".nav-tabs").scrollLeft === 0'), 5000,
      'the bar to scroll back');

    // Tab from the Data button through the tab bar to Inventory, the last tab
    await clickOn('.nav-tab[data-tab="dashboard"]');
    await host.waitFor(() => {
      execFileSync('xdotool', ['key', 'Tab'], { env });
      return host.exec('return document.activeElement.dataset.tab === "inventory"');
    }, 5000, 'the keyboard focus on the Inventory tab');
    await settle();
    const t = await box('.nav-tab[data-tab="inventory"]');
    assert.ok(t.left >= bar.left - 0.5 && t.right <= bar.right + 0.5, JSON.stringify(t));
  });

  it('long words wrap inside the cards and the ballistics summary', async () => {
    const view = await pageWidths();
    for (const [tab, grid] of [['firearms', 'firearmsGrid'], ['loads', 'loadsGrid'], ['sessions', 'sessionsGrid']]) {
      await clickOn(`.nav-tab[data-tab="${tab}"]`);
      await settle();
      const card = await box(`#${grid} .data-card`);
      assert.ok(card.left >= 0 && card.right <= view.width, `${grid}: ${JSON.stringify(card)}`);
      const inside = await host.exec('const card = document.querySelector(arguments[0]); const c = card.getBoundingClientRect(); '
        + 'return [...card.querySelectorAll("*")].every((e) => { const r = e.getBoundingClientRect(); '
        + 'return r.left >= c.left - 0.5 && r.right <= c.right + 0.5; })', `#${grid} .data-card`);
      assert.ok(inside, `${grid}: every part of the card inside it`);
    }
    await clickOn('.nav-tab[data-tab="ballistics"]');
    await host.exec('const s = document.getElementById("ballisticsLoad"); s.value = "l1"; '
      + 's.dispatchEvent(new Event("change"));');
    await settle();
    const w = await pageWidths();
    assert.ok(w.scroll <= w.width, `ballistics: page ${w.scroll} px wide`);
    const chooser = await box('#ballisticsLoad');
    assert.ok(chooser.right <= view.width);
    assert.equal(await host.exec('const s = document.getElementById("ballisticsLoad"); return s.scrollWidth <= s.clientWidth + 1 || '
      + 'document.documentElement.scrollWidth <= innerWidth'), true);
  });

  it('the session dialog never scrolls sideways, with a firearm and a load of long names chosen', async () => {
    const view = await pageWidths();
    await clickOn('.nav-tab[data-tab="sessions"]');
    await clickOn('#sessions .panel-header button');
    await host.exec('const f = document.getElementById("sessionFirearm"); f.value = "f1"; '
      + 'f.dispatchEvent(new Event("change")); document.getElementById("sessionLoad").value = "l1";');
    await settle();
    const sizes = await host.exec('const c = document.querySelector("#addSessionModal .modal-content"); '
      + 'return [c.scrollWidth, c.clientWidth]');
    assert.ok(sizes[0] <= sizes[1], `dialog content ${sizes[0]} px in a box of ${sizes[1]}`);
    assertInWindow(await box('#addSessionModal .modal-content'), 'the dialog', view);
    for (const id of ['sessionFirearm', 'sessionLoad']) {
      const chooser = await box('#' + id);
      const dialog = await box('#addSessionModal .modal-content');
      assert.ok(chooser.left >= dialog.left && chooser.right <= dialog.right, id);
    }
    const img = await screenshot();
    assert.deepEqual([img.width, img.height], [800, 600]);
    await clickOn('#addSessionModal .modal-close');
  });

  it('the photo viewer shows its photo, counter and "Delete Image" inside the window', async () => {
    // two photos for the short-named firearm, saved through the page
    await host.execAsync(`const done = arguments[0];
      const photo = (colour) => { const c = document.createElement('canvas'); c.width = 1200; c.height = 900;
        const g = c.getContext('2d'); g.fillStyle = colour; g.fillRect(0, 0, 1200, 900); return c.toDataURL('image/jpeg', 0.8); };
      appData.firearms[1].images = [photo('#3a6'), photo('#36a')];
      saveData().then(() => { refreshAfter('firearm'); done(); });`);
    const view = await pageWidths();
    await clickOn('.nav-tab[data-tab="firearms"]');
    await settle();
    await clickOn('#firearmsGrid .image-thumb');
    await settle();
    assert.equal(await host.exec('return isActive("imageViewerModal")'), true);
    const img = await screenshot();
    for (const css of ['#imageViewerImg', '#imageViewerCounter', '.image-viewer-delete', '.image-viewer-close',
      '.image-viewer-prev', '.image-viewer-next']) assertInWindow(await box(css), css, view);
    const del = await box('.image-viewer-delete');
    assert.ok(countColour(img, del, ERROR, 20) > del.width * del.height * 0.5, '"Delete Image" is drawn red');
    const photo = await box('#imageViewerImg');
    assert.ok(photo.bottom <= del.top, 'the button below the photo');
    await clickOn('.image-viewer-close');
  });
});
