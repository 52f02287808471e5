"""The contest programs are static: no program interpreter, no shared
library, and the same bytes and exit status when run inside an otherwise
empty root directory as outside it.

    python3 static_binaries.py PROGRAM...    (kelmo first, then checker)
Exit status 77 (skipped) where no empty root can be entered.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from harness import Table

KELMO_INPUTS = [b"5 4 3 1\r\n", b"0x10 4 3 1", b"-16384 0 1 1", b"5 4 3 0", b"", b"100 100 100 1"]
CHECKER_FILES = {"in": b"5 4 3 1\n", "good": b"54\r\n", "bad": b"54 \n", "ans": b"54\n"}
CHECKER_ARGS = [["in", "good", "ans"], ["in", "bad", "ans"], ["in", "missing", "ans"],
                ["in", "good", "missing"], ["in"], ["in", "ans", "ans"]]


def enter_root():
    """The command prefix that runs a program with the folder as its root."""
    probe = tempfile.mkdtemp()
    for prefix in (["chroot"], ["unshare", "--user", "--map-root-user", "chroot"]):
        try:
            shutil.copy(sys.argv[1], os.path.join(probe, "kelmo"))
            p = subprocess.run(prefix + [probe, "/kelmo"], input=b"1 1 1 1", capture_output=True)
            if p.returncode == 0:
                shutil.rmtree(probe)
                return prefix
        except OSError:
            pass
    shutil.rmtree(probe)
    return None


def main():
    kelmo, checker = sys.argv[1], sys.argv[2]
    t = Table("static binaries")
    for program in (kelmo, checker):
        headers = subprocess.run(["readelf", "-l", "-d", program], capture_output=True,
                                 text=True).stdout
        t.check(f"{program} has no interpreter", "INTERP" not in headers, headers[:300])
        t.check(f"{program} needs no shared library", "(NEEDED)" not in headers, headers[:300])

    prefix = enter_root()
    if prefix is None:
        print("no empty root can be entered here (neither chroot nor a user namespace)")
        if t.failures:
            t.finish()
        sys.exit(77)

    root = tempfile.mkdtemp()
    try:
        shutil.copy(kelmo, os.path.join(root, "kelmo"))
        shutil.copy(checker, os.path.join(root, "checker"))
        for name, content in CHECKER_FILES.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(content)
        runs = [(["kelmo"], stdin) for stdin in KELMO_INPUTS]
        runs += [(["checker"] + args, b"") for args in CHECKER_ARGS]
        for argv, stdin in runs:
            outside = subprocess.run([os.path.join(root, argv[0])] + argv[1:], input=stdin,
                                     capture_output=True, cwd=root)
            inside = subprocess.run(prefix + [root, "/" + argv[0]] + argv[1:], input=stdin,
                                    capture_output=True)
            same = (inside.returncode, inside.stdout, inside.stderr) == \
                (outside.returncode, outside.stdout, outside.stderr)
            t.check(f"{argv} {stdin!r} in an empty root", same,
                    f"inside {inside}, outside {outside}")
    finally:
        shutil.rmtree(root)
    t.finish()


if __name__ == "__main__":
    main()
