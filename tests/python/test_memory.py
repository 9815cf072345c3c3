"""Failures that must leave the interpreter working, and calls that must not leak."""
import gc
import os

import pytest

import kresto
from conftest import graph, node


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


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_fds():
    return len(os.listdir("/proc/self/fd"))


def unreaped_children():
    try:
        pid, _ = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        return False
    return True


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
    # 1,000 renders and 2,000 failures: a leak of even a few hundred bytes a
    # call would show here.
    assert rss_kib() - rss < 2048


def test_failing_dot_leaves_no_descriptor_or_child(fake_dot):
    fake_dot.install("garbage", code=2, stderr="boom\n")
    fds = open_fds()
    for _ in range(200):
        with pytest.raises(RuntimeError):
            kresto.render("digraph {}")
    assert open_fds() == fds
    assert not unreaped_children()
