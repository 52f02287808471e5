"""The open problem-package format, in its legacy version (the one DOMjudge
imports and Kattis's verifier checks by default) and its 2023-07 version
(the one the verifier's current version reads)."""
import os
import shutil

import yaml

import flat_sources
from export import Refusal, statement
from export.task_source import STATEMENT

VALIDATOR = "checker-icpc"
INPUT_VALIDATOR = "validate-input/validate_input.cc"
VERSION_2023_07 = "2023-07-draft"  # the value the format's verifier reads for that version


STATEMENT_NAME = "problem.en.tex"


class Layout:
    """Where a version keeps what differs between the versions."""

    def __init__(self, statement, output_validator):
        self.statement = statement
        self.output_validator = output_validator


LEGACY = Layout("problem_statement", f"output_validators/{VALIDATOR}")
DOMJUDGE_STATEMENT = "problem.html"  # the HTML statement's name where DOMjudge looks for one
# The verifier reads each entry of output_validator/ as a program and
# wants exactly one.
V2023_07 = Layout("statement", f"output_validator/{VALIDATOR}")


def _limits_legacy(limits):
    return {key: limits[key] for key in ("time_multiplier", "time_safety_margin", "memory", "output")}


def problem_yaml_legacy(src):
    problem = {"name": src.task["name"]}
    if src.task.get("uuid"):  # optional in this version; the verifier's current version asks for it
        problem["uuid"] = src.task["uuid"]
    problem.update({"source": src.task["source"], "license": src.task["license"]})
    if src.known("rights_owner") is not None:
        problem["rights_owner"] = src.task["rights_owner"]
    problem["validation"] = "custom"
    problem["limits"] = _limits_legacy(src.limits)
    return problem


def problem_yaml_2023_07(src):
    limits = src.limits
    problem = {"problem_format_version": VERSION_2023_07,
               "name": {statement.LANGUAGE: src.task["name"]},
               "uuid": src.task["uuid"],
               "source": src.task["source"],
               "license": src.task["license"]}
    if src.known("rights_owner") is not None:
        problem["rights_owner"] = src.task["rights_owner"]
    problem["limits"] = {"time_limit": limits["time"],
                         "time_multipliers": {"ac_to_time_limit": limits["time_multiplier"],
                                              "time_limit_to_tle": limits["time_safety_margin"]},
                         "memory": limits["memory"], "output": limits["output"]}
    return problem


def check_2023_07(src):
    if not src.task.get("uuid"):
        raise Refusal(f"the task file {src.task_file} has no uuid, which the 2023-07 version "
                      "needs to tell this problem from every other: make one once (python3 -c "
                      "'import uuid; print(uuid.uuid4())') and add it as uuid: to the task file")


def _write_common(pkg, src, layout, notes):
    for folder in (layout.statement, "data/sample", "data/secret", "input_validators/validate-input",
                   layout.output_validator):
        os.makedirs(os.path.join(pkg, folder))
    for name, inp, sample in src.tests:
        base = os.path.join(pkg, "data", "sample" if sample else "secret", name)
        shutil.copyfile(inp, base + ".in")
        with open(base + ".ans", "wb") as f:
            f.write(src.answer(name))

    shutil.copyfile(STATEMENT, os.path.join(pkg, layout.statement, STATEMENT_NAME))
    # One file, the contract's header inlined: the format builds it alone.
    with open(os.path.join(pkg, "input_validators", INPUT_VALIDATOR), "w") as f:
        f.write(flat_sources.self_contained(INPUT_VALIDATOR))
    # Every validator file directly in its folder: DOMjudge keeps only the
    # files' base names. Linked statically: DOMjudge builds it in its chroot
    # and runs it outside.
    v = os.path.join(pkg, layout.output_validator)
    sources = [n for n in flat_sources.copy_flat(VALIDATOR, v) if n.endswith(".cc")]
    build_script = os.path.join(v, "build")
    with open(build_script, "w") as f:
        f.write("#!/bin/sh\n# Builds the output validator into ./run.\n"
                f'cd "$(dirname "$0")" && exec g++ -std=gnu++17 -O2 -static -o run {" ".join(sources)}\n')
    os.chmod(build_script, 0o755)

    for folder, files in src.solutions(notes).items():
        os.makedirs(os.path.join(pkg, "submissions", folder))
        for path in files:
            shutil.copyfile(path, os.path.join(pkg, "submissions", folder, os.path.basename(path)))


def _write_for_domjudge(pkg, src, html_statement):
    """What DOMjudge's importer reads of either version: .timelimit (9.0.0
    takes the time limit from there alone, or gives 10 s; its later
    versions want it equal to problem.yaml's) and the HTML statement
    (problem.html, in problem_statement/ or at the package's root: the only
    places it looks for one, in either version)."""
    with open(os.path.join(pkg, ".timelimit"), "w") as f:
        f.write(f"{src.limits['time']:g}\n")
    statement.html(statement.read_source(STATEMENT), src.samples(), src.task["name"],
                   os.path.join(pkg, html_statement))


def write_legacy(pkg, src, notes):
    _write_common(pkg, src, LEGACY, notes)
    with open(os.path.join(pkg, "problem.yaml"), "w") as f:
        yaml.safe_dump(problem_yaml_legacy(src), f, sort_keys=False)
    _write_for_domjudge(pkg, src, os.path.join(LEGACY.statement, DOMJUDGE_STATEMENT))


def write_2023_07(pkg, src, notes):
    _write_common(pkg, src, V2023_07, notes)
    with open(os.path.join(pkg, "problem.yaml"), "w") as f:
        yaml.safe_dump(problem_yaml_2023_07(src), f, sort_keys=False)
    # At the root: the verifier of this version warns of a problem_statement/
    # folder, and looks at no problem.html beside problem.yaml.
    _write_for_domjudge(pkg, src, DOMJUDGE_STATEMENT)
