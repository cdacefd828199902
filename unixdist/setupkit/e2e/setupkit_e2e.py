#!/usr/bin/env python3
"""End-to-end checks of setupkit against tics written by ticpack.

usage: setupkit_e2e.py BIN_DIR
"""
import os
import sys

from e2e_common import BANNER, Checks, pack, read, remove, run, scratch, snapshot, write, \
    tree_pointer_size, HERE

bin_dir = sys.argv[1]
setupkit = os.path.join(bin_dir, "setupkit")
ticpack = os.path.join(bin_dir, "ticpack")
utprobe = os.path.join(bin_dir, "utprobe")
check = Checks()
work = scratch()
os.umask(0o022)


def sk(*args, cwd=None, env=None):
    return run([setupkit, *args], cwd=cwd, env=env)


def usage_cases():
    cases = [
        ([], 0, "usage: %s <command> [options] [args [...]]\n" % setupkit),
        (["installer"], 0, "usage: %s <command> [options] [args [...]]\n" % setupkit),
        (["space", "-o"], 255, "usage: space [-d <install_dir>] [-o <options>] <tic> [<tic> [...]]\n"),
        (["list", "-a", "-o"], 255, "usage: list [-a] [-d <install_dir>] [-o <options>] <tic> [<tic> [...]]\n"),
        (["options", "-d"], 255, "usage: options [-d <install_dir>] <tic> [<tic> [...]]\n"),
        (["install", "-l"], 255, "usage: install [-l <log>] [-b <backup_dir>] [-d <install_dir>] "
                                 "[-o <options>] <tic> [<tic> [...]]\n"),
        (["install"], 255, "usage: install [-l <log>] [-b <backup_dir>] [-d <install_dir>] "
                           "[-o <options>] <tic> [<tic> [...]]\n"),
        (["version"], 255, "usage: version <parameter> <file>\n"),
        (["version", "MODULE"], 255, "usage: version <parameter> <file>\n"),
    ]
    for args, status, line in cases:
        code, out, err = sk(*args)
        what = "setupkit %s" % " ".join(args)
        check.eq(what + ": status", status, code)
        check.eq(what + ": stdout", b"", out)
        check.eq(what + ": stderr", (BANNER + line).encode(), err)
    for args in (["list"], ["validate"], ["space"]):
        code, out, err = sk(*args)
        check.eq("setupkit %s" % args[0], (0, b""), (code, err))


def version_cases():
    check.eq("version MODULE", (0, b"setupkit\n", b""), sk("version", "MODULE", setupkit))
    check.eq("version module", (0, b"setupkit\n", b""), sk("version", "module", setupkit))
    size = str(tree_pointer_size(setupkit)).encode()
    check.eq("version POINTERSIZE", (0, size + b"\n", b""), sk("version", "POINTERSIZE", setupkit))
    write(os.path.join(work, "plain"), "no block here")
    for args in (["NOSUCHKEY", setupkit], ["MODULE", os.path.join(work, "plain")],
                 ["MODULE", os.path.join(work, "missing")]):
        check.eq("version %s" % " ".join(args), (255, b"", b""), sk("version", *args))


# The source tree and its tics.
src = os.path.join(work, "src")
write(os.path.join(src, "bin/tool"), read(utprobe), 0o755)
write(os.path.join(src, "lib/a.so"), os.urandom(9000))
os.symlink("a.so", os.path.join(src, "lib/link"))
write(os.path.join(src, "doc/readme"), "read me\n")
write(os.path.join(src, "data/100%.txt"), "percent\n")
write(os.path.join(src, "data/caf\u00e9"), "utf-8 name\n")
ENTRIES = [("bin/tool", "base|extra", "base|extra", 0), ("lib/a.so", "base", "", 0),
           ("lib/link", "base", "", 0), ("doc/readme", "docs", "", 0),
           ("data/100%.txt", "base", "", 0), ("data/caf\u00e9", "base", "", 0)]
OPTIONAL = [("#docs", "", "docs", 0), ("opt/none", "extra", "", 0), ("opt/one", "extra", "", 1)]
PATHS = ["bin", "lib", "doc", "data"]
tic = pack(ticpack, os.path.join(work, "p.tic"), src, ENTRIES, PATHS, OPTIONAL, ["-c", "GA"])
tic_all = pack(ticpack, os.path.join(work, "all.tic"), src, ENTRIES, PATHS, OPTIONAL, ["-a"])
sizes = {p: os.lstat(os.path.join(src, p)).st_size for p, *_ in ENTRIES}
base = sorted(p for p, s, *_ in ENTRIES if "base" in s.split("|"))


def lines(text):
    return [l for l in text.decode("utf-8", "surrogateescape").split("\n") if l]


