"""cloudcmd end to end: describe, download, run, queue, wait, poll and help
against the cloud-service stand-in loaded with this folder's fixtures.

usage: commands.py CLOUDCMD CLOUDSERVICE.PY [slow]  (slow: only the cases that wait for time limits)"""

import base64
import json
import os
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "client", "e2e"))
sys.dont_write_bytecode = True

from cloud_e2e import Suite, check, check_equal, main  # noqa: E402

FIXTURES = os.path.join(HERE, "fixtures")
CMD_TIMEOUT_S = 60
SLOW = len(sys.argv) > 3 and sys.argv.pop() == "slow"


class Run:
    """One cloudcmd run: exit status, both output streams, the --result value."""

    def __init__(self, args, proc, result):
        self.args = args
        self.code = proc.returncode
        self.out = proc.stdout.decode("utf-8", "replace")
        self.err = proc.stderr.decode("utf-8", "replace")
        self.result = result

    def __repr__(self):
        return "cloudcmd %s -> %d\n  stdout: %s\n  stderr: %s" % (" ".join(self.args), self.code, self.out, self.err)


class CommandSuite(Suite):
    def fetch_server(self, args=(), **kwargs):
        return self.server(fixtures=FIXTURES, args=args, **kwargs)

    def cmd(self, server, *args, password="p", cc=None, cwd=None, options=()):
        if cc is None:
            cc = "Host=127.0.0.1:%d;UID=u;PWD=%s" % (server.port, password)
        result_path = self.path("result.json")
        if os.path.exists(result_path):
            os.unlink(result_path)
        full = ["-cc", cc] + list(options) + ["--result", result_path] + list(args)
        proc = subprocess.run([self.cloudtool] + full, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=CMD_TIMEOUT_S, cwd=cwd or self.tmp)
        result = None
        if os.path.exists(result_path):
            with open(result_path) as f:
                result = json.loads(f.read())
        run = Run(full, proc, result)
        check(password not in run.out + run.err or len(password) < 6, "the password was printed", run)
        return run


def requests(server, method=None, path=None):
    return [e for e in server.new_requests()
            if (method is None or e["method"] == method) and (path is None or e["path"] == "/nimbra" + path)]


def param(entry, name):
    for key, value in entry["params"]:
        if key == name:
            return value
    return None


def form_of(entry):
    return dict(urllib.parse.parse_qsl(base64.b64decode(entry["body_b64"]).decode(), keep_blank_values=True))


def lines(text):
    """The printed lines without blanks at their ends, empty lines and the connection notice."""
    return [line.strip() for line in text.splitlines() if line.strip() and not line.startswith("Connecting to ")]


# ---------------------------------------------------------------- describe

def describe_pages(suite):
    with suite.fetch_server() as s:
        for page in ("page1", "page2", "page3"):
            s.scenario(method="GET", path="^/Objects$", times=1, body_file="pages/%s.xml" % page,
                       content_type="application/atom+xml")
        r = suite.cmd(s, "describe", "paged")
        check(r.code == 0, "exit 0", r)
        names = [line for line in lines(r.out) if line.startswith("page-")]
        check_equal(names, ["page-one-a", "page-one-b", "page-three"], "objects in page order")
        check_equal(len(requests(s, "GET", "/Objects")), 3, "GET requests")
        check_equal(len(r.result["list"]), 3, "values in the result")


def describe_self_link(suite):
    with suite.fetch_server() as s:
        s.scenario(method="GET", path="^/Objects$", times=-1, body_file="pages/self.xml",
                   content_type="application/atom+xml")
        r = suite.cmd(s, "describe", "loop")
        check(r.code == 0, "exit 0", r)
        check_equal(len(requests(s, "GET", "/Objects")), 2, "the search and the page link once")


def describe_single_and_bodyless(suite):
    with suite.fetch_server() as s:
        s.scenario(method="GET", path="^/Objects$", times=1, body_file="pages/single.xml",
                   content_type="application/atom+xml")
        r = suite.cmd(s, "describe", "one")
        check(r.code == 0 and lines(r.out) == ["single"], "the object once", r)
        s.scenario(method="GET", path="^/Objects$", times=1, body="plain", content_type="text/plain")
        r = suite.cmd(s, "describe", "none")
        check(r.code == 0 and lines(r.out) == [] and r.err == "", "nothing printed", r)


