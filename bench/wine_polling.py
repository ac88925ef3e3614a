#!/usr/bin/env python3
"""Several Windows tools on one PC, under Wine: CPU and wall time of
glyphload2 against boards paced at the real line rate, one tool alone and
four at once, for each of the given builds of the Windows tools.

  bench/wine_polling.py --cpusim build/bin/cpusim \\
      --build NAME=DIR [--build NAME=DIR ...] [--runs N] [--results FILE]
      [--receive-wait] [--section TITLE]

Each DIR holds glyphload2.exe. With --receive-wait each build runs twice,
as a person starts it (busy poll) and with GLYPH_RECEIVE=wait, as the station
starts it; the rounds of the two alternate, so that both see the same load. Every tool gets a board of its own (cpusim,
--baud 115200) as COM3, COM4, ... of one Wine prefix made for the run. The
CPU time of a tool is its process's own (user + system, from wait4); the
Wine server, started beforehand, answers every port call of every tool, and
its CPU time over a round is shown apart (from /proc). With --results, the table
replaces its section of FILE ("## Several tools on one PC (Wine)" unless
--section names another), or is appended. Standard library only.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from results_file import replace_section

SECTION = "## Several tools on one PC (Wine)"
PART2_SIZE = 69504
# Bytes on the line both ways in one write of part 2 (request, 68 blocks,
# 69 ACKs), at 10 bit times per byte: the line-rate limit of a run.
LINE_BYTES = 71643
LINE_SECONDS = LINE_BYTES * 10 / 115200


def wine_environment(prefix):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def make_prefix():
    prefix = tempfile.mkdtemp(prefix="glyph-wine-bench-")
    env = wine_environment(prefix)
    subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=180,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-k"], env=env, timeout=30)
    subprocess.run(["wineserver", "-p120"], env=env, check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineboot"], env=env, check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return prefix, env


def wineserver_pid(prefix):
    """The Wine server of the prefix, found by its environment."""
    wanted = ("WINEPREFIX=" + prefix).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    return None


def cpu_seconds(pid):
    """User + system time of a running process, from /proc."""
    if pid is None:
        return float("nan")
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_board(cpusim, work, index):
    store = os.path.join(work, "store%d" % index)
    os.makedirs(store, exist_ok=True)
    # Ended by the bench once its tool has ended: a board that ended by itself
    # after the last answer could close the line before a tool slowed down by
    # the others had read that answer.
    board = subprocess.Popen([cpusim, "--store", store, "--baud", "115200"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    device = board.stdout.readline().decode().strip()
    if not device.startswith("/dev/"):
        raise RuntimeError("cpusim did not name its device: %r" % device)
    return board, store, device


def one_round(cpusim, prefix, env, bindir, count, work, server):
    """Runs count tools at once; a list of (wall s, cpu s, status, stored)
    and the Wine server's CPU seconds over the round."""
    boards = []
    for i in range(count):
        board, store, device = start_board(cpusim, work, i)
        link = os.path.join(prefix, "dosdevices", "com%d" % (3 + i))
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(device, link)
        boards.append((board, store))
    tools = []
    server_before = cpu_seconds(server)
    outputs = [os.path.join(work, "tool%d.out" % i) for i in range(count)]
    with open(os.devnull, "rb") as none:
        for i in range(count):
            started = time.monotonic()
            with open(outputs[i], "wb") as sink:
                tool = subprocess.Popen(["wine", os.path.join(bindir, "glyphload2.exe"), str(3 + i)],
                                        env=env, stdin=none, stdout=sink, stderr=sink)
            tools.append((tool, started))
        results = {}
        deadline = time.monotonic() + 120
        while len(results) < count and time.monotonic() < deadline:
            for tool, started in tools:
                if tool.pid in results:
                    continue
                pid, status, usage = os.wait4(tool.pid, os.WNOHANG)
                if pid == tool.pid:
                    tool.returncode = os.waitstatus_to_exitcode(status)
                    results[tool.pid] = (time.monotonic() - started, usage.ru_utime + usage.ru_stime,
                                         tool.returncode)
            time.sleep(0.01)
    server_cpu = cpu_seconds(server) - server_before
    rounds = []
    for (tool, _), (board, store) in zip(tools, boards):
        if tool.pid not in results:
            tool.kill()
            tool.wait()
            results[tool.pid] = (float("nan"), float("nan"), -1)
        board.terminate()
        board.wait(timeout=10)
        path = os.path.join(store, "1&000000.DAT")
        stored = os.path.exists(path) and os.path.getsize(path) == PART2_SIZE
        wall, cpu, status = results[tool.pid]
        if status != 0 or not stored:
            with open(outputs[len(rounds)], "rb") as f:
                tail = f.read()[-400:].decode("cp932", errors="replace")
            print("failed run (status %d, stored %s), last output:\n%s" % (status, stored, tail), file=sys.stderr)
        rounds.append((wall, cpu, status, stored))
    return rounds, server_cpu


