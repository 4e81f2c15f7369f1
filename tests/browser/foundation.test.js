// The page foundation in Chromium, browser mode: start-up, dashboard, saving,
// load failure, tabs, dialogs, keyboard, notices and dates.
'use strict';
/* global viewerCalls, hostCalls -- recorders the init scripts put into the page */
const test = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');

let harness;
test.before(async () => { harness = await setupPageHarness(); });
test.after(async () => { await harness.close(); });

async function open(opts) {
  const page = await harness.openPage(opts);
  await page.waitForFunction(() => loadState !== 'loading');
  return page;
}

const stats = (page) => page.evaluate(() =>
  ['statFirearms', 'statLoads', 'statSessions', 'statRounds'].map((id) => document.getElementById(id).textContent));
const toasts = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#toastContainer .toast')].map((t) => [t.className, t.textContent]));
const stored = (page) => page.evaluate(() => localStorage.getItem('kestrune_data'));

const DEFAULT = '{"firearms":[],"loads":[],"sessions":[],"inventory":{"powder":[],"primers":[],"bullets":[],"brass":[],"shellholders":[],"dies":[],"misc":[]},"analysis":{"ocwTests":[],"ladderTests":[],"groupTests":[],"sdTests":[],"tempTests":[]},"settings":{}}';

test('first start (nothing stored, or an empty text): zeros and "Data loaded"; a save stores the compact text', async () => {
  for (const storedText of [undefined, '']) {
    const page = await open({ stored: storedText });
    assert.deepEqual(await stats(page), ['0', '0', '0', '0']);
    assert.deepEqual(await toasts(page), [['toast success', '✓ Data loaded']]);
    assert.ok(page.logs.some((l) => l.startsWith('Mock invoke: load_app_data')));
    assert.ok(page.logs.some((l) => /browser mode/.test(l)));
    assert.deepEqual(page.errors, []);
    const saved = await page.evaluate(async () => {
      appData.firearms.push({ id: '1', make: 'Tikka' });
      return saveData();
    });
    assert.equal(saved, true);
    assert.equal(await stored(page), DEFAULT.replace('"firearms":[]', '"firearms":[{"id":"1","make":"Tikka"}]'));
    await page.context().close();
  }
});

test('a stored document is drawn; unknown content survives the next save', async () => {
  const doc = JSON.parse(DEFAULT);
  doc.firearms = [{ id: '1', make: 'A', model: 'B', caliber: '308' }, { id: '2', make: 'C', model: 'D', caliber: '6.5' }];
  doc.loads = [{ id: '3', firearmId: '1', caliber: '308', bullet: 'X' }];
  doc.sessions = [{ id: '4', date: '2025-01-14', rounds: 12 }, { id: '5', date: '2025-01-15', rounds: 30 }, { id: '6', date: '2025-01-16' }];
  doc.settings = { theme: 'kept' };
  doc.extra = [1, 2];
  const page = await open({ stored: JSON.stringify(doc) });
  assert.deepEqual(await stats(page), ['2', '1', '3', '42']);
  assert.deepEqual(await toasts(page), [['toast success', '✓ Data loaded']]);
  assert.equal(await page.evaluate(() => saveData()), true);
  assert.deepEqual(JSON.parse(await stored(page)), doc);
  await page.context().close();
});

test('rounds total uses the locale\'s digit grouping, the counts never do', async () => {
  for (const [locale, rounds] of [['en-US', '1,234'], ['de-DE', '1.234']]) {
    const page = await open({ locale });
    const shown = await page.evaluate(() => {
      const sessions = [];
      for (let i = 0; i < 1000; i++) sessions.push({ id: String(i), rounds: i === 0 ? 235 : 1 });
      appData = Object.assign(createInitialDocument(), { sessions, firearms: sessions.map((s) => ({ id: s.id })) });
      updateStats();
      return ['statFirearms', 'statSessions', 'statRounds'].map((id) => document.getElementById(id).textContent);
    });
    assert.deepEqual(shown, ['1000', '1000', rounds]);
    await page.context().close();
  }
});

