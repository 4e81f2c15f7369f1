// Data Management dialog: full backup and restore, export of one kind as JSON
// or CSV, merge import, sharing one load recipe, and deleting all data.
// Offers: showDataManagementModal, createBackup, downloadBackupFallback,
//   restoreBackup, exportData, convertToCSV, downloadBlob, importData,
//   shareLoad, clearAllData; the pure file forms below (node tests call them);
//   showDownloadFailure (the desktop host calls it).
// Uses: common.js helpers (createInitialDocument, isRecordObject,
//   jsonIndented, newImportId, el, byId, fillSelect, indexById, findById,
//   shownText); appData, replaceDocument, ensureDataLoaded,
//   ensureLoadAnswered, whileChangeUnderWay, failureText,
//   HOST_GLOBAL_NAME, and the document's shape (RECORD_LISTS, isMissing,
//   documentProblem, completeDocument, DOCUMENT_MAX_DEPTH, nestsDeeperThan,
//   tooDeepText) (store.js); finishChange (views.js); openModal, showToast
//   (shell.js); firearmName, loadChooserOptions (record-texts.js).

// ---- Pure file forms (no DOM) ---------------------------------------------

var EXPORT_MEDIA_TYPES = { json: 'application/json', csv: 'text/csv' };

function backupFile(doc, now) {
  return { version: '1.0', created: now.toISOString(), application: 'Kestrune', data: doc };
}

// "kestrune-backup-" + the UTC date.
function backupFileName(now) {
  return 'kestrune-backup-' + now.toISOString().slice(0, 10) + '.json';
}

// The text after the last "/" or "\".
function lastPathElement(path) {
  var s = String(path);
  return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1);
}

// Why a parsed file cannot be restored, or '' when it can.
function backupProblem(backup) {
  var invalid = 'Invalid backup file format';
  if (!isRecordObject(backup) || !isRecordObject(backup.data) ||
      isMissing(backup.application) || backup.application === '') return invalid;
  if (backup.application !== 'Kestrune') return 'This backup is not from Kestrune';
  // A document with parts that are not records would leave tabs that cannot be drawn.
  if (documentProblem(backup.data)) return invalid;
  if (nestsDeeperThan(backup.data, DOCUMENT_MAX_DEPTH)) return tooDeepText('The backup');
  return '';
}

// The restore notice; no date when `created` is not a readable time.
function restoreNotice(created) {
  var when = typeof created === 'string' ? new Date(created) : null;
  if (!when || isNaN(when.getTime())) return 'Backup restored';
  return 'Backup restored (from ' + when.toLocaleDateString() + ')';
}

// What each export writes: the list or object of its kind; loads are copies
// with the name of their firearm.
function exportContent(doc, dataType) {
  if (dataType !== 'loads') return doc[dataType];
  var firearms = indexById(doc.firearms);
  return (doc.loads || []).map(function (load) {
    var copy = Object.assign({}, load);
    var f = isRecordObject(load) ? findById(firearms, load.firearmId) : null;
    copy.firearmName = f ? firearmName(f) : '';
    return copy;
  });
}

function exportFileName(dataType, format) {
  return 'kestrune-' + dataType + '.' + format;
}

