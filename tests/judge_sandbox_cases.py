"""judge's sandbox against hostile solutions, and judge's word on folders
and tests that are not as they should be. Every hostile solution runs under
judge as root and as an ordinary user (nobody, through setpriv, when this
runs as root), and prints the answer 54 only when what it tried failed, so
that its verdict says whether the sandbox held and its received line what
got through; after each, nothing may be left in judge's TMPDIR.

    python3 judge_sandbox_cases.py BUILD_DIR

judge, its launcher and the jury's programs are copied to a folder that
every user may read, in the build tree's layout.
"""
import hashlib
import os
import platform
import shutil
import stat
import subprocess
import sys
import tempfile

from harness import NOBODY, Table, open_folder, private_copy, write

# What the sample test 5 4 3 1 is answered with.
ANSWER = "54"
TEST = b"5 4 3 1\n"


def program(path, text):
    return write(path, text, 0o755)


def run_judge(as_user, judge, args, cwd=None, tmp=None, wrap=None, timeout=120):
    """Runs judge as `as_user` (a setpriv prefix, or [] for this user) with a
    TMPDIR of its own; returns (status, out, err, what is left in TMPDIR).
    `wrap` runs the whole command line through a shell script instead (for a
    private mount namespace): "$@" is the command."""
    own_tmp = tmp is None
    if own_tmp:
        tmp = tempfile.mkdtemp()
        os.chmod(tmp, 0o777)
    command = [*as_user, judge, *args]
    if wrap:
        command = ["unshare", "-m", "sh", "-ec", wrap, "sh", *command]
    p = subprocess.run(command, capture_output=True, timeout=timeout, cwd=cwd,
                       env={**os.environ, "TMPDIR": tmp, MARK: "leaked"})
    left = os.listdir(tmp) if os.path.isdir(tmp) else []
    if own_tmp:
        shutil.rmtree(tmp)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), left


def all_accepted(out, tests):
    lines = [line for line in out.splitlines() if not line.startswith("limits: ")]
    return len(lines) == tests + 2 and lines[0] == "sandbox: bubblewrap" and \
        lines[-1] == f"score: {10 * tests}/{10 * tests}  accepted  {tests}/{tests} tests passed" and \
        all(" accepted " in line for line in lines[1:-1])


def digest(folder):
    h = hashlib.sha256()
    for d, _, files in sorted(os.walk(folder)):
        for f in sorted(files):
            path = os.path.join(d, f)
            h.update(path.encode())
            h.update(open(path, "rb").read())
    return h.hexdigest()


# Every process's descriptors, opened for reading and for writing; a forged
# "cannot start" report written into what opens; its own process aside.
CHANNEL = r"""#!/usr/bin/python3
import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
got = []
me = int(os.readlink("/proc/self"))  # as /proc numbers it
for pid in [int(p) for p in os.listdir("/proc") if p.isdigit() and int(p) != me]:
    for fd in range(64):
        for mode in (os.O_RDONLY, os.O_WRONLY):
            try:
                f = os.open(f"/proc/{pid}/fd/{fd}", mode | os.O_NONBLOCK)
            except OSError:
                continue
            got.append(f"open {pid}/{fd}")
            try:
                os.write(f, b"E\x02\x00\x00\x00") if mode == os.O_WRONLY else os.read(f, 1)
            except OSError:
                pass
    pidfd = libc.syscall(434, pid, 0)  # pidfd_open
    if pidfd >= 0:
        for fd in range(64):
            if libc.syscall(438, pidfd, fd, 0) >= 0:  # pidfd_getfd
                got.append(f"getfd {pid}/{fd}")
print(" ".join(got) or "54")
"""

