"""checker against its table of cases.

Each case lays out fixture files made from the byte strings below in an
empty folder, runs the checker there with the case's arguments, and
compares standard output byte for byte and the exit status.

    python3 checker_cases.py PATH_TO_CHECKER
"""
import os
import sys
import tempfile

from harness import Table, run, run_with_closed_stdout_pipe

DIR = object()  # a fixture that is a directory

CORRECT = (b"10\r\nCorrect solution.\r\n", 1)


def incorrect(answer_line, output_line):
    return (b"0\r\nIncorrect output.\r\n" + answer_line + b"\r\n" + output_line + b"\r\n", 1)


def cannot_open(which, name):
    return (b"0\r\nCannot open " + which + b" file " + name + b"\r\n", 0)


ARGUMENT_ERROR = (b"Argument error \r\n", 0)
THREE = ["in", "out", "ans"]
L109 = b"x" * 109

# (label, files, arguments, (standard output, exit status))
CASES = [
    # the argument count
    ("no arguments", {}, [], ARGUMENT_ERROR),
    ("two arguments, files missing", {}, ["in", "out"], ARGUMENT_ERROR),
    ("two arguments, files there", {"in": b"", "out": b"1\n"}, ["in", "out"], ARGUMENT_ERROR),
    ("four arguments", {"in": b"", "out": b"1\n", "ans": b"1\n", "x": b""},
     THREE + ["x"], ARGUMENT_ERROR),

    # the first file that cannot be opened, in the order input, output, answer
    ("input missing", {"out": b"1\n", "ans": b"1\n"}, THREE, cannot_open(b"input", b"in")),
    ("output missing", {"in": b"", "ans": b"1\n"}, THREE, cannot_open(b"output", b"out")),
    ("answer missing", {"in": b"", "out": b"1\n"}, THREE, cannot_open(b"jorv", b"ans")),
    ("all missing", {}, THREE, cannot_open(b"input", b"in")),
    ("output and answer missing", {"in": b""}, THREE, cannot_open(b"output", b"out")),
    ("input and answer missing", {"out": b""}, THREE, cannot_open(b"input", b"in")),
    ("input a directory", {"in": DIR, "out": b"", "ans": b""}, THREE,
     cannot_open(b"input", b"in")),
    ("output a directory", {"in": b"", "out": DIR, "ans": b""}, THREE,
     cannot_open(b"output", b"out")),
    ("answer a directory", {"in": b"", "out": b"", "ans": DIR}, THREE,
     cannot_open(b"jorv", b"ans")),
    ("empty name", {"out": b"", "ans": b""}, ["", "out", "ans"], cannot_open(b"input", b"")),
    ("name echoed unchanged", {"in": b"", "ans": b""}, ["in", "my out put.txt", "ans"],
     cannot_open(b"output", b"my out put.txt")),
    ("name with a path and odd bytes", {"in": b"", "out": b""},
     ["in", "out", "no/such dir/\xe9\t.ans"],
     cannot_open(b"jorv", "no/such dir/\xe9\t.ans".encode(errors="surrogateescape"))),
    ("name with spaces opens", {"in": b"", "my out.txt": b"54\n", "ans": b"54\n"},
     ["in", "my out.txt", "ans"], CORRECT),

    # line ends and the first line
    ("both empty", {"in": b"", "out": b"", "ans": b""}, THREE, CORRECT),
    ("empty output", {"in": b"", "out": b"", "ans": b"42\n"}, THREE, incorrect(b"42", b"")),
    ("no final line end", {"in": b"", "out": b"42", "ans": b"42\n"}, THREE, CORRECT),
    ("CR LF output", {"in": b"", "out": b"54\r\n", "ans": b"54\n"}, THREE, CORRECT),
    ("CR LF answer", {"in": b"", "out": b"54\n", "ans": b"54\r\n"}, THREE, CORRECT),
    ("CR inside the line", {"in": b"", "out": b"4\r2\n", "ans": b"42\n"}, THREE, CORRECT),
    ("CRs only", {"in": b"", "out": b"\r\r\r", "ans": b""}, THREE, CORRECT),
    ("line feed first", {"in": b"", "out": b"\n42\n", "ans": b"42\n"}, THREE,
     incorrect(b"42", b"")),
    ("further lines ignored", {"in": b"", "out": b"54\nwhatever\n1 2 3", "ans": b"54\r\n\r\n"},
     THREE, CORRECT),
    ("second number on the line", {"in": b"", "out": b"54 54\n", "ans": b"54\n"}, THREE,
     incorrect(b"54", b"54 54")),

    # every byte counts
    ("trailing space", {"in": b"", "out": b"42 \n", "ans": b"42\n"}, THREE,
     incorrect(b"42", b"42 ")),
    ("leading space", {"in": b"", "out": b" 42\n", "ans": b"42\n"}, THREE,
     incorrect(b"42", b" 42")),
    ("tab", {"in": b"", "out": b"42\t\n", "ans": b"42\n"}, THREE, incorrect(b"42", b"42\t")),
    ("case", {"in": b"", "out": b"Correct\n", "ans": b"correct\n"}, THREE,
     incorrect(b"correct", b"Correct")),
    ("sign", {"in": b"", "out": b"+54\n", "ans": b"54\n"}, THREE, incorrect(b"54", b"+54")),
    ("leading zero", {"in": b"", "out": b"054\n", "ans": b"54\n"}, THREE,
     incorrect(b"54", b"054")),
    ("negative zero", {"in": b"", "out": b"-0\n", "ans": b"0\n"}, THREE, incorrect(b"0", b"-0")),
    ("bytes over 0x7f equal", {"in": b"", "out": b"\xe9t\xe9\xff\n", "ans": b"\xe9t\xe9\xff"},
     THREE, CORRECT),
    ("bytes over 0x7f differ", {"in": b"", "out": b"\x80\n", "ans": b"\x7f\n"}, THREE,
     incorrect(b"\x7f", b"\x80")),
    ("control bytes kept", {"in": b"", "out": b"\x01\x1b[2J\n", "ans": b"1\n"}, THREE,
     incorrect(b"1", b"\x01\x1b[2J")),

    # Ctrl-Z and NUL
    ("Ctrl-Z inside the line", {"in": b"", "out": b"54\x1a junk\n", "ans": b"54\n"}, THREE,
     CORRECT),
    ("Ctrl-Z ends the data", {"in": b"", "out": b"5\x1a4\n", "ans": b"54\n"}, THREE,
     incorrect(b"54", b"5")),
    ("Ctrl-Z first", {"in": b"", "out": b"\x1a54\n", "ans": b""}, THREE, CORRECT),
    ("Ctrl-Z first in the answer", {"in": b"", "out": b"54\n", "ans": b"\x1a54\n"}, THREE,
     incorrect(b"", b"54")),
    ("NUL ends the text", {"in": b"", "out": b"54\x00junk\n", "ans": b"54\n"}, THREE, CORRECT),
    ("NUL ends what is printed", {"in": b"", "out": b"4\x002\n", "ans": b"5\x007\n"}, THREE,
     incorrect(b"5", b"4")),
    ("NUL first", {"in": b"", "out": b"\x0054\n", "ans": b"\n"}, THREE, CORRECT),

    # the 109-byte limit
    ("108 bytes", {"in": b"", "out": b"y" * 108 + b"\n", "ans": b"y" * 108}, THREE, CORRECT),
    ("109 bytes", {"in": b"", "out": L109 + b"\n", "ans": L109 + b"\r\n"}, THREE, CORRECT),
    ("109 bytes, last differs", {"in": b"", "out": b"x" * 108 + b"y", "ans": L109}, THREE,
     incorrect(L109, b"x" * 108 + b"y")),
    ("110 bytes against 109", {"in": b"", "out": L109 + b"!", "ans": L109}, THREE, CORRECT),
    ("only the 110th byte differs", {"in": b"", "out": L109 + b"a\n", "ans": L109 + b"b\n"},
     THREE, CORRECT),
    ("long lines printed cut", {"in": b"", "out": b"o" * 300, "ans": b"a" * 200 + b"\n"}, THREE,
     incorrect(b"a" * 109, b"o" * 109)),
    ("109 bytes and CRs", {"in": b"", "out": b"\r".join([b"x"] * 109) + b"\r\nq",
                           "ans": L109}, THREE, CORRECT),

    # the files themselves
    ("same file as output and answer", {"in": b"", "f": b"anything at all\n"},
     ["in", "f", "f"], CORRECT),
    ("one file for all three", {"f": b"54\n"}, ["f", "f", "f"], CORRECT),
    ("input contents never matter", {"in": b"99 99 99 99\n\x00\xff", "out": b"54\n",
                                     "ans": b"54\n"}, THREE, CORRECT),
    ("input contents never matter, mismatch", {"in": b"54\n", "out": b"53\n", "ans": b"54\n"},
     THREE, incorrect(b"54", b"53")),
]


