"""Boots a real cgroup v2 kernel as a process of this machine (User-mode
Linux, Debian's package user-mode-linux: Linux 6.1) and runs in it judge's
tree tables in one layout of cgroups (cgroup_layouts.py), or, for "unit",
the cgroup code's own tests; prints what they printed and exits with their
status.

The guest sees this machine's files read-only (never rw: it is root on
them), writes to a tmpfs of its own, and hands its output and exit status
back through one folder of the build, since linux.uml exits 0 whatever the
guest did. Here it runs in a cgroup of the test's own that bounds memory
and processes, where this machine allows one; its own memory is fixed.

    python3 v2_guest.py BUILD_DIR session|delegated|user|root|unit
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from cgroup_layouts import HostCgroup

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GUEST_MEMORY = "384M"
MOST_SECONDS = 600

# The guest's process 1: what it needs mounted, the command, its status for
# this machine, then off (a process 1 that ends would hang the kernel).
INIT = """#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs -o mode=1777 tmp /tmp
{expose}mkdir -p /dev/shm && mount -t tmpfs -o mode=1777 shm /dev/shm
mount -t cgroup2 none /sys/fs/cgroup
mount -t hostfs -o {share} none {share}
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp TMPDIR=/tmp PYTHONDONTWRITEBYTECODE=1 PYTHONUNBUFFERED=1
cd /tmp
{command} > {share}/output 2>&1
echo $? > {share}/status
halt -f
"""


def main():
    build, layout = os.path.abspath(sys.argv[1]), sys.argv[2]
    linux = shutil.which("linux.uml")
    if not linux:
        print("SKIP: no cgroup v2 kernel to boot: linux.uml is not installed "
              "(Debian package user-mode-linux, which .ci/install installs)")
        sys.exit(77)
    if layout == "unit":
        command = os.path.join(build, "cgroup_test")
    else:
        command = (f"python3 {SOURCE}/tests/judge_tree_cases.py {build} --layout {layout}")
    share = tempfile.mkdtemp(prefix=f"v2-guest-{layout}-", dir=build)
    os.chmod(share, 0o755)
    init = os.path.join(share, "init")
    # The project's folders where the guest's /tmp covers them: shown
    # again, read-only.
    expose = "".join(f"mkdir -p {p} 2>/dev/null; mount -r -t hostfs -o {p} none {p}\n"
                     for p in (SOURCE, build) if (p + "/").startswith("/tmp/"))
    with open(init, "w") as f:
        f.write(INIT.format(share=share, command=command, expose=expose))
    os.chmod(init, 0o755)
    bound = HostCgroup(f"v2-guest-{layout}-{os.getpid()}", memory=2 << 30, processes=3000)
    argv = [linux, f"mem={GUEST_MEMORY}", "root=/dev/root", "rootfstype=hostfs", "rootflags=/",
            "ro", f"init={init}", "con=null", "con0=fd:0,fd:1", "quiet"]
    start = time.monotonic()
    # The guest's memory is a file in TMPDIR.
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env={**os.environ, "TMPDIR": share},
                         preexec_fn=bound.enter, start_new_session=True)
    try:
        console, _ = p.communicate(timeout=MOST_SECONDS)
        timed_out = False
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        console, _ = p.communicate()
        timed_out = True
    took = time.monotonic() - start
    # What the guest left: its processes on this machine are in its session.
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    output = status = None
    try:
        with open(os.path.join(share, "output"), errors="replace") as f:
            output = f.read()
        with open(os.path.join(share, "status")) as f:
            status = int(f.read())
    except (OSError, ValueError):
        pass
    shutil.rmtree(share, ignore_errors=True)
    bound.remove()
    print(output or "", end="")
    print(f"the cgroup v2 guest ({layout}) took {took:.1f} s")
    if status is None:
        why = f"killed after {MOST_SECONDS} s" if timed_out else "it gave no exit status"
        print(f"FAIL the cgroup v2 guest ({layout}): {why}; its console ended:")
        print(console.decode(errors="replace")[-3000:])
        sys.exit(1)
    sys.exit(status)


if __name__ == "__main__":
    main()
