#!/usr/bin/env python3
"""Checks that includes in src/ run only downwards through the layers.

A file in src/<folder>/ may include headers of its own folder and of folders
in lower layers, never of its own layer's other folders or of a higher layer.
The README's layer picture is this table.
"""
import pathlib
import re
import sys

LAYERS = [
    ["util"],
    ["platform"],
    ["json", "config"],
    ["command", "model"],
    ["storage", "terminal", "host_core", "ppk"],
    ["ssh", "local_pty", "ai", "account"],
    ["port_forward"],
    ["host"],
    ["app"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    level = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".cc") or path.parent == src:
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in level:
            problems.append(f"{path.relative_to(src)}: folder {folder} is in no layer")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or m.group(1) == folder or m.group(1) not in level and not (src / m.group(1)).is_dir():
                continue
            target = m.group(1)
            if target not in level:
                problems.append(f"{path.relative_to(src)}:{number}: includes {target}, which is in no layer")
            elif level[target] >= level[folder]:
                problems.append(f"{path.relative_to(src)}:{number}: {folder} includes {target}, "
                                f"which is not in a lower layer")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layer order")
        return 1
    print("layers: every include runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
