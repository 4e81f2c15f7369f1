// The host bridge's binding, injected into the page: the requests it sends.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loadScripts } = require('../lib/load-scripts');

const BINDING = path.resolve(__dirname, '../../host/platform/bindings/core.js');

// The binding over a fetch that records each request and never answers.
function loadBinding() {
  const sent = [];
  const window = { fetch: (url, init) => { sent.push(init); return new Promise(() => {}); } };
  loadScripts([BINDING], { window });
  return { invoke: window.__KESTRUNE__.core.invoke, sent };
}

test('announces each body\'s length in bytes, UTF-8 for a text whatever its characters', () => {
  const { invoke, sent } = loadBinding();
  const args = [
    { data: 'plain ASCII' },
    { data: 'caf\u00e9 at 21 \u00b0C' },
    { data: '\u007f\u0080\u07ff\u0800\uffff' },
    { data: '\u20ac 1 000, \u{1F3AF} on target' },
    { data: 'a lone \ud800 half' },
    { data: `${'x'.repeat(100000)}\u00e9${'y'.repeat(1000)}\u4e2d\u{1F3AF}` },
    new Uint8Array([0xc3, 0xa9, 0x7b]),
  ];
  for (const a of args) invoke('save_app_data', a);
  assert.deepEqual(sent.map((r) => r.headers['Kestrune-Length']),
    sent.map((r) => String(typeof r.body === 'string' ? Buffer.byteLength(r.body) : r.body.byteLength)));
});

const LONG = 1 << 20;
const PART = 1 << 21;

test('a long string member goes beside the arguments, in parts that make it up and never split a character', () => {
  const { invoke, sent } = loadBinding();
  // surrogate pairs and wide characters across every place the parts are cut
  const pair = '\u{1F3AF}';
  let text = '';
  for (let k = 1; k <= 3; k++) text += 'x'.repeat(PART * k - text.length - 1) + pair + '\u00e9\u20ac';
  text += 'tail';
  invoke('save_app_data', { data: text, other: 5 });
  const [head, ...parts] = sent;
  assert.equal(head.body, '{"other":5}');
  assert.equal(head.headers['Kestrune-Text-Key'], 'data');
  assert.equal(head.headers['Kestrune-Text-Units'], String(text.length));
  assert.equal(head.headers['Kestrune-Text-Parts'], String(parts.length));
  assert.equal(parts.length, 4);
  assert.ok(parts.map((p) => p.body).join('') === text, 'the parts make up the text');
  let at = 0;
  parts.forEach((p, i) => {
    assert.equal(p.headers['Kestrune-Text-Part'], `${i} ${at} ${p.body.length}`);
    assert.ok(p.body.isWellFormed(), `part ${i} holds whole characters`);
    assert.equal(p.headers['Kestrune-Call'], head.headers['Kestrune-Call']);
    at += p.body.length;
  });
  assert.ok(parts.slice(0, -1).every((p) => p.body.length <= PART));
  assert.notEqual(parts[0].body.length, PART, 'the cut before a surrogate pair moved');
});

test('a text that stays inside the arguments: short, with a lone surrogate, or of an object that is not plain', () => {
  const { invoke, sent } = loadBinding();
  const long = 'y'.repeat(LONG);
  class Args { constructor() { this.data = long; } }
  for (const args of [{ data: long.slice(1) }, { data: `${long}\ud800` }, new Args(),
    { data: long, toJSON() { return { data: 'other' }; } }]) {
    invoke('save_app_data', args);
  }
  assert.equal(sent.length, 4);
  assert.ok(sent.every((r) => r.headers['Kestrune-Text-Key'] === undefined));
  assert.ok(JSON.parse(sent[1].body).data === `${long}\ud800`, 'the lone surrogate kept');
  assert.equal(sent[3].body, '{"data":"other"}');
});

// The binding over a host that answers each call with `answer(request)`:
// { outcome, where, body, deliver } where deliver is the text the host hands
// to the page's receiver first.
function answeringBinding(answer) {
  const window = {};
  window.fetch = (url, init) => {
    const a = answer(init);
    if (a.deliver !== undefined) a.taken = window.__KESTRUNE_ANSWER__(init.headers['Kestrune-Call'], a.deliver);
    const headers = new Map([['Kestrune-Outcome', a.outcome], ['Kestrune-Reply', a.where]]);
    return Promise.resolve({ headers: { get: (k) => headers.get(k) },
      arrayBuffer: () => Promise.resolve(new TextEncoder().encode(a.body || '').buffer) });
  };
  loadScripts([BINDING], { window, TextDecoder });
  return window;
}

test('a long answer handed to the page comes back as the call\'s outcome', async () => {
  const long = '\ufeff{"n":"' + 'z'.repeat(LONG) + '"}';
  const window = answeringBinding((init) => ({ outcome: init.headers['Kestrune-Command'] === 'bad' ? 'error' : 'ok',
    where: 'script', deliver: long }));
  assert.ok(await window.__KESTRUNE__.core.invoke('load_app_data') === long, 'the answer handed over');
  await assert.rejects(window.__KESTRUNE__.core.invoke('bad'), (e) => e === long, 'a failure handed over');
  const lost = answeringBinding(() => ({ outcome: 'ok', where: 'script' }));
  await assert.rejects(lost.__KESTRUNE__.core.invoke('load_app_data'), (e) => e === 'the answer of the call was lost');
  assert.equal(lost.__KESTRUNE_ANSWER__('no.such.call', 'x'), false);
  const body = answeringBinding(() => ({ outcome: 'ok', where: 'text', body: '\ufeff{}' }));
  assert.equal(await body.__KESTRUNE__.core.invoke('load_app_data'), '\ufeff{}');
});