def describe_filter_and_internal(suite):
    with suite.fetch_server() as s:
        r = suite.cmd(s, "describe", "type:host")
        check(r.code == 0, "exit 0", r)
        check("zeta" in r.out and "iota-monitor" in r.out, "internal objects shown", r)
        check("  NumLogicalProcessors 4" in r.out, "the host's selection", r)
        get = requests(s, "GET", "/Objects")
        check(len(get) == 1 and param(get[0], "$filter") == "type:host", "one filter", get)
        suite.cmd(s, "describe", "a", "b", "c")
        get = requests(s, "GET", "/Objects")
        check_equal(param(get[0], "$filter"), "a b c", "the words joined")
        r = suite.cmd(s, "describe", "type:datatype")
        check("colour (list,ordered)" in r.out, "data type flags", r)
        r = suite.cmd(s, "describe", "type:server")
        check("zeta-db (cloud_partner)" in r.out, "server flags", r)
        r = suite.cmd(s, "describe", "type:event")
        check("(W) disk space low" in r.out, "event severity", r)
        requests(s)
        r = suite.cmd(s, "describe")
        check(r.code == 1 and lines(r.out) == [] and "search" in r.err, "no words: the usage", r)
        check_equal(requests(s), [], "requests without words")


# ---------------------------------------------------------------- download

def download_targets(suite):
    with suite.fetch_server() as s:
        work = suite.path("work")
        os.makedirs(os.path.join(work, "out"))
        r = suite.cmd(s, "download", "/nimbra/files/report.txt", cwd=work)
        check(r.code == 0, "exit 0", r)
        with open(os.path.join(work, "report.txt"), "rb") as f:
            check_equal(f.read(), b"downloaded bytes\n", "file in the current directory")
        r = suite.cmd(s, "download", "/nimbra/files/report.txt", "out", cwd=work)
        check(r.code == 0 and os.path.exists(os.path.join(work, "out", "report.txt")), "into a directory", r)
        target = os.path.join(work, "named.txt")
        with open(target, "w") as f:
            f.write("old and longer contents\n")
        r = suite.cmd(s, "download", "/nimbra/files/report.txt", target)
        with open(target, "rb") as f:
            check(r.code == 0 and f.read() == b"downloaded bytes\n", "a file path replaced", r)
        check_equal(r.result, {"text": target}, "the written path as result")
        os.unlink(os.path.join(work, "out", "report.txt"))
        r = suite.cmd(s, "download", "/nimbra/files/report.txt/", "out", cwd=work)
        check(r.code == 0 and os.path.exists(os.path.join(work, "out", "report.txt")),
              "a path ending in a slash is named after the component before it", r)
        r = suite.cmd(s, "download", "/nimbra/files/missing.txt", target)
        check(r.code == 1 and "was not found" in r.err, "404 is category 13", r)
        check_equal(r.result["error"]["category"], 13, "category")
        with open(target, "rb") as f:
            check_equal(f.read(), b"downloaded bytes\n", "the existing target keeps its bytes")
        r = suite.cmd(s, "download", "/nimbra/files/report.txt", os.path.join(target, "below"))
        check(r.code == 1 and r.result["error"]["category"] == 15, "a target below a file", r)


# ---------------------------------------------------------------- run and queue

def queue_and_run(suite):
    with suite.fetch_server() as s:
        r = suite.cmd(s, "queue", "Echo", "msg=hello")
        check(r.code == 0 and "Echo" in r.out, "queued", r)
        posts = requests(s, "POST")
        check_equal([p["path"] for p in posts], ["/nimbra/tasks"], "one POST, no poll")
        form = form_of(posts[0])
        check(form.get("_taskdefinition_id") == "TaskDefinitions(110)" and form.get("msg") == "hello",
              "definition and parameter posted", form)
        for value, key in (("NULL", "msg!is_null"), ("Default", "msg!is_unspecified")):
            r = suite.cmd(s, "run", "Echo", "msg=" + value)
            form = form_of(requests(s, "POST", "/tasks")[0])
            check(form.get(key) == "1" and "msg" not in form, "marker posted for " + value, form, r)
        r = suite.cmd(s, "run", "Echo", "msg=-x")
        check(r.code == 0 and "echo -x" in " ".join(r.out.split()), "a value that starts with -", r)
        check(form_of(requests(s, "POST", "/tasks")[0]).get("msg") == "-x", "posted -x")
        r = suite.cmd(s, "run", "EchoTwice", "msg=a")
        check(r.code == 0 and "count" not in form_of(requests(s, "POST", "/tasks")[0]), "default left out", r)
        r = suite.cmd(s, "run", "EchoTwice", "msg=a", "count=2")
        check(form_of(requests(s, "POST", "/tasks")[0]).get("count") == "2", "count given", r)
        r = suite.cmd(s, "run", "Pair", "1", "2")
        form = form_of(requests(s, "POST", "/tasks")[0])
        check(r.code == 0 and form.get("a") == "1" and form.get("b") == "2", "positional text parameters", form)
        r = suite.cmd(s, "run", "-tto", "0", "Echo", "msg=x")
        check(r.code == 0, "exit 0", r)
        check_equal([e["path"] for e in requests(s)].count("/nimbra/op/poll"), 0, "polls with -tto 0")


