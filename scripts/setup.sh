#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Skips what is already installed; uses sudo unless run as root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev qcoro-qt6-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libpocketsphinx-dev libsphinxbase-dev libfontconfig-dev libgtest-dev
  # run
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-dialogs
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qtquick-shapes qml6-module-qtqml-workerscript qml6-module-qtmultimedia
  qml6-module-qt5compat-graphicaleffects qt6-qpa-plugins libqt6svg6 qt6-image-formats-plugins
  libgl1-mesa-dri pocketsphinx-en-us fonts-dejavu-core fonts-liberation2 fonts-noto-core fonts-noto-color-emoji
  # tests
  ffmpeg espeak-ng pocketsphinx-testdata xvfb xauth pulseaudio sox gsfonts fonts-urw-base35
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
