// Ballistics physics: drag tables, atmosphere and the three trajectory solvers. No DOM access.
// Offers: getDragCoefficient, getSpeedOfSound, getAirDensityRatio, solveTrajectory,
//   searchMPBR, solveComparisonCurve, comparisonValue and the chart scale
//   helpers (isPlottedPoint, chartBounds, chartValueLabel, chartValueSteps,
//   chartRangeSteps).
// Uses: formatFixed (common.js).

// Standard drag functions: drag coefficient of the reference projectile against Mach number.
var G1_DRAG_TABLE = [
  { mach: 0.00, cd: 0.2629 }, { mach: 0.05, cd: 0.2558 }, { mach: 0.10, cd: 0.2487 }, { mach: 0.15, cd: 0.2413 },
  { mach: 0.20, cd: 0.2344 }, { mach: 0.25, cd: 0.2278 }, { mach: 0.30, cd: 0.2214 }, { mach: 0.35, cd: 0.2155 },
  { mach: 0.40, cd: 0.2104 }, { mach: 0.45, cd: 0.2061 }, { mach: 0.50, cd: 0.2032 }, { mach: 0.55, cd: 0.2020 },
  { mach: 0.60, cd: 0.2034 }, { mach: 0.70, cd: 0.2165 }, { mach: 0.725, cd: 0.2230 }, { mach: 0.75, cd: 0.2313 },
  { mach: 0.775, cd: 0.2417 }, { mach: 0.80, cd: 0.2546 }, { mach: 0.825, cd: 0.2706 }, { mach: 0.85, cd: 0.2901 },
  { mach: 0.875, cd: 0.3136 }, { mach: 0.90, cd: 0.3415 }, { mach: 0.925, cd: 0.3734 }, { mach: 0.95, cd: 0.4084 },
  { mach: 0.975, cd: 0.4448 }, { mach: 1.00, cd: 0.4805 }, { mach: 1.025, cd: 0.5136 }, { mach: 1.05, cd: 0.5427 },
  { mach: 1.075, cd: 0.5677 }, { mach: 1.10, cd: 0.5883 }, { mach: 1.125, cd: 0.6053 }, { mach: 1.15, cd: 0.6191 },
  { mach: 1.20, cd: 0.6393 }, { mach: 1.25, cd: 0.6518 }, { mach: 1.30, cd: 0.6589 }, { mach: 1.35, cd: 0.6621 },
  { mach: 1.40, cd: 0.6625 }, { mach: 1.45, cd: 0.6607 }, { mach: 1.50, cd: 0.6573 }, { mach: 1.55, cd: 0.6528 },
  { mach: 1.60, cd: 0.6474 }, { mach: 1.65, cd: 0.6413 }, { mach: 1.70, cd: 0.6347 }, { mach: 1.75, cd: 0.6280 },
  { mach: 1.80, cd: 0.6210 }, { mach: 1.85, cd: 0.6141 }, { mach: 1.90, cd: 0.6072 }, { mach: 1.95, cd: 0.6003 },
  { mach: 2.00, cd: 0.5934 }, { mach: 2.05, cd: 0.5867 }, { mach: 2.10, cd: 0.5804 }, { mach: 2.15, cd: 0.5743 },
  { mach: 2.20, cd: 0.5685 }, { mach: 2.25, cd: 0.5630 }, { mach: 2.30, cd: 0.5577 }, { mach: 2.35, cd: 0.5527 },
  { mach: 2.40, cd: 0.5481 }, { mach: 2.45, cd: 0.5438 }, { mach: 2.50, cd: 0.5397 }, { mach: 2.60, cd: 0.5325 },
  { mach: 2.70, cd: 0.5264 }, { mach: 2.80, cd: 0.5211 }, { mach: 2.90, cd: 0.5168 }, { mach: 3.00, cd: 0.5133 },
  { mach: 3.10, cd: 0.5105 }, { mach: 3.20, cd: 0.5084 }, { mach: 3.30, cd: 0.5067 }, { mach: 3.40, cd: 0.5054 },
  { mach: 3.50, cd: 0.5040 }, { mach: 3.60, cd: 0.5030 }, { mach: 3.70, cd: 0.5022 }, { mach: 3.80, cd: 0.5016 },
  { mach: 3.90, cd: 0.5010 }, { mach: 4.00, cd: 0.5006 }, { mach: 4.20, cd: 0.4998 }, { mach: 4.40, cd: 0.4995 },
  { mach: 4.60, cd: 0.4992 }, { mach: 4.80, cd: 0.4990 }, { mach: 5.00, cd: 0.4988 },
];
var G7_DRAG_TABLE = [
  { mach: 0.00, cd: 0.1198 }, { mach: 0.05, cd: 0.1197 }, { mach: 0.10, cd: 0.1196 }, { mach: 0.15, cd: 0.1194 },
  { mach: 0.20, cd: 0.1193 }, { mach: 0.25, cd: 0.1194 }, { mach: 0.30, cd: 0.1194 }, { mach: 0.35, cd: 0.1194 },
  { mach: 0.40, cd: 0.1193 }, { mach: 0.45, cd: 0.1193 }, { mach: 0.50, cd: 0.1194 }, { mach: 0.55, cd: 0.1193 },
  { mach: 0.60, cd: 0.1194 }, { mach: 0.65, cd: 0.1197 }, { mach: 0.70, cd: 0.1202 }, { mach: 0.725, cd: 0.1207 },
  { mach: 0.75, cd: 0.1215 }, { mach: 0.775, cd: 0.1226 }, { mach: 0.80, cd: 0.1242 }, { mach: 0.825, cd: 0.1266 },
  { mach: 0.85, cd: 0.1306 }, { mach: 0.875, cd: 0.1368 }, { mach: 0.90, cd: 0.1464 }, { mach: 0.925, cd: 0.1660 },
  { mach: 0.95, cd: 0.2054 }, { mach: 0.975, cd: 0.2993 }, { mach: 1.00, cd: 0.3803 }, { mach: 1.025, cd: 0.4015 },
  { mach: 1.05, cd: 0.4043 }, { mach: 1.075, cd: 0.4034 }, { mach: 1.10, cd: 0.4014 }, { mach: 1.125, cd: 0.3987 },
  { mach: 1.15, cd: 0.3955 }, { mach: 1.20, cd: 0.3884 }, { mach: 1.25, cd: 0.3810 }, { mach: 1.30, cd: 0.3732 },
  { mach: 1.35, cd: 0.3657 }, { mach: 1.40, cd: 0.3580 }, { mach: 1.50, cd: 0.3440 }, { mach: 1.55, cd: 0.3376 },
  { mach: 1.60, cd: 0.3315 }, { mach: 1.65, cd: 0.3260 }, { mach: 1.70, cd: 0.3209 }, { mach: 1.75, cd: 0.3160 },
  { mach: 1.80, cd: 0.3117 }, { mach: 1.85, cd: 0.3078 }, { mach: 1.90, cd: 0.3042 }, { mach: 1.95, cd: 0.3010 },
  { mach: 2.00, cd: 0.2980 }, { mach: 2.05, cd: 0.2951 }, { mach: 2.10, cd: 0.2922 }, { mach: 2.15, cd: 0.2892 },
  { mach: 2.20, cd: 0.2864 }, { mach: 2.25, cd: 0.2835 }, { mach: 2.30, cd: 0.2807 }, { mach: 2.35, cd: 0.2779 },
  { mach: 2.40, cd: 0.2752 }, { mach: 2.45, cd: 0.2725 }, { mach: 2.50, cd: 0.2697 }, { mach: 2.55, cd: 0.2670 },
  { mach: 2.60, cd: 0.2643 }, { mach: 2.65, cd: 0.2615 }, { mach: 2.70, cd: 0.2588 }, { mach: 2.75, cd: 0.2561 },
  { mach: 2.80, cd: 0.2533 }, { mach: 2.85, cd: 0.2506 }, { mach: 2.90, cd: 0.2479 }, { mach: 2.95, cd: 0.2451 },
  { mach: 3.00, cd: 0.2424 }, { mach: 3.10, cd: 0.2368 }, { mach: 3.20, cd: 0.2313 }, { mach: 3.30, cd: 0.2258 },
  { mach: 3.40, cd: 0.2205 }, { mach: 3.50, cd: 0.2154 }, { mach: 3.60, cd: 0.2106 }, { mach: 3.70, cd: 0.2060 },
  { mach: 3.80, cd: 0.2017 }, { mach: 3.90, cd: 0.1975 }, { mach: 4.00, cd: 0.1935 }, { mach: 4.20, cd: 0.1861 },
  { mach: 4.40, cd: 0.1793 }, { mach: 4.60, cd: 0.1730 }, { mach: 4.80, cd: 0.1672 }, { mach: 5.00, cd: 0.1618 },
];

