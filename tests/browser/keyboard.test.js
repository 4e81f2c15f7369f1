// The page used from the keyboard (browser mode): Tab reaches what is shown,
// with its ring, in page order; every dialog takes the focus when it opens,
// keeps Tab inside and gives the focus back when it closes; photo areas and
// thumbnails answer Enter and Space; a disabled button looks disabled.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { openShort, everyTabDoc } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

// Pages with printing stubbed and a key for each element the tests look at
// (elements come and go meanwhile: a notice, a redrawn card).
const open = () => openShort(harness, {
  stored: everyTabDoc(), viewport: { width: 800, height: 600 },
  initScript: () => {
    window.print = () => {};
    const keys = new WeakMap();
    const nodes = new Map();
    window.__keyOf = (node) => {
      if (!keys.has(node)) { keys.set(node, nodes.size + 1); nodes.set(nodes.size + 1, node); }
      return keys.get(node);
    };
    window.__documentOrder = (list) => [...list].sort((a, b) => (
      nodes.get(a).compareDocumentPosition(nodes.get(b)) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  },
});

// The focused element: its key, what it is, and whether it is shown with its
// ring; null when the focus is on the page itself.
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return null;
  const dialog = a.closest('.modal, .image-viewer-modal');
  return {
    key: window.__keyOf(a),
    name: `${a.tagName.toLowerCase()}${a.id ? '#' + a.id : ''} "${(a.textContent || a.alt || '').trim().slice(0, 24)}"`,
    shown: a.checkVisibility({ visibilityProperty: true }),
    ring: a.matches(':focus-visible'),
    dialog: dialog ? dialog.id : null,
    panel: (a.closest('.content-panel') || {}).id || null,
  };
});

// Presses `key` until the focus comes back to where the first press put it:
// the stops of one round.
async function tabRound(page, key = 'Tab', max = 200) {
  const stops = [];
  for (let i = 0; i < max; i++) {
    await page.keyboard.press(key);
    const now = await focused(page);
    if (stops.length && now && stops[0] && now.key === stops[0].key) return stops;
    stops.push(now);
  }
  throw new Error(`no round within ${max} presses: ${stops.slice(0, 20).map((s) => s && s.name).join(', ')}`);
}

// What a mouse can use in a part of the page (shown, enabled), by key.
const mouseControls = (page, root) => page.evaluate((sel) => {
  return [...document.querySelector(sel).querySelectorAll(
    'button, select, input, textarea, [onclick], [data-action], [role="button"]')]
    .filter((n) => !n.disabled && n.checkVisibility({ visibilityProperty: true }))
    .map((n) => ({ key: window.__keyOf(n), name: `${n.tagName.toLowerCase()}${n.id ? '#' + n.id : ''} ${n.className}` }));
}, root);

const names = (stops) => stops.map((s) => (s ? s.name : '(the page)'));

