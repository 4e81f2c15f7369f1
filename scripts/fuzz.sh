#!/usr/bin/env bash
# Fuzzes the JSON check, the command-argument reader and the asset path lookup
# with libFuzzer, AddressSanitizer and its leak checker, built with clang in a
# folder of their own (only these targets). Seeds: the JSON conformance cases
# beside the checkout, and the inputs of host/fuzz/regressions.
#   scripts/fuzz.sh --short   each seed once, then FUZZ_SHORT_SECONDS (8) of each target (make test)
#   scripts/fuzz.sh           FUZZ_SECONDS (300) of each target, keeping a corpus in the build folder (make fuzz)
# FUZZ_BUILD (build-fuzz) is the build folder, KESTRUNE_JSON_SUITE_DIR the seed folder.
# A crash, a leak or an input slower than FUZZ_TIMEOUT (5) seconds fails, and
# the input is kept under <build>/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD:-build-fuzz}
seeds=${KESTRUNE_JSON_SUITE_DIR:-$PWD/../shared/data/json-parsing}
short=false
[[ ${1:-} == --short ]] && short=true
seconds=$([[ $short == true ]] && echo "${FUZZ_SHORT_SECONDS:-8}" || echo "${FUZZ_SECONDS:-300}")
targets=(json_check command_args asset_table)

if [[ ! -d $seeds ]]; then
  echo "fuzz: the JSON conformance cases are not at $seeds" >&2
  exit 1
fi

mkdir -p "$build"
[[ -f $build/.gitignore ]] || echo '*' >"$build/.gitignore"
echo "fuzz: building the targets in $build"
if ! { cmake -S host -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_FUZZ=ON -DKESTRUNE_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
  cmake --build "$build" -j "$(nproc)" --target fuzz_targets; } >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log" >&2
  exit 1
fi

out=$build/fuzz
mkdir -p "$out/artifacts" "$out/logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
common=(-timeout="${FUZZ_TIMEOUT:-5}" -rss_limit_mb=2048 -detect_leaks=1)
mapfile -t seed_files < <(find "$seeds" -maxdepth 1 -type f -name '*.json' | sort)

failed=()
for name in "${targets[@]}"; do
  bin=$out/${name}_fuzz
  log=$out/logs/$name.log
  mapfile -t known < <(find "host/fuzz/regressions/$name" -type f 2>/dev/null | sort)
  if [[ $short == true ]]; then
    corpus=$scratch/$name
  else
    corpus=$out/corpus/$name
  fi
  mkdir -p "$corpus"
  start=$SECONDS
  if "$bin" "${common[@]}" "${seed_files[@]}" "${known[@]}" >"$log" 2>&1 &&
    "$bin" "${common[@]}" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$name-" "$corpus" "$seeds" >>"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $name: ${#seed_files[@]} seeds and ${#known[@]} known inputs, then $runs runs in $((SECONDS - start)) s"
  else
    echo "fuzz $name: FAILED (log $log)" >&2
    grep -E 'ERROR|check failed|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