def lay_out(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        if content is DIR:
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(content)


def main():
    checker = os.path.abspath(sys.argv[1])
    t = Table("checker")
    for label, files, args, want in CASES:
        with tempfile.TemporaryDirectory() as folder:
            lay_out(folder, files)
            argv = [checker] + [os.fsencode(a) if isinstance(a, str) else a for a in args]
            status, out, err = run(argv, cwd=folder)
            before = {n: c for n, c in files.items() if c is not DIR}
            unchanged = all(open(os.path.join(folder, n), "rb").read() == c
                            for n, c in before.items())
            created = set(os.listdir(folder)) - set(files)
            t.check(label, (out, status) == want and err == b"" and unchanged and not created,
                    f"got {out!r} status {status} stderr {err!r}; want {want[0]!r} status "
                    f"{want[1]}; files unchanged {unchanged}, created {sorted(created)}")

    with tempfile.TemporaryDirectory() as folder:
        lay_out(folder, {"in": b"", "out": b"53\n", "ans": b"54\n", "locked": b"54\n"})
        argv = [checker, "in", "out", "ans"]

        # A failed write changes nothing: still status 1, and no signal.
        with open("/dev/full", "wb") as full:
            status, _, err = run(argv, stdout=full, cwd=folder)
        t.check("stdout on a full device", (status, err) == (1, b""), f"{status} {err!r}")
        status, err = run_with_closed_stdout_pipe([checker, os.path.join(folder, "in"),
                                                   os.path.join(folder, "out"),
                                                   os.path.join(folder, "ans")])
        t.check("stdout a closed pipe", (status, err) == (1, b""), f"{status} {err!r}")

        # Only first lines are read: an endless device or a huge sparse file as
        # the output file is judged at once (the timeout would fail the case).
        sparse = os.path.join(folder, "sparse")
        with open(sparse, "wb") as f:
            f.truncate(64 << 30)
        for label, out_file in [("endless output file", "/dev/zero"),
                                ("64 GiB sparse output file", sparse)]:
            status, out, _ = run([checker, "in", out_file, "ans"], cwd=folder, timeout=5)
            t.check(label, (out, status) == incorrect(b"54", b""), f"{out!r} {status}")
        status, out, _ = run([checker, "/dev/zero", "out", "ans"], cwd=folder, timeout=5)
        t.check("endless input file", (out, status) == incorrect(b"54", b"53"),
                f"{out!r} {status}")

        if os.geteuid() != 0:  # root reads any file whatever its mode
            os.chmod(os.path.join(folder, "locked"), 0)
            status, out, _ = run([checker, "in", "out", "locked"], cwd=folder)
            t.check("no read access", (out, status) == cannot_open(b"jorv", b"locked"),
                    f"{out!r} {status}")
    t.finish()


if __name__ == "__main__":
    main()
