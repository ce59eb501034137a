#!/usr/bin/env bash
# Whole creation runs on realistic image sets: 93 JPEG viewpoint images of a
# rendered 3D scene, 1600 x 788 and 3200 x 1576 (made once, then reused).
# For each set, in the same run: both engines (wall time, CPU time, peak
# memory, SHA-256 of the preview file, which must be equal), the floor (the
# reference encoder's high-quality DXT1 encoding of the run's stored textures
# on every core, from memory), our encoder on the same textures, the direct
# engine's time as a ratio to the floor, in wall and in CPU seconds, and the
# share of block columns the direct engine copies instead of encoding; and
# the images' decoding alone on every core, as a ratio to the floor too: no
# run can take less than that. A table at the end puts the sets side by side.
#
#   bench/creation-run.sh [BUILD_DIR] [WORK_DIR] [RUNS]
#
# BUILD_DIR holds cli/marnox-create, bench/make-image-set and
# bench/creation-floor (default build/release); WORK_DIR keeps the image sets
# and the outputs (default ${TMPDIR:-/tmp}/marnox-bench); RUNS runs of the
# direct engine and the floor per set (default 3; the channel-file engine
# runs once). SETS (environment) picks the sets, default "1600x788 3200x1576";
# CHANNEL_SETS the sets the channel-file engine runs on, default "1600x788":
# on 3200 x 1576 it needs about 19 GB.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/creation-common.sh
floor="$(realpath "${1:-build/release}")/bench/creation-floor"
bench_setup creation-run "${1:-}" "${2:-}" "${3:-}" -- "$floor" /usr/bin/time
mkdir -p "$work"

