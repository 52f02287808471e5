"""judge holding a run's whole tree, as a jury meets it: misbehaving
solutions (many processes, memory outside any process, CPU on many cores,
fork storms, threads, a solution that stops or kills what watches it), each
with its verdict and a look afterwards at what still runs and what is left
(processes, cgroups, work folders); Ctrl-C; a judging error of judge's
own; the solution's streams that give nothing of the jury's away; and
unsandboxed runs as root that are users of their own.

judge runs inside a cgroup of this test's own (made and removed here), so
that the machine is bounded and every cgroup judge leaves is easy to see.
With --layout, on a cgroup v2 kernel of the test's own (v2_guest.py boots
one), judge runs in one of the layouts a systemd host has (cgroup_layouts.py),
and the tables about what holds a run's tree run there, with sizes that a
slow machine of one CPU takes.

    python3 judge_tree_cases.py BUILD_DIR [--layout session|delegated|user|root]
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

from cgroup_layouts import RLIMITS, guest_layout, host_layout
from harness import NOBODY, VERDICTS, Table, alive, drain, private_copy, script

# Marks this run's processes in `ps`: it holds this process's id, so two
# suites at once never see each other's.
MARK = f"8{os.getpid()}.25"
# A test's line: its verdict in the words of the task's contract.
LINE = re.compile(r"^(\S+)\s+((?:" + "|".join(re.escape(v["words"]) for v in VERDICTS.values()) +
                  r")(?: \([^)]*\))?)\s+\d+\s+(\d+\.\d\d) s"
                  r"\s+(\d+\.\d) MiB(?:  \(wall (\d+\.\d\d) s\))?")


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
    """What every table shares: the build, the layout of cgroups judge runs
    in (cgroup_layouts.py: the test's own cgroup, or one of a systemd host's
    on a cgroup v2 guest) and what holds the runs there, a test folder, the
    ways solutions run, and judge run in the layout as this user or as
    nobody."""

    def __init__(self, t, build, layout, guest=False):
        self.build = build
        self.layout = layout
        self.guest = guest
        self.root = root = os.geteuid() == 0
        self.users = layout.users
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
        self.misbehave = os.path.join(work, "misbehave")
        shutil.copy(os.path.join(build, "misbehave"), self.misbehave)
        # What must hold this user's runs here: judge not using cgroups that
        # it can use is a failure, never a skip. Where the test has no cgroup
        # of its own, what judge finds decides.
        self.found = {}
        if layout.holder(False) is None:
            for as_nobody in self.users:
                _, out, _, _, _, _ = self.judge("--no-sandbox", "--tests", tests, "true",
                                                as_nobody=as_nobody)
                self.found[as_nobody] = results(out)[1] or ""
        self.want_holder = self.holder(False) if self.holds(False) else None
        # Where bubblewrap is installed, a sandbox that cannot run fails.
        self.modes = [["--no-sandbox"]]
        if shutil.which("bwrap"):
            status, out, err, _, _, _ = self.judge("--sandbox", "--tests", tests, "true")
            t.check("the sandbox runs where bubblewrap is installed", status != 2,
                    f"{status} {err!r}")
            self.modes.append(["--sandbox"])
        else:
            print("SKIP the sandboxed rows: bwrap is not installed (Debian package bubblewrap)")

    def holder(self, as_nobody):
        """The limits line judge must print here: words, or a pattern."""
        return self.found.get(as_nobody) or self.layout.holder(as_nobody)

    def holds(self, as_nobody):
        """Whether cgroups hold the runs of judge as nobody, or as this user."""
        holder = self.holder(as_nobody)
        return isinstance(holder, str) and holder.startswith("cgroup")

    def argv(self, args, as_nobody):
        return (NOBODY + [os.path.join(self.copy, "judge")] if as_nobody
                else [os.path.join(self.build, "judge")]) + list(args)

    def judge(self, *args, as_nobody=False, tmp=None, timeout=180):
        """Runs judge in the layout; returns (status, out, err, tmp left,
        cgroups left, seconds)."""
        tmp = tmp or (self.nobody_tmp if as_nobody else tempfile.mkdtemp())
        start = time.monotonic()
        self.layout.start()
        p = subprocess.run(self.argv(args, as_nobody), capture_output=True, timeout=timeout,
                           env={**os.environ, "TMPDIR": tmp},
                           preexec_fn=lambda: self.layout.enter(as_nobody))
        took = time.monotonic() - start
        cgroups = self.layout.after()
        left = os.listdir(tmp)
        if tmp != self.nobody_tmp:
            shutil.rmtree(tmp)
        return (p.returncode, p.stdout.decode(errors="replace"),
                p.stderr.decode(errors="replace"), left, cgroups, took)

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.copy, ignore_errors=True)


# The fork storm: as many sleeping processes as the process limit lets it
# start, and more.
STORM = f"for i in $(seq 2000); do sleep {MARK}4 & done\nwait\n"


def limits_line_cases(t, c):
    """The limits line says what holds the runs, for each user judge runs as
    here; where nothing does, why, and the command that gives judge cgroups."""
    tests, judge, layout = c.tests, c.judge, c.layout
    for as_nobody in c.users:
        who = " as nobody" if as_nobody else ""
        _, out, err, _, _, _ = judge("--no-sandbox", "--tests", tests, "true", as_nobody=as_nobody)
        _, holder = results(out)
        want = c.holder(as_nobody)
        print(f"limits line ({layout.name}{who}): {holder}")
        t.check(f"limits line{who}", out.splitlines()[:1] and
                out.splitlines()[0].startswith("sandbox: ") and holder is not None and
                (holder == want if isinstance(want, str) else bool(want.fullmatch(holder))),
                f"want {want}: {out!r} {err!r}")
    _, out, _, _, _, _ = judge("--no-cgroups", "--no-sandbox", "--tests", tests, "true")
    t.check("--no-cgroups line", results(out)[1] == RLIMITS, out)
    # Where the runs' cgroups are: in a delegated scope, not above it.
    seen = os.path.join(c.work, "seen")
    os.mkdir(seen)
    os.chmod(seen, 0o777)
    tell = script(c.work, "tell-cgroup", f"cat /proc/self/cgroup > {seen}/cgroup; echo 54\n")
    for as_nobody in [u for u in c.users if c.holds(u)]:
        who = " as nobody" if as_nobody else ""
        status, out, err, _, _, _ = judge("--no-sandbox", "--tests", tests, tell,
                                          as_nobody=as_nobody)
        try:
            with open(os.path.join(seen, "cgroup")) as f:
                lines = f.read()
            os.remove(os.path.join(seen, "cgroup"))
        except OSError:
            lines = ""
        want = layout.runs_in()
        t.check(f"the runs' cgroups{who}", status == 0 and want and want.search(lines),
                f"want {want and want.pattern}: {lines!r} {out!r} {err!r}")


def held_cases(t, c):
    """The run's whole tree against what holds it, for each user judge runs
    as here, with sizes a slow machine takes: the tree's memory, the process
    limit, the CPU time of children the kernel reaps unwaited for, the CPU
    cap, children left running. The verdict is the one of what holds the
    runs (rlimits only: no tree memory, no process limit); nothing of the
    run stays alive, no cgroup and no work folder is left."""
    m, tests, judge = c.misbehave, c.tests, c.judge
    mle, tle, rte, ok = "memory limit exceeded", "time limit exceeded", "runtime error", "accepted"
    table = [
        # label, options, solution, verdict with cgroups, with rlimits only, check on the CPU time
        # (shown in hundredths: a tree cut at 1.003 s shows 1.00)
        ("4 children of 8 MiB under 24 MiB", ["--memory-limit", "24", "--time-limit", "5"],
         [m, "4", "wait", "hog", "8", "1", MARK], mle, ok, None),
        ("40 children under a process limit of 16", ["--process-limit", "16"],
         [m, "40", "wait", "sleep", "1", MARK], rte, ok, None),
        ("3 children of 0.4 s of CPU, SIGCHLD ignored", ["--time-limit", "1"],
         [m, "3", "ignore", "burn", "0.4", MARK], tle, tle, lambda cpu: cpu >= 1),
        ("3 waited-for children of 0.4 s of system time", ["--time-limit", "1"],
         [m, "3", "wait", "kernel", "0.4", MARK], tle, tle, lambda cpu: cpu >= 1),
        ("4 children burning CPU under 0.5 s", ["--time-limit", "0.5"],
         [m, "4", "wait", "burn", "100", MARK], tle, tle, lambda cpu: 0.5 <= cpu < 0.8),
        ("4 children spending system time under 0.5 s", ["--time-limit", "0.5"],
         [m, "4", "wait", "kernel", "100", MARK], tle, tle, lambda cpu: 0.5 <= cpu < 0.8),
        ("3 children left running", [], [m, "3", "leave", "sleep", "30", MARK], ok, ok, None),
    ]
    # The guest's time goes to what its cgroups hold; this machine has the
    # rows of rlimits only.
    users = [u for u in c.users if c.holds(u)] if c.guest else c.users
    for label, options, solution, held_verdict, rlimits_verdict, cpu_check in table:
        for mode in c.modes:
            for as_nobody in users:
                status, out, err, left, cgroups, _ = judge(*mode, *options, "--tests", tests,
                                                           *solution, as_nobody=as_nobody)
                r, holder = results(out)
                still = alive(MARK)
                for pid in still:
                    os.kill(pid, 9)
                got = r[0] if r else None
                want = held_verdict if c.holds(as_nobody) else rlimits_verdict
                t.check(f"{label} {mode}{' as nobody' if as_nobody else ''}",
                        status in (0, 1) and got and got[0].startswith(want) and
                        (cpu_check is None or cpu_check(got[1])) and not left and not cgroups
                        and not still,
                        f"want {want}: status {status} got {got} out {out!r} err {err[-500:]!r} "
                        f"left {left} cgroups {cgroups} alive {still}")


def one_slot_cases(t, c):
    """Runs one after another in one job slot (-j 1), which keeps cgroups
    for its runs: the second test's run meets nothing of the first's, which
    leaves page cache charged, forks to the process limit and leaves its
    children, or burns CPU in children left running. The second run gets
    its whole memory limit and its own peak, its whole process limit, and
    its own CPU time only."""
    work, tests, judge = c.work, c.tests, c.judge
    if not c.holds(False):
        return
    # Unsandboxed, the files the first run leaves stay, and so does their
    # page cache; in the sandbox they are in the run's own /tmp. Each is
    # below the output limit, which caps every file a run writes.
    kept = os.path.join(work, "kept-files")
    os.makedirs(kept, exist_ok=True)
    os.chmod(kept, 0o777)
    burn = "import time\nwhile time.process_time() < {}: pass\n"
    table = [
        # label, options, the first test's run, the second's (answer 20), a check on its
        # (cpu, MiB)
        ("a run after one that left 21 MiB of page cache", ["--memory-limit", "40"],
         f'd={kept}; [ -w "$d" ] || d=/tmp\nfor i in 1 2 3; do head -c 7M /dev/zero > "$d/cache.$$.$i"; done\necho 54\n',
         "exec python3 -c 'b = bytearray(20 << 20); print(20)'\n",
         lambda cpu, mib: 20 <= mib < 36),
        ("a run after one that forked to the process limit and left its children",
         ["--process-limit", "16"],
         f"(for i in $(seq 40); do sleep {MARK}5 & done) 2>/dev/null\necho 54\n",
         "for i in $(seq 15); do sleep 0.3 & done\nwait\necho 20\n", None),
        # A limit well above its 0.6 s, whose wall cap a loaded machine
        # still meets; what the burners used, counted in, would pass 0.9.
        ("a run after one that left CPU burners running", ["--time-limit", "2"],
         f"python3 -c '{burn.format(100)}' {MARK}6 &\n"
         f"python3 -c '{burn.format(100)}' {MARK}6 &\nsleep 0.3\necho 54\n",
         f"exec python3 -c '{burn.format(0.6)}print(20)'\n",
         lambda cpu, mib: 0.55 <= cpu < 0.9),
    ]
    second = os.path.join(tests, "2.in")
    with open(second, "w") as f:
        f.write("5 4 3 2\n")  # answer 20
    # A source's runs come after its compile in the same slot, under a
    # process limit of their own, far below the compile's.
    forks = os.path.join(work, "forks.c")
    with open(forks, "w") as f:
        f.write("#include <stdio.h>\n#include <unistd.h>\n#include <sys/wait.h>\n"
                "int main(void) {\n  int a, b, c, d;\n"
                "  if (scanf(\"%d %d %d %d\", &a, &b, &c, &d) != 4) return 1;\n"
                "  for (int i = 0; i < 24; ++i) {\n    pid_t p = fork();\n"
                "    if (p < 0) return 3;\n    if (p == 0) { sleep(1); _exit(0); }\n  }\n"
                "  while (wait(NULL) > 0) {}\n  printf(\"%d\\n\", d == 1 ? 54 : 20);\n}\n")
    for mode in c.modes:
        status, out, err, left, cgroups, _ = judge(*mode, "-j", "1", "--process-limit", "16",
                                                   "--tests", tests, forks)
        r, _ = results(out)
        t.check(f"a source's runs after its compile get their own process limit {mode}",
                status == 1 and len(r) == 2 and all(v.startswith("runtime error")
                                                    for v, *_ in r) and not left and not cgroups,
                f"status {status} got {r} out {out!r} err {err[-500:]!r} left {left} "
                f"cgroups {cgroups}")
    for label, options, first_run, second_run, check in table:
        solution = script(work, "one-slot", 'read a b c d\nif [ "$d" = 1 ]; then\n' + first_run +
                          "else\n" + second_run + "fi\n")
        for mode in c.modes:
            status, out, err, left, cgroups, _ = judge(*mode, "-j", "1", *options, "--tests",
                                                       tests, solution)
            r, _ = results(out)
            still = alive(MARK)
            for pid in still:
                os.kill(pid, 9)
            for name in os.listdir(kept):
                os.remove(os.path.join(kept, name))
            got = r[1] if len(r) == 2 else None
            t.check(f"{label} {mode}", status in (0, 1) and got and got[0] == "accepted" and
                    (check is None or check(got[1], got[2])) and not left and not cgroups and
                    not still,
                    f"status {status} got {r} out {out!r} err {err[-500:]!r} left {left} "
                    f"cgroups {cgroups} alive {still}")
    os.remove(second)


def still_there(find):
    """What `find()` finds once what dies with a killed judge has had 5 s to
    die."""
    for _ in range(100):
        if not find():
            break
        time.sleep(0.05)
    return find()


def kill_judge(p):
    """Kills judge `p` by SIGKILL, waits for it and closes its pipes: what
    it leaves may hold them for ever, as a keeper that outlives it would."""
    p.kill()
    p.wait()
    p.stdout.close()
    p.stderr.close()


def killed_judge_cases(t, c):
    """What a judge killed by SIGKILL leaves where judges meet: the children
    of its unsandboxed run go on, held in its cgroups. A judge that starts
    beside it kills nothing and removes nothing of it, nor of a judge that
    runs, and says what is left; --clean-up ends it, and refuses a judge
    that runs; a killed judge's cgroups that hold nothing go with the next
    judge that starts."""
    layout, tests, m = c.layout, c.tests, c.misbehave
    if not layout.shared or not c.holds(False):
        return

    def start(*args):
        tmp = tempfile.mkdtemp()
        p = subprocess.Popen(c.argv(args, False), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env={**os.environ, "TMPDIR": tmp},
                             preexec_fn=lambda: layout.enter(False))
        return p, tmp

    def solution(mark, program="misbehave"):
        """The solution's processes of `mark`, those of `program` (judge's
        and the sandbox's command lines hold it too)."""
        found = []
        for pid in alive(mark):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() == program:
                        found.append(pid)
            except OSError:
                pass
        return found

    def wait_for(mark, count, program="misbehave"):
        for _ in range(300):
            if len(solution(mark, program)) >= count:
                return True
            time.sleep(0.05)
        return False

    def folders(pid):
        return [f for f in (os.path.join(s, f"judge.{pid}") for s in layout.shared)
                if os.path.isdir(f)]

    killed_mark, live_mark = f"{MARK}1", f"{MARK}2"
    outliving, going = [m, "2", "wait", "sleep", "60", killed_mark], [m, "1", "wait", "sleep", "4", live_mark]
    killed, killed_tmp = start("--no-sandbox", "--time-limit", "100", "--tests", tests,
                               *outliving)
    ran = wait_for(killed_mark, 3)
    killed.kill()
    killed.communicate()
    live, live_tmp = start("--no-sandbox", "--time-limit", "100", "--tests", tests, *going)
    ran = wait_for(live_mark, 2) and ran
    status, out, err, _, _, _ = c.judge("--no-sandbox", "--tests", tests, c.accepted)
    left_running = solution(killed_mark)
    t.check("a judge beside a killed one kills nothing, says what is left", ran and
            status == 0 and len(left_running) == 2 and len(solution(live_mark)) == 2 and
            folders(killed.pid) and folders(live.pid) and
            f"judge {killed.pid} is gone" in err and f"--clean-up {killed.pid}" in err and
            f"judge {live.pid} " not in err,
            f"ran {ran} {status} {out!r} {err!r} killed's {left_running} {folders(killed.pid)} "
            f"live's {solution(live_mark)} {folders(live.pid)}")
    status, out, err, _, _, _ = c.judge("--clean-up", str(live.pid))
    t.check("--clean-up refuses a judge that runs", status == 2 and "still runs" in err and
            folders(live.pid) and len(solution(live_mark)) == 2, f"{status} {out!r} {err!r}")
    status, out, err, _, _, _ = c.judge("--clean-up", str(killed.pid))
    t.check("--clean-up ends what a killed judge left", status == 0 and
            f"ended 2 processes of judge {killed.pid}" in out and not alive(killed_mark) and
            not folders(killed.pid), f"{status} {out!r} {err!r} {alive(killed_mark)}")
    out, err = live.communicate()
    t.check("the judge beside them goes on", live.returncode == 0 and not folders(live.pid)
            and not alive(live_mark), f"{live.returncode} {out!r} {err!r}")
    # A sandboxed run dies with its judge: the cgroups hold nothing.
    empty, empty_tmp = start("--sandbox" if ["--sandbox"] in c.modes else "--no-sandbox",
                             "--time-limit", "100", "--tests", tests, *outliving)
    ran = wait_for(killed_mark, 3)
    empty.kill()
    empty.communicate()
    still_there(lambda: solution(killed_mark))
    was_left = folders(empty.pid)
    status, out, err, _, cgroups, _ = c.judge("--no-sandbox", "--tests", tests, c.accepted)
    t.check("a killed judge's empty cgroups go with the next judge", ran and was_left and
            status == 0 and not folders(empty.pid) and "warning" not in err and not cgroups,
            f"ran {ran} left {was_left} {status} {err!r} {folders(empty.pid)} {cgroups}")
    for pid in alive(killed_mark) + alive(live_mark):
        os.kill(pid, 9)
    for tmp in (killed_tmp, live_tmp, empty_tmp):
        shutil.rmtree(tmp, ignore_errors=True)
    if ["--sandbox"] in c.modes:
        killed_box_case(t, c, start, wait_for, folders)
    # Without cgroups nothing holds an unsandboxed run's processes that
    # have left its first one but its keeper, which ends them as judge
    # dies: one in the run's process group, one in a session of its own.
    alone_mark = f"{MARK}8"
    alone, alone_tmp = start("--no-sandbox", "--no-cgroups", "--time-limit", "100", "--tests",
                             tests, "sh", "-c",
                             f"setsid sleep {alone_mark} & sleep {alone_mark} & wait")
    ran = wait_for(alone_mark, 2, "sleep")
    kill_judge(alone)
    left = still_there(lambda: solution(alone_mark, "sleep"))
    t.check("a judge killed by SIGKILL leaves nothing of an unsandboxed run running, with "
            "--no-cgroups", ran and not left, f"ran {ran} left {left}")
    for pid in left:
        os.kill(pid, 9)
    shutil.rmtree(alone_tmp, ignore_errors=True)
    if c.root:
        namesake_cases(t, c)
    # A judge in a pid namespace of its own (and its /proc, which the
    # sanitizers read), whose id there is no process here: only its lock
    # says that it runs. Its id is set where the kernel
    # lets a pid namespace choose its next one (ns_last_pid; the v2 guest's
    # kernel has none).
    if not c.root or not os.path.exists("/proc/sys/kernel/ns_last_pid"):
        return
    far_mark, far_tmp = f"{MARK}3", tempfile.mkdtemp()
    with open("/proc/sys/kernel/pid_max") as f:
        top = int(f.read())
    far_id = next(n for n in range(top - 2, 300, -1) if not os.path.exists(f"/proc/{n}"))
    far = subprocess.Popen(
        ["unshare", "--pid", "--fork", "--mount-proc", "sh", "-c",
         f'echo {far_id - 1} > /proc/sys/kernel/ns_last_pid || exit 1; "$@" & wait', "sh",
         *c.argv(["--no-sandbox", "--time-limit", "100", "--tests", tests,
                  m, "1", "wait", "sleep", "60", far_mark], False)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env={**os.environ, "TMPDIR": far_tmp},
        preexec_fn=lambda: layout.enter(False), start_new_session=True)
    ran = wait_for(far_mark, 2) and bool(folders(far_id))
    status, _, err, _, _, _ = c.judge("--no-sandbox", "--tests", tests, c.accepted)
    refused, _, refusal, _, _, _ = c.judge("--clean-up", str(far_id))
    kept, still = folders(far_id), solution(far_mark)
    os.killpg(far.pid, 9)
    far_out, far_err = far.communicate()
    t.check("a judge whose id is no process here, but that runs, is left alone", ran and
            status == 0 and f"judge {far_id} " not in err and refused == 2 and
            "still runs" in refusal and kept and len(still) == 2,
            f"ran {ran} {status} {err!r} {refused} {refusal!r} {kept} {still}; "
            f"that judge's {far_out!r} {far_err!r}")
    for pid in alive(far_mark):
        os.kill(pid, 9)
    if folders(far_id):  # its cgroups, now empty, as a host would tidy them
        c.judge("--clean-up", str(far_id))
    shutil.rmtree(far_tmp, ignore_errors=True)


def namesake_cases(t, c):
    """A judge whose id a killed judge had, whose cgroups are still there
    (no judge has started beside since): empty, they go, and the new
    judge's runs are held in cgroups of its own; still holding a process
    (in the last hierarchy, as a box's is with v1), they stay, and the
    limits line says so and what ends it. The judge is the first process of
    a pid namespace of its own, so its id is 1."""
    layout, tests = c.layout, c.tests
    same_id = 1
    stale = [os.path.join(s, f"judge.{same_id}") for s in layout.shared]
    for holding in (False, True):
        for f in stale:
            os.makedirs(os.path.join(f, "run.0"))
        held = None
        if holding:
            held = subprocess.Popen(["sleep", f"{MARK}7"])
            with open(os.path.join(stale[-1], "run.0", "cgroup.procs"), "w") as f:
                f.write(str(held.pid))
        same_tmp = tempfile.mkdtemp()
        p = subprocess.run(
            ["unshare", "--pid", "--fork", "--mount-proc",
             *c.argv(["--no-sandbox", "--tests", tests, c.accepted], False)],
            capture_output=True, env={**os.environ, "TMPDIR": same_tmp},
            preexec_fn=lambda: layout.enter(False), timeout=60)
        out, err = p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")
        holder = results(out)[1] or ""
        left = [f for f in stale if os.path.isdir(f)]
        if holding:
            t.check("a judge with a killed judge's id whose cgroups hold a process says what "
                    "ends it", p.returncode == 0 and stale[-1] in holder and
                    "still holds processes" in holder and f"--clean-up {same_id} " in holder and
                    left == stale[-1:] and held.poll() is None,
                    f"{p.returncode} {out!r} {err!r} left {left}")
            held.kill()
            held.wait()
        else:
            t.check("a judge with a killed judge's id removes its empty cgroups and holds its runs",
                    p.returncode == 0 and holder == c.want_holder and not left,
                    f"{p.returncode} {out!r} {err!r} left {left}")
        for f in reversed(left):
            for sub in os.listdir(f):
                if os.path.isdir(os.path.join(f, sub)):
                    os.rmdir(os.path.join(f, sub))
            os.rmdir(f)
        shutil.rmtree(same_tmp, ignore_errors=True)


def killed_box_case(t, c, start, wait_for, folders):
    """A box whose judge is killed by SIGKILL leaves nothing running, with
    cgroups and without: bubblewrap, which dies with judge, is the first
    process of a pid namespace of its own, and the kernel ends everything in
    it then, even a process that bubblewrap made in its new namespaces just
    as judge died, which is nobody's child. That moment is too short to hit
    at will, so here a bubblewrap that leaves a process behind stands in
    for it; judge's own end must end it too."""
    box_mark, run_mark = f"{MARK}5", f"{MARK}6"
    wrapped = tempfile.mkdtemp()
    script(wrapped, "bwrap", f"sleep {box_mark} &\nexec {shutil.which('bwrap')} \"$@\"\n")
    os.chmod(wrapped, 0o755)
    path = os.environ["PATH"]
    os.environ["PATH"] = f"{wrapped}:{path}"
    try:
        status, out, err, _, cgroups, _ = c.judge("--sandbox", "--tests", c.tests, c.accepted)
        still = alive(box_mark)
        t.check("judge's end ends what its box left", status == 0 and not still and
                not cgroups, f"{status} {out!r} {err!r} alive {still} cgroups {cgroups}")
        for pid in still:
            os.kill(pid, 9)
        for limits in ([], ["--no-cgroups"]):
            p, tmp = start("--sandbox", *limits, "--time-limit", "100", "--tests", c.tests,
                           c.misbehave, "1", "wait", "sleep", "60", run_mark)
            ran = wait_for(run_mark, 2) and bool(alive(box_mark))
            kill_judge(p)
            left = still_there(lambda: alive(box_mark) + alive(run_mark))
            status, out, err, _, _, _ = c.judge("--no-sandbox", "--tests", c.tests, c.accepted)
            t.check(f"a judge killed by SIGKILL leaves nothing of its box running"
                    f"{', with --no-cgroups' if limits else ''}",
                    ran and not left and status == 0 and f"judge {p.pid} " not in err and
                    not folders(p.pid), f"ran {ran} left {left} {status} {err!r} "
                                         f"cgroups {folders(p.pid)}")
            for pid in left:
                os.kill(pid, 9)
            if folders(p.pid):
                c.judge("--clean-up", str(p.pid))
            shutil.rmtree(tmp, ignore_errors=True)
    finally:
        os.environ["PATH"] = path
    shutil.rmtree(wrapped, ignore_errors=True)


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
    modes, layout, hold = c.modes, c.layout, MARK
    long_run = script(work, "long", f"sleep {hold}7 & sleep {hold}7\n")
    for mode in modes:
        tmp = tempfile.mkdtemp()
        argv = [os.path.join(build, "judge"), *mode, "--time-limit", "100", "--tests", tests,
                long_run]
        layout.start()
        pid, fd = pty.fork()
        if pid == 0:
            layout.enter(False)
            os.execve(argv[0], argv, {**os.environ, "TMPDIR": tmp})
        for _ in range(200):  # until the run has begun
            if alive(f"{hold}7"):
                break
            time.sleep(0.05)
        time.sleep(0.2)
        os.write(fd, b"\x03")
        drain(fd)
        _, wait = os.waitpid(pid, 0)
        time.sleep(0.2)
        left, cgroups, still = os.listdir(tmp), layout.after(), alive(MARK)
        shutil.rmtree(tmp)
        t.check(f"Ctrl-C {mode}", os.waitstatus_to_exitcode(wait) == -2 and not left and
                not cgroups and not still, f"{wait} {left} {cgroups} {still}")

    # judge killed outright, by SIGKILL, which it cannot catch: a run of one
    # process still ends with it, whatever held the run (the keeper dies
    # with judge, and the run with what started it). Its work folder and
    # cgroups stay, which nothing can help; --clean-up removes them here.
    sleeper = script(work, "sleeper", f"exec sleep {hold}8\n")
    for mode in [m + h for m in modes for h in ([], ["--no-cgroups"])]:
        tmp = tempfile.mkdtemp()
        layout.start()
        p = subprocess.Popen([os.path.join(build, "judge"), *mode, "--time-limit", "100",
                              "--tests", tests, sleeper], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env={**os.environ, "TMPDIR": tmp},
                             preexec_fn=lambda: layout.enter(False))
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
        # Where it ran; a scope it handed controllers to takes no process,
        # and the host removes the scope (after()).
        def where_it_ran():
            try:
                layout.enter(False)
            except OSError:
                pass
        subprocess.run(c.argv(["--clean-up", str(p.pid)], False), capture_output=True,
                       preexec_fn=where_it_ran)
        layout.after()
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
    if root and want_holder and not c.holds(True):
        own_faults.append(("--cgroups where judge may not make them", ["--cgroups"], True,
                           "--cgroups: "))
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
    build, work, tests, host = c.build, c.work, c.tests, c.layout.host
    if host and host.folders:
        v1 = host.version == "v1"
        tight = os.path.join(host.folders[1 if v1 else 0], "two")
        os.mkdir(tight)
        with open(os.path.join(tight, "pids.max"), "w") as f:
            f.write("2")

        def enter_tight():
            if v1:
                host.enter()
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
    build = sys.argv[1]
    guest = sys.argv[3] if sys.argv[2:3] == ["--layout"] else None
    t = Table(f"judge_tree_v2_{guest}" if guest else "judge_tree")
    layout = guest_layout(guest) if guest else host_layout(f"judge-tree-test-{os.getpid()}")
    c = Tree(t, build, layout, guest=bool(guest))
    # On the guest, what the kernel's cgroups and their layout decide.
    tables = (limits_line_cases, held_cases, killed_judge_cases, interrupt_cases) if guest else (
        limits_line_cases, held_cases, one_slot_cases, misbehaving_cases, storm_matrix_cases,
        interrupt_cases, killed_judge_cases, own_fault_cases, failing_fork_case, stream_cases, unsandboxed_cases)
    for table in tables:
        table(t, c)
    c.remove()
    left = layout.at_end()
    layout.remove()
    t.check("no cgroup left at the end", not left, left)
    t.finish()


if __name__ == "__main__":
    main()
