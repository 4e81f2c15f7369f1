// Photos: taking them in, shrinking, previews, drops, late batches, the viewer.
'use strict';
/* global makeImageFile, choose, fileList, imageSize -- helpers the init script puts into the page */
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setupPageHarness } = require('../lib/browser');
const { doc, stored, spy, toastTexts } = require('./records-fixtures');

let harness;
before(async () => { harness = await setupPageHarness(); });
after(async () => { await harness.close(); });

// A 1x1 BMP of one colour as a data URL, so stored photos are told apart.
function bmp(r, g, b) {
  const buf = Buffer.alloc(58);
  buf.write('BM', 0); buf.writeUInt32LE(58, 2); buf.writeUInt32LE(54, 10);
  buf.writeUInt32LE(40, 14); buf.writeInt32LE(1, 18); buf.writeInt32LE(1, 22);
  buf.writeUInt16LE(1, 26); buf.writeUInt16LE(24, 28); buf.writeUInt32LE(4, 34);
  buf[54] = b; buf[55] = g; buf[56] = r;
  return 'data:image/bmp;base64,' + buf.toString('base64');
}
const shots = [1, 2, 3, 4, 5].map((i) => bmp(i * 40, 0, 0));

// Page helpers: image files drawn on a canvas, sizes of data URLs, choosing files.
async function open(opts) {
  const page = await harness.openPage(opts);
  page.setDefaultTimeout(10000);
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.evaluate(() => {
    window.makeImageFile = async (w, h, type = 'image/png', name = 'photo.png') => {
      const c = new OffscreenCanvas(w, h);
      const x = c.getContext('2d');
      x.fillStyle = '#3a6';
      x.fillRect(0, 0, w, h);
      x.fillStyle = '#fff';
      x.fillRect(0, 0, w / 2, h / 2);
      return new File([await c.convertToBlob({ type, quality: 0.92 })], name, { type });
    };
    window.imageSize = (src) => new Promise((resolve, reject) => {
      const i = new Image();
      i.onload = () => resolve([i.naturalWidth, i.naturalHeight]);
      i.onerror = reject;
      i.src = src;
    });
    window.fileList = (files) => {
      const dt = new DataTransfer();
      files.forEach((f) => dt.items.add(f));
      return dt.files;
    };
    window.choose = (kind, files) => {
      const input = document.getElementById(kind + 'ImageInput');
      input.files = fileList(files);
      const handler = { firearm: handleFirearmImageUpload, load: handleLoadImageUpload, session: handleSessionImageUpload }[kind];
      return handler({ target: input });
    };
  });
  return page;
}

const errorLines = (page, prefix) => page.consoleLines.filter((l) => l.startsWith(prefix));

test('every photo is re-encoded as JPEG and shrunk to at most 1200 pixels a side', async () => {
  const page = await open({});
  const result = await page.evaluate(async () => {
    showAddFirearmModal();
    await choose('firearm', [
      await makeImageFile(4000, 3000, 'image/jpeg', 'big.jpg'),
      await makeImageFile(1201, 601),
      await makeImageFile(800, 600),
      await makeImageFile(3000, 1),
      await makeImageFile(900, 1300, 'image/webp', 'tall.webp'),
    ]);
    return {
      kinds: tempFirearmImages.map((s) => s.slice(0, 23)),
      sizes: await Promise.all(tempFirearmImages.map(imageSize)),
      preview: [...document.querySelectorAll('#firearmImagePreview .image-preview-item')].map((i) =>
        [i.querySelector('img').alt, i.querySelector('button').textContent, i.querySelector('button').type]),
      inputValue: document.getElementById('firearmImageInput').value,
    };
  });
  assert.deepEqual(result.kinds, Array(5).fill('data:image/jpeg;base64,'));
  assert.deepEqual(result.sizes, [[1200, 900], [1200, 600], [800, 600], [1200, 1], [831, 1200]]);
  assert.deepEqual(result.preview.map((p) => p[0]), ['Photo 1', 'Photo 2', 'Photo 3', 'Photo 4', 'Photo 5']);
  assert.deepEqual(result.preview[0].slice(1), ['×', 'button']);
  assert.equal(result.inputValue, '');
  await page.context().close();
});

