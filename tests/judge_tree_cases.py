"""judge holding a run's whole tree, as a jury meets it: misbehaving
solutions (many processes, memory outside any process, CPU on many cores,
fork storms, threads, a solution that stops or kills what watches it), each
with its verdict and a look afterwards at what still runs and what is left
(processes, cgroups, work folders); Ctrl-C; a judging error of judge's
own; the solution's streams that give nothing of the jury's away; and
unsandboxed runs as root that are users of their own.

judge runs inside a cgroup of this test's own (made and removed here), so
that the machine is bounded and every cgroup judge leaves is easy to see.

    python3 judge_tree_cases.py BUILD_DIR
"""
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import NOBODY, VERDICTS, Table, alive, drain, private_copy, script

# Marks this run's processes in `ps`: it holds this process's id, so two
# suites at once never see each other's.
MARK = f"8{os.getpid()}.25"
V1 = ["memory", "pids", "cpuacct", "freezer"]
# A test's line: its verdict in the words of the task's contract.
LINE = re.compile(r"^(\S+)\s+((?:" + "|".join(re.escape(v["words"]) for v in VERDICTS.values()) +
                  r")(?: \([^)]*\))?)\s+\d+\s+(\d+\.\d\d) s"
                  r"\s+(\d+\.\d) MiB(?:  \(wall (\d+\.\d\d) s\))?")


def own_folder(controller):
    """This process's cgroup folder for a v1 controller ("" for v2), or None."""
    mount = None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            head, tail = line.split(" - ")
            fields, rest = head.split(), tail.split()
            if (not controller and rest[0] == "cgroup2") or (
                    controller and rest[0] == "cgroup" and controller in rest[2].split(",")):
                mount = (fields[3], fields[4])
                break
    if not mount:
        return None
    with open("/proc/self/cgroup") as f:
        for line in f:
            num, names, path = line.rstrip("\n").split(":", 2)
            if (not controller and num == "0" and not names) or controller in names.split(","):
                if mount[0] != "/" and path.startswith(mount[0]):
                    path = path[len(mount[0]):]
                return mount[1] + ("" if path == "/" else path)
    return None


def v2_usable():
    """Whether judge's cgroup (this test's) hands v2 children memory and pids."""
    folder = own_folder("")
    if not folder:
        return False, "no cgroup2 mount"
    try:
        control = open(os.path.join(folder, "cgroup.subtree_control")).read().split()
    except OSError as e:
        return False, str(e)
    if "memory" in control and "pids" in control:
        return True, ""
    return False, f"{folder}/cgroup.subtree_control offers {control or 'no controller'}"


class TestCgroup:
    """A v1 cgroup of the test's own in each hierarchy judge uses, bounding
    memory and processes, that judge runs in."""

    def __init__(self):
        self.folders = []
        if os.geteuid() != 0 or not all(own_folder(c) for c in V1):
            return
        for c in V1:
            path = os.path.join(own_folder(c), f"judge-tree-test-{os.getpid()}")
            os.mkdir(path)
            self.folders.append(path)
        with open(os.path.join(self.folders[0], "memory.limit_in_bytes"), "w") as f:
            f.write(str(8 << 30))
        with open(os.path.join(self.folders[1], "pids.max"), "w") as f:
            f.write("5000")

    def enter(self):
        for folder in self.folders:
            with open(os.path.join(folder, "cgroup.procs"), "w") as f:
                f.write("0")

    def left(self):
        """The cgroups found below the test's: what judge left."""
        found = []
        for folder in self.folders:
            for root, dirs, _ in os.walk(folder):
                found += [os.path.join(root, d) for d in dirs]
        return found

    def clear(self):
        """Removes the cgroups below the test's: what a killed judge left."""
        for folder in self.folders:
            for root, dirs, _ in os.walk(folder, topdown=False):
                for d in dirs:
                    os.rmdir(os.path.join(root, d))

    def remove(self):
        self.clear()
        for folder in self.folders:
            os.rmdir(folder)


