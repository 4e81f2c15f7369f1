// Shared page helpers: the initial document, field readings, number and date
// display, identifiers, building elements from text, choosers and card frames.
// Offers: DEFAULT_DOCUMENT, createInitialDocument, isRecordObject,
//   jsonCompact/jsonIndented, fieldValue, read* readings, format* displays,
//   numberOrNull, fixedText/wholeText (cells with "-" for no number),
//   shownText/textOrDash, todayLocal and the other dates, newId/newImportId,
//   el/elIn, appendChildNode, clearChildren/fillChildren, indexById/findById,
//   emptyState, byId, fillSelect/setSelectValue/setField,
//   cardFrame/fillCard/cardClickHandler/cardRecordIds, drawCards (record
//   grids that keep unchanged cards); keyboard focus: isShownControl,
//   controlsIn, focusLost, keepFocus (the focus kept across a redraw),
//   dialogShown/hideDialog (a dialog takes the focus and gives it back),
//   moveFocusByTab, pressOnKey and noteInput (key handlers of the page shell).
// Uses: nothing from the other scripts.
// Every global here is a `function` or a `var`, so node tests loading this file
// in a vm context see them as properties of the context.

// ---- Data document ------------------------------------------------------

// The compact JSON text of an empty document (what the host answers when it
// has no data file).
var DEFAULT_DOCUMENT = '{"firearms":[],"loads":[],"sessions":[],"inventory":{"powder":[],"primers":[],"bullets":[],"brass":[],"shellholders":[],"dies":[],"misc":[]},"analysis":{"ocwTests":[],"ladderTests":[],"groupTests":[],"sdTests":[],"tempTests":[]},"settings":{}}';

// A fresh empty document, members in stored order.
function createInitialDocument() {
  return JSON.parse(DEFAULT_DOCUMENT);
}

// A JSON object: not null, not a list.
function isRecordObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The text sent to the host: no white space, members in insertion order,
// NaN and infinities as null, missing members left out.
function jsonCompact(value) {
  return JSON.stringify(value);
}

// The same text with two-space indentation (backup and export files).
function jsonIndented(value) {
  return JSON.stringify(value, null, 2);
}

// ---- Field readings (a field's text -> stored value) -------------------

function fieldValue(id) {
  return document.getElementById(id).value;
}

function readText(s) {
  return s == null ? '' : String(s);
}

var LEADING_INT = /^\s*[+-]?\d+/;
var LEADING_FLOAT = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;

// Leading whole number ("12.7" -> 12), NaN when the text does not begin with one.
function readInt(s) {
  var m = LEADING_INT.exec(readText(s));
  return m ? parseInt(m[0], 10) : NaN;
}

// Leading decimal number ("12abc" -> 12, "1e3" -> 1000), NaN when none.
// Words such as "Infinity" are not numbers here.
function readFloat(s) {
  var m = LEADING_FLOAT.exec(readText(s));
  return m ? parseFloat(m[0]) : NaN;
}

function readIntOr0(s) {
  var n = readInt(s);
  return isNaN(n) ? 0 : n;
}

function readFloatOr0(s) {
  var n = readFloat(s);
  return isNaN(n) ? 0 : n;
}

// null for an empty field, else as readFloat (so NaN for "abc").
function readFloatOrNull(s) {
  var t = readText(s);
  return t === '' ? null : readFloat(t);
}

function readIntOrNull(s) {
  var t = readText(s);
  return t === '' ? null : readInt(t);
}

// A number field's whole part: the field holds a number the form has
// validated ("2e3" is 2000, "0.5e1" is 5), cut toward zero ("12.7" -> 12);
// NaN when empty. Texts from stored records are read with readInt.
function readWholeField(s) {
  var n = readFloat(s);
  return isNaN(n) ? NaN : Math.trunc(n);
}

function readWholeFieldOr0(s) {
  var n = readWholeField(s);
  return isNaN(n) ? 0 : n;
}

function readWholeFieldOrNull(s) {
  var t = readText(s);
  return t === '' ? null : readWholeField(t);
}

// ---- Number display -----------------------------------------------------

// Shortest text that reads back to the same value (41.0 -> "41", 0.50 -> "0.5").
function formatNumber(n) {
  return String(n);
}

