#!/usr/bin/env bash
# The viewer's speed under a virtual display with Mesa's software renderer:
# load of a 640-view preview to its first frame, and mouse-move frames.
#
#   bench/viewer-bench.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
bench="$build/bench/viewer-bench"
[ -x "$bench" ] || { echo "viewer-bench: $bench is missing" >&2; exit 2; }
export LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" "${2:-${TMPDIR:-/tmp}/marnox-viewer-bench}"
