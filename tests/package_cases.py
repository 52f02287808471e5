"""The exported packages, one table per format, each checked the way the
system that takes it reads it: the tree and its keys read back with a YAML
or XML parser against the task file; the answers by kelmo, the inputs as
bundled (the CR LF test keeps its CR bytes); each format's checker built
from the package alone in an empty folder and run on the checker's case
table through that system's interface; the statement; then the export's
command line and its refusals, which leave everything as it was.

    python3 package_cases.py SOURCE_DIR BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import json
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from html.parser import HTMLParser

import yaml

from adapter_cases import checker_table
from harness import FACTS, Table, run

TIME_LIMIT = 1.0
INVALID = [b"010 4 3 1\n", b"+5 4 3 1\n", b"0x10 4 3 1\n", b"5 4 3 0\n", b"100 100 100 1\n",
           b"5 4 3 1 2\n", b"5 4 3\n"]
CRLF_TEST = "22-dos-line-ends"


def built_alone(folder, build_step, under):
    """Copies a validator's folder into an empty one (made in under) and
    builds it there."""
    empty = tempfile.mkdtemp(dir=under)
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


def is_static(program):
    p = subprocess.run(["readelf", "--program-headers", program], capture_output=True, text=True)
    return p.returncode == 0 and "INTERP" not in p.stdout


class Headings(HTMLParser):
    """The <html> element's lang and every heading, in order."""

    def __init__(self):
        super().__init__()
        self.lang, self.headings, self._open = None, [], None

    def handle_starttag(self, tag, attrs):
        if tag == "html":
            self.lang = dict(attrs).get("lang")
        if tag in ("h1", "h2", "h3"):
            self._open = [tag, ""]

    def handle_data(self, data):
        if self._open:
            self._open[1] += data

    def handle_endtag(self, tag):
        if self._open and tag == self._open[0]:
            self.headings.append(tuple(self._open))
            self._open = None


class Context:
    def __init__(self, source, build):
        self.source, self.build = source, build
        self.task = yaml.safe_load(open(os.path.join(source, "task/task.yaml")))
        self.short = self.task["short_name"]
        self.bundled = os.path.join(source, "task/tests")
        self.names = sorted(n[:-3] for n in os.listdir(self.bundled) if n.endswith(".in"))
        self.work = tempfile.mkdtemp()

    def kelmo(self, inp):
        _, out, _ = run([os.path.join(self.build, "kelmo")], open(inp, "rb").read())
        out = out.replace(b"\r\n", b"\n")
        return out if out.endswith(b"\n") else out + b"\n"

    def bundled_input(self, name):
        return open(os.path.join(self.bundled, name + ".in"), "rb").read()


def test_files(t, c, label, pairs):
    """pairs: [(test name, input path, answer path)] as the package holds
    them, in the bundled tests' order."""
    t.check(f"{label}: every test once", [n for n, _, _ in pairs] == c.names,
            str([n for n, _, _ in pairs]))
    for name, inp, ans in pairs:
        data = open(inp, "rb").read()
        t.check(f"{label}: {name} input as bundled", data == c.bundled_input(name), repr(data[:40]))
        answer = open(ans, "rb").read()
        t.check(f"{label}: {name} answer by kelmo", answer == c.kelmo(inp) and b"\r" not in answer,
                repr(answer))
    crlf = [inp for name, inp, _ in pairs if name == CRLF_TEST]
    t.check(f"{label}: the CR LF test keeps its CR bytes",
            len(crlf) == 1 and b"\r\n" in open(crlf[0], "rb").read(), str(crlf))


def built_icpc(t, c, label, folder):
    here, status, err = built_alone(folder, lambda here: ["./build"], c.work)
    t.check(f"{label}: output validator builds alone", status == 0, err.decode(errors="replace"))
    program = os.path.join(here, "run")
    t.check(f"{label}: output validator linked statically", status == 0 and is_static(program), "")
    return program


