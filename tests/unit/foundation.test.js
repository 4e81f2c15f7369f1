// Pure helpers of the page foundation: readings, number display, JSON forms,
// identifiers, the browser-mode store, saving, loading and the refresh table.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const quiet = { log() {}, warn() {}, error() {} };

function loadCommon() {
  return loadScripts(['common.js'], { console: quiet });
}

// common.js + store.js (and the document-shape helpers it shares with a
// restore, the page alerts of shell.js, the change road and redraws of
// views.js) with a notice recorder and an in-memory web storage.
function loadStore(extra = {}) {
  const toasts = [];
  const items = new Map();
  const localStorage = {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => { items.set(k, String(v)); },
  };
  const ctx = loadScripts(['common.js', 'store.js', 'shell.js', 'views.js', 'data-exchange.js'], {
    console: quiet, localStorage,
    ...extra,
  });
  // shell.js declares its own showToast: the recorder goes in after it
  ctx.showToast = (message, type) => toasts.push([message, type]);
  return { ctx, toasts, items };
}

test('field readings', () => {
  const c = loadCommon();
  const cases = [
    // text, int0, float0, int, float, floatOrNull, intOrNull
    ['12.7', 12, 12.7, 12, 12.7, 12.7, 12],
    ['12abc', 12, 12, 12, 12, 12, 12],
    ['', 0, 0, NaN, NaN, null, null],
    ['abc', 0, 0, NaN, NaN, NaN, NaN],
    ['  -3.5e2x', -3, -350, -3, -350, -350, -3],
    ['+7', 7, 7, 7, 7, 7, 7],
    ['.5', 0, 0.5, NaN, 0.5, 0.5, NaN],
    ['0x1A', 0, 0, 0, 0, 0, 0],
    ['Infinity', 0, 0, NaN, NaN, NaN, NaN],
    ['1e999', 1, Infinity, 1, Infinity, Infinity, 1],
  ];
  for (const [s, i0, f0, i, f, fn, inull] of cases) {
    assert.equal(c.readIntOr0(s), i0, `readIntOr0(${s})`);
    assert.equal(c.readFloatOr0(s), f0, `readFloatOr0(${s})`);
    assert.deepEqual(c.readInt(s), i, `readInt(${s})`);
    assert.deepEqual(c.readFloat(s), f, `readFloat(${s})`);
    assert.deepEqual(c.readFloatOrNull(s), fn, `readFloatOrNull(${s})`);
    assert.deepEqual(c.readIntOrNull(s), inull, `readIntOrNull(${s})`);
  }
  assert.equal(c.readText(''), '');
  assert.equal(c.readText(' a <b> '), ' a <b> ');
  assert.equal(c.readText(undefined), '');
  // a stored number (not a text) reads the same way
  assert.equal(c.readIntOr0(30), 30);
  assert.equal(c.readIntOr0(undefined), 0);
});

test('whole-number readings of number fields take the number the field holds', () => {
  const c = loadCommon();
  // a number field's value, whole, or 0, or null
  for (const [s, whole, or0, orNull] of [
    ['2e3', 2000, 2000, 2000], ['0.5e1', 5, 5, 5], ['1E2', 100, 100, 100], ['12.7', 12, 12, 12],
    ['-2.5', -2, -2, -2], ['7', 7, 7, 7], ['', NaN, 0, null],
  ]) {
    assert.deepEqual(c.readWholeField(s), whole, `readWholeField(${s})`);
    assert.equal(c.readWholeFieldOr0(s), or0, `readWholeFieldOr0(${s})`);
    assert.deepEqual(c.readWholeFieldOrNull(s), orNull, `readWholeFieldOrNull(${s})`);
  }
});

