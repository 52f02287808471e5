"""Runs a table of cases against a built executable and reports them.

Each case runs the program as a contest system does: arguments as a list,
standard input from bytes, standard output and the exit status compared
exactly. The last line is "N passed, N failed".
"""
import os
import subprocess
import sys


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