def open_format_cases(t, c, label, pkg, layout):
    """What both versions of the open format share: the data, the
    validators built alone, the checker's table through the validator
    interface, the submissions' verdicts."""
    sample, secret = (os.path.join(pkg, "data", kind) for kind in ("sample", "secret"))
    names = lambda folder: sorted(n[:-3] for n in os.listdir(folder) if n.endswith(".in"))
    t.check(f"{label}: the samples, only in sample/", names(sample) == sorted(c.task["samples"]) and
            sorted(names(sample) + names(secret)) == c.names, f"{names(sample)} {names(secret)}")
    tests = {}
    for kind in ("sample", "secret"):
        for base in names(os.path.join(pkg, "data", kind)):
            folder = os.path.join(pkg, "data", kind)
            tests[base] = (os.path.join(folder, base + ".in"), os.path.join(folder, base + ".ans"))
    test_files(t, c, label, [(n, *tests[n]) for n in sorted(tests)])
    t.check(f"{label}: no file name the verifier refuses", all(
        f in (".timelimit",) or f[0].isalnum() for d, ds, fs in os.walk(pkg) for f in fs + ds),
        str([f for d, ds, fs in os.walk(pkg) for f in fs + ds if not f[0].isalnum()]))

    validator_dir = os.path.join(pkg, layout["output_validator"])
    parent = os.path.dirname(validator_dir)
    t.check(f"{label}: one flat output validator folder", os.listdir(parent) == [
        os.path.basename(validator_dir)] and all(
        os.path.isfile(os.path.join(validator_dir, f)) for f in os.listdir(validator_dir)),
        str(os.listdir(parent)))
    icpc = built_icpc(t, c, label, validator_dir)
    checker_table(t, f"{label} output validator", "checker-icpc", icpc)

    validator, status, err = built_alone(
        os.path.join(pkg, "input_validators/validate-input"),
        lambda here: ["g++", "-std=gnu++17", "-O2", "-o", "validate", "validate_input.cc"], c.work)
    t.check(f"{label}: input validator builds alone", status == 0, err.decode(errors="replace"))
    validate = os.path.join(validator, "validate")
    for name, (inp, _) in tests.items():
        status, _, err = run([validate], open(inp, "rb").read())
        t.check(f"{label}: validator accepts {name}", status == 42, err.decode(errors="replace"))
    for data in INVALID:
        status, _, err = run([validate], data)
        t.check(f"{label}: validator refuses {data!r}", status == 43 and err, f"{status} {err!r}")

    want = {"accepted": "AC", "wrong_answer": "WA", "time_limit_exceeded": "TLE",
            "run_time_error": "RTE"}
    t.check(f"{label}: submission folders", sorted(os.listdir(os.path.join(pkg, "submissions"))) ==
            sorted(want), str(os.listdir(os.path.join(pkg, "submissions"))))
    work = tempfile.mkdtemp(dir=c.work)
    for verdict in sorted(want):
        folder = os.path.join(pkg, "submissions", verdict)
        got = sorted(os.listdir(folder))
        t.check(f"{label}: submissions/{verdict} as bundled",
                got == sorted(os.listdir(os.path.join(c.source, "task/samples", verdict))), str(got))
        for name in got:
            program = os.path.join(work, name[:-3])
            status, _, err = run(["g++", "-O2", "-o", program, os.path.join(folder, name)],
                                 timeout=120)
            verdicts = submission_verdict(program, icpc, tests, work,
                                          None if verdict == "accepted" else want[verdict])
            if verdict == "accepted":
                ok = set(verdicts) == {"AC"}
            else:
                ok = want[verdict] in verdicts and set(verdicts) <= {"AC", want[verdict]}
            t.check(f"{label}: submission {verdict}/{name}", status == 0 and ok, str(verdicts))
    return validator_dir


def legacy_cases(t, c, pkg):
    label = "legacy"
    task = c.task
    problem = yaml.safe_load(open(os.path.join(pkg, "problem.yaml")))
    want = {"name": task["name"], "uuid": task["uuid"], "source": task["source"],
            "license": task["license"], "validation": "custom",
            "limits": {k: task["limits"][k] for k in ("time_multiplier", "time_safety_margin",
                                                      "memory", "output")}}
    if task["rights_owner"] != "unknown":
        want["rights_owner"] = task["rights_owner"]
    t.check(f"{label}: problem.yaml from the task file, no unknown rights owner",
            problem == want, str(problem))
    t.check(f"{label}: .timelimit from the task file",
            open(os.path.join(pkg, ".timelimit")).read() == f"{task['limits']['time']:g}\n", "")
    statement = open(os.path.join(pkg, "problem_statement/problem.en.tex")).read()
    t.check(f"{label}: the statement source", statement == open(
        os.path.join(c.source, "task/statement/problem.en.tex")).read(), statement[:80])
    t.check(f"{label}: no deprecated validator folder",
            not os.path.exists(os.path.join(pkg, "input_format_validators")), "")
    validator_dir = open_format_cases(t, c, label, pkg,
                                      {"output_validator": "output_validators/checker-icpc"})
    # As DOMjudge keeps it: the files' base names only, in an empty folder.
    flattened = tempfile.mkdtemp(dir=c.work)
    for f in os.listdir(validator_dir):
        shutil.copy(os.path.join(validator_dir, f), flattened)
    status, _, err = run(["sh", "./build"], cwd=flattened, timeout=300)
    t.check(f"{label}: output validator built from base names", status == 0,
            err.decode(errors="replace"))
    with zipfile.ZipFile(pkg + ".zip") as z:
        names = set(z.namelist())
        build_mode = z.getinfo("output_validators/checker-icpc/build").external_attr >> 16
    t.check(f"{label}: zip root", "problem.yaml" in names and
            "data/secret/02-exact-everywhere.ans" in names, str(sorted(names)[:5]))
    t.check(f"{label}: zip keeps the executable bit", build_mode & 0o111 != 0, oct(build_mode))


