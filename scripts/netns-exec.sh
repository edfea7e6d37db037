#!/bin/sh
# Runs a command in a private network namespace with only the loopback up, so
# programs that bind fixed ports cannot meet others doing the same. Where no
# namespace may be made (no privilege), the command runs as it is.
set -eu
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' netns-exec "$@"
fi
exec "$@"
