#!/usr/bin/env bash
# Soak: the console window (headless, driven through its test hook) connected to a
# simulated LXTR700 for MINUTES (default 60), with faults injected at random times:
# silence (short, and long enough for the watchdog), bad checksums, stray bytes, partial
# and slow replies, the port vanishing (the console must disconnect by itself; the soak
# then serves a new port and reconnects), and operator reconnects.
# Prints requests and failures (from the COMS log), faults per kind and how each
# recovered, DATA and COMS lines, the console's RSS and the CPU per minute of the
# console and the simulator. Exits non-zero when a check fails: RSS past the plateau
# bound, log lines missing before a fault or malformed, a fault without a clean
# reconnect within the bound, or the console crashing or not answering its hook.
# usage: [LORVEX_BUILD=DIR] [SOAK_SEED=N] [SOAK_WORK=DIR] scripts/soak.sh [minutes]
#   LORVEX_BUILD  a build folder with the programs (otherwise scripts/build-release.sh builds)
#   SOAK_SEED     repeats a run's fault schedule (every run prints its seed)
#   SOAK_WORK     the console's working folder (Logfiles/, transcripts); default a new
#                 folder under /tmp, kept for inspection
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
minutes=${1:-60}
case "$minutes" in '' | *[!0-9.]*) echo "usage: scripts/soak.sh [minutes]" >&2; exit 2 ;; esac
BUILD=${LORVEX_BUILD:-$(scripts/build-release.sh)}
for exe in "$BUILD/src/gui/lorvex-gui" "$BUILD/sim/lorvex-sim"; do
  [ -x "$exe" ] || { echo "soak: $exe is missing" >&2; exit 2; }
done
# Debian's own Python: the driver needs only its standard library.
exec /usr/bin/python3 "$repo/scripts/soak.py" "$BUILD" "$minutes"
