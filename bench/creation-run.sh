#!/usr/bin/env bash
# Whole creation run on a realistic image set: 93 JPEG viewpoint images of
# 1600 x 788 of a rendered 3D scene (made once, then reused). Prints the wall
# time, the peak memory and the SHA-256 of the preview file.
#
#   bench/creation-run.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR holds cli/marnox-create and bench/make-image-set (default
# build/release); WORK_DIR keeps the image set and the output (default
# ${TMPDIR:-/tmp}/marnox-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
work=${2:-${TMPDIR:-/tmp}/marnox-bench}
create="$build/cli/marnox-create"
make_set="$build/bench/make-image-set"
for tool in "$create" "$make_set" /usr/bin/time; do
  [ -x "$tool" ] || { echo "creation-run: $tool is missing" >&2; exit 2; }
done

set_dir="$work/set93x1600x788"
if [ ! -f "$set_dir/.complete" ]; then
  echo "== making the image set in $set_dir"
  rm -rf "$set_dir"
  "$make_set" "$set_dir" 93 1600 788 jpg
  touch "$set_dir/.complete"
fi

out="$work/bench.trv"
log="$work/time.log"
rm -f "$out"
echo "== marnox-create $set_dir -o $out"
/usr/bin/time -v -o "$log" "$create" "$set_dir" -o "$out" 2>"$work/stderr.log" >"$work/stdout.log" || {
  echo "creation-run: marnox-create failed:" >&2
  cat "$work/stderr.log" >&2
  exit 1
}
"$create" --info "$out"

wall=$(sed -n 's/^.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")
peak_kb=$(sed -n 's/^.*Maximum resident set size (kbytes): //p' "$log")
echo "wall time:   $wall"
echo "peak memory: $((peak_kb / 1024)) MB"
echo "sha256:      $(sha256sum "$out" | cut -d' ' -f1)"
