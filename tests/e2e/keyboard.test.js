// The keyboard in the real host (WebKitGTK, whose focus differs from
// Chromium's): keys go through the window as a keyboard sends them (WebDriver
// key actions, or X key presses to the released program). Tab from a click
// on empty space stops only on shown controls whose ring shows whole; a
// dialog opened from the keyboard takes the focus, keeps it and gives it
// back, also across the host's own confirmation (in the released program,
// whose window manager gives the window its focus back); a photo area opens
// the system's file chooser on Enter and Space.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, startApp } = require('../lib/host');
const { pageHelpers } = require('../lib/user');
const { storeDocument } = require('../lib/faults');
const { everyTabDoc } = require('../browser/records-fixtures');

const TAB = '\uE004';
const SHIFT_TAB = ['\uE008', '\uE004'];
const ENTER = '\uE007';
const ESCAPE = '\uE00C';

const ACCENT = [0xd4, 0xa5, 0x74];

// Whether an element is shown: laid out and visible, and not in a tab panel
// or sub-panel that is hidden (WebKit's checkVisibility misses content that
// content-visibility skips).
const SHOWN = `(n) => n.checkVisibility({ visibilityProperty: true })
  && !n.closest('.content-panel:not(.active), .analysis-panel:not(.active), .inv-panel:not(.active)')`;

// The focused element in window pixels (the view fills the window), whether
// it is shown with its ring, and a key telling it from the others.
const FOCUSED = `const shown = ${SHOWN};
  const a = document.activeElement;
  if (!a || a === document.body) return null;
  window.__keys = window.__keys || new WeakMap();
  window.__keyCount = window.__keyCount || 0;
  if (!window.__keys.has(a)) window.__keys.set(a, ++window.__keyCount);
  const r = a.getBoundingClientRect();
  return {
    key: window.__keys.get(a),
    name: a.tagName.toLowerCase() + (a.id ? '#' + a.id : '') + '.' + a.className + ' "' + (a.textContent || a.alt || '').trim().slice(0, 20) + '"',
    kind: a.tagName + '.' + a.className.replace(/\\bactive\\b/, '').trim(),
    shown: shown(a),
    ring: a.matches(':focus-visible'),
    dialog: (a.closest('.modal, .image-viewer-modal') || {}).id || null,
    rect: { x: r.left, y: r.top, width: r.width, height: r.height },
  };`;

// Which sides of the element's box show its ring: pixels that are the accent
// colour with the focus and were not without it, in a band along the edge
// (outside it, or inside it for a ring drawn inset; the edge itself, where a
// field's border turns accent, left out), along at least 60 % of each side.
function ringSides(withFocus, without, rect, box) {
  const px = (img, x, y) => {
    const i = ((y - box.y) * img.width + (x - box.x)) * 3;
    return [img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]];
  };
  const accent = (p) => p.every((v, i) => Math.abs(v - ACCENT[i]) < 40);
  const ringAt = (x, y) => x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height
    && accent(px(withFocus, x, y)) && !accent(px(without, x, y));
  const band = [-5, -4, -3, -2, -1, 1, 2, 3, 4, 5];
  const left = Math.round(rect.x); const top = Math.round(rect.y);
  const right = Math.round(rect.x + rect.width) - 1; const bottom = Math.round(rect.y + rect.height) - 1;
  const covered = (along, hit) => along.filter(hit).length / along.length >= 0.6;
  const span = (a, b) => { const out = []; for (let v = a + 8; v <= b - 8; v++) out.push(v); return out; };
  return {
    top: covered(span(left, right), (x) => band.some((d) => ringAt(x, top + d))),
    bottom: covered(span(left, right), (x) => band.some((d) => ringAt(x, bottom - d))),
    left: covered(span(top, bottom), (y) => band.some((d) => ringAt(left + d, y))),
    right: covered(span(top, bottom), (y) => band.some((d) => ringAt(right - d, y))),
  };
}

