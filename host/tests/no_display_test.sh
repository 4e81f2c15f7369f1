#!/bin/sh
# The released program with no display: one fatal line and exit code 101,
# no window, nothing written in HOME before the failure.
# (XDG_RUNTIME_DIR is set so that GTK does not fall back to a folder in HOME.)
home=$(mktemp -d)
runtime=$(mktemp -d)
out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_RUNTIME_DIR="$runtime" "$1" 2>&1)
rc=$?
rm -rf "$runtime"
echo "$out"
left=$(find "$home" -mindepth 1 | head -1)
rm -rf "$home"
[ "$rc" -eq 101 ] || { echo "exit code $rc, expected 101"; exit 1; }
echo "$out" | grep -q '^error while running kestrune application: ' || { echo "no fatal message"; exit 1; }
[ -z "$left" ] || { echo "wrote $left"; exit 1; }
