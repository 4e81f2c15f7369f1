// Load-development tests: the Analysis tab's sub-tabs, the five test dialogs
// (OCW, ladder, group, SD/ES, temperature), their result cards and bar charts.
// The statistics, readings and card views are in analysis-core.js, the load
// comparison in analysis-comparison.js.
// Offers: renderAllAnalysis, renderOCWTests, renderLadderTests,
//   renderGroupTests, renderSDTests, renderTempTests, switchAnalysisTab; the
//   markup's showAddOCWTestModal, saveOCWTest, showAddLadderTestModal,
//   saveLadderTest, showAddGroupTestModal, saveGroupTest, showAddSDTestModal,
//   saveSDTest, showAddTempTestModal, saveTempTest.
// Uses: common.js readings (readText, readFloat, readFloatOrNull,
//   readWholeField, readWholeFieldOrNull, fieldValue, numberOrNull), displays
//   (formatNumber, formatFixed), todayLocal, newId, isRecordObject, el, byId, clearChildren,
//   fillChildren, emptyState, indexById, findById, fillSelect, setField,
//   cardRecordIds, cardClickHandler; the change road: appData,
//   ensureDataLoaded (store.js), putRecord, finishChange (views.js); openModal
//   (shell.js); loadChooserOptions (record-texts.js); the statistics,
//   readings and card views of analysis-core.js (groupMoa,
//   velocityStats, parseOcwPoints, parseLadderPoints, parseVelocityReadings,
//   ocwPointsText, ladderPointsText, readingsText, editPart, optionalField,
//   testLoadName, ocwView, ladderView, groupByLoad, groupCardView, sdCardView,
//   tempCardView, GROUP_COLUMNS, SD_COLUMNS, TEMP_COLUMNS);
//   updateComparisonDropdowns (analysis-comparison.js).

// ---- The test kinds -----------------------------------------------------------

function ocwTestFromForm(id) {
  return {
    id: id,
    loadId: fieldValue('ocwLoad'),
    date: readText(fieldValue('ocwDate')),
    dataPoints: parseOcwPoints(fieldValue('ocwDataPoints')),
    notes: readText(fieldValue('ocwNotes')),
  };
}

function ladderTestFromForm(id) {
  return {
    id: id,
    loadId: fieldValue('ladderLoad'),
    date: readText(fieldValue('ladderDate')),
    distance: readWholeField(fieldValue('ladderDistance')),
    targetType: readText(fieldValue('ladderTarget')),
    dataPoints: parseLadderPoints(fieldValue('ladderDataPoints')),
    notes: readText(fieldValue('ladderNotes')),
  };
}

function groupTestFromForm(id) {
  var distance = readWholeField(fieldValue('groupDistance'));
  var size = readFloat(fieldValue('groupSize'));
  return {
    id: id,
    loadId: fieldValue('groupLoad'),
    date: readText(fieldValue('groupDate')),
    distance: distance,
    shots: readWholeField(fieldValue('groupShots')),
    groupSize: size,
    moa: groupMoa(size, distance),
    conditions: readText(fieldValue('groupConditions')),
    notes: readText(fieldValue('groupNotes')),
  };
}

function sdTestFromForm(id) {
  var velocities = parseVelocityReadings(fieldValue('sdVelocities'));
  var stats = velocityStats(velocities);
  return {
    id: id,
    loadId: fieldValue('sdLoad'),
    date: readText(fieldValue('sdDate')),
    velocities: velocities,
    avg: stats.avg,
    sd: stats.sd,
    es: stats.es,
    temperature: readFloatOrNull(fieldValue('sdTemp')),
    notes: readText(fieldValue('sdNotes')),
  };
}

function tempTestFromForm(id) {
  return {
    id: id,
    loadId: fieldValue('tempLoad'),
    date: readText(fieldValue('tempDate')),
    temperature: readFloat(fieldValue('tempTemperature')),
    velocity: readWholeField(fieldValue('tempAvgVelocity')),
    sd: readFloatOrNull(fieldValue('tempSD')),
    es: readWholeFieldOrNull(fieldValue('tempES')),
    notes: readText(fieldValue('tempNotes')),
  };
}

