#!/usr/bin/env python3
"""glyphstation --watch over 16 slots (Linux) and 4 (Wine, optional).

Three figures a run:
- the station's own CPU (user + system of its process, from /proc) over ten
  seconds while every slot waits for a board;
- its own CPU while every slot runs a paced job (115200 baud, --job check1),
  from the boards' arrival to the last pass (--until);
- from a device's arrival to the tool's first byte on the line: the link is
  made at a CLOCK_MONOTONIC time the script takes, and the board's transcript
  stamps the first byte it received on the same clock. The settle time is
  taken off, so the figure is what the station adds.
Writes the section "## glyphstation --watch" of the results file, keeping the
rest. Standard library only; run by hand (scripts/bench-fixture).
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from station_bench import BAUD, stat_times  # noqa: E402

SETTLE = 0.5
IDLE_SECONDS = 30
SECTION = "## glyphstation --watch"


def first_rx(transcript):
    """CLOCK_MONOTONIC seconds of the first byte the board received, or None."""
    try:
        with open(transcript) as f:
            for line in f:
                match = re.match(r"RX\S* first=(\d+)\.(\d+)", line)
                if match:
                    return int(match.group(1)) + int(match.group(2)) / 1e6
    except OSError:
        pass
    return None


def station_pid(proc, wine):
    """The process that is the station: itself, or under Wine its .exe."""
    if not wine:
        return proc.pid
    for _ in range(200):
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/cmdline", "rb") as f:
                        words = f.read().replace(b"\0", b" ")
                except OSError:
                    continue
                if b"glyphstation.exe" in words and b"--watch" in words:
                    return int(entry)
        time.sleep(0.05)
    return proc.pid


def measure(args, count, wine):
    work = tempfile.mkdtemp(prefix="fixture-bench-")
    part1 = os.path.join(work, "part1.dat")
    subprocess.run([os.path.join(args.bin, "glyphview"), "--part", "1", part1], check=True,
                   stdout=subprocess.DEVNULL)
    env = dict(os.environ, LC_ALL="C")
    if wine:
        prefix = os.path.join(work, "prefix")
        links = []
        env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, timeout=300)
        slots = [f"{n + 20}" for n in range(count)]
        command = ["wine", os.path.join(args.wine_bin, "glyphstation.exe")]
    else:
        links = [os.path.join(work, f"slot{n}") for n in range(count)]
        slots = links
        command = [os.path.join(args.bin, "glyphstation")]
    command += ["--watch", "--settle", str(SETTLE), "--until", str(count), "--job", "check1",
                "--silence", "60"] + slots
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    pid = station_pid(proc, wine)
    time.sleep(2)  # past the start-up
    idle0, _ = stat_times(pid)
    time.sleep(IDLE_SECONDS)
    idle = (stat_times(pid)[0] - idle0) / IDLE_SECONDS
    if wine:
        # Wine learns COM names only when its prefix starts: a link made now
        # would not be seen arriving, so under Wine only the wait is measured.
        proc.terminate()
        proc.wait()
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        shutil.rmtree(work, ignore_errors=True)
        result = {"slots": count, "status": "ended by the script", "idle_cpu": idle, "run_wall": None, "run_cpu": None,
                  "delay_max": None, "delay_mean": None}
        print("wine " + str(result), flush=True)
        return result

    boards = []
    for n in range(count):
        store = os.path.join(work, f"store{n}")
        os.makedirs(store)
        shutil.copy(part1, os.path.join(store, "0&000000.DAT"))
        transcript = os.path.join(work, f"transcript{n}")
        board = subprocess.Popen([os.path.join(args.bin, "cpusim"), "--store", store, "--baud", BAUD,
                                  "--log", transcript], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        device = board.stdout.readline().decode().strip()
        boards.append((board, device, transcript))
    run0, _ = stat_times(pid)
    start = time.monotonic()
    arrivals = []
    for (board, device, transcript), link in zip(boards, links):
        arrivals.append(time.clock_gettime(time.CLOCK_MONOTONIC))
        os.symlink(device, link)
    # The station's own CPU is read just before it ends: it ends when the
    # lot is done, and /proc forgets it once it is reaped.
    own_cpu_at_exit = run0
    deadline = time.monotonic() + 600
    while proc.poll() is None and time.monotonic() < deadline:
        try:
            own_cpu_at_exit = stat_times(pid)[0]
        except OSError:
            pass
        time.sleep(0.05)
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    wall = time.monotonic() - start
    run_cpu = own_cpu_at_exit - run0
    delays = []
    for (board, device, transcript), arrived in zip(boards, arrivals):
        first = first_rx(transcript)
        if first is not None:
            delays.append(first - arrived - SETTLE)
        board.terminate()
        board.wait()
    shutil.rmtree(work, ignore_errors=True)
    result = {
        "slots": count, "status": proc.returncode, "idle_cpu": idle, "run_wall": wall,
        "run_cpu": run_cpu / wall,
        "delay_max": max(delays) if delays else None,
        "delay_mean": sum(delays) / len(delays) if delays else None,
    }
    print(("wine " if wine else "linux ") + str(result), flush=True)
    return result


def percent(value):
    return "-" if value is None else f"{100 * value:.2f} %"


def millis(value):
    return "-" if value is None else f"{1000 * value:.0f} ms"


def write_results(path, rows):
    lines = [SECTION, "",
             f"`scripts/bench-fixture` on {datetime.date.today()}, {platform.machine()}, "
             f"{os.cpu_count()} cores; boards paced at {BAUD} baud, --job check1, --settle {SETTLE}.", "",
             "| where | slots | exit | station CPU, all waiting | station CPU, all running | arrival to first byte, "
             "less the settle time (mean / max) |",
             "|---|---|---|---|---|---|"]
    for where, r in rows:
        lines.append(f"| {where} | {r['slots']} | {r['status']} | {percent(r['idle_cpu'])} | "
                     f"{percent(r['run_cpu'])} | {millis(r['delay_mean'])} / {millis(r['delay_max'])} |")
    text = open(path).read() if os.path.exists(path) else ""
    start = text.find(SECTION)
    if start >= 0:
        end = text.find("\n## ", start + len(SECTION))
        text = text[:start] + text[end + 1:] if end >= 0 else text[:start]
    with open(path, "w") as f:
        f.write(text.rstrip("\n") + "\n\n" + "\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--wine-bin")
    parser.add_argument("--results", required=True)
    parser.add_argument("--slots", type=int, default=16)
    parser.add_argument("--wine-slots", type=int, default=4)
    args = parser.parse_args()
    rows = [("Linux", measure(args, args.slots, False))]
    if args.wine_bin and shutil.which("wine") and os.path.exists(os.path.join(args.wine_bin, "glyphstation.exe")):
        rows.append(("Wine", measure(args, args.wine_slots, True)))
    write_results(args.results, rows)


if __name__ == "__main__":
    main()
