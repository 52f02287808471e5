"""validate-input against its table: 42 for a valid test input, 43 and a
message naming the broken rule and its place for an invalid one.

    python3 validate_input_cases.py PATH_TO_VALIDATOR BUNDLED_TESTS_DIR
"""
import os
import subprocess
import sys

from harness import Table, run

VALID = [
    b"5 4 3 1\n",
    b"5 4 3 1",
    b"0 0 0 1\n",
    b"32767 0 1 32767\n",
    b"8191 8192 1 1\n",            # a count of 32766, the largest there is
    b"32767 32767 32767 32767\n",
    b"  5\t4\n\n3 \r\n 1 \r\n\r\n",
    b"\n\n5 4 3 1\n\n",
]

# (input, the message's words)
INVALID = [
    (b"", "the first number (a) is missing"),
    (b"   \n", "the first number (a) is missing"),
    (b"5 4 3\n", "the fourth number (d) is missing"),
    (b"5 4 3 1 2\n", "line 1: more than four numbers: \"2\" after d"),
    (b"5 4 3 1\n\n7\n", "line 3: more than four numbers"),
    (b"010 4 3 1\n", "line 1: the first number (a) \"010\" has a leading zero"),
    (b"5 00 3 1\n", "the second number (b) \"00\" has a leading zero"),
    (b"+5 4 3 1\n", "the first number (a) \"+5\" is not plain decimal"),
    (b"5 -4 3 1\n", "the second number (b) \"-4\" is not plain decimal"),
    (b"0x10 4 3 1\n", "the first number (a) \"0x10\" is not plain decimal"),
    (b"5 4 3 1x\n", "the fourth number (d) \"1x\" is not plain decimal"),
    (b"5,4 3 1 1\n", "the first number (a) \"5,4\" is not plain decimal"),
    (b"5 4 3 1\x1a", "the fourth number (d) \"1\\x1A\" is not plain decimal"),
    (b"5 4 3\f1\n", "the third number (c) \"3\\x0C1\" is not plain decimal"),
    (b"5 4 3 0\n", "the fourth number (d) \"0\" is outside 1..32767"),
    (b"5 4 32768 1\n", "the third number (c) \"32768\" is outside 0..32767"),
    (b"5 4 3 123456789012345678901234567890\n", "the fourth number (d) \"12345678901234567890"),
    (b"100 100 100 1\n", "the tile count 40000 is over 32767"),
    (b"8192 8192 1 1\n", "the tile count 32768 is over 32767"),
    (b"5 4\r3 1\n", "line 1: a carriage return that does not end a line"),
    (b"5\n4\n3 1 9\n", "line 3: more than four numbers"),
]


def main():
    validator, bundled = sys.argv[1], sys.argv[2]
    t = Table("validate-input")
    bundled_inputs = []
    for name in sorted(os.listdir(bundled)):
        with open(os.path.join(bundled, name), "rb") as f:
            bundled_inputs.append(f.read())
    for stdin in VALID + bundled_inputs:
        status, _, err = run([validator], stdin)
        t.check(repr(stdin), status == 42, f"status {status}, message {err!r}")
    for stdin, words in INVALID:
        status, _, err = run([validator], stdin)
        message = err.decode(errors="replace")
        t.check(repr(stdin), status == 43 and words in message and message.count("\n") == 1,
                f"status {status}, message {message!r}, want {words!r}")
    # A read that fails is named, not taken for the input's end.
    folder = os.open(os.path.dirname(os.path.abspath(bundled)), os.O_RDONLY)
    p = subprocess.run([validator], stdin=folder, capture_output=True, timeout=30)
    os.close(folder)
    message = p.stderr.decode(errors="replace")
    t.check("standard input a folder", p.returncode == 43 and
            message == "validate-input: cannot read the input: Is a directory\n",
            f"status {p.returncode}, message {message!r}")
    t.finish()


if __name__ == "__main__":
    main()
