// Shared page helpers.
