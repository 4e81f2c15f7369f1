// Load comparison: the five recipe choosers of the Analysis tab and the
// side-by-side table of the chosen recipes. The table's texts are built apart
// from the DOM (node tests call them); nothing here runs at load time.
// Offers: updateComparisonDropdowns, updateComparison (the choosers' change
//   handler), chosenComparisonLoads; the table texts recordsOfLoad,
//   comparisonStats, bestMarks, withCount, comparisonTable.
// Uses: common.js (el, byId, fieldValue, fillSelect, clearChildren, indexById,
//   findById, formatFixed, fixedText, wholeText, shownText, textOrDash,
//   isRecordObject); appData
//   (store.js); the record texts of record-texts.js (firearmName,
//   loadBulletText, loadVelocityText, comparisonBcText, loadChooserOptions);
//   the statistics of analysis-core.js (meanOf, smallestOf,
//   velocityPerDegree).

// ---- Texts of the table (no DOM) -------------------------------------------

// The records of one test list that belong to a recipe.
function recordsOfLoad(analysis, listName, loadId) {
  var list = isRecordObject(analysis) ? analysis[listName] : null;
  if (!Array.isArray(list)) return [];
  return list.filter(function (r) { return isRecordObject(r) && r.loadId === loadId; });
}

// Summary results of one recipe from its SD/ES, group and temperature records.
function comparisonStats(analysis, loadId) {
  var sd = recordsOfLoad(analysis, 'sdTests', loadId);
  var groups = recordsOfLoad(analysis, 'groupTests', loadId);
  var moas = groups.map(function (r) { return r.moa; });
  var perDegree = velocityPerDegree(recordsOfLoad(analysis, 'tempTests', loadId));
  return {
    avgSD: fixedText(meanOf(sd.map(function (r) { return r.sd; })), 1),
    avgES: wholeText(meanOf(sd.map(function (r) { return r.es; }))),
    avgMOA: fixedText(meanOf(moas), 2),
    bestMOA: fixedText(smallestOf(moas), 2),
    tempSensitivity: perDegree === null ? '-' : formatFixed(perDegree, 1) + ' fps/\u00b0F',
    sdTestCount: sd.length,
    groupTestCount: groups.length,
  };
}

// Which shown values are best: the smallest, where "-" and 0 count as 999 and
// are never marked.
function bestMarks(texts) {
  var values = texts.map(function (t) {
    var n = parseFloat(t);
    return isNaN(n) || n === 0 ? null : n;
  });
  var best = 999;
  values.forEach(function (n) { if (n !== null && n < best) best = n; });
  return values.map(function (n) { return n !== null && n === best; });
}

function withCount(text, count) {
  return count > 0 ? text + ' (' + count + ')' : text;
}

// Texts of the comparison table for the chosen recipes (one column each).
function comparisonTable(loads, firearms, analysis) {
  var stats = loads.map(function (l) { return comparisonStats(analysis, l.id); });
  var column = function (f) { return loads.map(function (l, i) { return f(l, stats[i]); }); };
  var avgSD = column(function (l, s) { return s.avgSD; });
  var avgMOA = column(function (l, s) { return s.avgMOA; });
  return {
    headers: loads.map(function (l) {
      return [shownText(l.caliber), loadBulletText(l)];
    }),
    recipeRows: [
      ['Firearm', column(function (l) {
        var f = findById(firearms, l.firearmId);
        return f ? firearmName(f) : '-';
      })],
      ['Powder', column(function (l) { return textOrDash(l.powder); })],
      ['Charge', column(function (l) { return textOrDash(l.charge) + 'gr'; })],
      ['Velocity', column(function (l) { return loadVelocityText(l); })],
      ['BC', column(function (l) { return comparisonBcText(l); })],
      ['OAL', column(function (l) { return textOrDash(l.oal); })],
      ['Primer', column(function (l) { return textOrDash(l.primer); })],
      ['Brass', column(function (l) { return textOrDash(l.brass); })],
    ],
    performanceRows: [
      ['Avg SD', column(function (l, s) { return withCount(s.avgSD, s.sdTestCount); }), bestMarks(avgSD)],
      ['Avg ES', column(function (l, s) { return s.avgES; })],
      ['Avg MOA', column(function (l, s) { return withCount(s.avgMOA, s.groupTestCount); }), bestMarks(avgMOA)],
      ['Best MOA', column(function (l, s) { return s.bestMOA; })],
      ['Temp Sens.', column(function (l, s) { return s.tempSensitivity; })],
    ],
  };
}

// ---- Choosers and table --------------------------------------------------------

var COMPARE_CHOOSERS = 5;

// Refills the five choosers; every one goes back to "-- Select Load --" and
// the table stays as it is.
function updateComparisonDropdowns() {
  var options = loadChooserOptions(appData.loads, appData.firearms, '-- Select Load --', true);
  for (var i = 1; i <= COMPARE_CHOOSERS; i++) {
    fillSelect(byId('compareLoad' + i), options, '');
  }
}

// The recipes named by the choosers, in chooser order (duplicates kept).
function chosenComparisonLoads() {
  var out = [];
  for (var i = 1; i <= COMPARE_CHOOSERS; i++) {
    var load = findById(appData.loads, fieldValue('compareLoad' + i));
    if (load) out.push(load);
  }
  return out;
}

// The change handler of the choosers: builds the table.
function updateComparison() {
  var area = clearChildren(byId('comparisonResults'));
  var loads = chosenComparisonLoads();
  if (!loads.length) {
    area.appendChild(el('p', { className: 'comparison-empty' }, 'Select at least one load to compare.'));
    return;
  }
  var table = comparisonTable(loads, indexById(appData.firearms), appData.analysis);
  var row = function (label, cells, marks) {
    return el('tr', null, el('td', null, el('strong', null, label)), cells.map(function (text, i) {
      return el('td', { className: marks && marks[i] ? 'highlight-best' : null }, text);
    }));
  };
  area.appendChild(el('table', { className: 'comparison-table' },
    el('thead', null, el('tr', null, el('th', null, 'Attribute'), table.headers.map(function (h) {
      return el('th', { className: 'load-header' }, h[0], el('br'), h[1]);
    }))),
    el('tbody', null,
      table.recipeRows.map(function (r) { return row(r[0], r[1]); }),
      el('tr', { className: 'comparison-section' }, el('td', { colSpan: loads.length + 1 }, 'Performance Data')),
      table.performanceRows.map(function (r) { return row(r[0], r[1], r[2]); }))));
}
