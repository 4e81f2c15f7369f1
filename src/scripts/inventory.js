// Reloading inventory (not built yet).
function renderAllInventory() {}
function renderInventory(kind) {}