// Fixed decimals from the exact binary value, halves away from zero
// (0.125 -> "0.13", 1.005 -> "1.00"). A negative value that rounds to zero
// keeps its sign (-0.04 -> "-0.0"); -0 itself shows as "0.0".
function formatFixed(n, d) {
  return Number(n).toFixed(d);
}

// Nearest integer, halves up (2.5 -> "3", -2.5 -> "-2").
function formatWhole(n) {
  return String(Math.round(Number(n)));
}

// US dollars with two decimals and comma grouping: 1299.5 -> "$1,299.50".
// Takes a number or a decimal text.
function formatPrice(n) {
  var v = typeof n === 'number' ? n : readFloat(n);
  if (!isFinite(v)) return String(v);
  var fixed = Math.abs(v).toFixed(2);
  var parts = fixed.split('.');
  var whole = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  var negative = v < 0 && Number(fixed) !== 0;
  return (negative ? '-$' : '$') + whole + '.' + parts[1];
}

var groupedFormat = null;

// Digit grouping of the platform's locale (1234 -> "1,234" in English); the
// same text as toLocaleString(), with the formatter made once.
function formatGrouped(n) {
  if (!groupedFormat) groupedFormat = new Intl.NumberFormat();
  return groupedFormat.format(Number(n));
}

// A value as a number: only finite numbers count (null, text, NaN and the
// infinities do not).
function numberOrNull(v) {
  return typeof v === 'number' && isFinite(v) ? v : null;
}

// formatFixed and formatWhole for table cells: "-" for a value with no finite number.
function fixedText(v, decimals) {
  var n = numberOrNull(v);
  return n === null ? '-' : formatFixed(n, decimals);
}

function wholeText(v) {
  var n = numberOrNull(v);
  return n === null ? '-' : formatWhole(n);
}

// A stored value as shown: numbers in shortest form, missing as empty text.
function shownText(v) {
  if (v == null) return '';
  return typeof v === 'number' ? formatNumber(v) : String(v);
}

// Shown value, or "-" when empty or missing.
function textOrDash(v) {
  var t = shownText(v);
  return t === '' ? '-' : t;
}

// ---- Dates (calendar dates as YYYY-MM-DD) ------------------------------

function pad2(n) {
  return (n < 10 ? '0' : '') + n;
}

// Today in the user's local calendar.
function todayLocal() {
  var d = new Date();
  return String(d.getFullYear()).padStart(4, '0') + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}

// A local Date at noon of the stored calendar day, or null when the text is
// not YYYY-MM-DD.
function parseDateLocal(ymd) {
  var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(readText(ymd));
  if (!m) return null;
  var d = new Date(2000, 0, 1, 12, 0, 0);
  d.setFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d;
}

// The stored day in the platform's local date format, never shifted by the
// time zone. A text that is not a date is shown as it is.
var localDateFormat = null;

function formatDateLocal(ymd) {
  var d = parseDateLocal(ymd);
  if (!d) return readText(ymd);
  // Same text as toLocaleDateString(), with the formatter made once.
  if (!localDateFormat) localDateFormat = new Intl.DateTimeFormat();
  return localDateFormat.format(d);
}

// ---- Identifiers --------------------------------------------------------

// A record created through its dialog: milliseconds since 1970 in decimal.
function newId() {
  return String(Date.now());
}

// A record brought in by a merge import: the time plus up to nine random
// characters of 0-9a-z, so records imported within one millisecond differ.
function newImportId() {
  return String(Date.now()) + Math.random().toString(36).slice(2, 11);
}

// ---- Elements from text -------------------------------------------------

// Set as properties rather than attributes.
var EL_PROPERTIES = { value: 1, checked: 1, selected: 1, disabled: 1, hidden: 1, textContent: 1, required: 1, htmlFor: 1 };

// el('div', {className: 'x', dataset: {id: '1'}, onclick: fn, title: t}, 'text', child)
// Strings and numbers become text nodes, never markup; null, undefined and
// false children are skipped; arrays are flattened.
function el(tag, props) {
  return buildElement(document, tag, props, arguments, 2);
}

