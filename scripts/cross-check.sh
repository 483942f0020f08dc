#!/usr/bin/env bash
# Builds the core libraries and lorvexctl for Windows with MinGW-w64, to prove the
# Win32 back ends (serial ports, WinHTTP) and the portable code compile and link
# there, and the core's unit tests as a Windows executable (GoogleTest from Debian's
# sources) that scripts/wine-stage.sh runs. Warnings count as failures. Qt, lorvex-sim
# and the tests that need a pseudo-terminal or Linux programs stay on Linux (see
# tests/windows/CMakeLists.txt). Last, it makes the download for lab PCs: lorvexctl.exe
# with a short README in lorvexctl-<version>-windows-x64.zip.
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
  -DLORVEX_CORE_ONLY=ON -DLORVEX_LINK_ONLY=OFF -DLORVEX_GUI=OFF -DLORVEX_TESTS=ON -DLORVEX_BENCH=OFF
cmake --build "$build" -j "${JOBS:-2}"
echo "cross-check: core libraries, lorvexctl and the core's unit tests build for Windows"

# The version the console reports, as the Debian package has it (cmake/Packaging.cmake).
version=$(sed -n 's/.*kConsoleVersion = "\([0-9.]*\)".*/\1/p' "$repo/src/state/VersionCheck.h")
zip="$build/lorvexctl-$version-windows-x64.zip"
rm -f "$build"/lorvexctl-*-windows-x64.zip
zip -q -j -X "$zip" "$build/tools/lorvexctl.exe" "$repo/packaging/windows/README.txt"
echo "cross-check: $zip"
