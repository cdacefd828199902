"""cloudtool end to end: the form of a request over HTTP, HTTPS and IPv6, the
credentials and the protocol versions it sends."""

import time

from cloud_e2e import (CLOCK_SKEW_S, Skip, check, check_equal, header, header_names,
                       http_date_seconds, ipv6_loopback, main)

GET_HEADERS = ["Authorization", "X-Nimbralib-Accept-Version", "X-Nimbralib-Version", "Date", "Host"]


def check_form(entry, scheme, host, with_body=False):
    check(entry["target"].startswith("%s://%s/nimbra/" % (scheme, host)),
          "absolute target without port expected", entry["target"])
    check_equal(header(entry, "Host"), host, "Host header")
    want = GET_HEADERS + (["Content-length"] if with_body else [])
    check_equal(header_names(entry), want, "header names in order")
    secs = http_date_seconds(header(entry, "Date"))
    check(secs is not None, "well-formed Date expected", header(entry, "Date"))
    check(abs(secs - time.time()) <= CLOCK_SKEW_S, "Date within %d s expected" % CLOCK_SKEW_S, secs)
    check_equal(entry["violations"], [], "violations")


def form_case(tls):
    def case(suite):
        with suite.server(tls=tls) as s:
            r = s.run("service")
            check(r.code == 0 and r.object()["type"] == 2, "service document expected", r)
            check_form(s.request(), "https" if tls else "http", "127.0.0.1")
            r = s.run("post", "Hosts(12)", "note=x")
            check_form(s.request(), "https" if tls else "http", "127.0.0.1", with_body=True)
    case.__name__ = "request_form_" + ("https" if tls else "http")
    return case


def request_form_ipv6(suite):
    if not ipv6_loopback():
        raise Skip("no IPv6 loopback")
    with suite.server(bind="::1") as s:
        r = s.run("get", "Hosts(12)", host="::1")
        check(r.code == 0 and r.object()["id"] == "Hosts(12)", "host object expected", r)
        check_form(s.request(), "http", "[::1]")


def credentials_basic(suite):
    with suite.server() as s:
        s.run("service")
        check_equal(header(s.request(), "Authorization"), "Basic dTpw", "Authorization")


def credentials_asked_until_complete(suite):
    with suite.server() as s:
        r = s.run("--ask", "--repeat", "3", "service", user=None, password=None, stdin=b"u\n\nu\np\n")
        check_equal(r.stderr.count("credentials asked"), 2, "credential prompts")
        sent = [header(e, "Authorization") for e in s.new_requests()]
        check_equal(sent, ["Basic dTo=", "Basic dTpw", "Basic dTpw"], "Authorization values")
        check(r.code == 1 and r.error(0)["category"] == 12 and "object" in r.values[2],
              "401 first, then the document", r)


def credentials_none(suite):
    with suite.server() as s:
        r = s.run("service", user=None, password=None)
        r.expect_error(12, phase=3, status=401)
        check_equal(header(s.request(), "Authorization"), None, "Authorization")


def credentials_never_printed(suite):
    with suite.server() as s:
        r = s.run("--notice", "service", password="s3cret-Word")
        r.expect_error(12, status=401)
        check_equal(r.stderr.strip(), "before request", "standard error")
        s.new_requests()


def versions_accepted(suite):
    with suite.server() as s:
        for options in ([], ["--accept-min", "0"], ["--accept-max", "5"]):
            s.run(*options, "service")
            check_equal(header(s.request(), "X-Nimbralib-Accept-Version"), "1", "accept version %s" % options)


def versions_follow_the_service(suite):
    with suite.server() as s:
        for rule, second in (({"preset": "version-2"}, "2"),
                             ({"announce_version": "99999999999"}, "2147483647")):
            s.scenario(**rule)
            r = s.run("--repeat", "2", "service")
            check(r.code == 0, "two documents expected", r)
            sent = [header(e, "X-Nimbralib-Version") for e in s.new_requests()]
            check_equal(sent, ["1", second], "versions sent after %s" % rule)
        # A fresh connection starts at 1 again.
        s.run("service")
        check_equal(header(s.request(), "X-Nimbralib-Version"), "1", "version of a new connection")


CASES = [form_case(None), form_case("default"), request_form_ipv6, credentials_basic,
         credentials_asked_until_complete, credentials_none, credentials_never_printed,
         versions_accepted, versions_follow_the_service]

if __name__ == "__main__":
    raise SystemExit(main(CASES))