// One CSV cell: empty for missing and null, compact JSON for objects and
// lists; quoted when it holds a comma, a double quote or a line feed.
function csvCell(v) {
  if (v === undefined || v === null) return '';
  var t = typeof v === 'object' ? JSON.stringify(v) : String(v);
  if (t.indexOf('"') >= 0) return '"' + t.replace(/"/g, '""') + '"';
  if (t.indexOf(',') >= 0 || t.indexOf('\n') >= 0) return '"' + t + '"';
  return t;
}

// Columns in order of first appearance; one line per record, joined by "\n".
function convertToCSV(data) {
  if (!Array.isArray(data) || data.length === 0) return 'No data';
  var columns = [];
  var seen = new Set();
  data.forEach(function (record) {
    if (!isRecordObject(record)) return;
    Object.keys(record).forEach(function (key) {
      if (!seen.has(key)) { seen.add(key); columns.push(key); }
    });
  });
  var lines = [columns.join(',')];
  data.forEach(function (record) {
    var r = isRecordObject(record) ? record : {};
    var cells = new Array(columns.length);
    for (var i = 0; i < columns.length; i++) {
      cells[i] = Object.prototype.hasOwnProperty.call(r, columns[i]) ? csvCell(r[columns[i]]) : '';
    }
    lines.push(cells.join(','));
  });
  return lines.join('\n');
}

// How a value that should be a record is named in a failure.
function valueKind(v) {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'a list';
  if (typeof v === 'string') return 'a text';
  return 'a ' + typeof v;
}

// The lists an import adds to: [{ name, into, items }]. Throws when the file
// has the wrong shape or holds an element that is not a record or that would
// nest the document deeper than it can be stored, before anything has changed.
function importBatches(doc, kind, value) {
  var batches = [];
  // Levels of lists and objects above an imported record in the document:
  // the document and its list, and for inventory and analysis their object.
  var above = 2;
  if (RECORD_LISTS.indexOf(kind) >= 0) {
    if (!Array.isArray(value)) throw new Error('Expected array of ' + kind);
    if (!Array.isArray(doc[kind])) throw new Error('The data has no list of ' + kind);
    batches.push({ name: kind, into: doc[kind], items: value });
  } else if (kind === 'inventory' || kind === 'analysis') {
    above = 3;
    if (!isRecordObject(value)) throw new Error('Expected ' + kind + ' object');
    var target = kind === 'analysis' && isMissing(doc.analysis) ? createInitialDocument().analysis : doc[kind];
    Object.keys(value).forEach(function (name) {
      var into = isRecordObject(target) && Object.prototype.hasOwnProperty.call(target, name) ? target[name] : null;
      if (Array.isArray(into) && Array.isArray(value[name])) batches.push({ name: name, into: into, items: value[name] });
    });
    batches.target = target;
  } else {
    throw new Error('Unknown data type: ' + kind);
  }
  batches.forEach(function (b) {
    b.items.forEach(function (item, i) {
      if (!isRecordObject(item)) {
        throw new Error('Expected records in ' + b.name + ': element ' + (i + 1) + ' is ' + valueKind(item));
      }
      if (nestsDeeperThan(item, DOCUMENT_MAX_DEPTH - above)) {
        throw new Error(tooDeepText('Element ' + (i + 1) + ' of ' + b.name));
      }
    });
  });
  return batches;
}

// Merges a parsed import file into the document: every record gets a new
// identifier (`makeId`), loads lose their firearm. All or nothing; returns
// the number of records taken.
function mergeImport(doc, kind, value, makeId) {
  var batches = importBatches(doc, kind, value);
  if (kind === 'analysis' && isMissing(doc.analysis)) doc.analysis = batches.target;
  var count = 0;
  batches.forEach(function (b) {
    b.items.forEach(function (item) {
      item.id = makeId();
      if (kind === 'loads') item.firearmId = '';
      b.into.push(item);
      count++;
    });
  });
  return count;
}

// The shared load-recipe file; members the records lack are left out.
function sharedLoadRecipe(load, firearm, now) {
  return {
    version: '1.0',
    type: 'load_recipe',
    created: now.toISOString(),
    application: 'Kestrune',
    firearm: firearm ? {
      make: firearm.make, model: firearm.model, caliber: firearm.caliber,
      barrelLength: firearm.barrelLength, twist: firearm.twistRate,
    } : null,
    load: {
      caliber: load.caliber, bullet: load.bullet, bulletWeight: load.bulletWeight, bc: load.bc,
      bcType: load.bcType, powder: load.powder, charge: load.charge, primer: load.primer,
      brass: load.brass, oal: load.oal, cbto: load.cbto, velocity: load.velocity, notes: load.notes,
    },
  };
}

// Caliber, weight and bullet with every character but ASCII letters and
// digits as "-" (each UTF-16 unit, so two for a character outside the BMP).
function sharedLoadFileName(load) {
  var name = shownText(load.caliber) + '-' + shownText(load.bulletWeight) + 'gr-' + shownText(load.bullet);
  return name.replace(/[^A-Za-z0-9]/g, '-').toLowerCase() + '.json';
}

// ---- Dialog ---------------------------------------------------------------

function showDataManagementModal() {
  var loads = (Array.isArray(appData.loads) ? appData.loads : []).filter(isRecordObject);
  fillSelect(byId('shareLoadSelect'), loadChooserOptions(loads, appData.firearms, '-- Select Load --', true), '');
  openModal('dataManagementModal');
}

// ---- Downloads ------------------------------------------------------------

// A temporary link to an object URL, clicked and removed. The file name also
// goes in the address's fragment, where the desktop host reads it (it starts
// the download itself). The URL is released a minute later: the download
// reads it after the click has returned, and released at once it could be
// gone before that.
var DOWNLOAD_URL_LIFETIME_MS = 60000;

function downloadBlob(blob, filename) {
  var url = URL.createObjectURL(blob);
  var link = el('a', { href: url + '#' + encodeURIComponent(filename), download: filename, hidden: true });
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, DOWNLOAD_URL_LIFETIME_MS);
}

function downloadText(text, mediaType, filename) {
  downloadBlob(new Blob([text], { type: mediaType }), filename);
}

// The desktop host's word that a download did not arrive: the file's name
// and the reason.
function showDownloadFailure(filename, reason) {
  showToast('Failed to download ' + filename + ': ' + reason, 'error');
}

