#!/usr/bin/env bash
# Builds with ThreadSanitizer in build-tsan and runs the core tests and the end-to-end tests under it; the
# executables those tests start (lorvex-gui, lorvex-sim, lorvexctl) are TSan builds too. Any report fails the run.
#
# Every instrumented process writes its reports to $BUILD/tsan-logs/tsan.<pid> (TSAN_OPTIONS log_path): a report in a
# child whose exit code the test harness does not look at still fails the run, since any file there does.
# With --gui the window's unit tests (tests/gui) run as well. Not part of scripts/test.sh: it takes too long for CI.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-build-tsan}
JOBS=${JOBS:-2}
GUI=0
[ "${1:-}" = "--gui" ] && GUI=1

scripts/deps.sh
# -O1: reports keep readable stacks while the instrumented code still runs at a usable speed.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DLORVEX_TSAN=ON -DLORVEX_BENCH=OFF
TARGETS=(lorvex_tests lorvex_e2e_tests lorvex-gui lorvex-sim lorvexctl)
((GUI)) && TARGETS+=(lorvex_gui_tests)
nice -n 5 cmake --build "$BUILD" -j"$JOBS" --target "${TARGETS[@]}"

LOGS="$ROOT/$BUILD/tsan-logs"
rm -rf "$LOGS"
mkdir -p "$LOGS"
# Open to all, as /tmp is: a test that drops its privileges in a child must still be able to write there.
chmod 1777 "$LOGS"
# halt_on_error: the first report ends the process (exit code 66), so a race cannot hide behind a passing test.
# history_size=4: enough remembered accesses that both stacks of a race are shown.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 suppressions=$ROOT/scripts/tsan.supp log_path=$LOGS/tsan"

# The GUI test binary is not built without --gui; ctest then lists it as lorvex_gui_tests_NOT_BUILT.
EXCLUDE='lorvex_gui_tests_NOT_BUILT'
start=$SECONDS
status=0
ctest --test-dir "$BUILD" -j2 --output-on-failure -E "$EXCLUDE" || status=$?
echo "tsan: ctest took $((SECONDS - start)) s"

reports=("$LOGS"/tsan.*)
if [ -e "${reports[0]}" ]; then
  echo "tsan: ${#reports[@]} process(es) reported:"
  for f in "${reports[@]}"; do
    echo "---- $f"
    cat "$f"
  done
  status=1
fi
exit "$status"
