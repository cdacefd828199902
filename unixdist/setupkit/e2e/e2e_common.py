"""Helpers of the setupkit end-to-end checks."""
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile

BANNER = "Veltrix Install Utility Version 12.0.1.4224\n"
HERE = os.path.dirname(os.path.abspath(__file__))


class Checks:
    def __init__(self):
        self.failures = 0

    def eq(self, what, expected, actual):
        if expected != actual:
            self.failures += 1
            print("FAIL: %s\n  expected %r\n  got      %r" % (what, expected, actual))

    def true(self, what, value):
        self.eq(what, True, bool(value))

    def finish(self):
        if self.failures:
            print("%d check(s) failed" % self.failures)
            sys.exit(1)
        print("all checks passed")


def run(argv, cwd=None, env=None, stdin=None):
    """(exit status, stdout bytes, stderr bytes)."""
    merged = dict(os.environ)
    merged.update(env or {})
    done = subprocess.run(argv, cwd=cwd, env=merged, stdin=stdin, capture_output=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pack(ticpack, tic, src, entries, paths, extra=(), args=()):
    """Writes the list of entries (path, select, anchor, all_bits) and packs
    paths of src into tic."""
    list_path = tic + ".list"
    with open(list_path, "wb") as f:
        for path, select, anchor, all_bits in list(entries) + list(extra):
            f.write(os.fsencode(path) + b";%s;%s;0;0;%d\n" % (select.encode(), anchor.encode(), all_bits))
    status, out, err = run([ticpack, "-C", src, "-o", tic, "-t", list_path, *args, *paths])
    if status != 0:
        raise RuntimeError("ticpack failed: %r %r" % (out, err))
    return tic


def snapshot(root, skip=()):
    """path -> (kind, permission bits, content digest or link target)."""
    tree = {}
    root = os.fsencode(root)
    skip = {os.fsencode(s) for s in skip}
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        dirs[:] = [d for d in dirs if os.path.normpath(os.path.join(rel_top, d)) not in skip
                   and not os.path.islink(os.path.join(top, d))]
        for name in files + [d for d in os.listdir(top) if os.path.islink(os.path.join(top, d))
                             and os.path.isdir(os.path.join(top, d))]:
            path = os.path.join(top, name)
            rel = os.path.normpath(os.path.relpath(path, root))
            if rel in skip:
                continue
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                tree[rel] = ("link", 0, os.readlink(path))
            else:
                tree[rel] = ("file", stat.S_IMODE(st.st_mode), hashlib.sha256(read(path)).hexdigest())
    return tree


def tree_pointer_size(binary):
    """32 or 64: the ELF class of the tree's programs."""
    return 64 if read(binary)[4] == 2 else 32


def scratch():
    return tempfile.mkdtemp(prefix="setupkit-e2e.")


def remove(path):
    shutil.rmtree(path, ignore_errors=True)
