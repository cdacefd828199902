"""End-to-end cases of nimbrastash, run as a real program.

usage: stash_e2e.py NIMBRASTASH STASHPROBE GROUP

Every case runs in its own temporary directory, with the programs under
env -i PATH=/usr/bin:/bin LANG=C. Archived commands record what they see in
a directory outside the run directory (stashprobe dump/env, /bin/sh).
"""

import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

TIMEOUT_S = 60
BASE_ENV = {"PATH": "/usr/bin:/bin", "LANG": "C"}
LOG = "nimbrastash.log"


def check(condition, message, *detail):
    if not condition:
        raise AssertionError(message + "".join("\n    %r" % (d,) for d in detail))


def check_equal(got, want, what):
    check(got == want, "%s: got %r, want %r" % (what, got, want))


def sh_text(script):
    """The argument text of "/bin/sh -c SCRIPT" for an archived command: it
    begins with a blank (a value beginning with '-' would be an option), and
    the script is one quoted argument."""
    return ' -c "%s"' % script.replace("\\", "\\\\").replace('"', '\\"')


def read(path, mode="r"):
    with open(path, mode, **({} if "b" in mode else {"encoding": "latin-1"})) as f:
        return f.read()


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


class Case:
    """One case's directories: work (where archives are built), run (where
    they run) and out (where their commands record)."""

    def __init__(self, suite, root):
        self.suite = suite
        self.root = root
        self.work = os.path.join(root, "work")
        self.run_dir = os.path.join(root, "run")
        self.out = os.path.join(root, "out")
        for d in (self.work, self.run_dir, self.out):
            os.mkdir(d)

    def stash(self, *args, cwd=None, env=None, **kw):
        return self.program(self.suite.stash, *args, cwd=cwd or self.work, env=env, **kw)

    def program(self, path, *args, cwd=None, env=None, preexec=None):
        environment = dict(BASE_ENV if env is None else env)
        result = subprocess.run([path] + list(args), cwd=cwd or self.work, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT_S,
                                preexec_fn=preexec)
        return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")

    def build(self, *args, name="a.bin"):
        """Builds an archive in work; its path."""
        rc, out, err = self.stash(*(list(args) + ["-b", name]))
        check_equal((rc, err, self.log(self.work)), (0, "", None), "build %r" % (args,))
        return os.path.join(self.work, name)

    def run(self, archive, *args, env=None):
        return self.program(archive, *args, cwd=self.run_dir, env=env)

    def log(self, where):
        path = os.path.join(where, LOG)
        return read(path) if os.path.lexists(path) else None

    def recorder(self, name="tree"):
        """A -c program and text that lists the run directory's files with
        their contents into out/<name>."""
        script = ('for f in $(find . -type f ! -name %s | sort); do printf "%%s=%%s\\n" "$f" "$(cat "$f")"; '
                  'done > %s' % (LOG, os.path.join(self.out, name)))
        return ["-c", "/bin/sh", sh_text(script)]

    def recorded(self, name="tree"):
        path = os.path.join(self.out, name)
        if not os.path.exists(path):
            return None
        return dict(line.split("=", 1) for line in read(path).splitlines())

    def run_entries(self):
        return sorted(os.listdir(self.run_dir))


class Suite:
    def __init__(self, stash, probe):
        self.stash = os.path.abspath(stash)
        self.probe = os.path.abspath(probe)

    def case(self):
        root = tempfile.mkdtemp(prefix="stash-e2e-")
        os.chmod(root, 0o755)
        return root


# ---- build and run -------------------------------------------------------

def case_files_and_tree(suite, c):
    write(os.path.join(c.work, "data.txt"), "abc")
    write(os.path.join(c.work, "t/sub/h.txt"), "hello")
    archive = c.build("-a", "data.txt", "-ar", "t", "out", *c.recorder())
    rc, out, err = c.run(archive)
    check_equal((rc, out, err), (0, "", ""), "run")
    check_equal(c.recorded(), {"./data.txt": "abc", "./out/t/sub/h.txt": "hello"}, "files seen")
    check_equal(c.run_entries(), [], "left behind")


