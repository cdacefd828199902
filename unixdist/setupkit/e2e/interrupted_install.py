#!/usr/bin/env python3
"""An install killed part-way, then restored from its backup tree, gives
back the old tree exactly; run again with the same backup tree it completes,
and the restore still gives the old tree.

usage: interrupted_install.py BIN_DIR
SETUPKIT_KILL_SEED repeats a run's kill points.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import time

from e2e_common import HERE, Checks, pack, read, remove, run, scratch, snapshot, write

bin_dir = sys.argv[1]
setupkit = os.path.join(bin_dir, "setupkit")
ticpack = os.path.join(bin_dir, "ticpack")
restore = os.path.join(HERE, "restore_backup.py")
seed = int(os.environ.get("SETUPKIT_KILL_SEED", random.randrange(1 << 30)))
print("SETUPKIT_KILL_SEED=%d" % seed)
rng = random.Random(seed)
check = Checks()
work = scratch()
os.umask(0o022)
SKIP = ("bak", "install.log")


def make_trees():
    old, src = os.path.join(work, "old"), os.path.join(work, "src")
    data = random.Random(7)
    for n in range(2400):
        write(os.path.join(old, "keep/d%02d/f%04d" % (n % 40, n)), "kept %d\n" % n, 0o644)
    replaced = []
    for n in range(600):
        path = "rep/d%02d/f%04d" % (n % 20, n)
        write(os.path.join(old, path), "old %d\n" % n, 0o600 if n % 2 else 0o640)
        write(os.path.join(src, path), "new %d %s\n" % (n, "x" * (n % 300)), 0o755 if n % 3 == 0 else 0o644)
        replaced.append(path)
    for n in range(4):
        path = "big/f%d" % n
        write(os.path.join(old, path), data.randbytes(1 << 20), 0o644)
        write(os.path.join(src, path), data.randbytes(3 << 20), 0o644)
        replaced.append(path)
    for n in range(300):
        path = "new/d%02d/g%04d" % (n % 15, n)
        write(os.path.join(src, path), "fresh %d\n" % n, 0o644)
        replaced.append(path)
    for n in range(20):
        os.symlink("../d%02d/f%04d" % (n, n), os.path.join(old, "keep/d00/link%02d" % n))
    os.symlink("f0000", os.path.join(old, "rep/d00/link"))
    write(os.path.join(src, "rep/d00/link"), "a file now\n", 0o644)
    os.symlink("nowhere", os.path.join(old, "rep/d01/dangling"))
    write(os.path.join(src, "rep/d01/dangling"), "replaced a dangling link\n", 0o644)
    os.makedirs(os.path.join(src, "new/links"), exist_ok=True)
    os.symlink("../d00/g0000", os.path.join(src, "new/links/l"))
    replaced += ["rep/d00/link", "rep/d01/dangling", "new/links/l"]
    tic = pack(ticpack, os.path.join(work, "new.tic"), src,
               [(p, "base", "", 0) for p in replaced], ["rep", "big", "new"])
    return old, src, tic, len(replaced)


def fresh_copy(old, name):
    dst = os.path.join(work, name)
    remove(dst)
    shutil.copytree(old, dst, symlinks=True)
    return dst


def log_lines(dst):
    try:
        return read(os.path.join(dst, "install.log")).count(b"\n")
    except FileNotFoundError:
        return 0


def install(dst, backup="bak"):
    return subprocess.Popen([setupkit, "install", "-d", dst, "-b", backup, "-l", "install.log",
                             "-o", "base", tic], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def killed_install(dst, count):
    """Kills an install once its log has N lines; retries smaller N when it
    ends first. The N it was killed at."""
    n = rng.randrange(1, count)
    for _ in range(3):
        remove(os.path.join(dst, "bak"))
        child = install(dst)
        deadline = time.monotonic() + 300
        while child.poll() is None and log_lines(dst) < n and time.monotonic() < deadline:
            time.sleep(0.0005)
        if child.poll() is None:
            child.send_signal(signal.SIGKILL)
            child.wait()
            return n
        # Ended before the kill: restore what it did and try earlier.
        run([sys.executable, "-B", restore, "bak"], cwd=dst)
        n = max(1, n // 2)
    raise SystemExit("the install ended before every kill; seed %d" % seed)


old, src, tic, count = make_trees()
old_tree = snapshot(old)
new_tree = dict(old_tree)
new_tree.update(snapshot(src))
try:
    for round_number in range(3):
        dst = fresh_copy(old, "dst%d" % round_number)
        n = killed_install(dst, count)
        what = "round %d (killed at %d lines)" % (round_number, n)
        check.true(what + ": no ok", b"ok\n" not in read(os.path.join(dst, "install.log")))
        if round_number == 0:
            status = install(dst).wait()
            check.eq(what + ": run again", 0, status)
            check.true(what + ": ok", read(os.path.join(dst, "install.log")).endswith(b"ok\n"))
            check.true(what + ": new tree", snapshot(dst, SKIP) == new_tree)
        status, _, err = run([sys.executable, "-B", restore, "bak"], cwd=dst)
        check.eq(what + ": restore", (0, b""), (status, err))
        got = snapshot(dst, SKIP)
        check.true(what + ": old tree", got == old_tree)
        if got != old_tree:
            diff = sorted(set(got.items()) ^ set(old_tree.items()))[:5]
            print("  first differences:", diff)
    dst = fresh_copy(old, "full")
    check.eq("full install", 0, install(dst, "bak-full").wait())
    check.true("full install: new tree", snapshot(dst, ("bak-full", "install.log")) == new_tree)
finally:
    remove(work)
check.finish()
