#!/usr/bin/env python3
"""Loopback stand-in of the Nimbra cloud web service.

Serves Atom, AtomPub and OData answers over HTTP or HTTPS on 127.0.0.1 or ::1,
checks every request against what the cloud client writes, logs each request
with its deviations ("violations"), keeps a small enrolment model (hosts,
software versions, servers, staging directories) and lets tests inject
misbehaviour through control requests under /_standin/.

As a module it offers `Standin`, a context manager that runs the program as a
child process:

    with Standin(user="u", password="p") as s:
        ... requests to 127.0.0.1:s.port with targets s.root + "/nimbra/..."
        s.scenario({"preset": "version-2"}); s.log(); s.set_task("5001", ...)
"""

import argparse
import base64
import calendar
import json
import os
import re
import select
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FIXTURES = os.path.join(HERE, "fixtures")

ATOM_NS = "http://www.w3.org/2005/Atom"
APP_NS = "http://www.w3.org/2007/app"
DATA_NS = "http://schemas.microsoft.com/ado/2007/08/dataservices"
META_NS = DATA_NS + "/metadata"
RELATED = DATA_NS + "/related/"
FEED_NS = 'xmlns="%s" xmlns:d="%s" xmlns:m="%s"' % (ATOM_NS, DATA_NS, META_NS)

# type -> (collection, category term, category label)
OBJECT_TYPES = {
    "cloud": ("Clouds", "Nimbra.CloudCloud", "Cloud"),
    "host": ("Hosts", "Nimbra.CloudHost", "Host"),
    "server": ("Servers", "Nimbra.CloudServer", "Server"),
    "stagingdirectory": ("StagingDirectories", "Nimbra.CloudStagingDirectory", "Staging directory"),
    "user": ("Users", "Nimbra.CloudUser", "User"),
    "event": ("Events", "Nimbra.CloudEvent", "Event"),
    "softwareversion": ("SoftwareVersions", "Nimbra.CloudSoftwareVersion", "Software version"),
    "task": ("Tasks", "Nimbra.CloudTask", "Task"),
    "taskdefinition": ("TaskDefinitions", "Nimbra.CloudTaskDefinition", "Task definition"),
}

FRAMINGS = ("close", "length-close", "chunked", "length-keepalive", "chunked-keepalive")
PRESET_STATUSES = (300, 301, 302, 303, 304, 305, 306, 307, 308,
                   401, 404, 405, 408, 410, 500, 503, 504, 505)
REASONS = {
    200: "OK", 201: "Created", 204: "No Content", 300: "Multiple Choices",
    301: "Moved Permanently", 302: "Found", 303: "See Other", 304: "Not Modified",
    305: "Use Proxy", 306: "Switch Proxy", 307: "Temporary Redirect", 308: "Permanent Redirect",
    400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
    405: "Method Not Allowed", 408: "Request Timeout", 410: "Gone",
    500: "Internal Server Error", 503: "Service Unavailable", 504: "Gateway Timeout",
    505: "HTTP Version Not Supported",
}
RULE_FIELDS = {
    "preset", "method", "path", "task", "times", "status", "reason", "headers", "body",
    "body_file", "content_type", "framing", "delay_ms", "cut_after", "announce_version",
    "raw_b64", "status_line", "raw_header_lines", "no_last_chunk", "bad_chunk_size",
    "trailing_text", "no_content_type", "task_outcome", "error", "cut_half",
}
# Fields of a rule that replace the whole answer; rules without them modify the normal one.
ANSWER_FIELDS = ("status", "body", "body_file", "raw_b64")

DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
DATE_RE = re.compile(r"^(\w{3}), (\d{2}) (\w{3}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$")
CLIENT_DATE_RE = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})$")
CLOCK_SKEW_S = 300
READ_TIMEOUT_S = 30
SLOW_DELAY_MS = 60000
TLS_BLOCK = 1 << 20
UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$'()*,-._")


time.strptime("2026", "%Y")  # the first strptime call is not thread-safe


class Fail(Exception):
    """A start-up failure: the program exits with status 2 and the message."""


class BadInput(Exception):
    """A request body or control document that cannot be used (answered with 400)."""


# ---------------------------------------------------------------- small helpers

def iso_ms(t):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03dZ" % (int(t * 1000) % 1000)


def xml_escape(text, attribute=False):
    text = str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    if attribute:
        text = text.replace('"', "&quot;")
    return text.replace("\n", "&#10;")


def percent_encode(text):
    return "".join(chr(b) if b in UNRESERVED else "%%%02x" % b for b in text.encode("utf-8"))


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def parse_pairs(text, strict=False):
    """Decodes name=value pairs joined by '&'; '+' stays a plus sign."""
    errors = "strict" if strict else "replace"
    pairs = []
    for piece in text.split("&") if text else []:
        if not piece:
            continue
        name, sep, value = piece.partition("=")
        if strict and not sep:
            raise BadInput("form field without '=': %r" % piece[:40])
        try:
            pairs.append([urllib.parse.unquote(name, errors=errors),
                          urllib.parse.unquote(value, errors=errors)])
        except UnicodeDecodeError as exc:
            raise BadInput("form field is not UTF-8: %s" % exc) from None
    return pairs


def http_date_seconds(text):
    """Seconds of a "Www, DD Mon YYYY HH:MM:SS GMT" date, or None when ill-formed."""
    m = DATE_RE.match(text)
    if not m or m.group(1) not in DAYS or m.group(3) not in MONTHS:
        return None
    day, month, year = int(m.group(2)), MONTHS.index(m.group(3)) + 1, int(m.group(4))
    try:
        tm = time.strptime("%04d-%02d-%02d %s:%s:%s" % (year, month, day, m.group(5),
                                                         m.group(6), m.group(7)),
                           "%Y-%m-%d %H:%M:%S")
    except ValueError:
        return None
    if DAYS[tm.tm_wday] != m.group(1):
        return None
    return calendar.timegm(tm)


def client_date_seconds(text):
    m = CLIENT_DATE_RE.match(text)
    if not m:
        return None
    try:
        tm = time.strptime(text[:19], "%Y-%m-%dT%H:%M:%S")
    except ValueError:
        return None
    return calendar.timegm(tm)


def split_host_port(text):
    """(host, port text or None, bracketed IPv6 flag, bare IPv6 flag) of a Host value."""
    if text.startswith("["):
        end = text.find("]")
        if end < 0:
            return text, None, False, False
        rest = text[end + 1:]
        return text[:end + 1], (rest[1:] if rest.startswith(":") else None), True, False
    if text.count(":") >= 2:
        return text, None, False, True
    host, sep, port = text.partition(":")
    return host, (port if sep else None), False, False


def resolve_inside(folder, relative):
    """The real path of folder/relative when it stays inside folder (symlinks included)."""
    root = os.path.realpath(folder)
    if "\0" in relative:
        return None
    target = os.path.realpath(os.path.join(root, relative))
    if os.path.commonpath([root, target]) != root or target == root:
        return None
    return target if os.path.isfile(target) else None


def manifest_lines(folder):
    """Staging-manifest lines of a folder: "SIZE,F path" per file, "D path" per directory."""
    lines = []
    root = os.path.abspath(folder)
    for current, dirs, files in os.walk(root):
        dirs.sort()
        rel_dir = os.path.relpath(current, root)
        prefix = "" if rel_dir == "." else rel_dir.replace(os.sep, "/") + "/"
        for name in sorted(files):
            full = os.path.join(current, name)
            if os.path.isfile(full) and not os.path.islink(full):
                lines.append("%d,F %s%s" % (os.path.getsize(full), prefix, name))
        kept = []
        for name in dirs:
            if os.path.islink(os.path.join(current, name)):
                continue
            lines.append("D %s%s" % (prefix, name))
            kept.append(name)
        dirs[:] = kept
    return lines


# ---------------------------------------------------------------- documents

