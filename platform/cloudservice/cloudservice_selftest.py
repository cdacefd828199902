"""Self-test of the cloud-service stand-in (run through `cloudservice.py --self-test`).

Drives stand-ins of its own over loopback with raw sockets, ssl, http.client and
curl. Everything it writes goes to temporary directories.
"""

import base64
import hashlib
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

import cloudservice as cs
from cloudservice import Standin

ATOM = "{%s}" % cs.ATOM_NS
APP = "{%s}" % cs.APP_NS
DATA = "{%s}" % cs.DATA_NS
META = "{%s}" % cs.META_NS
IO_TIMEOUT = 10
OLD = "2000-01-01T00:00:00.000Z"


def http_date(t=None):
    return time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(time.time() if t is None else t))


def client_date():
    t = time.time()
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03d" % (int(t * 1000) % 1000)


class Response:
    def __init__(self, raw):
        self.raw = raw
        head, _, rest = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status_line = lines[0]
        parts = lines[0].split(" ", 2)
        self.status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None
        self.reason = parts[2] if len(parts) > 2 else ""
        self.headers = [tuple(x.strip() for x in l.split(":", 1)) for l in lines[1:] if ":" in l]
        self.body = dechunk(rest) if self.header("Transfer-Encoding") == "chunked" else rest
        length = self.header("Content-Length")
        if length is not None and self.header("Transfer-Encoding") is None:
            self.body = rest[:int(length)]

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def xml(self):
        return ET.fromstring(self.body)


def dechunk(data):
    out = b""
    while data:
        size_line, _, data = data.partition(b"\r\n")
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            break
        out, data = out + data[:size], data[size + 2:]
    return out


def read_until_close(sock):
    chunks = []
    while True:
        piece = sock.recv(65536)
        if not piece:
            return b"".join(chunks)
        chunks.append(piece)


def read_one_response(sock):
    """Reads one response off a socket that stays open (Content-Length or chunked)."""
    data = b""
    while b"\r\n\r\n" not in data:
        data += sock.recv(4096)
    head, _, rest = data.partition(b"\r\n\r\n")
    if b"chunked" in head.lower():
        while not rest.endswith(b"0\r\n\r\n"):
            rest += sock.recv(4096)
    else:
        length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length")][0]
                     .split(b":")[1])
        while len(rest) < length:
            rest += sock.recv(4096)
    return Response(head + b"\r\n\r\n" + rest)


class Client:
    """Writes requests exactly as the cloud client does, with knobs to break the rules."""

    def __init__(self, standin, user="u", password="p", host="127.0.0.1", tls_ctx=None,
                 server_hostname=None):
        self.s = standin
        self.user, self.password, self.host = user, password, host
        self.tls_ctx = tls_ctx
        self.server_hostname = server_hostname or host

    def head(self, method, path, body=b"", target=None, drop=(), replace=None, add=(), order=None):
        scheme = "https" if self.s.tls else "http"
        target = target or "%s://%s/nimbra/%s" % (scheme, self.host, path)
        headers = []
        if self.user is not None:
            pair = ("%s:%s" % (self.user, self.password)).encode()
            headers.append(["Authorization", "Basic " + base64.b64encode(pair).decode()])
        headers += [["X-Nimbralib-Accept-Version", "1"], ["X-Nimbralib-Version", "1"],
                    ["Date", http_date()], ["Host", self.host]]
        if body:
            headers.append(["Content-length", str(len(body))])
        for name, value in (replace or {}).items():
            for h in headers:
                if h[0] == name:
                    h[1] = value
        headers = [h for h in headers if h[0] not in drop] + [list(a) for a in add]
        if order:
            headers.sort(key=lambda h: order.index(h[0]) if h[0] in order else -1)
        text = "%s %s HTTP/1.1\r\n" % (method, target) + "".join("%s: %s\r\n" % tuple(h) for h in headers)
        return (text + "\r\n").encode("latin-1") + body

    def connect(self):
        family = socket.AF_INET6 if self.s.bind == "::1" else socket.AF_INET
        sock = socket.create_connection((self.s.bind, self.s.port), timeout=IO_TIMEOUT) \
            if family == socket.AF_INET else socket.socket(family, socket.SOCK_STREAM)
        if family == socket.AF_INET6:
            sock.settimeout(IO_TIMEOUT)
            sock.connect((self.s.bind, self.s.port))
        if self.tls_ctx is not None:
            sock = self.tls_ctx.wrap_socket(sock, server_hostname=self.server_hostname)
        return sock

    def send(self, data, shut_write=False):
        with self.connect() as sock:
            sock.sendall(data)
            if shut_write:
                sock.shutdown(socket.SHUT_WR)
            return read_until_close(sock)

    def call(self, method, path, body=b"", **kw):
        if isinstance(body, str):
            body = body.encode()
        return Response(self.send(self.head(method, path, body, **kw)))


