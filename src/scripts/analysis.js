// Load-development tests and load comparison: the Analysis tab's sub-tabs, the
// five test dialogs (OCW, ladder, group, SD/ES, temperature), their result
// cards and bar charts, and the side-by-side comparison of up to five recipes.
// Offers: renderAllAnalysis, updateComparisonDropdowns, renderOCWTests,
//   renderLadderTests, renderGroupTests, renderSDTests, renderTempTests,
//   switchAnalysisTab, updateComparison, the dialogs' show/edit/save/delete
//   functions; pure statistics and readings (meanOf, sampleStdDev, groupMoa, ...).
// Uses: common.js readings, displays, el, cardRecordIds/cardClickHandler; the
//   change road of store.js (ensureDataLoaded, putRecord, finishChange);
//   shell.js dialogs; the record texts of record-texts.js (firearmName,
//   loadTitleText, loadChooserOptions, comparisonBcText, ...).

// ---- Statistics (no DOM) ---------------------------------------------------

// Inches per MOA at 100 yards.
var MOA_INCHES = 1.047;

// A bar drawn for a value that has no number.
var MIN_BAR_PX = 20;

// A stored value as a number: only finite numbers count (null, text, NaN do not).
function numberOrNull(v) {
  return typeof v === 'number' && isFinite(v) ? v : null;
}

// The finite numbers of a list, in order; anything but a list gives none.
function numbersOf(values) {
  var out = [];
  if (!Array.isArray(values)) return out;
  for (var i = 0; i < values.length; i++) {
    var n = numberOrNull(values[i]);
    if (n !== null) out.push(n);
  }
  return out;
}

function smallestOf(values) {
  var xs = numbersOf(values);
  var best = null;
  for (var i = 0; i < xs.length; i++) if (best === null || xs[i] < best) best = xs[i];
  return best;
}

function largestOf(values) {
  var xs = numbersOf(values);
  var best = null;
  for (var i = 0; i < xs.length; i++) if (best === null || xs[i] > best) best = xs[i];
  return best;
}

// Mean of the numbers of a list, or null when it has none.
function meanOf(values) {
  var xs = numbersOf(values);
  if (!xs.length) return null;
  var sum = 0;
  for (var i = 0; i < xs.length; i++) sum += xs[i];
  return sum / xs.length;
}

// Sample standard deviation (divisor n - 1), or null below two numbers.
function sampleStdDev(values) {
  var xs = numbersOf(values);
  if (xs.length < 2) return null;
  var mean = meanOf(xs);
  var squares = 0;
  for (var i = 0; i < xs.length; i++) squares += (xs[i] - mean) * (xs[i] - mean);
  return Math.sqrt(squares / (xs.length - 1));
}

// Largest minus smallest, or null for no numbers.
function extremeSpread(values) {
  var low = smallestOf(values);
  return low === null ? null : largestOf(values) - low;
}

// A group in minutes of angle, unrounded; null without a size or a distance.
function groupMoa(size, distance) {
  var s = numberOrNull(size);
  var d = numberOrNull(distance);
  if (s === null || d === null || d === 0) return null;
  return s / d * 100 / MOA_INCHES;
}

// One decimal, halves away from zero, as a number (4.61 -> 4.6).
function roundToTenth(n) {
  return Number(formatFixed(n, 1));
}

// Stored statistics of a string of readings: avg whole (halves up), sd to one
// decimal, es unrounded; a statistic without enough readings is null.
function velocityStats(readings) {
  var mean = meanOf(readings);
  var sd = sampleStdDev(readings);
  return {
    avg: mean === null ? null : Math.round(mean),
    sd: sd === null ? null : roundToTenth(sd),
    es: extremeSpread(readings),
  };
}

// A copy sorted by temperature, lowest first; equal temperatures keep their
// order, records without a numeric temperature go last.
function sortedByTemperature(records) {
  return records.slice().sort(function (a, b) {
    var x = numberOrNull(a.temperature);
    var y = numberOrNull(b.temperature);
    if (x === null || y === null) return (x === null) - (y === null);
    return x - y;
  });
}

// Velocity change per degree from the two end records (by temperature) among
// those with a temperature and a velocity; null below two or without a range.
function velocityPerDegree(records) {
  var rows = sortedByTemperature(records).filter(function (r) {
    return numberOrNull(r.temperature) !== null && numberOrNull(r.velocity) !== null;
  });
  if (rows.length < 2) return null;
  var first = rows[0];
  var last = rows[rows.length - 1];
  var range = last.temperature - first.temperature;
  if (!(range > 0)) return null;
  return (last.velocity - first.velocity) / range;
}

// ---- Readings of the dialog texts (no DOM) -----------------------------------