function fillOCWForm(t) {
  byId('ocwDataPoints').value = ocwPointsText(t.dataPoints);
  setField('ocwNotes', t.notes);
}

function fillLadderForm(t) {
  setField('ladderDistance', t.distance);
  setField('ladderTarget', t.targetType);
  byId('ladderDataPoints').value = ladderPointsText(t.dataPoints);
  setField('ladderNotes', t.notes);
}

function fillGroupForm(t) {
  setField('groupDistance', t.distance);
  setField('groupShots', t.shots);
  setField('groupSize', t.groupSize);
  byId('groupMOA').value = numberOrNull(t.moa) === null ? '' : formatFixed(t.moa, 2);
  setField('groupConditions', t.conditions);
  setField('groupNotes', t.notes);
}

function fillSDForm(t) {
  byId('sdVelocities').value = readingsText(t.velocities);
  byId('sdAvg').value = editPart(t.avg);
  byId('sdSD').value = editPart(t.sd);
  byId('sdES').value = editPart(t.es);
  byId('sdTemp').value = optionalField(t.temperature);
  setField('sdNotes', t.notes);
  checkSDReadings();
}

function fillTempForm(t) {
  setField('tempTemperature', t.temperature);
  setField('tempAvgVelocity', t.velocity);
  byId('tempSD').value = optionalField(t.sd);
  byId('tempES').value = optionalField(t.es);
  setField('tempNotes', t.notes);
}

// Names and texts of each kind's dialog, list and notices.
var TEST_KINDS = {
  ocw: {
    list: 'ocwTests', modal: 'addOCWTestModal', form: 'addOCWTestForm', title: 'ocwModalTitle',
    idField: 'ocwTestId', load: 'ocwLoad', date: 'ocwDate', addTitle: 'Add OCW Test', editTitle: 'Edit OCW Test',
    saved: 'OCW test saved', confirmText: 'Delete this OCW test?', deleted: 'OCW test deleted',
    fromForm: ocwTestFromForm, fill: fillOCWForm,
  },
  ladder: {
    list: 'ladderTests', modal: 'addLadderTestModal', form: 'addLadderTestForm', title: 'ladderModalTitle',
    idField: 'ladderTestId', load: 'ladderLoad', date: 'ladderDate', addTitle: 'Add Ladder Test',
    editTitle: 'Edit Ladder Test', saved: 'Ladder test saved', confirmText: 'Delete this ladder test?',
    deleted: 'Ladder test deleted', fromForm: ladderTestFromForm, fill: fillLadderForm,
  },
  group: {
    list: 'groupTests', modal: 'addGroupTestModal', form: 'addGroupTestForm', title: 'groupModalTitle',
    idField: 'groupTestId', load: 'groupLoad', date: 'groupDate', addTitle: 'Add Group Data',
    editTitle: 'Edit Group Data', saved: 'Group data saved', confirmText: 'Delete this group data?',
    deleted: 'Group data deleted', fromForm: groupTestFromForm, fill: fillGroupForm,
  },
  sd: {
    list: 'sdTests', modal: 'addSDTestModal', form: 'addSDTestForm', title: 'sdModalTitle',
    idField: 'sdTestId', load: 'sdLoad', date: 'sdDate', addTitle: 'Add SD/ES Data', editTitle: 'Edit SD/ES Data',
    saved: 'SD/ES data saved', confirmText: 'Delete this SD/ES data?', deleted: 'SD/ES data deleted',
    fromForm: sdTestFromForm, fill: fillSDForm,
  },
  temp: {
    list: 'tempTests', modal: 'addTempTestModal', form: 'addTempTestForm', title: 'tempModalTitle',
    idField: 'tempTestId', load: 'tempLoad', date: 'tempDate', addTitle: 'Add Temperature Data',
    editTitle: 'Edit Temperature Data', saved: 'Temperature data saved',
    confirmText: 'Delete this temperature data?', deleted: 'Temperature data deleted',
    fromForm: tempTestFromForm, fill: fillTempForm,
  },
};

