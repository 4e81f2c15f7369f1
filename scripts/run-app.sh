#!/usr/bin/env bash
# Starts the built app (make run builds it first); under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
app="${1:-build}/kestrune-app"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$app"
fi

echo "No display: starting kestrune-app under Xvfb (close it with Ctrl+C)."
# Xvfb runs in a session of its own, so that Ctrl+C, a closed terminal or a
# logout's SIGTERM reaches the app alone: it closes as on a close of its
# window, its saves written, and the display goes only after it has ended,
# also when make in front of this script has ended first. The display takes
# only clients that hold its key, kept in an X authority file of its own; the
# key goes to xauth on its standard input, never on a command line, which
# every user can read.
dir=$(mktemp -d)
xvfb=""
app_pid=""

# Waits until a child has ended, however often a trap's run ends a wait
# early (the shell keeps the child's status), and returns its status.
wait_for() {
  while kill -0 "$1" 2>/dev/null; do
    wait "$1" || true
  done
  wait "$1"
}

# The display ends, and then its key: on every exit, a failed start included.
end_display() {
  if [[ -n $xvfb ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait_for "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap end_display EXIT

# An ending signal is passed on to the app (one to the whole group has
# reached it already, one to this script alone has not), and the script
# waits on for its end; one that comes before the app runs ends the start.
ending=""
on_signal() {
  ending=$1
  if [[ -n $app_pid ]]; then kill -s "$1" "$app_pid" 2>/dev/null || true; fi
}
end_if_signalled() {
  [[ -z $ending ]] || exit $((128 + $(kill -l "$ending")))
}
trap 'on_signal INT' INT
trap 'on_signal HUP' HUP
trap 'on_signal TERM' TERM

export XAUTHORITY="$dir/Xauthority"
# A display of its own has no session bus, where GTK would keep its settings
# (a file chooser's last folder): they stay in memory, as dconf would fail to
# write them and warn on each try.
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || export GSETTINGS_BACKEND=memory
cookie=$(mcookie)
: >"$XAUTHORITY"
# The server reads its keys from the file as it starts, before it reports the
# display it took; the key is filed under that display once it is known.
printf 'add :0 . %s\n' "$cookie" | xauth -q -f "$XAUTHORITY" source -
setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" \
  </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  [[ -s $dir/display || -n $ending ]] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
end_if_signalled
if [[ ! -s $dir/display ]]; then
  echo "Xvfb failed to start" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
printf 'remove :0\nadd %s . %s\n' "$DISPLAY" "$cookie" | xauth -q -f "$XAUTHORITY" source -
unset cookie

end_if_signalled
# Started in the background so that the signal traps run while it lives; an
# asynchronous command of a script ignores SIGINT and SIGQUIT and reads
# /dev/null unless told otherwise, so the app gets the signals' defaults
# and the script's own input.
(
  trap - INT QUIT
  exec "$app"
) <&0 &
app_pid=$!
# A signal that came as it started may not have reached it.
if [[ -n $ending ]]; then kill -s "$ending" "$app_pid" 2>/dev/null || true; fi
status=0
wait_for "$app_pid" || status=$?
exit "$status"
