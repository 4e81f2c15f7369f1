// Data store: choosing the host bridge or web storage, loading and saving the
// document, the road of a record change, and redrawing.
// Offers: appData, invoke, loadData, saveData, replaceDocument, ensureDataLoaded,
//   finishChange, putRecord, refreshAfter, renderAll, updateStats.
// Uses: common.js; showToast, closeModal (shell.js); every subsystem's renderers.
//
// How a record change goes (every subsystem):
//
//   if (!ensureDataLoaded()) return;          // before touching appData
//   ...change appData...
//   const saved = await saveData();           // shows its own error notice
//   refreshAfter('firearm');                  // redraw the views of that change
//   closeModal('firearmModal');
//   if (saved) showToast('Firearm added');    // success notice only when saved
//
// which is what finishChange(change, notice, modalId, detail) does; putRecord
// replaces a record in place or appends it. A subsystem's dialogs use the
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

// ---- Load ---------------------------------------------------------------

async function loadData() {
  var doc;
  try {
    var text = await invoke('load_app_data');
    doc = JSON.parse(text);
    if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) {
      throw new Error('the stored data is not a Kestrune document');
    }
  } catch (err) {
    console.error('Failed to load data:', err);
    if (loadState !== 'loaded') {
      loadState = 'failed';
      loadFailureMessage = failureText(err);
      showLoadFailure(loadFailureMessage);
    }
    return;
  }
  replaceDocument(doc);
  try {
    renderAll();
    showToast('Data loaded', 'success');
  } catch (err) {
    console.error('Failed to load data:', err);
  }
}

// Replaces the document whole (load, restore, delete all); record changes
// are allowed from then on.
function replaceDocument(doc) {
  appData = doc;
  loadState = 'loaded';
  loadFailureMessage = '';
  hideLoadFailure();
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

// Persistent notice at the top of the page with the failure and a retry.
function showLoadFailure(message) {
  if (typeof document === 'undefined') return;
  hideLoadFailure();
  var banner = el('div', { id: 'loadFailureBanner', className: 'load-failure', role: 'alert' },
    el('span', { className: 'load-failure-icon' }, '⚠'),
    el('span', { className: 'load-failure-text' },
      'Your data could not be loaded: ' + message + '. Nothing is saved until it loads.'),
    el('button', { type: 'button', className: 'btn btn-primary btn-sm', onclick: retryLoad }, 'Try Again'));
  var main = document.getElementById('mainContent');
  main.parentNode.insertBefore(banner, main);
}

function hideLoadFailure() {
  if (typeof document === 'undefined') return;
  var banner = document.getElementById('loadFailureBanner');
  if (banner) banner.remove();
}

function retryLoad() {
  return loadData();
}

// ---- Save ---------------------------------------------------------------

// Sends the whole document. Resolves true when saved; on failure shows the
// error notice itself and resolves false (callers then skip their success
// notice). Never rejects. The change stays in memory either way.
async function saveData() {
  if (!ensureDataLoaded()) return false;
  try {
    var text = jsonCompact(appData);
    await invoke('save_app_data', { data: text });
    console.log('Data saved');
    return true;
  } catch (err) {
    console.error('Failed to save data:', err);
    showToast('Failed to save data: ' + failureText(err), 'error');
    return false;
  }
}

// ---- Record changes -----------------------------------------------------

// After a record change: saves the document, redraws what the change touches,
// closes the dialog, and shows the notice only when the save succeeded.
// `detail` is refreshAfter's second argument ('powder', 'ocwTests', ...).
async function finishChange(change, notice, modalId, detail) {
  var saved = await saveData();
  refreshAfter(change, detail);
  if (modalId) closeModal(modalId);
  if (saved !== false) showToast(notice, 'success');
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