function emptyAnalysis() {
  return { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] };
}

// A test list as drawn: a missing object or list is empty; entries that are
// not records are skipped.
function testRecords(listName) {
  var analysis = appData.analysis;
  var list = isRecordObject(analysis) ? analysis[listName] : null;
  return Array.isArray(list) ? list.filter(isRecordObject) : [];
}

// The list a save goes into, created when it is missing.
function ensureTestList(listName) {
  if (!isRecordObject(appData.analysis)) appData.analysis = emptyAnalysis();
  if (!Array.isArray(appData.analysis[listName])) appData.analysis[listName] = [];
  return appData.analysis[listName];
}

// ---- Dialogs ------------------------------------------------------------------

function fillTestLoadChooser(selectId, loadId) {
  fillSelect(byId(selectId), loadChooserOptions(appData.loads, appData.firearms, 'Select load...', true), loadId);
}

function showAddTestModal(kind) {
  byId(kind.title).textContent = kind.addTitle;
  byId(kind.form).reset();
  byId(kind.idField).value = '';
  byId(kind.date).value = todayLocal();
  fillTestLoadChooser(kind.load, '');
  if (kind === TEST_KINDS.sd) checkSDReadings();
  openModal(kind.modal);
}

function editTest(kind, id) {
  var test = findById(testRecords(kind.list), id);
  if (!test) return;
  byId(kind.title).textContent = kind.editTitle;
  byId(kind.idField).value = readText(test.id);
  setField(kind.date, typeof test.date === 'string' ? test.date : '');
  kind.fill(test);
  fillTestLoadChooser(kind.load, test.loadId);
  openModal(kind.modal);
}

async function saveTest(event, kind) {
  event.preventDefault();
  if (!ensureDataLoaded()) return;
  var editId = fieldValue(kind.idField);
  putRecord(ensureTestList(kind.list), kind.fromForm(editId || newId()), !!editId);
  await finishChange('test', kind.saved, kind.modal, kind.list);
}

async function deleteTest(kind, id) {
  if (!ensureDataLoaded()) return;
  if (!confirm(kind.confirmText)) return;
  var list = testRecordsStored(kind.list);
  if (list) appData.analysis[kind.list] = list.filter(function (t) { return !(isRecordObject(t) && t.id === id); });
  await finishChange('test', kind.deleted, null, kind.list);
}

function testRecordsStored(listName) {
  var analysis = appData.analysis;
  return isRecordObject(analysis) && Array.isArray(analysis[listName]) ? analysis[listName] : null;
}

function showAddOCWTestModal() { showAddTestModal(TEST_KINDS.ocw); }
function editOCWTest(id) { editTest(TEST_KINDS.ocw, id); }
function saveOCWTest(event) { return saveTest(event, TEST_KINDS.ocw); }
function deleteOCWTest(id) { return deleteTest(TEST_KINDS.ocw, id); }

function showAddLadderTestModal() { showAddTestModal(TEST_KINDS.ladder); }
function editLadderTest(id) { editTest(TEST_KINDS.ladder, id); }
function saveLadderTest(event) { return saveTest(event, TEST_KINDS.ladder); }
function deleteLadderTest(id) { return deleteTest(TEST_KINDS.ladder, id); }

function showAddGroupTestModal() { showAddTestModal(TEST_KINDS.group); }
function editGroupTest(id) { editTest(TEST_KINDS.group, id); }
function saveGroupTest(event) { return saveTest(event, TEST_KINDS.group); }
function deleteGroupTest(id) { return deleteTest(TEST_KINDS.group, id); }

function showAddSDTestModal() { showAddTestModal(TEST_KINDS.sd); }
function editSDTest(id) { editTest(TEST_KINDS.sd, id); }
function saveSDTest(event) { return saveTest(event, TEST_KINDS.sd); }
function deleteSDTest(id) { return deleteTest(TEST_KINDS.sd, id); }