function nonBlankLines(text) {
  return readText(text).split(/\r?\n/).filter(function (line) { return line.trim() !== ''; });
}

// A comma-separated field as stored: a number, or null when it is not one.
function readPart(part) {
  var n = readFloat(part.trim());
  return isNaN(n) ? null : n;
}

// "charge,velocity,group" lines -> points; a missing field leaves its member out.
function parseOcwPoints(text) {
  return nonBlankLines(text).map(function (line) {
    var parts = line.split(',');
    var point = { charge: readPart(parts[0]) };
    if (parts.length > 1) point.velocity = readPart(parts[1]);
    if (parts.length > 2) point.groupSize = readPart(parts[2]);
    return point;
  });
}

// "charge,velocity,poi,group" lines -> points: poi 0 and group null when
// missing, not a number or 0.
function parseLadderPoints(text) {
  return nonBlankLines(text).map(function (line) {
    var parts = line.split(',');
    var point = { charge: readPart(parts[0]) };
    if (parts.length > 1) point.velocity = readPart(parts[1]);
    point.poi = parts.length > 2 ? readPart(parts[2]) || 0 : 0;
    point.groupSize = parts.length > 3 ? readPart(parts[3]) || null : null;
    return point;
  });
}

// Comma-separated readings in typed order; pieces without a number are dropped.
// A piece holding several lines gives its first number only.
function parseVelocityReadings(text) {
  var out = [];
  readText(text).split(',').forEach(function (piece) {
    var n = readPart(piece);
    if (n !== null) out.push(n);
  });
  return out;
}

// A field of an edit text: the number in shortest form, empty without one.
function editPart(v) {
  var n = numberOrNull(v);
  return n === null ? '' : formatNumber(n);
}

function pointsOf(test) {
  return test && Array.isArray(test.dataPoints) ? test.dataPoints.filter(isRecord) : [];
}

// The OCW text area from the points. A member the point does not have is an
// empty field, and missing trailing members are left off, so the text reads
// back to the same points.
function ocwPointsText(points) {
  return (Array.isArray(points) ? points.filter(isRecord) : []).map(function (p) {
    var fields = [editPart(p.charge), editPart(p.velocity), editPart(p.groupSize)];
    var count = 'groupSize' in p ? 3 : 'velocity' in p ? 2 : 1;
    return fields.slice(0, count).join(',');
  }).join('\n');
}

// The ladder text area: charge, velocity, poi (0 when none) and the group
// only when it is above 0.
function ladderPointsText(points) {
  return (Array.isArray(points) ? points.filter(isRecord) : []).map(function (p) {
    var fields = [editPart(p.charge), editPart(p.velocity), editPart(p.poi) || '0'];
    var group = numberOrNull(p.groupSize);
    if (group !== null && group > 0) fields.push(formatNumber(group));
    return fields.join(',');
  }).join('\n');
}

function readingsText(readings) {
  return numbersOf(readings).map(formatNumber).join(', ');
}

// ---- Display texts (no DOM) ---------------------------------------------------

function isRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A stored number in shortest form, "-" when it has none.
function numText(v) {
  var n = numberOrNull(v);
  return n === null ? '-' : formatNumber(n);
}

// As numText, and "-" for 0 too.
function nonZeroText(v) {
  var n = numberOrNull(v);
  return n === null || n === 0 ? '-' : formatNumber(n);
}

function fixedText(v, decimals) {
  var n = numberOrNull(v);
  return n === null ? '-' : formatFixed(n, decimals);
}

function wholeText(v) {
  var n = numberOrNull(v);
  return n === null ? '-' : formatWhole(n);
}

// A stored date in the local format; a text that is not a date as it is.
function dateText(v) {
  if (typeof v !== 'string' || v === '') return '-';
  var text = shownDates.get(v);
  if (text === undefined) shownDates.set(v, text = formatDateLocal(v));
  return text;
}

// Dates as shown, by stored text: many records share a date, and the local
// format is the same for the whole run.
var shownDates = new Map();

// "caliber - 140gr bullet", or "Unknown Load" without a recipe.
function testLoadName(load) {
  if (!load) return 'Unknown Load';
  return loadTitleText(load);
}

