// Ballistics tab: load chooser, trajectory form and table, point-blank search,
// comparison chart and its print window (the chart painted again when it is
// shown again). The physics is in ballistics-core.js.
// Offers: currentBallisticsLoad, currentTrajectoryData, trajectoryTableCells,
//   updateBallisticsLoadDropdown, updateTrajectoryCompareDropdowns; the
//   markup's loadBallisticsData, calculateBallistics, calculateMPBR,
//   calculateTrajectoryComparison, printTrajectoryChart.
// Uses: common.js readings (readText, readFloat, readWholeField, fieldValue),
//   displays (numberOrNull, formatNumber, formatWhole, fixedText, wholeText,
//   shownText), el/elIn, appendChildNode, clearChildren, findById,
//   fillSelect; the record texts of record-texts.js (loadChooserOptions,
//   loadDragModel, loadBcModelText, comparisonLegendText); appData
//   (store.js); showToast, isActive (shell.js); the solvers and chart scales of
//   ballistics-core.js (solveTrajectory, searchMPBR, solveComparisonCurve,
//   comparisonValue, chartBounds, chartValueLabel, chartValueSteps,
//   chartRangeSteps, isPlottedPoint).

var currentBallisticsLoad = null;
var currentTrajectoryData = null;
var lastTrajectoryData = null;

var trajectoryColors = ['#48bb78', '#4299e1', '#ed8936', '#9f7aea', '#f56565'];

// ---- Readings (no DOM) ----

// Field id, setting name, reading, fallback, whether an entered 0 takes the fallback.
var TRAJECTORY_FORM_FIELDS = [
  ['zeroRange', 'zeroRange', readFloat, 100, true],
  ['sightHeight', 'sightHeight', readFloat, 1.5, false],
  ['altitude', 'altitude', readFloat, 0, false],
  ['temperature', 'temperature', readFloat, 59, false],
  ['barometer', 'pressure', readFloat, 29.92, true],
  ['humidity', 'humidity', readFloat, 50, false],
  ['windSpeed', 'windSpeed', readFloat, 0, false],
  ['windAngle', 'windAngle', readFloat, 90, false],
  ['maxRange', 'maxRange', readWholeField, 1000, true],
  ['rangeIncrement', 'increment', readWholeField, 50, true],
];

function readFormNumber(text, reading, fallback, zeroTakesFallback) {
  var n = reading(text);
  if (isNaN(n) || (zeroTakesFallback && n === 0)) return fallback;
  return n;
}

// The form's values by field; valueOf(id) gives a field's text.
function readTrajectoryForm(valueOf) {
  var form = {};
  TRAJECTORY_FORM_FIELDS.forEach(function (f) {
    form[f[1]] = readFormNumber(valueOf(f[0]), f[2], f[3], f[4]);
  });
  return form;
}

var ABSOLUTE_ZERO_F = -459.67;

// The error notice for air that cannot exist, or '' when the form's air can be
// used: a temperature at or below absolute zero, or (withPressure) a pressure
// of 0 or below. An empty field takes its fallback and passes.
function airFormProblem(valueOf, withPressure) {
  if (readFloat(valueOf('temperature')) <= ABSOLUTE_ZERO_F) {
    return 'Temperature (°F) must be above absolute zero (-459.67 °F)';
  }
  if (withPressure && readFloat(valueOf('barometer')) <= 0) return 'Pressure (inHg) must be greater than 0';
  return '';
}

// The settings kept with a computed trajectory, in stored order.
function trajectorySettingsOf(form) {
  return {
    zeroRange: form.zeroRange,
    sightHeight: form.sightHeight,
    altitude: form.altitude,
    temperature: form.temperature,
    pressure: form.pressure,
    humidity: form.humidity,
    windSpeed: form.windSpeed,
    windAngle: form.windAngle,
  };
}

