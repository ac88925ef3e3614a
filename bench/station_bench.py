#!/usr/bin/env python3
"""glyphstation over 1, 4, 16 and 32 simulated boards paced at 115200 baud.

For each count: the round's wall time from the station's start to the end
of its summary, the ratio to one board's round, the station's own CPU (user +
system of its process alone, read from /proc while it waits at its --again
prompt with every tool ended and reaped), the tools' CPU (its reaped
children; under Wine sampled from /proc), and the boards' CPU. Under Wine the
same for 1 and 4 boards, with the Wine server's CPU and the whole machine's;
--wine-build compares Windows builds, --repeat N rounds each by medians.
Writes the section "## glyphstation" of the results file, keeping the rest.
Standard library only; run by hand (scripts/bench-station).
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time

from results_file import replace_section
from wine_polling import wineserver_pid  # the Wine server of a prefix, found once for both benches

BAUD = "115200"
TICKS = os.sysconf("SC_CLK_TCK")
PROMPT = b"Enter: next boards on the same ports, q: end"
ROUND_BOUND = 600  # seconds; a paced round takes about 25


def stat_times(pid):
    """(own user+system, reaped children's user+system) in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # after the name: state is field 3; utime 14, stime 15, cutime 16, cstime 17
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return (utime + stime) / TICKS, (cutime + cstime) / TICKS


class Boards:
    """N paced cpusim boards holding part 1, each in a store of its own: a
    process each, or (one_process) all in one cpusim --boards N, whose paced
    writes share one timer."""

    def __init__(self, cpusim, part1, count, work, links=None, extra=(), cpus=None, one_process=False):
        self.procs = []
        self.devices = []
        stores = os.path.join(work, "stores")
        for n in range(count):
            store = os.path.join(stores, str(n + 1))
            os.makedirs(store)
            shutil.copy(part1, os.path.join(store, "0&000000.DAT"))
        starts = ([[cpusim, "--store", stores, "--boards", str(count)]] if one_process
                  else [[cpusim, "--store", os.path.join(stores, str(n + 1))] for n in range(count)])
        for n, args in enumerate(starts):
            args += ["--baud", BAUD] + list(extra)
            if links:
                args += ["--link", links[n]]
            proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    preexec_fn=pinned(cpus))
            self.procs.append(proc)
        for proc in self.procs:
            for _ in range(count if one_process else 1):
                self.devices.append(proc.stdout.readline().decode().strip())

    def cpu(self):
        return sum(stat_times(p.pid)[0] for p in self.procs)

    def stop(self):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def pinned(cpus):
    """A child's set-up that keeps it (and what it starts) on cpus; None: anywhere."""
    return (lambda: os.sched_setaffinity(0, cpus)) if cpus else None


def run_round(command, env, station_pid_of=None, cpus=None):
    """Runs the station with --again, measures its first round, then ends it."""
    start = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env, preexec_fn=pinned(cpus))
    out = b""
    deadline = start + ROUND_BOUND
    while PROMPT not in out and time.monotonic() < deadline:
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        out += chunk
    wall = time.monotonic() - start
    pid = station_pid_of(proc.pid) if station_pid_of else proc.pid
    own, children = stat_times(pid)
    proc.stdin.write(b"q\n")
    proc.stdin.close()
    proc.stdin = None  # communicate() need not touch it again
    try:
        proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
    count = re.search(rb"(\d+) passed, (\d+) failed", out)
    passed = f"{count.group(1).decode()} passed, {count.group(2).decode()} failed" if count else "no summary"
    if not count or count.group(2) != b"0":
        # A failed round is a finding of its own: what the station said of it.
        print(f"round not all passed ({passed}); the station's output ends:\n"
              + out[-3000:].decode("utf-8", errors="replace"), flush=True)
    return {"wall": wall, "station": own, "tools": children, "status": proc.returncode, "summary": passed}


def machine_busy():
    """Seconds of CPU the whole machine has spent busy, all cores together."""
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle and iowait
    return (sum(fields[:8]) - idle) / TICKS


