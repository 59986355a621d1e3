#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; exits non-zero on any failure or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
suite_install_packages

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DSUITE_TESTS=ON
cmake --build build/test

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
ctest --test-dir build/test --output-on-failure -j "$(nproc)" 2>&1 | tee build/test/ctest.log

# Fuzz targets (fuzz/*_fuzz.cpp): built with clang and libFuzzer under
# AddressSanitizer and UBSan, each run for a bounded time on a copy of its
# seed corpus. A crash, leak, hang or sanitizer report fails the run.
FUZZ_SECONDS="${FUZZ_SECONDS:-25}"
fuzz_targets=()
for source in fuzz/*_fuzz.cpp; do
    [ -e "$source" ] && fuzz_targets+=("$(basename "$source" .cpp)")
done
if [ ${#fuzz_targets[@]} -gt 0 ]; then
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSUITE_TESTS=OFF -DSUITE_FUZZ=ON \
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
    cmake --build build/fuzz --target "${fuzz_targets[@]}"
    mkdir -p build/fuzz/artifacts
    for target in "${fuzz_targets[@]}"; do
        corpus="$(mktemp -d)"
        if [ -d "fuzz/corpus/$target" ]; then cp -r "fuzz/corpus/$target/." "$corpus/"; fi
        echo "Fuzzing $target for ${FUZZ_SECONDS}s"
        log="build/fuzz/$target.log"
        status=0
        "build/fuzz/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="build/fuzz/artifacts/$target-" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
        rm -rf "$corpus"
        if [ "$status" -ne 0 ]; then
            tail -n 120 "$log"
            echo "Fuzz target $target failed (log: $log)" >&2
            exit 1
        fi
        grep -E "stat::number_of_executed_units|Done " "$log" || true
    done
fi

# The test count closes the run, after the fuzzers' statistics.
grep -E "tests passed|tests failed" build/test/ctest.log | tail -n 1
