#!/usr/bin/env bash
# Installs what the console needs, if missing, and builds the programs (Release, no tests) in $BUILD
# (default build/ in the repository). Prints the build folder's absolute path as its
# only standard output, for the scripts that run what it built.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
scripts/deps.sh --run >&2
BUILD=${BUILD:-build}
case "$BUILD" in /*) ;; *) BUILD="$repo/$BUILD" ;; esac
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVEX_TESTS=OFF -DLORVEX_BENCH=OFF >/dev/null
cmake --build "$BUILD" >&2
echo "$BUILD"
