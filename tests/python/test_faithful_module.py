"""The kresto_faithful module: the command's faithful drawing in-process,
with the kresto module's errors, a CutWarning for what fitting cut, the
interpreter's lock released while dot runs, and Ctrl-C ending dot."""
import gzip
import json
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading
import time
import warnings

import pytest

import kresto
import kresto_faithful
from conftest import graph, node
from test_cli import GRAPHVIZ_EXAMPLES, ONE_NODE, WIDE, needs_dot, run, stand_in

RED = graph("0,0,54,36", [node(0, "a", 27, 18, fillcolor="red", color="blue")])


@needs_dot
@pytest.mark.parametrize("example", GRAPHVIZ_EXAMPLES, ids=lambda p: p.name)
def test_equals_the_command_on_graphviz_examples(example, tmp_path):
    path = example
    if example.suffix == ".gz":
        path = tmp_path / example.stem
        path.write_bytes(gzip.decompress(example.read_bytes()))
    result = run("--color", "never", "--no-pager", path)
    try:
        drawn = kresto_faithful.draw_file(path)
    except RuntimeError as error:
        assert result.returncode == 1 and result.stdout == b""
        assert str(error).splitlines()[0].split(": ")[-1] in result.stderr.decode()
        return
    assert result.returncode == 0, result.stderr
    assert drawn == result.stdout.decode()
    try:
        text = path.read_text(encoding="utf-8")
    except UnicodeDecodeError:
        return
    assert kresto_faithful.draw(text) == drawn


@pytest.mark.parametrize("doc, options, kwargs", [
    (WIDE, ["--max-width", "60"], {"max_width": 60}),
    (RED, ["--color", "always", "--palette", "16"], {"color": True}),
    (RED, ["--color", "always", "--palette", "256"], {"color": True, "palette": "256"}),
    (RED, ["--color", "always", "--palette", "truecolor"],
     {"color": True, "palette": "truecolor"}),
    (ONE_NODE, ["--max-width", "3"], {"max_width": 3}),
])
def test_options_ask_what_the_command_asks(fake_dot, doc, options, kwargs):
    fake_dot.install(doc)
    result = run(*options, input="digraph {}")
    assert result.returncode == 0
    with warnings.catch_warnings(record=True):
        warnings.simplefilter("always")
        assert kresto_faithful.draw("digraph {}", **kwargs) == result.stdout.decode()


