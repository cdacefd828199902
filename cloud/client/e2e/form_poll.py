"""cloudtool end to end: the form body of a post with its client date, and the
poll document."""

import calendar
import re
import time
import urllib.parse

from cloud_e2e import CLOCK_SKEW_S, check, check_equal, decode_body, main

# Local time differs from UTC here, so a client date in local time shows.
BERLIN = {"TZ": "Europe/Berlin"}
CLIENT_DATE_RE = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})$")
ATOM = 'xmlns:atom="http://www.w3.org/2005/Atom"'
POLL_ANSWER = '<poll since_token="2026-01-01T10:00:00.000Z" max_wait="0"></poll>'


def check_client_date(encoded):
    text = urllib.parse.unquote(encoded)
    m = CLIENT_DATE_RE.match(text)
    check(m is not None, "client date of the form YYYY-MM-DDTHH:MM:SS.SSS expected", text)
    secs = calendar.timegm(tuple(int(g) for g in m.groups()[:6]) + (0, 0, 0))
    check(abs(secs - time.time()) <= CLOCK_SKEW_S, "client date in UTC expected", text)


FORMS = (
    # arguments, the body before the client date (None: no date added)
    (["b=x y", "a:=3", "c="], "b=x%20y"),
    (["q&r=1=2", " n =v"], "n=v&q%26r=1%3d2"),
    (["CLIENT_DATE=given", "b=1"], None),
)


def form_body(suite):
    suite.allow("client-date-format: given")
    with suite.server() as s:
        for args, before in FORMS:
            s.run("post", "tasks", *args, env=BERLIN)
            body = decode_body(s.request()).decode("ascii")
            if before is None:
                check_equal(body, "CLIENT_DATE=given&b=1", "body")
                continue
            check(body.startswith(before + "&client_date="), "body %s&client_date=... expected" % before, body)
            check_client_date(body[len(before) + len("&client_date="):])


def post_and_poll_task(suite):
    with suite.server() as s:
        r = s.run("post", "tasks", "_taskdefinition_id=TaskDefinitions(110)", "message=hi", env=BERLIN)
        task = r.object()
        check(r.code == 0 and task["id"] == "Tasks(5001)", "new task expected", r)
        check_equal(s.request()["status"], 201, "status")
        r = s.run("poll", "5", "--object", "Tasks(5001),2000-01-01T00:00:00.000Z")
        poll = r.object()
        check(r.code == 0 and poll["type"] == 6 and poll["entries"][0]["object"]["id"] == "Tasks(5001)",
              "poll naming the task expected", r)
        r = s.run("get", "Tasks(5001)")
        check(r.code == 0 and r.object()["id"] == "Tasks(5001)", "task expected", r)
        s.new_requests()


def uris(*pairs):
    return "".join('<uri atom:updated="%s">%s</uri>' % (u, t) if u is not None else "<uri>%s</uri>" % t
                   for t, u in pairs)


OBJECT_AND_TEXT = ["--object", "Tasks(5001),2026-01-01T10:00:00.000Z", "--text", "Tasks(5002)"]
S = "2026-02-03T04:05:06.007Z"
POLLS = (
    # options, poll arguments, max_wait sent, uri elements sent
    ([], ["7"] + OBJECT_AND_TEXT, "7", uris(("Tasks(5001)", "2026-01-01T10:00:00.000Z"), ("Tasks(5002)", None))),
    ([], ["7", "--since", S] + OBJECT_AND_TEXT, "7", uris(("Tasks(5001)", S), ("Tasks(5002)", S))),
    ([], ["7"] + OBJECT_AND_TEXT + ["--nest"], "7",
     uris(("Tasks(5001)", "2026-01-01T10:00:00.000Z"), ("Tasks(5002)", None))),
    ([], ["-1"], "45", ""),
    (["--timeout", "9"], ["-1", "--text", "Tasks(1)"], "9", uris(("Tasks(1)", None))),
    ([], ["0", "--text", "Hosts(12)"], "0", uris(("Hosts(12)", None))),
    ([], ["0", "--object", "Hosts(12)"], "0", uris(("Hosts(12)", ""))),
)


def poll_document(suite):
    with suite.server() as s:
        for options, args, wait, elements in POLLS:
            s.scenario(method="POST", path="^/op/poll$", body=POLL_ANSWER)
            r = s.run(*options, "poll", *args)
            check(r.code == 0 and r.object()["type"] == 6, "poll answer expected", r)
            want = '<poll %s max_wait="%s">%s</poll>' % (ATOM, wait, elements)
            check_equal(decode_body(s.request()).decode("utf-8"), want, "poll document of %s" % args)


def poll_escapes(suite):
    link, since = "Tasks?a=1&b=2", "x\"<'&>"
    with suite.server() as s:
        s.scenario(method="POST", path="^/op/poll$", body=POLL_ANSWER)
        r = s.run("poll", "0", "--since", since, "--text", link, "--object", "Tasks(<1>),u")
        check(r.code == 0, "poll answer expected", r)
        body = decode_body(s.request()).decode("utf-8")
        check("Tasks?a=1&amp;b=2" in body, "escaped link expected", body)
        _, sent = suite.module.parse_poll(body.encode("utf-8"))
        check_equal(sent, [(link, since), ("Tasks(<1>)", since)], "parsed elements")


CASES = [form_body, post_and_poll_task, poll_document, poll_escapes]

if __name__ == "__main__":
    raise SystemExit(main(CASES))
