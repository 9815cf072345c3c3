"""Hostile input, for the command and both modules: each input is a small
generated file that must end in a drawing or in one clean failure, with
nothing of the input's terminal escapes in any output, and with the old
output file kept when the drawing cannot be made or written.

These run the real `dot`: what they check is how its failures reach the
user, not any drawing."""
import os
import resource
import shutil
import subprocess

import pytest

import kresto
import kresto_faithful
from test_cli import CLI, run

SANITIZED = os.environ.get("KRESTO_SANITIZED") == "1"
needs_dot = pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz not installed")

OSC = b"\x1b]52;c;cm0gLXJmIH4K\x07\x1b]0;PWNED\x07"
COMMENTS = b"".join(b"// comment line %d, padding padding padding\n" % i for i in range(40000))
OLD = "the drawing of an earlier run\n"


def internal_error(exc_type):
    return exc_type.__name__ == "InternalError" and exc_type.__bases__ == (BaseException,)


# id, the file, the command's exit status (faithful, classic) and a text its
# message holds, the module's exception type (None: it draws) and a text its
# message holds.
CASES = [
    ("osc-in-layout-name", b'digraph{ layout="' + OSC + b'"; a }',
     (1, 1), r'Layout type: "\x1b]52;c;cm0gLXJmIH4K\x07\x1b]0;PWNED\x07" not recognized',
     RuntimeError, r"\x1b]0;PWNED\x07"),
    ("osc-in-record-label", b'digraph{ a [shape=record label="{' + OSC + b'|<"] }',
     (1, 1), r"bad label format {\x1b]52;", RuntimeError, "bad label format"),
    ("error-beyond-the-pipe", b"digraph{ a -> ; }\n" + COMMENTS,
     (1, 1), "syntax error in line 1 near ';'", RuntimeError, "syntax error in line 1 near ';'"),
    # The faithful drawing gives the box its label's size: a small drawing.
    ("huge-node", b"digraph{a [width=10000 height=10000 fixedsize=true]; a->b}\n",
     (0, 1), "is larger than the limit of 64000000 cells", internal_error, "64000000"),
    ("escapes-in-a-label", b'digraph{ a [label="x\x1b[2Jy\x07z\xe2\x80\xae"]; a -> b }',
     (0, 0), None, None, None),
    ("comments-only", b"// nothing\n/* to draw */\n",
     (1, 1), "no graph in the input", RuntimeError, "incomplete JSON"),
]


def assert_clean_message(err, status):
    """One line (or none, for a drawing), no control byte but its line feed."""
    if status == 0:
        assert err == b""
        return
    assert err.startswith(b"kresto: ") and err.endswith(b"\n") and err.count(b"\n") == 1, err
    assert not any(b < 0x20 and b != 0x0A for b in err), err
    assert b"\xe2\x80\xae" not in err


@needs_dot
@pytest.mark.parametrize("case_id, source, status, says, _exc, _text", CASES,
                         ids=[c[0] for c in CASES])
@pytest.mark.parametrize("drawing", [[], ["--classic"]], ids=["faithful", "classic"])
def test_command(tmp_path, case_id, source, status, says, _exc, _text, drawing):
    status = status[1 if drawing else 0]
    path = tmp_path / "g.dot"
    path.write_bytes(source)
    out = tmp_path / "out.txt"
    out.write_text(OLD)
    result = run(*drawing, "--color", "never", "-o", out, path)
    assert result.returncode == status, result.stderr
    assert result.stdout == b""
    assert_clean_message(result.stderr, status)
    if status != 0:
        assert says in result.stderr.decode()
    drawn = out.read_bytes()
    if status != 0:
        assert drawn == OLD.encode()
    # (Labels are drawn as the drawings draw them: controls never reach the
    # terminal; the classic drawing shows format characters as they are.)
    assert b"\x1b" not in drawn and b"\x07" not in drawn
    assert sorted(p.name for p in tmp_path.iterdir()) == ["g.dot", "out.txt"]


@needs_dot
@pytest.mark.parametrize("case_id, source, _status, _says, exc, text", CASES,
                         ids=[c[0] for c in CASES])
def test_module(tmp_path, case_id, source, _status, _says, exc, text):
    path = tmp_path / "g.dot"
    path.write_bytes(source)
    for call in (lambda: kresto.render(source.decode()), lambda: kresto.render_file(str(path))):
        if exc is None:
            drawn = call()
            assert "\x1b" not in drawn and "\x07" not in drawn
            continue
        with pytest.raises(BaseException) as info:
            call()
        assert exc(info.type) if exc is internal_error else info.type is exc
        message = str(info.value)
        assert text in message
        assert "\x1b" not in message and "\x07" not in message


@needs_dot
@pytest.mark.parametrize("case_id, source, status, says, _exc, _text", CASES,
                         ids=[c[0] for c in CASES])
def test_faithful_module(tmp_path, case_id, source, status, says, _exc, _text):
    """kresto_faithful draws what the command draws, and fails as it fails."""
    path = tmp_path / "g.dot"
    path.write_bytes(source)
    for call in (lambda: kresto_faithful.draw(source.decode()),
                 lambda: kresto_faithful.draw_file(path)):
        if status[0] == 0:
            drawn = call()
            assert "\x1b" not in drawn and "\x07" not in drawn
            continue
        with pytest.raises(RuntimeError) as info:
            call()
        message = str(info.value)
        assert says in message
        assert "\x1b" not in message and "\x07" not in message


def test_names_from_outside_are_shown_visibly(tmp_path, fake_dot):
    name = "\x1b]0;PWNED\x07\u202e.dot"
    result = run(tmp_path / name)
    assert result.returncode == 1
    assert result.stderr.decode() == (
        f"kresto: {tmp_path}/\\x1b]0;PWNED\\x07\\u202e.dot: No such file or directory\n")
    result = run("--trim", "\x1b[2J")
    assert result.returncode == 2
    assert_clean_message(result.stderr, 1)


def limited(resource_id, soft):
    def set_limit():
        resource.setrlimit(resource_id, (soft, resource.RLIM_INFINITY))
    return set_limit


@pytest.mark.skipif(SANITIZED, reason="the address sanitizer needs more address space")
def test_endless_input_under_a_memory_limit(fake_dot):
    result = subprocess.run(CLI + ["/dev/zero"], capture_output=True, timeout=120,
                            preexec_fn=limited(resource.RLIMIT_AS, 1_000_000 * 1024))
    assert result.returncode == 1
    assert result.stderr == b"kresto: /dev/zero: out of memory while reading\n"
    assert fake_dot.runs == 0


def test_failed_write_keeps_the_old_file(fake_dot, tmp_path):
    fake_dot.install({"name": "G", "bb": "0,0,1000,36", "objects": [
        {"_gvid": i, "name": f"n{i}", "pos": f"{30 + 60 * i},18", "width": "0.75",
         "height": "0.5", "label": f"n{i}"} for i in range(16)]})
    folder = tmp_path / "out"
    folder.mkdir()
    out = folder / "out.txt"
    out.write_text(OLD)
    result = subprocess.run(CLI + ["--classic", "-o", str(out), "-"], input=b"digraph {}",
                            capture_output=True, timeout=60,
                            preexec_fn=limited(resource.RLIMIT_FSIZE, 200))
    assert (result.returncode, result.stderr) == (1, f"kresto: {out}: File too large\n".encode())
    assert out.read_text() == OLD
    assert [p.name for p in folder.iterdir()] == ["out.txt"]
