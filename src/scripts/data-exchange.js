// Backup, restore, export, import and sharing (not built yet).
function showDataManagementModal() {}
