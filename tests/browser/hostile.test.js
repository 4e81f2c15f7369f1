// Hostile text in the page (Chromium, browser mode): every text field of
// every dialog filled with markup, quotes, control characters, characters
// outside the BMP, lone surrogates and very long strings is stored exactly as
// the field holds it, comes back unchanged through the edit dialogs, and is
// shown as text everywhere: cards, choosers, notices, printouts, viewers and
// the chart's print window. Texts are compared inside the page (a lone
// surrogate does not survive the carriage to node).
/* global hostileText, hostileLine, longHostile, markupFound */
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { HOSTILE_SOURCE } = require('../lib/hostile');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const NONE = { hx: 0, img: 0, scripts: 0, xss: null };

async function open(opts = {}) {
  const page = await harness.openPage({
    ...opts,
    initScript: { content: HOSTILE_SOURCE + '\nwindow.print = () => { window.__prints = (window.__prints || 0) + 1; };' },
  });
  page.setDefaultTimeout(10000);
  page.on('dialog', (d) => d.accept());
  return page;
}

const noMarkup = async (page, where) => assert.deepEqual(await page.evaluate(() => markupFound(document)), NONE, where);

// Number fields and their values; every other number field gets 1.
const NUMBERS = { loadBulletWeight: '140', loadBC: '0.61', loadCharge: '41.5', loadVelocity: '2710',
  sessionRounds: '20', groupDistance: '100', groupShots: '5', groupSize: '0.5', tempTemperature: '59',
  tempAvgVelocity: '2700', ladderDistance: '100', firearmRoundCount: '0' };
// Fields read as lists of numbers: hostile text around the numbers.
const NUMBER_LISTS = {
  ocwDataPoints: (h) => `41.0${h},2650,0.75\n41.5,2680${h},0.65`,
  ladderDataPoints: (h) => `41.0,2650,0,0.75${h}\n41.2,2665${h},0.5,0.82`,
  sdVelocities: (h) => `2710${h}, 2715, 2708${h}`,
};

// The dialogs: the tab and button that open them, their form.
const DIALOGS = [
  ['firearm', ['.nav-tab[data-tab="firearms"]'], 'showAddFirearmModal()', 'addFirearmForm'],
  ['load', ['.nav-tab[data-tab="loads"]'], 'showAddLoadModal()', 'addLoadForm'],
  ['session', ['.nav-tab[data-tab="sessions"]'], 'showAddSessionModal()', 'addSessionForm'],
  ...[['ocw', 'OCW'], ['ladder', 'Ladder'], ['groups', 'Group'], ['sdtracking', 'SD'], ['tempsens', 'Temp']].map(
    ([sub, kind]) => [kind, ['.nav-tab[data-tab="analysis"]', `.analysis-tab[data-analysis-tab="${sub}"]`],
      `showAdd${kind}TestModal()`, `add${kind}TestForm`]),
  ...['powder', 'primers', 'bullets', 'brass', 'shellholders', 'dies', 'misc'].map((kind) => [kind,
    ['.nav-tab[data-tab="inventory"]', `.inv-tab[data-kind="${kind}"]`], `showAddInventoryModal('${kind}')`,
    'addInventoryForm']),
];

// Fills the open dialog's form: the choosers first (the last record), numbers,
// then every shown text field with its own hostile text (the notes very long).
// Returns the ids of the text fields filled.
function fillForm(page, formId) {
  return page.evaluate(({ formId, numbers, lists }) => {
    const form = document.getElementById(formId);
    const shown = (f) => f.offsetParent !== null;
    const set = (f, v) => {
      f.value = v;
      f.dispatchEvent(new Event('input', { bubbles: true }));
      f.dispatchEvent(new Event('change', { bubbles: true }));
    };
    for (const s of form.querySelectorAll('select')) if (s.options.length > 1) set(s, s.options[s.options.length - 1].value);
    for (const f of form.querySelectorAll('input[type="number"]')) if (shown(f)) set(f, numbers[f.id] || '1');
    const filled = [];
    for (const f of form.querySelectorAll('input[type="text"], textarea')) {
      if (!shown(f)) continue;
      const list = lists[f.id];
      if (list) set(f, new Function('h', `return (${list})(h)`)(hostileLine(f.id)));
      else set(f, /Notes$/.test(f.id) ? longHostile(f.id) : hostileText(f.id));
      if (!list) filled.push(f.id);
    }
    // What each field holds (the platform drops line breaks from one-line fields).
    window.__held = window.__held || {};
    for (const id of filled) window.__held[formId + '#' + id] = document.getElementById(id).value;
    return filled;
  }, { formId, numbers: NUMBERS, lists: Object.fromEntries(Object.entries(NUMBER_LISTS).map(([k, v]) => [k, v.toString()])) });
}

