// Starts the test-only host (kestrune-app-test) on its own Xvfb display
// against a temporary HOME, driven through WebKitWebDriver over plain HTTP.
//
//   const host = await startHost();            // or startHost({ home, env })
//   await host.invoke('load_app_data');         // bridge call in the real page
//   const el = await host.find('#appContainer'); await host.click(el);
//   await host.stop();
//
// Seams of the test host: host.setSaveAnswer(path | null) answers the save
// dialog; host.holdSaves(ms) holds each next save that long before the host
// writes it (0: none); prints go as PDF files to host.printDir. With
// env KESTRUNE_TEST_CLOSE_WAIT_MS a close waits at most that long for the
// page's saves.
//
// The host shows the page's alert, confirm and prompt dialogs itself, and
// WebKitGTK's WebDriver cannot answer a dialog the application shows (its
// alert commands do nothing then): host.acceptAlert(), dismissAlert() and
// answerPrompt(text) press the keys in the real dialog as a user would
// (xdotool); host.alertText() still asks WebDriver, host.alertTitle() and
// host.windows() read the X server, and host.windowImage() the main window's
// pixels as the display shows them.
//
// startApp() runs the released program (kestrune-app) as a user does, with
// no WebDriver: under a window manager (openbox) on its own display, used
// only through the X server (clicks, keys, window sizes, the screen's pixels),
// in a process group of its own, as a terminal's job. startApp({ testHost:
// true, env }) runs the test host that way instead, with its seams and no
// WebDriver (WebKit then emits the print signal for window.print()).
//
// A terminal sends Ctrl+C (SIGINT) and its hang-up (SIGHUP) to the whole
// process group, the web engine's processes included: host.signalAsTerminal
// (signal) sends it to the host and each of those processes, and
// app.signalGroup(signal) to the released program's group. xUser(display)
// gives the same use through X alone of any display, one a test did not start.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../..');
const BUILD = process.env.KESTRUNE_BUILD || path.join(ROOT, 'build');
const TEST_BINARY = path.join(BUILD, 'kestrune-app-test');
const APP_BINARY = path.join(BUILD, 'kestrune-app');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Xvfb picks a free display itself and reports its number on fd 3.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    proc.stderr.on('data', (d) => { err += d; });
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ proc, display: `:${out.trim()}` });
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${err}`)));
  });
}

// A HOME with the XDG user folders set up (Downloads, Documents).
function prepareHome(home) {
  for (const dir of ['Downloads', 'Documents', '.config', 'runtime']) {
    fs.mkdirSync(path.join(home, dir), { recursive: true, mode: 0o700 });
  }
  fs.writeFileSync(path.join(home, '.config/user-dirs.dirs'),
    'XDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DOCUMENTS_DIR="$HOME/Documents"\n');
}

function hostEnv(home, display, extra) {
  const env = { ...process.env };
  for (const key of Object.keys(env)) {
    if (key.startsWith('XDG_') || key.startsWith('KESTRUNE_') || key === 'WAYLAND_DISPLAY' ||
        key === 'DBUS_SESSION_BUS_ADDRESS') delete env[key];
  }
  // A desktop session has a bus for dconf, where GTK keeps the file
  // chooser's settings; the test display has none, so they stay in memory
  // (dconf would warn on every write).
  return {
    ...env, HOME: home, DISPLAY: display, XDG_RUNTIME_DIR: path.join(home, 'runtime'),
    NO_AT_BRIDGE: '1', GTK_A11Y: 'none', GSETTINGS_BACKEND: 'memory', ...extra,
  };
}

async function request(base, method, url, body) {
  const res = await fetch(base + url, {
    method, headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) {
    // The error's code too: some come with no message (an alert that is open).
    const { error, message, data } = json.value || {};
    const err = new Error(`${method} ${url}: ${error}${message ? `: ${message}` : ''}`
      + `${data && data.text !== undefined ? ` (${JSON.stringify(data.text)})` : ''}`);
    err.webdriver = json.value;
    throw err;
  }
  return json.value;
}

async function waitFor(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      if (await check()) return;
    } catch (e) { last = e; }
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// An X tool's output on the display, or null when it fails.
function x11(display, command, ...args) {
  try {
    return execFileSync(command, args, { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] })
      .toString().trim();
  } catch {
    return null;
  }
}

// The visible named windows of the display: id, title, the window it is
// transient for (a dialog's owner, or null), whether it is modal, its size.
function visibleWindows(display) {
  const ids = (x11(display, 'xdotool', 'search', '--onlyvisible', '--name', '.') || '').split('\n').filter(Boolean);
  return ids.map((id) => {
    const props = x11(display, 'xprop', '-id', id, 'WM_NAME', 'WM_TRANSIENT_FOR', '_NET_WM_STATE') || '';
    // xwininfo: xdotool's geometry counts a window manager's frame twice.
    const geo = x11(display, 'xwininfo', '-id', id) || '';
    const get = (k) => Number((geo.match(new RegExp(`${k}:\\s+(-?\\d+)`)) || [])[1]);
    const owner = props.match(/WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/);
    return {
      id,
      title: x11(display, 'xdotool', 'getwindowname', id),
      transientFor: owner ? String(parseInt(owner[1], 16)) : null,
      modal: /_NET_WM_STATE_MODAL/.test(props),
      x: get('Absolute upper-left X'),
      y: get('Absolute upper-left Y'),
      width: get('Width'),
      height: get('Height'),
    };
  }).filter((w) => w.title !== null);
}

// A rectangle of an X display's screen as { width, height, channels, pixels }
// (RGB), read with the core protocol's GetImage over the display's socket.
async function captureScreen(display, box) {
  const sock = net.createConnection(`/tmp/.X11-unix/X${String(display).replace(/^:/, '').split('.')[0]}`);
  await new Promise((resolve, reject) => { sock.once('connect', resolve); sock.once('error', reject); });
  let buffered = Buffer.alloc(0);
  const waiting = [];
  const pump = () => {
    while (waiting.length && buffered.length >= waiting[0].n) {
      const w = waiting.shift();
      w.resolve(buffered.subarray(0, w.n));
      buffered = buffered.subarray(w.n);
    }
  };
  sock.on('data', (d) => { buffered = Buffer.concat([buffered, d]); pump(); });
  const read = (n) => new Promise((resolve) => { waiting.push({ n, resolve }); pump(); });
  try {
    const hello = Buffer.alloc(12);
    hello[0] = 0x6c; // little-endian, protocol 11.0, no authorisation
    hello.writeUInt16LE(11, 2);
    sock.write(hello);
    const head = await read(8);
    if (head[0] !== 1) throw new Error('the X server refused the connection');
    const setup = await read(head.readUInt16LE(6) * 4);
    const screen = 32 + ((setup.readUInt16LE(16) + 3) & ~3) + setup[21] * 8;
    const request = Buffer.alloc(20);
    request[0] = 73; // GetImage
    request[1] = 2; // ZPixmap
    request.writeUInt16LE(5, 2);
    request.writeUInt32LE(setup.readUInt32LE(screen), 4); // the root window
    request.writeInt16LE(box.x, 8);
    request.writeInt16LE(box.y, 10);
    request.writeUInt16LE(box.width, 12);
    request.writeUInt16LE(box.height, 14);
    request.writeUInt32LE(0xffffffff, 16);
    sock.write(request);
    const reply = await read(32);
    if (reply[0] !== 1) throw new Error('GetImage failed');
    const data = await read(reply.readUInt32LE(4) * 4);
    const stride = data.length / box.height;
    const pixels = Buffer.alloc(box.width * box.height * 3);
    for (let y = 0; y < box.height; y++) {
      for (let x = 0; x < box.width; x++) { // 32 bits a pixel, blue first
        const i = y * stride + x * 4;
        const o = (y * box.width + x) * 3;
        pixels[o] = data[i + 2];
        pixels[o + 1] = data[i + 1];
        pixels[o + 2] = data[i];
      }
    }
    return { width: box.width, height: box.height, channels: 3, pixels };
  } finally {
    sock.destroy();
  }
}

const isMainWindow = (w) => w.title === 'kestrune-app' && !w.transientFor;

// The main window's id and geometry as the X server sees them.
function mainWindow(display) {
  const main = visibleWindows(display).find(isMainWindow);
  if (!main) throw new Error('the main window is not shown');
  return { id: main.id, name: main.title, x: main.x, y: main.y, width: main.width, height: main.height };
}

// The main window's pixels as the display shows them (RGB, as decodePng
// gives), or a box of them in window coordinates.
function windowImage(display, box) {
  const main = mainWindow(display);
  const b = box || { x: 0, y: 0, width: main.width, height: main.height };
  return captureScreen(display, { x: main.x + b.x, y: main.y + b.y, width: b.width, height: b.height });
}

// The processes a process has started, and theirs (the web engine's, for the host).
function descendants(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const found = [];
  for (let i = -1; i < found.length; i++) {
    const parent = i < 0 ? pid : found[i];
    for (const [child, ppid] of parents) if (ppid === parent) found.push(child);
  }
  return found;
}

// A process's name as the kernel keeps it (cut to 15 bytes), or '' once it has gone.
function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch { return ''; }
}

// A signal sent as a terminal sends Ctrl+C or its hang-up: to the program
// and to every process of its group, the web engine's among them (the test
// host shares its group with the test runner, so each is named).
function signalAsTerminal(pid, signal) {
  for (const target of [pid, ...descendants(pid)]) {
    try { process.kill(target, signal); } catch { /* gone */ }
  }
}

// Finds the host process that WebKitWebDriver started (its child).
function childPid(pid) {
  try {
    const tasks = fs.readdirSync(`/proc/${pid}/task`);
    for (const t of tasks) {
      const kids = fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim();
      if (kids) return Number(kids.split(/\s+/)[0]);
    }
  } catch { /* gone */ }
  return null;
}

// Page script that asks the test host for a SIGTERM to itself, as at logout,
// at the moment the page chooses.
const POST_TERMINATE = 'window.webkit.messageHandlers.kestruneTest.postMessage("terminate")';

async function startHost(opts = {}) {
  if (!fs.existsSync(TEST_BINARY)) throw new Error(`${TEST_BINARY} is missing: run make build`);
  const ownHome = !opts.home;
  const home = opts.home || fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-home-'));
  prepareHome(home);
  const printDir = path.join(home, 'prints');
  fs.mkdirSync(printDir, { recursive: true });
  const saveAnswerFile = path.join(home, '.save-answer');
  const saveDelayFile = path.join(home, '.save-delay');

  const xvfb = await startXvfb();
  const port = await freePort();
  // opts.env adds variables; a null value removes one (KESTRUNE_TEST_SAVE_ANSWER: null
  // shows the real save dialog, KESTRUNE_TEST_PRINT_DIR: null the print dialog).
  const env = hostEnv(home, xvfb.display, {
    KESTRUNE_TEST_SAVE_ANSWER: saveAnswerFile, KESTRUNE_TEST_SAVE_DELAY: saveDelayFile, KESTRUNE_TEST_PRINT_DIR: printDir,
    ...(opts.env || {}),
  });
  for (const [key, value] of Object.entries(env)) if (value === null) delete env[key];
  const driverLog = [];
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'],
    { env, stdio: ['ignore', 'pipe', 'pipe'] });
  driver.stdout.on('data', (d) => driverLog.push(String(d)));
  driver.stderr.on('data', (d) => driverLog.push(String(d)));
  const base = `http://127.0.0.1:${port}`;

  const cleanup = () => {
    process.removeListener('exit', cleanup);
    if (driver.exitCode === null) driver.kill('SIGTERM');
    if (xvfb.proc.exitCode === null) xvfb.proc.kill('SIGTERM');
    if (ownHome && !opts.keepHome) fs.rmSync(home, { recursive: true, force: true });
  };
  // A test run that ends early leaves no driver, host or display behind.
  process.on('exit', cleanup);

  let sessionId;
  try {
    await waitFor(async () => (await request(base, 'GET', '/status')).ready, 30000, 'WebKitWebDriver');
    const session = await request(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'kestrune-app',
          'webkitgtk:browserOptions': { binary: TEST_BINARY, args: [] },
        },
      },
    });
    sessionId = session.sessionId;
  } catch (e) {
    cleanup();
    e.message += `\n--- driver log ---\n${driverLog.join('')}`;
    throw e;
  }
  const s = (url) => `/session/${sessionId}${url}`;
  const call = (method, url, body) => request(base, method, s(url), body);

  const host = {
    home, printDir, display: xvfb.display, env, driverLog,
    get pid() { return childPid(driver.pid); },
    // The web engine's processes of the host, and a signal sent as a terminal sends it.
    engineProcesses: () => descendants(childPid(driver.pid)),
    signalAsTerminal: (signal) => signalAsTerminal(childPid(driver.pid), signal),
    exec: (script, ...args) => call('POST', '/execute/sync', { script, args }),
    execAsync: (script, ...args) => call('POST', '/execute/async', { script, args }),
    // Calls the bridge in the page; resolves { ok, value } without throwing.
    invoke: (cmd, args) => host.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__KESTRUNE__.core.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
      cmd, args === undefined ? null : args),
    find: async (css) => (await call('POST', '/element', { using: 'css selector', value: css }))[ELEMENT],
    findAll: async (css) => (await call('POST', '/elements', { using: 'css selector', value: css }))
      .map((e) => e[ELEMENT]),
    click: (el) => call('POST', `/element/${el}/click`, {}),
    // Click with a key held (a WebDriver key code, e.g. '\uE009' for Control).
    clickWith: async (el, key) => {
      await call('POST', '/actions', {
        actions: [
          { type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: key }, { type: 'pause', duration: 0 },
            { type: 'pause', duration: 0 }, { type: 'keyUp', value: key }] },
          { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
            { type: 'pointerMove', origin: { [ELEMENT]: el }, x: 0, y: 0 }, { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 }, { type: 'pause', duration: 0 }] },
        ],
      });
      return call('DELETE', '/actions');
    },
    // A mouse click at a point of the viewport, in CSS pixels.
    clickAt: async (x, y) => {
      await call('POST', '/actions', {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
          { type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y) },
          { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }],
      });
      return call('DELETE', '/actions');
    },
    // Keys pressed one after the other, as a keyboard sends them to the focused
    // element (WebDriver key values: '\uE004' Tab, '\uE007' Enter, '\uE00C'
    // Escape); a list is a chord, its keys held in order ['\uE008', '\uE004']
    // is Shift+Tab.
    pressKeys: async (keys) => {
      const actions = [];
      for (const key of keys) {
        const chord = Array.isArray(key) ? key : [key];
        for (const k of chord) actions.push({ type: 'keyDown', value: k });
        for (const k of [...chord].reverse()) actions.push({ type: 'keyUp', value: k });
      }
      await call('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions }] });
      return call('DELETE', '/actions');
    },
    type: (el, text) => call('POST', `/element/${el}/value`, { text }),
    clear: (el) => call('POST', `/element/${el}/clear`, {}),
    text: (el) => call('GET', `/element/${el}/text`),
    property: (el, name) => call('GET', `/element/${el}/property/${name}`),
    alertText: () => call('GET', '/alert/text'),
    acceptAlert: () => answerDialog('Return'),
    dismissAlert: () => answerDialog('Escape'),
    answerPrompt: (text) => answerDialog('Return', text),
    // The title of the host's open dialog (waits for one to show).
    alertTitle: async () => (await openDialog()).title,
    windows: () => visibleWindows(xvfb.display),
    title: () => call('GET', '/title'),
    closeWindow: () => call('DELETE', '/window'),
    url: () => call('GET', '/url'),
    screenshot: async () => Buffer.from(await call('GET', '/screenshot'), 'base64'),
    resize: (width, height) => x11(xvfb.display, 'xdotool', 'windowsize', '--sync', mainWindow(xvfb.display).id,
      String(width), String(height)),
    // The save dialog's next answers: a path, or null for cancel.
    setSaveAnswer: (answer) => fs.writeFileSync(saveAnswerFile, answer === null ? '' : `${answer}\n`),
    // Milliseconds each next save is held before the host writes it.
    holdSaves: (ms) => fs.writeFileSync(saveDelayFile, `${ms}\n`),
    // The main window's name and geometry as the X server sees them.
    xwindow: () => mainWindow(xvfb.display),
    mainWindowShown: () => visibleWindows(xvfb.display).some(isMainWindow),
    // The main window's pixels (or a box of them) as the X display shows them.
    windowImage: (box) => windowImage(xvfb.display, box),
    // A timeout tells the end of the driver's log (the program's own lines) too.
    waitFor: async (check, timeoutMs = 10000, what = 'condition') => {
      try {
        await waitFor(check, timeoutMs, what);
      } catch (e) {
        e.message += `\n--- end of the driver log ---\n${driverLog.join('').slice(-3000)}`;
        throw e;
      }
    },
    stop: async () => {
      try { await request(base, 'DELETE', `/session/${sessionId}`); } catch { /* already gone */ }
      cleanup();
    },
  };
  // The host's dialog (a window transient for another), once it shows.
  const openDialog = async () => {
    let dialog = null;
    await waitFor(() => (dialog = host.windows().find((w) => w.transientFor)), 10000, 'the host\'s dialog');
    return dialog;
  };
  const answerDialog = async (key, text) => {
    const dialog = await openDialog();
    x11(xvfb.display, 'xdotool', 'windowfocus', '--sync', dialog.id);
    if (text !== undefined) {
      x11(xvfb.display, 'xdotool', 'key', 'ctrl+a');
      x11(xvfb.display, 'xdotool', 'type', '--delay', '5', text);
    }
    x11(xvfb.display, 'xdotool', 'key', key);
    await waitFor(() => !host.windows().some((w) => w.id === dialog.id), 10000, 'the dialog to close');
  };
  host.setSaveAnswer(null);
  host.holdSaves(0);

  await waitFor(async () => (await host.exec(
    'return document.readyState === "complete" && location.href.startsWith("kestrune://localhost/")')),
  30000, 'the page to load');
  return host;
}