// The calculator and the point-blank search refuse only a load whose velocity or
// BC is missing, empty or the number 0. Anything else is flown, a text "0" or a
// value that reads as no positive number included (possible in imported records).
function loadHasFlightData(load) {
  return shownText(load.velocity) !== '' && load.velocity !== 0 && shownText(load.bc) !== '' && load.bc !== 0;
}

// The comparison leaves out a load whose velocity is missing or empty or whose BC
// is missing or 0.
function loadHasComparisonData(load) {
  return shownText(load.velocity) !== '' && load.bc != null && load.bc !== 0;
}

// Muzzle velocity, BC, model and bullet weight of a load as the solvers take them;
// a velocity or BC that does not read as a number is NaN.
function loadFlightValues(load) {
  var weight = readFloat(load.bulletWeight);
  return {
    velocity: readFloat(load.velocity),
    bc: readFloat(load.bc),
    bcType: loadDragModel(load),
    bulletWeight: isNaN(weight) || weight === 0 ? 150 : weight,
  };
}

// The four values of the load summary.
function loadSummaryTexts(load) {
  return {
    bullet: shownText(load.bullet),
    weight: shownText(load.bulletWeight) + 'gr',
    bc: loadBcModelText(load),
    velocity: shownText(load.velocity) + ' fps',
  };
}

// The ten cell texts of a table row; a value that is not a finite number (the
// flight of a load with a negative or unreadable BC or velocity) shows "-".
function trajectoryTableCells(row) {
  return [
    wholeText(row.range),
    fixedText(row.dropIn, 1),
    fixedText(row.dropMOA, 1),
    fixedText(row.dropMIL, 2),
    fixedText(row.windIn, 1),
    fixedText(row.windMOA, 1),
    fixedText(row.windMIL, 2),
    wholeText(row.velocity),
    wholeText(row.energy),
    fixedText(row.time, 3),
  ];
}

// A near or far zero in whole yards; "--", the box's empty value, without a finite number.
function mpbrYardsText(v) {
  return numberOrNull(v) === null ? '--' : formatWhole(v);
}

// The texts of the point-blank result box and its notice. A best MPBR that is not
// a finite number (a flight that ran out of numbers) counts as none.
function mpbrResultTexts(search) {
  var best = search.best;
  if (!best || numberOrNull(best.mpbr) === null || best.mpbr <= 0) {
    return {
      ok: false, value: '--', zero: '--', near: '--', far: '--',
      description: 'Could not calculate MPBR. Try a larger vital zone.',
      notice: 'Could not calculate MPBR',
    };
  }
  var mpbr = formatWhole(best.mpbr);
  return {
    ok: true,
    value: mpbr,
    zero: formatNumber(best.zero),
    near: mpbrYardsText(best.near),
    far: mpbrYardsText(best.far),
    description: 'Aim dead center from 0-' + mpbr + ' yds. Bullet stays within ±' + formatNumber(search.half) + '" of aim point.',
    notice: 'MPBR: ' + mpbr + ' yards with ' + formatNumber(best.zero) + ' yard zero',
  };
}

// The comparison solver's point list for a load record, or null without velocity or BC.
function calculateTrajectoryForLoad(load, zeroRange, maxRange) {
  if (!loadHasComparisonData(load)) return null;
  var values = loadFlightValues(load);
  return solveComparisonCurve(values.velocity, values.bc, values.bcType, zeroRange, maxRange).points;
}

// ---- Load chooser and summary ----

function updateBallisticsLoadDropdown() {
  var select = document.getElementById('ballisticsLoad');
  if (!select) return;
  fillSelect(select, loadChooserOptions(appData.loads, appData.firearms, '-- Select a load --', true), select.value);
  loadBallisticsData();
}

function loadBallisticsData() {
  var id = fieldValue('ballisticsLoad');
  var summary = document.getElementById('loadSummary');
  if (id === '') {
    summary.classList.remove('active');
    currentBallisticsLoad = null;
    return;
  }
  var load = findById(appData.loads, id);
  if (!load) return;
  currentBallisticsLoad = load;
  var texts = loadSummaryTexts(load);
  document.getElementById('sumBullet').textContent = texts.bullet;
  document.getElementById('sumWeight').textContent = texts.weight;
  document.getElementById('sumBC').textContent = texts.bc;
  document.getElementById('sumVelocity').textContent = texts.velocity;
  summary.classList.add('active');
}