test('number display', () => {
  const c = loadCommon();
  const fixed = [
    [0.125, 2, '0.13'], [1.005, 2, '1.00'], [2.675, 2, '2.67'], [-0.125, 2, '-0.13'],
    [-0.04, 1, '-0.0'], [-0, 1, '0.0'], [41, 1, '41.0'], [0.05, 1, '0.1'], [1234.5678, 0, '1235'],
    [NaN, 2, 'NaN'],
  ];
  for (const [n, d, want] of fixed) assert.equal(c.formatFixed(n, d), want, `formatFixed(${n}, ${d})`);
  const shortest = [[41.0, '41'], [0.5, '0.5'], [0.1 + 0.2, '0.30000000000000004'], [1e21, '1e+21'], [-0, '0'], [NaN, 'NaN']];
  for (const [n, want] of shortest) assert.equal(c.formatNumber(n), want);
  const whole = [[2.5, '3'], [-2.5, '-2'], [2.4999, '2'], [-0.4, '0'], [1234.5, '1235']];
  for (const [n, want] of whole) assert.equal(c.formatWhole(n), want, `formatWhole(${n})`);
  const prices = [
    [1299.5, '$1,299.50'], ['1299.5', '$1,299.50'], [0, '$0.00'], [1234567.891, '$1,234,567.89'],
    [1.005, '$1.00'], [0.125, '$0.13'], [-5, '-$5.00'], [-0.001, '$0.00'], [999.999, '$1,000.00'],
  ];
  for (const [n, want] of prices) assert.equal(c.formatPrice(n), want, `formatPrice(${n})`);
});

test('initial document is the 243-byte default text, members in stored order', () => {
  const c = loadCommon();
  const text = c.jsonCompact(c.createInitialDocument());
  assert.equal(text, c.DEFAULT_DOCUMENT);
  assert.equal(Buffer.byteLength(text, 'utf8'), 243);
  const doc = c.createInitialDocument();
  assert.deepEqual(Object.keys(doc), ['firearms', 'loads', 'sessions', 'inventory', 'analysis', 'settings']);
  assert.deepEqual(Object.keys(doc.inventory), ['powder', 'primers', 'bullets', 'brass', 'shellholders', 'dies', 'misc']);
  assert.deepEqual(Object.keys(doc.analysis), ['ocwTests', 'ladderTests', 'groupTests', 'sdTests', 'tempTests']);
  // each call gives a fresh document
  doc.firearms.push({});
  assert.equal(c.createInitialDocument().firearms.length, 0);
});

test('compact and indented JSON forms of a tricky record', () => {
  const c = loadCommon();
  const rec = {};
  rec.id = '1736847015000';
  rec.make = 'Tikka "T3x" \\ <b>&';
  rec.notes = 'line1\nline2\ttab\u0001\u001f\u007f é 🎯';
  rec.roundCount = NaN;
  rec.bc = 0.1 + 0.2;
  rec.big = 1e21;
  rec.inf = -Infinity;
  rec.whole = 41.0;
  rec.missing = undefined;
  rec.empty = {};
  rec.list = [];
  rec.nested = [1, undefined, { b: 2, a: 1 }];
  const compact = c.jsonCompact(rec);
  assert.equal(compact,
    '{"id":"1736847015000","make":"Tikka \\"T3x\\" \\\\ <b>&",' +
    '"notes":"line1\\nline2\\ttab\\u0001\\u001f\u007f é 🎯","roundCount":null,' +
    '"bc":0.30000000000000004,"big":1e+21,"inf":null,"whole":41,"empty":{},"list":[],' +
    '"nested":[1,null,{"b":2,"a":1}]}');
  const indented = c.jsonIndented({ a: [], b: {}, c: [1, 'x'], d: { e: NaN } });
  assert.equal(indented, '{\n  "a": [],\n  "b": {},\n  "c": [\n    1,\n    "x"\n  ],\n  "d": {\n    "e": null\n  }\n}');
  // a lone surrogate (possible in an imported file) is written as an escape
  assert.equal(c.jsonCompact({ t: 'a\ud800b' }), '{"t":"a\\ud800b"}');
  // read back: NaN became null, member order kept
  const back = JSON.parse(compact);
  assert.equal(back.roundCount, null);
  assert.deepEqual(Object.keys(back), ['id', 'make', 'notes', 'roundCount', 'bc', 'big', 'inf', 'whole', 'empty', 'list', 'nested']);
});

