// Documents and page helpers shared by the record and photo suites.
'use strict';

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
  openShort, doc, stored, spy, toastTexts, childTexts, cards, submit };