// ---- Trajectory table ----

// The chosen load's velocity, BC and weight, or null after telling the user why not.
function chosenLoadFlightValues() {
  if (!currentBallisticsLoad) {
    showToast('Please select a load first', 'error');
    return null;
  }
  if (!loadHasFlightData(currentBallisticsLoad)) {
    showToast('Load must have velocity and BC defined', 'error');
    return null;
  }
  return loadFlightValues(currentBallisticsLoad);
}

// True, after the error notice, when a form check found a problem.
function refusedBy(problem) {
  if (problem) showToast(problem, 'error');
  return problem !== '';
}

function calculateBallistics() {
  var values = chosenLoadFlightValues();
  if (!values || refusedBy(airFormProblem(fieldValue, true))) return;
  var form = readTrajectoryForm(fieldValue);
  var inputs = Object.assign({}, values, form);
  var result = solveTrajectory(inputs);
  currentTrajectoryData = {
    load: currentBallisticsLoad,
    settings: trajectorySettingsOf(form),
    data: result.rows,
  };
  renderTrajectoryTable(result.rows, form.zeroRange);
  document.getElementById('printRangeCardBtn').disabled = false;
  document.getElementById('printLoadLabelBtn').disabled = false;
  showToast('Trajectory calculated using ' + values.bcType + ' drag model', 'success');
}

function renderTrajectoryTable(data, zeroRange) {
  var body = clearChildren(document.getElementById('trajectoryBody'));
  data.forEach(function (row) {
    var cells = trajectoryTableCells(row).map(function (text) { return el('td', null, text); });
    body.appendChild(el('tr', { className: row.range === zeroRange ? 'zero-row' : null }, cells));
  });
}

// ---- Maximum point-blank range ----

function calculateMPBR() {
  var values = chosenLoadFlightValues();
  if (!values || refusedBy(airFormProblem(fieldValue, false))) return;
  var search = searchMPBR({
    velocity: values.velocity,
    bc: values.bc,
    bcType: values.bcType,
    vitalZone: readFormNumber(fieldValue('vitalZone'), readFloat, 6, true),
    sightHeight: readFormNumber(fieldValue('sightHeight'), readFloat, 1.5, false),
    temperature: readFormNumber(fieldValue('temperature'), readFloat, 59, false),
  });
  var texts = mpbrResultTexts(search);
  document.getElementById('mpbrValue').textContent = texts.value;
  document.getElementById('mpbrZero').textContent = texts.zero;
  document.getElementById('mpbrNear').textContent = texts.near;
  document.getElementById('mpbrFar').textContent = texts.far;
  document.getElementById('mpbrDescription').textContent = texts.description;
  document.getElementById('mpbrResults').classList.add('active');
  showToast(texts.notice, texts.ok ? 'success' : 'error');
}

// ---- Trajectory comparison ----

function updateTrajectoryCompareDropdowns() {
  var options = loadChooserOptions(appData.loads, appData.firearms, '-- Select --', false);
  for (var i = 1; i <= 5; i++) {
    var select = document.getElementById('trajCompare' + i);
    if (select) fillSelect(select, options, select.value);
  }
}

function calculateTrajectoryComparison() {
  var selection = [];
  for (var i = 1; i <= 5; i++) {
    var id = fieldValue('trajCompare' + i);
    if (id === '') continue;
    var load = findById(appData.loads, id);
    if (load && loadHasComparisonData(load)) selection.push(load);
  }
  if (selection.length === 0) {
    showToast('Select at least one load with velocity and BC data', 'error');
    return;
  }
  var zeroRange = readFormNumber(fieldValue('trajCompareZero'), readWholeField, 100, true);
  var maxRange = readFormNumber(fieldValue('trajCompareMax'), readWholeField, 1000, true);
  var displayUnit = fieldValue('trajCompareUnit');
  var curves = selection.map(function (load) {
    return { load: load, data: calculateTrajectoryForLoad(load, zeroRange, maxRange) };
  });
  drawTrajectoryChart(curves, zeroRange, displayUnit);
}

