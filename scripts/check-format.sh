#!/usr/bin/env bash
# Fails when a C++ file of the host or its benchmark differs from what
# clang-format (style in .clang-format) makes of it; --fix rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard 'host/*.cpp' 'host/*.h' 'bench/*.cpp')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
