"""cloudtool end to end over HTTPS: which certificate, trust file and host name
work, the legacy TLS 1.2 suite, and downloads and kept connections over TLS."""

import filecmp
import os
import shutil

from cloud_e2e import check, check_equal, header, main

NO_CERT = ""
TABLE = (
    # server certificate, stand-in TLS mode, --cert (None: the CA), host, category (0: works)
    ("server", "default", None, "127.0.0.1", 0),
    ("server", "default", None, "localhost", 0),
    ("wrongname", "default", None, "127.0.0.1", 10),
    ("untrusted", "default", None, "127.0.0.1", 10),
    ("server", "default", NO_CERT, "127.0.0.1", 8),
    ("server", "legacy", None, "127.0.0.1", 0),
)


def certificate_table(suite):
    for cert, mode, trust, host, category in TABLE:
        row = "%s/%s/%s/%s" % (cert, mode, "none" if trust == NO_CERT else "ca.pem", host)
        with suite.server(tls=mode, cert=cert) as s:
            r = s.run("service", host=host, cert=trust)
            if category:
                r.expect_error(category)
                if s.log_readable:
                    check_equal(s.new_requests(), [], "requests of %s" % row)
                continue
            check(r.code == 0 and r.object()["type"] == 2, "service document over %s expected" % row, r)
            entry = s.request()
            check_equal(entry["target"], "https://%s/nimbra/nimbra.svc" % host, "target of %s" % row)
            check_equal(header(entry, "Host"), host, "Host of %s" % row)
            if mode == "legacy":
                check_equal(entry["tls"], {"version": "TLSv1.2", "cipher": "AES256-SHA"}, "TLS of %s" % row)


def download_and_keep_alive(suite):
    fixture = os.path.join(suite.fixtures, "staging", "S1", "setup")
    out = suite.path("out")
    os.makedirs(out, exist_ok=True)
    with suite.server(tls="default") as s:
        s.scenario(preset="chunked-keepalive", times=3)
        r = s.run("--repeat", "3", "download", "/nimbra/StagingDirectories(S1)/filename(setup)", out + "/")
        check(r.code == 0 and r.values == [{"text": os.path.join(out, "filename(setup)")}] * 3, "downloads", r)
        check(filecmp.cmp(fixture, os.path.join(out, "filename(setup)"), shallow=False), "same bytes expected")
        check_equal(len(s.new_connections()), 1, "connections")


def provider_missing(suite):
    """A copy of the program outside the tree finds no TLS provider beside it."""
    program = suite.path("bin", "cloudtool")
    os.makedirs(os.path.dirname(program))
    shutil.copy(suite.cloudtool, program)
    with suite.server(tls="default") as s:
        r = s.run("service", program=program)
        r.expect_error(9, phase=1)
        check_equal(s.new_requests(), [], "requests")


def connection_test(suite):
    with suite.server(tls="default") as s:
        r = s.run("test")
        check(r.code == 0 and r.values == [{"int": 1}], "test succeeds over HTTPS", r)


CASES = [certificate_table, download_and_keep_alive, provider_missing, connection_test]

if __name__ == "__main__":
    raise SystemExit(main(CASES))
