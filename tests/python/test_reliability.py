"""Failures that must leave the interpreter working, calls that must not leak,
and hostile layouts that must give a drawing or an exception, never a crash
or a hang.

The leak figures go into the test report through ``record_property`` and are
printed as well (``pytest -rA`` or ``-s`` shows them).
"""
import ctypes
import gc
import json
import os
import stat
import subprocess
import sys
import textwrap

import pytest

import kresto
from conftest import graph, node

# Set by the sanitizer stage of scripts/test.sh: AddressSanitizer keeps freed
# memory in quarantine, so resident and heap figures say nothing there.
SANITIZED = os.environ.get("KRESTO_SANITIZED") == "1"


# ---------------------------------------------------------------------------
# Canvases beyond reach


def test_canvas_too_large_to_address(fake_dot):
    fake_dot.install(graph("0,0,1e12,1e12", [node(0, "a", 27, 18)]))
    with pytest.raises(BaseException) as info:
        kresto.render("digraph { a }")
    exc_type = info.type
    assert exc_type is MemoryError or (
        exc_type.__name__ == "InternalError" and exc_type.__module__ == "kresto"
        and exc_type.__bases__ == (BaseException,))
    # The interpreter goes on working.
    fake_dot.install(graph("0,0,54,36", [node(0, "a", 27, 18)]))
    assert "│ a │" in kresto.render("digraph { a }")


def test_canvas_too_large_to_allocate(fake_dot):
    fake_dot.install(graph("0,0,4e7,4e7", [node(0, "a", 27, 18)]))
    with pytest.raises(BaseException) as info:
        kresto.render("digraph { a }")
    assert info.type is MemoryError or info.type.__name__ == "InternalError"


# ---------------------------------------------------------------------------
# Descriptors, children and memory over thousands of calls


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
        "uordblks", "fordblks", "keepcost")]


def heap_bytes():
    """Bytes the C heap has handed out and not taken back (glibc's mallinfo2)."""
    libc = ctypes.CDLL(None)
    mallinfo2 = getattr(libc, "mallinfo2", None)
    if mallinfo2 is None:
        return 0
    mallinfo2.restype = _MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def open_fds():
    return len(os.listdir("/proc/self/fd"))


def children():
    """Processes whose parent is this one, zombies included."""
    me = os.getpid()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == me:
            found.append((int(pid), fields[0]))
    return found


def unreaped_children():
    try:
        pid, _ = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        return False
    return pid != 0


def stand_in(directory, body):
    """A stand-in `dot` in `directory` running the shell `body`; returns the folder."""
    directory.mkdir()
    script = directory / "dot"
    script.write_text("#!/bin/sh\n" + body)
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return str(directory)


def test_many_calls_leak_nothing(fake_dot, tmp_path):
    good = graph("0,0,200,100", [node(0, "a", 27, 72), node(1, "b", 27, 18, fillcolor="red")],
                 [{"_gvid": 0, "tail": 0, "head": 1, "label": "x", "pos": "27,54 27,36"}])
    fake_dot.install(good)
    dot_file = tmp_path / "g.dot"
    dot_file.write_text("digraph { a -> b }")
    missing = str(tmp_path / "missing.dot")

    def batch(n):
        for _ in range(n):
            kresto.render("digraph { a -> b }", no_color=False, max_width=20)
            kresto.render_file(str(dot_file), max_label=3)
            for call in (lambda: kresto.render_file(missing),
                         lambda: kresto.render("x", trim="bogus"),
                         lambda: kresto.render("x", max_width=-1),
                         lambda: kresto.render(1)):
                try:
                    call()
                except (RuntimeError, ValueError, OverflowError, TypeError):
                    pass

    batch(50)
    gc.collect()
    fds, rss = open_fds(), rss_kib()
    batch(500)
    gc.collect()
    assert open_fds() == fds
    assert not unreaped_children()
    if not SANITIZED:
        # 1,000 renders and 2,000 failures: a leak of even a few hundred bytes
        # a call would show here.
        assert rss_kib() - rss < 2048


