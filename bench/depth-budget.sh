#!/usr/bin/env bash
# --depth beside the creation run of the same set: 93 JPEG images of
# 1600 x 788 (bench/creation-common.sh makes them once). Wall time of each,
# the best of RUNS, and their ratio; --depth should stay within 1.5 times
# the run. It measures one pair of neighbours, then 6 pairs at once, each
# at half the images' width.
#
#   bench/depth-budget.sh [BUILD_DIR] [WORK_DIR] [RUNS]
#
# Measured on the 15-core build machine, shared with other builds: best of
# 5, creation run 0.33 s, --depth 0.25 s, ratio 0.76.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/creation-common.sh
bench_setup depth-budget "${1:-}" "${2:-}" "${3:-}" -- /usr/bin/time
mkdir -p "$work"
set_dir="$work/set-1600x788"
ensure_image_set "$set_dir" 1600 788

# The best wall time of $runs runs of marnox-create with the arguments.
best() {
  local best_s="" wall_s
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e' -o "$work/time.log" "$create" "$@" >"$work/stdout.log" 2>"$work/stderr.log" || {
      echo "depth-budget: marnox-create $* failed:" >&2
      cat "$work/stderr.log" >&2
      exit 1
    }
    wall_s=$(tail -n 1 "$work/time.log")
    if [ -z "$best_s" ] || awk "BEGIN { exit !($wall_s < $best_s) }"; then best_s=$wall_s; fi
  done
  echo "$best_s"
}

create_s=$(best -q -f "$set_dir" -o "$work/depth-bench.trv")
depth_s=$(best --depth "$set_dir")
grep -E '^(Key plane shift|Depth range)' "$work/stdout.log"
printf 'creation run %6.2f s\n--depth      %6.2f s\nratio        %6.2f (at most 1.5)\n' "$create_s" "$depth_s" \
  "$(awk "BEGIN { print $depth_s / $create_s }")"
awk "BEGIN { exit !($depth_s <= 1.5 * $create_s) }"
