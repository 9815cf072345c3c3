"""The `kresto` command, run as a child process."""
import fcntl
import importlib.metadata
import os
import pathlib
import pty
import select
import shutil
import struct
import subprocess
import sys
import termios
import zipfile

import pytest

import kresto
from conftest import graph, node

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "pipeline.dot"
SCRIPT = pathlib.Path(sys.executable).parent / "kresto"
CLI = [sys.executable, "-m", "kresto_cli"]

ONE_BOX = "\n\n  ┌───┐\n  │ a │\n  └───┘\n"
ONE_NODE = graph("0,0,54,36", [node(0, "a", 27, 18)])
RED = graph("0,0,54,36", [node(0, "a", 27, 18, fillcolor="red")])
ESC = "\x1b["

needs_dot = pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz not installed")


def row_of_nodes(labels, width_in=1.5):
    """Nodes side by side, 2 inches apart."""
    nodes = [node(i, f"n{i}", 72 + 144 * i, 18, w=width_in, label=label)
             for i, label in enumerate(labels)]
    return graph(f"0,0,{144 * len(labels)},36", nodes)


WIDE = row_of_nodes([f"label_number_{i}" for i in range(8)])


def run(*args, input=b"", **kwargs):
    """Runs the command with piped standard streams."""
    if isinstance(input, str):
        input = input.encode()
    return subprocess.run(CLI + [str(a) for a in args], input=input, capture_output=True,
                          timeout=60, **kwargs)


