#!/usr/bin/env python3
"""Checks that the dialog item numbers the C++ code names (item enums and item tables) are items
of the dialog they belong to in the library's definition file."""
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
from def_docs_check import def_dialogs  # noqa: E402

# (source, enum or table name, definition file, operator, popup title or None)
CONSTANTS = [
    ("particles/zr_sparks_operator.h", "SparksDialogItem", "particles/ZR_Sparks.def", "ZR_Sparks", None),
    ("particles/zr_sparks_particle_op.h", "SparksParticleItem", "particles/ZR_Sparks.def", "ZR_SparksParticle", None),
    ("particles/zr_sparks_particle_op.h", "kParticleTimeBaseItems", "particles/ZR_Sparks.def", "ZR_SparksParticle", None),
    ("particles/zr_sparks_particle_op.h", "kParticleVariationItems", "particles/ZR_Sparks.def", "ZR_SparksParticle", None),
    ("particles/zr_sparks_source_op.h", "SparksSourceItem", "particles/ZR_Sparks.def", "ZR_SparksSource", None),
    ("fluid/fluid_parameters.cpp", "LiquaraItem", "fluid/ZR_Liquara.def", "ZR_Liquara", None),
    ("fluid/lq_particle_op.h", "LiquaraParticleItem", "fluid/ZR_Liquara.def", "ZR_LiquaraParticle", None),
    ("fluid/lq_particle_op.h", "kLQParticleTimeBaseItems", "fluid/ZR_Liquara.def", "ZR_LiquaraParticle", None),
    ("fluid/lq_particle_op.h", "kLQParticleVariationItems", "fluid/ZR_Liquara.def", "ZR_LiquaraParticle", None),
    ("fluid/lq_source_op.h", "LiquaraSourceItem", "fluid/ZR_Liquara.def", "ZR_LiquaraSource", None),
    ("viewers/viewer_operator.h", "ViewerItem", "viewers/ZR_Viewer.def", "ZR_Viewer", None),
    ("viewers/kesset_operator.h", "KessetItem", "viewers/ZR_Kesset.def", "ZR_Kesset", None),
    ("converter/tolmix_plugin.cpp", "", "converter/ZR_Tolmix.def", "ZR_Tolmix", None),
    ("properties/obstacle_properties.h", "ObstacleDialogItem", "properties/ZR_Common.def", "ZR_ObstacleProperties", None),
    ("explosion/erupta_dialog.h", "EruptaItem", "explosion/ZR_Erupta_v2.def", "ZR_Erupta", None),
    ("explosion/erupta_dialog.cpp", "kEruptaJitterItem", "explosion/ZR_Erupta_v2.def", "ZR_Erupta", None),
]


def named_numbers(text, name):
    """[(constant, number)] of an enum (by its name; "" for an unnamed one) or of an int table."""
    enum = re.search(r"enum\s*%s\s*(?::\s*\w+\s*)?\{(.*?)\};" % re.escape(name), text, re.S)
    if enum:
        return [(m.group(1), int(m.group(2)))
                for m in re.finditer(r"(\w+)\s*=\s*(\d+)", enum.group(1))]
    table = re.search(r"\b%s(?:\[[^\]]*\])+\s*=\s*\{(.*?)\};" % re.escape(name), text, re.S)
    if table:
        body = re.sub(r"//[^\n]*", "", table.group(1))
        return [("%s[%d]" % (name, i), int(n)) for i, n in enumerate(re.findall(r"\d+", body))]
    return None


def main(root):
    root = Path(root)
    faults = []
    for source, name, def_file, operator, popup in CONSTANTS:
        found = named_numbers((root / source).read_text(), name)
        if not found:
            faults.append("%s: no item constants %s" % (source, name or "(unnamed enum)"))
            continue
        items = def_dialogs(root / def_file).get((operator, popup), {})
        for constant, number in found:
            # A table's 0 marks a column without an item.
            if number == 0 and "[" in constant:
                continue
            if number not in items:
                faults.append("%s: %s = %d is no item of %s in %s" % (source, constant, number,
                                                                     operator, def_file))
    for fault in faults:
        print(fault)
    print("%d mismatches" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
