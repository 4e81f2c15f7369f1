// Firearms, load recipes and range sessions: cards, dialogs, the load filter
// and the round counts that follow the sessions.
// Offers: renderFirearms, renderLoads, renderSessions, updateLoadFilterDropdown;
//   target-photo forms (toTargetPhoto, targetPhotoImage, targetPhotoAnalysis,
//   spreadBadgeText); the dialogs' functions the markup calls
//   (showAddFirearmModal, saveFirearm, showAddLoadModal, saveLoad,
//   showAddSessionModal, saveSession, updateSessionLoadDropdown).
// Uses: common.js readings (readText, readFloat, readFloatOr0,
//   readWholeFieldOr0, fieldValue), displays (formatFixed, formatPrice,
//   formatDateLocal, shownText, textOrDash), todayLocal, newId, el, byId,
//   clearChildren, emptyState, indexById, findById, fillSelect,
//   setSelectValue, setField and the cards (cardFrame, fillCard,
//   cardClickHandler, drawCards); the record texts of record-texts.js
//   (firearmName, firearmOptionText, loadSubtitle, loadShortText,
//   loadPowderText, loadVelocityText, loadBcText); the change road:
//   appData, ensureDataLoaded (store.js), putRecord, finishChange (views.js);
//   openModal, switchTab (shell.js); the working photo lists of photos.js
//   (tempFirearmImages, tempLoadImages, tempSessionImages, startPhotoList,
//   endPhotoList, openImageViewer); printLoadLabelDirect (printing.js);
//   viewSessionTarget (target-analyzer.js).

// ---- Pure helpers (no DOM) ------------------------------------------------

// "Price" on a firearm card: dollars when the price reads as a number, else "-".
function purchasePriceText(price) {
  var set = typeof price === 'number' ? price !== 0 : (typeof price === 'string' && price !== '');
  return set && isFinite(readFloat(price)) ? formatPrice(price) : '-';
}

// Options of the session's load choice for one firearm identifier.
function sessionLoadChoices(loads, firearmId) {
  if (!firearmId) return [{ text: 'Select firearm first...', value: '' }];
  var own = (loads || []).filter(function (l) { return l && l.firearmId === firearmId; });
  if (!own.length) return [{ text: 'No loads for this firearm', value: '' }];
  return [{ text: 'Select load...', value: '' }].concat(own.map(function (l) {
    return { text: loadShortText(l), value: l.id };
  }));
}

// The caliber a firearm choice copies into the load dialog, or null for none.
function caliberToCopy(firearms, firearmId) {
  var f = findById(firearms, firearmId);
  return f && f.caliber ? String(f.caliber) : null;
}

// A count or rounds value as a number; missing or unreadable gives 0.
function countValue(v) {
  var n = Number(v);
  return isFinite(n) ? n : 0;
}

// Moves round counts for a session change: `before` is the stored session
// (null for a new one), `after` the saved session (null for a delete).
// The old rounds come off first, floored at 0; the new rounds go on after.
function moveRoundCounts(firearms, before, after) {
  var f;
  if (before && (f = findById(firearms, before.firearmId))) {
    f.roundCount = Math.max(0, countValue(f.roundCount) - countValue(before.rounds));
  }
  if (after && (f = findById(firearms, after.firearmId))) {
    f.roundCount = countValue(f.roundCount) + countValue(after.rounds);
  }
}

// A target-photo element in object form (older elements are bare data URLs).
function toTargetPhoto(p) {
  if (typeof p === 'string') return { image: p, analysis: null };
  return { image: p && p.image, analysis: p && p.analysis != null ? p.analysis : null };
}

function targetPhotoImage(p) {
  return typeof p === 'string' ? p : (p && p.image);
}

function targetPhotoAnalysis(p) {
  return p && typeof p === 'object' && p.analysis ? p.analysis : null;
}

// Badge text of an analysed target: extreme spread to two decimals and ".
// A spread that is not a number (a hand-edited import) shows "-".
function spreadBadgeText(analysis) {
  var spread = analysis.extremeSpread;
  return (typeof spread === 'number' && isFinite(spread) ? formatFixed(spread, 2) : '-') + '"';
}

// What a card is drawn from, written into `out`: the members it shows, its
// photos, and the members it shows of the records it names. A redraw compares
// them with the values the card was drawn from (the list is reused, so
// checking an unchanged card allocates nothing).
function photoInputs(out, photos, shown) {
  if (!Array.isArray(photos)) { out.push(null); return; }
  out.push(photos, photos.length);
  for (var i = 0; i < photos.length && i < shown; i++) {
    var p = photos[i];
    out.push(p);
    if (p && typeof p === 'object') out.push(p.image, p.analysis, p.analysis && p.analysis.extremeSpread);
  }
}