def wait_against_poll(rows):
    """Each waiting build against its busy-poll self: the transfer's wall
    time (goal: within 1 %) and, for a tool alone, its CPU (goal: 2 % of a
    core, the Wine server's share of the round shown beside it)."""
    lines = []
    by_key = {(name, count): (walls, cpus, servers) for name, count, walls, cpus, servers, _ in rows}
    for (name, count), (walls, cpus, servers) in by_key.items():
        if not name.endswith(", GLYPH_RECEIVE=wait"):
            continue
        poll_walls, poll_cpus, _ = by_key[(name[:-len(", GLYPH_RECEIVE=wait")], count)]
        ratio = statistics.median(walls) / statistics.median(poll_walls)
        line = "- %s, %d at once: wall %.3f × the busy poll's (goal ≤ 1.01: %s)" % (
            name, count, ratio, "met" if ratio <= 1.01 else "**missed**")
        if count == 1:
            share = 100 * statistics.median(cpus) / statistics.median(walls)
            server = 100 * statistics.median(servers) / statistics.median(walls)
            line += "; tool CPU %.2f %% of a core (goal ≤ 2 %%: %s), Wine server %.2f %% beside it" % (
                share, "met" if share <= 2 else "**missed**", server)
        lines.append(line)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpusim", required=True)
    parser.add_argument("--build", action="append", required=True, help="NAME=DIR of the .exe files")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--results")
    parser.add_argument("--receive-wait", action="store_true",
                        help="run each build also with GLYPH_RECEIVE=wait")
    parser.add_argument("--section", default=SECTION)
    args = parser.parse_args()
    for program in ("wine", "wineboot", "wineserver"):
        if shutil.which(program) is None:
            sys.exit("wine_polling: %s is not installed" % program)

    prefix, env = make_prefix()
    work = tempfile.mkdtemp(prefix="glyph-wine-bench-work-")
    load_before = os.getloadavg()
    rows = []
    server = wineserver_pid(prefix)
    variants = []
    for build in args.build:
        name, bindir = build.rsplit("=", 1)  # names may hold "="
        poll_env = {k: v for k, v in env.items() if k != "GLYPH_RECEIVE"}
        variants.append((name, bindir, poll_env))
        if args.receive_wait:
            variants.append((name + ", GLYPH_RECEIVE=wait", bindir, dict(poll_env, GLYPH_RECEIVE="wait")))
    try:
        for count in (1, 4):
            measured = {name: ([], [], [], 0) for name, _, _ in variants}
            for _ in range(args.runs):
                for name, bindir, variant_env in variants:
                    walls, cpus, servers, failures = measured[name]
                    tools, server_cpu = one_round(args.cpusim, prefix, variant_env, bindir, count, work, server)
                    servers.append(server_cpu)
                    for wall, cpu, status, stored in tools:
                        walls.append(wall)
                        cpus.append(cpu)
                        failures += status != 0 or not stored
                    measured[name] = (walls, cpus, servers, failures)
            for name, _, _ in variants:
                print("%s, %d at once: done" % (name, count), file=sys.stderr)
                rows.append((name, count) + measured[name])
        rows.sort(key=lambda row: [v[0] for v in variants].index(row[0]))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=30)
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    load_after = os.getloadavg()

    lines = [args.section, "",
             "- Date: %s UTC; %d CPUs; load average (1 min) %.2f at the start, %.2f at the end" % (
                 time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()), os.cpu_count(), load_before[0],
                 load_after[0]),
             "- glyphload2.exe under Wine against cpusim --baud 115200, one board per tool; "
             "%d runs of each; line-rate limit %.3f s (%d bytes both ways)" % (args.runs, LINE_SECONDS, LINE_BYTES),
             "- Command: `bench/wine_polling.py --cpusim build/bin/cpusim --build NAME=DIR ...%s`" % (
                 " --receive-wait" if args.receive_wait else ""),
             "- Wall time runs from the start of `wine` to the tool's exit, Wine's start-up included. A tool "
             "that polls without pause takes all the CPU it is given; with more tools than cores each gets "
             "only its share, so its CPU time says how the cores were shared, and the wall time against "
             "the line-rate limit says what that sharing cost the transfers. The machine is shared: see "
             "the load average.",
             "",
             "| Build | Tools at once | Wall per tool, median (max) | Wall / line-rate limit | "
             "CPU per tool, median (user+sys) | Tool CPU / wall | Wine server CPU per round, median | "
             "Failed runs |",
             "|---|---|---|---|---|---|---|---|"]
    for name, count, walls, cpus, servers, failures in rows:
        wall = statistics.median(walls)
        cpu = statistics.median(cpus)
        lines.append("| %s | %d | %.2f s (%.2f s) | %.3f | %.2f s | %.0f %% | %.2f s | %d |" % (
            name, count, wall, max(walls), wall / LINE_SECONDS, cpu, 100 * cpu / wall,
            statistics.median(servers), failures))
    if args.receive_wait:
        lines += [""] + wait_against_poll(rows)
    print("\n".join(lines))
    if args.results:
        replace_section(args.results, args.section, lines)


if __name__ == "__main__":
    main()
