#!/usr/bin/env bash
# Installs what is missing (Debian/Ubuntu), builds Tavello and links the system's ffmpeg tools
# into tools/ffmpeg/bin. Safe to run again: it only does what is still needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVELLO_BUILD_DIR:-$root/build}"

packages=(cmake g++ ninja-build qt6-base-dev qt6-multimedia-dev libqt6multimediawidgets6
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev ffmpeg
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  xvfb xauth xdotool x11-utils imagemagick xclip fonts-dejavu-core libgl1-mesa-dri python3
  desktop-file-utils gstreamer1.0-tools strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The program looks for its tools beside itself; in a source checkout that is tools/ffmpeg/bin.
mkdir -p "$root/tools/ffmpeg/bin"
for tool in ffmpeg ffprobe; do
  ln -sfn "$(command -v "$tool")" "$root/tools/ffmpeg/bin/$tool"
done

# TAVELLO_WERROR=ON (as scripts/test.sh sets it) turns compiler warnings into errors.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELLO_WERROR="${TAVELLO_WERROR:-OFF}" > /dev/null
cmake --build "$build" --parallel "$(nproc)"
