// Texts of firearms and load recipes that several views show: cards, record
// choosers, the load comparison, the ballistics tab, printouts and sharing.
// A member that a record lacks (an imported, restored or hand-edited file)
// reads as the empty text, as an empty member does; each view then shows it
// as it shows an empty value (nothing, or "-").
// Offers: firearmName, firearmOptionText, loadDragModel, loadBulletText,
//   loadTitleText, loadSubtitle, loadPowderText, loadVelocityText, loadBcText,
//   loadBcModelText, comparisonBcText, loadShortText, loadChooserText,
//   loadChooserOptions, comparisonLegendText.
// Uses: shownText, textOrDash, findById, indexById (common.js).

// ---- Firearms ---------------------------------------------------------------

// "Make Model".
function firearmName(f) {
  return shownText(f.make) + ' ' + shownText(f.model);
}

// "Make Model (Caliber)" as the firearm choosers show it.
function firearmOptionText(f) {
  return firearmName(f) + ' (' + shownText(f.caliber) + ')';
}

// ---- Load recipes -------------------------------------------------------------

// The drag model of the recipe's BC: a missing or empty one is G1.
function loadDragModel(load) {
  return load.bcType ? load.bcType : 'G1';
}

// "175gr SMK".
function loadBulletText(load) {
  return shownText(load.bulletWeight) + 'gr ' + shownText(load.bullet);
}

// ".308 Win - 175gr SMK".
function loadTitleText(load) {
  return shownText(load.caliber) + ' - ' + loadBulletText(load);
}

// The load card's subtitle: firearm name, bullet sign, weight (empty when 0)
// with "gr", then the bullet.
function loadSubtitle(load, firearms) {
  var f = findById(firearms, load.firearmId);
  var weight = load.bulletWeight ? shownText(load.bulletWeight) : '';
  return (f ? firearmName(f) : 'No firearm') + ' \u2022 ' + weight + 'gr ' + shownText(load.bullet);
}

// "Varget 44.5gr".
function loadPowderText(load) {
  return shownText(load.powder) + ' ' + shownText(load.charge) + 'gr';
}

function loadVelocityText(load) {
  return textOrDash(load.velocity) + ' fps';
}

// The load card's BC: "-" for 0 or none.
function loadBcText(load) {
  return load.bc ? shownText(load.bc) + ' ' + loadDragModel(load) : '-';
}

// "0.505 (G7)", as the ballistics summary and the range card show it.
function loadBcModelText(load) {
  return shownText(load.bc) + ' (' + loadDragModel(load) + ')';
}

// The comparison's BC: the stored BC, 0 included, and its model; "-" for none.
function comparisonBcText(load) {
  var bc = shownText(load.bc);
  return bc === '' ? '-' : bc + ' ' + loadDragModel(load);
}

// "Bullet 175gr / Powder 44.5gr" (session load choice and card line).
function loadShortText(load) {
  return shownText(load.bullet) + ' ' + shownText(load.bulletWeight) + 'gr / ' + loadPowderText(load);
}

// ".308 Win - 175gr SMK " and the firearm in parentheses when it exists (make
// and model, or the make only when withModel is false).
function loadChooserText(load, firearms, withModel) {
  var f = findById(firearms, load.firearmId);
  var owner = f ? '(' + (withModel ? firearmName(f) : shownText(f.make)) + ')' : '';
  return loadTitleText(load) + ' ' + owner;
}

// The placeholder and one option per recipe, for fillSelect.
function loadChooserOptions(loads, firearms, placeholder, withModel) {
  var index = indexById(firearms);
  return [{ text: placeholder, value: '' }].concat((loads || []).map(function (load) {
    return { text: loadChooserText(load, index, withModel), value: shownText(load.id) };
  }));
}

// A trajectory comparison curve's legend: ".308 Win 175gr SMK @ 2650fps".
function comparisonLegendText(load) {
  var velocity = shownText(load.velocity);
  return shownText(load.caliber) + ' ' + loadBulletText(load) + (velocity !== '' ? ' @ ' + velocity + 'fps' : '');
}
