// Shared page helpers: the initial document, field readings, number and date
// display, identifiers, building elements from text, choosers and card frames.
// Offers: DEFAULT_DOCUMENT, createInitialDocument, isRecordObject,
//   jsonCompact/jsonIndented, fieldValue, read* readings, format* displays,
//   numberOrNull, fixedText/wholeText (cells with "-" for no number),
//   shownText/textOrDash, todayLocal and the other dates, newId/newImportId,
//   el/elIn, appendChildNode, clearChildren/fillChildren, indexById/findById,
//   emptyState, byId, fillSelect/setSelectValue/setField,
//   cardFrame/fillCard/cardClickHandler/cardRecordIds, drawCards (record
//   grids that keep unchanged cards).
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
