"""The installed type stubs: found by mypy, and in step with the module."""
import ast
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

import kresto

pytest.importorskip("mypy")

STUBS = pathlib.Path(__file__).resolve().parents[2] / "src" / "python" / "kresto-stubs" / "__init__.pyi"


def mypy(tmp_path, source):
    script = tmp_path / "use_kresto.py"
    script.write_text(textwrap.dedent(source))
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--strict", "--hide-error-context",
         "--no-error-summary", "--show-column-numbers", script.name],
        capture_output=True, text=True, cwd=tmp_path, timeout=300)
    assert not result.stderr, result.stderr
    return result.stdout.splitlines()


def test_mypy_sees_the_signatures(tmp_path):
    lines = mypy(tmp_path, """\
        import numpy
        import kresto

        reveal_type(kresto.render("digraph {}"))
        reveal_type(kresto.render_file("g.dot", max_width=80, trim="end", max_label=numpy.int64(9),
                                       no_color=False))
        kresto.render(dot_source="digraph {}", max_width=None, max_label=None)
        kresto.render("digraph {}", max_widht=80)
        kresto.render("digraph {}", 80)
        kresto.render_file("g.dot", no_color=None)
        kresto.render_file("g.dot", max_label="9")
        kresto.render_file(b"g.dot")
        """)
    revealed = re.findall(r'Revealed type is "(?:builtins\.)?(.*)"', "\n".join(lines))
    assert revealed == ["str", "str"], lines
    errors = {int(line.split(":")[1]): line for line in lines if ": error:" in line}
    assert sorted(errors) == [8, 9, 10, 11, 12], lines
    assert 'Unexpected keyword argument "max_widht"' in errors[8]
    assert "Too many positional arguments" in errors[9]
    assert '"no_color"' in errors[10]
    assert '"max_label"' in errors[11]
    assert '"render_file"' in errors[12]


def test_stub_docstrings_and_names_match_the_module():
    tree = ast.parse(STUBS.read_text())
    functions = {f.name: f for f in tree.body if isinstance(f, ast.FunctionDef)}
    assert set(functions) == set(kresto.__all__)
    assert ast.get_docstring(tree) == kresto.__doc__
    for name, function in functions.items():
        assert ast.get_docstring(function) == getattr(kresto, name).__doc__, name
    (exported,) = [n for n in tree.body if isinstance(n, ast.Assign)
                   and [t.id for t in n.targets] == ["__all__"]]
    assert ast.literal_eval(exported.value) == kresto.__all__


def stubtest(tmp_path, module):
    """Runs stubtest on MODULE with a cache of its own: tests running side by side would
    otherwise lock each other out of one shared cache, which stubtest reports as an error."""
    env = {**os.environ, "MYPY_CACHE_DIR": str(tmp_path / "mypy-cache")}
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", module],
                            capture_output=True, text=True, cwd=tmp_path, env=env, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


def test_stubs_agree_with_the_runtime_signatures(tmp_path):
    stubtest(tmp_path, "kresto")


FAITHFUL_STUBS = STUBS.parents[1] / "kresto_faithful-stubs" / "__init__.pyi"


def test_mypy_sees_the_faithful_module(tmp_path):
    lines = mypy(tmp_path, """\
        import pathlib
        import warnings
        import kresto_faithful

        reveal_type(kresto_faithful.draw("digraph {}", max_width=80, color=True, palette="256"))
        reveal_type(kresto_faithful.draw_file(pathlib.Path("g.dot"), palette="truecolor"))
        with warnings.catch_warnings():
            warnings.simplefilter("error", kresto_faithful.CutWarning)
        kresto_faithful.draw("digraph {}", max_widht=80)
        kresto_faithful.draw("digraph {}", palette="24bit")
        kresto_faithful.draw("digraph {}", 80)
        kresto_faithful.draw_file("g.dot", color="always")
        """)
    revealed = re.findall(r'Revealed type is "(?:builtins\.)?(.*)"', "\n".join(lines))
    assert revealed == ["str", "str"], lines
    errors = {int(line.split(":")[1]): line for line in lines if ": error:" in line}
    assert sorted(errors) == [9, 10, 11, 12], lines
    assert 'Unexpected keyword argument "max_widht"' in errors[9]
    assert '"palette"' in errors[10]
    assert "Too many positional arguments" in errors[11]
    assert '"color"' in errors[12]


def test_faithful_stubs_match_the_module(tmp_path):
    import kresto_faithful

    tree = ast.parse(FAITHFUL_STUBS.read_text())
    assert ast.get_docstring(tree) == kresto_faithful.__doc__
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            assert ast.get_docstring(node) == getattr(kresto_faithful, node.name).__doc__, node.name
    stubtest(tmp_path, "kresto_faithful")
