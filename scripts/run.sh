#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console window (lorvex-gui) in the
# current directory, which holds Configuration.txt and Logfiles. With no port named
# it starts a simulated LXTR700 and hands its port to the console. Without a display
# the window runs under Xvfb. Options after PORT go to lorvex-gui.
# usage: scripts/run.sh [PORT] [lorvex-gui options]
set -euo pipefail
here="$PWD"
repo="$(cd "$(dirname "$0")/.." && pwd)"
BUILD=$("$repo/scripts/build-release.sh")

PORT=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  PORT=$1
  shift
fi
SIM_PID=""
cleanup() { if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "$PORT" ]; then
  exec 3< <("$BUILD/sim/lorvex-sim" --profile lxtr700)
  SIM_PID=$!
  read -r word PORT <&3
  [ "$word" = PORT ] || { echo "the simulator did not start" >&2; exit 1; }
  echo "simulated LXTR700 on $PORT: press Connect in the window"
fi

cd "$here"
gui=("$BUILD/src/gui/lorvex-gui" --port "$PORT" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display: running the window under Xvfb (docs/screenshots shows what it looks like)"
  xvfb-run -a -s "-screen 0 1600x1000x24" "${gui[@]}"
else
  "${gui[@]}"
fi