test('transparent parts of a photo are stored white, not black', async () => {
  const page = await open({});
  const pixels = await page.evaluate(async () => {
    // A black drawing and a half-transparent black band on a transparent
    // background; the large one is also shrunk.
    const drawing = async (w, h) => {
      const c = new OffscreenCanvas(w, h);
      const x = c.getContext('2d');
      x.fillStyle = '#000';
      x.fillRect(0, 0, w / 4, h);
      x.fillStyle = 'rgba(0, 0, 0, 0.5)';
      x.fillRect(w / 2, 0, w / 4, h);
      return new File([await c.convertToBlob({ type: 'image/png' })], 'drawing.png', { type: 'image/png' });
    };
    showAddFirearmModal();
    await choose('firearm', [await drawing(200, 100), await drawing(2400, 1200)]);
    return Promise.all(tempFirearmImages.map(async (src) => {
      const img = await new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(i); i.src = src; });
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const x = c.getContext('2d');
      x.drawImage(img, 0, 0);
      // Grey level at the middle of each quarter: drawing, background, band, background.
      return [1, 3, 5, 7].map((eighth) => x.getImageData(Math.floor(c.width * eighth / 8), c.height >> 1, 1, 1).data[0]);
    }));
  });
  for (const [black, background, band, edge] of pixels) {
    assert.ok(black < 16, `drawing ${black}`);
    assert.ok(background > 240 && edge > 240, `background ${background}, ${edge}`);
    assert.ok(band > 110 && band < 145, `half-transparent band ${band}`);
  }
  assert.equal(pixels.length, 2);
  await page.context().close();
});

