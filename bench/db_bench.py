#!/usr/bin/env python3
"""glyphstation --db against a local PostgreSQL server.

1. A backlog of 10,000 records (a log the station wrote while the database
   was away) drained by `glyphstation --send`: wall time and records per
   second, three times into a fresh database each, medians.
2. The station over paced simulated boards at 115200 baud, rounds without
   --db and with --db taking turns in one run: the station's own CPU (read
   from /proc at its --again prompt, its tools not counted) and the boards'
   times from the records, side by side.
The server is made with initdb in a temporary folder (as the user postgres
when run as root), unix socket there, TCP on a free port; stopped at the end.
Writes the section "## glyphstation --db" of the results file, keeping the
rest. Standard library only; run by hand (scripts/bench-db).
"""

import argparse
import datetime
import json
import os
import platform
import pwd
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

from results_file import replace_section
from station_bench import Boards, run_round

BACKLOG = 10000
PASSWORD = "bench-pw"


def driver_path():
    for d in ("/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc"):
        if os.path.exists(os.path.join(d, "psqlodbcw.so")):
            return os.path.join(d, "psqlodbcw.so")
    raise SystemExit("the PostgreSQL ODBC driver is not installed (odbc-postgresql)")


def pg_bin():
    versions = sorted(os.listdir("/usr/lib/postgresql"))
    if not versions:
        raise SystemExit("PostgreSQL is not installed (postgresql)")
    return f"/usr/lib/postgresql/{versions[-1]}/bin"


