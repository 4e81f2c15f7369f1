// Whole-app benchmarks on the real test host under Xvfb, side by side:
//  1. process start to the "Data loaded" notice, empty and 30 MB document,
//     against the engine's own browser (MiniBrowser) starting an empty page;
//  2. one save of the 30 MB document from the page against the bare bridge
//     carriage of its text (the timed scripts of host_bench.js) and against
//     the work a save cannot avoid (as in 4);
//  3. RSS and PSS of the host and its web processes with the 30 MB document
//     loaded, against the document's size;
//  4. a document as a reloader's grows to with target photos (about 65 MB,
//     tests/lib/photo-document.js): a one-field change saved from the page
//     against the work it cannot avoid, measured in the same rounds (one
//     JSON.stringify of the document in the page and one durable write of
//     its bytes: temporary file, write, fsync, rename, fsync of the folder),
//     the host's peak memory during that save, start to "Data loaded" with
//     it against MiniBrowser's start, and the web process's PSS once the
//     Range Sessions tab has been shown.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, startXvfb, freePort } = require('../tests/lib/host');
const { dataFileOf } = require('../tests/lib/faults');
const { MAKE_PHOTO_DOCUMENT } = require('../tests/lib/photo-document');
const { MAKE_DOCUMENT, SAVE, CARRY, measure, median, residentBytes, unavoidableWork } = require('./host_bench');

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const RUNS = 3;
const MB = 1024 * 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const secs = (ms) => `${(ms / 1000).toFixed(2)} s`;

// When a process started, in epoch ms (clock ticks since boot, 10 ms steps).
function startedAt(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
  const uptimeMs = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
  return Date.now() - uptimeMs + Number(fields[19]) * 10;
}