def case_environment(suite, c):
    env_file = os.path.join(c.out, "env")
    archive = c.build("-a", suite.probe, "-es", "A", "one", "-ea", "B", "two", "-ea", "C", "three",
                      "-ea", "D", "-c", suite.probe, "env %s A B C D" % env_file)
    rc, _, _ = c.run(archive, env=dict(BASE_ENV, A="old", B="prev", C=""))
    check_equal(rc, 0, "exit")
    check_equal(read(env_file), "A=one\nB=two:prev\nC=three\nD=\n", "with previous values")
    rc, _, _ = c.run(archive)
    check_equal(read(env_file), "A=one\nB=two\nC=three\nD=\n", "without previous values")


def case_equals_in_a_stored_name(suite, c):
    """A stored name holding '=' sets nothing; the commands still run."""
    env_file = os.path.join(c.out, "env")
    archive = os.path.join(c.work, "w.bin")
    rc, _, _ = c.program(suite.probe, "write", suite.stash, archive, "optional", "none.txt", "-",
                         "env", "s", "A=B", "x", "env", "s", "C", "y", "cmd", suite.probe, "env %s A C" % env_file)
    check_equal(rc, 0, "write")
    rc, _, _ = c.run(archive)
    check_equal((rc, c.log(c.run_dir)), (1, 'Failed to set "A=B" directory, errno=22, "Invalid argument"\n'), "log")
    check_equal(read(env_file), "A unset\nC unset\n", "later variables not set")


def case_caller_arguments(suite, c):
    dump = os.path.join(c.out, "args")
    archive = c.build("-a", suite.probe, "-c", suite.probe, "dump %s \"stored text\"" % dump)
    args = ["a b", '"', "\\", "", "-x", "@x"]
    rc, _, _ = c.run(archive, *args)
    check_equal(rc, 0, "exit")
    check_equal(read(dump, "rb").split(b"\0")[:-1], [b"stored text"] + [a.encode() for a in args],
                "arguments")


# ---- commands --------------------------------------------------------------

def case_stop_after_failure(suite, c):
    first = os.path.join(c.out, "first")
    second = os.path.join(c.out, "second")
    archive = c.build("-a", suite.probe, "-c", suite.probe, "dump -x 3 %s" % first,
                      "-c", suite.probe, "dump %s" % second)
    rc, _, _ = c.run(archive)
    check_equal(rc, 3, "exit")
    check(os.path.exists(first) and not os.path.exists(second), "only the first runs")
    check_equal(c.log(c.run_dir), 'Unable to execute "%s"\n' % suite.probe, "log")


def case_signal_and_missing(suite, c):
    for text, program, want in ((sh_text("kill -9 $$"), "/bin/sh", 255), (None, "/nonexistent/prog", 2)):
        archive = c.build("-a", suite.probe, "-c", program, *([text] if text else []),
                          name="a%d.bin" % want)
        rc, _, _ = c.run(archive)
        check_equal(rc, want, program)
        check_equal(c.log(c.run_dir), 'Unable to execute "%s"\n' % program, "log")


# ---- layout ----------------------------------------------------------------

def case_name_modes(suite, c):
    write(os.path.join(c.root, "src/lib/x"), "X")
    for option, want in (("-ar", "./out/src/lib/x"), ("-a", "./out/x"), ("-af", "./out/x")):
        archive = c.build(option, "../src/lib/x", "out", *c.recorder(option), name=option + ".bin")
        rc, _, _ = c.run(archive)
        check_equal(rc, 0, option)
        check_equal(c.recorded(option), {want: "X"}, option)


def case_backslashes(suite, c):
    write(os.path.join(c.work, "a\\b\\c.txt"), "back")
    archive = os.path.join(c.work, "w.bin")
    rc, _, err = c.program(suite.probe, "write", suite.stash, archive, "file", "r", "a\\b\\c.txt", "out\\dir",
                           "cmd", *c.recorder()[1:])
    check_equal((rc, err), (0, ""), "write")
    rc, _, _ = c.run(archive)
    check_equal(rc, 0, "run")
    check_equal(c.recorded(), {"./out/dir/a/b/c.txt": "back"}, "tree")


