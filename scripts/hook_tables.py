#!/usr/bin/env python3
"""Counts the function pointers in the hook tables of lower folders (see scripts/hook-tables.sh)."""
import os
import re
import sys
from collections import defaultdict

STRUCT = re.compile(r"\b(struct|class)\s+([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^{;]*)?\{")
POINTER = re.compile(r"\(\s*\*\s*[A-Za-z_]\w*\s*\)\s*\(")
FUNCTION_OBJECT = re.compile(r"\bstd::function\s*<")


def read_order(path):
    with open(path) as f:
        return [l.split("#", 1)[0].strip() for l in f if l.split("#", 1)[0].strip()]


def sources(root, folder, suffixes):
    for dirpath, dirnames, files in os.walk(os.path.join(root, folder)):
        dirnames[:] = [d for d in dirnames if d != "tests"]
        for name in sorted(files):
            if name.endswith(suffixes):
                yield os.path.join(dirpath, name)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def members_at_top(body):
    """The body's declarations at its own depth (nested braces removed)."""
    out, depth = [], 0
    for ch in body:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out).split(";")


def tables_in(path):
    text = strip_comments(open(path, errors="replace").read())
    for match in STRUCT.finditer(text):
        start = match.end()
        depth, i = 1, start
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        count = sum(1 for decl in members_at_top(text[start:i - 1])
                    if POINTER.search(decl) or FUNCTION_OBJECT.search(decl))
        if count:
            yield match.group(2), count


def main():
    root, order = sys.argv[1], read_order(sys.argv[2])
    rank = {folder: len(order) - i for i, folder in enumerate(order)}
    tables = []  # (folder, header, name, pointers)
    for folder in order:
        for header in sources(root, folder, (".h",)):
            for name, count in tables_in(header):
                tables.append((folder, os.path.relpath(header, root), name, count))
    # Who fills each table: a table counts when a folder above its own names its type or calls a
    # function declared with the table as a parameter (its installer, given a braced table).
    names = {t[2] for t in tables}
    alias = {name: name for name in names}
    setter = re.compile(r"\b([A-Za-z_]\w*)\s*\(\s*(?:const\s+)?(?:[\w:]+::)?(" +
                        "|".join(names) + r")\s*[*&]")
    for folder in order:
        for header in sources(root, folder, (".h",)):
            for function, table in setter.findall(strip_comments(open(header, errors="replace").read())):
                alias.setdefault(function, table)
    word = re.compile(r"\b(" + "|".join(sorted(alias, key=len, reverse=True)) + r")\b")
    users = defaultdict(set)
    for folder in order:
        for path in sources(root, folder, (".h", ".cpp")):
            for name in set(word.findall(strip_comments(open(path, errors="replace").read()))):
                users[alias[name]].add(folder)
    total, counted, per_folder = 0, 0, defaultdict(list)
    for folder, header, name, count in tables:
        installers = sorted(f for f in users[name] if rank[f] > rank[folder])
        if installers:
            per_folder[folder].append((name, header, count, installers))
    for folder in order:
        entries = per_folder.get(folder)
        if not entries:
            continue
        pointers = sum(e[2] for e in entries)
        print("%s: %d tables, %d pointers" % (folder, len(entries), pointers))
        for name, header, count, installers in entries:
            print("    %-28s %3d  %s  (named by %s)" % (name, count, header, ", ".join(installers)))
        total += pointers
        counted += len(entries)
    print("hook tables of lower folders: %d tables, %d function pointers" % (counted, total))


if __name__ == "__main__":
    main()
