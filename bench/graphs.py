"""Generated DOT graphs for the benchmark ladder: deterministic for a size."""
import random


def chain(n):
    lines = ["digraph chain {", "  node [shape=box];"]
    lines += [f"  n{i} -> n{i + 1};" for i in range(n - 1)]
    if n == 1:
        lines.append("  n0;")
    lines.append("}")
    return "\n".join(lines) + "\n"


def wide_tree(n, fanout=8):
    """A tree whose every inner node has `fanout` children, filled breadth first."""
    lines = ["digraph tree {", "  node [shape=box];", "  t0;"]
    lines += [f"  t{(i - 1) // fanout} -> t{i};" for i in range(1, n)]
    lines.append("}")
    return "\n".join(lines) + "\n"


def random_dag(n, edges_per_node=1.5, seed=1):
    """Edges only from lower to higher numbers, each with a short label."""
    rng = random.Random(seed * 100003 + n)
    lines = ["digraph dag {", "  node [shape=box];"]
    lines += [f"  v{i};" for i in range(n)]
    for k in range(int(n * edges_per_node)):
        a = rng.randrange(n - 1)
        # mostly short hops, so the ranks stay many and the layout stays sane
        b = min(n - 1, a + 1 + int(rng.expovariate(1 / 6)))
        lines.append(f'  v{a} -> v{b} [label="e{k}"];')
    lines.append("}")
    return "\n".join(lines) + "\n"


def clustered(n, per_cluster=10, seed=2):
    """Clusters of `per_cluster` nodes, a chain inside each, links between them."""
    rng = random.Random(seed * 100003 + n)
    lines = ["digraph clusters {", "  node [shape=box];"]
    clusters = max(1, n // per_cluster)
    for c in range(clusters):
        members = range(c * per_cluster, min(n, (c + 1) * per_cluster))
        lines.append(f'  subgraph cluster_{c} {{ label="group {c}";')
        lines += [f"    c{i};" for i in members]
        lines += [f"    c{i} -> c{i + 1};" for i in members if i + 1 in members]
        lines.append("  }")
    for c in range(1, clusters):
        a = rng.randrange(c) * per_cluster + rng.randrange(per_cluster)
        lines.append(f"  c{min(a, n - 1)} -> c{c * per_cluster};")
    lines.append("}")
    return "\n".join(lines) + "\n"


def boxes(kind, name, body, rankdir=None):
    """A graph of boxes: `body` its statements, `kind` graph or digraph."""
    lines = [f"{kind} {name} {{", "  node [shape=box];"]
    if rankdir:
        lines.append(f"  rankdir={rankdir};")
    lines += [f"  {line}" for line in body]
    lines.append("}")
    return "\n".join(lines) + "\n"


def long_dag(n, edges_per_node=1.5, seed=1, rankdir=None):
    """Edges from any node to any later one, as dependency and call graphs
    have them: long edges across many ranks."""
    rng = random.Random(seed)
    body = [f"v{i};" for i in range(n)]
    for _ in range(int(n * edges_per_node)):
        a, b = sorted(rng.sample(range(n), 2))
        body.append(f"v{a} -> v{b};")
    return boxes("digraph", "longdag", body, rankdir)


def complete(n, rankdir=None):
    """Every pair of n nodes joined once."""
    return boxes("graph", "complete", [f"k{i} -- k{j};" for i in range(n) for j in range(i + 1, n)], rankdir)


def fan_out(n, rankdir=None):
    """One node with n leaves."""
    return boxes("digraph", "fan", [f"root -> leaf{i};" for i in range(n)], rankdir)


def self_loops(n, rankdir=None):
    """n loops on one node."""
    return boxes("digraph", "loops", ["a -> a;"] * n, rankdir)


def parallel(n, rankdir=None):
    """n edges between the same two nodes."""
    return boxes("digraph", "parallel", ["a -> b;"] * n, rankdir)


FAMILIES = {
    "chain": chain,
    "tree": wide_tree,
    "dag": random_dag,
    "cluster": clustered,
    "longdag": long_dag,
    "complete": complete,
    "fan": fan_out,
    "loops": self_loops,
    "parallel": parallel,
}
