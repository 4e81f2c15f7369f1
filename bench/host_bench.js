// Host benchmarks on the real test host under Xvfb:
//  1. process start to the page's load event, empty data folder;
//  2. one 30 MB save from the page (serialise, carry, check, back up, write)
//     against the work it cannot avoid (the page's JSON.stringify and one
//     durable write of the bytes), beside the bare carriage of the same text
//     through the same bridge,
//     the host main thread's busy share, and the other channel (the text
//     posted as an object to a message handler) for comparison;
//  3. the host process's peak memory during that save, for the document as it
//     is and for the same document with non-ASCII characters in its notes.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, TEST_BINARY } = require('../tests/lib/host');
const { dataFileOf } = require('../tests/lib/faults');
const { median } = require('./stats');

const fmt = (ms) => `${(ms / 1000).toFixed(2)} s`;

// CPU time of a process's main thread in ms (schedstat: ns on CPU).
function mainThreadCpuMs(pid) {
  return Number(fs.readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    proc.stdio[3].on('data', (d) => resolve({ proc, display: `:${String(d).trim()}` }));
    proc.on('exit', (code) => reject(new Error(`Xvfb exited ${code}`)));
  });
}

async function startupOnce(display) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-'));
  fs.mkdirSync(path.join(home, 'runtime'), { mode: 0o700 });
  const env = { ...process.env, HOME: home, DISPLAY: display, XDG_RUNTIME_DIR: path.join(home, 'runtime'),
    NO_AT_BRIDGE: '1' };
  for (const k of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'WEBKIT_INSPECTOR_SERVER']) delete env[k];
  const t0 = process.hrtime.bigint();
  const proc = spawn(TEST_BINARY, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const ms = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no load event within 20 s')), 20000);
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('page load event')) {
        clearTimeout(timer);
        resolve(Number(process.hrtime.bigint() - t0) / 1e6);
      }
    });
  });
  proc.kill('SIGTERM');
  await new Promise((r) => proc.on('exit', r));
  fs.rmSync(home, { recursive: true, force: true });
  return ms;
}

async function benchStartup() {
  const xvfb = await startXvfb();
  try {
    await startupOnce(xvfb.display);  // warm the file cache
    const runs = [];
    for (let i = 0; i < 5; i++) runs.push(await startupOnce(xvfb.display));
    console.log(`host start to page load event (empty data folder): median ${fmt(median(runs))}, `
      + `min ${fmt(Math.min(...runs))} (${runs.length} runs)`);
  } finally {
    xvfb.proc.kill('SIGTERM');
  }
}

// The notes of each session read arguments[0] and the session's number.
const MAKE_DOCUMENT = `
  const done = arguments[arguments.length - 1];
  const note = arguments.length > 1 ? arguments[0] : 'session ';
  const chars = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let seed = 7;
  const parts = [];
  for (let i = 0; i < 300000; i++) { seed = (seed * 1103515245 + 12345) & 0x7fffffff; parts.push(chars[seed % 64]); }
  const photo = parts.join('');
  const doc = { firearms: [], loads: [], sessions: [], inventory: { powder: [], primers: [], bullets: [], brass: [],
    shellholders: [], dies: [], misc: [] }, analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [],
    tempTests: [] }, settings: {} };
  for (let i = 0; i < 100; i++) {
    doc.sessions.push({ id: String(1700000000000 + i), date: '2025-01-02', notes: note + i,
      targetImages: ['data:image/jpeg;base64,' + photo.slice(i) + photo.slice(0, i)] });
  }
  window.__benchDoc = doc;
  window.__benchText = JSON.stringify(doc);
  done(window.__benchText.length);`;

const TIMED = (body) => `
  const done = arguments[arguments.length - 1];
  const invoke = window.__KESTRUNE__.core.invoke;
  const t0 = performance.now();
  Promise.resolve().then(() => { ${body} })
    .then((r) => done({ ms: performance.now() - t0, ok: true, r: String(r).slice(0, 80) }),
          (e) => done({ ms: performance.now() - t0, ok: false, r: String(e).slice(0, 200) }));`;

const SAVE = TIMED(`const text = JSON.stringify(window.__benchDoc);
  return invoke('save_app_data', { data: text });`);
const CARRY = TIMED(`return invoke('kestrune_test_carry', { data: window.__benchText });`);
const MESSAGE = TIMED(`return window.webkit.messageHandlers.kestruneCarry.postMessage({ data: window.__benchText });`);

async function measure(host, pid, script) {
  const cpu0 = mainThreadCpuMs(pid);
  const result = await host.execAsync(script);
  const cpu = mainThreadCpuMs(pid) - cpu0;
  if (!result.ok) throw new Error(`bench call failed: ${result.r}`);
  return { ms: result.ms, cpu };
}