var GRAVITY = 32.174;          // ft/s²
var DRAG_CONSTANT = 4790;      // speed in ft/s, BC in lb/in² -> deceleration in ft/s²
var FEET_PER_YARD = 3;
var INCHES_PER_FOOT = 12;
var MOA_INCHES_PER_100YD = 1.047;
var MIL_INCHES_PER_100YD = 3.6;
var FPS_PER_MPH = 1.467;
var ENERGY_DIVISOR = 450437;   // grains × (ft/s)² -> ft-lb

// Counts integration steps of every solver; read by the benchmark.
var ballisticsStepCount = 0;

// The drag lookup finds a Mach number's interval at once instead of scanning from the
// first row (a rifle bullet flies most of its steps above Mach 1.2, thirty rows up). Every
// breakpoint of both tables is a multiple of 1/40 Mach, so each cell of that width lies
// in one interval; the index keeps that interval per cell.
var DRAG_CELLS_PER_MACH = 40;

// cells[n]: the interval holding the Mach numbers from n/40 up to (n+1)/40.
function dragCells(table) {
  const cells = [];
  // one cell more, for a Mach number just below the last row whose product rounds up
  const count = Math.floor(table[table.length - 1].mach * DRAG_CELLS_PER_MACH) + 1;
  let i = 0;
  for (let n = 0; n < count; n++) {
    while (i < table.length - 2 && table[i + 1].mach <= n / DRAG_CELLS_PER_MACH) i++;
    cells.push(i);
  }
  return cells;
}

