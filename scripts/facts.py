#!/usr/bin/env python3
"""The facts the programs and the Python scripts share, each written once in
the project's facts/ folder (facts/embedded.h says which C++ reads which):
where they are for the scripts, the task's contract (facts/contract.json)
as data, and the C++ header "facts/contract.h" that every program includes.
The build writes the header into its generated/ folder; the package export
inlines the same text into the sources a contest system builds alone.

    scripts/facts.py HEADER     (HEADER written only when its text changes)

Each fact of the contract becomes a constant of namespace facts: an integer an int, a
string a char array, a list an array; a table (a list of rows, each a
JSON object with the same columns) a macro FACTS_NAME(X) that applies X to
each row's values, the first one bare, as an identifier, the others as
literals, null as nullptr.
"""
import json
import os
import sys
import textwrap

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDER = os.path.join(SOURCE, "facts")
CONTRACT = os.path.join(FOLDER, "contract.json")
INCLUDE = "facts/contract.h"  # as the sources include it


def contract(path=CONTRACT):
    """{name: value} of every fact of the task's contract."""
    with open(path) as f:
        return {fact["name"]: fact["value"] for fact in json.load(f)["facts"]}


def literal(value, where):
    if value is None:
        return "nullptr"
    if isinstance(value, int) and not isinstance(value, bool):
        return str(value)
    if isinstance(value, str) and all(" " <= c <= "~" for c in value):
        return json.dumps(value)  # printable ASCII: the same escapes as C++'s
    sys.exit(f"facts.py: {where}: {value!r} is neither an integer, printable ASCII nor "
             "null")


def comment(text, indent=""):
    return "".join(f"{indent}// {line}\n" for line in textwrap.wrap(text, 76 - len(indent)))


def declaration(name, value):
    where = f"the fact {name}"
    if isinstance(value, list) and value and all(isinstance(row, dict) for row in value):
        columns = list(value[0])
        if any(list(row) != columns for row in value):
            sys.exit(f"facts.py: {where}: every row must have the columns {columns}")
        rows = [f"  X({row[columns[0]]}, " + ", ".join(literal(row[c], where)
                                                      for c in columns[1:]) + ")" for row in value]
        return (f"// X({', '.join(columns)}) for each row.\n"
                f"#define FACTS_{name.upper()}(X) \\\n" + " \\\n".join(rows) + "\n")
    if isinstance(value, list):
        kind = "const char*" if all(isinstance(v, str) for v in value) else "int"
        items = [literal(v, where) for v in value]
        line = f"inline constexpr {kind} {name}[] = {{{', '.join(items)}}};\n"
        if len(line) <= 100:
            return line
        return f"inline constexpr {kind} {name}[] = {{\n" + "".join(
            f"    {item},\n" for item in items) + "};\n"
    if isinstance(value, str):
        return f"inline constexpr char {name}[] = {literal(value, where)};\n"
    return f"inline constexpr int {name} = {literal(value, where)};\n"


def header_text(path=CONTRACT):
    """facts/contract.h as the build makes it."""
    with open(path) as f:
        facts = json.load(f)
    text = ("// The task's contract, made from facts/contract.json by scripts/facts.py:\n"
            "// change the JSON, not this file.\n" + comment(facts["about"]) +
            "#ifndef FACTS_CONTRACT_H\n#define FACTS_CONTRACT_H\n\nnamespace facts {\n\n")
    for fact in facts["facts"]:
        text += comment(fact["about"]) + declaration(fact["name"], fact["value"]) + "\n"
    return text + "}  // namespace facts\n\n#endif\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/facts.py HEADER")
    header = sys.argv[1]
    text = header_text()
    try:
        with open(header) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(header)), exist_ok=True)
    with open(header, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