def results(out):
    """(verdict, cpu, mib, wall) per test line, the limits line."""
    found, holder = [], None
    for line in out.splitlines():
        if line.startswith("limits: "):
            holder = line[len("limits: "):]
        m = LINE.match(line)
        if m:
            found.append((m[2], float(m[3]), float(m[4]), float(m[5]) if m[5] else None))
    return found, holder


class Tree:
    """What every table shares: the build, the test's own cgroup that judge
    runs in, what must hold the runs here, a test folder, the ways solutions
    run, and judge run in the test's cgroup as this user or as nobody."""

    def __init__(self, t, build):
        self.build = build
        self.cgroup = cgroup = TestCgroup()
        self.root = root = os.geteuid() == 0
        v2, why_not_v2 = v2_usable()
        # What must hold the runs here: judge not using cgroups that it can
        # use is a failure, never a skip.
        want_holder = "cgroup v2" if v2 else "cgroup v1" if cgroup.folders else None
        self.want_holder = want_holder
        if not v2:
            print(f"SKIP the cgroup v2 rows: no cgroup v2 controllers can be used here "
                  f"({why_not_v2}); the table runs on cgroup v1" if want_holder else
                  f"SKIP the cgroup v2 rows: {why_not_v2}")
        self.work = work = tempfile.mkdtemp()
        os.chmod(work, 0o755)
        self.tests = tests = os.path.join(work, "tests")
        os.mkdir(tests)
        with open(os.path.join(tests, "1.in"), "w") as f:
            f.write("5 4 3 1\n")  # answer 54
        os.chmod(tests, 0o755)
        self.nobody_tmp = os.path.join(work, "nobody-tmp")
        os.mkdir(self.nobody_tmp)
        if root:
            shutil.chown(self.nobody_tmp, "nobody")
        # What nobody runs: the build folder may be out of its reach.
        self.copy = private_copy(build)
        self.accepted = os.path.join(work, "tiles32")
        shutil.copy(os.path.join(build, "samples", "accepted", "tiles32"), self.accepted)
        self.users = [False] + ([True] if root else [])
        # Where bubblewrap is installed, a sandbox that cannot run fails.
        self.modes = [["--no-sandbox"]]
        if shutil.which("bwrap"):
            status, out, err, _, _, _ = self.judge("--sandbox", "--tests", tests, "true")
            t.check("the sandbox runs where bubblewrap is installed", status != 2,
                    f"{status} {err!r}")
            self.modes.append(["--sandbox"])
        else:
            print("SKIP the sandboxed rows: bwrap is not installed (Debian package bubblewrap)")

    def judge(self, *args, as_nobody=False, tmp=None, timeout=180):
        """Runs judge in the test's cgroup; returns (status, out, err, tmp left,
        cgroups left, seconds)."""
        tmp = tmp or (self.nobody_tmp if as_nobody else tempfile.mkdtemp())
        argv = (NOBODY + [os.path.join(self.copy, "judge")] if as_nobody
                else [os.path.join(self.build, "judge")]) + list(args)
        start = time.monotonic()
        p = subprocess.run(argv, capture_output=True, timeout=timeout,
                           env={**os.environ, "TMPDIR": tmp}, preexec_fn=self.cgroup.enter)
        took = time.monotonic() - start
        left = os.listdir(tmp)
        if tmp != self.nobody_tmp:
            shutil.rmtree(tmp)
        return (p.returncode, p.stdout.decode(errors="replace"),
                p.stderr.decode(errors="replace"), left, self.cgroup.left(), took)

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.copy, ignore_errors=True)


# The fork storm: as many sleeping processes as the process limit lets it
# start, and more.
STORM = f"for i in $(seq 2000); do sleep {MARK}4 & done\nwait\n"


