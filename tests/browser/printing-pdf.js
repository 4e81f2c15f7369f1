// Reads printed PDF files for the print suites: page sizes and the boxes that
// the pages paint (from the content streams themselves), the text through
// poppler's pdftotext, and page pictures through pdftoppm.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

// ---- Objects ----------------------------------------------------------------

const DELIMITERS = '()<>[]{}/%';
const isSpace = (c) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09 || c === 0x0c || c === 0x00;

class Ref {
  constructor(num) { this.num = num; }
}
class Name {
  constructor(name) { this.name = name; }
}
class Op {
  constructor(op) { this.op = op; }
}

// Tokens of PDF object syntax and of content streams over a Buffer.
class Lexer {
  constructor(buf, pos = 0) { this.buf = buf; this.pos = pos; }

  skip() {
    const b = this.buf;
    while (this.pos < b.length) {
      const c = b[this.pos];
      if (isSpace(c)) this.pos++;
      else if (c === 0x25) { while (this.pos < b.length && b[this.pos] !== 0x0a && b[this.pos] !== 0x0d) this.pos++; }
      else break;
    }
  }

  word() {
    const b = this.buf;
    const start = this.pos;
    while (this.pos < b.length && !isSpace(b[this.pos]) && !DELIMITERS.includes(String.fromCharCode(b[this.pos]))) this.pos++;
    return b.toString('latin1', start, this.pos);
  }

  // One value, or an Op for a bare word; undefined at the end.
  next() {
    this.skip();
    const b = this.buf;
    if (this.pos >= b.length) return undefined;
    const ch = String.fromCharCode(b[this.pos]);
    if (ch === '/') { this.pos++; return new Name(this.word()); }
    if (ch === '[') {
      this.pos++;
      const arr = [];
      for (;;) {
        this.skip();
        if (b[this.pos] === 0x5d) { this.pos++; return this.refs(arr); }
        const v = this.next();
        if (v === undefined) return arr;
        arr.push(v);
      }
    }
    if (ch === '<' && b[this.pos + 1] === 0x3c) {
      this.pos += 2;
      const items = [];
      for (;;) {
        this.skip();
        if (b[this.pos] === 0x3e && b[this.pos + 1] === 0x3e) { this.pos += 2; break; }
        const v = this.next();
        if (v === undefined) break;
        items.push(v);
      }
      const list = this.refs(items);
      const dict = {};
      for (let i = 0; i + 1 < list.length; i += 2) dict[list[i].name] = list[i + 1];
      return dict;
    }
    if (ch === '<') {
      const end = b.indexOf(0x3e, this.pos);
      const hex = b.toString('latin1', this.pos + 1, end).replace(/\s/g, '');
      this.pos = end + 1;
      return Buffer.from(hex.length % 2 ? `${hex}0` : hex, 'hex');
    }
    if (ch === '(') return this.string();
    const w = this.word();
    if (w === '') { this.pos++; return new Op(ch); }
    if (/^[+-]?(\d+\.?\d*|\.\d+)$/.test(w)) return Number(w);
    if (w === 'true' || w === 'false') return w === 'true';
    if (w === 'null') return null;
    return new Op(w);
  }

  string() {
    const b = this.buf;
    let depth = 0;
    const out = [];
    for (this.pos++; this.pos < b.length; this.pos++) {
      const c = b[this.pos];
      if (c === 0x5c) { this.pos++; out.push(b[this.pos]); continue; }
      if (c === 0x28) depth++;
      if (c === 0x29 && depth-- === 0) { this.pos++; break; }
      out.push(c);
    }
    return Buffer.from(out);
  }

  // "n g R" in a list of values becomes one Ref.
  refs(list) {
    const out = [];
    for (const v of list) {
      if (v instanceof Op && v.op === 'R' && out.length >= 2 && typeof out[out.length - 1] === 'number') {
        out.pop();
        out.push(new Ref(out.pop()));
      } else out.push(v);
    }
    return out;
  }
}

function decodeStream(dict, raw) {
  const filters = [].concat(dict.Filter || []).map((f) => f.name);
  let data = raw;
  for (const f of filters) {
    if (f !== 'FlateDecode') throw new Error(`unsupported PDF filter ${f}`);
    data = zlib.inflateSync(data, { finishFlush: zlib.constants.Z_SYNC_FLUSH });
  }
  return data;
}

