#!/usr/bin/env bash
# wayland-start.sh MARNOX FRAME_CHECK: the viewer as a native Wayland client.
# 1. Under a headless weston (no X display at all): it starts, draws the
#    preview (read back by the compositor's screenshots), and ends cleanly
#    (status 0) on SIGTERM.
# 2. When Xvfb and xdotool are at hand: under weston nested in a private X
#    server, which gives it a pointer, the picture follows the mouse.
# Weston draws with its pixman renderer; Mesa's software renderer hands the
# client's frames over in shared memory.
set -euo pipefail
marnox=$(realpath "$1")
check=$(realpath "$2")
command -v weston >/dev/null && command -v weston-screenshooter >/dev/null || {
  echo "weston is not installed"
  exit 77
}

runtime=$(mktemp -d)
chmod 700 "$runtime"
pids=()
cleanup() {
  local pid
  exec 2>/dev/null  # no notes of the shell about the jobs it ends
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" && wait "$pid" || true
  done
  rm -rf "$runtime"
}
trap cleanup EXIT
cd "$runtime"
unset DISPLAY
export XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=wayland LIBGL_ALWAYS_SOFTWARE=1

# screenshot NAME: the output as NAME.png.
screenshot() {
  rm -f wayland-screenshot-*.png
  weston-screenshooter >/dev/null 2>&1 || return 1
  mv wayland-screenshot-*.png "$1.png" 2>/dev/null
}

# start_weston SOCKET BACKEND [OPTION...]: weston on SOCKET, once its shell
# has drawn the desktop (then in desktop.png). --debug lets
# weston-screenshooter read the output back.
start_weston() {
  export WAYLAND_DISPLAY=$1
  weston --backend="$2" "${@:3}" --use-pixman --socket="$1" --idle-time=0 --debug \
    --width=1024 --height=640 >"weston-$1.log" 2>&1 &
  pids+=($!)
  rm -f desktop.png
  for _ in $(seq 50); do
    if [ -S "$runtime/$1" ] && screenshot desktop; then
      sleep 1
      screenshot desktop
      return 0
    fi
    sleep 0.2
  done
  echo "weston did not start"
  cat "weston-$1.log"
  exit 1
}

# start_marnox: the viewer, once the preview is on screen (in screen.png).
start_marnox() {
  "$marnox" >marnox.log 2>&1 &
  marnox_pid=$!
  pids+=($marnox_pid)
  for _ in $(seq 60); do
    sleep 1
    kill -0 "$marnox_pid" 2>/dev/null || break
    if screenshot screen && "$check" desktop.png screen.png; then
      return 0
    fi
  done
  echo "marnox drew no preview under Wayland"
  cat marnox.log
  exit 1
}

stop_marnox() {
  kill -TERM "$marnox_pid"
  local status=0
  wait "$marnox_pid" || status=$?
  cat marnox.log
  if [ "$status" -ne 0 ]; then
    echo "marnox ended with status $status after SIGTERM"
    exit 1
  fi
}

start_weston headless headless-backend.so
start_marnox
stop_marnox
echo "marnox drew the preview as a Wayland client and closed cleanly"

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "(the mouse is not tried: Xvfb or xdotool is missing)"
  exit 0
fi
exec 3<> "$runtime/display"
Xvfb -displayfd 3 -screen 0 1100x700x24 -nolisten tcp >xvfb.log 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$runtime/display" ] && break
  sleep 0.1
done
x_display=:$(head -n 1 "$runtime/display")
DISPLAY=$x_display start_weston nested x11-backend.so
start_marnox
# Weston's window sits at the X screen's top left; the pointer sweeps over
# the viewer from its left edge to its right.
mv screen.png before.png
# A busy machine may take the pointer or draw late: sweep and look again
# for a while before failing.
followed=0
# Each sweep enters weston's window from outside it: a pointer that is
# already inside when weston maps its window is not always taken as in it
# (the pointer then stays on the panel and the viewer sees no motion).
for _ in $(seq 8); do
  DISPLAY=$x_display xdotool mousemove 1090 690
  sleep 0.3
  for x in 60 200 340 480 620 760 900 1000; do
    DISPLAY=$x_display xdotool mousemove "$x" 330
    sleep 0.3
  done
  sleep 1
  screenshot after
  if "$check" --moved before.png after.png; then
    followed=1
    break
  fi
done
if [ "$followed" -ne 1 ]; then
  echo "the picture did not follow the mouse"
  exit 1
fi
stop_marnox
echo "the picture followed the mouse"
