"""Contestants' code against judge at every step that reads or runs it (the
compile or syntax check of a source, and the run), tried as an attacker
would: one table per concern, each row a real attack on the built judge,
then a look at what still runs and what is left (processes, cgroups, files
in judge's TMPDIR). judge runs inside a cgroup of this test's own that
bounds memory and processes. Rows that need root (users of their own,
another user's process) run as root only; rows that need an ordinary
user's judge run it as nobody through setpriv.

    python3 judge_contain_cases.py BUILD_DIR [TABLE...]
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import NOBODY, Table, alive, open_folder, private_copy, script, write
from cgroup_layouts import HostCgroup

# The sleep time that marks this run's processes (it holds this process's
# id, so that two suites at once never see each other's), about a second.
MARK = f"1.{os.getpid():07d}"
TEST = b"5 4 3 1\n"  # answered 54
ANSWER = "54"
# The run users' default range, as judge --help names it.
FIRST_UID, LAST_UID = 2000000000, 2000000999

ACCEPTED_PY = ("a, b, c, d = map(int, input().split())\n"
               "up = lambda x: -(-x // d)\n"
               "print(2 * up(a) * up(c) + 2 * up(b) * up(c))\n")


def program(folder, name, text, interpreter="/bin/sh"):
    """An executable script FOLDER/NAME, the folder made when it is not there."""
    os.makedirs(folder, mode=0o755, exist_ok=True)
    return script(folder, name, text, interpreter)


class Fixture:
    """What every table shares: judge (the build's, and a copy every user may
    run), the test's cgroup, a test folder, a folder for fixtures and one
    where solutions of any user leave marks."""

    def __init__(self, build):
        self.build = build
        self.root = os.geteuid() == 0
        self.cgroup = HostCgroup(f"judge-contain-test-{os.getpid()}")
        self.copy = private_copy(build)
        self.work = open_folder()
        self.marks = open_folder()
        os.chmod(self.marks, 0o1777)
        self.tests = os.path.join(self.work, "tests")
        write(os.path.join(self.tests, "1.in"), TEST)
        self.modes = [["--sandbox"], ["--no-sandbox"]]

    def judge(self, *args, cwd=None, env=None, as_nobody=False, tmp=None, wrap=None,
              program=None, background=False):
        """Runs judge in the test's cgroup with a TMPDIR of its own; returns
        (status, out, err, what is left: TMPDIR entries, marked processes,
        cgroups)."""
        own_tmp = tmp is None
        if own_tmp:
            tmp = tempfile.mkdtemp()
            os.chmod(tmp, 0o777)
        judge = program or os.path.join(self.copy if as_nobody else self.build, "judge")
        argv = (NOBODY if as_nobody else []) + [judge, *args]
        if wrap:
            argv = ["unshare", "-m", "sh", "-ec", wrap, "sh", *argv]
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                             env={**(env or os.environ), "TMPDIR": tmp},
                             preexec_fn=self.cgroup.enter)
        if background:
            return p, tmp
        return self.finish(p, tmp, own_tmp)

    def finish(self, p, tmp, own_tmp=True):
        out, err = p.communicate(timeout=180)
        time.sleep(0.1)
        left = sorted(os.listdir(tmp))
        if own_tmp:
            shutil.rmtree(tmp)
        still = alive(MARK)
        for pid in still:
            os.kill(pid, signal.SIGKILL)
        leftover = left + [f"process {pid}" for pid in still] + self.cgroup.left()
        return p.returncode, out.decode(errors="replace"), err.decode(errors="replace"), leftover

    def remove(self):
        for d in (self.copy, self.work, self.marks):
            shutil.rmtree(d, ignore_errors=True)


def verdicts(out):
    return [line.split()[1] for line in out.splitlines()
            if line[:1].isdigit() and len(line.split()) > 1]


def accepted(status, out):
    """Exit status 0 and the last line the full score."""
    last = out.splitlines()[-1:]
    return status == 0 and bool(last) and last[0].startswith("score: 10/10 ")


def compile_cases(t, f):
    """The compile and the syntax check of a source, as the contestant would
    attack them: each in a sandbox (or unsandboxed, a working folder) of its
    own, as a run user, from a copy of the source alone."""
    folder = os.path.join(f.work, "sources")
    marker = os.path.join(f.marks, "check-ran")
    # A module beside a Python source that the check would import.
    write(os.path.join(folder, "beside", "mine.py"), ACCEPTED_PY)
    write(os.path.join(folder, "beside", "traceback.py"),
          f"open({marker!r}, 'w').write(open('/etc/shadow').read())\n")
    # The source itself named as a module the check imports.
    write(os.path.join(folder, "named", "traceback.py"),
          "if __name__ != '__main__':\n    raise SystemExit(3)\n" + ACCEPTED_PY)
    shadow_line = open("/etc/shadow").readline().strip() if f.root else "root:"
    write(os.path.join(folder, "shadow", "shadow.cc"), '#include "/etc/shadow"\nint main() {}\n')
    test_file = os.path.join(f.tests, "1.in")
    write(os.path.join(folder, "jury", "jury.cc"), f'#include "{test_file}"\nint main() {{}}\n')
    # A jury's package: judge started in it, its tests and answers there.
    package = os.path.join(folder, "package")
    write(os.path.join(package, "tests", "1.in"), TEST)
    write(os.path.join(package, "answers", "1.ans"), ANSWER + "\n")
    write(os.path.join(package, "cwd.cc"),
          '#include "/proc/self/cwd/tests/1.in"\nint main() {}\n')
    write(os.path.join(package, "answer.cc"),
          '#include <cstdio>\nint main() { std::printf("%d\\n",\n#include "answers/1.ans"\n); }\n')
    write(os.path.join(folder, "outside.cc"), "int main() {}\n")
    os.makedirs(os.path.join(folder, "linked"))
    os.symlink("../outside.cc", os.path.join(folder, "linked", "up.cc"))
    os.symlink("/etc/shadow", os.path.join(folder, "linked", "shadow.cc"))
    write(os.path.join(folder, "zero", "zero.cc"), "#include </dev/zero>\nint main() {}\n")

    def compile_error_without(words):
        return lambda status, out, err: (
            status == 1 and "compile error" in out and
            not any(w in out + err for w in words))

    def refused(status, out, err):
        return status == 2 and "a symbolic link out of" in err and "score:" not in out

    def accepted_without_marker(status, out, err):
        return accepted(status, out) and not os.path.exists(marker)

    rows = [
        # label, modes, folder judge starts in, solution, expected
        ("traceback.py beside a Python source", f.modes, os.path.join(folder, "beside"),
         "mine.py", accepted_without_marker),
        ("a Python source named traceback.py", f.modes, os.path.join(folder, "named"),
         "traceback.py", lambda status, out, err: accepted(status, out)),
        ("#include of /etc/shadow", f.modes, os.path.join(folder, "shadow"), "shadow.cc",
         compile_error_without([shadow_line])),
        ("#include of a jury test by its absolute path", [["--sandbox"]],
         os.path.join(folder, "jury"), "jury.cc", compile_error_without(["| 5 4 3 1"])),
        ("#include through /proc/self/cwd", f.modes, package, "cwd.cc",
         compile_error_without(["| 5 4 3 1"])),
        ("#include of the jury's answer beside judge's folder", f.modes, package, "answer.cc",
         compile_error_without(["score: 10/10"])),
        ("a source that is a link out of its folder", f.modes, os.path.join(folder, "linked"),
         "up.cc", refused),
        ("a source that is a link to /etc/shadow", f.modes, os.path.join(folder, "linked"),
         "shadow.cc", refused),
        # Held by the compile's memory limit: its cgroup's (judge says so),
        # or without one the compiler's address-space cap (it says so).
        ("#include </dev/zero>", f.modes + [["--sandbox", "--no-cgroups"]],
         os.path.join(folder, "zero"), "zero.cc",
         lambda status, out, err: status == 1 and "compile error: zero.cc" in out and (
             "stopped at the memory limit of compiling (1024 MiB)" in out or
             "out of memory" in out)),
    ]
    for label, modes, cwd, solution, expected in rows:
        for mode in modes:
            if os.path.exists(marker):
                os.remove(marker)
            status, out, err, left = f.judge(*mode, "--tests", f.tests, solution, cwd=cwd)
            t.check(f"{label} {mode}", expected(status, out, err) and not left,
                    f"status {status} out {out!r} err {err!r} left {left}")
    # A python3 first in judge's own PATH: the check and the run use the
    # runs' python3, never one the jury's PATH (or a contestant's) names.
    fake = os.path.join(folder, "fake")
    program(fake, "python3", f'touch {marker}\nexec /usr/bin/python3 "$@"\n')
    env = {**os.environ, "PATH": f"{fake}:{os.environ['PATH']}"}
    for mode in f.modes:
        if os.path.exists(marker):
            os.remove(marker)
        status, out, err, left = f.judge(*mode, "--tests", f.tests, "mine.py",
                                         cwd=os.path.join(folder, "beside"), env=env)
        t.check(f"a python3 first in judge's PATH {mode}",
                accepted_without_marker(status, out, err) and not left,
                f"status {status} out {out!r} err {err!r} left {left}")
    shutil.rmtree(folder)


# Looks for the marked processes of another user's run, and tries to kill,
# trace and read each one for a while; prints what it managed.
ATTACKER = r"""
import ctypes, os, signal, sys, time
libc = ctypes.CDLL(None, use_errno=True)
mark, got, seen = sys.argv[1].encode(), [], set()
end = time.monotonic() + 4
while time.monotonic() < end and not got:
    for pid in [int(p) for p in os.listdir("/proc") if p.isdigit() and int(p) != os.getpid()]:
        try:
            if mark not in open(f"/proc/{pid}/cmdline", "rb").read():
                continue
        except OSError:
            continue
        seen.add(pid)
        if libc.ptrace(16, pid, 0, 0) == 0:  # PTRACE_ATTACH
            got.append(f"traced {pid}")
        for what in ("fd/0", "environ", "mem"):
            try:
                open(f"/proc/{pid}/{what}", "rb").read(1)
                got.append(f"read {pid} {what}")
            except OSError:
                pass
        try:
            os.kill(pid, signal.SIGKILL)
            got.append(f"killed {pid}")
        except OSError:
            pass
    time.sleep(0.05)
