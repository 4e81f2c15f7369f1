// Target group analyzer (not built yet).
function openTargetAnalyzer(index) {}
function viewSessionTarget(sessionId, index) {}
