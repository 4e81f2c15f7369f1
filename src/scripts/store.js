// Data store: choosing the host bridge or web storage, loading and saving the
// document, the road of a record change, and redrawing.
// Offers: appData, invoke, loadData, saveData, replaceDocument, ensureDataLoaded,
//   finishChange, putRecord, refreshAfter, renderAll, updateStats, failureText;
//   savesSettled to the host.
// Uses: common.js; showToast, showPageAlert, hidePageAlert, closeModal,
//   holdDialog, releaseDialog (shell.js);
//   every subsystem's renderers.
// The document's shape (RECORD_LISTS, isMissing, documentProblem,
// completeDocument, with isRecordObject of common.js) is shared by a load and a restore; its
// depth limit (DOCUMENT_MAX_DEPTH, nestsDeeperThan, tooDeepText) by a restore
// and an import.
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
// nothing, so one submit stores one record. putRecord
// replaces a record in place or appends it. An exception anywhere else in a
// change's handler ends in an error notice (shell.js), never silently. A subsystem's dialogs use the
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
//
// Restore and delete-all replace the whole document with replaceDocument(doc),
// which is allowed even after a failed load, then save as usual.

var STORAGE_KEY = 'kestrune_data';

// The global object on which the host places its script bindings.
var HOST_GLOBAL_NAME = '__KESTRUNE__';

var appData = createInitialDocument();

// 'loading' until the first load answers, then 'loaded' or 'failed'.
var loadState = 'loading';
var loadFailureMessage = '';

// The host's command function, or null when the page runs without the host.
function hostInvoke() {
  var api = globalThis[HOST_GLOBAL_NAME];
  if (api && api.core && typeof api.core.invoke === 'function') {
    return api.core.invoke.bind(api.core);
  }
  return null;
}

// Browser mode: the document lives in web storage under STORAGE_KEY.
async function browserInvoke(cmd, args) {
  console.log('Mock invoke:', cmd, args);
  switch (cmd) {
    case 'load_app_data':
      return localStorage.getItem(STORAGE_KEY) || DEFAULT_DOCUMENT;
    case 'save_app_data':
      localStorage.setItem(STORAGE_KEY, args.data);
      return 'OK';
    case 'get_data_location':
      return 'Browser LocalStorage';
    default:
      return null;
  }
}

function chooseInvoke() {
  var host = hostInvoke();
  if (host) return host;
  console.warn('Host interface not found: running in browser mode with local storage');
  return browserInvoke;
}

// Chosen once, when the script starts.
var invoke = chooseInvoke();

// The text of a failure as received: host failures are texts already.
function failureText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// A failure's text without the prefix it may already carry ("Failed to save
// data: Permission denied" -> "Permission denied"), so a notice names it once.
function failureReason(err, prefix) {
  var text = failureText(err);
  return text.indexOf(prefix) === 0 ? text.slice(prefix.length) : text;
}

// ---- Load ---------------------------------------------------------------

var RECORD_LISTS = ['firearms', 'loads', 'sessions'];

// Deepest nesting of lists and objects in a document the host stores (its
// JSON check refuses a deeper one, so every later save would fail).
var DOCUMENT_MAX_DEPTH = 127;

// Whether a value holds more than `levels` levels of lists and objects
// ({} is one level, [[1]] two). Stops as soon as it knows.
function nestsDeeperThan(value, levels) {
  if (value === null || typeof value !== 'object') return false;
  if (levels <= 0) return true;
  var keys = Array.isArray(value) ? null : Object.keys(value);
  var n = keys ? keys.length : value.length;
  for (var i = 0; i < n; i++) {
    if (nestsDeeperThan(keys ? value[keys[i]] : value[i], levels - 1)) return true;
  }
  return false;
}

// The failure of a value that would nest the document deeper than it can be stored.
function tooDeepText(what) {
  return what + ' is nested too deeply to be stored (the data can hold at most ' + DOCUMENT_MAX_DEPTH +
    ' levels of lists and objects)';
}

// Absent or null.
function isMissing(v) {
  return v === undefined || v === null;
}

// Fills in the parts a loaded or restored document lacks; changes nothing else.
function completeDocument(data) {
  var empty = createInitialDocument();
  if (isMissing(data.inventory)) data.inventory = empty.inventory;
  if (isMissing(data.analysis)) data.analysis = empty.analysis;
  RECORD_LISTS.forEach(function (name) {
    if (isMissing(data[name])) data[name] = [];
  });
  return data;
}

