#!/usr/bin/env bash
# Pictures of the console for the documentation: builds, connects the window (under
# Xvfb with a laptop's screen, 1366 x 768, through its test hook) to a simulated device,
# and saves a PNG of the window at its default size for every tab it shows, to
# docs/screenshots/FAMILY-TAB.png (TAB: the caption in lower case, without blanks).
# usage: [LORVEX_BUILD=DIR] [LORVEX_SHOTS=DIR] [LORVEX_SCREEN=WxH] scripts/screenshots.sh [FAMILY...]
#   lxtr700  (the default) a simulated LXTR700 that is on, in hush mode with Silk Sweep,
#            a Silk Jump table downloaded, a firmware image loaded, a CLI read of 0x42;
#            then out of hush mode, the Sweep tab after a power sweep of ten steps
#   icr20    an ICR control board of class 20 (lorvex-sim --profile icr), range comments set
#   icr40    the same of class 40 (--profile icr40)
#   analog   an analog array of 24 channels with VOAs (--profile analog-voa), both VOA modes
#   lxam1xx  an LXAM1xx text device (--profile text), with a firmware file in the console's
#            folder that offers a newer version, so "FW Update Available" shows
#   all      each of the above
# LORVEX_BUILD names a build folder that has the programs already (no build then);
# LORVEX_SHOTS saves the pictures there instead of docs/screenshots; LORVEX_SCREEN
# another screen size (1366x768 by default).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
families=("$@")
[ "${#families[@]}" -gt 0 ] || families=(lxtr700)
[ "${families[*]}" != all ] || families=(lxtr700 icr20 icr40 analog lxam1xx)
for what in "${families[@]}"; do
  case "$what" in lxtr700 | icr20 | icr40 | analog | lxam1xx) ;;
  *) echo "usage: scripts/screenshots.sh [lxtr700|icr20|icr40|analog|lxam1xx|all]..." >&2; exit 2 ;;
  esac
done
screen=${LORVEX_SCREEN:-1366x768}
BUILD=${LORVEX_BUILD:-$(scripts/build-release.sh)}

shots=${LORVEX_SHOTS:-$repo/docs/screenshots}
mkdir -p "$shots"
shots="$(cd "$shots" && pwd)"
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

# Graph points start_session waits for; a device without measurements draws none.
MIN_POINTS=6

# Starts the simulator with ARGS (its commands go to it through sim_command) and
# the console connected to it, and waits for the connection and a drawn graph.
start_session() {
  # The simulator reads its commands from a FIFO we hold open, so it runs until we close it.
  rm -f "$work/sim-in"
  mkfifo "$work/sim-in"
  exec {to_sim}<>"$work/sim-in"
  exec 3< <(exec "$BUILD/sim/lorvex-sim" --stdin-control "$@" <"$work/sim-in")
  SIM_PID=$!
  local word
  read -r word PORT <&3
  [ "$word" = PORT ] || { echo "the simulator did not start" >&2; exit 1; }
  echo "simulated $* on $PORT"

  coproc HOOK {
    # Only the simulator reads its FIFO: a copy left open here lets lines go astray.
    exec {to_sim}>&- 3<&-
    cd "$work" && exec xvfb-run -a -s "-screen 0 ${screen}x24" \
      "$BUILD/src/gui/lorvex-gui" --port "$PORT" --test-hook 2>&1
  }
  GUI_PID=$HOOK_PID
  # Own copies: bash drops the coproc's descriptors once it has ended, and its last
  # lines are still worth reading then.
  exec {to_gui}>&"${HOOK[1]}" {from_gui}<&"${HOOK[0]}"

  local ready="" line
  while IFS= read -r -t 60 line <&"$from_gui"; do
    if [ "$line" = "hook: ready" ]; then ready=1; break; fi
    echo "$line"
  done
  [ -n "$ready" ] || { echo "the console did not come up" >&2; exit 1; }

  hook "select $PORT"
  hook connect
  # Connected, and enough points for the graph to show a line.
  local deadline=$((SECONDS + 90)) points
  while :; do
    hook state
    points=$(value graph-points)
    if [ "$(value connection)" = connected ] && [ "${points:-0}" -ge "$MIN_POINTS" ]; then break; fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "no connection (with $MIN_POINTS graph points) after 90 s: $(value status)" >&2
      exit 1
    fi
    sleep 0.5
  done
}

# One command line to the simulator (see lorvex-sim --help).
sim_command() { printf '%s\n' "$1" >&"$to_sim"; }

