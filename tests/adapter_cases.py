"""The three adapters against the checker's own case table: each adapter's
verdict must be the checker's verdict mapped to its interface. Then each
adapter's own error cases, and junk outputs that must never take an adapter
out of its interface.

    python3 adapter_cases.py BUILD_DIR
"""
import os
import random
import sys
import tempfile

import checker_cases
from harness import Table, run

CORRECT, INCORRECT = "correct", "incorrect"


class Adapters:
    """The three interfaces, each run on a program: by default the built
    adapters, or others (a package's own checkers) named in `programs`."""

    def __init__(self, build, programs=None):
        self.build = build
        self.programs = programs or {}

    def path(self, name):
        return self.programs.get(name) or os.path.join(self.build, name)

    def icpc(self, folder, inp, out, ans):
        """(exit status, judgemessage) with OUTPUT on standard input."""
        feedback = tempfile.mkdtemp(dir=folder)
        if not os.path.isfile(os.path.join(folder, out)):
            return None  # its output is standard input: a file that does not open does not apply
        with open(os.path.join(folder, out), "rb") as f:
            status, _, err = run([self.path("checker-icpc"), inp, ans, feedback], stdin=f, cwd=folder)
        message = os.path.join(feedback, "judgemessage.txt")
        text = open(message, "rb").read() if os.path.exists(message) else None
        return status, text, err

    def testlib(self, folder, inp, out, ans):
        return run([self.path("checker-testlib"), inp, out, ans], cwd=folder)

    def cms(self, folder, inp, out, ans):
        return run([self.path("checker-cms"), inp, ans, out], cwd=folder)


def expected_verdict(folder, args, want_out, want_status):
    """What the checker's expected result means to a contest system:
    CORRECT, INCORRECT, "output" (the output file does not open) or "jury"
    (input or answer does not open: the adapters open those first, so a
    jury fault wins even where the checker names the output file first)."""
    inp, _, ans = args
    if not os.path.isfile(os.path.join(folder, inp)) or not os.path.isfile(os.path.join(folder, ans)):
        return "jury"
    if want_status == 1:
        return CORRECT if want_out.startswith(b"10\r\n") else INCORRECT
    return want_out.split(b"\r\n")[1].split(b" ")[2].decode()  # input/output/jorv


def icpc_ok(verdict, status, message, err):
    if verdict == CORRECT:
        return status == 42 and message == b"Correct solution.\n"
    if verdict == INCORRECT:
        return status == 43 and message.startswith(b"Incorrect output.\nexpected: \"")
    return status not in (42, 43) and printable_line(err)


TESTLIB_STATUS = {CORRECT: 0, INCORRECT: 1, "output": 2, "jury": 3}


def testlib_ok(verdict, status, stdout, err):
    return (status == TESTLIB_STATUS[verdict] and stdout == b"" and printable_line(err) and
            (status != 0 or err == b"ok\n"))


def cms_ok(verdict, status, stdout, err):
    if verdict == "jury":
        return status != 0 and stdout == b"" and printable_line(err)
    return status == 0 and (stdout, err) == ((b"1.0\n", b"translate:success\n")
                                             if verdict == CORRECT else
                                             (b"0.0\n", b"translate:wrong\n"))


INTERFACES = {"checker-icpc": ("icpc", icpc_ok), "checker-testlib": ("testlib", testlib_ok),
              "checker-cms": ("cms", cms_ok)}


def checker_table(t, label, interface, program):
    """The checker's whole case table through one interface (checker-icpc,
    checker-testlib or checker-cms) run on `program`; its results must be
    the checker's, mapped to that interface."""
    a = Adapters(None, {interface: program})
    method, ok = INTERFACES[interface]
    for case, files, args, (want_out, want_status) in checker_cases.CASES:
        if len(args) != 3:
            continue
        with tempfile.TemporaryDirectory() as folder:
            checker_cases.lay_out(folder, files)
            verdict = expected_verdict(folder, args, want_out, want_status)
            r = getattr(a, method)(folder, *args)
            if r is not None:
                t.check(f"{label}: {case}", ok(verdict, *r), repr(r))