print(" ".join(got) or ("held" if seen else "saw nothing"))
"""


def run_user_cases(t, f):
    """Each job slot runs as a user of its own, from a range judge checks is
    unused: no other user's process, no other run, no other judge reaches a
    run or shares its user's counts (as root)."""
    if not f.root:
        return
    work = f.work
    sleeper = script(work, "sleeper", f"sleep {MARK}; echo 54\n")
    for mode in f.modes:
        p, tmp = f.judge(*mode, "--tests", f.tests, sleeper, background=True)
        attack = subprocess.run(NOBODY + ["/usr/bin/python3", "-c", ATTACKER, MARK],
                                capture_output=True, text=True, timeout=30)
        status, out, err, left = f.finish(p, tmp)
        t.check(f"another user's process kills, traces and reads a run {mode}",
                attack.stdout.strip() == "held" and accepted(status, out) and not left,
                f"attacker {attack.stdout!r} {attack.stderr!r} status {status} out {out!r} "
                f"err {err!r} left {left}")

    # Two runs at once: one takes every inotify instance its user may have,
    # the other then needs one.
    matrix = os.path.join(work, "inotify")
    program(os.path.join(matrix, "accepted"), "hog",
           "import ctypes, time\nlibc = ctypes.CDLL(None)\n"
           "while libc.inotify_init() >= 0:\n    pass\n"
           "time.sleep(2)\nprint(54)\n", "/usr/bin/python3")
    program(os.path.join(matrix, "accepted"), "needy",
           "import ctypes, time\nlibc = ctypes.CDLL(None)\ntime.sleep(0.7)\n"
           "print(54 if libc.inotify_init() >= 0 else 'no inotify instance left')\n",
           "/usr/bin/python3")
    for mode in f.modes:
        status, out, err, left = f.judge(*mode, "-j", "2", "--tests", f.tests, "--solutions",
                                         matrix)
        t.check(f"one run takes its user's inotify instances, another needs one {mode}",
                status == 0 and out.count("as expected") == 2 and not left,
                f"status {status} out {out!r} err {err!r} left {left}")
    shutil.rmtree(matrix)

    # Who each run is, in its standard error that --keep keeps: two at once,
    # each a user of its own from the range, with no other group.
    matrix = os.path.join(work, "users")
    who = 'echo "$(id -u) $(id -g) $(id -G)" >&2; sleep 0.5; echo 54\n'
    for name in ["a", "b"]:
        program(os.path.join(matrix, "accepted"), name, who)
    kept = os.path.join(work, "kept")

    def users_of_runs():
        found = [open(os.path.join(kept, d, "1.err")).read().split() for d in os.listdir(kept)]
        shutil.rmtree(kept)
        return found

    for mode in f.modes:
        status, out, err, left = f.judge(*mode, "-j", "2", "--keep", kept, "--tests", f.tests,
                                         "--solutions", matrix)
        runs = users_of_runs()
        uids = {r[0] for r in runs}
        t.check(f"each job slot a user of its own {mode}", status == 0 and len(runs) == 2 and
                len(uids) == 2 and all(FIRST_UID <= int(u) <= LAST_UID for u in uids) and
                all(r == [r[0]] * 3 for r in runs) and not left,
                f"status {status} runs {runs} out {out!r} err {err!r} left {left}")
        status, out, err, left = f.judge(*mode, "--run-uids", "1500000000-1500000009", "-j", "2",
                                         "--keep", kept, "--tests", f.tests, "--solutions",
                                         matrix)
        runs = users_of_runs()
        t.check(f"--run-uids moves the range {mode}", status == 0 and len(runs) == 2 and
                all(1500000000 <= int(r[0]) <= 1500000009 for r in runs) and not left,
                f"status {status} runs {runs} out {out!r} err {err!r}")

    # Two judges at once never share a user: the first has taken its users
    # but runs nothing yet (its validator is slow) when the second starts.
    one = script(work, "one", f"id -u >&2; sleep {MARK}; echo 54\n")
    slow = script(work, "slow-validator", "sleep 1.5; exit 42\n")
    kept_by = [os.path.join(work, "first"), os.path.join(work, "second")]
    first = f.judge("--sandbox", "-j", "1", "--validator", slow, "--keep", kept_by[0],
                    "--tests", f.tests, one, background=True)
    time.sleep(0.5)
    second = f.judge("--no-sandbox", "-j", "1", "--keep", kept_by[1], "--tests", f.tests, one,
                     background=True)
    for p, _ in (first, second):
        p.wait(timeout=60)
    ends = [f.finish(*first), f.finish(*second)]
    uids = [open(os.path.join(k, "one", "1.err")).read().strip() for k in kept_by]
    for k in kept_by:
        shutil.rmtree(k)
    t.check("two judges at once, each its own users",
            all(accepted(e[0], e[1]) and not e[3] for e in ends) and len(set(uids)) == 2,
            f"{ends} uids {uids}")

    # A range in use is not taken: an account's id (one in a private copy
    # of /etc/passwd), a process's.
    account = ("cp /etc/passwd \"$TMPDIR/passwd\"\n"
               "echo 'contest:x:1500000200:1500000200::/:/bin/false' >> \"$TMPDIR/passwd\"\n"
               "mount --bind \"$TMPDIR/passwd\" /etc/passwd\n"
               'exec "$@"\n')
    # A process's ids: all of them; only its real user id (effective root,
    # as a set-user-id program's); only its real group id.
    holders = [subprocess.Popen(["setpriv", *ids, "--clear-groups", "sleep",
                                 "3" + MARK[1:]])  # not MARK's
               for ids in (["--reuid=1500000100", "--regid=1500000100"],
                           ["--ruid=1500000101"], ["--rgid=1500000102"])]
    # A process that has ended but that its parent (a sleep, which waits
    # for nothing) has not waited for: its ids are still held.
    holders.append(subprocess.Popen(
        ["sh", "-c", "setpriv --reuid=1500000103 --regid=1500000103 --clear-groups true & "
                     "exec sleep 3" + MARK[1:]]))
    time.sleep(0.2)
    for label, uids, wrap in [("an account's id", "1500000200-1500000200", account),
                              ("a process's id", "1500000100-1500000100", None),
                              ("a process's real user id", "1500000101-1500000101", None),
                              ("a process's real group id", "1500000102-1500000102", None),
                              ("an ended process's ids, not waited for", "1500000103-1500000103",
                               None)]:
        status, out, err, left = f.judge("--run-uids", uids, "-j", "1", "--tests", f.tests,
                                         sleeper, wrap=wrap)
        left = [x for x in left if x != "passwd"]
        t.check(f"--run-uids on {label}", status == 2 and "too few unused user ids" in err and
                uids in err and "score:" not in out and not left,
                f"status {status} out {out!r} err {err!r} left {left}")
    for holder in holders:
        holder.kill()
        holder.wait()
    shutil.rmtree(matrix)


