"""A package in the layout that Polygon writes and that CMS's Polygon
loader and Polygon-style tools (pol2dom) read: problem.xml, tests/ with the
samples first, statements/english/ (problem-properties.json and the
example files), the PDF statement, solutions/ with their tags, and the
checker as a testlib checker: files/check.cpp, built with the testlib.h
of the system that builds it (files/testlib.h, the project's, where the
system has none of its own), with files/cms_conf.py for what problem.xml
cannot say to CMS."""
import json
import os
import shutil
import xml.etree.ElementTree as ET

import flat_sources
from export import Refusal, cms_task, statement
from export.task_source import STATEMENT

TESTSET = "tests"
LANGUAGE = "english"  # Polygon's name for the statement's language
TEST_NAME = "%02d"
ANSWER_NAME = "%02d.a"
CHECKER = "files/check.cpp"
TESTLIB = "files/testlib.h"
CMS_CONF = "files/cms_conf.py"
STATEMENT_PDF = f"statements/.pdf/{LANGUAGE}/problem.pdf"
STATEMENT_DIR = f"statements/{LANGUAGE}"
PROPERTIES = f"{STATEMENT_DIR}/problem-properties.json"
EXAMPLE_NAME = "example.%02d"  # beside problem-properties.json, numbered as the tests
# Polygon's solution tags for the verdict folders; Polygon has none for a
# run-time error: such a solution is "rejected" (fails, whatever the way).
TAGS = {"accepted": "accepted", "wrong_answer": "wrong-answer",
        "time_limit_exceeded": "time-limit-exceeded", "run_time_error": "rejected"}
MAIN_TAG = "main"  # the one reference solution Polygon wants, from accepted/
# Polygon's names for the languages of the sample solutions.
SOURCE_TYPES = {".cc": "cpp.g++17", ".cpp": "cpp.g++17", ".cxx": "cpp.g++17", ".c": "c.gcc",
                ".py": "python.3"}
# The statement source's sections as Polygon names them.
SECTIONS = {"Input": "input", "Output": "output", "Notes": "notes"}


def tests_in_order(src):
    """The tests as Polygon numbers them: the samples first, as Polygon
    problems keep them (the example files are numbered as their tests)."""
    return [t for t in src.tests if t[2]] + [t for t in src.tests if not t[2]]


def solutions(src, notes):
    """[(tag, path in the package, source path)], main first."""
    found = []
    for folder, files in src.solutions(notes).items():
        for path in files:
            extension = os.path.splitext(path)[1]
            if extension not in SOURCE_TYPES:
                raise Refusal(f"samples/{folder}/{os.path.basename(path)}: Polygon has no "
                              f"language for {extension or 'a file without an extension'}")
            found.append((TAGS[folder], f"solutions/{os.path.basename(path)}", path))
    names = [p for _, p, _ in found]
    doubled = sorted({n for n in names if names.count(n) > 1})
    if doubled:
        raise Refusal(f"two sample solutions would both be {', '.join(doubled)} in the Polygon "
                      "package: give them different names")
    accepted = [i for i, (tag, _, _) in enumerate(found) if tag == TAGS["accepted"]]
    if not accepted:
        raise Refusal("Polygon wants a main solution, and samples/accepted/ has none")
    main = found.pop(accepted[0])
    return [(MAIN_TAG, main[1], main[2]), *found]