def run_on_terminal(*args, columns=80, stdin_is_terminal=False, env=None):
    """Runs the command with standard output (and optionally standard input) on a
    pseudo-terminal of the given width; returns (exit status, output, stderr)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST  # no "\n" -> "\r\n" on output
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    env = dict(os.environ if env is None else env)
    env.pop("COLUMNS", None)
    with subprocess.Popen(CLI + [str(a) for a in args],
                          stdin=slave if stdin_is_terminal else subprocess.DEVNULL,
                          stdout=slave, stderr=subprocess.PIPE, env=env) as proc:
        os.close(slave)
        chunks = []
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                proc.kill()
                pytest.fail("no output from the command on the terminal")
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                break
            if not chunk:
                break
            chunks.append(chunk)
        err = proc.stderr.read()
        code = proc.wait(timeout=60)
    os.close(master)
    return code, b"".join(chunks).decode(), err.decode()


def widths(text):
    return [len(line) for line in text.split("\n")]


def test_console_script_reports_version():
    result = subprocess.run([SCRIPT, "--version"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0
    assert result.stdout == f"kresto {importlib.metadata.version('kresto')}\n"


class TestInput:
    SOURCE = 'digraph { a [label="é"] }'

    @pytest.fixture(autouse=True)
    def _one_node(self, fake_dot):
        fake_dot.install(ONE_NODE)

    def test_file(self, tmp_path):
        path = tmp_path / "g.dot"
        path.write_text(self.SOURCE)
        result = run(path)
        assert (result.returncode, result.stdout.decode(), result.stderr) == (0, ONE_BOX, b"")

    @pytest.mark.parametrize("args", [(), ("-",)], ids=["no-file", "dash"])
    def test_stdin(self, fake_dot, args):
        result = run(*args, input=self.SOURCE)
        assert (result.returncode, result.stdout.decode(), result.stderr) == (0, ONE_BOX, b"")
        assert fake_dot.stdin() == self.SOURCE

    def test_file_text_reaches_dot_unchanged(self, fake_dot, tmp_path):
        path = tmp_path / "g.dot"
        path.write_text(self.SOURCE)
        assert run(path).returncode == 0
        assert fake_dot.stdin() == self.SOURCE


class TestOptions:
    """Each option reaches the module as the matching keyword argument."""

    LONG = row_of_nodes(["a_rather_long_label", "another_long_label", "c"])

    @pytest.mark.parametrize("doc, args, kwargs", [
        (WIDE, [], {}),
        (WIDE, ["--max-width", "40"], {"max_width": 40}),
        (WIDE, ["--max-width", "0"], {"max_width": 0}),
        (LONG, ["--max-label", "6"], {"max_label": 6}),
        (LONG, ["--max-label", "6", "--trim", "end"], {"max_label": 6, "trim": "end"}),
        (LONG, ["--max-label", "6", "--trim", "start"], {"max_label": 6, "trim": "start"}),
        (LONG, ["--max-label", "6", "--trim", "middle"], {"max_label": 6, "trim": "middle"}),
        (RED, ["--color", "always"], {"no_color": False}),
        (RED, ["--color", "never"], {"no_color": True}),
        (RED, ["--color", "auto"], {"no_color": True}),
    ])
    def test_option_matches_module_call(self, fake_dot, doc, args, kwargs):
        fake_dot.install(doc)
        result = run(*args, input="digraph {}")
        assert result.returncode == 0, result.stderr
        assert result.stdout.decode() == kresto.render("digraph {}", **kwargs)

    def test_options_change_the_drawing(self, fake_dot):
        # Guards the table above against options that change nothing.
        fake_dot.install(self.LONG)
        plain = kresto.render("digraph {}")
        assert kresto.render("digraph {}", max_label=6) != plain
        assert len({kresto.render("digraph {}", max_label=6, trim=t)
                    for t in ("end", "start", "middle")}) == 3
        fake_dot.install(WIDE)
        assert max(widths(kresto.render("digraph {}"))) > 80
        assert max(widths(kresto.render("digraph {}", max_width=40))) <= 40

    def test_colour_always_colours_the_border(self, fake_dot):
        fake_dot.install(RED)
        assert ESC in run("--color", "always", input="digraph {}").stdout.decode()


class TestTerminal:
    """Standard output on a pseudo-terminal: colour and width follow it."""

    @pytest.mark.parametrize("no_color, coloured", [
        (None, True), ("", True), ("1", False), ("yes", False)])
    def test_colour_follows_terminal_and_no_color(self, fake_dot, tmp_path, no_color, coloured):
        fake_dot.install(RED)
        path = tmp_path / "g.dot"
        path.write_text("digraph {}")
        env = dict(os.environ)
        env.pop("NO_COLOR", None)
        if no_color is not None:
            env["NO_COLOR"] = no_color
        code, out, err = run_on_terminal(path, env=env)
        assert (code, err) == (0, "")
        assert out == kresto.render("digraph {}", no_color=not coloured)
        assert (ESC in out) == coloured

    def test_never_overrides_terminal(self, fake_dot, tmp_path):
        fake_dot.install(RED)
        path = tmp_path / "g.dot"
        path.write_text("digraph {}")
        code, out, _ = run_on_terminal("--color", "never", path)
        assert code == 0
        assert ESC not in out

    def test_terminal_width_is_the_default_limit(self, fake_dot, tmp_path):
        fake_dot.install(WIDE)
        path = tmp_path / "g.dot"
        path.write_text("digraph {}")
        code, out, _ = run_on_terminal("--color", "never", path, columns=50)
        assert code == 0
        assert out == kresto.render("digraph {}", max_width=50)
        assert max(widths(out)) <= 50

    def test_explicit_width_wins_over_terminal(self, fake_dot, tmp_path):
        fake_dot.install(WIDE)
        path = tmp_path / "g.dot"
        path.write_text("digraph {}")
        code, out, _ = run_on_terminal("--color", "never", "--max-width", "200", path,
                                       columns=50)
        assert code == 0
        assert out == kresto.render("digraph {}", max_width=200)
        assert max(widths(out)) > 50

    def test_piped_output_has_no_width_limit(self, fake_dot):
        fake_dot.install(WIDE)
        result = run(input="digraph {}", env={**os.environ, "COLUMNS": "50"})
        assert result.stdout.decode() == kresto.render("digraph {}")
        assert max(widths(result.stdout.decode())) > 80


class TestErrors:
    def test_missing_file(self, fake_dot, tmp_path):
        result = run(tmp_path / "missing.dot")
        assert result.returncode == 1
        assert result.stdout == b""
        assert result.stderr.decode() == "kresto: No such file or directory (os error 2)\n"
        assert fake_dot.runs == 0

    def test_file_not_utf8(self, fake_dot, tmp_path):
        path = tmp_path / "latin1.dot"
        path.write_bytes("digraph { \"é\" }".encode("latin-1"))
        result = run(path)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == "kresto: stream did not contain valid UTF-8\n"

    def test_stdin_not_utf8(self, fake_dot):
        result = run(input="digraph { \"é\" }".encode("latin-1"))
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == "kresto: stream did not contain valid UTF-8\n"
        assert fake_dot.runs == 0

    def test_dot_failure_message(self, fake_dot, tmp_path):
        fake_dot.install("", code=1, stderr="Error: syntax error in line 1\n")
        with pytest.raises(RuntimeError) as raised:
            kresto.render("digraph {")
        result = run(input="digraph {")
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == f"kresto: {raised.value}\n"

    def test_canvas_too_large(self, fake_dot):
        fake_dot.install(graph("0,0,1e12,1e12", [node(0, "a", 27, 18)]))
        proc = run(input="digraph { a }")
        assert proc.returncode == 1
        assert proc.stdout == b""
        err = proc.stderr.decode()
        assert err.startswith("kresto: ") and "Traceback" not in err
        assert err in ("kresto: out of memory\n",) or err.startswith("kresto: internal error: ")

    def test_dot_not_found(self, no_dot):
        with pytest.raises(RuntimeError) as raised:
            kresto.render("digraph {}")
        result = run(input="digraph {}")
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == f"kresto: {raised.value}\n"


class TestUsage:
    @pytest.mark.parametrize("args", [
        ["--trim", "centre"],
        ["--color", "sometimes"],
        ["--max-width", "-1"],
        ["--max-width", "wide"],
        ["--max-label", "2.5"],
        ["--max-width", str(2**64)],
        ["--width", "3"],
        ["a.dot", "b.dot"],
    ])
    def test_bad_arguments(self, fake_dot, args):
        result = run(*args, input="digraph {}")
        assert result.returncode == 2
        assert result.stdout == b""
        assert result.stderr.startswith(b"usage: kresto")
        assert fake_dot.runs == 0

    def test_largest_count_is_accepted(self, fake_dot):
        fake_dot.install(ONE_NODE)
        result = run("--max-width", str(2**64 - 1), input="digraph {}")
        assert (result.returncode, result.stdout.decode()) == (0, ONE_BOX)

    def test_no_input_on_a_terminal(self, fake_dot):
        code, out, err = run_on_terminal(stdin_is_terminal=True)
        assert (code, out) == (2, "")
        assert err.startswith("usage: kresto")
        assert fake_dot.runs == 0

    def test_help(self):
        result = run("--help")
        assert result.returncode == 0
        for option in ("--max-width", "--trim", "--max-label", "--color", "--version"):
            assert option in result.stdout.decode()


class TestClosedPipe:
    # Several times what a pipe holds.
    BIG = graph("0,0,200,216000", [node(i, f"node_{i:04}", 100, 36 + 72 * i, w=2.5)
                                   for i in range(3000)])

    def test_reader_gone_before_writing(self, fake_dot):
        fake_dot.install(self.BIG)
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run(CLI, input=b"digraph {}", stdout=write_end,
                                    stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(write_end)
        assert result.returncode == 141
        assert result.stderr == b""

    def test_head(self, fake_dot):
        fake_dot.install(self.BIG)
        assert len(kresto.render("digraph {}").encode()) > 1 << 18
        with subprocess.Popen(CLI, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as cli, \
             subprocess.Popen(["head", "-n", "3"], stdin=cli.stdout, stdout=subprocess.PIPE,
                              executable=shutil.which("head", path=os.defpath)) as head:
            cli.stdout.close()
            cli.stdin.write(b"digraph {}")
            cli.stdin.close()
            shown = head.stdout.read()
            assert cli.wait(timeout=60) == 141
            assert cli.stderr.read() == b""
        assert head.returncode == 0
        assert shown.decode().count("\n") == 3


@needs_dot
def test_real_dot_smoke():
    result = run(EXAMPLE, "--max-width", "100")
    assert result.returncode == 0, result.stderr
    text = result.stdout.decode()
    assert "┌" in text and "┘" in text
    assert max(widths(text)) <= 100
    piped = run("--max-width", "100", input=EXAMPLE.read_bytes())
    assert piped.stdout == result.stdout


def test_wheel_installs_into_a_fresh_environment(tmp_path, fake_dot):
    """The wheel holds the extension, the command and the stubs, and works on its own."""
    wheels = tmp_path / "wheels"
    build = subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation", "--no-index",
         "--disable-pip-version-check", "-q", "-w", wheels, ROOT],
        capture_output=True, text=True, timeout=900, env={**os.environ, "PATH": f"{SCRIPT.parent}:{os.defpath}"})
    assert build.returncode == 0, build.stderr
    (wheel,) = wheels.glob("kresto-*-cp313-cp313-*.whl")
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        info = next(n for n in names if n.endswith(".dist-info/METADATA")).rsplit("/", 1)[0]
        metadata = archive.read(f"{info}/METADATA").decode()
        entry_points = archive.read(f"{info}/entry_points.txt").decode()
    assert "kresto_cli.py" in names
    assert "kresto-stubs/__init__.pyi" in names
    assert any(n.startswith("kresto.cpython-313") and n.endswith(".so") for n in names)
    assert "kresto = kresto_cli:main" in entry_points
    for line in ("Name: kresto", "Requires-Python: >=3.13", "License: MIT"):
        assert line in metadata.splitlines()

    env_dir = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", env_dir], check=True,
                   timeout=120)
    install = subprocess.run(
        [sys.executable, "-m", "pip", "--python", env_dir / "bin" / "python", "install",
         "--no-deps", "--no-index", "--disable-pip-version-check", "-q", wheel],
        capture_output=True, text=True, timeout=300)
    assert install.returncode == 0, install.stderr

    fake_dot.install(ONE_NODE)
    path = tmp_path / "g.dot"
    path.write_text("digraph { a }")
    result = subprocess.run([env_dir / "bin" / "kresto", path], capture_output=True,
                            timeout=60, cwd=tmp_path)
    assert (result.returncode, result.stdout.decode(), result.stderr) == (0, ONE_BOX, b"")

    checked = tmp_path / "use.py"
    checked.write_text("import kresto\nreveal_type(kresto.render_file('g.dot'))\n")
    mypy = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--python-executable",
         env_dir / "bin" / "python", checked],
        capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert mypy.returncode == 0, mypy.stdout
    assert 'Revealed type is "' in mypy.stdout
    assert mypy.stdout.split('Revealed type is "')[1].split('"')[0] in ("str", "builtins.str")