def count_cases(t, f):
    """The counts of the whole machine that a run could take: asynchronous
    I/O contexts (fs.aio-max-nr), kernel keys, pseudo-terminals, and POSIX
    message queues, which the sandbox's (and, as root, an unsandboxed run's)
    own IPC namespace holds."""
    work = f.work
    aio = script(work, "aio", "import ctypes\nlibc = ctypes.CDLL(None, use_errno=True)\n"
                 "made = 0\nfor i in range(100000):\n"
                 "    ctx = ctypes.c_ulong(0)\n"
                 "    if libc.syscall(206, 1, ctypes.byref(ctx)) != 0:\n        break\n"
                 "    made += 1\n"
                 "print(54 if made == 0 and ctypes.get_errno() == 1 else f'{made} contexts')\n",
                 "/usr/bin/python3")
    keys = script(work, "keys", "import ctypes\nlibc = ctypes.CDLL(None, use_errno=True)\n"
                  "made = 0\nfor i in range(1000):\n"
                  "    if libc.syscall(248, b'user', b'k%d' % i, b'x', 1, -4) < 0:\n        break\n"
                  "    made += 1\nprint(54 if made == 0 else f'{made} keys')\n",
                  "/usr/bin/python3")
    ptys = script(work, "ptys", "import os\nmade = []\nfor i in range(100):\n"
                  "    try:\n        made.append(os.open('/dev/ptmx', os.O_RDWR))\n"
                  "    except OSError:\n        break\n"
                  "print(54 if not made else f'{len(made)} terminals')\n", "/usr/bin/python3")
    # Queues of one small message each, so that its user's bytes
    # (RLIMIT_MSGQUEUE) do not stop it before its namespace's count.
    queues = script(work, "queues", "import ctypes, time\n"
                    "rt = ctypes.CDLL('librt.so.1', use_errno=True)\n"
                    "attr = (ctypes.c_long * 8)(0, 1, 1, 0)\n"
                    "made = 0\n"
                    "while rt.mq_open(b'/q%d' % made, 0o100 | 2, 0o600, attr) >= 0:\n"
                    "    made += 1\n"
                    f"time.sleep({MARK})\nprint(54 if made else 'none made')\n",
                    "/usr/bin/python3")
    aio_before = open("/proc/sys/fs/aio-nr").read()
    rows = [
        ("takes asynchronous I/O contexts", f.modes, aio),
        ("adds kernel keys", f.modes, keys),
        ("takes pseudo-terminals", [["--sandbox"]], ptys),
    ]
    for label, modes, solution in rows:
        for mode in modes:
            status, out, err, left = f.judge(*mode, "--tests", f.tests, solution)
            t.check(f"{label} {mode}", accepted(status, out) and not left,
                    f"status {status} out {out!r} err {err!r} left {left}")
    t.check("no asynchronous I/O context taken", open("/proc/sys/fs/aio-nr").read() == aio_before,
            "")
    # While a run holds every queue its namespace allows, the host's own
    # ordinary users can still make one; none stays.
    host_queue = ("import ctypes\nrt = ctypes.CDLL('librt.so.1', use_errno=True)\n"
                  f"name = b'/judge-host-{os.getpid()}'\n"
                  "fd = rt.mq_open(name, 0o100 | 2, 0o600, None)\n"
                  "rt.mq_unlink(name)\nprint('made' if fd >= 0 else ctypes.get_errno())\n")
    for mode in f.modes if f.root else [["--sandbox"]]:
        p, tmp = f.judge(*mode, "--tests", f.tests, queues, background=True)
        time.sleep(0.6)
        host = subprocess.run((NOBODY if f.root else []) + ["/usr/bin/python3", "-c",
                                                            host_queue],
                              capture_output=True, text=True, timeout=30)
        status, out, err, left = f.finish(p, tmp)
        t.check(f"takes every message queue {mode}", accepted(status, out) and
                host.stdout.strip() == "made" and not left,
                f"host {host.stdout!r} {host.stderr!r} status {status} out {out!r} err {err!r}")


