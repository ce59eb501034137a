#!/usr/bin/env bash
# Builds Marnox and starts it. With no argument the viewer shows the built-in
# sample preview; a .trv path opens that preview. Only the viewer, the
# terminal tool and the modules they load are built (no tests, no
# benchmarks); MARNOX_JOBS caps the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -- marnox marnox-create marnox_video marnox_room >/dev/null
exec build/release/shell/marnox "$@"
