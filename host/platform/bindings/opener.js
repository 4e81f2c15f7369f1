// Link opener: __KESTRUNE__.opener.openUrl(url) opens an address in the
// system's default handler.
(function () {
  'use strict';
  const host = window.__KESTRUNE__;
  if (!host) return;
  host.opener = {
    openUrl: function (url) {
      return host.core.invoke('plugin:opener|open_url', { url: url });
    },
  };
})();