var SCREEN_CHART_STYLE = {
  margin: { top: 40, right: 30, bottom: 50, left: 70 },
  title: null,
  grid: 'rgba(255, 255, 255, 0.1)',
  tickFont: '11px', tickColor: 'rgba(255, 255, 255, 0.5)',
  valueLabelGap: 8, valueLabelDrop: 4, rangeLabelDrop: 20,
  zeroColor: 'rgba(255, 255, 255, 0.3)', zeroDash: [8, 4],
  glowWidth: 3, glowBlur: 15, lineWidth: 2.5,
  markerRadii: [6, 5, 2], markerBlur: 10,
  axisFont: '12px', axisColor: 'rgba(255, 255, 255, 0.7)',
  rangeTitleLift: 10, valueTitleX: 15,
};

var PRINT_CHART_STYLE = {
  margin: { top: 60, right: 40, bottom: 80, left: 100 },
  title: { text: 'Trajectory Comparison', font: 'bold 24px', color: '#d4a574', y: 35 },
  grid: 'rgba(255, 255, 255, 0.15)',
  tickFont: '14px', tickColor: 'rgba(255, 255, 255, 0.6)',
  valueLabelGap: 12, valueLabelDrop: 5, rangeLabelDrop: 25,
  zeroColor: 'rgba(255, 255, 255, 0.4)', zeroDash: [10, 5],
  glowWidth: 4, glowBlur: 20, lineWidth: 3,
  markerRadii: [8, 7, 3], markerBlur: 12,
  axisFont: '16px', axisColor: 'rgba(255, 255, 255, 0.8)',
  rangeTitleLift: 30, valueTitleX: 25,
};

var CHART_FONT_FAMILY = ' -apple-system, BlinkMacSystemFont, sans-serif';

function chartValueTitle(displayUnit) {
  if (displayUnit === 'inches') return 'Drop (Inches)';
  if (displayUnit === 'moa') return 'Drop (MOA)';
  return 'Drop (MIL)';
}

function chartLine(ctx, x1, y1, x2, y2) {
  ctx.beginPath();
  ctx.moveTo(x1, y1);
  ctx.lineTo(x2, y2);
  ctx.stroke();
}

function chartDisc(ctx, x, y, radius) {
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, Math.PI * 2);
  ctx.fill();
}

