// Reloading inventory: seven component stock lists, all drawn, edited and
// deleted by one code path driven by the table of kinds.
// Offers: inventoryConfig, renderAllInventory, renderInventory, switchInventoryTab,
//   showAddInventoryModal, editInventoryItem, saveInventoryItem, deleteInventoryItem.
// Uses: common.js helpers (readText, readFloatOr0, fieldValue, shownText,
//   newId, byId, clearChildren, emptyState, findById, setField, cardFrame,
//   fillCard, cardClickHandler, drawCards); the change road: appData,
//   ensureDataLoaded (store.js), putRecord, finishChange (views.js); openModal
//   (shell.js).

// The kinds, in the order of the sub-tabs and of drawing. `unit` is shown for
// an item without a unit of its own and offered as the unit placeholder.
var inventoryConfig = {
  powder: { name: 'Powder', icon: '\u{1F9EA}', unit: 'lbs', showCaliber: false, showLot: true },
  primers: { name: 'Primers', icon: '\u26A1', unit: 'pcs', showCaliber: false, showLot: true },
  bullets: { name: 'Bullets', icon: '\u{1F3AF}', unit: 'pcs', showCaliber: true, showLot: true },
  brass: { name: 'Brass', icon: '\u{1F947}', unit: 'pcs', showCaliber: true, showLot: false },
  shellholders: { name: 'Shell Holder', icon: '\u{1F527}', unit: 'pcs', showCaliber: true, showLot: false },
  dies: { name: 'Dies', icon: '\u2699\uFE0F', unit: 'set', showCaliber: true, showLot: false },
  misc: { name: 'Misc', icon: '\u{1F4E6}', unit: 'pcs', showCaliber: false, showLot: false },
};

// ---- Pure helpers (no DOM) ------------------------------------------------

// The kind's list in `inventory`, created empty there when missing (it is
// stored with the next save).
function inventoryList(inventory, type) {
  if (!Array.isArray(inventory[type])) inventory[type] = [];
  return inventory[type];
}

// The document's inventory for a change. A document without one (edited by
// hand) gets it here, so an item can still be saved.
function inventoryOf(doc) {
  if (!doc.inventory || typeof doc.inventory !== 'object') doc.inventory = {};
  return doc.inventory;
}

// An item from the dialog's texts, members in stored order. Texts are kept
// untrimmed; a quantity that does not read as a number is 0.
function inventoryItemFromFields(id, f) {
  return {
    id: id,
    name: readText(f.name),
    brand: readText(f.brand),
    quantity: readFloatOr0(f.quantity),
    unit: readText(f.unit),
    caliber: readText(f.caliber),
    lotNumber: readText(f.lotNumber),
    notes: readText(f.notes),
  };
}

// What a card shows: title, subtitle and the detail rows. The Caliber and
// Lot # rows follow the item, not the kind.
function inventoryCardTexts(item, type) {
  var unit = shownText(item.unit) || inventoryConfig[type].unit;
  var rows = [['Quantity', shownText(item.quantity) + ' ' + unit]];
  var caliber = shownText(item.caliber);
  var lot = shownText(item.lotNumber);
  if (caliber !== '') rows.push(['Caliber', caliber]);
  if (lot !== '') rows.push(['Lot #', lot]);
  var brand = shownText(item.brand);
  return { title: shownText(item.name), subtitle: brand === '' ? 'No brand' : brand, rows: rows };
}

// ---- Drawing --------------------------------------------------------------

// What an item's card is drawn from.
function inventoryInputs(item, out) {
  out.push(item.id, item.name, item.brand, item.quantity, item.unit, item.caliber, item.lotNumber);
}

function renderAllInventory() {
  Object.keys(inventoryConfig).forEach(renderInventory);
}

function renderInventory(type) {
  var kind = inventoryConfig[type];
  // A missing inventory object is drawn empty, not created.
  var list = inventoryList(appData.inventory || {}, type);
  var grid = byId(type + 'Grid');
  if (!list.length) {
    clearChildren(grid).appendChild(emptyState(kind.icon, 'No ' + kind.name + ' Yet', 'Add your first item to start tracking.'));
    return;
  }
  grid.onclick = inventoryCardClick(type);
  drawCards(grid, list, inventoryInputs, function (item) { return inventoryCard(item, type); });
}

