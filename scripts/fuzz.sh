#!/bin/sh
# Runs every fuzz target of a fuzz build for the given seconds each, one
# after the other: seeds and kept inputs from fuzz/corpus/<name>/ (left as
# they are), new inputs into <build>/corpus/<name>/, and any input that
# makes a fault into fuzz/findings/<name>/ to be kept as a regression input.
# First each target reads its large inputs (scripts/fuzz_large_inputs.py,
# past -max_len) whole, under the same bound: a target that cannot read
# an honest large input in time would report slow inputs instead of faults.
# An input's cost is bounded in CPU time (the harness's profiling timer,
# fuzz/FuzzMain.cpp), never in wall-clock time, which on a shared machine
# mostly measures the wait for a core; libFuzzer's wall-clock -timeout is
# only a guard against an input that hangs without using the CPU.
# Prints the executions of each target; fails when a target found a fault,
# and when the slowest large input leaves less than a 3x margin under the
# CPU bound.
set -u
build=${1:?fuzz build folder}
seconds=${2:?seconds per target}
root=$(cd "$(dirname "$0")/.." && pwd)
bundle="$build/Daymark.app"
# An input's CPU bound is the reader's own (the limit a reader of outside
# files runs under, platform/kits/ReaderProcess.h): the calendar and card
# targets run that reader's code, and an input it reads within the bound
# here, in a sanitizer build, it reads within the limit in the program.
cpu_bound=$(sed -n 's/.*unsigned cpuSeconds { *\([0-9][0-9]*\) *};.*/\1/p' "$root/platform/kits/ReaderProcess.h")
[ -n "$cpu_bound" ] || { echo "fuzz: the reader's CPU limit is not found in platform/kits/ReaderProcess.h"; exit 1; }
hang_guard=300
margin_wanted=3
large="$build/large-inputs"
# Made anew each run: an input dropped or renamed since the last one goes.
rm -rf "$large"
python3 "$root/scripts/fuzz_large_inputs.py" "$large" || exit 1
failed=""

# ASan's leak check is off: with it, libFuzzer's own (-detect_leaks) would
# only run an input a second time to look for leaks it cannot report.
run() {
    DAYMARK_BUNDLE="$bundle" DAYMARK_FUZZ_CPU_SECONDS=$cpu_bound TZ=Asia/Shanghai LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
        ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}

for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target" | sed 's/^fuzz_//')
    work="$build/corpus/$name"
    findings="$root/fuzz/findings/$name"
    mkdir -p "$work" "$findings"
    dict=""
    [ -f "$root/fuzz/dict/$name.dict" ] && dict="-dict=$root/fuzz/dict/$name.dict"
    log="$build/fuzz-$name.log"
    if [ -d "$large/$name" ]; then
        # The harness adds each input's CPU time to the log, in the order
        # the inputs are named.
        cpu_log="$build/fuzz-$name-large.cpu"
        rm -f "$cpu_log"
        DAYMARK_FUZZ_CPU_LOG="$cpu_log" run "$target" -timeout=$hang_guard -detect_leaks=0 -rss_limit_mb=2048 \
            -close_fd_mask=3 -artifact_prefix="$findings/" "$large/$name"/* >"$build/fuzz-$name-large.log" 2>&1
        if [ $? -ne 0 ]; then
            failed="$failed $name"
            echo "fuzz $name: FAULT on a large input (see $build/fuzz-$name-large.log)"
            continue
        fi
        # The slowest in CPU time, and how many times over it fits in the
        # bound: below the margin wanted, a slower machine would fail.
        slowest=$(for f in "$large/$name"/*; do basename "$f"; done | paste -d' ' "$cpu_log" - | sort -n | tail -1)
        ms=${slowest%% *}
        if [ -z "$ms" ] || [ "$(wc -l <"$cpu_log")" -ne "$(ls "$large/$name" | wc -l)" ]; then
            failed="$failed $name"
            echo "fuzz $name: the CPU times of its large inputs are missing (see $cpu_log)"
            continue
        fi
        margin=$(awk -v ms="$ms" -v s="$cpu_bound" 'BEGIN { if (ms > 0) printf "%.1f", s * 1000 / ms; else print "many" }')
        echo "fuzz $name: large inputs read, the slowest in $ms ms of CPU of ${cpu_bound} s, a margin of ${margin}x (${slowest#* })"
        if [ $((ms * margin_wanted)) -gt $((cpu_bound * 1000)) ]; then
            failed="$failed $name"
            echo "fuzz $name: the slowest large input leaves less than a ${margin_wanted}x margin under the CPU bound"
        fi
    fi
    # shellcheck disable=SC2086
    run "$target" "$work" "$root/fuzz/corpus/$name" $dict -max_total_time="$seconds" \
        -timeout=$hang_guard -detect_leaks=0 -rss_limit_mb=2048 -max_len=65536 -close_fd_mask=3 \
        -artifact_prefix="$findings/" >"$log" 2>&1
    status=$?
    runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 | awk '{print $2}')
    if [ $status -ne 0 ]; then
        failed="$failed $name"
        echo "fuzz $name: FAULT after ${runs:-?} runs (see $log, input in fuzz/findings/$name/)"
    else
        echo "fuzz $name: ${runs:-?} runs in ${seconds} s, no fault"
    fi
    rmdir "$findings" 2>/dev/null
done
if [ -n "$failed" ]; then
    echo "fuzz: faults in$failed"
    exit 1
fi
