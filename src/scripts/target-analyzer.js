// Target group analyzer (calibrate, mark holes, group measures on a session
// photo of the session dialog) and the read-only viewer of stored targets.
// Offers: openTargetAnalyzer (photo previews), viewSessionTarget (session
//   cards), calculateGroupCenter and the pure group measures, the analyzer's
//   control functions called from its markup (clearCalibrationPoints,
//   confirmCalibration, confirmCustomCalibration, removeLastHole,
//   calculateGroupSize, goBackToMarkHoles, saveAnalysisToPhoto,
//   closeTargetAnalyzer).
// Uses: common.js (el, byId, findById, readFloat, fieldValue, formatFixed,
//   formatNumber, dialogShown, hideDialog); openModal, closeModal, showToast
//   (shell.js); tempSessionImages, renderSessionImagePreview (photos.js); targetPhotoImage,
//   targetPhotoAnalysis, spreadBadgeText (records.js); appData (store.js).

// ---- Analyzer state (one analyzer at a time) --------------------------------

var analyzerMode = 'calibrate';
var analyzerImage = null;
var analyzerImageScale = 1;
var analyzerCalibrationPoints = [];
var analyzerCalibration = null;
var analyzerHoles = [];
var analyzerGroupSize = null;
var currentAnalyzerImageIndex = -1;

// Bumped at each opening, so a set-up or redraw meant for an earlier opening
// draws nothing; taps count only once the canvas is set up for this one.
var analyzerOpening = 0;
var analyzerCanvasReady = false;

var ANALYZER_SETUP_DELAY_MS = 50;
var ANALYZER_HEIGHT_SHARE = 0.45;
var MM_PER_INCH = 25.4;

var ANALYZER_INSTRUCTIONS = {
  calibrate: [
    'Step 1: Tap the first point of a known distance on your target grid.',
    'Step 2: Tap the second point, then select the distance in inches below.',
    'Select the distance between the two points below.',
  ],
  mark: 'Tap the center of each bullet hole. Mark at least 2 shots.',
  results: 'Analysis complete! The orange circle shows your group extreme spread.',
};

// Marks, in canvas pixels whatever the scale.
var ANALYZER_STYLE = {
  calibration: { color: '#00ff00', width: 3, ring: 10, dot: 4, font: 'bold 16px sans-serif', dx: 14, dy: 5, dash: [8, 4] },
  hole: { fill: 'rgba(255, 51, 51, 0.3)', stroke: '#ff3333', width: 3, radius: 15, text: '#ffffff', font: 'bold 14px sans-serif' },
  group: { color: '#ffaa00', width: 3, dash: [12, 6], dot: 6 },
};

// ---- Group measures (pure) ---------------------------------------------------

// The mean point of a list of points {x, y}.
function calculateGroupCenter(points) {
  var sx = 0;
  var sy = 0;
  for (var i = 0; i < points.length; i++) {
    sx += points[i].x;
    sy += points[i].y;
  }
  return { x: sx / points.length, y: sy / points.length };
}

// The largest centre-to-centre distance over every unordered pair, in the
// points' own unit. Squares are compared; one root at the end.
function maxPairDistance(points) {
  var best = 0;
  var n = points.length;
  for (var i = 0; i < n; i++) {
    var px = points[i].x;
    var py = points[i].y;
    for (var j = i + 1; j < n; j++) {
      var dx = points[j].x - px;
      var dy = points[j].y - py;
      var d2 = dx * dx + dy * dy;
      if (d2 > best) best = d2;
    }
  }
  return Math.sqrt(best);
}

// The mean distance of the points from their mean point.
function meanRadiusDistance(points) {
  var c = calculateGroupCenter(points);
  var sum = 0;
  for (var i = 0; i < points.length; i++) {
    var dx = points[i].x - c.x;
    var dy = points[i].y - c.y;
    sum += Math.sqrt(dx * dx + dy * dy);
  }
  return sum / points.length;
}

function copyPoints(points) {
  return points.map(function (p) { return { x: p.x, y: p.y }; });
}

// A usable calibration (pixels per inch): a finite number above 0.
function isCalibration(v) {
  return typeof v === 'number' && isFinite(v) && v > 0;
}

