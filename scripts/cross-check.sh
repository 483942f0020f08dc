#!/usr/bin/env bash
# Builds the link layer for Windows with MinGW-w64 to prove the Win32 back end
# and the portable link code compile there. Warnings count as failures.
#
#   scripts/cross-check.sh [build-dir]      (default: build-mingw in the repository)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build-mingw}"

cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-Werror \
  -DLORVEX_LINK_ONLY=ON -DLORVEX_TESTS=OFF -DLORVEX_BENCH=OFF
cmake --build "$build"
echo "cross-check: link layer builds for Windows"
