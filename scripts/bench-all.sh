#!/usr/bin/env bash
# Runs every benchmark; one line per benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}

"$BUILD"/host_store_bench
node bench/page-render.js
node bench/photos.js
node bench/ballistics.js
node bench/host_bench.js
node bench/inventory.js
node bench/ballistics-peer.js
node bench/analysis.js
node bench/target-analyzer.js
node bench/data-exchange.js
KESTRUNE_BUILD="${KESTRUNE_BUILD:-$BUILD}" node bench/host-render.js
KESTRUNE_BUILD="${KESTRUNE_BUILD:-$BUILD}" node bench/whole-app.js