// GroupAnalysis of holes in image pixels with a calibration in pixels per
// inch, unrounded; null with fewer than two holes or without a calibration.
function groupMeasures(holes, calibration) {
  if (!Array.isArray(holes) || holes.length < 2 || !isCalibration(calibration)) return null;
  return {
    extremeSpread: maxPairDistance(holes) / calibration,
    meanRadius: meanRadiusDistance(holes) / calibration,
    shotCount: holes.length,
    calibration: calibration,
    holes: copyPoints(holes),
  };
}

// Pixels per inch from two calibration points a known distance apart.
// NaN when the distance is not a positive finite number; 0 when both points
// lie on one spot.
function calibrationFromPoints(a, b, inches) {
  if (typeof inches !== 'number' || !isFinite(inches) || inches <= 0) return NaN;
  var dx = b.x - a.x;
  var dy = b.y - a.y;
  return Math.sqrt(dx * dx + dy * dy) / inches;
}

// The dashed circle round the group, in image pixels: centre of the current
// holes, radius half the result's extreme spread (none without a usable
// calibration in the result). Null without a result or below two holes.
function groupCircle(holes, result) {
  if (!result || !holes || holes.length < 2) return null;
  var c = calculateGroupCenter(holes);
  var r = result.extremeSpread * result.calibration / 2;
  return { x: c.x, y: c.y, r: isCalibration(result.calibration) && isFinite(r) && r > 0 ? r : null };
}

// ---- Analyzer rules (pure) -----------------------------------------------------

// State of an opening on a photo's stored analysis (null for none); the holes
// are a copy, so nothing done in the analyzer reaches the stored analysis.
// Holes without numeric coordinates are left out.
function resumeAnalyzerState(analysis) {
  var state = { mode: 'calibrate', calibration: null, holes: [], result: null };
  if (!analysis || typeof analysis !== 'object') return state;
  state.calibration = isCalibration(analysis.calibration) ? analysis.calibration : null;
  state.holes = (Array.isArray(analysis.holes) ? analysis.holes : []).filter(function (p) {
    return p && typeof p.x === 'number' && typeof p.y === 'number' && isFinite(p.x) && isFinite(p.y);
  }).map(function (p) { return { x: p.x, y: p.y }; });
  state.result = analysis;
  if (state.calibration !== null) state.mode = state.holes.length >= 2 ? 'results' : 'mark';
  return state;
}

// Canvas pixels for a photo: never enlarged, at most the container's width and
// the given share of the window's height, truncated to whole pixels.
function analyzerCanvasSize(containerWidth, windowHeight, imageWidth, imageHeight) {
  var scale = Math.min(containerWidth / imageWidth, (ANALYZER_HEIGHT_SHARE * windowHeight) / imageHeight, 1);
  return { scale: scale, width: Math.floor(imageWidth * scale), height: Math.floor(imageHeight * scale) };
}

// A position on the page to image pixels: `box` is the canvas's displayed box
// (left, top, width, height), `canvasWidth`/`canvasHeight` its pixel size.
function tapToImagePoint(clientX, clientY, box, canvasWidth, canvasHeight, scale) {
  return {
    x: (clientX - box.left) * (canvasWidth / box.width) / scale,
    y: (clientY - box.top) * (canvasHeight / box.height) / scale,
  };
}

function analyzerInstructionText(mode, pointCount) {
  if (mode === 'calibrate') return ANALYZER_INSTRUCTIONS.calibrate[Math.min(pointCount, 2)];
  return ANALYZER_INSTRUCTIONS[mode];
}

function calculateButtonText(holeCount) {
  if (holeCount >= 2) return 'Calculate Group Size';
  return 'Calculate Group Size (need ' + (2 - holeCount) + ' more)';
}

// A stored measure with fixed decimals, or "-" when it is missing or not a number.
function measureText(v, decimals, suffix) {
  return typeof v === 'number' && isFinite(v) ? formatFixed(v, decimals) + suffix : '-';
}

