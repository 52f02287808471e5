"""The task as every format reads it: the task file's facts, the tests and
their answers, the statement source, the sample solutions."""
import os
import re
import subprocess

import facts
from export import Refusal, task_file

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STATEMENT = os.path.join(SOURCE, "task/statement/problem.en.tex")
UNKNOWN = "unknown"  # a value the task file says on purpose where a fact is not known
# The sample-solution folders (the task's, facts/contract.json) of the
# verdicts that every system we export to maps; a folder of any other name
# is a local one and is left out.
MAPPED_VERDICTS = tuple(v["folder"] for v in facts.contract()["verdicts"] if v["id"] in (
    "accepted", "wrong_answer", "time_limit_exceeded", "run_time_error"))


def check_short_name(name):
    """A short name given by --name, held to the task file's rule for one."""
    kind = task_file.SCHEMA["kinds"]["short name"]
    if not re.fullmatch(kind["pattern"], name):
        raise Refusal(f"--name \"{name}\" cannot be the problem's short name: it must be "
                      f"{kind['words']}, as DOMjudge and the open format's verifier take it")


class TaskSource:
    """The task file at task_file, its tests beside it in tests/, its sample
    solutions in samples/, answered by the kelmo in build."""

    def __init__(self, path, build, short_name=None):
        self.task_file = path
        self.task = task_file.read(path)
        # --name, where given, over the task file's.
        self.short_name = short_name or self.task["short_name"]
        self.kelmo = os.path.join(build, "kelmo")
        self.build = build
        folder = os.path.dirname(path)
        tests = os.path.join(folder, "tests")
        try:
            names = sorted(n[:-3] for n in os.listdir(tests) if n.endswith(".in"))
        except OSError as e:
            raise Refusal(f"cannot read the tests in {tests}: {e.strerror}")
        if not names:
            raise Refusal(f"there are no tests (NAME.in) in {tests}")
        missing = [s for s in self.task["samples"] if s not in names]
        if missing:
            raise Refusal(f"the task file names samples that are not tests: {', '.join(missing)}")
        # (name, input path, whether it is a sample), in the tests' order
        self.tests = [(n, os.path.join(tests, n + ".in"), n in self.task["samples"]) for n in names]
        self.samples_dir = os.path.join(folder, "samples")
        self._answers = {}

    @property
    def limits(self):
        return self.task["limits"]

    def known(self, field):
        """The task file's value, or None where it says unknown."""
        value = self.task.get(field)
        return None if value == UNKNOWN else value

    def answer(self, name):
        """kelmo's answer to a test, with LF line ends and a final line end."""
        if name not in self._answers:
            inp = dict((n, p) for n, p, _ in self.tests)[name]
            with open(inp, "rb") as f:
                p = subprocess.run([self.kelmo], stdin=f, capture_output=True)
            if p.returncode != 0:
                raise Refusal(f"kelmo fails on {inp}: {p.stderr.decode(errors='replace').strip()}")
            text = p.stdout.replace(b"\r", b"")
            self._answers[name] = text if text.endswith(b"\n") else text + b"\n"
        return self._answers[name]

    def samples(self):
        """(input bytes, answer bytes) of each sample, in order."""
        return [(open(p, "rb").read(), self.answer(n)) for n, p, sample in self.tests if sample]

    def solutions(self, notes):
        """{verdict folder: [file paths]} of the folders every system maps;
        each folder left out is said in notes."""
        found = {}
        for folder in sorted(os.listdir(self.samples_dir)):
            if folder not in MAPPED_VERDICTS:
                notes.append(f"samples/{folder} left out: not every contest system maps a "
                             f"verdict to it (only {', '.join(MAPPED_VERDICTS)})")
                continue
            path = os.path.join(self.samples_dir, folder)
            found[folder] = [os.path.join(path, n) for n in sorted(os.listdir(path))]
        return found