// A chosen file's text, read as UTF-8 (FileReader: in WebKitGTK about twice
// as fast as Blob.text() on a 30 MB file).
function readFileText(file) {
  return new Promise(function (resolve, reject) {
    var reader = new FileReader();
    reader.onload = function () { resolve(reader.result); };
    reader.onerror = function () { reject(reader.error); };
    reader.readAsText(file, 'UTF-8');
  });
}

// ---- Backup and restore ---------------------------------------------------

// The host's save dialog and file write, or null in a plain browser.
function backupServices() {
  var host = globalThis[HOST_GLOBAL_NAME];
  if (!host || !host.dialog || typeof host.dialog.save !== 'function' ||
      !host.fs || typeof host.fs.writeTextFile !== 'function') return null;
  return host;
}

async function createBackup() {
  var now = new Date();
  var backup = backupFile(appData, now);
  var filename = backupFileName(now);
  var host = backupServices();
  await whileChangeUnderWay(async function () {
    var path = null;
    if (host) {
      try {
        path = await host.dialog.save({ defaultPath: filename, filters: [{ name: 'JSON', extensions: ['json'] }] });
        if (path == null || path === '') return;
      } catch (err) {
        console.error('Backup through the save dialog failed, downloading it instead:', err);
      }
    }
    if (path) {
      try {
        await host.fs.writeTextFile(path, jsonIndented(backup));
        showToast('Backup saved to: ' + lastPathElement(path), 'success');
        return;
      } catch (err) {
        console.error('Backup through the save dialog failed, downloading it instead:', err);
      }
    }
    downloadBackupFallback(backup, filename);
  });
}

function downloadBackupFallback(backup, filename) {
  downloadText(jsonIndented(backup), 'application/json', filename);
  showToast('Backup created successfully', 'success');
}

async function restoreBackup(event) {
  var input = event.target;
  var file = input.files && input.files[0];
  if (!file) return;
  if (!ensureLoadAnswered() || !confirm('This will replace ALL your current data with the backup. Are you sure?')) {
    input.value = '';
    return;
  }
  try {
    await whileChangeUnderWay(async function () {
      var backup = JSON.parse(await readFileText(file));
      var problem = backupProblem(backup);
      if (problem) throw new Error(problem);
      replaceDocument(completeDocument(backup.data));
      await finishChange('all', restoreNotice(backup.created), 'dataManagementModal');
    });
  } catch (err) {
    console.error('Failed to restore backup:', err);
    showToast('Failed to restore backup: ' + failureText(err), 'error');
  } finally {
    input.value = '';
  }
}

// ---- Export, import, share, delete all ------------------------------------

function exportData(dataType, format) {
  var content = exportContent(appData, dataType);
  var text = format === 'csv' ? convertToCSV(content) : jsonIndented(content === undefined ? null : content);
  downloadText(text, EXPORT_MEDIA_TYPES[format], exportFileName(dataType, format));
  showToast(dataType + ' exported as ' + format.toUpperCase(), 'success');
}

async function importData(event) {
  var input = event.target;
  var file = input.files && input.files[0];
  if (!file) return;
  var kind = byId('importType').value;
  try {
    if (!ensureDataLoaded()) return;
    await whileChangeUnderWay(async function () {
      var value = JSON.parse(await readFileText(file));
      var count = mergeImport(appData, kind, value, newImportId);
      await finishChange('all', 'Imported ' + count + ' items successfully');
    });
  } catch (err) {
    console.error('Failed to import:', err);
    showToast('Failed to import: ' + failureText(err), 'error');
  } finally {
    input.value = '';
  }
}

function shareLoad() {
  var id = byId('shareLoadSelect').value;
  if (!id) {
    showToast('Please select a load to share', 'error');
    return;
  }
  var load = findById(appData.loads, id);
  if (!load) return;
  var firearm = findById(appData.firearms, load.firearmId);
  downloadText(jsonIndented(sharedLoadRecipe(load, firearm, new Date())), 'application/json', sharedLoadFileName(load));
  showToast('Load recipe exported for sharing', 'success');
}

var CLEAR_WARNING = '⚠️ WARNING: This will permanently delete ALL your data including firearms, loads, ' +
  'sessions, inventory, and analysis data.\n\nThis CANNOT be undone!\n\nAre you absolutely sure?';

async function clearAllData() {
  if (!ensureLoadAnswered() || !confirm(CLEAR_WARNING)) return;
  if (!confirm('Final confirmation: Type "DELETE" in the next prompt to confirm.')) return;
  if (prompt('Type DELETE to confirm:') !== 'DELETE') {
    showToast('Data deletion cancelled', 'info');
    return;
  }
  replaceDocument(createInitialDocument());
  await finishChange('all', 'All data has been deleted', 'dataManagementModal');
}
