// The real host under Xvfb with a temporary HOME: serving, bridge, services,
// capability, window, dialogs, printing, downloads, links, and the data folder
// kept out of the page's reach.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { startHost, startXvfb, freePort, BUILD } = require('../lib/host');
const { installLinkHandler } = require('../lib/link-handler');
const { decodePng } = require('./png');

const DEFAULT_DOCUMENT = '{"firearms":[],"loads":[],"sessions":[],"inventory":{"powder":[],"primers":[],'
  + '"bullets":[],"brass":[],"shellholders":[],"dies":[],"misc":[]},"analysis":{"ocwTests":[],'
  + '"ladderTests":[],"groupTests":[],"sdTests":[],"tempTests":[]},"settings":{}}';

describe('the real host', () => {
  let host;
  let home;
  let opened;
  const dataDir = () => path.join(home, '.local/share/kestrune/Kestrune/data');

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-e2e-'));
    opened = installLinkHandler(home);
    host = await startHost({ home });
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('serves the embedded page and its load reaches the router', async () => {
    assert.equal(await host.url(), 'kestrune://localhost/index.html');
    assert.equal(await host.title(), 'Kestrune - Professional Reloading Data Management');
    await host.waitFor(() => fs.existsSync(dataDir()), 10000, 'the data folder');
    assert.deepEqual(await host.invoke('load_app_data'), { ok: true, value: DEFAULT_DOCUMENT });
    assert.deepEqual(await host.invoke('get_data_location', { data: 'ignored' }), { ok: true, value: dataDir() });
  });

  it('answers every path from the embedded table with its type and no content policy', async () => {
    const index = fs.readFileSync(path.join(__dirname, '../../src/index.html'), 'utf8');
    const css = fs.readFileSync(path.join(__dirname, '../../src/styles/base.css'), 'utf8');
    const fetchAll = (urls) => host.execAsync(`const done = arguments[arguments.length - 1];
      Promise.all(arguments[0].map((u) => fetch(u).then(async (r) => ({ url: u, status: r.status,
        type: r.headers.get('Content-Type'), acao: r.headers.get('Access-Control-Allow-Origin'),
        csp: r.headers.get('Content-Security-Policy'), body: await r.text() })))).then(done, (e) => done(String(e)));`,
    urls);
    const pages = await fetchAll(['kestrune://localhost/', 'kestrune://localhost', 'kestrune://localhost/index',
      'kestrune://localhost/index.html?x=1#top', 'kestrune://localhost/favicon.ico', 'kestrune://localhost/styles']);
    for (const r of pages) {
      assert.equal(r.status, 200, r.url);
      assert.equal(r.type, 'text/html; charset=utf-8', r.url);
      assert.equal(r.acao, 'kestrune://localhost', r.url);
      assert.equal(r.csp, null, r.url);
      assert.equal(r.body, index, r.url);
    }
    const [sheet] = await fetchAll(['kestrune://localhost/styles/base.css']);
    assert.equal(sheet.type, 'text/css; charset=utf-8');
    assert.equal(sheet.body, css);
  });

  it('rejects unknown commands and bad arguments with the text itself', async () => {
    for (const name of ['nope', 'Load_app_data', 'load_app_data ', 'load_app', 'plugin:nothing|x']) {
      assert.deepEqual(await host.invoke(name), { ok: false, value: `Command ${name} not found` });
    }
    assert.deepEqual(await host.invoke('save_app_data', {}),
      { ok: false, value: 'command save_app_data missing required key data' });
    const typed = await host.exec(`return window.__KESTRUNE__.core.invoke('nope').catch((e) => typeof e);`);
    assert.equal(typed, 'string');
    assert.deepEqual(await host.exec(`return window.__KESTRUNE__.core.invoke('save_app_data', new Uint8Array([123, 125]))
      .then((v) => ['ok', v], (e) => ['error', e]);`),
    ['error', 'command save_app_data expected a value for key data but the IPC call used a bytes payload']);
    const cyclic = await host.exec(`const a = {}; a.self = a;
      return window.__KESTRUNE__.core.invoke('save_app_data', a).then((v) => ['ok', v], (e) => [typeof e, e]);`);
    assert.equal(cyclic[0], 'string');
    assert.match(cyclic[1], /cyclic|circular/i);
  });

  it('handles calls in the order they were sent, whatever their size', async () => {
    const order = await host.execAsync(`const done = arguments[arguments.length - 1];
      const invoke = window.__KESTRUNE__.core.invoke;
      const big = JSON.stringify({ firearms: [], loads: [], sessions: [{ notes: 'x'.repeat(20 * 1024 * 1024) }] });
      const small = JSON.stringify({ firearms: [], loads: [], sessions: [] });
      const first = invoke('save_app_data', { data: big });
      const second = invoke('save_app_data', { data: small });
      Promise.all([first, second]).then(() => invoke('load_app_data')).then(
        (text) => done(text === small ? 'last sent is stored' : 'older document stored (' + text.length + ')'),
        (e) => done(String(e)));`);
    assert.equal(order, 'last sent is stored');
  });

  it('refuses service commands without a grant and runs granted ones', async () => {
    assert.deepEqual(await host.invoke('plugin:fs|remove', { path: path.join(home, 'x') }),
      { ok: false, value: 'Command plugin:fs|remove not allowed by ACL' });
    assert.deepEqual(await host.invoke('plugin:dialog|nope', {}),
      { ok: false, value: 'Command plugin:dialog|nope not allowed by ACL' });
    assert.deepEqual(await host.exec(`return window.__KESTRUNE__.opener.openUrl('ftp://example.com/f')
      .then((v) => ['ok', v], (e) => ['error', e]);`), ['error', 'Not allowed to open url ftp://example.com/f']);
  });

  it('opens the window "kestrune-app" at 800 x 600 and shows the page in it', async () => {
    const win = host.xwindow();
    assert.equal(win.name, 'kestrune-app');
    assert.equal(win.width, 800);
    assert.equal(win.height, 600);
    const shot = decodePng(await host.screenshot());
    assert.ok(shot.width >= 700 && shot.height >= 500, `screenshot ${shot.width}x${shot.height}`);
    const colours = new Set();
    for (let i = 0; i < shot.pixels.length; i += shot.channels * 7) {
      colours.add(shot.pixels.readUIntBE(i, 3));
    }
    assert.ok(colours.size > 50, `only ${colours.size} colours: a blank surface`);
  });

  it('writes a backup to a file picked in the save dialog, wherever it lies', async () => {
    const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-outside-'));
    try {
      const target = path.join(outside, 'backup.json');
      const text = `{"note":"caf\u00e9 \u{1F3AF}","n":${'1'.repeat(10)}}\n`;
      const write = (p) => host.exec(`return window.__KESTRUNE__.fs.writeTextFile(arguments[0], arguments[1])
        .then((v) => ['ok', v], (e) => ['error', e]);`, p, text);
      assert.deepEqual(await write(target), ['error', `forbidden path: ${target}`]);
      assert.equal(fs.existsSync(target), false);

      host.setSaveAnswer(target);
      const chosen = await host.exec(`return window.__KESTRUNE__.dialog.save({ defaultPath: 'kestrune_backup.json',
        filters: [{ name: 'JSON', extensions: ['json'] }] });`);
      assert.equal(chosen, target);
      assert.deepEqual(await write(target), ['ok', null]);
      assert.equal(fs.readFileSync(target, 'utf8'), text);
      // Another file beside the picked one stays out of reach.
      const other = path.join(outside, 'other.json');
      assert.deepEqual(await write(other), ['error', `forbidden path: ${other}`]);

      host.setSaveAnswer(null);
      assert.equal(await host.exec('return window.__KESTRUNE__.dialog.save({});'), null);
    } finally {
      fs.rmSync(outside, { recursive: true, force: true });
    }
  });

  it('keeps writes inside the scope after normalisation and symlink resolution', async () => {
    const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-outside-'));
    try {
      fs.symlinkSync(outside, path.join(home, 'Downloads', 'escape'));
      const write = (p) => host.invoke('plugin:fs|write_text_file', { path: p, contents: 'x' });
      for (const p of [`${home}/../etc/kestrune-x`, `${home}/Downloads/escape/x.json`,
        `${home}/Documents/../../x.json`, 'Documents/x.json']) {
        assert.deepEqual(await write(p), { ok: false, value: `forbidden path: ${p}` }, p);
      }
      assert.deepEqual(fs.readdirSync(outside), []);
      assert.deepEqual(await write(`${home}/Documents/./in-scope.json`), { ok: true, value: null });
      assert.equal(fs.readFileSync(path.join(home, 'Documents/in-scope.json'), 'utf8'), 'x');
      const failed = await write(`${home}/Documents/no-such-folder/x.json`);
      assert.equal(failed.ok, false);
      assert.match(failed.value, /No such file or directory \(os error 2\)/);
    } finally {
      fs.rmSync(outside, { recursive: true, force: true });
    }
  });

  it('shows the page\'s alert, confirm and prompt in its own dialogs, titled and modal to the window', async () => {
    const ask = async (script, text) => {
      await host.exec(`window.__answer = 'pending'; setTimeout(() => { window.__answer = ${script}; }, 0);`);
      await host.waitFor(async () => (await host.alertText()) === text, 5000, `the dialog "${text}"`);
      const main = host.xwindow();
      const dialog = host.windows().find((w) => w.transientFor);
      assert.deepEqual({ title: dialog.title, owner: dialog.transientFor, modal: dialog.modal },
        { title: 'kestrune-app', owner: main.id, modal: true }, text);
      assert.equal(await host.alertTitle(), 'kestrune-app');
    };
    const answer = async () => {
      await host.waitFor(async () => (await host.exec('return window.__answer;')) !== 'pending', 5000, 'the answer');
      return host.exec('return window.__answer;');
    };
    await ask('confirm("Delete this firearm?")', 'Delete this firearm?');
    await host.acceptAlert();
    assert.equal(await answer(), true);
    await ask('confirm("Delete this load?")', 'Delete this load?');
    await host.dismissAlert();
    assert.equal(await answer(), false);
    await ask('prompt("Name?", "Varget")', 'Name?');
    await host.answerPrompt('Tikka T3 <CTR> "6.5"');
    assert.equal(await answer(), 'Tikka T3 <CTR> "6.5"');
    await ask('prompt("Name?", "Varget")', 'Name?');
    await host.dismissAlert();
    assert.equal(await answer(), null);
    await ask('alert("<b>Saved</b>") === undefined', '<b>Saved</b>');
    await host.acceptAlert();
    assert.equal(await answer(), true);
    assert.equal(host.windows().filter((w) => w.transientFor).length, 0);
  });

  it('prints to a PDF file through the test seam', async () => {
    await host.exec('setTimeout(() => window.print(), 0);');
    const pdf = path.join(host.printDir, 'print-1.pdf');
    await host.waitFor(() => fs.existsSync(pdf) && fs.statSync(pdf).size > 500, 10000, 'the PDF');
    assert.equal(fs.readFileSync(pdf).subarray(0, 5).toString(), '%PDF-');
  });

  it('saves downloads into Downloads under their names without overwriting', async () => {
    const download = (text) => host.exec(`const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([arguments[0]], { type: 'application/json' }));
      a.download = 'kestrune_export.json'; document.body.appendChild(a); a.click(); a.remove();`, text);
    const first = path.join(home, 'Downloads/kestrune_export.json');
    const second = path.join(home, 'Downloads/kestrune_export (1).json');
    await download('{"first":1}');
    await host.waitFor(() => fs.existsSync(first) && fs.readFileSync(first, 'utf8') === '{"first":1}', 10000, 'first');
    await download('{"second":2}');
    await host.waitFor(() => fs.existsSync(second) && fs.readFileSync(second, 'utf8') === '{"second":2}', 10000,
      'second');
    assert.equal(fs.readFileSync(first, 'utf8'), '{"first":1}');
  });

  it('opens new-window links outside and keeps an in-app window for an empty page', async () => {
    await host.exec(`const a = document.createElement('a'); a.id = 'ext'; a.textContent = 'site';
      a.href = 'https://example.com/kestrune'; a.target = '_blank'; document.body.prepend(a);`);
    await host.click(await host.find('#ext'));
    await host.waitFor(() => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8').includes('https://example.com/kestrune'),
      10000, 'the link handler');
    assert.equal(await host.url(), 'kestrune://localhost/index.html');
    // A link without a target clicked with Ctrl held goes outside too.
    await host.exec(`const a = document.getElementById('ext'); a.removeAttribute('target');
      a.href = 'mailto:range@example.com';`);
    await host.clickWith(await host.find('#ext'), '\uE009');
    await host.waitFor(() => fs.readFileSync(opened, 'utf8').includes('mailto:range@example.com'), 10000,
      'the Ctrl-click');
    assert.equal(await host.url(), 'kestrune://localhost/index.html');
    await host.exec('document.getElementById("ext").remove();');

    // window.open of an empty page (from a click, as the chart's print button does).
    await host.exec(`const b = document.createElement('button'); b.id = 'pop'; b.textContent = 'print chart';
      b.onclick = () => {
        const w = window.open('', '_blank');
        window.__popup = w ? 'opened' : 'refused';
        if (!w) return;
        window.__emptyPopupBindings = [w.location.href, typeof w.__KESTRUNE__];
        w.document.write('<title>Trajectory Comparison - Kestrune</title><p>chart</p>'); w.document.close();
        window.__popupTitle = w.document.title;
        w.print();
        if (w.__KESTRUNE__) {
          w.__KESTRUNE__.core.invoke('load_app_data').then(() => { window.__popupBridge = 'answered'; },
            (e) => { window.__popupBridge = e; });
        } else { window.__popupBridge = 'absent'; }
      };
      document.body.prepend(b);`);
    const printsBefore = fs.readdirSync(host.printDir).length;
    await host.click(await host.find('#pop'));
    await host.waitFor(async () => (await host.exec('return window.__popupBridge;')) !== null, 5000, 'the popup');
    assert.deepEqual(await host.exec('document.getElementById("pop").remove(); return [window.__popup, window.__popupTitle];'),
      ['opened', 'Trajectory Comparison - Kestrune']);
    // Bindings go only into pages of the application's origin, not the empty page;
    // the page written into it from the main window takes its address, and the
    // window's label refuses its calls.
    assert.deepEqual(await host.exec('return window.__emptyPopupBindings;'), ['about:blank', 'undefined']);
    assert.equal(await host.exec('return window.__popupBridge;'), 'Command load_app_data not allowed by ACL');
    // The chart prints from its window.
    await host.waitFor(() => fs.readdirSync(host.printDir).length > printsBefore, 10000, 'the popup\'s PDF');
  });

  it('keeps the main window on its own origin: other addresses go to the link handler or nowhere', async () => {
    const requests = [];
    const server = http.createServer((req, res) => {
      requests.push(req.url);
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!DOCTYPE html><title>outside</title><p>outside page</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      const outside = `http://127.0.0.1:${server.address().port}/kestrune-outside`;
      const before = fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '';
      await host.exec('location.href = arguments[0];', outside);
      await host.waitFor(() => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8').includes(outside), 10000,
        'the link handler');
      fs.writeFileSync(path.join(home, 'Documents', 'outside.html'), '<title>file</title>');
      for (const address of [`file://${home}/Documents/outside.html`, 'data:text/html,<title>data</title>',
        'ftp://example.com/kestrune']) {
        await host.exec('location.href = arguments[0];', address);
      }
      await host.exec('document.body.dataset.stillHere = "yes";');
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await host.url(), 'kestrune://localhost/index.html');
      assert.equal(await host.exec('return document.body.dataset.stillHere;'), 'yes');
      assert.deepEqual(requests, []);
      assert.equal(fs.readFileSync(opened, 'utf8').slice(before.length), `${outside}\n`);
      assert.deepEqual(await host.invoke('get_data_location'), { ok: true, value: dataDir() });
    } finally {
      server.close();
    }
  });
});