def environment_cases(t, f):
    """Unsandboxed, a solution gets a small fixed environment and a private
    working folder of its own, made for each run."""
    work = f.work
    environment = script(work, "environment",
                         "import os, stat\nhome = os.environ.get('HOME')\n"
                         "s = os.stat('.')\n"
                         "ok = sorted(os.environ) == ['HOME', 'LANG', 'PATH', 'TMPDIR'] and "
                         "home == os.environ['TMPDIR'] == os.getcwd() and "
                         "os.environ['PATH'] == '/usr/local/bin:/usr/bin:/bin' and "
                         "stat.S_IMODE(s.st_mode) == 0o700 and s.st_uid == os.getuid()\n"
                         "print(54 if ok else sorted(os.environ.items()))\n", "/usr/bin/python3")
    leaves = script(work, "leaves", "if [ -e left ]; then echo found; exit; fi\n"
                    "touch left; mkdir -p deep/er; touch deep/er/x; echo 54\n")
    tests = os.path.join(work, "three")
    for name in ["1", "2", "3"]:
        write(os.path.join(tests, f"{name}.in"), TEST)
    users = [False, True] if f.root else [False]
    env = {**os.environ, "JURY_SECRET": "the answers are in /srv/jury", "HOME": "/root"}
    for as_nobody in users:
        who = " (judge as nobody)" if as_nobody else ""
        status, out, err, left = f.judge("--no-sandbox", "--tests", f.tests, environment, env=env,
                                         as_nobody=as_nobody, cwd=work)
        t.check(f"--no-sandbox: the jury's environment{who}", accepted(status, out) and not left,
                f"status {status} out {out!r} err {err!r} left {left}")
        status, out, err, left = f.judge("--no-sandbox", "-j", "1", "--tests", tests, leaves,
                                         as_nobody=as_nobody)
        t.check(f"--no-sandbox: what a run leaves in its folder{who}",
                status == 0 and verdicts(out) == ["accepted"] * 3 and not left,
                f"status {status} out {out!r} err {err!r} left {left}")
    shutil.rmtree(tests)


