// Documents and readers shared by the analysis suites.
'use strict';

const MARKUP = '<b>x</b>&amp;';

const FIREARMS = [{ id: 'F1', make: 'Tikka', model: 'T3x', caliber: '6.5 CM' }];
const LOADS = [
  { id: 'L1', firearmId: 'F1', caliber: '6.5 Creedmoor', bullet: 'ELD-M', bulletWeight: 140, bc: 0.61, bcType: 'G7',
    powder: 'H4350', charge: '41.5', velocity: '2710', oal: '2.800', primer: 'CCI BR2', brass: 'Lapua' },
  { id: 'L2', firearmId: '', caliber: '.308 Win', bullet: 'SMK ' + MARKUP, bulletWeight: 175, bc: 0.505,
    powder: 'Varget', charge: '44', velocity: '', oal: '', primer: '', brass: '' },
  { id: 'L3', firearmId: 'gone', caliber: '.223 Rem', bullet: 'V-Max', bulletWeight: 55, bc: 0.255, bcType: 'G1',
    powder: 'H335', charge: '25', velocity: '3100' },
];

// The dialogs' sample texts as typed by a user.
const OCW_SAMPLE = '41.0,2650,0.75\n41.5,2680,0.65\n42.0,2710,0.50\n42.5,2735,0.55\n43.0,2760,0.80';
const LADDER_SAMPLE = '41.0,2650,0,0.75\n41.2,2665,0.5,0.82\n41.4,2675,0.5,0.65\n41.6,2690,1.0,0.58\n' +
  '41.8,2700,1.0,0.72\n42.0,2710,1.0,0.95';

const ocwPoints = (rows) => rows.map(([charge, velocity, groupSize]) => ({ charge, velocity, groupSize }));
const ladderPoints = (rows) => rows.map(([charge, velocity, poi, groupSize]) => ({ charge, velocity, poi, groupSize }));

// A document's text; `analysis` as given (undefined leaves the member out).
function analysisDoc(analysis, parts = {}) {
  const doc = {
    firearms: parts.firearms || FIREARMS,
    loads: parts.loads || LOADS,
    sessions: [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
  };
  if (analysis !== undefined) doc.analysis = analysis;
  doc.settings = {};
  return JSON.stringify(doc);
}

function lists(parts) {
  return { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [], ...parts };
}

// What the cards of one list show: titles, bars, tiles, table rows (a marked
// cell ends in "*"), header buttons.
function testCards(page, listId) {
  return page.$$eval(`#${listId} .test-card`, (cs) => cs.map((c) => ({
    title: c.querySelector('h4').textContent,
    subtitle: c.querySelector('.subtitle').textContent,
    buttons: [...c.querySelectorAll('.test-card-header button')].map((b) => b.textContent),
    bars: [...c.querySelectorAll('.chart-bar')].map((b) => {
      const bar = b.querySelector('.bar');
      const group = b.querySelector('.bar-group');
      return {
        height: Math.round(parseFloat(bar.style.height) * 100) / 100,
        value: b.querySelector('.bar-value').textContent,
        label: b.querySelector('.bar-label').textContent,
        group: group ? group.textContent + (group.classList.contains('highlight-best') ? '*' : '') : null,
        best: bar.classList.contains('bar-best') ? 'solid' : bar.classList.contains('highlight-best') ? 'best' : '',
      };
    }),
    tiles: [...c.querySelectorAll('.test-stat')].map((t) => t.querySelector('.label').textContent + '=' +
      t.querySelector('.value').textContent + (t.classList.contains('highlight-best') ? '*' : '')),
    head: [...c.querySelectorAll('thead th')].map((th) => th.textContent),
    rows: [...c.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((td) =>
      td.textContent + (td.classList.contains('highlight-best') ? '*' : ''))),
  })));
}

// The list's text when it shows its empty state.
function emptyText(page, listId) {
  return page.$eval(`#${listId}`, (n) => (n.querySelector('.empty-state')
    ? [...n.querySelector('.empty-state').children].map((c) => c.textContent).join(' ') : null));
}

// A fresh page of the harness; waits allow for a busy machine.
async function openPage(harness, opts) {
  const page = await harness.openPage(opts);
  page.setDefaultTimeout(20000);
  return page;
}

// Keeps every notice shown from now on (notices vanish after 3 s, and a busy
// machine can take longer than that between two checks).
function recordNotices(page) {
  return page.evaluate(() => {
    window.__notices = [];
    const show = window.showToast;
    window.showToast = function (message, type) {
      window.__notices.push([message, type || 'success']);
      return show.apply(this, arguments);
    };
  });
}

const notices = (page) => page.evaluate(() => window.__notices);

async function openAnalysis(page, type) {
  await page.click('.nav-tab[data-tab="analysis"]');
  if (type) await page.click(`.analysis-tab[data-analysis-tab="${type}"]`);
}

module.exports = {
  MARKUP, FIREARMS, LOADS, OCW_SAMPLE, LADDER_SAMPLE, ocwPoints, ladderPoints, analysisDoc, lists, testCards,
  emptyText, openPage, openAnalysis, recordNotices, notices,
};
