#!/usr/bin/env python3
"""Times --import and --check on a 40,000-entry nodelist against peers.

Each run is a whole process started the same way, in a fresh directory
with a copy of a 10,000-record database (bench/make_db.py) and of the
list (bench/make_nodelist.py):

  I: vexlor --import of one zone (2,146 new nodes), against
     vexlor_bench_peer list-append: read the list and the database, append
     the same records and fsync;
  K: vexlor --check, against wc -l of the database and the list.

Pairs are interleaved; each ratio is the median of the pairs' ratios.
Peak memory is the process's ru_maxrss, from one more run started by
vexlor_bench_peer peak.

    bench/nodelist_bench.py --vexlor build/bench/vexlor \\
        --peer build/bench/vexlor_bench_peer [--repetitions 7]

With --nets 100 --nodes 50000 the list is one zone of 5,000,101 entries
(make_nodelist.py --nets), and --import 2 adds them all: its peak memory
shows that the records go out in batches rather than at once.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(args, cwd, ok=(0,)):
    """Runs |args| in |cwd|, output to /dev/null; wall s."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=null)
        _, status, _ = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in ok:
        sys.exit(f"{args[0]} in {cwd}: exit status {code}")
    return wall


def peak_kib(peer, args, cwd):
    """Runs |args| in |cwd| through |peer|'s "peak" mode; its peak KiB.

    A child of this script would report the script's own peak, which it
    inherits."""
    with open(os.devnull, "wb") as null:
        measured = subprocess.run([peer, "peak"] + args, cwd=cwd,
                                  stdin=subprocess.DEVNULL, stdout=null,
                                  stderr=subprocess.PIPE)
    return int(measured.stderr.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vexlor", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--records", type=int, default=10000)
    parser.add_argument("--dir", default=None)
    # One zone of --nets nets of --nodes nodes, all of it imported: how
    # --import fares with millions of entries.
    parser.add_argument("--nets", type=int, default=0)
    parser.add_argument("--nodes", type=int, default=0)
    args = parser.parse_args()
    zone = "2" if args.nets else "12"
    shape = ["--nets", str(args.nets), "--nodes", str(args.nodes)] if args.nets else []
    vexlor = os.path.abspath(args.vexlor)
    peer = os.path.abspath(args.peer)
    work = tempfile.mkdtemp(prefix="vexlor-nodelist-bench-", dir=args.dir)
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "make_nodelist.py"),
                        "--out", os.path.join(work, "NODELIST.122")] + shape,
                       check=True)
        subprocess.run([sys.executable, os.path.join(HERE, "make_db.py"),
                        "--out", os.path.join(work, "node_db.dbt"),
                        "--records", str(args.records), "--seed", "1"],
                       check=True)
        with open(os.path.join(work, "vexlor.ini"), "w") as ini:
            ini.write("[nodelist]\nfile = NODELIST\n")
        entries = sum(1 for line in open(os.path.join(work, "NODELIST.122"),
                                         "rb") if line[:1] not in b";\x1a")
        # The records --import adds, for the peer to append.
        probe = os.path.join(work, "probe")
        os.mkdir(probe)
        for name in ("NODELIST.122", "vexlor.ini", "node_db.dbt"):
            shutil.copy(os.path.join(work, name), probe)
        before = os.path.getsize(os.path.join(probe, "node_db.dbt"))
        run([vexlor, "--import", zone], probe)
        with open(os.path.join(probe, "node_db.dbt"), "rb") as db:
            db.seek(before)
            added = db.read()
        with open(os.path.join(work, "added.txt"), "wb") as out:
            out.write(added)
        shutil.rmtree(probe)

        cases = [
            ("I", "--import " + zone, [vexlor, "--import", zone], (0,),
             "read list + db, fsync'd append",
             [peer, "list-append", "NODELIST.122", "node_db.dbt",
              os.path.join(work, "added.txt")]),
            ("K", "--check", [vexlor, "--check"], (0, 1),
             "wc -l of db and list",
             ["/usr/bin/wc", "-l", "node_db.dbt", "NODELIST.122"]),
        ]
        results = {c[0]: {"peer": [], "vexlor": [], "ratio": []} for c in cases}
        for rep in range(args.repetitions):
            for letter, _, program, ok, _, peer_args in cases:
                samples = []
                for argv, codes in ((peer_args, (0,)), (program, ok)):
                    run_dir = os.path.join(work, "run")
                    os.mkdir(run_dir)
                    for name in ("NODELIST.122", "vexlor.ini", "node_db.dbt"):
                        shutil.copy(os.path.join(work, name), run_dir)
                    os.sync()
                    samples.append(run(argv, run_dir, codes))
                    shutil.rmtree(run_dir)
                r = results[letter]
                r["peer"].append(samples[0])
                r["vexlor"].append(samples[1])
                r["ratio"].append(samples[1] / samples[0])
        # The peak of each process, once: it does not vary from run to run.
        peaks = {}
        for letter, _, program, _, _, peer_args in cases:
            for side, argv in (("peer", peer_args), ("vexlor", program)):
                run_dir = os.path.join(work, "run")
                os.mkdir(run_dir)
                for name in ("NODELIST.122", "vexlor.ini", "node_db.dbt"):
                    shutil.copy(os.path.join(work, name), run_dir)
                peaks[letter, side] = peak_kib(peer, argv, run_dir)
                shutil.rmtree(run_dir)
        added_count = added.count(b"\r\n") // 11
        print(f"nodelist: {entries:,} entries, "
              f"{os.path.getsize(os.path.join(work, 'NODELIST.122')):,} bytes; "
              f"database: {args.records:,} records; "
              f"--import adds {added_count:,}; "
              f"{args.repetitions} pairs")
        print("| process | wall ms | peak MiB | ratio |")
        print("|---------|--------:|---------:|-------|")
        for letter, name, _, _, peer_name, _ in cases:
            r = results[letter]
            for label, side in ((peer_name, "peer"), (f"vexlor {name}", "vexlor")):
                wall = statistics.median(r[side]) * 1000
                mib = peaks[letter, side] / 1024
                ratio = ""
                if side == "vexlor":
                    ratio = (f"{statistics.median(r['ratio']):.2f}x "
                             f"({min(r['ratio']):.2f}-{max(r['ratio']):.2f})")
                print(f"| {label} | {wall:.1f} | {mib:.1f} | {ratio} |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
