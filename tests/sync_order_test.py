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
# A call that strace logs in two parts: its start, then its return.
SPLIT = re.compile(r"^(\d+ |\[pid\s+\d+\] )?(?:(.*)( <unfinished \.\.\.>)|<\.\.\. \w+ resumed>(.*))$")


def record(i, node=None):
    node = node or "1:%d/%d" % (100 + i // 1000, i % 1000)
    fields = [node, "BBS %d" % i, "Sysop %d" % i] + ["x"] * 6 + ["2026-01-01", "25"]
    return "".join(f + EOL for f in fields)


def unquote(text):
    return bytes(text, "latin-1").decode("unicode_escape").encode("latin-1").decode()


def joined_calls(lines):
    """Yields (start, line) for every call of the log, a call that another
    thread interrupted joined into one line; start counts the lines up to
    where the call began. A flush takes only what was written before it
    began, however long it takes to return."""
    unfinished = {}  # pid -> (start, text) of a call not yet returned
    for start, line in enumerate(lines):
        m = SPLIT.match(line)
        pid = m and (m.group(1) or "")
        if not m:
            yield start, line
        elif m.group(3):
            unfinished[pid] = (start, m.group(2))
        elif pid in unfinished:
            begun, text = unfinished.pop(pid)
            yield begun, text + m.group(4)


def check_trace(lines, cwd):
    """Returns the breaks of order found in an strace log of one run."""
    errors = []
    dirty = {}         # file -> when it was last written, if not flushed since
    pending = {}       # directory -> [(when, name)] renames not yet flushed

    def flush(start, path=None):
        """A flush that began at |start|, of |path| or of everything."""
        for name in [p for p, t in dirty.items() if t < start and path in (None, p)]:
            del dirty[name]
        for directory in [d for d in pending if path in (None, d)]:
            pending[directory] = [r for r in pending[directory] if r[0] >= start]
            if not pending[directory]:
                del pending[directory]

    for start, line in joined_calls(lines):
        m = LINE.match(line)
        if not m or int(m.group(3)) < 0:
            continue
        call, args = m.group(1), m.group(2)
        first = args.split(",", 1)[0].strip()
        fd = FD.match(first)
        fd_path = fd.group(2) if fd else None
        if call in ("write", "writev", "pwrite64", "ftruncate", "fallocate"):
            if fd_path and fd_path.startswith(cwd + "/"):
                dirty[fd_path] = start
        elif call == "copy_file_range":
            fds = [f.group(2) for f in re.finditer(r"(-?\d+)<([^>]*)>", args)]
            if len(fds) >= 2:
                dirty[fds[1]] = start
        elif call in ("fsync", "fdatasync") and fd_path:
            flush(start, fd_path)  # a file's data or a directory's names
        elif call == "syncfs":
            flush(start)
        elif call in ("rename", "renameat", "renameat2"):
            names = [unquote(q) for q in QUOTED.findall(args)]
            if len(names) < 2:
                continue
            source, target = (os.path.normpath(os.path.join(cwd, n)) for n in names[:2])
            if source in dirty:
                errors.append("renamed %s to %s before its data was flushed"
                              % (os.path.basename(source), os.path.basename(target)))
            pending.setdefault(os.path.dirname(target), []).append(
                (start, os.path.basename(target)))
            for moved in (source, target):
                dirty.pop(moved, None)
    for directory, renames in pending.items():
        errors.append("directory %s not flushed after renaming to %s"
                      % (directory, ", ".join(sorted({n for _, n in renames})[:5])))
    return errors


# Logs of two threads, one flushing while the other writes and renames,
# and the breaks the check must find in them.
CHECKER_CASES = [
    # Written while a flush of the file system was at work: not flushed.
    (["1 write(3</w/a.1.tmp>, \"\"..., 5) = 5",
      "2 syncfs(4</w> <unfinished ...>",
      "1 write(3</w/b.1.tmp>, \"\"..., 5) = 5",
      "2 <... syncfs resumed>) = 0",
      "1 rename(\"a.1.tmp\", \"a\") = 0",
      "1 rename(\"b.1.tmp\", \"b\") = 0",
      "1 fsync(5</w>) = 0"],
     ["renamed b.1.tmp to b before its data was flushed"]),
    # Renamed before the flush returned: not yet flushed.
    (["1 write(3</w/a.1.tmp>, \"\"..., 5) = 5",
      "2 syncfs(4</w> <unfinished ...>",
      "1 rename(\"a.1.tmp\", \"a\") = 0",
      "2 <... syncfs resumed>) = 0",
      "1 fsync(5</w>) = 0"],
     ["renamed a.1.tmp to a before its data was flushed"]),
    # Each file renamed after a flush that began after its write; the
    # names flushed by the next flush or the directory's.
    (["1 write(3</w/a.1.tmp>, \"\"..., 5) = 5",
      "2 syncfs(4</w> <unfinished ...>",
      "1 write(3</w/b.1.tmp>, \"\"..., 5) = 5",
      "2 <... syncfs resumed>) = 0",
      "1 rename(\"a.1.tmp\", \"a\") = 0",
      "2 syncfs(4</w> <unfinished ...>",
      "2 <... syncfs resumed>) = 0",
      "1 rename(\"b.1.tmp\", \"b\") = 0",
      "1 fsync(5</w>) = 0"],
     []),
    # A rename while the directory's flush was at work.
    (["1 write(3</w/a.1.tmp>, \"\"..., 5) = 5",
      "2 syncfs(4</w> <unfinished ...>",
      "2 <... syncfs resumed>) = 0",
      "1 rename(\"a.1.tmp\", \"a\") = 0",
      "2 fsync(5</w> <unfinished ...>",
      "1 rename(\"c.1.tmp\", \"c\") = 0",
      "2 <... fsync resumed>) = 0"],
     ["directory /w not flushed after renaming to c"]),
]


def check_the_checker():
    """The breaks that the check finds in CHECKER_CASES, where they differ
    from those expected."""
    failures = []
    for log, expected in CHECKER_CASES:
        found = check_trace(log, "/w")
        if found != expected:
            failures.append("the check finds %s in %s, not %s" % (found, log, expected))
    return failures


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
    failures = check_the_checker()
    for case, files, keys in cases:
        failures += run(vexlor, case, files, keys)
    for failure in failures:
        print(failure)
    print("%d runs, %d breaks of order" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
