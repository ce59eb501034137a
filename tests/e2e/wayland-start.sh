#!/usr/bin/env bash
# wayland-start.sh MARNOX FRAME_CHECK: starts the viewer as a native Wayland
# client of a headless weston (no X display), checks from the compositor's
# screenshots that it drew the preview, and ends it with SIGTERM, which must
# close it cleanly (status 0). Weston draws with its pixman renderer; Mesa's
# software renderer hands the client's frames over in shared memory.
set -euo pipefail
marnox=$1
check=$2
command -v weston >/dev/null && command -v weston-screenshooter >/dev/null || {
  echo "weston is not installed"
  exit 77
}

runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
marnox_pid=
cleanup() {
  [ -n "$marnox_pid" ] && kill -KILL "$marnox_pid" 2>/dev/null
  [ -n "$weston_pid" ] && kill -TERM "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT
unset DISPLAY
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=marnox-test QT_QPA_PLATFORM=wayland LIBGL_ALWAYS_SOFTWARE=1
cd "$runtime"

# --debug lets weston-screenshooter read the output back.
weston --backend=headless-backend.so --use-pixman --socket="$WAYLAND_DISPLAY" --idle-time=0 --debug \
  --width=1024 --height=640 >weston.log 2>&1 &
weston_pid=$!

# screenshot NAME: the output as NAME.png.
screenshot() {
  rm -f wayland-screenshot-*.png
  weston-screenshooter >/dev/null 2>&1 || return 1
  mv wayland-screenshot-*.png "$1.png" 2>/dev/null
}
# The desktop, once the shell has drawn it.
for _ in $(seq 50); do
  if [ -S "$runtime/$WAYLAND_DISPLAY" ] && screenshot desktop; then
    sleep 1
    screenshot desktop
    break
  fi
  sleep 0.2
done
[ -f desktop.png ] || { echo "weston did not start"; cat weston.log; exit 1; }

"$marnox" >marnox.log 2>&1 &
marnox_pid=$!
drawn=
for _ in $(seq 60); do
  sleep 1
  kill -0 "$marnox_pid" 2>/dev/null || break
  if screenshot screen && "$check" desktop.png screen.png; then
    drawn=1
    break
  fi
done
if [ -z "$drawn" ]; then
  echo "marnox drew no preview under Wayland"
  cat marnox.log
  exit 1
fi

kill -TERM "$marnox_pid"
status=0
wait "$marnox_pid" || status=$?
marnox_pid=
cat marnox.log
if [ "$status" -ne 0 ]; then
  echo "marnox ended with status $status after SIGTERM"
  exit 1
fi
echo "marnox drew the preview as a Wayland client and closed cleanly"
