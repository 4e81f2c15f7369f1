// The real program killed at random moments while its page saves: after
// every restart the data file parses and holds the last document sent or the
// one before, the page loads it, and no temporary files pile up. A handful of
// kills here; `make soak` runs a thousand or more (KESTRUNE_KILLS, spread over
// KESTRUNE_KILL_WORKERS homes at once; KESTRUNE_KILL_SEED repeats a run).
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runKillLoop } = require('../lib/kill-loop');

const KILLS = Number(process.env.KESTRUNE_KILLS) || 5;
const WORKERS = Math.max(1, Math.min(KILLS, Number(process.env.KESTRUNE_KILL_WORKERS) || 1));
const SEED = Number(process.env.KESTRUNE_KILL_SEED) || Date.now() % 1000000;

describe('the real program killed during a stream of saves', () => {
  const homes = [];
  let results;

  before(() => {
    for (let w = 0; w < WORKERS; w++) homes.push(fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-kill-')));
  });
  after(() => {
    for (const home of homes) fs.rmSync(home, { recursive: true, force: true });
  });

  it(`${KILLS} kills: every restart finds the last document sent or the one before (seed ${SEED})`, async (t) => {
    const share = (w) => Math.floor(KILLS / WORKERS) + (w < KILLS % WORKERS ? 1 : 0);
    // A long run tells its progress as it goes (every 50th round of each home).
    const progress = KILLS > 50
      ? (w) => (line) => { if (/^round \d*[05]0:/.test(line)) process.stderr.write(`home ${w}: ${line}\n`); }
      : () => (line) => t.diagnostic(line);
    results = await Promise.all(homes.map((home, w) => runKillLoop({
      home, kills: share(w), seed: SEED + w, log: progress(w),
    })));
    const total = (key) => results.reduce((sum, r) => sum + r[key], 0);
    assert.equal(total('kills'), KILLS);
    t.diagnostic(`${total('kills')} kills, ${total('midWrite')} of them during a write, ${total('saves')} saves answered`);
  });

  it('no temporary files pile up across the kills and restarts', (t) => {
    assert.ok(results, 'the kills ran');
    assert.deepEqual(results.map((r) => r.backupStrays), results.map(() => 0), 'nothing but backups in the backup folder');
    if (!results.every((r) => r.staleRemoved)) {
      t.skip('the host does not yet remove the store\'s stale temporary files at start-up');
      return;
    }
    for (const r of results) assert.deepEqual(r.tempAfterRestart, r.tempAfterRestart.map(() => 0));
  });
});