// A drag table with its cell index: what the solvers look drag up in.
function dragModel(table) {
  return { table, cells: dragCells(table) };
}

var G1_DRAG = dragModel(G1_DRAG_TABLE);
var G7_DRAG = dragModel(G7_DRAG_TABLE);

// "G7" selects the G7 table; every other model (missing, empty, "g7") takes G1.
function dragFor(bcType) {
  return bcType === 'G7' ? G7_DRAG : G1_DRAG;
}

// Index i of the first row with mach(i) <= mach <= mach(i+1); -1 at or below the first
// row and for NaN; the last index at or above the last row.
function dragIntervalIndex(drag, mach) {
  const table = drag.table;
  const last = table.length - 1;
  if (!(mach > table[0].mach)) return -1;
  if (mach >= table[last].mach) return last;
  let i = drag.cells[Math.floor(mach * DRAG_CELLS_PER_MACH)];
  // the product may round across a cell edge: step into the interval holding mach
  while (mach < table[i].mach) i--;
  while (mach > table[i + 1].mach) i++;
  // on a breakpoint the interval below it comes first
  if (mach === table[i].mach) i--;
  return i;
}

// Straight-line interpolation within interval i, clamped at both ends of the table.
function dragCoefficientInInterval(table, i, mach) {
  if (i < 0) return table[0].cd;
  if (i >= table.length - 1) return table[table.length - 1].cd;
  const lo = table[i];
  const hi = table[i + 1];
  return lo.cd + (mach - lo.mach) / (hi.mach - lo.mach) * (hi.cd - lo.cd);
}

function dragCoefficientAt(drag, mach) {
  return dragCoefficientInInterval(drag.table, dragIntervalIndex(drag, mach), mach);
}

function getDragCoefficient(mach, bcType) {
  return dragCoefficientAt(dragFor(bcType), mach);
}

// Speed of sound in ft/s at an air temperature in °F.
function getSpeedOfSound(tempF) {
  const celsius = (tempF - 32) * 5 / 9;
  const kelvin = celsius + 273.15;
  return 20.05 * Math.sqrt(kelvin) * 3.28084;
}

// Saturation vapour pressure over water in inHg (Tetens).
function getSaturationVaporPressure(tempF) {
  const tc = (tempF - 32) * 5 / 9;
  return 0.1803582 * Math.pow(10, 7.5 * tc / (237.3 + tc));
}