async function submitAndWait(page, formId) {
  const modalId = await page.evaluate((id) => document.getElementById(id).closest('.modal').id, formId);
  await page.click(`#${formId} button[type="submit"]`);
  try {
    await page.waitForFunction((id) => !document.getElementById(id).classList.contains('active'), modalId, { timeout: 5000 });
  } catch (e) {
    const why = await page.evaluate((id) => {
      const bad = document.getElementById(id).querySelector(':invalid');
      return bad ? `${bad.id}: ${bad.validationMessage}` : [...document.querySelectorAll('.toast')].map((t) => t.textContent);
    }, formId);
    throw new Error(`${formId} did not save: ${JSON.stringify(why)}`);
  }
}

// Every text of the stored document, compared in the page with what the fields held.
const storedHoldsFields = (page) => page.evaluate(() => {
  const texts = new Set();
  const walk = (v) => {
    if (typeof v === 'string') texts.add(v);
    else if (v && typeof v === 'object') Object.values(v).forEach(walk);
  };
  const storedText = localStorage.getItem('kestrune_data');
  walk(JSON.parse(storedText));
  const missing = Object.entries(window.__held).filter(([, v]) => !texts.has(v)).map(([k]) => k);
  return { missing, sameAsMemory: storedText === JSON.stringify(appData), fields: Object.keys(window.__held).length };
});

