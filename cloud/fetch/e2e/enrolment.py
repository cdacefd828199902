"""End-to-end runs of nimbrafetch's host enrolment over HTTPS (enrol.py).

usage: enrolment.py BUILD_DIR [CASE...]

Without case names every case runs that is not marked slow.
"""

import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import enrol  # noqa: E402

SLOW = set()


class Failure(Exception):
    pass


def check(condition, message, *detail):
    if not condition:
        raise Failure(message + "".join("\n    %r" % (d,) for d in detail))


def requests(result):
    """The stand-in's log as "METHOD path [task]" texts and events."""
    lines = []
    for e in result["standin_log"]:
        if "event" in e:
            lines.append(e["event"])
        else:
            lines.append(("%s %s %s" % (e["method"], e["path"], e.get("task", ""))).strip())
    return lines


def tasks(result):
    return [name for name, _ in enrol.posted_tasks(result)]


def task_form(result, name):
    """The form pairs of the first post of the task."""
    for e in result["standin_log"]:
        if e.get("task") == name and e.get("method") == "POST":
            return [tuple(p) for p in e.get("form", []) if not p[0].startswith("_") and p[0] != "client_date"]
    return None


def calls(result, name):
    """The argument vectors of every call of a host program, with its cwd first."""
    found, current = [], None
    for line in result["hostprog_log"].splitlines():
        if line == ">>> " + name:
            current = []
        elif current is not None and line == "<<<":
            found.append(current)
            current = None
        elif current is not None:
            current.append(line)
    return found


def staging_dir(result):
    return os.path.join(result["work"], "tmp", "HalcyonInstall")


def run(**options):
    options.setdefault("args", ["-noservice"])
    return enrol.enrol(**options)


def ok(result):
    check(result["status"] == 0, "the enrolment succeeds", result["status"], result["stderr"])


def case_happy_path(build):
    r = run(build=build)
    ok(r)
    order = [t for t in requests(r) if t.startswith("POST /nimbra/tasks") or "StagingDirectories" in t]
    check(order == ["POST /nimbra/tasks VerifyAddHost",
                    "GET /nimbra/StagingDirectories(S1)/filename(setup)",
                    "GET /nimbra/StagingDirectories(S1)/filename(certs%2fhost.pem)",
                    "POST /nimbra/tasks CreateHost", "POST /nimbra/tasks AddSoftwareVersion",
                    "POST /nimbra/tasks AlterHost", "POST /nimbra/tasks DropStagingDirectory"],
          "the requests in order", order)
    work, fields = r["work"], r["fields"]
    setup = calls(r, "setup")
    check(len(setup) == 1, "setup runs once", setup)
    check([l for l in setup[0] if not l.startswith("file=")] ==
          ["cwd=/", "arg=-ss", "arg=-cloud-noconfig", "arg=-cloud-secondary", "arg=-cloud-name",
           "arg=democloud", "arg=-d", "arg=" + fields["install_dir"]], "the installer's arguments", setup)
    check("file=600 certs/host.pem" in setup[0] and "file=755 setup" in setup[0], "staged modes", setup)
    init = calls(r, "nimbrainit")
    identity = os.path.join(staging_dir(r), "certs", "host.pem")
    check(init == [["cwd=/", "arg=-q", "arg=-noservice", "arg=-noprompt", "arg=-join", "arg=-primary",
                    "arg=democloud", "arg=-tcpport", "arg=2638", "arg=-httpport", "arg=8080", "arg=-httpsport",
                    "arg=8443", "arg=-identityfile", "arg=" + identity, "arg=-data",
                    "arg=" + os.path.join(fields["install_dir"], "data"), "arg=-swdir",
                    "arg=" + r["software_directory"], "arg=-cloudid", "arg=1"]], "the init arguments", init)
    check(calls(r, "nimbraagent") == [["cwd=/", "arg=-ud"]], "the agent starts with -ud", r["hostprog_log"])
    check(not os.path.exists(staging_dir(r)), "the staging directory is removed")
    check("enrol-secret" not in r["hostprog_log"], "no host program gets the password")
    form = task_form(r, "AddSoftwareVersion")
    values = dict(form or [])
    check(values.get("host_name") == enrol.socket.gethostname() and values.get("platform") == "Linux" and
          values.get("num_logical_processors", "").isdigit() and "annotation" not in values,
          "AddSoftwareVersion describes the host", form)
    shutil.rmtree(work)


