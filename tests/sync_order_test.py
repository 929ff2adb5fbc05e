#!/usr/bin/env python3
"""Runs vexlor's writing commands under strace and checks the order of its
calls: every file the program wrote and then renamed into place had its
data flushed (fsync, fdatasync or syncfs) after its last write and before
the rename, and the directory of every rename was flushed after it, before
the program ended.

  sync_order_test.py VEXLOR

Exit status 0 when every run keeps that order; each break is printed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

EOL = "\r\n"
TEMPLATE = "%address\r\n%sysopname\r\n%tableline\r\n"
# More receipts than one batch of them, so that batches follow each other.
RECEIPTS = 2600

CALLS = ("openat,write,writev,pwrite64,ftruncate,fallocate,copy_file_range,"
         "fsync,fdatasync,syncfs,rename,renameat,renameat2,linkat,unlinkat,close")
LINE = re.compile(r"^(?:\[pid\s+\d+\] |\d+ )?(\w+)\((.*)\) += (-?\d+)")
FD = re.compile(r"^(-?\d+)<([^>]*)>")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def record(i, node=None):
    node = node or "1:%d/%d" % (100 + i // 1000, i % 1000)
    fields = [node, "BBS %d" % i, "Sysop %d" % i] + ["x"] * 6 + ["2026-01-01", "25"]
    return "".join(f + EOL for f in fields)


def unquote(text):
    return bytes(text, "latin-1").decode("unicode_escape").encode("latin-1").decode()


def check_trace(lines, cwd):
    """Returns the breaks of order found in an strace log of one run."""
    errors = []
    dirty = set()      # files written since their last flush
    pending = {}       # directory -> renames in it not yet flushed
    for line in lines:
        m = LINE.match(line)
        if not m or int(m.group(3)) < 0:
            continue
        call, args = m.group(1), m.group(2)
        first = args.split(",", 1)[0].strip()
        fd = FD.match(first)
        fd_path = fd.group(2) if fd else None
        if call in ("write", "writev", "pwrite64", "ftruncate", "fallocate"):
            if fd_path and fd_path.startswith(cwd + "/"):
                dirty.add(fd_path)
        elif call == "copy_file_range":
            fds = [f.group(2) for f in re.finditer(r"(-?\d+)<([^>]*)>", args)]
            if len(fds) >= 2:
                dirty.add(fds[1])
        elif call in ("fsync", "fdatasync") and fd_path:
            dirty.discard(fd_path)
            pending.pop(fd_path, None)  # a directory's flush
        elif call == "syncfs":
            dirty.clear()
            pending.clear()
        elif call in ("rename", "renameat", "renameat2"):
            names = [unquote(q) for q in QUOTED.findall(args)]
            if len(names) < 2:
                continue
            source, target = (os.path.normpath(os.path.join(cwd, n)) for n in names[:2])
            if source in dirty:
                errors.append("renamed %s to %s before its data was flushed"
                              % (os.path.basename(source), os.path.basename(target)))
            pending.setdefault(os.path.dirname(target), []).append(
                os.path.basename(target))
            for moved in (source, target):
                dirty.discard(moved)
    for directory, names in pending.items():
        errors.append("directory %s not flushed after renaming to %s"
                      % (directory, ", ".join(sorted(set(names))[:5])))
    return errors


def run(vexlor, case, files, keys):
    work = tempfile.mkdtemp(prefix="sync-order-")
    try:
        for name, text in files.items():
            with open(os.path.join(work, name), "w", newline="") as fh:
                fh.write(text)
        log = os.path.join(work, "..", os.path.basename(work) + ".strace")
        cwd = os.path.realpath(work)
        result = subprocess.run(
            ["strace", "-f", "-qq", "-y", "-s", "0", "-o", log, "-e", "trace=" + CALLS, vexlor],
            cwd=work, input=keys.encode(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(log, errors="replace") as fh:
            lines = fh.read().splitlines()
        os.remove(log)
        errors = check_trace(lines, cwd)
        if result.returncode != 0:
            errors.append("exit status %d: %s" % (result.returncode, result.stderr.decode()))
        renames = sum(1 for l in lines if re.search(r"\brename(at2?)?\(", l))
        if renames == 0:
            errors.append("no rename recorded")
        return ["%s: %s" % (case, e) for e in errors]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    vexlor = os.path.abspath(sys.argv[1])
    if shutil.which("strace") is None:
        sys.exit("strace is needed")
    small = "".join(record(i) for i in range(5))
    many = "".join(record(i) for i in range(RECEIPTS))
    # A node's later record replaces its receipt within one batch.
    twice = record(0) + record(1) + record(2, node="1:100/0")
    cases = [
        ("F, a new table", {"node_db.dbt": small}, "f\nq\n"),
        ("F, over an old table", {"node_db.dbt": small, "table": "old"}, "f\nq\n"),
        ("G, %d receipts" % RECEIPTS, {"node_db.dbt": many, "bill1.txt": TEMPLATE}, "g\nq\n"),
        ("G, one node twice", {"node_db.dbt": twice, "bill1.txt": TEMPLATE}, "g\nq\n"),
        ("R, no backup yet", {"node_db.dbt": small}, "r\n1:100/2\nq\n"),
        ("R, over a backup", {"node_db.dbt": small, "node_db.bak": "older"}, "r\n1:100/2\nq\n"),
        ("M", {"node_db.dbt": small, "node_db.bak": "older"},
         "m\n1:100/3\n1:100/3\nBBS\nSysop\n\n\n\n\n\n\n2026-02-01\n5\n\nq\n"),
    ]
    failures = []
    for case, files, keys in cases:
        failures += run(vexlor, case, files, keys)
    for failure in failures:
        print(failure)
    print("%d runs, %d breaks of order" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
