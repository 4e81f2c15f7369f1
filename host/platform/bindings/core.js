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

  // The body, its type and a length the host reserves before reading it
  // (bytes, or UTF-16 units of the text: a lower bound of its UTF-8 size).
  function requestBody(args) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      return { body: args, type: 'application/octet-stream', length: args.byteLength };
    }
    const text = JSON.stringify(args === undefined || args === null ? {} : args);
    return { body: text, type: 'application/json', length: text.length };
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