class Documents:
    """Writes the service's XML documents."""

    def __init__(self, schema_ns):
        self.schema_attr = ' xmlns="%s"' % xml_escape(schema_ns, True) if schema_ns else ""

    @staticmethod
    def service():
        cols = "".join('\n <collection href="%s"><atom:title>%s</atom:title></collection>' % (c, c)
                       for c in ("Objects", "Tasks", "TaskDefinitions"))
        return ('<service xmlns="%s" xmlns:atom="%s"><workspace><atom:title>Nimbra</atom:title>%s'
                '</workspace></service>' % (APP_NS, ATOM_NS, cols))

    @staticmethod
    def error(code, message, sql="select 1", traceback="standin"):
        return ('<error xmlns="%s"><code>%s</code><message>%s</message><innererror>'
                '<SQLCODE>-100</SQLCODE><SQLSTATE>02000</SQLSTATE><sql>%s</sql>'
                '<traceback>%s</traceback></innererror></error>'
                % (META_NS, xml_escape(code), xml_escape(message), xml_escape(sql),
                   xml_escape(traceback)))

    def feed(self, title, entries, next_href=None):
        link = '\n <link rel="next" href="%s"/>' % xml_escape(next_href, True) if next_href else ""
        body = "".join("\n" + self.entry(obj, standalone=False) for obj in entries)
        return ('<feed %s><title>%s</title><id>%s</id><updated>%s</updated>%s%s\n</feed>'
                % (FEED_NS, xml_escape(title), xml_escape(title), iso_ms(time.time()), link, body))

    def entry(self, obj, standalone=True):
        oid = obj["id"]
        head = "<entry %s>" % FEED_NS if standalone else "<entry>"
        parts = [head, "<id>%s</id><title>%s</title>" % (xml_escape(oid), xml_escape(obj["title"]))]
        if obj.get("summary"):
            parts.append("<summary>%s</summary>" % xml_escape(obj["summary"]))
        parts.append("<updated>%s</updated>" % xml_escape(obj["updated"]))
        parts.append('\n <link rel="self" href="%s"/><link rel="edit" href="%s"/>'
                     % (xml_escape(oid, True), xml_escape(oid, True)))
        for rel, href in obj.get("related", {}).items():
            parts.append('\n <link rel="%s%s" href="%s"/>' % (RELATED, rel, xml_escape(href, True)))
        parts.append('\n <category term="%s" label="%s"/>'
                     % (xml_escape(obj["category"], True), xml_escape(obj["label"], True)))
        parts.append('\n <content type="application/xml"><m:properties>%s</m:properties></content>'
                     % self.properties(obj))
        if obj.get("runningsummary"):
            parts.append("\n " + self.running_summary(obj))
        parts.append("</entry>")
        return "".join(parts)

    def properties(self, obj):
        out = []
        for name, value in obj["properties"].items():
            if value is None:
                out.append('<d:%s m:null="true"/>' % name)
            else:
                out.append("<d:%s>%s</d:%s>" % (name, xml_escape(value), name))
        if obj.get("parms") is not None:
            out.append(self.parms(obj["parms"]))
        if obj.get("outargs"):
            args = "".join('<a name="%s">%s</a>' % (xml_escape(k, True), xml_escape(v))
                           for k, v in obj["outargs"].items())
            out.append("<d:outargs><outargs>%s</outargs></d:outargs>" % args)
        if obj.get("error"):
            err = obj["error"]
            out.append("<m:error><m:code>%s</m:code><m:message>%s</m:message></m:error>"
                       % (xml_escape(err["code"]), xml_escape(err["message"])))
        return "".join(out)

    @staticmethod
    def parms(parms):
        if isinstance(parms, str):
            return "<d:parms>%s</d:parms>" % xml_escape(parms)
        items = []
        for index, p in enumerate(parms, 1):
            attrs = ' parm_id="%d" parm_name="%s" parm_mode_in="%s"' % (
                index, xml_escape(p["name"], True), "N" if p.get("output") else "Y")
            if p.get("description"):
                attrs += ' description="%s"' % xml_escape(p["description"], True)
            if p.get("optional"):
                attrs += ' default=""'
            items.append("<p%s/>" % attrs)
        return "<d:parms>%s</d:parms>" % "".join(items)

    def running_summary(self, obj, root=False):
        # Inside an entry the Atom default namespace would claim the summary; undeclare it.
        attr = self.schema_attr or ("" if root else ' xmlns=""')
        elements = "".join(
            "<element><term>%s</term>%s</element>" % (
                xml_escape(e.get("term", "")),
                "".join("<%s>%s</%s>" % (k, xml_escape(v), k) for k, v in e.items() if k != "term"))
            for e in obj.get("runningsummary") or [])
        return '<runningsummary%s object_id="%s">%s</runningsummary>' % (
            attr, xml_escape(obj["key"], True), elements)

    def poll(self, max_wait, changed):
        now = iso_ms(time.time())
        uris = "".join('<uri since_token="%s" reason="changed">%s</uri>'
                       % (xml_escape(updated, True), xml_escape(text)) for text, updated in changed)
        return '<poll%s since_token="%s" max_wait="%d">%s</poll>' % (self.schema_attr, now, max_wait, uris)


# ---------------------------------------------------------------- answers

class Answer:
    """One HTTP answer, before framing."""

    def __init__(self, status, body=b"", content_type=None, headers=None, file_path=None):
        self.status = status
        self.reason = REASONS.get(status, "Status")
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = list(headers or [])
        self.file_path = file_path
        self.framing = "length-close"
        self.delay_ms = 0
        self.cut_after = None
        self.announce_version = None
        self.raw = None
        self.status_line = None
        self.raw_header_lines = []
        self.no_last_chunk = False
        self.bad_chunk_size = False
        self.trailing_text = None
        self.hold_open = False

    @classmethod
    def xml(cls, status, text, content_type="application/xml"):
        return cls(status, text, content_type)

    @classmethod
    def error(cls, status, code, message):
        return cls(status, Documents.error(code, message), "application/xml")

    def body_bytes(self):
        if self.file_path is not None:
            with open(self.file_path, "rb") as f:
                return f.read()
        return self.body


# ---------------------------------------------------------------- the model

