#!/usr/bin/env bash
# Sets everything up and runs the whole test suite (unit, widget and end-to-end tests).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The suite builds with warnings as errors, as CI does; TAVELLO_WERROR=OFF builds without.
TAVELLO_WERROR="${TAVELLO_WERROR:-ON}" "$root/scripts/setup.sh"
cd "${TAVELLO_BUILD_DIR:-$root/build}"
# Widget tests run offscreen; keep desktop settings of the caller out of the file dialogs.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME
# Arguments go to ctest: `-L e2e` runs only the end-to-end tests, `-LE e2e` leaves them out.
# A failing test fails the run: there are no automatic reruns. Tests that encode with ffmpeg
# share a resource lock instead (see tests/CMakeLists.txt).
ctest --output-on-failure --parallel "$(nproc)" "$@"