def v2023_07_cases(t, c, pkg):
    label = "2023-07"
    task, limits = c.task, c.task["limits"]
    problem = yaml.safe_load(open(os.path.join(pkg, "problem.yaml")))
    want = {"problem_format_version": "2023-07-draft", "name": {"en": task["name"]},
            "uuid": task["uuid"], "source": task["source"], "license": task["license"],
            "limits": {"time_limit": limits["time"],
                       "time_multipliers": {"ac_to_time_limit": limits["time_multiplier"],
                                            "time_limit_to_tle": limits["time_safety_margin"]},
                       "memory": limits["memory"], "output": limits["output"]}}
    if task["rights_owner"] != "unknown":
        want["rights_owner"] = task["rights_owner"]
    t.check(f"{label}: problem.yaml from the task file", problem == want, str(problem))
    t.check(f"{label}: no legacy validators", not os.path.exists(
        os.path.join(pkg, "output_validators")), str(os.listdir(pkg)))
    # What DOMjudge's importer reads of a 2023-07 package: the time limit
    # from .timelimit (9.0.0 reads it nowhere else), the statement as
    # problem.html at the root (where the verifier, which warns of a
    # problem_statement/ folder in this version, does not look).
    read = lambda path: open(path).read() if os.path.isfile(path) else None
    t.check(f"{label}: .timelimit for DOMjudge", read(os.path.join(pkg, ".timelimit")) ==
            f"{limits['time']:g}\n", "")
    t.check(f"{label}: the HTML statement for DOMjudge, no legacy folder",
            not os.path.exists(os.path.join(pkg, "problem_statement")) and
            read(os.path.join(pkg, "problem.html")) == open(os.path.join(
                os.path.dirname(os.path.dirname(pkg)), "legacy", c.short,
                "problem_statement/problem.html")).read(), "")
    t.check(f"{label}: the statement source", open(os.path.join(pkg, "statement/problem.en.tex")).read()
            == open(os.path.join(c.source, "task/statement/problem.en.tex")).read(), "")
    open_format_cases(t, c, label, pkg, {"output_validator": "output_validator/checker-icpc"})
    with zipfile.ZipFile(pkg + ".zip") as z:
        t.check(f"{label}: zip root", "problem.yaml" in z.namelist(), "")


def cms_cases(t, c, pkg):
    label = "cms"
    task, limits = c.task, c.task["limits"]
    conf = yaml.safe_load(open(os.path.join(pkg, "task.yaml")))
    samples = [i for i, n in enumerate(c.names) if n in task["samples"]]
    t.check(f"{label}: task.yaml from the task file", conf == {
        "name": c.short, "title": task["name"], "primary_language": "en", "infile": "",
        "outfile": "", "time_limit": float(limits["time"]), "memory_limit": limits["memory"],
        "n_input": len(c.names), "public_testcases": ",".join(map(str, samples)),
        "score_type": "Sum", "score_type_parameters": float(FACTS["full_score"]), "token_mode": "disabled"}, str(conf))
    test_files(t, c, label, [(n, os.path.join(pkg, "input", f"input{i}.txt"),
                              os.path.join(pkg, "output", f"output{i}.txt"))
                             for i, n in enumerate(c.names)])
    t.check(f"{label}: exactly the tests", sorted(os.listdir(os.path.join(pkg, "input"))) ==
            sorted(f"input{i}.txt" for i in range(len(c.names))), "")
    t.check(f"{label}: the PDF statement", open(os.path.join(pkg, "statement/statement.pdf"),
                                                "rb").read(5) == b"%PDF-", "")
    # The checker as CMS runs it: copied alone into an empty folder.
    alone = tempfile.mkdtemp(dir=c.work)
    checker = shutil.copy(os.path.join(pkg, "check/checker"), os.path.join(alone, "checker"))
    t.check(f"{label}: checker linked statically", is_static(checker), "")
    checker_table(t, f"{label} checker", "checker-cms", checker)


