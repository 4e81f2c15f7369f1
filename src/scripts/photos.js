// Photos of records: taking them in (picker and drop), shrinking, the dialogs'
// previews, and the full-screen viewer.
// Offers: tempFirearmImages, tempLoadImages, tempSessionImages, startPhotoList,
//   endPhotoList, renderSessionImagePreview, openImageViewer, closeImageViewer,
//   navigateImage, setupDragDrop; the markup's handleFirearmImageUpload,
//   handleLoadImageUpload, handleSessionImageUpload, deleteCurrentImage.
// Uses: el, clearChildren, findById, keepFocus, dialogShown, hideDialog
//   (common.js); appData, ensureDataLoaded, saveData (store.js); refreshAfter (views.js); showToast, isActive
//   (shell.js); the target-photo forms of records.js (toTargetPhoto,
//   targetPhotoImage, targetPhotoAnalysis, spreadBadgeText);
//   openTargetAnalyzer (target-analyzer.js).

// Working lists of the open dialogs (the session list holds TargetPhoto objects).
var tempFirearmImages = [];
var tempLoadImages = [];
var tempSessionImages = [];

// Viewer state: type "firearm" or "load", record id, shown position.
var currentViewerType = null;
var currentViewerId = null;
var currentImageIndex = 0;

// Bumped at every opening of a dialog, so that photos still being read for an
// earlier opening are dropped instead of reaching another record.
var photoListGeneration = { firearm: 0, load: 0, session: 0 };

var PHOTO_MAX_SIDE = 1200;
var PHOTO_QUALITY = 0.8;

// ---- Pure helpers ---------------------------------------------------------

// Size after shrinking so that neither side exceeds its limit; each side
// rounded to the nearest pixel (halves up) and at least 1 pixel.
function resizeDimensions(w, h, maxWidth, maxHeight) {
  maxWidth = maxWidth || PHOTO_MAX_SIDE;
  maxHeight = maxHeight || PHOTO_MAX_SIDE;
  if (w <= maxWidth && h <= maxHeight) return { width: w, height: h };
  var width, height;
  // The smaller ratio decides; compared and applied without an intermediate
  // rounded ratio so exact halves round as they should.
  if (maxWidth * h <= maxHeight * w) {
    width = maxWidth;
    height = h * maxWidth / w;
  } else {
    width = w * maxHeight / h;
    height = maxHeight;
  }
  return { width: Math.max(1, Math.floor(width + 0.5)), height: Math.max(1, Math.floor(height + 0.5)) };
}

function isImageFile(file) {
  return String((file && file.type) || '').indexOf('image/') === 0;
}

// ---- Reading and shrinking --------------------------------------------------

function fileToBase64(file) {
  return new Promise(function (resolve, reject) {
    var reader = new FileReader();
    reader.onload = function () { resolve(reader.result); };
    reader.onerror = function () { reject(reader.error); };
    reader.readAsDataURL(file);
  });
}

function decodeImage(src) {
  return new Promise(function (resolve, reject) {
    var img = new Image();
    img.onload = function () { resolve(img); };
    img.onerror = function () { reject(new Error('The image could not be decoded')); };
    img.src = src;
  });
}

// Decodes a photo and re-encodes it as JPEG, shrunk to fit the limits.
async function resizeImage(base64, maxWidth, maxHeight, quality) {
  if (maxWidth === undefined) maxWidth = PHOTO_MAX_SIDE;
  if (maxHeight === undefined) maxHeight = PHOTO_MAX_SIDE;
  if (quality === undefined) quality = PHOTO_QUALITY;
  var img = await decodeImage(base64);
  if (!img.naturalWidth || !img.naturalHeight) throw new Error('The image has no size');
  var size = resizeDimensions(img.naturalWidth, img.naturalHeight, maxWidth, maxHeight);
  var canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  var ctx = canvas.getContext('2d');
  // High-quality filtering keeps small details such as bullet holes.
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  // JPEG has no transparency: transparent parts would come out black.
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, size.width, size.height);
  ctx.drawImage(img, 0, 0, size.width, size.height);
  return canvas.toDataURL('image/jpeg', quality);
}

