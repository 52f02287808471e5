"""generate-input as a stress run and a jury meet it: every test it writes
is one validate-input accepts; a seed gives the same bytes every time and
with every compiler (pinned bytes, which the sanitizer build, made by
another compiler, must write too); consecutive seeds go through every group
of the test plan; each group and each layout writes what it says; its
command line.

    python3 generate_input_cases.py GENERATE_INPUT VALIDATE_INPUT
"""
import subprocess
import sys

from harness import Table, run

SEEDS = 600  # fifty per group

# Seeds and the exact bytes they give: what a jury that saved "seed 17"
# gets back on any machine.
PINNED = {
    0: b"   10  \t 6\t 19 \t3\t\t\t\n",
    1: b"12499 12499 12499 12499\n",
    17: b"0\n1\n1\n1\n",
    12345678901234567890: b"3234 28723 0 462",
}


def tile_count(a, b, c, d):
    up = lambda x: -(-x // d)
    return 2 * up(a) * up(c) + 2 * up(b) * up(c)


def partial(x, d):
    return x % d != 0


# group: what every box of it must be, as a test of (a, b, c, d)
GROUPS = {
    "small": lambda a, b, c, d: max(a, b, c) <= 20 and d <= 6,
    "exact": lambda a, b, c, d: min(a, b, c) > 0 and not any(partial(x, d) for x in (a, b, c)),
    "partial": lambda a, b, c, d: all(partial(x, d) for x in (a, b, c)),
    "partial-one": lambda a, b, c, d: sum(partial(x, d) for x in (a, b, c)) == 1,
    "tile-larger": lambda a, b, c, d: max(a, b, c) < d and c > 0,
    "tile-equal": lambda a, b, c, d: max(a, b, c) == d,
    "zero": lambda a, b, c, d: 0 in (a, b, c),
    "thin": lambda a, b, c, d: min(a, b, c) <= 3 * d,
    "cube": lambda a, b, c, d: a == b == c,
    "count-edge": lambda a, b, c, d: tile_count(a, b, c, d) >= 32766 - 4 * 128,
    "largest": lambda a, b, c, d: min(a, b, c) >= 32767 - 255,
    "random": lambda a, b, c, d: True,
}

# layout: what the bytes of every test of it must be
LAYOUTS = {
    "line": lambda s: s.count(b"\n") == 1 and s.endswith(b"\n") and b"\t" not in s
    and b"\r" not in s and b"  " not in s,
    "lines": lambda s: s.count(b"\n") == 4 and b" " not in s,
    "crlf": lambda s: s.endswith(b"\r\n") and s.count(b"\n") == s.count(b"\r\n"),
    "spaces": lambda s: s.count(b"\n") == 1 and b"\r" not in s,
    "no-end": lambda s: not s.endswith((b"\n", b" ", b"\t")),
    "mixed": lambda s: True,
}


def generate(generator, *args):
    status, out, err = run([generator, *map(str, args)])
    return status, out, err


def main():
    generator, validator = sys.argv[1], sys.argv[2]
    t = Table("generate_input")

    # Every test of the first SEEDS seeds is valid, and a seed's bytes are
    # the same on a second run.
    outputs, refused = {}, []
    for seed in range(SEEDS):
        status, out, err = generate(generator, seed)
        outputs[seed] = out
        valid, _, why = run([validator], out)
        if status != 0 or err or valid != 42:
            refused.append(f"seed {seed}: {status} {out!r} {err!r}: validate-input {valid} {why!r}")
    t.check(f"seeds 0 to {SEEDS - 1} valid", not refused, "; ".join(refused[:5]))
    again = [s for s in range(0, SEEDS, 37) if generate(generator, s)[1] != outputs[s]]
    t.check("a seed's test again", not again, f"differ: {again}")
    t.check("seeds give different tests", len(set(outputs.values())) > SEEDS * 9 // 10,
            f"{len(set(outputs.values()))} distinct of {SEEDS}")
    for seed, want in PINNED.items():
        got = generate(generator, seed)[1]
        t.check(f"seed {seed} pinned", got == want, f"{got!r}, pinned {want!r}")

    # Seed N's group is the (N mod 12)th, in the order --groups lists them.
    _, listing, _ = generate(generator, "--groups")
    groups = [line.split()[1] for line in listing.decode().splitlines() if line.startswith("group")]
    layouts = [line.split()[1] for line in listing.decode().splitlines()
               if line.startswith("layout")]
    t.check("--groups lists the plan", groups == list(GROUPS) and layouts == list(LAYOUTS),
            listing)
    for seed in range(2 * len(groups)):
        named = generate(generator, "--group", groups[seed % len(groups)], seed)[1]
        t.check(f"seed {seed} in group {groups[seed % len(groups)]}", named == outputs[seed],
                f"{named!r} {outputs[seed]!r}")

    # Each group and layout writes what it says, and still only valid tests.
    for group, holds in GROUPS.items():
        wrong = []
        for seed in range(25):
            _, out, _ = generate(generator, "--group", group, seed)
            valid, _, _ = run([validator], out)
            if valid != 42 or not holds(*map(int, out.split())):
                wrong.append((seed, out))
        t.check(f"group {group}", not wrong, f"{wrong[:3]}")
    for layout, holds in LAYOUTS.items():
        wrong = []
        for seed in range(25):
            _, out, _ = generate(generator, "--layout", layout, seed)
            valid, _, _ = run([validator], out)
            if valid != 42 or not holds(out):
                wrong.append((seed, out))
        t.check(f"layout {layout}", not wrong, f"{wrong[:3]}")
    # Drawn freely, the layouts all come up: a run of seeds holds CR LF
    # line ends, tabs, several lines and no final line end.
    joined = list(outputs.values())
    for label, seen in [("CR LF", lambda s: b"\r\n" in s), ("a tab", lambda s: b"\t" in s),
                        ("no final line end", lambda s: not s.endswith(b"\n")),
                        ("four lines", lambda s: s.count(b"\n") >= 4)]:
        t.check(f"the seeds write {label}", sum(map(seen, joined)) > SEEDS // 20, label)

    # The command line: status 2 and a message for every mistake.
    for args, status, out_has, err_has in [
        (["--help"], 0, b"usage: generate-input", b""),
        (["--version"], 0, b"generate-input (kelmo-task) ", b""),
        (["18446744073709551615"], 0, b"", b""),
        ([], 2, b"", b"no SEED given"),
        (["18446744073709551616"], 2, b"", b"the seed is a whole number"),
        (["-1"], 2, b"", b"unknown option -1"),
        (["x"], 2, b"", b"the seed is a whole number"),
        (["1", "2"], 2, b"", b"one SEED only"),
        (["--group", "huge", "1"], 2, b"", b"no group 'huge'"),
        (["--layout", "x", "1"], 2, b"", b"no layout 'x'"),
        (["--group"], 2, b"", b"the option --group needs a value"),
        (["--bogus", "1"], 2, b"", b"unknown option --bogus"),
    ]:
        got, out, err = generate(generator, *args)
        t.check(f"generate-input {args}", got == status and out_has in out and err_has in err and
                (status == 0 or out == b""), f"{got} {out!r} {err!r}")
    t.finish()


if __name__ == "__main__":
    main()
