// Firearms, load recipes and range sessions.
function renderFirearms() {}
function updateLoadFilterDropdown() {}
function renderLoads() {}
function renderSessions() {}