function firearmInputs(f, out) {
  out.push(f.id, f.make, f.model, f.caliber, f.barrelLength, f.twistRate, f.roundCount, f.purchasePrice);
  photoInputs(out, f.images, 3);
}

function loadInputs(l, firearms, out) {
  var f = findById(firearms, l.firearmId);
  out.push(l.id, l.caliber, l.bullet, l.bulletWeight, l.powder, l.charge, l.velocity, l.bc, l.bcType, l.oal,
    f, f && f.make, f && f.model);
  photoInputs(out, l.images, 3);
}

function sessionInputs(s, firearms, loads, out) {
  var f = findById(firearms, s.firearmId);
  var l = findById(loads, s.loadId);
  out.push(s.id, s.date, s.location, s.rounds, s.distance, s.groupSize, f, f && f.make, f && f.model,
    l, l && l.bullet, l && l.bulletWeight, l && l.powder, l && l.charge);
  photoInputs(out, s.targetImages, Infinity);
}

// ---- DOM helpers ------------------------------------------------------------

function firearmChoices(firstText) {
  return [{ text: firstText, value: '' }].concat(appData.firearms.map(function (f) {
    return { text: firearmOptionText(f), value: f.id };
  }));
}

// A photo on a card gets its source only once the card comes near the
// window: setting the source of an image costs WebKit a pass over its whole
// data URL (about 2.5 ms for a photo), and a card of a tab not shown, or far
// down a list, then holds none of its photo's bytes or pixels.
var cardPhotoSources = new WeakMap();
var cardPhotoWatcher = null;

function showCardPhotos(entries) {
  entries.forEach(function (entry) {
    if (!entry.isIntersecting) return;
    cardPhotoWatcher.unobserve(entry.target);
    entry.target.src = cardPhotoSources.get(entry.target);
  });
}

function cardPhoto(props, src) {
  var img = el('img', Object.assign({ decoding: 'async' }, props));
  if (typeof IntersectionObserver === 'undefined') {
    img.src = src;
    return img;
  }
  if (!cardPhotoWatcher) cardPhotoWatcher = new IntersectionObserver(showCardPhotos, { rootMargin: '400px' });
  cardPhotoSources.set(img, src);
  cardPhotoWatcher.observe(img);
  return img;
}

// The card strip: three thumbnails and a "+n more" chip.
function photoStrip(images, alt) {
  if (!Array.isArray(images) || !images.length) return null;
  var strip = el('div', { className: 'image-gallery' });
  images.slice(0, 3).forEach(function (src, i) {
    strip.appendChild(cardPhoto({
      className: 'image-thumb', alt: alt, role: 'button', tabindex: 0, 'data-action': 'photo', 'data-index': i,
    }, src));
  });
  if (images.length > 3) {
    strip.appendChild(el('span', { className: 'image-thumb-count' }, '+' + (images.length - 3) + ' more'));
  }
  return strip;
}

// ---- Firearms ---------------------------------------------------------------

function renderFirearms() {
  var grid = byId('firearmsGrid');
  if (!appData.firearms.length) {
    clearChildren(grid).appendChild(emptyState('🎯', 'No Firearms Yet', 'Add your first firearm to get started.'));
    return;
  }
  grid.onclick = firearmCardClick;
  drawCards(grid, appData.firearms, firearmInputs, firearmCard);
}

var firearmCardClick = cardClickHandler({
  view: function (id) { viewLoadsForFirearm(id); },
  edit: function (id) { editFirearm(id); },
  remove: function (id) { deleteFirearm(id); },
  photo: function (id, i) { openImageViewer('firearm', id, i); },
});

function firearmCard(f) {
  var card = cardFrame('firearm', ['Barrel', 'Twist', 'Rounds', 'Price'], [
    ['view', 'View Loads', 'btn-primary', 'View load recipes for this firearm'],
    ['edit', 'Edit', 'btn-secondary'],
    ['remove', 'Delete', 'btn-danger'],
  ]);
  return fillCard(card, f.id, firearmName(f), shownText(f.caliber), [
    textOrDash(f.barrelLength),
    textOrDash(f.twistRate),
    shownText(f.roundCount || 0),
    purchasePriceText(f.purchasePrice),
  ], null, photoStrip(f.images, 'Firearm photo'));
}

function updateLoadFilterDropdown() {
  var select = byId('loadFilterFirearm');
  fillSelect(select, firearmChoices('All Firearms'), select.value);
}

