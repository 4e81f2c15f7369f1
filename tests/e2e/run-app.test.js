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
const { descendants, processName, waitFor, startHost, xUser, BUILD, TEST_BINARY } = require('../lib/host');
const { alive, storedDocument, storeDocument, storedMakes } = require('../lib/faults');
const { pageHelpers } = require('../lib/user');

const ROOT = path.resolve(__dirname, '../..');
const SCRIPT = path.join(ROOT, 'scripts/run-app.sh');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
  // A build folder whose kestrune-app is the test host, with its seams.
  const testBuild = path.join(home, 'test-build');
  const saveDelay = path.join(home, '.save-delay');
  const kept = { id: '1700000000001', make: 'Kept', model: 'T3x', caliber: '6.5 Creedmoor', images: [] };
  // The Firearms tab and its card's Delete button, measured under WebDriver
  // at the window size the program opens with.
  const at = {};
  const runs = [];
  // The displays started, ended after the test should a script leave one.
  const displays = [];
  // A terminal's job: a process group of its own. Its temporary folders go
  // into a folder of its own (job.tmp), to be looked for afterwards.
  const startJob = (command, args, extraEnv) => {
    const tmp = fs.mkdtempSync(path.join(home, 'tmp-'));
    const env = { PATH: process.env.PATH, HOME: home, TMPDIR: tmp, NO_AT_BRIDGE: '1', GTK_A11Y: 'none', ...extraEnv };
    const proc = spawn(command, args, { cwd: ROOT, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    const job = { proc, tmp, out: '' };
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

  before(async () => {
    fs.mkdirSync(testBuild);
    fs.symlinkSync(TEST_BINARY, path.join(testBuild, 'kestrune-app'));
    storeDocument(home, storedDocument(1024, [kept]));
    const host = await startHost({ home, keepHome: true });
    try {
      const page = pageHelpers(host);
      await page.waitLoaded(30000);
      const centre = (css) => host.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`, css);
      at.firearmsTab = await centre('.nav-tab[data-tab="firearms"]');
      await page.openTab('firearms');
      at.remove = await centre('#firearmsGrid .data-card [data-action="remove"]');
    } finally {
      await host.stop();
    }
  });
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
    assert.deepEqual(fs.readdirSync(job.tmp), [], 'the key is removed');
  });

  // A logout: SIGTERM to the whole session, then its hang-up, while the
  // program closes with a save the test host holds; or the same signals to
  // the script alone, as make passes on one it was sent itself.
  const underMake = ['make', ['-o', 'build', 'run', `BUILD=${testBuild}`]];
  for (const { name, run, to, makeEnds } of [
    { name: 'a logout to the job of the script as make starts it', run: [SCRIPT, [testBuild]], to: 'group' },
    { name: 'a logout to the job under make', run: underMake, to: 'group' },
    { name: 'a logout to the job under make, make ended at once', run: underMake, to: 'group', makeEnds: true },
    { name: 'SIGTERM and SIGHUP to the script alone', run: [SCRIPT, [testBuild]], to: 'script' },
  ]) {
    it(`${name}: the program's held save is written on its display, then the display and its key go`,
      async () => {
        storeDocument(home, storedDocument(1024, [kept]));
        fs.writeFileSync(saveDelay, '6000\n');
        const job = startJob(...run, { KESTRUNE_TEST_SAVE_DELAY: saveDelay });
        const app = await appOf(job);
        const xvfb = descendants(job.proc.pid).find((p) => processName(p) === 'Xvfb');
        displays.push(xvfb);
        const script = descendants(job.proc.pid).concat(job.proc.pid).find((p) => processName(p) === 'bash');
        const { DISPLAY: display, XAUTHORITY: xauthority } = environOf(app);
        // The X tools of the shared helpers run with this process's environment.
        process.env.XAUTHORITY = xauthority;
        const user = xUser(display);
        await waitFor(() => { try { return user.xwindow(); } catch { return false; } }, 30000, 'the main window');

        // Delete the firearm, as a user does it: its card's button, then OK.
        // A click before the page has loaded opens nothing.
        const dialog = () => user.windows().find((w) => w.transientFor);
        await waitFor(async () => {
          await user.clickAt(at.firearmsTab.x, at.firearmsTab.y);
          await user.clickAt(at.remove.x, at.remove.y);
          await sleep(1000);
          return dialog();
        }, 60000, 'the Delete\'s confirmation');
        user.keys(['Return'], dialog().id);
        await waitFor(() => !dialog(), 10000, 'the confirmation to close');
        await sleep(300);

        // Whether the program ever ran on without its display.
        let orphaned = false;
        const sampler = setInterval(() => { if (alive(app) && !alive(xvfb)) orphaned = true; }, 10);
        try {
          const target = to === 'group' ? -job.proc.pid : script;
          process.kill(target, 'SIGTERM');
          await sleep(200);
          process.kill(target, 'SIGHUP');
          if (makeEnds) {
            try { process.kill(job.proc.pid, 'SIGKILL'); } catch { /* make has ended already */ }
          }
          await sleep(2000);
          assert.ok(alive(app), 'the program closes, its save held');
          assert.deepEqual(storedMakes(home), ['Kept'], 'the save is still held');
          assert.ok(admitted(display, xauthority), 'the display is there for the closing program');
          await waitFor(() => !alive(app), 60000, 'the program to end');
          await waitFor(() => !alive(xvfb), 10000, 'the display to end');
          await waitFor(() => !alive(script), 10000, 'the script to end');
        } finally {
          clearInterval(sampler);
        }
        assert.ok(!orphaned, 'the display lived as long as the program');
        assert.deepEqual(storedMakes(home), [], 'the change is on disk');
        assert.deepEqual(fs.readdirSync(job.tmp), [], 'the key is removed');
        await job.ended;
      });
  }

  for (const [name, fake, signal] of [
    ['exits at once', 'exit 1', null],
    ['never reports its display, and the start is ended by SIGTERM', 'exec sleep 60', 'SIGTERM'],
  ]) {
    it(`leaves no key behind when Xvfb ${name}`, async () => {
      const fakes = fakeCommands(path.join(home, 'fake-xvfb'), { Xvfb: fake });
      const job = startJob(SCRIPT, [BUILD], { PATH: `${fakes}:${process.env.PATH}` });
      if (signal) {
        let xvfb;
        await waitFor(() => (xvfb = descendants(job.proc.pid).find((p) => commandLine(p) === 'sleep 60')), 10000,
          'the display to start');
        displays.push(xvfb);
        process.kill(-job.proc.pid, signal);
        assert.notDeepEqual(await job.ended, { code: 0, signal: null });
        assert.ok(!alive(xvfb), 'the display is ended');
      } else {
        assert.deepEqual(await job.ended, { code: 1, signal: null });
        assert.match(job.out, /Xvfb failed to start/);
      }
      assert.deepEqual(fs.readdirSync(job.tmp), [], 'no key is left');
    });
  }
});
