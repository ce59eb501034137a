#!/usr/bin/env bash
# Builds Marnox and starts it. With no argument the viewer shows the built-in
# sample preview; a .trv path opens that preview. Until the viewer is built,
# it reports an image folder (a small generated one when none is named).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -x build/release/shell/marnox ]; then
  exec build/release/shell/marnox "$@"
fi
if [ -x build/release/viewer/marnox ]; then
  exec build/release/viewer/marnox "$@"
fi
folder=${1:-}
if [ -z "$folder" ]; then
  folder=build/sample-images
  [ -d "$folder" ] || build/release/bench/make-image-set "$folder" 9 320 160 jpg
fi
exec build/release/cli/marnox-create --report "$folder"
