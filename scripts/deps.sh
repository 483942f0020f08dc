#!/usr/bin/env bash
# Installs what the build, the tests and the console need, if missing (Debian).
set -euo pipefail
PKGS=(cmake ninja-build g++ pkg-config libgtest-dev python3-serial g++-mingw-w64-x86-64-posix)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