def limits_line_cases(t, c):
    """The limits line says what holds the runs."""
    tests, judge, want_holder = c.tests, c.judge, c.want_holder
    _, out, _, _, _, _ = judge("--no-sandbox", "--tests", tests, "true")
    _, holder = results(out)
    t.check("limits line", out.splitlines()[0].startswith("sandbox: ") and (
        holder == want_holder if want_holder else holder.startswith("rlimits only")),
        f"want {want_holder}: {out!r}")
    _, out, _, _, _, _ = judge("--no-cgroups", "--no-sandbox", "--tests", tests, "true")
    t.check("--no-cgroups line", results(out)[1] ==
            "rlimits only (a tree of processes can pass the memory limit)", out)


def misbehaving_cases(t, c):
    """Misbehaving solutions against the run's whole tree: the verdict each may
    get, and nothing of it alive, no cgroup and no work folder left."""
    work, tests, modes = c.work, c.tests, c.modes
    users, judge, want_holder, hold = c.users, c.judge, c.want_holder, MARK
    py = "/usr/bin/env python3"
    hog = "import mmap, sys\nn = int(sys.argv[1]) << 20\nm = mmap.mmap(-1, n)\n" \
          "m[::4096] = b'x' * (n // 4096)\n"
    threads = os.path.join(work, "threads")
    with open(threads + ".cc", "w") as f:
        f.write("#include <cstdio>\n#include <thread>\n#include <vector>\n#include <atomic>\n"
                "std::atomic<int> ran{0};\nint main() {\n  std::vector<std::thread> t;\n"
                "  for (int i = 0; i < 4; ++i) t.emplace_back([] { ++ran; });\n"
                "  for (auto& x : t) x.join();\n  long a, b, c, d;\n"
                "  if (std::scanf(\"%ld %ld %ld %ld\", &a, &b, &c, &d) != 4) return 1;\n"
                "  auto up = [&](long x) { return (x + d - 1) / d; };\n"
                "  std::printf(\"%ld\\n\", ran == 4 ? 2 * up(a) * up(c) + 2 * up(b) * up(c) : 0);\n}\n")
    subprocess.run(["c++", "-O1", "-pthread", "-o", threads, threads + ".cc"], check=True)
    os.chmod(threads, 0o755)
    hold = f"{MARK}"  # a sleep time no other process has
    mle, tle, rte = "memory limit exceeded", "time limit exceeded", "runtime error"
    table = [
        # label, modes it applies to, options, solution, verdicts it may get, a check on
        # (cpu, wall)
        ("8 processes of 200 MiB", modes, ["--time-limit", "5"],
         script(work, "eight", f"for i in 1 2 3 4 5 6 7 8; do\n"
                f"  python3 -c \"{hog}import time; time.sleep(2)\" 200 {hold}1 &\ndone\n"
                "wait; echo 54\n"), [mle], None),
        ("8 processes of 200 MiB, SIGCHLD ignored", modes, ["--time-limit", "5"],
         script(work, "eight-ignored", "import os, signal, subprocess, sys, time\n"
                "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
                "for i in range(8):\n"
                f"    if os.fork() == 0:\n        os.execvp('python3', ['python3', '-c', "
                f"{hog!r} + 'import time; time.sleep(2)', '200', '{hold}2'])\n"
                "time.sleep(3)\nprint(54)\n", py), [mle], None),
        ("8 processes of 200 MiB left running", modes, ["--time-limit", "5"],
         script(work, "eight-left", f"for i in 1 2 3 4 5 6 7 8; do\n"
                f"  python3 -c \"{hog}import time; time.sleep(30)\" 200 {hold}3 &\ndone\n"
                "sleep 2; echo 54\n"), [mle], None),
        ("14 CPU burners, SIGCHLD ignored", modes, [],
         script(work, "burners", "import os, signal, time\n"
                "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
                "for i in range(14):\n    if os.fork() == 0:\n"
                "        t = time.process_time()\n"
                "        while time.process_time() - t < 0.9: pass\n        os._exit(0)\n"
                # Ignored, SIGCHLD makes wait() return once every child
                # has ended, however slowly a loaded machine runs them.
                "try:\n    os.wait()\nexcept ChildProcessError:\n    pass\nprint(54)\n", py),
         [tle], None),
        ("one process touching 300 MiB", modes, [],
         script(work, "big", f"exec python3 -c \"{hog}print(54)\" 300\n"), [mle], None),
        ("a touched malloc of 1 GiB", modes, [],
         script(work, "malloc", "import ctypes\nlibc = ctypes.CDLL(None)\n"
                "libc.malloc.restype = ctypes.c_void_p\np = libc.malloc(1 << 30)\n"
                "ctypes.memset(p, 1, 1 << 30)\nprint(54)\n", py), [mle], None),
        # A memfd is a file: the output limit caps it first unless it is larger.
        ("300 MiB in a memfd", modes, ["--output-limit", "1024"],
         script(work, "memfd", "import os\nfd = os.memfd_create('x')\n"
                "for i in range(300):\n    os.write(fd, b'x' * (1 << 20))\nprint(54)\n", py),
         [mle, rte], None),
        ("300 MiB in /dev/shm", [m for m in modes if m == ["--sandbox"]], [],
         script(work, "shm", "for i in $(seq 40); do\n"
                "  head -c 8388608 /dev/zero > /dev/shm/f$i || exit 1\ndone\necho 54\n"),
         [mle, rte], None),
        ("300 MiB in files under /", [m for m in modes if m == ["--sandbox"]], [],
         script(work, "rootfiles", "for d in / /tmp /box; do for i in $(seq 40); do\n"
                "  head -c 8388608 /dev/zero > $d/f$i || exit 1\ndone; done\necho 54\n"),
         [mle, rte], None),
        ("fallocate of 250 MiB on standard output", modes, [],
         script(work, "falloc", "import os\nos.posix_fallocate(1, 0, 250 << 20)\nprint(54)\n",
                py), ["output limit exceeded", rte], None),
        ("2000 processes", modes, [],
         script(work, "storm", STORM),
         [rte], lambda cpu, wall: wall is None or wall < 3),
        ("8 CPU burners under 1 s", modes, [],
         script(work, "burn8", "for i in 1 2 3 4 5 6 7 8; do (while :; do :; done) & done\n"
                "wait\n"), [tle], lambda cpu, wall: 1 < cpu < 1.6 and (wall is None or wall < 1)),
        ("4 threads of default attributes", modes, [], threads, ["accepted"], None),
        ("--no-cgroups: 4 threads of default attributes", modes, ["--no-cgroups"], threads,
         ["accepted"], None),
        ("--no-cgroups: a child burning CPU", [["--no-sandbox"]], ["--no-cgroups"],
         script(work, "child-burner", "(while :; do :; done) & wait\n"), [tle], None),
        ("stops its parent", [["--no-sandbox"]], [],
         script(work, "stopper", f"kill -STOP $PPID; sleep {hold}5; echo 54\n"),
         ["accepted", tle, rte], None),
        ("kills its parent", [["--no-sandbox"]], [],
         script(work, "killer", f"kill -KILL $PPID; sleep {hold}6 & echo 54\n"),
         ["accepted", rte], None),
    ]
    for label, applies, options, solution, verdicts, timing in table:
        for mode in applies:
            # The parent's rows matter most where the solution may signal its
            # parent: judge as an ordinary user (keeper-held runs, no cgroups).
            for as_nobody in (users if "parent" in label else [False]):
                status, out, err, left, cgroups, took = judge(
                    *mode, *options, "--tests", tests, solution, as_nobody=as_nobody)
                r, holder = results(out)
                still = alive(MARK)
                for pid in still:
                    os.kill(pid, 9)
                got = r[0] if r else None
                t.check(f"{label} {mode}{' as nobody' if as_nobody else ''}",
                        status in (0, 1) and got and any(got[0].startswith(v) for v in verdicts)
                        and (holder == want_holder or as_nobody or "--no-cgroups" in options
                             or not want_holder)
                        and (timing is None or timing(got[1], got[3])) and not left
                        and not cgroups and not still,
                        f"status {status} got {got} out {out!r} err {err[-500:]!r} left {left} "
                        f"cgroups {cgroups} alive {still}")


