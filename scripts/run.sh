#!/usr/bin/env bash
# Builds Marnox and starts it. With no argument the viewer shows the built-in
# sample preview; a .trv path opens that preview.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release -DCMAKE_BUILD_TYPE=Release >/dev/null
exec build/release/shell/marnox "$@"
