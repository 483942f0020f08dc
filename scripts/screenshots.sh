#!/usr/bin/env bash
# Pictures of the console for the documentation: builds, connects the window (under
# Xvfb, through its test hook) to a simulated LXTR700, and saves one PNG per visible
# tab to docs/screenshots/<caption in lower case, no blanks>.png.
# usage: [LORVEX_BUILD=DIR] scripts/screenshots.sh
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
# LORVEX_BUILD names a build folder that has the programs already (no build then).
BUILD=${LORVEX_BUILD:-$(scripts/build-release.sh)}

shots="$repo/docs/screenshots"
mkdir -p "$shots"
# The console writes Configuration.txt and Logfiles/ where it runs: not in the repository.
work=$(mktemp -d)
SIM_PID=""
GUI_PID=""
cleanup() {
  if [ -n "$GUI_PID" ] && kill -0 "$GUI_PID" 2>/dev/null; then
    # xvfb-run's children: the console and its X server.
    pkill -KILL -P "$GUI_PID" 2>/dev/null || true
    kill -KILL "$GUI_PID" 2>/dev/null || true
  fi
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A Silk Jump table of twelve channels, and pending flags that clear soon after Enable.
exec 3< <(exec "$BUILD/sim/lorvex-sim" --profile lxtr700 --jump-table 12 --pending-ms 1500)
SIM_PID=$!
read -r word PORT <&3
[ "$word" = PORT ] || { echo "the simulator did not start" >&2; exit 1; }
echo "simulated LXTR700 on $PORT"

coproc HOOK {
  cd "$work" && exec xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$BUILD/src/gui/lorvex-gui" --port "$PORT" --test-hook 2>&1
}
GUI_PID=$HOOK_PID
# Own copies: bash drops the coproc's descriptors once it has ended, and its last
# lines are still worth reading then.
exec {to_gui}>&"${HOOK[1]}" {from_gui}<&"${HOOK[0]}"

REPLY_LINES=()
# Sends one hook command; its answer lines (without "hook: ") land in REPLY_LINES.
# The console's own lines are passed through.
hook() {
  printf '%s\n' "$1" >&"$to_gui"
  REPLY_LINES=()
  local line
  while IFS= read -r -t 30 line <&"$from_gui"; do
    case "$line" in
      "hook: ok") return 0 ;;
      "hook: error"*) echo "'$1' failed: ${line#hook: }" >&2; return 1 ;;
      "hook: "*) REPLY_LINES+=("${line#hook: }") ;;
      *) echo "$line" ;;
    esac
  done
  echo "no answer to '$1'" >&2
  return 1
}

# The value of KEY in the last `state` answer.
value() {
  local l
  for l in "${REPLY_LINES[@]}"; do
    if [ "${l%%=*}" = "$1" ]; then
      printf '%s' "${l#*=}"
      return
    fi
  done
}

ready=""
while IFS= read -r -t 60 line <&"$from_gui"; do
  if [ "$line" = "hook: ready" ]; then ready=1; break; fi
  echo "$line"
done
[ -n "$ready" ] || { echo "the console did not come up" >&2; exit 1; }

hook "select $PORT"
hook connect
# Connected, and enough points for the graph to show a line.
deadline=$((SECONDS + 90))
while :; do
  hook state
  points=$(value graph-points)
  if [ "$(value connection)" = connected ] && [ "${points:-0}" -gt 5 ]; then break; fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "no connection with a drawn graph after 90 s: $(value status)" >&2
    exit 1
  fi
  sleep 0.5
done

# Waits until a line of the `texts` answer for the current tabs contains TEXT.
wait_text() {
  local deadline=$((SECONDS + 60)) l
  while :; do
    hook texts
    for l in "${REPLY_LINES[@]}"; do
      case "$l" in *"$1"*) return 0 ;; esac
    done
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "no '$1' after 60 s" >&2
      return 1
    fi
    sleep 0.5
  done
}

# The laser on, in hush mode, with Silk Sweep: the Settings tab's lower half in use;
# the Silk Jump table downloaded, and a jump offered.
hook "tab Settings"
hook "press Enable"
wait_text "Laser is on."
hook "press Enable Hush"
wait_text "Turned on hushmode."
hook "press Enable SilkSweep"
wait_text "enabled silk sweep"
hook "tab SilkJump"
hook "press Download again"
wait_text "Verified number of channels 12"
# A firmware image loaded in the FW Upgrade tab (the laser is on, so Upgrade is not offered).
"$BUILD/sim/lorvex-sim" --make-ray "$work/firmware.ray"
hook "tab FW Upgrade"
hook "file $work/firmware.ray"
hook "press Select ray file"
wait_text "Ray File Selected: $work/firmware.ray"
# A register read in the CLI tab; the Communication tab then shows it among the newest.
hook "tab CLI"
hook "choose cli-register 0x42 OOP"
hook "set cli-data 0"
hook "press Send"
wait_text "cli-sent - 0x"

hook state
IFS=',' read -r -a tabs <<<"$(value tabs)"
for caption in "${tabs[@]}"; do
  caption="${caption# }"
  [ -n "$caption" ] || continue
  name=$(printf '%s' "$caption" | tr '[:upper:]' '[:lower:]' | tr -d '[:blank:]')
  hook "tab $caption"
  # Let the tab lay out and paint its first values.
  sleep 1
  hook "screenshot $shots/$name.png"
  echo "saved docs/screenshots/$name.png"
done

# The close protocol; the process ends a few seconds later.
printf 'close\n' >&"$to_gui"
while IFS= read -r -t 20 line <&"$from_gui"; do
  case "$line" in "hook: "*) ;; *) echo "$line" ;; esac
done
exec {to_gui}>&- {from_gui}<&-
for _ in $(seq 100); do kill -0 "$GUI_PID" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$GUI_PID" 2>/dev/null; then
  echo "the console did not end after close" >&2
  exit 1
fi
status=0
wait "$GUI_PID" || status=$?
GUI_PID=""
exit "$status"