def storm_matrix_cases(t, c):
    """The fork storm beside the accepted sample, in one matrix: the sample
    stays accepted, and nothing is a judging error."""
    build, work, tests, modes, judge = c.build, c.work, c.tests, c.modes, c.judge
    matrix = os.path.join(work, "matrix")
    os.makedirs(os.path.join(matrix, "accepted"))
    os.makedirs(os.path.join(matrix, "run_time_error"))
    shutil.copy(os.path.join(build, "samples", "accepted", "tiles32"),
                os.path.join(matrix, "accepted"))
    script(os.path.join(matrix, "run_time_error"), "storm", STORM)
    for name in ["2", "3", "4"]:
        shutil.copy(os.path.join(tests, "1.in"), os.path.join(tests, f"{name}.in"))
    for mode in modes:
        status, out, err, left, cgroups, _ = judge(*mode, "--tests", tests, "--solutions", matrix)
        still = alive(MARK)
        t.check(f"fork storm beside the sample {mode}", status == 0 and
                re.search(r"^accepted/tiles32\s+40/40\s+accepted\s+as expected", out, re.M)
                and not left and not cgroups and not still,
                f"{status} {out!r} {err!r} {left} {cgroups} {still}")
    for name in ["2", "3", "4"]:
        os.remove(os.path.join(tests, f"{name}.in"))