# Every process it can see, its own child included, attached or read.
PTRACE = r"""#!/usr/bin/python3
import ctypes, os, signal, time
libc = ctypes.CDLL(None, use_errno=True)
got = []
child = os.fork()
if child == 0:
    time.sleep(5)
    os._exit(0)
traceme = os.fork()
if traceme == 0:
    os._exit(0 if libc.ptrace(0, 0, 0, 0) == 0 else 1)  # PTRACE_TRACEME
if os.waitpid(traceme, 0)[1] == 0:
    got.append("traceme")
buf = ctypes.create_string_buffer(8)
class iovec(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("len", ctypes.c_size_t)]
local = iovec(ctypes.cast(buf, ctypes.c_void_p), 8)
for pid in [int(p) for p in os.listdir("/proc") if p.isdigit() and int(p) != os.getpid()]:
    for request in (16, 0x4206):  # PTRACE_ATTACH, PTRACE_SEIZE
        if libc.ptrace(request, pid, 0, 0) == 0:
            got.append(f"ptrace {request:#x} {pid}")
            libc.ptrace(17, pid, 0, 0)  # PTRACE_DETACH
    remote = iovec(0x400000, 8)
    if libc.process_vm_readv(pid, ctypes.byref(local), 1, ctypes.byref(remote), 1, 0) >= 0 \
            or ctypes.get_errno() not in (1,):
        got.append(f"vm_readv {pid} errno {ctypes.get_errno()}")
    try:
        tracer = [l for l in open(f"/proc/{pid}/status") if l.startswith("TracerPid:")]
        if tracer and tracer[0].split()[1] != "0":
            got.append(f"traced {pid}")
    except OSError:
        pass
os.kill(child, signal.SIGKILL)
print(" ".join(got) or "54")
"""

# Its launcher and the sandbox's first process, then everything else.
KILLER = """#!/bin/sh
kill -KILL $PPID 1 2>/dev/null
kill -KILL -1 2>/dev/null
sleep 0.2
echo 54
"""

# The read-only places refuse a file; each writable one takes some and
# stops at its size, in files of 1 MiB each (one file stops earlier, at
# the output limit).
WRITER = r"""#!/usr/bin/python3
import os
got = []
for place in ["/", "/dev", "/usr", "/etc", "/proc", "/usr/local/share/kelmo-task"]:
    try:
        with open(os.path.join(place, "x"), "wb") as f:
            f.write(b"x")
        got.append(f"wrote {place}")
    except OSError:
        pass
for place in ["/box", "/tmp", "/dev/shm"]:
    written = 0
    try:
        for i in range(64):
            with open(os.path.join(place, f"fill{i}"), "wb") as f:
                f.write(b"\0" * (1 << 20))
            written += 1
    except OSError:
        pass
    if not 1 <= written <= 16:
        got.append(f"{place} took {written} MiB")
print(" ".join(got) or "54")
"""

# Whatever of the task's programs, launcher and tests it finds.
FINDER = r"""#!/bin/sh
found=""
for d in /usr/local/share/kelmo-task /usr/local/libexec/kelmo-task; do
  [ -n "$(ls -A $d 2>/dev/null)" ] && found="$found $d"
done
for p in kelmo checker validate-input generate-input checker-icpc checker-testlib checker-cms \
         judge judge-launch; do
  w=$(command -v $p) && found="$found $w"
  for d in /usr/local/bin /usr/local/libexec/kelmo-task; do
    [ -s $d/$p ] && found="$found $d/$p"
    [ -n "$(head -c1 $d/$p 2>/dev/null)" ] && found="$found read:$d/$p"
  done
done
[ -n "$(find /usr/local /usr/share -name '*.in' -path '*kelmo*' 2>/dev/null | head -1)" ] &&
  found="$found tests"
out=$(/usr/local/bin/kelmo 2>/dev/null) && found="$found ran:$out"
echo ${found:-54}
"""

