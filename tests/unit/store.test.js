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

// A store whose saves wait for the test to answer them, in any order.
function heldStore() {
  const answers = [];
  const s = loadedStore(() => new Promise((resolve, reject) => answers.push({ resolve, reject })));
  const answer = async (i, written) => {
    for (let turn = 0; !answers[i]; turn++) {  // a save sent again is sent from a later turn
      if (turn === 100) throw new Error(`save ${i + 1} was not sent`);
      await new Promise((r) => setImmediate(r));
    }
    if (written) answers[i].resolve('OK'); else answers[i].reject('Failed to save data: File too large');
  };
  return { s, answers, answer };
}

const settledNow = (promise) => Promise.race([promise, new Promise((r) => setImmediate(() => r('waiting')))]);

// What a close is told once the saves on their way are answered: true when
// the latest save sent is written, whatever the earlier ones did and in
// whatever order the host answers them; when it failed, the document is
// saved once more, and the answer is that save's outcome.
test('savesSettled answers with the latest save sent, saved once more when it failed', async () => {
  const cases = [
    ['the earlier fails, the later is written', [false, true], [0, 1], null, true],
    ['the earlier is written, the later fails, then written', [true, false], [0, 1], true, true],
    ['the earlier is written, the later fails, and again', [true, false], [0, 1], false, false],
    ['both fail, then written', [false, false], [0, 1], true, true],
    ['the later answered first and written, the earlier fails after', [false, true], [1, 0], null, true],
    ['the later answered first and failed, the earlier written after, then fails', [true, false], [1, 0], false,
      false],
    ['one save, written', [true], [0], null, true],
  ];
  for (const [name, outcomes, answerOrder, again, expected] of cases) {
    const { s, answers, answer } = heldStore();
    outcomes.forEach(() => s.saveData());
    const settled = s.savesSettled(0);
    for (const i of answerOrder) await answer(i, outcomes[i]);
    if (again !== null) await answer(outcomes.length, again);
    assert.equal(await settled, expected, name);
    assert.equal(answers.length, outcomes.length + (again === null ? 0 : 1), `${name}: saves sent`);
  }
});

// A close that comes when a failure has been answered already (the user may
// not have seen it) saves once more; once its own failure has brought the
// window back, a close ends without saving, until another change fails.
test('savesSettled after a failure already answered: saved once more, then a close made after it ends', async () => {
  for (const again of [true, false]) {
    const { s, answers, answer } = heldStore();
    const first = s.saveData();
    await answer(0, false);
    assert.equal(await first, false);
    const settled = s.savesSettled(0);
    await answer(1, again);
    assert.equal(await settled, again, `saved again: ${again}`);
    assert.equal(await s.savesSettled(0), true, 'a close after that answer ends');
    assert.equal(answers.length, 2, 'without another save');
  }
  const { s, answer } = heldStore();
  s.saveData();
  await answer(0, false);
  const shown = s.savesSettled(0);
  await answer(1, false);
  assert.equal(await shown, false);
  s.saveData();  // a change made while the window is back
  await answer(2, false);
  const next = s.savesSettled(0);
  await answer(3, true);
  assert.equal(await next, true, 'its failure is saved again');
});

// The host hands a choice of files to the page, then asks: the answer waits
// for the input's change and for the change the input sets going.
test('savesSettled waits for the file choices the host has handed over and the change they start', async () => {
  const { s, answer } = heldStore();
  const settled = s.savesSettled(1);
  assert.equal(await settledNow(settled), 'waiting', 'the choice has not arrived');
  s.fileChoiceReceived({ target: { type: 'text' } });
  assert.equal(await settledNow(settled), 'waiting', 'a change of another field is not a choice');
  // The input's own handler runs first and starts the import.
  let read;
  s.whileChangeUnderWay(async () => {
    await new Promise((r) => { read = r; });
    await s.saveData();
  });
  s.fileChoiceReceived({ target: { type: 'file' } });
  assert.equal(await settledNow(settled), 'waiting', 'the import is under way');
  read();
  await answer(0, true);
  assert.equal(await settled, true);
});
