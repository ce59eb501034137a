#!/usr/bin/env bash
# How long a Stop takes at each stage of a creation run: marnox-create on the
# 93 JPEG images of 1600 x 788 (the set of creation-run.sh), Ctrl+C (SIGINT,
# the Stop button's flag) sent a moment after a stage's status line appears,
# then the time until the program has ended, its files removed. Prints the
# min and median of several runs per stage, and what was left in the folder.
#
#   bench/stop-latency.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/creation-common.sh
bench_setup stop-latency "$@"

set_dir="$work/set93x1600x788"
ensure_image_set "$set_dir" 1600 788
before=$(ls -A "$set_dir" | sort)

now() { date +%s.%N; }

# stage as marnox-create names it on a pipe, seconds to wait after its
# first line appears
stages=(
  "loading|1.0"
  "swapping|1.0"
  "mixing|0.3"
  "mixing|3.5"
  "saving|1.0"
)
printf '%-24s %6s %10s %10s  %s\n' stage after min_ms median_ms leftovers
for entry in "${stages[@]}"; do
  status=${entry%|*}
  delay=${entry#*|}
  times=()
  left=""
  for ((r = 0; r < runs; r++)); do
    log="$work/stop.log"
    out="$work/stop.trv"
    rm -f "$out" "$log"
    # The stages below are the channel-file engine's; the direct engine
    # shows neither the pixel swap nor the mixing.
    "$create" "$set_dir" -o "$out" --engine channel-files 2>"$log" >/dev/null &
    pid=$!
    while kill -0 "$pid" 2>/dev/null && ! grep -q "^$status " "$log"; do sleep 0.02; done
    sleep "$delay"
    start=$(now)
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" || true
    end=$(now)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%d", (b - a) * 1000 }')")
    extra=$(comm -13 <(echo "$before") <(ls -A "$set_dir" | sort) | tr '\n' ' ')
    [ -e "$out" ] && extra+="$(basename "$out") "
    left+="$extra"
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  printf '%-24s %6s %10s %10s  %s\n' "$status" "${delay}s" "${sorted[0]}" "${sorted[$((runs / 2))]}" "${left:-none}"
done