class ToolSampler:
    """CPU of the Windows tools under Wine, whose processes the station does
    not reap as their parent: each tool process's user + system time, read
    from /proc every 0.1 s while it lives, the last reading kept. A tool's
    last tenth of a second before it ends goes unseen."""

    NAMES = ("glyphload2.exe", "glyphcheck1.exe", "glyphcheck2.exe")

    def __init__(self):
        self.seen = {}
        self.running = True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while self.running:
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                try:
                    with open(f"/proc/{pid}/comm") as f:
                        if f.read().strip() not in self.NAMES:
                            continue
                    self.seen[pid] = stat_times(pid)[0]
                except (OSError, IndexError, ValueError):
                    continue
            time.sleep(0.1)

    def stop(self):
        """The tools' CPU seconds over the round."""
        self.running = False
        self.thread.join()
        return sum(self.seen.values())


def board_round(boards, command, env, work, server_pid=None, cpus=None):
    """One round over boards already started: the station's figures, the
    boards' CPU, the Wine server's if given, and the whole machine's; the
    boards are stopped and their folder removed after."""
    board_cpu0 = boards.cpu()
    server0 = stat_times(server_pid)[0] if server_pid else 0.0
    machine0 = machine_busy()
    sampler = ToolSampler() if server_pid else None
    result = run_round(command, env, cpus=cpus)
    if sampler:
        result["tools"] = sampler.stop()
    result["machine"] = machine_busy() - machine0
    result["server"] = stat_times(server_pid)[0] - server0 if server_pid else 0.0
    result["boards"] = boards.cpu() - board_cpu0
    boards.stop()
    shutil.rmtree(work, ignore_errors=True)
    return result


def add_ratio(rows, result, count, label):
    """Appends the round, with its time as a multiple of the first round's."""
    result["count"] = count
    result["ratio"] = result["wall"] / (rows[0]["wall"] if rows else result["wall"])
    rows.append(result)
    print(f"{label} {count:2d} boards: {result}", flush=True)


def linux_round(bindir, part1, count, board_args=(), pin=False, one_process=False):
    """One round of the station of bindir over count boards of its own build;
    pinned, the boards on the first core and the station with its tools on
    the others, as a factory's boards never share the station's cores."""
    work = tempfile.mkdtemp(prefix="station-bench-")
    cores = sorted(os.sched_getaffinity(0))
    board_cpus, station_cpus = ({cores[0]}, set(cores[1:])) if pin else (None, None)
    boards = Boards(os.path.join(bindir, "cpusim"), part1, count, work, extra=board_args, cpus=board_cpus,
                    one_process=one_process)
    env = dict(os.environ, LC_ALL="C")
    for n, device in enumerate(boards.devices):
        env[f"COM{n + 1}"] = device
    command = [os.path.join(bindir, "glyphstation"), "--again", "--silence", "30", f"1-{count}"]
    load = os.getloadavg()[0]
    result = board_round(boards, command, env, work, cpus=station_cpus)
    result["load"] = load
    return result


def linux_rounds(args, part1):
    rows = []
    for count in args.counts:
        add_ratio(rows, linux_round(args.bin, part1, count), count, "linux")
    return rows


