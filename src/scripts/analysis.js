// Load-development tests and load comparison (not built yet).
function renderAllAnalysis() {}
function updateComparisonDropdowns() {}
function renderOCWTests() {}
function renderLadderTests() {}
function renderGroupTests() {}
function renderSDTests() {}
function renderTempTests() {}