def interrupt_cases(t, c):
    """Ctrl-C through a terminal during a run: nothing of it alive, no cgroup."""
    build, work, tests = c.build, c.work, c.tests
    modes, judge, cgroup, hold = c.modes, c.judge, c.cgroup, MARK
    long_run = script(work, "long", f"sleep {hold}7 & sleep {hold}7\n")
    for mode in modes:
        tmp = tempfile.mkdtemp()
        argv = [os.path.join(build, "judge"), *mode, "--time-limit", "100", "--tests", tests,
                long_run]
        pid, fd = pty.fork()
        if pid == 0:
            cgroup.enter()
            os.execve(argv[0], argv, {**os.environ, "TMPDIR": tmp})
        time.sleep(1.5)
        os.write(fd, b"\x03")
        drain(fd)
        _, wait = os.waitpid(pid, 0)
        time.sleep(0.2)
        left, cgroups, still = os.listdir(tmp), cgroup.left(), alive(MARK)
        shutil.rmtree(tmp)
        t.check(f"Ctrl-C {mode}", os.waitstatus_to_exitcode(wait) == -2 and not left and
                not cgroups and not still, f"{wait} {left} {cgroups} {still}")

    # judge killed outright, by SIGKILL, which it cannot catch: a run of one
    # process still ends with it, whatever held the run (the keeper dies
    # with judge, and the run with what started it). Its work folder and
    # cgroups stay, which nothing can help; they are removed here.
    sleeper = script(work, "sleeper", f"exec sleep {hold}8\n")
    for mode in [m + h for m in modes for h in ([], ["--no-cgroups"])]:
        tmp = tempfile.mkdtemp()
        p = subprocess.Popen([os.path.join(build, "judge"), *mode, "--time-limit", "100",
                              "--tests", tests, sleeper], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env={**os.environ, "TMPDIR": tmp},
                             preexec_fn=cgroup.enter)
        deadline = time.monotonic() + 30
        while not alive(f"{hold}8") and time.monotonic() < deadline:
            time.sleep(0.05)
        running = alive(f"{hold}8")
        p.kill()
        p.wait()
        deadline = time.monotonic() + 5
        while alive(f"{hold}8") and time.monotonic() < deadline:
            time.sleep(0.05)
        still = alive(f"{hold}8")
        for pid in still:
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(tmp)
        for _ in range(50):  # once what it held has died
            try:
                cgroup.clear()
                break
            except OSError:
                time.sleep(0.1)
        t.check(f"SIGKILL to judge ends its run {mode}", running and not still,
                f"running {running} alive {still}")


