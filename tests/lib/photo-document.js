// A document as a reloader's reaches after two or three years of target
// photos: 150 sessions with two photos each, 5 firearms with one, 40 load
// recipes; each photo a distinct 1200 x 900 JPEG data URL at quality 0.8 as
// the photo dialogs store them, of a drawn target with holes and the grain of
// a real photo, about 210 KB of text (about 65 MB of JSON in all).
//
// MAKE_PHOTO_DOCUMENT runs in the page (execAsync): it puts the document into
// appData and answers { bytes, photos, photoBytes } (bytes of its compact JSON).
'use strict';

const MAKE_PHOTO_DOCUMENT = `
  const done = arguments[arguments.length - 1];
  const W = 1200; const H = 900;
  const canvas = document.createElement('canvas');
  canvas.width = W; canvas.height = H;
  const g = canvas.getContext('2d');
  // grain of a sensor over a lit target; amplitude sets the size
  const photo = (seed, grain) => {
    let x = (seed * 2654435761) >>> 0 || 1;
    const rnd = () => { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; return x / 4294967296; };
    const light = g.createLinearGradient(0, 0, W, H);
    light.addColorStop(0, 'rgb(' + (200 + seed % 40) + ',196,180)'); light.addColorStop(1, 'rgb(150,146,132)');
    g.fillStyle = light; g.fillRect(0, 0, W, H);
    const cx = W / 2 + (rnd() - 0.5) * 80; const cy = H / 2 + (rnd() - 0.5) * 60;
    for (let r = 400; r > 0; r -= 40) {
      g.beginPath(); g.arc(cx, cy, r, 0, 2 * Math.PI);
      g.fillStyle = r <= 160 ? (r / 40) % 2 ? '#1a1a1a' : '#f0f0f0' : (r / 40) % 2 ? '#e8e4d8' : '#d8d4c8';
      g.fill(); g.strokeStyle = '#333'; g.lineWidth = 2; g.stroke();
    }
    g.fillStyle = '#553'; g.font = '28px sans-serif';
    g.fillText('100 yd  group ' + seed, 40, 60);
    for (let k = 0; k < 5; k++) {
      g.beginPath(); g.arc(cx + (rnd() - 0.5) * 60, cy + (rnd() - 0.5) * 60, 5, 0, 2 * Math.PI);
      g.fillStyle = '#000'; g.fill();
    }
    const img = g.getImageData(0, 0, W, H); const d = img.data;
    for (let i = 0; i < d.length; i += 4) {
      const n = (rnd() - 0.5) * grain;
      d[i] += n; d[i + 1] += n; d[i + 2] += n;
    }
    g.putImageData(img, 0, 0);
    return canvas.toDataURL('image/jpeg', 0.8);
  };
  // the grain that gives a photo of about 210 KB (its size grows with the grain)
  let [low, high] = [0, 100];
  for (let k = 0; k < 8; k++) {
    const mid = (low + high) / 2;
    if (photo(1, mid).length < 210 * 1024) low = mid; else high = mid;
  }
  const grain = (low + high) / 2;
  let seed = 1;
  const doc = createInitialDocument();
  const id = (kind, i) => String(1700000000000 + kind * 1000000 + i);
  for (let i = 0; i < 5; i++) {
    doc.firearms.push({ id: id(1, i), make: 'Maker ' + i, model: 'Model ' + i, caliber: '6.5 Creedmoor',
      barrelLength: '24"', twistRate: '1:8', serialNumber: 'SN' + i, roundCount: 0, purchasePrice: '1299',
      images: [photo(seed++, grain)], notes: 'Rifle ' + i });
  }
  for (let i = 0; i < 40; i++) {
    doc.loads.push({ id: id(2, i), firearmId: id(1, i % 5), caliber: '6.5 Creedmoor', bullet: 'Bullet ' + i,
      bulletWeight: 140, bc: 0.61, bcType: 'G1', powder: 'H4350', charge: (40 + i / 10).toFixed(1),
      velocity: '2700', oal: '2.800', cbto: '2.210', primer: 'CCI BR2', brass: 'Lapua', trimLength: '1.910',
      shoulderBump: '0.002', neckTension: '0.002', images: [], notes: 'Load ' + i });
  }
  for (let i = 0; i < 150; i++) {
    doc.sessions.push({ id: id(3, i), date: '2024-' + String(1 + i % 12).padStart(2, '0') + '-'
      + String(1 + i % 28).padStart(2, '0'), location: 'Range ' + (i % 4), firearmId: id(1, i % 5),
      loadId: id(2, i % 40), rounds: 20, distance: '100', groupSize: '0.6', conditions: 'Clear, 60 F',
      notes: 'Session ' + i, targetImages: [0, 1].map(() => ({ image: photo(seed++, grain), analysis: null })) });
  }
  appData = doc;
  const text = JSON.stringify(doc);
  done({ bytes: new TextEncoder().encode(text).length, photos: seed - 1,
    photoBytes: doc.sessions[0].targetImages[0].image.length });`;

module.exports = { MAKE_PHOTO_DOCUMENT };
