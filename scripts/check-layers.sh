#!/usr/bin/env bash
# Checks the layering by the include lines: the window alone uses Qt, and each layer
# includes only the layers below it. Exits 1 with the offending lines.
#
#   link <- state <- measurement <- session <- remote <- gui;  tools use the core (remote
#   included), not the window; the simulator shares only the frame rules, number parsing
#   and the simulated-port folder's rule (header-only) with src.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
qt="${include}(<Qt[A-Za-z]*[/>]|<Q[A-Z][A-Za-z0-9]*(\\.h)?>|<q[a-z0-9_]*\\.h>|\"Q[A-Z][A-Za-z0-9]*\\.h\")"
# A layer's own headers, also written with a leading ../
layer() { echo "${include}\"(\\.\\./)*($1)/"; }

found=0
# $1: what is wrong; $2: the pattern; the rest: folders or files to look in.
check() {
  local why=$1 pattern=$2
  shift 2
  local hits
  hits=$(find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null |
    xargs -0 -r grep -HnE -- "$pattern" || true)
  [ -z "$hits" ] && return 0
  found=1
  echo "$why:"
  sed 's/^/  /' <<<"$hits"
}

existing() { for d in "$@"; do [ -e "$d" ] && echo "$d"; done; }

mapfile -t noQt < <(existing src/link src/state src/measurement src/session src/remote sim tools bench fuzz)
mapfile -t coreTests < <(find tests \( -path tests/gui -o -path tests/e2e \) -prune -o -type f -print)
check "Qt outside the window (src/gui, tests/gui, tests/e2e)" "$qt" "${noQt[@]}" "${coreTests[@]}"

check "src/link includes a layer above it" "$(layer 'state|measurement|session|remote|gui')" src/link
check "src/state includes a layer above it" "$(layer 'measurement|session|remote|gui')" src/state
check "src/measurement includes a layer above it" "$(layer 'session|remote|gui')" src/measurement
mapfile -t session < <(existing src/session)
((${#session[@]})) && check "src/session includes a layer above it" "$(layer 'remote|gui')" "${session[@]}"
mapfile -t remote < <(existing src/remote)
((${#remote[@]})) && check "src/remote includes the window" "$(layer 'gui')" "${remote[@]}"
check "tools include the window" "$(layer 'gui')" tools

# The simulator: any header of src except the shared rules.
simHits=$(grep -rHnE --include='*.h' --include='*.cpp' -- "$(layer 'link|state|measurement|session|remote|gui')" sim |
  grep -vE '"(\.\./)*link/(Frame|NumberText|SimPortFolder)\.h"' || true)
if [ -n "$simHits" ]; then
  found=1
  echo "sim includes from src more than link/Frame.h, link/NumberText.h, link/SimPortFolder.h:"
  sed 's/^/  /' <<<"$simHits"
fi

if ((found)); then
  echo "check-layers: the lines above break the layering" >&2
  exit 1
fi
echo "check-layers: ok"
