#!/usr/bin/env bash
# The time and size of each export of a preview made from the 93 JPEG images
# of 1600 x 788 (a rendered scene): the view PNG, the WebP sweep, the web
# page, the video, the proof sheet and the room (still and video, drawn
# without a display), each at its defaults. Prints the min
# and median of RUNS runs and the size of what was written.
#
#   bench/export-times.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/creation-common.sh
bench_setup export-times "$@"
runs=${3:-5}

set_dir="$work/set93x1600x788"
ensure_image_set "$set_dir" 1600 788
preview="$work/exports.trv"
[ -f "$preview" ] || "$create" -q "$set_dir" -o "$preview"

now() { date +%s.%N; }
exports=(
  "--export-view|png"
  "--export-sweep|webp"
  "--export-page|html"
  "--export-video|mp4"
  "--export-sheet|png"
  "--export-room|png"
  "--export-room|mp4"
)
printf '%-16s %10s %10s %12s\n' export min_ms median_ms bytes
for entry in "${exports[@]}"; do
  option=${entry%%|*}
  out="$work/export.${entry##*|}"
  times=()
  for ((r = 0; r < runs; r++)); do
    start=$(now)
    "$create" "$option" "$preview" "$out" --force
    times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print (b - a) * 1000 }')")
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  printf '%-16s %10.0f %10.0f %12d\n' "$option" "${sorted[0]}" "${sorted[$((runs / 2))]}" "$(stat -c %s "$out")"
  rm -f "$out"
done