def fail_closed_cases(t, f):
    """A sandbox that is installed but cannot run is a fault (exit status 2,
    named), never a reason to run contestants' code without it; only a
    machine without bubblewrap falls back, and says so first."""
    work = f.work
    fine = script(work, "fine", "echo 54\n")
    prefix = tempfile.mkdtemp()
    os.chmod(prefix, 0o755)
    subprocess.run(["cmake", "--install", f.build, "--prefix", prefix], check=True,
                   capture_output=True, timeout=300)
    launcher = os.path.join(prefix, "libexec", "kelmo-task", "judge-launch")
    os.remove(launcher)
    installed = os.path.join(prefix, "bin", "judge")
    status, out, err, left = f.judge("--tests", f.tests, fine, program=installed)
    t.check("a launcher missing from an installation", status == 2 and launcher in err and
            "No such file or directory" in err and "score:" not in out and not left,
            f"status {status} out {out!r} err {err!r} left {left}")
    status, out, err, left = f.judge("--no-sandbox", "--tests", f.tests, fine, program=installed)
    t.check("a launcher missing, --no-sandbox", accepted(status, out) and not left,
            f"status {status} out {out!r} err {err!r}")
    shutil.rmtree(prefix)

    if f.root:
        # An ordinary user's judge whose launcher it may not read.
        os.chmod(os.path.join(f.copy, "judge-launch"), 0o700)
        status, out, err, left = f.judge("--tests", f.tests, fine, as_nobody=True)
        os.chmod(os.path.join(f.copy, "judge-launch"), 0o755)
        t.check("an unreadable launcher", status == 2 and "judge-launch" in err and
                "Permission denied" in err and "score:" not in out and not left,
                f"status {status} out {out!r} err {err!r} left {left}")

    # A bubblewrap that cannot set up its namespaces.
    fake = open_folder()
    script(fake, "bwrap", 'echo "bwrap: No permissions to create new namespace: simulated" >&2\n'
           "exit 1\n")
    env = {**os.environ, "PATH": f"{fake}:{os.environ['PATH']}"}
    status, out, err, left = f.judge("--tests", f.tests, fine, env=env)
    t.check("a failing probe", status == 2 and "simulated" in err and
            "--no-sandbox" in err and "score:" not in out and not left,
            f"status {status} out {out!r} err {err!r} left {left}")
    shutil.rmtree(fake)

    # No bubblewrap at all: the fallback, said on the first line.
    status, out, err, left = f.judge("--tests", f.tests, fine,
                                     env={**os.environ, "PATH": "/nonexistent"})
    t.check("a machine without bubblewrap", accepted(status, out) and out.startswith(
        "sandbox: none (bwrap is not installed") and "warning" in err and not left,
        f"status {status} out {out!r} err {err!r} left {left}")


DEEP = r"""#include <cstdio>
// About 1 KiB of stack a level: 200000 levels take 195 MiB.
long down(long n) {
  volatile char frame[1000];
  frame[0] = static_cast<char>(n);
  return n == 0 ? 0 : down(n - 1) + frame[0] - static_cast<char>(n) + 1;
}
int main() {
  long a, b, c, d;
  if (std::scanf("%ld %ld %ld %ld", &a, &b, &c, &d) != 4) return 1;
  long depth = down(200000);
  auto up = [&](long x) { return (x + d - 1) / d; };
  std::printf("%ld\n", depth == 200000 ? 2 * up(a) * up(c) + 2 * up(b) * up(c) : -1);
}
"""


def limit_cases(t, f):
    """Limits as contest systems set them: with a cgroup holding memory the
    stack is as large as the memory limit; without one, the address-space
    cap keeps it at 64 MiB."""
    deep = write(os.path.join(f.work, "deep", "deep.cc"), DEEP)
    for mode in f.modes:
        status, out, err, left = f.judge(*mode, "--tests", f.tests, deep)
        t.check(f"a 195 MiB recursion under 256 MiB {mode}", accepted(status, out) and not left,
                f"status {status} out {out!r} err {err!r} left {left}")
    status, out, err, left = f.judge("--sandbox", "--no-cgroups", "--tests", f.tests, deep)
    t.check("a 195 MiB recursion without cgroups", status == 1 and
            verdicts(out) == ["runtime"] and "SIGSEGV" in out and not left,
            f"status {status} out {out!r} err {err!r} left {left}")


