// Load-development tests, the pure part: statistics of velocity readings and
// groups (means, spreads, MOA, velocity per degree), the readings of the
// dialogs' texts and their edit texts, and the views (bars, rows, tiles) the
// result cards are drawn from. No DOM access: node tests load this file.
// Offers: meanOf, smallestOf, largestOf, sampleStdDev, extremeSpread,
//   groupMoa, velocityStats, velocityPerDegree, parseOcwPoints,
//   parseLadderPoints, parseVelocityReadings, ocwPointsText, ladderPointsText,
//   readingsText, editPart, optionalField, numText/nonZeroText/dateText,
//   testLoadName, ocwView, ladderView, groupByLoad, groupCardView, sdCardView,
//   tempCardView and the cards' table columns (GROUP_COLUMNS, SD_COLUMNS,
//   TEMP_COLUMNS).
// Uses: readText, readFloat, numberOrNull, formatNumber, formatFixed,
//   fixedText, wholeText, formatDateLocal, isRecordObject (common.js); loadTitleText (record-texts.js).

// ---- Statistics (no DOM) ---------------------------------------------------

// Inches per MOA at 100 yards.
var MOA_INCHES = 1.047;

// A bar drawn for a value that has no number.
var MIN_BAR_PX = 20;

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

// An optional number field: empty for a member that is absent, null or 0.
function optionalField(v) {
  return nonZeroText(v) === '-' ? '' : formatNumber(v);
}

function pointsOf(test) {
  return test && Array.isArray(test.dataPoints) ? test.dataPoints.filter(isRecordObject) : [];
}

// The OCW text area from the points. A member the point does not have is an
// empty field, and missing trailing members are left off, so the text reads
// back to the same points.
function ocwPointsText(points) {
  return (Array.isArray(points) ? points.filter(isRecordObject) : []).map(function (p) {
    var fields = [editPart(p.charge), editPart(p.velocity), editPart(p.groupSize)];
    var count = 'groupSize' in p ? 3 : 'velocity' in p ? 2 : 1;
    return fields.slice(0, count).join(',');
  }).join('\n');
}

// The ladder text area: charge, velocity, poi (0 when none) and the group
// only when it is above 0.
function ladderPointsText(points) {
  return (Array.isArray(points) ? points.filter(isRecordObject) : []).map(function (p) {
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
