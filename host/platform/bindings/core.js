// Kestrune host bridge. The page calls the host through the global object
// window.__KESTRUNE__: core.invoke(cmd, args) -> Promise that resolves with
// the command's answer and rejects with the failure text itself.
// Service parts: dialog.save(options), fs.writeTextFile(path, contents),
// opener.openUrl(url).
(function () {
  'use strict';
  if (window.__KESTRUNE__) return;
  const post = window.fetch.bind(window);
  const endpoint = 'kestrune://localhost/__kestrune_ipc__';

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

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      let request;
      try {
        request = requestBody(args);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      post(endpoint, {
        method: 'POST', body: request.body,
        headers: {
          'Content-Type': request.type, 'Kestrune-Command': encodeURIComponent(String(cmd)),
          'Kestrune-Length': String(request.length),
        },
      }).then(function (response) {
        // Decoded by hand: response.text() would drop a leading byte-order mark.
        return response.arrayBuffer().then(function (bytes) {
          const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
          const value = response.headers.get('Kestrune-Reply') === 'json' ? JSON.parse(text) : text;
          (response.headers.get('Kestrune-Outcome') === 'ok' ? resolve : reject)(value);
        });
      }).catch(function (e) {
        reject(String(e && e.message ? e.message : e));
      });
    });
  }

  Object.defineProperty(window, '__KESTRUNE__', {
    value: { core: { invoke: invoke } }, enumerable: false, configurable: false, writable: false,
  });
})();