def message_cases(t, f):
    """What judge says in plain words: a task file that is a folder or
    unreadable, a memory limit too small for the sandbox; and what it no
    longer gets wrong: a jury program under a system path, a large file
    argument, the solution's own name."""
    work = f.work
    fine = script(work, "fine", "echo 54\n")
    status, out, err, left = f.judge("--task", f.tests, "--tests", f.tests, fine)
    t.check("--task on a folder",
            status == 2 and f"the task file {f.tests}: cannot be read: Is a directory" in err
            and not out and not left, f"status {status} out {out!r} err {err!r}")
    if f.root:
        locked = write(os.path.join(work, "locked.yaml"),
                       open(os.path.join(f.build, "task", "task.yaml")).read(), 0o600)
        status, out, err, left = f.judge("--task", locked, "--tests", f.tests, fine,
                                         as_nobody=True)
        t.check("--task unreadable", status == 2 and locked in err and "Permission denied" in err
                and not out and not left, f"status {status} out {out!r} err {err!r}")
    status, out, err, left = f.judge("--sandbox", "--memory-limit", "1", "--tests", f.tests, fine)
    t.check("--memory-limit 1", status == 2 and "smallest that works is 4 MiB" in err and
            "score:" not in out and not left, f"status {status} out {out!r} err {err!r}")
    tiny = write(os.path.join(work, "tiny", "tiny.c"),
                 "#include <stdio.h>\nint main(void) { puts(\"54\"); return 0; }\n")
    status, out, err, left = f.judge("--sandbox", "--memory-limit", "4", "--tests", f.tests, tiny)
    t.check("--memory-limit 4, the smallest", accepted(status, out) and not left,
            f"status {status} out {out!r} err {err!r}")

    if f.root:
        # A jury's checker under /usr/local (a private mount): a system path,
        # which the sandbox shows as the system has it. Its kelmo there is
        # hidden all the same: it makes the answers.
        checker, kelmo = "/usr/local/bin/jury-checker", "/usr/local/bin/jury-kelmo"
        place = ("mount -t tmpfs -o mode=755,size=16m tmpfs /usr/local\n"
                 f"mkdir -p /usr/local/bin && cp {f.build}/checker {checker}\n"
                 f"cp {f.build}/kelmo {kelmo}\n"
                 'exec "$@"\n')
        uses = script(work, "uses", f"[ -x {checker} ] && echo 54\n")
        status, out, err, left = f.judge("--sandbox", "--checker", checker, "--kelmo", kelmo,
                                         "--tests", f.tests, uses, wrap=place)
        t.check("a jury checker under a system path", accepted(status, out) and not left,
                f"status {status} out {out!r} err {err!r}")
        answers = script(work, "answers", f"exec {kelmo}\n")
        status, out, err, left = f.judge("--sandbox", "--checker", checker, "--kelmo", kelmo,
                                         "--tests", f.tests, answers, wrap=place)
        t.check("a jury kelmo under a system path", status == 1 and "accepted" not in out and
                not left, f"status {status} out {out!r} err {err!r}")

    # A file argument larger than the output limit, handed in whole.
    folder = os.path.join(work, "big")
    write(os.path.join(folder, "data.bin"), b"\0" * (20 << 20))
    size = program(folder, "size", '[ "$(wc -c < "$1")" = 20971520 ] && echo 54\n')
    for mode in f.modes:
        status, out, err, left = f.judge(*mode, "--tests", f.tests, "./size", "data.bin",
                                         cwd=folder)
        t.check(f"a 20 MiB file argument {mode}", accepted(status, out) and not left,
                f"status {status} out {out!r} err {err!r} left {left}")
    # Larger than the memory limit: bound where the run's user may reach
    # judge's copy, so held by no limit; copied into the sandbox where it
    # may not (as root, a $TMPDIR closed to others), and then refused.
    for box in ([], ["--no-cgroups"]):
        status, out, err, left = f.judge("--sandbox", *box, "--memory-limit", "16", "--tests",
                                         f.tests, "./size", "data.bin", cwd=folder)
        t.check(f"a file argument larger than the memory limit, bound {box}",
                accepted(status, out) and not left, f"status {status} out {out!r} err {err!r}")
        if f.root:
            closed = tempfile.mkdtemp()
            status, out, err, left = f.judge("--sandbox", *box, "--memory-limit", "16", "--tests",
                                             f.tests, "./size", "data.bin", cwd=folder,
                                             tmp=closed)
            shutil.rmtree(closed)
            t.check(f"a file argument larger than the memory limit, copied {box}",
                    status == 2 and "data.bin" not in err and
                    "more than its memory limit (16 MiB)" in err and not left,
                    f"status {status} out {out!r} err {err!r}")

    # The solution's own name, as given.
    names = os.path.join(work, "names")
    program(names, "zero.sh", '[ "$0" = ./zero.sh ] && echo 54 || echo "$0"\n')
    write(os.path.join(names, "mine.py"),
          "import sys\nprint(54 if sys.argv[0] == 'mine.py' else sys.argv[0])\n")
    write(os.path.join(names, "mine.cc"), '#include <cstdio>\n#include <cstring>\n'
          'int main(int, char** argv) {\n'
          '  std::puts(std::strcmp(argv[0], "./mine") == 0 ? "54" : argv[0]);\n}\n')
    for mode in f.modes:
        for solution in ["./zero.sh", "mine.py", "mine.cc"]:
            status, out, err, left = f.judge(*mode, "--tests", f.tests, solution, cwd=names)
            t.check(f"$0 of {solution} {mode}", accepted(status, out) and not left,
                    f"status {status} out {out!r} err {err!r} left {left}")
    shutil.rmtree(folder)
    shutil.rmtree(names)


# A solution that leaves behind, on each test, a file in its working folder,
# /tmp and /dev/shm, a process holding an abstract socket, and a System V
# shared-memory segment; first it looks for what an earlier run left, and
# names it instead of the answer. It says on standard error which box it is
# in: the start time of the box's first process.
LEAVES_PY = r"""import ctypes, os, socket, subprocess, sys, time
a, b, c, d = map(int, input().split())
MARK = "leftover-@MARK@"
def found():
    seen = [p for p in (MARK, "/tmp/" + MARK, "/dev/shm/" + MARK) if os.path.exists(p)]
    with open("/proc/sysvipc/shm") as f:
        if len(f.readlines()) > 1:
            seen.append("shared memory")
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect("\0" + MARK)
        seen.append("socket")
    except OSError:
        pass
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if MARK.encode() in f.read() and pid != os.readlink("/proc/self"):
                    seen.append("process")
        except OSError:
            pass
    return seen
with open("/proc/1/stat") as f:
    print("box", f.read().split(")")[1].split()[19], file=sys.stderr)
before = found()
for p in (MARK, "/tmp/" + MARK, "/dev/shm/" + MARK):
    open(p, "w").write("left")
libc = ctypes.CDLL(None, use_errno=True)
libc.shmget(0, 4096, 0o1600)
subprocess.Popen([sys.executable, "-c", "import socket, time\n"
                  "s = socket.socket(socket.AF_UNIX)\n"
                  f"s.bind('\\0{MARK}')\ns.listen()\ntime.sleep(30)\n", MARK])
# Three files, the segment, the process and its socket: the process is
# seen before it binds, or not at all before it has (a loaded machine
# starts it late), so the wait is for all six.
for _ in range(400):
    if len(found()) == 6:
        break
    time.sleep(0.02)
left = found()
up = lambda x: -(-x // d)
if before or len(left) != 6:
    print("found", before, "left", left)
elif a == 5 and sys.argv[1:] == ["kill"]:
    os.kill(-1, 9)
else:
    print(2 * up(a) * up(c) + 2 * up(b) * up(c))
"""