def form(**fields):
    fields.setdefault("client_date", client_date())
    return "&".join("%s=%s" % (cs.percent_encode(k), cs.percent_encode(v)) for k, v in fields.items())


def poll_body(uris, max_wait):
    items = "".join('<uri atom:updated="%s">%s</uri>' % (u, t) for t, u in uris)
    return '<poll xmlns:atom="http://www.w3.org/2005/Atom" max_wait="%d">%s</poll>' % (max_wait, items)


def entry_ids(feed):
    return [e.findtext(ATOM + "id") for e in feed.findall(ATOM + "entry")]


def prop(entry, name):
    return entry.find("%scontent/%sproperties/%s%s" % (ATOM, META, DATA, name))


def wait_for_event(standin, name):
    """The log once it holds the event (written by its own connection's thread)."""
    for _ in range(100):
        entries = standin.log()
        if name in [e.get("event") for e in entries]:
            return entries
        time.sleep(0.05)
    raise AssertionError("no %s event in the log" % name)


def violation_keys(entry):
    return sorted(v.split(":", 1)[0] for v in entry["violations"])


class Shared(unittest.TestCase):
    """One plain-HTTP stand-in with credentials, small pages and quick tasks."""

    @classmethod
    def setUpClass(cls):
        cls.s = Standin(user="u", password="p", args=["--page-size", "2", "--task-ms", "150"]).start()
        cls.c = Client(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.stop()

    def setUp(self):
        self.s.reset()
        self.mark = self.last_seq()

    def last_seq(self):
        entries = self.s.log()
        return entries[-1]["seq"] if entries else 0

    def new_entries(self):
        return [e for e in self.s.log(self.mark) if "event" not in e]

    def assertClean(self):
        for e in self.new_entries():
            self.assertEqual(e["violations"], [], "%s %s" % (e["method"], e["target"]))

    def run_task(self, **fields):
        r = self.c.call("POST", "tasks", form(**fields))
        self.assertEqual(r.status, 201, r.body)
        task = r.xml()
        self.assertEqual(prop(task, "task_status").text, "Running")
        return self.wait_task(task)

    def wait_task(self, task):
        ident, updated = task.findtext(ATOM + "id"), task.findtext(ATOM + "updated")
        for _ in range(20):
            task = self.c.call("GET", ident).xml()
            if prop(task, "task_status").text != "Running":
                return task
            self.c.call("POST", "op/poll", poll_body([(ident, updated)], 3))
        self.fail("task %s did not end" % ident)


class Resources(Shared):
    def test_every_resource_answers_and_logs_no_violation(self):
        c = self.c
        r = c.call("GET", "nimbra.svc")
        self.assertEqual((r.status, r.header("Content-Type")), (200, "application/atomsvc+xml"))
        self.assertEqual(r.header("X-Nimbralib-Version"), "1")
        self.assertEqual(r.header("Connection"), "close")
        self.assertEqual([x.get("href") for x in r.xml().iter(APP + "collection")],
                         ["Objects", "Tasks", "TaskDefinitions"])

        searches = [("zeta", ["Hosts(12)", "Servers(31)"]),
                    ("all hosts", ["Hosts(12)", "Hosts(13)"]),
                    ("type:taskdefinition and substringof('ECHO',object_name)",
                     ["TaskDefinitions(110)", "TaskDefinitions(111)"]),
                    ("no such thing", [])]
        for text, first_page in searches:
            r = c.call("GET", "Objects?$filter=" + cs.percent_encode(text))
            self.assertEqual((r.status, r.header("Content-Type")), (200, "application/atom+xml"), text)
            self.assertEqual(entry_ids(r.xml()), first_page, text)

        lookups = [("4002", ["Tasks(4002)"]), ("Tasks(4001)", ["Tasks(4001)"]),
                   ("9001", ["Events(9001)"]), ("77777", [])]
        for ident, ids in lookups:
            self.assertEqual(entry_ids(c.call("GET", "Tasks?$filter=" + cs.percent_encode(ident)).xml()),
                             ids, ident)

        self.assertEqual(entry_ids(c.call("GET", "TaskDefinitions?$filter=[CreateHost]").xml()),
                         ["TaskDefinitions(102)"])
        self.assertEqual(len(c.call("GET", "TaskDefinitions?$filter=[report]").xml()
                             .findall(ATOM + "entry")), 2)
        r = c.call("GET", "TaskDefinitions?$filter=[Nope]")
        self.assertEqual(r.status, 500)
        self.assertEqual(r.xml().findtext(META + "code"), "-20004")
        self.assertEqual(len(c.call("GET", "taskdefinitions").xml().findall(ATOM + "entry")), 12)
        self.assertEqual(entry_ids(c.call("GET", "op/namelike?name=ETA&type=host").xml()),
                         ["Hosts(12)", "Hosts(13)", "Hosts(14)"])

        host = c.call("GET", "Hosts(12)").xml()
        self.assertEqual(host.tag, ATOM + "entry")
        self.assertEqual(host.find(ATOM + "category").get("term"), "Nimbra.CloudHost")
        self.assertEqual(prop(host, "note").get(META + "null"), "true")
        r = c.call("GET", "hosts(999)")
        self.assertEqual(r.status, 404)
        self.assertEqual(r.xml().tag, META + "error")
        self.assertEqual(c.call("GET", "Clouds(1)").xml().find("runningsummary/element/term").text, "hosts")
        summary = c.call("GET", "Clouds(1)/runningsummary")
        self.assertEqual((summary.status, summary.xml().tag), (200, "runningsummary"))
        self.assertEqual(summary.xml().findtext("element/cnt_total"), "3")

        defn = c.call("GET", "TaskDefinitions(102)").xml()
        parms = [p.get("parm_name") for p in defn.iter(ATOM + "p")]
        self.assertEqual(parms, ["cloud_id", "host_name", "host_id"])
        short = c.call("GET", "TaskDefinitions(111)").xml()
        self.assertEqual(prop(short, "parms").text, "first,second")
        rendered = ET.fromstring('<r xmlns:d="%s">%s</r>' % (cs.DATA_NS, cs.Documents.parms(
            [{"name": "count", "default": "1"}, {"name": "note", "optional": True}, {"name": "msg"}])))
        self.assertEqual([p.get("default") for p in rendered.iter("p")], ["1", "", None])

        task = self.run_task(_taskdefinition_id="TaskDefinitions(110)", message="hi there")
        self.assertEqual(prop(task, "task_status").text, "Success")
        self.assertEqual(prop(task, "percent_complete").text, "100")
        self.assertEqual(task.find(".//%sa" % ATOM).get("name"), "echo")
        self.assertEqual(task.find(".//%sa" % ATOM).text, "hi there")
        r = c.call("POST", "tasks", form(_taskdefinition_id="TaskDefinitions(110)"))
        self.assertEqual(r.status, 400)
        self.assertEqual(r.xml().tag, META + "error")
        r = c.call("POST", "tasks", form(_taskdefinition_id="TaskDefinitions(110)", **{"message!is_null": "1"}))
        self.assertEqual(r.status, 201)

        r = c.call("GET", "files/docs/notes%20two.txt")
        self.assertEqual((r.status, r.body), (200, b"line one\nline two\n"))
        self.assertEqual(r.header("Content-Type"), "application/octet-stream")
        for escape in ("files/../state.json", "files/..%2fstate.json", "files/docs/..%2f..%2fstate.json",
                       "StagingDirectories(S1)/filename(..%2f..%2fstate.json)"):
            self.assertEqual(c.call("GET", escape).status, 404, escape)
        r = c.call("GET", "help/CreateHost.html")
        self.assertEqual((r.status, r.header("Content-Type")), (200, "text/html"))
        self.assertEqual(c.call("PUT", "Hosts(13)", "update me!").status, 204)
        self.assertEqual(c.call("DELETE", "Hosts(14)").status, 204)
        self.assertEqual(c.call("GET", "Hosts(14)").status, 404)
        self.assertEqual(c.call("GET", "NoSuchThing").status, 404)
        self.assertClean()

    def test_missing_credentials_get_401_with_challenge(self):
        for user, password in ((None, None), ("u", "wrong")):
            r = Client(self.s, user=user, password=password).call("GET", "nimbra.svc")
            self.assertEqual(r.status, 401)
            self.assertEqual(r.header("WWW-Authenticate"), 'Basic realm="nimbra"')
            self.assertEqual(r.xml().tag, META + "error")

    def test_pages_chain_by_escaped_next_links_and_end(self):
        r = self.c.call("GET", "Objects?$filter=type%3ahost")
        self.assertIn(b'href="Objects?$filter=type%3ahost&amp;$skiptoken=2"', r.body)
        seen, pages = [], 0
        while True:
            pages += 1
            feed = r.xml()
            seen += entry_ids(feed)
            nxt = [l.get("href") for l in feed.findall(ATOM + "link") if l.get("rel") == "next"]
            if not nxt:
                break
            self.assertLess(pages, 10)
            r = self.c.call("GET", nxt[0])
        self.assertEqual(pages, 2)
        self.assertEqual(seen, ["Hosts(12)", "Hosts(13)", "Hosts(14)", "Hosts(15)"])
        self.assertClean()

    def test_staging_downloads_match_the_manifest(self):
        folder = os.path.join(cs.DEFAULT_FIXTURES, "staging", "S1")
        out = subprocess.run([sys.executable, "-B", cs.__file__, "--print-manifest", folder],
                             capture_output=True, text=True, timeout=30, check=True).stdout.splitlines()
        self.assertIn("D certs", out)
        self.assertLess(out.index("D certs"), out.index([l for l in out if l.endswith(" certs/host.pem")][0]))
        files = [l for l in out if not l.startswith("D ")]
        self.assertEqual(len(files), 5)
        for line in files:
            size, path = line.split(",F ", 1)
            r = self.c.call("GET", "StagingDirectories(S1)/filename(%s)" % path.replace("/", "%2f"))
            with open(os.path.join(folder, path), "rb") as f:
                data = f.read()
            self.assertEqual(r.status, 200, path)
            self.assertEqual(int(size), len(r.body))
            self.assertEqual(hashlib.sha256(r.body).hexdigest(), hashlib.sha256(data).hexdigest())
        self.assertEqual(self.c.call("GET", "StagingDirectories(S9)/filename(setup)").status, 404)
        self.assertClean()


class Violations(Shared):
    def test_each_rule_logs_exactly_its_violation(self):
        c = self.c
        svc = "http://127.0.0.1/nimbra/nimbra.svc"
        order = ["Authorization", "X-Nimbralib-Accept-Version", "Date", "X-Nimbralib-Version", "Host"]
        cases = [
            ("relative-target", c.head("GET", "", target="/nimbra/nimbra.svc")),
            ("scheme", c.head("GET", "", target="https://127.0.0.1/nimbra/nimbra.svc")),
            ("target-port", c.head("GET", "", target="http://127.0.0.1:8080/nimbra/nimbra.svc")),
            ("host-missing", c.head("GET", "", target=svc, drop=["Host"])),
            ("host-port", c.head("GET", "", target=svc, replace={"Host": "127.0.0.1:%d" % self.s.port})),
            ("host-mismatch", c.head("GET", "", target=svc, replace={"Host": "localhost"})),
            ("host-ipv6-brackets", c.head("GET", "", target="http://[::1]/nimbra/nimbra.svc",
                                          replace={"Host": "::1"})),
            ("header-order", c.head("GET", "nimbra.svc", order=order)),
            ("extra-header", c.head("GET", "nimbra.svc", add=[["User-Agent", "x"]])),
            ("extra-header", c.head("GET", "nimbra.svc", add=[["Connection", "close"]])),
            ("date-missing", c.head("GET", "nimbra.svc", drop=["Date"])),
            ("date-format", c.head("GET", "nimbra.svc", replace={"Date": "Mon, 1 Jan 2026 10:00:00 GMT"})),
            ("date-skew", c.head("GET", "nimbra.svc", replace={"Date": http_date(time.time() - 900)})),
            ("version-format", c.head("GET", "nimbra.svc", replace={"X-Nimbralib-Version": "1a"})),
            ("accept-version-format", c.head("GET", "nimbra.svc",
                                             replace={"X-Nimbralib-Accept-Version": "1-x"})),
            ("body-length", c.head("PUT", "Hosts(12)", b"update me!") + b"extra"),
            ("client-date-missing", c.head("POST", "tasks",
                                           b"_taskdefinition_id=TaskDefinitions(112)")),
            ("client-date-format", c.head("POST", "tasks",
                                          b"_taskdefinition_id=TaskDefinitions(112)&client_date=today")),
            ("poll-document", c.head("POST", "op/poll", b"<poll max_wait='0'>")),
        ]
        for key, data in cases:
            mark = self.last_seq()
            c.send(data)
            entries = [e for e in self.s.log(mark) if "event" not in e]
            self.assertEqual(len(entries), 1, key)
            self.assertEqual(violation_keys(entries[0]), [key], "%s: %s" % (key, entries[0]["violations"]))

    def test_a_short_body_is_a_length_violation(self):
        data = self.c.head("PUT", "Hosts(12)", b"update me!")
        self.c.send(data[:-4], shut_write=True)
        entry = self.new_entries()[-1]
        self.assertEqual(violation_keys(entry), ["body-length"])
        self.assertIn("got 6 of 10", entry["violations"][0])

    def test_bad_control_documents_get_400(self):
        for method, path, value in (("POST", "/_standin/scenario", None),
                                    ("POST", "/_standin/scenario", {"preset": "no-such-preset"}),
                                    ("POST", "/_standin/scenario", {"framing": "sideways"}),
                                    ("POST", "/_standin/scenario", {"preset": "status", "status": 299}),
                                    ("POST", "/_standin/task/4002", ["not", "an", "object"])):
            status, text = self.s.control(method, path, value)
            self.assertEqual(status, 400, (path, value))
            self.assertEqual(len(text.splitlines()), 1)
        status, _ = self.s.control("POST", "/_standin/task/1234567", {"task_status": "Success"})
        self.assertEqual(status, 404)

    def test_curl_requests_name_its_extra_headers(self):
        curl = shutil.which("curl")
        if curl is None:
            self.skipTest("curl is not installed")
        subprocess.run([curl, "-s", "-o", os.devnull, "-u", "u:p", "-H", "Host: 127.0.0.1",
                        "--request-target", "http://127.0.0.1/nimbra/nimbra.svc",
                        "http://127.0.0.1:%d/" % self.s.port], check=True, timeout=30)
        entry = self.new_entries()[-1]
        self.assertEqual(entry["status"], 200)
        for text in ("extra-header: User-Agent", "extra-header: Accept", "date-missing"):
            self.assertIn(text, entry["violations"])


class LongPoll(Shared):
    def poll(self, uris, max_wait):
        start = time.monotonic()
        r = self.c.call("POST", "op/poll", poll_body(uris, max_wait))
        self.assertEqual(r.status, 200, r.body)
        return r.xml(), time.monotonic() - start

    def task_updated(self):
        return self.c.call("GET", "Tasks(4002)").xml().findtext(ATOM + "updated")

    def test_answers_early_when_a_task_changes(self):
        stamp = self.task_updated()
        timer = threading.Timer(0.3, self.s.set_task, ("4002",), {"task_status": "Success"})
        timer.start()
        try:
            doc, took = self.poll([("Tasks(4002)", stamp)], 20)
        finally:
            timer.join()
        self.assertEqual([u.text for u in doc.iter("uri")], ["Tasks(4002)"])
        self.assertEqual(doc.find("uri").get("reason"), "changed")
        self.assertGreater(doc.find("uri").get("since_token"), stamp)
        self.assertLess(took, 10)
        self.assertClean()

    def test_answers_at_max_wait_less_one_second_or_at_once_with_zero(self):
        stamp = self.task_updated()
        doc, took = self.poll([("Tasks(4002)", stamp)], 2)
        self.assertEqual(list(doc.iter("uri")), [])
        self.assertGreaterEqual(took, 0.9)
        doc, took = self.poll([("Tasks(4002)", stamp)], 0)
        self.assertEqual((list(doc.iter("uri")), doc.get("max_wait")), ([], "0"))
        self.assertLess(took, 0.9)

    def test_accepts_every_link_form(self):
        forms = ["Tasks(4002)", "/nimbra/Tasks(4002)", "http://127.0.0.1/nimbra/Tasks(4002)"]
        doc, _ = self.poll([(f, OLD) for f in forms], 5)
        self.assertEqual([u.text for u in doc.iter("uri")], forms)
        self.assertClean()


class Scenarios(Shared):
    def raw(self, rule, path="nimbra.svc"):
        self.s.scenario(rule)
        return self.c.send(self.c.head("GET", path))

    def test_each_preset_writes_its_bytes(self):
        def lines(data):
            return data.partition(b"\r\n\r\n")[0].split(b"\r\n")
        checks = {
            "bad-status-line": lambda d: not d.startswith(b"HTTP/1."),
            "header-no-colon": lambda d: any(b":" not in l for l in lines(d)[1:]),
            "one-char-header": lambda d: b"X: y" in lines(d),
            "no-reason-phrase": lambda d: lines(d)[0] == b"HTTP/1.1 200",
            "close-before-bytes": lambda d: d == b"",
            "cut-length-body": lambda d: int(Response(d).header("Content-Length")) > len(d.partition(b"\r\n\r\n")[2]) > 0,
            "chunked-no-last-chunk": lambda d: Response(d).header("Transfer-Encoding") == "chunked"
            and not d.endswith(b"0\r\n\r\n"),
            "bad-chunk-size": lambda d: d.partition(b"\r\n\r\n")[2].startswith(b"zz\r\n"),
            "wrong-content-type": lambda d: Response(d).header("Content-Type") == "Application/XML",
            "no-content-type": lambda d: Response(d).header("Content-Type") is None and Response(d).xml() is not None,
            "empty-xml-body": lambda d: Response(d).header("Content-Length") == "0"
            and Response(d).header("Content-Type") == "application/xml",
            "trailing-text": lambda d: Response(d).body.endswith(b"</service>stray text after the document"),
            "version-2": lambda d: Response(d).header("X-Nimbralib-Version") == "2",
        }
        for preset, check in checks.items():
            data = self.raw({"preset": preset})
            self.assertTrue(check(data), "%s: %r" % (preset, data[:300]))
        self.assertEqual(self.c.call("GET", "nimbra.svc").status, 200, "rules are used up")

        json_body = Response(self.raw({"preset": "wrong-content-type", "content_type": "application/json"}))
        self.assertEqual(json_body.header("Content-Type"), "application/json")
        self.assertEqual(self.raw({"raw_b64": base64.b64encode(b"HTTP/1.1 200 OK\r\n\r\nhi").decode()}),
                         b"HTTP/1.1 200 OK\r\n\r\nhi")
        self.assertEqual(Response(self.raw({"cut_after": 5})).body, Response(self.c.send(
            self.c.head("GET", "nimbra.svc"))).body[:5])
        for status in cs.PRESET_STATUSES:
            r = Response(self.raw({"preset": "status", "status": status}))
            self.assertEqual(r.status, status)
            self.assertTrue(r.reason)
            if status == 401:
                self.assertEqual(r.header("WWW-Authenticate"), 'Basic realm="nimbra"')

    def test_slow_answers_after_the_delay(self):
        self.s.scenario({"preset": "slow", "delay_ms": 1500})
        with self.c.connect() as sock:
            sock.sendall(self.c.head("GET", "nimbra.svc"))
            sock.settimeout(0.8)
            with self.assertRaises(socket.timeout):
                sock.recv(1)
            sock.settimeout(IO_TIMEOUT)
            self.assertEqual(Response(read_until_close(sock)).status, 200)

    def test_keepalive_presets_serve_a_second_request_on_one_connection(self):
        for preset in ("length-keepalive", "chunked-keepalive"):
            mark = self.last_seq()
            self.s.scenario({"preset": preset})
            with self.c.connect() as sock:
                sock.sendall(self.c.head("GET", "nimbra.svc"))
                first = read_one_response(sock)
                self.assertEqual(first.header("Connection"), "keep-alive", preset)
                self.assertEqual(first.xml().tag, APP + "service")
                sock.sendall(self.c.head("GET", "Hosts(12)"))
                second = Response(read_until_close(sock))
            self.assertEqual(second.status, 200, preset)
            conns = {e["conn"] for e in self.s.log(mark)}
            self.assertEqual(len(conns), 1, preset)

    def test_rules_match_method_path_and_times(self):
        self.s.scenario({"method": "GET", "path": r"^/Hosts\(12\)$", "times": 2, "status": 503})
        self.assertEqual(self.c.call("GET", "Hosts(13)").status, 200)
        self.assertEqual(self.c.call("DELETE", "Hosts(12)").status, 204)
        self.s.reset()
        self.s.scenario({"method": "GET", "path": r"^/Hosts\(12\)$", "times": 2, "status": 503})
        self.assertEqual([self.c.call("GET", "Hosts(12)").status for _ in range(3)], [503, 503, 200])
        self.s.scenario({"path": "nimbra.svc", "times": -1, "announce_version": "3"})
        for _ in range(2):
            self.assertEqual(self.c.call("GET", "nimbra.svc").header("X-Nimbralib-Version"), "3")
        self.assertEqual(self.s.clear_scenarios(), 1)
        self.assertEqual(self.c.call("GET", "nimbra.svc").header("X-Nimbralib-Version"), "1")


class Enrolment(Shared):
    def task(self, name, *values, **named):
        defs = self.c.call("GET", "TaskDefinitions?$filter=[%s]" % name).xml()
        entry = defs.find(ATOM + "entry")
        names = [p.get("parm_name") for p in entry.iter(ATOM + "p") if p.get("parm_mode_in") == "Y"]
        fields = dict(zip(names, values))
        fields.update(named)
        return self.run_task(_taskdefinition_id=entry.findtext(ATOM + "id"), **fields)

    def hosts(self):
        r = self.c.call("GET", "Objects?$filter=type%3ahost")
        seen = []
        while True:
            feed = r.xml()
            seen += [e.findtext(ATOM + "title") for e in feed.findall(ATOM + "entry")]
            nxt = [l.get("href") for l in feed.findall(ATOM + "link") if l.get("rel") == "next"]
            if not nxt:
                return seen
            r = self.c.call("GET", nxt[0])

    def test_create_then_forget_leaves_no_host(self):
        status = lambda t: prop(t, "task_status").text
        self.assertEqual(status(self.task("VerifyAddHost", "1", "kappa", "S1")), "Success")
        created = self.task("CreateHost", "1", "kappa")
        self.assertEqual(status(created), "Success")
        host_id = created.find(".//%sa" % ATOM)
        self.assertEqual(host_id.get("name"), "host_id")
        self.assertIn("kappa", self.hosts())
        self.assertEqual(status(self.task("AddSoftwareVersion", "kappa", "Linux", "64", "12.0.1", "No",
                                          "X86_64", "X86_64", "UNIX", "6.1", "x86_64", "8", "1",
                                          annotation="test-build")), "Success")
        self.assertEqual(self.s.state()["enrolment"]["software_versions"][0]["annotation"], "test-build")
        self.assertEqual(status(self.task("ForgetHost", "kappa", "1")), "Success")
        self.assertNotIn("kappa", self.hosts())
        state = self.s.state()["enrolment"]
        self.assertNotIn("kappa", state["hosts"])
        self.assertEqual(state["software_versions"], [])
        self.assertIn("ForgetHost", [e.get("task") for e in self.new_entries()])
        self.assertClean()

    def test_model_failures_end_the_task_failed_with_an_error(self):
        failed = self.task("CreateHost", "1", "zeta")
        self.assertEqual(prop(failed, "task_status").text, "Failed")
        error = failed.find("%scontent/%sproperties/%serror" % (ATOM, META, META))
        self.assertEqual(error.findtext(META + "code"), "-20110")
        self.assertEqual(error.findtext(META + "message"), "Host already registered\nHost zeta is known.")
        self.assertEqual(prop(self.task("VerifyAddHost", "1", "kappa", "S7"), "task_status").text, "Failed")
        self.assertEqual(prop(self.task("DropStagingDirectory", "S1"), "task_status").text, "Success")
        self.assertEqual(self.c.call("GET", "StagingDirectories(S1)/filename(setup)").status, 404)

    def test_failure_injection_per_task(self):
        self.s.scenario({"task": "CreateHost", "preset": "close-before-bytes", "times": 2})
        self.s.scenario({"task": "AlterHost", "task_outcome": "Failed",
                         "error": {"code": "-20120", "message": "Port range taken\nChoose another."}})
        self.s.scenario({"task": "CreateServer", "preset": "status", "status": 503})
        body = form(_taskdefinition_id="TaskDefinitions(102)", cloud_id="1", host_name="kappa")
        self.assertEqual(self.c.send(self.c.head("POST", "tasks", body.encode())), b"")
        self.assertEqual(self.c.send(self.c.head("POST", "tasks", body.encode())), b"")
        self.assertEqual(self.s.state()["enrolment"]["hosts"].get("kappa"), None)
        self.assertEqual(prop(self.task("CreateHost", "1", "kappa"), "task_status").text, "Success")
        self.assertEqual(prop(self.task("Echo", "unaffected"), "task_status").text, "Success")
        altered = self.task("AlterHost", "kappa", "1-2", "3-4", "5-6")
        self.assertEqual(prop(altered, "task_status").text, "Failed")
        self.assertEqual(altered.find(".//%scode" % META).text, "-20120")
        r = self.c.call("POST", "tasks", form(_taskdefinition_id="TaskDefinitions(105)", host_name="kappa"))
        self.assertEqual(r.status, 503)

    def test_manual_task_changes_and_run_flags(self):
        task = self.task("StopServer", "zeta-db")
        self.assertEqual((prop(task, "run_mode").text, prop(task, "running_status").text), ("stop", "stopped"))
        self.s.set_task("4002", run_mode="run", running_status="running", task_status="Success")
        entry = self.c.call("GET", "Tasks(4002)").xml()
        self.assertEqual((prop(entry, "task_status").text, prop(entry, "run_mode").text), ("Success", "run"))


class Process(unittest.TestCase):
    def test_idle_exit_and_max_requests_end_the_process(self):
        with Standin(args=["--idle-exit", "1"]) as s:
            self.assertEqual(s.proc.wait(IO_TIMEOUT), 0)
        with Standin(args=["--max-requests", "2"]) as s:
            c = Client(s, user=None)
            self.assertEqual(c.call("GET", "nimbra.svc").status, 200)
            self.assertEqual(s.log()[0]["status"], 200)
            self.assertEqual(c.call("GET", "nimbra.svc").status, 200)
            self.assertEqual(s.proc.wait(IO_TIMEOUT), 0)

    def test_bad_start_options_exit_with_status_2(self):
        tmp = tempfile.mkdtemp(prefix="standin-test-")
        try:
            os.mkdir(os.path.join(tmp, "empty"))
            with open(os.path.join(tmp, "broken.json"), "w") as f:
                f.write("{")
            bad_fixture = os.path.join(tmp, "bad")
            os.mkdir(bad_fixture)
            shutil.copy(os.path.join(tmp, "broken.json"), os.path.join(bad_fixture, "state.json"))
            port_file = os.path.join(tmp, "port")
            for extra in (["--bind", "0.0.0.0"], ["--fixtures", os.path.join(tmp, "empty")],
                          ["--fixtures", bad_fixture], ["--tls", os.path.join(tmp, "no.pem"),
                                                        os.path.join(tmp, "no.key")]):
                r = subprocess.run([sys.executable, "-B", cs.__file__, "--port-file", port_file] + extra,
                                   capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 2, extra)
                self.assertTrue(r.stderr.strip(), extra)
                self.assertFalse(os.path.exists(port_file))
        finally:
            shutil.rmtree(tmp)

    def test_log_file_schema_namespace_and_announced_version(self):
        tmp = tempfile.mkdtemp(prefix="standin-test-")
        schema = "http://schema.example/schema/v1.0"
        log_path = os.path.join(tmp, "requests.jsonl")
        try:
            with Standin(args=["--schema-ns", schema, "--announce-version", "2", "--log", log_path]) as s:
                c = Client(s, user=None)
                poll = c.call("POST", "op/poll", poll_body([], 0))
                self.assertEqual(poll.xml().tag, "{%s}poll" % schema)
                self.assertEqual(poll.header("X-Nimbralib-Version"), "2")
                summary = c.call("GET", "Clouds(1)/runningsummary").xml()
                self.assertEqual(summary.tag, "{%s}runningsummary" % schema)
                entry = c.call("GET", "Clouds(1)").xml()
                self.assertIsNotNone(entry.find("{%s}runningsummary" % schema))
                logged = s.log()
            with open(log_path, encoding="utf-8") as f:
                self.assertEqual([json.loads(line) for line in f], logged)
        finally:
            shutil.rmtree(tmp)

    def test_connections_closed_before_any_byte_are_logged(self):
        with Standin(args=["--idle-exit", "30"]) as s:
            socket.create_connection(("127.0.0.1", s.port), timeout=IO_TIMEOUT).close()
            wait_for_event(s, "closed-before-request")
            c = Client(s, user=None)
            self.assertEqual(c.call("GET", "nimbra.svc").status, 200)
            events = [e.get("event") for e in s.log()]
            self.assertEqual(events, ["closed-before-request", None])
            self.assertEqual(s.stderr(), "")

    def test_ipv6_loopback(self):
        if not socket.has_ipv6:
            self.skipTest("no IPv6 support")
        try:
            probe = socket.socket(socket.AF_INET6)
            probe.bind(("::1", 0))
            probe.close()
        except OSError as exc:
            self.skipTest("::1 cannot be bound: %s" % exc)
        with Standin(bind="::1") as s:
            self.assertEqual(s.root, "http://[::1]")
            r = Client(s, user=None, host="[::1]").call("GET", "nimbra.svc")
            self.assertEqual(r.status, 200)
            self.assertEqual(s.log()[-1]["violations"], [])


class Https(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="standin-certs-")
        cls.certs = os.path.join(cls.tmp, "certs")
        subprocess.run([os.path.join(cs.HERE, "make-certs.sh"), cls.certs], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def context(self):
        ctx = ssl.create_default_context(cafile=os.path.join(self.certs, "ca.pem"))
        self.assertTrue(ctx.check_hostname)
        return ctx

    def test_checked_names_pass_and_wrong_or_untrusted_certificates_fail(self):
        with Standin(tls="default", certs=self.certs) as s:
            for host in ("127.0.0.1", "localhost"):
                r = Client(s, user=None, host=host, tls_ctx=self.context()).call("GET", "nimbra.svc")
                self.assertEqual(r.status, 200, host)
            entries = s.log()
            self.assertEqual([e["violations"] for e in entries], [[], []])
            self.assertIn(entries[0]["tls"]["version"], ("TLSv1.2", "TLSv1.3"))
            socket.create_connection(("127.0.0.1", s.port), timeout=IO_TIMEOUT).close()
            wait_for_event(s, "closed-before-request")
            conn = http.client.HTTPSConnection("127.0.0.1", s.port, timeout=IO_TIMEOUT, context=self.context())
            conn.request("GET", "https://127.0.0.1/nimbra/nimbra.svc", headers={"Host": "127.0.0.1"})
            self.assertEqual(conn.getresponse().status, 200)
            conn.close()
        for cert in ("wrongname", "untrusted"):
            with Standin(tls="default", certs=self.certs, cert=cert) as s:
                with self.assertRaises(ssl.SSLCertVerificationError, msg=cert):
                    Client(s, user=None, tls_ctx=self.context()).call("GET", "nimbra.svc")

    def test_a_silent_client_does_not_block_others(self):
        with Standin(tls="default", certs=self.certs) as s:
            with socket.create_connection(("127.0.0.1", s.port), timeout=IO_TIMEOUT):
                r = Client(s, user=None, tls_ctx=self.context()).call("GET", "nimbra.svc")
                self.assertEqual(r.status, 200)

    def test_legacy_pin_negotiates_tls12_with_the_provider_list(self):
        with Standin(tls="legacy", certs=self.certs) as s:
            ctx = self.context()
            ctx.maximum_version = ssl.TLSVersion.TLSv1_2
            ctx.set_ciphers("AES256-SHA:@SECLEVEL=1")
            self.assertEqual(Client(s, user=None, tls_ctx=ctx).call("GET", "nimbra.svc").status, 200)
            self.assertEqual(s.log()[-1]["tls"], {"version": "TLSv1.2", "cipher": "AES256-SHA"})
            modern = self.context()
            modern.minimum_version = ssl.TLSVersion.TLSv1_3
            with self.assertRaises(ssl.SSLError):
                Client(s, user=None, tls_ctx=modern).call("GET", "nimbra.svc")


def run():
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(240)
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1
