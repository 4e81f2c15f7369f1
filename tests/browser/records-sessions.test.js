// Range sessions, their load choice, round counts and target strip in the page.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { openShort, doc, stored, spy, toastTexts, childTexts, cards, submit } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

const open = (opts) => openShort(harness, opts);

async function closed(page, modalId) {
  await page.waitForFunction((id) => !document.getElementById(id).classList.contains('active'), modalId);
}

const MARKUP = '<b>bold</b>&lt;';
const PIXEL = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';

const firearms = [
  { id: 'A', make: 'Tikka', model: 'T3x' + MARKUP, caliber: '.308', roundCount: 100 },
  { id: 'B', make: 'Ruger', model: 'RPR', caliber: '6.5', roundCount: 5 },
  { id: 'C', make: 'Savage', model: '110', caliber: '.223', roundCount: 0 },
];
const loads = [
  { id: 'l1', firearmId: 'A', bullet: 'SMK' + MARKUP, bulletWeight: 175, powder: 'Varget', charge: '44.5' },
  { id: 'l2', firearmId: 'A', bullet: 'Berger', bulletWeight: 185.5, powder: 'N150', charge: '43.0' },
  { id: 'l3', firearmId: 'gone', bullet: 'ELD', bulletWeight: 140, powder: 'H4350', charge: '41' },
];
const sessions = [
  { id: 's1', date: '2025-06-10', location: 'Range ' + MARKUP, firearmId: 'A', loadId: 'l1', rounds: 10,
    distance: '100 yds', groupSize: '', conditions: 'calm', notes: '',
    targetImages: [PIXEL, { image: PIXEL, analysis: { extremeSpread: 0.5, meanRadius: 0.2, shotCount: 3, calibration: 100,
      holes: [{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 6 }] } }] },
  { id: 's2', date: '2025-01-02', location: '', firearmId: 'gone', loadId: 'l3', rounds: 7, distance: '', groupSize: '0.5"' },
];

const optionTexts = (page, id) => page.$$eval(`#${id} option`, (os) => os.map((o) => o.textContent));
const counts = async (page) => (await stored(page)).firearms.map((f) => f.roundCount);

