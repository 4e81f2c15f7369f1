// The target analyzer in the real host: a group measured with mouse clicks on
// a session photo is stored with the session and shown by the stored target
// viewer after a restart.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { pageHelpers, gridPng } = require('../lib/user');

const WIDTH = 600;
const HEIGHT = 400;

describe('target analyzer in the real host', () => {
  let home;
  let host;
  const dataFile = () => path.join(home, '.local/share/kestrune/Kestrune/data/kestrune_data.json');
  const stored = () => JSON.parse(fs.readFileSync(dataFile(), 'utf8'));
  let page;
  const tapImage = (ix, iy) => page.tapImage(ix, iy, WIDTH);

  async function start() {
    host = await startHost({ home });
    page = pageHelpers(host);
    await page.waitLoaded();
  }

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-target-e2e-'));
    await start();
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('measures a group on a session photo and stores it with the session', async () => {
    const photo = path.join(home, 'Documents', 'target.png');
    fs.writeFileSync(photo, gridPng(WIDTH, HEIGHT));
    await page.clickOn('.nav-tab[data-tab="sessions"]');
    await page.clickOn('#sessions .panel-header button');
    await host.type(await host.find('#sessionRounds'), '3');
    await host.type(await host.find('#sessionImageInput'), photo);
    await host.waitFor(() => host.exec('return !!document.querySelector("#sessionImagePreview .image-preview-analyze")'),
      10000, 'the photo preview');
    await page.clickOn('#sessionImagePreview .image-preview-analyze');
    await host.waitFor(() => host.exec('return analyzerCanvasReady'), 5000, 'the analyzer canvas');
    const size = await host.exec('const c = document.getElementById("analyzerCanvas"); '
      + 'return [c.width, c.height, c.getBoundingClientRect().width, innerHeight]');
    assert.equal(size[1], Math.min(HEIGHT, Math.floor(0.45 * size[3])), `canvas ${size}`);

    await tapImage(100, 100);
    await tapImage(500, 100);
    assert.equal(await host.text(await host.find('#calibPointCount')), '2');
    await page.clickOn('.calibration-buttons button:nth-child(4)'); // 4"
    for (const [x, y] of [[250, 200], [350, 200], [300, 280]]) await tapImage(x, y);
    assert.equal(await host.text(await host.find('#holesCount')), '3');
    await page.clickOn('#calculateBtn');

    const held = await host.exec('return JSON.parse(JSON.stringify([analyzerCalibrationPoints, analyzerGroupSize]))');
    const [points, result] = held;
    // Clicks land within a pixel of the spots aimed at.
    for (const [p, [x, y]] of [[points[0], [100, 100]], [points[1], [500, 100]], ...result.holes.map((h, i) =>
      [h, [[250, 200], [350, 200], [300, 280]][i]])]) {
      assert.ok(Math.abs(p.x - x) <= 1 && Math.abs(p.y - y) <= 1, `${JSON.stringify(p)} for ${x},${y}`);
    }
    assert.ok(Math.abs(result.extremeSpread - 1) < 0.02, `ES ${result.extremeSpread}`);
    const shown = await host.exec('return ["resultES", "resultShots", "resultMR", "resultMM", "resultMOA"]'
      + '.map((id) => document.getElementById(id).textContent)');
    assert.deepEqual(shown, [result.extremeSpread.toFixed(2) + '"', '3', result.meanRadius.toFixed(2) + '"',
      (result.extremeSpread * 25.4).toFixed(1) + 'mm', result.extremeSpread.toFixed(2)]);

    // At 800 x 600 a notice lies over the buttons at the lower right for its 3 s.
    await page.noNotice();
    await page.clickOn('#saveAnalysisBtn');
    await page.noNotice();
    await page.clickOn('#addSessionForm button[type="submit"]');
    await host.waitFor(() => fs.existsSync(dataFile()) && stored().sessions.length === 1, 10000, 'the saved session');
    const analysis = stored().sessions[0].targetImages[0].analysis;
    assert.deepEqual(analysis, result);
  });

  it('shows the stored analysis in the target viewer after a restart', async () => {
    const analysis = stored().sessions[0].targetImages[0].analysis;
    await host.stop();
    await start();
    await page.clickOn('.nav-tab[data-tab="sessions"]');
    assert.equal(await host.text(await host.find('#sessionsGrid .target-thumb-badge')),
      analysis.extremeSpread.toFixed(2) + '"');
    // Cards skip their content (content-visibility) until the next rendering
    // update: a click before it reaches the card, not the thumbnail.
    await host.waitFor(() => host.exec(`const t = document.querySelector('#sessionsGrid .session-target-thumb');
      const r = t.getBoundingClientRect();
      return t.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));`), 5000, 'the thumbnail');
    await page.clickOn('#sessionsGrid .session-target-thumb');
    await host.waitFor(() => host.exec('const i = document.querySelector("#sessionTargetViewerModal img"); '
      + 'return !!i && i.complete && i.naturalWidth > 0'), 5000, 'the viewer photo');
    const viewer = await host.exec(`const v = document.getElementById('sessionTargetViewerModal');
      return [...v.querySelectorAll('.result-card')].map((c) => c.textContent).concat(v.querySelector('.moa-note').textContent,
        String(v.querySelector('img').naturalWidth))`);
    const es = analysis.extremeSpread.toFixed(2);
    assert.deepEqual(viewer, [`${es}"Extreme Spread`, '3Shots', `${analysis.meanRadius.toFixed(2)}"Mean Radius`,
      `${(analysis.extremeSpread * 25.4).toFixed(1)}mmES (metric)`, `💡 At 100 yards ≈ ${es} MOA`, String(WIDTH)]);
    await page.noNotice(); // "Data loaded" lies over the Close button
    await page.clickOn('#sessionTargetViewerModal .modal-footer button');
    assert.equal(await host.exec('return document.querySelectorAll("#sessionTargetViewerModal").length'), 0);
  });
});