class Model:
    """Objects, task definitions, tasks, enrolment records and scenario rules."""

    def __init__(self, state, task_ms):
        self.source = state
        self.task_ms = task_ms
        self.cond = threading.Condition()
        self.rules = []
        self.next_rule = 1
        self.reset()

    # -- state

    def reset(self):
        with self.cond:
            state = json.loads(json.dumps(self.source))
            self.cloud_id = str(state.get("cloud_id", "1"))
            self.objects = {}
            self.order = []
            for item in state.get("objects", []):
                self._add(self._object(item))
            self.definitions = []
            for item in state.get("taskdefinitions", []):
                obj = self._definition(item)
                self.definitions.append(obj)
                self._add(obj)
            self.searches = state.get("searches", {})
            self.enrolment = {"hosts": {}, "software_versions": [], "servers": [],
                              "dropped_staging": [], "altered_hosts": {}}
            for obj in self.order:
                if obj["type"] == "host":
                    self.enrolment["hosts"][obj["title"].lower()] = obj["key"]
            self.next_host = 100
            self.next_task = 5001
            for item in state.get("tasks", []):
                task = self._task_object(item["key"], item["definition"], item)
                self._add(task)
                self.next_task = max(self.next_task, int(item["key"]) + 1)
            self.rules = []
            self.cond.notify_all()

    def _object(self, item):
        otype = item["type"]
        collection, term, label = OBJECT_TYPES.get(otype, (item.get("collection"), item.get("category"),
                                                           item.get("label")))
        if not collection:
            raise Fail("fixture object of unknown type %r" % otype)
        key = str(item["key"])
        props = dict(item.get("properties", {}))
        props.setdefault("object_name", item.get("title", key))
        props.setdefault("internal", "0")
        obj = {"type": otype, "collection": collection, "key": key, "id": "%s(%s)" % (collection, key),
               "title": item.get("title", key), "summary": item.get("summary"),
               "updated": item.get("updated", "2026-01-01T10:00:00.000Z"),
               "category": item.get("category", term), "label": item.get("label", label),
               "properties": props, "runningsummary": item.get("runningsummary"), "related": {}}
        if obj["runningsummary"]:
            obj["related"]["runningsummary"] = obj["id"] + "/runningsummary"
        return obj

    def _definition(self, item):
        obj = self._object({"type": "taskdefinition", "key": item["key"], "title": item["name"],
                            "summary": item.get("summary", ""),
                            "properties": {"object_name": item["name"],
                                           "internal": item.get("internal", "0")}})
        obj["parms"] = item["short_parms"] if "short_parms" in item else item.get("parms", [])
        obj["related"]["help"] = "/nimbra/help/%s.html" % percent_encode(item["name"])
        obj["model_outargs"] = item.get("outargs", {})
        obj["run_flags"] = bool(item.get("run_flags"))
        return obj

    def _add(self, obj):
        ident = obj["id"].lower()
        if ident not in self.objects:
            self.order.append(obj)
        else:
            self.order[self.order.index(self.objects[ident])] = obj
        self.objects[ident] = obj

    def remove(self, ident):
        with self.cond:
            obj = self.objects.pop(ident.lower(), None)
            if obj is None:
                return False
            self.order.remove(obj)
            if obj["type"] == "host":
                self.enrolment["hosts"].pop(obj["title"].lower(), None)
            self.cond.notify_all()
            return True

    def find(self, ident):
        return self.objects.get(ident.lower())

    def definition_by_id(self, ident):
        ident = ident.lower()
        for d in self.definitions:
            if d["id"].lower() == ident or d["key"] == ident:
                return d
        return None

    def definitions_named(self, name):
        return [d for d in self.definitions if d["title"].lower() == name.lower()]

    # -- searches

    def search(self, text):
        if text is None:
            return list(self.order)
        m = re.match(r"^\s*type:(\S+)\s+and\s+substringof\('(.*)',\s*object_name\)\s*$", text, re.I)
        if m:
            otype, part = m.group(1).lower(), m.group(2).lower()
            return [o for o in self.order if o["type"] == otype
                    and part in o["properties"].get("object_name", "").lower()]
        m = re.match(r"^\s*type:(\S+)\s*$", text, re.I)
        if m:
            return [o for o in self.order if o["type"] == m.group(1).lower()]
        if text in self.searches:
            return [self.objects[i.lower()] for i in self.searches[text] if i.lower() in self.objects]
        needle = text.lower()
        return [o for o in self.order if needle in o["properties"].get("object_name", "").lower()
                or needle in o["id"].lower()]

    def name_like(self, name, otype):
        return [o for o in self.order if name.lower() in o["properties"].get("object_name", "").lower()
                and (not otype or o["type"] == otype.lower())]

    def task_lookup(self, ident):
        ident_l = ident.lower()
        tasks = [o for o in self.order if o["type"] == "task"
                 and (o["key"] == ident or o["id"].lower() == ident_l)]
        if tasks:
            return tasks
        return [o for o in self.order if o["id"].lower() == ident_l or o["key"] == ident]

    # -- tasks

    def _task_object(self, key, definition, fields):
        defn = self.definitions_named(definition)
        run_flags = defn[0]["run_flags"] if defn else False
        obj = self._object({"type": "task", "key": key, "title": definition,
                            "updated": fields.get("updated") or iso_ms(time.time()),
                            "properties": {"object_name": definition}})
        del obj["properties"]["internal"]
        created = fields.get("creation_time", obj["updated"])
        obj["properties"].update({"object_uri": obj["id"], "creation_time": created,
                                  "event_id": str(fields.get("event_id", 7000 + int(key) % 1000)),
                                  "percent_complete": str(fields.get("percent_complete", "0")),
                                  "task_status": fields.get("task_status", "Running")})
        obj["run_flags"] = run_flags or "run_mode" in fields
        obj["outargs"] = fields.get("outargs")
        obj["error"] = fields.get("error")
        obj["manual"] = False
        self._apply_run_flags(obj, fields)
        return obj

    @staticmethod
    def _apply_run_flags(task, fields):
        if not task["run_flags"]:
            return
        running = task["properties"]["task_status"] == "Running"
        task["properties"]["run_mode"] = fields.get("run_mode", "run" if running else "stop")
        task["properties"]["running_status"] = fields.get("running_status",
                                                          "running" if running else "stopped")

    def _touch(self, task):
        now = iso_ms(time.time())
        task["updated"] = now if now > task["updated"] else _after(task["updated"])
        self.cond.notify_all()

    def create_task(self, definition, params, outcome):
        """Starts a task; outcome None runs the model, or {"task_status", "error"} forces it."""
        with self.cond:
            key = str(self.next_task)
            self.next_task += 1
            task = self._task_object(key, definition["title"], {})
            task["params"] = params
            task["forced"] = outcome
            self._add(task)
            timer = threading.Timer(self.task_ms / 1000.0, self._finish_task, (task,))
            timer.daemon = True
            timer.start()
            return task

    def _finish_task(self, task):
        with self.cond:
            # A reset or a delete drops the task; a key reused after a reset is another task.
            if self.objects.get(task["id"].lower()) is not task or task["manual"] \
                    or task["properties"]["task_status"] != "Running":
                return
            forced = task.get("forced")
            if forced:
                error = forced.get("error") or {"code": "-20199", "message": "Injected failure"}
                self._end(task, "Failed", error=error)
                return
            try:
                outargs = self._run_model(task["title"], task.get("params", {}))
            except ModelError as exc:
                self._end(task, "Failed", error={"code": exc.code, "message": exc.message})
                return
            self._end(task, "Success", outargs=outargs)

    def _end(self, task, status, outargs=None, error=None):
        props = task["properties"]
        props["task_status"] = status
        props["percent_complete"] = "100"
        task["outargs"] = outargs or None
        task["error"] = error
        self._apply_run_flags(task, {})
        self._touch(task)

    def set_task(self, key, fields):
        with self.cond:
            task = self.objects.get("tasks(%s)" % key.lower())
            if task is None:
                return False
            props = task["properties"]
            for name in ("task_status", "percent_complete", "run_mode", "running_status"):
                if name in fields:
                    props[name] = str(fields[name])
                    if name in ("run_mode", "running_status"):
                        task["run_flags"] = True
            if "error" in fields:
                task["error"] = fields["error"]
            if "outargs" in fields:
                task["outargs"] = fields["outargs"]
            task["manual"] = True
            self._touch(task)
            return True

    # -- the enrolment model; raises ModelError for a task that must fail

    def _run_model(self, name, p):
        host = p.get("host_name", "")
        hosts = self.enrolment["hosts"]
        known = host.lower() in hosts
        if name == "VerifyAddHost":
            if p.get("cloud_id") != self.cloud_id:
                raise ModelError("-20101", "Unknown cloud\nCloud %s does not exist." % p.get("cloud_id"))
            self._check_staging(p.get("staging_id", ""))
            if known:
                raise ModelError("-20110", "Host already registered\nHost %s is known." % host)
            return {}
        if name == "CreateHost":
            if p.get("cloud_id") != self.cloud_id:
                raise ModelError("-20101", "Unknown cloud\nCloud %s does not exist." % p.get("cloud_id"))
            if known:
                raise ModelError("-20110", "Host already registered\nHost %s is known." % host)
            key = str(self.next_host)
            self.next_host += 1
            self._add(self._object({"type": "host", "key": key, "title": host,
                                    "updated": iso_ms(time.time()),
                                    "properties": {"object_name": host, "internal": "0"}}))
            hosts[host.lower()] = key
            return {"host_id": key}
        if name in ("AddSoftwareVersion", "AlterHost", "CreateServer", "ForgetHost") and not known:
            raise ModelError("-20111", "Unknown host\nHost %s is not registered." % host)
        if name == "AddSoftwareVersion":
            self.enrolment["software_versions"].append(dict(p))
            return {}
        if name == "AlterHost":
            self.enrolment["altered_hosts"][host.lower()] = dict(p)
            return {}
        if name == "CreateServer":
            self.enrolment["servers"].append({"host_name": host})
            return {}
        if name == "ForgetHost":
            key = hosts.pop(host.lower())
            obj = self.objects.pop(("hosts(%s)" % key).lower(), None)
            if obj is not None:
                self.order.remove(obj)
            low = host.lower()
            self.enrolment["software_versions"] = [
                s for s in self.enrolment["software_versions"] if s.get("host_name", "").lower() != low]
            self.enrolment["servers"] = [s for s in self.enrolment["servers"]
                                         if s["host_name"].lower() != low]
            self.enrolment["altered_hosts"].pop(low, None)
            return {}
        if name == "DropStagingDirectory":
            sid = p.get("staging_id", "")
            self._check_staging(sid)
            self.enrolment["dropped_staging"].append(sid)
            return {}
        defn = self.definitions_named(name)
        template = defn[0]["model_outargs"] if defn else {}
        return {k: _fill(v, p) for k, v in template.items()}

    def _check_staging(self, sid):
        if not self.staging_available(sid):
            raise ModelError("-20102", "Unknown staging directory\nStaging directory %s does not exist." % sid)

    def staging_available(self, sid):
        obj = self.objects.get(("stagingdirectories(%s)" % sid).lower())
        return obj is not None and sid not in self.enrolment["dropped_staging"]

    def snapshot(self):
        with self.cond:
            return json.loads(json.dumps({
                "cloud_id": self.cloud_id, "enrolment": self.enrolment,
                "objects": [o["id"] for o in self.order],
                "tasks": {o["key"]: o["properties"]["task_status"] for o in self.order
                          if o["type"] == "task"}}))

    # -- scenario rules

    def add_rule(self, rule):
        with self.cond:
            rule["id"] = self.next_rule
            self.next_rule += 1
            self.rules.append(rule)
            return rule["id"]

    def clear_rules(self):
        with self.cond:
            count = len(self.rules)
            self.rules = []
            return count

    def take_rule(self, method, subpath, task_name):
        with self.cond:
            for rule in self.rules:
                if rule.get("method") and rule["method"].upper() != method:
                    continue
                if rule.get("path") and not re.search(rule["path"], subpath):
                    continue
                if rule.get("task"):
                    if task_name is None or rule["task"].lower() != task_name.lower():
                        continue
                if rule["times"] != -1:
                    rule["times"] -= 1
                    if rule["times"] == 0:
                        self.rules.remove(rule)
                return rule
            return None


