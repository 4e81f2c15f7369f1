// What a user does in the real host's page, over a started host (tests/lib/host.js):
// clicks, typing into fields, picking options, tapping a photo in the target
// analyzer, waiting for notices and printed PDFs.
//
//   const page = pageHelpers(host);
//   await page.openTab('loads'); await page.typeInto('loadCaliber', '.308');
//   await page.choose('loadFirearm', id); await page.waitNotice('✓ Load saved');
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

// Waits until the PDF file is there and whole (its size holds, it ends in %%EOF).
function wholePdf(host, file, timeoutMs = 20000) {
  let size = -1;
  return host.waitFor(() => {
    if (!fs.existsSync(file)) return false;
    const now = fs.statSync(file).size;
    const whole = now === size && fs.readFileSync(file).subarray(-8).toString('latin1').includes('%%EOF');
    size = now;
    return whole;
  }, timeoutMs, file);
}

function pageHelpers(host) {
  // Right after a redraw or a print the element may not take the click for a
  // moment (cards skip their content until the next frame; the view may still
  // be laid out for paper): the click is tried again until it lands.
  const clickOn = (css) => host.waitFor(async () => {
    await host.click(await host.find(css));
    return true;
  }, 5000, `a click on ${css}`);
  const notices = () => host.exec('return [...document.querySelectorAll("#toastContainer .toast")]'
    + '.map((t) => t.textContent).filter((t) => t !== "✓ Data loaded")');
  let printed = 0;
  const page = {
    clickOn,
    notices,
    clearNotices: () => host.exec('document.getElementById("toastContainer").replaceChildren()'),
    waitNotice: (text, timeoutMs = 20000) => host.waitFor(async () => (await notices()).includes(text), timeoutMs,
      `the notice ${text}`),
    // Waits until no notice lies over the buttons at the lower right.
    noNotice: () => host.waitFor(() => host.exec('return !document.querySelector(".toast")'), 6000, 'the notice to go'),
    // The text of a notice at the top of the page, or null when none is shown.
    bannerText: (id) => host.exec('const n = document.getElementById(arguments[0]); '
      + 'return n && n.querySelector(".page-alert-text").textContent', id),
    waitLoadAnswered: (timeoutMs = 30000) => host.waitFor(
      () => host.exec('return typeof loadState !== "undefined" && loadState !== "loading"'), timeoutMs,
      'the load to answer'),
    waitLoaded: (timeoutMs = 20000) => host.waitFor(
      () => host.exec('return typeof loadState !== "undefined" && loadState === "loaded"'), timeoutMs,
      'the document to load'),
    // Sets a field as typing would (exact text, any character) and tells the page.
    setField: (id, text) => host.exec(`const f = document.getElementById(arguments[0]); f.value = arguments[1];
      f.dispatchEvent(new Event('input', { bubbles: true })); f.dispatchEvent(new Event('change', { bubbles: true }));`,
    id, text),
    // Types into a field through the keyboard, after emptying it. A line break
    // is the Enter key (WebKit's driver drops a typed "\n").
    typeInto: async (id, text) => {
      const field = await host.find(`#${id}`);
      await host.clear(field);
      await host.type(field, text.replace(/\n/g, '\uE007'));
    },
    // Types into several fields: [[id, text], ...].
    fill: async (pairs) => {
      for (const [id, text] of pairs) await page.typeInto(id, text);
    },
    // Picks the option of a chooser by its value, with a click on it.
    choose: async (id, value) => {
      await clickOn(`#${id} option[value="${value}"]`);
      const now = await host.exec('return document.getElementById(arguments[0]).value', id);
      if (now !== value) throw new Error(`#${id} holds "${now}", not "${value}"`);
    },
    openTab: (name) => clickOn(`.nav-tab[data-tab="${name}"]`),
    openAnalysisTab: (name) => clickOn(`.analysis-tab[data-analysis-tab="${name}"]`),
    openInventoryTab: (kind) => clickOn(`.inv-tab[data-kind="${kind}"]`),
    // Clicks a button of a dialog by its text from a timer, so that a
    // confirmation it opens does not hold up the script call.
    clickButton: (modalId, text) => host.exec(`const button = [...document.querySelectorAll('#' + arguments[0] + ' button')]
      .find((b) => b.textContent === arguments[1]);
      if (!button) throw new Error('no button ' + arguments[1]);
      setTimeout(() => button.click(), 0);`, modalId, text),
    // Chooses a file in a file field as the system's picker would.
    pickFile: async (id, file) => host.type(await host.find(`#${id}`), file),
    // Adds a firearm through its dialog.
    addFirearm: async (make) => {
      await page.openTab('firearms');
      await clickOn('#firearms .panel-header button');
      await page.fill([['firearmMake', make], ['firearmModel', 'T3x'], ['firearmCaliber', '6.5 Creedmoor']]);
      await clickOn('#addFirearmForm button[type="submit"]');
    },
    // Opens the data dialog, picks the backup file to restore and accepts the
    // confirmation. The restore runs from a timer: typing into the file chooser
    // would otherwise wait on the confirmation that it opens.
    restoreFrom: async (backupPath) => {
      await clickOn('.header-actions button');
      await host.exec(`const input = document.getElementById('restoreFileInput');
        input.onchange = (event) => setTimeout(() => restoreBackup(event), 0);`);
      await page.pickFile('restoreFileInput', backupPath);
      await host.waitFor(async () => (await host.alertText()) !== null, 10000, 'the restore confirmation');
      await host.acceptAlert();
    },
    // Clicks where pixel (ix, iy) of an image `imageWidth` wide is shown on the
    // analyzer's canvas, scrolling the dialog to it first.
    tapImage: async (ix, iy, imageWidth) => {
      const at = await host.exec(`
        const [ix, iy, iw] = arguments;
        const c = document.getElementById('analyzerCanvas');
        const box = document.querySelector('#targetAnalyzerModal .modal-content');
        const pos = () => {
          const r = c.getBoundingClientRect();
          const s = c.width / iw;
          return { x: r.left + ix * s * (r.width / c.width), y: r.top + iy * s * (r.height / c.height) };
        };
        const view = box.getBoundingClientRect();
        const p = pos();
        if (p.y < view.top + 20 || p.y > view.bottom - 20) box.scrollTop += p.y - (view.top + view.height / 2);
        return pos();`, ix, iy, imageWidth);
      await host.clickAt(at.x, at.y);
    },
    // The next PDF of the host's print seam, once it is whole.
    nextPdf: async () => {
      const file = path.join(host.printDir, `print-${++printed}.pdf`);
      await wholePdf(host, file);
      return file;
    },
  };
  return page;
}

// Whether a download has arrived whole: its JSON parses, or its CSV has a second line.
function wholeDownload(file) {
  try {
    const text = fs.readFileSync(file, 'utf8');
    if (file.endsWith('.csv')) return text.includes('\n');
    JSON.parse(text);
    return true;
  } catch { return false; }
}

// An RGB PNG of w x h: light grey with a darker grid every 50 pixels.
function gridPng(w, h) {
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    const row = y * (w * 3 + 1);
    for (let x = 0; x < w; x++) {
      const v = x % 50 === 0 || y % 50 === 0 ? 120 : 230;
      raw.fill(v, row + 1 + x * 3, row + 4 + x * 3);
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

module.exports = { pageHelpers, gridPng, wholeDownload, wholePdf };