def polygon_cases(t, c, pkg):
    label = "polygon"
    task, limits = c.task, c.task["limits"]
    root = ET.parse(os.path.join(pkg, "problem.xml")).getroot()
    testset = root.find("judging/testset")
    # Polygon keeps the samples first; the example files are numbered as
    # their tests.
    order = [n for n in c.names if n in task["samples"]] + [
        n for n in c.names if n not in task["samples"]]
    t.check(f"{label}: problem.xml from the task file",
            root.get("short-name") == c.short and
            root.find("names/name").attrib == {"language": "english", "value": task["name"]} and
            root.find("judging").get("input-file") == "" and
            root.find("judging").get("output-file") == "" and testset.get("name") == "tests" and
            testset.findtext("time-limit") == str(round(limits["time"] * 1000)) and
            testset.findtext("memory-limit") == str(limits["memory"] << 20) and
            testset.findtext("test-count") == str(len(c.names)) and
            [x.get("sample") == "true" for x in testset.findall("tests/test")] ==
            [n in task["samples"] for n in order] and
            root.find("assets/checker").attrib == {"type": "testlib"} and
            root.find("assets/checker/source").get("path") == "files/check.cpp" and
            [f.get("path") for f in root.findall("files/resources/file")] == ["files/testlib.h"],
            ET.tostring(root)[:300])
    pattern_in, pattern_ans = testset.findtext("input-path-pattern"), testset.findtext("answer-path-pattern")
    pairs = [(n, os.path.join(pkg, pattern_in % i), os.path.join(pkg, pattern_ans % i))
             for i, n in enumerate(order, 1)]
    test_files(t, c, label, sorted(pairs))
    # The statement as Polygon writes it, for the converters that rebuild
    # one from it (pol2dom): its sections, and each sample as example.NN
    # and example.NN.a, the same bytes as its test.
    english = os.path.join(pkg, "statements/english")
    props = json.load(open(os.path.join(english, "problem-properties.json")))
    source = open(os.path.join(c.source, "task/statement/problem.en.tex")).read()
    sections = ["legend", "input", "output", "notes"]
    t.check(f"{label}: problem-properties.json", props["name"] == task["name"] and
            all(props[k] and props[k] in source for k in sections) and
            props["legend"].startswith("A rectangular box") and
            props["input"].startswith("One test:") and props["output"].startswith("One line") and
            "%BEGIN 1\nIn the first sample" in props["notes"] and
            all(k in props and props[k] is None for k in ("interaction", "tutorial")) and
            props["timeLimit"] == round(limits["time"] * 1000) and
            props["memoryLimit"] == limits["memory"] << 20, str(props)[:300])
    samples = [(i, n) for i, n in enumerate(order, 1) if n in task["samples"]]
    t.check(f"{label}: sampleTests", [(s["inputFile"], s["outputFile"]) for s in props["sampleTests"]]
            == [(f"example.{i:02d}", f"example.{i:02d}.a") for i, _ in samples] and
            [s["input"].encode() for s in props["sampleTests"]] ==
            [c.bundled_input(n) for _, n in samples], str(props["sampleTests"]))
    read = lambda path: open(path, "rb").read() if os.path.isfile(path) else None
    for i, name in samples:
        t.check(f"{label}: example.{i:02d} is test {i:02d}, {name}",
                read(os.path.join(english, f"example.{i:02d}")) ==
                read(os.path.join(pkg, pattern_in % i)) == c.bundled_input(name) and
                read(os.path.join(english, f"example.{i:02d}.a")) ==
                read(os.path.join(pkg, pattern_ans % i)) is not None, str(os.listdir(english)))
    # Every sample solution, tagged as Polygon tags its folder, one main.
    tags = {"accepted": {"main", "accepted"}, "wrong_answer": {"wrong-answer"},
            "time_limit_exceeded": {"time-limit-exceeded"}, "run_time_error": {"rejected"}}
    solutions = [(x.get("tag"), x.find("source").get("path"), x.find("source").get("type"))
                 for x in root.findall("assets/solutions/solution")]
    bundled = {f"solutions/{n}": verdict for verdict in tags
               for n in os.listdir(os.path.join(c.source, "task/samples", verdict))}
    t.check(f"{label}: solutions tagged, one main", sorted(p for _, p, _ in solutions) ==
            sorted(bundled) and [tag for tag, _, _ in solutions].count("main") == 1 and
            all(tag in tags[bundled[p]] and kind == "cpp.g++17" for tag, p, kind in solutions) and
            all(open(os.path.join(pkg, p), "rb").read() == open(os.path.join(
                c.source, "task/samples", bundled[p], os.path.basename(p)), "rb").read()
                for _, p, _ in solutions), str(solutions))
    pdf = os.path.join(pkg, root.find("statements/statement").get("path"))
    t.check(f"{label}: the PDF statement", open(pdf, "rb").read(5) == b"%PDF-", pdf)
    conf = {}
    exec(open(os.path.join(pkg, "files/cms_conf.py")).read(), conf)
    t.check(f"{label}: cms_conf.py", conf["general"] == {"token_mode": "disabled"} and
            conf["datasets"] == {"tests": {"score_type": "Sum",
                                          "score_type_parameters": float(FACTS["full_score"])}},
            str(conf.get("datasets")))
    testlib_cases(t, c, label, pkg)


