#!/bin/sh
# Runs a command in a network namespace of its own, with loopback up, so
# programs that bind the game's fixed port never meet another run's. Where
# the system allows none (no rights, no user namespaces), it runs as it is.
set -eu
if command -v ip >/dev/null 2>&1; then
    for flags in -n -rn; do
        if unshare $flags true 2>/dev/null; then
            exec unshare $flags sh -c 'ip link set lo up && exec "$@"' netns-exec "$@"
        fi
    done
fi
exec "$@"