describe('the backup folder when the host starts', () => {
  it('loses the temporary files of killed backup copies, and nothing else', async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-backup-temps-'));
    const backups = path.join(home, '.local/share/kestrune/Kestrune/data/backups');
    const dead = String(spawnSync('true').pid);
    const stale = [`.backup_20250114_093015.json.tmp-${dead}-1234567890`,
      `.pre_import_20250114_093016.json.tmp-${dead}-42`];
    const kept = [`.backup_20250114_093015.json.tmp-${process.pid}-1`, `.backup_2025.json.tmp-${dead}-1`,
      `.notes.json.tmp-${dead}-1`, 'backup_20250114_093015.json', 'notes.txt'].sort();
    fs.mkdirSync(backups, { recursive: true });
    for (const name of [...stale, ...kept]) fs.writeFileSync(path.join(backups, name), '{"torn":');
    const host = await startHost({ home });
    try {
      assert.deepEqual(fs.readdirSync(backups).sort(), kept);
    } finally {
      await host.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});

describe('the data folder under a visible data home', () => {
  let host;
  let home;
  let data;
  const deadPid = String(spawnSync('true').pid);
  const stale = `.kestrune_data.json.tmp-${deadPid}-1234567890`;
  const write = (p, text = 'x') => host.exec(`return window.__KESTRUNE__.fs.writeTextFile(arguments[0], arguments[1])
    .then((v) => ['ok', v], (e) => ['error', e]);`, p, text);
  const withPath = (command, p) => host.invoke(command, { path: p });

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-appdata-'));
    data = path.join(home, 'appdata/kestrune/Kestrune/data');
    fs.mkdirSync(data, { recursive: true });
    for (const name of [stale, `${stale}.bak`, 'notes.txt']) fs.writeFileSync(path.join(data, name), 'left over');
    host = await startHost({ home, env: { XDG_DATA_HOME: path.join(home, 'appdata') } });
  });
  after(async () => {
    if (host) await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });

  it('removes the temporary files of killed saves when it starts, and nothing else', async () => {
    assert.deepEqual(fs.readdirSync(data).sort(), [`${stale}.bak`, 'notes.txt']);
    assert.deepEqual(await host.invoke('get_data_location'), { ok: true, value: data });
  });

  it('keeps the data file and its backups out of the page\'s writes, also through a link', async () => {
    assert.equal((await host.invoke('save_app_data', { data: '{"firearms":[1]}' })).ok, true);
    assert.equal((await host.invoke('save_app_data', { data: '{"firearms":[2]}' })).ok, true);
    const [backup] = fs.readdirSync(path.join(data, 'backups'));
    fs.symlinkSync(data, path.join(home, 'Documents/to-data'));
    for (const p of [path.join(data, 'kestrune_data.json'), path.join(data, 'backups', backup),
      path.join(data, 'new.json'), path.join(home, 'Documents/to-data/kestrune_data.json'),
      path.join(home, 'Documents/to-data/backups/new.json')]) {
      assert.deepEqual(await write(p, '{"stolen":true}'), ['error', `forbidden path: ${p}`]);
    }
    assert.equal(fs.readFileSync(path.join(data, 'kestrune_data.json'), 'utf8'), '{"firearms":[2]}');
    assert.equal(fs.readFileSync(path.join(data, 'backups', backup), 'utf8'), '{"firearms":[1]}');
    assert.equal(fs.existsSync(path.join(data, 'new.json')), false);
    // The rest of the visible data home stays in the scope.
    assert.deepEqual(await write(path.join(home, 'appdata/notes.json')), ['ok', null]);
  });

  it('exports and imports only paths the page may write, touching nothing else', async () => {
    const bashrc = path.join(home, '.bashrc');
    fs.writeFileSync(bashrc, 'export PATH=$HOME/bin:$PATH\n');
    const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-outside-'));
    try {
      fs.writeFileSync(path.join(outside, 'doc.json'), '{"firearms":["outside"]}');
      for (const p of [bashrc, 'exported.json', path.join(outside, 'doc.json'), path.join(data, 'backups/x.json')]) {
        assert.deepEqual(await withPath('export_data', p), { ok: false, value: `Failed to export: forbidden path: ${p}` });
      }
      for (const p of [bashrc, path.join(outside, 'doc.json'),
        path.join(data, 'backups', fs.readdirSync(path.join(data, 'backups'))[0])]) {
        assert.deepEqual(await withPath('import_data', p), { ok: false, value: `Failed to read file: forbidden path: ${p}` });
      }
      assert.equal(fs.readFileSync(bashrc, 'utf8'), 'export PATH=$HOME/bin:$PATH\n');
      assert.equal(fs.readFileSync(path.join(outside, 'doc.json'), 'utf8'), '{"firearms":["outside"]}');
      assert.deepEqual(await host.invoke('load_app_data'), { ok: true, value: '{"firearms":[2]}' });

      const exported = path.join(home, 'Documents/exported.json');
      assert.deepEqual(await withPath('export_data', exported), { ok: true, value: `Data exported to ${exported}` });
      assert.equal(fs.readFileSync(exported, 'utf8'), '{"firearms":[2]}');
      fs.writeFileSync(exported, '{"firearms":[3]}');
      assert.deepEqual(await withPath('import_data', exported), { ok: true, value: 'Data imported successfully' });
      assert.deepEqual(await host.invoke('load_app_data'), { ok: true, value: '{"firearms":[3]}' });
    } finally {
      fs.rmSync(outside, { recursive: true, force: true });
    }
  });

  it('takes no memory on a call\'s announced length before the body arrives', async () => {
    // The host's address space is limited to what it uses now and 512 MiB
    // more for the call: a reservation of 1 GiB fails.
    const pid = host.pid;
    const size = Number(/VmSize:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
    execFileSync('prlimit', [`--pid=${pid}`, `--as=${size + 512 * 1024 * 1024}:`]);
    try {
      const answer = await host.execAsync(`const done = arguments[arguments.length - 1];
        fetch('kestrune://localhost/__kestrune_ipc__', { method: 'POST', body: '{}', headers: {
          'Content-Type': 'application/json', 'Kestrune-Command': 'get_data_location', 'Kestrune-Length': '1073741824' },
        }).then((r) => r.text()).then(done, (e) => done('failed: ' + e));`);
      assert.equal(answer, data);
    } finally {
      if (fs.existsSync(`/proc/${pid}`)) execFileSync('prlimit', [`--pid=${pid}`, '--as=unlimited:']);
    }
  });

  it('refuses to import a pipe or a device at once and keeps answering', async () => {
    const pipe = path.join(home, 'Documents/pipe.json');
    execFileSync('mkfifo', [pipe]);
    assert.deepEqual(await withPath('import_data', pipe), { ok: false, value: 'Failed to read file: not a regular file' });
    const zero = path.join(home, 'Documents/zero.json');
    fs.symlinkSync('/dev/zero', zero);
    assert.deepEqual(await withPath('import_data', zero), { ok: false, value: `Failed to read file: forbidden path: ${zero}` });
    assert.deepEqual(await host.invoke('load_app_data'), { ok: true, value: '{"firearms":[3]}' });
  });

  it('hands the stored text over exactly, a leading byte-order mark included', async () => {
    const file = path.join(data, 'kestrune_data.json');
    const stored = fs.readFileSync(file);
    try {
      fs.writeFileSync(file, Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('{"n":"caf\u00e9"}')]));
      assert.deepEqual(await host.invoke('load_app_data'), { ok: true, value: '\ufeff{"n":"caf\u00e9"}' });
    } finally {
      fs.writeFileSync(file, stored);
    }
  });
});

