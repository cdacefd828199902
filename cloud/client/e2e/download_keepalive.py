"""cloudtool end to end: downloads in every framing and their failures, which
answers keep the connection open, and DELETE and PUT."""

import hashlib
import os
import shutil

from cloud_e2e import check, check_equal, decode_body, header, main

BIG = "filename(big.bin)"
PEM = "filename(certs%2fhost.pem)"
BIG_SIZE = 300 * 1024 + 17
OLD_MTIME_NS = 1_000_000_000 * 10**9


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def staging(suite):
    """A staging folder S1 with the fixture's certificate and a file of many blocks."""
    root = suite.path("staging")
    if not os.path.isdir(root):
        folder = os.path.join(root, "S1")
        shutil.copytree(os.path.join(suite.fixtures, "staging", "S1"), folder)
        with open(os.path.join(folder, "big.bin"), "wb") as f:
            f.write(os.urandom(BIG_SIZE))
    return root


def server(suite):
    return suite.server(args=("--staging", staging(suite)))


def staged(suite, name):
    return os.path.join(staging(suite), "S1", name)


def download_targets(suite):
    out = suite.path("out")
    os.makedirs(out, exist_ok=True)
    pem = staged(suite, "certs/host.pem")
    with server(suite) as s:
        for target, written in ((out + "/", os.path.join(out, PEM)), (out, os.path.join(out, PEM)),
                                (os.path.join(out, "copy.pem"), os.path.join(out, "copy.pem"))):
            r = s.run("download", "StagingDirectories(S1)/" + PEM, target)
            check(r.code == 0 and r.value == {"text": written}, "path %s expected" % written, r)
            check_equal(sha256(written), sha256(pem), "sha256 of %s" % written)
            os.remove(written)
            s.request()


def download_framings(suite):
    target = suite.path("framed.bin")
    with server(suite) as s:
        for framing in ("length-close", "close", "chunked", "length-keepalive", "chunked-keepalive"):
            s.scenario(path="filename", framing=framing)
            r = s.run("download", "/nimbra/StagingDirectories(S1)/" + BIG, target)
            check(r.code == 0 and r.value == {"text": target}, "download in %s framing" % framing, r)
            check_equal(sha256(target), sha256(staged(suite, "big.bin")), "sha256 in %s framing" % framing)
            check_equal(header(s.request(), "Host"), "127.0.0.1", "Host")


FAILED_DOWNLOADS = (
    # path, rule, category, status, start of the message
    ("StagingDirectories(S1)/" + BIG, {"preset": "status", "status": 500}, 16, 500, "HTTP 500: Status 500"),
    ("/nimbra/files/missing", None, 13, 404, "HTTP 404: Resource not found"),
    ("StagingDirectories(S1)/" + BIG, {"preset": "status", "status": 503}, 14, 503, "HTTP 503: "),
    ("StagingDirectories(S1)/" + BIG, {"preset": "status", "status": 304}, 16, 304, "HTTP 304"),
    ("StagingDirectories(S1)/" + BIG, {"status": 418, "body": "no XML"}, 16, 418, "HTTP 418"),
)


def download_failures_keep_the_target(suite):
    target = suite.path("x")
    with open(target, "wb") as f:
        f.write(b"keep me\n")
    os.utime(target, ns=(OLD_MTIME_NS, OLD_MTIME_NS))
    with server(suite) as s:
        for path, rule, category, status, message in FAILED_DOWNLOADS:
            if rule is not None:
                s.scenario(path="filename", **rule)
            r = s.run("download", path, target)
            err = r.expect_error(category, phase=3, status=status)
            check(err["message"].startswith(message), "message %r... expected" % message, r)
            check_equal((err["request"], err["transport"]), (path, 0), "request and transport")
            if message.endswith(("304", "418")):
                check_equal(err["message"], message, "message without a title")
            with open(target, "rb") as f:
                check_equal(f.read(), b"keep me\n", "bytes of the existing target")
            check_equal(os.stat(target).st_mtime_ns, OLD_MTIME_NS, "mtime of the existing target")
            s.request()


def download_cut_body(suite):
    target = suite.path("cut.bin")
    with server(suite) as s:
        s.scenario(path="filename", preset="cut-length-body")
        r = s.run("download", "StagingDirectories(S1)/" + BIG, target)
        err = r.error()
        check(r.code == 1 and err["class"] == "CloudError" and err["phase"] == 5 and err["category"] == 5
              and err["message"] == "response body ended early" and err["request"] == target,
              "cut-body error expected", r)
        with open(target, "rb") as f:
            part = f.read()
        with open(staged(suite, "big.bin"), "rb") as f:
            check(0 < len(part) <= BIG_SIZE // 2 and f.read(len(part)) == part, "partial file expected", len(part))
        s.request()


KEEP_ALIVE = (
    # rule, command, connections for three requests
    ({"preset": "chunked-keepalive"}, ["service"], 1),
    ({"preset": "length-keepalive"}, ["service"], 3),
    (None, ["service"], 3),
    ({"preset": "chunked-keepalive", "path": "filename"}, ["download", "StagingDirectories(S1)/" + BIG], 1),
    ({"preset": "chunked-keepalive", "path": "filename", "status": 404}, ["download", "StagingDirectories(S1)/" + BIG], 1),
)


def keep_alive(suite):
    target = suite.path("kept.bin")
    with server(suite) as s:
        for rule, command, connections in KEEP_ALIVE:
            if rule is not None:
                s.scenario(times=3, **rule)
            args = command + ([target] if command[0] == "download" else [])
            r = s.run("--repeat", "3", *args)
            check_equal(len(r.values), 3, "values of %s" % rule)
            requests = s.new_requests()
            check_equal(len(requests), 3, "requests of %s" % rule)
            check_equal(len({e["conn"] for e in requests}), connections, "connections of %s" % rule)
            if command[0] == "download" and rule.get("status") is None:
                check(r.code == 0, "downloads expected", r)
                check_equal(sha256(target), sha256(staged(suite, "big.bin")), "sha256 of the kept download")
            elif rule is None or rule.get("status") is None:
                check(r.code == 0, "documents expected", r)


def delete_and_put(suite):
    with server(suite) as s:
        for args, method, path in ((["delete", "Hosts(13)"], "DELETE", "/nimbra/Hosts(13)"),
                                   (["delete-object", "Hosts(14)"], "DELETE", "/nimbra/Hosts(14)"),
                                   (["delete-object", "Hosts(99)", "Hosts(15)"], "DELETE", "/nimbra/Hosts(15)"),
                                   (["update-object", "Hosts(12)"], "PUT", "/nimbra/Hosts(12)"),
                                   (["update-object", "Hosts(99)", "/nimbra/Hosts(12)"], "PUT", "/nimbra/Hosts(12)")):
            r = s.run(*args)
            check(r.code == 0 and r.value == {"int": 0}, "204 answered as 0 expected", r)
            entry = s.request()
            check_equal((entry["method"], entry["path"], entry["status"]), (method, path, 204), " ".join(args))
            check_equal(decode_body(entry), b"update me!" if method == "PUT" else b"", "body")
            check_equal(header(entry, "Content-length"), "10" if method == "PUT" else None, "Content-length")
        r = s.run("delete", "Hosts(13)")
        r.expect_error(13, phase=3, status=404)
        s.request()


CASES = [download_targets, download_framings, download_failures_keep_the_target, download_cut_body,
         keep_alive, delete_and_put]

if __name__ == "__main__":
    raise SystemExit(main(CASES))
