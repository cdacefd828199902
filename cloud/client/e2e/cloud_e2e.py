"""Shared helpers of the cloudtool end-to-end scripts.

A script calls main(CASES) with its table of cases; each case is a function of
one Suite. The suite knows the paths of cloudtool and of the stand-in (given
on the command line), starts stand-ins on loopback, runs cloudtool against
them and collects every stand-in log, so that the end of the run can check
that no request broke a rule the case did not provoke.
"""

import base64
import calendar
import contextlib
import importlib.util
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

TOOL_TIMEOUT_S = 60
CLOCK_SKEW_S = 300
# The exit status of a run in which a case was skipped and none failed; the
# tests are registered with it as their SKIP_RETURN_CODE.
SKIP_STATUS = 77
HTTP_DATE_RE = re.compile(r"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{2}) "
                          r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\d{4}) "
                          r"(\d{2}):(\d{2}):(\d{2}) GMT$")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")


class Skip(Exception):
    """A case that cannot run on this machine."""


def check(condition, message, *detail):
    if not condition:
        raise AssertionError(message + "".join("\n    %r" % d for d in detail))


def check_equal(got, want, what):
    check(got == want, "%s: got %r, want %r" % (what, got, want))


def load_module(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def http_date_seconds(text):
    """Seconds of a "Www, DD Mon YYYY HH:MM:SS GMT" date whose weekday fits, or None."""
    m = HTTP_DATE_RE.match(text)
    if not m:
        return None
    secs = calendar.timegm((int(m.group(4)), MONTHS.index(m.group(3)) + 1, int(m.group(2)),
                            int(m.group(5)), int(m.group(6)), int(m.group(7)), 0, 0, 0))
    return secs if DAYS[time.gmtime(secs).tm_wday] == m.group(1) else None


def closed_port(family=socket.AF_INET, address="127.0.0.1"):
    """A loopback port that was bound and closed again: nothing listens there."""
    with socket.socket(family, socket.SOCK_STREAM) as sock:
        sock.bind((address, 0))
        return sock.getsockname()[1]


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as sock:
            sock.bind(("::1", 0))
        return True
    except OSError:
        return False


class Result:
    """One cloudtool run: exit status, the JSON values printed, standard error."""

    def __init__(self, args, proc):
        self.args = args
        self.code = proc.returncode
        self.stdout = proc.stdout.decode("utf-8", "replace")
        self.stderr = proc.stderr.decode("utf-8", "replace")
        self.values = []
        for line in self.stdout.splitlines():
            try:
                self.values.append(json.loads(line))
            except ValueError:
                raise AssertionError("output line is not JSON: %r" % line) from None

    def __repr__(self):
        return "cloudtool %s -> %d\n  stdout: %s\n  stderr: %s" % (
            " ".join(self.args), self.code, self.stdout.strip(), self.stderr.strip())

    @property
    def value(self):
        check(len(self.values) == 1, "one value expected", self)
        return self.values[0]

    def error(self, index=0):
        """The error record of the value printed at index."""
        check(index < len(self.values) and "error" in self.values[index], "error value expected", self)
        return self.values[index]["error"]

    def object(self, index=0):
        check(index < len(self.values) and "object" in self.values[index], "object value expected", self)
        return self.values[index]["object"]

    def expect_error(self, category, phase=None, status=None):
        err = self.error()
        check(err["category"] == category, "category %d expected" % category, self)
        if phase is not None:
            check(err["phase"] == phase, "phase %d expected" % phase, self)
        if status is not None:
            check(err.get("status") == status, "status %d expected" % status, self)
        check(self.code == 1, "exit status 1 expected", self)
        return err


class Server:
    """A running stand-in and the log entries read from it so far."""

    def __init__(self, suite, standin):
        self.suite = suite
        self.standin = standin
        self.seen = []
        self.mark = 0

    @property
    def port(self):
        return self.standin.port

    def scenario(self, **rule):
        return self.standin.scenario(rule)

    def new_requests(self):
        """The service requests logged since the last call (events left out)."""
        entries = self.standin.log(self.mark)
        if entries:
            self.mark = entries[-1]["seq"]
        self.seen.extend(entries)
        return [e for e in entries if "method" in e]

    def new_connections(self):
        return {e["conn"] for e in self.new_requests()}

    def request(self):
        requests = self.new_requests()
        check(len(requests) == 1, "one request expected, got %d" % len(requests),
              *[(e["method"], e["target"]) for e in requests])
        return requests[0]

    def run(self, *args, **kwargs):
        return self.suite.tool(self, *args, **kwargs)


class Suite:
    def __init__(self, cloudtool, standin_path):
        self.cloudtool = cloudtool
        self.module = load_module(standin_path, "cloudservice")
        self.fixtures = os.path.join(os.path.dirname(standin_path), "fixtures")
        self.tmp = tempfile.mkdtemp(prefix="cloud-e2e-")
        self.certs = None
        self.servers = []
        self.provoked = []

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def make_certs(self):
        """The stand-in's certificates, made once per script in its temporary directory."""
        if self.certs is None:
            certs = self.path("certs")
            script = os.path.join(os.path.dirname(self.module.__file__), "make-certs.sh")
            subprocess.run([script, certs], check=True, stdout=subprocess.DEVNULL, timeout=60)
            self.certs = certs
        return self.certs

    def ca(self):
        return os.path.join(self.make_certs(), "ca.pem")

    @contextlib.contextmanager
    def server(self, user="u", password="p", tls=None, cert="server", bind="127.0.0.1", args=()):
        """A fresh stand-in for a with block; its log is kept for the final check.
        Under the untrusted certificate its control requests fail, so its log is
        not read."""
        certs = self.make_certs() if tls else None
        standin = self.module.Standin(user=user, password=password, tls=tls, certs=certs, cert=cert,
                                      bind=bind, args=("--idle-exit", "30") + tuple(args))
        standin.start()
        server = Server(self, standin)
        server.tls = tls
        server.log_readable = cert != "untrusted"
        self.servers.append(server)
        try:
            yield server
        finally:
            try:
                if server.log_readable:
                    server.new_requests()
            finally:
                standin.stop()

    def allow(self, prefix):
        """A violation the running case provokes on purpose."""
        self.provoked.append(prefix)

    def tool(self, server, *args, host=None, https=None, cert=None, user="u", password="p",
             stdin=b"", env=None, port=None, program=None):
        """Runs cloudtool (or program) against server (None: options only) with the given command."""
        options = []
        if server is not None:
            tls = server.tls if https is None else https
            options += ["--host", host or server.standin.bind, "--port", str(port or server.port)]
            if tls:
                options.append("--https")
                ca = self.ca() if cert is None else cert
                if ca:
                    options += ["--cert", ca]
        elif port is not None:
            options += ["--host", host or "127.0.0.1", "--port", str(port)]
        if user is not None:
            options += ["--user", user]
        if password is not None:
            options += ["--password", password]
        full = options + list(args)
        run_env = dict(os.environ)
        run_env.update(env or {})
        proc = subprocess.run([program or self.cloudtool] + full, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TOOL_TIMEOUT_S, env=run_env)
        result = Result(full, proc)
        if password and len(password) >= 6:  # shorter ones occur in any JSON text
            check(password not in result.stdout + result.stderr, "the password was printed", result)
        return result

    def unprovoked_violations(self):
        out = []
        for server in self.servers:
            for entry in server.seen:
                for violation in entry.get("violations", []):
                    if not any(violation.startswith(p) for p in self.provoked):
                        out.append("%s %s: %s" % (entry["method"], entry["target"], violation))
        return out


def decode_body(entry):
    return base64.b64decode(entry["body_b64"])


def header_names(entry):
    return [name for name, _ in entry["headers"]]


def header(entry, name):
    for n, v in entry["headers"]:
        if n.lower() == name.lower():
            return v
    return None


def main(cases):
    """Runs every case of the table; exit status 0 when all passed, 1 on a
    failure, SKIP_STATUS when none failed but a case was skipped."""
    if len(sys.argv) != 3:
        print("usage: %s CLOUDTOOL CLOUDSERVICE.PY" % sys.argv[0], file=sys.stderr)
        return 2
    suite = Suite(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    failures = 0
    skips = 0
    try:
        for case in cases:
            name = case.__name__
            started = time.monotonic()
            try:
                case(suite)
                print("ok    %s (%.1f s)" % (name, time.monotonic() - started))
            except Skip as exc:
                skips += 1
                print("skip  %s: %s" % (name, exc))
            except Exception as exc:  # every failure of a case is reported, then the next runs
                failures += 1
                print("FAIL  %s: %s: %s" % (name, type(exc).__name__, exc))
        left = suite.unprovoked_violations()
        if left:
            failures += 1
            print("FAIL  stand-in logs hold violations no case provoked:")
            for line in left:
                print("      " + line)
    finally:
        suite.close()
    print("%d failure(s), %d skipped" % (failures, skips))
    if failures:
        return 1
    return SKIP_STATUS if skips else 0