// Air density relative to 59 °F, 29.92 inHg, dry air. The pressure is the station
// pressure, so the altitude has no effect.
function getAirDensityRatio(altitude, tempF, pressureInHg, humidity) {
  const standardRankine = 59 + 459.67;
  const rankine = tempF + 459.67;
  const vapor = (humidity / 100) * getSaturationVaporPressure(tempF);
  const dryPressure = pressureInHg - 0.3783 * vapor;
  return (dryPressure / 29.92) * (standardRankine / rankine);
}

// Drop or drift in inches as an angle at a range in yards; 0 at the muzzle.
function inchesToMOA(inches, yards) {
  return yards === 0 ? 0 : inches / yards * 100 / MOA_INCHES_PER_100YD;
}

function inchesToMIL(inches, yards) {
  return yards === 0 ? 0 : inches / yards * 100 / MIL_INCHES_PER_100YD;
}

// ---- Zeroing ----
// The zero angle is what a bisection over [0, hi] gives: `halvings` times the midpoint of
// the bracket is shot to the zero range, the bracket keeps the half in which the height
// there changes sign, and the angle is the midpoint of the last bracket. Shooting every
// midpoint takes 25 or 30 shots; this gives the same angle to the last bit with about seven.
// Among angles whose shots take the same number of steps the height rises with the angle,
// so a midpoint between two such shots that land on the same side of the line of sight
// lands there too and need not be shot. A few secant shots first pin the sign change
// between two angles 1e-13 rad apart, so that nearly every midpoint lies between two
// such shots. Where the step count changes near the zero (a slow bullet falling steeply
// there: the height jumps by a step's drop) the midpoints there are shot as before.

var ZERO_SECANT_SHOTS = 8;
var ZERO_PIN_WIDTH = 1e-13;    // rad; a bisection's last bracket is at least 1e-10 wide

function clampAngle(angle, hi) {
  return angle > 0 ? Math.min(angle, hi) : 0;
}

// shots: { angle, height, steps } in angle order. The index of the first shot at or
// above angle (shots.length when there is none).
function shotIndex(shots, angle) {
  let i = 0;
  while (i < shots.length && shots[i].angle < angle) i++;
  return i;
}

// The side of the line of sight where a shot at angle lands (true above) when the shots
// tell it, else null.
function knownSide(shots, angle) {
  const i = shotIndex(shots, angle);
  if (i < shots.length && shots[i].angle === angle) return shots[i].height > 0;
  if (i === 0 || i === shots.length) return null;
  const lower = shots[i - 1];
  const upper = shots[i];
  if (lower.steps !== upper.steps || !isFinite(lower.height) || !isFinite(upper.height)) return null;
  return (lower.height > 0) === (upper.height > 0) ? lower.height > 0 : null;
}

// The height at angle, from an earlier shot at that very angle or a new one kept in shots.
function shootAt(shots, shotAt, angle) {
  const i = shotIndex(shots, angle);
  if (i < shots.length && shots[i].angle === angle) return shots[i].height;
  const shot = shotAt(angle);
  shots.splice(i, 0, { angle, height: shot.height, steps: shot.steps });
  return shot.height;
}

// Secant steps from the flat shot toward the sign change; once a step is smaller than the
// pin width, the last shot lies on one side of it within that width and one more shot on
// the other side pins it. distance: the zero range in feet.
function secantShots(shots, shotAt, hi, distance) {
  let a0 = 0;
  let h0 = shootAt(shots, shotAt, a0);
  // raising the launch by a small angle lifts the bullet by about angle × distance there
  let a1 = clampAngle(-h0 / distance, hi);
  let h1 = shootAt(shots, shotAt, a1);
  for (let i = 0; i < ZERO_SECANT_SHOTS && isFinite(h1) && h1 !== h0; i++) {
    const a2 = clampAngle(a1 - h1 * (a1 - a0) / (h1 - h0), hi);
    if (Math.abs(a2 - a1) < ZERO_PIN_WIDTH) {
      const otherSide = h1 > 0 ? -ZERO_PIN_WIDTH / 2 : ZERO_PIN_WIDTH / 2;
      shootAt(shots, shotAt, clampAngle(a2 + otherSide, hi));
      return;
    }
    a0 = a1;
    h0 = h1;
    a1 = a2;
    h1 = shootAt(shots, shotAt, a1);
  }
}