def compare_linux_builds(args, part1):
    """Linux rounds of several builds side by side: the builds take turns at
    each count, the counts at each repetition; each row says the load average
    it met."""
    builds = [tuple(b.rsplit("=", 1)) for b in args.linux_build]
    rows = {name: [] for name, _ in builds}
    start = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")
    for repetition in range(args.repeat):
        for count in args.counts:
            for name, bindir in builds:
                result = linux_round(bindir, part1, count, args.board_arg, args.pin,
                                     one_process=name in args.one_process)
                result["repetition"] = repetition
                same = [r for r in rows[name] if r["repetition"] == repetition]
                add_ratio(same, result, count, f"linux {name}")
                rows[name].append(result)
    section = [
        args.linux_section,
        "",
        f"- Started {start}; {os.cpu_count()} cores; kernel {platform.release()}",
        f"- Boards: cpusim paced at {BAUD} baud, part 1 in store; job load,check2,check1; "
        f"{args.repeat} round(s) of each count per build, the builds taking turns at each count and the "
        "counts at each repetition; a ratio is a round's time over that repetition's one-board round of "
        "the same build; the load average is the one-minute figure as the round began "
        f"(`python3 bench/station_bench.py --counts {' '.join(str(c) for c in args.counts)} "
        f"--repeat {args.repeat} " + " ".join(f"--linux-build '{b}'" for b in args.linux_build)
        + "".join(f" --board-arg={a}" for a in args.board_arg) + (" --pin" if args.pin else "")
        + "".join(f" --one-process '{n}'" for n in args.one_process) + " ...`)",
        "- Boards' processes: " + "; ".join(
            f"{name}: " + ("all in one cpusim --boards N (one timer paces them)" if name in args.one_process
                           else "a cpusim each") for name, _ in builds),
        "- Cores: " + ("the boards pinned to the first core, the station and its tools to the others"
                       if args.pin else "all shared by the boards, the station and its tools"),
        "- Station CPU: user+system of the station process alone over the round; goal at most 2 % of one core",
        "",
    ]
    for name, _ in builds:
        lines = ["| boards | repetition | round wall | × one board | goal | station CPU (own) | tools' CPU | "
                 "boards' CPU | load average | summary |",
                 "|---|---|---|---|---|---|---|---|---|---|"]
        for r in sorted(rows[name], key=lambda r: (r["count"], r["repetition"])):
            goal = {64: 1.10, 32: 1.10, 128: 1.15}.get(r["count"])
            met = "" if goal is None else (f"≤ {goal:.2f}: " + ("met" if r["ratio"] <= goal else "**missed**"))
            share = 100.0 * r["station"] / r["wall"]
            lines.append(
                f"| {r['count']} | {r['repetition'] + 1} | {r['wall']:.2f} s | {r['ratio']:.3f} | {met} | "
                f"{r['station']:.2f} s = **{share:.2f} %** | {r['tools']:.2f} s | {r['boards']:.2f} s | "
                f"{r['load']:.1f} | {r['summary']}, exit {r['status']} |")
        section += [f"{name}:", ""] + lines + [""]
    replace_section(args.results, args.linux_section, section)
    print("\n".join(section))


