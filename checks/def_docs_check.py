#!/usr/bin/env python3
"""Checks that every dialog item of every definition file has its row in docs/operators.md with
the same number, label, kind and default, and that every documented row names an item."""
import re
import shlex
import sys
from pathlib import Path

KINDS = {"button": "button", "int": "int", "float": "float", "state": "check", "text": "text",
         "pulldown": "pulldown", "textlist": "text list", "color": "colour"}
FLAGS = ("disabled", "hidden")
# Dialogs the library fills from the operator's values when it opens them: their definition
# defaults are never shown, and the documented default is the value of a new operator.
FILLED_WHEN_OPENED = {("ZR_Erupta", "Flame Parameters"), ("ZR_Erupta", "Smoke Parameters"),
                      ("ZR_Erupta", "Sparks Parameters")}


def def_dialogs(path):
    """{(operator, dialog title or None): {item number: (label, kind, default)}}."""
    dialogs = {}
    operator = None
    current = None
    for raw in path.read_text().splitlines():
        line = raw.split("#", 1)[0].strip() if not raw.strip().startswith("#") else ""
        if not line:
            continue
        words = shlex.split(line)
        if words[0] == "operator":
            operator = words[1]
        elif words[0] == "dialog":
            current = dialogs.setdefault((operator, None), {})
        elif words[0] == "popup":
            current = dialogs.setdefault((operator, words[1]), {})
        elif words[0] == "end":
            current = None
        elif words[0] == "item" and current is not None:
            number, kind, rest = int(words[1]), words[2], words[3:]
            label = rest[rest.index("label") + 1] if "label" in rest else ""
            flags = [w for w in rest if w in FLAGS]
            if "bind" in rest:
                i = rest.index("bind")
                del rest[i:i + 2]
            args = [w for w in rest[:rest.index("label")] if w not in FLAGS] if "label" in rest \
                else [w for w in rest if w not in FLAGS]
            if kind == "pulldown":
                default = "entry %s of %s" % (args[1], args[0])
            elif kind == "textlist":
                default = "empty (%s)" % args[0]
            elif kind == "text":
                default = '"%s"' % args[0]
            else:
                default = " ".join(args)
            shown = KINDS.get(kind, kind) + "".join(" (%s)" % f for f in flags)
            current[number] = (label, shown, default)
    return dialogs


def doc_tables(path):
    """{(operator, dialog title or None): [(item number, label, kind, default)]}; a heading of
    several quoted titles is one table for each of them."""
    tables = {}
    operator = None
    titles = [None]
    for line in path.read_text().splitlines():
        m = re.match(r"^## `(\w+)`", line)
        if m:
            operator, titles = m.group(1), [None]
            continue
        if line.startswith("## "):
            operator = None
            continue
        if line.startswith("### "):
            titles = re.findall(r'"([^"]+)"', line)
            continue
        m = re.match(r"^\| (\d+) \| `([^`]*)` \| ([^|]*) \| ([^|]*) \|", line)
        if m and operator:
            row = (int(m.group(1)), m.group(2), m.group(3).strip(), m.group(4).strip())
            for t in titles:
                tables.setdefault((operator, t), []).append(row)
    return tables


def main(root):
    root = Path(root)
    tables = doc_tables(root / "docs" / "operators.md")
    faults = []
    for def_file in sorted(root.glob("*/*.def")):
        for key, items in def_dialogs(def_file).items():
            where = "%s %s" % (key[0], '"%s"' % key[1] if key[1] else "dialog")
            rows = tables.get(key)
            if rows is None:
                faults.append("%s (%s): no table in docs/operators.md" % (where, def_file))
                continue
            documented = {}
            for number, label, kind, default in rows:
                if number in documented:
                    faults.append("%s: item %d has two rows" % (where, number))
                documented[number] = (label, kind, default)
            for number, item in sorted(items.items()):
                row = documented.get(number)
                if row is None:
                    faults.append("%s: item %d (%s) has no row" % (where, number, item[0]))
                elif key in FILLED_WHEN_OPENED and row[:2] != item[:2]:
                    faults.append("%s: item %d is %s in the definitions, %s in the docs" %
                                  (where, number, item[:2], row[:2]))
                elif key not in FILLED_WHEN_OPENED and row != item:
                    faults.append("%s: item %d is %s in the definitions, %s in the docs" %
                                  (where, number, item, row))
            for number in sorted(set(documented) - set(items)):
                faults.append("%s: row %d (%s) names no item" % (where, number,
                                                                 documented[number][0]))
    for fault in faults:
        print(fault)
    print("%d mismatches" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
