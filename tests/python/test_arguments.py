import pathlib

import pytest

import kresto

# Every case below fails before `dot` would run, so no graph is laid out.
DOT = "digraph { a }"


@pytest.mark.parametrize("call, exc, message", [
    (lambda: kresto.render(DOT, 80), TypeError,
     "render() takes 1 positional arguments but 2 were given"),
    (lambda: kresto.render_file("x.dot", 80, "end"), TypeError,
     "render_file() takes 1 positional arguments but 3 were given"),
    (lambda: kresto.render(DOT, width=80), TypeError,
     "render() got an unexpected keyword argument 'width'"),
    (lambda: kresto.render(DOT, path="x"), TypeError,
     "render() got an unexpected keyword argument 'path'"),
    (lambda: kresto.render_file(dot_source="x"), TypeError,
     "render_file() got an unexpected keyword argument 'dot_source'"),
    (lambda: kresto.render(DOT, dot_source=DOT), TypeError,
     "render() got multiple values for argument 'dot_source'"),
    (lambda: kresto.render_file("a", path="b"), TypeError,
     "render_file() got multiple values for argument 'path'"),
    (lambda: kresto.render(), TypeError,
     "render() missing 1 required positional argument: 'dot_source'"),
    (lambda: kresto.render(max_width=3), TypeError,
     "render() missing 1 required positional argument: 'dot_source'"),
    (lambda: kresto.render_file(), TypeError,
     "render_file() missing 1 required positional argument: 'path'"),
])
def test_binding_errors(no_dot, call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("kwargs, exc, starts", [
    (dict(dot_source=b"digraph {}"), TypeError, "argument 'dot_source': "),
    (dict(dot_source=None), TypeError, "argument 'dot_source': "),
    (dict(dot_source=DOT, max_width=2.5), TypeError, "argument 'max_width': "),
    (dict(dot_source=DOT, max_width="80"), TypeError, "argument 'max_width': "),
    (dict(dot_source=DOT, max_label=1.0), TypeError, "argument 'max_label': "),
    (dict(dot_source=DOT, trim=None), TypeError, "argument 'trim': "),
    (dict(dot_source=DOT, trim=b"end"), TypeError, "argument 'trim': "),
    (dict(dot_source=DOT, no_color=0), TypeError, "argument 'no_color': "),
    (dict(dot_source=DOT, no_color=1), TypeError, "argument 'no_color': "),
    (dict(dot_source=DOT, no_color=None), TypeError, "argument 'no_color': "),
    (dict(dot_source=DOT, no_color="yes"), TypeError, "argument 'no_color': "),
])
def test_conversion_type_errors(no_dot, kwargs, exc, starts):
    with pytest.raises(exc) as info:
        kresto.render(**kwargs)
    assert str(info.value).startswith(starts)


def test_integer_conversion_message_is_the_interpreters():
    with pytest.raises(TypeError) as info:
        kresto.render(DOT, max_width=2.5)
    assert str(info.value) == (
        "argument 'max_width': 'float' object cannot be interpreted as an integer")


@pytest.mark.parametrize("value, message", [
    (-1, "can't convert negative int to unsigned"),
    (2**64, "int too big to convert"),
])
@pytest.mark.parametrize("name", ["max_width", "max_label"])
def test_counts_out_of_range_raise_overflow_without_prefix(no_dot, name, value, message):
    with pytest.raises(OverflowError) as info:
        kresto.render(DOT, **{name: value})
    assert str(info.value) == message


def test_lone_surrogate_raises_unicode_encode_error(no_dot):
    with pytest.raises(UnicodeEncodeError):
        kresto.render("digraph { \udc80 }")
    with pytest.raises(UnicodeEncodeError):
        kresto.render(DOT, trim="sm\ud800art")


@pytest.mark.parametrize("trim", ["centre", "Centre", "", " smart", "smart "])
def test_unknown_trim_is_value_error_before_dot_runs(no_dot, trim):
    with pytest.raises(ValueError) as info:
        kresto.render(DOT, trim=trim)
    assert str(info.value) == "unknown trim strategy: " + trim
    with pytest.raises(ValueError):
        kresto.render_file("/nonexistent/file.dot", trim=trim)


def test_conversion_order(no_dot):
    # dot_source first, then max_width, trim, max_label, no_color; trim is
    # parsed only after every argument converted.
    with pytest.raises(TypeError, match="dot_source"):
        kresto.render(1, max_width=-1)
    with pytest.raises(OverflowError):
        kresto.render(DOT, max_width=-1, trim=None)
    with pytest.raises(TypeError, match="'trim'"):
        kresto.render(DOT, trim=None, max_label=-1)
    with pytest.raises(OverflowError):
        kresto.render(DOT, max_label=-1, no_color=0)
    with pytest.raises(TypeError, match="no_color"):
        kresto.render(DOT, trim="centre", no_color=0)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class StrSubclass(str):
    pass


@pytest.mark.parametrize("kwargs", [
    dict(trim="SMART"), dict(trim="End"), dict(trim="sTaRt"), dict(trim="middle"),
    dict(max_width=None, max_label=None), dict(max_width=True), dict(max_width=Index(80)),
    dict(max_label=Index(0)), dict(max_width=2**64 - 1), dict(no_color=False),
    dict(trim=StrSubclass("end")),
])
def test_accepted_arguments_reach_dot(no_dot, kwargs):
    # Accepted arguments get as far as running `dot`, which is missing here.
    with pytest.raises(RuntimeError, match="command not found"):
        kresto.render(DOT, **kwargs)
    with pytest.raises(RuntimeError, match="command not found"):
        kresto.render(dot_source=StrSubclass(DOT), **kwargs)


def test_numpy_booleans_are_accepted_for_no_color(no_dot):
    np = pytest.importorskip("numpy")
    for value in (np.True_, np.False_, np.bool_(True)):
        with pytest.raises(RuntimeError, match="command not found"):
            kresto.render(DOT, no_color=value)
    for value in (np.int64(1), np.float64(0.0), np.array(True)):
        with pytest.raises(TypeError, match="argument 'no_color': "):
            kresto.render(DOT, no_color=value)


def test_render_file_takes_only_str_paths(tmp_path):
    path = tmp_path / "g.dot"
    path.write_text(DOT)
    with pytest.raises(TypeError, match="argument 'path': "):
        kresto.render_file(pathlib.Path(path))
    with pytest.raises(TypeError, match="argument 'path': "):
        kresto.render_file(bytes(path))