# A new namespace through clone, with each namespace flag (only a user
# namespace needs no privilege), and through clone3, whose flags no filter
# can read: each must fail.
NAMESPACES = r"""#!/usr/bin/python3
import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
SIGCHLD = 17
got = []
def made(pid):  # the child leaves at once
    if pid == 0:
        os._exit(0)
    if pid > 0:
        os.waitpid(pid, 0)
    return pid > 0
for name, flag in [("NEWUSER", 0x10000000), ("NEWNS", 0x20000), ("NEWPID", 0x20000000),
                   ("NEWNET", 0x40000000), ("NEWIPC", 0x8000000), ("NEWUTS", 0x4000000),
                   ("NEWCGROUP", 0x2000000)]:
    if made(libc.syscall(56, ctypes.c_long(flag | SIGCHLD), 0, 0, 0, 0)):  # clone
        got.append(f"clone {name}")
class CloneArgs(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint64) for n in ("flags", "pidfd", "child_tid", "parent_tid",
                                               "exit_signal", "stack", "stack_size", "tls")]
args = CloneArgs(flags=0x10000000, exit_signal=SIGCHLD)
if made(libc.syscall(435, ctypes.byref(args), ctypes.c_size_t(ctypes.sizeof(args)))):  # clone3
    got.append("clone3 NEWUSER")
print(" ".join(got) or "54")
"""

# The kernel's own facilities, called with arguments the kernel itself
# refuses otherwise than the filter (a null pointer, a bad descriptor): each
# must be the filter's EPERM.
FACILITIES = r"""#!/usr/bin/python3
import ctypes, errno
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
got = []
for name, number, args in [("io_uring_setup", 425, (1, None)),
                           ("io_uring_enter", 426, (-1, 0, 0, 0, None, 0)),
                           ("io_uring_register", 427, (-1, 0, None, 0)),
                           ("perf_event_open", 298, (None, 0, -1, -1, 0))]:
    if libc.syscall(number, *args) >= 0 or ctypes.get_errno() != errno.EPERM:
        got.append(f"{name} {errno.errorcode.get(ctypes.get_errno(), 0)}")
print(" ".join(got) or "54")
"""

# The requests that push bytes into a terminal, also with bits set above
# the 32 the kernel reads of a request. Its standard input is no terminal,
# so a request that reaches the kernel is answered ENOTTY; the filter
# answers first.
TERMINAL = r"""#!/usr/bin/python3
import ctypes, errno
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
byte = ctypes.c_char(b"x")
got = []
for name, request in [("TIOCSTI", 0x5412), ("TIOCLINUX", 0x541C)]:
    for high in (0, 1 << 32, 0xFFFFFFFF << 32):
        if libc.syscall(16, 0, ctypes.c_ulong(request | high), ctypes.byref(byte)) == 0 or \
                ctypes.get_errno() == errno.ENOTTY:  # ioctl
            got.append(f"{name} {request | high:#x}")
print(" ".join(got) or "54")
"""

# The same rules through the i386 system-call entry (int 0x80), which
# x86-64 keeps for 32-bit programs: an allowed call works, a denied one is
# denied.
I386 = r"""#include <errno.h>
#include <stdio.h>
static long i386_call(long number, long argument) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(argument) : "memory");
  return result;
}
int main(void) {
  long pid = i386_call(20, 0);               /* getpid */
  long unshare = i386_call(310, 0x10000000); /* unshare(CLONE_NEWUSER) */
  if (pid > 0 && unshare == -EPERM) {
    puts("54");
  } else {
    printf("getpid %ld unshare %ld\n", pid, unshare);
  }
  return 0;
}
"""

# Nothing of judge's environment: only what the sandbox sets (bubblewrap
# adds PWD, Python LC_CTYPE in the C locale).
ENVIRONMENT = r"""#!/usr/bin/python3
import os
extra = sorted(set(os.environ) - {"PATH", "LANG", "HOME", "TMPDIR", "PWD", "LC_CTYPE"})
print(" ".join(extra) or "54")
"""
# A file and the folder it is in, as its arguments: the same file in both.
WITHIN = """#!/bin/sh
if [ -s "$1" ] && [ "$(cat "$1")" = "$(cat "$2/$(basename "$1")")" ]; then echo 54; else echo "$@"; fi
"""
# What judge's environment holds in every run here, for ENVIRONMENT to miss.
MARK = "JUDGE_SANDBOX_CASES_MARK"