// The bisection's angle. shotAt(angle) flies a zero shot: { height (feet, at the first
// step at or past the zero range `distance` feet away), steps }.
function zeroAngle(hi, halvings, distance, shotAt) {
  const shots = [];
  secantShots(shots, shotAt, hi, distance);
  let lo = 0;
  for (let i = 0; i < halvings; i++) {
    const mid = (lo + hi) / 2;
    let above = knownSide(shots, mid);
    if (above === null) above = shootAt(shots, shotAt, mid) > 0;
    if (above) hi = mid; else lo = mid;
  }
  return (lo + hi) / 2;
}

// ---- Trajectory table: modified-Euler zeroing, explicit-Euler 3-D flight with wind ----

var TRAJECTORY_DT = 0.0005;
var TRAJECTORY_TIME_LIMIT = 10;

// inputs: velocity, bc, bcType, bulletWeight, zeroRange, sightHeight, altitude, temperature,
// pressure, humidity, windSpeed, windAngle, maxRange, increment (all numbers but bcType).
function trajectoryConditions(inputs) {
  const theta = inputs.windAngle * Math.PI / 180;
  return {
    vm: inputs.velocity,
    bc: inputs.bc,
    drag: dragFor(inputs.bcType),
    weight: inputs.bulletWeight,
    sightHeight: inputs.sightHeight,
    c: getSpeedOfSound(inputs.temperature),
    rho: getAirDensityRatio(inputs.altitude, inputs.temperature, inputs.pressure, inputs.humidity),
    crossWind: inputs.windSpeed * Math.sin(theta) * FPS_PER_MPH,
    headWind: inputs.windSpeed * Math.cos(theta) * FPS_PER_MPH,
  };
}

// { height in feet after the first step at or past the zero range, steps }; drag acts on
// the velocity relative to the air (head wind only, the shot is flown in two dimensions).
function trajectoryZeroShot(k, angle, zeroYards) {
  const { bc, drag, c, rho, headWind } = k;
  const dt = TRAJECTORY_DT;
  const xEnd = FEET_PER_YARD * zeroYards;
  const dragScale = bc * DRAG_CONSTANT;
  let x = 0;
  let y = -k.sightHeight / INCHES_PER_FOOT;
  let vx = k.vm * Math.cos(angle);
  let vy = k.vm * Math.sin(angle);
  let t = 0;
  let steps = 0;
  while (x < xEnd && t < TRAJECTORY_TIME_LIMIT && vy > -2000) {
    const rx = vx + headWind;
    const v = Math.sqrt(rx * rx + vy * vy);
    const d = dragCoefficientAt(drag, v / c) * v * v / dragScale * rho;
    const ax = -d * rx / v;
    const ay = -d * vy / v - GRAVITY;
    // the predicted state
    const px = vx + ax * dt;
    const py = vy + ay * dt;
    const prx = px + headWind;
    const pv = Math.sqrt(prx * prx + py * py);
    const pd = dragCoefficientAt(drag, pv / c) * pv * pv / dragScale * rho;
    const ax2 = -pd * prx / pv;
    const ay2 = -pd * py / pv - GRAVITY;
    const mx = (ax + ax2) / 2;
    const my = (ay + ay2) / 2;
    x += vx * dt + 0.5 * mx * dt * dt;
    y += vy * dt + 0.5 * my * dt * dt;
    vx += mx * dt;
    vy += my * dt;
    t += dt;
    steps++;
  }
  ballisticsStepCount += steps;
  return { height: y, steps };
}

function trajectoryZeroAngle(k, zeroYards) {
  return zeroAngle(0.1, 30, FEET_PER_YARD * zeroYards, (angle) => trajectoryZeroShot(k, angle, zeroYards));
}

