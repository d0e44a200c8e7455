#!/usr/bin/env bash
# Runs the real program on a virtual X display, loads a generated clip through File > New Project,
# switches to English and saves screenshots under docs/shots/. Needs xvfb, xdotool, imagemagick.
# Usage: scripts/shots.sh [build dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${TAVELLO_BUILD_DIR:-$root/build}}"
shots="$root/docs/shots"
mkdir -p "$shots"
run="$(mktemp -d /tmp/tavello_shots.XXXXXX)"
mkdir -p "$run/home" "$run/xdg" && chmod 700 "$run/xdg"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME QT_QPA_PLATFORM
# A fresh HOME keeps the file dialog's memory out; GStreamer's plugin cache stays where it was, so the
# start-up time is not that of a first-ever run.
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}"
export HOME="$run/home" XDG_RUNTIME_DIR="$run/xdg"

clip="$run/demo_clip.mp4"
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t 12 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$clip"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$run/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$run/display")"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Polls for a visible window whose name matches; prints its id.
wait_window() {
  local pattern="$1" exclude="${2:-}"
  for _ in $(seq 150); do
    for id in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
      [ "$id" != "$exclude" ] && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  echo "window '$pattern' did not appear" >&2
  return 1
}
shot() { import -window root "$shots/$1"; echo "saved docs/shots/$1"; }

cd "$run"
"$build/tavello" >"$run/stdout.log" 2>&1 &
app_pid=$!
sleep 0.4
shot splash.png

main="$(wait_window '^Tavello$')"
sleep 1.0
shot main_es.png
eval "$(xwininfo -id "$main" | awk '/Absolute upper-left X/{print "wx="$4} /Absolute upper-left Y/{print "wy="$4} /Width/{print "ww="$2} /Height/{print "wh="$2}')"
# The language switch sits at the menu bar's right end: EN is the last 28-px button, 6 px in.
click_en() { xdotool mousemove --sync $((wx + ww - 6 - 14)) $((wy + 12)) click 1; sleep 0.8; }
click_es() { xdotool mousemove --sync $((wx + ww - 6 - 28 - 6 - 14)) $((wy + 12)) click 1; sleep 0.8; }
click_en
shot main_en.png
click_es

# File > New Project, then type the clip's path into Qt's own file dialog.
xdotool windowfocus --sync "$main"
xdotool key --delay 40 ctrl+n
dialog="$(wait_window 'Nuevo Proyecto' "$main")"
sleep 0.5
xdotool type --delay 20 "$clip"
xdotool key --delay 40 Return
sleep 4
shot loaded_es_1.png
sleep 2
shot loaded_es_2.png

click_en
shot loaded_en.png

xdotool windowfocus --sync "$main"
xdotool key --delay 40 ctrl+q
wait "$app_pid" || true
app_pid=""
cp "$run/work/logs/app.log" "$shots/app.log"
grep -E "Tiempo de arranque|Video cargado" "$shots/app.log" || true
echo "run folder: $run"
