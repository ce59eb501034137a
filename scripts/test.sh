#!/usr/bin/env bash
# Builds Marnox and runs every test: the release build (window tests under a
# virtual display, the viewer under a headless Wayland compositor), the
# Debian package installed, used and removed again, the display-free tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# stages under ThreadSanitizer, and each parser's fuzzer for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=xcb
export LIBGL_ALWAYS_SOFTWARE=1

echo "== release build and tests"
scripts/build.sh release -DCMAKE_BUILD_TYPE=Release
# -noreset: a server that resets when its last client leaves refuses the
# connections of the tests that start meanwhile.
# --timeout: the limit of a test registered without one of its own.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --test-dir build/release --output-on-failure --timeout 600 -j "$jobs"

echo "== Debian package: build, install, use, remove"
scripts/package.sh
if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; then
  scripts/package-test.sh
else
  echo "(not installed: installing a package needs root or sudo)"
fi

echo "== address and undefined-behaviour sanitizers"
scripts/build.sh asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARNOX_GUI=OFF -DMARNOX_BENCH=OFF \
  -DMARNOX_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan -L 'qtfree|threaded' --output-on-failure --timeout 600 -j "$jobs"

if grep -rqs 'LABEL threaded' tests; then
  echo "== thread sanitizer"
  scripts/build.sh tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARNOX_GUI=OFF -DMARNOX_BENCH=OFF \
    -DMARNOX_SANITIZE=thread
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -L threaded --output-on-failure --timeout 600 -j "$jobs"
fi

if ls tests/fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzzers"
  CC=clang CXX=clang++ scripts/build.sh fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARNOX_GUI=OFF \
    -DMARNOX_BENCH=OFF -DMARNOX_FUZZ=ON
  for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    echo "-- $(basename "$fuzzer")"
    # Seed inputs, when the build wrote any, become the fuzzer's corpus.
    seeds="build/fuzz/tests/fuzz/seeds/$(basename "$fuzzer")"
    [ -d "$seeds" ] || seeds=
    "$fuzzer" ${seeds:+"$seeds"} -max_total_time="${MARNOX_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -print_final_stats=0 2>&1 | tail -n 2
  done
fi
echo "All test stages passed."