// Every object of the file by number: { value, stream } (stream decoded),
// read in file order so that bytes inside a stream are never taken for objects.
function readObjects(buf) {
  const text = buf.toString('latin1');
  const objects = new Map();
  const re = /(\d+)\s+(\d+)\s+obj\b/g;
  let m;
  while ((m = re.exec(text))) {
    const lex = new Lexer(buf, m.index + m[0].length);
    const value = lex.next();
    lex.skip();
    let stream = null;
    if (text.startsWith('stream', lex.pos)) {
      let start = lex.pos + 6;
      if (buf[start] === 0x0d) start++;
      if (buf[start] === 0x0a) start++;
      const end = typeof value.Length === 'number' ? start + value.Length : text.indexOf('endstream', start);
      stream = decodeStream(value, buf.subarray(start, end));
      re.lastIndex = text.indexOf('endstream', end) + 9;
    } else re.lastIndex = lex.pos;
    objects.set(Number(m[1]), { value, stream });
  }
  // Objects packed into object streams.
  for (const { value, stream } of [...objects.values()]) {
    if (!stream || !value || !value.Type || value.Type.name !== 'ObjStm') continue;
    const head = new Lexer(stream);
    for (let i = 0; i < value.N; i++) {
      const num = head.next();
      const offset = head.next();
      if (!objects.has(num)) objects.set(num, { value: new Lexer(stream, value.First + offset).next(), stream: null });
    }
  }
  return objects;
}

// ---- Pages and painted boxes -------------------------------------------------

const multiply = (a, b) => [
  a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
  a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
  a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5],
];
const apply = (m, x, y) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];

// Runs a content stream and collects every painted path as its bounding box in
// page space: { x0, y0, x1, y1, paint: 'fill' | 'stroke', color: [r, g, b] | null }.
function paintedBoxes(content, resources, objects, ctm, out) {
  const get = (v) => (v instanceof Ref ? objects.get(v.num).value : v);
  const lex = new Lexer(content);
  const operands = [];
  const stack = [];
  let state = { ctm, fill: null, stroke: null, lineWidth: 1 };
  let points = [];
  const addPoint = (x, y) => points.push(apply(state.ctm, x, y));
  const paint = (kind) => {
    if (!points.length) return;
    const xs = points.map((p) => p[0]);
    const ys = points.map((p) => p[1]);
    const pad = kind === 'stroke' ? Math.abs(state.lineWidth * Math.hypot(state.ctm[0], state.ctm[1])) / 2 : 0;
    out.push({
      x0: Math.min(...xs) - pad, y0: Math.min(...ys) - pad, x1: Math.max(...xs) + pad, y1: Math.max(...ys) + pad,
      paint: kind, color: kind === 'stroke' ? state.stroke : state.fill,
    });
  };
  const color = (ops) => {
    if (ops.length === 1) return [ops[0], ops[0], ops[0]];
    if (ops.length === 3) return ops.slice();
    if (ops.length === 4) return [0, 1, 2].map((i) => (1 - ops[i]) * (1 - ops[3]));
    return null;
  };
  for (let t = lex.next(); t !== undefined; t = lex.next()) {
    if (!(t instanceof Op)) { operands.push(t); continue; }
    const o = operands.splice(0);
    switch (t.op) {
      case 'q': stack.push({ ...state }); break;
      case 'Q': state = stack.pop() || state; break;
      case 'cm': state.ctm = multiply(o, state.ctm); break;
      case 'w': state.lineWidth = o[0]; break;
      case 'rg': case 'g': case 'k': case 'sc': case 'scn': state.fill = color(o.filter((v) => typeof v === 'number')); break;
      case 'RG': case 'G': case 'K': case 'SC': case 'SCN': state.stroke = color(o.filter((v) => typeof v === 'number')); break;
      case 'm': case 'l': addPoint(o[0], o[1]); break;
      case 'c': addPoint(o[0], o[1]); addPoint(o[2], o[3]); addPoint(o[4], o[5]); break;
      case 'v': case 'y': addPoint(o[0], o[1]); addPoint(o[2], o[3]); break;
      case 're':
        addPoint(o[0], o[1]); addPoint(o[0] + o[2], o[1] + o[3]);
        break;
      case 'f': case 'F': case 'f*': paint('fill'); points = []; break;
      case 'S': case 's': paint('stroke'); points = []; break;
      case 'B': case 'B*': case 'b': case 'b*': paint('fill'); paint('stroke'); points = []; break;
      case 'n': points = []; break;
      case 'BI': {
        const end = content.indexOf('EI', lex.pos, 'latin1');
        lex.pos = end < 0 ? content.length : end + 2;
        break;
      }
      case 'Do': {
        const xobjects = get(get(resources || {}).XObject || {});
        const ref = xobjects[o[0].name];
        const x = ref && objects.get(ref.num);
        if (x && x.value.Subtype && x.value.Subtype.name === 'Form') {
          paintedBoxes(x.stream, get(x.value.Resources) || resources, objects,
            multiply(x.value.Matrix || [1, 0, 0, 1, 0, 0], state.ctm), out);
        }
        break;
      }
      default: break;
    }
  }
  return out;
}

