// Page shell: dialogs, tabs, notices, keyboard, start-up, and the error
// notice for any exception a handler lets through.
// Offers: openModal, closeModal, holdDialog, releaseDialog, switchTab, showToast,
//   showPageAlert, hidePageAlert (the notices above the panels),
//   showStatusNotice, hideStatusNotice (what the program is busy with), isActive.
// Uses: el, readText, dialogShown, hideDialog, focusLost, focusControl,
//   moveFocusByTab, pressOnKey, noteInput (common.js); loadData, failureText
//   (store.js); the photo viewer's keys and drop set-up: closeImageViewer,
//   navigateImage, setupDragDrop (photos.js).

var TOAST_MS = 3000;

// Shows a dialog scrolled to its top, wherever it was left the last time,
// and ready for a submit even when an earlier change of it is still saving;
// it takes the keyboard focus.
function openModal(modalId) {
  var modal = document.getElementById(modalId);
  releaseDialog(modalId, dialogHolds.get(modalId));
  modal.classList.add('active');
  modal.scrollTop = 0;
  modal.querySelectorAll('.modal-content').forEach(function (box) { box.scrollTop = 0; });
  dialogShown(modal);
}

// The focus goes back to where the dialog was opened from.
function closeModal(modalId) {
  hideDialog(document.getElementById(modalId));
}

// Dialogs whose change is being saved, each with the token of that change.
var dialogHolds = new Map();

// While a dialog's change is saved, another submit of its form does nothing
// and its submit buttons are disabled. Returns the token for releaseDialog.
function holdDialog(modalId) {
  var token = {};
  dialogHolds.set(modalId, token);
  setSubmitDisabled(document.getElementById(modalId), true);
  return token;
}

// Ends the hold of that change; a later opening may have ended it already.
function releaseDialog(modalId, token) {
  if (dialogHolds.get(modalId) !== token) return;
  dialogHolds.delete(modalId);
  setSubmitDisabled(document.getElementById(modalId), false);
}

function setSubmitDisabled(modal, disabled) {
  if (!modal) return;
  modal.querySelectorAll('[type="submit"]').forEach(function (b) { b.disabled = disabled; });
}

