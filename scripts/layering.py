#!/usr/bin/env python3
"""Checks the folder layering of a build from its objects (see scripts/layering.sh)."""
import os
import re
import subprocess
import sys
from collections import defaultdict


def read_order(path):
    order = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                order.append(line)
    return order


def objects_by_folder(build, folders):
    found = defaultdict(list)
    base = os.path.join(build, "CMakeFiles")
    for folder in folders:
        top = os.path.join(base, "ps_%s.dir" % folder)
        for root, _, files in os.walk(top):
            for name in files:
                if name.endswith(".o"):
                    found[folder].append(os.path.join(root, name))
    return found


def nm(paths, flag):
    """{object: set(symbol)} of the defined (flag --defined-only) or undefined (-u) symbols."""
    result = defaultdict(set)
    for start in range(0, len(paths), 200):
        out = subprocess.run(["nm", "-A", flag] + paths[start:start + 200], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            path, _, rest = line.partition(": ")
            if not rest:
                path, _, rest = line.partition(":")
            fields = rest.split()
            if len(fields) < 2:
                continue
            kind, symbol = fields[-2], fields[-1]
            # Local symbols (lower-case kinds other than weak ones) stay inside their object.
            if flag == "--defined-only" and kind.islower() and kind not in "vwu":
                continue
            result[path].add(symbol)
    return result


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: layering.py ORDER-FILE BUILD-DIR")
    order = read_order(sys.argv[1])
    rank = {folder: len(order) - i for i, folder in enumerate(order)}  # higher rank: higher layer
    by_folder = objects_by_folder(sys.argv[2], order)
    if not by_folder:
        sys.exit("layering: no objects under %s/CMakeFiles/ps_*.dir (is it built?)" % sys.argv[2])
    owner = {}
    for folder, paths in by_folder.items():
        for path in paths:
            owner[path] = folder
    all_paths = sorted(owner)
    defined = nm(all_paths, "--defined-only")
    undefined = nm(all_paths, "-u")
    lowest_definer = {}
    for path, symbols in defined.items():
        r = rank[owner[path]]
        for symbol in symbols:
            if symbol not in lowest_definer or r < lowest_definer[symbol][0]:
                lowest_definer[symbol] = (r, owner[path])
    references = 0
    upward = []
    for path, symbols in undefined.items():
        r = rank[owner[path]]
        for symbol in symbols:
            references += 1
            definer = lowest_definer.get(symbol)
            if definer and definer[0] > r:
                upward.append((owner[path], definer[1], os.path.relpath(path, sys.argv[2]), symbol))
    for folder, higher, path, symbol in sorted(upward):
        demangled = subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip()
        print("%s -> %s: %s references %s" % (folder, higher, path, demangled or symbol))
    print("layering: %d objects in %d folders, %d undefined references, %d upward"
          % (len(all_paths), len(by_folder), references, len(upward)))
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
