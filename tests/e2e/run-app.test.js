// `make run` on a machine with no display: the app runs on an Xvfb display of
// its own that takes only clients holding its key (an X authority file only
// its user can read, the key on no process's command line), and Ctrl+C to
// the terminal's job ends the app, then the display, and leaves no key
// behind. A logout's SIGTERM and hang-up to the whole job, make in front of
// the script or not, leave the display to the program until it has closed
// with its saves written; the key's folder goes on every exit, a display
// that cannot start included.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { descendants, processName, waitFor, BUILD } = require('../lib/host');
const { alive } = require('../lib/faults');

const ROOT = path.resolve(__dirname, '../..');
const SCRIPT = path.join(ROOT, 'scripts/run-app.sh');

function environOf(pid) {
  return Object.fromEntries(fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean)
    .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
}

// Whether an X client with this authority file is let onto the display.
function admitted(display, xauthority) {
  try {
    execFileSync('xdpyinfo', [], { env: { PATH: process.env.PATH, DISPLAY: display, XAUTHORITY: xauthority },
      stdio: 'ignore' });
    return true;
  } catch { return false; }
}

// The display's key (hex) as its authority file holds it.
function keyOf(xauthority) {
  const list = execFileSync('xauth', ['-f', xauthority, 'list'], { encoding: 'utf8' });
  return list.trim().split(/\s+/).pop();
}

// A process's command line, its arguments joined by spaces ('' once it has gone).
function commandLine(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ').trim();
  } catch { return ''; }
}

// Every command line of a process started after this call, read over and
// over (a process may exec another) until stop() gives them all.
function watchCommandLines() {
  const before = new Set(fs.readdirSync('/proc'));
  const seen = new Set();
  let watching = true;
  const sweep = () => {
    if (!watching) return;
    for (const entry of fs.readdirSync('/proc')) {
      if (!before.has(entry) && /^\d+$/.test(entry)) seen.add(commandLine(entry));
    }
    setImmediate(sweep);
  };
  sweep();
  return { stop: () => { watching = false; return [...seen].filter(Boolean); } };
}

// A folder of stand-ins for commands, put first on PATH: { name: shell script }.
function fakeCommands(dir, scripts) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, body] of Object.entries(scripts)) {
    fs.writeFileSync(path.join(dir, name), `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  }
  return dir;
}

describe('make run without a display', () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-run-app-'));
  // Where the script's temporary folders go, to be looked for afterwards.
  const tmp = path.join(home, 'tmp');
  const runs = [];
  // The displays started, ended after the test should a script leave one.
  const displays = [];
  const env = (extra = {}) => ({
    PATH: process.env.PATH, HOME: home, TMPDIR: tmp, NO_AT_BRIDGE: '1', GTK_A11Y: 'none', ...extra,
  });
  // A terminal's job: a process group of its own.
  const startJob = (command, args, extraEnv) => {
    const proc = spawn(command, args, { cwd: ROOT, env: env(extraEnv), stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    const job = { proc, out: '' };
    proc.stdout.on('data', (d) => { job.out += d; });
    proc.stderr.on('data', (d) => { job.out += d; });
    job.ended = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
    runs.push(proc);
    return job;
  };
  const appOf = (job) => {
    let app;
    return waitFor(() => (app = descendants(job.proc.pid).find((p) => processName(p) === 'kestrune-app')),
      30000, `the app\n${job.out}`).then(() => app);
  };

  before(() => fs.mkdirSync(tmp));
  after(() => {
    for (const proc of runs) {
      try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* ended */ }
    }
    for (const pid of displays) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* ended */ }
    }
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('opens a display only for holders of its key, the key on no command line, and Ctrl+C ends the app, '
    + 'then the display', async () => {
    // An xauth that takes its time, so that its command line can be read.
    const slow = fakeCommands(path.join(home, 'slow-xauth'), { xauth: 'sleep 0.3\nexec /usr/bin/xauth "$@"' });
    const commandLines = watchCommandLines();
    const job = startJob(SCRIPT, [BUILD], { PATH: `${slow}:${process.env.PATH}` });
    const app = await appOf(job);
    let engine;
    await waitFor(() => (engine = descendants(app)).length >= 2, 30000, 'the web engine');
    const seen = commandLines.stop();
    const { DISPLAY: display, XAUTHORITY: xauthority } = environOf(app);
    assert.match(display, /^:\d+$/);
    const socket = `/tmp/.X11-unix/X${display.slice(1)}`;
    displays.push(descendants(job.proc.pid).find((p) => processName(p) === 'Xvfb'));

    const key = keyOf(xauthority);
    assert.match(key, /^[0-9a-f]{32}$/);
    assert.ok(seen.some((line) => line.includes(`${slow}/xauth`)), `xauth's command lines were read: ${seen}`);
    assert.deepEqual(seen.filter((line) => line.includes(key)), [], 'no command line holds the key');
    assert.ok(admitted(display, xauthority), 'a client holding the key is let in');
    const none = path.join(home, 'no-key');
    fs.writeFileSync(none, '');
    assert.ok(!admitted(display, none), 'a client without the key is refused');
    assert.equal(fs.statSync(xauthority).mode & 0o077, 0, 'the key is for its user alone');
    assert.equal(fs.statSync(path.dirname(xauthority)).mode & 0o077, 0, 'and so is its folder');

    process.kill(-job.proc.pid, 'SIGINT');
    assert.deepEqual(await job.ended, { code: 0, signal: null });
    assert.ok(!alive(app), 'the app has ended');
    await waitFor(() => !fs.existsSync(socket), 10000, 'the display to end');
    await waitFor(() => engine.every((p) => !alive(p)), 10000, 'the engine to end');
    assert.deepEqual(fs.readdirSync(tmp), [], 'the key is removed');
  });
});
