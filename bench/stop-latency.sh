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
build=$(realpath "${1:-build/release}")
work=${2:-${TMPDIR:-/tmp}/marnox-bench}
runs=${3:-3}
create="$build/cli/marnox-create"
make_set="$build/bench/make-image-set"
for tool in "$create" "$make_set"; do
  [ -x "$tool" ] || { echo "stop-latency: $tool is missing" >&2; exit 2; }
done

set_dir="$work/set93x1600x788"
if [ ! -f "$set_dir/.complete" ]; then
  echo "== making the image set in $set_dir"
  rm -rf "$set_dir"
  "$make_set" "$set_dir" 93 1600 788 jpg
  touch "$set_dir/.complete"
fi
before=$(ls -A "$set_dir" | sort)

now() { date +%s.%N; }

# stage text, seconds to wait after it appears
stages=(
  "Loading Image data.|1.0"
  "Begin pixelswap.|1.0"
  "Mixing RGB data.|0.3"
  "Mixing RGB data.|3.5"
  "Saving preview file.|1.0"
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
    "$create" "$set_dir" -o "$out" 2>"$log" >/dev/null &
    pid=$!
    while kill -0 "$pid" 2>/dev/null && ! grep -qF "$status" "$log"; do sleep 0.02; done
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
