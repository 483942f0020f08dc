#!/usr/bin/env bash
# Installs what the console needs (not the test tools), builds it in build/ and starts the
# console window (lorvex-gui) in the current directory, which holds Configuration.txt and
# Logfiles. With no port named it starts a simulated LXTR700 and hands its port to the
# console. Options after PORT go to lorvex-gui.
#
# Without a display there is no window to look at, so unless options say otherwise it
# makes a smoke run instead: it connects, saves a picture of the window and says where.
# usage: scripts/run.sh [PORT] [lorvex-gui options]
set -euo pipefail
here="$PWD"
repo="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -x "$repo/build/src/gui/lorvex-gui" ]; then
  echo "building the console in $repo/build (the first build takes about 2 minutes on 4 cores, 4 on 2) ..."
fi
BUILD=$("$repo/scripts/build-release.sh")
echo "programs: $BUILD/src/gui/lorvex-gui, $BUILD/tools/lorvexctl, $BUILD/sim/lorvex-sim"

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
  echo "simulated LXTR700 on $PORT"
fi

cd "$here"
gui=("$BUILD/src/gui/lorvex-gui" --port "$PORT")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  [ -n "$SIM_PID" ] && echo "press Connect in the window"
  "${gui[@]}" "$@"
  exit
fi

if [ $# -eq 0 ]; then
  echo "no display: connecting without a window and saving a picture of it instead"
  set -- --connect --smoke-screenshot "$here/lorvex-window.png"
else
  echo "no display: running lorvex-gui $* under Xvfb (nothing will show on screen)"
fi
# The virtual screen is the size of a small laptop's, which the window is made to fit.
shot=""
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  [ "${args[i]}" = --smoke-screenshot ] && shot=${args[i + 1]}
done
rc=0
xvfb-run -a -s "-screen 0 1366x768x24" "${gui[@]}" "$@" || rc=$?
if [ -n "$shot" ] && [ "$rc" = 0 ]; then
  echo "picture of the window: $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
fi
if [ "$rc" = 0 ]; then
  echo "To use the window itself, run this command in a desktop session, over SSH with X forwarding"
  echo "(ssh -X), or under a virtual display that you can watch (xpra, or Xvfb with a VNC server)."
fi
exit "$rc"