# The close protocol; the console ends a few seconds later, then the simulator.
end_session() {
  local line status=0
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
  wait "$GUI_PID" || status=$?
  GUI_PID=""
  # The simulator holds the FIFO's other end too, so it is stopped rather than left to see EOF.
  exec {to_sim}>&- 3<&-
  kill "$SIM_PID" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$SIM_PID" 2>/dev/null || break; sleep 0.1; done
  SIM_PID=""
  [ "$status" -eq 0 ] || exit "$status"
}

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

# Every tab the window shows, each in turn, as FAMILY-TAB.png; the other notebook keeps
# the tab it showed last.
shoot_tabs() {
  local family=$1 caption name
  hook state
  IFS=',' read -r -a tabs <<<"$(value tabs)"
  for caption in "${tabs[@]}"; do
    caption="${caption# }"
    [ -n "$caption" ] || continue
    name=$(printf '%s' "$caption" | tr '[:upper:]' '[:lower:]' | tr -d '[:blank:]')
    hook "tab $caption"
    # Let the tab lay out and paint its first values.
    sleep 1
    hook "screenshot $shots/$family-$name.png"
    echo "saved $shots/$family-$name.png"
  done
}

# An LXTR700 that is on, with Silk Sweep, a Silk Jump table and a firmware image.
shoot_lxtr700() {
  # A Silk Jump table of twelve channels, and pending flags that clear soon after Enable.
  start_session --profile lxtr700 --jump-table 12 --pending-ms 1500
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
  shoot_tabs lxtr700
  shoot_sweep
  end_session
}

# The Sweep tab after a short power sweep, as lxtr700-sweep.png: out of hush mode first
# (the power is not set there), ten steps of 0.5 dBm, the output power plotted.
shoot_sweep() {
  hook "tab Settings"
  hook "press Disable SilkSweep"
  wait_text "disabled silk sweep"
  hook "press Disable Hush"
  wait_text "Disabled hushmode."
  hook "tab Sweep"
  hook "choose sweep-mode power"
  hook "set sweep-start 10"
  hook "set sweep-stop 14.5"
  hook "set sweep-step 0.5"
  hook "press sweep-start-button"
  local deadline=$((SECONDS + 60))
  while :; do
    hook sweep
    if [ "$(value running)" = 0 ] && [ "$(value steps)" = 10 ]; then break; fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "the sweep did not end within 60 s: $(value status)" >&2
      exit 1
    fi
    sleep 0.5
  done
  sleep 1
  hook "screenshot $shots/lxtr700-sweep.png"
  echo "saved $shots/lxtr700-sweep.png"
}

# An ICR control board of class 20 or 40, with range comments set on the board.
shoot_icr() {
  local board=$1
  if [ "$board" = 20 ]; then
    start_session --profile icr
    sim_command "pd-range 8 1"
    sim_command "pd-range 3 256"
  else
    start_session --profile icr40
    sim_command "pd-range 7 1"
  fi
  hook "tab ICR Control Board"
  wait_text "Class $board"
  wait_text "PD OVERFLOW"
  [ "$board" = 40 ] || wait_text "NOT ENOUGH LIGHT"
  # Let the loop paint a pass of readings after the comments.
  sleep 1
  shoot_tabs "icr$board"
  end_session
}
shoot_icr20() { shoot_icr 20; }
shoot_icr40() { shoot_icr 40; }

# A 24-channel array with VOAs: its power-up mix of modes (even channels constant
# absorption, odd ones constant power), a few channels given other inputs.
shoot_analog() {
  start_session --profile analog-voa
  sim_command "aa-power 2 -1.25"
  sim_command "aa-power 5 -14"
  sim_command "aa-power 10 3.5"
  hook "tab AnalogArray"
  # The one-time read-back of every channel's VOA has run.
  wait_text "Constant Power"
  wait_text "Constant Absorption"
  wait_text "-6.00"
  # Let the loop paint a pass of powers after the inputs changed.
  sleep 2
  shoot_tabs analog
  end_session
}

# The text device, firmware version 210, with version 215 offered by a firmware file in
# the console's folder.
shoot_lxam1xx() {
  MIN_POINTS=0
  touch "$work/LXAM1xx_TS215_release.txt"
  start_session --profile text
  hook "tab LXAM1xx"
  # The monitor's first pass after identification, and a power reading.
  wait_text "TS 210"
  wait_text "lxam-power - -"
  sleep 1
  shoot_tabs lxam1xx
  end_session
  MIN_POINTS=6
}

for what in "${families[@]}"; do shoot_"$what"; done
