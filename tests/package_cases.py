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

import yaml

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

    # The tree, and problem.yaml from the task file.
    task = yaml.safe_load(open(os.path.join(source, "task/task.yaml")))
    problem = yaml.safe_load(open(os.path.join(pkg, "problem.yaml")))
    t.check("problem.yaml from the task file", problem == {
        "name": task["name"], "source": task["source"], "license": task["license"],
        "rights_owner": task["rights_owner"], "validation": "custom",
        "limits": {k: task["limits"][k] for k in ("time_multiplier", "time_safety_margin",
                                                  "memory", "output")}}, str(problem))
    t.check(".timelimit from the task file",
            open(os.path.join(pkg, ".timelimit")).read() == f"{task['limits']['time']:g}\n", "")
    for path in ["problem_statement/problem.en.tex", "problem_statement/problem.html",
                 "input_validators/validate-input/validate_input.cc",
                 "output_validators/checker-icpc/build",
                 "submissions/accepted/tiles32.cc"]:
        t.check(f"has {path}", os.path.isfile(os.path.join(pkg, path)), "")
    t.check("no deprecated validator folder",
            not os.path.exists(os.path.join(pkg, "input_format_validators")), "")
    statement = open(os.path.join(pkg, "problem_statement/problem.en.tex")).read()
    t.check("statement names the problem", "\\problemname{Tiles}" in statement, statement[:80])
    bundled = sorted(n[:-3] for n in os.listdir(os.path.join(source, "task/tests")))
    sample, secret = (os.path.join(pkg, "data", kind) for kind in ("sample", "secret"))
    names = lambda folder: sorted(n[:-3] for n in os.listdir(folder) if n.endswith(".in"))
    t.check("the samples, only in sample/", names(sample) == sorted(task["samples"]) and
            sorted(names(sample) + names(secret)) == bundled and
            not set(names(sample)) & set(names(secret)), f"{names(sample)} {names(secret)}")
    # DOMjudge shows problem.html: both samples must be in it.
    html = open(os.path.join(pkg, "problem_statement/problem.html")).read()
    t.check("the HTML statement holds both samples", all(
        open(os.path.join(sample, f"{n}.{kind}")).read().strip() in html
        for n in task["samples"] for kind in ("in", "ans")) and "<h1 class=\"title\">Tiles" in html,
        html[:200])
    # DOMjudge takes every file under output_validators/ from one folder.
    validator_files = [os.path.relpath(os.path.join(d, f), os.path.join(pkg, "output_validators"))
                       for d, _, fs in os.walk(os.path.join(pkg, "output_validators")) for f in fs]
    t.check("one flat output validator folder",
            {os.path.dirname(f) for f in validator_files} == {"checker-icpc"}, str(validator_files))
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
    t.check("zip root", "problem.yaml" in names and "data/secret/02-exact-everywhere.ans" in names,
            str(sorted(names)[:5]))
    t.check("zip keeps the executable bit", build_mode & 0o111 != 0, oct(build_mode))

    # The validators build from the package alone.
    validator, status, err = built_alone(
        os.path.join(pkg, "input_validators/validate-input"),
        lambda here: ["g++", "-std=gnu++17", "-O2", "-o", "validate", "validate_input.cc"])
    t.check("input validator builds alone", status == 0, err.decode(errors="replace"))
    icpc_dir, status, err = built_alone(os.path.join(pkg, "output_validators/checker-icpc"),
                                        lambda here: ["./build"])
    t.check("output validator builds alone", status == 0, err.decode(errors="replace"))
    # As DOMjudge keeps it: the files' base names only, in an empty folder.
    flattened = tempfile.mkdtemp()
    for f in validator_files:
        shutil.copy(os.path.join(pkg, "output_validators", f), flattened)
    status, _, err = run(["sh", "./build"], cwd=flattened, timeout=300)
    inp, ans = tests["sample/01-example"]
    statuses = [run([os.path.join(flattened, "run"), inp, ans, tempfile.mkdtemp(dir=flattened)],
                    data)[0] for data in (b"54\n", b"53\n")]
    t.check("output validator built from base names", status == 0 and statuses == [42, 43],
            f"{status} {statuses} {err.decode(errors='replace')}")
    # The flat sources of an adapter written into a folder that exists
    # already, as a contest system's checker folder does, build there.
    checker_folder = tempfile.mkdtemp()
    status, out, err = run([sys.executable, os.path.join(source, "scripts", "flat_sources.py"),
                            "checker-testlib", checker_folder])
    sources = [n for n in out.decode().split() if n.endswith(".cc")]
    built, _, build_err = run(["g++", "-std=gnu++17", "-O2", "-o", "check", *sources],
                              cwd=checker_folder, timeout=300) if status == 0 else (None, b"", b"")
    t.check("flat sources into an existing folder", status == 0 and built == 0 and
            os.access(os.path.join(checker_folder, "check"), os.X_OK),
            f"{status} {err!r} {build_err.decode(errors='replace')[-1000:]}")
    shutil.rmtree(checker_folder)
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
    shutil.rmtree(flattened)
    export_cases(t, source, build)
    t.finish()


