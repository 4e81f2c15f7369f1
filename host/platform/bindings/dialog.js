// Native dialogs: __KESTRUNE__.dialog.save({defaultPath, filters}) resolves
// with the chosen path, or null when the user cancels.
(function () {
  'use strict';
  const host = window.__KESTRUNE__;
  if (!host) return;
  host.dialog = {
    save: function (options) {
      return host.core.invoke('plugin:dialog|save', { options: options === undefined ? {} : options });
    },
  };
})();
