#!/usr/bin/env bash
# Installs what is missing (Debian 12), as root or through sudo.
#
#   scripts/deps.sh --run [PKG...]   what building and running the console needs
#   scripts/deps.sh [PKG...]         that, and what the tests, checks and cross build need
#
# Packages named as arguments are installed with them.
set -euo pipefail
# The console: cmake, ninja-build, g++ and pkg-config build it; libcurl4-openssl-dev and
# ca-certificates: HTTPS to the update server; qt6-base-dev and qt6-charts-dev: the window
# (libqt6opengl6-dev: Qt6Charts' CMake package needs Qt6OpenGL, which qt6-charts-dev does not
# pull in); xvfb and xauth: the window without a display; fonts-dejavu-core: a sans font
# where "calibre" is missing.
RUN_PKGS=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev ca-certificates
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev xvfb xauth fonts-dejavu-core)
# The tests: libgtest-dev; python3 (/usr/bin/python3) and openssl: the local update server
# and its test certificates; python3-serial: the benchmark's pyserial loop;
# g++-mingw-w64-x86-64-posix: the Windows cross build, googletest: GoogleTest's sources for
# the Windows test executable, zip: the cross build's download for lab PCs; wine and wine64:
# the Windows executables run (scripts/wine-stage.sh), libgnutls30: Wine's TLS for WinHTTP;
# clang-14 and libclang-rt-14-dev: libFuzzer; clang-format-14: scripts/format.sh (one version,
# as others format differently); python3-pyvisa with python3-pyvisa-py and lxi-tools: clients
# of the remote control that this project did not write; iproute2: ss, where the remote
# control's tests see what listens; python3-pandas: the data files and the sweep's CSV read
# back as a lab's analysis reads them.
TEST_PKGS=(libgtest-dev python3 openssl python3-serial g++-mingw-w64-x86-64-posix googletest zip wine wine64
  libgnutls30 clang-14 libclang-rt-14-dev clang-format-14 python3-pyvisa python3-pyvisa-py lxi-tools iproute2
  python3-pandas)

PKGS=("${RUN_PKGS[@]}")
if [ "${1:-}" = --run ]; then
  shift
else
  PKGS+=("${TEST_PKGS[@]}")
fi
PKGS+=("$@")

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