describe('the keyboard in the real host', () => {
  let home;
  let host;
  let page;

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-keys-e2e-'));
    storeDocument(home, everyTabDoc());
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoaded();
    await page.noNotice();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  const focused = () => host.exec(FOCUSED);
  const isFocused = (css) => host.exec('const a = document.activeElement; '
    + 'return a === document.querySelector(arguments[0]) && a.matches(":focus-visible")', css);
  const tabTo = async (css, max = 40) => {
    for (let i = 0; i < max; i++) {
      if (await host.exec('return document.activeElement === document.querySelector(arguments[0])', css)) return;
      await host.pressKeys([TAB]);
    }
    throw new Error(`Tab never reached ${css}`);
  };

  // The ring of the focused control as the window shows it, with and without the focus.
  async function ringShown(stop) {
    const win = host.xwindow();
    const r = stop.rect;
    const box = { x: Math.max(0, Math.floor(r.x) - 8), y: Math.max(0, Math.floor(r.y) - 8) };
    box.width = Math.min(win.width, Math.ceil(r.x + r.width) + 8) - box.x;
    box.height = Math.min(win.height, Math.ceil(r.y + r.height) + 8) - box.y;
    let sides = null;
    await host.waitFor(async () => {
      const withFocus = await host.windowImage(box);
      await host.exec('window.__focused = document.activeElement; document.activeElement.blur()');
      await new Promise((done) => setTimeout(done, 150));
      const without = await host.windowImage(box);
      await host.exec('window.__focused.focus({ focusVisible: true, preventScroll: true })');
      await new Promise((done) => setTimeout(done, 150));
      sides = ringSides(withFocus, without, r, box);
      return Object.values(sides).every(Boolean);
    }, 4000, `the ring of ${stop.name}`).catch(() => {});
    return sides;
  }

  it('Tab from a click on empty space stops only on shown controls whose ring shows whole, on every tab with records', async () => {
    const ringsSeen = new Set();
    for (const tab of ['firearms', 'loads', 'sessions', 'analysis', 'ballistics', 'inventory']) {
      await page.openTab(tab);
      await host.exec('scrollTo(0, 0)');
      await host.clickAt(8, 400);
      const stops = [];
      for (let i = 0; i < 150; i++) {
        await host.pressKeys([TAB]);
        const now = await focused();
        if (stops.length && now && stops[0] && now.key === stops[0].key) break;
        stops.push(now);
        // the ring of the first control of each kind, as the window shows it
        if (now && now.shown && now.ring && !ringsSeen.has(now.kind)) {
          ringsSeen.add(now.kind);
          const sides = await ringShown(now);
          assert.deepEqual(sides, { top: true, bottom: true, left: true, right: true }, `${tab}: the ring of ${now.name}`);
        }
      }
      assert.ok(stops.length < 150, `${tab}: Tab goes round`);
      assert.deepEqual(stops.filter((s) => !s || !s.shown || !s.ring || s.dialog).map((s) => (s ? s.name : '(no focus)')), [],
        `${tab}: stops that show no focus`);
      const reached = new Set(stops.map((s) => s.key));
      const missed = await host.exec(`const shown = ${SHOWN};
        return [...document.getElementById('appContainer').querySelectorAll(
          'button, select, input, textarea, [onclick], [data-action], [role="button"]')]
          .filter((n) => !n.disabled && shown(n))
          .filter((n) => !arguments[0].includes(window.__keys.get(n))).map((n) => n.outerHTML.slice(0, 60));`, [...reached]);
      assert.deepEqual(missed, [], `${tab}: controls Tab does not reach`);
    }
  });

  it('a dialog opened from the keyboard takes the focus, keeps Tab inside and gives it back, also to a card drawn again after its save', async () => {
    await page.openTab('loads');
    await tabTo('#loads .panel-header .btn-primary');
    await host.pressKeys([ENTER]);
    assert.ok(await isFocused('#loadFirearm'), 'the new recipe dialog has the focus on its first field');
    const inside = [];
    for (let i = 0; i < 40; i++) {
      await host.pressKeys([TAB]);
      const now = await focused();
      inside.push(now);
      if (now && now.name.startsWith('select#loadFirearm')) break;
    }
    assert.deepEqual(inside.filter((s) => !s || s.dialog !== 'addLoadModal' || !s.shown || !s.ring).map((s) => s && s.name), [],
      'Tab goes round the dialog\'s own controls');
    assert.ok(inside.length > 10 && inside.length < 40, `round of ${inside.length}`);
    await host.pressKeys([SHIFT_TAB]);
    assert.ok(await isFocused('#addLoadModal .modal-close'), 'Shift+Tab from the first field: ×');
    await host.pressKeys([SHIFT_TAB]);
    assert.ok(await isFocused('#addLoadForm button[type="submit"]'), `Shift+Tab from ×: the last control, not ${(await focused() || {}).name}`);
    await host.pressKeys([ESCAPE]);
    assert.ok(await isFocused('#loads .panel-header .btn-primary'), 'Escape: back on + Add Load');

    // an edit saved with Enter: the card is drawn again and its Edit button has the focus
    await tabTo('#loadsGrid [data-action="edit"]');
    await host.pressKeys([ENTER]);
    await host.pressKeys([TAB]);
    assert.ok(await isFocused('#loadCaliber'));
    await host.pressKeys([ENTER]);
    await page.waitNotice('✓ Load updated');
    assert.ok(await isFocused('#loadsGrid [data-action="edit"]'), `after the save: ${(await focused() || {}).name}`);

  });
});