function inherited(node, key, objects) {
  for (let n = node; n; n = n.Parent && objects.get(n.Parent.num).value) if (n[key] !== undefined) return n[key];
  return undefined;
}

// [{ width, height, boxes }] in inches, with boxes measured from the page's
// top left corner: { left, top, width, height, paint, color }.
function readPdfPages(file) {
  const objects = readObjects(fs.readFileSync(file));
  const get = (v) => (v instanceof Ref ? objects.get(v.num).value : v);
  const catalog = [...objects.values()].find((o) => o.value && o.value.Type && o.value.Type.name === 'Catalog');
  const pages = [];
  const walk = (node) => {
    if (node.Type.name === 'Pages') { for (const kid of get(node.Kids)) walk(get(kid)); return; }
    const [mx0, my0, mx1, my1] = get(inherited(node, 'MediaBox', objects)).map(get);
    const resources = get(inherited(node, 'Resources', objects));
    const refs = Array.isArray(get(node.Contents)) ? get(node.Contents) : [].concat(node.Contents || []);
    const contents = refs.map((r) => objects.get(r.num).stream);
    const boxes = paintedBoxes(Buffer.concat(contents.flatMap((c) => [c, Buffer.from('\n')])), resources, objects,
      [1, 0, 0, 1, 0, 0], []).map((b) => ({
      left: (b.x0 - mx0) / 72, top: (my1 - b.y1) / 72, width: (b.x1 - b.x0) / 72, height: (b.y1 - b.y0) / 72,
      paint: b.paint, color: b.color,
    }));
    pages.push({ width: (mx1 - mx0) / 72, height: (my1 - my0) / 72, boxes });
  };
  walk(get(catalog.value.Pages));
  return pages;
}

// The range card's dark header cells (#333).
function headerCells(page) {
  return page.boxes.filter((b) => b.paint === 'fill' && b.color && b.color.every((c) => Math.abs(c - 0.2) < 0.01));
}

// The boxes of a range card page that reach left or right of its table's
// header, leaving out the white paper itself: every box of the card keeps
// within the table's width.
function boxesBesideTable(page, tolerance = 0.02) {
  const cells = headerCells(page);
  const left = Math.min(...cells.map((b) => b.left));
  const right = Math.max(...cells.map((b) => b.left + b.width));
  const isPaper = (b) => b.paint === 'fill' && b.color && b.color.every((c) => c === 1);
  return page.boxes.filter((b) => !isPaper(b))
    .filter((b) => b.left < left - tolerance || b.left + b.width > right + tolerance);
}

// ---- Avery 5160 ---------------------------------------------------------------

const AVERY = { pageWidth: 8.5, pageHeight: 11, top: 0.5, left: 0.1875, width: 2.625, height: 1, columnGap: 0.125 };

// The label box of a place on its sheet (place 0 to 29), in inches from the top left.
function averyBox(place) {
  const r = Math.floor(place / 3);
  const c = place % 3;
  return { left: AVERY.left + c * (AVERY.width + AVERY.columnGap), top: AVERY.top + r * AVERY.height,
    width: AVERY.width, height: AVERY.height };
}

// The painted boxes of a page that have a label's size.
function labelBoxes(page, tolerance = 0.02) {
  return page.boxes.filter((b) => Math.abs(b.width - AVERY.width) < tolerance &&
    Math.abs(b.height - AVERY.height) < tolerance);
}

// For each sheet page, the places (0-29) whose Avery box a painted label box
// matches to within `tolerance` inches; throws on a label box at no place.
function averyPlaces(page, tolerance = 0.01) {
  const places = [];
  for (const b of labelBoxes(page)) {
    let hit = -1;
    for (let p = 0; p < 30; p++) {
      const e = averyBox(p);
      if (['left', 'top', 'width', 'height'].every((k) => Math.abs(b[k] - e[k]) <= tolerance)) hit = p;
    }
    if (hit < 0) throw new Error(`label box off the Avery places: ${JSON.stringify(b)}`);
    if (!places.includes(hit)) places.push(hit);
  }
  return places.sort((a, b) => a - b);
}

// ---- Poppler --------------------------------------------------------------------

// The text of each page (pdftotext -layout), split at form feeds.
function pdfPageTexts(file) {
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  return text.split('\f').slice(0, -1);
}

// PNG files of the pages at `dpi` (pdftoppm), in a fresh temporary folder.
function pdfPictures(file, dpi = 50) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-pdf-'));
  execFileSync('pdftoppm', ['-r', String(dpi), '-png', file, path.join(dir, 'page')]);
  return fs.readdirSync(dir).sort().map((f) => path.join(dir, f));
}

module.exports = {
  readPdfPages, averyBox, averyPlaces, labelBoxes, headerCells, boxesBesideTable, pdfPageTexts, pdfPictures, AVERY,
};
