// `make run` on a machine with no display: the app runs on an Xvfb display of
// its own that takes only clients holding its key (an X authority file only
// its user can read), and Ctrl+C to the terminal's job ends the app, then the
// display, and leaves no key behind.
'use strict';
const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { descendants, processName, waitFor, BUILD } = require('../lib/host');
const { alive } = require('../lib/faults');

const ROOT = path.resolve(__dirname, '../..');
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

describe('make run without a display', () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-run-app-'));
  let run;
  after(() => {
    try { process.kill(-run.pid, 'SIGKILL'); } catch { /* ended */ }
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('opens a display only for holders of its key, and Ctrl+C ends the app, then the display', async () => {
    const env = { PATH: process.env.PATH, HOME: home, NO_AT_BRIDGE: '1', GTK_A11Y: 'none' };
    // A terminal's job: a process group of its own.
    run = spawn(path.join(ROOT, 'scripts/run-app.sh'), [BUILD], { cwd: ROOT, env, stdio: 'ignore', detached: true });
    const runEnded = new Promise((resolve) => run.on('exit', (code) => resolve(code)));
    let app;
    await waitFor(() => (app = descendants(run.pid).find((p) => processName(p) === 'kestrune-app')), 30000, 'the app');
    let engine;
    await waitFor(() => (engine = descendants(app)).length >= 2, 30000, 'the web engine');
    const { DISPLAY: display, XAUTHORITY: key } = environOf(app);
    assert.match(display, /^:\d+$/);
    const socket = `/tmp/.X11-unix/X${display.slice(1)}`;

    assert.ok(admitted(display, key), 'a client holding the key is let in');
    const none = path.join(home, 'no-key');
    fs.writeFileSync(none, '');
    assert.ok(!admitted(display, none), 'a client without the key is refused');
    assert.equal(fs.statSync(key).mode & 0o077, 0, 'the key is for its user alone');
    assert.equal(fs.statSync(path.dirname(key)).mode & 0o077, 0, 'and so is its folder');

    process.kill(-run.pid, 'SIGINT');
    assert.equal(await runEnded, 0);
    assert.ok(!alive(app), 'the app has ended');
    await waitFor(() => !fs.existsSync(socket), 10000, 'the display to end');
    await waitFor(() => engine.every((p) => !alive(p)), 10000, 'the engine to end');
    assert.ok(!fs.existsSync(key), 'the key is removed');
  });
});