def test_failing_dot_leaves_no_descriptor_or_child(fake_dot):
    fake_dot.install("garbage", code=2, stderr="boom\n")
    fds = open_fds()
    for _ in range(200):
        with pytest.raises(RuntimeError):
            kresto.render("digraph {}")
    assert open_fds() == fds
    assert not unreaped_children()


def test_every_outcome_thousands_of_times(tmp_path, monkeypatch, record_property):
    """Success and every error kind, many times over: descriptors, children,
    resident memory and the C heap stay where they were."""
    layout = json.dumps(graph(
        "0,0,300,200",
        [node(0, "a", 40, 170, label="alpha", fillcolor="lightblue"),
         node(1, "b", 40, 30), node(2, "c", 200, 30, shape="box")],
        [{"_gvid": 0, "tail": 0, "head": 1, "label": "to b", "pos": "e,40,48 40,152"},
         {"_gvid": 1, "tail": 0, "head": 2, "pos": "e,190,48 50,152"}]))
    (tmp_path / "good.json").write_text(layout)
    paths = {
        "ok": stand_in(tmp_path / "ok", f"/bin/cat >/dev/null\nexec /bin/cat '{tmp_path}/good.json'\n"),
        "failed": stand_in(tmp_path / "failed", "/bin/cat >/dev/null\necho 'Error: no' >&2\nexit 1\n"),
        "killed": stand_in(tmp_path / "killed", "kill -KILL $$\n"),
        "garbage": stand_in(tmp_path / "garbage", "/bin/cat >/dev/null\necho '{\"bb\": 1'\n"),
        "missing": str(tmp_path / "empty"),
        "noexec": str(tmp_path / "noexec"),
    }
    os.mkdir(paths["missing"])
    os.mkdir(paths["noexec"])
    (tmp_path / "noexec" / "dot").write_text("#!/bin/sh\nexit 0\n")
    dot_file = tmp_path / "g.dot"
    dot_file.write_text("digraph { a -> b; a -> c }")
    latin1 = tmp_path / "latin1.dot"
    latin1.write_bytes("digraph { \"caf\xe9\" }".encode("latin-1"))
    big = "digraph { " + "n -> m; " * 20000 + "}"  # 160 kB through the pipe

    monkeypatch.setenv("PATH", paths["ok"])  # restored after the test

    def use(name):
        os.environ["PATH"] = paths[name]

    def expect(exc, call):
        try:
            call()
        except exc:
            return
        raise AssertionError(f"{call} did not raise {exc.__name__}")

    counts = {}

    def one_round():
        use("ok")
        assert "alpha" in kresto.render("digraph { a -> b; a -> c }", no_color=False)
        assert "to b" in kresto.render_file(str(dot_file), max_width=30, trim="middle")
        kresto.render(big, max_label=2)
        use("failed")
        expect(RuntimeError, lambda: kresto.render("digraph {"))            # DotFailed
        expect(RuntimeError, lambda: kresto.render_file(str(dot_file)))
        use("killed")
        expect(RuntimeError, lambda: kresto.render("digraph {}"))           # by a signal
        use("garbage")
        expect(RuntimeError, lambda: kresto.render("digraph {}"))           # JsonParse
        use("missing")
        expect(RuntimeError, lambda: kresto.render("digraph {}"))           # DotNotFound
        use("noexec")
        expect(RuntimeError, lambda: kresto.render("digraph {}"))           # Io at start
        expect(RuntimeError, lambda: kresto.render_file(str(tmp_path / "nope.dot")))  # Io
        expect(RuntimeError, lambda: kresto.render_file(str(latin1)))       # Io: not UTF-8
        expect(RuntimeError, lambda: kresto.render_file(str(tmp_path)))     # Io: a directory
        expect(ValueError, lambda: kresto.render("x", trim="sideways"))
        expect(OverflowError, lambda: kresto.render("x", max_width=-1))
        expect(OverflowError, lambda: kresto.render("x", max_label=2**64))
        expect(TypeError, lambda: kresto.render(b"x"))
        expect(TypeError, lambda: kresto.render_file(None))
        expect(TypeError, lambda: kresto.render("x", no_color="yes"))
        expect(TypeError, lambda: kresto.render("x", 80))
        counts["calls"] = counts.get("calls", 0) + 20

    for _ in range(30):
        one_round()
    gc.collect()
    before = dict(fds=open_fds(), children=children(), rss=rss_kib(), heap=heap_bytes())
    rounds = 300
    for _ in range(rounds):
        one_round()
    gc.collect()
    after = dict(fds=open_fds(), children=children(), rss=rss_kib(), heap=heap_bytes())

    figures = {
        "calls": rounds * 20,
        "fds_before": before["fds"], "fds_after": after["fds"],
        "children_after": len(after["children"]),
        "rss_growth_kib": after["rss"] - before["rss"],
        "heap_growth_bytes": after["heap"] - before["heap"],
    }
    for key, value in figures.items():
        record_property(key, value)
    print("leak figures:", figures)
    assert after["fds"] == before["fds"]
    assert after["children"] == before["children"] == []
    if not SANITIZED:
        # 6,000 calls: a leak of 100 bytes in any kind of call would show.
        assert figures["heap_growth_bytes"] < 64 * 1024
        assert figures["rss_growth_kib"] < 2048


