#!/usr/bin/env bash
# Builds the Debian package build/package/marnox_VERSION_ARCH.deb from the
# release build; `apt-get install ./build/package/marnox_*.deb` installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release -DCMAKE_BUILD_TYPE=Release
rm -rf build/package
# The package holds what `cmake --install` puts under /usr; dpkg-shlibdeps
# names the libraries it needs.
cpack --config build/release/CPackConfig.cmake -G DEB -B build/package >/dev/null
rm -rf build/package/_CPack_Packages
ls build/package/marnox_*.deb