// The shown texts of a GroupAnalysis: es, shots, mr, mm and moa. The MOA note
// reads the spread in inches as MOA at 100 yards (one inch per MOA).
function groupResultTexts(a) {
  var es = a.extremeSpread;
  var esNumber = typeof es === 'number' && isFinite(es);
  return {
    es: esNumber ? spreadBadgeText(a) : '-',
    shots: typeof a.shotCount === 'number' && isFinite(a.shotCount) ? formatNumber(a.shotCount) : '-',
    mr: measureText(a.meanRadius, 2, '"'),
    mm: esNumber ? measureText(es * MM_PER_INCH, 1, 'mm') : '-',
    moa: measureText(es, 2, ''),
  };
}

// ---- Drawing -----------------------------------------------------------------

// Draws the photo and every mark of `scene` ({scale, calibrationPoints,
// holes, result}) over the whole canvas of `ctx`.
function drawAnalyzerScene(ctx, img, scene) {
  var canvas = ctx.canvas;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  ctx.drawImage(analyzerMarksLayer(scene, canvas.width, canvas.height), 0, 0);
  var circle = groupCircle(scene.holes, scene.result);
  if (circle) drawGroupCircle(ctx, circle, scene.scale);
}

// The calibration marks and the numbered holes on a transparent layer of the
// canvas's size. Kept between redraws and checked against the scene each
// time: a new hole is drawn onto it alone, any other change redraws it whole,
// so a tap costs the same with 100 holes as with 2.
var analyzerMarks = null;

// Whether the first `count` points of two lists are equal.
function samePoints(a, b, count) {
  for (var i = 0; i < count; i++) {
    if (a[i].x !== b[i].x || a[i].y !== b[i].y) return false;
  }
  return true;
}

function analyzerMarksLayer(scene, width, height) {
  var m = analyzerMarks;
  var points = scene.calibrationPoints;
  var holes = scene.holes;
  if (!m || m.canvas.width !== width || m.canvas.height !== height || m.scale !== scene.scale ||
      m.points.length !== points.length || !samePoints(m.points, points, points.length) ||
      m.holes.length > holes.length || !samePoints(m.holes, holes, m.holes.length)) {
    var layer = m ? m.canvas : document.createElement('canvas');
    layer.width = width;
    layer.height = height;
    m = analyzerMarks = { canvas: layer, scale: scene.scale, points: copyPoints(points), holes: [] };
    drawCalibrationMarks(layer.getContext('2d'), points, scene.scale);
  }
  if (m.holes.length < holes.length) {
    drawHoleMarks(m.canvas.getContext('2d'), holes, m.holes.length, scene.scale);
    m.holes = m.holes.concat(copyPoints(holes.slice(m.holes.length)));
  }
  return m.canvas;
}

function drawCalibrationMarks(ctx, points, s) {
  if (!points.length) return;
  var st = ANALYZER_STYLE.calibration;
  ctx.strokeStyle = st.color;
  ctx.fillStyle = st.color;
  ctx.lineWidth = st.width;
  ctx.font = st.font;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  points.forEach(function (p, i) {
    var x = p.x * s;
    var y = p.y * s;
    ctx.beginPath();
    ctx.arc(x, y, st.ring, 0, 2 * Math.PI);
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(x, y, st.dot, 0, 2 * Math.PI);
    ctx.fill();
    ctx.fillText(String(i + 1), x + st.dx, y + st.dy);
  });
  if (points.length === 2) {
    ctx.setLineDash(st.dash);
    ctx.beginPath();
    ctx.moveTo(points[0].x * s, points[0].y * s);
    ctx.lineTo(points[1].x * s, points[1].y * s);
    ctx.stroke();
    ctx.setLineDash([]);
  }
}

// Holes from position `from` on, each numbered by its place in the list.
function drawHoleMarks(ctx, holes, from, s) {
  var st = ANALYZER_STYLE.hole;
  ctx.lineWidth = st.width;
  ctx.strokeStyle = st.stroke;
  ctx.font = st.font;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (var i = from; i < holes.length; i++) {
    var x = holes[i].x * s;
    var y = holes[i].y * s;
    ctx.beginPath();
    ctx.arc(x, y, st.radius, 0, 2 * Math.PI);
    ctx.fillStyle = st.fill;
    ctx.fill();
    ctx.stroke();
    ctx.fillStyle = st.text;
    ctx.fillText(String(i + 1), x, y);
  }
}

