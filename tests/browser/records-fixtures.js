// Documents and page helpers shared by the record and photo suites.
'use strict';
const { gridPng } = require('../lib/user');

function doc(parts = {}) {
  return JSON.stringify({
    firearms: parts.firearms || [],
    loads: parts.loads || [],
    sessions: parts.sessions || [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: {},
  });
}

// A small photo as the page stores one (a data URL).
const PHOTO = 'data:image/png;base64,' + gridPng(60, 40).toString('base64');

// Records in every tab: firearms (one with photos), a load with a photo, a
// session with two target photos (the first analysed), a test of two kinds
// and an item of every inventory kind.
function everyTabDoc() {
  const item = (id) => [{ id, name: `${id} item`, brand: 'B', quantity: 3, unit: '', caliber: '', lotNumber: '', notes: '' }];
  return JSON.stringify({
    firearms: [{ id: 'f1', make: 'Tikka', model: 'T3x', caliber: '.308 Win', roundCount: 10, images: [PHOTO, PHOTO] },
      { id: 'f2', make: 'Remington', model: '700', caliber: '.223 Rem', images: [] }],
    loads: [{ id: 'l1', firearmId: 'f1', caliber: '.308 Win', bullet: 'SMK', bulletWeight: 175, bc: 0.505, bcType: 'G1',
      powder: 'Varget', charge: '44.5', velocity: '2650', images: [PHOTO] }],
    sessions: [{ id: 's1', date: '2024-05-01', firearmId: 'f1', loadId: 'l1', location: 'Range', rounds: '20',
      targetImages: [{ image: PHOTO, analysis: { extremeSpread: 0.5, meanRadius: 0.2, shotCount: 3, calibration: 10,
        holes: [{ x: 10, y: 10 }, { x: 20, y: 15 }, { x: 15, y: 25 }] } }, PHOTO] }],
    inventory: { powder: item('p1'), primers: item('p2'), bullets: item('b1'), brass: item('b2'),
      shellholders: item('s1'), dies: item('d1'), misc: item('m1') },
    analysis: {
      ocwTests: [{ id: 'o1', loadId: 'l1', date: '2024-01-01', notes: '',
        dataPoints: [{ charge: 41, velocity: 2650, groupSize: 0.7 }, { charge: 42, velocity: 2700, groupSize: 0.5 }] }],
      ladderTests: [],
      groupTests: [{ id: 'g1', loadId: 'l1', date: '2024-01-01', distance: 100, shots: 5, groupSize: 0.5, moa: 0.4775,
        conditions: '', notes: '' }],
      sdTests: [], tempTests: [],
    },
    settings: {},
  });
}

// A fresh page of the harness with short waits.
async function openShort(harness, opts) {
  const page = await harness.openPage(opts);
  page.setDefaultTimeout(5000);
  return page;
}

// The stored document as the page last saved it.
function stored(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('kestrune_data')));
}

// Wraps the named page functions so their calls are logged in window.__calls.
function spy(page, names) {
  return page.evaluate((list) => {
    window.__calls = [];
    for (const name of list) {
      const original = window[name];
      window[name] = function (...args) {
        window.__calls.push([name, ...args]);
        return original.apply(this, args);
      };
    }
  }, names);
}

// Notices shown, without the start-up "Data loaded".
function toastTexts(page) {
  return page.$$eval('#toastContainer .toast', (ts) => ts.map((t) => t.textContent).filter((t) => t !== '✓ Data loaded'));
}

// The texts of an element's children, joined by blanks.
function childTexts(page, selector) {
  return page.$eval(selector, (n) => [...n.firstElementChild.children].map((c) => c.textContent).join(' '));
}

// Texts of the cards of one grid: title, subtitle, details and buttons.
function cards(page, gridId) {
  return page.$$eval(`#${gridId} .data-card`, (cs) => cs.map((c) => ({
    title: c.querySelector('h3').textContent,
    subtitle: c.querySelector('.subtitle').textContent,
    details: Object.fromEntries([...c.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])),
    buttons: [...c.querySelectorAll('.data-card-actions button')].map((b) => b.textContent),
  })));
}

// Submits a dialog's form the way its submit button does.
async function submit(page, formId) {
  await page.click(`#${formId} button[type=submit]`);
}

module.exports = {
  openShort, doc, everyTabDoc, stored, spy, toastTexts, childTexts, cards, submit };
