"""Runs nimbrafetch's host enrolment against fresh local stand-ins.

usage: enrol.py [--build DIR] [--keep DIR] [--field NAME=VALUE]... [--staging-file SRC[:PATH]]...
                [--manifest-line TEXT]... [--env K=V]... [--scenario JSON]... [--omit NAME]... [-- ARGS]

Composes the install description from named fields (working defaults), the
manifest of a staging folder holding the installer stand-in and
certs/host.pem (plus the given files) and any raw manifest lines, wraps it
(--omit leaves out one of setup, certs/host.pem, nimbrainit, nimbraagent)
with hiddentool, makes certificates, starts the cloud-service stand-in over
HTTPS on loopback, places the init and agent stand-ins where the software
directory will be, runs BUILD/bin/nimbrafetch in the work directory and
prints its exit status, its output and both logs. As a module, enrol()
answers the same as a dictionary.
"""

import argparse
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
STANDIN = os.path.join(SOURCE, "platform", "cloudservice", "cloudservice.py")
# The stand-in outlives the quiet minute of an agent wait that times out.
STANDIN_IDLE_EXIT_S = 300
MAKE_CERTS = os.path.join(SOURCE, "platform", "cloudservice", "make-certs.sh")
HOST_PROGRAMS = os.path.join(SOURCE, "platform", "hostprograms")
STAGING_ID = "S1"
USER, PASSWORD = "enroller", "enrol-secret"
RUN_TIMEOUT_S = 180
START_TIMEOUT_S = 10

FIELDS = ("host_name", "servers", "cloud_name", "tcp_port", "http_port", "https_port", "unused",
          "version_label", "software_version", "run_as_user", "address_list", "cloud_id", "install_dir",
          "data_dir", "create_server", "tcp_range", "http_range", "https_range", "staging_id")


def default_fields(work):
    return {
        "host_name": socket.gethostname(), "servers": "", "cloud_name": "democloud", "tcp_port": "2638",
        "http_port": "8080", "https_port": "8443", "unused": "", "version_label": "17.0",
        "software_version": "17.0.1.2000", "run_as_user": "", "address_list": "", "cloud_id": "1",
        "install_dir": os.path.join(work, "inst"), "data_dir": "", "create_server": "no",
        "tcp_range": "2638-2650", "http_range": "8080-8090", "https_range": "8443-8453",
        "staging_id": STAGING_ID,
    }


def annotation_of(path):
    """The annotation nimbrafetch reads from a staged annotated.txt."""
    if not os.path.isfile(path):
        return ""
    with open(path, "rb") as f:
        line = f.readline(30).decode("utf-8", "replace")
    return line.lstrip(" ").rstrip(" \n")


def software_directory(fields, annotation):
    name = "zq-linux64-x64-%s-%s" % (fields["version_label"], fields["software_version"])
    if annotation:
        name += "_" + annotation
    install = fields["install_dir"] or "/opt/halcyon100"
    return os.path.join(install, name, "bin64")


class Standin:
    """The cloud-service stand-in over HTTPS on 127.0.0.1, ended by its pid."""

    def __init__(self, work, certs, staging):
        self.work, self.certs, self.staging = work, certs, staging
        self.log = os.path.join(work, "standin.log")
        self.proc = None
        self.port = None

    def start(self):
        port_file = os.path.join(self.work, "standin.port")
        cmd = [sys.executable, "-B", STANDIN, "--port-file", port_file, "--bind", "127.0.0.1",
               "--tls", os.path.join(self.certs, "server.pem"), os.path.join(self.certs, "server.key"),
               "--user", USER, "--password", PASSWORD, "--staging", self.staging, "--log", self.log,
               "--task-ms", "100", "--idle-exit", str(STANDIN_IDLE_EXIT_S)]
        with open(os.path.join(self.work, "standin.stderr"), "wb") as err:
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    text = f.read().strip()
                if text:
                    self.port = int(text)
                    return
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        self.stop()
        raise RuntimeError("the stand-in did not start")

    def control(self, path, data=None):
        """A control request of the stand-in (loopback, HTTPS, the test CA): a POST of data, else a GET."""
        context = ssl.create_default_context(cafile=os.path.join(self.certs, "ca.pem"))
        body = None if data is None else json.dumps(data).encode("utf-8")
        request = urllib.request.Request("https://localhost:%d%s" % (self.port, path), data=body,
                                         method="GET" if data is None else "POST")
        with urllib.request.urlopen(request, context=context, timeout=10) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        return f.read()


