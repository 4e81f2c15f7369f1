#!/usr/bin/env bash
# Starts the built app (make run builds it first); under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
app="${1:-build}/kestrune-app"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$app"
fi

echo "No display: starting kestrune-app under Xvfb (close it with Ctrl+C)."
# Xvfb runs in a session of its own, so that Ctrl+C or a closed terminal
# reaches the app alone: it closes as on a close of its window, its saves
# written, and the display goes only after it has ended. The display takes
# only clients that hold its key, kept in an X authority file of its own; the
# key goes to xauth on its standard input, never on a command line, which
# every user can read.
dir=$(mktemp -d)
xvfb=""
trap '[[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
export XAUTHORITY="$dir/Xauthority"
cookie=$(mcookie)
: >"$XAUTHORITY"
# The server reads its keys from the file as it starts, before it reports the
# display it took; the key is filed under that display once it is known.
printf 'add :0 . %s\n' "$cookie" | xauth -q -f "$XAUTHORITY" source -
setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" \
  </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  [[ -s $dir/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb failed to start" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
printf 'remove :0\nadd %s . %s\n' "$DISPLAY" "$cookie" | xauth -q -f "$XAUTHORITY" source -
unset cookie
trap ':' INT HUP
status=0
"$app" || status=$?
exit "$status"