// ---- Working lists ----------------------------------------------------------

// Starts a dialog's working list from a record's photos (a copy).
function startPhotoList(kind, stored) {
  photoListGeneration[kind]++;
  var list = Array.isArray(stored) ? stored : [];
  if (kind === 'firearm') tempFirearmImages = list.slice();
  else if (kind === 'load') tempLoadImages = list.slice();
  else tempSessionImages = list.map(toTargetPhoto);
  renderPhotoPreview(kind);
}

// Ends the current batch tie (after a save), so late photos are dropped.
function endPhotoList(kind) {
  photoListGeneration[kind]++;
}

function appendPhoto(kind, dataUrl) {
  if (kind === 'firearm') tempFirearmImages.push(dataUrl);
  else if (kind === 'load') tempLoadImages.push(dataUrl);
  else tempSessionImages.push({ image: dataUrl, analysis: null });
}

function renderPhotoPreview(kind) {
  if (kind === 'firearm') renderFirearmImagePreview();
  else if (kind === 'load') renderLoadImagePreview();
  else renderSessionImagePreview();
}

var PHOTO_DIALOGS = { firearm: 'addFirearmModal', load: 'addLoadModal', session: 'addSessionModal' };

// A batch belongs to one opening of its dialog: it ends when the dialog is
// opened again, saved, or closed.
function photoBatchOpen(kind, gen) {
  return photoListGeneration[kind] === gen && isActive(PHOTO_DIALOGS[kind]);
}

// Reads, shrinks and appends image files one after the other; other files are
// skipped silently, failures are logged and skipped. Late results of an ended
// batch are dropped.
async function takePhotosIn(kind, files, errorText) {
  var gen = photoListGeneration[kind];
  for (var i = 0; i < files.length; i++) {
    if (!isImageFile(files[i])) continue;
    try {
      var dataUrl = await resizeImage(await fileToBase64(files[i]));
      if (!photoBatchOpen(kind, gen)) return;
      appendPhoto(kind, dataUrl);
    } catch (err) {
      console.error(errorText, err);
    }
  }
  if (photoBatchOpen(kind, gen)) renderPhotoPreview(kind);
}

async function handlePhotoInput(kind, event) {
  var input = event.target;
  try {
    await takePhotosIn(kind, Array.prototype.slice.call(input.files || []), 'Error processing image:');
  } finally {
    input.value = '';
  }
}

function handleFirearmImageUpload(event) { return handlePhotoInput('firearm', event); }
function handleLoadImageUpload(event) { return handlePhotoInput('load', event); }
function handleSessionImageUpload(event) { return handlePhotoInput('session', event); }

var PHOTO_DROP_AREAS = { firearmImageUpload: 'firearm', loadImageUpload: 'load', sessionImageUpload: 'session' };
var dragDropReady = false;

function setupDragDrop() {
  if (dragDropReady) return;
  dragDropReady = true;
  Object.keys(PHOTO_DROP_AREAS).forEach(function (areaId) {
    var area = document.getElementById(areaId);
    if (!area) return;
    var kind = PHOTO_DROP_AREAS[areaId];
    area.addEventListener('dragover', function (e) {
      e.preventDefault();
      area.classList.add('dragover');
    });
    area.addEventListener('dragleave', function () { area.classList.remove('dragover'); });
    area.addEventListener('drop', function (e) {
      e.preventDefault();
      area.classList.remove('dragover');
      var files = Array.prototype.slice.call((e.dataTransfer && e.dataTransfer.files) || []).filter(isImageFile);
      takePhotosIn(kind, files, 'Error processing dropped image:');
    });
  });
}

// ---- Previews ----------------------------------------------------------------

function removeButton(className, onClick) {
  return el('button', { type: 'button', className: className, onclick: onClick }, '×');
}

// A preview redrawn while one of its buttons had the focus gives it to the
// button at that place (or the photo area before it).
function renderPlainPreview(gridId, list, remove) {
  var restoreFocus = keepFocus();
  var grid = clearChildren(document.getElementById(gridId));
  list.forEach(function (src, i) {
    grid.appendChild(el('div', { className: 'image-preview-item' },
      el('img', { src: src, alt: 'Photo ' + (i + 1) }),
      removeButton('image-preview-remove', function () { remove(i); })));
  });
  restoreFocus();
}

