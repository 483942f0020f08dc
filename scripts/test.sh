#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test,
# and checks that the link layer still compiles for Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD=${BUILD:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVEX_SANITIZE=ON -DLORVEX_BENCH=OFF
cmake --build "$BUILD"
scripts/cross-check.sh build-mingw
ctest --test-dir "$BUILD" -j2 --output-on-failure
