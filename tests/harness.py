"""Runs a table of cases against a built executable and reports them.

Each case runs the program as a contest system does: arguments as a list,
standard input from bytes, standard output and the exit status compared
exactly. The last line is "N passed, N failed".
"""
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "scripts"))
import facts  # noqa: E402  (from the project's scripts/)

# The task's contract (facts/contract.json): its facts by name, and each
# verdict (its words, code and folder) by its name in the code.
FACTS = facts.contract()
VERDICTS = {v["id"]: v for v in FACTS["verdicts"]}


class Table:
    def __init__(self, name):
        self.name = name
        self.passed = 0
        self.failures = []

    def check(self, label, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failures.append(f"{label}: {detail}")

    def guarded(self, label, table, *args):
        """Runs table(self, *args). Should it stop on an exception (a file
        that is not there, a program that hangs), one row named `label`
        fails with where and why it stopped, and the next table runs."""
        try:
            table(self, *args)
        except Exception as e:
            where = traceback.extract_tb(e.__traceback__)[-1]
            self.check(label, False, f"stopped at {os.path.basename(where.filename)}:"
                       f"{where.lineno}: {type(e).__name__}: {e}")

    def finish(self):
        for f in self.failures:
            print(f"FAIL {self.name}: {f}")
        print(f"{self.passed} passed, {len(self.failures)} failed")
        sys.exit(1 if self.failures else 0)


def run(argv, stdin=b"", stdout=subprocess.PIPE, cwd=None, timeout=10):
    """Runs argv with standard input from bytes or an open file; returns
    (exit status or -signal, stdout bytes, stderr bytes)."""
    feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    p = subprocess.run(argv, **feed, stdout=stdout, stderr=subprocess.PIPE,
                       cwd=cwd, timeout=timeout)
    return p.returncode, p.stdout or b"", p.stderr


def run_with_closed_stdout_pipe(argv, stdin=b""):
    """Runs argv with standard output a pipe whose reading end is closed."""
    r, w = os.pipe()
    os.close(r)
    try:
        p = subprocess.run(argv, input=stdin, stdout=w, stderr=subprocess.PIPE, timeout=10)
    finally:
        os.close(w)
    return p.returncode, p.stderr


# Runs a command as the unprivileged user nobody, for the cases where root's
# rights would hide what an ordinary user meets.
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def open_folder():
    """A new temporary folder that every user may read and search."""
    d = tempfile.mkdtemp()
    os.chmod(d, 0o755)
    return d


def private_copy(build):
    """judge, its launcher, the jury's programs and the task file, where
    every user may read them, as the build tree lays them out: the build
    folder itself may be out of another user's reach (a clone made 0700)."""
    top = open_folder()
    for name in ["judge", "judge-launch", "kelmo", "checker", "validate-input"]:
        shutil.copy(os.path.join(build, name), os.path.join(top, name))
        os.chmod(os.path.join(top, name), 0o755)
    os.mkdir(os.path.join(top, "task"), 0o755)
    shutil.copy(os.path.join(build, "task", "task.yaml"), os.path.join(top, "task", "task.yaml"))
    os.chmod(os.path.join(top, "task", "task.yaml"), 0o644)
    return top


def write(path, text, mode=0o644):
    """A file PATH (its folders made, each every user's to read) holding
    text, str or bytes, with the mode given."""
    os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
    with open(path, "wb" if isinstance(text, bytes) else "w") as f:
        f.write(text)
    os.chmod(path, mode)
    return path


def script(folder, name, text, interpreter="/bin/sh"):
    """An executable script FOLDER/NAME: the interpreter line, then text."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(f"#!{interpreter}\n" + text)
    os.chmod(path, 0o755)
    return path


def alive(marker):
    """Processes other than this one whose command line holds `marker`,
    zombies aside."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read()
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(") ", 1)[1][0]
        except OSError:
            continue
        if marker.encode() in cmd and state != "Z" and int(pid) != os.getpid():
            found.append(int(pid))
    return found


def drain(fd):
    """Reads a pseudo-terminal's master until its other side is closed."""
    while True:
        try:
            if not os.read(fd, 4096):
                return
        except OSError:
            return
