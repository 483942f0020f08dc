#!/usr/bin/env bash
# Installs what is missing, checks the layering by the include lines and the formatting, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, checks that the core libraries, lorvexctl and the core's unit tests still build for
# Windows and runs them under Wine (scripts/wine-stage.sh), fuzzes every parser of outside input for a bounded time
# from a fixed seed (explore with scripts/fuzz.sh alone), and runs every test. The benchmarks are built (not run),
# so that they keep compiling.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check-layers.sh
scripts/format.sh --check
BUILD=${BUILD:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVEX_SANITIZE=ON -DLORVEX_BENCH=ON
cmake --build "$BUILD"
scripts/cross-check.sh build-mingw
# A failure or a finding still lets the tests run, so one run shows everything that is wrong.
wine_status=0
scripts/wine-stage.sh build-mingw "$BUILD" || wine_status=$?
fuzz_status=0
FUZZ_SEED=${FUZZ_SEED:-1} scripts/fuzz.sh || fuzz_status=$?
# Last, so that its summary closes the run.
ctest --test-dir "$BUILD" -j2 --output-on-failure
if ((wine_status != 0)); then
  echo "the tests passed, but the Windows build failed under Wine (see the wine stage above)"
fi
if ((fuzz_status != 0)); then
  echo "the tests passed, but fuzzing found a crash (see above)"
fi
if ((wine_status != 0)); then exit "$wine_status"; fi
if ((fuzz_status != 0)); then exit "$fuzz_status"; fi
