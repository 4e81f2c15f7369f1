# Data store and command router: library, tests, benchmark.