function renderFirearmImagePreview() {
  renderPlainPreview('firearmImagePreview', tempFirearmImages, removeFirearmImage);
}

function renderLoadImagePreview() {
  renderPlainPreview('loadImagePreview', tempLoadImages, removeLoadImage);
}

function renderSessionImagePreview() {
  var restoreFocus = keepFocus();
  var grid = clearChildren(document.getElementById('sessionImagePreview'));
  tempSessionImages.forEach(function (p, i) {
    var analysis = targetPhotoAnalysis(p);
    grid.appendChild(el('div', { className: 'image-preview-item session-preview-item' },
      el('img', { src: targetPhotoImage(p), alt: 'Target ' + (i + 1) }),
      analysis ? el('span', { className: 'target-thumb-badge' }, spreadBadgeText(analysis)) : null,
      removeButton('image-preview-remove session-preview-remove', function () { removeSessionImage(i); }),
      el('button', {
        type: 'button', className: 'image-preview-analyze', title: 'Analyze target',
        onclick: function () { openTargetAnalyzer(i); },
      }, '🎯')));
  });
  restoreFocus();
}

function removeFirearmImage(idx) {
  tempFirearmImages.splice(idx, 1);
  renderFirearmImagePreview();
}

function removeLoadImage(idx) {
  tempLoadImages.splice(idx, 1);
  renderLoadImagePreview();
}

function removeSessionImage(idx) {
  tempSessionImages.splice(idx, 1);
  renderSessionImagePreview();
}

// ---- Full-screen viewer -----------------------------------------------------

function viewerRecord(type, id) {
  return findById(type === 'firearm' ? appData.firearms : appData.loads, id);
}

function recordImages(record) {
  return record && Array.isArray(record.images) ? record.images : [];
}

function openImageViewer(type, id, startIndex) {
  var record = viewerRecord(type, id);
  if (!recordImages(record).length) return;
  currentViewerType = type;
  currentViewerId = id;
  currentImageIndex = startIndex || 0;
  updateImageViewer();
  var viewer = document.getElementById('imageViewerModal');
  viewer.classList.add('active');
  dialogShown(viewer);
}

function updateImageViewer() {
  var record = viewerRecord(currentViewerType, currentViewerId);
  if (!record) return;
  var images = recordImages(record);
  document.getElementById('imageViewerImg').src = images[currentImageIndex] || '';
  document.getElementById('imageViewerCounter').textContent = (currentImageIndex + 1) + ' / ' + images.length;
  var stepping = images.length > 1 ? '' : 'none';
  document.querySelectorAll('#imageViewerModal .image-viewer-nav').forEach(function (b) { b.style.display = stepping; });
}

function navigateImage(direction) {
  var n = recordImages(viewerRecord(currentViewerType, currentViewerId)).length;
  if (!n) return;
  currentImageIndex = (currentImageIndex + direction + n) % n;
  updateImageViewer();
}

function closeImageViewer() {
  hideDialog(document.getElementById('imageViewerModal'));
  currentViewerType = null;
  currentViewerId = null;
  currentImageIndex = 0;
}

// Deletes the shown photo from the stored record itself and saves.
async function deleteCurrentImage() {
  if (!ensureDataLoaded()) return;
  if (!confirm('Delete this image?')) return;
  var type = currentViewerType;
  var id = currentViewerId;
  var images = recordImages(viewerRecord(type, id));
  if (currentImageIndex >= images.length) return;
  images.splice(currentImageIndex, 1);
  var saved = await saveData();
  refreshAfter('photo', type === 'firearm' ? 'firearm' : 'load');
  if (currentViewerType === type && currentViewerId === id) {
    if (!images.length) closeImageViewer();
    else {
      currentImageIndex = Math.min(currentImageIndex, images.length - 1);
      updateImageViewer();
    }
  }
  if (saved !== false) showToast('Image deleted', 'success');
}
