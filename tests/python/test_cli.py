"""The `kresto` command, run as a child process.

Tests that compare drawings ask for the classic one (`--classic`), which is
the module's; the choice of drawing itself is tested at the end."""
import fcntl
import gzip
import importlib.metadata
import json
import os
import pathlib
import pty
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import zipfile

import pytest

import kresto
from conftest import graph, node

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "pipeline.dot"
# The installed command, or the one named by KRESTO_COMMAND (a build of its own).
SCRIPT = pathlib.Path(os.environ.get("KRESTO_COMMAND")
                      or pathlib.Path(sys.executable).parent / "kresto")
CLI = [str(SCRIPT)]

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


def run_on_terminal(*args, columns=80, rows=24, stdin_is_terminal=False, env=None):
    """Runs the command with standard output (and optionally standard input) on a
    pseudo-terminal of the given size; returns (exit status, output, stderr)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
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
        result = run("--classic", path)
        assert (result.returncode, result.stdout.decode(), result.stderr) == (0, ONE_BOX, b"")

    @pytest.mark.parametrize("args", [(), ("-",)], ids=["no-file", "dash"])
    def test_stdin(self, fake_dot, args):
        result = run("--classic", *args, input=self.SOURCE)
        assert (result.returncode, result.stdout.decode(), result.stderr) == (0, ONE_BOX, b"")
        assert fake_dot.stdin() == self.SOURCE

    def test_file_text_reaches_dot_unchanged(self, fake_dot, tmp_path):
        path = tmp_path / "g.dot"
        path.write_text(self.SOURCE)
        assert run(path).returncode == 0
        assert fake_dot.stdin() == self.SOURCE


class TestOptions:
    """With --classic, each option gives what the module gives for the matching
    keyword argument."""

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
        result = run("--classic", *args, input="digraph {}")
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
        assert ESC in run("--classic", "--color", "always", input="digraph {}").stdout.decode()


class TestTerminal:
    """Standard output on a pseudo-terminal: colour follows it, and a drawing
    larger than the window goes to a pager."""

    @pytest.fixture(autouse=True)
    def _no_pager_variables(self, monkeypatch):
        for name in ("KRESTO_PAGER", "PAGER", "LESS", "NO_COLOR"):
            monkeypatch.delenv(name, raising=False)

    @pytest.mark.parametrize("no_color, coloured", [
        (None, True), ("", True), ("1", False), ("yes", False)])
    def test_colour_follows_terminal_and_no_color(self, fake_dot, tmp_path, no_color, coloured):
        fake_dot.install(RED)
        path = tmp_path / "g.dot"
        path.write_text("digraph {}")
        env = dict(os.environ)
        if no_color is not None:
            env["NO_COLOR"] = no_color
        code, out, err = run_on_terminal("--classic", path, env=env)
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

    def test_explicit_width_wins_over_terminal(self, fake_dot, tmp_path):
        fake_dot.install(WIDE)
        path = tmp_path / "g.dot"
        path.write_text("digraph {}")
        code, out, _ = run_on_terminal("--classic", "--color", "never", "--no-pager",
                                       "--max-width", "200", path, columns=50)
        assert code == 0
        assert out == kresto.render("digraph {}", max_width=200)
        assert max(widths(out)) > 50

    def test_piped_output_has_no_width_limit(self, fake_dot):
        fake_dot.install(WIDE)
        result = run("--classic", input="digraph {}", env={**os.environ, "COLUMNS": "50"})
        assert result.stdout.decode() == kresto.render("digraph {}")
        assert max(widths(result.stdout.decode())) > 80


def stand_in(directory, name, body):
    """An executable shell script `name` in `directory`."""
    script = directory / name
    script.write_text("#!/bin/sh\n" + body)
    script.chmod(0o755)
    return script


class TestPager:
    """On a terminal, a drawing wider or taller than the window is shown
    through the pager, whole; anything else is written as it is."""

    TALL = graph("0,0,54,2016", [node(i, f"t{i}", 27, 18 + 72 * i) for i in range(28)])

    @pytest.fixture(autouse=True)
    def _clean_environment(self, monkeypatch):
        for name in ("KRESTO_PAGER", "PAGER", "LESS", "LV", "NO_COLOR"):
            monkeypatch.delenv(name, raising=False)

    @pytest.fixture
    def pager(self, fake_dot):
        """A pager that records its arguments, LESS, and what it was given."""
        record = fake_dot.dir / "paged"
        stand_in(fake_dot.dir, "recording-pager",
                 f'printf "%s\\n" "$0" "$*" "$LESS" > "{record}.how"\n'
                 f'/bin/cat > "{record}"\n')
        return record

    def show(self, fake_dot, tmp_path, doc, *args, env=(), columns=50, rows=24):
        fake_dot.install(doc)
        path = tmp_path / "g.dot"
        path.write_text("digraph {}")
        return run_on_terminal("--classic", "--color", "never", *args, path,
                               columns=columns, rows=rows, env={**os.environ, **dict(env)})

    @pytest.mark.parametrize("env, how", [
        ({"KRESTO_PAGER": "recording-pager -a", "PAGER": "other"}, "-a"),
        ({"PAGER": "recording-pager -b"}, "-b"),
        ({"KRESTO_PAGER": "recording-pager", "PAGER": ""}, ""),
    ])
    def test_pager_variable_chosen(self, fake_dot, tmp_path, pager, env, how):
        code, out, err = self.show(fake_dot, tmp_path, WIDE, env=env)
        assert (code, out, err) == (0, "", "")
        assert pager.read_text() == kresto.render("digraph {}")
        assert pager.with_suffix(".how").read_text().splitlines()[1] == how

    def test_less_by_default_with_colour_kept(self, fake_dot, tmp_path, pager):
        stand_in(fake_dot.dir, "less", f'exec "{fake_dot.dir}/recording-pager" "$@"\n')
        code, out, _ = self.show(fake_dot, tmp_path, WIDE)
        assert (code, out) == (0, "")
        assert pager.read_text() == kresto.render("digraph {}")
        assert pager.with_suffix(".how").read_text().splitlines()[1:] == ["-FRSX", "FRSX"]

    @pytest.mark.parametrize("doc, columns, rows, paged", [
        (WIDE, 50, 24, True),         # wider than the window
        (TALL, 200, 24, True),        # taller
        (ONE_NODE, 80, 24, False),    # fits
        (WIDE, 300, 24, False),
    ])
    def test_only_what_does_not_fit_is_paged(self, fake_dot, tmp_path, pager, doc, columns,
                                             rows, paged):
        code, out, _ = self.show(fake_dot, tmp_path, doc, columns=columns, rows=rows,
                                 env={"PAGER": "recording-pager"})
        assert code == 0
        assert pager.exists() == paged
        assert (pager.read_text() if paged else out) == kresto.render("digraph {}")
        assert out == ("" if paged else kresto.render("digraph {}"))

    @pytest.mark.parametrize("args, env", [
        (["--no-pager"], {"PAGER": "recording-pager"}),
        ([], {"PAGER": "cat"}),
        ([], {"KRESTO_PAGER": "", "PAGER": "recording-pager"}),
    ])
    def test_no_pager_prints_the_whole_drawing(self, fake_dot, tmp_path, pager, args, env):
        code, out, _ = self.show(fake_dot, tmp_path, WIDE, *args, env=env)
        assert code == 0
        assert not pager.exists()
        assert out == kresto.render("digraph {}")

    def test_output_file_is_never_paged(self, fake_dot, tmp_path, pager):
        target = tmp_path / "out.txt"
        code, out, err = self.show(fake_dot, tmp_path, WIDE, "-o", target,
                                   env={"PAGER": "recording-pager"})
        assert (code, out, err) == (0, "", "")
        assert not pager.exists()
        assert target.read_text() == kresto.render("digraph {}")

    @pytest.mark.parametrize("command, code, message", [
        ("true", 0, ""),    # quits without reading: nothing lost that was not asked for
        ("exit 3", 1, "kresto: pager `exit 3` failed (exit status 3)\n"),
    ])
    def test_pager_outcome(self, fake_dot, tmp_path, command, code, message):
        result = self.show(fake_dot, tmp_path, TestClosedPipe.BIG, env={"PAGER": command},
                           columns=80)
        assert result == (code, "", message)

    @pytest.mark.parametrize("command", ["kresto-no-such-pager -R", "/"])
    def test_pager_that_cannot_start(self, fake_dot, tmp_path, command):
        code, out, err = self.show(fake_dot, tmp_path, WIDE, env={"PAGER": command})
        assert (code, out) == (0, kresto.render("digraph {}"))
        # After the shell's own word on it, one line of ours.
        assert err.splitlines()[-1] == (f"kresto: pager `{command}` could not be started "
                                        f"(exit status {127 if '-R' in command else 126}); "
                                        "the drawing follows without it")


@pytest.mark.parametrize("args", [["--classic"], []], ids=["classic", "faithful"])
def test_several_graphs_are_drawn_one_after_another(fake_dot, args):
    one = json.dumps(ONE_NODE)
    fake_dot.install(one)
    single = run(*args, input="digraph { a }").stdout.decode()
    fake_dot.install(one + "\n" + one + "\n")
    result = run(*args, input="digraph { a } digraph { a }")
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout.decode() == single + "\n" + single


def test_ascii_draws_the_same_picture_in_ascii(fake_dot):
    fake_dot.install(ONE_NODE)
    boxes = run(input="digraph {}").stdout.decode()
    ascii = run("--ascii", input="digraph {}").stdout.decode()
    assert not boxes.isascii() and ascii.isascii()
    assert [len(row) for row in ascii.splitlines()] == [len(row) for row in boxes.splitlines()]


class TestOutputFile:
    def test_drawing_goes_to_the_file(self, fake_dot, tmp_path):
        fake_dot.install(RED)
        target = tmp_path / "out.txt"
        target.write_text("old content that is longer than the drawing\n" * 20)
        result = run("--classic", "-o", target, input="digraph {}")
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
        assert target.read_text() == kresto.render("digraph {}")

    def test_dash_is_standard_output(self, fake_dot, tmp_path):
        fake_dot.install(RED)
        result = run("--classic", "-o", "-", input="digraph {}", cwd=tmp_path)
        assert (result.returncode, result.stdout.decode()) == (0, kresto.render("digraph {}"))
        assert not (tmp_path / "-").exists()

    def test_replaced_through_a_link_with_its_permissions(self, fake_dot, tmp_path):
        fake_dot.install(RED)
        target = tmp_path / "real.txt"
        target.write_text("old\n")
        target.chmod(0o640)
        link = tmp_path / "link.txt"
        link.symlink_to(target.name)
        new = tmp_path / "new.txt"
        for path in (link, new):
            assert run("--classic", "-o", path, input="digraph {}").returncode == 0
        assert link.is_symlink() and target.read_text() == kresto.render("digraph {}")
        assert target.stat().st_mode & 0o777 == 0o640
        umask = os.umask(0)
        os.umask(umask)
        assert new.stat().st_mode & 0o777 == 0o666 & ~umask
        assert sorted(p.name for p in tmp_path.iterdir()) == [
            "fakebin", "link.txt", "new.txt", "real.txt"]

    def test_failed_render_leaves_the_file_alone(self, fake_dot, tmp_path):
        fake_dot.install("", code=1, stderr="Error: <stdin>: syntax error in line 1 near '{'\n")
        target = tmp_path / "out.txt"
        target.write_text("kept\n")
        assert run("-o", target, input="digraph {").returncode == 1
        assert target.read_text() == "kept\n"


def test_non_blocking_output_is_written_whole(fake_dot):
    """Standard output shared with a process that made it non-blocking."""
    fake_dot.install(TestClosedPipe.BIG)
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    with subprocess.Popen(CLI + ["--classic"], stdin=subprocess.PIPE, stdout=write_end,
                          stderr=subprocess.PIPE) as proc:
        os.close(write_end)
        proc.stdin.write(b"digraph {}")
        proc.stdin.close()
        with os.fdopen(read_end, "rb") as reader:
            # Once the command writes, a pause lets it fill the pipe.
            shown = reader.read(1)
            time.sleep(0.3)
            shown += reader.read()
        assert (proc.wait(timeout=60), proc.stderr.read()) == (0, b"")
    assert shown.decode() == kresto.render("digraph {}")


class TestMessages:
    """Every failure is one line on standard error, `kresto: ` and the reason."""

    def test_missing_file(self, fake_dot, tmp_path):
        result = run("nope.dot", cwd=tmp_path)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == "kresto: nope.dot: No such file or directory\n"
        assert fake_dot.runs == 0

    def test_directory(self, fake_dot, tmp_path):
        result = run(".", cwd=tmp_path)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == "kresto: .: Is a directory\n"

    @pytest.mark.parametrize("args, name", [(["bad.dot"], "bad.dot"), ([], "<stdin>")])
    def test_dot_failure(self, fake_dot, tmp_path, args, name):
        fake_dot.install("", code=1, stderr="Warning: something first\n"
                         "Error: <stdin>: syntax error in line 3 near '}'\nmore\n")
        (tmp_path / "bad.dot").write_text("digraph {\n a ->\n}\n")
        result = run(*args, input="digraph {\n a ->\n}\n", cwd=tmp_path)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == (
            f"kresto: {name}: dot failed (exit status 1): syntax error in line 3 near '}}'\n")

    @needs_dot
    def test_real_dot_failure(self, tmp_path):
        (tmp_path / "bad.dot").write_text("digraph {\n a -> b\n a -> }\n")
        result = run("bad.dot", cwd=tmp_path)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == (
            "kresto: bad.dot: dot failed (exit status 1): syntax error in line 3 near '}'\n")

    def test_dot_killed(self, fake_dot):
        fake_dot.install("", signal="KILL")
        result = run(input="digraph {}")
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == "kresto: <stdin>: dot failed (ended by a signal)\n"

    @pytest.mark.parametrize("args, stdin, name", [
        ([], b"", "<stdin>"), (["-"], b" \n\t", "<stdin>"), (["empty.dot"], b"", "empty.dot")])
    def test_no_graph(self, fake_dot, tmp_path, args, stdin, name):
        (tmp_path / "empty.dot").write_bytes(b"\n")
        result = run(*args, input=stdin, cwd=tmp_path)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == f"kresto: {name}: no graph in the input\n"
        assert fake_dot.runs == 0

    def test_timeout_ends_dot(self, fake_dot, tmp_path):
        pid_file = tmp_path / "dot.pid"
        stand_in(fake_dot.dir, "dot", f'echo $$ > "{pid_file}"\nexec /bin/sleep 60\n')
        result = run("--timeout", "0.3", input="digraph {}")
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == "kresto: dot ran longer than 0.3 s\n"
        assert TestInterrupt.gone(int(pid_file.read_text()))

    def test_dot_not_found(self, no_dot):
        result = run(input="digraph {}")
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == "kresto: dot not found on PATH (install Graphviz)\n"

    def test_unreadable_layout(self, fake_dot):
        fake_dot.install('{"name": "G"')
        result = run(input="digraph {}")
        assert (result.returncode, result.stdout) == (1, b"")
        err = result.stderr.decode()
        assert err.startswith("kresto: <stdin>: cannot read dot's layout: ")
        assert err.count("\n") == 1

    def test_file_not_utf8(self, fake_dot, tmp_path):
        path = tmp_path / "latin1.dot"
        path.write_bytes("digraph { \"é\" }".encode("latin-1"))
        result = run(path)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == (
            f"kresto: {path}: not UTF-8 text (invalid utf-8 sequence of 1 bytes from index 11);"
            " a Latin-1 graph must declare charset=latin1\n")
        assert fake_dot.runs == 0

    def test_stdin_not_utf8(self, fake_dot):
        result = run(input="digraph { \"é\" }".encode("latin-1"))
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode().startswith("kresto: <stdin>: not UTF-8 text (")
        assert fake_dot.runs == 0

    def test_canvas_too_large(self, fake_dot):
        # The classic canvas follows the bounding box; the faithful one only
        # what is drawn, and draws this one.
        fake_dot.install(graph("0,0,1e12,1e12", [node(0, "a", 27, 18)]))
        assert run(input="digraph { a }").returncode == 0
        proc = run("--classic", input="digraph { a }")
        assert (proc.returncode, proc.stdout) == (1, b"")
        err = proc.stderr.decode()
        assert err.startswith("kresto: <stdin>: ") and err.count("\n") == 1
        assert "canvas" in err

    @pytest.mark.parametrize("args, redirect, message", [
        ("g.dot", ">/dev/full", "kresto: standard output: No space left on device\n"),
        ("g.dot", ">&-", "kresto: standard output: Bad file descriptor\n"),
        ("--version", ">&-", "kresto: standard output: Bad file descriptor\n"),
        ("--help", ">/dev/full", "kresto: standard output: No space left on device\n"),
        ("g.dot", "-o /dev/full", "kresto: /dev/full: No space left on device\n"),
        ("g.dot", "-o .", "kresto: .: Is a directory\n"),
    ])
    def test_write_errors(self, fake_dot, tmp_path, args, redirect, message):
        fake_dot.install(ONE_NODE)
        line = f'exec "$0" {args} {redirect} </dev/null'
        (tmp_path / "g.dot").write_text("digraph { a }")
        result = subprocess.run(["/bin/sh", "-c", line, str(SCRIPT)],
                                capture_output=True, cwd=tmp_path, timeout=60)
        assert (result.returncode, result.stderr.decode()) == (1, message)


class TestCutNotice:
    """--max-width says on standard error what it could not keep."""

    def test_cut_is_said(self, fake_dot):
        fake_dot.install(WIDE)
        whole = max(widths(kresto.render("digraph {}")))
        result = run("--classic", "--max-width", "40", input="digraph {}")
        assert result.returncode == 0
        assert result.stdout.decode() == kresto.render("digraph {}", max_width=40)
        err = result.stderr.decode()
        match = re.fullmatch(r"kresto: drawing cut from (\d+) to 40 columns; "
                             r"(\d+) nodes hidden(, 1 node cut|, (\d+) nodes cut)?\n", err)
        assert match, err
        assert int(match.group(1)) >= whole > 40
        assert 5 <= int(match.group(2)) < 8

    @pytest.mark.parametrize("args", [[], ["--max-width", "2000"], ["--max-width", "3"]])
    @pytest.mark.parametrize("drawing", [["--classic"], []])
    def test_nothing_said_when_nothing_is_cut(self, fake_dot, args, drawing):
        fake_dot.install(WIDE)
        result = run(*drawing, *args, input="digraph {}")
        assert (result.returncode, result.stderr) == (0, b"")

    def test_faithful_drawing_packs_then_shortens_labels_before_it_cuts(self, fake_dot):
        fake_dot.install(WIDE)
        whole = run(input="digraph {}").stdout.decode()
        full = max(widths(whole))
        # Boxes packed closer are enough at first: nothing is lost or said.
        packed = run("--max-width", full - 20, input="digraph {}")
        assert packed.stderr == b""
        assert max(widths(packed.stdout.decode())) <= full - 20
        assert all(f"label_number_{i}" in packed.stdout.decode() for i in range(8))
        # Eight whole labels need 8 * 20 columns and a gap between each two:
        # then shorter labels are enough; then the right-hand side goes.
        fits = run("--max-width", 150, input="digraph {}")
        assert fits.stderr.decode() == "kresto: labels shortened to fit 150 columns\n"
        assert max(widths(fits.stdout.decode())) <= 150
        assert "label_number_7" not in fits.stdout.decode()
        cut = run("--max-width", 40, input="digraph {}")
        assert cut.returncode == 0
        assert max(widths(cut.stdout.decode())) == 40
        err = cut.stderr.decode()
        match = re.fullmatch(r"kresto: labels shortened; drawing cut from (\d+) to 40 columns; "
                             r"(\d+) nodes hidden(, 1 node cut|, (\d+) nodes cut)?\n", err)
        assert match, err
        assert 40 < int(match.group(1)) < full
        assert 4 <= int(match.group(2)) < 8


@needs_dot
class TestFitting:
    """A drawing too wide for the width asked for, or for the terminal, is laid
    out again: labels wrapped, leaves staggered, ranks split, or left to
    right."""

    LEAVES = "digraph { " + " ".join(f"root -> leaf{i};" for i in range(24)) + " }"
    PATHS = "digraph { " + " ".join(f'root -> "src/kresto/module_{i}.py";' for i in range(6)) + " }"
    # Ranks across the width: only wrapping narrows it, more than once if need be.
    CHAIN = "digraph { rankdir=LR; " + " -> ".join(f'"stage_{i}_of_the_long_running_pipeline_job"'
                                                  for i in range(4)) + " }"
    # Ranks across the width, and labels of short words: wrapped narrower
    # than a long name would be, as nothing else is left to try.
    WORDS = "digraph { rankdir=LR; " + " -> ".join(f'"w{i}a w{i}b w{i}c w{i}d"' for i in range(6)) + " }"
    # A wide rank without leaves, which staggering leaves cannot narrow: split
    # over more ranks, whatever way turns it would take.
    FANS = "digraph { " + " ".join(f"top -> module_{i}; module_{i} -> left; module_{i} -> right;"
                                   for i in range(10)) + " }"

    @pytest.mark.parametrize("dot, names", [
        (LEAVES, [f"leaf{i} " for i in range(24)]),
        (PATHS, [f"{i}.py" for i in range(6)]),  # wrapped, perhaps after "module_"
        (CHAIN, [f"stage_{i}_of" for i in range(4)] + ["pipeline_job"]),
        (WORDS, [f"w{i}{w}" for i in range(6) for w in "abcd"]),
        (FANS, [f"module_{i}" for i in range(10)] + ["top", "left", "right"]),
    ])
    def test_fitted_without_loss(self, dot, names):
        whole = run("--color", "never", input=dot)
        assert (whole.returncode, whole.stderr) == (0, b"")
        assert max(widths(whole.stdout.decode())) > 80
        fitted = run("--color", "never", "--max-width", "80", input=dot)
        assert fitted.returncode == 0
        out, err = fitted.stdout.decode(), fitted.stderr.decode()
        steps = "leaves staggered|ranks split|laid out left to right"
        assert re.fullmatch(rf"kresto: (labels wrapped|{steps})(( and |, )({steps}))* to fit 80 columns\n", err), err
        if dot == self.FANS:
            assert err == "kresto: ranks split to fit 80 columns\n"
        assert max(widths(out)) <= 80
        assert all(name in out for name in names)

    def test_terminal_fitted_unless_no_fit(self, tmp_path):
        path = tmp_path / "g.dot"
        path.write_text(self.LEAVES)
        code, out, err = run_on_terminal("--color", "never", "--no-pager", path, columns=80, rows=300)
        assert code == 0
        assert err.endswith("to fit 80 columns\n")
        assert max(widths(out)) <= 80
        code, out, err = run_on_terminal("--color", "never", "--no-pager", "--no-fit", path,
                                         columns=80, rows=300)
        assert (code, err) == (0, "")
        assert max(widths(out)) > 80


@pytest.mark.parametrize("rankdir, size", [("TB", 'size="1,100000";'), ("LR", 'size="100000,1"; ranksep=0.2;')])
def test_laid_out_again_compressed_whatever_ratio_the_graph_sets(fake_dot, rankdir, size):
    """A layout asked for while fitting is compressed along its ranks, and
    only along them (asked the other way, Graphviz stretches a layout across
    its ranks to hundreds of times its height), with ranks across the width
    as close as they go: the statement comes after the graph's own ratio,
    size and rank separation, so it wins."""
    words = " ".join(["word"] * 30)
    fake_dot.install(graph("0,0,2200,36", [node(0, "a", 1100, 18, w=30, label=words)], rankdir=rankdir))
    result = run("--max-width", "80",
                 input=f'digraph {{ rankdir={rankdir}; ratio=fill; size="6,4"; ranksep=2; a [label="{words}"] }}')
    assert result.returncode == 0
    assert fake_dot.runs > 1
    again = fake_dot.stdin(2)
    assert again.index("ratio=fill") < again.index("ratio=compress") < again.index(size) < again.rindex("}")
    assert (again.count("ranksep"), rankdir) in ((1, "TB"), (2, "LR"))


def test_a_layout_made_again_that_overruns_ends_fitting(fake_dot):
    """A layout made again while fitting may take four times as long as the
    first, two seconds at least: reshaped, some graphs take dot minutes. One
    that runs longer is ended, no layout follows it, and the narrowest
    drawing so far is drawn, fitted as far as shortening and cutting go."""
    words = " ".join(["word"] * 30)
    fake_dot.install(graph("0,0,2200,36", [node(0, "a", 1100, 18, w=30, label=words)]))
    stuck = fake_dot.script.read_text().replace(
        '$cat > "$d/stdin.$n"\n', '$cat > "$d/stdin.$n"\nif [ $n -ge 2 ]; then exec /bin/sleep 60; fi\n')
    fake_dot.script.write_text(stuck)
    result = run("--color", "never", "--max-width", "80", input=f'digraph {{ a [label="{words}"] }}')
    assert result.returncode == 0
    assert fake_dot.runs == 2
    assert result.stderr == b"kresto: labels shortened to fit 80 columns\n"
    assert max(widths(result.stdout.decode())) <= 80


def test_ranks_across_the_width_laid_out_closer_then_staggered_when_wrapping_cannot_help(fake_dot):
    """Labels that cannot be wrapped leave layouts to try: the graph is laid
    out again with its ranks closer, then its leaves are staggered over two
    ranks (Graphviz's unflatten), and the narrowest drawing is kept."""
    fake_dot.install(dict(row_of_nodes(["n"] * 8, width_in=0.5), rankdir="LR"))
    unflatten = fake_dot.dir / "unflatten"
    unflatten.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{fake_dot.dir}/unflatten.args'\nexec /bin/cat\n")
    unflatten.chmod(0o755)
    result = run("--max-width", "40", input="digraph { rankdir=LR; a -> b }")
    assert result.returncode == 0
    assert (fake_dot.dir / "unflatten.args").read_text().split() == ["-f", "-l", "2", "-c", "2"]
    assert fake_dot.runs == 3
    assert "ranksep=0.2" in fake_dot.stdin(2)
    assert "rankdir=LR" in fake_dot.stdin(3)


class TestLatin1:
    def test_declared_latin1_reaches_dot_as_utf8(self, fake_dot, tmp_path):
        fake_dot.install(ONE_NODE)
        path = tmp_path / "g.dot"
        path.write_bytes(b'digraph { charset="latin1"; a [label="caf\xe9"] }')
        result = run(path)
        assert (result.returncode, result.stderr) == (0, b"")
        assert fake_dot.stdin() == 'digraph { charset="UTF-8"; a [label="café"] }'

    @needs_dot
    def test_graphviz_latin1_example_draws(self):
        example = pathlib.Path("/usr/share/doc/graphviz/examples/graphs/directed/Latin1.gv")
        if not example.exists():
            pytest.skip("Graphviz examples not installed")
        expected = example.read_bytes().decode("latin-1").split('"')[1]
        for args in ([], ["--classic"]):
            result = run(*args, example)
            assert (result.returncode, result.stderr) == (0, b"")
            assert expected in result.stdout.decode()


class TestUsage:
    @pytest.mark.parametrize("args", [
        ["--trim", "centre"],
        ["--color", "sometimes"],
        ["--max-width", "-1"],
        ["--max-width", "wide"],
        ["--max-label", "2.5"],
        ["--max-width", str(2**64)],
        ["--width", "3"],
        ["--palette", "8"],
        ["a.dot", "b.dot"],
        ["--ascii", "--classic"],
    ])
    def test_bad_arguments(self, fake_dot, args):
        result = run(*args, input="digraph {}")
        assert result.returncode == 2
        assert result.stdout == b""
        assert result.stderr.startswith(b"kresto: ")
        assert result.stderr.count(b"\n") == 1
        assert fake_dot.runs == 0

    def test_largest_count_is_accepted(self, fake_dot):
        fake_dot.install(ONE_NODE)
        result = run("--classic", "--max-width", str(2**64 - 1), input="digraph {}")
        assert (result.returncode, result.stdout.decode()) == (0, ONE_BOX)

    def test_no_input_on_a_terminal(self, fake_dot):
        code, out, err = run_on_terminal(stdin_is_terminal=True)
        assert (code, out) == (2, "")
        assert err.startswith("kresto: no input") and err.count("\n") == 1
        assert fake_dot.runs == 0

    def test_help(self):
        result = run("--help")
        assert (result.returncode, result.stderr) == (0, b"")
        for option in ("--max-width", "--trim", "--max-label", "--color", "--palette",
                       "--classic", "--ascii", "--no-pager", "--output", "--version"):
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


class TestInterrupt:
    """Ctrl-C while dot works: dot ends too, the command exits 130 and writes
    nothing. SIGTERM and SIGHUP end dot too, and the command by the signal."""

    def start(self, fake_dot, tmp_path, own_group):
        pid_file = tmp_path / "dot.pid"
        stand_in(fake_dot.dir, "dot", f'echo $$ > "{pid_file}"\nexec /bin/sleep 60\n')
        # (no core file when SIGQUIT ends the command)
        proc = subprocess.Popen(CLI + ["-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=own_group,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        proc.stdin.write(b"digraph { a }")
        proc.stdin.close()
        deadline = time.monotonic() + 30
        while not (pid_file.exists() and pid_file.read_text().strip()):
            assert time.monotonic() < deadline, "the stand-in dot never started"
            time.sleep(0.01)
        return proc, int(pid_file.read_text())

    @staticmethod
    def gone(pid):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return True
            # A zombie waiting for its parent counts as ended.
            try:
                if pathlib.Path(f"/proc/{pid}/stat").read_text().split(")")[1].split()[0] == "Z":
                    return True
            except FileNotFoundError:
                return True
            time.sleep(0.01)
        return False

    @pytest.mark.parametrize("to_group, sig, status", [
        (False, signal.SIGINT, 130),
        (True, signal.SIGINT, 130),
        (False, signal.SIGTERM, -signal.SIGTERM),
        (False, signal.SIGHUP, -signal.SIGHUP),
        (False, signal.SIGQUIT, -signal.SIGQUIT),
    ], ids=["process", "group", "terminate", "hang-up", "quit"])
    def test_ctrl_c(self, fake_dot, tmp_path, to_group, sig, status):
        proc, dot_pid = self.start(fake_dot, tmp_path, own_group=to_group)
        try:
            if to_group:
                os.killpg(proc.pid, sig)
            else:
                proc.send_signal(sig)
            assert proc.wait(timeout=30) == status
            assert proc.stdout.read() == b"" and proc.stderr.read() == b""
            assert self.gone(dot_pid)
        finally:
            proc.kill()
            proc.wait()
            try:
                os.kill(dot_pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


@needs_dot
def test_real_dot_smoke():
    result = run("--classic", EXAMPLE, "--max-width", "100")
    assert result.returncode == 0, result.stderr
    text = result.stdout.decode()
    assert "┌" in text and "┘" in text
    assert max(widths(text)) <= 100
    piped = run("--classic", "--max-width", "100", input=EXAMPLE.read_bytes())
    assert piped.stdout == result.stdout


GRAPHVIZ_EXAMPLES = sorted(pathlib.Path("/usr/share/doc/graphviz/examples/graphs").glob("*/*.gv*"))


@needs_dot
@pytest.mark.parametrize("example", GRAPHVIZ_EXAMPLES, ids=lambda p: p.name)
def test_classic_equals_the_module_on_graphviz_examples(example):
    """A compressed example goes through standard input, the others by name.
    Where the module refuses a file that is not UTF-8, the command may draw it."""
    data = example.read_bytes()
    if example.suffix == ".gz":
        data = gzip.decompress(data)
        args, stdin = ["-"], data
    else:
        args, stdin = [example], b""
    for options, kwargs in (([], {}), (["--color", "always"], {"no_color": False}),
                            (["--max-width", "80"], {"max_width": 80})):
        result = run("--classic", *options, *args, input=stdin)
        try:
            expected = kresto.render(data.decode("utf-8"), **kwargs)
        except UnicodeDecodeError:
            assert result.returncode == 0, result.stderr
            continue
        except RuntimeError as error:
            assert result.returncode == 1 and result.stdout == b""
            assert str(error).splitlines()[0].split(": ")[-1] in result.stderr.decode()
            continue
        assert result.returncode == 0, result.stderr
        assert result.stdout.decode() == expected


def test_wheel_installs_into_a_fresh_environment(tmp_path, fake_dot):
    """The wheel holds the extension, the command and the stubs, and works on its own."""
    wheels = tmp_path / "wheels"
    build = subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation", "--no-index",
         "--disable-pip-version-check", "-q", "-w", wheels, ROOT],
        capture_output=True, text=True, timeout=900, env={**os.environ, "PATH": f"{pathlib.Path(sys.executable).parent}:{os.defpath}"})
    assert build.returncode == 0, build.stderr
    (wheel,) = wheels.glob("kresto-*-cp313-cp313-*.whl")
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        info = next(n for n in names if n.endswith(".dist-info/METADATA")).rsplit("/", 1)[0]
        metadata = archive.read(f"{info}/METADATA").decode()
    version = importlib.metadata.version("kresto")
    assert f"kresto-{version}.data/scripts/kresto" in names
    assert not any("kresto_cli" in n or n.endswith("entry_points.txt") for n in names)
    assert "kresto-stubs/__init__.pyi" in names
    assert "kresto_faithful-stubs/__init__.pyi" in names
    for module in ("kresto", "kresto_faithful"):
        assert any(n.startswith(f"{module}.cpython-313") and n.endswith(".so") for n in names)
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
    command = env_dir / "bin" / "kresto"
    result = subprocess.run([command, "--classic", path], capture_output=True,
                            timeout=60, cwd=tmp_path)
    assert (result.returncode, result.stdout.decode(), result.stderr) == (0, ONE_BOX, b"")
    version_line = subprocess.run([command, "--version"], capture_output=True, text=True,
                                  timeout=60)
    assert version_line.stdout == f"kresto {version}\n"

    checked = tmp_path / "use.py"
    checked.write_text("import kresto, kresto_faithful\nreveal_type(kresto.render_file('g.dot'))\n"
                       "reveal_type(kresto_faithful.draw_file('g.dot'))\n")
    mypy = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--python-executable",
         env_dir / "bin" / "python", checked],
        capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert mypy.returncode == 0, mypy.stdout
    assert 'Revealed type is "' in mypy.stdout
    for revealed in mypy.stdout.split('Revealed type is "')[1:]:
        assert revealed.split('"')[0] in ("str", "builtins.str")
    drawn = subprocess.run([env_dir / "bin" / "python", "-c",
                            "import kresto_faithful; print(kresto_faithful.draw_file('g.dot'), end='')"],
                           capture_output=True, timeout=60, cwd=tmp_path)
    faithful = subprocess.run([command, "--color", "never", path], capture_output=True,
                              timeout=60, cwd=tmp_path)
    assert (drawn.returncode, drawn.stdout) == (0, faithful.stdout)
