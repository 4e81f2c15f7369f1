// Helpers of the fault tests in the real host: the data folder under a test
// HOME, the store's temporary files, a folder made read-only, a small tmpfs
// on the data folder, and the page's notices read through the host.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const dataDirOf = (home) => path.join(home, '.local/share/kestrune/Kestrune/data');
const dataFileOf = (home) => path.join(dataDirOf(home), 'kestrune_data.json');

// The store's temporary files beside the data file (".kestrune_data.json.tmp-...").
function tempFiles(dir) {
  try {
    return fs.readdirSync(dir).filter((n) => n.startsWith('.kestrune_data.json.tmp-'));
  } catch { return []; }
}

function writable(dir) {
  const probe = path.join(dir, `.probe-${process.pid}`);
  try {
    fs.writeFileSync(probe, 'x');
    fs.rmSync(probe);
    return true;
  } catch { return false; }
}

const quiet = (cmd, args) => {
  try {
    execFileSync(cmd, args, { stdio: 'ignore' });
    return true;
  } catch { return false; }
};

// Makes an existing folder read-only for every process (root ignores the mode
// bits, so the folder is made immutable as well); false when that cannot be done.
function makeReadOnly(dir) {
  fs.chmodSync(dir, 0o555);
  if (!writable(dir)) return true;
  quiet('chattr', ['+i', dir]);
  if (!writable(dir)) return true;
  fs.chmodSync(dir, 0o755);
  return false;
}

function makeWritable(dir) {
  quiet('chattr', ['-i', dir]);
  fs.chmodSync(dir, 0o755);
}

// Mounts a tmpfs of `bytes` on dir (only where the sandbox allows mounting).
function mountTmpfs(dir, bytes) {
  fs.mkdirSync(dir, { recursive: true });
  return quiet('mount', ['-t', 'tmpfs', '-o', `size=${bytes},mode=0755`, 'tmpfs', dir]);
}

function remountTmpfs(dir, options) {
  execFileSync('mount', ['-o', `remount,${options}`, dir], { stdio: 'pipe' });
}

function unmount(dir) {
  quiet('umount', [dir]) || quiet('umount', ['-l', dir]);
}

// Whether this machine lets the tests mount a tmpfs.
function canMountTmpfs() {
  const probe = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-mount-probe-'));
  const ok = mountTmpfs(probe, 65536);
  if (ok) unmount(probe);
  fs.rmSync(probe, { recursive: true, force: true });
  return ok;
}

// Whether a process runs (a zombie does not count).
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z /s.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch { return false; }
}

// Page helpers over a started host.
function pageHelpers(host) {
  const clickOn = async (css) => host.click(await host.find(css));
  return {
    clickOn,
    // Notices now shown, without the start-up one.
    notices: () => host.exec('return [...document.querySelectorAll("#toastContainer .toast")]'
      + '.map((t) => t.textContent).filter((t) => t !== "✓ Data loaded")'),
    clearNotices: () => host.exec('document.getElementById("toastContainer").replaceChildren()'),
    // The text of a notice at the top of the page, or null when none is shown.
    bannerText: (id) => host.exec('const n = document.getElementById(arguments[0]); '
      + 'return n && n.querySelector(".page-alert-text").textContent', id),
    waitLoadAnswered: (timeoutMs = 30000) => host.waitFor(
      () => host.exec('return typeof loadState !== "undefined" && loadState !== "loading"'), timeoutMs,
      'the load to answer'),
    // Sets a field as typing would (exact text, any character) and tells the page.
    setField: (id, text) => host.exec(`const f = document.getElementById(arguments[0]); f.value = arguments[1];
      f.dispatchEvent(new Event('input', { bubbles: true })); f.dispatchEvent(new Event('change', { bubbles: true }));`,
    id, text),
    // Adds a firearm through its dialog, as a user would.
    addFirearm: async (make) => {
      await clickOn('.nav-tab[data-tab="firearms"]');
      await clickOn('#firearms .panel-header button');
      for (const [id, text] of [['firearmMake', make], ['firearmModel', 'T3x'], ['firearmCaliber', '6.5 Creedmoor']]) {
        const field = await host.find('#' + id);
        await host.clear(field);
        await host.type(field, text);
      }
      await clickOn('#addFirearmForm button[type="submit"]');
    },
    // Opens the data dialog, picks the backup file to restore and accepts the
    // confirmation. The restore runs from a timer: typing into the file chooser
    // would otherwise wait on the confirmation that it opens.
    restoreFrom: async (backupPath) => {
      await clickOn('.header-actions button');
      await host.exec(`const input = document.getElementById('restoreFileInput');
        input.onchange = (event) => setTimeout(() => restoreBackup(event), 0);`);
      await host.type(await host.find('#restoreFileInput'), backupPath);
      await host.waitFor(async () => (await host.alertText()) !== null, 10000, 'the restore confirmation');
      await host.acceptAlert();
    },
  };
}

module.exports = {
  dataDirOf, dataFileOf, tempFiles, writable, makeReadOnly, makeWritable,
  mountTmpfs, remountTmpfs, unmount, canMountTmpfs, alive, pageHelpers,
};