class ModelError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


def _after(stamp):
    """The stamp one millisecond later (for changes within one millisecond)."""
    secs = calendar.timegm(time.strptime(stamp[:19], "%Y-%m-%dT%H:%M:%S")) + int(stamp[20:23]) / 1000.0
    return iso_ms(secs + 0.001 + 1e-6)


def _fill(template, params):
    return re.sub(r"\{(\w+)\}", lambda m: params.get(m.group(1), ""), template)


# ---------------------------------------------------------------- rules

def compile_rule(rule):
    """Checks a scenario rule and expands its preset; raises BadInput."""
    if not isinstance(rule, dict):
        raise BadInput("a rule is a JSON object")
    unknown = set(rule) - RULE_FIELDS
    if unknown:
        raise BadInput("unknown rule field %s" % sorted(unknown)[0])
    rule = dict(rule)
    preset = rule.pop("preset", None)
    if preset is not None:
        expand = PRESETS.get(preset)
        if expand is None:
            raise BadInput("unknown preset %r" % preset)
        expand(rule)
    rule["times"] = rule.get("times", 1)
    if not isinstance(rule["times"], int) or rule["times"] == 0 or rule["times"] < -1:
        raise BadInput("times must be a positive count or -1")
    if rule.get("path") is not None:
        try:
            re.compile(rule["path"])
        except re.error as exc:
            raise BadInput("bad path expression: %s" % exc) from None
    if rule.get("framing") is not None and rule["framing"] not in FRAMINGS:
        raise BadInput("framing must be one of %s" % ", ".join(FRAMINGS))
    if "status" in rule and (not isinstance(rule["status"], int) or not 100 <= rule["status"] <= 999):
        raise BadInput("status must be a three-digit number")
    for name in ("delay_ms", "cut_after"):
        if name in rule and (not isinstance(rule[name], int) or rule[name] < 0):
            raise BadInput("%s must be a count" % name)
    if "raw_b64" in rule:
        try:
            rule["raw"] = base64.b64decode(rule["raw_b64"], validate=True)
        except (ValueError, TypeError):
            raise BadInput("raw_b64 is not base64") from None
    headers = rule.get("headers", [])
    if not isinstance(headers, list) or not all(
            isinstance(h, list) and len(h) == 2 and all(isinstance(x, str) for x in h) for h in headers):
        raise BadInput("headers must be a list of [name, value] pairs")
    if rule.get("task_outcome") not in (None, "Failed"):
        raise BadInput("task_outcome can only be \"Failed\"")
    if rule.get("task_outcome") and not rule.get("task"):
        raise BadInput("task_outcome needs a task name")
    return rule


def _preset_status(rule):
    if rule.get("status") not in PRESET_STATUSES:
        raise BadInput("preset status needs a status of %s" % ", ".join(map(str, PRESET_STATUSES)))


def _set(**fields):
    def expand(rule):
        for name, value in fields.items():
            rule.setdefault(name, value)
    return expand


PRESETS = {
    "bad-status-line": _set(status_line="HTTX/1.1 200 OK"),
    "header-no-colon": _set(raw_header_lines=["Bad Header"]),
    "one-char-header": _set(headers=[["X", "y"]]),
    "no-reason-phrase": _set(status_line="HTTP/1.1 200"),
    "close-before-bytes": _set(raw_b64=""),
    "cut-length-body": _set(cut_half=True),
    "chunked-no-last-chunk": _set(framing="chunked", no_last_chunk=True),
    "bad-chunk-size": _set(framing="chunked", bad_chunk_size=True),
    "slow": _set(delay_ms=SLOW_DELAY_MS),
    "wrong-content-type": _set(content_type="Application/XML"),
    "no-content-type": _set(no_content_type=True),
    "empty-xml-body": _set(body="", content_type="application/xml"),
    "trailing-text": _set(trailing_text="stray text after the document"),
    "length-keepalive": _set(framing="length-keepalive"),
    "chunked-keepalive": _set(framing="chunked-keepalive"),
    "version-2": _set(announce_version=2),
    "status": _preset_status,
}


def apply_rule(rule, answer, fixtures):
    """The answer a rule gives: its own (status/body/raw) or the normal one changed."""
    if any(f in rule for f in ANSWER_FIELDS):
        status = rule.get("status", 200)
        if "body_file" in rule:
            path = resolve_inside(fixtures, rule["body_file"])
            if path is None:
                answer = Answer.error(404, "-20404", "No fixture file %s" % rule["body_file"])
                return answer
            body = open(path, "rb").read()
        elif "body" in rule:
            body = rule["body"]
        elif status >= 400 or status in (300, 301, 302, 303, 305, 306, 307, 308):
            body = Documents.error("-%d" % (20000 + status), "Status %d\nInjected by a scenario." % status)
        else:
            body = answer.body_bytes() if status == answer.status else b""
        new = Answer(status, body, rule.get("content_type", "application/xml"))
        if status == 401:
            new.headers.append(["WWW-Authenticate", 'Basic realm="nimbra"'])
        if 300 <= status < 400 and status != 304:
            new.headers.append(["Location", "/nimbra/nimbra.svc"])
        answer = new
    elif "content_type" in rule:
        answer.content_type = rule["content_type"]
    if rule.get("reason") is not None:
        answer.reason = rule["reason"]
    answer.headers.extend(rule.get("headers", []))
    for name in ("framing", "delay_ms", "announce_version", "raw", "status_line", "trailing_text"):
        if rule.get(name) is not None:
            setattr(answer, name, rule[name])
    answer.raw_header_lines = list(rule.get("raw_header_lines", []))
    answer.no_last_chunk = bool(rule.get("no_last_chunk"))
    answer.bad_chunk_size = bool(rule.get("bad_chunk_size"))
    if rule.get("no_content_type"):
        answer.content_type = None
    if rule.get("cut_half"):
        answer.cut_after = len(answer.body_bytes()) // 2
    elif "cut_after" in rule:
        answer.cut_after = rule["cut_after"]
    return answer