// Why a parsed document cannot be used, or '' when it can: the record lists
// must be missing or lists of records, inventory and analysis missing or
// objects. A missing part is completed afterwards, as a restore does.
function documentProblem(doc) {
  if (!isRecordObject(doc)) return 'the stored data is not a Kestrune document';
  for (var i = 0; i < RECORD_LISTS.length; i++) {
    var name = RECORD_LISTS[i];
    var list = doc[name];
    if (isMissing(list)) continue;
    if (!Array.isArray(list)) return 'the stored "' + name + '" is not a list';
    for (var j = 0; j < list.length; j++) {
      if (!isRecordObject(list[j])) return 'entry ' + (j + 1) + ' of the stored "' + name + '" is not a record';
    }
  }
  if (!isMissing(doc.inventory) && !isRecordObject(doc.inventory)) return 'the stored "inventory" is not an object';
  if (!isMissing(doc.analysis) && !isRecordObject(doc.analysis)) return 'the stored "analysis" is not an object';
  return '';
}

// The host's text as a complete document; throws with the reason otherwise.
function parseStoredDocument(text) {
  var doc = JSON.parse(text);
  var problem = documentProblem(doc);
  if (problem) throw new Error(problem);
  return completeDocument(doc);
}

async function loadData() {
  var doc;
  try {
    doc = parseStoredDocument(await invoke('load_app_data'));
  } catch (err) {
    console.error('Failed to load data:', err);
    if (loadState !== 'loaded') {
      loadState = 'failed';
      loadFailureMessage = failureReason(err, 'Failed to load data: ');
      showPageAlert('loadFailureBanner', 'Your data could not be loaded: ' + loadFailureMessage +
        '. Nothing is saved until it loads.', retryLoad);
    }
    return;
  }
  replaceDocument(doc);
  try {
    renderAll();
    showToast('Data loaded', 'success');
  } catch (err) {
    console.error('Failed to load data:', err);
    showToast('Your data was loaded but could not be shown: ' + failureText(err), 'error');
  }
}

// Replaces the document whole (load, restore, delete all); record changes
// are allowed from then on.
function replaceDocument(doc) {
  appData = doc;
  loadState = 'loaded';
  loadFailureMessage = '';
  hidePageAlert('loadFailureBanner');
}

function dataLoaded() {
  return loadState === 'loaded';
}

// Guard for record changes: false, with an error notice saying why, until a
// load has succeeded, so the stored document is never replaced by the empty one.
function ensureDataLoaded() {
  if (loadState === 'loaded') return true;
  if (loadState === 'loading') {
    showToast('Your data is still loading; the change was not made', 'error');
  } else {
    showToast('Your data could not be loaded, so changes cannot be saved: ' + loadFailureMessage, 'error');
  }
  return false;
}

function retryLoad() {
  return loadData();
}

// ---- Save ---------------------------------------------------------------

var SAVE_FAILED = 'Failed to save data: ';

// Sends the whole document. Resolves true when saved; on failure shows the
// error notice itself, keeps a notice at the top of the page until a save
// succeeds, and resolves false (callers then skip their success notice).
// Never rejects. The change stays in memory either way.
async function saveData() {
  if (!ensureDataLoaded()) return false;
  savesInFlight++;
  try {
    var text = jsonCompact(appData);
    await invoke('save_app_data', { data: text });
    console.log('Data saved');
    hidePageAlert('saveFailureBanner');
    return true;
  } catch (err) {
    console.error('Failed to save data:', err);
    var reason = failureReason(err, SAVE_FAILED);
    showToast(SAVE_FAILED + reason, 'error');
    showPageAlert('saveFailureBanner', 'Your latest changes are not saved: ' + reason, retrySave);
    return false;
  } finally {
    saveAnswered();
  }
}

// Saves sent and not yet answered by the host (from before the document is
// serialised), and who waits for them all to be answered.
var savesInFlight = 0;
var savesSettledWaiters = [];

function saveAnswered() {
  savesInFlight--;
  if (savesInFlight > 0) return;
  var waiters = savesSettledWaiters;
  savesSettledWaiters = [];
  waiters.forEach(function (resolve) { resolve(true); });
}

// Resolves once no save is in flight. The host asks it before it quits on a
// close of the window, so that a change just sent reaches the disk.
function savesSettled() {
  if (savesInFlight === 0) return Promise.resolve(true);
  return new Promise(function (resolve) { savesSettledWaiters.push(resolve); });
}

// "Try Again" after a failed save: saves the document as it is now.
async function retrySave() {
  if (await saveData()) showToast('Your changes are saved', 'success');
}

// ---- Record changes -----------------------------------------------------

// After a record change: saves the document, redraws what the change touches,
// closes the dialog, and shows the notice only when the save succeeded.
// `detail` is refreshAfter's second argument ('powder', 'ocwTests', ...).
// A redraw that fails still closes the dialog, with an error notice.
// The dialog is held until then: another submit of it does nothing.
async function finishChange(change, notice, modalId, detail) {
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