test('identifiers', () => {
  const fixedNow = { now: () => 1736847015123 };
  const c = loadScripts(['common.js'], { console: quiet, Date: Object.assign(function () {}, fixedNow) });
  assert.equal(c.newId(), '1736847015123');
  const a = c.newImportId();
  const b = c.newImportId();
  assert.notEqual(a, b);
  for (const id of [a, b]) {
    assert.match(id, /^1736847015123[0-9a-z]{0,9}$/);
    assert.ok(id.length > 13);
  }
});

test('dates: local calendar parts, text that is not a date is kept', () => {
  const c = loadCommon();
  assert.match(c.todayLocal(), /^\d{4}-\d{2}-\d{2}$/);
  const d = c.parseDateLocal('2025-01-14');
  assert.deepEqual([d.getFullYear(), d.getMonth(), d.getDate()], [2025, 0, 14]);
  assert.equal(c.parseDateLocal('0099-03-01').getFullYear(), 99);
  assert.equal(c.parseDateLocal('14/01/2025'), null);
  assert.equal(c.formatDateLocal('soon <b>'), 'soon <b>');
  assert.equal(c.formatDateLocal(undefined), '');
});

test('browser-mode store answers', async () => {
  const { ctx, items } = loadStore();
  const inv = ctx.browserInvoke;
  assert.equal(await inv('load_app_data'), ctx.DEFAULT_DOCUMENT);
  items.set('kestrune_data', '');
  assert.equal(await inv('load_app_data'), ctx.DEFAULT_DOCUMENT);
  assert.equal(await inv('save_app_data', { data: '{"x":1}' }), 'OK');
  assert.equal(items.get('kestrune_data'), '{"x":1}');
  assert.equal(await inv('load_app_data'), '{"x":1}');
  assert.equal(await inv('get_data_location'), 'Browser LocalStorage');
  assert.equal(await inv('export_data', { path: 'x' }), null);
  // without a host the page chose the browser-mode store
  assert.equal(ctx.invoke, ctx.browserInvoke);
});

test('browser-mode store: a storage failure rejects', async () => {
  const { ctx } = loadStore({
    localStorage: { getItem: () => null, setItem: () => { throw new Error('quota exceeded'); } },
  });
  await assert.rejects(ctx.browserInvoke('save_app_data', { data: '{}' }), /quota exceeded/);
});

test('the host bridge is chosen when its core has a command function', async () => {
  const calls = [];
  const api = { core: { invoke(cmd, args) { calls.push([this === api.core, cmd, args]); return Promise.resolve('ok'); } } };
  const name = loadStore().ctx.HOST_GLOBAL_NAME;
  const ctx = loadScripts(['common.js', 'store.js'], { console: quiet, [name]: api });
  assert.notEqual(ctx.invoke, ctx.browserInvoke);
  assert.equal(await ctx.invoke('load_app_data'), 'ok');
  assert.deepEqual(calls, [[true, 'load_app_data', undefined]]);
  // a global object without a core command function means browser mode
  const bare = loadScripts(['common.js', 'store.js'], { console: quiet, [name]: { core: {} } });
  assert.equal(bare.invoke, bare.browserInvoke);
});

test('saveData sends the compact document and resolves true', async () => {
  const { ctx, toasts } = loadStore();
  const sent = [];
  ctx.invoke = async (cmd, args) => { sent.push([cmd, args]); return 'Data saved successfully'; };
  ctx.loadState = 'loaded';
  ctx.appData.firearms.push({ id: '1', make: 'A', roundCount: NaN });
  assert.equal(await ctx.saveData(), true);
  assert.equal(sent.length, 1);
  assert.equal(sent[0][0], 'save_app_data');
  assert.deepEqual(Object.keys(sent[0][1]), ['data']);
  assert.ok(sent[0][1].data.startsWith('{"firearms":[{"id":"1","make":"A","roundCount":null}],"loads":[]'));
  assert.deepEqual(toasts, []);
});

