#!/usr/bin/env python3
"""Copies the sources of one checker adapter into one flat folder, with its
includes written for that folder, so that a contest system that builds
checkers from source (and keeps only the files' base names) builds it.

    scripts/flat_sources.py PROGRAM DIR     (PROGRAM: checker-icpc, checker-testlib, checker-cms)

Prints the names of the files it wrote.
"""
import os
import re
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What every adapter is built from besides its own file.
SHARED = ["checker/first_line.h", "checker/shown_line.h", "checker/shown_line.cc",
          "dos/in_file.h", "dos/in_file.cc", "dos/text_input.h", "dos/text_input.cc",
          "dos/text_output.h", "dos/text_output.cc"]
PROGRAMS = {"checker-icpc": "adapters/checker_icpc.cc",
            "checker-testlib": "adapters/checker_testlib.cc",
            "checker-cms": "adapters/checker_cms.cc"}
PROJECT_INCLUDE = re.compile(rb'^(#include ")(?:checker|dos)/([^"/]+")', re.M)


def copy_flat(program, folder):
    """Writes PROGRAM's sources into folder; returns their names, the
    program's own file first."""
    names = []
    for path in [PROGRAMS[program], *SHARED]:
        with open(os.path.join(SOURCE, path), "rb") as f:
            text = PROJECT_INCLUDE.sub(rb"\1\2", f.read())
        name = os.path.basename(path)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text)
        names.append(name)
    return names


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in PROGRAMS:
        sys.exit(f"usage: scripts/flat_sources.py ({'|'.join(PROGRAMS)}) DIR")
    os.makedirs(sys.argv[2], exist_ok=True)
    print("\n".join(copy_flat(sys.argv[1], sys.argv[2])))


if __name__ == "__main__":
    main()