def run_failures(suite):
    with suite.fetch_server() as s:
        s.scenario(task="Fails", task_outcome="Failed", error={"code": "-20150", "message": "It failed"})
        r = suite.cmd(s, "run", "Fails")
        check(r.code == 1 and "Fails" in r.out, "a failed task fails the run", r)
        s.scenario(method="POST", path="^/tasks$", times=1, body_file="failed-task.xml",
                   content_type="application/atom+xml")
        r = suite.cmd(s, "run", "Echo", "msg=x")
        check(r.code == 1, "a task failed at the start fails the run", r)
        r = suite.cmd(s, "run", "Hidden")
        check(r.code == 1 and "task_name" in r.err, "internal definitions stay hidden", r)
        r = suite.cmd(s, "run", "-internal", "Hidden")
        check(r.code == 0, "-internal binds", r)
        requests(s)
        cases = [
            (["run"], "task_name is required"),
            (["run", "Nope"], "task_name is not accepted: Nope"),
            (["run", "Echo"], "msg is required"),
            (["run", "Echo", "msg=a", "extra"], "extra is not accepted"),
            (["queue", "Echo", "msg=a", "-tto", "3"], "-tto is not accepted"),
            (["run", "-tto", "x", "Echo", "msg=a"], "-tto does not convert: x"),
        ]
        for args, text in cases:
            r = suite.cmd(s, *args)
            check(r.code == 1 and text in " ".join(r.err.split()), "refused: %s" % " ".join(args), r)
        check_equal(requests(s, "POST"), [], "nothing posted for refused commands")
        r = suite.cmd(s, "run", "Nope")
        check("Give the name of one task definition" in r.err, "the hint after the usage", r)


def run_listing(suite):
    with suite.fetch_server() as s:
        r = suite.cmd(s, "run", "-l")
        check(r.code == 0, "exit 0", r)
        check_equal(lines(r.out), ["Task definitions:", "Echo, EchoTwice, Pair, Fails"], "all visible definitions")
        r = suite.cmd(s, "run", "-l", "Echo")
        check_equal(lines(r.out), ["Task definitions matching Echo:", "Echo, EchoTwice"], "matching definitions")
        r = suite.cmd(s, "run", "-internal", "-l")
        check("Hidden" in r.out, "internal definitions listed with -internal", r)
        check_equal(requests(s, "POST"), [], "no POST for listings")


def run_time_limit(suite):
    with suite.fetch_server(args=("--task-ms", "60000")) as s:
        started = time.monotonic()
        r = suite.cmd(s, "run", "-tto", "3", "Echo", "msg=x")
        elapsed = time.monotonic() - started
        check(r.code == 0 and "Running" in r.out, "the running task printed", r)
        check(1.5 <= elapsed <= 5, "ends within about 4 s", elapsed)


def failed_polls_pause(suite):
    with suite.fetch_server(args=("--task-ms", "2500")) as s:
        s.scenario(method="POST", path="^/op/poll$", times=-1, cut_after=0)
        r = suite.cmd(s, "run", "Echo", "msg=x")
        check(r.code == 0 and "Success" in r.out, "the task still finishes", r)
        polls = requests(s, "POST", "/op/poll")
        check(1 <= len(polls) <= 5, "about one poll a second after failures", len(polls))


# ---------------------------------------------------------------- wait and poll

