// Adding ten 12-megapixel photos to the firearm dialog in Chromium (read,
// decode, shrink, encode, as the file picker does). Prints the time and the
// stored size per photo, and as the yardstick the time the engine needs to
// decode and re-encode the same photo once at full size, measured in the same run.
// Target: time per photo below that yardstick (no extra full-size passes).
'use strict';
const { setupPageHarness } = require('../tests/lib/browser');

const COUNT = Number(process.env.PHOTOS || 10);
const WIDTH = 4000;
const HEIGHT = 3000;

// Runs in the page: `count` distinct photo-like JPEG files (gradients, shapes, grain).
async function makePhotoFiles(count, w, h) {
  const files = [];
  for (let n = 0; n < count; n++) {
    const c = new OffscreenCanvas(w, h);
    const g = c.getContext('2d');
    const grad = g.createLinearGradient(0, 0, w, h);
    grad.addColorStop(0, `hsl(${n * 36}, 40%, 70%)`);
    grad.addColorStop(1, `hsl(${n * 36 + 120}, 35%, 25%)`);
    g.fillStyle = grad;
    g.fillRect(0, 0, w, h);
    let seed = (n + 1) * 2654435761 >>> 0;
    const rnd = () => { seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0; return seed / 4294967296; };
    for (let i = 0; i < 400; i++) {
      g.fillStyle = `hsla(${rnd() * 360}, 50%, ${30 + rnd() * 50}%, 0.6)`;
      g.beginPath();
      g.arc(rnd() * w, rnd() * h, 5 + rnd() * 200, 0, 2 * Math.PI);
      g.fill();
    }
    const img = g.getImageData(0, 0, w, h);
    const d = img.data;
    for (let i = 0; i < d.length; i += 4) {
      const grain = (rnd() - 0.5) * 24;
      d[i] += grain; d[i + 1] += grain; d[i + 2] += grain;
    }
    g.putImageData(img, 0, 0);
    const blob = await c.convertToBlob({ type: 'image/jpeg', quality: 0.9 });
    files.push(new File([blob], `photo${n}.jpg`, { type: 'image/jpeg' }));
  }
  return files;
}

async function main() {
  const harness = await setupPageHarness();
  try {
    const page = await harness.openPage({});
    await page.evaluate(`window.makePhotoFiles = ${makePhotoFiles.toString()}`);
    const r = await page.evaluate(async ({ count, w, h }) => {
      const files = await makePhotoFiles(count, w, h);
      const fileBytes = files.reduce((s, f) => s + f.size, 0) / files.length;

      // Yardstick: decode each photo and re-encode it once at full size.
      const fullTimes = [];
      for (const f of files) {
        const url = URL.createObjectURL(f);
        const t0 = performance.now();
        const img = await decodeImage(url);
        const c = document.createElement('canvas');
        c.width = img.naturalWidth;
        c.height = img.naturalHeight;
        c.getContext('2d').drawImage(img, 0, 0);
        const out = c.toDataURL('image/jpeg', 0.8);
        fullTimes.push(performance.now() - t0);
        if (!out.length) throw new Error("no output");
        URL.revokeObjectURL(url);
      }

      // The dialog's own path, all ten chosen at once.
      showAddFirearmModal();
      const input = document.getElementById('firearmImageInput');
      const dt = new DataTransfer();
      files.forEach((f) => dt.items.add(f));
      input.files = dt.files;
      const t0 = performance.now();
      await handleFirearmImageUpload({ target: input });
      const total = performance.now() - t0;
      const stored = tempFirearmImages.reduce((s, p) => s + p.length, 0) / tempFirearmImages.length;
      closeModal('addFirearmModal');
      return { added: tempFirearmImages.length, perPhoto: total / count, fullTimes, fileBytes, stored };
    }, { count: COUNT, w: WIDTH, h: HEIGHT });

    const sorted = r.fullTimes.slice().sort((a, b) => a - b);
    const fullMedian = sorted[Math.floor(sorted.length / 2)];
    const ok = r.added === COUNT && r.perPhoto < fullMedian;
    console.log(`photos: ${r.added} of ${COUNT} photos ${WIDTH}x${HEIGHT} (file ${(r.fileBytes / 1e6).toFixed(2)} MB each)`);
    console.log(`photos: added in ${r.perPhoto.toFixed(0)} ms per photo; stored ${(r.stored / 1024).toFixed(0)} KB per photo (data URL text)`);
    console.log(`photos: full-size decode + re-encode ${fullMedian.toFixed(0)} ms per photo (median)`);
    console.log(`photos: ratio ${(r.perPhoto / fullMedian).toFixed(2)} (target below 1) ${ok ? 'PASS' : 'FAIL'}`);
    if (!ok) process.exitCode = 1;
  } finally {
    await harness.close();
  }
}

main().catch((err) => { console.error(err); process.exit(1); });
