#!/usr/bin/env python3
"""Runs the benchmarks that have a floor, each 5 times (or BENCH_REPETITIONS),
and prints one line per goal: the median ratio of paired runs, the two
medians, and the counters that show both sides did the same work. The runs
of the two sides of a ratio alternate in one process (interleaved
repetitions), so that a loaded machine moves both sides alike.

usage: bench_ratios.py BUILD_DIR
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPETITIONS = int(os.environ.get("BENCH_REPETITIONS", "5"))


def case_name(run_name):
    """A benchmark's name with its arguments ("BM_Sync/100"), without the
    run's settings ("iterations:3", "real_time")."""
    return "/".join(part for part in run_name.split("/") if ":" not in part and part not in ("real_time", "manual_time"))


def run(build, binary, pattern):
    """Each benchmark matched: {name: entry}, where entry holds the median of
    every numeric field over the runs and "runs" the runs themselves in the
    order they ran. The repetitions of all matched benchmarks are
    interleaved in one process, so that both sides of a ratio share the
    machine's load as it comes and goes."""
    path = os.path.join(build, "bench", binary)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(
            [path, "--benchmark_filter=" + pattern, "--benchmark_repetitions=%d" % REPETITIONS,
             "--benchmark_enable_random_interleaving=true", "--benchmark_out=" + out.name,
             "--benchmark_out_format=json"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        report = json.load(open(out.name))
    runs = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") == "aggregate":
            continue
        if entry.get("error_occurred"):
            sys.exit("%s: %s failed: %s" % (binary, entry["run_name"], entry.get("error_message")))
        runs.setdefault(case_name(entry["run_name"]), []).append(entry)
    medians = {}
    for name, entries in runs.items():
        merged = dict(entries[0])
        for field, value in entries[0].items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                merged[field] = statistics.median(e[field] for e in entries if field in e)
        merged["runs"] = entries
        medians[name] = merged
    return medians


def paired(a, b, value):
    """The median over the runs of value(a's run) / value(b's run), pairing
    the runs of both sides in the order they ran."""
    pairs = list(zip(a["runs"], b["runs"]))
    return statistics.median(value(x) / value(y) for x, y in pairs)


def seconds(entry, field="real_time"):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
    return entry[field] * scale


def same(name, a, b, counter):
    """The counter of both sides, or an exit when they differ."""
    left, right = a.get(counter), b.get(counter)
    if left is None or right is None or abs(left - right) > 0.5:
        sys.exit("%s: the two sides did not do the same work (%s %s vs %s)" % (name, counter, left, right))
    return "%s %g" % (counter, left)


def line(goal, ratio, target, detail):
    mark = "met" if target is None or ratio <= target else "NOT met"
    bound = "" if target is None else " (goal <= %.2g: %s)" % (target, mark)
    print("%-34s ratio %6.2f%s  %s" % (goal, ratio, bound, detail))


def time_ratio(goal, target, store, floor, counter):
    ratio = paired(store, floor, seconds)
    line(goal, ratio, target, "%.3f ms vs floor %.3f ms, %s" % (
        seconds(store) * 1e3, seconds(floor) * 1e3, same(goal, store, floor, counter)))


def launch_wall(build):
    """The median wall time of `daymark --screenshot` on a second launch."""
    daymark = os.path.join(build, "daymark")
    if not os.path.exists(daymark):
        return None
    home = tempfile.mkdtemp(prefix="daymark-launch-")
    env = dict(os.environ, DAYMARK_HOME=home, DAYMARK_BUNDLE=os.path.join(build, "Daymark.app"))
    shot = os.path.join(home, "shot.png")
    try:
        subprocess.run([daymark, "--screenshot", shot], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        walls = []
        for _ in range(REPETITIONS):
            start = time.monotonic()
            subprocess.run([daymark, "--screenshot", shot], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            walls.append(time.monotonic() - start)
        return statistics.median(walls)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def sync_lines(build):
    """The sync's upload beside its two floors at each size (the share of
    the floor's items/s and its goal), and its download beside its floor
    (the ratio of their times and its goal), with the counters that show
    both sides carried the same items."""
    s = run(build, "bench_schedulesync", ".")
    pairs = [("BM_SlowSyncOfSchedules/%d" % n, "BM_FloorEncodeGzipPost/%d" % n,
              "sync up %s items, items/s vs floor" % format(n, ","), 0.6 if n >= 1000 else None)
             for n in (100, 1000, 10000)]
    # The same sessions beside a minimal SyncML client on the same peer.
    pairs += [("BM_SlowSyncOfSchedules/%d" % n, "BM_FloorSyncMLSession/%d" % n,
               "sync up %s items vs SyncML floor" % format(n, ","), None) for n in (100, 1000, 10000)]
    for sync, floor, goal, target in pairs:
        if sync not in s or floor not in s:
            sys.exit("%s: %s did not run" % (goal, sync if sync not in s else floor))
        share = paired(s[sync], s[floor], lambda r: r["items_per_second"])
        bound = " (no goal)" if target is None else " (goal >= %.1f: %s)" % (
            target, "met" if share >= target else "NOT met")
        print("%-34s share %5.2f%s  %.0f vs floor %.0f items/s, %s" % (
            goal, share, bound, s[sync]["items_per_second"], s[floor]["items_per_second"],
            same(goal, s[sync], s[floor], "items")
            + ("" if "item_bytes" not in s[floor] else ", " + same(goal, s[sync], s[floor], "item_bytes"))
            # The client waits for each reply; the floor's sink answers at once.
            + ("" if "peer_answering_ms" not in s[sync] else ", the peer answering %.1f of the session's %.1f ms"
               % (s[sync]["peer_answering_ms"], seconds(s[sync]) * 1e3))
            + ("" if "peer_answering_ms" not in s[floor] else " and %.1f of the floor's %.1f ms"
               % (s[floor]["peer_answering_ms"], seconds(s[floor]) * 1e3))))
    # The other direction: the same items (the very ones another device's
    # slow sync sent) received, stored and expanded, beside the floor's
    # least work for them; the time of one side over the other's.
    goal = "sync down 10,000 items vs floor"
    down, floor = "BM_SlowSyncFromServerOfTenThousandSchedules", "BM_FloorFromServer"
    if down not in s or floor not in s:
        sys.exit("%s: %s did not run" % (goal, down if down not in s else floor))
    down, floor = s[down], s[floor]
    line(goal, paired(down, floor, seconds), 2.0, "%.1f ms vs floor %.1f ms, %s, instances stored %g vs %g" % (
        seconds(down) * 1e3, seconds(floor) * 1e3,
        ", ".join(same(goal, down, floor, counter) for counter in ("items", "item_bytes")),
        down["instances"], floor["instances"]))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    print("== medians of %d runs; ratio = the store's side / its floor (lower is better)" % REPETITIONS)

    e = run(build, "bench_expansion", "MonthRange|SaveOne|SaveDaily")
    time_ratio("month query, 10,000 schedules", None, e["BM_MonthRangeQueryOver10000Schedules"],
               e["BM_MonthRangeQueryFloor"], "occurrences")
    print("%-34s %.3f ms (goal <= 30 ms)" % ("month query, absolute", seconds(e["BM_MonthRangeQueryOver10000Schedules"]) * 1e3))
    one, batch = e["BM_SaveOneDailySchedule"], e["BM_SaveDailySchedulesBatchedFloor"]
    line("single save per instance", paired(one, batch, lambda r: r["per_instance"]), 1.5,
         "%.3f us vs batched %.3f us, instances %g per save vs %g per batch" % (
             one["per_instance"] * 1e6, batch["per_instance"] * 1e6, one["instances"], batch["instances"]))

    n = run(build, "bench_notes", ".")
    for store, floor, goal in (("BM_UnfinishedNotes", "BM_UnfinishedFloor", "open notes list"),
                               ("BM_FinishedNotes", "BM_FinishedFloor", "finished notes list"),
                               ("BM_TodayPageNotes", "BM_TodayPageFloor", "today page notes")):
        time_ratio(goal, 2.0, n[store], n[floor], "rows")

    i = run(build, "bench_instances", "CreateScheduleInstances|BareSqliteInsertFloor")
    line("instance insert (730 rows)", paired(i["BM_CreateScheduleInstances"], i["BM_BareSqliteInsertFloor"], seconds),
         None, "%.3f ms vs floor %.3f ms" % (seconds(i["BM_CreateScheduleInstances"]) * 1e3,
                                           seconds(i["BM_BareSqliteInsertFloor"]) * 1e3))
    b = run(build, "bench_birthdays", ".")
    time_ratio("birthday marks of a month grid", None, b["BM_MarkMonthGridBirthdays"],
               b["BM_MarkMonthGridBareSqlite"], "marked")

    # Each pair in a process of its own: the month of twenty calendars keeps
    # their stores, and the large file's look-ups a 7 MB parse, while they
    # run; sharing a process, the first-month pair measured what those left
    # behind (caches they filled or evicted, the heap they freed) as much
    # as its own read. The pair's two sides still alternate.
    d = run(build, "bench_devicecalendars", "LoadEventsOfAMonth|LibicalFloor")
    time_ratio("device events of a month", 1.3, d["BM_LoadEventsOfAMonth"], d["BM_LibicalFloor"], "events")
    d = run(build, "bench_devicecalendars", "FirstMonthOfALargeFile")
    time_ratio("first month of a large device calendar", 1.5, d["BM_FirstMonthOfALargeFile"],
               d["BM_FirstMonthOfALargeFileFloor"], "events")
    d = run(build, "bench_devicecalendars", "FirstMonthOfARoster")
    time_ratio("first month of a roster of 100,000 dated exceptions", 1.5, d["BM_FirstMonthOfARoster"],
               d["BM_FirstMonthOfARosterFloor"], "events")
    # A views' query of a month of daily series begun long ago, on a file
    # already read: its cost per occurrence shown beside libical's iterators
    # set to the month, and the same whether the series began in 2000 or in
    # 1500 (the month is found by a jump, not by walking the years).
    d = run(build, "bench_devicecalendars", "MonthOf(ThreeHundred|AHundred)")
    for case, goal in (("ThreeHundredDailySeriesSince2000", "month of 300 daily series since 2000"),
                       ("AHundredDailySeriesSince1500", "month of 100 daily series since 1500")):
        store, floor = d["BM_MonthOf" + case], d["BM_MonthOf" + case + "Floor"]
        line(goal, paired(store, floor, lambda r: r["per_event"]), None,
             "%.2f us vs floor %.2f us per occurrence, %s" % (
                 store["per_event"] * 1e6, floor["per_event"] * 1e6, same(goal, store, floor, "events")))
    old, ancient = d["BM_MonthOfThreeHundredDailySeriesSince2000"], d["BM_MonthOfAHundredDailySeriesSince1500"]
    line("per occurrence, since 1500 / 2000", paired(ancient, old, lambda r: r["per_event"]), 1.5,
         "%.2f us vs %.2f us" % (ancient["per_event"] * 1e6, old["per_event"] * 1e6))
    # A month of a daily series changed from each of 20,000 days on: its
    # cost follows the month, not the changes.
    d = run(build, "bench_devicecalendars", "MonthOfTwentyThousandChanges")
    time_ratio("month of a series of 20,000 changes", None, d["BM_MonthOfTwentyThousandChangesOfASeries"],
               d["BM_MonthOfTwentyThousandChangesOfASeriesFloor"], "events")
    d = run(build, "bench_devicecalendars", "ImportWith")
    time_ratio("import of a year with its self-check", 1.5, d["BM_ImportWithSelfCheck"],
               d["BM_ImportWithoutSelfCheck"], "series")

    sync_lines(build)

    u = run(build, "bench_ui", ".")
    redraw = u["BM_MonthScreenFullRedraw"]
    print("%-34s %.3f ms per full redraw of %g views" % ("month screen", seconds(redraw) * 1e3, redraw["views"]))

    wall = launch_wall(build)
    if wall is not None:
        print("%-34s %.0f ms wall (goal < 200 ms: %s)" % ("second launch --screenshot", wall * 1e3,
                                                            "met" if wall < 0.2 else "NOT met"))


if __name__ == "__main__":
    main()