function showAddTempTestModal() { showAddTestModal(TEST_KINDS.temp); }
function editTempTest(id) { editTest(TEST_KINDS.temp, id); }
function saveTempTest(event) { return saveTest(event, TEST_KINDS.temp); }
function deleteTempTest(id) { return deleteTest(TEST_KINDS.temp, id); }

// ---- Live read-outs -------------------------------------------------------------

// "Group Size (MOA)" while the size or the distance is typed.
function updateGroupMOA() {
  var size = readFloat(fieldValue('groupSize'));
  var distance = readWholeField(fieldValue('groupDistance'));
  if (isNaN(size) || isNaN(distance) || size === 0 || distance === 0) return;
  byId('groupMOA').value = formatFixed(groupMoa(size, distance), 2);
}

// Average, SD and ES while the readings are typed (two readings or more).
function updateSDStats() {
  var readings = parseVelocityReadings(fieldValue('sdVelocities'));
  checkSDReadings();
  if (readings.length < 2) return;
  var stats = velocityStats(readings);
  byId('sdAvg').value = formatNumber(stats.avg);
  byId('sdSD').value = formatFixed(stats.sd, 1);
  byId('sdES').value = formatNumber(stats.es);
}

var TOO_FEW_READINGS = 'Enter at least two velocity readings, separated by commas.';

// A standard deviation needs two readings: the form refuses fewer, blanks
// alone included, with the platform's message on the readings field (an empty
// field is "required").
function checkSDReadings() {
  var field = byId('sdVelocities');
  var text = field.value;
  var few = text !== '' && parseVelocityReadings(text).length < 2;
  field.setCustomValidity(few ? TOO_FEW_READINGS : '');
}

// ---- Sub-tabs -------------------------------------------------------------------

function switchAnalysisTab(type, clickedTab) {
  var tab = clickedTab || document.querySelector('.analysis-tab[data-analysis-tab="' + type + '"]');
  document.querySelectorAll('.analysis-tab').forEach(function (t) { t.classList.remove('active'); });
  document.querySelectorAll('.analysis-panel').forEach(function (p) { p.classList.remove('active'); });
  if (tab) tab.classList.add('active');
  byId('analysis-' + type).classList.add('active');
}

// ---- Drawing ----------------------------------------------------------------------

// Every list and the comparison choosers; a missing analysis object is created.
function renderAllAnalysis() {
  if (!isRecordObject(appData.analysis)) appData.analysis = emptyAnalysis();
  renderOCWTests();
  renderLadderTests();
  renderGroupTests();
  renderSDTests();
  renderTempTests();
  updateComparisonDropdowns();
}

// Frames of the cards, built once per shape and cloned for each card. Every
// text slot holds an empty text node, which the fill gives its text.
var analysisFrames = {};

function analysisFrame(name, build) {
  if (!analysisFrames[name]) analysisFrames[name] = build();
  return analysisFrames[name].cloneNode(true);
}

function testButton(action, text, variant) {
  return el('button', { type: 'button', className: 'btn ' + variant + ' btn-sm', 'data-action': action }, text);
}

function cardHeadFrame(withButtons) {
  return el('div', { className: 'test-card-header' },
    el('div', null, el('h4', null, ''), el('div', { className: 'subtitle' }, '')),
    withButtons ? el('div', { className: 'test-card-actions' },
      testButton('edit', 'Edit', 'btn-secondary'), testButton('remove', 'Delete', 'btn-danger')) : null);
}

function barFrame() {
  return el('div', { className: 'chart-bar' },
    el('div', { className: 'bar-value' }, ''), el('div', { className: 'bar' }), el('div', { className: 'bar-label' }, ''));
}

function barGroupFrame() {
  return el('div', { className: 'bar-group' }, '');
}

