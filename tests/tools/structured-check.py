#!/usr/bin/env python3
"""Checks documents of the structured diagnostics formats in one go.

Usage: structured-check.py SCHEMA KIND:PATH...
KIND is "json" (strict parse only) or "sarif" (strict parse and validation
against the SARIF schema). For each document prints "== PATH", then "ok" or
"invalid: REASON", then one line per value: its JSON pointer, a blank and the
value as compact JSON, in document order ("{}" and "[]" stand for containers).
"""
import json
import sys

import jsonschema


def refuse_constant(name):
    raise ValueError("non-standard constant " + name)


def refuse_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return dict(pairs)


def flatten(value, pointer, out):
    if isinstance(value, dict):
        out.append(pointer + " {}")
        for key, item in value.items():
            escaped = key.replace("~", "~0").replace("/", "~1")
            flatten(item, pointer + "/" + escaped, out)
    elif isinstance(value, list):
        out.append(pointer + " []")
        for index, item in enumerate(value):
            flatten(item, pointer + "/" + str(index), out)
    else:
        out.append(pointer + " " + json.dumps(value, ensure_ascii=False))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft4Validator(schema)
    for arg in sys.argv[2:]:
        kind, path = arg.split(":", 1)
        print("== " + path)
        try:
            with open(path, "rb") as f:
                text = f.read().decode("utf-8")
            doc = json.loads(text, parse_constant=refuse_constant,
                             object_pairs_hook=refuse_duplicates)
        except (OSError, ValueError) as e:
            print("invalid: " + str(e).replace("\n", " "))
            continue
        errors = list(validator.iter_errors(doc)) if kind == "sarif" else []
        if errors:
            print("invalid: " + errors[0].message.replace("\n", " ")[:300] +
                  " at " + "/".join(str(p) for p in errors[0].absolute_path))
        else:
            print("ok")
        lines = []
        flatten(doc, "", lines)
        for line in lines:
            print(line.replace("\n", "\\n"))


if __name__ == "__main__":
    main()