// Draws the whole chart in a w × h drawing area of ctx.
function paintTrajectoryChart(ctx, w, h, trajectories, displayUnit, style) {
  var m = style.margin;
  var pw = w - m.left - m.right;
  var ph = h - m.top - m.bottom;

  var background = ctx.createLinearGradient(0, 0, 0, h);
  background.addColorStop(0, '#1a1f2e');
  background.addColorStop(1, '#0f1419');
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, w, h);
  if (style.title) {
    ctx.font = style.title.font + CHART_FONT_FAMILY;
    ctx.fillStyle = style.title.color;
    ctx.textAlign = 'center';
    ctx.fillText(style.title.text, w / 2, style.title.y);
  }

  var bounds = chartBounds(trajectories, displayUnit);
  var xOf = function (range) {
    return m.left + (bounds.rmax > 0 ? range / bounds.rmax * pw : 0);
  };
  var yOf = function (v) {
    return m.top + ph - (v - bounds.vmin) / (bounds.vmax - bounds.vmin) * ph;
  };

  ctx.strokeStyle = style.grid;
  ctx.lineWidth = 1;
  ctx.font = style.tickFont + CHART_FONT_FAMILY;
  ctx.fillStyle = style.tickColor;
  ctx.textAlign = 'right';
  chartValueSteps(bounds).forEach(function (v) {
    var y = yOf(v);
    chartLine(ctx, m.left, y, m.left + pw, y);
    ctx.fillText(chartValueLabel(v, displayUnit), m.left - style.valueLabelGap, y + style.valueLabelDrop);
  });
  ctx.textAlign = 'center';
  chartRangeSteps(bounds).forEach(function (range) {
    var x = xOf(range);
    chartLine(ctx, x, m.top, x, m.top + ph);
    ctx.fillText(formatNumber(range), x, h - m.bottom + style.rangeLabelDrop);
  });

  ctx.save();
  ctx.strokeStyle = style.zeroColor;
  ctx.lineWidth = 2;
  ctx.setLineDash(style.zeroDash);
  chartLine(ctx, m.left, yOf(0), m.left + pw, yOf(0));
  ctx.restore();

  trajectories.forEach(function (curve, k) {
    var color = trajectoryColors[k % trajectoryColors.length];
    var points = curve.data;
    if (points.length === 0) return;
    // a point the chart cannot place breaks the line
    var trace = function () {
      ctx.beginPath();
      var joined = false;
      points.forEach(function (p) {
        if (!isPlottedPoint(p, displayUnit)) {
          joined = false;
          return;
        }
        var x = xOf(p.range);
        var y = yOf(comparisonValue(p, displayUnit));
        if (joined) ctx.lineTo(x, y); else ctx.moveTo(x, y);
        joined = true;
      });
      ctx.stroke();
    };
    ctx.save();
    ctx.strokeStyle = color;
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.shadowColor = color;
    ctx.shadowBlur = style.glowBlur;
    ctx.lineWidth = style.glowWidth;
    trace();
    ctx.shadowBlur = 0;
    ctx.shadowColor = 'transparent';
    ctx.lineWidth = style.lineWidth;
    trace();
    points.forEach(function (p) {
      if (p.range % 100 !== 0 || !isPlottedPoint(p, displayUnit)) return;
      var x = xOf(p.range);
      var y = yOf(comparisonValue(p, displayUnit));
      ctx.fillStyle = color;
      ctx.shadowColor = color;
      ctx.shadowBlur = style.markerBlur;
      chartDisc(ctx, x, y, style.markerRadii[0]);
      ctx.shadowBlur = 0;
      ctx.shadowColor = 'transparent';
      chartDisc(ctx, x, y, style.markerRadii[1]);
      ctx.fillStyle = '#ffffff';
      chartDisc(ctx, x, y, style.markerRadii[2]);
    });
    ctx.restore();
  });

  ctx.font = style.axisFont + CHART_FONT_FAMILY;
  ctx.fillStyle = style.axisColor;
  ctx.textAlign = 'center';
  ctx.fillText('Range (yards)', w / 2, h - style.rangeTitleLift);
  ctx.save();
  ctx.translate(style.valueTitleX, h / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.fillText(chartValueTitle(displayUnit), 0, 0);
  ctx.restore();
}

// Sizes the page's canvas to w × 400 (its buffer at the display's pixel
// ratio) and paints the comparison on it.
function paintScreenChart(canvas, w, trajectories, displayUnit) {
  var h = 400;
  var ratio = window.devicePixelRatio || 1;
  canvas.width = w * ratio;
  canvas.height = h * ratio;
  canvas.style.width = w + 'px';
  canvas.style.height = h + 'px';
  var ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  paintTrajectoryChart(ctx, w, h, trajectories, displayUnit, SCREEN_CHART_STYLE);
}

function drawTrajectoryChart(trajectories, zeroRange, displayUnit) {
  var canvas = document.getElementById('trajectoryChart');
  paintScreenChart(canvas, Math.min(900, canvas.parentElement.clientWidth - 32), trajectories, displayUnit);
  lastTrajectoryData = { trajectories: trajectories, zeroRange: zeroRange, displayUnit: displayUnit };
  var legend = clearChildren(document.getElementById('trajectoryLegend'));
  trajectories.forEach(function (curve, k) {
    var color = trajectoryColors[k % trajectoryColors.length];
    legend.appendChild(el('div', { className: 'legend-item' },
      el('span', { className: 'legend-color', style: { background: color, boxShadow: '0 0 6px ' + color } }),
      el('span', { className: 'legend-label' }, comparisonLegendText(curve.load))));
  });
}

