// Load-development tests and load comparison (not built yet).
function renderAllAnalysis() {}
function updateComparisonDropdowns() {}