function drawGroupCircle(ctx, circle, s) {
  var st = ANALYZER_STYLE.group;
  ctx.strokeStyle = st.color;
  ctx.fillStyle = st.color;
  ctx.lineWidth = st.width;
  if (circle.r !== null) {
    ctx.setLineDash(st.dash);
    ctx.beginPath();
    ctx.arc(circle.x * s, circle.y * s, circle.r * s, 0, 2 * Math.PI);
    ctx.stroke();
    ctx.setLineDash([]);
  }
  ctx.beginPath();
  ctx.arc(circle.x * s, circle.y * s, st.dot, 0, 2 * Math.PI);
  ctx.fill();
}

function currentAnalyzerScene() {
  return {
    scale: analyzerImageScale,
    calibrationPoints: analyzerCalibrationPoints,
    holes: analyzerHoles,
    result: analyzerGroupSize,
  };
}

// Decodes a photo; calls `done(img)` only when it decoded with a size, for
// the same opening, while that photo is still the one being measured.
function decodeAnalyzerPhoto(src, done) {
  var opening = analyzerOpening;
  var img = new Image();
  img.onload = function () {
    if (opening !== analyzerOpening || analyzerImage !== src) return;
    if (!img.naturalWidth || !img.naturalHeight) return;
    done(img);
  };
  img.src = src;
}

// ---- Analyzer dialog -------------------------------------------------------------

function openTargetAnalyzer(imageIndex) {
  var item = tempSessionImages[imageIndex];
  if (!item) return;
  analyzerOpening++;
  analyzerCanvasReady = false;
  currentAnalyzerImageIndex = imageIndex;
  analyzerImage = targetPhotoImage(item);
  analyzerCalibrationPoints = [];
  var state = resumeAnalyzerState(targetPhotoAnalysis(item));
  analyzerMode = state.mode;
  analyzerCalibration = state.calibration;
  analyzerHoles = state.holes;
  analyzerGroupSize = state.result;
  var canvas = byId('analyzerCanvas');
  canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
  updateAnalyzerUI();
  openModal('targetAnalyzerModal');
  var opening = analyzerOpening;
  setTimeout(function () {
    if (opening !== analyzerOpening || analyzerImage === null) return;
    setupAnalyzerCanvas();
    updateAnalyzerUI();
  }, ANALYZER_SETUP_DELAY_MS);
}

function setupAnalyzerCanvas() {
  var canvas = byId('analyzerCanvas');
  canvas.removeEventListener('click', handleAnalyzerCanvasClick);
  canvas.removeEventListener('touchstart', handleAnalyzerCanvasTouch);
  canvas.addEventListener('click', handleAnalyzerCanvasClick);
  canvas.addEventListener('touchstart', handleAnalyzerCanvasTouch, { passive: false });
  if (!analyzerImage) return;
  decodeAnalyzerPhoto(analyzerImage, function (img) {
    var size = analyzerCanvasSize(canvas.parentNode.offsetWidth, window.innerHeight, img.naturalWidth, img.naturalHeight);
    if (!(size.width > 0 && size.height > 0)) return;
    analyzerImageScale = size.scale;
    canvas.width = size.width;
    canvas.height = size.height;
    analyzerCanvasReady = true;
    drawAnalyzerScene(canvas.getContext('2d'), img, currentAnalyzerScene());
  });
}

// Every redraw decodes the photo and draws the state current once it has.
function renderAnalyzerCanvas() {
  if (!analyzerImage || !analyzerCanvasReady) return;
  decodeAnalyzerPhoto(analyzerImage, function (img) {
    if (!analyzerCanvasReady) return;
    drawAnalyzerScene(byId('analyzerCanvas').getContext('2d'), img, currentAnalyzerScene());
  });
}

