"""kelmo against its table: standard input in, the answer line (digits and
CR LF) and exit status 0 out; or, for input that gives no exact count in
-32768..32767, empty standard output, a message on the error stream and a
nonzero exit status.

    python3 kelmo_cases.py PATH_TO_KELMO
"""
import sys

from harness import Table, run, run_with_closed_stdout_pipe

# (standard input, the count written)
ANSWERS = [
    (b"5 4 3 1", 54),
    (b"10 6 4 2", 32),
    (b"7 5 3 2", 28),
    (b"4 4 4 3", 16),
    (b"6 6 6 3", 16),
    (b"1 1 1 5", 4),
    (b"0 0 0 3", 0),
    (b"0 5 0 1", 0),
    (b"-7 5 3 2", 4),
    (b"-5 -4 -3 -1", 54),
    (b"7 5 3 -2", 0),
    (b"+5 4 3 1", 54),
    (b"5+4+3+1", 54),
    (b"5\n4\n3\n1\n", 54),
    (b"5\r\n4\r\n3\r\n1\r\n", 54),
    (b"\t 5\v4\f3\t\t1 ", 54),
    (b"5 4 3 1 and then junk", 54),
    (b"5 4 3 1 x", 54),
    (b"5 4 3 1\x1a", 54),
    (b"5 4 3 1\x1a9", 54),
    (b"5 4 3 1\x1a\n9 9 9 9", 54),
    (b"1\r6 0 1 1", 32),
    (b"010 4 3 1", 72),
    (b"0x10 4 3 1", 120),
    (b"0X1f 0 1 1", 62),
    (b"-0x10 4 3 1", -72),
    (b"07 08 1 1", 112),
    (b"09 2 3 4", 6),
    (b"16383 0 1 1", 32766),
    (b"-16384 0 1 1", -32768),
    (b"200 -100 100 1", 20000),
    (b"00005 4 3 1", 54),
    # one doubled product outside the range, the total inside
    (b"-16385 1 1 1", -32768),
    # wide arithmetic: -32768 by -1 is 32768, and the total still fits
    (b"-32768 -32768 0 -1", 0),
    (b"1 -1 -32768 -1", 0),
]

# (standard input, words the error message must hold)
REFUSED = [
    (b"", "first number (a) is missing"),
    (b"   \r\n\t", "first number (a) is missing"),
    (b"\x1a5 4 3 1", "first number (a) is missing"),
    (b"5 4 3", "fourth number (d) is missing"),
    (b"5 4 3\x1a1", "fourth number (d) is missing"),
    (b"x 4 3 1", "first number (a) is not an integer"),
    (b"5 4 x 1", "third number (c) is not an integer"),
    (b"5 - 4 3 1", "second number (b) is not an integer"),
    (b"5 +-4 3 1", "second number (b) is not an integer"),
    (b"5 4 3 -", "fourth number (d) is not an integer"),
    (b"0x 4 3 1", "first number (a) is not an integer"),
    (b"5 0xz 3 1", "second number (b) is not an integer"),
    (b"32768 0 1 1", "first number (a) is outside -32768..32767"),
    (b"5 -32769 1 1", "second number (b) is outside -32768..32767"),
    (b"5 4 0x10000 1", "third number (c) is outside -32768..32767"),
    (b"5 4 3 99999999999999999999999999999999", "fourth number (d) is outside"),
    (b"5 4 3 0", "tile side (d) is 0"),
    (b"5 4 3 00", "tile side (d) is 0"),
    (b"5 4 3 0x0", "tile side (d) is 0"),
    (b"100 100 100 1", "tile count 40000 is outside -32768..32767"),
    (b"16384 0 1 1", "tile count 32768 is outside"),
    (b"-16385 0 1 1", "tile count -32770 is outside"),
    (b"32767 32767 32767 1", "tile count 4294705156 is outside"),
    (b"-32768 -32768 -32768 -1", "tile count 4294967296 is outside"),
]


def main():
    kelmo = sys.argv[1]
    t = Table("kelmo")
    for stdin, count in ANSWERS:
        want = str(count).encode() + b"\r\n"
        status, out, err = run([kelmo], stdin)
        t.check(repr(stdin), (status, out, err) == (0, want, b""),
                f"got status {status}, stdout {out!r}, stderr {err!r}; want {want!r}")

    for stdin, words in REFUSED:
        status, out, err = run([kelmo], stdin)
        message = err.decode(errors="replace")
        ok = (status == 1 and out == b"" and words in message
              and message.startswith("kelmo: ") and message.count("\n") == 1
              and message.endswith("\n"))
        t.check(repr(stdin), ok, f"got status {status}, stdout {out!r}, stderr {err!r}")

    # Arguments are ignored.
    status, out, _ = run([kelmo, "--help", "x"], b"5 4 3 1")
    t.check("arguments ignored", (status, out) == (0, b"54\r\n"), f"{status} {out!r}")

    # A failed write of the answer is an error, not a silent success or a
    # death by signal.
    with open("/dev/full", "wb") as full:
        status, _, err = run([kelmo], b"5 4 3 1", stdout=full)
    t.check("stdout on a full device", status == 2 and b"No space left" in err,
            f"status {status}, stderr {err!r}")
    status, err = run_with_closed_stdout_pipe([kelmo], b"5 4 3 1")
    t.check("stdout a closed pipe", status == 2 and b"Broken pipe" in err,
            f"status {status}, stderr {err!r}")
    t.finish()


if __name__ == "__main__":
    main()