// el() for another window's document (a print window):
// elIn(win.document, 'div', {className: 'x'}, 'text').
function elIn(doc, tag, props) {
  return buildElement(doc, tag, props, arguments, 3);
}

function buildElement(doc, tag, props, children, first) {
  var node = doc.createElement(tag);
  if (props) setProps(node, props);
  for (var i = first; i < children.length; i++) appendChildNode(node, children[i], doc);
  return node;
}

function setProps(node, props) {
  for (var key in props) {
    if (!Object.prototype.hasOwnProperty.call(props, key)) continue;
    var v = props[key];
    if (v == null || v === false) continue;
    if (key === 'className') node.className = v;
    else if (key === 'dataset') Object.assign(node.dataset, v);
    else if (key === 'style' && typeof v === 'object') Object.assign(node.style, v);
    else if (key.charCodeAt(0) === 111 && key.charCodeAt(1) === 110 && typeof v === 'function') {
      node.addEventListener(key.slice(2), v); // on<event>
    } else if (EL_PROPERTIES[key]) node[key] = v;
    else node.setAttribute(key, v === true ? '' : String(v));
  }
}

// Appends one child: a node, a text (as a text node), or an array of these.
function appendChildNode(node, c, doc) {
  if (c == null || c === false) return node;
  if (typeof c !== 'object') node.appendChild((doc || node.ownerDocument).createTextNode(String(c)));
  else if (Array.isArray(c)) for (var i = 0; i < c.length; i++) appendChildNode(node, c[i], doc);
  else node.appendChild(c);
  return node;
}

function clearChildren(node) {
  node.textContent = '';
  return node;
}

// Builds the items into one fragment and puts it in place of the node's children.
function fillChildren(node, items, build) {
  var frag = document.createDocumentFragment();
  for (var i = 0; i < items.length; i++) frag.appendChild(build(items[i], i));
  clearChildren(node).appendChild(frag);
  return node;
}

// ---- Records by identifier ---------------------------------------------

// A Map from identifier to record, for drawing many cards that look records up.
function indexById(list) {
  var map = new Map();
  if (!Array.isArray(list)) return map;
  for (var i = list.length - 1; i >= 0; i--) if (list[i]) map.set(list[i].id, list[i]);
  return map;
}

// The first record with that identifier in a list (or a Map of indexById), or
// null; an empty identifier names none.
function findById(list, id) {
  if (id == null || id === '') return null;
  if (list instanceof Map) return list.get(id) || null;
  if (!Array.isArray(list)) return null;
  for (var i = 0; i < list.length; i++) {
    if (list[i] && list[i].id === id) return list[i];
  }
  return null;
}

// The block shown in place of an empty list: icon, heading, short paragraph.
function emptyState(icon, heading, text) {
  return el('div', { className: 'empty-state' },
    el('div', { className: 'empty-state-icon' }, icon),
    el('h3', null, heading),
    text == null ? null : el('p', null, text));
}

// ---- DOM helpers ------------------------------------------------------------

function byId(id) {
  return document.getElementById(id);
}

// Replaces a chooser's options; keeps `value` chosen when an option has it,
// else the first option.
// A chooser that already holds exactly these options is left as it is: with
// thousands of records, building the options is most of a redraw's cost.
function fillSelect(select, options, value) {
  if (!sameOptions(select, options)) {
    clearChildren(select);
    var frag = document.createDocumentFragment();
    options.forEach(function (o) { frag.appendChild(new Option(o.text, o.value)); });
    select.appendChild(frag);
  }
  setSelectValue(select, value);
}

function sameOptions(select, options) {
  var current = select.options;
  if (current.length !== options.length) return false;
  for (var i = 0; i < options.length; i++) {
    if (current[i].value !== options[i].value || current[i].text !== options[i].text) return false;
  }
  return true;
}

function setSelectValue(select, value) {
  var idx = 0;
  for (var i = 0; i < select.options.length; i++) {
    if (value != null && value !== '' && select.options[i].value === value) { idx = i; break; }
  }
  select.selectedIndex = select.options.length ? idx : -1;
}

function setField(id, v) {
  byId(id).value = shownText(v);
}

// ---- Cards ------------------------------------------------------------------
// All cards of a list share one frame, built once and cloned for each record;
// one listener per grid answers their buttons (data-action, data-index) with
// the card's record identifier.

