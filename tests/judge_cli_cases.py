"""The front door as a user meets it: the command lines of judge,
validate-input and ./run (their messages and exit statuses), paths taken
from a folder outside the project, solutions judged from their sources
(the samples as installed, an exported package's submissions), a source
that does not compile, a solution's standard error under its line, and the
unrunnable solutions refused alike in both modes.

    python3 judge_cli_cases.py SOURCE_DIR BUILD_DIR

./run builds into the project's build/, as it always does.
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

import harness
from harness import Table, write

ERROR_LINE = "    | "  # before each line of a solution's own words


def project_version(source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"project\(\S+ VERSION (\S+)", f.read())[1]


def call(argv, cwd, stdin=b"", env=None, timeout=600):
    p = subprocess.run(argv, input=stdin, capture_output=True, cwd=cwd, timeout=timeout,
                       env={**os.environ, **(env or {})})
    # Bytes as they are (CR LF stays), so that kelmo's and checker's lines
    # compare exactly.
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def summary(out):
    """{VERDICT/NAME: "as expected" or "MISMATCH"} from a matrix's lines."""
    return {m[1]: m[2] for m in re.finditer(r"^(\S+/\S+)\s+\d+/\d+\s+.*?(as expected|MISMATCH)",
                                            out, re.M)}


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    version = project_version(source)
    t = Table("judge_cli")
    # The user's folder, outside the project; a TMPDIR of judge's own in it,
    # so that what judge leaves can be seen.
    home = tempfile.mkdtemp()
    os.chmod(home, 0o755)
    tmp = os.path.join(home, "tmp")
    os.mkdir(tmp)
    env = {"TMPDIR": tmp}
    judge = os.path.join(build, "judge")
    validator = os.path.join(build, "validate-input")
    run = os.path.join(source, "run")

    # Two tests of the user's own, and the accepted sample as the user's
    # executable.
    write(os.path.join(home, "mytests", "a.in"), "5 4 3 1\n")
    write(os.path.join(home, "mytests", "b.in"), "7 5 3 2\n")
    shutil.copy(os.path.join(build, "samples", "accepted", "tiles32"), os.path.join(home, "mine"))
    # Writes its arguments and a byte outside printable ASCII on standard
    # error, then fails.
    write(os.path.join(home, "args.py"),
          "import sys\nprint('said:', *sys.argv[1:], '\\x01', file=sys.stderr)\nsys.exit(1)\n")
    mine = ["--tests", "mytests", "./mine"]

    # program, arguments, standard input, exit status, text that standard
    # output must hold, text that standard error must hold.
    cases = [
        (judge, ["--help"], b"", 0, "usage: judge", ""),
        (judge, ["-h"], b"", 0, "usage: judge", ""),
        (judge, ["--version"], b"", 0, f"judge (kelmo-task) {version}\n", ""),
        (judge, ["--bogus"], b"", 2, "", "judge: unknown option --bogus\n"),
        (judge, ["--bogus", "x"], b"", 2, "", "judge: unknown option --bogus\n"),
        (judge, ["-q", "./mine"], b"", 2, "", "judge: unknown option -q\n"),
        (judge, ["--jobs"], b"", 2, "", "judge: the option --jobs needs a value"),
        (judge, ["-j0", *mine], b"", 2, "", "--jobs takes a number of runs from 1 to 1024, not '0'"),
        (judge, ["-j8", *mine], b"", 0, "score: 20/20  accepted  2/2 tests passed\n", ""),
        (judge, ["--jobs=8", *mine], b"", 0, "score: 20/20  accepted  2/2 tests passed\n", ""),
        (judge, ["--time-limit=2", *mine], b"", 0, "score: 20/20  accepted  2/2 tests passed\n", ""),
        (judge, ["--time-limit=0", *mine], b"", 2, "", "--time-limit takes a positive number"),
        # After the solution, an option is the solution's own.
        (judge, ["--tests", "mytests", "args.py", "--time-limit=2"], b"", 1,
         ERROR_LINE + "said: --time-limit=2 \\x01\n", ""),
        (judge, [], b"", 2, "", "judge: no solution given"),
        # An option and its opposite, in either order.
        (judge, ["--sandbox", "--no-sandbox", *mine], b"", 2, "",
         "judge: --sandbox and --no-sandbox contradict each other: give one\n"),
        (judge, ["--no-sandbox", "--sandbox", *mine], b"", 2, "",
         "judge: --sandbox and --no-sandbox contradict each other"),
        (judge, ["--no-cgroups", "--cgroups", *mine], b"", 2, "",
         "judge: --cgroups and --no-cgroups contradict each other"),
        (judge, ["--no-sandbox", "--no-sandbox", *mine], b"", 0, "tests passed", ""),
        # --only: a subset, in test order; a pattern that matches nothing.
        (judge, ["--only", "b", *mine], b"", 0, "\nscore: 10/10  accepted  1/1 tests passed\n", ""),
        (judge, ["--only", "b", "--only", "[ab]", *mine], b"", 0,
         "score: 20/20  accepted  2/2 tests passed\n", ""),
        (judge, ["--only", "z*", *mine], b"", 2, "", "judge: --only z* matches no test in mytests\n"),
        (judge, ["--only", "a", "--only", "z*", *mine], b"", 2, "",
         "judge: --only z* matches no test in mytests\n"),
        # What goes with --stress only, and what does not go with it.
        (judge, ["--seed", "3", *mine], b"", 2, "", "judge: --seed goes with --stress N only"),
        (judge, ["--save", "kept", *mine], b"", 2, "", "judge: --save goes with --stress N only"),
        (judge, ["--stress", "3", *mine], b"", 2, "", "--tests does not go with it"),
        (judge, ["--stress", "3", "--only", "a", "./mine"], b"", 2, "", "--only does not go with it"),
        (judge, ["--stress", "0", "./mine"], b"", 2, "",
         "--stress takes a number of tests from 1 to 10000000, not '0'"),
        (judge, ["--stress", "2", "--seed", "18446744073709551615", "./mine"], b"", 2, "",
         "leaves no room for 2 seeds"),
        (judge, ["--stress", "2", "--seed", "-1", "./mine"], b"", 2, "",
         "--seed takes a whole number from 0 to 18446744073709551615, not '-1'"),
        (judge, ["--stress", "2", "--seed", "18446744073709551616", "./mine"], b"", 2, "",
         "--seed takes a whole number from 0 to 18446744073709551615, not '18446744073709551616'"),
        (judge, ["--stress", "5", "--seed", "18446744073709551611", "./mine"], b"", 0,
         "stress: 5 tests, seeds 18446744073709551611 to 18446744073709551615, all accepted\n", ""),
        (judge, ["--keep", "mine", *mine], b"", 2, "", "judge: --keep: cannot make the folder mine"),
        # A task file that yaml-cpp cannot read as a stream, a folder.
        (judge, ["--task", "mytests", *mine], b"", 2, "",
         "judge: the task file mytests: cannot be read: Is a directory\n"),
        # validate-input: --help and --version are its own, every other
        # argument is a contest system's and ignored.
        (validator, ["--help"], b"", 0, "usage: validate-input", ""),
        (validator, ["-h"], b"5 4 3 1\n", 42, "", ""),
        (validator, ["--version"], b"", 0, f"validate-input (kelmo-task) {version}\n", ""),
        (validator, ["--bogus"], b"5 4 3 1\n", 42, "", ""),
        (validator, ["--bogus", "x"], b"5 -4 3 1\n", 43, "", "not plain decimal"),
        (validator, ["-j8"], b"5 4 3 1\n", 42, "", ""),
        (validator, ["--jobs=8"], b"5 4 3 1\n", 42, "", ""),
        (validator, ["--time-limit=2"], b"5 4 3 1\n", 42, "", ""),
        (validator, ["x", "--help"], b"5 4 3 1\n", 42, "", ""),
        # kelmo and checker keep their contest interfaces on every argument.
        (os.path.join(build, "kelmo"), ["--help"], b"5 4 3 1", 0, "54\r\n", ""),
        (os.path.join(build, "kelmo"), ["--version"], b"5 4 3 1", 0, "54\r\n", ""),
        (os.path.join(build, "checker"), ["--help"], b"", 0, "Argument error \r\n", ""),
        (os.path.join(build, "checker"), ["--version"], b"", 0, "Argument error \r\n", ""),
        # ./run: its commands; judge's arguments go to judge.
        (run, ["--help"], b"", 0, "usage: ./run COMMAND", ""),
        (run, ["-h"], b"", 0, "usage: ./run COMMAND", ""),
        (run, ["--version"], b"", 2, "", "run: unknown command '--version'"),
        (run, ["--bogus"], b"", 2, "", "run: unknown command '--bogus'"),
        (run, ["--bogus", "x"], b"", 2, "", "run: unknown command '--bogus'"),
        (run, [], b"", 2, "", "run: no command given"),
        (run, ["test", "--help"], b"", 0, "usage: ./run test [--quick]", ""),
        (run, ["test", "-h"], b"", 0, "usage: ./run test [--quick]", ""),
        (run, ["test", "--bogus"], b"", 2, "", "run test: unknown argument '--bogus'"),
        (run, ["test", "-j8"], b"", 2, "", "run test: unknown argument '-j8'"),
        (run, ["test", "--quick", "x"], b"", 2, "", "run test: unknown argument 'x'"),
        (run, ["deb", "x"], b"", 2, "", "run: deb takes no argument, not 'x'"),
        (run, ["judge", "--version"], b"", 0, f"judge (kelmo-task) {version}\n", ""),
        (run, ["judge", "--bogus"], b"", 2, "", "judge: unknown option --bogus\n"),
        (run, ["judge", "-j8", *mine], b"", 0, "score: 20/20  accepted  2/2 tests passed\n", ""),
        (run, ["judge", "--time-limit=2", *mine], b"", 0, "score: 20/20  accepted  2/2 tests passed\n", ""),
    ]
    for program, args, stdin, status, out_has, err_has in cases:
        got, out, err = call([program, *args], home, stdin, env)
        t.check(f"{os.path.basename(program)} {args}",
                got == status and out_has in out and err_has in err and not os.listdir(tmp),
                f"status {got} out {out!r} err {err!r} left {os.listdir(tmp)}")
    # validate-input on a folder: it cannot read it, and says so.
    folder = os.open(home, os.O_RDONLY | os.O_DIRECTORY)
    got, out, err = harness.run([validator], folder)
    os.close(folder)
    t.check("validate-input < FOLDER", got == 43 and err == b"validate-input: cannot read the "
            b"input: Is a directory\n", f"{got} {out!r} {err!r}")

    # judge's help has a line for every option, with its value's name.
    _, out, _ = call([judge, "--help"], home)
    for option in ["--solutions DIR", "--tests DIR", "--task FILE", "--time-limit SECONDS",
                   "-j, --jobs N", "--keep DIR", "--sandbox", "--no-sandbox", "--version",
                   "--only PATTERN", "--report FILE", "--html FILE", "--stress N", "--seed S",
                   "--save DIR", "--generator PATH"]:
        t.check(f"judge --help: {option}",
                len(re.findall(rf"^ +{re.escape(option)}  ", out, re.M)) == 1, out)

    # ./run export writes into the user's folder, and the package's
    # submissions, sources all, each get their folder's verdict.
    got, out, err = call([run, "export", "--name", "pkgx", "pkgx"], home)
    t.check("./run export pkgx from outside", got == 0 and os.path.isdir(
        os.path.join(home, "pkgx", "submissions")) and os.path.isfile(
        os.path.join(home, "pkgx.zip")) and not os.path.exists(os.path.join(source, "pkgx")),
        f"{got} {out} {err}")
    few = ["--tests", "mytests", "--time-limit", "0.2"]
    got, out, err = call([judge, *few, "--solutions", "pkgx/submissions"], home, env=env)
    verdicts = summary(out)
    t.check("the package's submissions as sources", got == 0 and len(verdicts) == len(
        [n for _, _, fs in os.walk(os.path.join(source, "task", "samples")) for n in fs]) and
        set(verdicts.values()) == {"as expected"} and not os.listdir(tmp),
        f"{got} {out} {err}")
    t.check("the matrix's legend and its longer limit",
            "CE compile error" in out and "RTE runtime error" in out and
            "time_limit_exceeded solutions ran under the time limit (0.20 s) times the safety margin: "
            "0.40 s"
            in out, out)

    # The samples as the package installs them.
    prefix = os.path.join(home, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   capture_output=True, timeout=120)
    samples = os.path.join(prefix, "share", "kelmo-task", "samples")
    # Unsandboxed as root, the compiled programs run as users of their own.
    for mode in [[], ["--no-sandbox"]]:
        got, out, err = call([os.path.join(prefix, "bin", "judge"), *mode, *few, "--solutions",
                              samples], home, env=env)
        verdicts = summary(out)
        t.check(f"the installed samples as sources {mode}", got == 0 and len(verdicts) == 5 and
                set(verdicts.values()) == {"as expected"} and not os.listdir(tmp),
                f"{got} {out} {err}")

    # A source that does not compile: the compiler's first lines and
    # "compile error", alone and in the matrix (a mismatch whatever the
    # folder).
    bad = write(os.path.join(home, "broken", "accepted", "bad.cc"),
                "int main() { return undeclared_name; }\n")
    got, out, err = call([judge, "--tests", "mytests", bad], home, env=env)
    lines = out.splitlines()
    t.check("a compile error alone", got == 1 and "compile error: bad.cc" in lines and
            any(line.startswith(ERROR_LINE) and "undeclared_name" in line for line in lines) and
            sum("compile error" in line for line in lines) == 4 and
            # A test's line without a time or memory: the source never ran.
            [line for line in lines if re.match(r"^[ab] ", line)] ==
            [f"{n:<28} {'compile error':<28}  0" for n in "ab"] and
            lines[-1] == "score: 0/20  compile error  0/2 tests passed", f"{got} {out} {err}")
    shutil.copy(bad, write(os.path.join(home, "broken", "time_limit_exceeded", "bad.cc"), ""))
    got, out, err = call([judge, "--tests", "mytests", "--solutions", "broken"], home, env=env)
    t.check("a compile error in the matrix", got == 1 and
            summary(out) == {"accepted/bad.cc": "MISMATCH",
                             "time_limit_exceeded/bad.cc": "MISMATCH"} and
            "warning" not in out and
            re.search(r"^a\s+CE\s+-\s+CE\s+-$", out, re.M) and
            re.search(r"^accepted/bad\.cc: compile error\n" + re.escape(ERROR_LINE), out, re.M),
            f"{got} {out} {err}")

    # Each language's compile step: a C source that calls the math library
    # links it and is judged; a Python source with a syntax error is a
    # compile error, its error shown, and runs on no test.
    tiles_c = write(os.path.join(home, "sources", "tiles.c"),
                    "#include <math.h>\n#include <stdio.h>\nint main(void) {\n"
                    "  double a, b, c, d;\n"
                    "  if (scanf(\"%lf %lf %lf %lf\", &a, &b, &c, &d) != 4) return 1;\n"
                    "  printf(\"%.0f\\n\", 2 * ceil(a / d) * ceil(c / d) + "
                    "2 * ceil(b / d) * ceil(c / d));\n  return 0;\n}\n")
    got, out, err = call([judge, "--tests", "mytests", tiles_c], home, env=env)
    t.check("a C source that calls the math library", got == 0 and
            out.splitlines()[-1].startswith("score: 20/20 ") and not os.listdir(tmp),
            f"{got} {out} {err}")
    ran = os.path.join(home, "python-ran")
    unparsable = write(os.path.join(home, "sources", "unparsable.py"),
                       f"open({ran!r}, 'w').close()\nprint(54\n")
    got, out, err = call([judge, "--tests", "mytests", unparsable], home, env=env)
    lines = out.splitlines()
    t.check("a Python source with a syntax error", got == 1 and
            "compile error: unparsable.py" in lines and
            any(line.startswith(ERROR_LINE) and "SyntaxError" in line for line in lines) and
            sum("compile error" in line for line in lines) == 4 and not os.path.exists(ran) and
            not os.listdir(tmp), f"{got} {out} {err}")

    # A solution's standard error under each of its lines, and in the
    # matrix's notes, in and out of the sandbox; --keep keeps the files.
    crash = write(os.path.join(home, "crashing", "run_time_error", "crash.py"),
                  "import sys\nprint('boom: something broke\\x7f', file=sys.stderr)\nsys.exit(1)\n")
    quiet = write(os.path.join(home, "quiet.py"), "print(7)\n")
    for mode in [["--no-sandbox"], []]:
        got, out, err = call([judge, *mode, "--tests", "mytests", "--keep", "kept", crash],
                             home, env=env)
        lines = out.splitlines()
        shown = ERROR_LINE + "boom: something broke\\x7F"
        t.check(f"standard error under its line {mode}", got == 1 and
                [lines[i + 1] for i, line in enumerate(lines)
                 if " runtime error " in line and not line.startswith("score:")] ==
                [shown, shown] and not os.listdir(tmp), f"{got} {out} {err}")
        kept = os.path.join(home, "kept", "crash.py")
        t.check(f"--keep {mode}", sorted(os.listdir(kept)) == ["a.err", "a.out", "b.err", "b.out"]
                and open(os.path.join(kept, "b.err")).read() == "boom: something broke\x7f\n",
                str(os.listdir(kept)))
        shutil.rmtree(os.path.join(home, "kept"))
        # A kept file that cannot be written is judge's fault, named.
        os.makedirs(os.path.join(kept, "b.err"))
        got, out, err = call([judge, *mode, "--tests", "mytests", "--keep", "kept", crash],
                             home, env=env)
        t.check(f"--keep where a kept file cannot be written {mode}", got == 2 and
                "judge: --keep: cannot write kept/crash.py/b.err: " in err and
                not os.listdir(tmp), f"{got} {out!r} {err!r}")
        shutil.rmtree(os.path.join(home, "kept"))
        # A run that writes no error is kept with an empty one, made as a
        # copy of one would be; where it cannot be written, named alike.
        got, out, err = call([judge, *mode, "--tests", "mytests", "--keep", "kept", quiet],
                             home, env=env)
        kept = os.path.join(home, "kept", "quiet.py")
        modes = {n: stat.S_IMODE(os.stat(os.path.join(kept, n)).st_mode)
                 for n in os.listdir(kept)} if os.path.isdir(kept) else {}
        t.check(f"--keep of a run without error {mode}", got == 1 and
                sorted(modes) == ["a.err", "a.out", "b.err", "b.out"] and
                set(modes.values()) == {0o600} and
                open(os.path.join(kept, "b.err")).read() == "" and
                open(os.path.join(kept, "b.out")).read() == "7\n" and not os.listdir(tmp),
                f"{got} {out} {err} {modes}")
        shutil.rmtree(os.path.join(home, "kept"), ignore_errors=True)
        os.makedirs(os.path.join(kept, "a.err", "full"))
        got, out, err = call([judge, *mode, "--tests", "mytests", "--keep", "kept", quiet],
                             home, env=env)
        t.check(f"--keep where an empty kept error cannot be written {mode}", got == 2 and
                "judge: --keep: cannot write kept/quiet.py/a.err: " in err and
                not os.listdir(tmp), f"{got} {out!r} {err!r}")
        shutil.rmtree(os.path.join(home, "kept"))
        got, out, err = call([judge, *mode, "--tests", "mytests", "--solutions", "crashing"],
                             home, env=env)
        t.check(f"standard error in the matrix's notes {mode}", got == 0 and re.search(
            r"^notes:\nrun_time_error/crash\.py on a, runtime error \(and 1 more tests with "
            r"standard error\), its standard error ends:\n" + re.escape(shown) + "$", out, re.M),
            f"{got} {out} {err}")

    # What cannot run is refused alike alone and in a folder of solutions:
    # named, exit status 2, nothing left.
    unrunnable = [
        ("a folder", "folder.cc", None, "is a folder"),
        ("a text file", "notes.txt", 0o644, "is neither a source judge knows"),
        ("a script without its run bit", "script.sh", 0o644, "is neither a source judge knows"),
    ]
    for label, name, mode, message in unrunnable:
        alone = os.path.join(home, "refused", name)
        folder = os.path.join(home, "refused-" + name)
        for path in [alone, os.path.join(folder, "accepted", name)]:
            if mode is None:
                os.makedirs(path)
            else:
                write(path, "#!/bin/sh\necho 54\n", mode)
        for how, args, named in [("alone", [os.path.join("refused", name)], "refused/" + name),
                                 ("in --solutions", ["--solutions", folder], name)]:
            got, out, err = call([judge, "--tests", "mytests", *args], home, env=env)
            t.check(f"{label} {how}", got == 2 and named in err and message in err and
                    not os.listdir(tmp), f"{got} {out!r} {err!r}")

    # A solution named from a folder that was removed meanwhile: its path
    # cannot be made whole, and judge says so.
    gone = os.path.join(home, "gone")
    os.mkdir(gone)
    got, out, err = call(["sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2" --tests "$3" .', "sh",
                          gone, judge, os.path.join(home, "mytests")], home, env=env)
    t.check("a solution named from a removed folder", got == 2 and
            err == "judge: cannot run the solution .: No such file or directory\n" and
            not os.listdir(tmp), f"{got} {out!r} {err!r}")

    # A missing compiler: the language and the compiler named, nothing run.
    # Compilers are found in the system's folders whatever judge's PATH is:
    # g++ is hidden in a private mount namespace (as root).
    if os.geteuid() == 0:
        hide = ('for f in /usr/local/bin/g++ /usr/bin/g++ /bin/g++; do\n'
                '  [ -e "$f" ] && mount --bind /dev/null "$f"\n'
                'done\nexec "$@"\n')
        got, out, err = call(["unshare", "-m", "sh", "-ec", hide, "sh", judge, "--tests",
                              "mytests", bad], home, env=env)
        t.check("a missing compiler", got == 2 and "C++ source" in err and "g++" in err and
                "/usr/local/bin:/usr/bin:/bin" in err and out == "" and not os.listdir(tmp),
                f"{got} {out!r} {err!r}")

    shutil.rmtree(home)
    t.finish()


if __name__ == "__main__":
    main()