// Rows at the first step at or past each multiple of the increment, up to maxRange.
function trajectoryFlight(k, angle, maxRange, increment) {
  const { bc, drag, c, rho, headWind, crossWind, weight } = k;
  const dt = TRAJECTORY_DT;
  const xMax = (maxRange + increment) * FEET_PER_YARD;
  const dragScale = bc * DRAG_CONSTANT;
  const rows = [];
  let x = 0;
  let y = -k.sightHeight / INCHES_PER_FOOT;
  let z = 0;
  let vx = k.vm * Math.cos(angle);
  let vy = k.vm * Math.sin(angle);
  let vz = 0;
  let t = 0;
  let next = 0;
  let steps = 0;
  while (x <= xMax && t < TRAJECTORY_TIME_LIMIT) {
    if (x / FEET_PER_YARD >= next && next <= maxRange) {
      const dropIn = y * INCHES_PER_FOOT;
      const windIn = z * INCHES_PER_FOOT;
      const s = Math.sqrt(vx * vx + vy * vy);
      rows.push({
        range: next,
        dropIn,
        dropMOA: inchesToMOA(dropIn, next),
        dropMIL: inchesToMIL(dropIn, next),
        windIn,
        windMOA: inchesToMOA(windIn, next),
        windMIL: inchesToMIL(windIn, next),
        velocity: Math.round(s),
        energy: Math.round(weight * s * s / ENERGY_DIVISOR),
        time: t,
      });
      next += increment;
      if (next > maxRange) break;
    }
    // drag acts on the velocity relative to the air
    const rx = vx + headWind;
    const rz = vz - crossWind;
    const v = Math.sqrt(rx * rx + vy * vy + rz * rz);
    const d = dragCoefficientAt(drag, v / c) * v * v / dragScale * rho;
    const ax = -d * rx / v;
    const ay = -d * vy / v - GRAVITY;
    const az = -d * rz / v;
    x += vx * dt;
    y += vy * dt;
    z += vz * dt;
    vx += ax * dt;
    vy += ay * dt;
    vz += az * dt;
    t += dt;
    steps++;
    if (vx < 100 || vy < -2000) break;
  }
  ballisticsStepCount += steps;
  return rows;
}

// The whole table: { angle, rows }.
function solveTrajectory(inputs) {
  const k = trajectoryConditions(inputs);
  const angle = trajectoryZeroAngle(k, inputs.zeroRange);
  return { angle, rows: trajectoryFlight(k, angle, inputs.maxRange, inputs.increment) };
}

// ---- Maximum point-blank range: semi-implicit Euler, standard air, no wind ----

var MPBR_DT = 0.0005;
var MPBR_TIME_LIMIT = 5;
var MPBR_MIN_SPEED = 500;      // ft/s downrange; the flight steps only above it

// inputs: velocity, bc, bcType, sightHeight, temperature.
function mpbrConditions(inputs) {
  return {
    vm: inputs.velocity,
    bc: inputs.bc,
    drag: dragFor(inputs.bcType),
    sightHeight: inputs.sightHeight,
    c: getSpeedOfSound(inputs.temperature),
  };
}

// { height in feet after the first step at or past the zero range, steps }.
function mpbrZeroShot(k, angle, zeroYards) {
  const { bc, drag, c } = k;
  const dt = MPBR_DT;
  const xEnd = FEET_PER_YARD * zeroYards;
  const dragScale = bc * DRAG_CONSTANT;
  let x = 0;
  let y = -k.sightHeight / INCHES_PER_FOOT;
  let vx = k.vm * Math.cos(angle);
  let vy = k.vm * Math.sin(angle);
  let t = 0;
  let steps = 0;
  while (x < xEnd && t < MPBR_TIME_LIMIT) {
    const v = Math.sqrt(vx * vx + vy * vy);
    const d = dragCoefficientAt(drag, v / c) * v * v / dragScale;
    const nvx = vx - d * (vx / v) * dt;
    vy -= (d * (vy / v) + GRAVITY) * dt;
    vx = nvx;
    x += vx * dt;
    y += vy * dt;
    t += dt;
    steps++;
  }
  ballisticsStepCount += steps;
  return { height: y, steps };
}

function mpbrZeroAngle(k, zeroYards) {
  return zeroAngle(0.05, 25, FEET_PER_YARD * zeroYards, (angle) => mpbrZeroShot(k, angle, zeroYards));
}