test('Tab from a click on empty space stops only on shown controls with their ring, in page order, and reaches every control a mouse can use', async () => {
  const page = await open();
  for (const tab of ['firearms', 'loads', 'sessions', 'analysis', 'ballistics', 'inventory']) {
    await page.click(`.nav-tab[data-tab="${tab}"]`);
    await page.mouse.click(8, 400);
    const stops = await tabRound(page);
    assert.deepEqual(stops.filter((s) => s === null), [], `${tab}: a stop without focus in ${names(stops)}`);
    assert.equal(stops[0].panel, tab, `${tab}: the first Tab goes on from the click, into the panel: ${stops[0].name}`);
    const shown = stops.filter(Boolean);
    assert.deepEqual(shown.filter((s) => !s.shown || !s.ring).map((s) => s.name), [], `${tab}: stops unseen or without a ring`);
    assert.deepEqual(shown.filter((s) => s.dialog).map((s) => s.name), [], `${tab}: stops in closed dialogs`);
    const order = await page.evaluate((keys) => window.__documentOrder(keys), shown.map((s) => s.key));
    const first = shown.findIndex((s) => s.key === order[0]);
    const inOrder = shown.slice(first).concat(shown.slice(0, first));
    assert.deepEqual(inOrder.map((s) => s.key), order, `${tab}: page order: ${names(inOrder)}`);
    const reached = new Set(shown.map((s) => s.key));
    const missed = (await mouseControls(page, '#appContainer')).filter((c) => !reached.has(c.key));
    assert.deepEqual(missed.map((c) => c.name), [], `${tab}: controls Tab does not reach`);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

const clickTab = (tab) => (page) => page.click(`.nav-tab[data-tab="${tab}"]`);
const then = (...steps) => async (page) => { for (const step of steps) await step(page); };
const keyOpen = (selector) => async (page) => {
  await page.focus(selector);
  await page.keyboard.press('Enter');
};
const fill = (pairs, enterIn) => async (page) => {
  for (const [id, value] of pairs) {
    if (id.startsWith('select:')) await page.selectOption(`#${id.slice(7)}`, value);
    else await page.fill(`#${id}`, value);
  }
  await page.focus(`#${enterIn}`);
  await page.keyboard.press('Enter');
};

// Every dialog: how it is reached and opened from the keyboard, the control
// it gives the focus to, how it closes (save: fields typed, then Enter in
// one), and where the focus goes back ("back": when not to its opener).
const DIALOGS = [
  { name: 'firearm, new', prepare: clickTab('firearms'), opener: '#firearms .panel-header .btn-primary',
    dialog: 'addFirearmModal', entry: '#firearmMake', cancel: 'Cancel',
    save: fill([['firearmMake', 'Sako'], ['firearmModel', '85'], ['firearmCaliber', '.308']], 'firearmCaliber') },
  { name: 'firearm, edit (its card is drawn again)', prepare: clickTab('firearms'),
    opener: '#firearmsGrid [data-action="edit"]', dialog: 'addFirearmModal', entry: '#firearmMake',
    save: fill([['firearmModel', 'T3x Lite']], 'firearmModel') },
  { name: 'load recipe, new', prepare: clickTab('loads'), opener: '#loads .panel-header .btn-primary',
    dialog: 'addLoadModal', entry: '#loadFirearm', cancel: 'Cancel',
    save: fill([['select:loadFirearm', 'f1'], ['loadCaliber', '.308'], ['loadBullet', 'ELD'], ['loadBulletWeight', '168'],
      ['loadBC', '0.5'], ['loadPowder', 'N140'], ['loadCharge', '44']], 'loadCharge') },
  { name: 'range session, edit', prepare: clickTab('sessions'), opener: '#sessionsGrid [data-action="edit"]',
    dialog: 'addSessionModal', entry: '#sessionDate', cancel: 'Cancel', save: fill([['sessionLocation', 'Club']], 'sessionLocation') },
  { name: 'target analyzer over the session dialog', opener: '#sessionImagePreview .image-preview-analyze',
    prepare: then(clickTab('sessions'), keyOpen('#sessionsGrid [data-action="edit"]')),
    dialog: 'targetAnalyzerModal', entry: '#targetAnalyzerModal .modal-close', cancel: 'Cancel',
    // Escape hides both dialogs: the focus goes back to the session card.
    escapeBack: '#sessionsGrid [data-action="edit"]',
    // The saved analysis draws the previews again: the focus goes to the new 🎯 of that photo.
    save: async (page) => {
      await tabTo(page, '#saveAnalysisBtn');
      await page.keyboard.press('Enter');
    } },
  { name: 'OCW test, new', prepare: clickTab('analysis'), opener: '#analysis-ocw .btn-primary',
    dialog: 'addOCWTestModal', entry: '#ocwLoad', cancel: 'Cancel' },
  { name: 'ladder test, new', prepare: then(clickTab('analysis'), (p) => p.click('[data-analysis-tab="ladder"]')),
    opener: '#analysis-ladder .btn-primary', dialog: 'addLadderTestModal', entry: '#ladderLoad', cancel: 'Cancel' },
  { name: 'group data, edit (its row is drawn again)',
    prepare: then(clickTab('analysis'), (p) => p.click('[data-analysis-tab="groups"]')),
    opener: '#groupTestList [data-action="edit"]', dialog: 'addGroupTestModal', entry: '#groupLoad', cancel: 'Cancel',
    save: fill([['groupDistance', '200']], 'groupDistance') },
  { name: 'SD/ES data, new', prepare: then(clickTab('analysis'), (p) => p.click('[data-analysis-tab="sdtracking"]')),
    opener: '#analysis-sdtracking .btn-primary', dialog: 'addSDTestModal', entry: '#sdLoad', cancel: 'Cancel' },
  { name: 'temperature data, new', prepare: then(clickTab('analysis'), (p) => p.click('[data-analysis-tab="tempsens"]')),
    opener: '#analysis-tempsens .btn-primary', dialog: 'addTempTestModal', entry: '#tempLoad', cancel: 'Cancel' },
  { name: 'inventory item, new bullets', prepare: then(clickTab('inventory'), (p) => p.click('.inv-tab[data-kind="bullets"]')),
    opener: '#inv-bullets .btn-primary', dialog: 'addInventoryModal', entry: '#invName', cancel: 'Cancel',
    save: fill([['invName', 'Hornady ELD'], ['invQuantity', '100']], 'invName') },
  { name: 'data management', opener: '.header-actions button', dialog: 'dataManagementModal',
    entry: '#dataManagementModal .modal-body button', cancel: 'Close' },
  { name: 'label print (built when it opens)', prepare: clickTab('loads'), opener: '#loadsGrid [data-action="labels"]',
    dialog: 'labelPrintModal', entry: '#labelQuantity', cancel: 'Cancel', save: fill([['labelQuantity', '3']], 'labelQuantity') },
  { name: 'stored target viewer (built when it opens)', prepare: clickTab('sessions'),
    opener: '#sessionsGrid [data-action="target"]', dialog: 'sessionTargetViewerModal',
    entry: '#sessionTargetViewerModal .modal-close', cancel: 'Close' },
  { name: 'photo viewer', prepare: clickTab('firearms'), opener: '#firearmsGrid [data-action="photo"]',
    dialog: 'imageViewerModal', entry: '#imageViewerModal .image-viewer-close' },
];

async function waitUntil(check, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Tab until the focus is on the element of `selector` (in a dialog: the
// first of them), or on a button with the text `text` in it.
async function tabTo(page, selector, text, max = 60) {
  for (let i = 0; i < max; i++) {
    const there = await page.evaluate(([s, t]) => {
      const a = document.activeElement;
      return t === undefined ? a === document.querySelector(s) : a.matches(s) && a.textContent === t;
    }, [selector, text]);
    if (there) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${selector} ${text || ''}`);
}

const isFocused = (page, selector) => page.evaluate((s) => {
  const a = document.activeElement;
  return a === document.querySelector(s) && a.matches(':focus-visible');
}, selector);

const dialogShown = (page, id) => page.evaluate((d) => {
  const node = document.getElementById(d);
  return !!node && node.classList.contains('active');
}, id);

// The dialog's own shown controls, by key.
const dialogControls = (page, id) => page.evaluate((d) => {
  return [...document.getElementById(d).querySelectorAll('button, select, input, textarea, [tabindex]')]
    .filter((n) => !n.disabled && n.tabIndex >= 0 && n.checkVisibility({ visibilityProperty: true }))
    .map((n) => window.__keyOf(n));
}, id);

const CLOSES = {
  escape: (page) => page.keyboard.press('Escape'),
  '×': async (page, d) => {
    await tabTo(page, `#${d.dialog} .modal-close, #${d.dialog} .image-viewer-close`);
    await page.keyboard.press('Enter');
  },
  cancel: async (page, d) => {
    await tabTo(page, `#${d.dialog} .modal-footer button`, d.cancel);
    await page.keyboard.press('Enter');
  },
  save: (page, d) => d.save(page),
};

for (const d of DIALOGS) {
  test(`dialog "${d.name}": opened from the keyboard it takes the focus, keeps Tab and Shift+Tab inside, and gives the focus back on every close`, async () => {
    const page = await open();
    const ways = ['escape', '×'].concat(d.cancel ? ['cancel'] : [], d.save ? ['save'] : []);
    let round = null;
    for (const way of ways) {
      await page.keyboard.press('Escape');
      if (d.prepare) await d.prepare(page);
      await keyOpen(d.opener)(page);
      assert.ok(await dialogShown(page, d.dialog), `${way}: the dialog opens`);
      assert.ok(await page.evaluate((s) => document.activeElement === document.querySelector(s), d.entry),
        `${way}: the focus is on ${d.entry}, not ${(await focused(page) || {}).name}`);
      if (!round) {
        round = await tabRound(page);
        assert.deepEqual(round.filter((s) => !s || s.dialog !== d.dialog || !s.shown || !s.ring).map((s) => s && s.name), [],
          'every Tab stop is a shown control of the dialog with its ring');
        assert.deepEqual(round.map((s) => s.key).sort((a, b) => a - b), (await dialogControls(page, d.dialog)).sort((a, b) => a - b),
          'Tab goes round all of the dialog\'s controls, each once');
        const back = await tabRound(page, 'Shift+Tab');
        assert.deepEqual(back.map((s) => s && s.key), round.map((s) => s.key).reverse(), 'Shift+Tab goes round the other way');
      }
      await CLOSES[way](page, d);
      await page.waitForFunction((id) => {
        const node = document.getElementById(id);
        return !node || !node.classList.contains('active');
      }, d.dialog);
      const back = way === 'escape' && d.escapeBack ? d.escapeBack : d.opener;
      assert.ok(await isFocused(page, back), `${way}: the focus is back on ${back} with its ring, not on ${(await focused(page) || {}).name}`);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

// A record deleted from the keyboard takes its buttons with it: the focus
// goes to the add button of its list.
const DELETES = [
  { tab: 'firearms', button: '#firearmsGrid [data-action="remove"]', back: '#firearms .panel-header .btn-primary' },
  { tab: 'loads', button: '#loadsGrid [data-action="remove"]', back: '#loads .panel-header .btn-primary' },
  { tab: 'sessions', button: '#sessionsGrid [data-action="remove"]', back: '#sessions .panel-header .btn-primary' },
  { tab: 'analysis', button: '#ocwTestList [data-action="remove"]', back: '#analysis-ocw .btn-primary' },
  { tab: 'inventory', button: '#powderGrid [data-action="remove"]', back: '#inv-powder .btn-primary' },
];

test('a delete confirmed from the keyboard puts the focus on the add button of its list; a declined one leaves it on Delete', async () => {
  const page = await open();
  let answer = false;
  page.on('dialog', (dialog) => (answer ? dialog.accept() : dialog.dismiss()));
  for (const d of DELETES) {
    await clickTab(d.tab)(page);
    answer = false;
    await keyOpen(d.button)(page);
    assert.ok(await isFocused(page, d.button), `${d.tab}: declined, the focus stays on Delete`);
    answer = true;
    const before = await page.$$eval(d.button, (bs) => bs.length);
    await page.keyboard.press('Enter');
    await page.waitForFunction(([s, n]) => document.querySelectorAll(s).length < n, [d.button, before]);
    assert.ok(await isFocused(page, d.back), `${d.tab}: the focus is on ${d.back}, not ${(await focused(page) || {}).name}`);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('"View Loads" from the keyboard leaves the focus on the Load Data tab, not in the hidden Firearms tab', async () => {
  const page = await open();
  await clickTab('firearms')(page);
  await keyOpen('#firearmsGrid [data-action="view"]')(page);
  assert.ok(await isFocused(page, '.nav-tab[data-tab="loads"]'), (await focused(page) || {}).name);
  await page.keyboard.press('Tab');
  const next = await focused(page);
  assert.ok(next && next.shown && next.ring, `the next Tab stop is shown: ${next && next.name}`);
  await page.context().close();
});

// The photo area of each record dialog, and where its working photos are.
const PHOTO_AREAS = [
  { tab: 'firearms', opener: '#firearmsGrid [data-action="edit"]', area: '#firearmImageUpload', preview: '#firearmImagePreview' },
  { tab: 'loads', opener: '#loadsGrid [data-action="edit"]', area: '#loadImageUpload', preview: '#loadImagePreview' },
  { tab: 'sessions', opener: '#sessionsGrid [data-action="edit"]', area: '#sessionImageUpload', preview: '#sessionImagePreview' },
];

test('the photo area of every record dialog is a Tab stop with its ring that opens the file picker on Enter and Space; a photo removed from the keyboard hands the focus on', async () => {
  const page = await open();
  // One listener from the start: the page's pickers are caught from the first key on.
  const choosers = [];
  page.on('filechooser', (chooser) => choosers.push(chooser));
  await page.evaluate(() => 0);
  for (const p of PHOTO_AREAS) {
    await page.keyboard.press('Escape');
    await clickTab(p.tab)(page);
    await keyOpen(p.opener)(page);
    await tabTo(page, p.area);
    assert.ok(await isFocused(page, p.area), `${p.area} shows its ring`);
    for (const key of ['Enter', ' ']) {
      const before = choosers.length;
      await page.keyboard.press(key);
      await waitUntil(() => choosers.length > before, 2000)
        .catch(() => { throw new Error(`${p.area}, ${JSON.stringify(key)}: no file picker opened`); });
      const chooser = choosers[choosers.length - 1];
      assert.ok(chooser.isMultiple(), `${p.area}, ${key === ' ' ? 'Space' : key}: the picker takes several photos`);
      // the picker answered (nothing chosen) before the next key
      const answered = page.$eval(p.area.replace('Upload', 'Input'), (input) => new Promise((resolve) => {
        input.addEventListener('cancel', resolve, { once: true });
        input.addEventListener('change', resolve, { once: true });
      }));
      await chooser.setFiles([]);
      await answered;
    }
    // the first photo's remove button: the next photo's takes the focus, and after the last the area does
    const count = await page.$$eval(`${p.preview} .image-preview-item`, (items) => items.length);
    for (let left = count; left > 0; left--) {
      await tabTo(page, `${p.preview} .image-preview-remove`);
      await page.keyboard.press('Enter');
      assert.equal(await page.$$eval(`${p.preview} .image-preview-item`, (items) => items.length), left - 1);
      assert.ok(await isFocused(page, left > 1 ? `${p.preview} .image-preview-remove` : p.area),
        `${p.area}: ${left - 1} left, the focus is on ${(await focused(page) || {}).name}`);
    }
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a disabled button looks disabled: the print buttons at page load, and every button of the page', async () => {
  const page = await open();
  await clickTab('ballistics')(page);
  const look = (sel) => page.$eval(sel, (b) => {
    const s = getComputedStyle(b);
    return { disabled: b.disabled, opacity: Number(s.opacity), cursor: s.cursor };
  });
  for (const id of ['printRangeCardBtn', 'printLoadLabelBtn']) {
    assert.deepEqual(await look(`#${id}`), { disabled: true, opacity: 0.5, cursor: 'not-allowed' }, id);
  }
  assert.deepEqual(await look('.chart-print-btn'), { disabled: false, opacity: 1, cursor: 'pointer' }, 'an enabled button beside them');
  await page.selectOption('#ballisticsLoad', 'l1');
  await page.click('button:text-is("Calculate Trajectory")');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('printRangeCardBtn')).opacity === '1');
  assert.deepEqual(await look('#printRangeCardBtn'), { disabled: false, opacity: 1, cursor: 'pointer' }, 'enabled by a calculation');
  // every button of the page, dialogs included, disabled for a moment (its look at once, not animated)
  await page.addStyleTag({ content: '* { transition: none !important; }' });
  const same = await page.evaluate(() => [...document.querySelectorAll('button')].filter((b) => {
    const was = b.disabled;
    const style = getComputedStyle(b);
    b.disabled = false;
    const on = { opacity: Number(style.opacity), cursor: style.cursor };
    b.disabled = true;
    const off = { opacity: Number(style.opacity), cursor: style.cursor };
    b.disabled = was;
    return !(off.opacity < on.opacity && off.cursor === 'not-allowed' && on.cursor !== 'not-allowed');
  }).map((b) => b.outerHTML.slice(0, 80)));
  assert.deepEqual(same, []);
  await page.context().close();
});
