// A fake default handler for web, mail and phone addresses under a test HOME:
// a .desktop entry whose program appends the address it is given to a file
// (and records the signals blocked when it starts).
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// Installs the handler; returns the path of its record (absent until it runs).
function installLinkHandler(home) {
  const apps = path.join(home, '.local/share/applications');
  fs.mkdirSync(apps, { recursive: true });
  const log = path.join(home, 'opened.txt');
  const script = path.join(home, 'record-url.sh');
  // The mask is read with builtins alone, before the address is written: a
  // child's start blocks every signal in the shell for a moment.
  fs.writeFileSync(script, '#!/bin/sh\n'
    + `while read -r k v; do [ "$k" = SigBlk: ] && echo "$v" > "${log}.signals"; done < /proc/$$/status\n`
    + `echo "$1" >> "${log}"\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(apps, 'record-url.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record\nExec=${script} %u\n`
    + 'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n');
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config/mimeapps.list'), '[Default Applications]\n'
    + ['http', 'https', 'mailto', 'tel', 'ftp'].map((s) => `x-scheme-handler/${s}=record-url.desktop\n`).join(''));
  return log;
}

// What the handler has recorded so far.
const recorded = (log) => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '');

// The signals blocked in the handler's last run, as /proc shows them (a hex mask).
const blockedInHandler = (log) => recorded(`${log}.signals`).trim();

module.exports = { installLinkHandler, recorded, blockedInHandler };
