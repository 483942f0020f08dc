#!/usr/bin/env bash
# Installs what is missing, checks the layering by the include lines and the formatting, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, checks that the core libraries and lorvexctl still build for Windows, fuzzes every
# parser of outside input for a bounded time, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check-layers.sh
scripts/format.sh --check
BUILD=${BUILD:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVEX_SANITIZE=ON -DLORVEX_BENCH=OFF
cmake --build "$BUILD"
scripts/cross-check.sh build-mingw
scripts/fuzz.sh
# Last, so that its summary closes the run.
ctest --test-dir "$BUILD" -j2 --output-on-failure