// A user of a display's windows through the X server alone: the windows
// shown, the main one and its pixels, the pointer, clicks, keys, a resize.
function xUser(display) {
  const x = (...args) => x11(display, 'xdotool', ...args);
  const user = {
    windows: () => visibleWindows(display),
    xwindow: () => mainWindow(display),
    windowImage: (box) => windowImage(display, box),
    // The pointer moved to a point of the window.
    pointAt: (px, py) => {
      const main = mainWindow(display);
      x('mousemove', String(Math.round(main.x + px)), String(Math.round(main.y + py)));
    },
    // A click as a mouse makes it: the pointer goes there, rests, the button goes down and up.
    clickAt: async (px, py) => {
      user.pointAt(px, py);
      await sleep(200);
      x('click', '1');
    },
    // Keys pressed in a window (the main one when none is given), focused first.
    keys: (keys, windowId) => {
      x('windowfocus', '--sync', windowId || mainWindow(display).id);
      for (const key of keys) x('key', key);
    },
    // The same, each key held down for a moment as a hand holds it (GTK's
    // file chooser logs a Gtk-CRITICAL for a Ctrl+L pressed and let go in
    // the same instant, as `keys` does it), and text typed as a person types.
    pressKeys: async (keys, windowId) => {
      x('windowfocus', '--sync', windowId || mainWindow(display).id);
      for (const key of keys) {
        x('keydown', key);
        await sleep(80);
        x('keyup', key);
        await sleep(50);
      }
    },
    type: (text) => x('type', '--delay', '30', text),
    resize: (width, height) => x('windowsize', '--sync', mainWindow(display).id, String(width), String(height)),
  };
  return user;
}