def export_cases(t, source, build):
    """The export never destroys what is not its own, and leaves nothing
    half-written."""
    export = os.path.join(source, "scripts", "export-package")
    top = tempfile.mkdtemp()
    everything = lambda: sorted(os.path.relpath(os.path.join(d, f), top)
                                for d, ds, fs in os.walk(top) for f in fs + ds)

    contest = os.path.join(top, "contest")
    os.makedirs(contest)
    with open(os.path.join(contest, "thesis.txt"), "w") as f:
        f.write("years of work\n")
    before = everything()
    for force in ([], ["--force"]):
        status, _, err = run([export, *force, contest, build], timeout=120)
        t.check(f"refuses a foreign folder {force}", status == 2 and b"contest exists" in err and
                everything() == before, f"{status} {err!r} {everything()}")

    foreign_zip = os.path.join(top, "pkg.zip")
    with zipfile.ZipFile(foreign_zip, "w") as z:
        z.writestr("notes.txt", "someone's package\n")
    foreign_zip_bytes = open(foreign_zip, "rb").read()
    for label, content in [("refuses a foreign zip", foreign_zip_bytes),
                           ("refuses a foreign file at DIR.zip", b"someone's file")]:
        with open(foreign_zip, "wb") as f:
            f.write(content)
        before = everything()
        status, _, err = run([export, "--force", os.path.join(top, "pkg"), build], timeout=120)
        t.check(label, status == 2 and b"pkg.zip exists" in err and everything() == before and
                open(foreign_zip, "rb").read() == content, f"{status} {err!r}")
    os.remove(foreign_zip)

    ours = os.path.join(top, "pkg")
    status, _, err = run([export, ours, build], timeout=120)
    t.check("exports into a new folder", status == 0, err.decode(errors="replace"))
    with open(os.path.join(ours, "stale"), "w") as f:
        f.write("from an earlier export\n")
    status, _, err = run([export, ours, build], timeout=120)
    t.check("refuses an earlier export without --force", status == 2 and
            os.path.exists(os.path.join(ours, "stale")), f"{status} {err!r}")
    status, _, err = run([export, "--force", ours, build], timeout=120)
    t.check("--force replaces an earlier export", status == 0 and
            not os.path.exists(os.path.join(ours, "stale")) and
            os.path.isfile(os.path.join(ours, "problem.yaml")), f"{status} {err!r}")

    # A converter missing at export time: a message naming the package, and
    # nothing left behind, the earlier export kept.
    before = everything()
    no_pandoc = {**os.environ, "PATH": "/nonexistent"}
    p = subprocess.run([sys.executable, export, "--force", ours, build], env=no_pandoc,
                       capture_output=True, timeout=120)
    t.check("missing converter", p.returncode == 2 and b"install the Debian package pandoc" in
            p.stderr and everything() == before, f"{p.returncode} {p.stderr!r}")
    # Failing midway (a task file naming a sample that is no test): nothing
    # left, the earlier export kept.
    task = yaml.safe_load(open(os.path.join(source, "task/task.yaml")))
    task_copy = tempfile.mkdtemp()
    shutil.copytree(os.path.join(source, "task/tests"), os.path.join(task_copy, "tests"))
    broken = os.path.join(task_copy, "task.yaml")
    try:
        with open(broken, "w") as f:
            yaml.safe_dump({**task, "samples": ["no-such-test"]}, f)
        status, _, err = run([export, "--force", "--task", broken, ours, build], timeout=120)
        t.check("failing midway", status == 2 and b"no-such-test" in err and
                everything() == before, f"{status} {err!r} {everything()}")
        # A field the task file does not give is named, never made up.
        with open(broken, "w") as f:
            yaml.safe_dump({k: v for k, v in task.items() if k != "license"}, f)
        status, _, err = run([export, "--force", "--task", broken, ours, build], timeout=120)
        t.check("missing license named", status == 2 and b"has no license" in err, repr(err))
        # A changed limit in a copy of the task file reaches problem.yaml.
        with open(broken, "w") as f:
            yaml.safe_dump({**task, "limits": {**task["limits"], "time": 3, "memory": 512}}, f)
        status, _, err = run([export, "--force", "--task", broken, ours, build], timeout=120)
        problem = yaml.safe_load(open(os.path.join(ours, "problem.yaml")))
        t.check("limits from a changed task file", status == 0 and
                problem["limits"]["memory"] == 512 and
                open(os.path.join(ours, ".timelimit")).read() == "3\n", f"{status} {problem}")
    finally:
        shutil.rmtree(task_copy)
    shutil.rmtree(top)


if __name__ == "__main__":
    main()