function analyzerTap(clientX, clientY) {
  if (!analyzerCanvasReady) return;
  var canvas = byId('analyzerCanvas');
  var box = canvas.getBoundingClientRect();
  if (!box.width || !box.height) return;
  var p = tapToImagePoint(clientX, clientY, box, canvas.width, canvas.height, analyzerImageScale);
  addAnalyzerPoint(p.x, p.y);
}

function handleAnalyzerCanvasClick(event) {
  analyzerTap(event.clientX, event.clientY);
}

// One point per touch: the touch that started (a second finger is a touch of
// its own); the default action is suppressed so that no emulated mouse click
// adds a second point.
function handleAnalyzerCanvasTouch(event) {
  event.preventDefault();
  var touch = (event.changedTouches && event.changedTouches[0]) || (event.touches && event.touches[0]);
  if (touch) analyzerTap(touch.clientX, touch.clientY);
}

function analyzerChanged() {
  updateAnalyzerUI();
  renderAnalyzerCanvas();
}

function addAnalyzerPoint(x, y) {
  if (analyzerMode === 'calibrate') {
    if (analyzerCalibrationPoints.length >= 2) return;
    analyzerCalibrationPoints.push({ x: x, y: y });
  } else if (analyzerMode === 'mark') {
    analyzerHoles.push({ x: x, y: y });
  } else {
    return;
  }
  analyzerChanged();
}

function clearCalibrationPoints() {
  analyzerCalibrationPoints = [];
  analyzerChanged();
}

// Sets the scale from the two points and a known distance. Two points on one
// spot would give a scale of 0: refused with a notice, both points cleared.
function confirmCalibration(inches) {
  if (analyzerMode !== 'calibrate' || analyzerCalibrationPoints.length !== 2) return;
  var calibration = calibrationFromPoints(analyzerCalibrationPoints[0], analyzerCalibrationPoints[1], inches);
  if (calibration === 0) {
    analyzerCalibrationPoints = [];
    analyzerChanged();
    showToast('The two calibration points are on the same spot. Tap two points a known distance apart.', 'error');
    return;
  }
  if (!isCalibration(calibration)) return;
  analyzerCalibration = calibration;
  analyzerMode = 'mark';
  analyzerChanged();
}

function confirmCustomCalibration() {
  confirmCalibration(readFloat(fieldValue('customCalibrationInches')));
}

function removeLastHole() {
  if (analyzerMode !== 'mark' || !analyzerHoles.length) return;
  analyzerHoles.pop();
  analyzerChanged();
}

function calculateGroupSize() {
  if (analyzerMode !== 'mark') return;
  var result = groupMeasures(analyzerHoles, analyzerCalibration);
  if (!result) return;
  analyzerGroupSize = result;
  analyzerMode = 'results';
  analyzerChanged();
}

function goBackToMarkHoles() {
  if (analyzerMode !== 'results') return;
  analyzerMode = 'mark';
  analyzerGroupSize = null;
  analyzerChanged();
}

// Writes a new GroupAnalysis into the photo of the session dialog's working
// list; the session is stored only when its dialog is saved.
function saveAnalysisToPhoto() {
  var item = currentAnalyzerImageIndex >= 0 ? tempSessionImages[currentAnalyzerImageIndex] : null;
  var r = analyzerGroupSize;
  if (!item || !r || analyzerMode !== 'results') return;
  item.analysis = {
    extremeSpread: r.extremeSpread,
    meanRadius: r.meanRadius,
    shotCount: r.shotCount,
    calibration: r.calibration,
    holes: Array.isArray(r.holes) ? copyPoints(r.holes) : [],
  };
  renderSessionImagePreview();
  closeTargetAnalyzer();
  showToast('Analysis saved to photo', 'success');
}

function closeTargetAnalyzer() {
  closeModal('targetAnalyzerModal');
  currentAnalyzerImageIndex = -1;
  analyzerImage = null;
}

function showIf(id, shown, display) {
  byId(id).style.display = shown ? (display || '') : 'none';
}

function setStepChip(id, state) {
  var chip = byId(id);
  chip.classList.toggle('active', state === 'active');
  chip.classList.toggle('complete', state === 'complete');
}