test('a failed save shows only its error notice and the change stays on screen', async () => {
  const page = await open({});
  const result = await page.evaluate(async () => {
    document.getElementById('toastContainer').replaceChildren();
    Storage.prototype.setItem = () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
    // what a record change does
    appData.firearms.push({ id: newId(), make: 'Tikka' });
    const saved = await saveData();
    refreshAfter('firearm');
    if (saved) showToast('Firearm added');
    return saved;
  });
  assert.equal(result, false);
  assert.deepEqual(await toasts(page), [['toast error', '⚠ Failed to save data: The quota has been exceeded.']]);
  assert.equal((await stats(page))[0], '1');
  assert.equal(await page.evaluate(() => appData.firearms.length), 1);
  assert.equal(await stored(page), null);
  assert.ok(page.logs.some((l) => l.startsWith('Failed to save data:')));
  await page.context().close();
});

test('a failed load: persistent notice with the failure, changes refused, retry loads', async () => {
  const page = await open({ stored: '{"firearms": [' });
  const banner = page.locator('#loadFailureBanner');
  assert.equal(await banner.isVisible(), true);
  assert.match(await banner.textContent(), /could not be loaded: .*JSON/);
  assert.deepEqual(await toasts(page), []);
  assert.deepEqual(await stats(page), ['0', '0', '0', '0']);
  assert.ok(page.logs.some((l) => l.startsWith('Failed to load data:')));
  // a change is refused before it touches the document, and nothing is saved
  const refused = await page.evaluate(async () => [ensureDataLoaded(), await saveData(), appData.firearms.length]);
  assert.deepEqual(refused, [false, false, 0]);
  assert.equal(await stored(page), '{"firearms": [');
  const notices = await toasts(page);
  assert.equal(notices.length, 2);
  assert.ok(notices.every(([cls, text]) => cls === 'toast error' && /could not be loaded/.test(text)));
  // the notice stays
  await page.waitForTimeout(200);
  assert.equal(await banner.isVisible(), true);
  // repaired outside the page, then retried
  await page.evaluate(() => {
    localStorage.setItem('kestrune_data', '{"firearms":[{"id":"1"}],"loads":[],"sessions":[]}');
    document.getElementById('toastContainer').replaceChildren();
  });
  await page.getByRole('button', { name: 'Try Again' }).click();
  await page.waitForFunction(() => dataLoaded());
  assert.equal(await banner.count(), 0);
  assert.deepEqual(await toasts(page), [['toast success', '✓ Data loaded']]);
  assert.equal((await stats(page))[0], '1');
  await page.context().close();
});

test('shell: head, header, tabs in order, only the first active; switching tabs', async () => {
  const page = await open({});
  assert.equal(await page.title(), 'Kestrune - Professional Reloading Data Management');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  const logo = page.locator('.logo-img');
  assert.equal(await logo.getAttribute('alt'), 'Kestrune');
  assert.match(await logo.getAttribute('src'), /^data:image\/webp;base64,/);
  assert.ok(await logo.evaluate((img) => img.complete && img.naturalWidth > 0));
  assert.equal(await page.locator('.logo-text').textContent(), 'KESTRUNE');
  assert.equal(await page.locator('.logo-subtitle').textContent(), 'Professional Reloading Data Management');
  assert.equal((await page.locator('.header-actions button').textContent()).trim(), '📁 Data');
  const tabs = page.locator('.nav-tabs[role="tablist"] .nav-tab[role="tab"]');
  assert.deepEqual(await tabs.allTextContents(),
    ['Dashboard', 'Firearms', 'Load Data', 'Range Sessions', 'Analysis', 'Ballistics', 'Inventory']);
  const active = () => page.evaluate(() =>
    [...document.querySelectorAll('.nav-tab.active, .content-panel.active')].map((e) => e.id || e.textContent));
  assert.deepEqual(await active(), ['Dashboard', 'dashboard']);
  await page.getByRole('tab', { name: 'Load Data' }).click();
  assert.deepEqual(await active(), ['Load Data', 'loads']);
  assert.equal(await page.locator('#dashboard').isVisible(), false);
  await page.getByRole('tab', { name: 'Load Data' }).click();
  assert.deepEqual(await active(), ['Load Data', 'loads']);
  await page.evaluate(() => switchTab('inventory'));
  assert.deepEqual(await active(), ['Inventory', 'inventory']);
  // theme variables on the root
  const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
  assert.equal(accent, '#d4a574');
  await page.context().close();
});

