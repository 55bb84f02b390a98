#!/usr/bin/env python3
"""Shows how the source folders lean on each other through their #include lines.

    scripts/folder_layers.py [--root DIR] [--check] [--lines]

Every quoted include of a C++ file is resolved as the compiler resolves it here
(beside the including file first, then from the top of the tree) and read as an
arrow from the including file's folder to the included file's folder. Printed:
each folder with its line count and the folders it includes from, then every
group of folders that include each other in a ring (a cycle), and every include
that goes the wrong way.

The top folders are layered in the order the Layout block of the root README.md
lists them, bottom up: a file includes only from its own top folder and the ones
listed before it. Tests and benches may also include the stand-ins of outside/.
A top folder holding source files that the block does not list has no place, and
an include that climbs with ".." hides which folder it reaches: both are faults.

--check exits with 1 when any cycle or wrong-way include is found.
--lines lists, per folder, its files and their line counts.
"""
import argparse
import collections
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# A line of the README's Layout block that names a top folder: "    platform/   ...".
LAYOUT_FOLDER = re.compile(r"^    ([A-Za-z0-9_]+)/(?:\s|$)")


def declared_order(root):
    """The top folders as the Layout block of README.md lists them, bottom up, each
    with its rank; empty when the README has no such block."""
    try:
        with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return {}
    in_layout = False
    order = {}
    for line in text.splitlines():
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        match = LAYOUT_FOLDER.match(line) if in_layout else None
        if match and match.group(1) not in order:
            order[match.group(1)] = len(order)
    return order


def climbs(target):
    return ".." in target.replace("\\", "/").split("/")


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        subfolders[:] = sorted(
            name for name in subfolders
            if not name.startswith(".") and not (rel == "." and name.startswith("build")))
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.normpath(os.path.join(rel, name))


def resolve(root, including, target):
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    if os.path.isfile(os.path.join(root, target)):
        return os.path.normpath(target)
    return None


def folder_of(path):
    folder = os.path.dirname(path)
    return folder or "."


def is_test_folder(folder):
    parts = folder.split("/")
    return any(part in ("tests", "testing", "testsupport") for part in parts)


def strongly_connected(graph):
    """Tarjan's algorithm, iterative; returns the groups of more than one folder."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--lines", action="store_true")
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    graph = collections.defaultdict(set)
    arrows = collections.defaultdict(list)  # (from folder, to folder) -> [(file, include)]
    lines = collections.defaultdict(dict)
    climbing = []  # (file, include) of every include that climbs with ".."
    for path in source_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        folder = folder_of(path)
        lines[folder][os.path.basename(path)] = text.count("\n")
        graph[folder]
        for target in INCLUDE.findall(text):
            if climbs(target):
                climbing.append((path, target))
            found = resolve(root, path, target)
            if found is None:
                continue
            other = folder_of(found)
            if other != folder:
                graph[folder].add(other)
                arrows[(folder, other)].append((path, target))

    for folder in sorted(graph):
        total = sum(lines[folder].values())
        print("%-45s %7d lines  <- %s" % (folder, total, ", ".join(sorted(graph[folder])) or "-"))
        if args.lines:
            for name, count in sorted(lines[folder].items(), key=lambda item: -item[1]):
                print("    %-41s %7d" % (name, count))

    faults = 0
    # Test folders lean on what they test; a ring through one is not a layering fault.
    production = {f: {o for o in graph[f] if not is_test_folder(o)} for f in graph if not is_test_folder(f)}
    for group in strongly_connected(production):
        faults += 1
        print("\ncycle: " + " <-> ".join(group))
        members = set(group)
        for (source, other), found in sorted(arrows.items()):
            if source in members and other in members:
                print("    %s -> %s (%s includes %s)" % (source, other, found[0][0], found[0][1]))
    order = declared_order(root)
    tops = sorted({folder.split("/")[0] for folder in graph if folder != "."})
    for top in tops:
        if top not in order:
            faults += 1
            print("\nno place in the layers: %s/ is not in the Layout block of README.md" % top)
    for (source, other), found in sorted(arrows.items()):
        top, other_top = source.split("/")[0], other.split("/")[0]
        # Tests and benches may drive the outside controls themselves as fixtures.
        may_use_outside = top == "bench" or is_test_folder(source)
        wrong = None
        if other_top == "outside" and top != "outside":
            if not may_use_outside:
                wrong = "system code includes from outside/"
        elif top == "platform" and other_top != "platform":
            wrong = "platform/ includes upward"
        elif top in order and other_top in order and order[other_top] > order[top]:
            wrong = "%s/ includes from %s/, a layer above it" % (top, other_top)
        if wrong:
            faults += 1
            print("\n%s: %s -> %s (%s includes %s)" % (wrong, source, other, found[0][0], found[0][1]))
    for path, target in climbing:
        faults += 1
        print('\ninclude climbs with "..": %s includes %s' % (path, target))
    if faults == 0:
        print("\nno cycle between folders; every include from its own layer or one below (%s); "
              "none climbing with \"..\"" % " < ".join(sorted(order, key=order.get)))
    return 1 if (args.check and faults) else 0


if __name__ == "__main__":
    sys.exit(main())