function viewLoadsForFirearm(firearmId) {
  switchTab('loads');
  setSelectValue(byId('loadFilterFirearm'), firearmId);
  renderLoads();
}

function resetFirearmForm() {
  byId('addFirearmForm').reset();
  byId('firearmId').value = '';
}

function showAddFirearmModal() {
  byId('firearmModalTitle').textContent = 'Add Firearm';
  resetFirearmForm();
  byId('firearmRounds').value = '0';
  startPhotoList('firearm', []);
  openModal('addFirearmModal');
}

function editFirearm(id) {
  var f = findById(appData.firearms, id);
  if (!f) return;
  byId('firearmModalTitle').textContent = 'Edit Firearm';
  resetFirearmForm();
  byId('firearmId').value = id;
  setField('firearmMake', f.make);
  setField('firearmModel', f.model);
  setField('firearmCaliber', f.caliber);
  setField('firearmBarrel', f.barrelLength);
  setField('firearmTwist', f.twistRate);
  setField('firearmSerial', f.serialNumber);
  setField('firearmRounds', f.roundCount || 0);
  setField('firearmPrice', f.purchasePrice);
  setField('firearmNotes', f.notes);
  startPhotoList('firearm', f.images);
  openModal('addFirearmModal');
}

function firearmFromForm(id) {
  return {
    id: id,
    make: readText(fieldValue('firearmMake')),
    model: readText(fieldValue('firearmModel')),
    caliber: readText(fieldValue('firearmCaliber')),
    barrelLength: readText(fieldValue('firearmBarrel')),
    twistRate: readText(fieldValue('firearmTwist')),
    serialNumber: readText(fieldValue('firearmSerial')),
    roundCount: readWholeFieldOr0(fieldValue('firearmRounds')),
    purchasePrice: readText(fieldValue('firearmPrice')),
    images: tempFirearmImages.slice(),
    notes: readText(fieldValue('firearmNotes')),
  };
}

async function saveFirearm(event) {
  event.preventDefault();
  if (!ensureDataLoaded()) return;
  var editId = fieldValue('firearmId');
  putRecord(appData.firearms, firearmFromForm(editId || newId()), !!editId);
  endPhotoList('firearm');
  await finishChange('firearm', editId ? 'Firearm updated' : 'Firearm added', 'addFirearmModal');
}

async function deleteFirearm(id) {
  if (!ensureDataLoaded()) return;
  if (!confirm('Delete this firearm?')) return;
  appData.firearms = appData.firearms.filter(function (f) { return !(f && f.id === id); });
  await finishChange('firearm', 'Firearm deleted');
}


// ---- Load recipes -----------------------------------------------------------

function renderLoads() {
  var grid = byId('loadsGrid');
  var filter = byId('loadFilterFirearm').value;
  var shown = appData.loads.filter(function (l) { return !filter || (l && l.firearmId === filter); });
  if (!shown.length) {
    clearChildren(grid).appendChild(emptyState('📊', 'No Load Recipes', filter
      ? 'No load recipes for this firearm.' : 'Add your first load recipe to start tracking.'));
    return;
  }
  var firearms = indexById(appData.firearms);
  grid.onclick = loadCardClick;
  drawCards(grid, shown, function (l, out) { loadInputs(l, firearms, out); },
    function (l) { return loadCard(l, firearms); });
}

var loadCardClick = cardClickHandler({
  edit: function (id) { editLoad(id); },
  labels: function (id) { printLoadLabelDirect(id); },
  remove: function (id) { deleteLoad(id); },
  photo: function (id, i) { openImageViewer('load', id, i); },
});

function loadCard(l, firearms) {
  var card = cardFrame('load', ['Powder', 'Velocity', 'BC', 'OAL'], [
    ['edit', 'Edit', 'btn-secondary'],
    ['labels', '🏷️', 'btn-secondary', 'Print Labels'],
    ['remove', 'Delete', 'btn-danger'],
  ]);
  return fillCard(card, l.id, shownText(l.caliber), loadSubtitle(l, firearms || appData.firearms), [
    loadPowderText(l),
    loadVelocityText(l),
    loadBcText(l),
    textOrDash(l.oal),
  ], null, photoStrip(l.images, 'Load photo'));
}

function resetLoadForm(firearmId) {
  byId('addLoadForm').reset();
  byId('loadId').value = '';
  fillSelect(byId('loadFirearm'), firearmChoices('Select firearm...'), firearmId);
  byId('loadBCType').value = 'G1';
}

function showAddLoadModal() {
  byId('loadModalTitle').textContent = 'Add Load Recipe';
  resetLoadForm('');
  startPhotoList('load', []);
  openModal('addLoadModal');
}

