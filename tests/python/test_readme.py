"""The README's pictures are what the command and the module print for the
DOT text beside them. `python tests/python/test_readme.py --update` redraws
them after a change of the drawing."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
# The installed command, or the one named by KRESTO_COMMAND (a build of its own).
COMMAND = os.environ.get("KRESTO_COMMAND") or str(pathlib.Path(sys.executable).parent / "kresto")

# The command's picture, after the command line that draws it.
CONSOLE = re.compile(r"```console\n\$ kresto ([^\n]*) deps\.dot\n(.*?)```", re.S)
# The module's picture, right after the Python lines that print it.
MODULE = re.compile(r'(print\(kresto\.render_file\("deps\.dot"\), end=""\)\n```\n\n```text\n)'
                    r"(.*?)```", re.S)
SOURCE = re.compile(r"```dot\n(.*?)```", re.S)
FAITHFUL = re.compile(r'print\(kresto_faithful\.draw_file\("deps\.dot"\), end=""\)')


def dot_version():
    if shutil.which("dot") is None:
        return None
    proc = subprocess.run(["dot", "-V"], capture_output=True, text=True)
    match = re.search(r"version (\S+)", proc.stderr)
    return match.group(1) if match else None


# The pictures were made with Debian's Graphviz; another version may lay the
# graph out differently.
pytestmark = pytest.mark.skipif(dot_version() != "2.43.0",
                                reason="the README pictures were made with Graphviz 2.43.0")


def pictures(text, directory):
    """The command line's arguments and the two pictures as drawn now."""
    (directory / "deps.dot").write_text(SOURCE.search(text).group(1), encoding="utf-8")
    args = CONSOLE.search(text).group(1).split()
    command = subprocess.run([COMMAND, *args, "deps.dot"], cwd=directory, capture_output=True,
                             text=True, encoding="utf-8", check=True).stdout
    classic = subprocess.run([COMMAND, "--classic", "deps.dot"], cwd=directory,
                             capture_output=True, text=True, encoding="utf-8", check=True).stdout
    return command, classic


def test_readme_pictures_match_the_command_and_the_module(tmp_path):
    import kresto

    text = README.read_text(encoding="utf-8")
    assert CONSOLE.search(text) and MODULE.search(text) and SOURCE.search(text)
    command, classic = pictures(text, tmp_path)
    assert CONSOLE.search(text).group(2) == command
    assert MODULE.search(text).group(2) == classic
    assert classic == kresto.render_file(str(tmp_path / "deps.dot"))
    # The faithful module's example prints the command's picture.
    import kresto_faithful

    assert FAITHFUL.search(text)
    assert CONSOLE.search(text).group(1) == "--color never"
    assert kresto_faithful.draw_file(tmp_path / "deps.dot") == command


def update():
    text = README.read_text(encoding="utf-8")
    with tempfile.TemporaryDirectory() as directory:
        command, classic = pictures(text, pathlib.Path(directory))
    console = CONSOLE.search(text)
    text = text[:console.start(2)] + command + text[console.end(2):]
    module = MODULE.search(text)
    text = text[:module.start(2)] + classic + text[module.end(2):]
    README.write_text(text, encoding="utf-8")


if __name__ == "__main__" and sys.argv[1:] == ["--update"]:
    update()
