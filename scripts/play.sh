#!/bin/sh
# Installs what the project needs, builds the game and starts it. With a
# display it opens the game on its title page. Without one it plays a short
# voyage under Xvfb, hosted with one bot client on loopback, and keeps one
# screenshot of each phase in build/screenshots/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/setup.sh
./scripts/build.sh build
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/Varnolet/varnolet "$@"
fi
exec ./scripts/xvfb-exec.sh ./scripts/play-voyage.sh "$@"
