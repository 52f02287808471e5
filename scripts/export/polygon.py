"""A package in the layout that Polygon writes and that CMS's Polygon
loader and Polygon-style tools read: problem.xml, tests/, statements/, and
the checker as one self-contained files/check.cpp (testlib's checker
interface; CMS's comparator interface when built with -DCMS), with
files/cms_conf.py for what problem.xml cannot say to CMS."""
import os
import shutil
import xml.etree.ElementTree as ET

import flat_sources
from export import cms_task, statement
from export.task_source import STATEMENT

TESTSET = "tests"
LANGUAGE = "english"  # Polygon's name for the statement's language
TEST_NAME = "%02d"
ANSWER_NAME = "%02d.a"
CHECKER = "files/check.cpp"
CMS_CONF = "files/cms_conf.py"
STATEMENT_PDF = f"statements/.pdf/{LANGUAGE}/problem.pdf"


def problem_xml(src):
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
    ET.SubElement(testset, "memory-limit").text = str(limits["memory"] * 1024 * 1024)  # bytes
    ET.SubElement(testset, "test-count").text = str(len(src.tests))
    ET.SubElement(testset, "input-path-pattern").text = f"{TESTSET}/{TEST_NAME}"
    ET.SubElement(testset, "answer-path-pattern").text = f"{TESTSET}/{ANSWER_NAME}"
    tests = ET.SubElement(testset, "tests")
    for _, _, sample in src.tests:
        ET.SubElement(tests, "test", {"method": "manual", **({"sample": "true"} if sample else {})})
    assets = ET.SubElement(root, "assets")
    checker = ET.SubElement(assets, "checker", {"type": "testlib"})
    ET.SubElement(checker, "source", {"path": CHECKER, "type": "cpp.g++17"})
    ET.indent(root)
    return ET.tostring(root, encoding="utf-8", xml_declaration=True) + b"\n"


def cms_conf(src):
    """CMS's Polygon loader gives every test 100/n points and no token
    rule; these lines set what the italy_yaml folder sets."""
    return ('"""For CMS\'s Polygon loader: what problem.xml cannot say. Written by\n'
            'scripts/export-package from the task file."""\n'
            f'general = {{"token_mode": "disabled"}}\n'
            f'datasets = {{"{TESTSET}": {{"score_type": "Sum", '
            f'"score_type_parameters": {cms_task.POINTS_PER_TEST!r}}}}}\n')


def write(pkg, src, notes):
    for folder in (TESTSET, "files", os.path.dirname(STATEMENT_PDF)):
        os.makedirs(os.path.join(pkg, folder))
    for i, (name, inp, _) in enumerate(src.tests, 1):
        shutil.copyfile(inp, os.path.join(pkg, TESTSET, TEST_NAME % i))
        with open(os.path.join(pkg, TESTSET, ANSWER_NAME % i), "wb") as f:
            f.write(src.answer(name))
    with open(os.path.join(pkg, CHECKER), "w") as f:
        f.write(flat_sources.single_source())
    with open(os.path.join(pkg, CMS_CONF), "w") as f:
        f.write(cms_conf(src))
    statement.pdf(statement.read_source(STATEMENT), src.samples(),
                  os.path.join(pkg, STATEMENT_PDF))
    with open(os.path.join(pkg, "problem.xml"), "wb") as f:
        f.write(problem_xml(src))
