#!/usr/bin/env bash
# Long crash run of the real program: kills it at random moments while its
# page saves a stream of documents, KILLS times (at least 1000 by default),
# spread over WORKERS homes at once; SEED repeats a run. Each restart must
# find the last document sent or the one before, and no temporary files left.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
workers=$(( $(nproc) / 2 ))
export KESTRUNE_BUILD=${KESTRUNE_BUILD:-$PWD/$build}
export KESTRUNE_KILLS=${KILLS:-1000}
export KESTRUNE_KILL_WORKERS=${WORKERS:-$(( workers > 0 ? workers : 1 ))}
if [[ -n ${SEED:-} ]]; then export KESTRUNE_KILL_SEED=$SEED; fi
echo "soak: $KESTRUNE_KILLS kills over $KESTRUNE_KILL_WORKERS homes with $KESTRUNE_BUILD/kestrune-app-test"
exec node --test tests/e2e/kill.test.js