def case_verbose(build):
    r = run(build=build, args=["-noservice", "-v"])
    ok(r)
    check("arg=-q" not in calls(r, "nimbrainit")[0], "no -q for the init program with -v", r["hostprog_log"])
    shutil.rmtree(r["work"])


def case_service(build):
    if not os.access("/etc/init.d", os.R_OK | os.W_OK | os.X_OK):
        return "skipped: /etc/init.d is not accessible"
    r = run(build=build, args=[])
    ok(r)
    check("arg=-noservice" not in calls(r, "nimbrainit")[0], "the init program runs the service", r["hostprog_log"])
    check(calls(r, "nimbraagent") == [], "the agent is not started here", r["hostprog_log"])
    shutil.rmtree(r["work"])


def case_no_identity(build):
    r = run(build=build, omit=["certs/host.pem"])
    ok(r)
    check("arg=-identityfile" not in calls(r, "nimbrainit")[0], "no identity file", r["hostprog_log"])
    shutil.rmtree(r["work"])


def case_create_server(build):
    r = run(build=build, fields=["create_server=yes"])
    ok(r)
    init = calls(r, "nimbrainit")
    check(len(init) == 2 and init[1][1:] == ["arg=-q", "arg=-verify-port-range", "arg=-tcprange", "arg=2638-2650",
                                             "arg=-httprange", "arg=8080-8090", "arg=-httpsrange", "arg=8443-8453"],
          "the port ranges are verified", init)
    check("CreateServer" in tasks(r), "the server is created", tasks(r))
    shutil.rmtree(r["work"])

    r = run(build=build, fields=["create_server=YES"], env=["HOSTPROG_VERIFY_RC=1"])
    ok(r)
    check("CreateServer" not in tasks(r), "no server when the ranges are taken", tasks(r))
    check("port ranges are not available" in r["stderr"], "the verification failure is reported", r["stderr"])
    shutil.rmtree(r["work"])


def case_address_list(build):
    r = run(build=build, fields=["host_name=", "address_list=10.0.0.9"])
    ok(r)
    form = task_form(r, "VerifyAddHost")
    names = [n for n, _ in form]
    check("tcpip_addresses" in names and ("address_list", "10.0.0.9") in form, "two more values", form)
    check("DropStagingDirectory" not in tasks(r), "the staging directory is kept on the service", tasks(r))
    shutil.rmtree(r["work"])


def case_annotation(build):
    note = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
    note.write(" x1 \n")
    note.close()
    r = run(build=build, staging_files=[note.name + ":annotated.txt"])
    os.unlink(note.name)
    ok(r)
    check(r["software_directory"].endswith("_x1/bin64"), "the annotation names the software directory",
          r["software_directory"])
    form = task_form(r, "AddSoftwareVersion")
    check(dict(form).get("annotation") == "x1", "the annotation is sent", form)
    shutil.rmtree(r["work"])


def case_latin1_directory(build):
    """Started in a directory whose name is not ASCII, with a single-byte character set."""
    base = tempfile.mkdtemp(prefix="enrol-latin1-")
    work = os.fsdecode(os.fsencode(base) + b"/caf\xe9")
    r = run(build=build, keep=work, env=["ZQCHARSET=ISO-8859-1"], fields=["install_dir=" + base + "/inst"])
    shutil.rmtree(base)
    ok(r)
    check(tasks(r)[0] == "VerifyAddHost" and "AlterHost" in tasks(r), "the probe found its trusted roots", tasks(r))


def case_verify_refused(build):
    r = run(build=build, scenarios=[{"task": "VerifyAddHost", "task_outcome": "Failed"}])
    check(r["status"] == 1, "a refused host ends the run", r["status"])
    check(tasks(r) == ["VerifyAddHost"], "after one attempt", tasks(r))
    check("may not join" in r["stderr"], "the refusal is reported", r["stderr"])
    shutil.rmtree(r["work"])


def case_verify_unavailable(build):
    r = run(build=build, scenarios=[{"method": "POST", "path": "(?i)/tasks", "status": 503, "times": 2}])
    ok(r)
    posts = [t for t in requests(r) if t.startswith("POST /nimbra/tasks")]
    check(posts[:3] == ["POST /nimbra/tasks VerifyAddHost"] * 3, "retried after two 503 answers", posts)
    shutil.rmtree(r["work"])


