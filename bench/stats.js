// Statistics shared by the benchmarks. median and interleave use nothing
// outside themselves, so a benchmark can also put them into a page as text:
// `page.evaluate(\`window.median = ${median};\`)`.
'use strict';

// The middle value (the mean of the two middle ones for an even count).
function median(xs) {
  const sorted = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Runs every step of `steps` (name -> function, possibly async) `runs` times,
// taking turns (A B A B ...), and returns name -> the list of what each call
// returned. Drift of the machine thus weighs on every step alike, and each
// step always follows the same other one (a step run twice in a row finds
// its own work still in the caches).
async function interleave(steps, runs) {
  const out = {};
  for (const name of Object.keys(steps)) out[name] = [];
  for (let r = 0; r < runs; r++) {
    for (const [name, step] of Object.entries(steps)) out[name].push(await step());
  }
  return out;
}

// The median of the ratios a[i] / b[i] of runs taken in turns: a burst of
// other work on the machine spoils one pair, not the figure.
function medianRatio(as, bs) {
  return median(as.map((a, i) => a / bs[i]));
}

module.exports = { median, interleave, medianRatio };
