// The three ballistics solvers in Chromium, each beside a bare explicit-Euler loop that
// flies the same shots (same loads, same muzzle state, one step per drag evaluation of
// the shot: two for each two-stage zeroing step) with the same drag lookup, in the same
// run. Prints each handler's time, its step count and its cost per drag evaluation as a
// ratio to the bare loop (median of several runs). Target: ratio at most 1.5 for every solver.
'use strict';
const { setupPageHarness } = require('../tests/lib/browser');

const RUNS = Number(process.env.RUNS || 9);
const TARGET = 1.5;

function load(id, caliber, bullet, bulletWeight, bc, bcType, velocity) {
  return {
    id, firearmId: '', caliber, bullet, bulletWeight, bc, bcType, powder: 'P', charge: '40', velocity,
    oal: '', cbto: '', primer: '', brass: '', trimLength: '', shoulderBump: '', neckTension: '', images: [], notes: '',
  };
}

const LOADS = [
  load('b1', '.308 Win', 'SMK', 175, 0.5, 'G1', '2800'),
  load('b2', '6.5 CM', 'ELD-M', 140, 0.315, 'G7', '2700'),
  load('b3', '.223 Rem', 'V-Max', 55, 0.255, 'G1', '3200'),
  load('b4', '.300 WM', 'Berger', 215, 0.354, 'G7', '2850'),
  load('b5', '.30-06', 'Partition', 180, 0.474, 'G1', '2700'),
];

// Runs in the page: times one handler and its bare loop, RUNS times each, interleaved.
function timeSolvers(runs) {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const SHOTS = {
    trajectoryZeroShot: TRAJECTORY_DT, trajectoryFlight: TRAJECTORY_DT,
    mpbrZeroShot: MPBR_DT, evaluateMPBRCandidate: MPBR_DT,
    comparisonZeroShot: COMPARISON_DT, comparisonPoints: COMPARISON_DT,
  };
  // Records each shot's conditions and its own step count (without nested shots).
  function planOf(handler) {
    const plan = [];
    const originals = {};
    let nested = 0;
    for (const name of Object.keys(SHOTS)) {
      originals[name] = window[name];
      window[name] = function (k) {
        const before = ballisticsStepCount;
        const outer = nested;
        nested = 0;
        const result = originals[name].apply(this, arguments);
        const own = ballisticsStepCount - before - nested;
        plan.push({ k, dt: SHOTS[name], steps: own, modified: name === 'trajectoryZeroShot' });
        nested = outer + (ballisticsStepCount - before);
        return result;
      };
    }
    try { handler(); } finally { Object.assign(window, originals); }
    return plan;
  }
  // Plain Euler flights from the muzzle with the same drag lookup, one step per evaluation.
  function bareEuler(plan) {
    let sink = 0;
    for (let s = 0; s < plan.length; s++) {
      const shot = plan[s];
      const k = shot.k;
      const drag = k.drag;
      const c = k.c;
      const rho = k.rho === undefined ? 1 : k.rho;
      const scale = k.bc * 4790;
      const dt = shot.dt;
      const steps = shot.modified ? 2 * shot.steps : shot.steps;
      let x = 0, y = 0, vx = k.vm, vy = 0;
      for (let i = 0; i < steps; i++) {
        const v = Math.sqrt(vx * vx + vy * vy);
        const d = dragCoefficientAt(drag, v / c) * v * v / scale * rho;
        const ax = -d * vx / v;
        const ay = -d * vy / v - 32.174;
        x += vx * dt;
        y += vy * dt;
        vx += ax * dt;
        vy += ay * dt;
      }
      sink += x + y;
    }
    return sink;
  }
  const toasts = document.getElementById('toastContainer');
  const flight = () => loadFlightValues(currentBallisticsLoad);
  const compared = () => [1, 2, 3, 4, 5].map((i) => appData.loads.find((l) => l.id === fieldValue('trajCompare' + i)));
  // name: [the button's handler, the solver alone, repetitions per timing]
  const cases = {
    'Calculate Trajectory': [() => calculateBallistics(),
      () => solveTrajectory(Object.assign({}, flight(), readTrajectoryForm(fieldValue))), 20],
    'Calculate MPBR': [() => calculateMPBR(),
      () => searchMPBR(Object.assign({}, flight(), { vitalZone: 6, sightHeight: 1.5, temperature: 59 })), 1],
    'Compare Trajectories (5 loads)': [() => calculateTrajectoryComparison(),
      () => compared().map((l) => calculateTrajectoryForLoad(l, 100, 1000)), 10],
  };
  const out = {};
  let sink = 0;
  // Median time of one call of fn, each timing over `reps` calls.
  const timed = (fn, reps, into) => {
    const t0 = performance.now();
    for (let i = 0; i < reps; i++) fn();
    into.push((performance.now() - t0) / reps);
  };
  for (const [name, [handler, solve, reps]] of Object.entries(cases)) {
    const plan = planOf(handler);
    clearChildren(toasts);
    const steps = plan.reduce((n, s) => n + s.steps, 0);
    const evaluations = plan.reduce((n, s) => n + s.steps * (s.modified ? 2 : 1), 0);
    const times = { handler: [], solver: [], bare: [] };
    const counted = [];
    for (let r = 0; r < runs; r++) {
      let before = ballisticsStepCount;
      timed(handler, reps, times.handler);
      counted.push((ballisticsStepCount - before) / reps);
      clearChildren(toasts);
      before = ballisticsStepCount;
      timed(() => { sink += solve() ? 1 : 0; }, reps, times.solver);
      counted.push((ballisticsStepCount - before) / reps);
      timed(() => { sink += bareEuler(plan); }, reps, times.bare);
    }
    out[name] = {
      steps, evaluations, shots: plan.length, counted: counted.every((n) => n === steps),
      handler: median(times.handler), solver: median(times.solver), bare: median(times.bare),
    };
  }
  out.sink = sink;
  return out;
}

