"""judge end to end, as a jury meets it: the samples, the limits and their
verdicts, misbehaving solutions and what is left after them, signals, the
matrix of --solutions, parallel runs, the limits taken from the task file,
the jury's programs, what cannot be judged fairly, and the sandbox. One
function per table; with TABLE names, only those tables run. The suite
runs each table as a test of its own, so that they run in parallel.

    python3 judge_cases.py BUILD_DIR BUNDLED_TESTS_DIR [TABLE...]
    python3 judge_cases.py --tables          (the tables' names, one a line)
"""
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from cgroup_layouts import V1, own_folder
from harness import FACTS, NOBODY, VERDICTS, Table, alive, drain, private_copy, script

# The verdicts as judge writes them, and a test's full score (the task's
# contract): words in a test's line, codes in the matrix.
AC, WA, TLE, MLE, OLE, RTE = (VERDICTS[v]["words"] for v in (
    "accepted", "wrong_answer", "time_limit_exceeded", "memory_limit_exceeded",
    "output_limit_exceeded", "run_time_error"))
CODE = {v: VERDICTS[v]["code"] for v in VERDICTS}
FOLDER = {v: VERDICTS[v]["folder"] for v in VERDICTS}  # of a package's solutions
FULL = FACTS["full_score"]
VERDICT = "(?:" + "|".join(re.escape(v["words"]) for v in VERDICTS.values()) + r")(?: \([^)]*\))?"
# The sleep time that marks a case's processes, so that they can be found
# afterwards; it holds this run's process id, so that two suites running at
# once on one machine never see each other's processes.
SLEEP = f"9{os.getpid()}.10"
LINE = re.compile(r"^(\S+)\s+(" + VERDICT + r")\s+(\d+)\s+(\d+\.\d\d) s\s+(\d+\.\d) MiB"
                  r"(?:  \(wall (\d+\.\d\d) s\))?(?:  expected \"(.*)\" received \"(.*)\")?$")


def judge(build, *args, timeout=120, env=None, tmp=None, as_user=(), pass_fds=()):
    """Runs judge with a TMPDIR of its own (a new one, or `tmp`), as `as_user` (a
    setpriv prefix; then `build` must be a private_copy), holding pass_fds too;
    returns (status, out, err, seconds, tmpdir entries left)."""
    if tmp:
        os.makedirs(tmp, exist_ok=True)
    else:
        tmp = tempfile.mkdtemp()
        os.chmod(tmp, 0o777)
    start = time.monotonic()
    p = subprocess.run([*as_user, os.path.join(build, "judge"), *args], capture_output=True,
                       timeout=timeout, env={**(env or os.environ), "TMPDIR": tmp},
                       pass_fds=pass_fds)
    left = os.listdir(tmp)
    shutil.rmtree(tmp)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), \
        time.monotonic() - start, left


def rows(out):
    """The test lines as (name, verdict, score, expected, received, wall), the
    sandbox line and the total."""
    lines = [line for line in out.splitlines() if not line.startswith("limits: ")]
    if len(lines) < 2:
        return None, None, None
    # Lines "    | ..." under a test's line are the solution's standard error.
    parsed = [LINE.match(line) for line in lines[1:-1] if not line.startswith("    | ")]
    if not all(parsed):
        return None, lines[0], None
    return [(m[1], m[2], int(m[3]), m[7], m[8], m[6]) for m in parsed], lines[0], lines[-1]


def verdicts(out):
    r, _, _ = rows(out)
    return [v for _, v, _, _, _, _ in r] if r else None