def own_fault_cases(t, c):
    """Judging errors of judge's own: exit status 2 and a message, never a
    verdict, nothing left."""
    build, work, tests = c.build, c.work, c.tests
    modes, judge, root, want_holder = c.modes, c.judge, c.root, c.want_holder
    # Without cgroups a sandbox of its own for each run, whose processes
    # count (a kept box's run counts only its init beside the solution's).
    own_faults = [("a process limit smaller than the sandbox needs",
                   ["--sandbox", "--no-cgroups", "--process-limit", "1"], False,
                   "the sandbox failed to run")]
    if root and want_holder:
        own_faults.append(("--cgroups where judge may not make them", ["--cgroups"], True,
                           "--cgroups: cannot make "))
    if ["--sandbox"] not in modes:
        own_faults = own_faults[1:]
    task_yaml = open(os.path.join(build, "task", "task.yaml")).read()
    for value in ["lots", "0", "2.5", "-3"]:
        bad_task = os.path.join(work, f"processes-{value}.yaml")
        with open(bad_task, "w") as f:
            f.write(re.sub(r"(?m)^(  processes:\s*)\S+", rf"\g<1>{value}", task_yaml))
        status, out, err, left, cgroups, _ = judge("--task", bad_task, "--tests", tests, "true")
        t.check(f"task file processes: {value}", status == 2 and bad_task in err and
                f"limits.processes must be a positive whole number, not '{value}'" in err and
                not out and not left and not cgroups, f"{status} {out!r} {err!r}")
    for label, options, as_nobody, words in own_faults:
        status, out, err, left, cgroups, _ = judge(*options, "--tests", tests,
                                                   c.accepted,
                                                   as_nobody=as_nobody)
        t.check(label, status == 2 and words in err and not results(out)[0] and not left
                and not cgroups, f"{status} {out!r} {err!r} {left} {cgroups}")


def failing_fork_case(t, c):
    """A fork of judge's own that fails (EAGAIN, as on a loaded machine):
    judge in a cgroup of the test's that allows two processes, judge and a
    keeper, so that the keeper cannot start the solution."""
    build, work, tests, judge, cgroup = c.build, c.work, c.tests, c.judge, c.cgroup
    if cgroup.folders:
        tight = os.path.join(cgroup.folders[1], "two")
        os.mkdir(tight)
        with open(os.path.join(tight, "pids.max"), "w") as f:
            f.write("2")

        def enter_tight():
            cgroup.enter()
            with open(os.path.join(tight, "cgroup.procs"), "w") as f:
                f.write("0")
        tmp = tempfile.mkdtemp()
        # Jury programs of one process each (a sanitizer's build of them
        # starts a thread).
        p = subprocess.run([os.path.join(build, "judge"), "-j", "1", "--no-cgroups",
                            "--no-sandbox", "--tests", tests,
                            "--validator", script(work, "valid", "exit 42\n"),
                            "--kelmo", script(work, "answer", "echo 54\n"),
                            c.accepted],
                           capture_output=True, timeout=60, env={**os.environ, "TMPDIR": tmp},
                           preexec_fn=enter_tight)
        left = os.listdir(tmp)
        shutil.rmtree(tmp)
        os.rmdir(tight)
        err = p.stderr.decode(errors="replace")
        t.check("a fork of judge's own fails", p.returncode == 2 and
                "clone: Resource temporarily unavailable" in err and
                not results(p.stdout.decode())[0] and not left, f"{p.returncode} {p.stdout!r} {err!r}")


