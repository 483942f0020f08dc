#!/usr/bin/env bash
# Runs the Windows build under Wine, in a private prefix inside the MinGW build folder, with no
# display: the core's unit tests (lorvex_tests.exe), lorvexctl.exe end to end against lorvex-sim
# through COM5 (tests/wine/ctl_under_wine.py), the WinHTTP client against the local update
# server (tests/wine/winhttp_under_wine.py), `lorvexctl.exe serve` on loopback driven by the
# Linux test's PyVISA checks and lorvexctl.exe through it (tests/wine/remote_under_wine.py),
# and the download for lab PCs unpacked and run.
# Every Windows program runs with a time limit; on 2 cores the stage takes about 45 s.
#
#   scripts/wine-stage.sh [mingw-build] [linux-build]    (defaults: build-mingw, build-test)
#
# The MinGW build comes from scripts/cross-check.sh, the Linux one (for lorvex-sim) from the
# test command. Exits non-zero when a part failed; every part runs all the same.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mingw="$(realpath "${1:-$repo/build-mingw}")"
linux="$(realpath "${2:-$repo/build-test}")"
started=$(date +%s)

tests_exe="$mingw/tests/windows/lorvex_tests.exe"
ctl_exe="$mingw/tools/lorvexctl.exe"
trust_exe="$mingw/tests/windows/lorvex_trust_ca.exe"
sim="$linux/sim/lorvex-sim"
zips=("$mingw"/lorvexctl-*-windows-x64.zip)
for f in "$tests_exe" "$ctl_exe" "$trust_exe" "$sim" "${zips[0]}"; do
  [ -e "$f" ] || { echo "wine stage: $f is missing (scripts/cross-check.sh and the Linux build make it)"; exit 1; }
done

# A new prefix every run: nothing trusted, mapped or written by an earlier run is left. No
# offer to install Mono or Gecko (it would download them), no menu entries in the home folder.
export WINEPREFIX="$mingw/wine-prefix" WINEDEBUG=-all DISPLAY="" WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
work="$mingw/wine-work"
wineserver -k >/dev/null 2>&1 || true  # a server an interrupted run left behind
rm -rf "$WINEPREFIX" "$work"
mkdir -p "$WINEPREFIX" "$work"
log="$work/wine.log"
# One server for the whole stage, started here so that its output goes to the log: one that
# a program starts keeps that program's output open (a caller reading it to its end would
# wait for the server) and may print a dump of its objects there when it ends.
wineserver -p </dev/null >>"$log" 2>&1 &
trap 'wineserver -k >>"$log" 2>&1 || true' EXIT
if ! timeout 300 wineboot -i </dev/null >>"$log" 2>&1; then
  echo "wine stage: the prefix could not be made; $log:"
  tail -n 20 "$log"
  exit 1
fi
# COM5 as Wine maps a serial port: its registry names the Linux path, a link that each check
# points at its simulator's pseudo-terminal. Wine then makes the port's DOS device and lists
# it, as Windows does for a driver's port; a bare link in dosdevices is neither. Its mount
# manager reads the ports at start, so the server starts again.
ports="$WINEPREFIX/lorvex-ports"
mkdir -p "$ports"
ln -s /dev/null "$ports/com5"
if ! timeout 120 wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$ports/com5" /f </dev/null >>"$log" 2>&1; then
  echo "wine stage: COM5 could not be mapped; $log:"
  tail -n 20 "$log"
  exit 1
fi
wineserver -k >>"$log" 2>&1 || true
wineserver -w >>"$log" 2>&1 || true
wineserver -p </dev/null >>"$log" 2>&1 &
echo "wine stage: prefix ready after $(($(date +%s) - started)) s"

failed=()
part() {
  local name=$1 from
  from=$(date +%s)
  shift
  echo "== wine stage: $name"
  "$@" || failed+=("$name")
  echo "== wine stage: $name took $(($(date +%s) - from)) s"
}

# Left out of this executable by file (a pseudo-terminal, Linux child processes): see
# tests/windows/CMakeLists.txt; single tests that need POSIX files are built for Linux only.
part "unit tests" timeout 600 wine "$tests_exe" --gtest_brief=1 </dev/null
part "lorvexctl.exe" timeout 900 /usr/bin/python3 "$repo/tests/wine/ctl_under_wine.py" \
  --prefix "$WINEPREFIX" --ctl "$ctl_exe" --sim "$sim" --work "$work/ctl"
part "WinHTTP" timeout 300 /usr/bin/python3 "$repo/tests/wine/winhttp_under_wine.py" \
  --prefix "$WINEPREFIX" --ctl "$ctl_exe" --trust "$trust_exe" --work "$work/https"

part "remote control" timeout 600 /usr/bin/python3 "$repo/tests/wine/remote_under_wine.py" \
  --prefix "$WINEPREFIX" --ctl "$ctl_exe" --sim "$sim" --pyvisa "$repo/tests/e2e/pyvisa_checks.py" --work "$work/remote"

download() {
  local unpacked="$work/download"
  /usr/bin/python3 -m zipfile -e "${zips[0]}" "$unpacked"
  [ -s "$unpacked/README.txt" ] || { echo "the download has no README.txt"; return 1; }
  local out
  out=$(cd "$unpacked" && timeout 120 wine ./lorvexctl.exe --help </dev/null 2>&1) || { echo "$out"; return 1; }
  grep -q "usage: lorvexctl ports" <<<"$out" || { echo "$out"; return 1; }
  echo "ok   $(basename "${zips[0]}"): lorvexctl.exe --help"
}
part "the download" download

echo "wine stage: $(($(date +%s) - started)) s"
if ((${#failed[@]})); then
  echo "wine stage: failed: ${failed[*]}"
  exit 1
fi
