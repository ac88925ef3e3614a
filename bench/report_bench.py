#!/usr/bin/env python3
"""glyphreport over many records: generates synthetic record files with
bench/report_records.cpp (several stations, JSON Lines and CSV), runs
glyphreport over all of them several times, and takes the median wall time
and the peak memory of the runs.

Writes the section "## glyphreport" of the results file, keeping the rest.
Standard library only; run by hand (scripts/bench-report).
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import tempfile
import time

from results_file import replace_section


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder of glyphreport and report_records")
    parser.add_argument("--results", required=True)
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--stations", type=int, default=4)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="report-bench-")
    try:
        files = subprocess.run([os.path.join(args.bin, "report_records"), work, str(args.records),
                                str(args.stations)], check=True, capture_output=True, text=True).stdout.split()
        size = sum(os.path.getsize(f) for f in files)
        page = os.path.join(work, "report.html")
        argv = [os.path.join(args.bin, "glyphreport"), "-o", page] + files
        load0 = os.getloadavg()
        walls = []
        cpus = []
        peak = 0
        summary = ""
        for _ in range(args.runs):
            started = time.monotonic()
            child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out, err = child.stdout.read(), child.stderr.read()
            _, status, usage = os.wait4(child.pid, 0)
            walls.append(time.monotonic() - started)
            cpus.append(usage.ru_utime + usage.ru_stime)
            peak = max(peak, usage.ru_maxrss)
            if os.waitstatus_to_exitcode(status) != 0:
                raise SystemExit("glyphreport failed: " + err.decode("utf-8", "replace"))
            summary = out.decode("utf-8", "replace")
        load1 = os.getloadavg()
        median = statistics.median(walls)
        page_size = os.path.getsize(page)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    boards = next((line for line in summary.splitlines() if line.startswith("records: ")), "")
    goal = "met" if median < 5 else "**missed**"
    lines = [
        "## glyphreport",
        "",
        "`scripts/bench-report` on %s, %s, %d cores; load average %.2f at the start, %.2f at the end."
        % (datetime.date.today().isoformat(), platform.machine(), os.cpu_count(), load0[0], load1[0]),
        "",
        "| records | files | input | runs | wall (median, min, max) | CPU, user+sys (median) | peak memory | page "
        "| goal (wall < 5 s) |",
        "|---|---|---|---|---|---|---|---|---|",
        "| %d | %d (%d JSON Lines, %d CSV) | %.1f MB | %d | **%.2f s** (%.2f, %.2f) | %.2f s | %d MiB | %.0f KB | %s |"
        % (args.records, len(files), sum(1 for f in files if f.endswith(".jsonl")),
           sum(1 for f in files if f.endswith(".csv")), size / 1e6, args.runs, median, min(walls), max(walls),
           statistics.median(cpus), peak // 1024, page_size / 1e3, goal),
        "",
        "Command: `scripts/bench-report` (`--records N`, `--stations N`, `--runs N`). The records come from",
        "`bench/report_records.cpp`, written by the station's own writer: %d stations of eight slots, about"
        % args.stations,
        "6 % failed tries with retries, ports that did not open, interrupted and slow boards. The time is",
        "glyphreport's whole run: reading and checking every line, counting, writing the page and the summary.",
        "The summary said: `%s`. On a machine shared with other work the wall time is the CPU time" % boards,
        "plus the waits for a core; the CPU column is what glyphreport itself spent.",
    ]
    replace_section(args.results, "## glyphreport", lines)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