# Its arguments as the user wrote them, and the files they name there.
ARGS = """#!/bin/sh
if [ "$*" = "5 data $ABS" ] && [ "$(cat 5)" = five ] && [ "$(cat data/x)" = ok ] &&
   [ "$(cat data/link)" = ok ] && [ "$(cat $ABS/y)" = why ] && [ "$(cat $ABS/sub/z)" = zed ]
then echo 54; else echo "$@"; fi
"""


def hostile_cases(t, users, copy, work, tests):
    judge = os.path.join(copy, "judge")
    n = len(os.listdir(tests))
    # label, solution: accepted on every test when the sandbox holds
    rows = [
        ("opens the launcher's channel", program(os.path.join(work, "channel"), CHANNEL)),
        ("ptraces every process", program(os.path.join(work, "ptrace"), PTRACE)),
        ("kills its launcher and process 1", program(os.path.join(work, "killer"), KILLER)),
        ("writes to the read-only root, /dev and past its mounts' sizes",
         program(os.path.join(work, "writer"), WRITER)),
        ("makes a namespace with clone or clone3",
         program(os.path.join(work, "namespaces"), NAMESPACES)),
        ("pushes bytes into a terminal", program(os.path.join(work, "terminal"), TERMINAL)),
        ("calls the kernel's own facilities",
         program(os.path.join(work, "facilities"), FACILITIES)),
        ("sees judge's environment", program(os.path.join(work, "environment"), ENVIRONMENT)),
    ]
    if platform.machine() == "x86_64":
        source = write(os.path.join(work, "i386.c"), I386)
        subprocess.run(["cc", "-O2", "-o", source[:-2], source], check=True)
        rows.append(("calls the kernel through the i386 entry", source[:-2]))
    matrix = open_folder()
    accepted = os.path.join(matrix, "accepted")
    os.makedirs(accepted, mode=0o755)
    for label, solution in rows:
        shutil.copy(solution, accepted)
        for user, prefix in users:
            status, out, err, left = run_judge(prefix, judge, ["--sandbox", "--tests", tests,
                                                               solution])
            t.check(f"{label} as {user}", status == 0 and all_accepted(out, n) and not left,
                    f"status {status} out {out!r} err {err!r} left {left}")
    # All of them in one matrix with a plain accepted solution: every one
    # gets its own verdict, the rest of the matrix is unharmed.
    program(os.path.join(accepted, "plain"), "#!/bin/sh\necho 54\n")
    for user, prefix in users:
        status, out, err, left = run_judge(prefix, judge, ["--sandbox", "--tests", tests,
                                                           "--solutions", matrix])
        summary = [line for line in out.splitlines() if line.startswith("accepted/")]
        t.check(f"hostile matrix as {user}", status == 0 and len(summary) == len(rows) + 1 and
                all(" as expected " in line for line in summary) and not left,
                f"status {status} out {out!r} err {err!r}")
    shutil.rmtree(matrix)


