#!/bin/sh
# Runs a command under its own Xvfb server. Xvfb picks a free display number
# itself (-displayfd), so many of these can start at once.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/vn-xvfb.XXXXXX")
fifo="$dir/displayfd"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >"$dir/xvfb.log" 2>&1 &
xpid=$!
cleanup() { kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT INT TERM
read -r num <"$fifo" || { echo "xvfb-exec: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
DISPLAY=":$num"
export DISPLAY
unset WAYLAND_DISPLAY || true
status=0
"$@" || status=$?
exit $status
