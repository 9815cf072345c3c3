"""Prints the modules of src/ in dependency order, and fails when an include
points back up: when a module includes, directly or through others, a module
that depends on it.

  python scripts/layers.py [--src DIR]

A module is a header and its source (src/grid.h and src/grid.cpp are `grid`;
src/cli/command.* is `cli/command`). Module A depends on B when a file of A
includes a header of B. The modules are printed level by level: level 0
includes no other module, and every module of level n includes some module
of level n - 1 and none of a level above. On a cycle it prints the modules
that include one another, and exits with status 1.
"""
import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def dependencies(src):
    """Each module with the modules it includes."""

    def module_of(path):
        return path.relative_to(src).with_suffix("").as_posix()

    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        name = module_of(path)
        needs = graph.setdefault(name, set())
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            for base in (path.parent, src):
                if (base / header).is_file():
                    needs.add(module_of(base / header))
                    break
        needs.discard(name)
    return graph


def strongly_connected(graph):
    """Tarjan's algorithm: the strongly connected components of the graph."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            components.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return components


def levels(graph):
    level = {}

    def depth(v):
        if v not in level:
            level[v] = 1 + max((depth(w) for w in graph[v]), default=-1)
        return level[v]

    for v in graph:
        depth(v)
    return level


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent / "src")
    graph = dependencies(parser.parse_args().src)
    cycles = [c for c in strongly_connected(graph) if len(c) > 1]
    if cycles:
        for c in cycles:
            print("layers: these modules include one another: " + ", ".join(c))
        return 1
    level = levels(graph)
    print(f"layers: {len(graph)} modules in {max(level.values()) + 1} levels; "
          "no include points back up")
    for n in range(max(level.values()) + 1):
        print(f"{n:3}  " + " ".join(sorted(v for v in graph if level[v] == n)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
