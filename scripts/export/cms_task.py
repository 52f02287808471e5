"""A task folder in CMS's italy_yaml layout, the one cmsImportTask reads:
task.yaml with every key the loader would otherwise default wrongly for
this task, the tests and answers, the statement as PDF, and checker-cms as
the comparator."""
import os
import shutil

import yaml

import facts
from export import Refusal, statement
from export.task_source import STATEMENT

CHECKER = "checker-cms"
# An accepted test's score, as judge and checker give it.
POINTS_PER_TEST = float(facts.contract()["full_score"])
STATEMENT_PDF = "statement/statement.pdf"


def is_static(path):
    """Whether the ELF file at path asks for no program interpreter."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2:  # 64-bit ELF only
        return False
    phoff = int.from_bytes(data[32:40], "little")
    phentsize = int.from_bytes(data[54:56], "little")
    phnum = int.from_bytes(data[56:58], "little")
    pt_interp = 3
    return all(int.from_bytes(data[phoff + i * phentsize:phoff + i * phentsize + 4], "little")
               != pt_interp for i in range(phnum))


def public_testcases(src):
    """The samples' positions among the tests, as the loader numbers them."""
    return ",".join(str(i) for i, (_, _, sample) in enumerate(src.tests) if sample)


def task_yaml(src):
    limits = src.limits
    return {
        "name": src.short_name,
        "title": src.task["name"],
        "primary_language": statement.LANGUAGE,
        "infile": "",                      # standard input, not input.txt
        "outfile": "",                     # standard output, not output.txt
        "time_limit": float(limits["time"]),
        "memory_limit": limits["memory"],  # MiB
        "n_input": len(src.tests),
        "public_testcases": public_testcases(src),
        "score_type": "Sum",
        "score_type_parameters": POINTS_PER_TEST,
        "token_mode": "disabled",
    }


def checker_path(src):
    path = os.path.join(src.build, CHECKER)
    if not os.access(path, os.X_OK):
        raise Refusal(f"no {CHECKER} in {src.build}: build first")
    if not is_static(path):
        raise Refusal(f"{path} is not linked statically, and CMS runs it in its sandbox: build "
                      "with -DTASK_STATIC=ON")
    return path


def write(pkg, src, notes):
    for folder in ("input", "output", "check", "statement"):
        os.makedirs(os.path.join(pkg, folder))
    for i, (name, inp, _) in enumerate(src.tests):
        shutil.copyfile(inp, os.path.join(pkg, "input", f"input{i}.txt"))
        with open(os.path.join(pkg, "output", f"output{i}.txt"), "wb") as f:
            f.write(src.answer(name))
    shutil.copy(checker_path(src), os.path.join(pkg, "check", "checker"))
    statement.pdf(statement.read_source(STATEMENT), src.samples(),
                  os.path.join(pkg, STATEMENT_PDF))
    with open(os.path.join(pkg, "task.yaml"), "w") as f:
        yaml.safe_dump(task_yaml(src), f, sort_keys=False)