function children(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/task`).flatMap((t) => fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8')
      .trim().split(/\s+/).filter(Boolean).map(Number));
  } catch { return []; }
}

// Rss and Pss of a process in bytes.
function memory(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (key) => Number((text.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm')) || [0, 0])[1]) * 1024;
  return { rss: kb('Rss'), pss: kb('Pss') };
}

// Process start of the test host to its "Data loaded" notice (seen by polling).
async function appStart(home) {
  const host = await startHost({ home });
  try {
    await host.waitFor(() => host.exec('return [...document.querySelectorAll("#toastContainer .toast")]'
      + '.some((t) => t.textContent === "✓ Data loaded")'), 120000, '"Data loaded"');
    const end = Date.now();
    return { ms: end - startedAt(host.pid), host };
  } catch (e) {
    await host.stop();
    throw e;
  }
}

// Process start of MiniBrowser, under the same driver, to its empty page's load event.
async function engineStart() {
  const xvfb = await startXvfb();
  const port = await freePort();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-engine-'));
  fs.mkdirSync(path.join(home, 'runtime'), { mode: 0o700 });
  const env = { ...process.env, HOME: home, DISPLAY: xvfb.display, XDG_RUNTIME_DIR: path.join(home, 'runtime'),
    NO_AT_BRIDGE: '1', GTK_A11Y: 'none' };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, url, body) => (await (await fetch(base + url, {
    method, headers: { 'Content-Type': 'application/json' }, body: body && JSON.stringify(body) })).json()).value;
  try {
    for (let i = 0; !(await call('GET', '/status').catch(() => null) || {}).ready; i++) {
      if (i > 300) throw new Error('WebKitWebDriver did not start');
      await sleep(50);
    }
    const session = await call('POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } } });
    if (!session.sessionId) throw new Error(`MiniBrowser session: ${JSON.stringify(session)}`);
    const browser = children(driver.pid)[0];
    const loaded = await call('POST', `/session/${session.sessionId}/execute/sync`, {
      script: 'return [location.href, performance.timing.loadEventEnd]', args: [] });
    if (loaded[0] !== 'about:blank' || !loaded[1]) throw new Error(`MiniBrowser page: ${loaded}`);
    const ms = loaded[1] - startedAt(browser);
    await call('DELETE', `/session/${session.sessionId}`);
    return ms;
  } finally {
    driver.kill('SIGTERM');
    xvfb.proc.kill('SIGTERM');
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// The peak resident memory of a process (VmHWM) starts anew from now.
const resetPeak = (pid) => fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');

const PHOTO_ROUNDS = 5;

// The photo document made in the page and saved once (so that later saves
// back it up), then rounds that take turns: the stringify, the bare durable
// write of the stored bytes (beside the data file), and a one-field change
// saved from the page, with the host's peak memory during it.
async function photoDocumentSaves(home) {
  const host = (await appStart(home)).host;
  try {
    const made = await host.execAsync(MAKE_PHOTO_DOCUMENT);
    if (!await host.execAsync('saveData().then(arguments[arguments.length - 1])')) throw new Error('first save failed');
    const file = dataFileOf(home);
    const pid = host.pid;
    const rounds = [];
    for (let i = 0; i < PHOTO_ROUNDS; i++) {
      const { stringify, durable } = await unavoidableWork(host, 'appData', file);
      const before = residentBytes(pid, 'VmRSS');
      resetPeak(pid);
      const save = await host.execAsync(`const done = arguments[arguments.length - 1];
        const t0 = performance.now();
        appData.sessions[arguments[0] % appData.sessions.length].notes = 'changed ' + arguments[0];
        saveData().then((ok) => done(ok ? performance.now() - t0 : -1));`, i);
      if (save < 0) throw new Error('a save of the photo document failed');
      rounds.push({ stringify, durable, save, growth: residentBytes(pid, 'VmHWM') - before });
    }
    return { made, size: fs.statSync(file).size, rounds };
  } finally {
    await host.stop();
  }
}

// RSS and PSS of a host and of its web processes.
function hostAndWebMemory(pid) {
  const web = children(pid).filter((c) => fs.readFileSync(`/proc/${c}/comm`, 'utf8').trim() === 'WebKitWebProces');
  const webMem = web.map(memory).reduce((a, b) => ({ rss: a.rss + b.rss, pss: a.pss + b.pss }), { rss: 0, pss: 0 });
  return { hostMem: memory(pid), webMem, webCount: web.length };
}

async function startRuns(home, keepLast) {
  const runs = [];
  let kept = null;
  for (let i = 0; i < RUNS; i++) {
    const { ms, host } = await appStart(home);
    runs.push(ms);
    if (keepLast && i === RUNS - 1) kept = host; else await host.stop();
  }
  return { ms: median(runs), host: kept };
}

(async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-whole-'));
  try {
    const engine = [];
    await engineStart();  // warm the file cache
    for (let i = 0; i < RUNS; i++) engine.push(await engineStart());
    const engineMs = median(engine);
    await startRuns(home, false);  // warm
    const empty = await startRuns(home, false);

    // The 30 MB document, saved once from the page so later saves back it up.
    const host = (await appStart(home)).host;
    let save; let carry; let unavoidable; let size;
    try {
      const pid = host.pid;
      size = await host.execAsync(MAKE_DOCUMENT);
      await measure(host, pid, SAVE);
      const saves = []; const carries = []; const works = [];
      for (let i = 0; i < RUNS; i++) {
        const work = await unavoidableWork(host, 'window.__benchDoc', dataFileOf(home));
        works.push(work.stringify + work.durable);
        saves.push((await measure(host, pid, SAVE)).ms);
        carries.push((await measure(host, pid, CARRY)).ms);
      }
      save = median(saves); carry = median(carries); unavoidable = median(works);
    } finally {
      await host.stop();
    }
    const fileSize = fs.statSync(dataFileOf(home)).size;

    const big = await startRuns(home, true);
    let mem;
    try {
      await sleep(1000);
      mem = hostAndWebMemory(big.host.pid);
    } finally {
      await big.host.stop();
    }

    // The photo document, in a home of its own.
    const photoHome = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-photos-'));
    let photo;
    try {
      photo = await photoDocumentSaves(photoHome);
      const started = await startRuns(photoHome, true);
      photo.startMs = started.ms;
      try {
        await started.host.exec('switchTab("sessions")');
        await sleep(3000);
        photo.mem = hostAndWebMemory(started.host.pid);
      } finally {
        await started.host.stop();
      }
    } finally {
      fs.rmSync(photoHome, { recursive: true, force: true });
    }

    const docMb = fileSize / MB;
    const mbText = (b) => `${(b / MB).toFixed(0)} MB`;
    console.log(`whole app (${os.cpus().length} cores, load average ${os.loadavg()[0].toFixed(1)}, median of ${RUNS};`
      + ` document ${docMb.toFixed(1)} MB):`);
    console.log(`  start to "Data loaded", empty document   ${secs(empty.ms)}  ratio ${(empty.ms / engineMs).toFixed(2)}`
      + ` vs MiniBrowser start to empty page load ${secs(engineMs)}`);
    console.log(`  start to "Data loaded", ${docMb.toFixed(0)} MB document   ${secs(big.ms)}  ratio `
      + `${(big.ms / engineMs).toFixed(2)} vs the same`);
    console.log(`  save of ${(size / 1e6).toFixed(1)} MB from the page     ${secs(save)}  ratio ${(save / carry).toFixed(2)}`
      + ` vs bare bridge carriage ${secs(carry)}; ratio ${(save / unavoidable).toFixed(2)} vs JSON.stringify`
      + ` + durable write ${secs(unavoidable)}`);
    console.log(`  memory, document loaded: host RSS ${mbText(mem.hostMem.rss)} PSS ${mbText(mem.hostMem.pss)}`
      + ` (PSS ${(mem.hostMem.pss / fileSize).toFixed(1)}x the document); ${mem.webCount} web process(es) RSS`
      + ` ${mbText(mem.webMem.rss)} PSS ${mbText(mem.webMem.pss)} (PSS ${(mem.webMem.pss / fileSize).toFixed(1)}x)`);

    const r = photo.rounds;
    const at = (key) => median(r.map((x) => x[key]));
    const saveRatio = median(r.map((x) => x.save / (x.stringify + x.durable)));
    const photoMb = photo.size / MB;
    console.log(`  photo document: ${photo.made.photos} photos of about ${(photo.made.photoBytes / 1024).toFixed(0)} KB,`
      + ` ${photoMb.toFixed(1)} MB (median of ${PHOTO_ROUNDS} rounds):`);
    console.log(`    one-field change saved from the page     ${secs(at('save'))}  ratio ${saveRatio.toFixed(2)}`
      + ` (target <= 2) vs JSON.stringify ${secs(at('stringify'))} + durable write ${secs(at('durable'))}`);
    console.log(`    host peak memory during that save        +${mbText(at('growth'))}  ratio`
      + ` ${(at('growth') / photo.size).toFixed(2)} (target <= 3) vs the document`);
    console.log(`    start to "Data loaded"                   ${secs(photo.startMs)}  ratio`
      + ` ${(photo.startMs / engineMs).toFixed(2)} (target <= 2) vs MiniBrowser start to empty page load`);
    console.log(`    memory after the Range Sessions tab: host PSS ${mbText(photo.mem.hostMem.pss)}; web process(es) PSS`
      + ` ${mbText(photo.mem.webMem.pss)}  ratio ${(photo.mem.webMem.pss / photo.size).toFixed(1)} vs the document`);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