def test_cut_is_warned_with_the_commands_words(fake_dot):
    fake_dot.install(WIDE)
    said = run("--max-width", "20", input="digraph {}").stderr.decode()
    assert said.startswith("kresto: labels shortened; drawing cut from ")
    with pytest.warns(kresto_faithful.CutWarning) as caught:
        kresto_faithful.draw("digraph {}", max_width=20)
    assert [str(w.message) for w in caught] == [said.removeprefix("kresto: ").rstrip("\n")]
    assert caught[0].filename == __file__
    assert issubclass(kresto_faithful.CutWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error", kresto_faithful.CutWarning)
        with pytest.raises(kresto_faithful.CutWarning):
            kresto_faithful.draw("digraph {}", max_width=20)


def test_several_graphs_and_none(fake_dot):
    one = json.dumps(ONE_NODE)
    fake_dot.install(one)
    single = kresto_faithful.draw("digraph { a }")
    fake_dot.install(one + "\n" + one)
    assert kresto_faithful.draw("digraph { a } digraph { a }") == single + "\n" + single
    fake_dot.install("")
    with pytest.raises(RuntimeError, match="^no graph in the input$"):
        kresto_faithful.draw("// nothing")


@pytest.mark.parametrize("call, exc, message", [
    (lambda: kresto_faithful.draw(), TypeError,
     "draw() missing required argument 'dot_source' (pos 1)"),
    (lambda: kresto_faithful.draw("g", 80), TypeError,
     "draw() takes at most 1 positional argument (2 given)"),
    (lambda: kresto_faithful.draw("g", max_widht=80), TypeError,
     "draw() got an unexpected keyword argument 'max_widht'. Did you mean 'max_width'?"),
    (lambda: kresto_faithful.draw(b"g"), TypeError,
     "draw() argument 'dot_source' must be str, not bytes"),
    (lambda: kresto_faithful.draw("g", max_width=2.5), TypeError,
     "draw() argument 'max_width' must be int or None, not float"),
    (lambda: kresto_faithful.draw("g", max_width=-1), ValueError,
     "draw() argument 'max_width' must be a non-negative int or None, not -1"),
    (lambda: kresto_faithful.draw("g", color=1), TypeError,
     "draw() argument 'color' must be bool, not int"),
    (lambda: kresto_faithful.draw("g", palette=256), TypeError,
     "draw() argument 'palette' must be str, not int"),
    (lambda: kresto_faithful.draw("g", palette="full"), ValueError,
     "draw() argument 'palette' must be '16', '256' or 'truecolor', not 'full'"),
    (lambda: kresto_faithful.draw_file(3), TypeError,
     "expected str, bytes or os.PathLike object, not int"),
    (lambda: kresto_faithful.draw_file("g", palette="16", path="h"), TypeError,
     "argument for draw_file() given by name ('path') and position (1)"),
])
def test_bad_arguments(no_dot, call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert info.type is exc and str(info.value) == message


def test_failures_raise_what_kresto_raises(tmp_path, monkeypatch, fake_dot):
    """Each failure, in both modules: the same type and the same text."""
    latin1 = tmp_path / "latin1.dot"
    latin1.write_bytes('digraph { "caf\xe9" }'.encode("latin-1"))

    def failures():
        yield "missing file", lambda m: m(str(tmp_path / "missing.dot"))
        yield "directory", lambda m: m(str(tmp_path))
        yield "not UTF-8", lambda m: m(str(latin1))
        yield "NUL in the name", lambda m: m("bad\0name.dot")

    for name, call in failures():
        got = []
        for render in (kresto.render_file, kresto_faithful.draw_file):
            with pytest.raises(RuntimeError) as info:
                call(render)
            got.append(str(info.value))
        assert got[0] == got[1], name

    def dot_failures():
        yield lambda: fake_dot.install("", code=3, stderr="Error: \x1b]0;x\x07 bad\n")
        yield lambda: fake_dot.install("", signal="KILL")
        yield lambda: fake_dot.install(b'{"bb": "0,0,1,1"')
        yield lambda: fake_dot.install(b'{"objects": []}')
        yield lambda: fake_dot.install(b"\xff")
        yield lambda: monkeypatch.setenv("PATH", str(tmp_path / "nowhere"))

    for install in dot_failures():
        install()
        got = []
        for render in (kresto.render, kresto_faithful.draw):
            with pytest.raises(RuntimeError) as info:
                render("digraph {}")
            got.append(str(info.value))
        assert got[0] == got[1]
        assert "\x1b" not in got[0]


def test_canvas_beyond_the_limit(fake_dot):
    fake_dot.install(graph("0,0,54,36", [node(0, "a", 27, 18, label="x" * 2_000_000)]))
    with pytest.raises(kresto_faithful.InternalError, match="limit of 1000000 cells"):
        kresto_faithful.draw("digraph {}")
    assert kresto_faithful.InternalError.__bases__ == (BaseException,)


def test_other_threads_run_while_dot_works(fake_dot):
    """The stand-in dot waits for a file that another Python thread writes
    once the call has started: held, the lock would keep that thread out."""
    flag = fake_dot.dir / "flag"
    stand_in(fake_dot.dir, "dot", f"""\
        i=0
        while [ ! -e '{flag}' ] && [ $i -lt 3000 ]; do /bin/sleep 0.01; i=$((i + 1)); done
        [ -e '{flag}' ] || exit 7
        /bin/cat >/dev/null
        echo '{json.dumps(ONE_NODE)}'
        """.replace("        ", ""))
    writer = threading.Timer(0.2, flag.write_text, ("",))
    writer.start()
    try:
        assert "a" in kresto_faithful.draw("digraph { a }")
    finally:
        writer.cancel()
        writer.join()


def test_ctrl_c_ends_dot(fake_dot, tmp_path):
    pid_file = tmp_path / "dot.pid"
    stand_in(fake_dot.dir, "dot", f'echo $$ > "{pid_file}"\nexec /bin/sleep 60\n')
    script = textwrap.dedent("""\
        import kresto_faithful, sys
        try:
            kresto_faithful.draw("digraph { a }")
        except KeyboardInterrupt:
            sys.exit(42)
        """)
    proc = subprocess.Popen([sys.executable, "-c", script], stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        while not (pid_file.exists() and pid_file.read_text().strip()):
            assert time.monotonic() < deadline, "the stand-in dot never started"
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        assert proc.wait(timeout=30) == 42, proc.stderr.read()
        dot_pid = int(pid_file.read_text())
        with pytest.raises(ProcessLookupError):
            os.kill(dot_pid, 0)
    finally:
        proc.kill()
        proc.wait()


def test_module_declarations_and_subinterpreters(fake_dot):
    fake_dot.install(ONE_NODE)
    expected = kresto_faithful.draw("digraph { a }")
    import _interpreters
    interp = _interpreters.create()  # with its own lock, as isolated as it gets
    try:
        out = tmp = pathlib.Path(fake_dot.dir) / "sub.txt"
        err = _interpreters.run_string(interp, textwrap.dedent(f"""\
            import kresto_faithful
            open({str(tmp)!r}, "w").write(kresto_faithful.draw("digraph {{ a }}"))
            """))
        assert err is None, err
        assert out.read_text() == expected
    finally:
        _interpreters.destroy(interp)


def test_help_says_what_the_faithful_drawing_is():
    text = kresto_faithful.__doc__
    assert text.startswith("kresto_faithful: ")
    assert "read back" in text and "classic" in text
    assert kresto_faithful.__all__ == ["draw", "draw_file", "CutWarning", "InternalError"]
    assert kresto_faithful.draw.__text_signature__ == (
        "(dot_source, *, max_width=None, color=False, palette=\"16\")")
