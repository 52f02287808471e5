#!/usr/bin/env python3
"""The task's contract, task/contract.json: its facts for Python, and the
C++ header "task/contract.h" that every program includes. The build writes
the header into its generated/ folder; the package export inlines the same
text into the sources a contest system builds alone.

    scripts/task_contract.py CONTRACT HEADER     (HEADER written only when it changes)

Each fact becomes a constant of namespace task: an integer an int, a
string a char array, a list an array; a table (a list of rows, each a
JSON object with the same columns) a macro TASK_NAME(X) that applies X to
each row's values, the first one bare, as an identifier, the others as
literals, null as nullptr.
"""
import json
import os
import sys
import textwrap

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTRACT = os.path.join(SOURCE, "task", "contract.json")
INCLUDE = "task/contract.h"  # as the sources include it


def facts(path=CONTRACT):
    """{name: value} of every fact."""
    with open(path) as f:
        return {fact["name"]: fact["value"] for fact in json.load(f)["facts"]}


def literal(value, where):
    if value is None:
        return "nullptr"
    if isinstance(value, int) and not isinstance(value, bool):
        return str(value)
    if isinstance(value, str) and all(" " <= c <= "~" for c in value):
        return json.dumps(value)  # printable ASCII: the same escapes as C++'s
    sys.exit(f"task_contract.py: {where}: {value!r} is neither an integer, printable ASCII nor "
             "null")


def comment(text, indent=""):
    return "".join(f"{indent}// {line}\n" for line in textwrap.wrap(text, 76 - len(indent)))


def declaration(name, value):
    where = f"the fact {name}"
    if isinstance(value, list) and value and all(isinstance(row, dict) for row in value):
        columns = list(value[0])
        if any(list(row) != columns for row in value):
            sys.exit(f"task_contract.py: {where}: every row must have the columns {columns}")
        rows = [f"  X({row[columns[0]]}, " + ", ".join(literal(row[c], where)
                                                      for c in columns[1:]) + ")" for row in value]
        return (f"// X({', '.join(columns)}) for each row.\n"
                f"#define TASK_{name.upper()}(X) \\\n" + " \\\n".join(rows) + "\n")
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
    with open(path) as f:
        contract = json.load(f)
    text = ("// The task's contract, made from task/contract.json by scripts/task_contract.py:\n"
            "// change the JSON, not this file.\n" + comment(contract["about"]) +
            "#ifndef TASK_CONTRACT_H\n#define TASK_CONTRACT_H\n\nnamespace task {\n\n")
    for fact in contract["facts"]:
        text += comment(fact["about"]) + declaration(fact["name"], fact["value"]) + "\n"
    return text + "}  // namespace task\n\n#endif\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: scripts/task_contract.py CONTRACT HEADER")
    text = header_text(sys.argv[1])
    try:
        with open(sys.argv[2]) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    with open(sys.argv[2], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
