#!/bin/sh
# Configures and builds one build folder: build.sh <folder> [cmake options...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
cmake --build "$root/$dir" -j "$jobs"
