// Views: the road of a record change (save, redraw, close the dialog, say
// so) and the redraw of every tab, by kind of change.
// Offers: finishChange, putRecord, refreshAfter, renderAll, updateStats.
// Uses: appData, saveData, failureText (store.js); showToast, closeModal,
//   holdDialog, releaseDialog (shell.js); formatGrouped, readIntOr0, keepFocus
//   (common.js); the subsystems' renderers: renderFirearms, renderLoads,
//   renderSessions, updateLoadFilterDropdown (records.js); renderAllInventory,
//   renderInventory (inventory.js); renderAllAnalysis, renderOCWTests,
//   renderLadderTests, renderGroupTests, renderSDTests, renderTempTests
//   (analysis.js); updateComparisonDropdowns (analysis-comparison.js);
//   updateBallisticsLoadDropdown, updateTrajectoryCompareDropdowns
//   (ballistics.js).
//
// How a record change goes (every subsystem):
//
//   if (!ensureDataLoaded()) return;          // before touching appData
//   ...change appData...
//   const saved = await saveData();           // on failure: its own error notice,
//                                             // and a notice at the top of the
//                                             // page until a save succeeds
//   refreshAfter('firearm');                  // redraw the views of that change
//   closeModal('firearmModal');
//   if (saved) showToast('Firearm added');    // success notice only when saved
//
// which is what finishChange(change, notice, modalId, detail) does (a redraw
// that throws still closes the dialog, with an error notice). It is called
// in the same turn as the dialog's submit, and holds the dialog from then
// until the save ends: another submit of it (Enter or Save again) does
// nothing, so one submit stores one record. putRecord replaces a record in
// place or appends it. An exception anywhere else in a change's handler ends
// in an error notice (shell.js), never silently. A subsystem's dialogs use the
// helpers of common.js: readings (readText, readFloat, ...), displays
// (formatNumber, formatFixed, shownText, ...), el() for every element,
// fillSelect/setField for fields, cardFrame/fillCard/cardClickHandler for cards.
//
// refreshAfter(change, detail) redraws exactly the views of one kind of change:
//   'firearm'              renderFirearms, updateLoadFilterDropdown, updateStats
//   'load'                 renderLoads, updateBallisticsLoadDropdown,
//                          updateTrajectoryCompareDropdowns,
//                          updateComparisonDropdowns, updateStats
//   'session'              renderSessions, renderFirearms, updateStats
//   'inventory', kind      renderInventory(kind)        kind: 'powder', 'primers', ...
//   'test', listName       renderOCWTests | renderLadderTests | renderGroupTests |
//                          renderSDTests | renderTempTests   listName: 'ocwTests', ...
//   'photo', 'firearm'|'load'   renderFirearms or renderLoads
//   'all'                  renderAll (restore, import, delete all)

// ---- Record changes -----------------------------------------------------

// After a record change: saves the document, redraws what the change touches,
// closes the dialog, and shows the notice only when the save succeeded.
// `detail` is refreshAfter's second argument ('powder', 'ocwTests', ...).
// A redraw that fails still closes the dialog, with an error notice.
// The dialog is held until then: another submit of it does nothing.
async function finishChange(change, notice, modalId, detail) {
  var restoreFocus = keepFocus();
  var hold = modalId ? holdDialog(modalId) : null;
  var saved = false;
  var redrawError = null;
  try {
    saved = await saveData();
    try {
      refreshAfter(change, detail);
    } catch (err) {
      console.error('Redraw after a change failed:', err);
      redrawError = err;
    }
    if (modalId) closeModal(modalId);
  } finally {
    if (hold) releaseDialog(modalId, hold);
    restoreFocus();
  }
  if (saved !== false) showToast(notice, 'success');
  if (redrawError) showToast('The page could not be redrawn: ' + failureText(redrawError), 'error');
}

// Replaces the record with the same id in place, or appends a new one.
function putRecord(list, record, editing) {
  if (!editing) { list.push(record); return; }
  for (var i = 0; i < list.length; i++) {
    if (list[i] && list[i].id === record.id) { list[i] = record; return; }
  }
}

// ---- Redraw -------------------------------------------------------------

// Draws every tab. A failing step stops the rest and the failure goes to the caller.
function renderAll() {
  renderFirearms();
  updateLoadFilterDropdown();
  renderLoads();
  renderSessions();
  renderAllInventory();
  renderAllAnalysis();
  updateBallisticsLoadDropdown();
  updateTrajectoryCompareDropdowns();
  updateStats();
}

// Sum of the whole-number readings of the sessions' rounds (0 for none).
function totalRounds(sessions) {
  var total = 0;
  (sessions || []).forEach(function (s) { total += readIntOr0(s && s.rounds); });
  return total;
}

function updateStats() {
  var doc = appData || {};
  document.getElementById('statFirearms').textContent = String((doc.firearms || []).length);
  document.getElementById('statLoads').textContent = String((doc.loads || []).length);
  document.getElementById('statSessions').textContent = String((doc.sessions || []).length);
  document.getElementById('statRounds').textContent = formatGrouped(totalRounds(doc.sessions));
}

// What each kind of change redraws (table at the top of this file).
var REFRESH_AFTER = {
  firearm: function () {
    renderFirearms();
    updateLoadFilterDropdown();
    updateStats();
  },
  load: function () {
    renderLoads();
    updateBallisticsLoadDropdown();
    updateTrajectoryCompareDropdowns();
    updateComparisonDropdowns();
    updateStats();
  },
  session: function () {
    renderSessions();
    renderFirearms();
    updateStats();
  },
  inventory: function (kind) { renderInventory(kind); },
  test: function (listName) { renderTestList(listName); },
  photo: function (kind) {
    if (kind === 'load') renderLoads();
    else renderFirearms();
  },
  all: function () { renderAll(); },
};

// Redraws the views of one kind of change.
function refreshAfter(change, detail) {
  var redraw = REFRESH_AFTER[change];
  if (!redraw) throw new Error('Unknown change: ' + change);
  redraw(detail);
}

// The test list's own renderer: 'ocwTests', 'ladderTests', 'groupTests', 'sdTests', 'tempTests'.
function renderTestList(listName) {
  switch (listName) {
    case 'ocwTests': return renderOCWTests();
    case 'ladderTests': return renderLadderTests();
    case 'groupTests': return renderGroupTests();
    case 'sdTests': return renderSDTests();
    case 'tempTests': return renderTempTests();
    default: throw new Error('Unknown test list: ' + listName);
  }
}