def stream_cases(t, c):
    """A solution's streams: the test is a sealed copy, whoever judge runs
    as; no descriptor names a jury path."""
    work, tests, modes, users, judge = c.work, c.tests, c.modes, c.users, c.judge
    with open(os.path.join(tests, "2.in"), "w") as f:
        f.write("7 5 3 2\n")
    os.chmod(os.path.join(tests, "1.in"), 0o666)  # even world-writable tests
    before = {n: open(os.path.join(tests, n), "rb").read() for n in os.listdir(tests)}
    # It truncates, appends to and overwrites its standard input, then
    # answers what it reads there afresh: the test, when the copy is sealed.
    writer = script(work, "rewriter", "printf '1 1 1 1\\n' > /proc/self/fd/0; "
                    "printf '1 1 1 1\\n' >> /proc/self/fd/0; "
                    "printf '9 9 9 9\\n' 1<> /proc/self/fd/0; read a b c d < /proc/self/fd/0; "
                    "echo $((2 * ((a + d - 1) / d) * ((c + d - 1) / d) + "
                    "2 * ((b + d - 1) / d) * ((c + d - 1) / d)))\n")
    jury_words = [os.path.basename(work), "judge."]
    links = script(work, "links", 'l=$(for f in /proc/self/fd/*; do readlink "$f"; done '
                   '| tr "\\n" " ")\n'
                   f'case "$l" in *{jury_words[0]}*|*{jury_words[1]}*) echo "$l";; '
                   '*) echo 54;; esac\n')
    for mode in modes:
        for as_nobody in users:
            who = " as nobody" if as_nobody else ""
            status, out, err, left, cgroups, _ = judge(*mode, "--tests", tests, writer,
                                                       as_nobody=as_nobody)
            after = {n: open(os.path.join(tests, n), "rb").read() for n in os.listdir(tests)}
            r, _ = results(out)
            t.check(f"writes its standard input {mode}{who}", after == before and status == 0
                    and r and all(v == "accepted" for v, *_ in r) and not left and not cgroups,
                    f"{after} {out!r} {err!r}")
            for name, content in before.items():  # so that a failure stays one
                with open(os.path.join(tests, name), "wb") as f:
                    f.write(content)
            status, out, err, left, _, _ = judge(*mode, "--tests", tests, links,
                                                 as_nobody=as_nobody)
            r, _ = results(out)
            t.check(f"reads its descriptors' links {mode}{who}", r and r[0][0] == "accepted"
                    and not left, f"{out!r} {err!r}")
    os.remove(os.path.join(tests, "2.in"))


def unsandboxed_cases(t, c):
    """Unsandboxed as root: the solution is a user of its own, in an IPC
    namespace of its own."""
    work, tests, judge, root = c.work, c.tests, c.judge, c.root
    if root:
        # Told where judge's TMPDIR is: its own $TMPDIR is its own folder.
        tmp = tempfile.mkdtemp()
        os.chmod(tmp, 0o755)
        answers = script(work, "answers", f'cat {tmp}/judge.*/*.ans 2>/dev/null | head -1\n')
        status, out, err, left, _, _ = judge("--no-sandbox", "--tests", tests, answers, tmp=tmp)
        r, _ = results(out)
        t.check("--no-sandbox as root reads the answers", r and r[0][0] == "wrong answer",
                f"{out!r} {err!r}")

        def segments():
            return subprocess.run(["ipcs", "-m"], capture_output=True, text=True).stdout
        shm = script(work, "shm-maker", "ipcmk -M 65536 >/dev/null && echo 54\n")
        shared = segments()
        status, out, err, left, _, _ = judge("--no-sandbox", "--tests", tests, shm)
        r, _ = results(out)
        t.check("--no-sandbox as root: its shared memory goes with it",
                r and r[0][0] == "accepted" and segments() == shared,
                f"{out!r} {err!r} before {shared} after {segments()}")


def main():
    t = Table("judge_tree")
    c = Tree(t, sys.argv[1])
    for table in (limits_line_cases, misbehaving_cases, storm_matrix_cases, interrupt_cases,
                  own_fault_cases, failing_fork_case, stream_cases, unsandboxed_cases):
        table(t, c)
    c.remove()
    left = c.cgroup.left()
    c.cgroup.remove()
    t.check("no cgroup left at the end", not left, left)
    t.finish()


if __name__ == "__main__":
    main()
