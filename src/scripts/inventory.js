// Reloading inventory (not built yet).
function renderAllInventory() {}
