// The document's shape, shared by a load and a restore; what a close is told
// of the saves on their way.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load-scripts');

const g = loadScripts(['common.js', 'store.js']);

test('a document loads whatever its lists repeat: one id twice in a list, across lists, or missing', () => {
  const cases = [
    ['two firearms with one id', { firearms: [{ id: 'D', make: 'A' }, { id: 'E' }, { id: 'D', make: 'B' }] }],
    ['a repeated id in an inventory and a test list', { inventory: { dies: [{ id: 'x' }, 'note', { id: 'x' }] },
      analysis: { tempTests: [{ id: '' }, { id: '' }] } }],
    ['one id in different lists', { firearms: [{ id: '1' }], loads: [{ id: '1' }], sessions: [{ id: '1' }],
      inventory: { powder: [{ id: '1' }], primers: [{ id: '1' }] }, analysis: { ocwTests: [{ id: '1' }], sdTests: [{ id: '1' }] } }],
    ['a text and a number', { firearms: [{ id: '5' }, { id: 5 }] }],
    ['records without an id', { loads: [{ caliber: 'a' }, { caliber: 'b' }, { id: null }, { id: null }] }],
    ['a list that is not the page\'s', { inventory: { gadgets: [{ id: 'g' }, { id: 'g' }] }, analysis: { other: [{ id: 1 }, { id: 1 }] } }],
    ['an inventory kind that is not a list', { inventory: { powder: 'none' } }],
    ['the initial document', JSON.parse(g.DEFAULT_DOCUMENT)],
  ];
  for (const [name, doc] of cases) assert.equal(g.documentProblem(doc), '', name);
});

// The store with a loaded document, its host calls answered by `invoke`.
function loadedStore(invoke) {
  const s = loadScripts(['common.js', 'store.js'], {
    showToast: () => {}, showPageAlert: () => {}, hidePageAlert: () => {}, showStatusNotice: () => {},
    hideStatusNotice: () => {}, __KESTRUNE__: { core: { invoke } },
  });
  s.loadState = 'loaded';
  return s;
}

// What a close is told once the saves on their way are answered: the outcome
// of the latest save sent, whatever the earlier ones did and in whatever
// order the host answers them.
test('savesSettled answers with the latest save sent', async () => {
  const cases = [
    ['the earlier fails, the later is written', [false, true], [0, 1], true],
    ['the earlier is written, the later fails', [true, false], [0, 1], false],
    ['both fail', [false, false], [0, 1], false],
    ['the later answered first and written, the earlier fails after', [false, true], [1, 0], true],
    ['the later answered first and failed, the earlier written after', [true, false], [1, 0], false],
    ['one save, written', [true], [0], true],
  ];
  for (const [name, outcomes, answerOrder, expected] of cases) {
    const answers = [];
    const s = loadedStore(() => new Promise((resolve, reject) => answers.push({ resolve, reject })));
    const saves = outcomes.map(() => s.saveData());
    const settled = s.savesSettled();
    for (const i of answerOrder) {
      if (outcomes[i]) answers[i].resolve('OK'); else answers[i].reject('Failed to save data: File too large');
      await saves[i];
    }
    assert.equal(await settled, expected, name);
  }
});

test('savesSettled answers true when no save is answered during the wait, even after an earlier failure', async () => {
  const s = loadedStore(() => Promise.reject('Failed to save data: No space left on device'));
  assert.equal(await s.saveData(), false);
  assert.equal(await s.savesSettled(), true);
});
