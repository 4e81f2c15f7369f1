#!/usr/bin/env bash
# Runs every benchmark; one line per benchmark. One that fails does not stop
# the others; the run exits non-zero and names it at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
export KESTRUNE_BUILD="${KESTRUNE_BUILD:-$BUILD}"
failed=()

bench() {
  if ! "$@"; then failed+=("$*"); fi
}

bench "$BUILD"/host_store_bench
bench node bench/page-render.js
bench node bench/photos.js
bench node bench/ballistics.js
bench node bench/host_bench.js
bench node bench/inventory.js
bench node bench/ballistics-peer.js
bench node bench/analysis.js
bench node bench/target-analyzer.js
bench node bench/data-exchange.js
bench node bench/host-render.js
bench node bench/whole-app.js

if ((${#failed[@]})); then
  echo "FAILED benchmarks: ${failed[*]}"
  exit 1
fi