def case_multibyte_names(suite, c):
    """Under Windows-31J the 0x5C of 0x95 0x5C is a trail byte, not '\\'."""
    name = b"d\\j\x95\x5c.txt"
    with open(os.path.join(os.fsencode(c.work), name), "wb") as f:
        f.write(b"J")
    archive = os.path.join(c.work, "w.bin")
    rc, _, _ = c.program(suite.probe, "write", suite.stash, archive, "file", "r", os.fsdecode(name), "-",
                         "cmd", *c.recorder()[1:])
    check_equal(rc, 0, "write")
    for charset, want in (("Windows-31J", "./d/j\x95\x5c.txt"), ("ISO-8859-1", "./d/j\x95/.txt")):
        rc, _, _ = c.run(archive, env=dict(BASE_ENV, ZQCHARSET=charset))
        check_equal((rc, c.recorded()), (0, {want: "J"}), charset)


def case_optional_and_duplicates(suite, c):
    write(os.path.join(c.work, "d1/same.txt"), "one")
    write(os.path.join(c.work, "d2/same.txt"), "two")
    archive = c.build("-ap", "missing.txt", "-a", "d1/same.txt", "-a", "d2/same.txt", *c.recorder())
    rc, _, _ = c.run(archive)
    check_equal(rc, 0, "exit")
    check_equal(c.recorded(), {"./missing.txt": "", "./same.txt": "two"}, "tree")
    check_equal(c.run_entries(), [], "left behind")


def case_network_paths(suite, c):
    write(os.path.join(c.work, "f.txt"), "F")
    target = os.path.join(c.root, "target")
    os.mkdir(target)
    seen = os.path.join(c.out, "seen")
    archive = c.build("-a", "f.txt", "/" + target + "/sub", "-c", "/bin/sh",
                      sh_text("cat %s/sub/f.txt > %s" % (target, seen)))
    rc, _, _ = c.run(archive)
    check_equal((rc, read(seen)), (0, "F"), "made under //server/share")
    check_equal(os.listdir(target), [], "removed again")
    for destination, line in (("//nohost/share/x", 'Invalid UNC mount point "//nohost/share"'),
                              ("//x", 'Invalid UNC path "//x"')):
        archive = c.build("-a", "f.txt", destination, "-c", "/bin/touch", os.path.join(c.out, "ran"),
                          name="u.bin")
        rc, _, _ = c.run(archive)
        check_equal((rc, c.log(c.run_dir)), (1, line + "\n"), destination)
        check(not os.path.exists(os.path.join(c.out, "ran")), "no command after a failed extraction")
        os.unlink(archive)


def case_existing_directories_kept(suite, c):
    write(os.path.join(c.work, "t/h.txt"), "hello")
    write(os.path.join(c.run_dir, "out/keep.txt"), "keep")
    archive = c.build("-ar", "t", "out")
    rc, _, _ = c.run(archive)
    check_equal(rc, 0, "exit")
    check_equal(sorted(os.listdir(os.path.join(c.run_dir, "out"))), ["keep.txt"], "out")


# ---- listing and extract ---------------------------------------------------

DEMO_LIST = """Archived Files:
 [3] data.txt
 [5] t/sub/h.txt
  ==> out
Environment:
    [GREETING]=[hi]
    [PATH]=[/opt/demo/bin:]
Commands:
    /bin/cat data.txt out/t/sub/h.txt
"""

DEMO_EXTRACT = """create File: data.txt
create Dir: out
create Dir: out/t
create Dir: out/t/sub
create File: out/t/sub/h.txt
Unlinking Files:
    out/t/sub/h.txt
    data.txt
Unlinking Directories:
    out/t/sub
    out/t
    out
Environment:
    [GREETING]=[hi]
    [PATH]=[/opt/demo/bin:]
Commands:
    /bin/cat data.txt out/t/sub/h.txt
"""


