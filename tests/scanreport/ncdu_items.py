#!/usr/bin/env python3
"""ncdu_items.py FILE: the items of an ncdu JSON export, one a line:
KIND DEPTH ASIZE READ_ERROR EXCLUDED NAME-IN-HEX, KIND D for a directory, F
otherwise, EXCLUDED the value of "excluded" or - without one.
The names are the export's raw bytes; anything that is not an export fails."""
import json
import sys


def items(node, depth):
    if isinstance(node, list):
        info = node[0]
        yield "D", depth, info
        for child in node[1:]:
            yield from items(child, depth + 1)
    else:
        yield "F", depth, node


def main():
    with open(sys.argv[1], "rb") as f:
        # Names are bytes; surrogateescape carries those that are not UTF-8.
        export = json.loads(f.read().decode("utf-8", "surrogateescape"))
    if export[0] != 1 or not isinstance(export[2], dict):
        sys.exit("not an ncdu export of major version 1")
    for kind, depth, info in items(export[3], 0):
        name = info["name"].encode("utf-8", "surrogateescape").hex()
        print(kind, depth, info.get("asize", 0), int(info.get("read_error", False)),
              info.get("excluded", "-"), name)


main()
