// Launches Debian's Chromium (Playwright gives each launch a fresh profile) through playwright-core and opens the page in browser mode.
'use strict';
const { chromium } = require('playwright-core');
const { startServer } = require('./server');

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  return { browser };
}

// Starts server + browser once per test file. Returns { openPage, close }.
// openPage({ stored, timezoneId, viewport, locale }) opens a fresh context; `stored` is the
// text put under the web-storage key before the page's scripts run (undefined: nothing).
// `initScript` (a function or { content }) runs in every page before its own scripts.
// The page carries `errors` (uncaught page errors) and `logs` (console texts).
async function setupPageHarness() {
  const server = await startServer();
  const { browser } = await launchBrowser();
  async function openPage(opts = {}) {
    const context = await browser.newContext({
      timezoneId: opts.timezoneId, viewport: opts.viewport || { width: 1280, height: 900 },
      locale: opts.locale || 'en-US',
    });
    if (opts.stored !== undefined) {
      await context.addInitScript((text) => {
        if (!sessionStorage.getItem('__seeded')) {
          localStorage.setItem('kestrune_data', text);
          sessionStorage.setItem('__seeded', '1');
        }
      }, opts.stored);
    }
    if (opts.initScript) await context.addInitScript(opts.initScript);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    page.errors = errors;
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    page.logs = logs;
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => document.getElementById('appContainer').classList.contains('visible'));
    return page;
  }
  async function close() {
    await browser.close();
    await server.close();
  }
  return { openPage, close, url: server.url, browser };
}

module.exports = { setupPageHarness, launchBrowser, CHROMIUM_ARGS };
