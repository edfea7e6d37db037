#!/bin/sh
# A short bot voyage on the current display: this build's program hosts, a
# copy of it joins on loopback, both play and sing by themselves. Keeps the
# first screenshot of each phase as build/screenshots/<PHASE>.png and stops
# a little after the ballad.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/screenshots"
work=$(mktemp -d "${TMPDIR:-/tmp}/vn-play.XXXXXX")
cleanup() {
    [ -n "${host:-}" ] && kill "$host" 2>/dev/null || true
    [ -n "${crew:-}" ] && kill "$crew" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$out"
for p in LOBBY BRIEFING DIVE TALLY ENDING; do rm -f "$out/$p.png"; done
cp -r "$root/build/Varnolet" "$work/crew"
printf 'calibrated = 1\nfullscreen = 0\nrendezvous = \n' >"$work/crew/settings.txt"
echo "play: no display; a short voyage under Xvfb (a host and a bot crew), screenshots in build/screenshots"
"$root/build/Varnolet/varnolet" --host --bot --bot-sing --short --auto-sail 2 --name Capitaine --windowed \
    --size 1280x720 --screenshots "$work/shots" 5 --quit-after 1500 "$@" >"$work/host.log" 2>&1 &
host=$!
# The crew comes aboard once the host has been shot alone in the lobby (the
# host sets sail as soon as the crew is there).
shots() { grep -c '^screenshot: ' "$work/host.log" 2>/dev/null || true; }
until grep -q 'phase=LOBBY' "$work/host.log" 2>/dev/null; do kill -0 "$host"; sleep 1; done
taken=$(shots)
while [ "$(shots)" -le "$taken" ]; do kill -0 "$host"; sleep 1; done
cp "$(grep '^screenshot: ' "$work/host.log" | tail -n 1 | cut -d' ' -f2-)" "$out/LOBBY.png" && echo "play: LOBBY"
"$work/crew/varnolet" --join 127.0.0.1 --bot --bot-sing --mute --name Matelot --windowed --size 640x360 \
    --quit-after 1500 >"$work/crew.log" 2>&1 &
crew=$!
# Follow the host's trace lines: the phase each screenshot belongs to.
phase=""
ended=0
while kill -0 "$host" 2>/dev/null; do
    sleep 1
    # The newest phase traced, then every shot taken since.
    p=$(grep -o 'phase=[A-Z]*' "$work/host.log" | tail -n 1 | cut -d= -f2 || true)
    [ -n "$p" ] && phase=$p
    if [ -n "$phase" ] && [ ! -f "$out/$phase.png" ]; then
        shot=$(grep '^screenshot: ' "$work/host.log" | tail -n 1 | cut -d' ' -f2- || true)
        if [ -n "$shot" ] && [ -f "$shot" ]; then cp "$shot" "$out/$phase.png" && echo "play: $phase"; fi
    fi
    if [ "$phase" = "ENDING" ]; then
        ended=$((ended + 1))
        [ "$ended" -ge 12 ] && break
    fi
done
grep '^trace' "$work/host.log" | tail -n 1 || true
ls "$out"
