#!/usr/bin/env bash
# A video as an image set against the same frames as a folder of PNG images:
# wall time and peak memory of marnox-create on each (the direct engine), and
# whether the two previews are the same (they must be for a lossless video).
# The frames are FFmpeg's moving test pattern; the lossless video is FFV1,
# the other H.264 at its default quality with key frames every 50 frames (its
# preview differs by the codec's loss, so only its time and memory count).
#
#   bench/video-set.sh [BUILD_DIR] [WORK_DIR] [FRAMES] [SIZE]
#
# Defaults: build/release, ${TMPDIR:-/tmp}/marnox-video-bench, 120 frames of
# 1280x720.
set -euo pipefail
cd "$(dirname "$0")/.."
create="$(realpath "${1:-build/release}")/cli/marnox-create"
work="${2:-${TMPDIR:-/tmp}/marnox-video-bench}"
frames="${3:-120}"
size="${4:-1280x720}"
mkdir -p "$work/frames"

if [ ! -f "$work/frames/f$(printf %04d "$frames").png" ]; then
  rm -f "$work"/frames/*.png "$work"/*.mkv "$work"/*.mp4
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
    "$work/frames/f%04d.png"
fi
[ -f "$work/ffv1.mkv" ] || ffmpeg -nostdin -loglevel error -framerate 25 -i "$work/frames/f%04d.png" -c:v ffv1 "$work/ffv1.mkv"
[ -f "$work/h264.mp4" ] || ffmpeg -nostdin -loglevel error -framerate 25 -i "$work/frames/f%04d.png" -c:v libx264 \
  -pix_fmt yuv420p -g 50 "$work/h264.mp4"

run() {
  local name=$1 input=$2
  /usr/bin/time -f '%e %M' -o "$work/time.log" "$create" -q -f "$input" -o "$work/$name.trv"
  read -r wall peak_kb < "$work/time.log"
  printf '%-8s %8.2f s %8d MB  %s\n' "$name" "$wall" $((peak_kb / 1024)) "$(sha256sum "$work/$name.trv" | cut -c1-16)"
}
echo "$frames frames of $size (set, wall, peak memory, preview's SHA-256)"
run png "$work/frames"
run ffv1 "$work/ffv1.mkv"
run h264 "$work/h264.mp4"
if cmp -s "$work/png.trv" "$work/ffv1.trv"; then echo "png and ffv1 previews: the same"; else echo "png and ffv1 previews DIFFER"; exit 1; fi