def wait_and_poll(suite):
    with suite.fetch_server(args=("--task-ms", "60000")) as s:
        keys = []
        for _ in range(2):
            r = suite.cmd(s, "queue", "Echo", "msg=w")
            keys.append(r.result["object"]["id"][len("Tasks("):-1])
        for command, expect_both in (("poll", False), ("wait", True)):
            proc = subprocess.Popen([suite.cloudtool, "-cc", "Host=127.0.0.1:%d;UID=u;PWD=p" % s.port,
                                     command] + ["Tasks(%s)" % k for k in keys],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(1)
            s.standin.set_task(keys[0], task_status="Success")
            time.sleep(1.5)
            ended_after_first = proc.poll() is not None
            s.standin.set_task(keys[1], task_status="Success")
            out, err = proc.communicate(timeout=CMD_TIMEOUT_S)
            check(proc.returncode == 0, command + " exits 0", out, err)
            check_equal(ended_after_first, not expect_both, command + " ended after the first task")
            for k in keys:
                s.standin.set_task(k, task_status="Running")
        requests(s)
        r = suite.cmd(s, "wait", "Tasks(%s)" % keys[0], "Hosts(12)", "Tasks(%s)" % keys[1])
        check(r.code == 1 and "task_id is not accepted: Hosts(12)" in " ".join(r.err.split() + r.out.split()),
              "a host is no task", r)
        filters = [param(e, "$filter") for e in requests(s, "GET", "/Tasks")]
        check_equal(filters, ["Tasks(%s)" % keys[0], "Hosts(12)"], "the third id is not looked up")
        s.standin.set_task(keys[0], task_status="Success")
        r = suite.cmd(s, "wait", "Tasks(%s)" % keys[0], "Tasks(%s)" % keys[0])
        check(r.code == 0 and len(r.result["list"]) == 2, "an id twice is two tasks", r)
        check_equal(len(requests(s, "GET", "/Tasks")), 2, "an id twice is looked up twice")
        s.scenario(method="GET", path="^/Tasks$", times=1, body_file="pages/page2.xml",
                   content_type="application/atom+xml")
        r = suite.cmd(s, "wait", "Tasks(99)")
        check(r.code == 1 and "task_id is required" in " ".join((r.out + r.err).split()), "no task found", r)


# ---------------------------------------------------------------- help and output

def help_and_output(suite):
    with suite.fetch_server() as s:
        r = suite.cmd(s, "help", "describe")
        check(r.code == 0 and "search" in r.out and "required" not in r.out, "describe usage, no status", r)
        r = suite.cmd(s, "help", "run", "Echo")
        check(r.code == 0 and "msg" in r.out, "the parameters of Echo", r)
        check("http://127.0.0.1:%d/nimbra/help/Echo.html" % s.port in lines(r.out), "the help line", r)
        r = suite.cmd(s, "describe", "type:host", options=("-json",))
        check(r.code == 0 and r.err == "", "JSON on stdout only", r)
        check(r.out.startswith("[ ") and r.out.endswith("]\n") and '"name": "zeta"' in r.out, "one array", r)
        r = suite.cmd(s, "run", "Nope", options=("-json",))
        check(r.code == 1 and r.err == "" and r.out.startswith("[") and r.out.endswith("]\n"),
              "a command error stays in the array", r)
        r = suite.cmd(s, "describe", "type:host", password="wrong-secret")
        check(r.code == 1 and "refused the credentials" in r.err, "category 12 for a wrong password", r)
        suite.allow("credentials")


def secret_not_on_command_line(suite):
    with suite.fetch_server() as s:
        s.scenario(method="GET", path="^/Objects$", times=1, delay_ms=2000)
        proc = subprocess.Popen([suite.cloudtool, "-cc", "Host=127.0.0.1:%d;UID=u;PWD=s3cret" % s.port,
                                 "describe", "x"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.8)
            with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
                cmdline = f.read()
            check(b"s3cret" not in cmdline, "the password is not on the command line", cmdline)
        finally:
            proc.wait(timeout=CMD_TIMEOUT_S)
        suite.allow("credentials")


def https_once(suite):
    with suite.fetch_server(tls="default") as s:
        cc = "Host=127.0.0.1:%d;UID=u;PWD=p;ENC=TLS(trusted_certificates=%s)" % (s.port, suite.ca())
        r = suite.cmd(s, "describe", "type:host", cc=cc)
        check(r.code == 0 and "zeta" in r.out, "describe over HTTPS", r)


CASES = [describe_pages, describe_self_link, describe_single_and_bodyless, describe_filter_and_internal,
         download_targets, queue_and_run, run_failures, run_listing, wait_and_poll,
         help_and_output, secret_not_on_command_line, https_once]
SLOW_CASES = [run_time_limit, failed_polls_pause]

if __name__ == "__main__":
    sys.exit(main(SLOW_CASES if SLOW else CASES, CommandSuite))
