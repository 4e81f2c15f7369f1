// The store's defences in Chromium, browser mode: a stored document that lacks
// or mistypes its record lists, a failed save that must not go unnoticed, an
// exception inside a change's handler, and the tab bar at a narrow window.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { openShort, stored, toastTexts, submit } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

async function open(opts) {
  const page = await openShort(harness, opts);
  await page.waitForFunction(() => loadState !== 'loading');
  return page;
}

const stats = (page) => page.evaluate(() =>
  ['statFirearms', 'statLoads', 'statSessions', 'statRounds'].map((id) => document.getElementById(id).textContent));
const isOpen = (page, id) => page.evaluate((m) => document.getElementById(m).classList.contains('active'), id);
const alertText = (page, id) => page.evaluate((a) => {
  const n = document.getElementById(a);
  return n && n.querySelector('.page-alert-text').textContent;
}, id);

async function addFirearm(page, make) {
  await page.evaluate(() => { switchTab('firearms'); showAddFirearmModal(); });
  await page.fill('#firearmMake', make);
  await page.fill('#firearmModel', 'T3x');
  await page.fill('#firearmCaliber', '308');
  await submit(page, 'addFirearmForm');
}

test('a stored document without some parts is completed as a restore does and works', async () => {
  const cases = [
    '{}',
    '{"firearms":null,"loads":null,"sessions":null,"inventory":null,"analysis":null}',
    '{"settings":{"kept":1},"sessions":[{"id":"s","rounds":7}],"extra":"x"}',
  ];
  for (const text of cases) {
    const page = await open({ stored: text });
    assert.equal(await page.evaluate(() => dataLoaded()), true, text);
    assert.equal(await page.locator('#loadFailureBanner').count(), 0);
    const doc = await page.evaluate(() => appData);
    assert.deepEqual(doc.firearms, [], text);
    assert.deepEqual(doc.loads, []);
    assert.ok(Array.isArray(doc.sessions));
    assert.deepEqual(Object.keys(doc.inventory), ['powder', 'primers', 'bullets', 'brass', 'shellholders', 'dies', 'misc']);
    assert.deepEqual(Object.keys(doc.analysis), ['ocwTests', 'ladderTests', 'groupTests', 'sdTests', 'tempTests']);
    assert.equal(await page.locator('#firearmsGrid .empty-state').count(), 1);
    // nothing is written until a change
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrune_data')), text);

    await addFirearm(page, 'Tikka');
    await page.waitForFunction(() => !isActive('addFirearmModal'));
    assert.deepEqual(await toastTexts(page), ['✓ Firearm added']);
    const saved = await stored(page);
    assert.equal(saved.firearms.length, 1);
    assert.deepEqual(saved.inventory.powder, []);
    if (text.includes('extra')) {
      assert.deepEqual([saved.settings, saved.extra, saved.sessions[0].rounds], [{ kept: 1 }, 'x', 7]);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('a record list of the wrong type or holding a non-record is a load failure', async () => {
  const cases = [
    ['{"firearms":"oops"}', 'the stored "firearms" is not a list'],
    ['{"loads":{"a":1}}', 'the stored "loads" is not a list'],
    ['{"sessions":7}', 'the stored "sessions" is not a list'],
    ['{"firearms":[{"id":"1"},null]}', 'entry 2 of the stored "firearms" is not a record'],
    ['{"loads":["text"]}', 'entry 1 of the stored "loads" is not a record'],
    ['{"sessions":[[]]}', 'entry 1 of the stored "sessions" is not a record'],
    ['{"firearms":[],"inventory":[]}', 'the stored "inventory" is not an object'],
    ['{"firearms":[],"analysis":"x"}', 'the stored "analysis" is not an object'],
    ['[]', 'the stored data is not a Kestrune document'],
  ];
  for (const [text, reason] of cases) {
    const page = await open({ stored: text });
    assert.equal(await page.evaluate(() => loadState), 'failed', text);
    assert.equal(await alertText(page, 'loadFailureBanner'),
      'Your data could not be loaded: ' + reason + '. Nothing is saved until it loads.');
    assert.deepEqual(await stats(page), ['0', '0', '0', '0']);
    assert.equal(await page.locator('#firearmsGrid .data-card').count(), 0);
    // the dialog's save is refused with a notice; the stored text stays
    await addFirearm(page, 'Tikka');
    assert.deepEqual(await toastTexts(page),
      ['⚠ Your data could not be loaded, so changes cannot be saved: ' + reason]);
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrune_data')), text);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('a list that repeats an id loads with a card for each record; Delete removes every record of that id', async () => {
  const text = JSON.stringify({
    firearms: [{ id: 'D', make: 'Alpha', model: 'A', caliber: '308' }, { id: 'E', make: 'Echo', model: 'E', caliber: '308' },
      { id: 'D', make: 'Bravo', model: 'B', caliber: '308' }],
    loads: [], sessions: [],
    inventory: { powder: [{ id: 'p', name: 'Varget', quantity: 1 }, { id: 'p', name: 'H4350', quantity: 2 }] },
  });
  const page = await open({ stored: text });
  assert.equal(await page.evaluate(() => loadState), 'loaded');
  assert.equal(await alertText(page, 'loadFailureBanner'), null);
  const makes = () => page.$$eval('#firearmsGrid .data-card h3', (hs) => hs.map((h) => h.textContent));
  assert.deepEqual(await makes(), ['Alpha A', 'Echo E', 'Bravo B']);
  assert.equal(await page.$$eval('#powderGrid .data-card', (cs) => cs.length), 2);
  assert.deepEqual(await stats(page), ['3', '0', '0', '0']);
  page.on('dialog', (d) => d.accept());
  await page.evaluate(() => deleteFirearm('D'));
  assert.deepEqual(await makes(), ['Echo E']);
  assert.deepEqual((await stored(page)).firearms.map((f) => f.make), ['Echo']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a host failure text at load is shown without its prefix repeated', async () => {
  const page = await open({
    initScript: () => {
      window.__KESTRUNE__ = { core: { invoke: () => Promise.reject('Failed to load data: Permission denied (os error 13)') } };
    },
  });
  assert.equal(await alertText(page, 'loadFailureBanner'),
    'Your data could not be loaded: Permission denied (os error 13). Nothing is saved until it loads.');
  await page.context().close();
});

// A host whose save answers come from window.saveAnswers (true: saved, a
// text: that failure), the sent documents kept in window.sentDocuments.
function fakeHost() {
  window.saveAnswers = [];
  window.sentDocuments = [];
  window.__KESTRUNE__ = {
    core: {
      invoke(cmd, args) {
        if (cmd === 'load_app_data') return Promise.resolve(DEFAULT_DOCUMENT);
        window.sentDocuments.push(JSON.parse(args.data));
        const answer = window.saveAnswers.length ? window.saveAnswers.shift() : true;
        return answer === true ? Promise.resolve('Data saved successfully') : Promise.reject(answer);
      },
    },
  };
}

test('a failed save keeps a notice at the top until a save succeeds; Try Again saves the document', async () => {
  const page = await open({ initScript: fakeHost });
  const failure = 'Failed to save data: Permission denied (os error 13)';
  await page.evaluate((f) => { window.saveAnswers = [f, f]; }, failure);
  await addFirearm(page, 'Tikka');
  await page.waitForFunction(() => !isActive('addFirearmModal'));
  // the prefix once, and no success notice
  assert.deepEqual(await toastTexts(page), ['⚠ Failed to save data: Permission denied (os error 13)']);
  const notice = 'Your latest changes are not saved: Permission denied (os error 13)';
  assert.equal(await alertText(page, 'saveFailureBanner'), notice);
  assert.equal(await page.locator('#firearmsGrid .data-card').count(), 1, 'the change stays on screen');
  // the passing notices go, this one stays
  await page.waitForTimeout(3300);
  assert.deepEqual(await toastTexts(page), []);
  assert.equal(await alertText(page, 'saveFailureBanner'), notice);
  const top = await page.locator('#saveFailureBanner').boundingBox();
  assert.ok(top.y < 250, 'near the top of the page');

  // a retry that fails again keeps it; one that works removes it
  const retry = page.locator('#saveFailureBanner').getByRole('button', { name: 'Try Again' });
  await retry.click();
  await page.waitForFunction(() => window.sentDocuments.length === 2);
  assert.equal(await alertText(page, 'saveFailureBanner'), notice);
  await page.locator('#saveFailureBanner').getByRole('button', { name: 'Try Again' }).click();
  await page.waitForFunction(() => !document.getElementById('saveFailureBanner'));
  const sent = await page.evaluate(() => window.sentDocuments.map((d) => d.firearms.length));
  assert.deepEqual(sent, [1, 1, 1]);
  assert.ok((await toastTexts(page)).includes('✓ Your changes are saved'));

  // the next change's own successful save also ends the notice
  await page.evaluate(() => { window.saveAnswers = [new Error('quota exceeded')]; });
  await addFirearm(page, 'Ruger');
  await page.waitForFunction(() => !!document.getElementById('saveFailureBanner'));
  assert.equal(await alertText(page, 'saveFailureBanner'), 'Your latest changes are not saved: quota exceeded');
  await addFirearm(page, 'Savage');
  await page.waitForFunction(() => !document.getElementById('saveFailureBanner'));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('an exception inside a change ends in an error notice, never a silent dialog', async () => {
  const page = await open({});
  // a redraw that throws after the save: the change is saved, the dialog closes
  await page.evaluate(() => {
    window.renderFirearms = () => { throw new Error('cannot draw <cards>'); };
  });
  await addFirearm(page, 'Tikka');
  await page.waitForFunction(() => !isActive('addFirearmModal'));
  assert.deepEqual(await toastTexts(page),
    ['✓ Firearm added', '⚠ The page could not be redrawn: cannot draw <cards>']);
  assert.equal((await stored(page)).firearms.length, 1);

  // a handler that throws before it saves: the dialog stays open with the notice
  await page.evaluate(() => {
    document.getElementById('toastContainer').replaceChildren();
    window.firearmFromForm = () => { throw new TypeError('form broken'); };
  });
  await addFirearm(page, 'Ruger');
  await page.waitForFunction(() => document.querySelectorAll('#toastContainer .toast').length > 0);
  assert.deepEqual(await toastTexts(page), ['⚠ Something went wrong: form broken']);
  assert.equal(await isOpen(page, 'addFirearmModal'), true);
  assert.equal((await stored(page)).firearms.length, 1);

  // a plain handler that throws; the same failure twice shows one notice
  await page.evaluate(() => {
    document.getElementById('toastContainer').replaceChildren();
    closeModal('addFirearmModal');
    const b = el('button', { id: 'brokenButton', onclick: () => { throw new Error('broken button'); } }, 'x');
    document.body.append(b);
  });
  await page.click('#brokenButton');
  await page.click('#brokenButton');
  await page.waitForFunction(() => document.querySelectorAll('#toastContainer .toast').length > 0);
  assert.deepEqual(await toastTexts(page), ['⚠ Something went wrong: broken button']);
  await page.context().close();
});

test('tab bar at 800 × 600: a partly hidden tab comes into view, the wheel scrolls it sideways', async () => {
  const page = await open({ viewport: { width: 800, height: 600 } });
  const inBar = (name) => page.evaluate((n) => {
    const bar = document.querySelector('.nav-tabs').getBoundingClientRect();
    const tab = document.querySelector(`.nav-tab[data-tab="${n}"]`).getBoundingClientRect();
    return tab.left >= bar.left - 0.5 && tab.right <= bar.right + 0.5;
  }, name);
  const scrollLeft = () => page.evaluate(() => document.querySelector('.nav-tabs').scrollLeft);
  assert.equal(await page.evaluate(() => document.querySelector('.nav-tabs').scrollWidth > 800), true);
  assert.equal(await inBar('inventory'), false);

  await page.getByRole('tab', { name: 'Inventory' }).click();
  assert.equal(await inBar('inventory'), true);
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await page.getByRole('tab', { name: 'Dashboard' }).click();
  assert.equal(await inBar('dashboard'), true);
  assert.equal(await scrollLeft(), 0);

  // keyboard focus brings a tab into view too
  for (let i = 0; i < 5; i++) await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.tab), 'ballistics');
  assert.equal(await inBar('ballistics'), true);
  await page.evaluate(() => { document.querySelector('.nav-tabs').scrollLeft = 0; });

  // an up-down wheel over the bar moves it sideways, not the page
  const bar = await page.locator('.nav-tabs').boundingBox();
  await page.mouse.move(bar.x + 400, bar.y + bar.height / 2);
  await page.mouse.wheel(0, 120);
  await page.waitForFunction(() => document.querySelector('.nav-tabs').scrollLeft > 0);
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await page.mouse.wheel(0, -1000);
  await page.waitForFunction(() => document.querySelector('.nav-tabs').scrollLeft === 0);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 800);
  await page.context().close();
});