// WebKitGTK (2.50) shows a canvas empty once its panel has been laid out
// hidden (the panels' content-visibility: hidden) and is shown again, even
// within one tab click, though the canvas keeps its pixels, until something
// is drawn on it. So the last comparison is painted again, at its size,
// after every change of the panel's classes that leaves it shown, before the
// next frame. Can go once WebKitGTK shows such a canvas's pixels again.
function repaintChartWhenShown(canvas) {
  var panel = canvas.closest('.content-panel');
  new MutationObserver(function () {
    if (!isActive(panel.id) || !lastTrajectoryData) return;
    paintScreenChart(canvas, parseFloat(canvas.style.width), lastTrajectoryData.trajectories,
      lastTrajectoryData.displayUnit);
  }).observe(panel, { attributes: true, attributeFilter: ['class'] });
}

var PRINT_CHART_CSS = [
  'body { margin: 0; padding: 20px; background: #1a1f2e; font-family: -apple-system, BlinkMacSystemFont, sans-serif; text-align: center; }',
  'img { max-width: 100%; }',
  '.legend { display: flex; flex-wrap: wrap; justify-content: center; gap: 20px; margin-top: 20px; }',
  '.legend-item { display: flex; align-items: center; gap: 8px; }',
  '.legend-color { display: inline-block; width: 30px; height: 5px; border-radius: 3px; }',
  '.legend-label { color: #fff; font-size: 14px; }',
  '.settings { color: #888; font-size: 12px; margin-top: 15px; }',
  '@media print {',
  '  body { background: white; -webkit-print-color-adjust: exact; print-color-adjust: exact; }',
  '  .legend-label { color: #1a1f2e; }',
  '}',
].join('\n');

function printTrajectoryChart() {
  if (!lastTrajectoryData) {
    showToast('Calculate trajectory comparison first', 'error');
    return;
  }
  var data = lastTrajectoryData;
  var canvas = document.createElement('canvas');
  canvas.width = 1200;
  canvas.height = 700;
  paintTrajectoryChart(canvas.getContext('2d'), 1200, 700, data.trajectories, data.displayUnit, PRINT_CHART_STYLE);
  var image = canvas.toDataURL('image/png');

  var win = window.open('', '_blank');
  if (!win) {
    showToast('Could not open the print window', 'error');
    return;
  }
  var doc = win.document;
  doc.open();
  doc.write('<!DOCTYPE html><html><head><meta charset="UTF-8"><title></title><style></style></head><body></body></html>');
  doc.title = 'Trajectory Comparison - Kestrune';
  doc.querySelector('style').textContent = PRINT_CHART_CSS;
  appendChildNode(doc.body, [
    elIn(doc, 'img', { src: image, alt: 'Trajectory Comparison' }),
    elIn(doc, 'div', { className: 'legend' }, data.trajectories.map(function (curve, k) {
      var color = trajectoryColors[k % trajectoryColors.length];
      return elIn(doc, 'div', { className: 'legend-item' },
        elIn(doc, 'span', { className: 'legend-color', style: { background: color, boxShadow: '0 0 8px ' + color } }),
        elIn(doc, 'span', { className: 'legend-label' }, comparisonLegendText(curve.load)));
    })),
    elIn(doc, 'div', { className: 'settings' },
      'Zero Range: ' + formatNumber(data.zeroRange) + ' yds | Display Unit: ' + readText(data.displayUnit)),
  ]);
  win.setTimeout(function () { win.print(); }, 500);
  doc.close();
}

if (typeof document !== 'undefined' && document.getElementById('trajectoryChart')) {
  repaintChartWhenShown(document.getElementById('trajectoryChart'));
}