# ---------------------------------------------------------------------------
# Hostile layouts from a stand-in dot, each in a child interpreter with a
# time limit, so that a crash or a hang fails the test instead of the run.

# A hang, not a slow run: sanitized builds run several times slower.
HOSTILE_TIMEOUT = 600 if os.environ.get("KRESTO_SANITIZED") else 120

RUNNER = textwrap.dedent("""\
    import sys, kresto
    source = open(sys.argv[1]).read()
    kwargs = eval(sys.argv[2])
    try:
        text = kresto.render(source, **kwargs)
    except BaseException as e:
        print("raised", type(e).__name__, str(e)[:200].replace("\\n", " "))
    else:
        print("drew", len(text), "characters in", text.count("\\n"), "lines")
""")


def run_hostile(tmp_path, document, kwargs=None, source="digraph { a }"):
    tmp_path.mkdir(parents=True, exist_ok=True)
    out = tmp_path / "layout.json"
    if isinstance(document, (dict, list)):
        document = json.dumps(document)
    out.write_bytes(document.encode() if isinstance(document, str) else document)
    bindir = tmp_path / "hostile-bin"
    stand_in(bindir, f"/bin/cat >/dev/null\nexec /bin/cat '{out}'\n")
    src = tmp_path / "source.dot"
    src.write_text(source)
    env = dict(os.environ, PATH=str(bindir))
    proc = subprocess.run([sys.executable, "-c", RUNNER, str(src), repr(kwargs or {})],
                          capture_output=True, text=True, env=env, timeout=HOSTILE_TIMEOUT)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.startswith(("drew ", "raised ")), proc.stdout + proc.stderr[-3000:]
    return proc.stdout


def node_at(gvid, x, y, **extra):
    return node(gvid, f"n{gvid}", x, y, **extra)


BAD_NUMBERS = ["nan", "-nan", "inf", "-inf", "1e308", "-1e308", "1e400", "4.9e-324", "-0"]


@pytest.mark.parametrize("value", BAD_NUMBERS)
def test_strange_coordinates(tmp_path, value):
    """Not-a-number, infinite and extreme values in every coordinate."""
    v = value
    doc = graph(f"{v},{v},{v},{v}",
                [node(0, "a", 0, 0, pos=f"{v},{v}", width=v, height=v),
                 node(1, "b", 27, 18, shape="box"),
                 node(2, "c", 100, 100, pos=f"{v},18", shape="doublecircle")],
                [{"_gvid": 0, "tail": 0, "head": 1, "label": "l", "lp": f"{v},{v}",
                  "pos": f"e,{v},{v} s,{v},1 {v},{v} 1,{v}"},
                 {"_gvid": 1, "tail": 1, "head": 2, "pos": f"27,18 {v},0"}],
                _subgraph_cnt=1)
    doc["objects"].insert(0, {"_gvid": 3, "name": "cluster_x", "label": "c",
                              "bb": f"{v},0,{v},{v}", "nodes": [1]})
    for kwargs in ({}, {"max_width": 40, "no_color": False}, {"max_label": 1}):
        run_hostile(tmp_path / str(len(kwargs)), doc, kwargs)


