#!/usr/bin/env bash
# Builds Quorvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# Qt would only abort with "could not connect to display", which says little to a newcomer.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "Quorvane is built (build/program/quorvane) but opens a window: start it from a desktop session (no display is set here)." >&2
    exit 1
fi
exec build/program/quorvane
