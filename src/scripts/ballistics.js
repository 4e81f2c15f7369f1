// Ballistics calculator.
function updateBallisticsLoadDropdown() {}
function updateTrajectoryCompareDropdowns() {}
