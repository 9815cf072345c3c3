"""Every example graph that ships with Graphviz renders, or fails only as `dot` fails."""
import gzip
import pathlib
import shutil

import pytest

import kresto

EXAMPLES = pathlib.Path("/usr/share/doc/graphviz/examples/graphs")
GRAPHS = sorted(EXAMPLES.glob("*/*.gv")) + sorted(EXAMPLES.glob("*/*.gv.gz"))

pytestmark = pytest.mark.skipif(
    shutil.which("dot") is None or not GRAPHS, reason="Graphviz examples not installed")


def source_of(path):
    data = gzip.decompress(path.read_bytes()) if path.suffix == ".gz" else path.read_bytes()
    return data.decode("utf-8", errors="replace")


@pytest.mark.parametrize("path", GRAPHS, ids=lambda p: p.name)
def test_example_renders(path):
    source = source_of(path)
    try:
        text = kresto.render(source)
    except RuntimeError as exc:
        assert str(exc).startswith("Graphviz `dot` exited with code "), str(exc)
        return
    assert text.endswith("\n")
    assert not text.endswith("\n\n")
    fitted = kresto.render(source, max_width=80, no_color=False, max_label=12)
    assert all(len(strip_ansi(line)) <= 80 for line in fitted.split("\n"))


def strip_ansi(line):
    import re
    return re.sub("\x1b\\[[0-9;]*m", "", line)