async function startApp(opts = {}) {
  const binary = opts.testHost ? TEST_BINARY : APP_BINARY;
  if (!fs.existsSync(binary)) throw new Error(`${binary} is missing: run make build`);
  const home = opts.home || fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-home-'));
  prepareHome(home);
  const xvfb = await startXvfb();
  const env = hostEnv(home, xvfb.display, opts.env || {});
  const wm = spawn('openbox', [], { env, stdio: 'ignore' });
  const log = [];
  // In a process group of its own, as a shell's job control starts it.
  const proc = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  proc.stdout.on('data', (d) => log.push(String(d)));
  proc.stderr.on('data', (d) => log.push(String(d)));
  const ended = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const cleanup = () => {
    process.removeListener('exit', cleanup);
    try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* the group has ended */ }
    for (const p of [wm, xvfb.proc]) if (p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
    if (!opts.home) fs.rmSync(home, { recursive: true, force: true });
  };
  process.on('exit', cleanup);
  const app = {
    home, display: xvfb.display, log, pid: proc.pid,
    // Resolves { code, signal } once the program has ended.
    ended,
    // The processes of the program's group besides itself (the web engine's).
    engineProcesses: () => descendants(proc.pid),
    // A signal to the program's whole process group, as a terminal sends Ctrl+C.
    signalGroup: (signal) => process.kill(-proc.pid, signal),
    ...xUser(xvfb.display),
    waitFor: (check, timeoutMs = 10000, what = 'condition') => waitFor(check, timeoutMs, what),
    stop: async () => {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        await waitFor(() => proc.exitCode !== null || proc.signalCode !== null, 30000, 'the program to end')
          .catch(() => { /* killed below */ });
      }
      cleanup();
    },
  };
  await waitFor(() => { try { return app.xwindow(); } catch { return false; } }, 30000, 'the main window');
  return app;
}

module.exports = {
  startHost, startApp, startXvfb, xUser, freePort, captureScreen, descendants, processName, waitFor, POST_TERMINATE,
  TEST_BINARY, BUILD,
};