def case_init_fails(build):
    r = run(build=build, env=["HOSTPROG_INIT_RC=3"])
    check(r["status"] == 1, "a failing init program ends the run", r["status"])
    check(tasks(r)[-1] == "ForgetHost", "the host is rolled back", tasks(r))
    check(os.path.isfile(os.path.join(staging_dir(r), "setup")), "the staged files are kept")
    check("could not be run" in r["stderr"], "26399 is printed", r["stderr"])
    shutil.rmtree(r["work"])


def case_agent_missing(build):
    r = run(build=build, omit=["nimbraagent"])
    check(r["status"] == 1, "a missing agent ends the run", r["status"])
    check(tasks(r)[-1] == "ForgetHost" and "AddSoftwareVersion" not in tasks(r), "rolled back at once", tasks(r))
    shutil.rmtree(r["work"])


def case_unsafe_manifest(build):
    r = run(build=build, manifest_lines=["5,F ../../x"])
    check(r["status"] == 1, "an unsafe path ends the run", r["status"])
    check("../../x" in r["stderr"], "the entry is named", r["stderr"])
    check(all(t == "closed-before-request" for t in requests(r)), "no request is sent", requests(r))
    check(not os.path.exists(os.path.join(r["work"], "x")) and not os.path.exists(os.path.join(r["work"], "tmp", "x")),
          "nothing is written outside")
    shutil.rmtree(r["work"])


def case_no_installer(build):
    r = run(build=build, omit=["setup"])
    check(r["status"] == 1 and "installer could not be run" in r["stderr"], "26406 without a staged setup",
          r["status"], r["stderr"])
    check("CreateHost" not in tasks(r), "nothing registered", tasks(r))
    shutil.rmtree(r["work"])


def case_staging_missing(build):
    r = run(build=build, scenarios=[{"method": "GET", "path": r"(?i).*filename\(setup\)", "status": 404,
                                     "times": -1}])
    check(r["status"] == 1, "a file that cannot be fetched ends the run", r["status"])
    gets = [t for t in requests(r) if "filename(setup)" in t]
    check(len(gets) == 8, "eight attempts", gets)
    check("could not be fetched" in r["stderr"], "26398 is printed", r["stderr"])
    shutil.rmtree(r["work"])


def case_alter_fails(build):
    r = run(build=build, scenarios=[{"task": "AlterHost", "task_outcome": "Failed", "times": -1}])
    check(r["status"] == 1, "a failing AlterHost ends the run", r["status"])
    check(tasks(r).count("AlterHost") == 8 and "ForgetHost" not in tasks(r), "no roll-back after AlterHost",
          tasks(r))
    check(os.path.isdir(staging_dir(r)), "the staged files are kept")
    shutil.rmtree(r["work"])


def case_agent_timeout(build):
    r = run(build=build, env=["HOSTPROG_VERSION=1.0"])
    check(r["status"] == 1 and "did not report" in r["stderr"], "26405 when the agent reports another version",
          r["status"], r["stderr"])
    check(tasks(r)[-1] == "ForgetHost", "the host is rolled back", tasks(r))
    check(55 < r["elapsed"] < 100, "after about a minute", r["elapsed"])
    shutil.rmtree(r["work"])


SLOW.update({"case_staging_missing", "case_alter_fails", "case_agent_timeout"})
CASES = [case_happy_path, case_verbose, case_service, case_no_identity, case_create_server, case_address_list,
         case_annotation, case_latin1_directory, case_verify_refused, case_verify_unavailable, case_init_fails, case_agent_missing,
         case_unsafe_manifest, case_no_installer, case_staging_missing, case_alter_fails, case_agent_timeout]


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    build, names = argv[0], argv[1:]
    chosen = [c for c in CASES if (c.__name__ in names if names else c.__name__ not in SLOW)]
    if names and len(chosen) != len(names):
        print("unknown case among %s" % names, file=sys.stderr)
        return 2
    failed = 0
    for case in chosen:
        try:
            note = case(build)
            print("ok   %s%s" % (case.__name__, " (%s)" % note if note else ""))
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (case.__name__, e))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