def testlib_xml(status, message):
    """testlib's XML result for an exit status and a message."""
    outcome = {0: "accepted", 1: "wrong-answer", 2: "presentation-error"}.get(status, "fail")
    for markup, entity in [(b"&", b"&amp;"), (b"<", b"&lt;"), (b">", b"&gt;"), (b'"', b"&quot;")]:
        message = message.replace(markup, entity)
    return (b'<?xml version="1.0" encoding="windows-1251"?><result outcome = "' +
            outcome.encode() + b'">' + message + b"</result>\n")


def printable_line(b):
    return b.endswith(b"\n") and b.count(b"\n") == 1 and all(0x20 <= c <= 0x7e for c in b[:-1])


def main():
    build = os.path.abspath(sys.argv[1])
    a = Adapters(build)
    checker = os.path.join(build, "checker")
    t = Table("adapters")

    for label, files, args, (want_out, want_status) in checker_cases.CASES:
        if len(args) != 3:
            continue
        with tempfile.TemporaryDirectory() as folder:
            checker_cases.lay_out(folder, files)
            inp, out, ans = args
            verdict = expected_verdict(folder, args, want_out, want_status)
            status, got, _ = run([checker, *args], cwd=folder)
            t.check(f"{label}: checker", (got, status) == (want_out, want_status), repr(got))

            r = a.icpc(folder, inp, out, ans)
            if r is not None:
                t.check(f"{label}: checker-icpc", icpc_ok(verdict, *r), repr(r))

            status, stdout, err = a.testlib(folder, inp, out, ans)
            want = TESTLIB_STATUS[verdict]
            t.check(f"{label}: checker-testlib", testlib_ok(verdict, status, stdout, err),
                    f"{status} {err!r}")
            # The whole testlib command line: test set and group, and the
            # XML report, give the same verdict.
            plain = err
            status, _, err = run([a.path("checker-testlib"), "--testset", "tests", inp, "--group",
                                  "g1", out, ans, "result.xml", "-appes"], cwd=folder)
            report = open(os.path.join(folder, "result.xml"), "rb").read()
            t.check(f"{label}: checker-testlib -appes", status == want and
                    err == b"See file to check exit message\n" and report == testlib_xml(
                        want, plain[:-1]), f"{status} {err!r} {report!r}")

            status, stdout, err = a.cms(folder, inp, out, ans)
            t.check(f"{label}: checker-cms", cms_ok(verdict, status, stdout, err),
                    f"{status} {stdout!r} {err!r}")

    with tempfile.TemporaryDirectory() as folder:
        checker_cases.lay_out(folder, {"in": b"5 4 3 1\n", "ans": b"54\n", "out": b"53\n"})
        # The messages quote the lines escaped, cut at the 109 stored bytes.
        long_line = b"\x1b[31m" + b"7" * 200 + b"\n"
        checker_cases.lay_out(folder, {"long": long_line})
        status, message, _ = a.icpc(folder, "in", "long", "ans")
        want = b"Incorrect output.\nexpected: \"54\"\nreceived: \"\\x1B[31m" + b"7" * 104 + b"\"\n"
        t.check("icpc message escaped and cut", (status, message) == (43, want), repr(message))
        status, _, err = a.testlib(folder, "in", "long", "ans")
        t.check("testlib message escaped and cut", (status, err) == (
            1, b"wrong answer expected '54', found '\\x1B[31m" + b"7" * 104 + b"'\n"), repr(err))

        # checker-icpc: argument and folder errors are judge errors.
        for label, argv in [("icpc two arguments", ["in", "ans"]),
                            ("icpc missing feedback folder", ["in", "ans", "nowhere"])]:
            with open(os.path.join(folder, "out"), "rb") as f:
                status, _, err = run([a.path("checker-icpc"), *argv], stdin=f, cwd=folder)
            t.check(label, status not in (42, 43) and printable_line(err), f"{status} {err!r}")
        fb = tempfile.mkdtemp(dir=folder)
        with open(os.path.join(folder, "out"), "rb") as f:
            status, _, _ = run([a.path("checker-icpc"), "in", "ans", fb, "case_sensitive",
                                "space_change_sensitive"], stdin=f, cwd=folder)
        t.check("icpc extra validator flags ignored", status == 43, str(status))

        # checker-testlib: argument count, and the report file.
        for label, argv in [("testlib two arguments", ["in", "out"]),
                            ("testlib five arguments", ["in", "out", "ans", "r", "x"]),
                            ("testlib --testset without a value", ["in", "out", "ans", "--testset"]),
                            ("testlib empty --testset", ["--testset", "", "in", "out", "ans"]),
                            ("testlib --group without a value", ["in", "out", "ans", "--group"]),
                            ("testlib after -appes", ["in", "out", "ans", "r", "-appes", "x"])]:
            status, _, err = run([a.path("checker-testlib"), *argv], cwd=folder)
            t.check(label, status == 3 and printable_line(err), f"{status} {err!r}")
        # A report left from an earlier check holds no more than the new one.
        checker_cases.lay_out(folder, {"report": b"x" * 200})
        status, _, err = run([a.path("checker-testlib"), "in", "out", "ans", "report"], cwd=folder)
        report = open(os.path.join(folder, "report"), "rb").read()
        t.check("testlib report given", (status, err, report) ==
                (1, b"", b"wrong answer expected '54', found '53'\n"), f"{status} {err!r} {report!r}")
        status, _, err = run([a.path("checker-testlib"), "--group", "", "in", "out", "ans",
                              "report.xml", "-APPES"], cwd=folder)
        report = open(os.path.join(folder, "report.xml"), "rb").read()
        t.check("testlib -APPES and an empty group", (status, report) == (1, testlib_xml(
            1, b"wrong answer expected '54', found '53'")), f"{status} {err!r} {report!r}")
        checker_cases.lay_out(folder, {"markup": b'<&"\'>\n'})
        status, _, err = run([a.path("checker-testlib"), "in", "markup", "ans", "report.xml",
                              "-appes"], cwd=folder)
        report = open(os.path.join(folder, "report.xml"), "rb").read()
        t.check("testlib XML escapes markup", status == 1 and
                b"found '&lt;&amp;&quot;'&gt;'</result>" in report, repr(report))
        status, _, err = run([a.path("checker-testlib"), "in", "out", "ans", "no/dir/report"],
                             cwd=folder)
        t.check("testlib report cannot be written", status == 3 and printable_line(err),
                f"{status} {err!r}")
        status, _, err = run([a.path("checker-testlib"), "nope", "nope", "ans"], cwd=folder)
        t.check("testlib jury fault wins over a missing output", status == 3, f"{status} {err!r}")

        # checker-cms: argument count.
        status, out, err = run([a.path("checker-cms"), "in", "ans"], cwd=folder)
        t.check("cms two arguments", status != 0 and out == b"" and printable_line(err),
                f"{status} {out!r}")

        # Junk outputs never crash an adapter nor take it out of its interface.
        rng = random.Random(7)
        junk = [b"", bytes(rng.randrange(256) for _ in range(5000)), b"\x00", b"5" * 100000,
                b"\r" * 1000, b"\r", b"\x1b]0;title\x07\x1b[2J\x1b[H", b"54\x00\n", b"\xff\xfe5\x004",
                b"\n" * 10, b"\x1a"]
        for n, data in enumerate(junk):
            name = f"junk{n}"
            checker_cases.lay_out(folder, {name: data})
            status, message, err = a.icpc(folder, "in", name, "ans")
            t.check(f"icpc junk {n}", status in (42, 43) and err == b"" and
                    all(0x20 <= c <= 0x7e or c == 0x0a for c in message), f"{status} {message!r}")
            status, out, err = a.testlib(folder, "in", name, "ans")
            t.check(f"testlib junk {n}", status in (0, 1) and printable_line(err), f"{status} {err!r}")
            status, out, err = a.cms(folder, "in", name, "ans")
            t.check(f"cms junk {n}", status == 0 and out in (b"1.0\n", b"0.0\n") and
                    err in (b"translate:success\n", b"translate:wrong\n"), f"{status} {out!r}")
    t.finish()


if __name__ == "__main__":
    main()
