#!/usr/bin/env bash
# Each job of the CPU and memory table beside its reference, in the same
# run, pinned to two CPUs: wall time (min and median of ROUNDS rounds that
# alternate the two) and peak memory (the largest over the rounds).
#
#   bench/cpu-memory-table.sh [BUILD_DIR] [WORK_DIR] [ROUNDS] [ROWS] [OLD_BUILD_DIR]
#
# Defaults: build/release, ${TMPDIR:-/tmp}/marnox-table-bench, 5 rounds,
# every row (ROWS: any of jpeg video count page viewer room, comma-separated).
# With OLD_BUILD_DIR (a build of main, say) its run joins each round too, as
# "before".
# Needs ffmpeg, cwebp and x264. The sets and the clip are made once and kept.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/creation-common.sh
bench_setup cpu-memory-table "${1:-build/release}" "${2:-${TMPDIR:-/tmp}/marnox-table-bench}" "${3:-5}" -- \
  /usr/bin/time "$(command -v ffmpeg)" "$(command -v cwebp)" "$(command -v x264)"
rows=",${4:-jpeg,video,count,page,viewer,room},"
old_create=${5:+$(realpath "$5")/cli/marnox-create}
# before NAME 'ARGS': the old build's run of the same job, when there is one.
before() { [ -z "$old_create" ] || printf '%s\n' "$1" "$old_create $2"; }
# line_before NAME: its line, when there is one.
line_before() { [ -z "$old_create" ] || line "before (the old build)" "$1"; }
mkdir -p "$work"
# The first two CPUs this shell may use.
cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/-/ /' |
  while read -r a b; do seq "$a" "${b:-$a}"; done | head -2 | paste -sd,)
pin() { taskset -c "$cpus" "$@"; }

