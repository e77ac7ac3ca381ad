#!/usr/bin/env python3
"""Checks that the plug-ins see only saa.h of the host: no source outside host/ includes the
stand-in's own headers (host/..., zrhost/...). Tests, fuzz targets and benchmarks drive the
stand-in through its session API and may."""
import re
import sys
from pathlib import Path

# Folders whose code may use the session API.
DRIVERS = ("host", "fuzz", "bench", "tests", "build")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]((?:host|zrhost)/[^>"]+)[>"]', re.M)


def main(root):
    root = Path(root)
    faults = []
    folders = [d for d in sorted(root.iterdir())
               if d.is_dir() and not d.name.startswith(".") and d.name not in DRIVERS]
    for path in (p for d in folders for p in sorted(d.rglob("*"))):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        if any(p in DRIVERS for p in path.relative_to(root).parts[:-1]):
            continue
        for header in INCLUDE.findall(path.read_text(errors="replace")):
            faults.append("%s includes %s: plug-ins see only saa.h of the host" %
                          (path.relative_to(root), header))
    for fault in faults:
        print(fault)
    print("%d mismatches" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