def reading_cases():
    check.eq("list -o base", (0, base), (sk("list", "-o", "base", tic)[0], lines(sk("list", "-o", "base", tic)[1])))
    check.eq("list '*'", sorted(sizes), lines(sk("list", "-o", "*", tic)[1]))
    check.eq("list without -o", b"", sk("list", tic)[1])
    check.eq("list -a -o extra", ["bin/tool", "opt/none", "opt/one"], lines(sk("list", "-a", "-o", "extra", tic_all)[1]))
    check.eq("list -o extra", ["bin/tool"], lines(sk("list", "-o", "extra", tic_all)[1]))
    check.eq("space '*'", ("%d\n" % sum(sizes.values())).encode(), sk("space", "-o", "*", tic)[1])
    check.eq("space none", b"0\n", sk("space", tic)[1])
    check.eq("options", (0, b"base 6 docs 0 extra 6 \n"), sk("options", tic)[:2])
    check.eq("options -a", (0, b"base 6 docs 6 extra 2 \n"), sk("options", tic_all)[:2])
    check.eq("validate", (0, b"", b""), sk("validate", tic, tic_all))
    other = pack(ticpack, os.path.join(work, "k.tic"), src, ENTRIES, PATHS, (), ["-K", "00112233"])
    check.eq("validate another key", (255, b"", b""), sk("validate", tic, other))
    for args in (["list", "-o", "*"], ["space", "-o", "*"], ["options"]):
        code, out, err = sk(*args, os.path.join(work, "missing.tic"))
        check.eq("%s on a missing tic" % args[0], (0, b""), (code, err))
    check.eq("space on a missing tic", b"0\n", sk("space", "-o", "*", os.path.join(work, "missing.tic"))[1])