// Two test dialogs; the photo viewer's operations replaced by recorders.
async function addDialogs(page) {
  await page.evaluate(() => {
    const dialog = (id) => el('div', { id, className: 'modal' },
      el('div', { className: 'modal-content' }, el('input', { id: id + 'Field', className: 'form-control' })));
    document.body.append(dialog('firstTestModal'), dialog('secondTestModal'));
    if (!document.getElementById('imageViewerModal')) document.body.append(el('div', { id: 'imageViewerModal' }));
    window.viewerCalls = [];
    window.closeImageViewer = () => { viewerCalls.push('close'); closeModal('imageViewerModal'); };
    window.navigateImage = (d) => viewerCalls.push(d);
  });
}
const openDialogs = (page) => page.evaluate(() => [...document.querySelectorAll('.modal.active')].map((m) => m.id));

test('Escape hides every open dialog and keeps their fields', async () => {
  const page = await open({});
  await addDialogs(page);
  await page.evaluate(() => { openModal('firstTestModal'); openModal('secondTestModal'); });
  await page.fill('#secondTestModalField', 'typed <text>');
  assert.deepEqual(await openDialogs(page), ['firstTestModal', 'secondTestModal']);
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await page.evaluate(() => viewerCalls), []);
  await page.keyboard.press('Escape');
  assert.deepEqual(await openDialogs(page), []);
  assert.equal(await page.inputValue('#secondTestModalField'), 'typed <text>');
  await page.evaluate(() => { openModal('firstTestModal'); closeModal('firstTestModal'); });
  assert.deepEqual(await openDialogs(page), []);
  await page.context().close();
});

test('photo viewer keys: Escape closes only the viewer, arrows navigate', async () => {
  const page = await open({});
  await addDialogs(page);
  await page.evaluate(() => { openModal('firstTestModal'); openModal('imageViewerModal'); });
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('a');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => viewerCalls), [1, -1, 'close']);
  assert.deepEqual(await openDialogs(page), ['firstTestModal']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await openDialogs(page), []);
  await page.context().close();
});

test('notices: stack with the newest last, icons by kind, text shown literally, gone after 3 s', async () => {
  const page = await open({});
  await page.clock.install();
  // time stands still from here until runFor moves it
  await page.clock.pauseAt(Date.now() + 60000);
  await page.evaluate(() => {
    document.getElementById('toastContainer').replaceChildren();
    showToast('Saved <b>fine</b> & well');
    showToast('<img src=x onerror="window.hacked=1">', 'error');
    showToast('Data deletion cancelled', 'info');
  });
  assert.deepEqual(await toasts(page), [
    ['toast success', '✓ Saved <b>fine</b> & well'],
    ['toast error', '⚠ <img src=x onerror="window.hacked=1">'],
    ['toast info', '⚠ Data deletion cancelled'],
  ]);
  assert.equal(await page.locator('#toastContainer img, #toastContainer b').count(), 0);
  const boxes = await page.locator('#toastContainer .toast').evaluateAll((ts) => ts.map((t) => t.getBoundingClientRect().top));
  assert.ok(boxes[0] < boxes[1] && boxes[1] < boxes[2]);
  const borders = await page.locator('#toastContainer .toast').evaluateAll((ts) => ts.map((t) => getComputedStyle(t).borderTopColor));
  assert.deepEqual(borders, ['rgb(34, 197, 94)', 'rgb(239, 68, 68)', 'rgb(58, 63, 75)']);
  await page.clock.runFor(1000);
  await page.evaluate(() => showToast('later'));
  await page.clock.runFor(1990);
  assert.equal((await toasts(page)).length, 4);
  await page.clock.runFor(20);
  assert.deepEqual(await toasts(page), [['toast success', '✓ later']]);
  await page.clock.runFor(1000);
  assert.deepEqual(await toasts(page), []);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  await page.context().close();
});

test('a stored date shows as the same calendar day in every time zone; today is local', async () => {
  for (const timezoneId of ['Pacific/Kiritimati', 'Pacific/Pago_Pago', 'UTC', 'America/New_York', 'Asia/Kolkata']) {
    const page = await open({ timezoneId });
    const r = await page.evaluate(() => {
      const now = new Date();
      const parts = new Intl.DateTimeFormat('en-CA', { year: 'numeric', month: '2-digit', day: '2-digit' }).format(now);
      return { shown: [formatDateLocal('2025-01-14'), formatDateLocal('2024-12-31'), formatDateLocal('2025-03-09')], today: todayLocal(), parts };
    });
    assert.deepEqual(r.shown, ['1/14/2025', '12/31/2024', '3/9/2025'], timezoneId);
    assert.equal(r.today, r.parts, timezoneId);
    await page.context().close();
  }
});

