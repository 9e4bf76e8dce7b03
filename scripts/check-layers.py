#!/usr/bin/env python3
"""Checks that every #include "folder/file.h" in src/ points down the house, never up.

The layers, bottom to top: the seam headers (src/platform/*.h, which include nothing of ours
but each other), foundation, tracking, gameconfig, bridge, tracker_thread, update, shell,
overlay, and app on top; each is a folder of src/. A file may include its own layer and the
layers below it. The platform backends (src/platform/<name>/) include only foundation, the seam
headers and their own folder, and only app includes a backend.

Usage: check-layers.py [SRC_FOLDER]      exit 1 and one line per upward include when any
       check-layers.py --self-test       plants an upward include in a copy and expects exit 1
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

RANKS = {
    "seams": 0,
    "foundation": 1,
    "tracking": 2,
    "gameconfig": 3,
    "bridge": 4,
    "tracker_thread": 5,
    "update": 6,
    "shell": 7,
    "overlay": 8,
    "app": 9,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    """The layer of a path relative to src/ ("tracking/session.h"), or None when unknown."""
    parts = path.split("/")
    if parts[0] == "platform":
        if len(parts) == 2:
            return "seams"
        return "backend:" + parts[1]
    if parts[0] == "resources" and len(parts) == 2:
        return "app"  # the generated version header of the Windows resources
    return parts[0] if parts[0] in RANKS and len(parts) == 2 else None


def allowed(source, target):
    if source == target:
        return True
    if target.startswith("backend:"):
        return source == "app"
    if source.startswith("backend:"):
        return target in ("seams", "foundation")
    if source == "seams":
        return False
    return RANKS[target] <= RANKS[source]


def check(src):
    problems = []
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".h.in")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")
            source = layer_of(path)
            if source is None:
                problems.append(f"{path}: not in any layer")
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                target = layer_of(included)
                if target is None:
                    problems.append(f"{path}: includes \"{included}\", which is in no layer")
                elif not allowed(source, target):
                    problems.append(f"{path}: includes \"{included}\" ({source} may not reach {target})")
    return problems


def self_test(src):
    with tempfile.TemporaryDirectory() as temp:
        copy = os.path.join(temp, "src")
        shutil.copytree(src, copy)
        planted = os.path.join(copy, "foundation", "json.cpp")
        with open(planted, "a", encoding="utf-8") as f:
            f.write('\n#include "bridge/commands.h"\n')
        result = subprocess.run([sys.executable, __file__, copy], capture_output=True, text=True)
        expected = 'foundation/json.cpp: includes "bridge/commands.h" (foundation may not reach bridge)'
        if result.returncode != 1 or expected not in result.stdout:
            print("check-layers.py: a planted upward include was not caught:\n" + result.stdout)
            return 1
    print("check-layers.py: a planted upward include is caught")
    return 0


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    default_src = os.path.join(here, "..", "src")
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test(argv[2] if len(argv) > 2 else default_src)
    src = argv[1] if len(argv) > 1 else default_src
    problems = check(src)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