def expected_progress(log_lines, total):
    """The progress output: each line padded (in bytes) over the last."""
    out, width, done = b"", 0, 0
    for line in log_lines:
        path, size = line[22:], int(line[11:21])
        done += size
        text = (b"%3d%% " % (done * 100 // total if total else 100)) + path.encode("utf-8", "surrogateescape")
        text = text[:79]
        out += text.ljust(width) + b"\r"
        width = len(text)
    return out + b" ".ljust(width) + b"\n"


def install_cases():
    for locale in ("C", "C.UTF-8"):
        dst = os.path.join(work, "dst-" + locale)
        write(os.path.join(dst, "lib/a.so"), "old\n")
        os.symlink("missing", os.path.join(dst, "lib/link"))
        write(os.path.join(dst, "keep"), "untouched\n")
        code, out, err = sk("install", "-d", dst, "-b", "bak", "-l", "install.log", "-o", "base", tic,
                            env={"LC_ALL": locale})
        what = "install under %s" % locale
        check.eq(what + ": status", (0, b""), (code, err))
        for path in base:
            s, d = os.path.join(src, path), os.path.join(dst, path)
            if os.path.islink(s):
                check.eq(what + ": link " + path, os.readlink(s), os.readlink(d))
            elif path == "bin/tool":
                diff = sum(a != b for a, b in zip(read(s), read(d)))
                check.eq(what + ": stamped tool", (len(read(s)), 2), (len(read(d)), diff))
            else:
                check.eq(what + ": " + path, read(s), read(d))
        check.eq(what + ": old file", b"old\n", read(os.path.join(dst, "bak/lib/a.so")))
        check.eq(what + ": old link", "missing", os.readlink(os.path.join(dst, "bak/lib/link")))
        check.eq(what + ": marker", b"created as data/100%.txt\n", read(os.path.join(dst, "bak/data/100%.txt")))
        check.eq(what + ": marker utf-8", "created as data/caf\u00e9\n".encode(),
                 read(os.path.join(dst, "bak/data/caf\u00e9")))
        log = read(os.path.join(dst, "install.log")).decode("utf-8", "surrogateescape").split("\n")
        check.eq(what + ": log end", ["ok", ""], log[-2:])
        check.eq(what + ": log files", sorted(base), sorted(l[22:] for l in log[:-2]))
        check.eq(what + ": log line", "-rw-r--r--       9000 lib/a.so", [l for l in log if l.endswith(" lib/a.so")][0])
        total = sum(sizes[p] for p in base)
        check.eq(what + ": progress", expected_progress(log[:-2], total), out)
        code, out, _ = run([utprobe, "version", os.path.join(dst, "bin/tool")])
        check.true(what + ": class stamped", b"VERSION_CLASS=GA\n" in out)
        check.eq(what + ": keep", b"untouched\n", read(os.path.join(dst, "keep")))

    plain = os.path.join(work, "plain-dst")
    os.makedirs(plain)
    check.eq("install without -l -b", 0, sk("install", "-d", plain, "-o", "base", tic)[0])
    check.eq("install without -l -b: nothing else", sorted(["bin", "lib", "data"]), sorted(os.listdir(plain)))
    check.eq("install into a missing directory", (255, b""),
             sk("install", "-d", os.path.join(work, "nowhere"), "-l", "x.log", tic)[::2])
    check.true("no log for a missing directory", not os.path.exists(os.path.join(work, "nowhere")))


def tamper(source, offset, name):
    data = bytearray(read(source))
    data[offset] ^= 1
    path = os.path.join(work, name)
    write(path, bytes(data))
    return path


def tamper_cases():
    data = read(tic)
    entries_offset = int.from_bytes(data[32:40], "little")
    table = tamper(tic, entries_offset + 50, "table.tic")
    dst = os.path.join(work, "tamper-table")
    write(os.path.join(dst, "lib/a.so"), "old\n")
    before = snapshot(dst)
    check.eq("table byte: validate", 255, sk("validate", table)[0])
    check.eq("table byte: install", 255, sk("install", "-d", dst, "-b", "bak", "-l", "i.log", "-o", "base", table)[0])
    log = read(os.path.join(dst, "i.log"))
    os.unlink(os.path.join(dst, "i.log"))
    check.eq("table byte: log empty", b"", log)
    check.eq("table byte: tree unchanged", before, snapshot(dst))

    # The stream of lib/a.so starts after bin/tool's; damage its middle.
    listing = run([os.path.join(bin_dir, "tictool"), "toc", tic])[1].decode()
    offset = [int(l.split()[3]) for l in listing.splitlines() if l.startswith("entry lib/a.so ")][0]
    stream = tamper(tic, offset + 40, "stream.tic")
    dst = os.path.join(work, "tamper-stream")
    write(os.path.join(dst, "lib/a.so"), "old\n")
    code = sk("install", "-d", dst, "-b", "bak", "-l", "i.log", "-o", "base", stream)[0]
    check.eq("stream byte: install", 255, code)
    check.eq("stream byte: file kept", b"old\n", read(os.path.join(dst, "lib/a.so")))
    check.true("stream byte: no backup", not os.path.lexists(os.path.join(dst, "bak/lib/a.so")))
    check.true("stream byte: no ok", b"ok\n" not in read(os.path.join(dst, "i.log")))


def two_tics_case():
    one = os.path.join(work, "two")
    write(os.path.join(one, "a/x"), "from a")
    write(os.path.join(one, "b/x"), "from b")
    write(os.path.join(one, "c/x"), "from c")
    entries = [("x", "base", "", 0)]
    write(os.path.join(one, "y"), "y")
    # a.tic names x without a stream.
    t_a = pack(ticpack, os.path.join(work, "a.tic"), one, entries + [("y", "base", "", 0)], ["y"], (), ["-a"])
    t_b = pack(ticpack, os.path.join(work, "b.tic"), os.path.join(one, "b"), entries, ["x"])
    t_c = pack(ticpack, os.path.join(work, "c.tic"), os.path.join(one, "c"), entries, ["x"])
    dst = os.path.join(work, "two-dst")
    os.makedirs(dst)
    code, _, _ = sk("install", "-d", dst, "-l", "i.log", "-o", "base", t_c, t_a, t_b)
    check.eq("two tics: status", 0, code)
    check.eq("two tics: first with a stream", b"from b", read(os.path.join(dst, "x")))
    check.eq("two tics: once", 1, read(os.path.join(dst, "i.log")).count(b" x\n"))


def backup_safety_cases():
    dst = os.path.join(work, "planted")
    write(os.path.join(dst, "lib/a.so"), "old\n")
    os.makedirs(os.path.join(dst, "outside"))
    os.makedirs(os.path.join(dst, "bak"))
    os.symlink("../outside", os.path.join(dst, "bak/lib"))
    code = sk("install", "-d", dst, "-b", "bak", "-o", "base", tic)[0]
    check.eq("planted link: status", 255, code)
    check.eq("planted link: outside untouched", [], os.listdir(os.path.join(dst, "outside")))
    check.eq("planted link: file kept", b"old\n", read(os.path.join(dst, "lib/a.so")))

    sub = os.path.join(work, "dotdot/src/sub")
    write(os.path.join(work, "dotdot/src/evil"), "evil")
    os.makedirs(sub)
    evil = pack(ticpack, os.path.join(work, "evil.tic"), sub, [("../evil", "base", "", 0)], ["../evil"])
    dst = os.path.join(work, "dotdot/dst/in")
    os.makedirs(dst)
    for args in (["-b", "bak"], []):
        code = sk("install", "-d", dst, *args, "-o", "base", evil)[0]
        check.eq("dot-dot %s: status" % args, 255, code)
        check.true("dot-dot %s: nothing outside" % args, not os.path.exists(os.path.join(work, "dotdot/dst/evil")))

    shm = "/dev/shm"
    if os.path.isdir(shm) and os.stat(shm).st_dev != os.stat(work).st_dev:
        bak = scratch_in(shm)
        dst = os.path.join(work, "exdev")
        write(os.path.join(dst, "lib/a.so"), "old\n")
        code = sk("install", "-d", dst, "-b", bak, "-o", "base", tic)[0]
        check.eq("EXDEV: status", 255, code)
        check.eq("EXDEV: file kept", b"old\n", read(os.path.join(dst, "lib/a.so")))
        remove(bak)
    else:
        print("skipped: /dev/shm is not another file system")


def scratch_in(directory):
    import tempfile
    return tempfile.mkdtemp(prefix="setupkit-bak.", dir=directory)


try:
    usage_cases()
    version_cases()
    reading_cases()
    install_cases()
    tamper_cases()
    two_tics_case()
    backup_safety_cases()
finally:
    remove(work)
check.finish()
