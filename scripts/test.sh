#!/bin/sh
# Installs what the project needs, builds it twice (normal, and with
# AddressSanitizer + UndefinedBehaviorSanitizer), plus a ThreadSanitizer build
# of the threaded parts, and runs every test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 4)

./scripts/setup.sh
# The four builds and their test runs take about 9 GB; a full disk shows
# up as tests that cannot make their folders.
echo "== free disk: $(df -h . | awk 'NR == 2 { print $4 }')"

# A failed test runs once more before it counts, a guard for CI. No test
# should need it: VN_TEST_NO_RETRY=1 runs every test once, so a test that
# fails by chance shows.
retry="--repeat until-pass:2"
if [ "${VN_TEST_NO_RETRY:-0}" = 1 ]; then retry=""; fi
run_tests() {
    (cd "$1" && ctest --output-on-failure --timeout 900 $retry -j "$jobs" ${2:-})
}

echo "== normal build"
./scripts/build.sh build
run_tests build

echo "== sanitizer build (address, undefined)"
./scripts/build.sh build-asan -DVN_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan

echo "== sanitizer build (thread)"
./scripts/build.sh build-tsan -DVN_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVN_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1:suppressions=$root/tests/support/tsan_sound.supp" run_tests build-tsan "-L threads"

echo "== fuzzing (clang, libFuzzer with address and undefined checks)"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVN_SANITIZE=fuzzer -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVN_BUILD_BENCH=OFF \
    -DVN_FUZZ_SECONDS="${VN_FUZZ_SECONDS:-60}"
cmake --build "$root/build-fuzz" --target vn_fuzz_all -j "$jobs"
rm -rf "$root/build-fuzz/fuzz"
# Each target prints libFuzzer's closing statistics (executions per second,
# coverage); a failing one also prints its log's end and the input it kept.
(cd build-fuzz && ctest --verbose --timeout 900 -j "$jobs" -L fuzz)

echo "== all tests passed"