var cardFrames = {};
var cardRecordIds = new WeakMap();

// labels: the detail rows; actions: [action, text, button class, title].
function cardFrame(kind, labels, actions) {
  if (!cardFrames[kind]) {
    cardFrames[kind] = el('div', { className: 'data-card' },
      el('div', { className: 'data-card-header' }, el('div', null, el('h3'), el('div', { className: 'subtitle' }))),
      el('dl', { className: 'data-card-details' }, labels.map(function (label) {
        return [el('dt', null, label), el('dd')];
      })),
      el('div', { className: 'data-card-actions' }, actions.map(function (a) {
        return el('button', { type: 'button', className: 'btn ' + a[2] + ' btn-sm', title: a[3], 'data-action': a[0] }, a[1]);
      })));
  }
  return cardFrames[kind].cloneNode(true);
}

// A clone of the frame with its texts; `lines` goes below the header and
// `strip` below the details.
function fillCard(card, id, title, subtitle, values, lines, strip) {
  cardRecordIds.set(card, id);
  var head = card.firstChild.firstChild;
  head.firstChild.textContent = title;
  head.lastChild.textContent = subtitle;
  var details = card.children[1];
  for (var i = 0; i < values.length; i++) details.children[2 * i + 1].textContent = values[i];
  if (lines) card.insertBefore(lines, details);
  if (strip) card.insertBefore(strip, card.lastChild);
  return card;
}

// The grid's click listener: actions[name](recordId, index). `holder` is the
// selector of the element whose record id is in cardRecordIds (a card unless told).
function cardClickHandler(actions, holder) {
  var selector = holder || '.data-card';
  return function (e) {
    var target = e.target.closest('[data-action]');
    var card = target && target.closest(selector);
    if (!card || !cardRecordIds.has(card) || !e.currentTarget.contains(card)) return;
    var action = actions[target.dataset.action];
    if (action) action(cardRecordIds.get(card), Number(target.dataset.index));
  };
}

// ---- Card grids kept across redraws ------------------------------------------