async function main() {
  const harness = await setupPageHarness();
  try {
    const doc = JSON.parse('{"firearms":[],"loads":[],"sessions":[],"inventory":{"powder":[],"primers":[],"bullets":[],"brass":[],"shellholders":[],"dies":[],"misc":[]},"analysis":{"ocwTests":[],"ladderTests":[],"groupTests":[],"sdTests":[],"tempTests":[]},"settings":{}}');
    doc.loads = LOADS;
    const page = await harness.openPage({ stored: JSON.stringify(doc) });
    await page.waitForFunction(() => document.querySelectorAll('#ballisticsLoad option').length > 5);
    await page.click('.nav-tab[data-tab="ballistics"]');
    await page.selectOption('#ballisticsLoad', 'b1');
    for (let i = 1; i <= 5; i++) await page.selectOption(`#trajCompare${i}`, LOADS[i - 1].id);
    const result = await page.evaluate(`(${timeSolvers})(${RUNS})`);
    delete result.sink;
    console.log(`ballistics solvers: .308 Win 2800 ft/s BC 0.5 G1, default form; median of ${RUNS} runs`);
    let worst = 0;
    for (const [name, r] of Object.entries(result)) {
      const ratio = r.solver / r.bare;
      worst = Math.max(worst, ratio);
      const ns = (ms) => (ms * 1e6 / r.evaluations).toFixed(1);
      const modified = r.evaluations !== r.steps;
      console.log(`  ${name}: ${r.steps} steps in ${r.shots} shots` +
        (modified ? ` (${r.evaluations} drag evaluations: the zeroing steps are two-stage)` : ''));
      console.log(`    solver ${r.solver.toFixed(2)} ms, ${ns(r.solver)} ns/evaluation; bare Euler loop ${r.bare.toFixed(2)} ms,` +
        ` ${ns(r.bare)} ns/evaluation; ratio ${ratio.toFixed(2)} (target <= ${TARGET})`);
      console.log(`    whole button handler (form, solver, table or chart, notice) ${r.handler.toFixed(2)} ms,` +
        ` ratio ${(r.handler / r.bare).toFixed(2)}`);
      if (!r.counted) console.log('    the step count differed between runs');
    }
    console.log(`  every solver within ${TARGET} per drag evaluation: ${worst <= TARGET ? 'yes' : 'NO'}`);
    if (page.errors.length) throw page.errors[0];
  } finally {
    await harness.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