// Bars and tiles of an OCW test: the smallest group stands tallest.
function ocwView(test) {
  var points = pointsOf(test);
  var groups = points.map(function (p) { return numberOrNull(p.groupSize); });
  var best = smallestOf(groups);
  var largest = largestOf(groups);
  var bestPoint = best === null ? null : points[groups.indexOf(best)];
  return {
    subtitle: dateText(test.date),
    bars: points.map(function (p, i) {
      return {
        height: ocwBarHeight(groups[i], largest),
        value: numText(p.groupSize) + '"',
        label: numText(p.charge) + 'gr',
        group: null,
        best: best !== null && groups[i] === best,
      };
    }),
    tiles: [
      ['Best Charge', nonZeroText(bestPoint && bestPoint.charge) + 'gr'],
      ['Best Group', fixedText(best, 2) + '"'],
      ['Velocity', nonZeroText(bestPoint && bestPoint.velocity) + ' fps'],
      ['Data Points', String(points.length)],
    ],
  };
}

// (1 - group / largest) x 150 + 30, at least 20 and at most the chart's 180.
function ocwBarHeight(group, largest) {
  if (group === null || !largest) return MIN_BAR_PX;
  return Math.min(180, Math.max(MIN_BAR_PX, (1 - group / largest) * 150 + 30));
}

// Bars and tiles of a ladder test: the fastest stands tallest; the best group
// is the smallest above 0.
function ladderView(test) {
  var points = pointsOf(test);
  var velocities = points.map(function (p) { return numberOrNull(p.velocity); });
  var low = smallestOf(velocities);
  var high = largestOf(velocities);
  var mean = meanOf(velocities);
  var groups = points.map(function (p) {
    var g = numberOrNull(p.groupSize);
    return g !== null && g > 0 ? g : null;
  });
  var best = smallestOf(groups);
  var spread = low === null ? '-' : formatNumber(high - low);
  var tiles = [
    ['Avg Velocity', wholeText(mean) + ' fps'],
    ['Min', numText(low) + ' fps'],
    ['Max', numText(high) + ' fps'],
    ['Spread', spread + ' fps'],
  ];
  if (best !== null) {
    tiles.push(['Best Group', formatNumber(best) + '" @ ' + numText(points[groups.indexOf(best)].charge) + 'gr', true]);
  }
  return {
    subtitle: dateText(test.date) + ' \u2022 ' + numText(test.distance) + ' yds' +
      (best !== null ? ' \u2022 3-shot groups' : ''),
    bars: points.map(function (p, i) {
      return {
        height: ladderBarHeight(velocities[i], low, high),
        value: numText(p.velocity),
        label: numText(p.charge) + 'gr',
        group: groups[i] === null ? null : formatNumber(groups[i]) + '"',
        best: best !== null && groups[i] === best,
      };
    }),
    tiles: tiles,
  };
}

// ((v - slowest) / span) x 140 + 30, span 1 when all are equal; at least 20.
function ladderBarHeight(v, low, high) {
  if (v === null) return MIN_BAR_PX;
  var span = high - low || 1;
  return Math.max(MIN_BAR_PX, (v - low) / span * 140 + 30);
}

// 30 to 170 px between the slowest and the fastest; 100 px when all are equal.
function tempBarHeight(v, low, high) {
  if (v === null) return MIN_BAR_PX;
  return high > low ? (v - low) / (high - low) * 140 + 30 : 100;
}

// The records of a list gathered by loadId, in the order each first occurs.
function groupByLoad(records) {
  var byLoad = new Map();
  records.forEach(function (r) {
    var key = r.loadId;
    if (!byLoad.has(key)) byLoad.set(key, []);
    byLoad.get(key).push(r);
  });
  var out = [];
  byLoad.forEach(function (list, loadId) { out.push({ loadId: loadId, records: list }); });
  return out;
}

// Table columns of the per-recipe cards; the last is the buttons.
var GROUP_COLUMNS = ['Date', 'Distance', 'Shots', 'Size', 'MOA', 'Actions'];
var SD_COLUMNS = ['Date', 'Shots', 'Avg Vel', 'SD', 'ES', 'Temp', 'Actions'];
var TEMP_COLUMNS = ['Date', 'Temp', 'Velocity', 'SD', 'ES', 'Actions'];

// A recipe's group records: rows with the best MOA marked, and the tiles.
function groupCardView(records) {
  var moas = records.map(function (r) { return numberOrNull(r.moa); });
  var best = smallestOf(moas);
  return {
    subtitle: records.length + ' groups recorded',
    rows: records.map(function (r, i) {
      return {
        id: r.id,
        cells: [dateText(r.date), numText(r.distance) + ' yds', numText(r.shots), numText(r.groupSize) + '"',
          fixedText(r.moa, 2)],
        marked: best !== null && moas[i] === best ? [4] : [],
      };
    }),
    tiles: [['Avg MOA', fixedText(meanOf(moas), 2)], ['Best MOA', fixedText(best, 2)]],
  };
}