function sameValues(a, b) {
  if (a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}

// The card drawn for each record, with the values it was drawn from.
var drawnCards = new WeakMap();
var cardInputs = [];

// Cards per chunk of a grid: a multiple of every column count the window can hold.
var CARDS_PER_CHUNK = 12;

// Shows one card per record in the grid. A record whose card inputs
// (inputsOf(record, out)) are the ones its card was drawn from keeps that
// card; only new and changed records get a new card (build), so saving one
// record of thousands redraws one card. The cards go into chunks (each a grid
// of the same columns), so a chunk outside the window costs no layout.
function drawCards(grid, records, inputsOf, build) {
  var taken = new Set();
  var cards = new Array(records.length);
  for (var i = 0; i < records.length; i++) {
    var r = records[i];
    cardInputs.length = 0;
    inputsOf(r, cardInputs);
    var drawn = drawnCards.get(r);
    if (drawn && drawn.grid === grid && !taken.has(drawn.card) && sameValues(drawn.inputs, cardInputs)) {
      taken.add(drawn.card);
      cards[i] = drawn.card;
    } else {
      cards[i] = build(r);
      drawnCards.set(r, { grid: grid, inputs: cardInputs.slice(), card: cards[i] });
    }
  }
  grid.classList.add('card-chunks');
  var chunks = [];
  for (var c = 0; c * CARDS_PER_CHUNK < cards.length; c++) {
    var chunk = grid.children[c];
    if (!chunk || !chunk.classList.contains('card-chunk')) chunk = el('div', { className: 'data-grid card-chunk' });
    placeChildren(chunk, cards.slice(c * CARDS_PER_CHUNK, (c + 1) * CARDS_PER_CHUNK));
    chunks.push(chunk);
  }
  placeChildren(grid, chunks);
}

// Makes `nodes` the children of `parent` in order, moving only what differs.
function placeChildren(parent, nodes) {
  var wanted = new Set(nodes);
  var child = parent.firstChild;
  while (child) {
    var next = child.nextSibling;
    if (!wanted.has(child)) parent.removeChild(child);
    child = next;
  }
  if (!parent.firstChild) {
    fillChildren(parent, nodes, function (n) { return n; });
    return;
  }
  var at = parent.firstChild;
  for (var i = 0; i < nodes.length; i++) {
    if (nodes[i] === at) at = at.nextSibling;
    else parent.insertBefore(nodes[i], at);
  }
}

// ---- Keyboard focus ------------------------------------------------------------
// What Tab reaches and how it goes round, the dialogs that take the focus
// when they open, keep Tab inside and give it back when they close, and the
// place a control held before a redraw replaced it.

var FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';
// Overlays that hold the focus while shown: the dialogs and the photo viewer.
var DIALOG_SELECTOR = '.modal, .image-viewer-modal';
// A tab panel not shown (content-visibility skips it but keeps its boxes).
var HIDDEN_PANEL = '.content-panel:not(.active)';
// Parts of the page a control lives in, nearest first.
var SECTION_SELECTOR = '.analysis-panel, .inv-panel, .content-panel, ' + DIALOG_SELECTOR;

// A part of the page that is in the document and shown (not in a hidden
// panel, dialog or inert part). WebKit's checkVisibility does not see what
// content-visibility skips, hence the panels by name.
function isShownArea(node) {
  if (!node || !node.isConnected || node.closest(HIDDEN_PANEL + ', [inert]')) return false;
  if (typeof node.checkVisibility === 'function') return node.checkVisibility({ visibilityProperty: true });
  return node.getClientRects().length > 0;
}

// A control Tab would reach: enabled, in the tab order, and shown.
function isShownControl(node) {
  return !!node && !node.disabled && node.tabIndex >= 0 && node.type !== 'hidden' && isShownArea(node);
}

// The controls of a part of the page in document order.
function controlsIn(root) {
  return Array.prototype.filter.call(root.querySelectorAll(FOCUSABLE), isShownControl);
}

function isShownDialog(node) {
  return !!node && node.isConnected && node.classList.contains('active');
}

// The dialog in front: the highest layer, the later one among equals.
function frontDialog() {
  var front = null;
  var frontLayer = -Infinity;
  document.querySelectorAll(DIALOG_SELECTOR).forEach(function (d) {
    if (!isShownDialog(d)) return;
    var layer = Number(getComputedStyle(d).zIndex) || 0;
    if (layer >= frontLayer) { front = d; frontLayer = layer; }
  });
  return front;
}

// Where a dialog puts the focus when it opens: the first control of its
// body (its first field), else its first control.
function dialogEntry(dialog) {
  var body = dialog.querySelector('.modal-body');
  return (body && controlsIn(body)[0]) || controlsIn(dialog)[0] || null;
}

// The card (an element of cardRecordIds) a control sits in, or null.
function recordHolderOf(node) {
  for (var n = node.parentElement; n; n = n.parentElement) if (cardRecordIds.has(n)) return n;
  return null;
}

// What tells a control from the others of its list: a redrawn card's Edit
// button has the same text, action and position as the one it replaced.
function controlSignature(node) {
  return [node.tagName, node.getAttribute('data-action'), node.getAttribute('data-index'),
    node.getAttribute('title'), node.textContent].join('|');
}

// The controls among `nodes` alike to the place's control (of the same card
// when `holder` is given).
function alikeControls(nodes, className, signature, holder) {
  return Array.prototype.filter.call(nodes, function (n) {
    return n.className === className && controlSignature(n) === signature && (!holder || recordHolderOf(n) === holder);
  });
}

// A control, and how to find its counterpart once a redraw has replaced it:
// the nearest element with an id around it, the record of its card, which
// of the alike controls there it was, its section and its dialog.
function focusPlace(node) {
  if (!node || node === document.body || node === document.documentElement || !node.isConnected) return null;
  var scope = node.parentElement && node.parentElement.closest('[id]');
  var holder = recordHolderOf(node);
  var signature = controlSignature(node);
  var alike = alikeControls((holder || scope || document).querySelectorAll(node.tagName), node.className, signature, holder);
  return {
    control: node,
    scopeId: scope ? scope.id : null,
    holderSelector: holder ? holderSelector(holder) : null,
    recordId: holder ? cardRecordIds.get(holder) : undefined,
    className: node.className,
    signature: signature,
    ordinal: Math.max(0, alike.indexOf(node)),
    section: node.closest(SECTION_SELECTOR),
    dialog: node.closest(DIALOG_SELECTOR),
  };
}

// Elements of the kind of a card (a card, a table row).
function holderSelector(holder) {
  var cls = holder.classList[0];
  return holder.tagName.toLowerCase() + (cls ? '.' + CSS.escape(cls) : '');
}

// The card now drawn for the place's record in its scope, or null.
function recordHolderIn(scope, place) {
  var cards = scope.querySelectorAll(place.holderSelector);
  for (var i = 0; i < cards.length; i++) if (cardRecordIds.get(cards[i]) === place.recordId) return cards[i];
  return null;
}

// The last shown control before `node` within `root`.
function controlBefore(root, node) {
  var found = null;
  var all = root.querySelectorAll(FOCUSABLE);
  for (var i = 0; i < all.length; i++) {
    var c = all[i];
    if (c === node || node.contains(c) || (node.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING)) break;
    if (isShownControl(c)) found = c;
  }
  return found;
}

// The control a section offers when the one in it is gone: a dialog's entry,
// a panel's add button (its first main button outside the cards), else its
// first control.
function sectionEntry(section) {
  if (section.matches(DIALOG_SELECTOR)) return dialogEntry(section);
  var controls = controlsIn(section);
  for (var i = 0; i < controls.length; i++) {
    if (controls[i].classList.contains('btn-primary') && !recordHolderOf(controls[i])) return controls[i];
  }
  return controls[0] || null;
}

// The counterpart of a gone control in its scope: the alike control of the
// same record's card (or the card's first control), or the alike control at
// its position; else the control just before the scope.
function counterpartIn(scope, place) {
  var holder = place.recordId === undefined ? null : recordHolderIn(scope, place);
  if (holder || place.recordId === undefined) {
    var within = controlsIn(holder || scope);
    var alike = alikeControls(within, place.className, place.signature, holder);
    if (alike.length) return alike[Math.min(place.ordinal, alike.length - 1)];
    if (holder && within.length) return within[0];
  }
  return controlBefore(scope.closest(SECTION_SELECTOR) || document.body, scope);
}

// The control to focus for a remembered place: the control itself while it
// is shown; when it lay in a dialog now closed, the place that dialog was
// opened from; after a redraw, its counterpart; else its section's entry.
function placeControl(place, depth) {
  if (!place || (depth || 0) > 8) return null;
  if (isShownControl(place.control)) return place.control;
  if (place.dialog && !isShownDialog(place.dialog)) return placeControl(dialogReturns.get(place.dialog), (depth || 0) + 1);
  var scope = place.scopeId ? document.getElementById(place.scopeId) : null;
  var found = scope && isShownArea(scope) ? counterpartIn(scope, place) : null;
  if (!found && place.section && isShownArea(place.section)) found = sectionEntry(place.section);
  return found;
}

// Whether the last key or pointer press came from the keyboard (noteInput):
// a focus moved by the page then shows its ring only for a keyboard user.
var keyboardInUse = false;

// Where the last press of the pointer was when it gave the focus to no
// control: Tab goes on from there, as in a browser.
var tabStartPoint = null;

function noteInput(event) {
  keyboardInUse = event.type === 'keydown';
  if (event.type !== 'pointerdown') return;
  var target = event.target;
  tabStartPoint = target && target.closest && !target.closest(FOCUSABLE) ? target : null;
}

// Moves the focus as the keyboard would: with its ring when the keyboard is
// in use (WebKit shows none on a focused element that is not a field or a
// button unless told).
function focusControl(node, preventScroll) {
  node.focus({ focusVisible: keyboardInUse, preventScroll: !!preventScroll });
}

// Whether the focus is nowhere a user can see it: on the page itself, or on
// a control that is no longer shown.
function focusLost() {
  var a = document.activeElement;
  return !a || a === document.body || a === document.documentElement || !isShownControl(a);
}

function returnFocus(place) {
  var target = placeControl(place);
  if (target) focusControl(target);
}

// Where the focus is now; the returned function puts it back there, or on
// its counterpart, when a redraw or a closed dialog has lost it meanwhile.
function keepFocus() {
  var place = focusPlace(document.activeElement);
  return function () {
    if (focusLost()) returnFocus(place);
  };
}

// The place each dialog was opened from (kept after it closes, so that a
// dialog opened from another finds its way back through that one).
var dialogReturns = new WeakMap();

// A dialog just shown takes the focus: it remembers where the focus was and
// puts it on its first field (or its first control).
function dialogShown(dialog) {
  if (!dialog.contains(document.activeElement)) dialogReturns.set(dialog, focusPlace(document.activeElement));
  var entry = dialogEntry(dialog);
  if (entry) focusControl(entry, true);
}

// Hides a dialog (or removes one built at run time) and, when the focus was
// in it or lost, gives it back to where the dialog was opened from. A hidden
// dialog keeps no focus: an Enter pressed in a field no longer shown would
// submit again.
function hideDialog(dialog, remove) {
  var inside = dialog.contains(document.activeElement);
  var held = inside || focusLost();
  if (inside) document.activeElement.blur();
  if (remove) dialog.remove();
  else dialog.classList.remove('active');
  if (held) returnFocus(dialogReturns.get(dialog));
}

// The Tab key, with or without Shift. WebKitGTK names Shift+Tab
// "Unidentified" (GTK turns it into its own ISO_Left_Tab key); its code
// stays "Tab". Can go once the engine names it "Tab".
function isTabKey(event) {
  return event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
}

// Tab and Shift+Tab go from shown control to shown control in the order
// they stand: round the dialog in front while one is shown, else round the
// page; a focus outside them (or on none) comes in at the first (backwards,
// the last) control. The page moves the focus itself: WebKitGTK's own Tab
// also stops on the unseen controls of tab panels that content-visibility
// hides (and making those inert costs a restyle of every card at each tab
// switch). Can go once the engine leaves skipped content out of its tab order.
function moveFocusByTab(event) {
  if (!isTabKey(event) || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  var dialog = frontDialog();
  var next = dialog ? nextInDialog(dialog, event.shiftKey) : nextInPage(event.shiftKey);
  tabStartPoint = null;
  if (next) next.focus({ focusVisible: true });
}

function nextInDialog(dialog, back) {
  var controls = controlsIn(dialog);
  if (!controls.length) return null;
  var at = controls.indexOf(document.activeElement);
  if (at < 0) return controls[back ? controls.length - 1 : 0];
  return controls[(at + (back ? -1 : 1) + controls.length) % controls.length];
}

// A Tab stop of the page: a shown control; hidden panels and dialogs are
// passed over whole.
function tabStopFilter(node) {
  if (node.matches(HIDDEN_PANEL) || (node.matches(DIALOG_SELECTOR) && !isShownDialog(node))) return NodeFilter.FILTER_REJECT;
  return node.matches(FOCUSABLE) && isShownControl(node) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
}

// The page's next Tab stop after the focus, or after the place of the last
// click when no control has it (before them when `back`), going round from
// the end to the start.
function nextInPage(back) {
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT, { acceptNode: tabStopFilter });
  var from = document.activeElement;
  if (!from || from === document.body) from = tabStartPoint;
  var found = null;
  if (from && from !== document.body && document.body.contains(from)) {
    walker.currentNode = from;
    found = back ? walker.previousNode() : walker.nextNode();
  }
  if (found) return found;
  if (!back) {
    walker.currentNode = document.body;
    return walker.nextNode();
  }
  var last = document.body;
  while (last.lastElementChild) last = last.lastElementChild;
  walker.currentNode = last;
  return tabStopFilter(last) === NodeFilter.FILTER_ACCEPT ? last : walker.previousNode();
}

// An element that acts as a button without being one (a photo area, a photo
// thumbnail: role "button" and a tab stop) answers Enter and Space as a click.
function pressOnKey(event) {
  if ((event.key !== 'Enter' && event.key !== ' ') || event.altKey || event.ctrlKey || event.metaKey) return;
  var target = event.target;
  if (!target || !target.getAttribute || target.getAttribute('role') !== 'button' || target.tagName === 'BUTTON') return;
  event.preventDefault();
  target.click();
}