describe('the bridge under a limited address space', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { if (host) await host.stop(); });

  // Sends a document whose notes are unit.repeat(times) + tail to a command
  // through the binding, or with a header announcing the body's UTF-16
  // length (what the binding once announced, less than its UTF-8 size) or a
  // given length. A save is read back: 'whole' when the stored text is the
  // one sent.
  const SEND = `const done = arguments[arguments.length - 1];
    const [command, [unit, times, tail], announce] = arguments;
    const data = JSON.stringify({ notes: unit.repeat(times) + tail });
    const body = JSON.stringify({ data });
    const sent = announce === 'binding' ? window.__KESTRUNE__.core.invoke(command, { data })
      : fetch('kestrune://localhost/__kestrune_ipc__', { method: 'POST', body, headers: {
        'Content-Type': 'application/json', 'Kestrune-Command': command,
        'Kestrune-Length': String(announce === 'units' ? body.length : announce) } })
        .then((r) => r.text().then((t) => (r.headers.get('Kestrune-Outcome') === 'ok' ? t : Promise.reject(t))));
    sent.then((answer) => (command === 'save_app_data' ? window.__KESTRUNE__.core.invoke('load_app_data')
      .then((stored) => (stored === data ? 'whole' : 'changed: ' + stored.length + ' of ' + data.length)) : answer))
      .then(done, (e) => done('failed: ' + e));`;

  it('carries a text longer in UTF-8 than in UTF-16 whole, in the room of the same text in ASCII', async () => {
    // The host's address space is limited to what it uses now and 300 MiB:
    // room to carry a 30 MB text (less than 250 MiB, also when its header
    // announces less), not for a buffer eight times its size (over 350).
    const pid = host.pid;
    const size = Number(/VmSize:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
    execFileSync('prlimit', [`--pid=${pid}`, `--as=${size + 300 * 1024 * 1024}:`]);
    try {
      const accented = '\u00e9\u00b0'.repeat(100);
      for (const [tail, announce] of [['', 'binding'], [accented, 'binding'], [accented, 'units']]) {
        assert.equal(await host.execAsync(SEND, 'kestrune_test_carry', ['x', 30e6, tail], announce), 'carried');
      }
      for (const [text, announce] of [
        [['x', 3e6, accented], 'binding'], [['x', 3e6, accented], 'units'],
        [['\u20ac', 1e6, ''], 'binding'], [['\u20ac', 1e6, ''], 'units'],
        [['\u{1F3AF} caf\u00e9 ', 3e5, ''], 'units'], [['x', 1e6, '\u00b0'], '16'],
      ]) {
        assert.equal(await host.execAsync(SEND, 'save_app_data', text, announce), 'whole');
      }
    } finally {
      if (fs.existsSync(`/proc/${pid}`)) execFileSync('prlimit', [`--pid=${pid}`, '--as=unlimited:']);
    }
  });
});