def enrol(build="build", keep=None, fields=(), staging_files=(), manifest_lines=(), env=(), scenarios=(),
          args=(), omit=()):
    """Runs one enrolment; answers exit status, output and logs."""
    build = os.path.abspath(build)
    work = os.path.abspath(keep) if keep else tempfile.mkdtemp(prefix="enrol-")
    os.makedirs(work, exist_ok=True)
    certs = os.path.join(work, "certs")
    subprocess.run([MAKE_CERTS, certs], check=True, stdout=subprocess.DEVNULL, timeout=60)
    shutil.copy(os.path.join(certs, "root-cert.pem"), os.path.join(work, "root-cert.pem"))

    staging = os.path.join(work, "staging")
    folder = os.path.join(staging, STAGING_ID)
    os.makedirs(folder, exist_ok=True)
    if "setup" not in omit:
        shutil.copy(os.path.join(HOST_PROGRAMS, "setup"), os.path.join(folder, "setup"))
    if "certs/host.pem" not in omit:
        os.makedirs(os.path.join(folder, "certs"), exist_ok=True)
        shutil.copy(os.path.join(certs, "server.pem"), os.path.join(folder, "certs", "host.pem"))
    for item in staging_files:
        source, _, target = item.partition(":")
        target = os.path.join(folder, target or os.path.basename(source))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)

    values = default_fields(work)
    for item in fields:
        name, _, value = item.partition("=")
        if name not in values:
            raise ValueError("no field %s" % name)
        values[name] = value

    standin = Standin(work, certs, staging)
    standin.start()
    try:
        if not any(item.startswith("servers=") for item in fields):
            values["servers"] = "localhost:%d" % standin.port
        for rule in scenarios:
            standin.control("/_standin/scenario", rule)
        before = set(standin.control("/_standin/state")["tasks"])
        listed = subprocess.run([sys.executable, "-B", STANDIN, "--print-manifest", folder], check=True,
                                capture_output=True, text=True, timeout=30).stdout.splitlines()
        text = "".join(values[name] + "\n" for name in FIELDS) + "".join(l + "\n" for l in listed)
        text += "".join(l + "\n" for l in manifest_lines)
        plain = os.path.join(work, "nimbrainstall.txt")
        with open(plain, "w", encoding="utf-8") as f:
            f.write(text)
        subprocess.run([os.path.join(build, "bin", "hiddentool"), "wrap", plain,
                        os.path.join(work, "nimbrainstall.ini")], check=True, timeout=30)

        programs = software_directory(values, annotation_of(os.path.join(folder, "annotated.txt"))) + "s"
        os.makedirs(programs, exist_ok=True)
        for name in ("nimbrainit", "nimbraagent"):
            if name not in omit:
                shutil.copy(os.path.join(HOST_PROGRAMS, name), os.path.join(programs, name))

        environment = dict(os.environ, NIMBRACONNECT="UID=%s;PWD=%s" % (USER, PASSWORD),
                           ZQTMP=os.path.join(work, "tmp"), HOSTPROG_LOG=os.path.join(work, "hostprog.log"),
                           HOSTPROG_VERSION=values["software_version"], ZQCHARSET="UTF-8")
        for item in env:
            name, _, value = item.partition("=")
            environment[name] = value
        started = time.monotonic()
        run = subprocess.run([os.path.join(build, "bin", "nimbrafetch")] + list(args), cwd=work,
                             env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=RUN_TIMEOUT_S)
        elapsed = time.monotonic() - started
        state = standin.control("/_standin/state")
    finally:
        standin.stop()
    log = [json.loads(line) for line in read_text(standin.log).splitlines() if line.strip()]
    return {"work": work, "status": run.returncode, "stdout": run.stdout.decode("utf-8", "replace"),
            "stderr": run.stderr.decode("utf-8", "replace"), "standin_log": log,
            "hostprog_log": read_text(os.path.join(work, "hostprog.log")), "fields": values,
            "elapsed": elapsed, "software_directory": programs[:-1], "state": state,
            "tasks_before": sorted(before)}


def posted_tasks(result):
    """(name, end state) of every task the run posted, in posting order."""
    names = [e["task"] for e in result["standin_log"]
             if e.get("method") == "POST" and e.get("path", "").lower() == "/nimbra/tasks" and e.get("task")]
    keys = sorted((k for k in result["state"]["tasks"] if k not in result["tasks_before"]), key=int)
    return [(name, result["state"]["tasks"].get(key, "?")) for name, key in zip(names, keys)]


def main(argv):
    p = argparse.ArgumentParser(usage=__doc__.splitlines()[2].strip())
    p.add_argument("--build", default="build")
    p.add_argument("--keep")
    p.add_argument("--field", action="append", default=[])
    p.add_argument("--staging-file", action="append", default=[])
    p.add_argument("--manifest-line", action="append", default=[])
    p.add_argument("--env", action="append", default=[])
    p.add_argument("--scenario", action="append", default=[], type=json.loads)
    p.add_argument("--omit", action="append", default=[])
    p.add_argument("args", nargs="*")
    options = p.parse_args(argv)
    result = enrol(options.build, options.keep, options.field, options.staging_file, options.manifest_line,
                   options.env, options.scenario, options.args, options.omit)
    sys.stdout.write(result["stdout"])
    sys.stderr.write(result["stderr"])
    print("--- hostprog.log\n" + result["hostprog_log"], end="")
    print("--- stand-in requests")
    for entry in result["standin_log"]:
        print(entry.get("event") or "%s %s %s" % (entry.get("method"), entry.get("path"), entry.get("task", "")))
    print("--- exit status %d" % result["status"])
    if not options.keep:
        shutil.rmtree(result["work"], ignore_errors=True)
    return result["status"]


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
