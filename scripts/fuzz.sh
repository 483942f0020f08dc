#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time over a
# copy of its seed corpus, so CI never grows the corpus kept in fuzz/corpus.
# FUZZ_SECONDS sets the time per target (default 10, which keeps the whole run near three
# minutes); BUILD_FUZZ the build folder. FUZZ_SEED fixes libFuzzer's seed: the test run sets it
# so that a gate replays the same inputs each time instead of failing on whatever a random
# seed stumbles on that day; leave it unset to explore.
# Exits non-zero when a target finds a crash, naming the input that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_FUZZ:-build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-10}
SEED_FLAG=()
if [ -n "${FUZZ_SEED:-}" ]; then SEED_FLAG=(-seed="$FUZZ_SEED"); fi
TARGETS=(fuzz_cobrite fuzz_scpi fuzz_console_page fuzz_firmware_page fuzz_lxam1xx_page fuzz_lxam1xx_reply fuzz_number_text
  fuzz_itla_frames fuzz_configuration fuzz_ray_file fuzz_icr fuzz_analog_array fuzz_register_command
  fuzz_settings_entry fuzz_silk_jump fuzz_identification fuzz_lxam1xx_monitor fuzz_scpi_parser)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVEX_FUZZ=ON
cmake --build "$BUILD" --target "${TARGETS[@]}"

passed=0
failed=0
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"
  artifacts="$BUILD/artifacts/$t"
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$t"/* "$corpus"/
  echo "== $t: ${SECONDS_PER_TARGET} s"
  status=0
  "$BUILD/fuzz/$t" "${SEED_FLAG[@]}" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$BUILD/$t.log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$BUILD/$t.log" || true
  if ((status != 0)) || compgen -G "$artifacts/*" >/dev/null; then
    failed=$((failed + 1))
    tail -n 60 "$BUILD/$t.log"
    echo "FAIL: $t exited with $status; crashing input(s):"
    for f in "$artifacts"/*; do
      if [ -e "$f" ]; then echo "  $(realpath "$f")"; fi
    done
    echo "  reproduce with: $BUILD/fuzz/$t <input>"
  else
    passed=$((passed + 1))
  fi
done
# A target is clean when its run ends without a finding.
echo "fuzz targets: $passed clean, $failed with findings"
((failed == 0))