class Server:
    """A PostgreSQL server of the bench's own, in a temporary folder."""

    def __init__(self, work):
        self.dir = os.path.join(work, "pg")
        os.makedirs(self.dir)
        self.port = free_port()
        self.as_user = []
        if os.geteuid() == 0:
            user = pwd.getpwnam("postgres")
            os.chown(self.dir, user.pw_uid, user.pw_gid)
            os.chown(work, user.pw_uid, user.pw_gid)
            self.as_user = ["runuser", "-u", "postgres", "--"]
        pwfile = os.path.join(self.dir, "pw")
        with open(pwfile, "w") as f:
            f.write(PASSWORD + "\n")
        if self.as_user:
            shutil.chown(pwfile, "postgres")
        subprocess.run(self.as_user + [f"{pg_bin()}/initdb", "-D", f"{self.dir}/data", "-U", "glyph",
                                       f"--pwfile={pwfile}", "--auth-local=trust", "--auth-host=scram-sha-256",
                                       "-E", "UTF8", "--locale=C.UTF-8"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(self.as_user + [f"{pg_bin()}/pg_ctl", "-D", f"{self.dir}/data", "-w", "-l",
                                       f"{self.dir}/log", "-o", f"-k {self.dir} -p {self.port} -h 127.0.0.1",
                                       "start"], check=True, stdout=subprocess.DEVNULL)

    def stop(self):
        subprocess.run(self.as_user + [f"{pg_bin()}/pg_ctl", "-D", f"{self.dir}/data", "-w", "-m", "fast", "stop"],
                       stdout=subprocess.DEVNULL)

    def sql(self, database, statement):
        return subprocess.run(["psql", "-X", "-q", "-At", "-h", self.dir, "-p", str(self.port), "-U", "glyph",
                               "-d", database, "-c", statement],
                              check=True, capture_output=True, text=True).stdout.strip()

    def connection(self, database):
        return (f"Driver={driver_path()};Servername=127.0.0.1;Port={self.port};Database={database};"
                f"Uid=glyph;Pwd={PASSWORD}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def backlog_log(args, folder, count):
    """A log of `count` records written by the station's own record writer
    (bench/report_records, one station): every field as the table names it."""
    os.makedirs(folder)
    written = subprocess.run([os.path.join(args.bin, "report_records"), folder, str(count), "1"],
                             capture_output=True, text=True, check=True)
    return written.stdout.split()[0]


def drain(args, server, work, n, count=BACKLOG):
    database = f"backlog{n}"
    server.sql("postgres", f"CREATE DATABASE {database}")
    log = backlog_log(args, os.path.join(work, f"backlog{n}"), count)
    start = time.monotonic()
    result = subprocess.run([os.path.join(args.bin, "glyphstation"), "--send", "--db", server.connection(database),
                             "--log", log], capture_output=True, text=True, timeout=600)
    wall = time.monotonic() - start
    rows = int(server.sql(database, "SELECT count(*) FROM glyph_record"))
    if result.returncode != 0 or rows != count:
        raise SystemExit(f"drain failed: status {result.returncode}, {rows} rows\n{result.stdout[-2000:]}")
    return wall


def rounds(args, server, work, part1):
    """Rounds without and with --db taking turns over the same boards."""
    server.sql("postgres", "CREATE DATABASE station")
    boards = Boards(os.path.join(args.bin, "cpusim"), part1, args.boards, work)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    for n, device in enumerate(boards.devices):
        env[f"COM{n + 3}"] = device
    ports = f"3-{args.boards + 2}"
    results = {"without": [], "with": []}
    try:
        for turn in range(args.pairs * 2):
            mode = "without" if turn % 2 == 0 else "with"
            log = os.path.join(work, f"round{turn}.jsonl")
            command = [os.path.join(args.bin, "glyphstation"), "--again", "--log", log]
            if mode == "with":
                command += ["--db", server.connection("station")]
            result = run_round(command + [ports], env)
            with open(log) as f:
                seconds = [json.loads(line)["seconds"] for line in f]
            result["board_mean"] = statistics.mean(seconds)
            result["board_max"] = max(seconds)
            results[mode].append(result)
    finally:
        boards.stop()
    stored = int(server.sql("station", "SELECT count(*) FROM glyph_record"))
    return results, stored


GROWTH = (50000, 200000)


def growth(args):
    """--growth: a backlog and one four times as long, each drained by --send
    into a fresh database: the time must grow no faster than the backlog."""
    work = tempfile.mkdtemp(prefix="db-bench-")
    os.chmod(work, 0o755)
    load0 = os.getloadavg()
    server = Server(work)
    walls = {}
    try:
        for n, count in enumerate(GROWTH * args.growth):
            walls.setdefault(count, []).append(drain(args, server, work, 10 + n, count))
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    load1 = os.getloadavg()
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")
    small, large = (statistics.median(walls[c]) for c in GROWTH)
    title = "## glyphstation --send: a backlog four times as long"
    lines = [
        title,
        "",
        f"- Date: {now}; {os.cpu_count()} cores; kernel {platform.release()}; PostgreSQL in {pg_bin()}, "
        f"local TCP, ODBC driver {driver_path()}",
        f"- Load average at the start: {' '.join(f'{x:.2f}' for x in load0)}; at the end: "
        f"{' '.join(f'{x:.2f}' for x in load1)} (the machine is shared: read the numbers with that)",
        f"- Command: `scripts/bench-db --growth {args.growth}` (bench/db_bench.py)",
        "",
        f"Backlogs of {GROWTH[0]} and {GROWTH[1]} records (three steps each) drained by `glyphstation --send`, "
        f"each into a fresh database, {args.growth} time(s) each (goal: the long one in under 4 times the "
        "short one's time: the sender counts what waits once, then only what is appended):",
        "",
        "| records | runs, wall s | median wall s | records/s |",
        "|---|---|---|---|",
    ]
    for count in GROWTH:
        runs = ", ".join(f"{w:.1f}" for w in walls[count])
        median = statistics.median(walls[count])
        lines.append(f"| {count} | {runs} | {median:.1f} | {count / median:.0f} |")
    lines += ["", f"Ratio of the medians: {large / small:.2f} (goal: under 4)"]
    replace_section(args.results, title, lines)
    print("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--boards", type=int, default=8)
    parser.add_argument("--pairs", type=int, default=2, help="rounds without and with --db, taking turns")
    parser.add_argument("--growth", type=int, default=0,
                        help="instead: drain backlogs of 50000 and 200000 records this many times each")
    args = parser.parse_args()
    if args.growth > 0:
        growth(args)
        return
    work = tempfile.mkdtemp(prefix="db-bench-")
    os.chmod(work, 0o755)
    load0 = os.getloadavg()
    server = Server(work)
    try:
        part1 = os.path.join(work, "part1")
        subprocess.run([os.path.join(args.bin, "glyphview"), "--part", "1", part1], check=True)
        drains = [drain(args, server, work, n) for n in range(3)]
        side, stored = rounds(args, server, work, part1)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    load1 = os.getloadavg()
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")
    wall = statistics.median(drains)
    lines = [
        "## glyphstation --db",
        "",
        f"- Date: {now}; {os.cpu_count()} cores; kernel {platform.release()}; PostgreSQL in {pg_bin()}, "
        f"local TCP, ODBC driver {driver_path()}",
        f"- Load average at the start: {' '.join(f'{x:.2f}' for x in load0)}; at the end: "
        f"{' '.join(f'{x:.2f}' for x in load1)} (the machine is shared: read the numbers with that)",
        f"- Command: `scripts/bench-db` (bench/db_bench.py --boards {args.boards} --pairs {args.pairs})",
        "",
        f"A backlog of {BACKLOG} records (three steps each) drained by `glyphstation --send`, into a fresh "
        "database each time (goal: under 10 s):",
        "",
        "| run | wall s | records/s |",
        "|---|---|---|",
    ]
    for n, d in enumerate(drains):
        lines.append(f"| {n + 1} | {d:.2f} | {BACKLOG / d:.0f} |")
    lines += [f"| median | {wall:.2f} | {BACKLOG / wall:.0f} |", ""]
    lines += [
        f"{args.boards} boards paced at 115200 baud, rounds without and with `--db` taking turns "
        f"({args.pairs} of each; {stored} records reached the database): the station's own CPU "
        "for the round and the boards' times from the records (goal: no difference beyond the noise):",
        "",
        "| round | --db | wall s | station CPU s | board mean s | board max s | summary |",
        "|---|---|---|---|---|---|---|",
    ]
    turn = 0
    for pair in range(args.pairs):
        for mode in ("without", "with"):
            r = side[mode][pair]
            turn += 1
            lines.append(f"| {turn} | {mode} | {r['wall']:.2f} | {r['station']:.2f} | {r['board_mean']:.2f} | "
                         f"{r['board_max']:.2f} | {r['summary']} |")
    for mode in ("without", "with"):
        rs = side[mode]
        lines.append(f"| median | {mode} | {statistics.median(r['wall'] for r in rs):.2f} | "
                     f"{statistics.median(r['station'] for r in rs):.2f} | "
                     f"{statistics.median(r['board_mean'] for r in rs):.2f} | "
                     f"{statistics.median(r['board_max'] for r in rs):.2f} | |")
    replace_section(args.results, "## glyphstation --db", lines)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