# Runs marnox-create; sets $wall_s and $cpu_s (seconds) and $peak_mb.
run_create() {
  local set_dir=$1 out=$2 engine=$3 log="$work/time.log"
  rm -f "$out"
  /usr/bin/time -f '%e %M %U %S' -o "$log" "$create" "$set_dir" -o "$out" --engine "$engine" \
    2>"$work/stderr.log" >"$work/stdout.log" || {
    echo "creation-run: marnox-create --engine $engine failed:" >&2
    cat "$work/stderr.log" >&2
    exit 1
  }
  read -r wall_s peak_kb user_s sys_s < <(tail -n 1 "$log")
  peak_mb=$((peak_kb / 1024))
  cpu_s=$(awk -v u="$user_s" -v s="$sys_s" 'BEGIN { printf "%.2f", u + s }')
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
minimum() { sort -g | head -n 1; }

# One line per set for the closing table.
table=()

for size in ${SETS:-1600x788 3200x1576}; do
  w=${size%x*} h=${size#*x}
  set_dir="$work/set93x$size"
  ensure_image_set "$set_dir" "$w" "$h"
  decoded_mb=$((93 * w * h * 3 / 1048576))
  echo "== 93 x $w x $h JPEG (decoded images: $decoded_mb MB)"

  direct_out="$work/direct-$size.trv"
  channel_out="$work/channel-$size.trv"
  direct_times=()
  direct_peaks=()
  direct_cpus=()
  for ((r = 1; r <= runs; r++)); do
    run_create "$set_dir" "$direct_out" direct
    direct_times+=("$wall_s")
    direct_peaks+=("$peak_mb")
    direct_cpus+=("$cpu_s")
    echo "direct engine run $r:        $wall_s s, $cpu_s s of CPU, peak $peak_mb MB"
  done
  channel_s=
  if [[ " ${CHANNEL_SETS-1600x788} " == *" $size "* ]]; then
    run_create "$set_dir" "$channel_out" channel-files
    channel_s=$wall_s channel_mb=$peak_mb
    echo "channel-file engine:          $channel_s s, $cpu_s s of CPU, peak $channel_mb MB"
  fi

  "$floor" "$set_dir" "$direct_out" "$runs" | tee "$work/floor.log"
  floor_min=$(sed -n 's/^floor_min_s //p' "$work/floor.log")
  floor_med=$(sed -n 's/^floor_median_s //p' "$work/floor.log")
  floor_cpu_min=$(sed -n 's/^floor_cpu_min_s //p' "$work/floor.log")
  floor_cpu_med=$(sed -n 's/^floor_cpu_median_s //p' "$work/floor.log")
  decode_min=$(sed -n 's/^decode_min_s //p' "$work/floor.log")
  decode_med=$(sed -n 's/^decode_median_s //p' "$work/floor.log")
  decode_cpu_min=$(sed -n 's/^decode_cpu_min_s //p' "$work/floor.log")
  encoder_min=$(sed -n 's/^encoder_min_s //p' "$work/floor.log")
  encoder_med=$(sed -n 's/^encoder_median_s //p' "$work/floor.log")
  used=$(grep '^per_core_.*(used)' "$work/floor.log" || true)
  used_path=$(echo "$used" | sed -n 's/^per_core_\(.*\)_mtiles_s .*/\1/p')
  used_speedup=$(echo "$used" | sed -n 's/.* speedup \([0-9.]*\).*/\1/p')

  d_min=$(printf '%s\n' "${direct_times[@]}" | minimum)
  d_med=$(printf '%s\n' "${direct_times[@]}" | median)
  d_peak=$(printf '%s\n' "${direct_peaks[@]}" | sort -n | tail -n 1)
  d_cpu_min=$(printf '%s\n' "${direct_cpus[@]}" | minimum)
  d_cpu_med=$(printf '%s\n' "${direct_cpus[@]}" | median)
  echo "floor:                        min $floor_min s, median $floor_med s (CPU min $floor_cpu_min s, median $floor_cpu_med s)"
  echo "direct engine:                min $d_min s, median $d_med s (CPU min $d_cpu_min s, median $d_cpu_med s), peak $d_peak MB"
  awk -v a="$d_min" -v b="$d_med" -v f="$floor_min" -v g="$floor_med" 'BEGIN {
    printf "direct / floor:               min %.2f, median %.2f\n", a / f, b / g }'
  # On a machine others share, CPU seconds are steadier than wall time.
  awk -v a="$d_cpu_min" -v b="$d_cpu_med" -v f="$floor_cpu_min" -v g="$floor_cpu_med" 'BEGIN {
    printf "direct / floor in CPU time:   min %.2f, median %.2f\n", a / f, b / g }'
  awk -v a="$decode_min" -v b="$decode_med" -v f="$floor_min" -v g="$floor_med" 'BEGIN {
    printf "decoding alone / floor:       min %.2f, median %.2f\n", a / f, b / g }'
  direct_sha=$(sha256sum "$direct_out" | cut -d' ' -f1)
  echo "sha256 direct:       $direct_sha"
  table+=("$(awk -v set="$size" -v dmin="$decode_min" -v dmed="$decode_med" -v fmin="$floor_min" -v fmed="$floor_med" \
    -v emin="$encoder_min" -v emed="$encoder_med" -v rmin="$d_min" -v rmed="$d_med" -v rcpu="$d_cpu_min" \
    -v dcpu="$decode_cpu_min" -v peak="$d_peak" -v path="${used_path:-?}" -v up="${used_speedup:-0}" \
    -v sha="${direct_sha:0:12}" 'BEGIN {
    printf "%-10s %5.2f %5.2f   %5.2f %5.2f   %5.2f %5.2f   %5.2f %5.2f   %5.2f %5.2f %5.2f   %5.2f %5.2f   %4d   %.2f x (%s)  %s\n",
      set, dmin, dmed, fmin, fmed, emin, emed, rmin, rmed, rmin / dmin, rmed / dmed, rcpu / dcpu, rmin / fmin, rmed / fmed,
      peak, up, path, sha }')")
  if [ -n "$channel_s" ]; then
    awk -v c="$channel_s" -v g="$floor_med" 'BEGIN { printf "channel-file / floor:         %.2f\n", c / g }'
    channel_sha=$(sha256sum "$channel_out" | cut -d' ' -f1)
    echo "sha256 channel-file: $channel_sha"
    [ "$direct_sha" = "$channel_sha" ] && echo "files equal" || { echo "FILES DIFFER" >&2; exit 1; }
  fi
done

# The closing table: seconds (min and median of the runs, wall time) of
# decoding every image alone, the floor (the reference encoder on the run's
# textures), our encoder on the same textures, and the run; the run's ratios
# to decoding (wall, and CPU time at the minimum) and to the floor; the peak
# memory; our encoder's speed on one core against the reference's on the
# same tiles; the start of the file's SHA-256.
echo
printf '%-10s %11s   %11s   %11s   %11s   %17s   %11s   %4s   %s\n' set decoding "floor (ref)" encoder run \
  run/decoding run/floor peak "encoder/ref per core, sha256"
printf '%-10s %5s %5s   %5s %5s   %5s %5s   %5s %5s   %5s %5s %5s   %5s %5s   %4s\n' "" min med min med min med min med \
  min med cpu min med MB
printf '%s\n' "${table[@]}"