def build_demo(c):
    write(os.path.join(c.work, "data.txt"), "abc")
    write(os.path.join(c.work, "t/sub/h.txt"), "hello")
    return c.build("-a", "data.txt", "-ar", "t", "out", "-es", "GREETING", "hi", "-ea", "PATH", "/opt/demo/bin",
                   "-c", "/bin/cat", "data.txt out/t/sub/h.txt", name="demo.bin")


def case_list_and_verbose(suite, c):
    archive = build_demo(c)
    check_equal(c.stash("-t", "-b", archive), (0, DEMO_LIST, ""), "-t")
    check_equal(c.stash("-v", "-b", archive, cwd=c.run_dir), (0, DEMO_EXTRACT, ""), "-v")
    check_equal(c.run_entries(), [], "left behind")
    rc, out, _ = c.stash("-s", "-b", archive, cwd=c.run_dir)
    check_equal((rc, out), (0, ""), "-s")
    check_equal(read(os.path.join(c.run_dir, "out/t/sub/h.txt")), "hello", "kept")


def case_nothing_to_archive(suite, c):
    os.makedirs(os.path.join(c.work, "d/only/dirs"))
    check_equal(c.stash("-v", "-ar", "d", "-b", "a.bin"), (0, "Nothing to archive\n", ""), "-ar")
    check(not os.path.exists(os.path.join(c.work, "a.bin")), "no archive")
    rc, _, _ = c.stash("-a", "d", "-b", "a.bin")
    check_equal((rc, c.log(c.work)), (255, 'Bad value "d" for argument "-a"\n'), "-a")
    # Empty subdirectories do not end the walk of their parent.
    for i in range(5):
        os.makedirs(os.path.join(c.work, "e/d%d" % i))
        write(os.path.join(c.work, "e/f%d" % i), "x")
    c.build("-ar", "e", name="e.bin")
    listed = c.stash("-t", "-b", "e.bin")[1].splitlines()
    check_equal(sorted(listed[1:]), [" [1] e/f%d" % i for i in range(5)], "files beside empty directories")


# ---- errors ----------------------------------------------------------------

def case_command_line_errors(suite, c):
    write(os.path.join(c.work, "data.txt"), "abc")
    long_name = "p" * 4090
    table = [
        (["-q"], 255, 'Unknown argument "-q"'),
        (["-a"], 255, 'Missing value for argument "-a"'),
        (["-c", "prog", "-l"], 255, 'Unknown argument "-l"'),
        (["-x", "a", "-x", "b"], 255, 'Argument "-x" already defined'),
        ([], 255, 'Missing option "-b"'),
        (["@nonexistent"], 255, 'Unknown argument "nonexistent"'),
        (["-a", "data.txt", "-b", "a.bin", "-b"], 255, 'Missing value for argument "-b"'),
        (["-es", "A=B", "c"], 255, 'Bad value "A=B" for argument "-es"'),
        (["-c", long_name], 255, 'Bad value "%s" for argument "-c"' % long_name),
        (["-a", "nothing-here"], 255,
         'Failed to open "nothing-here" file, errno=2, "No such file or directory"\n'
         'Bad value "nothing-here" for argument "-a"'),
    ]
    for args, want_rc, line in table:
        rc, out, err = c.stash(*args)
        check_equal((rc, c.log(c.work)), (want_rc, line + "\n"), repr(args))
    check(not os.path.exists(os.path.join(c.work, "a.bin")), "nothing built")


def case_second_archive_option(suite, c):
    write(os.path.join(c.work, "data.txt"), "abc")
    write(os.path.join(c.work, "other.txt"), "x")
    rc, _, _ = c.stash("-a", "data.txt", "-b", "one.bin", "-b", "two.bin", "-a", "other.txt")
    check_equal((rc, c.log(c.work)), (1, 'Argument "-b" already defined\n'), "second -b")
    check_equal(c.stash("-t", "-b", "one.bin")[1], "Archived Files:\n [3] data.txt\n", "first archive")
    check(not os.path.exists(os.path.join(c.work, "two.bin")), "no second archive")
    write(os.path.join(c.work, "old.bin"), "old")
    rc, _, _ = c.stash("-a", "data.txt", "-b", "old.bin")
    check_equal((rc, c.log(c.work), read(os.path.join(c.work, "old.bin"))),
                (1, 'Failed to open "old.bin" file, errno=17, "File exists"\n', "old"), "existing archive")


