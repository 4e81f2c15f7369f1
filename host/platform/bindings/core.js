// Kestrune host bridge. The page calls the host through the global object
// window.__KESTRUNE__: core.invoke(cmd, args) -> Promise that resolves with
// the command's answer and rejects with the failure text itself.
// Service parts: dialog.save(options), fs.writeTextFile(path, contents),
// opener.openUrl(url).
//
// A call is a request body posted to the host. A long string member of the
// arguments (a document to save) goes beside them, as raw text in parts
// posted at once (the engine carries one large body much slower than the
// same text in parts); the host joins them before the command sees its
// arguments. A long answer comes back through __KESTRUNE_ANSWER__, which the
// host calls before the call's response says so.
(function () {
  'use strict';
  if (window.__KESTRUNE__) return;
  const post = window.fetch.bind(window);
  const endpoint = 'kestrune://localhost/__kestrune_ipc__';
  // Strings from this length (UTF-16 units) on are carried in parts of this length.
  const LONG_TEXT = 1 << 20;
  const PART_UNITS = 1 << 21;

  // Calls are numbered within the page; the page's own prefix keeps the ids
  // of two pages apart.
  const page = Date.now().toString(36) + '.' + Math.random().toString(36).slice(2, 10);
  let calls = 0;
  // Long answers the host has handed over, by call, until their response comes.
  const waiting = new Set();
  const answers = new Map();

  // The UTF-8 size of a text: a byte a UTF-16 unit, one more for a unit past
  // U+007F and two for one past U+07FF, but one for a surrogate (half of a
  // four-byte character). The runs of ASCII are cut out first, which is
  // quicker than reading every unit of a large text.
  function utf8Length(text) {
    const wide = text.replace(/[\x00-\x7f]+/g, '');
    let length = text.length;
    for (let i = 0; i < wide.length; i++) {
      const unit = wide.charCodeAt(i);
      length += unit < 0x800 || (unit >= 0xd800 && unit < 0xe000) ? 1 : 2;
    }
    return length;
  }

  // The body, its type and its length in bytes, by which the host sizes its
  // buffer as the body arrives.
  function requestBody(args) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      return { body: args, type: 'application/octet-stream', length: args.byteLength };
    }
    const text = JSON.stringify(args === undefined || args === null ? {} : args);
    return { body: text, type: 'application/json', length: utf8Length(text) };
  }

  // The key of a string member of a plain arguments object (of any realm)
  // long enough to go beside it, or null. A text with a lone surrogate stays
  // in the arguments, where JSON keeps it as an escape.
  function longTextKey(args) {
    if (!args || typeof args !== 'object' || typeof args.toJSON === 'function') return null;
    const proto = Object.getPrototypeOf(args);
    if (proto !== null && Object.getPrototypeOf(proto) !== null) return null;
    const keys = Object.keys(args);
    for (let i = 0; i < keys.length; i++) {
      const value = args[keys[i]];
      if (keys[i] && typeof value === 'string' && value.length >= LONG_TEXT && typeof value.isWellFormed === 'function'
        && value.isWellFormed()) return keys[i];
    }
    return null;
  }

  // Where the text is cut: every PART_UNITS units, a cut that would split a
  // surrogate pair moved before it.
  function cuts(text) {
    const at = [0];
    for (let end = 0; end < text.length;) {
      end = Math.min(at[at.length - 1] + PART_UNITS, text.length);
      const unit = text.charCodeAt(end - 1);
      if (end < text.length && unit >= 0xd800 && unit < 0xdc00) end--;
      at.push(end);
    }
    return at;
  }

  function postCall(id, headers, body) {
    headers['Kestrune-Call'] = id;
    return post(endpoint, { method: 'POST', body: body, headers: headers });
  }

  // The requests of a call: one, or the head and the parts of its long text.
  function send(cmd, args, id) {
    const command = encodeURIComponent(String(cmd));
    const key = longTextKey(args);
    if (key === null) {
      const request = requestBody(args);
      return [postCall(id, {
        'Content-Type': request.type, 'Kestrune-Command': command, 'Kestrune-Length': String(request.length),
      }, request.body)];
    }
    const text = args[key];
    const rest = {};
    Object.keys(args).forEach(function (k) { if (k !== key) rest[k] = args[k]; });
    const head = requestBody(rest);
    const at = cuts(text);
    const headers = {
      'Content-Type': head.type, 'Kestrune-Command': command, 'Kestrune-Length': String(head.length),
      'Kestrune-Text-Key': encodeURIComponent(key), 'Kestrune-Text-Units': String(text.length),
      'Kestrune-Text-Parts': String(at.length - 1),
    };
    const requests = [postCall(id, headers, head.body)];
    for (let i = 0; i + 1 < at.length; i++) {
      requests.push(postCall(id, {
        'Content-Type': 'text/plain;charset=UTF-8', 'Kestrune-Text-Part': i + ' ' + at[i] + ' ' + (at[i + 1] - at[i]),
      }, text.slice(at[i], at[i + 1])));
    }
    return requests;
  }

  // The answer's text: in the body, or handed over already.
  function answerText(response, id) {
    const where = response.headers.get('Kestrune-Reply');
    if (where === 'script') {
      if (!answers.has(id)) return Promise.reject('the answer of the call was lost');
      return Promise.resolve(answers.get(id));
    }
    // Decoded by hand: response.text() would drop a leading byte-order mark.
    return response.arrayBuffer().then(function (bytes) {
      const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
      return where === 'json' ? JSON.parse(text) : text;
    });
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = page + '.' + (++calls).toString(36);
      let requests;
      waiting.add(id);
      try {
        requests = send(cmd, args, id);
      } catch (e) {
        waiting.delete(id);
        reject(String(e && e.message ? e.message : e));
        return;
      }
      Promise.all(requests).then(function (responses) {
        const response = responses[0];
        return answerText(response, id).then(function (value) {
          (response.headers.get('Kestrune-Outcome') === 'ok' ? resolve : reject)(value);
        });
      }).catch(function (e) {
        reject(String(e && e.message ? e.message : e));
      }).finally(function () {
        waiting.delete(id);
        answers.delete(id);
      });
    });
  }

  // Called by the host with a long answer; true when a call waits for it.
  function takeAnswer(id, text) {
    if (!waiting.has(id)) return false;
    answers.set(id, text);
    return true;
  }

  Object.defineProperty(window, '__KESTRUNE_ANSWER__', {
    value: takeAnswer, enumerable: false, configurable: false, writable: false,
  });
  Object.defineProperty(window, '__KESTRUNE__', {
    value: { core: { invoke: invoke } }, enumerable: false, configurable: false, writable: false,
  });
})();