test('a save says on screen that it is saving once it has taken half a second, until every save has answered', async () => {
  const timers = [];
  const { ctx } = loadStore({
    setTimeout: (fn, ms) => { timers.push({ fn, ms, live: true }); return timers.length; },
    clearTimeout: (n) => { if (timers[n - 1]) timers[n - 1].live = false; },
  });
  const shown = [];
  ctx.showStatusNotice = (id, message) => shown.push(['show', message]);
  ctx.hideStatusNotice = () => shown.push(['hide']);
  const answers = [];
  ctx.invoke = () => new Promise((resolve) => answers.push(resolve));
  ctx.loadState = 'loaded';
  const runTimers = () => timers.filter((t) => t.live).forEach((t) => { t.live = false; t.fn(); });

  // answered before half a second: nothing shown
  const quick = ctx.saveData();
  answers.shift()('ok');
  await quick;
  runTimers();
  assert.deepEqual(shown, [['hide']]);
  assert.deepEqual(timers.map((t) => t.ms), [500]);

  // two saves, the first slow: shown after half a second, gone once both answered
  shown.length = 0;
  const first = ctx.saveData();
  const second = ctx.saveData();
  runTimers();
  assert.deepEqual(shown, [['show', 'Saving…']]);
  answers.shift()('ok');
  await first;
  assert.deepEqual(shown, [['show', 'Saving…']]);
  answers.shift()('Failed to save data: Disk full');
  await second;
  assert.deepEqual(shown, [['show', 'Saving…'], ['hide']]);
});

test('saveData failure: error notice with the failure text, false, change kept', async () => {
  const cases = [
    // the host's text carries the prefix already: shown once
    ['Failed to save data: Disk full (os error 28)', 'Failed to save data: Disk full (os error 28)'],
    [new Error('quota exceeded'), 'Failed to save data: quota exceeded'],
  ];
  for (const [failure, notice] of cases) {
    const { ctx, toasts } = loadStore();
    ctx.invoke = async () => { throw failure; };
    ctx.loadState = 'loaded';
    ctx.appData.loads.push({ id: '2' });
    assert.equal(await ctx.saveData(), false);
    assert.deepEqual(toasts, [[notice, 'error']]);
    assert.equal(ctx.appData.loads.length, 1);
  }
});

test('before a successful load nothing is saved and changes are refused', async () => {
  for (const state of ['loading', 'failed']) {
    const { ctx, toasts } = loadStore();
    let calls = 0;
    ctx.invoke = async () => { calls++; return 'OK'; };
    ctx.loadState = state;
    assert.equal(ctx.dataLoaded(), false);
    assert.equal(ctx.ensureDataLoaded(), false);
    assert.equal(await ctx.saveData(), false);
    assert.equal(calls, 0);
    assert.equal(toasts.length, 2);
    assert.ok(toasts.every(([, type]) => type === 'error'));
  }
});

test('loadData: success replaces the document, draws and says "Data loaded"', async () => {
  const drawn = [];
  const { ctx, toasts } = loadStore({ updateStats: undefined });
  ctx.renderAll = () => drawn.push(JSON.stringify(ctx.appData.settings));
  ctx.invoke = async (cmd) => (cmd === 'load_app_data' ? '{"firearms":[],"settings":{"kept":true}}' : null);
  await ctx.loadData();
  assert.equal(ctx.dataLoaded(), true);
  assert.deepEqual(drawn, ['{"kept":true}']);
  assert.deepEqual(toasts, [['Data loaded', 'success']]);
});

test('loadData failures keep the empty document and refuse later changes', async () => {
  const answers = [
    () => Promise.reject('Failed to load data: Permission denied (os error 13)'),
    () => Promise.resolve('{not json'),
    () => Promise.resolve('[]'),
    () => Promise.resolve('null'),
  ];
  for (const answer of answers) {
    const { ctx, toasts } = loadStore();
    let drawn = 0;
    ctx.renderAll = () => { drawn++; };
    ctx.invoke = answer;
    await ctx.loadData();
    assert.equal(ctx.loadState, 'failed');
    assert.equal(drawn, 0);
    assert.deepEqual(toasts, []);
    assert.equal(ctx.jsonCompact(ctx.appData), ctx.DEFAULT_DOCUMENT);
    assert.ok(ctx.loadFailureMessage.length > 0);
    // retry that succeeds makes changes possible again
    ctx.invoke = async () => ctx.DEFAULT_DOCUMENT;
    await ctx.retryLoad();
    assert.equal(ctx.dataLoaded(), true);
    assert.equal(drawn, 1);
  }
});