# ---------------------------------------------------------------- request checks

HEADER_RANK = {"authorization": 0, "x-nimbralib-accept-version": 1, "x-nimbralib-version": 2,
               "date": 3, "host": 4, "content-length": 5}
EXTRA_HEADERS = ("connection", "user-agent", "accept", "content-type")


def check_request(method, target, headers, tls, declared_length, length_problem):
    """The texts of every way the request differs from what the client writes."""
    out = []
    parts = urllib.parse.urlsplit(target)
    absolute = target.lower().startswith(("http://", "https://"))
    target_host = None
    if not absolute:
        out.append("relative-target: %s" % target[:80])
    else:
        scheme = "https" if tls else "http"
        if parts.scheme.lower() != scheme:
            out.append("scheme: %s on an %s listener" % (parts.scheme, scheme))
        target_host, target_port, _, _ = split_host_port(parts.netloc)
        if target_port is not None:
            out.append("target-port: %s" % target_port)
    by_name = {}
    for name, value in headers:
        by_name.setdefault(name.lower(), value)
    host = by_name.get("host")
    if host is None:
        out.append("host-missing")
    else:
        h_host, h_port, _, bare_v6 = split_host_port(host)
        if bare_v6:
            out.append("host-ipv6-brackets: %s" % host)
        elif h_port is not None:
            out.append("host-port: %s" % host)
        if target_host is not None and not bare_v6 and h_host.lower() != target_host.lower():
            out.append("host-mismatch: %s is not %s" % (h_host, target_host))
    ranks = [HEADER_RANK[n.lower()] for n, _ in headers if n.lower() in HEADER_RANK]
    if ranks != sorted(ranks):
        out.append("header-order: %s" % ", ".join(n for n, _ in headers if n.lower() in HEADER_RANK))
    for name, _ in headers:
        if name.lower() in EXTRA_HEADERS:
            out.append("extra-header: %s" % name)
    date = by_name.get("date")
    if date is None:
        out.append("date-missing")
    else:
        secs = http_date_seconds(date)
        if secs is None:
            out.append("date-format: %s" % date)
        elif abs(secs - time.time()) > CLOCK_SKEW_S:
            out.append("date-skew: %d s" % int(secs - time.time()))
    version = by_name.get("x-nimbralib-version")
    if version is None:
        out.append("version-missing")
    elif not re.fullmatch(r"\d+", version):
        out.append("version-format: %s" % version)
    accept = by_name.get("x-nimbralib-accept-version")
    if accept is None:
        out.append("accept-version-missing")
    elif not re.fullmatch(r"\d+(-\d+)?", accept):
        out.append("accept-version-format: %s" % accept)
    if length_problem:
        out.append("body-length: %s" % length_problem)
    elif method in ("POST", "PUT") and declared_length is None:
        out.append("body-length: %s without Content-length" % method)
    return out


def check_client_date(form):
    dates = [v for n, v in form if n.lower() == "client_date"]
    if not dates:
        return ["client-date-missing"]
    secs = client_date_seconds(dates[0])
    if secs is None:
        return ["client-date-format: %s" % dates[0]]
    if abs(secs - time.time()) > CLOCK_SKEW_S:
        return ["client-date-skew: %d s" % int(secs - time.time())]
    return []


