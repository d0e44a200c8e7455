#!/usr/bin/env bash
# Sets everything up and starts the editor. Projects, settings and logs go to ./work.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
exec "${TAVELLO_BUILD_DIR:-$root/build}/tavello" "$@"
