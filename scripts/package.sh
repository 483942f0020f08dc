#!/usr/bin/env bash
# Installs what is missing, builds the programs (Release) and makes the Debian package
# lorvex_<version>_<arch>.deb in the build folder. Prints the package's absolute path as
# its only standard output.
# usage: [BUILD=DIR] scripts/package.sh       then: sudo apt-get install ./<that .deb>
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
# dpkg-dev and file: CPack's dpkg-shlibdeps works out the package's library dependencies.
scripts/deps.sh dpkg-dev file >&2
BUILD=$(scripts/build-release.sh)
rm -f "$BUILD"/lorvex_*.deb
(cd "$BUILD" && cpack -G DEB >&2)
deb=$(ls "$BUILD"/lorvex_*.deb)
echo "$deb"
