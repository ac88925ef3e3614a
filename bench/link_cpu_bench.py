#!/usr/bin/env python3
"""The tools' own CPU and wall time on one paced link, builds side by side.

For each build (NAME=DIR holding glyphload2, glyphcheck2, glyphcheck1 and
cpusim) and each repetition: one board paced at 115200 baud holding part 1,
then the three tools in the order of the demo (glyphload2 writes part 2, the
verifiers read the board's files back). The builds take turns at each
repetition, so that both meet the same load on a shared machine. Each tool
runs under run_measured (bench/run_measured.c): wall time from start to
exit, and the process's own user + system time. The one-minute load average
is taken before each run. Prints a Markdown table of medians; with
--results, writes it into that file under its own section title.
Standard library only; run by hand:

  cc -O2 -o /tmp/run_measured bench/run_measured.c
  python3 bench/link_cpu_bench.py --run-measured /tmp/run_measured \\
      --build before=OLD/build/bin --build after=build/bin --repeat 3
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import tempfile

from results_file import replace_section

BAUD = "115200"
TOOLS = ("glyphload2", "glyphcheck2", "glyphcheck1")
GOAL_CPU_SHARE = 0.005  # of one core
GOAL_WALL_RATIO = 1.01  # against the first build's
TIMEOUT_S = 120


def measured(run_measured, report, argv, env):
    """(status, wall s, cpu s) of argv run through run_measured."""
    subprocess.run([run_measured, str(TIMEOUT_S), report] + argv, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(report) as f:
        fields = dict(field.split("=") for field in f.read().split())
    cpu = (int(fields["user_us"]) + int(fields["system_us"])) / 1e6
    return int(fields["status"]), int(fields["wall_ns"]) / 1e9, cpu


def one_job(bindir, run_measured, cpusim=None, board_args=()):
    """The three tools against one fresh paced board: {tool: (status, wall, cpu, load)}."""
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    work = tempfile.mkdtemp(prefix="link-cpu-", dir=base)
    try:
        store = os.path.join(work, "store")
        os.makedirs(store)
        subprocess.run([os.path.join(bindir, "glyphview"), "--part", "1", os.path.join(store, "0&000000.DAT")],
                       check=True, stdout=subprocess.DEVNULL)
        board = subprocess.Popen([cpusim or os.path.join(bindir, "cpusim"), "--store", store, "--baud", BAUD]
                                 + list(board_args),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        device = board.stdout.readline().decode().strip()
        env = dict(os.environ, LC_ALL="C", COM3=device)
        results = {}
        for tool in TOOLS:
            load = os.getloadavg()[0]
            status, wall, cpu = measured(run_measured, os.path.join(work, "report"),
                                         [os.path.join(bindir, tool), "3"], env)
            results[tool] = (status, wall, cpu, load)
        board.terminate()
        board.wait(10)
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", required=True, help="NAME=DIR, repeatable; the first is the base")
    parser.add_argument("--run-measured", required=True)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cpusim", help="one board program for every build (default: each build's own)")
    parser.add_argument("--board-arg", action="append", default=[],
                        help="an argument more for the board, repeatable (e.g. --board-arg=--slice-bytes=62)")
    parser.add_argument("--results", help="Markdown file to write the section into")
    parser.add_argument("--section", default="## The tools' CPU on one paced link, side by side")
    args = parser.parse_args()
    builds = [tuple(b.rsplit("=", 1)) for b in args.build]
    runs = {name: {tool: [] for tool in TOOLS} for name, _ in builds}
    start = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    for repetition in range(args.repeat):
        for name, bindir in builds:
            for tool, result in one_job(bindir, args.run_measured, args.cpusim, args.board_arg).items():
                runs[name][tool].append(result)
                print(f"{repetition} {name} {tool}: status {result[0]} wall {result[1]:.3f} s "
                      f"cpu {result[2]:.3f} s load {result[3]:.2f}", flush=True)
    base = builds[0][0]
    lines = [
        args.section, "",
        f"- Started {start}; {os.cpu_count()} cores; {args.repeat} job(s) per build, the builds taking turns",
        "- Command: `python3 bench/link_cpu_bench.py --run-measured RUN_MEASURED "
        + " ".join(f"--build '{name}=DIR'" for name, _ in builds) + f" --repeat {args.repeat}"
        + (" --cpusim CPUSIM" if args.cpusim else "") + "".join(f" --board-arg={a}" for a in args.board_arg) + "`",
        "",
        "| build | tool | wall, median (runs) | × base wall | CPU, median | share of a core | goal ≤ 0.5 % | "
        "load average (1 min) at the runs | failed runs |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for name, _ in builds:
        for tool in TOOLS:
            at = runs[name][tool]
            wall = statistics.median(r[1] for r in at)
            cpu = statistics.median(r[2] for r in at)
            base_wall = statistics.median(r[1] for r in runs[base][tool])
            share = cpu / wall
            ratio = wall / base_wall
            ratio_text = "" if name == base else f"{ratio:.4f} (goal ≤ {GOAL_WALL_RATIO}: " + (
                "met" if ratio <= GOAL_WALL_RATIO else "**missed**") + ")"
            loads = ", ".join(f"{r[3]:.1f}" for r in at)
            failed = sum(1 for r in at if r[0] != 0)
            lines.append(f"| {name} | {tool} | {wall:.3f} s ({', '.join(f'{r[1]:.2f}' for r in at)}) | {ratio_text} | "
                         f"{cpu:.3f} s ({', '.join(f'{r[2]:.3f}' for r in at)}) | **{100 * share:.2f} %** | "
                         + ("met" if share <= GOAL_CPU_SHARE else "**missed**") + f" | {loads} | {failed} |")
    print("\n".join(lines))
    if args.results:
        replace_section(args.results, args.section, lines)


if __name__ == "__main__":
    main()