function editLoad(id) {
  var l = findById(appData.loads, id);
  if (!l) return;
  byId('loadModalTitle').textContent = 'Edit Load Recipe';
  resetLoadForm(l.firearmId);
  byId('loadId').value = id;
  setField('loadCaliber', l.caliber);
  setField('loadBullet', l.bullet);
  setField('loadBulletWeight', l.bulletWeight || '');
  setField('loadBC', l.bc || '');
  byId('loadBCType').value = l.bcType === 'G7' ? 'G7' : 'G1';
  setField('loadPowder', l.powder);
  setField('loadCharge', l.charge);
  setField('loadVelocity', l.velocity);
  setField('loadOAL', l.oal);
  setField('loadCBTO', l.cbto);
  setField('loadPrimer', l.primer);
  setField('loadBrass', l.brass);
  setField('loadTrimLength', l.trimLength);
  setField('loadShoulderBump', l.shoulderBump);
  setField('loadNeckTension', l.neckTension);
  setField('loadNotes', l.notes);
  startPhotoList('load', l.images);
  openModal('addLoadModal');
}

function loadFromForm(id) {
  return {
    id: id,
    firearmId: fieldValue('loadFirearm'),
    caliber: readText(fieldValue('loadCaliber')),
    bullet: readText(fieldValue('loadBullet')),
    bulletWeight: readFloatOr0(fieldValue('loadBulletWeight')),
    bc: readFloatOr0(fieldValue('loadBC')),
    bcType: fieldValue('loadBCType'),
    powder: readText(fieldValue('loadPowder')),
    charge: readText(fieldValue('loadCharge')),
    velocity: readText(fieldValue('loadVelocity')),
    oal: readText(fieldValue('loadOAL')),
    cbto: readText(fieldValue('loadCBTO')),
    primer: readText(fieldValue('loadPrimer')),
    brass: readText(fieldValue('loadBrass')),
    trimLength: readText(fieldValue('loadTrimLength')),
    shoulderBump: readText(fieldValue('loadShoulderBump')),
    neckTension: readText(fieldValue('loadNeckTension')),
    images: tempLoadImages.slice(),
    notes: readText(fieldValue('loadNotes')),
  };
}

async function saveLoad(event) {
  event.preventDefault();
  if (!ensureDataLoaded()) return;
  var editId = fieldValue('loadId');
  putRecord(appData.loads, loadFromForm(editId || newId()), !!editId);
  endPhotoList('load');
  await finishChange('load', editId ? 'Load updated' : 'Load added', 'addLoadModal');
}

async function deleteLoad(id) {
  if (!ensureDataLoaded()) return;
  if (!confirm('Delete this load recipe?')) return;
  appData.loads = appData.loads.filter(function (l) { return !(l && l.id === id); });
  await finishChange('load', 'Load deleted');
}


// Choosing a firearm in the load dialog copies its caliber.
function onLoadFirearmChange() {
  var caliber = caliberToCopy(appData.firearms, byId('loadFirearm').value);
  if (caliber !== null) byId('loadCaliber').value = caliber;
}

// ---- Range sessions ---------------------------------------------------------

function renderSessions() {
  var grid = byId('sessionsGrid');
  if (!appData.sessions.length) {
    clearChildren(grid).appendChild(emptyState('📈', 'No Range Sessions Yet', 'Log your first range session.'));
    return;
  }
  var firearms = indexById(appData.firearms);
  var loads = indexById(appData.loads);
  grid.onclick = sessionCardClick;
  drawCards(grid, appData.sessions, function (s, out) { sessionInputs(s, firearms, loads, out); },
    function (s) { return sessionCard(s, firearms, loads); });
}

var sessionCardClick = cardClickHandler({
  edit: function (id) { editSession(id); },
  remove: function (id) { deleteSession(id); },
  target: function (id, i) { viewSessionTarget(id, i); },
});

function sessionCard(s, firearms, loads) {
  var firearm = findById(firearms || appData.firearms, s.firearmId);
  var load = findById(loads || appData.loads, s.loadId);
  var lines = null;
  if (firearm || load) {
    lines = el('div', { className: 'session-links' },
      firearm ? el('div', null, '🔫 ' + firearmName(firearm)) : null,
      load ? el('div', null, '💊 ' + loadShortText(load)) : null);
  }
  var card = cardFrame('session', ['Rounds', 'Distance', 'Group'], [
    ['edit', 'Edit', 'btn-secondary'],
    ['remove', 'Delete', 'btn-danger'],
  ]);
  return fillCard(card, s.id, formatDateLocal(s.date), s.location ? shownText(s.location) : 'No location', [
    shownText(s.rounds),
    textOrDash(s.distance),
    textOrDash(s.groupSize),
  ], lines, sessionTargetStrip(s));
}

