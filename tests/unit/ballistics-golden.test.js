// The trajectory table and the point-blank box show exactly the cells recorded in
// fixtures/ballistics-golden.json, for a table of loads and conditions.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');
const golden = require('./fixtures/ballistics-golden.json');

const page = loadScripts(['common.js', 'record-texts.js', 'ballistics-core.js', 'ballistics.js']);

function label(inputs) {
  return Object.entries(inputs).map(([key, value]) => `${key}=${value}`).join(' ');
}

test('trajectory tables show the recorded cells', () => {
  for (const { inputs, zeroRows, rows } of golden.trajectories) {
    // rows of the script's own context, copied into this one for deepEqual
    const computed = Array.from(page.solveTrajectory(inputs).rows);
    const shown = computed.map((r) => Array.from(page.trajectoryTableCells(r)).join(' '));
    assert.deepEqual(shown, rows, label(inputs));
    assert.deepEqual(computed.filter((r) => r.range === inputs.zeroRange).map((r) => r.range), zeroRows, label(inputs));
  }
});

test('point-blank results show the recorded texts', () => {
  for (const { inputs, texts } of golden.pointBlank) {
    assert.deepEqual({ ...page.mpbrResultTexts(page.searchMPBR(inputs)) }, texts, label(inputs));
  }
});