test('session cards: date, location, firearm and load lines, target strip and badge', async () => {
  const page = await open({ stored: doc({ firearms, loads, sessions }) });
  const cs = await cards(page, 'sessionsGrid');
  assert.deepEqual(cs.map((c) => [c.title, c.subtitle]), [['6/10/2025', 'Range ' + MARKUP], ['1/2/2025', 'No location']]);
  assert.deepEqual(cs[0].details, { Rounds: '10', Distance: '100 yds', Group: '-' });
  assert.deepEqual(cs[1].details, { Rounds: '7', Distance: '-', Group: '0.5"' });
  assert.deepEqual(cs[0].buttons, ['Edit', 'Delete']);
  const lines = await page.$$eval('#sessionsGrid .data-card', (c) => c.map((card) => {
    const block = card.querySelector('.session-links');
    return block ? [...block.children].map((l) => l.textContent) : null;
  }));
  assert.deepEqual(lines, [['🔫 Tikka T3x' + MARKUP, '💊 SMK' + MARKUP + ' 175gr / Varget 44.5gr'], ['💊 ELD 140gr / H4350 41gr']]);
  assert.equal(await page.$$eval('#sessionsGrid b', (n) => n.length), 0);

  // a card's photos get their source once the card is near the window, not while its tab is hidden
  const thumbs = '#sessionsGrid .data-card:nth-child(1) .session-target-thumb img';
  assert.deepEqual(await page.$$eval(thumbs, (is) => is.map((i) => i.getAttribute('src'))), [null, null]);
  await page.click('.nav-tab[data-tab="sessions"]');
  await page.waitForFunction((css) => [...document.querySelectorAll(css)].every((i) => i.getAttribute('src')), thumbs);
  const strip = await page.$$eval('#sessionsGrid .data-card:nth-child(1) .session-target-thumb', (ts) => ts.map((t) => [
    t.querySelector('img').alt, t.querySelector('img').getAttribute('src').slice(0, 14),
    t.querySelector('.target-thumb-badge') && t.querySelector('.target-thumb-badge').textContent]));
  assert.deepEqual(strip, [['Target 1', 'data:image/gif', null], ['Target 2', 'data:image/gif', '0.50"']]);
  assert.equal(await page.$$eval('#sessionsGrid .data-card:nth-child(2) .session-targets', (n) => n.length), 0);

  await spy(page, ['viewSessionTarget']);
  await page.click('#sessionsGrid .data-card:nth-child(1) .session-target-thumb:nth-child(2)');
  assert.deepEqual(await page.evaluate(() => window.__calls), [['viewSessionTarget', 's1', 1]]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('round counts through the dialogs, with the refresh row', async () => {
  const page = await open({ stored: doc({ firearms, loads, sessions: [] }) });
  await page.click('.nav-tab[data-tab="sessions"]');
  await page.click('#sessions .panel-header button');
  assert.equal(await page.$eval('#sessionModalTitle', (n) => n.textContent), 'Add Range Session');
  await page.selectOption('#sessionFirearm', 'A');
  await page.selectOption('#sessionLoad', 'l2');
  await page.fill('#sessionRounds', '0');
  assert.equal(await page.$eval('#addSessionForm', (f) => f.checkValidity()), false);
  await page.fill('#sessionRounds', '2.5');
  assert.equal(await page.$eval('#addSessionForm', (f) => f.checkValidity()), false);
  await page.fill('#sessionRounds', '20');
  await page.fill('#sessionLocation', 'Club');
  await spy(page, ['renderFirearms', 'updateLoadFilterDropdown', 'renderLoads', 'renderSessions', 'updateStats']);
  await submit(page, 'addSessionForm');
  await closed(page, 'addSessionModal');
  assert.deepEqual(await page.evaluate(() => window.__calls.map((c) => c[0])), ['renderSessions', 'renderFirearms', 'updateStats']);
  let saved = await stored(page);
  const s = saved.sessions[0];
  assert.match(s.id, /^\d{13}$/);
  assert.deepEqual(Object.keys(s), ['id', 'date', 'location', 'firearmId', 'loadId', 'rounds', 'distance', 'groupSize',
    'conditions', 'notes', 'targetImages']);
  assert.deepEqual([s.firearmId, s.loadId, s.rounds, s.location, s.targetImages], ['A', 'l2', 20, 'Club', []]);
  assert.deepEqual(await counts(page), [120, 5, 0]);
  assert.equal((await cards(page, 'firearmsGrid'))[0].details.Rounds, '120');
  assert.equal(await page.$eval('#statRounds', (n) => n.textContent), '20');
  assert.deepEqual(await toastTexts(page), ['✓ Session added']);

  // Move the session from A to B: A loses its rounds, B gains the new ones.
  await page.click('#sessionsGrid .data-card button:has-text("Edit")');
  assert.equal(await page.$eval('#sessionModalTitle', (n) => n.textContent), 'Edit Range Session');
  assert.deepEqual(await page.evaluate(() => [fieldValue('sessionFirearm'), fieldValue('sessionLoad'), fieldValue('sessionRounds')]), ['A', 'l2', '20']);
  await page.selectOption('#sessionFirearm', 'B');
  await page.fill('#sessionRounds', '10');
  await submit(page, 'addSessionForm');
  await closed(page, 'addSessionModal');
  assert.deepEqual(await counts(page), [100, 15, 0]);
  saved = await stored(page);
  assert.deepEqual([saved.sessions.length, saved.sessions[0].id, saved.sessions[0].loadId], [1, s.id, '']);
  assert.equal((await toastTexts(page)).at(-1), '✓ Session updated');

  // The firearm dialog overwrites the count; deleting then floors at 0.
  await page.click('.nav-tab[data-tab="firearms"]');
  await page.click('#firearmsGrid .data-card:nth-child(2) button:has-text("Edit")');
  await page.fill('#firearmRounds', '3');
  await submit(page, 'addFirearmForm');
  await closed(page, 'addFirearmModal');
  assert.deepEqual(await counts(page), [100, 3, 0]);
  await page.click('.nav-tab[data-tab="sessions"]');
  page.once('dialog', (d) => { assert.equal(d.message(), 'Delete this range session?'); d.accept(); });
  await page.click('#sessionsGrid .data-card button:has-text("Delete")');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('kestrune_data')).sessions.length === 0);
  assert.deepEqual(await counts(page), [100, 0, 0]);
  assert.equal((await toastTexts(page)).at(-1), '✓ Session deleted');
  assert.equal(await childTexts(page, '#sessionsGrid'), '📈 No Range Sessions Yet Log your first range session.');
  await page.context().close();
});

test('load choice follows the firearm; editing a session whose firearm is gone', async () => {
  const page = await open({ stored: doc({ firearms, loads, sessions }) });
  await page.click('.nav-tab[data-tab="sessions"]');
  await page.click('#sessions .panel-header button');
  assert.deepEqual(await optionTexts(page, 'sessionFirearm'), ['Select firearm...', 'Tikka T3x' + MARKUP + ' (.308)', 'Ruger RPR (6.5)', 'Savage 110 (.223)']);
  assert.deepEqual(await optionTexts(page, 'sessionLoad'), ['Select firearm first...']);
  await page.selectOption('#sessionFirearm', 'A');
  assert.deepEqual(await optionTexts(page, 'sessionLoad'), ['Select load...', 'SMK' + MARKUP + ' 175gr / Varget 44.5gr', 'Berger 185.5gr / N150 43.0gr']);
  await page.selectOption('#sessionLoad', 'l1');
  await page.selectOption('#sessionFirearm', 'C');
  assert.deepEqual(await optionTexts(page, 'sessionLoad'), ['No loads for this firearm']);
  await page.selectOption('#sessionFirearm', 'A');
  assert.equal(await page.$eval('#sessionLoad', (s) => s.value), '');
  await page.selectOption('#sessionFirearm', '');
  assert.deepEqual(await optionTexts(page, 'sessionLoad'), ['Select firearm first...']);
  await page.click('#addSessionModal .modal-close');

  // s2's firearm "gone" no longer exists; its loads are still offered from the stored id.
  await page.click('#sessionsGrid .data-card:nth-child(2) button:has-text("Edit")');
  assert.equal(await page.$eval('#sessionFirearm', (s) => s.value), '');
  assert.deepEqual(await optionTexts(page, 'sessionLoad'), ['Select load...', 'ELD 140gr / H4350 41gr']);
  assert.equal(await page.$eval('#sessionLoad', (s) => s.value), 'l3');
  await submit(page, 'addSessionForm');
  await closed(page, 'addSessionModal');
  const saved = await stored(page);
  assert.deepEqual([saved.sessions[1].firearmId, saved.sessions[1].loadId], ['', 'l3']);
  assert.deepEqual(saved.firearms.map((f) => f.roundCount), [100, 5, 0]);
  await page.context().close();
});

test('target photos: older form, working copy, Cancel keeps the stored analysis', async () => {
  const page = await open({ stored: doc({ firearms, loads, sessions }) });
  const original = JSON.stringify((await stored(page)).sessions[0]);
  await page.click('.nav-tab[data-tab="sessions"]');
  await page.click('#sessionsGrid .data-card:nth-child(1) button:has-text("Edit")');
  const preview = () => page.$$eval('#sessionImagePreview .image-preview-item', (items) => items.map((i) => [
    i.querySelector('img').alt, i.querySelector('.target-thumb-badge') && i.querySelector('.target-thumb-badge').textContent,
    [...i.querySelectorAll('button')].map((b) => b.textContent)]));
  assert.deepEqual(await preview(), [['Target 1', null, ['×', '🎯']], ['Target 2', '0.50"', ['×', '🎯']]]);
  assert.deepEqual(await page.evaluate(() => tempSessionImages.map((p) => typeof p === 'object' && p.analysis && p.analysis.shotCount)),
    [null, 3]);

  await spy(page, ['openTargetAnalyzer']);
  await page.click('#sessionImagePreview .image-preview-item:nth-child(2) button:text-is("🎯")');
  assert.deepEqual(await page.evaluate(() => window.__calls), [['openTargetAnalyzer', 1]]);
  await page.click('#targetAnalyzerModal .modal-close');

  // What the analyzer does: replace an analysis; then remove a photo. Cancel stores nothing.
  await page.evaluate(() => {
    tempSessionImages[0].analysis = { extremeSpread: 1.234, meanRadius: 0.5, shotCount: 2, calibration: 10, holes: [] };
    tempSessionImages[1].analysis = Object.assign({}, tempSessionImages[1].analysis, { holes: [] });
    renderSessionImagePreview();
  });
  assert.equal((await preview())[0][1], '1.23"');
  await page.click('#sessionImagePreview .image-preview-item:nth-child(2) button:text-is("×")');
  assert.equal((await preview()).length, 1);
  await page.click('#addSessionModal button:text-is("Cancel")');
  assert.equal(JSON.stringify((await stored(page)).sessions[0]), original);
  assert.equal(JSON.stringify(await page.evaluate(() => appData.sessions[0])), original);

  // Saving stores every photo in object form.
  await page.click('#sessionsGrid .data-card:nth-child(1) button:has-text("Edit")');
  await submit(page, 'addSessionForm');
  await closed(page, 'addSessionModal');
  const saved = (await stored(page)).sessions[0];
  assert.deepEqual(saved.targetImages, [{ image: PIXEL, analysis: null }, JSON.parse(original).targetImages[1]]);
  await page.context().close();
});

test('session dates stay the stored calendar day in every time zone', async () => {
  const one = [{ id: 's', date: '2025-06-10', location: '', firearmId: '', loadId: '', rounds: 1 }];
  const zones = [
    // zone, locale, shown date, today's date at 2025-06-10T10:30Z
    ['Pacific/Kiritimati', 'en-US', '6/10/2025', '2025-06-11'],
    ['Pacific/Pago_Pago', 'en-US', '6/10/2025', '2025-06-09'],
    ['America/New_York', 'en-GB', '10/06/2025', '2025-06-10'],
    ['UTC', 'de-DE', '10.6.2025', '2025-06-10'],
  ];
  for (const [timezoneId, locale, shown, today] of zones) {
    const page = await open({ stored: doc({ sessions: one }), timezoneId, locale });
    assert.equal((await cards(page, 'sessionsGrid'))[0].title, shown, timezoneId);
    await page.clock.setFixedTime(new Date('2025-06-10T10:30:00Z'));
    await page.evaluate(() => showAddSessionModal());
    assert.equal(await page.$eval('#sessionDate', (n) => n.value), today, timezoneId);
    await page.context().close();
  }
});
