#!/usr/bin/env bash
# Installs the Debian package made by scripts/package.sh as a user would
# (apt-get pulls what it depends on), uses the installed programs, and
# removes the package again: nothing of it may be left. Changes the system,
# so it needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)
deb=$(ls "$PWD"/build/package/marnox_*.deb)
sample=$PWD/build/release/resources/generated/316.trv
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "package test: $*" >&2
  exit 1
}
if dpkg-query -W -f='${Status}' marnox 2>/dev/null | grep -q installed; then
  fail "a marnox package is installed already; remove it first"
fi

work=$(mktemp -d)
installed=
cleanup() {
  # Removes only our own package; what apt pulled in for it stays, as the
  # rest of the run may need it.
  [ -n "$installed" ] && "${SUDO[@]}" apt-get purge -y -qq marnox >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

echo "-- $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
dpkg-deb -f "$deb" Package Version Depends
"${SUDO[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install failed"; }
installed=1
dpkg -L marnox >"$work/files"

/usr/bin/marnox-create --version
/usr/bin/marnox --version
# A small image set: three views of the built-in sample, exported by the
# installed tool, made into a preview again.
mkdir "$work/set"
for k in 1 47 93; do
  /usr/bin/marnox-create --export-view "$k" "$sample" "$work/set/view$k.png" >/dev/null
done
/usr/bin/marnox-create -q "$work/set" -o "$work/set.trv"
/usr/bin/marnox-create --info "$work/set.trv" >/dev/null || fail "the new preview does not check"
# The modules beside the programs: a sweep video made into a preview
# again (the video module), and the room drawn without a display (the room
# module).
for module in video room; do
  grep -q "/marnox/$module.so\$" "$work/files" || fail "the package holds no $module module"
done
/usr/bin/marnox-create --export-video --seconds=0.5 "$sample" "$work/sweep.mp4" >/dev/null
/usr/bin/marnox-create -q "$work/sweep.mp4" -o "$work/video.trv"
/usr/bin/marnox-create --info "$work/video.trv" >/dev/null || fail "the preview of the video does not check"
/usr/bin/marnox-create --export-room --room-size=320x240 "$sample" "$work/room.png" >/dev/null

desktop-file-validate /usr/share/applications/marnox.desktop
# Debian's triggers have taught the MIME database the file type.
grep -q '^application/x-marnox-preview:application-x-marnox-preview$' /usr/share/mime/icons ||
  fail "the MIME database does not know the file type's icon"
grep -q ':application/x-marnox-preview:\*\.trv' /usr/share/mime/globs2 ||
  fail "the MIME database does not know *.trv"
appstreamcli validate --no-net /usr/share/metainfo/io.github.marnox.Marnox.metainfo.xml >/dev/null ||
  appstreamcli validate --no-net /usr/share/metainfo/io.github.marnox.Marnox.metainfo.xml
# lintian finds no error in the package (when it is installed).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
fi
for recommended in bash-completion libfile-mimeinfo-perl; do
  dpkg-deb -f "$deb" Recommends | grep -qw "$recommended" || fail "the package does not recommend $recommended"
done
# xdg-open under a plain window manager (openbox, no desktop named): the
# generic path asks xdg-mime, which reads the shared MIME database through
# libfile-mimeinfo-perl (installed with the package's recommendations), and
# starts Marnox with the file.
cp "$sample" "$work/shot.trv"
plain=(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u GNOME_DESKTOP_SESSION_ID -u KDE_FULL_SESSION
  HOME="$work" XDG_CONFIG_HOME="$work/.config")
type=$("${plain[@]}" xdg-mime query filetype "$work/shot.trv")
[ "$type" = application/x-marnox-preview ] || fail "xdg-mime takes a .trv for $type"
if command -v openbox >/dev/null && command -v xvfb-run >/dev/null; then
  cat >"$work/open.sh" <<'OPEN'
#!/bin/sh
# In the virtual display: openbox, then xdg-open; the viewer that starts is
# found by the file it was given, and ended by its process id (xdg-open
# waits for the program it starts).
openbox --sm-disable &
wm=$!
sleep 1
LIBGL_ALWAYS_SOFTWARE=1 xdg-open "$1" &
opener=$!
viewer=
for _ in $(seq 100); do
  viewer=$(pgrep -f -x "(/usr/bin/)?marnox $1" | head -n 1)
  [ -n "$viewer" ] && break
  sleep 0.1
done
[ -n "$viewer" ] && kill "$viewer"
wait "$opener"
kill "$wm"
[ -n "$viewer" ]
OPEN
  chmod +x "$work/open.sh"
  "${plain[@]}" xvfb-run -a "$work/open.sh" "$work/shot.trv" || fail "xdg-open under openbox did not start marnox with the file"
fi
# Minimal systems exclude man pages from packages (dpkg path-exclude).
if [ -e /usr/share/man/man1/marnox-create.1.gz ] && command -v man >/dev/null; then
  man -P cat marnox-create >/dev/null 2>&1 || fail "man marnox-create finds no page"
fi
for f in /usr/share/bash-completion/completions/marnox-create /usr/share/zsh/vendor-completions/_marnox-create \
  /usr/share/fish/vendor_completions.d/marnox-create.fish \
  /usr/share/icons/hicolor/48x48/mimetypes/application-x-marnox-preview.png \
  /usr/share/icons/hicolor/scalable/apps/marnox.svg; do
  grep -qxF "$f" "$work/files" || fail "the package holds no $f"
done

"${SUDO[@]}" apt-get purge -y -qq marnox >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge failed"; }
installed=
if dpkg-query -W -f='${Status}' marnox 2>/dev/null | grep -q installed; then
  fail "marnox is still installed"
fi
[ -z "$(dpkg -L marnox 2>/dev/null)" ] || fail "dpkg still lists files of marnox"
left=0
while read -r f; do
  case $f in /usr/*) ;; *) continue ;; esac
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    # A folder may stay when other packages have files in it.
    if [ -z "$(ls -A "$f")" ] && ! dpkg -S "$f" >/dev/null 2>&1; then
      echo "left behind: $f/" >&2
      left=1
    fi
  elif [ -e "$f" ] || [ -L "$f" ]; then
    echo "left behind: $f" >&2
    left=1
  fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the package were left behind"
echo "-- installed, used and removed without a trace"
