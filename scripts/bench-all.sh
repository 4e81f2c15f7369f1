#!/usr/bin/env bash
# Runs every benchmark, one command a line; exits non-zero when any fails.
set -uo pipefail
cd "$(dirname "$0")/.."

benches=(
  "node bench/page-render.js"
)

failed=()
for b in "${benches[@]}"; do
  echo "=== $b"
  bash -c "$b" || failed+=("$b")
done

if ((${#failed[@]})); then
  echo "FAILED benchmarks: ${failed[*]}"
  exit 1
fi