function tileFrames(count) {
  var tiles = [];
  for (var i = 0; i < count; i++) {
    tiles.push(el('div', { className: 'test-stat' }, el('div', { className: 'label' }, ''), el('div', { className: 'value' }, '')));
  }
  return el('div', { className: 'test-stats' }, tiles);
}

function chartFrame(bars) {
  var columns = [];
  for (var i = 0; i < bars; i++) columns.push(barFrame());
  return el('div', { className: 'test-chart' }, el('div', { className: 'chart-container' }, columns));
}

function fillCardHead(card, title, subtitle) {
  var block = card.firstChild.firstChild;
  block.firstChild.firstChild.data = title;
  block.lastChild.firstChild.data = subtitle;
}

// Fills the chart's columns (as many as bars) from the first one on.
function fillBars(column, bars, bestBarClass) {
  for (var i = 0; i < bars.length; i++, column = column.nextSibling) {
    var b = bars[i];
    var value = column.firstChild;
    var bar = value.nextSibling;
    value.firstChild.data = b.value;
    bar.style.height = b.height + 'px';
    if (b.best) bar.className = 'bar ' + bestBarClass;
    bar.nextSibling.firstChild.data = b.label;
    if (b.group !== null) {
      var group = column.appendChild(analysisFrame('barGroup', barGroupFrame));
      group.firstChild.data = b.group;
      if (b.best) group.className = 'bar-group highlight-best';
    }
  }
}

function fillTiles(tile, tiles) {
  for (var i = 0; i < tiles.length; i++, tile = tile.nextSibling) {
    tile.firstChild.firstChild.data = tiles[i][0];
    tile.lastChild.firstChild.data = tiles[i][1];
    if (tiles[i][2]) tile.className = 'test-stat highlight-best';
  }
}

// A card of one OCW or ladder test: header with buttons, chart, tiles.
function perTestCard(test, view, loads, bestBarClass) {
  var bars = view.bars.length;
  var tiles = view.tiles.length;
  var card = analysisFrame('test:' + bars + ':' + tiles, function () {
    return el('div', { className: 'test-card' }, cardHeadFrame(true), chartFrame(bars), tileFrames(tiles));
  });
  cardRecordIds.set(card, test.id);
  fillCardHead(card, testLoadName(findById(loads, test.loadId)), view.subtitle);
  var chart = card.firstChild.nextSibling;
  fillBars(chart.firstChild.firstChild, view.bars, bestBarClass);
  fillTiles(chart.nextSibling.firstChild, view.tiles);
  return card;
}

// A card of one recipe's records: header, optional chart, table, tiles.
function recipeCard(kindName, columns, withChart, title, view) {
  var card = analysisFrame('recipe:' + kindName, function () {
    return el('div', { className: 'test-card' }, cardHeadFrame(false),
      withChart ? chartFrame(0) : null,
      el('div', { className: 'test-table-wrap' },
        el('table', { className: 'test-data-table' },
          el('thead', null, el('tr', null, columns.map(function (c) { return el('th', null, c); }))),
          el('tbody'))),
      tileFrames(view.tiles.length));
  });
  fillCardHead(card, title, view.subtitle);
  var next = card.firstChild.nextSibling;
  if (withChart) {
    var container = next.firstChild;
    for (var i = 0; i < view.bars.length; i++) container.appendChild(analysisFrame('bar', barFrame));
    fillBars(container.firstChild, view.bars, 'highlight-best');
    next = next.nextSibling;
  }
  var body = next.firstChild.lastChild;
  for (var r = 0; r < view.rows.length; r++) body.appendChild(recipeRow(columns.length - 1, view.rows[r]));
  fillTiles(next.nextSibling.firstChild, view.tiles);
  return card;
}

function recipeRow(cellCount, row) {
  var tr = analysisFrame('row:' + cellCount, function () {
    var cells = [];
    for (var i = 0; i < cellCount; i++) cells.push(el('td', null, ''));
    return el('tr', { className: 'test-row' }, cells,
      el('td', { className: 'test-row-actions' },
        testButton('edit', 'Edit', 'btn-secondary'), ' ', testButton('remove', 'Del', 'btn-danger')));
  });
  cardRecordIds.set(tr, row.id);
  var td = tr.firstChild;
  for (var i = 0; i < cellCount; i++, td = td.nextSibling) td.firstChild.data = row.cells[i];
  for (var m = 0; m < row.marked.length; m++) tr.children[row.marked[m]].className = 'highlight-best';
  return tr;
}

