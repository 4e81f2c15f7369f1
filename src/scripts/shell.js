// Page shell: dialogs, tabs, notices, keyboard, start-up.
// Offers: openModal, closeModal, switchTab, showToast, isActive.
// Uses: el, readText (common.js); loadData (store.js); the photo viewer's keys
//   and drop set-up (photos.js).

var TOAST_MS = 3000;

function openModal(modalId) {
  document.getElementById(modalId).classList.add('active');
}

function closeModal(modalId) {
  document.getElementById(modalId).classList.remove('active');
}

// Shows the panel `tabName`; `clickedTab` is the tab button (found by its
// data-tab when not given). Draws nothing.
function switchTab(tabName, clickedTab) {
  var tab = clickedTab || document.querySelector('.nav-tab[data-tab="' + tabName + '"]');
  document.querySelectorAll('.nav-tab').forEach(function (t) { t.classList.remove('active'); });
  document.querySelectorAll('.content-panel').forEach(function (p) { p.classList.remove('active'); });
  if (tab) tab.classList.add('active');
  document.getElementById(tabName).classList.add('active');
}

// A notice at the lower right for 3 s; the message is shown as text.
function showToast(message, type) {
  var kind = type || 'success';
  var toast = el('div', { className: 'toast ' + kind, role: 'status' },
    el('span', { className: 'toast-icon' }, kind === 'success' ? '✓' : '⚠'),
    ' ',
    el('span', { className: 'toast-message' }, readText(message)));
  document.getElementById('toastContainer').appendChild(toast);
  setTimeout(function () { toast.remove(); }, TOAST_MS);
  return toast;
}

function isActive(id) {
  var node = document.getElementById(id);
  return !!node && node.classList.contains('active');
}

// Photo viewer keys while it is open; otherwise Escape hides every dialog.
// Never stops a key's default action.
function handleKeydown(event) {
  if (isActive('imageViewerModal')) {
    if (event.key === 'Escape') closeImageViewer();
    else if (event.key === 'ArrowLeft') navigateImage(-1);
    else if (event.key === 'ArrowRight') navigateImage(1);
    return;
  }
  if (event.key === 'Escape') {
    document.querySelectorAll('.modal.active').forEach(function (m) { m.classList.remove('active'); });
  }
}

function onContentLoaded() {
  if (typeof setupDragDrop === 'function') setupDragDrop();
}

// The window's load event: show the application, then load the document.
function startPage() {
  document.getElementById('appContainer').classList.add('visible');
  return loadData();
}

if (typeof document !== 'undefined') {
  document.addEventListener('DOMContentLoaded', onContentLoaded);
  document.addEventListener('keydown', handleKeydown);
  window.addEventListener('load', startPage);
}