// Resident memory of a process in bytes: now (VmRSS) or its peak (VmHWM).
function residentBytes(pid, field) {
  return Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
}

// The durable write a save makes, in bare calls: temporary file, write,
// fsync, rename over the target, fsync of its folder. Its time in ms.
function durableWrite(target, bytes) {
  const t0 = process.hrtime.bigint();
  const temp = `${target}.tmp`;
  const fd = fs.openSync(temp, 'w');
  for (let done = 0; done < bytes.length;) done += fs.writeSync(fd, bytes, done);
  fs.fsyncSync(fd);
  fs.closeSync(fd);
  fs.renameSync(temp, target);
  const dir = fs.openSync(path.dirname(target), 'r');
  fs.fsyncSync(dir);
  fs.closeSync(dir);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// The work a save cannot avoid, in ms: the page's JSON.stringify of `doc` (an
// expression in the page) and the durable write of the data file's bytes
// (beside it).
async function unavoidableWork(host, doc, file) {
  const stringify = await host.exec(`const t0 = performance.now(); JSON.stringify(${doc}); return performance.now() - t0`);
  const beside = path.join(path.dirname(file), 'bench-durable.json');
  const durable = durableWrite(beside, fs.readFileSync(file));
  fs.rmSync(beside);
  return { stringify, durable };
}

// A fresh host's peak memory over four saves of one document (the first
// creates the data file, the others back it up), against what it held before.
async function saveMemory(note) {
  const host = await startHost();
  try {
    const pid = host.pid;
    const size = await host.execAsync(MAKE_DOCUMENT, note);
    const before = residentBytes(pid, 'VmRSS');
    await measure(host, pid, SAVE);
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push((await measure(host, pid, SAVE)).ms);
    return { size, ms: median(runs), peak: residentBytes(pid, 'VmHWM'), growth: residentBytes(pid, 'VmHWM') - before };
  } finally {
    await host.stop();
  }
}

async function benchSaveMemory() {
  const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
  const parts = [];
  for (const [label, note] of [['ASCII', 'session at 21 C, no. '], ['non-ASCII', 'séance à 21 °C, n° ']]) {
    const m = await saveMemory(note);
    parts.push(`${label} ${(m.size / 1e6).toFixed(1)} MB document: peak ${mb(m.peak)}, +${mb(m.growth)} `
      + `(${(m.growth / m.size).toFixed(1)}x the document), save ${fmt(m.ms)}`);
  }
  console.log(`host peak memory of a save: ${parts.join('; ')}`);
}

async function benchSave() {
  const host = await startHost();
  try {
    const pid = host.pid;
    const size = await host.execAsync(MAKE_DOCUMENT);
    await measure(host, pid, SAVE);  // first save: creates the data file, so later saves back up
    const runs = { save: [], carry: [], message: [], cpu: [], carryCpu: [], work: [] };
    for (let i = 0; i < 3; i++) {
      const work = await unavoidableWork(host, 'window.__benchDoc', dataFileOf(host.home));
      runs.work.push(work.stringify + work.durable);
      const save = await measure(host, pid, SAVE);
      runs.save.push(save.ms);
      runs.cpu.push(save.cpu / save.ms);
      const carried = await measure(host, pid, CARRY);
      runs.carry.push(carried.ms);
      runs.carryCpu.push(carried.cpu);
      runs.message.push((await measure(host, pid, MESSAGE)).ms);
    }
    const save = median(runs.save); const carry = median(runs.carry); const share = median(runs.cpu);
    const work = median(runs.work);
    console.log(`host ${(size / 1e6).toFixed(1)} MB save from the page: ${fmt(save)}; JSON.stringify + durable write `
      + `${fmt(work)}, ratio ${(save / work).toFixed(2)} (target <= 2); bare carriage ${fmt(carry)}, ratio `
      + `${(save / carry).toFixed(2)}; main thread busy ${(share * 100).toFixed(0)} % (target <= 33 %)`);
    console.log(`host main thread busy: ${fmt(share * save)} of the save, ${fmt(median(runs.carryCpu))} of the bare `
      + 'carriage (the rest of the save\'s is the command itself: check, backup, write)');
    console.log(`host bridge channel for ${(size / 1e6).toFixed(1)} MB: request body to the local scheme `
      + `${fmt(carry)} vs object to a message handler ${fmt(median(runs.message))}`);
  } finally {
    await host.stop();
  }
}

// The 30 MB document, the timed save and carriage, the memory reading and the
// unavoidable work of a save, shared with whole-app.js.
module.exports = { MAKE_DOCUMENT, SAVE, CARRY, measure, median, residentBytes, unavoidableWork };

if (require.main === module) {
  (async () => {
    await benchStartup();
    await benchSave();
    await benchSaveMemory();
  })().catch((e) => { console.error(e); process.exit(1); });
}