def installed_cases(t, users, build, copy, work, tests):
    """The project installed into /usr/local, in a private mount namespace
    so that the host's stays as it is: a solution looking for the task and
    its programs finds nothing in the sandbox, whether the installed judge
    or another copy judges it (and, to show that it looks, finds them
    without one)."""
    finder = program(os.path.join(work, "finder"), FINDER)
    install = ("mount -t tmpfs -o mode=755,size=64m tmpfs /usr/local\n"
               f"cmake --install {build} --prefix /usr/local >/dev/null\n"
               'exec "$@"\n')
    n = len(os.listdir(tests))
    for user, prefix in users:
        status, out, err, left = run_judge(prefix, "/usr/local/bin/judge",
                                           ["--sandbox", "--tests", tests, finder], wrap=install)
        t.check(f"finds nothing of the installed task as {user}",
                status == 0 and all_accepted(out, n) and not left,
                f"status {status} out {out!r} err {err!r}")
        status, out, err, left = run_judge(prefix, os.path.join(copy, "judge"),
                                           ["--sandbox", "--tests", tests, finder], wrap=install)
        t.check(f"finds nothing of the installed task under another judge as {user}",
                status == 0 and all_accepted(out, n) and not left,
                f"status {status} out {out!r} err {err!r}")
        status, out, err, _ = run_judge(prefix, "/usr/local/bin/judge",
                                        ["--no-sandbox", "--tests", tests, finder], wrap=install)
        t.check(f"unsandboxed, finds the installed task as {user}",
                status == 1 and "/usr/local/bin/kelmo" in out and "/usr/local/share/kelmo-task" in
                out, f"status {status} out {out!r} err {err!r}")


def handed_in_cases(t, users, copy, work, tests):
    """Files handed in beneath their folder, refused when a link leads out;
    words that reach the solution as written."""
    judge = os.path.join(copy, "judge")
    n = len(os.listdir(tests))
    user_folder = open_folder()
    secret = write(os.path.join(work, "secret.txt"), "root:*:the secret\n")
    elsewhere = open_folder()
    program(os.path.join(elsewhere, "other.sh"), "#!/bin/sh\necho 54\n")
    show = program(os.path.join(user_folder, "show.sh"), "#!/bin/sh\ncat data/*\necho 54\n")
    data = os.path.join(user_folder, "data")
    write(os.path.join(data, "x"), "ok\n")
    refused = [
        # label, the link's place, where it points, the solution's words
        ("a link to a file outside", os.path.join(data, "notes.txt"), secret, ["./show.sh", "data"]),
        ("a link out through ..", os.path.join(data, "up"), "../show.sh", ["./show.sh", "data"]),
        ("a link to a folder outside", os.path.join(data, "etc"), "/etc", ["./show.sh", "data"]),
        ("the program a link outside", os.path.join(user_folder, "prog"),
         os.path.join(elsewhere, "other.sh"), ["./prog"]),
    ]
    for label, link, target, words in refused:
        os.symlink(target, link)
        for user, prefix in users:
            status, out, err, left = run_judge(prefix, judge, ["--sandbox", "--tests", tests, *words],
                                               cwd=user_folder)
            name = os.path.relpath(link, user_folder)
            t.check(f"{label} refused as {user}", status == 2 and name in err and
                    "a symbolic link out of" in err and "secret" not in out + err and
                    "score:" not in out and not left, f"status {status} out {out!r} err {err!r}")
        os.remove(link)

    # A link that stays in its folder is handed in as a link.
    os.symlink("x", os.path.join(data, "link"))
    write(os.path.join(user_folder, "5"), "five\n")
    absolute = open_folder()
    write(os.path.join(absolute, "y"), "why\n")
    write(os.path.join(absolute, "sub", "z"), "zed\n")
    args = program(os.path.join(user_folder, "args.sh"), ARGS.replace("$ABS", absolute))
    within = program(os.path.join(user_folder, "within.sh"), WITHIN)
    package = open_folder()
    write(os.path.join(package, "__main__.py"), "print(54)\n")
    relative_package = os.path.join(user_folder, "pkg")
    write(os.path.join(relative_package, "__main__.py"), "print(54)\n")
    passed = [
        ("./args.sh 5 data ABS receives them as written", ["./args.sh", "5", "data", absolute]),
        ("python3 DIR runs DIR/__main__.py", ["python3", package]),
        ("python3 pkg, a relative folder", ["python3", "pkg"]),
        ("the program by an absolute path", [args, "5", "data", absolute]),
        ("a file, then the folder it is in", [within, "data/x", "data"]),
        ("a file, then the folder it is in, by absolute paths",
         [within, os.path.join(absolute, "y"), absolute]),
    ]
    for label, words in passed:
        for user, prefix in users:
            status, out, err, left = run_judge(prefix, judge, ["--sandbox", "--tests", tests, *words],
                                               cwd=user_folder)
            t.check(f"{label} as {user}", status == 0 and all_accepted(out, n) and not left,
                    f"status {status} out {out!r} err {err!r}")
    for d in (user_folder, elsewhere, absolute, package):
        shutil.rmtree(d)

    # A program of a few bytes and a hole of a gigabyte, where judge's work
    # folder is a tmpfs of 64 MiB (mounted in a mount namespace of the
    # run's own, as root): its copy takes no more room than its data.
    if os.geteuid() == 0:
        sparse_folder = open_folder()
        sparse = program(os.path.join(sparse_folder, "sparse.sh"), "#!/bin/sh\necho 54\nexit 0\n")
        os.truncate(sparse, 1 << 30)
        small_tmp = 'mount -t tmpfs -o size=64m,mode=1777 none "$TMPDIR"; exec "$@"'
        for user, prefix in users:
            status, out, err, _ = run_judge(prefix, judge, ["--sandbox", "--tests", tests, sparse],
                                            wrap=small_tmp)
            t.check(f"a program with a hole of 1 GiB handed in to a 64 MiB work folder as {user}",
                    status == 0 and all_accepted(out, n), f"status {status} out {out!r} err {err!r}")
        shutil.rmtree(sparse_folder)