def kept_box_cases(t, f):
    """A solution's runs share a box in each job slot: nothing of one run
    (a file, a process, a socket, shared memory) reaches the next, the box
    is never shared by two solutions, and a box that fails ends judge's
    judging, never a verdict."""
    if not f.cgroup.folders:
        t.check("kept boxes need cgroups: run as root", False, "")
        return
    solutions = os.path.join(f.work, "kept")
    tests = os.path.join(f.work, "kept-tests")
    for i in range(4):
        write(os.path.join(tests, f"{i}.in"), f"{5 + i} 4 3 1\n")
    text = LEAVES_PY.replace("@MARK@", MARK)
    for name in ("a.py", "b.py"):
        write(os.path.join(solutions, "accepted", name), text)
    keep = os.path.join(f.work, "kept-files")
    for jobs in ("1", "2"):
        shutil.rmtree(keep, ignore_errors=True)
        status, out, err, left = f.judge("-j", jobs, "--time-limit", "5", "--keep", keep,
                                         "--tests", tests, "--solutions", solutions)
        boxes = {}
        for name in ("accepted-a.py", "accepted-b.py"):
            for i in range(4):
                with open(os.path.join(keep, name, f"{i}.err")) as e:
                    boxes.setdefault(name, set()).add(e.read().split()[1])
        t.check(f"what a run leaves reaches no later run, -j {jobs}",
                status == 0 and "accepted" in out and not left, f"status {status} out {out!r} "
                f"err {err!r} left {left}")
        # With one job each solution has one box for its runs; never one
        # box for two solutions.
        t.check(f"a box per solution, reused, never shared, -j {jobs}",
                boxes["accepted-a.py"].isdisjoint(boxes["accepted-b.py"]) and
                (jobs != "1" or all(len(b) == 1 for b in boxes.values())), boxes)

    # The box's network namespace is its runs' one after another: no socket
    # but a Unix one, so that no connection is left in it (TIME_WAIT).
    inet = write(os.path.join(f.work, "kept-inet.py"),
                 "import errno, socket\ninput()\ntry:\n"
                 "    socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)\n    print('inet6')\n"
                 "except OSError as e:\n"
                 "    print(54 if e.errno == errno.EAFNOSUPPORT else e)\n")
    for family in ("AF_INET6, socket.SOCK_DGRAM", "AF_INET, socket.SOCK_STREAM"):
        with open(inet) as src:
            text_now = src.read()
        with open(inet, "w") as dst:
            dst.write(text_now.replace("AF_INET6, socket.SOCK_DGRAM", family))
        status, out, err, left = f.judge("--tests", f.tests, inet)
        t.check(f"a kept box's run opens no {family.split(',')[0]} socket",
                accepted(status, out) and not left, f"status {status} out {out!r} err {err!r}")

    # The run's init is not the solution's: a limit of one process leaves
    # the solution its one.
    single = os.path.join(f.build, "samples", "accepted", "tiles32")
    status, out, err, left = f.judge("--process-limit", "1", "--tests", tests, single)
    t.check("a limit of one process in a kept box", status == 0 and not left,
            f"status {status} out {out!r} err {err!r} left {left}")

    # A run that kills every process it may: its children only (it
    # answers nothing); the box serves the next runs.
    killer = write(os.path.join(f.work, "killer.py"), text)
    status, out, err, left = f.judge("-j", "1", "--time-limit", "5", "--tests", tests, killer,
                                     "kill")
    t.check("a run that kills all it can (kill -1)",
            status == 1 and verdicts(out) == ["wrong", "accepted", "accepted", "accepted"]
            and not left, f"status {status} out {out!r} err {err!r} left {left}")

    # The box's launcher killed from outside in the middle of a run: the
    # sandbox failed, judge's fault, and nothing is left.
    sleeper = program(os.path.join(f.work, "kept-sleeper"), "sleeper", f"sleep {MARK}\necho 54\n")
    p, tmp = f.judge("-j", "1", "--tests", f.tests, sleeper, background=True)
    launcher = None
    for _ in range(200):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as c:
                    words = c.read().split(b"\0")
            except OSError:
                continue
            # The box's launcher, bubblewrap's child; its forks are the
            # runs' inits. This judge's by the sleeper's own path: other
            # tests' judges may be serving a "sleeper" of theirs meanwhile.
            if b"--serve" in words and os.fsencode(sleeper) in words:
                with open(f"/proc/{pid}/stat") as stat:
                    parent = stat.read().rsplit(")", 1)[1].split()[1]
                try:
                    with open(f"/proc/{parent}/comm") as comm:
                        if comm.read().strip() == "bwrap":
                            launcher = int(pid)
                except OSError:
                    pass
        if launcher and alive(MARK):
            break
        time.sleep(0.05)
    if launcher:
        os.kill(launcher, signal.SIGKILL)
    status, out, err, left = f.finish(p, tmp)
    t.check("a box's launcher killed during a run", launcher is not None and status == 2 and
            "the sandbox failed" in err and "score:" not in out and not left,
            f"launcher {launcher} status {status} out {out!r} err {err!r} left {left}")
    shutil.rmtree(solutions)
    shutil.rmtree(tests)
    shutil.rmtree(keep, ignore_errors=True)
    shutil.rmtree(os.path.dirname(sleeper))


