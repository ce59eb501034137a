#!/usr/bin/env bash
# Installs the Debian packages Marnox needs to build, test and run, when any
# is missing. Runs apt-get as root, or through sudo for other users.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libjpeg-dev libpng-dev libstb-dev libglm-dev libwebp-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg
  libtiff-dev libopenexr-dev libopencv-dev
  qt6-base-dev libqt6opengl6-dev libgl-dev libgl1-mesa-dri libegl-mesa0 fonts-liberation
  libgtest-dev googletest libbenchmark-dev
  xvfb xauth x11-utils openbox clang libclang-rt-14-dev time strace
  qt6-wayland hicolor-icon-theme weston xdotool
  libegl-dev
  dpkg-dev file help2man mandoc appstream desktop-file-utils zsh fish
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev libfreetype-dev
  ffmpeg chromium python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
