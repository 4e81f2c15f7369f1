// Kills the real program (SIGKILL) at random moments while its page saves a
// stream of documents, restarts it against the same HOME and checks each time
// that the data file parses and holds the last document sent or the one
// before, and that the page loads it. Used by tests/e2e/kill.test.js, whose
// long run is `make soak`.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('./host');
const { dataDirOf, dataFileOf, tempFiles, alive } = require('./faults');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A small seeded generator, so that a failing run can be repeated.
function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Document n carries a text of a size of its own (10 to 610 KB), so that a
// torn or mixed file cannot pass for a whole one.
const padSize = (n) => 10000 + ((n * 7919) % 11) * 60000;
const padText = (n) => String(n % 10).repeat(padSize(n));

function documentFor(n) {
  return {
    firearms: [], loads: [], sessions: [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: { killSeq: n, killPad: padText(n) },
  };
}

// One save from the page, through its own saveData.
const SAVE = `const [n, size] = arguments; const done = arguments[arguments.length - 1];
  appData.settings.killSeq = n;
  appData.settings.killPad = String(n % 10).repeat(size);
  saveData().then(done, (e) => done('threw ' + e));`;

// The number of the document in `file`, after checking that it is whole.
function wholeDocumentSeq(file, what) {
  const text = fs.readFileSync(file, 'utf8');
  let doc;
  try {
    doc = JSON.parse(text);
  } catch (e) {
    assert.fail(`${what}: ${path.basename(file)} does not parse (${text.length} characters): ${e.message}`);
  }
  const n = doc.settings && doc.settings.killSeq;
  assert.ok(Number.isInteger(n), `${what}: no document number in ${path.basename(file)}`);
  assert.ok(doc.settings.killPad === padText(n), `${what}: document ${n} in ${path.basename(file)} is not whole`);
  return n;
}

// The backups: every json file a whole document; returns the other names
// (a temporary file of the backup copy, if one was left).
function checkBackups(home, what) {
  const dir = path.join(dataDirOf(home), 'backups');
  if (!fs.existsSync(dir)) return [];
  const others = [];
  for (const name of fs.readdirSync(dir)) {
    if (name.endsWith('.json')) wholeDocumentSeq(path.join(dir, name), what);
    else others.push(name);
  }
  return others;
}

// A temporary file named for a process that has ended, as a killed save leaves one.
function plantStaleTempFile(home) {
  const { spawnSync } = require('node:child_process');
  const gone = spawnSync('true').pid;
  const name = `.kestrune_data.json.tmp-${gone}-12345`;
  fs.writeFileSync(path.join(dataDirOf(home), name), '{"torn":');
  return name;
}

// Runs `kills` rounds against `home`. Returns what was seen:
// { kills, midWrite (kills that left a temporary file), tempAfterRestart
// (temporary files found once a restarted page had loaded, per round),
// staleRemoved (whether the host removed a planted stale file at start),
// backupStrays (most files other than backups seen in the backup folder) }.
async function runKillLoop({ home, kills, seed, log = () => {} }) {
  const random = seededRandom(seed);
  fs.mkdirSync(dataDirOf(home), { recursive: true });
  fs.writeFileSync(dataFileOf(home), JSON.stringify(documentFor(0)));
  const planted = plantStaleTempFile(home);
  const stats = { kills: 0, midWrite: 0, tempAfterRestart: [], staleRemoved: null, saves: 0, backupStrays: 0 };
  let seq = 0;
  for (let round = 1; round <= kills + 1; round++) {
    const what = `seed ${seed}, round ${round}`;
    const host = await startHost({ home });
    let stopped = false;
    try {
      await host.waitFor(() => host.exec('return typeof loadState !== "undefined" && loadState !== "loading"'),
        30000, `${what}: the load`);
      assert.deepEqual(await host.exec('return [loadState, appData.settings.killSeq]'), ['loaded', seq],
        `${what}: the page loads the stored document`);
      const temps = tempFiles(dataDirOf(home));
      if (round === 1) stats.staleRemoved = !temps.includes(planted);
      stats.tempAfterRestart.push(temps.filter((n) => n !== planted).length);
      if (round > kills) break;

      // A stream of saves until the kill lands: half the rounds at a random
      // moment, half a few milliseconds after a save has begun its write.
      const pid = host.pid;
      let sent = seq;
      let killedAt = null;
      const kill = () => {
        if (killedAt !== null) return;
        killedAt = sent;
        process.kill(pid, 'SIGKILL');
      };
      let watcher = null;
      let killer;
      if (random() < 0.5) {
        killer = setTimeout(kill, 50 + random() * 1200);
      } else {
        const lag = random() * 15;
        watcher = fs.watch(dataDirOf(home), (event, name) => {
          if (name && name.startsWith('.kestrune_data.json.tmp-') && !temps.includes(name)) setTimeout(kill, lag);
        });
        killer = setTimeout(kill, 5000);
      }
      const stopKiller = () => {
        clearTimeout(killer);
        if (watcher) watcher.close();
      };
      while (killedAt === null) {
        const n = sent + 1;
        sent = n;
        let answer;
        try {
          answer = await host.execAsync(SAVE, n, padSize(n));
        } catch (e) {
          if (killedAt !== null) break;
          stopKiller();
          throw e;
        }
        if (killedAt === null && answer !== true) {
          stopKiller();
          assert.fail(`${what}: save ${n} answered ${answer}`);
        }
        if (killedAt === null) stats.saves++;
      }
      stopKiller();
      // The parent reaps it; its number then names a process that has ended.
      await host.waitFor(() => !fs.existsSync(`/proc/${pid}`), 10000, `${what}: the killed host to be reaped`)
        .catch(() => assert.ok(!alive(pid), `${what}: the host outlived SIGKILL`));
      stats.kills++;
      const left = tempFiles(dataDirOf(home)).filter((n) => !temps.includes(n));
      assert.ok(left.length <= 1, `${what}: new temporary files after the kill: ${left.join(', ')}`);
      if (left.length) stats.midWrite++;
      await host.stop();
      stopped = true;
      const stored = wholeDocumentSeq(dataFileOf(home), what);
      const strays = checkBackups(home, what);
      stats.backupStrays = Math.max(stats.backupStrays, strays.length);
      assert.ok(stored === killedAt || stored === killedAt - 1,
        `${what}: stored document ${stored}, killed while sending ${killedAt}`);
      seq = stored;
      log(`round ${round}: killed while sending ${killedAt}, stored ${stored}${left.length ? ', mid-write' : ''}`);
    } finally {
      if (!stopped) await host.stop();
    }
    await sleep(0);
  }
  return stats;
}

module.exports = { runKillLoop, documentFor, padText, seededRandom };