var INVENTORY_ACTIONS = [
  ['edit', 'Edit', 'btn-secondary'],
  ['remove', 'Delete', 'btn-danger'],
];

// One frame per set of detail rows, cloned for every card that has them.
function inventoryCard(item, type) {
  var t = inventoryCardTexts(item, type);
  var labels = t.rows.map(function (r) { return r[0]; });
  var card = cardFrame('inventory:' + labels.join('|'), labels, INVENTORY_ACTIONS);
  return fillCard(card, item.id, t.title, t.subtitle, t.rows.map(function (r) { return r[1]; }));
}

// One click listener per kind's grid, made once.
var inventoryCardClicks = {};

function inventoryCardClick(type) {
  if (!inventoryCardClicks[type]) {
    inventoryCardClicks[type] = cardClickHandler({
      edit: function (id) { editInventoryItem(type, id); },
      remove: function (id) { deleteInventoryItem(type, id); },
    });
  }
  return inventoryCardClicks[type];
}

// Shows one kind's panel; draws nothing.
function switchInventoryTab(type, clickedTab) {
  var tab = clickedTab || document.querySelector('.inv-tab[data-kind="' + type + '"]');
  document.querySelectorAll('.inv-tab').forEach(function (t) { t.classList.remove('active'); });
  document.querySelectorAll('.inv-panel').forEach(function (p) { p.classList.remove('active'); });
  if (tab) tab.classList.add('active');
  byId('inv-' + type).classList.add('active');
}

// ---- Item dialog ------------------------------------------------------------

// Title, hidden kind, unit placeholder and the kind's field groups.
function prepareInventoryDialog(type, verb) {
  var kind = inventoryConfig[type];
  byId('addInventoryForm').reset();
  byId('inventoryModalTitle').textContent = verb + ' ' + kind.name;
  byId('inventoryId').value = '';
  byId('inventoryType').value = type;
  byId('invUnit').placeholder = kind.unit;
  byId('invCaliberGroup').hidden = !kind.showCaliber;
  byId('invLotGroup').hidden = !kind.showLot;
}

function showAddInventoryModal(type) {
  prepareInventoryDialog(type, 'Add');
  openModal('addInventoryModal');
}

// Hidden fields are filled too, so a value the kind does not show survives.
function editInventoryItem(type, id) {
  var item = findById(appData.inventory && appData.inventory[type], id);
  if (!item) return;
  prepareInventoryDialog(type, 'Edit');
  byId('inventoryId').value = id;
  setField('invName', item.name);
  setField('invBrand', item.brand);
  setField('invQuantity', item.quantity);
  setField('invUnit', item.unit);
  setField('invCaliber', item.caliber);
  setField('invLotNumber', item.lotNumber);
  setField('invNotes', item.notes);
  openModal('addInventoryModal');
}

async function saveInventoryItem(event) {
  event.preventDefault();
  if (!ensureDataLoaded()) return;
  var type = fieldValue('inventoryType');
  if (!Object.prototype.hasOwnProperty.call(inventoryConfig, type)) return;
  var editId = fieldValue('inventoryId');
  var item = inventoryItemFromFields(editId || newId(), {
    name: fieldValue('invName'),
    brand: fieldValue('invBrand'),
    quantity: fieldValue('invQuantity'),
    unit: fieldValue('invUnit'),
    caliber: fieldValue('invCaliber'),
    lotNumber: fieldValue('invLotNumber'),
    notes: fieldValue('invNotes'),
  });
  putRecord(inventoryList(inventoryOf(appData), type), item, !!editId);
  await finishChange('inventory', editId ? 'Item updated' : 'Item added', 'addInventoryModal', type);
}

async function deleteInventoryItem(type, id) {
  if (!ensureDataLoaded()) return;
  if (!confirm('Delete this item?')) return;
  var inventory = inventoryOf(appData);
  inventory[type] = inventoryList(inventory, type).filter(function (x) { return !(x && x.id === id); });
  await finishChange('inventory', 'Item deleted', null, type);
}
