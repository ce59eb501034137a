#!/usr/bin/env bash
# The viewer's speed under a virtual display with Mesa's software renderer:
# load of a 640-view preview to its first frame, and mouse-move frames.
#
#   bench/viewer-bench.sh [BUILD_DIR] [WORK_DIR] [REFERENCE_BUILD_DIR [ROUNDS]]
#   bench/viewer-bench.sh [BUILD_DIR] [WORK_DIR] plain [ROUNDS]
#
# With one build, one run and its full report. With a reference build (for
# instance a build of main), ROUNDS rounds (default 5) that run the two
# alternately, then the minimum and median over the rounds of each figure,
# side by side, and the ratio of the medians: on a machine shared with other
# work the absolute figures vary from run to run, the ratio far less.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
work=${2:-${TMPDIR:-/tmp}/marnox-viewer-bench}
export LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb

bench_of() {
  local b="$1/bench/viewer-bench"
  [ -x "$b" ] || { echo "viewer-bench: $b is missing" >&2; exit 2; }
  echo "$b"
}
run() { xvfb-run -a -s "-screen 0 1920x1080x24" "$(bench_of "$1")" "$work" 2>/dev/null; }

if [ $# -lt 3 ]; then
  bench_of "$build" >/dev/null
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$(bench_of "$build")" "$work"
fi

if [ "$3" = plain ]; then
  # Beside a plain OpenGL program that loads the same views and draws one
  # quad, both pinned to the first two CPUs this shell may use.
  rounds=${4:-5}
  cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/-/ /' |
    while read -r a b; do seq "$a" "${b:-$a}"; done | head -2 | paste -sd,)
  plain="$build/bench/plain-gl-load"
  [ -x "$plain" ] || { echo "viewer-bench: $plain is missing" >&2; exit 2; }
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  for ((i = 1; i <= rounds; ++i)); do
    taskset -c "$cpus" xvfb-run -a -s "-screen 0 1920x1080x24" "$(bench_of "$build")" "$work" 2>/dev/null |
      sed -n 's/.*to first frame: \([0-9.]*\) ms.*/\1/p' >>"$out/viewer"
    taskset -c "$cpus" xvfb-run -a -s "-screen 0 1920x1080x24" "$plain" "$work" 2>/dev/null |
      sed -n 's/.*to first frame: \([0-9.]*\) ms.*/\1/p' >>"$out/plain"
  done
  stats() { sort -g "$1" | awk '{ a[NR] = $1 } END { printf "%s %s", a[1], a[int((NR + 1) / 2)] }'; }
  read -r vmin vmed <<<"$(stats "$out/viewer")"
  read -r pmin pmed <<<"$(stats "$out/plain")"
  echo "load to first frame, $rounds alternating rounds on CPUs $cpus (min / median ms):"
  echo "  viewer $vmin / $vmed, plain GL $pmin / $pmed:" \
    "$(awk -v a="$vmed" -v b="$pmed" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') x (goal 1.2)"
  exit 0
fi
reference=$(realpath "$3")
rounds=${4:-5}
bench_of "$reference" >/dev/null
bench_of "$build" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One line of figures from a run's report: load, frame median, frame p90,
# CPU time of a frame (median), in ms.
figures() {
  sed -n -e 's/.*to first frame: \([0-9.]*\) ms.*/load \1/p' \
    -e 's/^mouse-move frame at [^:]*: median \([0-9.]*\) ms, p90 \([0-9.]*\) ms.*/frame \1 \2/p' \
    -e 's/.*mouse-move frame median \([0-9.]*\) ms.*/cpu \1/p' |
    awk '$1 == "load" { l = $2 } $1 == "frame" { m = $2; p = $3 } $1 == "cpu" { c = $2 }
         END { if (l == "" || m == "" || c == "") exit 1; print l, m, p, c }'
}

for ((i = 1; i <= rounds; ++i)); do
  for side in reference build; do
    dir=$([ "$side" = reference ] && echo "$reference" || echo "$build")
    report=$(run "$dir") || { echo "viewer-bench: the $side run failed" >&2; exit 1; }
    echo "$report" | sed -n 's/^renderer: //p' >"$out/renderer"
    echo "$report" | figures >>"$out/$side" || { echo "viewer-bench: no figures in the $side run:" >&2; echo "$report" >&2; exit 1; }
  done
  echo "round $i of $rounds done" >&2
done

column_stats() {  # file column -> "min median"
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ a[NR] = $1 } END { printf "%s %s", a[1], a[int((NR + 1) / 2)] }'
}
echo "renderer: $(cat "$out/renderer")"
printf "%-34s %22s %22s %8s\n" "over $rounds alternating rounds" "reference min / median" "this build min / median" "ratio"
col=1
for name in "load to first frame (ms)" "mouse-move frame median (ms)" "mouse-move frame p90 (ms)" "CPU time of a frame, median (ms)"; do
  read -r rmin rmed <<<"$(column_stats "$out/reference" $col)"
  read -r bmin bmed <<<"$(column_stats "$out/build" $col)"
  ratio=$(awk -v a="$bmed" -v b="$rmed" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf "%-34s %10s / %-9s %10s / %-10s %8s\n" "$name" "$rmin" "$rmed" "$bmin" "$bmed" "$ratio"
  col=$((col + 1))
done
echo "goals: load 100 ms; frame median 8 ms, p90 10 ms"