function updateAnalyzerUI() {
  var mode = analyzerMode;
  var hasCalibration = analyzerCalibration !== null;
  setStepChip('analyzerStep1', mode === 'calibrate' ? 'active' : (hasCalibration ? 'complete' : ''));
  setStepChip('analyzerStep2', mode === 'mark' ? 'active' : (mode === 'results' ? 'complete' : ''));
  setStepChip('analyzerStep3', mode === 'results' ? 'active' : '');
  byId('analyzerInstructions').textContent = analyzerInstructionText(mode, analyzerCalibrationPoints.length);

  showIf('calibrationPanel', mode === 'calibrate');
  showIf('markHolesPanel', mode === 'mark');
  showIf('resultsPanel', mode === 'results');
  showIf('editHolesBtn', mode === 'results', 'inline');
  showIf('saveAnalysisBtn', mode === 'results', 'inline');

  if (mode === 'calibrate') {
    byId('calibPointCount').textContent = String(analyzerCalibrationPoints.length);
    showIf('calibrationDistance', analyzerCalibrationPoints.length === 2);
  } else if (mode === 'mark') {
    var n = analyzerHoles.length;
    byId('holesCount').textContent = String(n);
    var button = byId('calculateBtn');
    button.disabled = n < 2;
    button.textContent = calculateButtonText(n);
  } else if (analyzerGroupSize) {
    var t = groupResultTexts(analyzerGroupSize);
    byId('resultES').textContent = t.es;
    byId('resultShots').textContent = t.shots;
    byId('resultMR').textContent = t.mr;
    byId('resultMM').textContent = t.mm;
    byId('resultMOA').textContent = t.moa;
  }
}

// ---- Stored target viewer ------------------------------------------------------------

var TARGET_VIEWER_ID = 'sessionTargetViewerModal';

function removeSessionTargetViewer() {
  var old = byId(TARGET_VIEWER_ID);
  if (old) hideDialog(old, true);
}

function resultCard(value, label, valueClass) {
  return el('div', { className: 'result-card' },
    el('div', { className: valueClass || 'value' }, value),
    el('div', { className: 'label' }, label));
}

function storedAnalysisBlock(analysis) {
  var t = groupResultTexts(analysis);
  return el('div', { className: 'analyzer-results' },
    el('h4', null, '🎯 Group Analysis'),
    el('div', { className: 'results-grid' },
      resultCard(t.es, 'Extreme Spread', 'value highlight'),
      resultCard(t.shots, 'Shots'),
      resultCard(t.mr, 'Mean Radius'),
      resultCard(t.mm, 'ES (metric)')),
    el('div', { className: 'moa-note' }, '💡 At 100 yards ≈ ', el('strong', null, t.moa), ' MOA'));
}

// Shows one stored target photo of a saved session, read-only; a hidden copy
// left by Escape is removed first.
function viewSessionTarget(sessionId, imageIndex) {
  var session = findById(appData.sessions, sessionId);
  var photos = session && Array.isArray(session.targetImages) ? session.targetImages : null;
  if (!photos || !(imageIndex >= 0 && imageIndex < photos.length) || photos[imageIndex] == null) return;
  var photo = photos[imageIndex];
  var analysis = targetPhotoAnalysis(photo);
  if (analysis && typeof analysis !== 'object') analysis = null;
  removeSessionTargetViewer();
  document.body.appendChild(el('div', { id: TARGET_VIEWER_ID, className: 'modal active' },
    el('div', { className: 'modal-content' },
      el('div', { className: 'modal-header' },
        el('h2', null, '🎯 Target Photo'),
        el('button', { type: 'button', className: 'modal-close', onclick: removeSessionTargetViewer }, '×')),
      el('div', { className: 'modal-body' },
        el('img', { className: 'target-viewer-photo', src: targetPhotoImage(photo), alt: 'Target ' + (imageIndex + 1) }),
        analysis ? storedAnalysisBlock(analysis)
          : el('p', { className: 'target-viewer-empty' }, 'No analysis data for this photo')),
      el('div', { className: 'modal-footer' },
        el('button', { type: 'button', className: 'btn btn-secondary', onclick: removeSessionTargetViewer }, 'Close')))));
  dialogShown(byId(TARGET_VIEWER_ID));
}