// One candidate zero: { zero, angle, highest, near, far, mpbr } (ranges in yards, rise in inches).
function evaluateMPBRCandidate(k, zeroYards, half) {
  const { bc, drag, c } = k;
  const dt = MPBR_DT;
  const dragScale = bc * DRAG_CONSTANT;
  const angle = mpbrZeroAngle(k, zeroYards);
  let x = 0;
  let y = -k.sightHeight / INCHES_PER_FOOT;
  let vx = k.vm * Math.cos(angle);
  let vy = k.vm * Math.sin(angle);
  let t = 0;
  let steps = 0;
  let previous = y * INCHES_PER_FOOT;
  let highest = -k.sightHeight;
  let near = 0;
  let far = 0;
  let mpbr = 0;
  let hasNear = false;
  let hasMpbr = false;
  while (t < MPBR_TIME_LIMIT && vx > MPBR_MIN_SPEED) {
    const v = Math.sqrt(vx * vx + vy * vy);
    const d = dragCoefficientAt(drag, v / c) * v * v / dragScale;
    const nvx = vx - d * (vx / v) * dt;
    vy -= (d * (vy / v) + GRAVITY) * dt;
    vx = nvx;
    x += vx * dt;
    y += vy * dt;
    t += dt;
    steps++;
    const r = x / FEET_PER_YARD;
    const yi = y * INCHES_PER_FOOT;
    if (yi > highest) highest = yi;
    if (hasNear) {
      if (previous > 0 && yi <= 0) far = r;
    } else if (previous < 0 && yi >= 0) {
      near = r;
      hasNear = true;
    }
    if (!hasMpbr && yi < -half) {
      mpbr = r;
      hasMpbr = true;
    }
    previous = yi;
  }
  ballisticsStepCount += steps;
  return { zero: zeroYards, angle, highest, near, far, mpbr };
}

// Coarse search over 50..400 yd by 5, then fine search ±5 yd by 1 around the coarse best;
// only a strictly longer MPBR within the zone moves the best.
// Result: { half, coarse, best } where coarse and best are candidates or null.
function searchMPBR(inputs) {
  const k = mpbrConditions(inputs);
  const half = inputs.vitalZone / 2;
  // A muzzle velocity of at most that speed (negative, or not a number) gives every
  // candidate a flight without a step and so no MPBR: the result is known without
  // zeroing the 82 candidates.
  if (!(k.vm > MPBR_MIN_SPEED)) return { half, coarse: null, best: null };
  let best = null;
  let bestMpbr = 0;
  const consider = (zero) => {
    const candidate = evaluateMPBRCandidate(k, zero, half);
    if (candidate.highest <= half && candidate.mpbr > bestMpbr) {
      best = candidate;
      bestMpbr = candidate.mpbr;
    }
  };
  for (let zero = 50; zero <= 400; zero += 5) consider(zero);
  const coarse = best;
  if (coarse) {
    for (let zero = coarse.zero - 5; zero <= coarse.zero + 5; zero++) consider(zero);
  }
  return { half, coarse, best };
}

// ---- Comparison curves: explicit Euler, fixed standard conditions ----

var COMPARISON_DT = 0.001;
var COMPARISON_TIME_LIMIT = 10;
var COMPARISON_STEP_YARDS = 25;
var COMPARISON_SIGHT_HEIGHT = 1.5;
var COMPARISON_TEMPERATURE = 59;

function comparisonConditions(velocity, bc, bcType) {
  return {
    vm: velocity,
    bc,
    drag: dragFor(bcType),
    c: getSpeedOfSound(COMPARISON_TEMPERATURE),
  };
}

// { height in feet after the first step at or past the zero range, steps }.
function comparisonZeroShot(k, angle, zeroYards) {
  const { bc, drag, c } = k;
  const dt = COMPARISON_DT;
  const xEnd = FEET_PER_YARD * zeroYards;
  const dragScale = bc * DRAG_CONSTANT;
  let x = 0;
  let y = -COMPARISON_SIGHT_HEIGHT / INCHES_PER_FOOT;
  let vx = k.vm * Math.cos(angle);
  let vy = k.vm * Math.sin(angle);
  let t = 0;
  let steps = 0;
  while (x < xEnd && t < COMPARISON_TIME_LIMIT && vy > -2000) {
    const v = Math.sqrt(vx * vx + vy * vy);
    const d = dragCoefficientAt(drag, v / c) * v * v / dragScale;
    const ax = -d * vx / v;
    const ay = -d * vy / v - GRAVITY;
    x += vx * dt;
    y += vy * dt;
    vx += ax * dt;
    vy += ay * dt;
    t += dt;
    steps++;
  }
  ballisticsStepCount += steps;
  return { height: y, steps };
}