def test_huge_bounding_boxes(tmp_path):
    for i, bb in enumerate(["0,0,1e12,1e12", "-1e12,-1e12,1e12,1e12", "0,0,1e12,10",
                            "0,0,10,1e12", "1e12,1e12,0,0", "0,0,1e300,1e300"]):
        doc = graph(bb, [node(0, "a", 27, 18), node(1, "b", 1e12, 1e12)],
                    [{"_gvid": 0, "tail": 0, "head": 1, "pos": "27,18 1e12,1e12"}])
        out = run_hostile(tmp_path / str(i), doc, {"max_width": 60} if i % 2 else None)
        assert out.startswith(("drew", "raised MemoryError", "raised InternalError")), out


@pytest.mark.parametrize("depth", [127, 128, 129, 100_000])
def test_deep_nesting(tmp_path, depth):
    deep = "[" * depth + "]" * depth
    doc = '{"bb": "0,0,54,36", "junk": ' + deep + ', "objects": []}'
    out = run_hostile(tmp_path, doc)
    if depth < 128:
        assert out.startswith("drew")
    else:
        assert out.startswith("raised RuntimeError") and "recursion limit exceeded" in out


def test_unterminated_deep_nesting(tmp_path):
    out = run_hostile(tmp_path, '{"bb": "0,0,1,1", "x": ' + '{"a": [' * 200_000)
    assert out.startswith("raised RuntimeError")


def test_many_nodes_at_one_point(tmp_path):
    n = 30_000
    nodes = [node_at(i, 27, 18, shape="box" if i % 2 else "ellipse") for i in range(n)]
    edges = [{"_gvid": i, "tail": i, "head": (i * 7919) % n, "label": f"e{i}",
              "pos": "e,27,18 27,18 27,18 27,18"} for i in range(n)]
    doc = graph("0,0,54,36", nodes, edges)
    doc["objects"][0]["fillcolor"] = "red"
    out = run_hostile(tmp_path / "plain", doc)
    assert out.startswith("drew"), out
    out = run_hostile(tmp_path / "colour", doc, {"no_color": False, "max_width": 30})
    assert out.startswith("drew"), out


def test_many_edges_between_two_nodes(tmp_path):
    n = 20_000
    edges = [{"_gvid": i, "tail": i % 2, "head": 1 - i % 2, "label": "x" * (i % 9 + 1),
              "pos": "e,27,60 27,90"} for i in range(n)]
    doc = graph("0,0,200,200", [node(0, "a", 27, 180), node(1, "b", 27, 18)], edges)
    out = run_hostile(tmp_path, doc)
    assert out.startswith("drew"), out


def test_megabytes_of_labels(tmp_path):
    long = "x" * 3_000_000
    many_lines = "\\n".join(["ab"] * 200_000)
    doc = graph("0,0,500,500",
                [node(0, "a", 27, 400, label=long), node(1, "b", 300, 18, label=many_lines),
                 node(2, "c", 100, 100, label="é" * 500_000, shape="box")],
                [{"_gvid": 0, "tail": 0, "head": 1, "label": long, "lp": "100,100",
                  "pos": "e,300,36 27,380"},
                 {"_gvid": 1, "tail": 1, "head": 2, "label": "y\n" * 100_000,
                  "pos": "e,100,118 300,36"}])
    # Drawn whole, the long label asks for lines longer than any canvas may
    # have; fitted to a width, it is drawn.
    for i, kwargs in enumerate(({}, {"max_width": 80, "max_label": 20, "trim": "middle"},
                                {"no_color": False})):
        out = run_hostile(tmp_path / str(i), doc, kwargs)
        if "max_width" in kwargs:
            assert out.startswith("drew"), out
        else:
            assert out.startswith("raised InternalError canvas of 6000007 x "), out
            assert out.endswith("has lines longer than the limit of 1000000 cells\n"), out
