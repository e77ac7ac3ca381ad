#!/usr/bin/env python3
"""Checks that the session-script commands the interpreter runs (host/src/script.cpp), the ones
`zrhost --help` lists and the ones the README's command tables describe are the same, and that
the README's table of checks names every kind of `expect` the interpreter knows, and no other.

    script_commands_check.py <repository root> <zrhost>
"""
import re
import subprocess
import sys
from pathlib import Path


def interpreter_words(source):
    """(commands, expect kinds) the interpreter compares a line's first and second word with."""
    commands = set(re.findall(r'\bc == "(\w+)"', source))
    kinds = set(re.findall(r'\bwhat == "(\w+)"', source))
    return commands, kinds


def help_commands(text):
    """The commands of the help's "Commands" block: the first word of each comma-separated
    entry after a group's name, without the parenthesised notes."""
    block = text.split("Commands", 1)[1]
    commands = set()
    for line in block.splitlines()[1:]:
        if not line.startswith("  "):
            break  # the block ends with the first line that is no group or continuation
        body = line[2:]
        if not body.startswith(" "):
            body = body.split(None, 1)[1] if len(body.split(None, 1)) > 1 else ""
        body = re.sub(r"\([^)]*\)", "", body)
        for entry in body.split(","):
            words = entry.split()
            if words and words[0] != "...":
                commands.add(words[0])
    return commands


def readme_tables(text):
    """{first header cell: set of first words} of the README's tables whose first column holds
    backticked command forms ("command", "check")."""
    tables = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"^\| (\w+) \| [^|]+ \|$", line)
        if m and m.group(1) in ("command", "check"):
            current = tables.setdefault(m.group(1), set())
            continue
        if current is None or not line.startswith("|"):
            current = None
            continue
        if line.startswith("|---"):
            continue
        # The first cell ends at the first "|" that is not escaped as "\|".
        cell = re.split(r"(?<!\\)\|", line)[1]
        for form in re.findall(r"`([^`]+)`", cell):
            words = form.split()
            if current is tables.get("check"):
                words = words[1:]  # "expect <kind> ..."
            if words:
                current.update(words[0].split("\\|"))
    return tables


def compare(faults, what, sets):
    names = sorted(sets)
    everything = set().union(*sets.values())
    for word in sorted(everything):
        missing = [n for n in names if word not in sets[n]]
        if missing:
            faults.append("%s '%s' is in %s but not in %s" %
                          (what, word, ", ".join(n for n in names if n not in missing),
                           ", ".join(missing)))


def main(root, zrhost):
    root = Path(root)
    commands, kinds = interpreter_words((root / "host" / "src" / "script.cpp").read_text())
    shown = subprocess.run([zrhost, "--help"], capture_output=True, text=True, check=True).stdout
    tables = readme_tables((root / "README.md").read_text())
    faults = []
    if not commands or not kinds:
        faults.append("host/src/script.cpp: no commands found")
    for name in ("command", "check"):
        if not tables.get(name):
            faults.append("README.md: no table of session-script %ss" % name)
    # The README gives `expect` its own table, the table of checks.
    described = tables.get("command", set()) | ({"expect"} if tables.get("check") else set())
    compare(faults, "command", {"host/src/script.cpp": commands,
                                "zrhost --help": help_commands(shown),
                                "the README's command tables": described})
    compare(faults, "expect", {"host/src/script.cpp": kinds,
                               "the README's table of checks": tables.get("check", set())})
    for fault in faults:
        print(fault)
    print("%d mismatches" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