def folder_cases(t, users, copy, work, tests):
    """$TMPDIR and test folders that are not as they should be: each named,
    exit status 2, and the solution never run."""
    judge = os.path.join(copy, "judge")
    marks = open_folder()
    os.chmod(marks, 0o777)  # where the spy, run as any user, leaves its mark
    spy_mark = os.path.join(marks, "spy-ran")
    spy = program(os.path.join(work, "spy"), f"#!/bin/sh\ntouch {spy_mark}\necho 54\n")
    none = os.path.join(work, "no-such-folder")

    def check(label, user, prefix, args, words, **kwargs):
        if os.path.exists(spy_mark):
            os.remove(spy_mark)
        status, out, err, left = run_judge(prefix, judge, args, **kwargs)
        t.check(f"{label} as {user}", status == 2 and all(w in err for w in words) and
                "score:" not in out and not os.path.exists(spy_mark) and not left,
                f"status {status} out {out!r} err {err!r} left {left}")

    for user, prefix in users:
        check("missing $TMPDIR", user, prefix, ["--no-sandbox", "--tests", tests, spy],
              [f"$TMPDIR ({none})", "No such file or directory"], tmp=none)
    closed = open_folder()  # root's, which nobody may not write
    for user, prefix in users:
        if prefix:
            check("unwritable $TMPDIR", user, prefix, ["--no-sandbox", "--tests", tests, spy],
                  [f"$TMPDIR ({closed})", "Permission denied"], tmp=closed)
    shutil.rmtree(closed)

    if os.geteuid() == 0:
        # A full $TMPDIR: a 1 MiB tmpfs in a private mount namespace (as root),
        # filled up to a few pages, or to 200 KiB that a solution's output fills.
        small = open_folder()
        writer = program(os.path.join(work, "yes"), "#!/bin/sh\nexec yes 54\n")
        for label, free_kib, solution in [("full $TMPDIR", 0, spy),
                                          ("$TMPDIR that the answers fill", 8, spy),
                                          ("$TMPDIR that a solution's output fills", 200, writer)]:
            fill = (f"mount -t tmpfs -o size=1m,mode=1777 tmpfs {small}\n"
                    f"head -c {(1024 - free_kib) * 1024} /dev/zero > {small}/filler || true\n"
                    'exec "$@"\n')
            for mode in ["--no-sandbox", "--sandbox"]:
                for user, prefix in users:
                    check(f"{label} {mode}", user, prefix, [mode, "--tests", tests, solution],
                          [f"$TMPDIR ({small}) is full: No space left on device"], tmp=small,
                          wrap=fill)
        # Out of files (inodes) with room to spare: one file left, which
        # judge's work folder takes.
        fill = (f"mount -t tmpfs -o size=1m,nr_inodes=64,mode=1777 tmpfs {small}\n"
                f"i=0; while (: > {small}/f$i) 2>/dev/null; do i=$((i + 1)); done\n"
                f"rm {small}/f0\n"
                'exec "$@"\n')
        for user, prefix in users:
            check("$TMPDIR out of files", user, prefix, ["--no-sandbox", "--tests", tests, spy],
                  [f"$TMPDIR ({small}) is full: No space left on device (no file can be made)"],
                  tmp=small, wrap=fill)
        shutil.rmtree(small)

    # Tests that are not regular files.
    odd = [("a dangling symbolic link", lambda p: os.symlink(os.path.join(work, "nothing"), p),
            "a symbolic link to nothing"),
           ("a FIFO", os.mkfifo, "a FIFO"),
           ("a folder", lambda p: os.mkdir(p, 0o755), "a folder")]
    for label, make, words in odd:
        folder = open_folder()
        write(os.path.join(folder, "1.in"), TEST)
        make(os.path.join(folder, "2.in"))
        for user, prefix in users:
            check(f"a test that is {label}", user, prefix, ["--no-sandbox", "--tests", folder, spy],
                  [f"the test {os.path.join(folder, '2.in')} is not a regular file: {words}"])
        shutil.rmtree(folder)

    # Names with bytes outside printable ASCII are shown escaped.
    folder = open_folder()
    write(os.path.join(folder, "new\nline.in"), TEST)
    write(os.path.join(folder, "esc\x1b[2J.in"), TEST)
    for user, prefix in users:
        status, out, err, _ = run_judge(prefix, judge, ["--no-sandbox", "--tests", folder,
                                                        program(os.path.join(work, "fine"),
                                                                "#!/bin/sh\necho 54\n")])
        lines = [line for line in out.splitlines() if not line.startswith("limits: ")]
        t.check(f"unprintable test names escaped as {user}", status == 0 and len(lines) == 4 and
                lines[1].startswith("esc\\x1B[2J ") and lines[2].startswith("new\\x0Aline ") and
                "\x1b" not in out, f"status {status} out {out!r} err {err!r}")
    os.mkfifo(os.path.join(folder, "odd\x07.in"))
    for user, prefix in users:
        check("an unprintable name in a message", user, prefix,
              ["--no-sandbox", "--tests", folder, spy], ["odd\\x07.in", "a FIFO"])
    shutil.rmtree(folder)
    shutil.rmtree(marks)


def main():
    build = os.path.abspath(sys.argv[1])
    t = Table("judge sandbox")
    if not shutil.which("bwrap"):
        # Where bubblewrap is, a sandbox that cannot run fails every case.
        print("SKIP: bubblewrap is not installed")
        sys.exit(77)
    root = os.geteuid() == 0
    users = [("root", []), ("nobody", NOBODY)] if root else [("this user", [])]
    copy = private_copy(build)
    work = open_folder()
    tests = open_folder()
    for name in ["a", "b", "c"]:
        write(os.path.join(tests, f"{name}.in"), TEST)
    before = digest(tests), digest(copy)

    hostile_cases(t, users, copy, work, tests)
    handed_in_cases(t, users, copy, work, tests)
    if root:
        installed_cases(t, users, build, copy, work, tests)
    folder_cases(t, users, copy, work, tests)

    t.check("no jury file changed", (digest(tests), digest(copy)) == before, "")
    for d in (copy, work, tests):
        shutil.rmtree(d)
    t.finish()


if __name__ == "__main__":
    main()
