#!/bin/sh
# Runs every fuzz target of a fuzz build for the given seconds each, one
# after the other: seeds and kept inputs from fuzz/corpus/<name>/ (left as
# they are), new inputs into <build>/corpus/<name>/, and any input that
# makes a fault into fuzz/findings/<name>/ to be kept as a regression input.
# First each target reads its large inputs (scripts/fuzz_large_inputs.py,
# past -max_len) whole, under the same time-out: a target that cannot read
# an honest large input in time would report slow inputs instead of faults.
# Prints the executions of each target; fails when a target found a fault.
set -u
build=${1:?fuzz build folder}
seconds=${2:?seconds per target}
root=$(cd "$(dirname "$0")/.." && pwd)
bundle="$build/Daymark.app"
timeout=10
large="$build/large-inputs"
# Made anew each run: an input dropped or renamed since the last one goes.
rm -rf "$large"
python3 "$root/scripts/fuzz_large_inputs.py" "$large" || exit 1
failed=""

# ASan's leak check is off: with it, libFuzzer's own (-detect_leaks) would
# only run an input a second time to look for leaks it cannot report.
run() {
    DAYMARK_BUNDLE="$bundle" TZ=Asia/Shanghai LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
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
        run "$target" -timeout=$timeout -detect_leaks=0 -rss_limit_mb=2048 -close_fd_mask=3 -artifact_prefix="$findings/" \
            "$large/$name"/* >"$build/fuzz-$name-large.log" 2>&1
        if [ $? -ne 0 ]; then
            failed="$failed $name"
            echo "fuzz $name: FAULT on a large input (see $build/fuzz-$name-large.log)"
            continue
        fi
        # How much of the time-out the slowest took, and how many times
        # over it fits in it, so that a log shows the margin a slower or
        # busier machine has.
        slowest=$(sed -n 's/^Executed \(.*\) in \([0-9]*\) ms$/\2 \1/p' "$build/fuzz-$name-large.log" | sort -n | tail -1)
        if [ -n "$slowest" ]; then
            ms=${slowest%% *}
            margin=$(awk -v ms="$ms" -v s="$timeout" 'BEGIN { if (ms > 0) printf "%.1f", s * 1000 / ms; else print "many" }')
            echo "fuzz $name: large inputs read, the slowest in $ms ms of ${timeout} s, a margin of ${margin}x ($(basename "${slowest#* }"))"
        fi
    fi
    # shellcheck disable=SC2086
    run "$target" "$work" "$root/fuzz/corpus/$name" $dict -max_total_time="$seconds" \
        -timeout=$timeout -detect_leaks=0 -rss_limit_mb=2048 -max_len=65536 -close_fd_mask=3 \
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
