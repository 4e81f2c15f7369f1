#!/usr/bin/env bash
# Starts the built app (make run builds it first); under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
app="${1:-build}/kestrune-app"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: starting kestrune-app under Xvfb (close it with Ctrl+C)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app"
fi
exec "$app"