def parse_poll(body):
    """(max_wait, [(uri text, atom:updated or None)]) of a poll document; raises BadInput."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError as exc:
        raise BadInput("poll document is not well-formed: %s" % exc) from None
    if local_name(root.tag) != "poll":
        raise BadInput("root element is %s, not poll" % local_name(root.tag))
    try:
        max_wait = int(root.get("max_wait", ""))
    except ValueError:
        raise BadInput("poll max_wait is not a number") from None
    uris = []
    for child in root:
        if local_name(child.tag) != "uri":
            raise BadInput("unexpected element %s in poll" % local_name(child.tag))
        uris.append(((child.text or "").strip(), child.get("{%s}updated" % ATOM_NS)))
    return max_wait, uris


def link_to_ident(text):
    """The object id ("Tasks(5001)") of a link in any of the forms the stand-in writes."""
    if text.lower().startswith(("http://", "https://")):
        text = urllib.parse.urlsplit(text).path
    if text.startswith("/nimbra/"):
        text = text[len("/nimbra/"):]
    return text.lstrip("/")


# ---------------------------------------------------------------- the server

class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, options, model, ssl_context):
        self.address_family = socket.AF_INET6 if options.bind == "::1" else socket.AF_INET
        self.options = options
        self.model = model
        self.ssl_context = ssl_context
        self.docs = Documents(options.schema_ns)
        self.lock = threading.Lock()
        self.log_entries = []
        self.log_file = open(options.log, "a", encoding="utf-8") if options.log else None
        self.next_seq = 1
        self.next_conn = 1
        self.active = 0
        self.served = 0
        self.last_activity = time.monotonic()
        self.stopping = threading.Event()
        self.auth = None
        if options.user is not None or options.password is not None:
            pair = "%s:%s" % (options.user or "", options.password or "")
            self.auth = "Basic " + base64.b64encode(pair.encode("utf-8")).decode("ascii")
        super().__init__((options.bind, 0), Handler)

    def server_bind(self):
        # The plain TCP bind: HTTPServer's own would look the loopback name up.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def conn_id(self):
        with self.lock:
            self.next_conn += 1
            self.last_activity = time.monotonic()
            return self.next_conn - 1

    def begin(self):
        with self.lock:
            self.active += 1
            self.last_activity = time.monotonic()

    def end(self, counted):
        with self.lock:
            self.active -= 1
            self.last_activity = time.monotonic()
            if counted:
                self.served += 1
                if self.options.max_requests and self.served >= self.options.max_requests:
                    self.stop()

    def record(self, entry):
        with self.lock:
            entry["seq"] = self.next_seq
            self.next_seq += 1
            self.log_entries.append(entry)
            if self.log_file:
                self.log_file.write(json.dumps(entry) + "\n")
                self.log_file.flush()

    def entries_since(self, seq):
        with self.lock:
            return [e for e in self.log_entries if e["seq"] > seq]

    def stop(self):
        if not self.stopping.is_set():
            self.stopping.set()
            threading.Thread(target=self.shutdown, daemon=True).start()

    def idle_watch(self):
        while not self.stopping.wait(0.2):
            with self.lock:
                idle = self.active == 0 and time.monotonic() - self.last_activity > self.options.idle_exit
            if idle:
                self.stop()

    def handle_error(self, request, client_address):
        # A connection that breaks while its answer is written is the test's business.
        exc = sys.exc_info()[1]
        if isinstance(exc, (OSError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = READ_TIMEOUT_S

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        srv = self.server
        self.conn = srv.conn_id()
        self.tls = None
        self.requests_seen = 0
        self.dead = False
        if srv.ssl_context is not None:
            raw = self.request
            raw.settimeout(READ_TIMEOUT_S)
            try:
                first = raw.recv(1, socket.MSG_PEEK)
            except OSError:
                first = b""
            if not first:
                self.closed_before_request()
                self.dead = True
            else:
                try:
                    wrapped = srv.ssl_context.wrap_socket(raw, server_side=True,
                                                          do_handshake_on_connect=False)
                    self.request = wrapped
                    wrapped.do_handshake()
                    self.tls = {"version": wrapped.version(), "cipher": wrapped.cipher()[0]}
                except (ssl.SSLError, OSError) as exc:
                    srv.record({"event": "tls-handshake-failed", "conn": self.conn,
                                "error": str(exc), "time": iso_ms(time.time())})
                    self.dead = True
        super().setup()

    def closed_before_request(self):
        self.server.record({"event": "closed-before-request", "conn": self.conn,
                            "time": iso_ms(time.time())})

    def finish(self):
        try:
            super().finish()
        finally:
            if isinstance(self.request, ssl.SSLSocket):
                try:
                    self.request.close()
                except OSError:
                    pass

    def handle(self):
        if self.dead:
            return
        self.close_connection = True
        self.handle_one_request()
        while not self.close_connection:
            self.handle_one_request()

    def handle_one_request(self):
        self.close_connection = True
        try:
            line = self.rfile.readline(65537)
        except (OSError, ssl.SSLError):
            return
        if not line:
            if self.requests_seen == 0:
                self.closed_before_request()
            return
        self.raw_requestline = line
        self.requests_seen += 1
        if len(line) > 65536 or not self.parse_request():
            return
        self.server.begin()
        counted = False
        try:
            counted = self.serve()
        finally:
            self.server.end(counted)

    # -- one request

    def serve(self):
        target = self.path
        parts = urllib.parse.urlsplit(target)
        if parts.path.startswith("/_standin/"):
            self.control(parts)
            return False
        headers = [[n, v] for n, v in self.headers.items()]
        body, declared, problem = self.read_body()
        entry = {"conn": self.conn, "tls": self.tls, "method": self.command, "target": target,
                 "path": parts.path, "query": parts.query,
                 "params": parse_pairs(parts.query),
                 "headers": headers, "body_b64": base64.b64encode(body).decode("ascii"),
                 "time": iso_ms(time.time()), "status": None,
                 "violations": check_request(self.command, target, headers,
                                             self.tls is not None, declared, problem)}
        subpath = parts.path[len("/nimbra"):] if parts.path.startswith("/nimbra/") else parts.path
        task_name, form = None, None
        if self.command == "POST" and subpath.lower() == "/tasks":
            task_name, form = self.task_form(body, entry)
        elif self.command == "POST" and subpath.lower() == "/op/poll":
            try:
                parse_poll(body)
            except BadInput as exc:
                entry["violations"].append("poll-document: %s" % exc)
        rule = self.server.model.take_rule(self.command, subpath, task_name)
        if rule is not None:
            entry["scenario"] = rule["id"]
        try:
            if rule is not None and any(f in rule for f in ANSWER_FIELDS):
                answer = apply_rule(rule, Answer(200), self.server.options.fixtures)
            else:
                answer = self.route(parts, subpath, body, form, task_name, rule)
                if rule is not None:
                    answer = apply_rule(rule, answer, self.server.options.fixtures)
            entry["status"] = answer.status if answer.raw is None else None
            self.send_answer(answer)
        finally:
            self.server.record(entry)
        return True

    def read_body(self):
        """(body, declared length or None, problem text or None)."""
        value = self.headers.get("Content-length")
        if value is None:
            return b"", None, None
        try:
            length = int(value)
            if length < 0:
                raise ValueError
        except ValueError:
            return b"", None, "Content-length %r is not a length" % value
        chunks, got = [], 0
        try:
            while got < length:
                piece = self.rfile.read1(min(65536, length - got))
                if not piece:
                    break
                chunks.append(piece)
                got += len(piece)
        except (OSError, ssl.SSLError):
            pass
        body = b"".join(chunks)
        if got < length:
            return body, length, "got %d of %d bytes" % (got, length)
        if self.tls is None and self.extra_bytes_waiting():
            return body, length, "more bytes than the Content-length of %d" % length
        return body, length, None

    def extra_bytes_waiting(self):
        # Bytes right behind the declared body belong to no request. A non-blocking
        # peek sees what the reader has buffered or what has already arrived.
        sock = self.connection
        try:
            for attempt in range(2):
                sock.settimeout(0)
                try:
                    if self.rfile.peek(1):
                        return True
                except (BlockingIOError, OSError):
                    pass
                sock.settimeout(READ_TIMEOUT_S)
                if attempt == 0:
                    select.select([sock], [], [], 0.02)
            return False
        finally:
            sock.settimeout(READ_TIMEOUT_S)

    def task_form(self, body, entry):
        try:
            form = parse_pairs(body.decode("ascii"), strict=True)
        except (BadInput, UnicodeDecodeError):
            entry["violations"].append("form: the body is not a form")
            return None, None
        entry["form"] = form
        entry["violations"].extend(check_client_date(form))
        ids = [v for n, v in form if n == "_taskdefinition_id"]
        defn = self.server.model.definition_by_id(ids[0]) if ids else None
        if defn is not None:
            entry["task"] = defn["title"]
            return defn["title"], form
        return None, form

    # -- control requests

    def control(self, parts):
        model = self.server.model
        body, _, _ = self.read_body()
        path, method = parts.path, self.command
        if not self.client_address[0] in ("127.0.0.1", "::1", "::ffff:127.0.0.1"):
            return self.send_json(403, {"error": "control requests come from loopback only"})
        try:
            if path == "/_standin/scenario" and method == "POST":
                rule = compile_rule(self.json_body(body))
                return self.send_json(200, {"id": model.add_rule(rule)})
            if path == "/_standin/scenario" and method == "DELETE":
                return self.send_json(200, {"cleared": model.clear_rules()})
            m = re.fullmatch(r"/_standin/task/([^/]+)", path)
            if m and method == "POST":
                fields = self.json_body(body)
                if not isinstance(fields, dict):
                    raise BadInput("task fields are a JSON object")
                if not model.set_task(urllib.parse.unquote(m.group(1)), fields):
                    return self.send_json(404, {"error": "no task %s" % m.group(1)})
                return self.send_json(200, {"ok": True})
            if path == "/_standin/log" and method == "GET":
                since = dict(parse_pairs(parts.query)).get("since", "0")
                if not since.isdigit():
                    raise BadInput("since must be a sequence number")
                lines = "".join(json.dumps(e) + "\n" for e in self.server.entries_since(int(since)))
                return self.send_raw_json(200, lines.encode("utf-8"), "application/x-ndjson")
            if path == "/_standin/state" and method == "GET":
                return self.send_json(200, model.snapshot())
            if path == "/_standin/reset" and method == "POST":
                model.reset()
                return self.send_json(200, {"ok": True})
            if path == "/_standin/shutdown" and method == "POST":
                self.send_json(200, {"ok": True})
                self.server.stop()
                return None
        except BadInput as exc:
            return self.send_json(400, {"error": str(exc)})
        return self.send_json(404, {"error": "no control resource %s %s" % (method, path)})

    @staticmethod
    def json_body(body):
        try:
            return json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as exc:
            raise BadInput("malformed JSON: %s" % str(exc).splitlines()[0]) from None

    def send_json(self, status, value):
        return self.send_raw_json(status, json.dumps(value).encode("utf-8"), "application/json")

    def send_raw_json(self, status, data, content_type):
        head = ("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                % (status, REASONS.get(status, "Status"), content_type, len(data)))
        self.wfile.write(head.encode("ascii") + data)
        self.close_connection = True

    # -- service resources

    def route(self, parts, subpath, body, form, task_name, rule):
        srv = self.server
        if srv.auth is not None and self.headers.get("Authorization") != srv.auth:
            answer = Answer.error(401, "-20401", "Authentication required\nValid credentials are needed.")
            answer.headers.append(["WWW-Authenticate", 'Basic realm="nimbra"'])
            return answer
        if not parts.path.startswith("/nimbra/"):
            return self.not_found(parts.path)
        method = self.command
        rest = subpath[1:]
        low = rest.lower()
        params = parse_pairs(parts.query)
        query = dict(params)
        model, docs = srv.model, srv.docs
        if method in ("GET", "HEAD"):
            if rest == "nimbra.svc":
                return Answer.xml(200, docs.service(), "application/atomsvc+xml")
            if low == "objects":
                return self.paged(model, docs, query)
            if low == "tasks":
                with model.cond:
                    found = model.task_lookup(query["$filter"]) if "$filter" in query \
                        else [o for o in model.order if o["type"] == "task"]
                    return Answer.xml(200, docs.feed("Tasks", found), "application/atom+xml")
            if low == "taskdefinitions":
                return self.definitions(model, docs, query)
            if low == "op/namelike":
                with model.cond:
                    found = model.name_like(query.get("name", ""), query.get("type"))
                    return Answer.xml(200, docs.feed("Objects", found), "application/atom+xml")
            m = re.fullmatch(r"stagingdirectories\(([^)]*)\)/filename\((.*)\)", rest, re.I)
            if m:
                return self.staging_file(urllib.parse.unquote(m.group(1)), urllib.parse.unquote(m.group(2)))
            m = re.fullmatch(r"files/(.+)", rest)
            if m:
                return self.served_file(os.path.join(srv.options.fixtures, "files"),
                                        urllib.parse.unquote(m.group(1)), parts.path)
            m = re.fullmatch(r"help/(.+)\.html", rest)
            if m:
                name = urllib.parse.unquote(m.group(1))
                if model.definitions_named(name):
                    page = "<html><head><title>%s</title></head><body><h1>%s</h1></body></html>" % (
                        xml_escape(name), xml_escape(name))
                    return Answer(200, page, "text/html")
                return self.not_found(parts.path)
            m = re.fullmatch(r"(\w+\([^)]*\))/runningsummary", rest)
            if m:
                with model.cond:
                    obj = model.find(m.group(1))
                    if obj is None:
                        return self.not_found(parts.path)
                    return Answer.xml(200, docs.running_summary(obj, root=True))
            if re.fullmatch(r"\w+\([^)]*\)", rest):
                with model.cond:
                    obj = model.find(rest)
                    if obj is None:
                        return self.not_found(parts.path)
                    return Answer.xml(200, docs.entry(obj), "application/atom+xml")
        elif method == "POST" and low == "tasks":
            return self.post_task(model, docs, form, task_name, rule)
        elif method == "POST" and low == "op/poll":
            return self.poll(model, docs, body)
        elif method in ("DELETE", "PUT") and re.fullmatch(r"\w+\([^)]*\)", rest):
            if method == "PUT":
                return Answer(204) if model.find(rest) else self.not_found(parts.path)
            return Answer(204) if model.remove(rest) else self.not_found(parts.path)
        return self.not_found(parts.path)

    @staticmethod
    def not_found(path):
        return Answer.error(404, "-20404", "Resource not found\nThere is no resource %s." % path)

    def paged(self, model, docs, query):
        size = self.server.options.page_size
        text = query.get("$filter")
        try:
            skip = int(query.get("$skiptoken", "0"))
        except ValueError:
            skip = 0
        with model.cond:
            found = model.search(text)
            page = found[skip:skip + size]
            next_href = None
            if skip + size < len(found):
                next_href = "Objects?%s$skiptoken=%d" % (
                    "$filter=%s&" % percent_encode(text) if text is not None else "", skip + size)
            return Answer.xml(200, docs.feed("Objects", page, next_href), "application/atom+xml")

    def definitions(self, model, docs, query):
        text = query.get("$filter")
        with model.cond:
            if text is None:
                return Answer.xml(200, docs.feed("TaskDefinitions", model.definitions), "application/atom+xml")
            m = re.fullmatch(r"\[(.*)\]", text)
            found = model.definitions_named(m.group(1)) if m else \
                [d for d in model.definitions if text.lower() in d["title"].lower()]
            if not found:
                return Answer.error(500, "-20004", "No task definition named '%s'\nCheck the name."
                                    % (m.group(1) if m else text))
            return Answer.xml(200, docs.feed("TaskDefinitions", found), "application/atom+xml")

    def post_task(self, model, docs, form, task_name, rule):
        if form is None:
            return Answer.error(400, "-20400", "Unreadable form\nThe body is not a form.")
        if task_name is None:
            return Answer.error(400, "-20400", "No task definition\nThe form names no known task definition.")
        defn = model.definitions_named(task_name)[0]
        values = {}
        for name, value in form:
            values.setdefault(name, value)
        params = {}
        missing = []
        for p in defn["parms"].split(",") if isinstance(defn["parms"], str) else defn["parms"]:
            pname = p if isinstance(p, str) else p["name"]
            if isinstance(p, dict) and p.get("output"):
                continue
            if pname in values:
                params[pname] = values[pname]
            elif (pname + "!is_null") in values or (pname + "!is_unspecified") in values:
                params[pname] = ""
            elif isinstance(p, str) or not p.get("optional"):
                missing.append(pname)
        if missing:
            return Answer.error(400, "-20405", "Missing parameter %s\nTask %s needs it."
                                % (missing[0], task_name))
        outcome = None
        if rule is not None and rule.get("task_outcome") == "Failed":
            outcome = {"error": rule.get("error")}
        task = model.create_task(defn, params, outcome)
        with model.cond:
            return Answer.xml(201, docs.entry(task), "application/atom+xml")

    def poll(self, model, docs, body):
        try:
            max_wait, uris = parse_poll(body)
        except BadInput as exc:
            return Answer.error(400, "-20400", "Unreadable poll document\n%s" % exc)
        deadline = time.monotonic() + (max_wait - 1 if max_wait > 1 else 0)
        with model.cond:
            watched = []
            for text, updated in uris:
                obj = model.find(link_to_ident(text))
                watched.append((text, obj["id"] if obj else None, updated or (obj["updated"] if obj else "")))
            while True:
                changed = []
                for text, ident, base in watched:
                    obj = model.find(ident) if ident else None
                    if obj is not None and obj["updated"] > base:
                        changed.append((text, obj["updated"]))
                left = deadline - time.monotonic()
                if changed or left <= 0 or self.server.stopping.is_set():
                    break
                model.cond.wait(min(left, 0.5))
        return Answer.xml(200, docs.poll(max_wait, changed))

    def staging_file(self, sid, path):
        model = self.server.model
        with model.cond:
            available = model.staging_available(sid)
        if not available:
            return Answer.error(404, "-20102", "Unknown staging directory\nStaging directory %s does not exist."
                                % sid)
        return self.served_file(os.path.join(self.server.options.staging, sid), path, path)

    def served_file(self, folder, relative, shown):
        full = resolve_inside(folder, relative)
        if full is None:
            return self.not_found(shown)
        return Answer(200, content_type="application/octet-stream", file_path=full)

    # -- writing an answer

    def send_answer(self, a):
        if a.delay_ms:
            if self.server.stopping.wait(a.delay_ms / 1000.0):
                return
        out = self.wfile
        if a.raw is not None:
            if a.raw:
                out.write(a.raw)
            self.close_connection = True
            return
        keep = a.framing.endswith("keepalive")
        chunked = a.framing.startswith("chunked")
        no_body = self.command == "HEAD" or a.status in (204, 304)
        size = os.path.getsize(a.file_path) if a.file_path is not None else len(a.body)
        lines = [a.status_line or "HTTP/1.1 %d %s" % (a.status, a.reason)]
        if a.content_type is not None:
            lines.append("Content-Type: %s" % a.content_type)
        version = a.announce_version if a.announce_version is not None else self.server.options.announce_version
        lines.append("X-Nimbralib-Version: %s" % version)
        lines.extend("%s: %s" % (n, v) for n, v in a.headers)
        lines.extend(a.raw_header_lines)
        if chunked and not no_body:
            lines.append("Transfer-Encoding: chunked")
        elif a.framing != "close" and not no_body:
            lines.append("Content-Length: %d" % (size + len(a.trailing_text or "")))
        lines.append("Connection: %s" % ("keep-alive" if keep else "close"))
        out.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        self.close_connection = not keep
        if no_body:
            return
        plain = (a.file_path is not None and not chunked and a.cut_after is None and not a.trailing_text)
        if plain:
            with open(a.file_path, "rb") as f:
                if self.tls is None:
                    self.connection.sendfile(f, 0, size)
                else:
                    # TLS cannot use sendfile; large writes keep the record overhead low.
                    for block in iter(lambda: f.read(TLS_BLOCK), b""):
                        self.connection.sendall(block)
            return
        body = a.body_bytes() + (a.trailing_text or "").encode("utf-8")
        if chunked:
            body = self.chunk(body, a)
        if a.cut_after is not None:
            body = body[:a.cut_after]
            self.close_connection = True
        if a.no_last_chunk:
            self.close_connection = True
        out.write(body)

    @staticmethod
    def chunk(body, a):
        pieces = [body[:len(body) // 2], body[len(body) // 2:]] if len(body) > 1 else [body]
        out = b""
        for index, piece in enumerate(p for p in pieces if p):
            size = b"zz" if a.bad_chunk_size and index == 0 else b"%x" % len(piece)
            out += size + b"\r\n" + piece + b"\r\n"
        if not a.no_last_chunk:
            out += b"0\r\n\r\n"
        return out


# ---------------------------------------------------------------- program

def load_state(fixtures):
    path = os.path.join(fixtures, "state.json")
    try:
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
    except (OSError, ValueError) as exc:
        raise Fail("cannot read fixture %s: %s" % (path, exc)) from None
    if not isinstance(state, dict):
        raise Fail("fixture %s is not a JSON object" % path)
    return state


def make_ssl_context(cert, key, legacy):
    for path in (cert, key):
        if not os.path.isfile(path):
            raise Fail("certificate file %s is missing" % path)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    if legacy:
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.set_ciphers("AES256-SHA:AES128-SHA:@SECLEVEL=1")
    try:
        ctx.load_cert_chain(cert, key)
    except (ssl.SSLError, OSError) as exc:
        raise Fail("cannot load certificate %s: %s" % (cert, exc)) from None
    return ctx


def parse_args(argv):
    p = argparse.ArgumentParser(prog="cloudservice.py", description="Loopback stand-in of the Nimbra web service")
    p.add_argument("--fixtures", default=DEFAULT_FIXTURES)
    p.add_argument("--staging")
    p.add_argument("--port-file")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--tls12-legacy", action="store_true")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--log")
    p.add_argument("--idle-exit", type=float, default=60)
    p.add_argument("--max-requests", type=int, default=0)
    p.add_argument("--page-size", type=int, default=50)
    p.add_argument("--task-ms", type=int, default=300)
    p.add_argument("--announce-version", default="1")
    p.add_argument("--schema-ns")
    p.add_argument("--self-test", action="store_true")
    p.add_argument("--print-manifest", metavar="DIR")
    return p.parse_args(argv)


def serve(options):
    if options.bind not in ("127.0.0.1", "::1"):
        raise Fail("--bind must be 127.0.0.1 or ::1, not %s" % options.bind)
    if not options.port_file:
        raise Fail("--port-file is required")
    if options.page_size < 1:
        raise Fail("--page-size must be at least 1")
    if options.tls12_legacy and not options.tls:
        raise Fail("--tls12-legacy needs --tls")
    options.fixtures = os.path.abspath(options.fixtures)
    options.staging = os.path.abspath(options.staging or os.path.join(options.fixtures, "staging"))
    model = Model(load_state(options.fixtures), options.task_ms)
    ctx = make_ssl_context(options.tls[0], options.tls[1], options.tls12_legacy) if options.tls else None
    try:
        server = Server(options, model, ctx)
    except OSError as exc:
        raise Fail("cannot listen on %s: %s" % (options.bind, exc)) from None
    signal.signal(signal.SIGTERM, lambda *_: server.stop())
    tmp = options.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(tmp, options.port_file)
    threading.Thread(target=server.idle_watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.stopping.set()
        server.server_close()
        with model.cond:
            model.cond.notify_all()


def main(argv=None):
    options = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        if options.self_test:
            sys.path.insert(0, HERE)
            import cloudservice_selftest
            return cloudservice_selftest.run()
        if options.print_manifest:
            if not os.path.isdir(options.print_manifest):
                raise Fail("%s is not a directory" % options.print_manifest)
            for line in manifest_lines(options.print_manifest):
                print(line)
            return 0
        serve(options)
        return 0
    except Fail as exc:
        print("cloudservice: %s" % exc, file=sys.stderr)
        return 2


# ---------------------------------------------------------------- Standin

class Standin:
    """Runs the stand-in as a child process for the duration of a with block."""

    def __init__(self, fixtures=None, user=None, password=None, tls=None, certs=None,
                 bind="127.0.0.1", args=(), cert="server"):
        if tls not in (None, "default", "legacy"):
            raise ValueError("tls is None, 'default' or 'legacy'")
        self.fixtures, self.user, self.password = fixtures, user, password
        self.tls, self.certs, self.bind, self.args, self.cert = tls, certs, bind, tuple(args), cert
        self.tmp = None
        self.proc = None
        self.port = None
        host = "[::1]" if bind == "::1" else bind
        self.root = ("https://" if tls else "http://") + host
        self.host = host

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self.tmp = tempfile.mkdtemp(prefix="standin-")
        if self.tls and self.certs is None:
            self.certs = os.path.join(self.tmp, "certs")
            subprocess.run([os.path.join(HERE, "make-certs.sh"), self.certs], check=True,
                           stdout=subprocess.DEVNULL, timeout=60)
        port_file = os.path.join(self.tmp, "port")
        cmd = [sys.executable, "-B", os.path.abspath(__file__), "--port-file", port_file,
               "--bind", self.bind]
        if self.fixtures:
            cmd += ["--fixtures", self.fixtures]
        if self.user is not None:
            cmd += ["--user", self.user]
        if self.password is not None:
            cmd += ["--password", self.password]
        if self.tls:
            cmd += ["--tls", os.path.join(self.certs, self.cert + ".pem"),
                    os.path.join(self.certs, self.cert + ".key")]
            if self.tls == "legacy":
                cmd.append("--tls12-legacy")
        cmd += list(self.args)
        self.stderr_path = os.path.join(self.tmp, "stderr")
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    self.port = int(f.read())
                return self
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        message = self.stderr()
        self.stop()
        raise RuntimeError("stand-in did not start: %s" % message)

    def stderr(self):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.tmp is not None:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def url(self, path):
        """The absolute target the client would write for a path under the root."""
        return self.root + path

    def control(self, method, path, value=None):
        """Sends a control request; returns (status, answer text)."""
        body = b"" if value is None else json.dumps(value).encode("utf-8")
        data = self._raw_control(method, path, body)
        head, _, payload = data.partition(b"\r\n\r\n")
        return int(head.split(b" ", 2)[1]), payload.decode("utf-8")

    def _raw_control(self, method, path, body):
        family = socket.AF_INET6 if self.bind == "::1" else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.settimeout(30)
        sock.connect((self.bind, self.port))
        if self.tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.load_verify_locations(os.path.join(self.certs, "ca.pem"))
            ctx.check_hostname = False
            if self.tls == "legacy":
                ctx.maximum_version = ssl.TLSVersion.TLSv1_2
                ctx.set_ciphers("AES256-SHA:AES128-SHA:@SECLEVEL=1")
            sock = ctx.wrap_socket(sock)
        with sock:
            sock.sendall(("%s %s HTTP/1.1\r\nHost: %s\r\nContent-Length: %d\r\n\r\n"
                          % (method, path, self.host, len(body))).encode("ascii") + body)
            chunks = []
            while True:
                piece = sock.recv(65536)
                if not piece:
                    break
                chunks.append(piece)
        return b"".join(chunks)

    def _ok(self, method, path, value=None):
        status, text = self.control(method, path, value)
        if status != 200:
            raise RuntimeError("%s %s answered %d: %s" % (method, path, status, text))
        return text

    def _ok_json(self, method, path, value=None):
        return json.loads(self._ok(method, path, value))

    def scenario(self, rule):
        return self._ok_json("POST", "/_standin/scenario", rule)["id"]

    def clear_scenarios(self):
        return self._ok_json("DELETE", "/_standin/scenario")["cleared"]

    def set_task(self, key, **fields):
        self._ok("POST", "/_standin/task/%s" % key, fields)

    def log(self, since=0):
        text = self._ok("GET", "/_standin/log?since=%d" % since)
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    def state(self):
        return self._ok_json("GET", "/_standin/state")

    def reset(self):
        self._ok("POST", "/_standin/reset")


if __name__ == "__main__":
    sys.exit(main())