describe('the keyboard in the released program', () => {
  let home;
  let app;
  before(() => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-keys-app-'));
    storeDocument(home, everyTabDoc());
  });
  after(async () => {
    if (app) await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const dialog = (title) => app.windows().find((w) => w.transientFor && (!title || w.title === title));
  // Where the window shows the controls at 800 x 600, the page at its top.
  const at = {
    firearmsTab: { x: 225, y: 108 }, loadsTab: { x: 356, y: 108 }, addFirearm: { x: 702, y: 178 }, empty: { x: 8, y: 400 },
    addLoad: { x: 652, y: 166, width: 124, height: 35 },
    labels: { x: 106, y: 509, width: 43, height: 26 },
    remove: { x: 157, y: 509, width: 71, height: 26 },
  };
  const around = (r) => ({ x: r.x - 8, y: r.y - 8, width: r.width + 16, height: r.height + 16 });
  // Waits until the control's ring shows whole against the window as it was without focus.
  const ringAt = (r, plain, what) => app.waitFor(async () => {
    const sides = ringSides(await app.windowImage(around(r)), plain[what], r, around(r));
    return Object.values(sides).every(Boolean);
  }, 10000, `the ring of ${what}`);

  it('the photo area of the firearm dialog, reached with Tab, opens the file chooser on Enter and on Space', async () => {
    app = await startApp({ home });
    const chooser = () => dialog('Select Files');
    // the Firearms tab and its "+ Add Firearm" (clicked), then eight fields further with Tab
    await sleep(1500);
    await app.clickAt(at.firearmsTab.x, at.firearmsTab.y);
    await sleep(500);
    await app.clickAt(at.addFirearm.x, at.addFirearm.y);
    await sleep(800);
    app.keys(['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab']);
    for (const key of ['Return', 'space']) {
      app.keys([key]);
      await app.waitFor(chooser, 10000, `the file chooser after ${key}`);
      app.keys(['Escape'], chooser().id);
      await app.waitFor(() => !chooser(), 10000, 'the file chooser to close');
    }
    app.keys(['Escape']);
  });

  it('Delete pressed from the keyboard: the host\'s confirmation gives the focus back with its ring, and after the delete it is on + Add Load', async () => {
    await app.clickAt(at.loadsTab.x, at.loadsTab.y);
    await sleep(500);
    await app.clickAt(at.empty.x, at.empty.y);
    await sleep(300);
    const plain = {};
    for (const name of ['addLoad', 'labels', 'remove']) plain[name] = await app.windowImage(around(at[name]));
    app.keys(['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab']);  // the filter, + Add Load, the photo, Edit, the labels, Delete
    await ringAt(at.remove, plain, 'remove');
    app.keys(['Return']);
    await app.waitFor(() => dialog(), 10000, 'the confirmation');
    app.keys(['Escape'], dialog().id);
    await app.waitFor(() => !dialog(), 10000, 'the confirmation to close');
    await ringAt(at.remove, plain, 'remove');
    app.keys(['shift+Tab']);
    await ringAt(at.labels, plain, 'labels');
    app.keys(['Tab', 'Return']);
    await app.waitFor(() => dialog(), 10000, 'the confirmation');
    app.keys(['Return'], dialog().id);
    await app.waitFor(() => !dialog(), 10000, 'the confirmation to close');
    await ringAt(at.addLoad, plain, 'addLoad');
  });
});
