// Data store: choosing the host bridge or web storage, the document's shape,
// and loading and saving the document.
// Offers: appData, invoke, HOST_GLOBAL_NAME, failureText, loadData, dataLoaded,
//   replaceDocument, ensureDataLoaded, ensureLoadAnswered, saveData,
//   whileChangeUnderWay; the document's shape (RECORD_LISTS, isMissing,
//   documentProblem, completeDocument) and its depth limit
//   (DOCUMENT_MAX_DEPTH, nestsDeeperThan, tooDeepText); savesSettled and
//   loadWaitsForClosingProgram to the host.
// Uses: DEFAULT_DOCUMENT, createInitialDocument, isRecordObject, jsonCompact
//   (common.js); showToast, showPageAlert, hidePageAlert, showStatusNotice,
//   hideStatusNotice (shell.js); renderAll (views.js) once a load succeeds.
// The document's shape is shared by a load and a restore; its depth limit by
// a restore and an import.
//
// Restore and delete-all replace the whole document with replaceDocument(doc),
// which is allowed once the first load has answered, even when it failed
// (ensureLoadAnswered), then save as usual.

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

// The host's word that the load waits for a program that is closing to
// finish saving; the line goes once the load answers.
var LOAD_WAIT_NOTICE = 'loadWaitNotice';

function loadWaitsForClosingProgram() {
  if (loadState === 'loading') {
    showPageAlert(LOAD_WAIT_NOTICE, 'Waiting for the Kestrune window that is closing to finish saving your data…');
  }
}

async function loadData() {
  var doc;
  try {
    doc = parseStoredDocument(await invoke('load_app_data').finally(function () { hidePageAlert(LOAD_WAIT_NOTICE); }));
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
var STILL_LOADING = 'Your data is still loading; the change was not made';

function ensureDataLoaded() {
  if (loadState === 'loaded') return true;
  if (loadState === 'loading') {
    showToast(STILL_LOADING, 'error');
  } else {
    showToast('Your data could not be loaded, so changes cannot be saved: ' + loadFailureMessage, 'error');
  }
  return false;
}

// Guard for a change that replaces the whole document (restore, delete all):
// false, with the error notice, until the first load has answered, whose
// document would replace the change; after a failed load it is allowed.
function ensureLoadAnswered() {
  if (loadState !== 'loading') return true;
  showToast(STILL_LOADING, 'error');
  return false;
}

function retryLoad() {
  return loadData();
}

// ---- Save ---------------------------------------------------------------

var SAVE_FAILED = 'Failed to save data: ';

// A save that has not answered after this long says so on screen, until
// every save has answered.
var SAVING_NOTICE = 'savingNotice';
var SAVING_NOTICE_MS = 500;
var savingNoticeTimer = null;

// Sends the whole document. Resolves true when saved; on failure shows the
// error notice itself, keeps a notice at the top of the page until a save
// succeeds, and resolves false (callers then skip their success notice).
// Never rejects. The change stays in memory either way.
async function saveData() {
  if (!ensureDataLoaded()) return false;
  var save = ++savesSent;
  if (savesInFlight++ === 0) {
    savingNoticeTimer = setTimeout(function () { showStatusNotice(SAVING_NOTICE, 'Saving…'); }, SAVING_NOTICE_MS);
  }
  var saved = false;
  try {
    var text = jsonCompact(appData);
    await invoke('save_app_data', { data: text });
    console.log('Data saved');
    hidePageAlert('saveFailureBanner');
    saved = true;
    return true;
  } catch (err) {
    console.error('Failed to save data:', err);
    var reason = failureReason(err, SAVE_FAILED);
    showToast(SAVE_FAILED + reason, 'error');
    showPageAlert('saveFailureBanner', 'Your latest changes are not saved: ' + reason, retrySave);
    return false;
  } finally {
    saveAnswered(save, saved);
  }
}

// Saves sent and not yet answered by the host (from before the document is
// serialised), changes on their way to a save or to the host
// (whileChangeUnderWay), and who waits for them all to be answered. Saves
// are numbered as they are sent, so that an earlier one answered late does
// not hide the outcome of a later one: the latest save answered tells
// whether the document in memory is on disk.
var savesSent = 0;
var latestSaveAnswered = 0;
var latestSaveFailed = false;
var savesInFlight = 0;
var changesUnderWay = 0;
var savesSettledWaiters = [];
// The failed save whose notice a close has brought the window back with:
// a close made then ends the program without saving again.
var failureShownAtClose = 0;
// Files chosen in the host's chooser of a file input, as the page gets them
// (a change of the input, told after the input's own handler has run).
var fileChoicesReceived = 0;

function saveAnswered(save, saved) {
  if (--savesInFlight === 0) {
    clearTimeout(savingNoticeTimer);
    hideStatusNotice(SAVING_NOTICE);
  }
  if (save > latestSaveAnswered) {
    latestSaveAnswered = save;
    latestSaveFailed = !saved;
  }
  settleWaiters();
}

// Answers each waiter once nothing is on its way: true when the latest
// change is on disk (or its failure has been shown at a close already);
// otherwise the document is saved once more for it, and it gets false when
// that save fails too.
function settleWaiters() {
  if (savesInFlight > 0 || changesUnderWay > 0) return;
  var saveAgain = false;
  savesSettledWaiters = savesSettledWaiters.filter(function (w) {
    if (fileChoicesReceived < w.fileChoices) return true;
    if (!latestSaveFailed || latestSaveAnswered === failureShownAtClose) {
      w.resolve(true);
      return false;
    }
    if (!w.savedAgain) {
      w.savedAgain = saveAgain = true;
      return true;
    }
    failureShownAtClose = latestSaveAnswered;
    w.resolve(false);
    return false;
  });
  if (!saveAgain) return;
  saveData();
  if (savesInFlight === 0) settleWaiters();  // nothing could be sent
}

// Runs `work` (asynchronous) as a change the user has set going that ends in
// a save or in a file handed to the host: a restore or an import while its
// file is read, a backup from its save dialog until its file is written or
// its download begun. A close waits for it as for a save.
async function whileChangeUnderWay(work) {
  changesUnderWay++;
  try {
    return await work();
  } finally {
    changesUnderWay--;
    settleWaiters();
  }
}

function fileChoiceReceived(event) {
  if (!event.target || event.target.type !== 'file') return;
  fileChoicesReceived++;
  settleWaiters();
}

if (typeof document !== 'undefined') document.addEventListener('change', fileChoiceReceived);

// Resolves once the page has the `fileChoices` choices of files the host
// has handed it and no save and no change is on its way: true, or false
// when the latest change is still not on disk after one more save (its
// notice is shown). The host asks it when the window is closed, so that a
// change just made reaches the disk, and shows the window again on false;
// a close made then ends the program.
function savesSettled(fileChoices) {
  return new Promise(function (resolve) {
    savesSettledWaiters.push({ resolve: resolve, fileChoices: fileChoices || 0, savedAgain: false });
    settleWaiters();
  });
}

// "Try Again" after a failed save: saves the document as it is now.
async function retrySave() {
  if (await saveData()) showToast('Your changes are saved', 'success');
}
