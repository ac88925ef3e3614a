#!/usr/bin/env python3
"""The whole job through a USB serial adapter's latency timer.

The three tools in the order of the demo (glyphload2, glyphcheck2,
glyphcheck1) against cpusim paced at 115200 baud, without an adapter and
with one holding the board's bytes (cpusim --adapter-latency) at 16, 2 and
1 ms. The settings take turns within each round, so that all meet the same
load. For each: the job's wall time against the line-rate limit (the raw
bytes of every frame both ways, from the board's transcript), and against
the job without the adapter. Writes the section "## USB adapter latency
timer" of the results file, keeping the rest. Run by hand through
scripts/bench-adapter; standard library only.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import sys
import tempfile

import wire_bench as wb
from results_file import replace_section

SECTION = "## USB adapter latency timer"
SETTINGS = (None, 16, 2, 1)  # None: no adapter
GOAL_AT_1_MS = 1.02  # the job at 1 ms against the job without the adapter


def job(ctx, store, adapter_ms, round_number):
    """One whole job on one board, as on a bench: per tool (wall s, exit
    status), and the line-rate limit of the whole job in s. The board runs
    until the job is over and is then stopped, so that it never hangs up
    while a tool still writes its last ACK."""
    transcript = ctx.file("adapter-%s-%d.transcript" % (adapter_ms, round_number))
    board = wb.Board(ctx, store, transcript, paced=True, adapter_ms=adapter_ms, sessions=None)
    runs = {}
    try:
        for tool in wb.TOOLS:
            done = wb.run_tool(ctx, tool, board.port, wb.PACED_TIMEOUT_S)
            runs[tool] = (done.wall_s, done.status if not done.timed_out else -1)
            if done.status != 0 or done.timed_out:
                with open(ctx.file(tool + ".out"), errors="replace") as out:
                    said = out.read()[-600:]
                print("%s with %s: exit %d%s\n%s" % (tool, label(adapter_ms), done.status,
                                                    ", timed out" if done.timed_out else "", said), file=sys.stderr)
    finally:
        board.process.terminate()
        board.close()
    limit = wb.line_bytes(wb.read_transcript(transcript)) * wb.BITS_PER_BYTE / wb.BAUD
    # cpusim's own account of the timer's cost: how long the last byte of
    # each answer waited in the adapter after it left the wire, summed. It
    # is the model's hold alone, which the machine's load does not move.
    found = re.search(r"the adapter held the answers' last bytes ([0-9.]+) s", board.log())
    held = float(found.group(1)) if found else 0.0
    return runs, limit, held


def verdict(ok):
    return "met" if ok else "**missed**"


def label(adapter_ms):
    return "no adapter" if adapter_ms is None else "%d ms" % adapter_ms


def rows(results):
    """Medians over the rounds, one row per setting."""
    def median_of(adapter_ms, pick):
        return statistics.median(pick(run) for run in results[adapter_ms])

    def job_wall(run):
        return sum(run[0][t][0] for t in wb.TOOLS)

    def job_limit(run):
        return run[1]

    def job_held(run):
        return run[2]

    base = median_of(None, job_wall)
    out = []
    for adapter_ms in SETTINGS:
        wall = median_of(adapter_ms, job_wall)
        limit = median_of(adapter_ms, job_limit)
        tools = ", ".join("%s %.2f s" % (t, median_of(adapter_ms, lambda run, t=t: run[0][t][0])) for t in wb.TOOLS)
        failed = sum(1 for run in results[adapter_ms] for t in wb.TOOLS if run[0][t][1] != 0)
        ratio = wall / base
        held = median_of(adapter_ms, job_held)
        if adapter_ms == 1:
            goal = "≤ %.2f × no adapter" % GOAL_AT_1_MS
            met = "wall %s, held %s" % (verdict(ratio <= GOAL_AT_1_MS and not failed),
                                        verdict(1 + held / base <= GOAL_AT_1_MS and not failed))
        else:
            goal, met = "—", "—"
        out.append("| %s | %.3f s | %.3f s | %.4f | **%.4f** | %+.2f s | %.3f s (%.2f %%) | %s%s | %s | %s |" % (
            label(adapter_ms), wall, limit, wall / limit, ratio, wall - base, held, 100 * held / base, tools,
            "; %d runs failed" % failed if failed else "", goal, met))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="directory of the built programs")
    parser.add_argument("--helpers", required=True, help="directory of run_measured")
    parser.add_argument("--results", required=True, help="markdown file to update")
    parser.add_argument("--rounds", type=int, default=1, help="rounds of every setting (medians shown)")
    args = parser.parse_args()

    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    ctx = wb.Context(os.path.abspath(args.bin), os.path.abspath(args.helpers),
                     tempfile.mkdtemp(prefix="glyph-adapter-bench-", dir=shm))
    load_before = os.getloadavg()
    results = {adapter_ms: [] for adapter_ms in SETTINGS}
    try:
        for round_number in range(args.rounds):
            for adapter_ms in SETTINGS:
                print("round %d, %s (about 25 s)..." % (round_number + 1, label(adapter_ms)), file=sys.stderr)
                # A fresh board as from the factory each time: part 1, no part 2.
                store = wb.prepare_store(ctx, "store-%s-%d" % (adapter_ms, round_number))
                results[adapter_ms].append(job(ctx, store, adapter_ms, round_number))
    finally:
        shutil.rmtree(ctx.work, ignore_errors=True)
    load_after = os.getloadavg()

    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")
    lines = [
        SECTION,
        "",
        "- Date: %s; %d cores; kernel %s" % (now, os.cpu_count() or 0, platform.release()),
        "- Load average (1, 5, 15 min) at the start: %s; at the end: %s"
        % (" ".join("%.2f" % x for x in load_before), " ".join("%.2f" % x for x in load_after)),
        "- Command: `scripts/bench-adapter --rounds %d`; %d round(s), the settings taking turns "
        "within each; medians shown" % (args.rounds, args.rounds),
        "- The job: glyphload2, glyphcheck2, glyphcheck1 against one `cpusim --baud 115200` and, for "
        "the adapter, `--adapter-latency MS`: the board's bytes reach the tool in packets of 62, "
        "a shorter one when the timer, counted from the last packet handed over, runs out. Wall "
        "time of each tool from its start to its exit; the line-rate limit is the raw bytes of "
        "every frame both ways (board's transcript) × 10 bits ÷ 115200",
        "",
        "- Held: cpusim's account of how long the last byte of each answer waited in the adapter "
        "after it left the wire, summed over the job: the timer's cost alone, which the "
        "machine's load does not move, set against the job's wall time without the adapter",
        "",
        "| Adapter timer | Job wall | Line limit | Wall / limit | Wall / no adapter | Cost | Held (share) | "
        "Tools | Goal | Goal met |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ] + rows(results)
    print("\n".join(lines))
    replace_section(args.results, SECTION, lines)


if __name__ == "__main__":
    main()