function comparisonZeroAngle(k, zeroYards) {
  return zeroAngle(0.1, 25, FEET_PER_YARD * zeroYards, (angle) => comparisonZeroShot(k, angle, zeroYards));
}

// Points at the first step at or past each 25-yard mark up to maxRange.
function comparisonPoints(k, angle, maxRange) {
  const { bc, drag, c } = k;
  const dt = COMPARISON_DT;
  const xMax = (maxRange + COMPARISON_STEP_YARDS) * FEET_PER_YARD;
  const dragScale = bc * DRAG_CONSTANT;
  const points = [];
  let x = 0;
  let y = -COMPARISON_SIGHT_HEIGHT / INCHES_PER_FOOT;
  let vx = k.vm * Math.cos(angle);
  let vy = k.vm * Math.sin(angle);
  let t = 0;
  let next = 0;
  let steps = 0;
  while (x <= xMax && t < COMPARISON_TIME_LIMIT) {
    if (x / FEET_PER_YARD >= next && next <= maxRange) {
      const dropIn = y * INCHES_PER_FOOT;
      points.push({
        range: next,
        dropIn,
        dropMOA: inchesToMOA(dropIn, next),
        dropMIL: inchesToMIL(dropIn, next),
      });
      next += COMPARISON_STEP_YARDS;
      if (next > maxRange) break;
    }
    const v = Math.sqrt(vx * vx + vy * vy);
    const d = dragCoefficientAt(drag, v / c) * v * v / dragScale;
    const ax = -d * vx / v;
    const ay = -d * vy / v - GRAVITY;
    x += vx * dt;
    y += vy * dt;
    vx += ax * dt;
    vy += ay * dt;
    t += dt;
    steps++;
    if (vx < 100 || vy < -2000) break;
  }
  ballisticsStepCount += steps;
  return points;
}

// { angle, points } for numeric load values.
function solveComparisonCurve(velocity, bc, bcType, zeroRange, maxRange) {
  const k = comparisonConditions(velocity, bc, bcType);
  const angle = comparisonZeroAngle(k, zeroRange);
  return { angle, points: comparisonPoints(k, angle, maxRange) };
}

// ---- Comparison chart geometry ----

// The plotted value of a point: inches, MOA, or MIL for any other unit.
function comparisonValue(point, displayUnit) {
  if (displayUnit === 'inches') return point.dropIn;
  if (displayUnit === 'moa') return point.dropMOA;
  return point.dropMIL;
}

// Plotted values stay within this size: far beyond any real drop, and small enough
// that the bounds, the grid's steps and the scale are finite numbers.
var CHART_VALUE_LIMIT = 1e300;

// Whether the chart draws a point: a curve of a load with a negative or unreadable
// BC or velocity may hold values that are not finite numbers (or nearly so).
function isPlottedPoint(point, displayUnit) {
  return Math.abs(comparisonValue(point, displayUnit)) <= CHART_VALUE_LIMIT;
}

// Value bounds (always holding 0, padded by 10 %) and the largest range of the
// plotted points of all curves.
function chartBounds(trajectories, displayUnit) {
  let vmin = 0;
  let vmax = 0;
  let rmax = 0;
  for (const curve of trajectories) {
    for (const point of curve.data) {
      if (!isPlottedPoint(point, displayUnit)) continue;
      const v = comparisonValue(point, displayUnit);
      if (v < vmin) vmin = v;
      if (v > vmax) vmax = v;
      if (point.range > rmax) rmax = point.range;
    }
  }
  let pad = (vmax - vmin) * 0.1;
  if (pad === 0) pad = 10;
  return { vmin: vmin - pad, vmax: vmax + pad, rmax };
}

function chartValueLabel(value, displayUnit) {
  if (displayUnit === 'inches') return formatFixed(value, 0) + '"';
  if (displayUnit === 'moa') return formatFixed(value, 1);
  return formatFixed(value, 2);
}

// The nine values of the horizontal grid, lowest first.
function chartValueSteps(bounds) {
  const steps = [];
  for (let i = 0; i <= 8; i++) steps.push(bounds.vmin + i * (bounds.vmax - bounds.vmin) / 8);
  return steps;
}

// The eleven ranges of the vertical grid.
function chartRangeSteps(bounds) {
  const steps = [];
  for (let i = 0; i <= 10; i++) steps.push(i * bounds.rmax / 10);
  return steps;
}