def as_nobody():
    """A preexec function that drops root to uid/gid 65534, or None."""
    if os.geteuid() != 0:
        return None

    def drop():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    return drop


def case_trees(suite, c):
    os.chmod(c.root, 0o777)
    os.chmod(c.work, 0o777)
    write(os.path.join(c.work, "t/ok.txt"), "ok")
    os.mkdir(os.path.join(c.work, "t/locked"))
    write(os.path.join(c.work, "t/locked/hidden.txt"), "h")
    os.chmod(os.path.join(c.work, "t/locked"), 0)
    os.symlink(".", os.path.join(c.work, "t/loop"))
    try:
        rc, _, _ = c.program(suite.stash, "-ar", "t", "-b", "a.bin", preexec=as_nobody())
    finally:
        os.chmod(os.path.join(c.work, "t/locked"), 0o755)
    log = c.log(c.work) or ""
    check_equal(rc, 1, "exit")
    check_equal(sorted(log.splitlines()),
                sorted(['Failed to open "t/locked/" directory, errno=13, "Permission denied"',
                        'Failed to open "t/loop" directory, errno=40, "Too many levels of symbolic links"']),
                "log")
    check_equal(c.stash("-t", "-b", "a.bin")[1], "Archived Files:\n [2] t/ok.txt\n", "archived")


def case_long_composed_path(suite, c):
    write(os.path.join(c.work, "t/b"), "B")
    write(os.path.join(c.work, "t/" + "n" * 40), "N")
    top = "./" * 2028 + "t"
    rc, _, _ = c.stash("-ar", top, "-b", "a.bin")
    long_path = top + "/" + "n" * 40
    check_equal((rc, c.log(c.work)), (1, 'Bad value "%s" for argument "-ar"\n' % long_path), "refused")
    check_equal(c.stash("-t", "-b", "a.bin")[1], "Archived Files:\n [1] %s/b\n" % top, "rest archived")


# ---- safety ----------------------------------------------------------------

def case_existing_file_and_link(suite, c):
    archive = build_demo(c)
    write(os.path.join(c.run_dir, "data.txt"), "mine", 0o640)
    rc, _, _ = c.run(archive)
    check_equal(rc, 0, "exit")
    path = os.path.join(c.run_dir, "data.txt")
    check_equal((read(path), stat.S_IMODE(os.stat(path).st_mode)), ("mine", 0o640), "original kept")
    check_equal(c.run_entries(), ["data.txt"], "nothing else")
    os.unlink(path)
    write(os.path.join(c.root, "target.txt"), "orig")
    os.symlink("../target.txt", path)
    rc, _, _ = c.run(archive)
    check(rc == 0 and os.path.islink(path) and os.readlink(path) == "../target.txt", "link kept")
    check_equal(read(os.path.join(c.root, "target.txt")), "orig", "target untouched")


def case_keep_names_saved_file(suite, c):
    archive = build_demo(c)
    write(os.path.join(c.run_dir, "data.txt"), "mine")
    rc, out, _ = c.stash("-s", "-v", "-b", archive, cwd=c.run_dir)
    first = out.splitlines()[0]
    check(rc == 0 and first.startswith("save File: data.txt -> .nimbrastash-"), "save line", out)
    saved = first.split(" -> ")[1]
    check_equal((read(os.path.join(c.run_dir, saved)), read(os.path.join(c.run_dir, "data.txt"))),
                ("mine", "abc"), "both kept")


def case_planted_archive(suite, c):
    archive = build_demo(c)
    planted = os.path.join(c.run_dir, "nimbrastash")
    mark = os.path.join(c.out, "MARK")
    rc, _, _ = c.stash("-a", "data.txt", "-c", "/bin/touch", mark, "-b", planted)
    check_equal(rc, 0, "planted")
    env = dict(BASE_ENV, PATH=os.path.dirname(suite.stash) + ":/usr/bin:/bin")
    rc, out, _ = c.program("nimbrastash", "-t", "-b", archive, cwd=c.run_dir, env=env)
    check_equal((rc, out), (0, DEMO_LIST), "lists the named archive")
    check(not os.path.exists(mark), "planted archive not run")


