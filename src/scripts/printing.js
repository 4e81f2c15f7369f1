// Range cards and load labels (not built yet).
function printRangeCard() {}
function printLoadLabel() {}
function printLoadLabelDirect(loadId) {}
