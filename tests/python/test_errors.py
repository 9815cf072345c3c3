import os
import shutil

import pytest

import kresto
from conftest import graph, node

NOT_FOUND = "Graphviz `dot` command not found in PATH. Please install Graphviz."


def test_dot_not_found(no_dot, tmp_path):
    path = tmp_path / "g.dot"
    path.write_text("digraph { a }")
    for call in (lambda: kresto.render("digraph { a }"), lambda: kresto.render_file(str(path))):
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == NOT_FOUND


def test_dot_not_executable_is_an_os_error(tmp_path, monkeypatch):
    directory = tmp_path / "bin"
    directory.mkdir()
    (directory / "dot").write_text("#!/bin/sh\nexit 0\n")
    os.chmod(directory / "dot", 0o644)
    monkeypatch.setenv("PATH", str(directory))
    with pytest.raises(RuntimeError) as info:
        kresto.render("digraph { a }")
    assert str(info.value) == "Permission denied (os error 13)"


@pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz not installed")
def test_syntax_error_from_real_dot():
    with pytest.raises(RuntimeError) as info:
        kresto.render("digraph { a -> }")
    text = str(info.value)
    assert text.startswith("Graphviz `dot` exited with code Some(1): ")
    assert "syntax error" in text
    assert text.endswith("\n")


def test_dot_exit_code_and_stderr_are_reported(fake_dot):
    fake_dot.install(graph("0,0,10,10"), code=3, stderr="Warning: bad\nError: worse\n")
    with pytest.raises(RuntimeError) as info:
        kresto.render("digraph {}")
    assert str(info.value) == (
        "Graphviz `dot` exited with code Some(3): Warning: bad\nError: worse\n")


def test_dot_killed_by_signal(fake_dot):
    fake_dot.install("", signal="KILL")
    with pytest.raises(RuntimeError) as info:
        kresto.render("digraph {}")
    assert str(info.value) == "Graphviz `dot` exited with code None: "


def test_dot_command_line_and_input(fake_dot):
    fake_dot.install(graph("0,0,0,0"))
    source = "digraph { a -> b } // ünïcode\n"
    assert kresto.render(source) == "\n"
    assert fake_dot.args() == ["-Tjson0"]
    assert fake_dot.stdin() == source


PREFIX = "Failed to parse Graphviz json0 output: "


@pytest.mark.parametrize("output, message", [
    (b'{"objects": []}', "missing top-level 'bb' field"),
    (b'{"bb": "0,0,10"}', "invalid bb format: '0,0,10' (expected 4 comma-separated values)"),
    (b'{"bb": "0,0,10,10", "objects": [{"_gvid": 0, "name": "a"}]}',
     "node 0 missing 'pos'"),
    (b'{"bb": "0,0,10,10", "objects": [], "edges": [{"_gvid": 0, "tail": 1, "head": 1}]}',
     "edge 0: tail gvid 1 not found in nodes"),
    (b"\xff{}", "dot output is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
    (b'{"bb": "0,0,1,1"}\xe2\x94', "dot output is not valid UTF-8: "
     "incomplete utf-8 byte sequence from index 17"),
])
def test_broken_json0(fake_dot, output, message):
    fake_dot.install(output)
    with pytest.raises(RuntimeError) as info:
        kresto.render("digraph {}")
    assert str(info.value) == PREFIX + message


@pytest.mark.parametrize("output, position", [
    (b"", "at line 1 column 1"),
    (b"{}\n x", "at line 2 column 2"),
    (b'{"bb": "0,0,1,1",', "at line 1 column 18"),
])
def test_json_syntax_errors_give_their_position(fake_dot, output, position):
    fake_dot.install(output)
    with pytest.raises(RuntimeError) as info:
        kresto.render("digraph {}")
    text = str(info.value)
    assert text.startswith(PREFIX)
    assert text.endswith(position)


class TestRenderFile:
    def test_missing_file(self, no_dot, tmp_path):
        with pytest.raises(RuntimeError) as info:
            kresto.render_file(str(tmp_path / "missing.dot"))
        assert str(info.value) == "No such file or directory (os error 2)"

    def test_directory(self, no_dot, tmp_path):
        with pytest.raises(RuntimeError) as info:
            kresto.render_file(str(tmp_path))
        assert str(info.value) == "Is a directory (os error 21)"

    def test_latin1_content(self, no_dot, tmp_path):
        path = tmp_path / "latin1.dot"
        path.write_bytes('digraph { "café" }'.encode("latin-1"))
        with pytest.raises(RuntimeError) as info:
            kresto.render_file(str(path))
        assert str(info.value) == "stream did not contain valid UTF-8"

    def test_nul_in_path(self, no_dot):
        with pytest.raises(RuntimeError) as info:
            kresto.render_file("bad\0name.dot")
        assert str(info.value) == "file name contained an unexpected NUL byte"

    @pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
    def test_unreadable(self, no_dot, tmp_path):
        path = tmp_path / "secret.dot"
        path.write_text("digraph {}")
        path.chmod(0)
        with pytest.raises(RuntimeError) as info:
            kresto.render_file(str(path))
        assert str(info.value) == "Permission denied (os error 13)"

    def test_file_is_passed_to_dot_byte_for_byte(self, fake_dot, tmp_path):
        fake_dot.install(graph("0,0,54,36", [node(0, "a", 27, 18)]))
        path = tmp_path / "g.dot"
        content = "\ufeffdigraph { a } /* \u00e9 */\n"
        path.write_text(content, encoding="utf-8")
        relative = os.path.relpath(path)
        assert kresto.render_file(relative) == kresto.render("digraph { a }")
        assert fake_dot.stdin(1) == content
