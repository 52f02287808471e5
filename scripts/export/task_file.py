"""The task file, read by the schema in facts/task_file.yaml, which judge
reads too: the same keys taken, the same faults refused with the same
words. Values are judged by their text as written (yaml.compose keeps it),
as judge's YAML reader gives it."""
import os
import re

import yaml

import facts
from export import Refusal

SCHEMA_FILE = os.path.join(facts.FOLDER, "task_file.yaml")
NULL_TAG = "tag:yaml.org,2002:null"

with open(SCHEMA_FILE) as _f:
    SCHEMA = yaml.safe_load(_f)


def _say(message, **words):
    return Refusal(SCHEMA["messages"][message].format(**words))


def _missing(node):
    return node is None or (isinstance(node, yaml.ScalarNode) and
                            (node.tag == NULL_TAG or node.value == ""))


def _shown(node):
    """How a value is shown in a message; a null one as empty, since
    judge's YAML reader keeps no text for it."""
    if isinstance(node, yaml.ScalarNode):
        return "''" if node.tag == NULL_TAG else f"'{node.value}'"
    return SCHEMA["shown"]["list" if isinstance(node, yaml.SequenceNode) else "keys"]


def _key_text(node):
    if isinstance(node, yaml.ScalarNode):
        return "" if node.tag == NULL_TAG else node.value
    return _shown(node)


def _value(kind, node, file, key, entry):
    """The value of node for one key, as Python data, or a Refusal."""
    wrong = lambda shown: _say("wrong", file=file, key=key, kind=kind["words"], value=shown)
    if kind["shape"] == "keys":
        if not isinstance(node, yaml.MappingNode):
            raise wrong(_shown(node))
        return _mapping(node, entry["keys"], file, key + ".")
    if kind["shape"] == "list":
        if not isinstance(node, yaml.SequenceNode):
            raise wrong(_shown(node))
        for item in node.value:
            if not isinstance(item, yaml.ScalarNode) or _missing(item):
                raise wrong(_shown(item))
        return [item.value for item in node.value]
    if not isinstance(node, yaml.ScalarNode):
        raise wrong(_shown(node))
    text = node.value
    if "pattern" in kind and not re.fullmatch(kind["pattern"], text):
        raise wrong(_shown(node))
    if kind.get("positive"):
        number = float(text) if "." in text else int(text)
        if not number > 0:
            raise wrong(_shown(node))
        return number
    return text


def _mapping(node, entries, file, prefix):
    known = [e["key"] for e in entries]
    given = {}
    for key_node, value_node in node.value:
        key = _key_text(key_node)
        if key not in known:
            raise _say("unknown", file=file, key=prefix + key,
                       known=", ".join(prefix + k for k in known))
        if key in given:
            raise _say("twice", file=file, key=prefix + key)
        given[key] = value_node
    values = {}
    for entry in entries:
        value_node = given.get(entry["key"])
        if _missing(value_node):
            if not entry.get("optional"):
                raise _say("missing", file=file, key=prefix + entry["key"],
                           hint=entry.get("when missing", ""))
            continue
        values[entry["key"]] = _value(SCHEMA["kinds"][entry["kind"]], value_node, file,
                                      prefix + entry["key"], entry)
    return values


def read(path):
    """The task file at path as a dict of the schema's keys (an optional
    key left out is absent), or a Refusal in the schema's words."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise _say("unreadable", file=path, reason=e.strerror)
    except UnicodeDecodeError as e:
        raise _say("not yaml", file=path, line="?", column="?", reason=e.reason)
    try:
        documents = list(yaml.compose_all(text))
    except yaml.YAMLError as e:
        mark = getattr(e, "problem_mark", None)
        raise _say("not yaml", file=path, line=mark.line + 1 if mark else "?",
                   column=mark.column + 1 if mark else "?",
                   reason=getattr(e, "problem", None) or str(e))
    if len(documents) > 1:
        raise _say("several documents", file=path)
    root = documents[0] if documents else None
    if not isinstance(root, yaml.MappingNode):
        raise _say("not keys", file=path)
    return _mapping(root, SCHEMA["keys"], path, "")