// A recipe's SD/ES records; an SD below 10 is marked.
function sdCardView(records) {
  return {
    subtitle: records.length + ' test sessions',
    rows: records.map(function (r) {
      var sd = numberOrNull(r.sd);
      return {
        id: r.id,
        cells: [dateText(r.date), Array.isArray(r.velocities) ? String(r.velocities.length) : '-',
          numText(r.avg) + ' fps', numText(r.sd), numText(r.es), temperatureText(r.temperature)],
        marked: sd !== null && sd < 10 ? [3] : [],
      };
    }),
    tiles: [
      ['Avg SD', fixedText(meanOf(records.map(function (r) { return r.sd; })), 1)],
      ['Avg ES', wholeText(meanOf(records.map(function (r) { return r.es; })))],
    ],
  };
}

// "75°F", or "-" for none or 0.
function temperatureText(v) {
  var t = nonZeroText(v);
  return t === '-' ? t : t + '\u00b0F';
}

// A recipe's temperature records, sorted by temperature, with their chart.
function tempCardView(records) {
  var sorted = sortedByTemperature(records);
  var velocities = sorted.map(function (r) { return numberOrNull(r.velocity); });
  var low = smallestOf(velocities);
  var high = largestOf(velocities);
  var temps = sorted.map(function (r) { return r.temperature; });
  return {
    subtitle: records.length + ' data points',
    bars: sorted.map(function (r, i) {
      return {
        height: tempBarHeight(velocities[i], low, high),
        value: numText(r.velocity),
        label: numText(r.temperature) + '\u00b0F',
        group: null,
        best: false,
      };
    }),
    rows: sorted.map(function (r) {
      return {
        id: r.id,
        cells: [dateText(r.date), numText(r.temperature) + '\u00b0F', numText(r.velocity) + ' fps',
          nonZeroText(r.sd), nonZeroText(r.es)],
        marked: [],
      };
    }),
    tiles: [
      ['FPS/\u00b0F', fixedText(velocityPerDegree(records), 1)],
      ['Temp Range', numText(smallestOf(temps)) + '\u00b0 - ' + numText(largestOf(temps)) + '\u00b0'],
      ['Vel Range', (low === null ? '-' : formatNumber(high - low)) + ' fps'],
    ],
  };
}

// ---- Load comparison (no DOM) -------------------------------------------------

// The records of one test list that belong to a recipe.
function recordsOfLoad(analysis, listName, loadId) {
  var list = isRecord(analysis) ? analysis[listName] : null;
  if (!Array.isArray(list)) return [];
  return list.filter(function (r) { return isRecord(r) && r.loadId === loadId; });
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
    distance: readInt(fieldValue('ladderDistance')),
    targetType: readText(fieldValue('ladderTarget')),
    dataPoints: parseLadderPoints(fieldValue('ladderDataPoints')),
    notes: readText(fieldValue('ladderNotes')),
  };
}

function groupTestFromForm(id) {
  var distance = readInt(fieldValue('groupDistance'));
  var size = readFloat(fieldValue('groupSize'));
  return {
    id: id,
    loadId: fieldValue('groupLoad'),
    date: readText(fieldValue('groupDate')),
    distance: distance,
    shots: readInt(fieldValue('groupShots')),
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
    velocity: readInt(fieldValue('tempAvgVelocity')),
    sd: readFloatOrNull(fieldValue('tempSD')),
    es: readIntOrNull(fieldValue('tempES')),
    notes: readText(fieldValue('tempNotes')),
  };
}

// An optional number field: empty for a member that is absent, null or 0.
function optionalField(v) {
  return nonZeroText(v) === '-' ? '' : formatNumber(v);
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
  var list = isRecord(analysis) ? analysis[listName] : null;
  return Array.isArray(list) ? list.filter(isRecord) : [];
}

// The list a save goes into, created when it is missing.
function ensureTestList(listName) {
  if (!isRecord(appData.analysis)) appData.analysis = emptyAnalysis();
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
  if (list) appData.analysis[kind.list] = list.filter(function (t) { return !(isRecord(t) && t.id === id); });
  await finishChange('test', kind.deleted, null, kind.list);
}

function testRecordsStored(listName) {
  var analysis = appData.analysis;
  return isRecord(analysis) && Array.isArray(analysis[listName]) ? analysis[listName] : null;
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
  var distance = readInt(fieldValue('groupDistance'));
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
  if (!isRecord(appData.analysis)) appData.analysis = emptyAnalysis();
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

// ---- Load comparison ------------------------------------------------------------------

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

if (typeof document !== 'undefined') {
  byId('groupSize').addEventListener('input', updateGroupMOA);
  byId('groupDistance').addEventListener('input', updateGroupMOA);
  byId('sdVelocities').addEventListener('input', updateSDStats);
}
