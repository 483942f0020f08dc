#!/usr/bin/env bash
# Builds the core libraries and lorvexctl for Windows with MinGW-w64, to prove the
# Win32 back ends (serial ports, WinHTTP) and the portable code compile and link
# there. Warnings count as failures. Qt, the simulator and the tests stay on Linux.
# -O2, not -O3: GCC 12 at -O3 warns falsely (-Wrestrict) inside std::string when a
# literal is prepended to a temporary ("x" + std::string(...)).
#
#   scripts/cross-check.sh [build-dir]      (default: build-mingw in the repository)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build-mingw}"

cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-Werror \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DLORVEX_CORE_ONLY=ON -DLORVEX_LINK_ONLY=OFF -DLORVEX_GUI=OFF -DLORVEX_TESTS=OFF -DLORVEX_BENCH=OFF
cmake --build "$build" -j "${JOBS:-2}"
echo "cross-check: core libraries and lorvexctl build for Windows"
