#!/usr/bin/env bash
# Builds every libFuzzer target with clang under ASan+UBSan in a build directory of its own (the main build
# stays GCC) and runs each for the given seconds (default 60), starting from its seed corpus in
# fuzz/corpus/<target>/ (fuzz/devservice/corpus/<target>/ for the service's own). Prints per target:
# executions, executions/s, corpus size, crashes. Exits non-zero when any target crashed; the crashing
# inputs are kept in <build>/fuzz-artifacts/<target>/.
# ZAV_FUZZ_RUNS=N also ends each target after N executions (a long run: ZAV_FUZZ_RUNS=10000000 ... 3600).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="${ZAV_FUZZ_BUILD:-build-fuzz}"
./scripts/deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DZAV_FUZZ=ON -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=OFF >/dev/null
mapfile -t targets < <(cmake --build "$build" --target help | grep -oE '^fuzz_[a-z0-9_]+: phony' | cut -d: -f1 | grep -v '_autogen' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets" >&2
    exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# ASan's defaults made a room target take 1.8 times the CPU time per input and the mention rule 4.6 times
# (its expression compiler allocates big buffers): every new allocation filled with a marker byte
# (uninitialised reads are not what ASan finds), a 256 MB quarantine that keeps the allocator's working set
# out of the caches (32 MB still holds many inputs' frees), and 30-frame allocation stacks (10 still name
# the caller in a report).
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:max_malloc_fill_size=0:quarantine_size_mb=32"
ASAN_OPTIONS+=":malloc_context_size=10:suppressions=$PWD/tests/asan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

failed=0
printf '%-22s %14s %10s %8s %8s\n' target executions exec/s corpus crashes
for t in "${targets[@]}"; do
    bin="$(find "$build" -type f -name "$t" -perm -u+x | head -1)"
    work="$build/fuzz-corpus/$t"
    artifacts="$build/fuzz-artifacts/$t"
    mkdir -p "$work" "$artifacts"
    seeds=()
    for d in "fuzz/corpus/$t" "fuzz/devservice/corpus/$t"; do
        [ -d "$d" ] && seeds+=("$d")
    done
    log="$build/fuzz-$t.log"
    status=0
    runs=()
    [ -n "${ZAV_FUZZ_RUNS:-}" ] && runs=(-runs="$ZAV_FUZZ_RUNS")
    "$bin" -max_total_time="$seconds" "${runs[@]}" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096 \
        -max_len=65536 -artifact_prefix="$artifacts/" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?
    execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)"
    rate="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)"
    corpus="$(find "$work" -type f | wc -l)"
    crashes="$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)"
    printf '%-22s %14s %10s %8s %8s\n' "$t" "${execs:-0}" "${rate:-0}" "$corpus" "$crashes"
    if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
        failed=1
        echo "  $t failed (exit $status); log: $log" >&2
        grep -m5 -E 'ERROR|SUMMARY|runtime error' "$log" >&2 || true
    fi
done
exit "$failed"
