// Helpers of the fault tests in the real host: the data folder under a test
// HOME and a stored document in it, a hash of what was stored or sent, the
// store's temporary files, a folder made read-only, a small tmpfs on the data
// folder, a file-size limit.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const dataDirOf = (home) => path.join(home, '.local/share/kestrune/Kestrune/data');
const dataFileOf = (home) => path.join(dataDirOf(home), 'kestrune_data.json');

// A stored document with these firearms, its bulk in a text the page never draws.
function storedDocument(bulkBytes, firearms = []) {
  return JSON.stringify({
    firearms, loads: [], sessions: [],
    inventory: { powder: [], primers: [], bullets: [], brass: [], shellholders: [], dies: [], misc: [] },
    analysis: { ocwTests: [], ladderTests: [], groupTests: [], sdTests: [], tempTests: [] },
    settings: { bulk: 'x'.repeat(bulkBytes) },
  });
}

// FNV-1a over a text's UTF-16 units or over bytes (a Buffer or Uint8Array),
// with their count; the same function runs in the page (its source is sent).
function contentHash(units) {
  const unit = typeof units === 'string' ? (i) => units.charCodeAt(i) : (i) => units[i];
  let h = 0x811c9dc5;
  for (let i = 0; i < units.length; i++) h = Math.imul(h ^ unit(i), 0x01000193) >>> 0;
  return `${units.length}:${h.toString(16)}`;
}

// A fresh data folder holding this document.
function storeDocument(home, text) {
  fs.rmSync(dataDirOf(home), { recursive: true, force: true });
  fs.mkdirSync(dataDirOf(home), { recursive: true });
  fs.writeFileSync(dataFileOf(home), text);
}

// The makes of the firearms in the data file.
const storedMakes = (home) => JSON.parse(fs.readFileSync(dataFileOf(home), 'utf8')).firearms.map((f) => f.make);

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

// A soft limit on the size of the files a process writes (null: none; any
// user can lift it again).
function limitFileSize(pid, bytes) {
  execFileSync('prlimit', ['--pid', String(pid), `--fsize=${bytes === null ? 'unlimited' : bytes}:`]);
}

// Whether a process runs (a zombie does not count).
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z /s.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch { return false; }
}

module.exports = {
  dataDirOf, dataFileOf, contentHash, storedDocument, storeDocument, storedMakes, tempFiles, writable, makeReadOnly, makeWritable,
  mountTmpfs, remountTmpfs, unmount, canMountTmpfs, limitFileSize, alive,
};