test('replaceDocument (restore, delete all) allows changes after a failed load', () => {
  const { ctx } = loadStore();
  ctx.loadState = 'failed';
  ctx.replaceDocument(ctx.createInitialDocument());
  assert.equal(ctx.dataLoaded(), true);
});

test('renderAll order and the refresh table', () => {
  const calls = [];
  const names = ['renderFirearms', 'updateLoadFilterDropdown', 'renderLoads', 'renderSessions',
    'renderAllInventory', 'renderAllAnalysis', 'updateBallisticsLoadDropdown',
    'updateTrajectoryCompareDropdowns', 'updateComparisonDropdowns', 'renderInventory',
    'renderOCWTests', 'renderLadderTests', 'renderGroupTests', 'renderSDTests', 'renderTempTests'];
  const stubs = {};
  for (const n of names) stubs[n] = (arg) => calls.push(arg === undefined ? n : `${n}(${arg})`);
  const { ctx } = loadStore(stubs);
  ctx.updateStats = () => calls.push('updateStats');
  const run = (...args) => { calls.length = 0; ctx.refreshAfter(...args); return calls.slice(); };
  assert.deepEqual(run('all'), ['renderFirearms', 'updateLoadFilterDropdown', 'renderLoads', 'renderSessions',
    'renderAllInventory', 'renderAllAnalysis', 'updateBallisticsLoadDropdown',
    'updateTrajectoryCompareDropdowns', 'updateStats']);
  assert.deepEqual(run('firearm'), ['renderFirearms', 'updateLoadFilterDropdown', 'updateStats']);
  assert.deepEqual(run('load'), ['renderLoads', 'updateBallisticsLoadDropdown',
    'updateTrajectoryCompareDropdowns', 'updateComparisonDropdowns', 'updateStats']);
  assert.deepEqual(run('session'), ['renderSessions', 'renderFirearms', 'updateStats']);
  assert.deepEqual(run('inventory', 'brass'), ['renderInventory(brass)']);
  assert.deepEqual(run('test', 'sdTests'), ['renderSDTests']);
  assert.deepEqual(run('test', 'ocwTests'), ['renderOCWTests']);
  assert.deepEqual(run('photo', 'load'), ['renderLoads']);
  assert.deepEqual(run('photo', 'firearm'), ['renderFirearms']);
  assert.throws(() => ctx.refreshAfter('nothing'), /Unknown change/);
});

test('rounds total: whole-number readings, missing counts 0', () => {
  const { ctx } = loadStore();
  assert.equal(ctx.totalRounds([{ rounds: 12 }, { rounds: 30 }, {}]), 42);
  assert.equal(ctx.totalRounds([{ rounds: '12.7' }, { rounds: null }, { rounds: 'x' }]), 12);
  assert.equal(ctx.totalRounds(undefined), 0);
});

test('every page script loads without a DOM, in page order', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const html = fs.readFileSync(path.join(__dirname, '../../src/index.html'), 'utf8');
  const files = [...html.matchAll(/<script src="scripts\/([^"]+)"><\/script>/g)].map((m) => m[1]);
  assert.ok(files.length >= 11);
  assert.deepEqual(files.slice(0, 3), ['common.js', 'store.js', 'shell.js']);
  const ctx = loadScripts(files, { console: quiet });
  for (const name of ['renderFirearms', 'updateLoadFilterDropdown', 'renderLoads', 'renderSessions',
    'renderAllInventory', 'renderAllAnalysis', 'updateBallisticsLoadDropdown',
    'updateTrajectoryCompareDropdowns', 'updateComparisonDropdowns', 'renderInventory',
    'renderOCWTests', 'renderLadderTests', 'renderGroupTests', 'renderSDTests', 'renderTempTests',
    'showDataManagementModal', 'navigateImage', 'closeImageViewer', 'openModal', 'closeModal',
    'switchTab', 'showToast', 'saveData', 'loadData', 'renderAll', 'updateStats']) {
    assert.equal(typeof ctx[name], 'function', name);
  }
});
