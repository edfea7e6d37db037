#!/bin/sh
# Installs what the project needs, builds the game and starts it. Without a
# display it plays for a while under Xvfb and writes screenshots to
# build/screenshots.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/setup.sh
./scripts/build.sh build
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/Varnolet/varnolet "$@"
fi
mkdir -p build/screenshots
echo "play: no display, running 20 s under Xvfb; screenshots in build/screenshots"
exec ./scripts/xvfb-exec.sh ./build/Varnolet/varnolet --windowed --quit-after 20 \
    --screenshots build/screenshots 2 "$@"