// Runs before a form's own submit handler: the form of a held dialog, or of
// a dialog no longer shown, stops here.
function refuseHeldSubmit(event) {
  var modal = event.target.closest('.modal');
  if (!modal || (modal.classList.contains('active') && !dialogHolds.has(modal.id))) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

// Shows the panel `tabName`; `clickedTab` is the tab button (found by its
// data-tab when not given). Draws nothing. A focus left in the panel just
// hidden goes to the tab shown.
function switchTab(tabName, clickedTab) {
  var tab = clickedTab || document.querySelector('.nav-tab[data-tab="' + tabName + '"]');
  document.querySelectorAll('.nav-tab').forEach(function (t) { t.classList.remove('active'); });
  document.querySelectorAll('.content-panel').forEach(function (p) { p.classList.remove('active'); });
  if (tab) {
    tab.classList.add('active');
    revealTab(tab);
  }
  document.getElementById(tabName).classList.add('active');
  if (tab && focusLost()) focusControl(tab);
}

// Scrolls the tab bar sideways, and only it, so that the whole tab is in view.
function revealTab(tab) {
  var bar = tab.parentElement;
  var inset = parseFloat(getComputedStyle(bar).paddingLeft) || 0;
  var box = bar.getBoundingClientRect();
  var t = tab.getBoundingClientRect();
  if (t.left < box.left + inset) bar.scrollLeft -= box.left + inset - t.left;
  else if (t.right > box.right - inset) bar.scrollLeft += t.right - (box.right - inset);
}

// Pixels a wheel event moves, whatever unit it comes in.
function wheelPixels(delta, mode, pageSize) {
  if (mode === 1) return delta * 40;
  if (mode === 2) return delta * pageSize;
  return delta;
}

// An up-down wheel over the tab bar scrolls it sideways while it can move
// that way; at its ends the page scrolls as usual.
function onTabBarWheel(event) {
  var bar = event.currentTarget;
  if (event.deltaX !== 0 || event.deltaY === 0 || bar.scrollWidth <= bar.clientWidth) return;
  var before = bar.scrollLeft;
  bar.scrollLeft += wheelPixels(event.deltaY, event.deltaMode, bar.clientWidth);
  if (bar.scrollLeft !== before) event.preventDefault();
}

// Keyboard focus only: a tab focused by a mouse press must stay under the
// pointer until the click lands (the click itself brings it into view).
function onTabFocus(event) {
  var tab = event.target;
  if (tab.classList.contains('nav-tab') && tab.matches(':focus-visible')) revealTab(tab);
}

// A notice at the lower right for 3 s; the message is shown as text.
function showToast(message, type) {
  var kind = type || 'success';
  var toast = noticeAtLowerRight(kind, el('span', { className: 'toast-icon' }, kind === 'success' ? '✓' : '⚠'), message);
  setTimeout(function () { toast.remove(); }, TOAST_MS);
  return toast;
}

function noticeAtLowerRight(kind, icon, message) {
  var notice = el('div', { className: 'toast ' + kind, role: 'status' },
    icon, ' ', el('span', { className: 'toast-message' }, readText(message)));
  document.getElementById('toastContainer').appendChild(notice);
  return notice;
}

// A quiet notice at the lower right of what the program is busy with
// ("Saving…"), until hideStatusNotice(id); shown again, it stays one.
function showStatusNotice(id, message) {
  if (typeof document === 'undefined' || document.getElementById(id)) return;
  noticeAtLowerRight('status', el('span', { className: 'status-spinner', 'aria-hidden': 'true' }), message).id = id;
}

function hideStatusNotice(id) {
  removeNotice(id);
}

function removeNotice(id) {
  if (typeof document === 'undefined') return;
  var notice = document.getElementById(id);
  if (notice) notice.remove();
}

// A notice that stays above the panels (load or save failure, a load that
// waits), with a "Try Again" button when it has a retry; shown again with a
// new text, it replaces the old one.
function showPageAlert(id, message, retry) {
  if (typeof document === 'undefined') return;
  var button = null;
  if (retry) {
    button = el('button', { type: 'button', className: 'btn btn-primary btn-sm' }, 'Try Again');
    button.addEventListener('click', function () {
      button.disabled = true;
      Promise.resolve(retry()).finally(function () { button.disabled = false; });
    });
  }
  var notice = el('div', { id: id, className: 'page-alert', role: 'alert' },
    el('span', { className: 'page-alert-icon' }, '⚠'),
    el('span', { className: 'page-alert-text' }, message),
    button);
  var old = document.getElementById(id);
  if (old) { old.replaceWith(notice); return; }
  var main = document.getElementById('mainContent');
  main.parentNode.insertBefore(notice, main);
}

function hidePageAlert(id) {
  removeNotice(id);
}

function isActive(id) {
  var node = document.getElementById(id);
  return !!node && node.classList.contains('active');
}

// Tab goes round the shown controls (of the dialog in front, if any); Enter
// and Space press an element that acts as a button. Photo viewer keys while
// it is open; otherwise Escape hides every dialog. Never stops the default
// action of any other key.
function handleKeydown(event) {
  moveFocusByTab(event);
  pressOnKey(event);
  if (isActive('imageViewerModal')) {
    if (event.key === 'Escape') closeImageViewer();
    else if (event.key === 'ArrowLeft') navigateImage(-1);
    else if (event.key === 'ArrowRight') navigateImage(1);
    return;
  }
  if (event.key === 'Escape') {
    document.querySelectorAll('.modal.active').forEach(function (modal) { hideDialog(modal); });
  }
}

// Messages of the error notices now shown, so a repeating failure shows once.
var errorNoticesShown = new Set();

// Any exception that reaches the page (a handler that throws or rejects)
// ends in an error notice.
function reportUnexpectedError(err) {
  console.error('Unexpected error:', err);
  var message = 'Something went wrong: ' + failureText(err);
  if (errorNoticesShown.has(message)) return;
  errorNoticesShown.add(message);
  showToast(message, 'error');
  setTimeout(function () { errorNoticesShown.delete(message); }, TOAST_MS);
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
  document.addEventListener('keydown', noteInput, true);
  document.addEventListener('pointerdown', noteInput, true);
  document.addEventListener('submit', refuseHeldSubmit, true);
  window.addEventListener('load', startPage);
  window.addEventListener('error', function (e) { reportUnexpectedError(e.error || e.message); });
  window.addEventListener('unhandledrejection', function (e) { reportUnexpectedError(e.reason); });
  var tabBar = document.querySelector('.nav-tabs');
  if (tabBar) {
    tabBar.addEventListener('wheel', onTabBarWheel, { passive: false });
    tabBar.addEventListener('focusin', onTabFocus);
  }
}
