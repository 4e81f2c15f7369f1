// File access: __KESTRUNE__.fs.writeTextFile(path, contents) writes the text
// as the file's whole content in UTF-8 and resolves with null; an earlier
// file is replaced only whole, and stays as it was when the write fails.
(function () {
  'use strict';
  const host = window.__KESTRUNE__;
  if (!host) return;
  host.fs = {
    writeTextFile: function (path, contents) {
      return host.core.invoke('plugin:fs|write_text_file', { path: path, contents: contents });
    },
  };
})();