// Empty lists: icon, heading, text.
var TEST_EMPTY_STATES = {
  ocwTests: ['📊', 'No OCW Tests', 'Add your first OCW test to analyze charge weight performance.'],
  ladderTests: ['📈', 'No Ladder Tests', 'Add your first ladder test to identify velocity nodes.'],
  groupTests: ['🎯', 'No Group Data', 'Track your group sizes across loads and conditions.'],
  sdTests: ['📉', 'No SD/ES Data', 'Track velocity consistency to evaluate load quality.'],
  tempTests: ['🌡️', 'No Temperature Data', 'Track velocity changes across temperatures to measure powder sensitivity.'],
};

// Replaces a list's content with its cards, or its empty state.
function drawTestList(listId, listName, onClick, card) {
  var list = byId(listId);
  var tests = testRecords(listName);
  if (!tests.length) {
    var e = TEST_EMPTY_STATES[listName];
    clearChildren(list).appendChild(emptyState(e[0], e[1], e[2]));
    return;
  }
  list.onclick = onClick;
  var loads = indexById(appData.loads);
  if (listName === 'ocwTests' || listName === 'ladderTests') {
    fillChildren(list, tests, function (t) { return card(t, loads); });
  } else {
    fillChildren(list, groupByLoad(tests), function (g) { return card(g, loads); });
  }
}

var ocwListClick = cardClickHandler({
  edit: function (id) { editOCWTest(id); },
  remove: function (id) { deleteOCWTest(id); },
}, '.test-card');

var ladderListClick = cardClickHandler({
  edit: function (id) { editLadderTest(id); },
  remove: function (id) { deleteLadderTest(id); },
}, '.test-card');

var groupListClick = cardClickHandler({
  edit: function (id) { editGroupTest(id); },
  remove: function (id) { deleteGroupTest(id); },
}, '.test-row');

var sdListClick = cardClickHandler({
  edit: function (id) { editSDTest(id); },
  remove: function (id) { deleteSDTest(id); },
}, '.test-row');

var tempListClick = cardClickHandler({
  edit: function (id) { editTempTest(id); },
  remove: function (id) { deleteTempTest(id); },
}, '.test-row');

function renderOCWTests() {
  drawTestList('ocwTestList', 'ocwTests', ocwListClick, function (t, loads) {
    return perTestCard(t, ocwView(t), loads, 'bar-best');
  });
}

function renderLadderTests() {
  drawTestList('ladderTestList', 'ladderTests', ladderListClick, function (t, loads) {
    return perTestCard(t, ladderView(t), loads, 'highlight-best');
  });
}

function renderGroupTests() {
  drawTestList('groupTestList', 'groupTests', groupListClick, function (g, loads) {
    return recipeCard('group', GROUP_COLUMNS, false, testLoadName(findById(loads, g.loadId)), groupCardView(g.records));
  });
}

function renderSDTests() {
  drawTestList('sdTestList', 'sdTests', sdListClick, function (g, loads) {
    return recipeCard('sd', SD_COLUMNS, false, testLoadName(findById(loads, g.loadId)), sdCardView(g.records));
  });
}

function renderTempTests() {
  drawTestList('tempTestList', 'tempTests', tempListClick, function (g, loads) {
    return recipeCard('temp', TEMP_COLUMNS, true, testLoadName(findById(loads, g.loadId)), tempCardView(g.records));
  });
}

if (typeof document !== 'undefined') {
  byId('groupSize').addEventListener('input', updateGroupMOA);
  byId('groupDistance').addEventListener('input', updateGroupMOA);
  byId('sdVelocities').addEventListener('input', updateSDStats);
}
