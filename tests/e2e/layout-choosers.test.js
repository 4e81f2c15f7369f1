// Choosers in the real host: closed, every chooser shows the fields' look
// (the darker field background with light text), seen in screenshots; open,
// the platform's own list of a chooser is read from the X display itself,
// where it is drawn outside the page.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, captureScreen } = require('../lib/host');
const { storeDocument } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');
const { decodePng } = require('./png');

const BG_DARKER = [0x0f, 0x14, 0x19];

// Share of a box's pixels near `rgb`, and of light pixels (text), in an image
// whose origin is at (ox, oy) of the page.
function colours(img, box, rgb, ox = 0, oy = 0) {
  let near = 0;
  let light = 0;
  let all = 0;
  for (let y = Math.ceil(box.top - oy); y < Math.floor(box.bottom - oy); y++) {
    for (let x = Math.ceil(box.left - ox); x < Math.floor(box.right - ox); x++) {
      const i = (y * img.width + x) * img.channels;
      const [r, g, b] = [img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]];
      all++;
      if (Math.abs(r - rgb[0]) <= 10 && Math.abs(g - rgb[1]) <= 10 && Math.abs(b - rgb[2]) <= 10) near++;
      if (r > 200 && g > 200 && b > 200) light++;
    }
  }
  return { near: near / all, light: light / all };
}

const LOAD = { id: 'l1', firearmId: 'f1', caliber: '308 Win', bullet: 'SMK', bulletWeight: 175, bc: 0.5,
  bcType: 'G1', powder: 'Varget', charge: '44', velocity: '2800', images: [], notes: '' };

describe('choosers in the real host', () => {
  let home;
  let host;
  const box = (css) => host.exec('const r = document.querySelector(arguments[0]).getBoundingClientRect(); '
    + 'return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }', css);
  const clickOn = (css) => pageHelpers(host).clickOn(css);
  const settle = () => host.execAsync('const done = arguments[0]; '
    + 'requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)))');

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-choosers-e2e-'));
    storeDocument(home, JSON.stringify({
      firearms: [{ id: 'f1', make: 'Tikka', model: 'T3x', caliber: '308 Win', images: [] }],
      loads: [LOAD], sessions: [],
    }));
    host = await startHost({ home });
    await host.waitFor(() => host.exec('return typeof loadState !== "undefined" && loadState === "loaded"'),
      15000, 'the document to load');
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('declares the dark colour scheme', async () => {
    assert.equal(await host.exec('return document.querySelector(\'meta[name="color-scheme"]\').content'), 'dark');
    assert.equal(await host.exec('return getComputedStyle(document.documentElement).colorScheme'), 'dark');
  });

  it('every chooser, closed, shows the field background with light text', async () => {
    const places = [
      ['loads', null, ['#loadFilterFirearm']],
      ['ballistics', null, ['#ballisticsLoad', '#rangeIncrement', '#trajCompare1', '#trajCompareUnit']],
      ['loads', 'showAddLoadModal()', ['#loadFirearm', '#loadBCType']],
      ['sessions', 'showAddSessionModal()', ['#sessionFirearm', '#sessionLoad']],
    ];
    for (const [tab, dialog, choosers] of places) {
      await clickOn(`.nav-tab[data-tab="${tab}"]`);
      if (dialog) await host.exec(dialog);
      for (const css of choosers) {
        await host.exec('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', css);
        await settle();
        const b = await box(css);
        const img = decodePng(await host.screenshot());
        const c = colours(img, { left: b.left + 3, right: b.right - 3, top: b.top + 3, bottom: b.bottom - 3 }, BG_DARKER);
        assert.ok(c.near > 0.7, `${css}: ${Math.round(c.near * 100)}% of it the field background`);
        assert.ok(c.light > 0.005, `${css}: light text on it`);
      }
      if (dialog) await host.exec('document.querySelectorAll(".modal.active").forEach((m) => closeModal(m.id))');
    }
  });

  // The open list is the platform's own menu, drawn in the desktop theme's
  // colours: dark because the host asks for the theme's dark variant.
  it('a chooser\'s open list is dark with light text', async () => {
    await clickOn('.nav-tab[data-tab="ballistics"]');
    await host.exec('window.scrollTo(0, 0)');
    await settle();
    const b = await box('#ballisticsLoad');
    const env = { ...process.env, DISPLAY: host.display };
    const xdo = (...args) => execFileSync('xdotool', args, { env }).toString();
    const windows = () => new Set(xdo('search', '--onlyvisible', '--name', '').trim().split('\n'));
    const geometry = (id) => {
      const g = xdo('getwindowgeometry', id);
      const [, x, y] = g.match(/Position: (-?\d+),(-?\d+)/).map(Number);
      const [, w, h] = g.match(/Geometry: (\d+)x(\d+)/).map(Number);
      return { x, y, width: w, height: h };
    };
    const win = geometry(host.xwindow().id);
    const before = windows();
    xdo('mousemove', String(win.x + Math.round(b.left + 30)), String(win.y + Math.round((b.top + b.bottom) / 2)),
      'sleep', '0.2', 'click', '1');
    try {
      // the list is a window of its own that shows up below the chooser
      let list = null;
      await host.waitFor(() => {
        const added = [...windows()].filter((id) => !before.has(id)).map(geometry)
          .filter((g) => g.width > 50 && g.height > 20);
        list = added[0] || null;
        return list !== null;
      }, 5000, 'the open list');
      await new Promise((r) => setTimeout(r, 300));
      const shot = await captureScreen(host.display, list);
      // the rows without the window's edge; the chosen row may be highlighted
      const rows = { left: 2, top: 2, right: list.width - 2, bottom: list.height - 2 };
      let dark = 0;
      let all = 0;
      for (let y = rows.top; y < rows.bottom; y++) {
        for (let x = rows.left; x < rows.right; x++) {
          const i = (y * shot.width + x) * 3;
          all++;
          if (shot.pixels[i] + shot.pixels[i + 1] + shot.pixels[i + 2] < 3 * 90) dark++;
        }
      }
      assert.ok(dark / all > 0.5, `${Math.round(dark / all * 100)}% of the open list dark`);
      assert.ok(colours(shot, rows, BG_DARKER).light > 0.005, 'light text in the open list');
    } finally {
      xdo('key', 'Escape');
    }
  });
});
