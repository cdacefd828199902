"""cloudtool end to end: the URL a path gives, query parameters, the answer
to each kind of status, transport failures and the connection test."""

from cloud_e2e import check, check_equal, closed_port, main


def url_choice(suite):
    with suite.server() as s:
        for path, target in (("Objects", "http://127.0.0.1/nimbra/Objects"),
                             ("/nimbra/Tasks(4001)", "http://127.0.0.1/nimbra/Tasks(4001)"),
                             ("http://127.0.0.1/nimbra/Tasks(4001)", "http://127.0.0.1/nimbra/Tasks(4001)")):
            r = s.run("get", path)
            check_equal(s.request()["target"], target, "target of %s" % path)
            if "Tasks" in path:
                check(r.code == 0 and r.object()["id"] == "Tasks(4001)", "task object expected", r)


def query_parameters(suite):
    with suite.server() as s:
        r = s.run("get", "Objects", "$filter=type:host", "z=1", "a:=5")
        check(r.code == 0 and r.object()["type"] == 3, "feed expected", r)
        check_equal(s.request()["query"], "$filter=type%3ahost&a=&z=1", "query")


def named_requests(suite):
    """The requests that build their own path and parameters."""
    with suite.server() as s:
        for args, path, query in ((["service"], "/nimbra/nimbra.svc", ""),
                                  (["find", "type:host"], "/nimbra/Objects", "$filter=type%3ahost"),
                                  (["find", "Echo", "TaskDefinitions"], "/nimbra/TaskDefinitions",
                                   "$filter=Echo"),
                                  (["definitions"], "/nimbra/taskdefinitions", ""),
                                  (["definitions", "TaskDefinitions?$filter=[Echo]"], "/nimbra/TaskDefinitions",
                                   "$filter=[Echo]"),
                                  (["namelike", "et"], "/nimbra/op/namelike", "name=et"),
                                  (["namelike", "et", "host"], "/nimbra/op/namelike", "name=et&type=host")):
            r = s.run(*args)
            entry = s.request()
            check(r.code == 0 and "object" in r.value, "object expected", r)
            check_equal((entry["method"], entry["path"], entry["query"]), ("GET", path, query), " ".join(args))


def path_with_line_break(suite):
    with suite.server() as s:
        r = s.run("get", "Objects\r\nX-Injected: 1")
        r.expect_error(3, phase=0)
        check_equal(s.new_requests(), [], "requests logged")


STATUSES = (
    # status, category of the error, or None when the body is parsed into an error object
    (404, 13),
    (503, 14),
    (405, 2),
    (401, 12),
    (500, None),
    (504, None),
)


def statuses(suite):
    with suite.server() as s:
        for status, category in STATUSES:
            s.scenario(preset="status", status=status)
            r = s.run("get", "Hosts(12)")
            if category is None:
                check(r.code == 0 and r.object()["type"] == 1, "error object for %d expected" % status, r)
            else:
                err = r.expect_error(category, phase=3, status=status)
                check_equal((err["request"], err["transport"]), ("Hosts(12)", 0), "request and transport")
            s.request()


def transport_failures(suite):
    r = suite.tool(None, "service", port=closed_port())
    r.expect_error(4, phase=1)
    r = suite.tool(None, "service", host="x..y", port=8080)
    r.expect_error(3)


def malformed_responses(suite):
    with suite.server() as s:
        for preset in ("bad-status-line", "close-before-bytes"):
            s.scenario(preset=preset)
            r = s.run("service")
            r.expect_error(5, phase=3)
            s.request()


def read_time_out(suite):
    # The stand-in logs the request only once its delayed answer is written.
    with suite.server() as s:
        s.scenario(preset="slow")
        r = s.run("--timeout", "1", "service")
        r.expect_error(6, phase=3)


def connection_test(suite):
    with suite.server() as s:
        r = s.run("--repeat", "2", "test")
        check(r.code == 0 and r.values == [{"int": 1}, {"int": 1}], "test succeeds", r)
        check_equal(s.new_requests(), [], "requests logged")
    r = suite.tool(None, "test", port=closed_port())
    check(r.code == 1 and r.values == [{"int": 0}], "test fails on a closed port", r)


def usage_errors(suite):
    for args in (["service"], ["--port", "x", "service"], ["--port", "70000", "service"],
                 ["--port", "1", "--cert", "ca.pem", "service"], ["--port", "1", "--repeat", "0", "test"],
                 ["--port", "1", "get"], ["--port", "1", "get", "Objects", "novalue"],
                 ["--port", "1", "get", "Objects", "a:=x"], ["--port", "1", "poll", "x"],
                 ["--port", "1", "poll", "5", "--since"], ["--port", "1", "download", "a"],
                 ["--port", "1", "frobnicate"], ["--port", "1", "--bogus", "1", "test"]):
        r = suite.tool(None, *args, user=None, password=None)
        check(r.code == 2 and r.values == [] and "usage:" in r.stderr, "usage error expected", r)


CASES = [url_choice, query_parameters, named_requests, path_with_line_break, statuses,
         transport_failures, malformed_responses, read_time_out, connection_test, usage_errors]

if __name__ == "__main__":
    raise SystemExit(main(CASES))
