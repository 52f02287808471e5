#!/usr/bin/env python3
"""Copies the sources of one checker adapter into one flat folder, with its
includes written for that folder, so that a contest system that builds
checkers from source (and keeps only the files' base names) builds it; or
writes the testlib checker as a testlib checker's two files, for the
systems that build one as testlib checkers are built (Polygon's
files/check.cpp, with the testlib.h of the system that builds it, or with
the project's own, written beside it). The task's contract,
facts/contract.h, which the build makes, is written from
facts/contract.json (scripts/facts.py) wherever a source includes it.

    scripts/flat_sources.py PROGRAM DIR       (PROGRAM: checker-icpc, checker-testlib, checker-cms)
    scripts/flat_sources.py --testlib DIR     (DIR/check.cpp and DIR/testlib.h)

Prints the names of the files it wrote.
"""
import os
import re
import sys

import facts

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What every adapter is built from besides its own file.
SHARED = ["checker/first_line.h", "checker/shown_line.h", "checker/shown_line.cc",
          "dos/in_file.h", "dos/in_file.cc", "dos/text_input.h", "dos/text_input.cc",
          "dos/text_output.h", "dos/text_output.cc"]
# Each adapter's own files, its main first.
PROGRAMS = {"checker-icpc": ["adapters/checker_icpc.cc"],
            "checker-testlib": ["adapters/checker_testlib.cc", "adapters/testlib.h"],
            "checker-cms": ["adapters/checker_cms.cc"]}
PROJECT_INCLUDE = re.compile(rb'^(#include ")(?:checker|dos|facts)/([^"/]+")', re.M)
SINGLE_INCLUDE = re.compile(r'^#include "((?:checker|dos|facts)/[^"]+)"\n', re.M)
# testlib (since 0.9.41) declares a global variable named checker, which a
# namespace of that name beside it cannot be: in a testlib checker's two
# files the project's namespace checker is called task_checker.
CHECKER_NAMESPACE = re.compile(r"\b(namespace checker\b|checker::)")
TESTLIB_CHECKER = "adapters/checker_testlib.cc"
TESTLIB_HEADER = "adapters/testlib.h"


def _text(path):
    """A project file's text; the contract's header as the build makes it."""
    if path == facts.INCLUDE:
        return facts.header_text()
    with open(os.path.join(SOURCE, path)) as f:
        return f.read()


def copy_flat(program, folder):
    """Writes PROGRAM's sources into folder, and the contract's header when
    one of them includes it; returns their names, the program's own file
    first."""
    names = []
    paths = [*PROGRAMS[program], *SHARED]
    for path in paths:
        text = _text(path).encode()
        if f'#include "{facts.INCLUDE}"'.encode() in text and facts.INCLUDE not in paths:
            paths.append(facts.INCLUDE)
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
    text = CHECKER_NAMESPACE.sub(lambda m: m.group(1).replace("checker", "task_checker"),
                                 _text(path))

    def include(m):
        if m.group(1) in seen:
            return ""
        seen.add(m.group(1))
        return f"// ---- {m.group(1)}\n" + _inlined(m.group(1), seen) + f"// ---- end of {m.group(1)}\n"
    return SINGLE_INCLUDE.sub(include, text)


def _shared_code(seen):
    """Every shared file, each kept by a guard of its own from being compiled
    twice: check.cpp and the project's testlib.h both carry them, so that
    check.cpp builds alone with any system's testlib.h."""
    code = ""
    for path in SHARED:
        if path in seen:
            continue
        seen.add(path)
        guard = "FLAT_" + re.sub(r"\W", "_", path).upper()
        code += (f"// ---- {path}\n#ifndef {guard}\n#define {guard}\n" + _inlined(path, seen) +
                 f"#endif\n")
    return code


def testlib_checker():
    """check.cpp: the shared code, then the checker written against
    testlib's interface, which includes "testlib.h"."""
    seen = set()
    return ("// The task's checker as a testlib checker, made by scripts/flat_sources.py\n"
            "// from the project's sources: build it with a testlib.h beside it (the\n"
            "// system's own, or the project's files/testlib.h) as every testlib checker is\n"
            "// built; it is called as the testlib.h it was built with calls checkers.\n"
            + _shared_code(seen) + f"// ---- {TESTLIB_CHECKER}\n" + _inlined(TESTLIB_CHECKER, seen))


def testlib_header():
    """testlib.h: the project's testlib interface with the shared code it
    needs, all inside testlib's include guard."""
    seen = set()
    header = _inlined(TESTLIB_HEADER, seen)
    end = header.rindex("#endif")
    return ("// Made by scripts/flat_sources.py from the project's adapters/testlib.h.\n" +
            header[:end] + _shared_code(seen) + header[end:])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--testlib":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, text in (("check.cpp", testlib_checker()), ("testlib.h", testlib_header())):
            with open(os.path.join(sys.argv[2], name), "w") as f:
                f.write(text)
            print(name)
        return
    if len(sys.argv) != 3 or sys.argv[1] not in PROGRAMS:
        sys.exit(f"usage: scripts/flat_sources.py ({'|'.join(PROGRAMS)}) DIR\n"
                 "       scripts/flat_sources.py --testlib DIR")
    os.makedirs(sys.argv[2], exist_ok=True)
    print("\n".join(copy_flat(sys.argv[1], sys.argv[2])))


if __name__ == "__main__":
    main()