def wine_rounds(args, part1, builds):
    """Rounds under Wine for each (name, folder of glyphstation.exe and the
    tools) in builds, in one prefix; the builds take turns at each count, and
    the counts at each repetition, so that they see the same load.
    {name: rows, each with the round's repetition}, or None and why not."""
    wine = shutil.which("wine")
    missing = [d for _, d in builds if not os.path.exists(os.path.join(d, "glyphstation.exe"))]
    if not wine or missing:
        return None, "Wine or glyphstation.exe missing (%s)" % ", ".join(missing)
    prefix = tempfile.mkdtemp(prefix="station-bench-wine-")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GLYPH_RECEIVE")}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wineserver", "-p"], env=env, check=False)
    subprocess.run([wine, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300, check=False)
    server = wineserver_pid(prefix)
    rows = {name: [] for name, _ in builds}
    try:
        for repetition in range(args.repeat):
            for count in args.wine_counts:
                for name, bindir in builds:
                    work = tempfile.mkdtemp(prefix="station-bench-")
                    links = [os.path.join(prefix, "dosdevices", f"com{n + 1}") for n in range(count)]
                    boards = Boards(os.path.join(args.bin, "cpusim"), part1, count, work, links)
                    command = [wine, os.path.join(bindir, "glyphstation.exe"), "--again", "--silence", "30",
                               f"1-{count}"]
                    result = board_round(boards, command, env, work, server)
                    result["repetition"] = repetition
                    same = [r for r in rows[name] if r["repetition"] == repetition]
                    add_ratio(same, result, count, f"wine {name}")
                    rows[name].append(result)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        shutil.rmtree(prefix, ignore_errors=True)
    return rows, ""


def table(rows, goals):
    lines = ["| boards | round wall | × one board | goal | station CPU (own) | tools' CPU | boards' CPU | summary |",
             "|---|---|---|---|---|---|---|---|"]
    for r in rows:
        goal = goals.get(r["count"])
        met = "" if goal is None else (f"≤ {goal:.2f}: " + ("met" if r["ratio"] <= goal else "**missed**"))
        share = 100.0 * r["station"] / r["wall"]
        lines.append(
            f"| {r['count']} | {r['wall']:.2f} s | {r['ratio']:.3f} | {met} | "
            f"{r['station']:.2f} s = **{share:.2f} %** of one core | {r['tools']:.2f} s | "
            f"{r['boards']:.2f} s | {r['summary']}, exit {r['status']} |")
    return "\n".join(lines)


def median_table(rows, goals):
    """Repeated rounds: per count the median round, the median of each
    repetition's ratio to its own one-board round with the least and the
    most, and the median CPU figures."""
    lines = ["| boards | rounds | round wall, median | × one board, median (least–most) | goal | "
             "station CPU (own) | tools' CPU (sampled) | Wine server CPU | whole machine CPU (2 cores) | summaries |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for count in sorted({r["count"] for r in rows}):
        at = [r for r in rows if r["count"] == count]
        ratios = sorted(r["ratio"] for r in at)
        ratio = statistics.median(ratios)
        goal = goals.get(count)
        met = "" if goal is None else (f"≤ {goal:.2f}: " + ("met" if ratio <= goal else "**missed**"))
        summaries = ", ".join(sorted({f"{r['summary']}, exit {r['status']}" for r in at}))
        lines.append(
            f"| {count} | {len(at)} | {statistics.median(r['wall'] for r in at):.2f} s | "
            f"{ratio:.3f} ({ratios[0]:.3f}–{ratios[-1]:.3f}) | {met} | "
            f"{statistics.median(r['station'] for r in at):.2f} s | "
            f"{statistics.median(r['tools'] for r in at):.2f} s | "
            f"{statistics.median(r['server'] for r in at):.2f} s | "
            f"{statistics.median(r['machine'] for r in at):.1f} s | {summaries} |")
    return "\n".join(lines)


def cpu_load(rows):
    """How much of the machine the largest round used: what bounds the scaling."""
    r = rows[-1]
    used = r["station"] + r["tools"] + r["boards"]
    have = r["wall"] * os.cpu_count()
    return (f"At {r['count']} boards the station, the tools and the boards used {used:.1f} s of CPU "
            f"in a {r['wall']:.1f} s round, {100.0 * used / have:.0f} % of the {os.cpu_count()} cores.")


NOTES = """What limits the scaling: every board is bounded by its own line (paced at
115200 baud, about 23 s for the three steps); boards share nothing but the
CPU. Each board costs one tool process and, here, one simulated board, each
using about 1 to 2 % of a core, so the round stays within a few per cent of one
board's time until the tools and boards together near the cores' capacity.
The station itself reads each tool's lines, at most one turn every 10 ms
whatever the number of boards, and starts three processes per board.

Under Wine the tools run as Windows processes whose Unix processes the
station's does not reap, so their CPU is sampled from /proc while they run
(the last tenth of a second of each goes unseen); the station's own CPU holds
Wine's start-up of the station (about 0.2 s) and its reading of the tools'
pipes, one thread per pipe waking it through one event."""


def compare_builds(args, part1):
    """The Wine rounds of several builds side by side, in a section of their own."""
    builds = [tuple(b.rsplit("=", 1)) for b in args.wine_build]  # names may hold "="
    load0 = os.getloadavg()
    rows, missing = wine_rounds(args, part1, builds)
    load1 = os.getloadavg()
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")
    section = [
        args.section,
        "",
        f"- Date: {now}; {os.cpu_count()} cores; kernel {platform.release()}",
        f"- Load average at the start: {' '.join(f'{x:.2f}' for x in load0)}; "
        f"at the end: {' '.join(f'{x:.2f}' for x in load1)}",
        f"- Boards: cpusim paced at {BAUD} baud, part 1 in store; job load,check2,check1; "
        f"{args.repeat} round(s) of each count per build, the builds taking turns at each count "
        "and the counts at each repetition; a ratio is a round's time over that repetition's "
        "one-board round of the same build "
        f"(`scripts/bench-station --repeat {args.repeat} "
        f"--wine-counts {' '.join(str(c) for c in args.wine_counts)} "
        + " ".join(f"--wine-build '{b}'" for b in args.wine_build) + "`)",
        "",
    ]
    if rows is None:
        section.append(missing)
    for name, _ in builds if rows else []:
        shown = median_table(rows[name], {16: 1.05}) if args.repeat > 1 else table(rows[name], {16: 1.05})
        section += [f"{name}:", "", shown, ""]
    replace_section(args.results, args.section, section)
    print("\n".join(section))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--wine-bin", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--counts", type=int, nargs="*", default=[1, 4, 16, 32])
    parser.add_argument("--wine-counts", type=int, nargs="*", default=[1, 4])
    parser.add_argument("--wine-build", action="append", default=[],
                        help="NAME=DIR: instead of the Linux rounds, compare these Windows builds "
                             "(glyphstation.exe and the tools in DIR) under Wine, side by side")
    parser.add_argument("--repeat", type=int, default=1,
                        help="with --wine-build or --linux-build: rounds of each count per build, shown as medians")
    parser.add_argument("--linux-build", action="append", default=[],
                        help="NAME=DIR: instead of the usual rounds, compare these Linux builds (glyphstation, "
                             "the tools and cpusim in DIR) side by side at each of --counts")
    parser.add_argument("--board-arg", action="append", default=[],
                        help="with --linux-build: an argument more for every board (e.g. --board-arg=--slice-bytes=62)")
    parser.add_argument("--pin", action="store_true",
                        help="with --linux-build: the boards on the first core, the station and its tools on the others")
    parser.add_argument("--one-process", action="append", default=[],
                        help="NAME of a --linux-build whose boards all run in one cpusim --boards N")
    parser.add_argument("--linux-section", default="## glyphstation on Linux, side by side",
                        help="the section that --linux-build writes")
    parser.add_argument("--section", default="## glyphstation under Wine, side by side",
                        help="the section that --wine-build writes")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="station-bench-part-")
    part1 = os.path.join(work, "part1")
    subprocess.run([os.path.join(args.bin, "glyphview"), "--part", "1", part1], check=True)
    if args.linux_build:
        compare_linux_builds(args, part1)
        shutil.rmtree(work, ignore_errors=True)
        return
    if args.wine_build:
        compare_builds(args, part1)
        shutil.rmtree(work, ignore_errors=True)
        return
    load0 = os.getloadavg()
    linux = linux_rounds(args, part1)
    wine, wine_missing = wine_rounds(args, part1, [("", args.wine_bin)])
    wine = wine[""] if wine else None
    load1 = os.getloadavg()
    shutil.rmtree(work, ignore_errors=True)

    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")
    section = [
        "## glyphstation",
        "",
        f"- Date: {now}; {os.cpu_count()} cores; kernel {platform.release()}",
        f"- Load average at the start: {' '.join(f'{x:.2f}' for x in load0)}; "
        f"at the end: {' '.join(f'{x:.2f}' for x in load1)}",
        f"- Boards: cpusim paced at {BAUD} baud, part 1 in store; job load,check2,check1; "
        "one round each (`scripts/bench-station`)",
        "- Station CPU: user+system of the station process alone, read at its --again prompt "
        "once every tool has ended; the goal is at most 2 % of one core",
        "",
        "Linux:",
        "",
        table(linux, {16: 1.05, 32: 1.10}),
        "",
        cpu_load(linux),
        "",
        "Wine:",
        "",
        table(wine, {}) if wine else wine_missing,
        "",
        NOTES,
        "",
    ]
    replace_section(args.results, "## glyphstation", section)
    print("\n".join(section))


if __name__ == "__main__":
    main()
