// The trajectory solver against a published point-mass solver (the npm package
// js-ballistics, a development dependency): 1,000 full trajectories (zeroing and the
// table to 1000 yd by 50 yd) on the same loads and conditions, humidity 0, each solver
// in turn in one process. Prints the time ratio ours/peer (median of RUNS runs), the
// largest drop difference at 1000 yd and the core count.
// Targets: ratio at most 1.0, drop difference within 0.2 %.
// Ours runs as the page runs it, a classic script whose top-level names are globals. The
// unit tests' loader puts the scripts in a vm context instead, where every global lookup
// goes through the context object and costs many times more: its figure is shown too.
'use strict';
const os = require('node:os');
const path = require('node:path');
const { median } = require('./stats');
const fs = require('node:fs');
const vm = require('node:vm');
const { register } = require('node:module');
const { pathToFileURL } = require('node:url');
const { loadScripts, SCRIPTS } = require('../tests/lib/load-scripts');

const RUNS = Number(process.env.RUNS || 5);
const TRAJECTORIES = 1000;
const MAX_RANGE = 1000;
const INCREMENT = 50;
const TARGET_RATIO = 1.0;
const TARGET_DROP_PERCENT = 0.2;

// name, velocity (ft/s), bc, model, bullet weight (gr)
const LOADS = [
  ['.308 Win 175 SMK', 2800, 0.5, 'G1', 175],
  ['6.5 CM 140 ELD-M', 2700, 0.315, 'G7', 140],
  ['.223 Rem 55 V-Max', 3200, 0.255, 'G1', 55],
  ['.300 WM 215 Berger', 2850, 0.354, 'G7', 215],
  ['.30-06 180 Partition', 2700, 0.474, 'G1', 180],
];

// zero (yd), sight height (in), altitude (ft), temperature (°F), station pressure (inHg),
// wind speed (mph), wind angle (degrees, 90 from the right as in our form)
const CONDITIONS = [
  [100, 1.5, 0, 59, 29.92, 10, 90],
  [100, 1.5, 0, 59, 29.92, 10, 0],
  [100, 1.5, 0, 59, 29.92, 10, 180],
  [200, 1.5, 0, 59, 29.92, 10, 270],
  [200, 2, 0, 20, 30.4, 5, 45],
  [300, 1.5, 5000, 40, 24.9, 15, 90],
  [100, 2, 0, 90, 29.5, 0, 90],
  [300, 1.75, 2000, 75, 27.8, 10, 45],
];

function cases() {
  const out = [];
  for (const [name, velocity, bc, bcType, bulletWeight] of LOADS) {
    for (const [zeroRange, sightHeight, altitude, temperature, pressure, windSpeed, windAngle] of CONDITIONS) {
      out.push({
        name, velocity, bc, bcType, bulletWeight, zeroRange, sightHeight, altitude, temperature, pressure,
        humidity: 0, windSpeed, windAngle, maxRange: MAX_RANGE, increment: INCREMENT,
      });
    }
  }
  return out;
}

// js-ballistics ships ES modules whose imports leave out the ".js" ending; the hook adds it.
async function loadPeer() {
  register(pathToFileURL(path.join(__dirname, 'ballistics-peer-hook.mjs')));
  return import('js-ballistics');
}

// Our solver, loaded as classic scripts into this context (as the page loads them) or
// by the unit tests' loader: the table's rows; the drop in inches at a range.
function oursSolver(asTheTestsLoadIt) {
  const files = ['common.js', 'ballistics-core.js'];
  let solve;
  if (asTheTestsLoadIt) {
    solve = loadScripts(files).solveTrajectory;
  } else {
    for (const f of files) vm.runInThisContext(fs.readFileSync(path.join(SCRIPTS, f), 'utf8'), { filename: f });
    solve = solveTrajectory;
  }
  return {
    solve: (c) => solve(c).rows,
    dropAt: (rows, yards) => rows.find((r) => r.range === yards).dropIn,
  };
}