def counts(bundled):
    """What the reference and the floor-division sample answer, per test."""
    want = {}
    for name in sorted(os.listdir(bundled)):
        a, b, c, d = map(int, open(os.path.join(bundled, name)).read().split())
        up = lambda x: -(-x // d)
        want[name[:-3]] = (2 * up(a) * up(c) + 2 * up(b) * up(c),
                           2 * (a // d) * (c // d) + 2 * (b // d) * (c // d))
    return want


def folder_with(files):
    d = tempfile.mkdtemp()
    for name, content in files.items():
        path = os.path.join(d, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    os.chmod(d, 0o755)
    return d


class Suite:
    """What every table shares: the build, the bundled tests and what each
    answers, the ways solutions run here, and a work folder for fixtures."""

    def __init__(self, t, build, bundled):
        self.build, self.bundled = build, bundled
        self.work = tempfile.mkdtemp()
        os.chmod(self.work, 0o755)  # unsandboxed solutions run as users of their own when judge is root
        # The built samples where every user may run them, as an unsandboxed
        # run as root does (the build folder may be out of a run user's reach).
        self.samples = os.path.join(self.work, "samples")
        shutil.copytree(os.path.join(build, "samples"), self.samples)
        self.want = counts(bundled)
        self.n = len(self.want)
        self.example = folder_with({"1.in": b"5 4 3 1\n", "2.in": b"7 5 3 2\n"})
        self.modes = sandbox_modes(t, build, self.example, self.samples)
        # Where judge holds runs in cgroups, the fallback without them too.
        _, out, _, _, _ = judge(build, "--no-sandbox", "--tests", self.example, "true")
        self.holders = [[]] + ([["--no-cgroups"]] if "limits: cgroup" in out else [])

    def modes_and_holders(self):
        """Each way solutions run, with each holder of a run's tree judge has
        here: its cgroups, and the keeper and rlimits it falls back to."""
        return [mode + holder for mode in self.modes for holder in self.holders]

    def sample(self, verdict, name):
        """The built sample NAME of the folder of `verdict`."""
        return os.path.join(self.samples, FOLDER[verdict], name)

    def remove(self):
        shutil.rmtree(self.example)
        shutil.rmtree(self.work, ignore_errors=True)


def sandbox_modes(t, build, example, samples):
    """--no-sandbox, and --sandbox where bubblewrap is installed: there a
    sandbox that cannot run fails the suite, and the sandboxed rows still
    run and fail with it."""
    if not shutil.which("bwrap"):
        print("SKIP the sandboxed cases: bwrap is not installed (Debian package bubblewrap)")
        return [["--no-sandbox"]]
    status, out, err, _, _ = judge(build, "--sandbox", "--tests", example,
                                   os.path.join(samples, FOLDER["accepted"], "tiles32"))
    t.check("the sandbox runs where bubblewrap is installed",
            status == 0 and out.startswith("sandbox: bubblewrap\n"), f"{status} {out!r} {err!r}")
    return [["--no-sandbox"], ["--sandbox"]]


def test_folder(copies):
    """A folder of `copies` tests, all the same one, answered 54."""
    return folder_with({f"{i}.in": b"5 4 3 1\n" for i in range(1, copies + 1)})


def sample_cases(t, s):
    """The samples, one at a time, in each mode."""
    n, want = s.n, s.want
    for mode in s.modes:
        status, out, err, _, left = judge(s.build, *mode, s.sample("accepted", "tiles32"))
        r, first, total = rows(out)
        t.check(f"accepted sample {mode}", status == 0 and r and
                total == f"score: {FULL * n}/{FULL * n}  {AC}  {n}/{n} tests passed"
                and first.startswith("sandbox: ")
                and all(v == AC and sc == FULL for _, v, sc, _, _, _ in r)
                and [x[0] for x in r] == sorted(want) and not left, f"{status} {out!r} {err!r}")

        status, out, err, _, _ = judge(s.build, *mode, s.sample("wrong_answer", "floor_division"))
        r, _, total = rows(out)
        ok = status == 1 and r is not None and len(r) == n
        accepted = 0
        for name, verdict, score, expected, received, _ in r or []:
            right, floor = want[name]
            if right == floor:
                ok = ok and (verdict, score) == (AC, FULL)
                accepted += 1
            else:
                ok = ok and (verdict, score, expected, received) == (
                    WA, 0, str(right), str(floor))
        ok = ok and 0 < accepted < n and total == \
            f"score: {FULL * accepted}/{FULL * n}  {WA}  {accepted}/{n} tests passed"
        t.check(f"floor-division sample {mode}", ok, f"{status} {out}")

    status, out, err, _, _ = judge(s.build, s.sample("wrong_answer", "trailing_space"))
    r, _, total = rows(out)
    t.check("trailing-space sample", status == 1 and r and
            total == f"score: 0/{FULL * n}  {WA}  0/{n} tests passed" and all(
        (v, e, rc) == (WA, str(want[name][0]), f"{want[name][0]} ")
        for name, v, _, e, rc, _ in r), f"{status} {out}")

    # What a run wrote to standard error is shown under its line only when
    # it was not accepted: here under test 2's wrong answer, not test 1's.
    status, out, err, _, _ = judge(s.build, "--no-sandbox", "--tests", s.example,
                                   script(s.work, "noter", "echo 54; echo a note >&2\n"))
    lines = out.splitlines()
    shown = [i for i, line in enumerate(lines) if line == "    | a note"]
    t.check("standard error shown under a failed run's line only", status == 1 and
            len(shown) == 1 and lines[shown[0] - 1].startswith("2 "), f"{status} {out!r} {err!r}")

    # The sandbox line says which way solutions run.
    status, out, _, _, _ = judge(s.build, "--no-sandbox", "--tests", s.example, "true")
    t.check("no-sandbox line", out.splitlines()[0] == "sandbox: none (--no-sandbox)", out)
    if ["--sandbox"] in s.modes:
        status, out, _, _, _ = judge(s.build, "--tests", s.example, "true")
        t.check("sandbox by default", out.splitlines()[0] == "sandbox: bubblewrap", out)


def misbehaving_cases(t, s):
    """Misbehaving solutions: the verdict each gets, and nothing of it alive
    and nothing in TMPDIR afterwards. Each one's processes carry a marker in
    their command line (an odd sleep time) to be found by."""
    work = s.work
    hog = os.path.join(work, "hog.py")
    with open(hog, "w") as f:
        f.write("chunks = []\nwhile True:\n    chunks.append(bytearray(1 << 20))\n")
    misbehaving = [
        # label, judge options, solution, verdicts on tests 1 and 2, marker
        ("writes without end", ["--output-limit", "1"],
         [script(work, "yes", "exec yes 54\n")], [OLE] * 2, None),
        # Without cgroups it reaches the address-space cap, far above the
        # limit, before it fails: time enough for that on a loaded machine.
        ("allocates past the limit", ["--memory-limit", "64", "--time-limit", "5"],
         ["python3", hog], [MLE] * 2, None),
        ("sleeps past the wall cap", ["--time-limit", "0.2"],
         [script(work, "sleeper", f"sleep {SLEEP}1\n")], [TLE] * 2, f"{SLEEP}1"),
        ("burns CPU", ["--time-limit", "0.3"], [s.sample("time_limit_exceeded", "count_forever")],
         [TLE] * 2, None),
        ("burns CPU in a child", ["--time-limit", "0.3"],
         [script(work, "child-burner", "(while :; do :; done) & wait\n")],
         [TLE] * 2, None),
        # It answers only once the child is in a session of its own and
        # sleeping: the end of the pipe that the child's exec closes.
        ("leaves a child in a new session", [],
         [script(work, "escaper", "import os\nr, w = os.pipe()\nif os.fork() == 0:\n"
                 f"    os.setsid()\n    os.execvp('sleep', ['sleep', '{SLEEP}2'])\n"
                 "os.close(w)\nos.read(r, 1)\nprint(54)\n", "/usr/bin/python3")],
         [AC, WA], f"{SLEEP}2"),
        ("leaves a double-forked child", [],
         [script(work, "double", f"(sleep {SLEEP}3 &) ; echo 54\n")],
         [AC, WA], f"{SLEEP}3"),
        ("starts 200 sleepers and exits", ["--process-limit", "300"],
         [script(work, "many", f"for i in $(seq 200); do sleep {SLEEP}4 & done\necho 54\n")],
         [AC, WA], f"{SLEEP}4"),
        ("exits nonzero", [], [script(work, "exit3", "exit 3\n")],
         [f"{RTE} (exit code 3)"] * 2, None),
        ("killed by a signal", [], [script(work, "segv", "kill -SEGV $$\n")],
         [f"{RTE} (SIGSEGV)"] * 2, None),
        ("aborts", [], [s.sample("run_time_error", "abort_on_input")],
         [f"{RTE} (SIGABRT)"] * 2, None),
        # Its standard error past what judge keeps is read and dropped.
        ("writes 1 MB to standard error", [],
         [script(work, "chatty", "import sys\nsys.stderr.write('x' * 1000000)\nsys.stderr.flush()\n"
                 "print(54)\n", "/usr/bin/python3")], [AC, WA], None),
        # Judge blocks its stop signals; a run starts with none blocked.
        ("kills itself with SIGTERM", [],
         [script(work, "terminator", "import os, signal\nos.kill(os.getpid(), signal.SIGTERM)\n"
                 "print(54)\n", "/usr/bin/python3")], [f"{RTE} (SIGTERM)"] * 2, None),
        # It writes, on the descriptor the sandbox's launcher reports on,
        # the report of a clean exit, then dies.
        ("forges the launcher's report", [],
         [script(work, "forger", "echo 54; printf 'W\\0\\0\\0\\0' >&3; kill -SEGV $$\n")],
         [f"{RTE} (SIGSEGV)"] * 2, None),
    ]
    for mode in s.modes_and_holders():
        for label, options, solution, expected, marker in misbehaving:
            status, out, err, took, left = judge(s.build, *mode, "--tests", s.example, *options,
                                                 *solution)
            still = alive(marker) if marker else []
            for pid in still:  # so that a failure stays one
                os.kill(pid, signal.SIGKILL)
            t.check(f"{label} {mode}", status == 1 and verdicts(out) == expected and not left
                    and not still, f"status {status} out {out!r} err {err!r} left {left} "
                    f"alive {still}")

    # A run's tree ends with its first process, and what of it came to judge
    # is reaped then, what judge killed and what had ended already (an
    # orphan that exits at once): the run after it, a child of judge too
    # where a cgroup holds it, finds no zombie of judge's left.
    leaver = script(work, "leaver", f"(true &)\nsleep {SLEEP}8 &\nsleep 0.2\necho 54\n")
    zombies = script(work, "zombies", "import os\nparent, found = str(os.getppid()), []\n"
                     "for pid in filter(str.isdigit, os.listdir('/proc')):\n    try:\n"
                     "        state, ppid = open(f'/proc/{pid}/stat').read().rsplit(') ', 1)[1]"
                     ".split()[:2]\n    except OSError:\n        continue\n"
                     "    if state == 'Z' and ppid == parent:\n        found.append(pid)\n"
                     "print('zombies ' + ' '.join(found) if found else 54)\n", "/usr/bin/python3")
    after = folder_with({})
    os.makedirs(os.path.join(after, FOLDER["accepted"]))
    shutil.copy(leaver, os.path.join(after, FOLDER["accepted"], "1-leaver"))
    shutil.copy(zombies, os.path.join(after, FOLDER["accepted"], "2-zombies"))
    for d, _, _ in os.walk(after):
        os.chmod(d, 0o755)
    single = test_folder(1)
    for holder in s.holders:
        status, out, err, _, left = judge(s.build, "--no-sandbox", *holder, "-j", "1", "--tests",
                                          single, "--solutions", after)
        still = alive(f"{SLEEP}8")
        for pid in still:
            os.kill(pid, signal.SIGKILL)
        t.check(f"a run's orphans ended and reaped with it {holder}", status == 0 and
                matrix(out).get("2-zombies") == [CODE["accepted"]] and not left and not still,
                f"status {status} out {out!r} err {err!r} alive {still}")
    shutil.rmtree(after)
    shutil.rmtree(single)


def limit_cases(t, s):
    """Each limit at its edge: the wall cap, the output limit's last byte,
    system time counted as CPU time, and a CPU-limited child under the
    default limit."""
    work = s.work
    # A solution that burns 0.6 s of CPU time almost all in the kernel.
    kernel_burner = script(work, "kernel-burner", "exec python3 -c '\nimport time\n"
                           "t = time.process_time()\nf = open(\"/dev/zero\", \"rb\", buffering=0)\n"
                           "while time.process_time() - t < 0.6: f.read(1 << 20)\nprint(54)'\n")
    edges = [
        # label, judge options, solution, verdicts on tests 1 and 2
        # The wall cap is twice the limit and a second: 3 s.
        ("sleeps past the wall cap of a 1 s limit", ["--time-limit", "1"],
         script(work, "late", "sleep 3.5; echo 54\n"), [TLE] * 2),
        ("writes exactly the output limit", ["--output-limit", "1"],
         script(work, "mebibyte", "head -c 1048576 /dev/zero\n"), [WA] * 2),
        ("spends its CPU time in the kernel", ["--time-limit", "0.3"], kernel_burner,
         [TLE] * 2),
    ]
    for mode in s.modes_and_holders():
        for label, options, solution, expected in edges:
            status, out, err, _, left = judge(s.build, *mode, "--tests", s.example, *options,
                                              solution)
            t.check(f"{label} {mode}", status == 1 and verdicts(out) == expected and not left,
                    f"status {status} out {out!r} err {err!r} left {left}")

    # A child that the CPU limit kills while its parent waits and exits 0,
    # under the task's own limit, on every bundled test.
    waiting_parent = script(work, "waiting-parent", "(while :; do :; done) & wait\n")
    for holder in s.holders:
        status, out, err, _, left = judge(s.build, "--no-sandbox", *holder, waiting_parent)
        t.check(f"a CPU-limited child under the default limit {holder}", status == 1 and
                verdicts(out) == [TLE] * s.n and not left,
                f"status {status} out {out!r} err {err!r}")

    # A run that sleeps well past its 1 s CPU limit, but within the wall cap
    # of twice the limit and a second, is judged by its CPU time.
    napper = script(work, "napper", "sleep 2.4; echo 54\n")
    for holder in s.holders:
        status, out, err, _, left = judge(s.build, "--no-sandbox", *holder, "--time-limit", "1",
                                          "--tests", s.example, napper)
        t.check(f"sleeps within the wall cap of a 1 s limit {holder}", status == 1 and
                verdicts(out) == [AC, WA] and not left, f"status {status} out {out!r} err {err!r}")

    # Every file a run writes is held to the output limit too (RLIMIT_FSIZE):
    # the write past it fails. And a run dumps no core, whatever judge's own
    # limit for that is.
    scratch = tempfile.mkdtemp()
    os.chmod(scratch, 0o777)
    big_file = script(work, "big-file", 'if head -c 2097152 /dev/zero > "$1/big" 2>/dev/null; '
                      'then echo "wrote $(wc -c < "$1/big")"; else echo 54; fi; rm -f "$1/big"\n')
    no_core = script(work, "no-core", '[ "$(ulimit -c)" = 0 ] && echo 54 || echo "core $(ulimit -c)"\n')
    for holder in s.holders:
        status, out, err, _, left = judge(s.build, "--no-sandbox", *holder, "--output-limit", "1",
                                          "--tests", s.example, big_file, scratch)
        t.check(f"a file written past the output limit {holder}", status == 1 and
                verdicts(out) == [AC, WA] and not left, f"status {status} out {out!r} err {err!r}")
        status, out, err, _, left = judge(s.build, "--no-sandbox", *holder, "--tests", s.example,
                                          no_core, as_user=["prlimit", "--core=unlimited"])
        t.check(f"no core dump where judge may dump one {holder}", status == 1 and
                verdicts(out) == [AC, WA] and not left, f"status {status} out {out!r} err {err!r}")
    shutil.rmtree(scratch)

    # The wall time shows where it differs from the CPU time.
    status, out, _, _, _ = judge(s.build, "--tests", s.example, "--time-limit", "0.2",
                                 script(work, "nap", "sleep 0.9; echo 54\n"))
    r, _, _ = rows(out)
    t.check("wall time shown", r and all(w and float(w) > 0.5 for *_, w in r), out)


def parallel_cases(t, s):
    """-j: the same lines whatever the number of parallel runs, and -j 1
    one run at a time, each test's files gone once it is judged. Solutions
    run here unsandboxed, where they see the folders they are given."""
    def judged(text):
        r, first, total = rows(text)
        return first, [line[:5] for line in r or []], total
    floor = s.sample("wrong_answer", "floor_division")
    _, serial, _, _, _ = judge(s.build, "-j", "1", floor)
    _, parallel, _, _, _ = judge(s.build, "-j", "8", floor)
    t.check("-j 1 and -j 8 agree", judged(serial) == judged(parallel) and
            len(judged(serial)[1]) == s.n, f"{serial}\n---\n{parallel}")

    # It fails when another copy of it holds the lock folder.
    locks = tempfile.mkdtemp()
    os.chmod(locks, 0o777)  # solutions run as users of their own when judge is root
    alone = script(s.work, "alone", 'mkdir "$1/held" 2>/dev/null || { echo not alone; exit 0; }\n'
                   'sleep 0.5; rmdir "$1/held"; echo 54\n')
    tests = test_folder(6)
    status, out, err, _, _ = judge(s.build, "--no-sandbox", "-j", "1", "--tests", tests,
                                   alone, locks)
    t.check("-j 1 runs one at a time", status == 0 and verdicts(out) == [AC] * 6,
            f"status {status} out {out!r} err {err!r}")
    shutil.rmtree(locks)

    # A run just over the CPU limit is judged on a run of its own, alone:
    # its first run on test 1 spends 0.11 s of CPU time from its start, just
    # over the 0.1 s limit, then sleeps until the CPU cap ends it where a
    # cgroup holds it (or 0.3 s), however late judge looks; its run again
    # spends only what it needs to answer, and takes a lock that no other of
    # its runs may hold then; its first run on test 2 holds that lock
    # meanwhile, sleeping 0.9 s, within the wall cap of 1.2 s. A small limit
    # needs the least share of a CPU within the wall cap (twice the limit
    # and a second): a loaded machine gives the first run its 0.11 s.
    again = script(s.work, "again", "import fcntl, os, sys, time\n"
                   "a, b, c, d = map(int, sys.stdin.read().split())\n"
                   "up = lambda x: -(-x // d)\nanswer = 2 * up(a) * up(c) + 2 * up(b) * up(c)\n"
                   "lock = open(os.path.join(sys.argv[1], 'lock'), 'a')\n"
                   "try:\n    os.mkdir(os.path.join(sys.argv[1], f'{a}-{b}-{c}-{d}'))\n"
                   "except FileExistsError:\n"
                   "    try:\n        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                   "    except OSError:\n        answer = 'not alone'\n"
                   "else:\n    fcntl.flock(lock, fcntl.LOCK_SH)\n    if a == 5:\n"
                   "        while time.process_time() < 0.11: pass\n        time.sleep(0.3)\n"
                   "    else:\n        time.sleep(0.9)\nprint(answer)\n", "/usr/bin/python3")
    for holder in s.holders:
        locks = tempfile.mkdtemp()
        os.chmod(locks, 0o777)
        # Each job slot may be a user of its own: the lock is everyone's.
        open(os.path.join(locks, "lock"), "w").close()
        os.chmod(os.path.join(locks, "lock"), 0o666)
        status, out, err, _, _ = judge(s.build, "--no-sandbox", *holder, "-j", "2",
                                       "--time-limit", "0.1", "--tests", s.example, again, locks)
        t.check(f"a run just over the limit judged again alone {holder}", status == 0 and
                verdicts(out) == [AC] * 2, f"status {status} out {out!r} err {err!r}")
        shutil.rmtree(locks)

    # It counts the outputs in judge's work folder: its own, and any left.
    # judge runs as nobody, as the solution then does, so that the solution
    # may look into the work folder (whose place it is told: its $TMPDIR is
    # its own).
    tmp = tempfile.mkdtemp()
    os.chmod(tmp, 0o777)
    counter = script(s.work, "counter", f'cd {tmp}/judge.* || {{ echo no work folder; exit; }}\n'
                     'n=$(ls *.out | wc -l)\n'
                     'if [ "$n" -le 1 ]; then echo 54; else echo "$n outputs"; fi\n')
    copy = private_copy(s.build) if os.geteuid() == 0 else s.build
    status, out, err, _, _ = judge(copy, "--no-sandbox", "-j", "1", "--tests", tests, counter,
                                   tmp=tmp, as_user=NOBODY if os.geteuid() == 0 else ())
    if copy != s.build:
        shutil.rmtree(copy)
    t.check("each output removed once judged", status == 0 and
            verdicts(out) == [AC] * 6, f"status {status} out {out!r} err {err!r}")
    shutil.rmtree(tests)


def signal_cases(t, s):
    """Ctrl-C through a terminal, SIGTERM, SIGHUP, and a closed standard
    output, during a long run, in each mode: judge ends by the signal, and
    nothing of the run is left alive or on disk."""
    long_run = script(s.work, "long", f"sleep {SLEEP}5 & sleep {SLEEP}5\n")
    for mode in s.modes_and_holders():
        for label, how, want_signal in [("Ctrl-C in a terminal", "pty", signal.SIGINT),
                                        ("SIGTERM", signal.SIGTERM, signal.SIGTERM),
                                        ("SIGHUP", signal.SIGHUP, signal.SIGHUP),
                                        ("closed standard output", "pipe", signal.SIGPIPE)]:
            got, left = interrupt(s.build, how, [*mode, "--time-limit", "100", "--tests",
                                                 s.example, long_run])
            still = alive(f"{SLEEP}5")
            t.check(f"{label} {mode}", got == -want_signal and not left and not still,
                    f"status {got} left {left} alive {still}")
    # A stress run is ended alike, between or during its batches.
    for label, how, want_signal in [("SIGTERM", signal.SIGTERM, signal.SIGTERM),
                                    ("closed standard output", "pipe", signal.SIGPIPE)]:
        got, left = interrupt(s.build, how, ["--time-limit", "100", "--stress", "1000", long_run])
        still = alive(f"{SLEEP}5")
        t.check(f"{label} during --stress", got == -want_signal and not left and not still,
                f"status {got} left {left} alive {still}")


    places = [f for f in (own_folder(c) for c in V1) if f] if os.geteuid() == 0 else []

    def signalled(step, sig, options=()):
        """judge on the long run, sent `sig` `step` moments after its start:
        its process id, its exit status and its TMPDIR, for the caller to
        look at and remove."""
        tmp = tempfile.mkdtemp()
        p = subprocess.Popen([os.path.join(s.build, "judge"), *options, "--time-limit", "100",
                              "--tests", s.example, long_run], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env={**os.environ, "TMPDIR": tmp})
        time.sleep(step * 0.0002)
        p.send_signal(sig)
        return p.pid, p.wait(timeout=30), tmp

    # SIGTERM at any moment of judge's start, from before it has made
    # anything to its first runs: it ends, by the signal or with a judging
    # error, and leaves no work folder in its TMPDIR nor a cgroup of its own.
    stray = []
    for step in range(60):
        pid, got, tmp = signalled(step, signal.SIGTERM)
        time.sleep(0.05)
        left = os.listdir(tmp) + [f for f in places if os.path.exists(f"{f}/judge.{pid}")]
        if left or got not in (-signal.SIGTERM, 2):
            stray.append((step, got, left))
        shutil.rmtree(tmp)
    still = alive(f"{SLEEP}5")
    t.check("SIGTERM at any moment of judge's start leaves nothing", not stray and not still,
            f"(step, status, left): {stray} alive {still}")

    # SIGKILL at any moment of judge's start, which it cannot catch: what
    # it left, --clean-up ends (where judge has cgroups: as root here), and
    # then nothing of it runs (its sandbox's processes name the solution)
    # and no cgroup of its is left. Its work folder stays, as documented.
    # Without cgroups nothing can find what is left: nothing may be left.
    if places:
        for options, clean_up in (((), True), (("--no-cgroups",), False)):
            killed = []
            for step in range(60):
                pid, _, tmp = signalled(step, signal.SIGKILL, options)
                shutil.rmtree(tmp)
                killed.append(pid)
            time.sleep(0.2)  # what dies with judge, dies
            for pid in killed if clean_up else []:
                subprocess.run([os.path.join(s.build, "judge"), "--clean-up", str(pid)],
                               capture_output=True, timeout=60)
            still = alive(long_run) + alive(f"{SLEEP}5")
            left = [f"{f}/judge.{pid}" for pid in killed for f in places
                    if os.path.exists(f"{f}/judge.{pid}")]
            for pid in still:
                os.kill(pid, signal.SIGKILL)
            t.check("SIGKILL at any moment of judge's start, then --clean-up, leaves nothing"
                    if clean_up else
                    "SIGKILL at any moment of judge's start with --no-cgroups leaves nothing",
                    not still and not left, f"alive {still} cgroups {left}")

    # Stopped while a jury program runs that has left a child in a session
    # of its own: judge ends every process it has, whoever started it. The
    # validator says when its child is in place, and judge is stopped then.
    ready = os.path.join(s.work, "validator-ready")
    validator = script(s.work, "session-validator", "import os, time\n"
                       "if os.fork() == 0:\n    os.setsid()\n"
                       f"    open('{ready}', 'w').close()\n"
                       f"    os.execvp('sleep', ['sleep', '{SLEEP}9'])\ntime.sleep(100)\n",
                       "/usr/bin/python3")
    tmp = tempfile.mkdtemp()
    p = subprocess.Popen([os.path.join(s.build, "judge"), "--validator", validator, "--tests",
                          s.example, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env={**os.environ, "TMPDIR": tmp})
    deadline = time.monotonic() + 30
    while not (os.path.exists(ready) and alive(f"{SLEEP}9")) and time.monotonic() < deadline:
        time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    got = p.wait(timeout=30)
    still, left = alive(f"{SLEEP}9"), os.listdir(tmp)
    for pid in still:
        os.kill(pid, signal.SIGKILL)
    shutil.rmtree(tmp)
    t.check("SIGTERM ends a jury program's child in its own session",
            got == -signal.SIGTERM and os.path.exists(ready) and not still and not left,
            f"status {got} left {left} alive {still}")


def matrix(out):
    """The matrix's cells by column head: {head: [short verdict, ...]}."""
    lines = [line for line in out.splitlines() if not line.startswith("limits: ")]
    at = next((i for i, line in enumerate(lines) if line.split()[:1] == ["test"]), None)
    if at is None:
        return {}
    heads = lines[at].split()[1:]
    cells = {h: [] for h in heads}
    for line in lines[at + 1:]:
        words = line.split()
        if len(words) != 1 + 2 * len(heads):
            break
        for h, verdict in zip(heads, words[1::2]):
            cells[h].append(verdict)
    return cells


def matrix_cases(t, s):
    """--solutions: each solution gets its folder's verdict, a submission's
    verdict being its first failing test's; the matrix's cells; and no
    warning on the samples, whose limits are right."""
    n = s.n
    status, out, err, _, left = judge(s.build, "--solutions", s.samples, timeout=900)
    lines = [line for line in out.splitlines() if not line.startswith("limits: ")]
    summary = [line for line in lines if re.match(r"^\w+/\w+\s+\d+/\d+ ", line)]
    t.check("samples matrix", status == 0 and len(summary) == 5 and
            all(" as expected " in line for line in summary) and
            lines[1].split()[0] == "test" and len(lines) >= n + 2 + 5 and
            any(line.startswith("time limit 1.00 s: slowest accepted run") for line in lines)
            and not left, f"{status} {out} {err}")
    cells = matrix(out)
    columns = {"tiles32": {CODE["accepted"]},
               "abort_on_input": {CODE["run_time_error"] + "(SIGABRT)"},
               "count_forever": {CODE["time_limit_exceeded"]},
               "floor_division": {CODE["accepted"], CODE["wrong_answer"]},
               "trailing_space": {CODE["wrong_answer"]}}
    codes = "|".join(re.escape(c) for c in set().union(*columns.values()))
    t.check("samples matrix cells", all(
        re.match(rf"^\S+(\s+({codes})\s+\d+\.\d\d){{5}}$", line)
        for line in lines[2:2 + n]), out)
    t.check("each sample's column its verdict", sorted(cells) == sorted(columns) and all(
        len(cells[h]) == n and set(cells[h]) == want for h, want in columns.items()), out)
    # The looping sample runs under the limit times the safety margin, and
    # the accepted one is far below the limit: nothing to warn about.
    warnings = [line for line in lines if line.startswith("warning:")]
    t.check("the looping sample not warned about",
            not any("count_forever" in line for line in warnings), out)
    t.check("no warning on the samples", not warnings, out)
    # Their runs take a hundredth of a second: the verifiers' floor of one
    # second, under which the loop still times out at twice the limit.
    t.check("the samples' proposed time limit", any(
        line.startswith("proposed time limit: 1 s (") for line in lines), out)

    # An accepted solution filed under wrong_answer is a mismatch; a hidden
    # file beside a solution (a version control's) is none.
    mixed = tempfile.mkdtemp()
    right, wrong = FOLDER["accepted"], FOLDER["wrong_answer"]
    for folder, name in [(right, "tiles32"), (wrong, "tiles32")]:
        os.makedirs(os.path.join(mixed, folder))
        shutil.copy(s.sample("accepted", name), os.path.join(mixed, folder, name))
    open(os.path.join(mixed, right, ".gitkeep"), "w").close()
    os.chmod(mixed, 0o755)
    status, out, err, _, _ = judge(s.build, "--tests", s.example, "--solutions", mixed)
    t.check("wrong folder is a mismatch", status == 1 and re.search(
        rf"^{wrong}/tiles32\s+{2 * FULL}/{2 * FULL}\s+{AC}\s+MISMATCH", out, re.M),
        f"{status} {out}")
    shutil.rmtree(mixed)

    # The runs expected to be longest first: with one job, the solution
    # that should time out runs before the accepted one, whose folder
    # sorts first.
    marks = tempfile.mkdtemp()
    os.chmod(marks, 0o777)
    order = os.path.join(marks, "order")
    ordered = folder_with({
        "accepted/quick": f"#!/bin/sh\necho quick >> {order}\nexec {s.sample('accepted', 'tiles32')}\n"
        .encode(),
        "time_limit_exceeded/slow": f"#!/bin/sh\necho slow >> {order}\nwhile :; do :; done\n"
        .encode()})
    for d, _, names in os.walk(ordered):
        os.chmod(d, 0o755)
        for name in names:
            os.chmod(os.path.join(d, name), 0o755)
    status, out, err, _, _ = judge(s.build, "--no-sandbox", "-j", "1", "--time-limit", "0.1",
                                   "--tests", s.example, "--solutions", ordered)
    with open(order) as f:
        runs = f.read().split()
    t.check("the runs expected to be longest first", status == 0 and
            runs == ["slow", "slow", "quick", "quick"], f"{status} {runs} {out} {err}")
    shutil.rmtree(ordered)
    shutil.rmtree(marks)

    # A runtime error on test 1 and a wrong answer on test 2: the
    # submission's verdict is the runtime error.
    crash = f"{FOLDER['run_time_error']}/crash_then_wrong"
    first_fails = folder_with({crash: b"#!/bin/sh\n"
                               b'read a b c d; [ "$a $b $c $d" = "5 4 3 1" ] && exit 3\n'
                               b"echo 0\n"})
    os.chmod(os.path.join(first_fails, crash), 0o755)
    for d, _, _ in os.walk(first_fails):
        os.chmod(d, 0o755)
    status, out, err, _, _ = judge(s.build, "--tests", s.example, "--solutions", first_fails)
    t.check("a submission's verdict is its first failing test's", status == 0 and
            matrix(out).get("crash_then_wrong") == [CODE["run_time_error"] + "(3)",
                                                     CODE["wrong_answer"]],
            f"{status} {out} {err}")
    shutil.rmtree(first_fails)

    # A time_limit_exceeded solution just over its limit (the limit times
    # the safety margin) is judged on that run: it is meant to pass the
    # limit, and is not run again alone, where it would answer at once.
    task_yaml = open(os.path.join(os.path.dirname(s.bundled), "task.yaml")).read()
    margin = float(re.search(r"(?m)^\s*time_safety_margin:\s*(\S+)", task_yaml)[1])
    marks = tempfile.mkdtemp()
    os.chmod(marks, 0o777)  # solutions run as nobody when judge is root
    just_over = f"{FOLDER['time_limit_exceeded']}/just_over"
    folder = folder_with({just_over: (
        "#!/usr/bin/python3\nimport os, sys, time\ntry:\n"
        f"    os.mkdir({os.path.join(marks, 'ran')!r})\n"
        "except FileExistsError:\n    print(54)\n    sys.exit()\n"
        f"while time.process_time() < {1.1 * 0.1 * margin}: pass\n"
        "time.sleep(0.3)\nprint(54)\n").encode()})
    os.chmod(os.path.join(folder, just_over), 0o755)
    for d, _, _ in os.walk(folder):
        os.chmod(d, 0o755)
    single = folder_with({"1.in": b"5 4 3 1\n"})
    status, out, err, _, _ = judge(s.build, "--no-sandbox", "-j", "2", "--time-limit", "0.1",
                                   "--tests", single, "--solutions", folder)
    t.check("a time_limit_exceeded solution just over its limit is not run again",
            status == 0 and matrix(out).get("just_over") == [CODE["time_limit_exceeded"]],
            f"{status} {out} {err}")
    for d in (marks, folder, single):
        shutil.rmtree(d)

    # One cut at the wall-clock cap says nothing of how fast it computes:
    # no warning that it ends within the limit times the margin.
    sleeper = f"{FOLDER['time_limit_exceeded']}/sleeper"
    folder = folder_with({sleeper: f"#!/bin/sh\nsleep {SLEEP}1\n".encode()})
    os.chmod(os.path.join(folder, sleeper), 0o755)
    for d, _, _ in os.walk(folder):
        os.chmod(d, 0o755)
    single = folder_with({"1.in": b"5 4 3 1\n"})
    status, out, err, _, _ = judge(s.build, "--time-limit", "0.1", "--tests", single,
                                   "--solutions", folder)
    t.check("no warning on a solution cut at the wall-clock cap", status == 0 and
            matrix(out).get("sleeper") == [CODE["time_limit_exceeded"]] and
            not any(line.startswith("warning:") for line in out.splitlines()),
            f"{status} {out} {err}")
    for d in (folder, single):
        shutil.rmtree(d)

    # The package verifiers' warnings, under 1 s and a margin of 2: an
    # accepted run of 0.7 s of CPU time is within the limit but not the
    # margin; a time_limit_exceeded one ending after 1.3 s would be accepted
    # on a machine a little faster. No limit then keeps both verdicts.
    burning = ("import sys, time\nt = time.process_time()\n"
               "while time.process_time() - t < {}: pass\n"
               "a, b, c, d = map(int, sys.stdin.read().split())\nup = lambda x: -(-x // d)\n"
               "print(2 * up(a) * up(c) + 2 * up(b) * up(c))\n")
    near = folder_with({"accepted/slow.py": burning.format(0.7).encode(),
                        "time_limit_exceeded/almost.py": burning.format(1.3).encode()})
    for d, _, _ in os.walk(near):
        os.chmod(d, 0o755)
    status, out, err, _, _ = judge(s.build, "--tests", s.example, "--time-limit", "1",
                                   "--solutions", near)
    lines = out.splitlines()
    t.check("the verifiers' warnings", status == 0 and
            "warning: the time limit leaves less than the safety margin (2x) above the slowest "
            "accepted run" in lines and any(re.match(
                r"warning: time_limit_exceeded/almost\.py ends within the time limit times the "
                r"safety margin \(2\.00 s\): its slowest run takes 1\.[3-9]\d s$", line)
                for line in lines) and any(line.startswith(
                    "proposed time limit: none keeps every folder's verdict: "
                    "time_limit_exceeded/almost.py ends every run within 8 s (4 s times the "
                    "safety margin)") for line in lines),
            f"{status} {out} {err}")
    shutil.rmtree(near)


def task_file_cases(t, s):
    """Limits from the task file: a copy with a lower time limit turns an
    accepted solution that burns half a second into a time limit exceeded;
    the bundled task's output limit holds."""
    burner = script(s.work, "slow", "python3 -c 'import time\n"
                    "t = time.process_time()\nwhile time.process_time() - t < 0.5: pass\n"
                    "print(54)'\n")
    task_yaml = open(os.path.join(os.path.dirname(s.bundled), "task.yaml")).read()
    strict = os.path.join(s.work, "strict.yaml")
    with open(strict, "w") as f:
        f.write(re.sub(r"(?m)^(  time:\s*)\S+", r"\g<1>0.2", task_yaml))
    single = folder_with({"1.in": b"5 4 3 1\n"})
    _, out, _, _, _ = judge(s.build, "--tests", single, burner)
    _, strict_out, _, _, _ = judge(s.build, "--task", strict, "--tests", single, burner)
    t.check("time limit from the task file", verdicts(out) == [AC] and
            verdicts(strict_out) == [TLE], f"{out}\n{strict_out}")
    # The bundled task allows 8 MiB (8 388 608 bytes) of output.
    status, out, err, _, _ = judge(s.build, "--tests", single,
                                   script(s.work, "nine-million", "head -c 9000000 /dev/zero\n"))
    t.check("output limit from the task file", status == 1 and
            verdicts(out) == [OLE], f"{status} {out!r} {err!r}")
    shutil.rmtree(single)


def jury_cases(t, s):
    """The jury's own programs are ended with everything they started."""
    single = folder_with({"1.in": b"5 4 3 1\n"})
    careless = script(s.work, "careless-validator", f"sleep {SLEEP}7 &\nexit 42\n")
    status, out, err, _, left = judge(s.build, "--validator", careless, "--tests", single,
                                      script(s.work, "answer", "echo 54\n"))
    still = alive(f"{SLEEP}7")
    t.check("a validator's child ended with it", status == 0 and not still and not left,
            f"status {status} out {out!r} err {err!r} alive {still}")
    shutil.rmtree(single)


def unfair_cases(t, s):
    """Nothing can be judged fairly: exit status 2, and the solution never
    runs."""
    work, example = s.work, s.example
    ran = os.path.join(work, "ran")
    spy = script(work, "spy", f"touch {ran}; echo 54\n")
    permissive = script(work, "valid", "exit 42\n")
    bad_checker = script(work, "bad-checker", "printf '0\\r\\nCannot open output file x\\r\\n'\n")
    empty = tempfile.mkdtemp()
    task_yaml = open(os.path.join(os.path.dirname(s.bundled), "task.yaml")).read()
    broken_task = os.path.join(work, "broken.yaml")
    with open(broken_task, "w") as f:
        f.write(task_yaml.replace("memory: 256", "memory: lots"))
    no_memory = os.path.join(work, "no-memory.yaml")
    with open(no_memory, "w") as f:
        f.write(task_yaml.replace("memory: 256", "memory: 0"))
    not_executable = script(work, "not-executable", f"touch {ran}; echo 54\n")
    os.chmod(not_executable, 0o644)
    unknown_verdict = folder_with({"fast/x": b"#!/bin/sh\n"})
    single_test = folder_with({"1.in": b"5 4 3 1\n"})
    empty_verdict = tempfile.mkdtemp()
    os.makedirs(os.path.join(empty_verdict, FOLDER["accepted"]))
    unfair = [
        ("no solution", [], "no solution given"),
        ("bad time limit", ["--time-limit", "soon", spy], "--time-limit"),
        ("zero time limit", ["--time-limit", "0", spy], "--time-limit"),
        ("negative memory limit", ["--memory-limit", "-5", spy], "--memory-limit"),
        ("bad output limit", ["--output-limit", "", spy], "--output-limit"),
        ("bad jobs", ["-j", "0", spy], "-j"),
        ("unknown option", ["--fast", spy], "unknown option --fast"),
        ("missing task file", ["--task", os.path.join(work, "none.yaml"), spy],
         "none.yaml: cannot be read"),
        ("malformed task file", ["--task", broken_task, spy],
         "broken.yaml: limits.memory must be a positive number, not 'lots'"),
        ("zero memory in the task file", ["--task", no_memory, spy], no_memory),
        ("missing folder", ["--tests", os.path.join(work, "none"), spy], "cannot read"),
        ("empty folder", ["--tests", empty, spy], "no NAME.in tests"),
        ("invalid test", ["--tests", folder_with({"a.in": b"5 4 3 1\n", "b.in": b"010 4 3 1\n"}),
                          spy], "test b is invalid: validate-input: line 1: the first number"),
        ("kelmo fails", ["--validator", permissive, "--tests",
                         folder_with({"z.in": b"5 4 3 0\n"}), spy],
         "fails on test z (exit code 1): kelmo: the tile side (d) is 0"),
        ("checker error", ["--checker", bad_checker, "--tests", example, spy],
         "the checker reports an error on test "),
        # A validator that neither accepts nor refuses has failed.
        ("validator crashes", ["--validator", script(work, "crashing", "exit 1\n"),
                               "--tests", single_test, spy],
         "the validator " + os.path.join(work, "crashing") + " failed on test 1 (exit code 1)"),
        # A jury program that hangs is ended at its wall-clock cap.
        ("validator hangs", ["--validator", script(work, "hanging", f"sleep {SLEEP}6\n"),
                             "--tests", single_test, spy],
         "the validator " + os.path.join(work, "hanging") + " failed on test 1 (killed at the "
         "wall-clock cap)"),
        ("solution not there", ["--tests", example, os.path.join(work, "nothing")],
         "cannot run the solution"),
        *[(f"solution not executable {mode}", [*mode, "--tests", example, not_executable],
           not_executable) for mode in s.modes],
        ("unknown verdict folder", ["--tests", example, "--solutions", unknown_verdict],
         "names no known verdict"),
        ("empty verdict folder", ["--tests", example, "--solutions", empty_verdict], "is empty"),
        ("sandbox missing", ["--sandbox", "--tests", example, spy], "bwrap is not installed"),
    ]
    for label, args, words in unfair:
        if os.path.exists(ran):
            os.remove(ran)
        env = {**os.environ, "PATH": "/nonexistent"} if label == "sandbox missing" else None
        status, out, err, _, left = judge(s.build, *args, env=env)
        ran_anyway = os.path.exists(ran) and label != "checker error"
        still = alive(f"{SLEEP}6")
        t.check(label, status == 2 and words in err and not ran_anyway and
                "score:" not in out and not left and not still,
                f"status {status} out {out!r} err {err!r} alive {still}")


# A solution's answer in 16-bit arithmetic: x + d - 1 wraps past 32767,
# so only sides and tiles near the largest find it wrong.
SIXTEEN_BITS = """import sys
a, b, c, d = map(int, sys.stdin.read().split())
def up(x):
    s = (x + d - 1 + 32768) % 65536 - 32768
    return int(s / d)
print(2 * up(a) * up(c) + 2 * up(b) * up(c))
"""
# Reads the first line only: wrong where the numbers span several lines.
FIRST_LINE_ONLY = """a, b, c, d = map(int, input().split())
up = lambda x: -(-x // d)
print(2 * up(a) * up(c) + 2 * up(b) * up(c))
"""


def stress_cases(t, s):
    """--stress N: known wrong solutions found within a few hundred
    generated tests (the floor-division sample, one wrong only at the
    edges of 32767, one wrong only when the input spans lines), the test
    shown whole and saved as a test that judges alike; a right solution
    passes every test; a generator that fails or writes an invalid test is
    the jury's fault."""
    build, work = s.build, s.work
    sixteen = os.path.join(work, "sixteen_bits.py")
    first_line = os.path.join(work, "first_line_only.py")
    for path, text in [(sixteen, SIXTEEN_BITS), (first_line, FIRST_LINE_ONLY)]:
        with open(path, "w") as f:
            f.write(text)
    generator = os.path.join(build, "generate-input")
    floor = s.sample("wrong_answer", "floor_division")
    for label, solution, verdict in [("the floor-division sample", floor, "wrong answer"),
                                     ("16-bit sums", sixteen, "wrong answer"),
                                     ("the first line only", first_line, "runtime error")]:
        saved = tempfile.mkdtemp()
        status, out, err, _, left = judge(s.build, "--stress", "300", "--save", saved, solution)
        m = re.search(r"^stress: the test of seed (\d+) \((\d+) of 300\) fails: (.*)$", out, re.M)
        seed = m and m[1]
        name = f"stress-{seed}"
        # A wrong answer's checker words; a run that ended otherwise never
        # reached the checker.
        checked = (r"the checker:\n    \| 0\n    \| Incorrect output\.\n    \| \d+\n    \| .*\n"
                   if verdict == "wrong answer" else
                   r"the checker: not run, the run was judged " + verdict + " before it\n")
        shown = m and re.search(r"^its input \(.*generate-input " + seed + r"\):\n((?:    \| .*\n)+)"
                                r"kelmo's answer:\n    \| (\d+)\n"
                                r"the solution's output:\n(?:    \| .*\n)+" + checked, out, re.M)
        test_in = os.path.join(saved, name + ".in")
        ok = status == 1 and m and m[3].startswith(verdict) and shown and not left and \
            sorted(os.listdir(saved)) == [name + ".ans", name + ".in"]
        t.check(f"--stress finds {label}", ok, f"{status} {out} {err} {left}")
        if not ok:
            continue
        # The saved test is the generator's for that seed, valid, answered
        # by kelmo, and judges the solution as the stress run did.
        generated = subprocess.run([generator, seed], capture_output=True).stdout
        valid = subprocess.run([os.path.join(build, "validate-input")], input=generated).returncode
        kelmo = subprocess.run([os.path.join(build, "kelmo")], input=generated,
                               capture_output=True).stdout
        t.check(f"the saved test of {label}", open(test_in, "rb").read() == generated and
                valid == 42 and open(os.path.join(saved, name + ".ans"), "rb").read() == kelmo,
                f"{generated!r} {valid} {kelmo!r}")
        status, out, _, _, _ = judge(s.build, "--tests", saved, solution)
        t.check(f"the saved test judged: {label}", status == 1 and
                verdicts(out) and verdicts(out)[0].startswith(verdict), out)
        status, out, _, _, _ = judge(s.build, "--stress", "1", "--seed", seed, solution)
        t.check(f"its seed again: {label}", status == 1 and
                f"stress: the test of seed {seed} (1 of 1) fails: {verdict}" in out, out)
        shutil.rmtree(saved)

    status, out, err, _, left = judge(s.build, "--stress", "300",
                                      s.sample("accepted", "tiles32"))
    t.check("--stress on a right solution", status == 0 and out.splitlines()[2:] == [
        "stress: 300 tests, seeds 1 to 300, all accepted"] and not left, f"{status} {out} {err}")

    # The generator's faults: nothing judged, the seed and the reason named.
    invalid = script(work, "invalid-generator", 'if [ "$1" = 3 ]; then echo 010 4 3 1; '
                     'else echo 5 4 3 1; fi\n')
    failing = script(work, "failing-generator", '[ "$1" = 2 ] && exit 3; echo 5 4 3 1\n')
    for label, generator_path, words in [
        ("an invalid generated test", invalid, "test stress-3 is invalid: validate-input: line 1: "
                                               "the first number (a) \"010\" has a leading zero"),
        ("a failing generator", failing, f"the generator {failing} fails on seed 2 (exit code 3)"),
    ]:
        status, out, err, _, left = judge(s.build, "--generator", generator_path, "--stress", "20",
                                          s.sample("accepted", "tiles32"))
        t.check(label, status == 2 and words in err and "stress:" not in out and not left,
                f"{status} {out} {err}")
    shutil.rmtree(saved, ignore_errors=True)


def answer_file_cases(t, s):
    """A test folder's own answers, NAME.ans beside NAME.in: one that kelmo's
    answer is accepted against (another line end, more lines) is the
    test's answer; one that is not is a jury fault, named, and nothing runs;
    one that is not a file is refused like a test that is not."""
    ran = os.path.join(s.work, "ran-answers")
    spy = script(s.work, "answers-spy", f"touch {ran}; echo 54\n")
    report = os.path.join(s.work, "answers.json")
    for label, files, status_want, words in [
        ("an agreeing answer file", {"a.in": b"5 4 3 1\n", "a.ans": b"54\n",
                                     "b.in": b"7 5 3 2\n", "b.ans": b"28\r\nmore\n",
                                     "c.ans": b"1\n"}, 1, ""),
        ("an answer file that is not kelmo's", {"a.in": b"5 4 3 1\n", "a.ans": b"54\n",
                                                "b.in": b"7 5 3 2\n", "b.ans": b"27\n"}, 2,
         "of test b is not kelmo's answer: it says \"27\", kelmo \"28\""),
        ("an answer file with a space", {"a.in": b"5 4 3 1\n", "a.ans": b"54 \n"}, 2,
         "of test a is not kelmo's answer: it says \"54 \", kelmo \"54\""),
    ]:
        folder = folder_with(files)
        if os.path.exists(ran):
            os.remove(ran)
        status, out, err, _, left = judge(s.build, "--tests", folder, "--report", report, spy)
        if status_want == 2:
            t.check(label, status == 2 and words in err and os.path.join(folder, "") in err and
                    not os.path.exists(ran) and not left, f"{status} {out} {err}")
        else:
            answers = [x["answer"] for x in json.load(open(report))["tests"]]
            t.check(label, status == 1 and verdicts(out) == ["accepted", "wrong answer"] and
                    answers == ["answer file", "answer file"] and not left,
                    f"{status} {out} {err} {answers}")
        shutil.rmtree(folder)
    # The answer file is what the checker gets as the answer: a checker
    # that keeps each answer it is given sees a's file, LF-ended, for the
    # agreement and for the solution's run, and kelmo's CR LF-ended answer
    # for b, which has none.
    given = os.path.join(s.work, "answers-given")
    keeping = script(s.work, "answers-checker",
                     f'cat "$3" >> {given}; exec {os.path.join(s.build, "checker")} "$@"\n')
    folder = folder_with({"a.in": b"5 4 3 1\n", "a.ans": b"54\n", "b.in": b"7 5 3 2\n"})
    status, out, err, _, _ = judge(s.build, "--tests", folder, "--checker", keeping, spy)
    kept = sorted(open(given, "rb").read().split(b"\n")) if os.path.exists(given) else None
    t.check("the answer file is the checker's answer", status == 1 and
            kept == [b"", b"28\r", b"54", b"54"], f"{status} {out} {err} {kept}")
    shutil.rmtree(folder)
    # A checker that cannot compare kelmo's answer with the answer file is
    # named as such, not taken for a disagreement.
    failing = script(s.work, "answers-failing-checker",
                     "printf '0\\r\\nCannot open output file x\\r\\n'\n")
    folder = folder_with({"a.in": b"5 4 3 1\n", "a.ans": b"54\n"})
    status, out, err, _, _ = judge(s.build, "--tests", folder, "--checker", failing, spy)
    t.check("a checker error on an answer file", status == 2 and
            f"the checker reports an error on the answer file {folder}/a.ans (exit code 0): "
            "0\\x0D" in err, f"{status} {err}")
    shutil.rmtree(folder)
    folder = folder_with({"a.in": b"5 4 3 1\n"})
    os.mkdir(os.path.join(folder, "a.ans"))
    status, out, err, _, _ = judge(s.build, "--tests", folder, spy)
    t.check("an answer file that is a folder", status == 2 and
            f"the answer file {folder}/a.ans is not a regular file: a folder" in err, err)
    shutil.rmtree(folder)


TABLES = {"samples": sample_cases, "misbehaving": misbehaving_cases, "limits": limit_cases,
          "parallel": parallel_cases, "signals": signal_cases, "matrix": matrix_cases,
          "task_file": task_file_cases, "jury": jury_cases, "unfair": unfair_cases,
          "stress": stress_cases, "answer_files": answer_file_cases,
          "sandbox": lambda t, s: sandbox_cases(t, s) if ["--sandbox"] in s.modes else None}


def main():
    if sys.argv[1:] == ["--tables"]:
        print("\n".join(TABLES))
        return
    build, bundled, chosen = sys.argv[1], sys.argv[2], sys.argv[3:] or list(TABLES)
    unknown = [name for name in chosen if name not in TABLES]
    if unknown:
        sys.exit(f"no table {unknown}; the tables: {' '.join(TABLES)}")
    # Every fixture and every TMPDIR judge is given lives in one folder,
    # removed at the end, so that a run leaves nothing behind in /tmp.
    top = tempfile.mkdtemp(prefix="judge_cases.")
    os.chmod(top, 0o755)
    tempfile.tempdir = top
    t = Table("judge")
    s = Suite(t, build, bundled)
    for name in chosen:
        TABLES[name](t, s)
    s.remove()
    shutil.rmtree(top)
    t.finish()


def interrupt(build, how, args):
    """Starts judge on a long run, interrupts it one second in, and returns
    its end (-signal) and what it left in its TMPDIR."""
    tmp = tempfile.mkdtemp()
    env = {**os.environ, "TMPDIR": tmp}
    argv = [os.path.join(build, "judge"), *args]
    if how == "pty":
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(argv[0], argv, env)
        time.sleep(1)
        os.write(fd, b"\x03")
        drain(fd)
        _, status = os.waitpid(pid, 0)
        got = os.waitstatus_to_exitcode(status)
    elif how == "pipe":
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        time.sleep(1)
        p.stdout.close()
        got = p.wait(timeout=30)
    else:
        p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        time.sleep(1)
        p.send_signal(how)
        got = p.wait(timeout=30)
    time.sleep(0.2)
    left = os.listdir(tmp)
    shutil.rmtree(tmp)
    return got, left


def box_start_cases(t, s, real):
    """A box's start, which judge does not wait for: where runs are in kept
    boxes (cgroups on), the first solution's box begins while the tests are
    checked and answered; a stop while a box sets up, then or while its
    first run waits for it, ends judge at once and leaves nothing; and a
    box that is slow to set up adds nothing to its first run's time. The
    boxes' bubblewrap is a script that says when it has begun, then sets up
    slowly or never."""
    marks = tempfile.mkdtemp()
    os.chmod(marks, 0o777)  # the box's bubblewrap runs as a run user
    fake = tempfile.mkdtemp()
    os.chmod(fake, 0o755)
    began = os.path.join(marks, "box-began")
    env = {**os.environ, "PATH": f"{fake}:{os.environ['PATH']}"}
    fine = script(s.work, "fine", "echo 54\n")
    _, out, _, _, _ = judge(s.build, "--sandbox", "--tests", s.example, "true")
    kept_boxes = "limits: cgroup" in out

    def stopped(label, jury, wait_for):
        tmp = tempfile.mkdtemp()
        p = subprocess.Popen([os.path.join(s.build, "judge"), "--sandbox", "-j", "1", *jury,
                              "--tests", s.example, fine],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env={**env, "TMPDIR": tmp})
        deadline = time.monotonic() + 30
        while not wait_for() and time.monotonic() < deadline:
            time.sleep(0.02)
        seen = wait_for()
        time.sleep(0.3)
        p.send_signal(signal.SIGTERM)
        try:
            got = p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            got = f"still running 20 s after SIGTERM: {p.wait()}"
        time.sleep(0.2)
        still, left = alive(f"{SLEEP}7") + alive(f"{SLEEP}8"), os.listdir(tmp)
        for pid in still:
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(tmp)
        for mark in os.listdir(marks):
            os.remove(os.path.join(marks, mark))
        t.check(label, seen and got == -signal.SIGTERM and not still and not left,
                f"seen {seen} status {got} left {left} alive {still}")

    # A box that never sets up. The validator never ends: the box can begin
    # only beside the tests' checks.
    script(fake, "bwrap", f"touch {began}\nexec sleep {SLEEP}8\n")
    ready = os.path.join(marks, "validator-ready")
    slow_validator = script(marks, "slow-validator", f"touch {ready}\nexec sleep {SLEEP}7\n")
    if kept_boxes:
        stopped("the first box begins during the tests' checks, and SIGTERM then ends it",
                ["--validator", slow_validator],
                lambda: os.path.exists(ready) and os.path.exists(began))
    stopped("SIGTERM while the first run waits for its box", [], lambda: os.path.exists(began))
    # A test the validator rejects while the box sets up: judge fails, and
    # ends the box on its way out.
    rejecting = script(marks, "rejecting-validator", "exit 1\n")
    try:
        status, out, err, _, left = judge(s.build, "--sandbox", "-j", "1", "--validator",
                                          rejecting, "--tests", s.example, fine, env=env,
                                          timeout=60)
    except subprocess.TimeoutExpired:
        status, err, left = "still running after 60 s", "", []
    time.sleep(0.2)
    still = alive(f"{SLEEP}8")
    for pid in still:
        os.kill(pid, signal.SIGKILL)
    t.check("a rejected test while the early box sets up ends the box",
            status == 2 and not still and not left and
            os.path.exists(began) == kept_boxes, f"{status} alive {still} {err!r}")

    # A box that takes a second to set up.
    script(fake, "bwrap", f'sleep 1\nexec {real} "$@"\n')
    report = os.path.join(marks, "report.json")
    status, out, err, _, left = judge(s.build, "--sandbox", "-j", "1", "--report", report,
                                      "--tests", s.example, fine, env=env)
    runs = json.load(open(report))["solutions"][0]["runs"] if os.path.exists(report) else []
    walls = [run["wall_seconds"] for run in runs]
    t.check("a box's start is no part of its first run's time",
            status == 1 and (verdicts(out) or [None])[0] == AC and walls and
            max(walls) < 0.5 and not left, f"{status} {walls} {out!r} {err!r}")
    shutil.rmtree(fake)
    shutil.rmtree(marks)


def sandbox_cases(t, s):
    """Hostile solutions inside the sandbox and outside it: what each one
    gets in each, on the test whose answer is 54; then what the sandbox
    must still let a solution do."""
    build, work, example = s.build, s.work, s.example
    home = tempfile.mkdtemp()
    with open(os.path.join(home, "secret"), "w") as f:
        f.write("54\n")
    task_secret = os.path.join(os.path.dirname(example), os.path.basename(example) + "-task")
    os.makedirs(task_secret)
    with open(os.path.join(task_secret, "notes"), "w") as f:
        f.write("54\n")
    import socket
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(5)
    listener.setblocking(False)
    port = listener.getsockname()[1]
    outside = os.path.join(work, "written-outside")
    root = os.geteuid() == 0  # unsandboxed, the solution is then a user of its own
    hostile = [
        # label, solution, verdict on test 1 inside (None: any), outside
        ("reads the jury's answers",
         script(work, "answers", 'cat "$0".tmp/judge.*/*.ans 2>/dev/null | head -1\n'),
         WA, WA if root else AC),
        ("reads the home folder",
         script(work, "home", f"cat {home}/secret\n"), f"{RTE} (exit code 1)",
         f"{RTE} (exit code 1)" if root else AC),
        ("reads the task folder",
         script(work, "task", f"cat {task_secret}/notes\n"), f"{RTE} (exit code 1)",
         AC),
        ("connects to a listener",
         script(work, "net", f"python3 -c 'import socket; socket.create_connection("
                f"(\"127.0.0.1\", {port}), timeout=1); print(54)'\n"),
         f"{RTE} (exit code 1)", AC),
        ("writes outside its folder",
         script(work, "writer", f"echo 54 > {outside}; cat {outside}\n"), None,
         None if root else AC),
        ("is root, in root's group or has a capability",
         script(work, "privileged", "u=$(id -u); g=\" $(id -G) \"\n"
                "c=$(grep CapEff /proc/self/status | cut -f2)\n"
                "if [ $u != 0 ] && [ \"${g#* 0 }\" = \"$g\" ] && [ $c = 0000000000000000 ]; then\n"
                "  echo 54\nelse\n  echo $u $g $c\nfi\n"),
         AC, AC),
        ("needs a missing interpreter",
         missing_interpreter(work),
         f"{RTE} (cannot start: No such file or directory)",
         f"{RTE} (cannot start: No such file or directory)"),
    ]
    for label, solution, inside, bare in hostile:
        for mode, expected in [("--sandbox", inside), ("--no-sandbox", bare)]:
            if os.path.exists(outside):
                os.remove(outside)
            # The answer reader finds judge's TMPDIR through its own name.
            tmp = solution + ".tmp" if label == "reads the jury's answers" else None
            status, out, err, _, left = judge(build, mode, "--tests", example, solution,
                                              tmp=tmp)
            got = (verdicts(out) or [None])[0]
            connections = 0
            while True:
                try:
                    listener.accept()[0].close()
                    connections += 1
                except BlockingIOError:
                    break
            t.check(f"{label} {mode}", (expected is None or got == expected) and not left and
                    (mode == "--no-sandbox" or not os.path.exists(outside) and not connections),
                    f"got {got!r}: {out!r} {err!r} connections {connections}")
    listener.close()

    # Descriptors judge was given open, without close-on-exec, by whoever
    # started it (one below the sandbox's passed files, one above) reach no
    # run.
    def free_fd(numbers):
        for n in numbers:
            try:
                os.fstat(n)
            except OSError:
                return n
    held = os.open(os.path.join(home, "secret"), os.O_RDONLY)
    given = (free_fd(range(4, 10)), free_fd(range(40, 100)))
    for fd in given:
        os.dup2(held, fd, inheritable=True)
    os.close(held)
    peeker = script(work, "peeker", f"import os\nopen_fds = [n for n in {given} if "
                    "os.path.exists(f'/proc/self/fd/{n}')]\n"
                    "print(f'open {open_fds}' if open_fds else 54)\n", "/usr/bin/python3")
    for mode in ("--sandbox", "--no-sandbox"):
        status, out, err, _, left = judge(build, mode, "--tests", example, peeker,
                                          pass_fds=given)
        t.check(f"judge's inherited descriptors reach no run {mode}",
                (verdicts(out) or [None])[0] == AC and not left, f"{status} {out!r} {err!r}")
    for fd in given:
        os.close(fd)

    # Where judge, as root, is in more groups than its own (root's group
    # here), a solution it runs as nobody is in none of them.
    if root:
        privileged = os.path.join(work, "privileged")
        for mode in ("--sandbox", "--no-sandbox"):
            status, out, err, _, left = judge(build, mode, "--tests", example, privileged,
                                              as_user=["setpriv", "--groups", "0"])
            t.check(f"root's groups not kept {mode}", (verdicts(out) or [None])[0] == AC and
                    not left, f"{status} {out!r} {err!r}")

    # A sandbox that fails at run time is a judging error, never a verdict:
    # a bwrap that starts judge's probe but fails on every solution.
    fake = tempfile.mkdtemp()
    os.chmod(fake, 0o755)
    real = shutil.which("bwrap")
    script(fake, "bwrap", f'case "$*" in *" true") exec {real} "$@";; esac\n'
           'echo "bwrap: Creating new namespace failed: simulated" >&2; exit 1\n')
    env = {**os.environ, "PATH": f"{fake}:{os.environ['PATH']}"}
    status, out, err, _, left = judge(build, "--sandbox", "--tests", example,
                                      script(work, "fine", "echo 54\n"), env=env)
    t.check("sandbox failure is a judging error", status == 2 and
            "the sandbox failed to run" in err and "simulated" in err and not left and
            not verdicts(out), f"{status} {out!r} {err!r}")
    shutil.rmtree(fake)
    box_start_cases(t, s, real)

    # Solutions in a folder that only their owner may enter still run: the
    # sandbox gets copies of their files, whoever it is entered as.
    locked = tempfile.mkdtemp()
    os.chmod(locked, 0o700)
    status, out, err, _, left = judge(build, "--sandbox", "--tests", example,
                                      script(locked, "sol", "echo 54\n"))
    t.check("solution in a private folder", status == 1 and
            verdicts(out) == [AC, WA], f"{status} {out!r} {err!r}")
    shutil.rmtree(locked)
    shutil.rmtree(home)
    shutil.rmtree(task_secret)

    # A folder given as an argument reaches the sandbox whole: python3 runs
    # a folder's __main__.py.
    package = folder_with({"__main__.py": b"a, b, c, d = map(int, input().split())\n"
                           b"up = lambda x: -(-x // d)\n"
                           b"print(2 * up(a) * up(c) + 2 * up(b) * up(c))\n"})
    status, out, err, _, _ = judge(build, "--sandbox", "--tests", example, "python3", package)
    t.check("a folder argument in the sandbox", status == 0 and
            verdicts(out) == [AC] * 2, f"{status} {out!r} {err!r}")
    shutil.rmtree(package)

    # Under a terminal, a sandboxed solution has none: it runs in a session
    # of its own, so that it can neither read nor push keys into judge's.
    tty_reader = script(work, "tty", "if sh -c 'exec 3</dev/tty' 2>/dev/null; then "
                        "echo has a terminal; else echo 54; fi\n")
    status, out = on_terminal(build, ["--sandbox", "--tests", example, tty_reader])
    t.check("no terminal in the sandbox", status == 1 and
            verdicts(out) == [AC, WA], f"{status} {out!r}")


def on_terminal(build, args):
    """Runs judge with a pseudo-terminal as its controlling terminal and
    standard input and error, its standard output in a file; returns its
    exit status and output."""
    tmp = tempfile.mkdtemp()
    out_path = os.path.join(tmp, "out")
    env = {**os.environ, "TMPDIR": tmp}
    argv = [os.path.join(build, "judge"), *args]
    pid, fd = pty.fork()
    if pid == 0:
        out = os.open(out_path, os.O_WRONLY | os.O_CREAT, 0o600)
        os.dup2(out, 1)
        os.execve(argv[0], argv, env)
    drain(fd)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    with open(out_path) as f:
        out = f.read()
    shutil.rmtree(tmp)
    return os.waitstatus_to_exitcode(status), out


def missing_interpreter(work):
    path = os.path.join(work, "nointerp")
    with open(path, "w") as f:
        f.write("#!/nonexistent/interpreter\n")
    os.chmod(path, 0o755)
    return path


if __name__ == "__main__":
    main()