test('el() puts data into text and attribute values, never markup', async () => {
  const page = await open({});
  const r = await page.evaluate(() => {
    const clicks = [];
    const node = el('div', { className: 'data-card', dataset: { id: '"><i>' }, title: '<b>t</b>', onclick: () => clicks.push(1) },
      '<script>bad()</script>', 7, null, false, ['<i>a</i>', el('span', null, '&amp;')]);
    node.click();
    const box = el('div', null, 'x', 'y');
    clearChildren(box);
    const empty = emptyState('🔫', 'No firearms yet', 'Add <one>');
    return {
      html: node.innerHTML, text: node.textContent, id: node.dataset.id, title: node.title, clicks,
      cleared: box.childNodes.length,
      empty: [empty.className, ...[...empty.children].map((c) => c.tagName + ':' + c.className + ':' + c.textContent)],
    };
  });
  assert.equal(r.text, '<script>bad()</script>7<i>a</i>&amp;');
  assert.equal(r.html, '&lt;script&gt;bad()&lt;/script&gt;7&lt;i&gt;a&lt;/i&gt;<span>&amp;amp;</span>');
  assert.equal(r.id, '"><i>');
  assert.equal(r.title, '<b>t</b>');
  assert.deepEqual(r.clicks, [1]);
  assert.equal(r.cleared, 0);
  assert.deepEqual(r.empty, ['empty-state', 'DIV:empty-state-icon:🔫', 'H3::No firearms yet', 'P::Add <one>']);
  await page.context().close();
});

// A stand-in for the host's bridge: answers load from `window.hostAnswer`
// and records every command in `window.hostCalls`.
function fakeHost() {
  window.hostCalls = [];
  const answers = JSON.parse(sessionStorage.getItem('hostAnswers') || '{}');
  window.__KESTRUNE__ = {
    core: {
      invoke(cmd, args) {
        hostCalls.push([cmd, args]);
        const a = answers[cmd];
        if (!a) return Promise.reject('unknown command');
        return a.ok ? Promise.resolve(a.value) : Promise.reject(a.value);
      },
    },
  };
}

async function openWithHost(answers) {
  return open({
    initScript: { content: `sessionStorage.setItem('hostAnswers', ${JSON.stringify(JSON.stringify(answers))}); (${fakeHost})();` },
  });
}

test('with the host: loads and saves through its bridge, failure texts shown as received', async () => {
  const doc = DEFAULT.replace('"firearms":[]', '"firearms":[{"id":"1"}]')
    .replace('"sessions":[]', '"sessions":[{"id":"2","rounds":5}]');
  const page = await openWithHost({
    load_app_data: { ok: true, value: doc },
    save_app_data: { ok: false, value: 'Failed to save data: Access is denied. (os error 5)' },
  });
  assert.deepEqual(await stats(page), ['1', '0', '1', '5']);
  assert.ok(!page.logs.some((l) => l.startsWith('Mock invoke:')));
  const saved = await page.evaluate(() => saveData());
  assert.equal(saved, false);
  assert.deepEqual(await page.evaluate(() => hostCalls.map((c) => JSON.stringify(c))),
    ['["load_app_data",null]', JSON.stringify(['save_app_data', { data: doc }])]);
  assert.deepEqual((await toasts(page)).map(([, t]) => t),
    ['✓ Data loaded', '⚠ Failed to save data: Access is denied. (os error 5)']);
  assert.equal(await stored(page), null);
  await page.context().close();
});

test('with the host: a failed read at start-up draws nothing and never sends a save', async () => {
  const page = await openWithHost({
    load_app_data: { ok: false, value: 'Failed to load data: stream did not contain valid UTF-8' },
    save_app_data: { ok: true, value: 'Data saved successfully' },
  });
  assert.match(await page.locator('#loadFailureBanner').textContent(), /stream did not contain valid UTF-8/);
  assert.deepEqual(await toasts(page), []);
  await page.evaluate(() => saveData());
  assert.deepEqual(await page.evaluate(() => hostCalls.map(([c]) => c)), ['load_app_data']);
  // a restore or delete-all replaces the document and saves as usual
  await page.evaluate(async () => { replaceDocument(createInitialDocument()); await saveData(); });
  assert.deepEqual(await page.evaluate(() => hostCalls.map(([c]) => c)), ['load_app_data', 'save_app_data']);
  assert.equal(await page.locator('#loadFailureBanner').count(), 0);
  await page.context().close();
});