// The peer on the same load and conditions. Its wind comes from the direction given
// (0 = from behind the shooter); our angle 0 is a head wind, so it is 180 less ours.
function peerSolver(peer) {
  const { default: Calculator, DragModel, Table, Ammo, Weapon, Atmo, Shot, Wind, UNew, Unit } = peer;
  const calculator = new Calculator();
  return {
    solve: (c) => {
      const dm = new DragModel({ bc: c.bc, dragTable: c.bcType === 'G7' ? Table.G7 : Table.G1, weight: UNew.Grain(c.bulletWeight) });
      const ammo = new Ammo({ dm, mv: UNew.FPS(c.velocity) });
      const weapon = new Weapon({ sightHeight: UNew.Inch(c.sightHeight) });
      const atmo = new Atmo({
        altitude: UNew.Foot(c.altitude), pressure: UNew.InHg(c.pressure), temperature: UNew.Fahrenheit(c.temperature), humidity: 0,
      });
      const winds = [new Wind({ velocity: UNew.MPH(c.windSpeed), directionFrom: UNew.Degree(180 - c.windAngle) })];
      const shot = new Shot({ weapon, ammo, atmo, winds });
      calculator.setWeaponZero(shot, UNew.Yard(c.zeroRange));
      return calculator.fire({ shot, trajectoryRange: UNew.Yard(c.maxRange), trajectoryStep: UNew.Yard(c.increment) }).trajectory;
    },
    dropAt: (rows, yards) => rows.find((r) => Math.round(r.distance.In(Unit.Yard)) === yards).height.In(Unit.Inch),
  };
}

// Milliseconds for TRAJECTORIES full trajectories, cycling through the cases.
function timeSolver(solver, list) {
  let sink = 0;
  const t0 = performance.now();
  for (let i = 0; i < TRAJECTORIES; i++) sink += solver.solve(list[i % list.length]).length;
  const ms = performance.now() - t0;
  if (sink === 0) throw new Error('no rows');
  return ms;
}

// The largest difference of the drop at MAX_RANGE, in percent of the peer's drop.
function largestDropDifference(ours, peer, list) {
  let worst = { percent: -1 };
  for (const c of list) {
    const a = ours.dropAt(ours.solve(c), MAX_RANGE);
    const b = peer.dropAt(peer.solve(c), MAX_RANGE);
    const percent = Math.abs(a - b) / Math.abs(b) * 100;
    if (percent > worst.percent) worst = { percent, ours: a, peer: b, c };
  }
  return worst;
}

function describe(c) {
  return `${c.name}, zero ${c.zeroRange} yd, ${c.temperature} °F, ${c.pressure} inHg, wind ${c.windSpeed} mph at ${c.windAngle}°`;
}

async function main() {
  const list = cases();
  const solvers = { ours: oursSolver(false), 'ours, tests\' vm loader': oursSolver(true), 'js-ballistics': peerSolver(await loadPeer()) };
  const drop = largestDropDifference(solvers.ours, solvers['js-ballistics'], list);
  // warm each up, then take turns so that none gets only the quieter moments
  const times = {};
  for (const [name, solver] of Object.entries(solvers)) {
    timeSolver(solver, list);
    times[name] = [];
  }
  for (let r = 0; r < RUNS; r++) {
    for (const [name, solver] of Object.entries(solvers)) times[name].push(timeSolver(solver, list));
  }
  const ms = {};
  for (const name of Object.keys(times)) ms[name] = median(times[name]);
  const ratio = ms.ours / ms['js-ballistics'];
  const verdict = (ok) => (ok ? 'yes' : 'NO');
  console.log(`trajectory solver against js-ballistics: ${TRAJECTORIES} trajectories (zero + table to ${MAX_RANGE} yd by ${INCREMENT}),` +
    ` ${LOADS.length} loads x ${CONDITIONS.length} conditions, humidity 0; median of ${RUNS} runs; ${os.cpus().length} cores`);
  console.log('  solver                  ms total   ms/trajectory   ratio to js-ballistics');
  for (const [name, total] of Object.entries(ms)) {
    console.log(`  ${name.padEnd(22)}${total.toFixed(1).padStart(9)}   ${(total / TRAJECTORIES).toFixed(3).padStart(13)}` +
      `   ${(total / ms['js-ballistics']).toFixed(2).padStart(22)}`);
  }
  console.log(`  time ratio ours/peer ${ratio.toFixed(2)} (target <= ${TARGET_RATIO.toFixed(1)}): ${verdict(ratio <= TARGET_RATIO)}`);
  console.log(`  largest drop difference at ${MAX_RANGE} yd ${drop.percent.toFixed(3)} % (target <= ${TARGET_DROP_PERCENT} %):` +
    ` ${verdict(drop.percent <= TARGET_DROP_PERCENT)}; ours ${drop.ours.toFixed(2)} in, peer ${drop.peer.toFixed(2)} in (${describe(drop.c)})`);
}

main().catch((e) => { console.error(e); process.exit(1); });
