import json
import os
import stat
import textwrap

import pytest


class FakeDot:
    """A stand-in `dot` first on PATH that replays prepared json0 documents.

    Run k (counting from 1) prints ``out.k`` when it exists, else ``out``; it
    records its arguments and standard input as ``args.k`` and ``stdin.k``.
    """

    def __init__(self, directory):
        self.dir = directory
        self.script = directory / "dot"

    def install(self, *outputs, code=0, stderr="", signal=None, codes=()):
        for i, out in enumerate(outputs, start=1):
            if not isinstance(out, (str, bytes)):
                out = json.dumps(out)
            if isinstance(out, str):
                out = out.encode()
            (self.dir / f"out.{i}").write_bytes(out)
        (self.dir / "err").write_text(stderr)
        for i, c in enumerate(codes, start=1):
            (self.dir / f"code.{i}").write_text(str(c))
        tail = f"kill -{signal} $$" if signal else f"exit {code}"
        self.script.write_text(textwrap.dedent(f"""\
            #!/bin/sh
            # PATH holds only this folder: every tool is named by its path.
            cat=/bin/cat
            d='{self.dir}'
            n=$(( $($cat "$d/count" 2>/dev/null || echo 0) + 1 ))
            echo $n > "$d/count"
            printf '%s\\n' "$@" > "$d/args.$n"
            $cat > "$d/stdin.$n"
            $cat "$d/err" >&2
            if [ -f "$d/out.$n" ]; then $cat "$d/out.$n"; else $cat "$d/out.1"; fi
            if [ -f "$d/code.$n" ]; then exit $($cat "$d/code.$n"); fi
            """) + tail + "\n")
        self.script.chmod(self.script.stat().st_mode | stat.S_IXUSR)
        return self

    @property
    def runs(self):
        try:
            return int((self.dir / "count").read_text())
        except FileNotFoundError:
            return 0

    def stdin(self, run=1):
        return (self.dir / f"stdin.{run}").read_text()

    def args(self, run=1):
        return (self.dir / f"args.{run}").read_text().splitlines()


@pytest.fixture
def fake_dot(tmp_path, monkeypatch):
    directory = tmp_path / "fakebin"
    directory.mkdir()
    monkeypatch.setenv("PATH", str(directory))
    return FakeDot(directory)


@pytest.fixture
def no_dot(tmp_path, monkeypatch):
    directory = tmp_path / "emptybin"
    directory.mkdir()
    monkeypatch.setenv("PATH", str(directory))
    return directory


def node(gvid, name, x, y, w=0.75, h=0.5, label=None, **extra):
    """A json0 node: position in points, size in inches."""
    obj = {"_gvid": gvid, "name": name, "pos": f"{x},{y}",
           "width": str(w), "height": str(h), "label": name if label is None else label}
    obj.update(extra)
    return obj


def graph(bb, nodes=(), edges=(), **extra):
    doc = {"name": "G", "bb": bb, "objects": list(nodes), "edges": list(edges)}
    doc.update(extra)
    return doc
