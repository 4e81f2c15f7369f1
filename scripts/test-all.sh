#!/usr/bin/env bash
# Runs every suite; exits non-zero when any fails.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=()

run_suite() {
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

node_suite() {
  local dir=$1; shift
  mapfile -t files < <(find "$dir" -name '*.test.js' | sort)
  ((${#files[@]})) || return 0
  node --test "$@" "${files[@]}"
}

run_suite "page lint (eslint)" npx --no-install eslint src/scripts tests bench eslint.config.js
run_suite "host format (clang-format)" scripts/check-format.sh
run_suite "host (ctest)" ctest --test-dir build --output-on-failure -j "$(nproc)"
run_suite "host fuzzing (libFuzzer, short)" scripts/fuzz.sh --short
run_suite "page unit (node)" node_suite tests/unit
run_suite "page in browser (chromium)" node_suite tests/browser --test-concurrency=2
run_suite "end to end (host under Xvfb)" node_suite tests/e2e --test-concurrency=1

if ((${#failed[@]})); then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