def table_records(data):
    """(offset, record) of each table record."""
    offset = struct.unpack("<Q", data[-8:])[0]
    records = []
    while True:
        length = struct.unpack("<H", data[offset:offset + 2])[0]
        if length == 0:
            return records
        records.append((offset, data[offset:offset + length]))
        offset += length


def case_size_past_the_end(suite, c):
    write(os.path.join(c.work, "a.txt"), "A")
    write(os.path.join(c.work, "b.txt"), "B")
    mark = os.path.join(c.out, "ran")
    archive = c.build("-a", "a.txt", "-a", "b.txt", "-c", "/bin/touch", mark)
    data = bytearray(read(archive, "rb"))
    offset, _ = table_records(bytes(data))[1]
    data[offset + 12:offset + 20] = struct.pack("<Q", 1 << 20)
    write(archive, bytes(data), 0o755)
    rc, _, _ = c.run(archive)
    check_equal((rc, c.log(c.run_dir)),
                (1, 'Failed to read "%s" file, errno=61, "No data available"\n' % os.path.realpath(archive)), "19")
    check(not os.path.exists(mark), "no command")
    check_equal(c.run_entries(), [LOG], "cleaned up")


def case_interrupt(suite, c):
    write(os.path.join(c.work, "data.txt"), "abc")
    started = os.path.join(c.out, "started")
    archive = c.build("-a", "data.txt", "-c", "/bin/sh", sh_text("touch %s; exec sleep 30" % started),
                      name="i.bin")
    write(os.path.join(c.run_dir, "data.txt"), "mine")
    proc = subprocess.Popen([archive], cwd=c.run_dir, env=BASE_ENV, start_new_session=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(started) and time.monotonic() < deadline:
            time.sleep(0.02)
        check(os.path.exists(started), "command started")
        os.killpg(proc.pid, signal.SIGINT)
        rc = proc.wait(timeout=TIMEOUT_S)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    check_equal(rc, 255, "exit")
    check_equal(c.run_entries(), ["data.txt", LOG], "cleaned up")
    check_equal(read(os.path.join(c.run_dir, "data.txt")), "mine", "original restored")


def case_runs_alone(suite, c):
    archive = build_demo(c)
    alone = tempfile.mkdtemp(prefix="stash-alone-")
    try:
        copy = os.path.join(alone, "demo.bin")
        shutil.copy(archive, copy)
        result = subprocess.run([copy], cwd=alone, env={}, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=TIMEOUT_S)
        check_equal((result.returncode, result.stdout, result.stderr), (0, b"abchello", b""), "run")
        check_equal(os.listdir(alone), ["demo.bin"], "left behind")
    finally:
        shutil.rmtree(alone)


GROUPS = {
    "build_run": [case_files_and_tree, case_environment, case_equals_in_a_stored_name, case_caller_arguments],
    "commands": [case_stop_after_failure, case_signal_and_missing],
    "layout": [case_name_modes, case_backslashes, case_multibyte_names, case_optional_and_duplicates, case_network_paths,
               case_existing_directories_kept],
    "listing": [case_list_and_verbose, case_nothing_to_archive],
    "errors": [case_command_line_errors, case_second_archive_option, case_trees, case_long_composed_path],
    "safety": [case_existing_file_and_link, case_keep_names_saved_file, case_planted_archive,
               case_size_past_the_end, case_interrupt, case_runs_alone],
}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in GROUPS:
        sys.stderr.write("usage: stash_e2e.py NIMBRASTASH STASHPROBE %s\n" % "|".join(GROUPS))
        return 2
    suite = Suite(sys.argv[1], sys.argv[2])
    failed = 0
    for case in GROUPS[sys.argv[3]]:
        root = suite.case()
        try:
            case(suite, Case(suite, root))
            print("ok   %s" % case.__name__)
        except Exception as error:  # report every case, then fail
            failed += 1
            print("FAIL %s: %s" % (case.__name__, error))
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
