#!/usr/bin/env python3
"""Fails on an include that climbs the layer order of the source folders, naming the file.

Headers are included by their folder ("module/lorimarkapp.h") from one include root, so the
include path alone cannot keep a lower layer from including a higher one; this check does.
Usage: check_layers.py SOURCE_ROOT | check_layers.py --self-test
"""
import os
import re
import sys
import tempfile

# Lower numbers are lower layers; a folder may include its own layer and those below it.
LAYERS = {
    "platform": 0,
    "support": 1,
    "resources": 1,
    "frame": 1,
    "imagelib": 2,
    "annotation": 2,
    "module": 3,
    "controls": 3,
    "host": 4,
}
# Tests, benchmarks and fuzz targets may include anything; nothing layered may include them.
UNLAYERED = ("tests", "bench", "fuzz")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def check_file(path, folder, relative):
    problems = []
    own = LAYERS[folder]
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, name = m.groups()
            top = name.split("/", 1)[0] if "/" in name else None
            if top in LAYERS:
                if LAYERS[top] > own:
                    problems.append(f"{relative}:{number}: includes \"{name}\" from {top}/, a layer above {folder}/")
            elif top in UNLAYERED:
                problems.append(f"{relative}:{number}: includes \"{name}\" from {top}/, which no library may include")
            elif quote == '"':
                problems.append(f"{relative}:{number}: includes \"{name}\", which names no source folder")
    return problems


def check_tree(root):
    problems = []
    for folder in sorted(LAYERS):
        base = os.path.join(root, folder)
        for directory, subdirs, files in os.walk(base):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                problems += check_file(path, folder, os.path.relpath(path, root))
    return problems


def self_test():
    cases = {
        "platform/ok.h": '#include "platform/other.h"\n#include <vector>\n',
        "annotation/ok.cpp": '#include "annotation/a.h"\n#include "frame/moduleframe.h"\n#include "support/s.h"\n',
        "module/ok.cpp": '#include "controls/c.h"\n#include "annotation/a.h"\n// #include "host/h.h"\n',
        "annotation/climbs.h": '#include "platform/p.h"\n#include "module/lorimarkapp.h"\n',
        "support/deep/climbs.cpp": '#  include <host/palette.h>\n',
        "imagelib/test_include.cpp": '#include "tests/imagelib/testkit.h"\n',
        "controls/bare.cpp": '#include "bare.h"\n',
    }
    expected = [
        'annotation/climbs.h:2: includes "module/lorimarkapp.h"',
        'controls/bare.cpp:1: includes "bare.h"',
        'imagelib/test_include.cpp:1: includes "tests/imagelib/testkit.h"',
        'support/deep/climbs.cpp:1: includes "host/palette.h"',
    ]
    with tempfile.TemporaryDirectory() as root:
        for name, text in cases.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        problems = check_tree(root)
    found = sorted(problems)
    if len(found) != len(expected) or not all(p.startswith(e) for p, e in zip(found, expected)):
        print("self-test: expected", expected, "got", found)
        return 1
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check_tree(argv[1])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