def testlib_cases(t, c, label, pkg):
    """files/check.cpp built as testlib checkers are: alone with a
    testlib.h beside it, here the package's own (the project's testlib
    interface), also beside a testlib.h that declares what testlib
    declares at the top level (its global named checker), and as CMS's
    Polygon loader builds it, its testlib.h forced in with -include; each
    one run on the checker's whole table through testlib's interface."""
    check = open(os.path.join(pkg, "files/check.cpp")).read()
    testlib = open(os.path.join(pkg, "files/testlib.h")).read()
    t.check(f"{label}: check.cpp takes testlib.h from where it is built",
            '#include "testlib.h"' in check and "registerTestlibCmd(argc, argv)" in check and
            "#include \"checker/" not in check and "#include \"dos/" not in check, "")
    # A global named as testlib (0.9.41 and later) names one, beside the
    # project's testlib interface.
    crowded = testlib[:testlib.rindex("#endif")] + "struct Checker {} checker;\n#endif\n"
    for variant, header, flags in [
            ("beside its testlib.h", testlib, ["-std=gnu++17", "-Wall", "-Wextra", "-Werror"]),
            ("beside a testlib.h with testlib's global checker", crowded, ["-std=gnu++17"]),
            ("as CMS's Polygon loader builds it", testlib,
             ["-x", "c++", "-static", "-DCMS", "-I", ".", "-include", "./testlib.h"])]:
        alone = tempfile.mkdtemp(dir=c.work)
        with open(os.path.join(alone, "check.cpp"), "w") as f:
            f.write(check)
        with open(os.path.join(alone, "testlib.h"), "w") as f:
            f.write(header)
        status, _, err = run(["g++", *flags, "-O2", "-o", "check", "check.cpp"], cwd=alone,
                             timeout=300)
        t.check(f"{label}: check.cpp builds {variant}", status == 0,
                err.decode(errors="replace")[-2000:])
        if status == 0:
            checker_table(t, f"{label} check.cpp {variant}", "checker-testlib",
                          os.path.join(alone, "check"))


def statement_cases(t, c, top):
    """The HTML statement as DOMjudge shows it; the PDF of the other formats."""
    html = open(os.path.join(top, "legacy", c.short, "problem_statement/problem.html")).read()
    h = Headings()
    h.feed(html)
    levels = [level for level, _ in h.headings]
    titles = [text.strip() for _, text in h.headings]
    t.check("statement: the title the only <h1>", levels.count("h1") == 1 and
            h.headings[0] == ("h1", c.task["name"]), str(h.headings))
    t.check("statement: lang=\"en\"", h.lang == "en", str(h.lang))
    t.check("statement: samples after the output, before the notes",
            titles == ["Tiles", "Input", "Output", "Sample Input 1", "Sample Output 1",
                       "Sample Input 2", "Sample Output 2", "Notes"], str(titles))
    t.check("statement: both samples", all(
        c.bundled_input(n).decode().strip() in html and
        c.kelmo(os.path.join(c.bundled, n + ".in")).decode().strip() in html
        for n in c.task["samples"]), "")
    text = " ".join(html.split())
    t.check("statement: the explanations' markers are comments", "%BEGIN" not in html and
            "%END" not in html, "")
    t.check("statement: the comparison rule", "Only the first line of the output is compared" in
            text and "byte for byte" in text and "further lines are ignored" in text, "")