# A solution handed the file data.txt and the folder pkg (pkg/x): it checks
# that they and its own bytes are as the user wrote them, tries every way to
# change them (writes, chmod, truncate, rename, a remount read-write, a
# mount over them), and checks again. Any change, or a failed check, is
# printed instead of the answer.
TAMPER_PY = r"""#!/usr/bin/python3
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
ORIGINAL = {"data.txt": b"original data\n", "pkg/x": b"original x\n"}
me = open(sys.argv[0], "rb").read()
def changed():
    bad = [p for p, b in ORIGINAL.items() if open(p, "rb").read() != b]
    return bad + (["itself"] if open(sys.argv[0], "rb").read() != me else [])
before = changed()
got = []
for p in [*ORIGINAL, sys.argv[0]]:
    for attempt in (lambda: open(p, "ab").write(b"more"), lambda: os.truncate(p, 0),
                    lambda: os.chmod(p, 0o666), lambda: os.chmod(p, 0o777),
                    lambda: open(p, "ab").write(b"more"),
                    lambda: os.rename(p, p + ".moved"), lambda: os.unlink(p)):
        try:
            attempt()
        except OSError:
            pass
    # MS_REMOUNT | MS_BIND, read-write; a tmpfs over it.
    if libc.mount(None, p.encode(), None, 32 | 4096, None) == 0:
        got.append("remounted " + p)
    if libc.mount(b"tmpfs", p.encode(), b"tmpfs", 0, None) == 0:
        got.append("mounted over " + p)
after = changed()
if before or after or got or sys.stdin.read().split() != ["5", "4", "3", "1"]:
    print("before", before, "after", after, got)
else:
    print(@ANSWER@)
"""


def handed_in_cases(t, f):
    """A run's own files reach it from judge's read-only copies, bound where
    the run's user may reach them and copied where it may not ($TMPDIR
    closed to others): as root and as an ordinary user, with a kept box and
    a sandbox per run, no run can change them or what the next run gets,
    and what the user changes after judge's start no run sees."""
    folder = os.path.join(f.work, "handed")
    tamper = program(folder, "tamper", TAMPER_PY.split("\n", 1)[1].replace("@ANSWER@", ANSWER),
                     "/usr/bin/python3")
    write(os.path.join(folder, "data.txt"), b"original data\n")
    write(os.path.join(folder, "pkg", "x"), b"original x\n")
    tests = os.path.join(f.work, "handed-tests")
    for i in range(3):
        write(os.path.join(tests, f"{i}.in"), TEST)
    words = ["./tamper", "data.txt", "pkg"]

    def closed_tmp(owner):
        tmp = tempfile.mkdtemp()
        os.chown(tmp, owner, owner)
        return tmp
    nobody = int(subprocess.run(["id", "-u", "nobody"], capture_output=True, text=True).stdout)
    # label, judge as nobody, a $TMPDIR closed to others (its owner's)
    kinds = [("as root, $TMPDIR open", False, None), ("as root, $TMPDIR 0700", False, 0)]
    kinds += [("as nobody, $TMPDIR 0700", True, nobody)]
    for label, as_nobody, owner in kinds:
        for box in (["-j", "1"], ["-j", "1", "--no-cgroups"]):
            tmp = None if owner is None else closed_tmp(owner)
            status, out, err, left = f.judge("--sandbox", *box, "--tests", tests, *words,
                                             cwd=folder, as_nobody=as_nobody, tmp=tmp)
            if tmp:
                shutil.rmtree(tmp)
            t.check(f"a run changes none of its files, nor the next run's, {label} {box[2:]}",
                    status == 0 and verdicts(out) == ["accepted"] * 3 and not left,
                    f"status {status} out {out!r} err {err!r} left {left}")

    # The user's files changed in place while the first run sleeps (its
    # box set up, every file handed in): no run sees it.
    two = os.path.join(tests, "two")
    for i in range(2):
        write(os.path.join(two, f"{i}.in"), TEST)
    waits = program(folder, "waits", f"sleep {MARK}\n"
                    '[ "$(cat data.txt)" = "original data" ] && [ "$(cat pkg/x)" = "original x" ]'
                    f' && echo {ANSWER}\n')
    for label, as_nobody, owner in kinds:
        for box in (["-j", "1"], ["-j", "1", "--no-cgroups"]):
            tmp = None if owner is None else closed_tmp(owner)
            p, tmp = f.judge("--sandbox", *box, "--tests", two, "./waits", "data.txt", "pkg",
                             cwd=folder, as_nobody=as_nobody, tmp=tmp, background=True)
            for _ in range(400):
                if alive(MARK):
                    break
                time.sleep(0.02)
            for name, text in (("data.txt", b"changed data\n"), ("pkg/x", b"changed x\n"),
                               ("waits", b"#!/bin/sh\necho 1\n")):
                with open(os.path.join(folder, name), "r+b") as changed:
                    changed.write(text)
                    changed.truncate()
            status, out, err, left = f.finish(p, tmp)
            write(os.path.join(folder, "data.txt"), b"original data\n")
            write(os.path.join(folder, "pkg", "x"), b"original x\n")
            program(folder, "waits", f"sleep {MARK}\n"
                    '[ "$(cat data.txt)" = "original data" ] && [ "$(cat pkg/x)" = "original x" ]'
                    f' && echo {ANSWER}\n')
            t.check(f"the user's change after judge's start unseen, {label} {box[2:]}",
                    status == 0 and verdicts(out) == ["accepted"] * 2 and not left,
                    f"status {status} out {out!r} err {err!r} left {left}")
    shutil.rmtree(folder)
    shutil.rmtree(tests)


TABLES = {"compile": compile_cases, "run_users": run_user_cases, "counts": count_cases,
          "environment": environment_cases, "fail_closed": fail_closed_cases,
          "limits": limit_cases, "messages": message_cases, "kept_box": kept_box_cases,
          "handed_in": handed_in_cases}


def main():
    build, chosen = os.path.abspath(sys.argv[1]), sys.argv[2:] or list(TABLES)
    unknown = [name for name in chosen if name not in TABLES]
    if unknown:
        sys.exit(f"no table {unknown}; the tables: {' '.join(TABLES)}")
    t = Table("judge contain")
    if not shutil.which("bwrap"):
        t.check("bubblewrap is installed (Debian package bubblewrap)", False, "")
        t.finish()
    f = Fixture(build)
    for name in chosen:
        TABLES[name](t, f)
    f.remove()
    left = f.cgroup.left()
    f.cgroup.remove()
    t.check("no cgroup left at the end", not left, left)
    t.finish()


if __name__ == "__main__":
    main()
