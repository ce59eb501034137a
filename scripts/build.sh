#!/usr/bin/env bash
# Configures and builds one flavour of Marnox into build/<name>: everything,
# or only the targets named after "--".
#   scripts/build.sh NAME [cmake options...] [-- TARGET...]
# The build runs as many jobs as scripts/jobs.sh says (MARNOX_JOBS caps it).
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  options+=("$1")
  shift
done
[ $# -gt 0 ] && shift
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
jobs=$(scripts/jobs.sh)
cmake -S . -B "build/$name" -G Ninja "${options[@]}" >/dev/null
cmake --build "build/$name" -j "$jobs" "${targets[@]}"
