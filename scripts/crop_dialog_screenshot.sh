#!/usr/bin/env bash
# Saves docs/crop_dialog.png: the crop dialog on a generated clip, 9:16 preset, preview on,
# as an X server shows it. Needs Xvfb and ImageMagick; run after building into ./build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVELLO_BUILD_DIR:-$root/build}"
out="$root/docs/crop_dialog.png"
tmp="$(mktemp -d)"
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
display=":$(cat "$tmp/display")"

mkdir -m 700 "$tmp/runtime"
env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u QT_QPA_PLATFORMTHEME \
  DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$tmp" XDG_RUNTIME_DIR="$tmp/runtime" \
  TAVELLO_CROP_DIALOG_SHOT="$tmp/shot.png" \
  "$build/tests/test_ui_cropdialog" --gtest_filter='CropDialogTest.NineBySixteenPreviewMasksOutsideTheBox'

mkdir -p "$root/docs"
convert "$tmp/shot.png" -resize 800x +dither -colors 64 -strip "PNG8:$out"
echo "$out ($(stat -c %s "$out") bytes)"