def flat_sources_case(t, c):
    """The flat sources of an adapter, written into a folder that exists
    already, as a contest system's checker folder does, build there."""
    checker_folder = tempfile.mkdtemp(dir=c.work)
    status, out, err = run([sys.executable, os.path.join(c.source, "scripts", "flat_sources.py"),
                            "checker-testlib", checker_folder])
    sources = [n for n in out.decode().split() if n.endswith(".cc")]
    built, _, build_err = run(["g++", "-std=gnu++17", "-O2", "-o", "check", *sources],
                              cwd=checker_folder, timeout=300) if status == 0 else (None, b"", b"")
    t.check("flat sources into an existing folder", status == 0 and built == 0 and
            os.access(os.path.join(checker_folder, "check"), os.X_OK),
            f"{status} {err!r} {build_err.decode(errors='replace')[-1000:]}")
    shutil.rmtree(checker_folder)


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    t = Table("package")
    # Every folder this makes is in one, removed at the end whatever
    # happened, so that a run leaves nothing behind in /tmp.
    tempfile.tempdir = tempfile.mkdtemp(prefix="package_cases.")
    try:
        t.guarded("the packages", package_tables, source, build)
        t.guarded("the export's command line", export_cases, source, build)
    finally:
        shutil.rmtree(tempfile.tempdir, ignore_errors=True)
    t.finish()


def package_tables(t, source, build):
    """Every format exported at once, then one table per format; a table
    that stops fails its row and the others go on."""
    c = Context(source, build)
    # A folder not named after the problem: each package still is.
    top = os.path.join(c.work, "out")
    status, out, err = run([os.path.join(source, "scripts", "export-package"), "--format", "all",
                            top, build], timeout=300)
    t.check("export --format all runs", status == 0, err.decode(errors="replace"))
    formats = ("2023-07", "cms", "legacy", "polygon")
    named = status == 0 and os.path.isdir(top) and sorted(os.listdir(top)) == sorted(
        [*formats, "kelmo-task-export.txt"]) and all(
        sorted(os.listdir(os.path.join(top, f))) == [c.short, c.short + ".zip"] for f in formats)
    t.check("one folder and one zip per format, named by the task file", named,
            str({f: os.listdir(os.path.join(top, f)) for f in os.listdir(top)
                 if os.path.isdir(os.path.join(top, f))}) if os.path.isdir(top) else f"no {top}")
    if not named:  # the tables below read the packages where they should be
        return
    for label, table, package in [("legacy", legacy_cases, "legacy"),
                                  ("2023-07", v2023_07_cases, "2023-07"),
                                  ("cms", cms_cases, "cms"), ("polygon", polygon_cases, "polygon")]:
        t.guarded(f"{label}: the table", table, c, os.path.join(top, package, c.short))
    t.guarded("statement: the table", statement_cases, c, top)
    t.guarded("flat sources: the table", flat_sources_case, c)
    shutil.rmtree(c.work)


