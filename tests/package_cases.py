"""The exported problem package, checked the way the best preparation tools
check one: its tree and problem.yaml; answers with LF line ends; the zip;
the validators built from the package alone in an empty folder; every
answer accepted against itself by each adapter; every submission getting
its folder's verdict through the package's own output validator.

    python3 package_cases.py SOURCE_DIR BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from harness import Table, run

TIME_LIMIT = 1.0
INVALID = [b"010 4 3 1\n", b"+5 4 3 1\n", b"0x10 4 3 1\n", b"5 4 3 0\n", b"100 100 100 1\n",
           b"5 4 3 1 2\n", b"5 4 3\n"]


def built_alone(folder, build_step):
    """Copies a validator's folder into an empty one and builds it there."""
    empty = tempfile.mkdtemp()
    here = os.path.join(empty, os.path.basename(folder))
    shutil.copytree(folder, here)
    status, _, err = run(build_step(here), cwd=here, timeout=300)
    return here, status, err


def submission_verdict(program, icpc, tests, work, stop_at=None):
    """Per test: AC, WA, TLE or RTE, judged as a contest system would, up to
    the first `stop_at` verdict."""
    verdicts = []
    for name in sorted(tests):
        if stop_at in verdicts:
            break
        inp, ans = tests[name]
        out = os.path.join(work, "out")
        with open(inp, "rb") as i, open(out, "wb") as o:
            try:
                p = subprocess.run([program], stdin=i, stdout=o, stderr=subprocess.DEVNULL,
                                   timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                verdicts.append("TLE")
                continue
        if p.returncode != 0:
            verdicts.append("RTE")
            continue
        feedback = tempfile.mkdtemp(dir=work)
        with open(out, "rb") as o:
            status, _, _ = run([icpc, inp, ans, feedback], stdin=o.read())
        verdicts.append({42: "AC", 43: "WA"}.get(status, f"judge error {status}"))
    return verdicts


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    t = Table("package")
    top = tempfile.mkdtemp()
    pkg = os.path.join(top, "tiles")
    status, out, err = run([os.path.join(source, "scripts", "export-package"), pkg, build],
                           timeout=120)
    t.check("export runs", status == 0, err.decode(errors="replace"))

    # The tree.
    yaml = open(os.path.join(pkg, "problem.yaml")).read()
    t.check("problem.yaml", all(f in yaml for f in ("name: Tiles", "validation: custom",
                                                    "limits:", "memory:")), yaml)
    for path in ["problem_statement/problem.en.tex", "data/sample/01-example.in",
                 "data/sample/01-example.ans",
                 "input_format_validators/validate-input/validate_input.cc",
                 "output_validators/checker-icpc/build",
                 "submissions/accepted/tiles32.cc"]:
        t.check(f"has {path}", os.path.isfile(os.path.join(pkg, path)), "")
    statement = open(os.path.join(pkg, "problem_statement/problem.en.tex")).read()
    t.check("statement names the problem", "\\problemname{Tiles}" in statement, statement[:80])
    bundled = sorted(n[:-3] for n in os.listdir(os.path.join(source, "task/tests")))
    secret = os.path.join(pkg, "data/secret")
    t.check("every bundled test is secret", sorted(
        n[:-3] for n in os.listdir(secret) if n.endswith(".in")) == bundled, "")
    tests = {}
    for kind in ("sample", "secret"):
        folder = os.path.join(pkg, "data", kind)
        for name in sorted(os.listdir(folder)):
            if name.endswith(".in"):
                base = name[:-3]
                inp, ans = os.path.join(folder, name), os.path.join(folder, base + ".ans")
                tests[f"{kind}/{base}"] = (inp, ans)
                answer = open(ans, "rb").read()
                _, reference, _ = run([os.path.join(build, "kelmo")], open(inp, "rb").read())
                t.check(f"{kind}/{base}.ans", answer == reference.replace(b"\r\n", b"\n") and
                        answer.endswith(b"\n") and b"\r" not in answer, repr(answer))
    for verdict, names in [("accepted", ["tiles32.cc"]),
                           ("wrong_answer", ["floor_division.cc", "trailing_space.cc"]),
                           ("time_limit_exceeded", ["count_forever.cc"]),
                           ("run_time_error", ["abort_on_input.cc"])]:
        got = sorted(os.listdir(os.path.join(pkg, "submissions", verdict)))
        t.check(f"submissions/{verdict}", got == names, str(got))

    # The zip: the package's files at its root, executable bits kept.
    with zipfile.ZipFile(pkg + ".zip") as z:
        names = set(z.namelist())
        build_mode = z.getinfo("output_validators/checker-icpc/build").external_attr >> 16
    t.check("zip root", "problem.yaml" in names and "data/secret/01-example.ans" in names,
            str(sorted(names)[:5]))
    t.check("zip keeps the executable bit", build_mode & 0o111 != 0, oct(build_mode))

    # The validators build from the package alone.
    validator, status, err = built_alone(
        os.path.join(pkg, "input_format_validators/validate-input"),
        lambda here: ["g++", "-std=gnu++17", "-O2", "-o", "validate", "validate_input.cc"])
    t.check("input validator builds alone", status == 0, err.decode(errors="replace"))
    icpc_dir, status, err = built_alone(os.path.join(pkg, "output_validators/checker-icpc"),
                                        lambda here: ["./build"])
    t.check("output validator builds alone", status == 0, err.decode(errors="replace"))
    validate = os.path.join(validator, "validate")
    icpc = os.path.join(icpc_dir, "run")

    for name, (inp, _) in tests.items():
        status, _, err = run([validate], open(inp, "rb").read())
        t.check(f"validator accepts {name}", status == 42, err.decode(errors="replace"))
    for data in INVALID:
        status, _, err = run([validate], data)
        t.check(f"validator refuses {data!r}", status == 43 and err, f"{status} {err!r}")

    # Every answer judged against itself is accepted by each adapter.
    work = tempfile.mkdtemp()
    for name, (inp, ans) in tests.items():
        feedback = tempfile.mkdtemp(dir=work)
        s_icpc, _, _ = run([icpc, inp, ans, feedback], open(ans, "rb").read())
        s_testlib, _, _ = run([os.path.join(build, "checker-testlib"), inp, ans, ans])
        s_cms, o_cms, _ = run([os.path.join(build, "checker-cms"), inp, ans, ans])
        t.check(f"{name} against itself", (s_icpc, s_testlib, s_cms, o_cms) == (42, 0, 0, b"1.0\n"),
                f"{s_icpc} {s_testlib} {s_cms} {o_cms!r}")

    # Each submission through the package's own output validator.
    want = {"accepted": "AC", "wrong_answer": "WA", "time_limit_exceeded": "TLE",
            "run_time_error": "RTE"}
    for verdict in sorted(want):
        folder = os.path.join(pkg, "submissions", verdict)
        for name in sorted(os.listdir(folder)):
            program = os.path.join(work, name[:-3])
            status, _, err = run(["g++", "-O2", "-o", program, os.path.join(folder, name)],
                                 timeout=120)
            verdicts = submission_verdict(program, icpc, tests, work,
                                          None if verdict == "accepted" else want[verdict])
            if verdict == "accepted":
                ok = set(verdicts) == {"AC"}
            else:
                ok = want[verdict] in verdicts and set(verdicts) <= {"AC", want[verdict]}
            t.check(f"submission {verdict}/{name}", status == 0 and ok, str(verdicts))
    shutil.rmtree(top)
    shutil.rmtree(work)
    t.finish()


if __name__ == "__main__":
    main()