describe('closing the window', () => {
  it('ends the host process', async () => {
    const host = await startHost();
    try {
      const pid = host.pid;
      assert.ok(pid, 'the host process is found');
      await host.closeWindow();
      await host.waitFor(() => !fs.existsSync(`/proc/${pid}`) || fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
        .split(') ')[1].startsWith('Z'), 10000, 'the host to exit');
    } finally {
      await host.stop();
    }
  });
});

describe('the released program', () => {
  it('allows no automation session', async () => {
    const xvfb = await startXvfb();
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-release-'));
    const port = await freePort();
    const driver = require('node:child_process').spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'],
      { env: { ...process.env, DISPLAY: xvfb.display, HOME: home }, stdio: 'ignore' });
    try {
      const base = `http://127.0.0.1:${port}`;
      let status = null;
      for (let i = 0; i < 100 && status === null; i++) {
        status = await fetch(`${base}/status`).then((r) => r.status, () => null);
        if (status === null) await new Promise((r) => setTimeout(r, 50));
      }
      const res = await fetch(`${base}/session`, {
        method: 'POST',
        body: JSON.stringify({ capabilities: { alwaysMatch: { browserName: 'kestrune-app',
          'webkitgtk:browserOptions': { binary: path.join(BUILD, 'kestrune-app'), args: [] } } } }),
      });
      const body = await res.json();
      assert.equal(res.ok, false);
      assert.equal(body.value.error, 'session not created');
    } finally {
      driver.kill('SIGTERM');
      xvfb.proc.kill('SIGTERM');
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});

describe('the real save dialog', () => {
  let host;
  before(async () => { host = await startHost({ env: { KESTRUNE_TEST_SAVE_ANSWER: null } }); });
  after(async () => { if (host) await host.stop(); });

  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: host.display } })
    .toString().trim();
  const openDialog = async () => {
    await host.exec(`window.__chosen = 'pending';
      window.__KESTRUNE__.dialog.save({ defaultPath: 'kestrune_backup.json', filters: [{ name: 'JSON', extensions: ['json'] }] })
        .then((v) => { window.__chosen = v; }, (e) => { window.__chosen = 'error: ' + e; });`);
    let id = '';
    await host.waitFor(() => { try { id = xdo('search', '--name', '^Save file$').split('\n')[0]; } catch { id = ''; } return id; },
      10000, 'the save dialog');
    xdo('windowfocus', '--sync', id);
    return id;
  };
  const chosen = async () => {
    await host.waitFor(async () => (await host.exec('return window.__chosen;')) !== 'pending', 10000, 'the answer');
    return host.exec('return window.__chosen;');
  };

  it('answers with the path typed by the user and lets the page write it', async () => {
    await openDialog();
    const target = path.join(host.home, 'Documents', 'picked-by-hand.json');
    xdo('key', 'ctrl+a');
    xdo('type', '--delay', '5', target);
    xdo('key', 'Return');
    assert.equal(await chosen(), target);
    assert.deepEqual(await host.invoke('plugin:fs|write_text_file', { path: target, contents: '{}' }),
      { ok: true, value: null });
    assert.equal(fs.readFileSync(target, 'utf8'), '{}');
  });

  it('answers null when the user presses Escape', async () => {
    await openDialog();
    xdo('key', 'Escape');
    assert.equal(await chosen(), null);
  });
});
