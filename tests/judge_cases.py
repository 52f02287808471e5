"""judge end to end: the sample solutions on the bundled tests, the time
limit, runtime errors, and the three exit statuses.

    python3 judge_cases.py BUILD_DIR BUNDLED_TESTS_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from harness import Table

LINE = re.compile(r"^(\S+)\s+(accepted|wrong answer|time limit exceeded|runtime error(?: \([^)]*\))?)"
                  r"\s+(\d+)\s+(\d+\.\d\d) s(?:  expected \"(.*)\" received \"(.*)\")?$")


def judge(build, *args, timeout=120):
    start = time.monotonic()
    p = subprocess.run([os.path.join(build, "judge"), *args], capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), \
        time.monotonic() - start


def rows(out):
    """The test lines, as (name, verdict, score, expected, received), and the total."""
    lines = out.splitlines()
    parsed = [LINE.match(line) for line in lines[:-1]]
    if not all(parsed):
        return None, None
    return [(m[1], m[2], int(m[3]), m[5], m[6]) for m in parsed], lines[-1]


def counts(bundled):
    """What the reference and the floor-division sample answer, per test."""
    want = {}
    for name in sorted(os.listdir(bundled)):
        a, b, c, d = map(int, open(os.path.join(bundled, name)).read().split())
        up = lambda x: -(-x // d)
        want[name[:-3]] = (2 * up(a) * up(c) + 2 * up(b) * up(c),
                           2 * (a // d) * (c // d) + 2 * (b // d) * (c // d))
    return want


def folder_with(tests):
    d = tempfile.mkdtemp()
    for name, content in tests.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(content)
    return d


def script(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + text)
    os.chmod(path, 0o755)
    return path


def main():
    build, bundled = sys.argv[1], sys.argv[2]
    samples = os.path.join(build, "samples")
    t = Table("judge")
    want = counts(bundled)
    n = len(want)

    # The accepted sample scores everything.
    status, out, err, _ = judge(build, os.path.join(samples, "accepted", "tiles32"))
    r, total = rows(out)
    t.check("accepted sample", status == 0 and r and total == f"score: {10 * n}/{10 * n}"
            and all(v == "accepted" and s == 10 for _, v, s, _, _ in r)
            and [x[0] for x in r] == sorted(want), f"{status} {out!r} {err!r}")

    # Floor division: accepted exactly where every side is whole tiles.
    status, out, err, _ = judge(build, os.path.join(samples, "wrong_answer", "floor_division"))
    r, total = rows(out)
    ok = status == 1 and r is not None and len(r) == n
    accepted = 0
    for name, verdict, score, expected, received in r or []:
        right, floor = want[name]
        if right == floor:
            ok = ok and (verdict, score) == ("accepted", 10)
            accepted += 1
        else:
            ok = ok and (verdict, score, expected, received) == ("wrong answer", 0, str(right),
                                                                  str(floor))
    ok = ok and 0 < accepted < n and total == f"score: {10 * accepted}/{10 * n}"
    t.check("floor-division sample", ok, f"{status} {out}")

    # A trailing space is wrong everywhere, and shown.
    status, out, err, _ = judge(build, os.path.join(samples, "wrong_answer", "trailing_space"))
    r, total = rows(out)
    t.check("trailing-space sample", status == 1 and r and total == f"score: 0/{10 * n}" and all(
        (v, e, rc) == ("wrong answer", str(want[name][0]), f"{want[name][0]} ")
        for name, v, _, e, rc in r), f"{status} {out}")

    example = folder_with({"1.in": b"5 4 3 1\n", "2.in": b"7 5 3 2\n"})
    work = tempfile.mkdtemp()
    try:
        # A loop is killed at the limit, and judge comes back in time.
        limit = 0.3
        status, out, err, took = judge(build, "--tests", example, "--time-limit", str(limit),
                                       os.path.join(samples, "time_limit_exceeded",
                                                    "count_forever"))
        r, total = rows(out)
        t.check("looping sample", status == 1 and r and [v for _, v, _, _, _ in r] ==
                ["time limit exceeded"] * 2 and total == "score: 0/20"
                and took < 2 * (limit + 0.5), f"{status} {out} took {took:.2f}s")

        # Abort, and a plain nonzero exit code.
        status, out, _, _ = judge(build, "--tests", example,
                                  os.path.join(samples, "run_time_error", "abort_on_input"))
        r, _ = rows(out)
        t.check("aborting sample", status == 1 and r and
                {v for _, v, _, _, _ in r} == {"runtime error (SIGABRT)"}, out)
        exits = script(work, "exit3", "exit 3\n")
        status, out, _, _ = judge(build, "--tests", example, exits)
        r, _ = rows(out)
        t.check("exit code 3", status == 1 and r and
                {v for _, v, _, _, _ in r} == {"runtime error (exit code 3)"}, out)

        # Everything a solution started is killed, at the limit and after a
        # normal end.
        for label, body in [("at the limit", "sleep 60 & echo $! >> \"$0.pids\"; wait\n"),
                            ("after the end", "sleep 60 & echo $! >> \"$0.pids\"; echo 54\n")]:
            sol = script(work, "spawner", body)
            judge(build, "--tests", example, "--time-limit", "0.5", sol)
            pids = [int(p) for p in open(sol + ".pids").read().split()]
            os.remove(sol + ".pids")
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline and any(alive(p) for p in pids):
                time.sleep(0.05)
            t.check(f"descendants killed {label}", len(pids) == 2 and not any(map(alive, pids)),
                    f"{pids}")

        # The solution's command is an argument list: nothing is a shell word.
        marker = os.path.join(work, "pasted")
        status, out, _, _ = judge(build, "--tests", example, "sh", "-c", 'echo "$0"',
                                  f"$(touch {marker})")
        r, _ = rows(out)
        t.check("arguments passed as they are", status == 1 and r and
                r[0][4] == f"$(touch {marker})" and not os.path.exists(marker), out)

        # Unprintable bytes in a wrong answer are shown escaped.
        sol = script(work, "bytes", "printf '5\\0334\\t\\377\\n'\n")
        status, out, _, _ = judge(build, "--tests", example, sol)
        t.check("escaped received line", status == 1 and
                'received "5\\x1B4\\x09\\xFF"' in out, out)

        # Nothing can be judged fairly: exit status 2, and the solution never runs.
        ran = os.path.join(work, "ran")
        spy = script(work, "spy", f"touch {ran}; echo 54\n")
        permissive = script(work, "valid", "exit 42\n")
        bad_checker = script(work, "bad-checker", "printf '0\\r\\nCannot open output file x\\r\\n'\n")
        empty = tempfile.mkdtemp()
        unfair = [
            ("no solution", [], "no solution given"),
            ("bad time limit", ["--time-limit", "soon", spy], "--time-limit"),
            ("zero time limit", ["--time-limit", "0", spy], "--time-limit"),
            ("unknown option", ["--fast", spy], "unknown option --fast"),
            ("missing folder", ["--tests", os.path.join(work, "none"), spy], "cannot read"),
            ("empty folder", ["--tests", empty, spy], "no NAME.in tests"),
            ("invalid test", ["--tests", folder_with({"a.in": b"5 4 3 1\n", "b.in": b"010 4 3 1\n"}),
                              spy], "test b is invalid: validate-input: line 1: the first number"),
            ("kelmo fails", ["--validator", permissive, "--tests",
                             folder_with({"z.in": b"5 4 3 0\n"}), spy],
             "fails on test z (exit code 1): kelmo: the tile side (d) is 0"),
            ("checker error", ["--checker", bad_checker, "--tests", example, spy],
             "the checker reports an error on test 1"),
            ("solution not there", ["--tests", example, os.path.join(work, "nothing")],
             "cannot run the solution"),
        ]
        for label, args, words in unfair:
            if os.path.exists(ran):
                os.remove(ran)
            status, out, err, _ = judge(build, *args)
            ran_anyway = os.path.exists(ran) and label != "checker error"
            t.check(label, status == 2 and words in err and not ran_anyway and
                    "score:" not in out, f"status {status} out {out!r} err {err!r}")
    finally:
        shutil.rmtree(example)
        shutil.rmtree(work)
    t.finish()


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    main()
