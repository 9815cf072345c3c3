"""The README's first picture is what the command prints for the DOT text beside it."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
# The installed command, or the one named by KRESTO_COMMAND (a build of its own).
COMMAND = os.environ.get("KRESTO_COMMAND") or str(pathlib.Path(sys.executable).parent / "kresto")


def dot_version():
    if shutil.which("dot") is None:
        return None
    proc = subprocess.run(["dot", "-V"], capture_output=True, text=True)
    match = re.search(r"version (\S+)", proc.stderr)
    return match.group(1) if match else None


# The picture was made with Debian's Graphviz; another version may lay the
# graph out differently.
pytestmark = pytest.mark.skipif(dot_version() != "2.43.0",
                                reason="the README picture was made with Graphviz 2.43.0")


def test_readme_picture_matches_the_command(tmp_path):
    text = README.read_text(encoding="utf-8")
    console = re.search(r"```console\n\$ kresto (.*?) deps\.dot\n(.*?)```", text, re.S)
    source = re.search(r"```dot\n(.*?)```", text, re.S)
    assert console and source
    (tmp_path / "deps.dot").write_text(source.group(1), encoding="utf-8")
    args = console.group(1).split()
    proc = subprocess.run([COMMAND, *args, "deps.dot"],
                          cwd=tmp_path, capture_output=True, text=True, encoding="utf-8")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == console.group(2)
