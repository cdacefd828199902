"""End-to-end runs of nimbrafetch's start-up and of the cloudcmd driver.

usage: startup.py NIMBRAFETCH CLOUDCMD

Each case runs the built programs in a fresh temporary directory with
ZQCHARSET=UTF-8 and ZQTMP below it, and an install description (plain
text) whose one server is a closed loopback port; nothing is sent to any
service.
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

TIMEOUT_S = 60
NOBODY = 65534
DESCRIPTION = ["", "127.0.0.1:1", "cloud", "2638", "8080", "8443", "", "17.0", "17.0.1", "", "", "1", "", "",
               "no", "1-2", "3-4", "5-6", "S1"]


class Failure(Exception):
    pass


def check(condition, message, *detail):
    if not condition:
        raise Failure(message + "".join("\n    %r" % d for d in detail))


class Run:
    def __init__(self, program, directory):
        self.program, self.directory = program, directory
        self.env = dict(os.environ, ZQCHARSET="UTF-8", ZQTMP=os.path.join(directory, "tmp"))
        self.env.pop("NIMBRACONNECT", None)

    def __call__(self, *args, env=None, prefix=()):
        environment = dict(self.env, **(env or {}))
        p = subprocess.run(list(prefix) + [self.program] + list(args), cwd=self.directory, env=environment,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT_S)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def usage_checks(out):
    first = out.splitlines()[0] if out else ""
    check("nimbraaddhost" in first, "the usage names the program", first)
    for option in ("-cc", "-v", "-q", "-o"):
        check(option in out, "the usage lists " + option, out)
    for hidden in ("-noservice", "-json"):
        check(hidden not in out, "the usage hides " + hidden, out)


def case_help(fetch, cmd, tmp):
    rc, out, err = fetch("-noservice", "-?")
    check(rc == 0, "help exits 0", rc, err)
    usage_checks(out)
    mode = stat.S_IMODE(os.lstat(os.path.join(tmp, "tmp", "HalcyonInstall")).st_mode)
    check(mode == 0o700, "the staging directory is private", oct(mode))


def case_plain_word(fetch, cmd, tmp):
    rc, out, err = fetch("-noservice", "describe")
    check(rc == 1, "a plain word exits 1", rc)
    check("nimbraaddhost" in out + err, "the usage is printed", out, err)
    check(any("describe" in line for line in err.splitlines()), "a line names the word", err)


def case_bad_environment(fetch, cmd, tmp):
    rc, out, err = fetch("-noservice", "-?", env={"NIMBRACONNECT": "Bogus=1"})
    check(rc == 1, "a bad NIMBRACONNECT exits 1", rc)
    check((out + err).count("Bogus") == 1, "its error is printed once", out, err)
    check("Usage" not in out + err, "the error is printed alone", out, err)


def case_quiet_file(fetch, cmd, tmp):
    rc, out, err = fetch("-noservice", "-q", "-o", "out.txt", "-?")
    check(rc == 0 and out == "" and err == "", "quiet prints nothing", rc, out, err)
    with open(os.path.join(tmp, "out.txt")) as f:
        usage_checks(f.read())


def case_unsafe_staging(fetch, cmd, tmp):
    fetch("-noservice", "-?")
    os.chmod(os.path.join(tmp, "tmp", "HalcyonInstall"), 0o777)
    rc, out, err = fetch("-noservice", "-?")
    check(rc == 1, "an unsafe staging directory exits 1", rc)
    check("HalcyonInstall" in err and "safely" in err, "the staging message names it", err)
    check("Usage" not in out, "nothing runs after it", out)


def case_argument_file(fetch, cmd, tmp):
    with open(os.path.join(tmp, "args"), "w") as f:
        f.write("#if tool=nimbraaddhost\n-noservice -?\n#else\nplainword\n#endif\n")
    rc, out, err = fetch("@args")
    check(rc == 0, "an argument file is expanded for nimbraaddhost", rc, out, err)
    usage_checks(out)
    rc, out, err = fetch("@missing")
    check(rc == 1 and "missing" in err, "a missing argument file is named", rc, err)


def case_password_hidden(fetch, cmd, tmp):
    rc, out, err = fetch("-noservice", "-v", "-cc", "UID=u;PWD=s3cret", "-?")
    check(rc == 0, "help with a connection string exits 0", rc, err)
    check("s3cret" not in out + err, "the password is never printed", out, err)


def case_service_directory(fetch, cmd, tmp):
    if os.geteuid() == 0:
        # As root the case runs as nobody, whom the directory keeps out.
        setpriv = shutil.which("setpriv")
        check(setpriv is not None, "setpriv (util-linux) is there to drop to nobody")
        os.chmod(tmp, 0o777)
        prefix = (setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups")
    elif os.access("/etc/init.d", os.R_OK | os.W_OK | os.X_OK):
        return "skipped: /etc/init.d is accessible"
    else:
        prefix = ()
    rc, out, err = fetch("-?", prefix=prefix)
    check(rc == 1, "an inaccessible /etc/init.d exits 1", rc, out, err)
    check("/etc/init.d" in err, "the message names the directory", err)
    check("Usage" not in out, "nothing runs after it", out)


def case_no_description(fetch, cmd, tmp):
    os.unlink(os.path.join(tmp, "nimbrainstall.ini"))
    for args in (("-noservice",), ("-noservice", "-?")):
        rc, out, err = fetch(*args)
        check(rc == 1 and "nimbrainstall.ini" in err, "every run needs the description", args, rc, out, err)
        check("Usage" not in out, "nothing runs without it", out)


def case_cloudcmd_help(fetch, cmd, tmp):
    for name in ("help", "HELP"):
        rc, out, err = cmd(name)
        check(rc == 0, "cloudcmd %s exits 0" % name, rc, err)
        check(out.startswith("Usage: cloudcmd"), "the global usage", out)
    rc, out, err = cmd("help", "nosuch")
    check(rc == 1, "help of an unknown command exits 1", rc)
    check(err.startswith("Usage: cloudcmd") and "nosuch" in err, "the usage and the name", err)
    rc, out, err = cmd("describe")
    check(rc == 1 and "search" in err and out == "", "describe without words: its usage on stderr", rc, out, err)
    rc, out, err = cmd("-json", "help")
    check(rc == 0 and out.startswith("[") and out.rstrip().endswith("]"), "JSON output is one array", out)
    rc, out, err = cmd()
    check(rc == 2, "no command is a usage error", rc)


def case_no_servers(fetch, cmd, tmp):
    lines = list(DESCRIPTION)
    lines[1] = ""
    with open(os.path.join(tmp, "nimbrainstall.ini"), "w") as f:
        f.write("".join(line + "\n" for line in lines))
    rc, out, err = fetch("-noservice")
    check(rc == 1 and "incomplete" in err, "the enrolment needs a server", rc, out, err)
    rc, out, err = fetch("-noservice", "-?")
    check(rc == 1 and "help" in err, "without a connection no command runs", rc, out, err)


CASES = [case_help, case_plain_word, case_bad_environment, case_quiet_file, case_unsafe_staging,
         case_argument_file, case_password_hidden, case_service_directory, case_no_description, case_no_servers,
         case_cloudcmd_help]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    fetch_path, cmd_path = (os.path.abspath(p) for p in sys.argv[1:])
    failed = 0
    for case in CASES:
        tmp = tempfile.mkdtemp(prefix="fetchstart-")
        with open(os.path.join(tmp, "nimbrainstall.ini"), "w") as f:
            f.write("".join(line + "\n" for line in DESCRIPTION))
        try:
            note = case(Run(fetch_path, tmp), Run(cmd_path, tmp), tmp)
            print("ok   %s%s" % (case.__name__, " (%s)" % note if note else ""))
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (case.__name__, e))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
