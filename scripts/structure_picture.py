#!/usr/bin/env python3
"""Draws docs/structure.svg (see scripts/structure-picture.sh)."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def read_order(path):
    with open(path) as f:
        return [l.split("#", 1)[0].strip() for l in f if l.split("#", 1)[0].strip()]


def include_graph(root, order):
    edges = {}
    for folder in order:
        targets = set()
        for dirpath, dirnames, files in os.walk(os.path.join(root, folder)):
            dirnames[:] = [d for d in dirnames if d != "tests"]
            for name in files:
                if name.endswith((".h", ".cpp")):
                    text = open(os.path.join(dirpath, name), errors="replace").read()
                    targets.update(t for t in INCLUDE.findall(text) if t in order and t != folder)
        edges[folder] = targets
    return edges


def main():
    root, order_file, out = sys.argv[1:4]
    order = read_order(order_file)
    edges = include_graph(root, order)
    # Two columns alternate down the layers so that arrows between neighbours stay readable.
    width, row, box_w, box_h = 560, 44, 120, 28
    x_of = {f: (120 if i % 2 == 0 else 320) for i, f in enumerate(order)}
    y_of = {f: 30 + i * row for i, f in enumerate(order)}
    height = 30 + len(order) * row + 10
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="13">' % (width, height),
           '<defs><marker id="a" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="6" '
           'markerHeight="6" orient="auto"><path d="M0,0L10,5L0,10z" fill="#888"/></marker></defs>',
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="18" font-weight="bold">Folders, top layer first; an arrow is an '
           'include (every one points down)</text>']
    for source in order:
        for target in sorted(edges[source]):
            up = order.index(target) < order.index(source)
            x1, y1 = x_of[source] + box_w / 2, y_of[source] + box_h
            x2, y2 = x_of[target] + box_w / 2, y_of[target]
            # Curve each arrow out to the side by how far it jumps, so long ones do not overlap.
            bend = (order.index(target) - order.index(source)) * 9
            side = -1 if x_of[source] < 200 else 1
            cx = (x1 + x2) / 2 + side * bend
            svg.append('<path d="M%.0f,%.0f Q%.0f,%.0f %.0f,%.0f" fill="none" stroke="%s" '
                       'stroke-width="0.8" marker-end="url(#a)"/>'
                       % (x1, y1, cx, (y1 + y2) / 2, x2, y2, "red" if up else "#888"))
    for folder in order:
        svg.append('<rect x="%d" y="%d" width="%d" height="%d" rx="5" fill="#e8f0fa" '
                   'stroke="#2a5d9f"/>' % (x_of[folder], y_of[folder], box_w, box_h))
        svg.append('<text x="%d" y="%d" text-anchor="middle">%s/</text>'
                   % (x_of[folder] + box_w / 2, y_of[folder] + 19, folder))
    svg.append("</svg>")
    with open(out, "w") as f:
        f.write("\n".join(svg) + "\n")


if __name__ == "__main__":
    main()
