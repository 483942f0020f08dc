#!/usr/bin/env bash
# Installs what is missing, builds, and talks to a device: the named port, or a simulated LXTR700.
# usage: scripts/run.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVEX_TESTS=OFF >/dev/null
cmake --build "$BUILD"
PORT=${1:-}
SIM_PID=""
cleanup() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "$PORT" ]; then
  exec 3< <("$BUILD/sim/lorvex-sim" --profile laser)
  SIM_PID=$!
  read -r word PORT <&3
  [ "$word" = PORT ] || { echo "the simulator did not start" >&2; exit 1; }
  echo "simulated LXTR700 on $PORT"
fi
for reg in 0x00 0x02 0x03 0x04 0x42 0x43; do
  echo "--- lorvexctl --port $PORT read $reg"
  "$BUILD/tools/lorvexctl" --port "$PORT" read "$reg" || true
done
