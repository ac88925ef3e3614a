#!/usr/bin/env python3
"""glyphstation --serve: a round of 8 and of 64 boards paced at 115200 baud,
with no client and with 64 clients reading /api/events, side by side.

For each round: the boards' mean and longest time (the records' seconds),
the round's wall time, and the station's own CPU (user + system of its
process, read at its --again prompt with every tool ended), with the
machine's load average as the round began. The clients run in this process,
one thread reading every stream, so their CPU is not the station's.
Writes the section "## glyphstation --serve" of the results file.
Standard library only; run by hand:
  python3 bench/serve_bench.py --bin build/bin --results bench/RESULTS.md
"""

import argparse
import datetime
import json
import os
import re
import selectors
import socket
import statistics
import subprocess
import tempfile
import threading
import time

from results_file import replace_section
from station_bench import BAUD, PROMPT, ROUND_BOUND, Boards, stat_times

CLIENTS = 64


class EventClients:
    """CLIENTS loopback connections to /api/events, read as the bytes come."""

    def __init__(self, port, count):
        self.selector = selectors.DefaultSelector()
        self.bytes = 0
        self.running = True
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET /api/events HTTP/1.1\r\nHost: bench\r\n\r\n")
            s.setblocking(False)
            self.selector.register(s, selectors.EVENT_READ)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while self.running:
            for key, _ in self.selector.select(timeout=0.2):
                try:
                    data = key.fileobj.recv(65536)
                except BlockingIOError:
                    continue
                if not data:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                self.bytes += len(data)

    def stop(self):
        self.running = False
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()


def served_round(bindir, part1, count, clients):
    work = tempfile.mkdtemp(prefix="serve-bench-")
    boards = Boards(os.path.join(bindir, "cpusim"), part1, count, work)
    env = dict(os.environ, LC_ALL="C")
    for n, device in enumerate(boards.devices):
        env[f"COM{n + 1}"] = device
    log = os.path.join(work, "records.jsonl")
    command = [os.path.join(bindir, "glyphstation"), "--again", "--silence", "30", "--serve", "0",
               "--log", log, f"1-{count}"]
    load = os.getloadavg()[0]
    start = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    out = b""
    readers = None
    deadline = start + ROUND_BOUND
    while PROMPT not in out and time.monotonic() < deadline:
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        out += chunk
        found = re.search(rb"http://127\.0\.0\.1:(\d+)/", out)
        if found and readers is None:
            readers = EventClients(int(found.group(1)), clients)
    wall = time.monotonic() - start
    own, _ = stat_times(proc.pid)
    received = 0
    if readers:
        received = readers.bytes
        readers.stop()
    proc.stdin.write(b"q\n")
    proc.stdin.close()
    proc.stdin = None
    try:
        proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
    boards.stop()
    records = [json.loads(line) for line in open(log)]
    seconds = [r["seconds"] for r in records]
    passed = sum(1 for r in records if r["result"] == "passed")
    return {"count": count, "clients": clients, "load": load, "wall": wall, "station": own,
            "mean": statistics.mean(seconds), "longest": max(seconds), "passed": passed,
            "records": len(records), "received": received}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--results")
    parser.add_argument("--counts", type=int, nargs="+", default=[8, 64])
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="serve-bench-part-")
    part1 = os.path.join(work, "part1")
    subprocess.run([os.path.join(args.bin, "glyphview"), "--part", "1", part1], check=True)
    rows = []
    for count in args.counts:
        for clients in (0, CLIENTS):
            row = served_round(args.bin, part1, count, clients)
            print(row, flush=True)
            rows.append(row)
    when = datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M UTC")
    lines = ["## glyphstation --serve",
             "",
             f"`python3 bench/serve_bench.py --bin build/bin --results bench/RESULTS.md`, {when}, "
             f"{os.cpu_count()} cores. Boards paced at {BAUD} baud, job load,check2,check1; "
             f"{CLIENTS} clients read /api/events for the whole round (one thread of the bench).",
             "",
             "| boards | clients | load avg at start | boards passed | mean board s | longest board s "
             "| round wall s | station CPU s | station CPU % of a core | event bytes read |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append(f"| {r['count']} | {r['clients']} | {r['load']:.1f} | {r['passed']}/{r['records']} "
                     f"| {r['mean']:.2f} | {r['longest']:.2f} | {r['wall']:.1f} | {r['station']:.2f} "
                     f"| {100 * r['station'] / r['wall']:.2f} | {r['received']} |")
    if args.results:
        replace_section(args.results, "## glyphstation --serve", lines)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