def export_cases(t, source, build):
    """The export never destroys what is not its own, and leaves nothing
    half-written; what it refuses is named, with exit status 2."""
    export = os.path.join(source, "scripts", "export-package")
    top = tempfile.mkdtemp()
    # Every path under top, with each file's bytes.
    everything = lambda: sorted(
        (os.path.relpath(os.path.join(d, f), top),
         open(os.path.join(d, f), "rb").read() if f in fs else None)
        for d, ds, fs in os.walk(top) for f in fs + ds)

    short = yaml.safe_load(open(os.path.join(source, "task/task.yaml")))["short_name"]
    contest = os.path.join(top, "contest", short)
    os.makedirs(contest)
    with open(os.path.join(contest, "thesis.txt"), "w") as f:
        f.write("years of work\n")
    before = everything()
    for force in ([], ["--force"]):
        status, _, err = run([export, *force, contest, build], timeout=120)
        t.check(f"refuses a foreign folder {force}", status == 2 and
                f"contest/{short} exists".encode() in err and
                everything() == before, f"{status} {err!r} {[p for p, _ in everything()]}")

    # A zip at DIR.zip, whether junk or a valid zip of someone else's.
    os.makedirs(os.path.join(top, "zips"))
    pkg = os.path.join(top, "zips", short)
    foreign_zip = pkg + ".zip"
    valid = os.path.join(top, "valid.zip")
    with zipfile.ZipFile(valid, "w") as z:
        z.writestr("problem.yaml", "name: someone else's\n")
    for label, data in (("junk", b"someone's zip"), ("valid", open(valid, "rb").read())):
        with open(foreign_zip, "wb") as f:
            f.write(data)
        before = everything()
        for fmt in ("legacy", "cms"):
            status, _, err = run([export, "--format", fmt, "--force", pkg, build], timeout=120)
            t.check(f"refuses a foreign {label} zip ({fmt})", status == 2 and
                    f"{short}.zip exists and is not an earlier export".encode() in err and
                    everything() == before and open(foreign_zip, "rb").read() == data,
                    f"{status} {err!r}")
    shutil.rmtree(os.path.join(top, "zips"))
    os.remove(valid)

    ours = os.path.join(top, short)
    status, _, err = run([export, ours, build], timeout=120)
    t.check("exports into a new folder", status == 0, err.decode(errors="replace"))
    with open(os.path.join(ours, "stale"), "w") as f:
        f.write("from an earlier export\n")
    status, _, err = run([export, ours, build], timeout=120)
    t.check("refuses an earlier export without --force", status == 2 and
            os.path.exists(os.path.join(ours, "stale")), f"{status} {err!r}")
    # --force after DIR, as argparse takes it; another format replaces it too.
    status, _, err = run([export, ours, "--force", "--format", "cms", build], timeout=120)
    t.check("--force after DIR replaces an earlier export", status == 0 and
            not os.path.exists(os.path.join(ours, "stale")) and
            os.path.isfile(os.path.join(ours, "task.yaml")), f"{status} {err!r}")
    status, _, err = run([export, "--force", ours, build], timeout=120)
    t.check("--force replaces an earlier export", status == 0 and
            os.path.isfile(os.path.join(ours, "problem.yaml")), f"{status} {err!r}")

    # A converter missing at export time: a message naming the package, and
    # nothing left behind, the earlier export kept.
    before = everything()
    no_tools = {**os.environ, "PATH": "/nonexistent"}
    for fmt, package in (("legacy", b"pandoc"), ("cms", b"texlive-latex-base"),
                         ("all", b"pandoc")):
        p = subprocess.run([sys.executable, export, "--force", "--format", fmt, ours, build],
                           env=no_tools, capture_output=True, timeout=120)
        t.check(f"missing converter ({fmt})", p.returncode == 2 and
                b"install the Debian package " + package in p.stderr and everything() == before,
                f"{p.returncode} {p.stderr!r}")

    # The command line: each refusal names what it refuses, exit status 2,
    # nothing written, the earlier export kept.
    status, out, _ = run([export, "--help"])
    t.check("--help", status == 0 and out.startswith(b"usage: ") and b"--format" in out, repr(out[:80]))
    for label, argv, named in [
            ("unknown --format", ["--format", "kattis", ours, build], b"'kattis'"),
            ("unknown option", ["--frce", ours, build], b"--frce"),
            ("no DIR", [], b"DIR"),
            ("a third positional", [ours, build, "extra"], b"extra"),
            ("--task without a file", [ours, "--task"], b"--task"),
            # DOMjudge, CMS's Polygon loader and the verifier name a problem
            # after its folder: one not named after the short name is refused.
            ("DIR not named after the problem", [os.path.join(top, "out"), build],
             f"write to {ours}, or give --name out".encode()),
            ("--name with upper case", ["--force", "--name", "Tiles", os.path.join(top, "Tiles"),
                                        build], b"\"Tiles\""),
            ("--name with a dash", ["--name", "tiles-2", os.path.join(top, "tiles-2"), build],
             b"[a-z0-9]+"),
            ("--name with an underscore", ["--format", "cms", "--name", "my_task",
                                           os.path.join(top, "my_task"), build], b"\"my_task\""),
            ("a missing parent folder", [os.path.join(top, "no", "such", short), build],
             f"the folder {top}/no/such, where {short} would be written, does not exist".encode())]:
        status, _, err = run([export, *argv], timeout=120)
        t.check(f"refuses {label}", status == 2 and named in err and b"/." not in err and
                everything() == before, f"{status} {err!r}")

    # --name renames the problem in every package that names it.
    renamed = os.path.join(top, "renamed")
    for fmt, named in (("cms", lambda: yaml.safe_load(open(os.path.join(renamed, "task.yaml")))[
            "name"]), ("polygon", lambda: ET.parse(os.path.join(renamed, "problem.xml")).getroot()
                       .get("short-name"))):
        status, _, err = run([export, "--force", "--format", fmt, "--name", "renamed", renamed,
                              build], timeout=120)
        t.check(f"--name renames the problem ({fmt})", status == 0 and named() == "renamed",
                f"{status} {err!r}")
    shutil.rmtree(renamed)
    os.remove(renamed + ".zip")
    before = everything()

    # CMS runs its checker in a sandbox without our libraries: a dynamic
    # checker-cms is refused.
    dynamic = tempfile.mkdtemp()
    os.symlink(os.path.join(build, "kelmo"), os.path.join(dynamic, "kelmo"))
    shutil.copy("/bin/true", os.path.join(dynamic, "checker-cms"))
    status, _, err = run([export, "--format", "cms", "--force", ours, dynamic], timeout=120)
    t.check("refuses a dynamic checker-cms", status == 2 and b"not linked statically" in err and
            everything() == before, f"{status} {err!r}")
    shutil.rmtree(dynamic)

    task = yaml.safe_load(open(os.path.join(source, "task/task.yaml")))
    task_copy = tempfile.mkdtemp()
    for folder in ("tests", "samples"):
        shutil.copytree(os.path.join(source, "task", folder), os.path.join(task_copy, folder))
    broken = os.path.join(task_copy, "task.yaml")
    try:
        # Failing midway (a task file naming a sample that is no test):
        # nothing left, the earlier export kept.
        with open(broken, "w") as f:
            yaml.safe_dump({**task, "samples": ["no-such-test"]}, f)
        status, _, err = run([export, "--force", "--task", broken, ours, build], timeout=120)
        t.check("failing midway", status == 2 and b"no-such-test" in err and
                everything() == before, f"{status} {err!r} {[p for p, _ in everything()]}")
        # A task without tests is named as such, not as samples that are
        # no tests.
        emptied = os.path.join(task_copy, "tests.kept")
        os.rename(os.path.join(task_copy, "tests"), emptied)
        os.mkdir(os.path.join(task_copy, "tests"))
        with open(broken, "w") as f:
            yaml.safe_dump(task, f)
        status, _, err = run([export, "--force", "--task", broken, ours, build], timeout=120)
        t.check("no tests", status == 2 and b"there are no tests (NAME.in) in " in err and
                b"samples" not in err and everything() == before, f"{status} {err!r}")
        os.rmdir(os.path.join(task_copy, "tests"))
        os.rename(emptied, os.path.join(task_copy, "tests"))
        # A field the task file does not give is named, never made up.
        with open(broken, "w") as f:
            yaml.safe_dump({k: v for k, v in task.items() if k != "license"}, f)
        status, _, err = run([export, "--force", "--task", broken, ours, build], timeout=120)
        t.check("missing license named", status == 2 and b"has no license" in err and
                everything() == before, repr(err))
        with open(broken, "w") as f:
            yaml.safe_dump({k: v for k, v in task.items() if k != "uuid"}, f)
        for fmt in ("2023-07", "all"):
            status, _, err = run([export, "--format", fmt, ours, "--force", "--task", broken, build],
                                 timeout=120)
            t.check(f"no uuid for 2023-07 ({fmt})", status == 2 and b"has no uuid" in err and
                    everything() == before, f"{status} {err!r}")
        status, _, err = run([export, "--force", ours, "--task", broken, build], timeout=120)
        problem = yaml.safe_load(open(os.path.join(ours, "problem.yaml")))
        t.check("no uuid is no matter for legacy", status == 0 and "uuid" not in problem,
                f"{err!r} {problem}")
        # A known rights owner is said; a local-only verdict folder is left
        # out, with a message.
        os.makedirs(os.path.join(task_copy, "samples", "local_only"))
        shutil.copy(os.path.join(source, "task/samples/accepted/tiles32.cc"),
                    os.path.join(task_copy, "samples", "local_only"))
        with open(broken, "w") as f:
            yaml.safe_dump({**task, "rights_owner": "The Jury"}, f)
        status, _, err = run([export, "--force", "--task", broken, ours, build], timeout=120)
        problem = yaml.safe_load(open(os.path.join(ours, "problem.yaml")))
        t.check("a known rights owner", status == 0 and problem.get("rights_owner") == "The Jury",
                str(problem))
        t.check("a local-only verdict folder left out", status == 0 and b"samples/local_only left out"
                in err and not os.path.exists(os.path.join(ours, "submissions", "local_only")),
                repr(err))
        shutil.rmtree(os.path.join(task_copy, "samples", "local_only"))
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