function sessionTargetStrip(s) {
  var photos = Array.isArray(s.targetImages) ? s.targetImages : [];
  if (!photos.length) return null;
  var strip = el('div', { className: 'session-targets' });
  photos.forEach(function (p, i) {
    var analysis = targetPhotoAnalysis(p);
    strip.appendChild(el('div', {
      className: 'session-target-thumb', role: 'button', tabindex: 0, 'data-action': 'target', 'data-index': i,
    },
    cardPhoto({ alt: 'Target ' + (i + 1) }, targetPhotoImage(p)),
    analysis ? el('span', { className: 'target-thumb-badge' }, spreadBadgeText(analysis)) : null));
  });
  return strip;
}

function fillSessionLoadChoice(firearmId, loadId) {
  fillSelect(byId('sessionLoad'), sessionLoadChoices(appData.loads, firearmId), loadId);
}

function updateSessionLoadDropdown() {
  fillSessionLoadChoice(byId('sessionFirearm').value, '');
}

function resetSessionForm(firearmId) {
  byId('addSessionForm').reset();
  byId('sessionId').value = '';
  fillSelect(byId('sessionFirearm'), firearmChoices('Select firearm...'), firearmId);
}

function showAddSessionModal() {
  byId('sessionModalTitle').textContent = 'Add Range Session';
  resetSessionForm('');
  byId('sessionDate').value = todayLocal();
  startPhotoList('session', []);
  fillSessionLoadChoice('', '');
  openModal('addSessionModal');
}

function editSession(id) {
  var s = findById(appData.sessions, id);
  if (!s) return;
  byId('sessionModalTitle').textContent = 'Edit Range Session';
  resetSessionForm(s.firearmId);
  byId('sessionId').value = id;
  setField('sessionDate', s.date);
  setField('sessionLocation', s.location);
  setField('sessionRounds', s.rounds);
  setField('sessionDistance', s.distance);
  setField('sessionGroupSize', s.groupSize);
  setField('sessionConditions', s.conditions);
  setField('sessionNotes', s.notes);
  startPhotoList('session', s.targetImages);
  // Built from the stored firearm even when that firearm is gone.
  fillSessionLoadChoice(s.firearmId, s.loadId);
  openModal('addSessionModal');
}

function sessionFromForm(id) {
  return {
    id: id,
    date: readText(fieldValue('sessionDate')),
    location: readText(fieldValue('sessionLocation')),
    firearmId: fieldValue('sessionFirearm'),
    loadId: fieldValue('sessionLoad'),
    rounds: readWholeFieldOr0(fieldValue('sessionRounds')),
    distance: readText(fieldValue('sessionDistance')),
    groupSize: readText(fieldValue('sessionGroupSize')),
    conditions: readText(fieldValue('sessionConditions')),
    notes: readText(fieldValue('sessionNotes')),
    targetImages: tempSessionImages.map(toTargetPhoto),
  };
}

// Applies a saved session to the list and the round counts.
function storeSession(sessions, firearms, session, editing) {
  if (!editing) {
    moveRoundCounts(firearms, null, session);
    sessions.push(session);
    return;
  }
  for (var i = 0; i < sessions.length; i++) {
    if (sessions[i] && sessions[i].id === session.id) {
      moveRoundCounts(firearms, sessions[i], session);
      sessions[i] = session;
      return;
    }
  }
}

// Removes a session and takes its rounds off its firearm.
function removeSession(sessions, firearms, id) {
  var s = findById(sessions, id);
  if (s) moveRoundCounts(firearms, s, null);
  return sessions.filter(function (x) { return !(x && x.id === id); });
}

async function saveSession(event) {
  event.preventDefault();
  if (!ensureDataLoaded()) return;
  var editId = fieldValue('sessionId');
  storeSession(appData.sessions, appData.firearms, sessionFromForm(editId || newId()), !!editId);
  endPhotoList('session');
  await finishChange('session', editId ? 'Session updated' : 'Session added', 'addSessionModal');
}

async function deleteSession(id) {
  if (!ensureDataLoaded()) return;
  if (!confirm('Delete this range session?')) return;
  appData.sessions = removeSession(appData.sessions, appData.firearms, id);
  await finishChange('session', 'Session deleted');
}


if (typeof document !== 'undefined') {
  var loadFirearmChooser = document.getElementById('loadFirearm');
  if (loadFirearmChooser) loadFirearmChooser.addEventListener('change', onLoadFirearmChange);
}
