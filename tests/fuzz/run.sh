#!/bin/sh
# Runs one libFuzzer target for a fixed time from a writable copy of its seeds:
#   run.sh BINARY SECONDS WORK_DIR DICT_OR_EMPTY SEED_DIR...
# A crash, leak, time-out or memory blow-up fails the test. The input that
# caused it is kept under WORK_DIR/artifacts and printed in hex, so the log
# shows it; once fixed, copy it into the target's seed folder.
set -u
bin=$1; seconds=$2; work=$3; dict=$4; shift 4
name=$(basename "$bin")
corpus="$work/$name/corpus"
artifacts="$work/artifacts"
log="$work/$name/log.txt"
mkdir -p "$corpus" "$artifacts"
for d in "$@"; do
    [ -d "$d" ] && find "$d" -maxdepth 1 -type f -exec cp -n {} "$corpus"/ \;
done
# The time-out is there for an input that never ends. The largest image a
# decoder allows takes seconds under the sanitizers, and a machine busy with
# other builds stretches that, so it is set well above both.
set -- -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-"
if [ -n "$dict" ]; then set -- "$@" -dict="$dict"; fi
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$bin" "$@" "$corpus" >"$log" 2>&1
status=$?
# The closing statistics: executions per second, coverage, corpus size.
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::|Done )' "$log"
if [ "$status" -ne 0 ]; then
    echo "$name: libFuzzer failed with status $status; the end of its log:"
    tail -n 80 "$log"
    for f in "$artifacts/$name"-*; do
        [ -f "$f" ] || continue
        echo "input kept as $f:"
        od -A x -t x1z -v "$f" | head -n 64
    done
fi
exit "$status"