def problem_xml(src, tests, sols):
    limits = src.limits
    root = ET.Element("problem", {"revision": "1", "short-name": src.short_name})
    names = ET.SubElement(root, "names")
    ET.SubElement(names, "name", {"language": LANGUAGE, "value": src.task["name"]})
    statements = ET.SubElement(root, "statements")
    ET.SubElement(statements, "statement", {"language": LANGUAGE, "path": STATEMENT_PDF,
                                            "type": "application/pdf"})
    # Empty file names: standard input and output.
    judging = ET.SubElement(root, "judging", {"input-file": "", "output-file": ""})
    testset = ET.SubElement(judging, "testset", {"name": TESTSET})
    ET.SubElement(testset, "time-limit").text = str(round(limits["time"] * 1000))  # ms
    ET.SubElement(testset, "memory-limit").text = str(round(limits["memory"] * 1024 * 1024))  # bytes
    ET.SubElement(testset, "test-count").text = str(len(tests))
    ET.SubElement(testset, "input-path-pattern").text = f"{TESTSET}/{TEST_NAME}"
    ET.SubElement(testset, "answer-path-pattern").text = f"{TESTSET}/{ANSWER_NAME}"
    tests_element = ET.SubElement(testset, "tests")
    for _, _, sample in tests:
        ET.SubElement(tests_element, "test",
                      {"method": "manual", **({"sample": "true"} if sample else {})})
    files = ET.SubElement(root, "files")
    resources = ET.SubElement(files, "resources")
    ET.SubElement(resources, "file", {"path": TESTLIB, "type": "h.g++"})
    assets = ET.SubElement(root, "assets")
    # A checker of its own: testlib's type and no standard checker's name.
    checker = ET.SubElement(assets, "checker", {"type": "testlib"})
    ET.SubElement(checker, "source", {"path": CHECKER, "type": "cpp.g++17"})
    solutions_element = ET.SubElement(assets, "solutions")
    for tag, path, source in sols:
        solution = ET.SubElement(solutions_element, "solution", {"tag": tag})
        ET.SubElement(solution, "source",
                      {"path": path, "type": SOURCE_TYPES[os.path.splitext(source)[1]]})
    ET.indent(root)
    return ET.tostring(root, encoding="utf-8", xml_declaration=True) + b"\n"


def problem_properties(src, tests, sections):
    """statements/english/problem-properties.json: the statement's sections
    and its samples, as Polygon writes them."""
    samples = [(i, src.answer(name), path) for i, (name, path, sample) in enumerate(tests, 1)
               if sample]
    return {
        "name": src.task["name"],
        "legend": sections["legend"],
        "input": sections["input"],
        "output": sections["output"],
        "notes": sections.get("notes", ""),
        "interaction": None,
        "scoring": None,
        "tutorial": None,
        "inputFile": "stdin",
        "outputFile": "stdout",
        "timeLimit": round(src.limits["time"] * 1000),
        "memoryLimit": round(src.limits["memory"] * 1024 * 1024),
        "language": LANGUAGE,
        "sampleTests": [{"input": open(path, "rb").read().decode(),
                         "output": answer.decode(),
                         "inputFile": EXAMPLE_NAME % i,
                         "outputFile": EXAMPLE_NAME % i + ".a"} for i, answer, path in samples],
    }


def cms_conf(src):
    """CMS's Polygon loader gives every test 100/n points and no token
    rule; these lines set what the italy_yaml folder sets."""
    return ('"""For CMS\'s Polygon loader: what problem.xml cannot say. Written by\n'
            'scripts/export-package from the task file."""\n'
            f'general = {{"token_mode": "disabled"}}\n'
            f'datasets = {{"{TESTSET}": {{"score_type": "Sum", '
            f'"score_type_parameters": {cms_task.POINTS_PER_TEST!r}}}}}\n')


def write(pkg, src, notes):
    tests = tests_in_order(src)
    sols = solutions(src, notes)
    source = statement.read_source(STATEMENT)
    sections = statement.sections(source, SECTIONS)
    for folder in (TESTSET, "files", "solutions", STATEMENT_DIR, os.path.dirname(STATEMENT_PDF)):
        os.makedirs(os.path.join(pkg, folder))
    for i, (name, inp, sample) in enumerate(tests, 1):
        shutil.copyfile(inp, os.path.join(pkg, TESTSET, TEST_NAME % i))
        with open(os.path.join(pkg, TESTSET, ANSWER_NAME % i), "wb") as f:
            f.write(src.answer(name))
        if sample:
            example = os.path.join(pkg, STATEMENT_DIR, EXAMPLE_NAME % i)
            shutil.copyfile(inp, example)
            with open(example + ".a", "wb") as f:
                f.write(src.answer(name))
    with open(os.path.join(pkg, PROPERTIES), "w") as f:
        json.dump(problem_properties(src, tests, sections), f, indent=2, ensure_ascii=False)
        f.write("\n")
    with open(os.path.join(pkg, CHECKER), "w") as f:
        f.write(flat_sources.testlib_checker())
    with open(os.path.join(pkg, TESTLIB), "w") as f:
        f.write(flat_sources.testlib_header())
    for _, path, source_path in sols:
        shutil.copyfile(source_path, os.path.join(pkg, path))
    with open(os.path.join(pkg, CMS_CONF), "w") as f:
        f.write(cms_conf(src))
    statement.pdf(source, src.samples(), os.path.join(pkg, STATEMENT_PDF))
    with open(os.path.join(pkg, "problem.xml"), "wb") as f:
        f.write(problem_xml(src, tests, sols))
