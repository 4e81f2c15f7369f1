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