# measure NAME CMD...: one round of CMD pinned; appends "wall peak_kb" to NAME.
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.log" taskset -c "$cpus" "$@" >/dev/null 2>"$work/err.log" ||
    { echo "$name failed:" >&2; cat "$work/err.log" >&2; exit 1; }
  tail -1 "$work/time.log" >>"$work/$name.times"
}
# rounds NAME_A 'CMD A' NAME_B 'CMD B' ...: ROUNDS alternating rounds of each.
rounds() {
  local -a names=() cmds=()
  while [ $# -gt 0 ]; do names+=("$1"); cmds+=("$2"); shift 2; done
  for n in "${names[@]}"; do rm -f "$work/$n.times"; done
  for ((r = 0; r < runs; r++)); do
    for i in "${!names[@]}"; do eval "measure ${names[$i]} ${cmds[$i]}"; done
  done
}
# line LABEL NAME: min and median wall, peak memory.
line() {
  sort -n "$work/$2.times" | awk -v label="$1" '
    { t[NR] = $1; if ($2 > m) m = $2 }
    END { med = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "  %-50s min %6.2f s  median %6.2f s  peak %5d MB\n", label, t[1], med, m / 1024 }'
}
peak_mb() { sort -k2 -n "$work/$1.times" | tail -1 | awk '{ printf "%d", $2 / 1024 }'; }
median() { sort -n "$work/$1.times" | awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
want() { [[ $rows == *",$1,"* ]]; }

set93="$work/jpeg93"
ensure_image_set "$set93" 1600 788
echo "pinned to CPUs $cpus, $runs rounds"

if want jpeg; then
  echo "93 x 1600 x 788 JPEG"
  mapfile -t old < <(before old "-q -f '$set93' -o '$work/o.trv'")
  rounds ours "$create -q -f '$set93' -o '$work/a.trv'" ref "$create -q -f --threads 2 '$set93' -o '$work/b.trv'" \
    "${old[@]}"
  line_before old
  line "ours (threads from the CPUs allowed)" ours
  line "reference: the same run asked for 2 threads" ref
  echo "  memory ratio $(ratio "$(peak_mb ours)" "$(peak_mb ref)")"
fi

if want video; then
  clip="$work/clip.mp4"
  if [ ! -f "$work/frames/.complete" ]; then
    rm -rf "$work/frames" && mkdir -p "$work/frames"
    ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 120 "$work/frames/f%04d.png"
    ffmpeg -nostdin -loglevel error -y -framerate 25 -i "$work/frames/f%04d.png" -c:v libx264 -pix_fmt yuv420p \
      -g 50 "$clip"
    touch "$work/frames/.complete"
  fi
  echo "120 x 1280 x 720 H.264 clip as the set"
  mapfile -t old < <(before old "-q -f '$clip' -o '$work/o.trv'")
  rounds "${old[@]}" ours "$create -q -f '$clip' -o '$work/v.trv'" decode "ffmpeg -nostdin -v error -threads 2 -i '$clip' -f null -" \
    png "$create -q -f '$work/frames' -o '$work/p.trv'"
  line_before old
  line "ours" ours
  line "reference: ffmpeg -threads 2 decoding it alone" decode
  line "reference: its frames as PNG files" png
  echo "  $(ratio "$(median ours)" "$(median decode)") x decoding, $(ratio "$(median ours)" "$(median png)") x the PNG run" \
    "(goals: 2.5 and 1)"
fi

if want count; then
  for n in 20 1000; do
    if [ ! -f "$work/jpeg$n/.complete" ]; then
      rm -rf "$work/jpeg$n"
      "$make_set" "$work/jpeg$n" "$n" 1600 788 jpg
      touch "$work/jpeg$n/.complete"
    fi
  done
  echo "memory by image count, 1600 x 788 JPEG, 2 threads"
  mapfile -t old < <(before old1000 "-q -f '$work/jpeg1000' -o '$work/o.trv'")
  rounds "${old[@]}" n1000 "$create -q -f --threads 2 '$work/jpeg1000' -o '$work/c.trv'" \
    n93 "$create -q -f --threads 2 '$set93' -o '$work/c.trv'" n20 "$create -q -f --threads 2 '$work/jpeg20' -o '$work/c.trv'"
  for n in 1000 93 20; do
    set_dir=$work/jpeg$n
    estimate=$(pin "$create" --dry-run -f --threads 2 "$set_dir" -o "$work/c.trv" | sed -n 's/^Memory: about \([0-9]*\) MB/\1/p')
    line "$n images (--dry-run said $estimate MB)" "n$n"
  done
  [ -z "$old_create" ] || line "before: 1000 images on every CPU of the machine" old1000
  echo "  1000 images: $(ratio "$(peak_mb n1000)" "$(peak_mb n93)") x the peak of 93 (goal 1.5)"
fi

if want page; then
  echo "--export-page, 90 views of 720 px"
  pin "$create" -q -f "$set93" -o "$work/page.trv"
  rm -rf "$work/views" && mkdir -p "$work/views"
  # The views the page shows, as PNG files for cwebp.
  for k in $(seq 0 89); do
    "$create" --export-view $((47 + k * 6)) "$work/page.trv" "$work/views/v$k.png"
  done
  mapfile -t old < <(before old "--export-page -f '$work/page.trv' '$work/o.html' --count 90 --width 720")
  rounds "${old[@]}" ours "$create --export-page -f '$work/page.trv' '$work/page.html' --count 90 --width 720" \
    ref "sh -c 'ls $work/views/*.png | xargs -P 2 -I{} cwebp -quiet -q 85 {} -o {}.webp'"
  line_before old
  line "ours" ours
  line "reference: cwebp -q 85 of 90 views, 2 processes" ref
  echo "  $(ratio "$(median ours)" "$(median ref)") x cwebp (goal 1.2)"
fi

if want viewer; then
  echo "viewer, load to first frame, beside a plain GL program loading the same views"
  bench/viewer-bench.sh "$build" "$work/viewer" plain "$runs" | tail -1
fi

if want room; then
  echo "--export-room MP4 1920 x 1080"
  [ -f "$work/page.trv" ] || pin "$create" -q -f "$set93" -o "$work/page.trv"
  pin "$create" --export-room -f "$work/page.trv" "$work/room.mp4" --room-size=1920x1080 --seconds=1
  ffmpeg -nostdin -v error -y -i "$work/room.mp4" -f yuv4mpegpipe "$work/room.y4m"
  mapfile -t old < <(before old "--export-room -f '$work/page.trv' '$work/o.mp4' --room-size=1920x1080 --seconds=1")
  rounds "${old[@]}" ours "$create --export-room -f '$work/page.trv' '$work/room.mp4' --room-size=1920x1080 --seconds=1" \
    ref "x264 --quiet --preset medium --crf 20 --profile high --keyint 60 --demuxer y4m -o '$work/x264.mkv' '$work/room.y4m'"
  line_before old
  line "ours" ours
  line "reference: x264 alone on the same frames" ref
  echo "  $(ratio "$(peak_mb ours)" "$(peak_mb ref)") x the memory (goal 1.2)"
  rm -f "$work/room.y4m"
fi