test('the picker skips other files silently and logs undecodable images', async () => {
  const page = await open({});
  const counts = await page.evaluate(async () => {
    showAddLoadModal();
    await choose('load', [await makeImageFile(20, 10), new File(['just text'], 'notes.txt', { type: 'text/plain' }),
      await makeImageFile(30, 10)]);
    const afterText = tempLoadImages.length;
    await choose('load', [new File(['not a picture'], 'broken.png', { type: 'image/png' }),
      new File(['<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"/>'], 'nosize.svg', { type: 'image/svg+xml' }),
      new File([new Uint8Array([1, 2, 3])], 'untyped'), await makeImageFile(40, 10)]);
    return [afterText, tempLoadImages.length, await Promise.all(tempLoadImages.map(imageSize)),
      document.querySelectorAll('#loadImagePreview .image-preview-item').length];
  });
  assert.deepEqual(counts, [2, 3, [[20, 10], [30, 10], [40, 10]], 3]);
  assert.equal(errorLines(page, 'Error processing image:').length, 2);

  // Through the real file input: the same file chosen twice is added twice.
  const png = Buffer.from(await page.evaluate(async () => {
    const f = await makeImageFile(16, 16);
    return [...new Uint8Array(await f.arrayBuffer())];
  }));
  for (const expected of [4, 5]) {
    await page.setInputFiles('#loadImageInput', { name: 'same.png', mimeType: 'image/png', buffer: png });
    await page.waitForFunction((n) => tempLoadImages.length === n && document.getElementById('loadImageInput').value === '', expected);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('dropped photos go to the area\'s dialog; session photos start without analysis', async () => {
  const page = await open({});
  const result = await page.evaluate(async () => {
    showAddSessionModal();
    const area = document.getElementById('sessionImageUpload');
    const dt = new DataTransfer();
    for (const f of [await makeImageFile(50, 40), new File(['x'], 'a.txt', { type: 'text/plain' }),
      new File(['bad'], 'bad.jpg', { type: 'image/jpeg' }), await makeImageFile(60, 40)]) dt.items.add(f);
    area.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    const during = area.classList.contains('dragover');
    const drop = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
    area.dispatchEvent(drop);
    await new Promise((resolve) => {
      const poll = () => (document.querySelectorAll('#sessionImagePreview .image-preview-item').length === 2 ? resolve() : setTimeout(poll, 20));
      poll();
    });
    return {
      during, afterDrop: area.classList.contains('dragover'), prevented: drop.defaultPrevented,
      photos: tempSessionImages.map((p) => [Object.keys(p), p.analysis, p.image.slice(0, 15)]),
      alts: [...document.querySelectorAll('#sessionImagePreview img')].map((i) => i.alt),
      firearm: tempFirearmImages.length,
    };
  });
  assert.deepEqual(result, {
    during: true, afterDrop: false, prevented: true,
    photos: [[['image', 'analysis'], null, 'data:image/jpeg'], [['image', 'analysis'], null, 'data:image/jpeg']],
    alts: ['Target 1', 'Target 2'], firearm: 0,
  });
  assert.equal(errorLines(page, 'Error processing dropped image:').length, 1);
  await page.context().close();
});

test('photos still being read when their dialog is reopened never reach the other record', async () => {
  const firearms = [
    { id: 'f1', make: 'A', model: 'a', caliber: 'x', images: [] },
    { id: 'f2', make: 'B', model: 'b', caliber: 'y', images: [shots[0]] },
  ];
  const sessions = [{ id: 's1', date: '2025-01-01', location: '', firearmId: '', loadId: '', rounds: 1, targetImages: [] }];
  const page = await open({ stored: doc({ firearms, sessions }) });
  const result = await page.evaluate(async () => {
    editFirearm('f1');
    const pending = choose('firearm', [await makeImageFile(3000, 2000, 'image/jpeg', 'slow.jpg')]);
    editFirearm('f2');
    await pending;
    const firearmList = tempFirearmImages.length;
    const firearmPreview = document.querySelectorAll('#firearmImagePreview .image-preview-item').length;
    await saveFirearm(new Event('submit'));

    // Closed with Cancel and reopened for the same session.
    editSession('s1');
    const late = choose('session', [await makeImageFile(2000, 2000, 'image/jpeg')]);
    closeModal('addSessionModal');
    editSession('s1');
    await late;
    return { firearmList, firearmPreview, sessionList: tempSessionImages.length,
      stored: JSON.parse(localStorage.getItem('kestrune_data')) };
  });
  assert.equal(result.firearmList, 1);
  assert.equal(result.firearmPreview, 1);
  assert.deepEqual(result.stored.firearms.map((f) => f.images.length), [0, 1]);
  assert.equal(result.sessionList, 0);
  await page.context().close();
});

test('photos still being read when their dialog is closed are dropped', async () => {
  const firearms = [{ id: 'f1', make: 'A', model: 'a', caliber: 'x', images: [shots[0]] }];
  const page = await open({ stored: doc({ firearms }) });
  const closers = [
    ['firearm', '#addFirearmModal .modal-footer .btn-secondary'],
    ['load', '#addLoadModal .modal-close'],
    ['session', 'Escape'],
  ];
  for (const [kind, closer] of closers) {
    const result = await page.evaluate(async ([kind, closer]) => {
      ({ firearm: () => editFirearm('f1'), load: showAddLoadModal, session: showAddSessionModal })[kind]();
      const list = () => ({ firearm: tempFirearmImages, load: tempLoadImages, session: tempSessionImages })[kind].length;
      const before = list();
      const late = choose(kind, [await makeImageFile(2500, 2000, 'image/jpeg'), await makeImageFile(40, 30)]);
      if (closer === 'Escape') document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      else document.querySelector(closer).click();
      await late;
      return [before, list(), document.querySelectorAll('#' + kind + 'ImagePreview .image-preview-item').length];
    }, [kind, closer]);
    assert.deepEqual(result, [kind === 'firearm' ? 1 : 0, kind === 'firearm' ? 1 : 0, kind === 'firearm' ? 1 : 0], kind);
  }
  assert.deepEqual((await stored(page)).firearms[0].images, [shots[0]]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('shrinking a photo-sized target keeps every bullet hole visible', async () => {
  const page = await open({});
  const result = await page.evaluate(async () => {
    // A 4000x3000 target photo with 300 small holes at varied sub-pixel places.
    const W = 4000, H = 3000, R = 1.5;
    const c = new OffscreenCanvas(W, H);
    const x = c.getContext('2d');
    x.fillStyle = '#f4f1ea';
    x.fillRect(0, 0, W, H);
    x.fillStyle = '#111';
    const holes = [];
    for (let i = 0; i < 20; i++) {
      for (let j = 0; j < 15; j++) {
        const hx = 100 + i * 190 + (i * 0.37) % 3.3, hy = 100 + j * 190 + (j * 0.61) % 3.3;
        holes.push([hx, hy]);
        x.beginPath();
        x.arc(hx, hy, R, 0, 2 * Math.PI);
        x.fill();
      }
    }
    const file = new File([await c.convertToBlob({ type: 'image/jpeg', quality: 0.92 })], 'target.jpg', { type: 'image/jpeg' });
    showAddSessionModal();
    await choose('session', [file]);
    const shrunk = await new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(i); i.src = tempSessionImages[0].image; });

    // Darkness kept per hole, as a share of the hole's own darkness in the original.
    const measure = (source, smoothing) => {
      const d = document.createElement('canvas');
      d.width = 1200;
      d.height = 900;
      const y = d.getContext('2d');
      y.imageSmoothingEnabled = smoothing;
      y.drawImage(source, 0, 0, 1200, 900);
      const data = y.getImageData(0, 0, 1200, 900).data;
      const bg = 0xf4;
      return holes.map(([hx, hy]) => {
        const cx = Math.round(hx * 0.3), cy = Math.round(hy * 0.3);
        let ink = 0, darkest = 255;
        for (let dy = -3; dy <= 3; dy++) {
          for (let dx = -3; dx <= 3; dx++) {
            const v = data[((cy + dy) * 1200 + cx + dx) * 4];
            ink += Math.max(0, bg - v);
            darkest = Math.min(darkest, v);
          }
        }
        return { kept: ink / 0.09 / ((bg - 0x11) * Math.PI * R * R), darkest };
      });
    };
    const original = await new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(i); i.src = URL.createObjectURL(file); });
    return { size: [shrunk.naturalWidth, shrunk.naturalHeight], ours: measure(shrunk, false), nearest: measure(original, false) };
  });
  assert.deepEqual(result.size, [1200, 900]);
  // Each hole keeps about its own darkness, within a few pixels of its place.
  const kept = result.ours.map((h) => h.kept);
  assert.ok(Math.min(...kept) > 0.5 && Math.max(...kept) < 2.5, `holes kept ${Math.min(...kept)}..${Math.max(...kept)}`);
  assert.ok(result.ours.every((h) => h.darkest < 0xf4 - 12), 'every hole darker than the paper');
  // The fixture tells the difference: without smoothing holes vanish.
  assert.ok(result.nearest.some((h) => h.kept < 0.4), 'nearest-neighbour shrinking loses holes');
  await page.context().close();
});

test('card strips, the viewer, stepping, deleting and Cancel after removing a photo', async () => {
  const firearms = [
    { id: 'f5', make: 'Five', model: 'P', caliber: 'c', images: shots.slice() },
    { id: 'f3', make: 'Three', model: 'P', caliber: 'c', images: shots.slice(0, 3), firearmName: 'extra' },
  ];
  const loads = [{ id: 'l1', firearmId: 'f5', caliber: 'c', bullet: 'b', bulletWeight: 1, bc: 0, powder: 'p', charge: '1', images: [shots[4]] }];
  const page = await open({ stored: doc({ firearms, loads }) });
  const viewer = () => page.evaluate(() => ({
    open: document.getElementById('imageViewerModal').classList.contains('active'),
    counter: document.getElementById('imageViewerCounter').textContent,
    src: document.getElementById('imageViewerImg').getAttribute('src'),
    nav: [...document.querySelectorAll('.image-viewer-nav')].map((b) => getComputedStyle(b).display !== 'none'),
    state: [currentViewerType, currentViewerId, currentImageIndex],
  }));
  const strip = (sel) => page.$eval(sel, (card) => [...card.querySelectorAll('.image-gallery > *')].map((n) => n.alt || n.textContent));

  await page.click('.nav-tab[data-tab="firearms"]');
  assert.deepEqual(await strip('#firearmsGrid .data-card:nth-child(1)'), ['Firearm photo', 'Firearm photo', 'Firearm photo', '+2 more']);
  await page.click('#firearmsGrid .data-card:nth-child(1) .image-thumb:nth-child(3)');
  let v = await viewer();
  assert.deepEqual([v.open, v.counter, v.src, v.nav], [true, '3 / 5', shots[2], [true, true]]);
  for (const [key, counter] of [['ArrowRight', '4 / 5'], ['ArrowRight', '5 / 5'], ['ArrowRight', '1 / 5'], ['ArrowLeft', '5 / 5']]) {
    await page.keyboard.press(key);
    assert.equal((await viewer()).counter, counter);
  }
  await page.click('.image-viewer-prev');
  assert.equal((await viewer()).src, shots[3]);
  await page.keyboard.press('Escape');
  v = await viewer();
  assert.deepEqual([v.open, v.state], [false, [null, null, 0]]);

  // The third of three deleted: the second is shown; the card strip follows at once.
  await spy(page, ['renderFirearms', 'renderLoads', 'updateStats', 'updateLoadFilterDropdown']);
  await page.click('#firearmsGrid .data-card:nth-child(2) .image-thumb:nth-child(3)');
  page.once('dialog', (d) => d.dismiss());
  await page.click('.image-viewer-delete');
  assert.equal((await stored(page)).firearms[1].images.length, 3);
  page.once('dialog', (d) => { assert.equal(d.message(), 'Delete this image?'); d.accept(); });
  await page.click('.image-viewer-delete');
  await page.waitForFunction(() => document.getElementById('imageViewerCounter').textContent === '2 / 2');
  v = await viewer();
  assert.deepEqual([v.open, v.src], [true, shots[1]]);
  assert.deepEqual(await page.evaluate(() => window.__calls.map((c) => c[0])), ['renderFirearms']);
  let saved = await stored(page);
  assert.deepEqual(saved.firearms[1].images, shots.slice(0, 2));
  assert.equal(saved.firearms[1].firearmName, 'extra');
  assert.deepEqual(await strip('#firearmsGrid .data-card:nth-child(2)'), ['Firearm photo', 'Firearm photo']);
  assert.deepEqual(await toastTexts(page), ['✓ Image deleted']);
  await page.click('.image-viewer-close');

  // One photo: no stepping buttons, 1 / 1; deleting it closes the viewer.
  await page.click('.nav-tab[data-tab="loads"]');
  assert.deepEqual(await strip('#loadsGrid .data-card'), ['Load photo']);
  await page.click('#loadsGrid .image-thumb');
  v = await viewer();
  assert.deepEqual([v.counter, v.nav], ['1 / 1', [false, false]]);
  page.once('dialog', (d) => d.accept());
  await page.click('.image-viewer-delete');
  await page.waitForFunction(() => !document.getElementById('imageViewerModal').classList.contains('active'));
  assert.deepEqual((await viewer()).state, [null, null, 0]);
  assert.equal(await page.$$eval('#loadsGrid .image-gallery', (n) => n.length), 0);
  assert.deepEqual((await stored(page)).loads[0].images, []);

  // Removing a photo in the dialog and cancelling leaves the stored photos alone.
  await page.click('.nav-tab[data-tab="firearms"]');
  await page.click('#firearmsGrid .data-card:nth-child(1) button:has-text("Edit")');
  await page.click('#firearmImagePreview .image-preview-item:nth-child(1) .image-preview-remove');
  assert.equal(await page.$$eval('#firearmImagePreview .image-preview-item', (n) => n.length), 4);
  assert.equal(await page.evaluate(() => document.getElementById('addFirearmModal').classList.contains('active')), true);
  await page.click('#addFirearmModal button:text-is("Cancel")');
  saved = await stored(page);
  assert.deepEqual(saved.firearms[0].images, shots);
  await page.click('#firearmsGrid .data-card:nth-child(1) button:has-text("Edit")');
  assert.equal(await page.$$eval('#firearmImagePreview .image-preview-item', (n) => n.length), 5);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
