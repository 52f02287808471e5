"""The task file as its two readers read it: judge and the package export
take the same task files and refuse the same faults with the same words
(the schema facts/task_file.yaml, which judge has built in). Each case is a
change to the bundled task file; both readers run on it, and their
messages, past the program's name, must be equal and name the fault.

    python3 task_file_cases.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import sys
import tempfile

from harness import Table, run

VALID_YAML = "is not valid YAML: line "


def cases(task):
    """(label, the task file's text, words the message must hold; None:
    both take it)."""
    set_line = lambda key, value: re.sub(rf"(?m)^({key}:).*$", rf"\g<1> {value}", task, count=1)
    set_limit = lambda key, value: re.sub(rf"(?m)^(  {key}:)\s*\S+", rf"\g<1> {value}", task,
                                          count=1)
    drop = lambda key: re.sub(rf"(?m)^{key}:.*\n", "", task, count=1)
    return [
        ("the bundled task file", task, None),
        ("no uuid (only the 2023-07 format needs one)", drop("uuid"), None),
        ("a limit with a fraction", set_limit("time", "1.5"), None),
        ("no name", drop("name"), "has no name"),
        ("no short name", drop("short_name"), "has no short_name"),
        ("a null name", set_line("name", "~"), "has no name"),
        ("an empty name", set_line("name", "''"), "has no name"),
        ("no license", drop("license"), 'has no license (write "unknown" where it is not known)'),
        ("no limits", re.sub(r"(?ms)^limits:.*", "", task), "has no limits"),
        ("no process limit", re.sub(r"(?m)^  processes:.*\n", "", task),
         "has no limits.processes"),
        ("an unknown key", task + "colour: blue\n",
         "unknown key colour (the keys taken there: name, short_name, uuid, "),
        ("a misspelt key", task.replace("rights_owner:", "rights_ower:"),
         "unknown key rights_ower"),
        ("an unknown limit", task.replace("  memory:", "  cpus: 2\n  memory:"),
         "unknown key limits.cpus (the keys taken there: limits.time, limits.memory, "),
        ("a key twice", task + "name: Other\n", "the key name is given twice"),
        ("a word for a number", set_limit("memory", "lots"),
         "limits.memory must be a positive number, not 'lots'"),
        ("an exponent", set_limit("time", "1e3"), "limits.time must be a positive number, not '1e3'"),
        ("zero", set_limit("output", "0"), "limits.output must be a positive number, not '0'"),
        ("a negative number", set_limit("time_multiplier", "-5"),
         "limits.time_multiplier must be a positive number, not '-5'"),
        ("a fraction of a process", set_limit("processes", "2.5"),
         "limits.processes must be a positive whole number, not '2.5'"),
        ("a list for a number", set_limit("time", "[1, 2]"),
         "limits.time must be a positive number, not a list"),
        ("a number for the limits", re.sub(r"(?ms)^limits:.*", "limits: 5\n", task),
         "limits must be keys and values, not '5'"),
        ("a short name with capitals", set_line("short_name", "Tiles"),
         "short_name must be lower-case letters and digits ([a-z0-9]+), not 'Tiles'"),
        ("a uuid that is none", set_line("uuid", "42"), "uuid must be a UUID"),
        ("samples that are no list", set_line("samples", "01-example"),
         "samples must be a list of test names, not '01-example'"),
        ("a sample that is no name", set_line("samples", "[01-example, [x]]"),
         "samples must be a list of test names, not a list"),
        ("a list for the task", "- name: Tiles\n", "does not hold keys and values"),
        ("an empty file", "", "does not hold keys and values"),
        ("two documents", task + "---\nname: Other\n", "it holds more than one document"),
        ("not YAML", task + "limits: [\n", VALID_YAML),
    ]


def message(err, program):
    """The message past the program's name, or the whole error output."""
    prefix = f"{program}: ".encode()
    return err[len(prefix):].decode(errors="replace").strip() if err.startswith(prefix) else err


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    t = Table("task_file")
    task = open(os.path.join(source, "task/task.yaml")).read()
    work = tempfile.mkdtemp()
    # The task file's folder, as the export reads it: tests and samples beside it.
    folder = os.path.join(work, "task")
    for part in ("tests", "samples"):
        shutil.copytree(os.path.join(source, "task", part), os.path.join(folder, part))
    path = os.path.join(folder, "task.yaml")
    export = os.path.join(source, "scripts", "export-package")
    out = os.path.join(work, "out")
    for label, text, words in cases(task):
        with open(path, "w") as f:
            f.write(text)
        shutil.rmtree(out, ignore_errors=True)
        if os.path.exists(out + ".zip"):
            os.remove(out + ".zip")
        # Any solution: judge has read the task file when it judges (exit
        # status 0 or 1), and refused it with status 2 before it runs one.
        j_status, _, j_err = run([os.path.join(build, "judge"), "--task", path, "--tests",
                                  os.path.join(folder, "tests"), "true"], timeout=120)
        e_status, _, e_err = run([export, "--name", "out", "--task", path, out,
                                  build], timeout=120)
        said = (message(j_err, "judge"), message(e_err, "export-package"))
        if words is None:
            t.check(f"{label}: both take it", j_status in (0, 1) and e_status == 0,
                    f"{j_status} {e_status} {said}")
        elif words == VALID_YAML:
            # Past where it stopped, each YAML reader says why in its own words.
            t.check(f"{label}: both refuse it, saying where", j_status == e_status == 2 and all(
                isinstance(m, str) and f"the task file {path} {words}" in m for m in said), f"{said}")
        else:
            t.check(f"{label}: both refuse it in the same words", j_status == e_status == 2 and
                    said[0] == said[1] and isinstance(said[0], str) and
                    said[0].startswith(f"the task file {path}") and words in said[0], f"{said}")
    status, _, err = run([os.path.join(build, "judge"), "--task", os.path.join(work, "none.yaml"),
                          "true"], timeout=60)
    e_status, _, e_err = run([export, "--task", os.path.join(work, "none.yaml"), out, build],
                             timeout=60)
    said = (message(err, "judge"), message(e_err, "export-package"))
    t.check("a task file that is not there: the same words", status == e_status == 2 and
            said[0] == said[1] and "none.yaml: cannot be read: No such file or directory" in said[0],
            f"{said}")
    shutil.rmtree(work)
    t.finish()


if __name__ == "__main__":
    main()
