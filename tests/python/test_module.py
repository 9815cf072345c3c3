import importlib
import inspect
import subprocess
import sys
import textwrap

import pytest

import kresto

RENDER_DOC = '''\
Render a Graphviz DOT string to ASCII art.

Args:
    dot_source: DOT graph source string.
    max_width: Optional maximum output width in characters.
    trim: Label trimming strategy: "end", "start", "middle", "smart" (default).
    max_label: Optional maximum label width in characters.
    no_color: If True, use border styles instead of ANSI colors (default: True).

Returns:
    ASCII art string.

Raises:
    RuntimeError: If graphviz `dot` is not found or the DOT source is invalid.'''

RENDER_FILE_DOC = '''\
Render a Graphviz DOT file to ASCII art.

Args:
    path: Path to a .dot file.
    max_width: Optional maximum output width in characters.
    trim: Label trimming strategy: "end", "start", "middle", "smart" (default).
    max_label: Optional maximum label width in characters.
    no_color: If True, use border styles instead of ANSI colors (default: True).

Returns:
    ASCII art string.

Raises:
    RuntimeError: If graphviz `dot` is not found or the file can't be read.'''


def test_module_attributes():
    assert kresto.__name__ == "kresto"
    assert kresto.__doc__ == "kresto: Convert Graphviz DOT files to ASCII box-drawing art."
    assert kresto.__all__ == ["render", "render_file"]
    public = {name for name in dir(kresto) if not name.startswith("_")}
    assert public == {"render", "render_file"}


@pytest.mark.parametrize("func, first, doc", [
    (kresto.render, "dot_source", RENDER_DOC),
    (kresto.render_file, "path", RENDER_FILE_DOC),
])
def test_functions_are_documented_builtins(func, first, doc):
    assert type(func).__name__ == "builtin_function_or_method"
    assert func.__module__ == "kresto"
    assert func.__self__ is kresto
    assert func.__doc__ == doc
    assert func.__text_signature__ == (
        f'({first}, *, max_width=None, trim="smart", max_label=None, no_color=True)')
    params = inspect.signature(func).parameters
    assert list(params) == [first, "max_width", "trim", "max_label", "no_color"]
    assert params[first].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
    assert params["trim"].default == "smart"
    assert params["no_color"].default is True


def test_import_twice_gives_the_same_module():
    again = importlib.import_module("kresto")
    assert again is kresto
    assert importlib.reload(kresto) is kresto


def test_sub_interpreter_import_fails(tmp_path):
    result = tmp_path / "result"
    script = textwrap.dedent(f"""
        try:
            import kresto
            outcome = "imported"
        except ImportError as exc:
            outcome = "ImportError"
        with open({str(result)!r}, "w") as f:
            f.write(outcome)
    """)
    code = textwrap.dedent(f"""
        import kresto, _testcapi
        _testcapi.run_in_subinterp({script!r})
    """)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if "No module named '_testcapi'" in proc.stderr:
        pytest.skip("interpreter built without _testcapi")
    assert proc.returncode == 0, proc.stderr
    assert result.read_text() == "ImportError"
