// Test hosts started one after another on one HOME, as the tests of a close
// need them: each start stops the host before it (a failed test may leave
// one), and ended(pid) waits for the program's end before it stops its host.
//
//   const turn = hostsInTurn();
//   const { host, page } = await turn.start({ home });   // page loaded
//   process.kill(host.pid, 'SIGTERM'); await turn.ended(pid);
//   after(() => turn.stop());
'use strict';
const { startHost } = require('./host');
const { alive } = require('./faults');
const { pageHelpers } = require('./user');

function hostsInTurn() {
  let current = null;
  const turn = {
    get host() { return current; },
    start: async (opts) => {
      await turn.stop();
      current = await startHost(opts);
      const page = pageHelpers(current);
      await page.waitLoaded(60000);
      return { host: current, page };
    },
    stop: async () => {
      const h = current;
      current = null;
      if (h) await h.stop();
    },
    // Resolves with the milliseconds the program took to end from now.
    ended: async (pid, timeoutMs = 30000) => {
      const began = Date.now();
      await current.waitFor(() => !alive(pid), timeoutMs, 'the program to end');
      const took = Date.now() - began;
      await turn.stop();
      return took;
    },
    mainWindowShown: () => current.mainWindowShown(),
  };
  return turn;
}

module.exports = { hostsInTurn };