test('every text field of every dialog: stored exactly, unchanged through the edit dialogs, shown as text', async () => {
  const page = await open({});
  const filled = {};
  for (const [kind, tabs, opener, formId] of DIALOGS) {
    for (const tab of tabs) await page.click(tab);
    await page.click(`button[onclick="${opener}"]`);
    filled[kind] = await fillForm(page, formId);
    assert.ok(filled[kind].length > 0, kind);
    await submitAndWait(page, formId);
    assert.deepEqual(await page.$$eval('.toast.error, .page-alert', (ns) => ns.map((n) => n.textContent)), [], kind);
    await noMarkup(page, `after saving the ${kind}`);
  }
  assert.deepEqual(filled.firearm, ['firearmMake', 'firearmModel', 'firearmCaliber', 'firearmBarrel', 'firearmTwist',
    'firearmSerial', 'firearmNotes']);
  assert.deepEqual(filled.load.length, 11);
  assert.deepEqual(filled.misc, ['invName', 'invBrand', 'invUnit', 'invNotes']);
  // The fields held everything but the line breaks of one-line fields (a textarea keeps them as line feeds).
  assert.deepEqual(await page.evaluate(() => Object.entries(window.__held).filter(([key, held]) => {
    const [, id] = key.split('#');
    const field = document.getElementById(id);
    const typed = /Notes$/.test(id) ? longHostile(id) : hostileText(id);
    const expected = field.tagName === 'TEXTAREA' ? typed.replace(/\r\n?/g, '\n') : typed.replace(/[\r\n]/g, '');
    return held !== expected;
  }).map(([key]) => key)), []);
  const stored = await storedHoldsFields(page);
  assert.deepEqual(stored.missing, []);
  assert.equal(stored.sameAsMemory, true);

  // Open every record's edit dialog and save it unchanged: the document stays the same.
  const before = await page.evaluate(() => localStorage.getItem('kestrune_data'));
  for (const [kind, tabs, , formId] of DIALOGS) {
    for (const tab of tabs) await page.click(tab);
    const clicked = await page.evaluate(() => {
      const panel = document.querySelector('.content-panel.active');
      const sub = panel.querySelector('.inv-panel.active, .analysis-panel.active');
      const button = (sub || panel).querySelector('button[data-action="edit"]');
      if (button) button.click();
      return Boolean(button);
    });
    assert.ok(clicked, `${kind}: an edit button`);
    await submitAndWait(page, formId);
  }
  const same = await page.evaluate((b) => localStorage.getItem('kestrune_data') === b, before);
  assert.equal(same, true, 'saving each edit dialog unchanged keeps the document');

  // Shown as text: cards and choosers.
  const shows = (css, parts) => page.evaluate(({ css, parts }) => {
    const text = [...document.querySelectorAll(css)].map((n) => n.textContent).join('\n');
    const held = (k) => window.__held[k];
    return parts.filter((k) => !text.includes(held(k)));
  }, { css, parts });
  await page.click('.nav-tab[data-tab="firearms"]');
  assert.equal(await page.evaluate(() => document.querySelector('#firearmsGrid .data-card h3').textContent
    === window.__held['addFirearmForm#firearmMake'] + ' ' + window.__held['addFirearmForm#firearmModel']), true);
  assert.deepEqual(await shows('#loadFilterFirearm option', ['addFirearmForm#firearmMake', 'addFirearmForm#firearmModel',
    'addFirearmForm#firearmCaliber']), []);
  await page.click('.nav-tab[data-tab="loads"]');
  assert.deepEqual(await shows('#loadsGrid .data-card', ['addLoadForm#loadCaliber', 'addLoadForm#loadBullet',
    'addLoadForm#loadPowder', 'addFirearmForm#firearmMake']), []);
  await page.click('.nav-tab[data-tab="sessions"]');
  assert.deepEqual(await shows('#sessionsGrid .data-card', ['addSessionForm#sessionLocation']), []);
  await page.click('.nav-tab[data-tab="inventory"]');
  for (const kind of ['powder', 'bullets', 'misc']) {
    await page.click(`.inv-tab[data-kind="${kind}"]`);
    assert.deepEqual(await shows(`#${kind}Grid .data-card`, ['addInventoryForm#invName']), [], kind);
  }
  await page.click('.nav-tab[data-tab="analysis"]');
  for (const sub of ['ocw', 'ladder', 'groups', 'sdtracking', 'tempsens', 'compare']) {
    await page.click(`.analysis-tab[data-analysis-tab="${sub}"]`);
    await noMarkup(page, sub);
  }
  await page.evaluate(() => {
    const load = appData.loads[0].id;
    for (const id of ['compareLoad1', 'compareLoad2']) {
      const s = document.getElementById(id);
      s.value = load;
      s.dispatchEvent(new Event('change'));
    }
  });
  assert.deepEqual(await shows('#compareLoad1 option', ['addLoadForm#loadCaliber', 'addLoadForm#loadBullet']), []);
  await noMarkup(page, 'the load comparison');

  // The ballistics choosers, the range card, the labels and the chart's print window.
  await page.click('.nav-tab[data-tab="ballistics"]');
  const loadId = await page.evaluate(() => appData.loads[0].id);
  assert.deepEqual(await shows('#ballisticsLoad option, #trajCompare1 option', ['addLoadForm#loadBullet']), []);
  await page.selectOption('#ballisticsLoad', loadId);
  await page.click('button[onclick="calculateBallistics()"]');
  await page.click('button[onclick="printRangeCard()"]');
  assert.deepEqual(await shows('#printArea', ['addLoadForm#loadBullet']), []);
  await noMarkup(page, 'the range card');
  await page.selectOption('#trajCompare1', loadId);
  await page.click('button[onclick="calculateTrajectoryComparison()"]');
  assert.deepEqual(await shows('#trajectoryLegend', ['addLoadForm#loadBullet']), []);
  const [popup] = await Promise.all([page.context().waitForEvent('page'),
    page.click('button[onclick="printTrajectoryChart()"]')]);
  await popup.waitForFunction(() => document.querySelector('.settings'));
  assert.deepEqual(await popup.evaluate(() => [
    document.querySelector('.legend').textContent.includes(window.opener.__held['addLoadForm#loadBullet']),
    markupFound(document)]), [true, NONE]);
  await popup.close();

  await page.click('.nav-tab[data-tab="loads"]');
  await page.click('#loadsGrid .data-card button[title="Print Labels"]');
  await page.waitForSelector('#labelPrintModal.active');
  await noMarkup(page, 'the label dialog');
  await page.click('#labelPrintModal button[type="submit"]');
  assert.deepEqual(await shows('#printArea .avery-label', ['addLoadForm#loadCaliber', 'addLoadForm#loadPowder']), []);
  await noMarkup(page, 'the labels');
  assert.equal(await page.evaluate(() => window.__prints), 2);

  // The record choosers of the dialogs.
  const firearmParts = ['addFirearmForm#firearmMake', 'addFirearmForm#firearmModel'];
  const loadParts = ['addLoadForm#loadCaliber', 'addLoadForm#loadBullet'];
  for (const [opener, chooser, parts] of [
    ['showAddLoadModal', '#loadFirearm', firearmParts], ['showAddSessionModal', '#sessionFirearm', firearmParts],
    ['showAddOCWTestModal', '#ocwLoad', loadParts], ['showAddLadderTestModal', '#ladderLoad', loadParts],
    ['showAddGroupTestModal', '#groupLoad', loadParts], ['showAddSDTestModal', '#sdLoad', loadParts],
    ['showAddTempTestModal', '#tempLoad', loadParts],
  ]) {
    const modalId = await page.evaluate((name) => {
      window[name]();
      return document.querySelector('.modal.active').id;
    }, opener);
    assert.deepEqual(await shows(`${chooser} option`, parts), [], chooser);
    if (chooser === '#sessionFirearm') {
      await page.evaluate(() => {
        const s = document.getElementById('sessionFirearm');
        s.value = appData.firearms[0].id;
        s.dispatchEvent(new Event('change'));
      });
      assert.deepEqual(await shows('#sessionLoad option', ['addLoadForm#loadBullet']), [], '#sessionLoad');
    }
    await noMarkup(page, chooser);
    await page.evaluate((id) => closeModal(id), modalId);
  }

  // The share chooser of the Data Management dialog.
  await page.click('.header-actions button');
  assert.deepEqual(await shows('#shareLoadSelect option', ['addLoadForm#loadCaliber', 'addLoadForm#loadBullet',
    'addFirearmForm#firearmModel']), []);
  await noMarkup(page, 'the Data Management dialog');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// The texts of the notices now shown and of the notices at the top of the page.
const shownNotices = (page) => page.evaluate(() => ({
  toasts: [...document.querySelectorAll('#toastContainer .toast-message')].map((t) => t.textContent)
    .filter((t) => t !== 'Data loaded'),
  banners: [...document.querySelectorAll('.page-alert-text')].map((t) => t.textContent),
}));

test('texts from outside in notices are shown as text: an unreadable store, a failing save, bad files', async () => {
  // A stored text that is not JSON: the parser's description quotes it.
  const broken = await open({ stored: '<img src=x onerror="window.__xss=1"><b class="hx">stored</b>' });
  await broken.waitForSelector('#loadFailureBanner');
  const banner = (await shownNotices(broken)).banners[0];
  assert.ok(banner.startsWith('Your data could not be loaded: ') && banner.includes('<img src=x'), banner);
  await noMarkup(broken, 'the load failure notice');
  await broken.context().close();

  const page = await open({});
  // The store fails with a hostile text of its own.
  const saveNotices = await page.evaluate(async () => {
    window.__setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function () { throw new Error(hostileText('quota')); };
    appData.firearms.push({ id: '1', make: 'M', model: 'X', caliber: 'C', images: [] });
    await saveData();
    const reason = hostileText('quota');
    return [
      [...document.querySelectorAll('.toast-message')].some((t) => t.textContent === 'Failed to save data: ' + reason),
      document.querySelector('#saveFailureBanner .page-alert-text').textContent === 'Your latest changes are not saved: '
        + reason,
    ];
  });
  assert.deepEqual(saveNotices, [true, true]);
  await noMarkup(page, 'the save failure notices');
  await page.evaluate(() => {
    Storage.prototype.setItem = window.__setItem;
    clearChildren(document.getElementById('toastContainer'));
  });

  // Files that are not JSON, or not backups, under hostile names.
  const name = '<b class="hx">x</b> "\'.json';
  const files = [
    ['#restoreFileInput', '<img src=x onerror="window.__xss=1"><b class="hx">file</b>', /^Failed to restore backup: .*<img src=x/s],
    ['#restoreFileInput', JSON.stringify({ application: '<b class="hx">other</b>', data: {} }),
      /^Failed to restore backup: This backup is not from Kestrune$/],
    ['#importFileInput', '<svg class="hx" onload="window.__xss=1">', /^Failed to import: .*"<svg class/s],
  ];
  await page.click('.header-actions button');
  for (const [input, text, expected] of files) {
    await page.setInputFiles(input, { name, mimeType: 'application/json', buffer: Buffer.from(text) });
    await page.waitForSelector('.toast.error');
    const { toasts } = await shownNotices(page);
    assert.equal(toasts.length, 1, text);
    assert.match(toasts[0], expected);
    await noMarkup(page, text);
    await page.evaluate(() => clearChildren(document.getElementById('toastContainer')));
  }
  // A backup with hostile texts where the restore notice reads its date.
  await page.setInputFiles('#restoreFileInput', { name, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify({
    version: '<b class="hx">1</b>', created: '<img src=x onerror="window.__xss=1">', application: 'Kestrune',
    data: { firearms: [{ id: '<b class="hx">id</b>', make: '<b class="hx">m</b>', model: '', caliber: '' }] },
  })) });
  await page.waitForSelector('.toast');
  const { toasts, banners } = await shownNotices(page);
  assert.deepEqual(banners, [], 'the restore saved');
  assert.match(toasts[0], /^Backup restored \(from .*\)$/);
  await noMarkup(page, 'the restore notice');
  assert.equal(await page.textContent('#firearmsGrid .data-card h3'), '<b class="hx">m</b> ');

  // The prompt of "Delete All Data" answered with markup: nothing is deleted.
  const before = await page.evaluate(() => localStorage.getItem('kestrune_data'));
  page.removeAllListeners('dialog');
  page.on('dialog', (d) => d.accept(d.type() === 'prompt' ? 'DELETE<b class="hx">x</b>' : undefined));
  await page.evaluate(() => clearChildren(document.getElementById('toastContainer')));
  await page.click('.header-actions button');
  await page.click('#dataManagementModal .btn-danger');
  await page.waitForSelector('.toast');
  assert.deepEqual((await shownNotices(page)).toasts, ['Data deletion cancelled']);
  assert.equal(await page.evaluate((b) => localStorage.getItem('kestrune_data') === b, before), true);
  await noMarkup(page, 'the delete prompt');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('photo texts are only image sources: the photo viewer and the stored target viewer', async () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
  const photos = [PNG, 'x" onerror="window.__xss=1', 'javascript:window.__xss=1', '"><b class="hx">b</b><img src=x>'];
  const markup = '<img src=x onerror="window.__xss=1"><b class="hx">';
  const stored = JSON.stringify({
    firearms: [{ id: 'f1', make: markup, model: markup, caliber: markup, images: photos }],
    loads: [{ id: 'l1', firearmId: 'f1', caliber: markup, bullet: markup, powder: markup, images: photos }],
    sessions: [{ id: 's1', date: '2025-01-14', firearmId: 'f1', loadId: 'l1', rounds: 5, location: markup,
      targetImages: photos.map((image) => ({ image, analysis: { extremeSpread: 0.5, shotCount: markup, meanRadius: markup,
        holes: [{ x: markup, y: 1 }] } })) }],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: {},
  });
  const page = await open({ stored });
  await page.click('.nav-tab[data-tab="firearms"]');
  await page.click('#firearmsGrid .data-card img[data-action="photo"][data-index="0"]');
  for (let i = 0; i < photos.length; i++) {
    assert.equal(await page.getAttribute('#imageViewerImg', 'src'), photos[i]);
    await noMarkup(page, `photo ${i}`);
    await page.click('#imageViewerModal button[onclick="navigateImage(1)"]');
  }
  await page.click('#imageViewerModal button[onclick="closeImageViewer()"]');
  await page.click('.nav-tab[data-tab="sessions"]');
  for (let i = 0; i < photos.length; i++) {
    await page.click(`#sessionsGrid .data-card [data-action="target"][data-index="${i}"]`);
    assert.equal(await page.getAttribute('#sessionTargetViewerModal img', 'src'), photos[i]);
    await noMarkup(page, `target ${i}`);
    await page.click('#sessionTargetViewerModal .modal-footer button');
  }
  await noMarkup(page, 'the cards');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
