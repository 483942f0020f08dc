#!/usr/bin/env bash
# Installs what the build, the tests and the console need, if missing (Debian); packages
# named as arguments are installed with them.
set -euo pipefail
# libcurl4-openssl-dev and ca-certificates: HTTPS to the update server; openssl and
# python3 (/usr/bin/python3): the local update server and test certificates.
# qt6-base-dev and qt6-charts-dev: the window (libqt6opengl6-dev: Qt6Charts' CMake package
# needs Qt6OpenGL, which qt6-charts-dev does not pull in); xvfb and xauth: the window without a
# display (screenshots); fonts-dejavu-core: a sans font where "calibre" is missing.
# clang-format-14: scripts/format.sh (the `format` target); one version, as others format differently.
PKGS=(cmake ninja-build g++ pkg-config libgtest-dev python3-serial g++-mingw-w64-x86-64-posix clang-14 libclang-rt-14-dev
  clang-format-14
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev xvfb xauth fonts-dejavu-core
  libcurl4-openssl-dev ca-certificates openssl python3 "$@")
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
