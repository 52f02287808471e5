#!/usr/bin/env python3
"""Copies the sources of one checker adapter into one flat folder, with its
includes written for that folder, so that a contest system that builds
checkers from source (and keeps only the files' base names) builds it; or
writes them as one self-contained source file, for the systems that compile
a checker from a single file (Polygon's check.cpp). The task's contract,
task/contract.h, which the build makes, is written from task/contract.json
(scripts/task_contract.py) wherever a source includes it.

    scripts/flat_sources.py PROGRAM DIR     (PROGRAM: checker-icpc, checker-testlib, checker-cms)
    scripts/flat_sources.py --single FILE   (testlib's interface; CMS's with -DCMS)

Prints the names of the files it wrote.
"""
import os
import re
import sys

import task_contract

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What every adapter is built from besides its own file.
SHARED = ["checker/first_line.h", "checker/shown_line.h", "checker/shown_line.cc",
          "dos/in_file.h", "dos/in_file.cc", "dos/text_input.h", "dos/text_input.cc",
          "dos/text_output.h", "dos/text_output.cc"]
PROGRAMS = {"checker-icpc": "adapters/checker_icpc.cc",
            "checker-testlib": "adapters/checker_testlib.cc",
            "checker-cms": "adapters/checker_cms.cc"}
PROJECT_INCLUDE = re.compile(rb'^(#include ")(?:checker|dos|task)/([^"/]+")', re.M)
# The single file's programs: the one chosen by the macro CMS (defined by
# CMS's Polygon loader when it compiles check.cpp), and the other one.
SINGLE = ("checker-cms", "checker-testlib")
SINGLE_INCLUDE = re.compile(r'^#include "((?:checker|dos|task)/[^"]+)"\n', re.M)


def _text(path):
    """A project file's text; the contract's header as the build makes it."""
    if path == task_contract.INCLUDE:
        return task_contract.header_text()
    with open(os.path.join(SOURCE, path)) as f:
        return f.read()


def copy_flat(program, folder):
    """Writes PROGRAM's sources into folder, and the contract's header when
    one of them includes it; returns their names, the program's own file
    first."""
    names = []
    paths = [PROGRAMS[program], *SHARED]
    for path in paths:
        text = _text(path).encode()
        if f'#include "{task_contract.INCLUDE}"'.encode() in text and \
                task_contract.INCLUDE not in paths:
            paths.append(task_contract.INCLUDE)
        name = os.path.basename(path)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(PROJECT_INCLUDE.sub(rb"\1\2", text))
        names.append(name)
    return names


def self_contained(path):
    """The source file at path (from the project's top) with every project
    header it includes put in its place: a program a contest system builds
    from one file."""
    return _inlined(path, set())


def _inlined(path, seen):
    """path's text with each project header put in place of its first
    #include and dropped at the later ones."""
    text = _text(path)

    def include(m):
        if m.group(1) in seen:
            return ""
        seen.add(m.group(1))
        return f"// ---- {m.group(1)}\n" + _inlined(m.group(1), seen) + f"// ---- end of {m.group(1)}\n"
    return SINGLE_INCLUDE.sub(include, text)


def single_source():
    """One C++ file that builds alone: the shared code once, then the CMS
    adapter under #ifdef CMS and the testlib one otherwise."""
    seen = set()
    shared = ""
    for path in SHARED:  # every shared header at the top level, before either branch
        if path not in seen:
            seen.add(path)
            shared += f"// ---- {path}\n" + _inlined(path, seen)
    cms, testlib = (_inlined(PROGRAMS[p], seen) for p in SINGLE)
    return ("// The task's checker in one file, made by scripts/flat_sources.py from the\n"
            "// project's sources. Built plainly it speaks testlib's checker interface\n"
            "// (checker-testlib); built with -DCMS, CMS's comparator interface\n"
            "// (checker-cms).\n"
            f"{shared}#ifdef CMS\n// ---- {PROGRAMS[SINGLE[0]]}\n{cms}#else\n"
            f"// ---- {PROGRAMS[SINGLE[1]]}\n{testlib}#endif\n")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--single":
        with open(sys.argv[2], "w") as f:
            f.write(single_source())
        print(sys.argv[2])
        return
    if len(sys.argv) != 3 or sys.argv[1] not in PROGRAMS:
        sys.exit(f"usage: scripts/flat_sources.py ({'|'.join(PROGRAMS)}) DIR\n"
                 "       scripts/flat_sources.py --single FILE")
    os.makedirs(sys.argv[2], exist_ok=True)
    print("\n".join(copy_flat(sys.argv[1], sys.argv[2])))


if __name__ == "__main__":
    main()
