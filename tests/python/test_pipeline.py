import shutil

import pytest

import kresto
from conftest import graph, node

ONE_BOX = "\n\n  ┌───┐\n  │ a │\n  └───┘\n"
ONE_NODE = graph("0,0,54,36", [node(0, "a", 27, 18)])

needs_dot = pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz not installed")


def widths(text):
    return [len(line) for line in text.split("\n")]


@needs_dot
@pytest.mark.parametrize("no_color", [True, False])
def test_empty_graph_is_one_line_feed(no_color):
    assert kresto.render("digraph {}", no_color=no_color) == "\n"


@needs_dot
def test_single_node_with_real_dot():
    assert kresto.render("digraph { a }") == ONE_BOX


def test_single_node_box(fake_dot):
    fake_dot.install(ONE_NODE)
    assert kresto.render("digraph { a }") == ONE_BOX


def test_result_is_the_same_for_positional_and_keyword_source(fake_dot):
    fake_dot.install(ONE_NODE)
    assert kresto.render(dot_source="digraph { a }") == kresto.render("digraph { a }")


def wide_graph(labels, width_in=0.75):
    """Nodes side by side, 1.5 inches apart."""
    nodes = [node(i, f"n{i}", 54 + 108 * i, 18, w=width_in, label=label)
             for i, label in enumerate(labels)]
    return graph(f"0,0,{108 * len(labels)},36", nodes)


class TestWidthFitting:
    SHORT = wide_graph([f"n{i}" for i in range(10)])

    @pytest.mark.parametrize("max_width", [0, 1, 4, True])
    def test_widths_below_five_are_ignored(self, fake_dot, max_width):
        fake_dot.install(self.SHORT)
        assert kresto.render("digraph {}", max_width=max_width) == kresto.render("digraph {}")

    def test_graph_that_fits_is_untouched(self, fake_dot):
        fake_dot.install(self.SHORT)
        plain = kresto.render("digraph {}")
        assert kresto.render("digraph {}", max_width=max(widths(plain)) + 5) == plain
        assert fake_dot.runs == 2

    def test_short_labels_are_cut_off_without_second_layout(self, fake_dot):
        fake_dot.install(self.SHORT)
        plain = kresto.render("digraph {}")
        assert max(widths(plain)) > 40
        fitted = kresto.render("digraph {}", max_width=40)
        assert fake_dot.runs == 2  # one layout per call
        assert max(widths(fitted)) <= 40
        assert fitted.split("\n") == [line[:40].rstrip() for line in plain.split("\n")]

    def test_long_quoted_label_is_rewritten_and_laid_out_again(self, fake_dot):
        long = "a_very_long_label_text_here"
        first = wide_graph([long] + [f"n{i}" for i in range(1, 6)], width_in=3)
        second = wide_graph(["a_ver..."] + [f"n{i}" for i in range(1, 6)])
        fake_dot.install(first, second)
        source = f'digraph {{ n0 [label="{long}"]; n0 -> n1 [label="{long}"] }}'
        text = kresto.render(source, max_width=30, trim="end")
        assert fake_dot.runs == 2
        assert fake_dot.stdin(2) == source.replace(f'label="{long}"', 'label="a_ver..."')
        assert "│ a_ver... │" in text
        assert max(widths(text)) <= 30

    def test_unquoted_label_is_shown_in_full_after_second_layout(self, fake_dot):
        long = "a_very_long_label_text_here"
        doc = wide_graph([long] + [f"n{i}" for i in range(1, 6)], width_in=3)
        fake_dot.install(doc)
        source = f"digraph {{ n0 [label = {long}] }}"
        text = kresto.render(source, max_width=30, trim="end")
        assert fake_dot.runs == 2
        assert fake_dot.stdin(2) == source
        # Drawn untrimmed, as far as the 30 columns reach.
        assert "│ a_very_long_label_t" in text

    def test_two_line_label_is_found_with_backslash_n(self, fake_dot):
        long = "first_line_is_long\\nsecond_line_is_long"
        doc = wide_graph([long] + [f"n{i}" for i in range(1, 6)], width_in=3)
        fake_dot.install(doc)
        source = f'digraph {{ n0 [label="{long}"] }}'
        kresto.render(source, max_width=30, trim="end")
        assert fake_dot.stdin(2) == 'digraph { n0 [label="first..."] }'

    def test_rewritten_label_stays_well_formed(self, fake_dot):
        # A label whose kept end is a backslash must not escape the closing quote.
        long = "C:\\\\dir\\\\a_quite_long_path\\\\"
        doc = wide_graph([long] + [f"n{i}" for i in range(1, 6)], width_in=3)
        fake_dot.install(doc)
        source = 'digraph { n0 [label="C:\\\\dir\\\\a_quite_long_path\\\\"] }'
        kresto.render(source, max_width=30, trim="start")
        rewritten = fake_dot.stdin(2)
        assert rewritten.startswith('digraph { n0 [label="...')
        assert rewritten.endswith('"] }')
        assert not rewritten.endswith('\\"] }')

    def test_error_of_second_layout_is_returned(self, fake_dot):
        long = "a_very_long_label_text_here"
        doc = wide_graph([long] + [f"n{i}" for i in range(1, 6)], width_in=3)
        fake_dot.install(doc, doc, codes=(0, 1), stderr="Error: second run\n")
        with pytest.raises(RuntimeError) as info:
            kresto.render(f'digraph {{ n0 [label="{long}"] }}', max_width=30)
        assert str(info.value) == "Graphviz `dot` exited with code Some(1): Error: second run\n"


class TestMaxLabel:
    def test_long_labels_are_trimmed_for_display_only(self, fake_dot):
        fake_dot.install(graph("0,0,300,36", [node(0, "a", 150, 18, w=4, label="abcdefghij")]))
        text = kresto.render("digraph {}", max_label=7, trim="end")
        assert "│ abcd... │" in text
        assert fake_dot.runs == 1

    @pytest.mark.parametrize("label, shown", [("abc", "abc"), ("abcd", "...")])
    def test_limit_is_inclusive(self, fake_dot, label, shown):
        fake_dot.install(graph("0,0,300,36", [node(0, "a", 150, 18, w=4, label=label)]))
        assert f"│ {shown} │" in kresto.render("digraph {}", max_label=3)

    def test_width_counts_bytes(self, fake_dot):
        fake_dot.install(graph("0,0,300,36", [node(0, "a", 150, 18, w=4, label="äöü")]))
        # Boxes are sized by bytes, and each character takes one cell.
        assert "│ äöü    │" in kresto.render("digraph {}", max_label=6)
        assert "│ ä...  │" in kresto.render("digraph {}", max_label=5, trim="end")


def test_control_characters_in_labels_cannot_break_rows_or_reach_the_terminal(fake_dot):
    edge = {"_gvid": 0, "tail": 0, "head": 1, "label": "say\x1b[31mred\nok",
            "pos": "27,72 27,36"}
    fake_dot.install(graph("0,0,200,108", [node(0, "a", 27, 90), node(1, "b", 27, 18)], [edge]))
    text = kresto.render("digraph { a -> b }")
    assert "\x1b" not in text
    assert "│say\ufffd[31mred ok" in text
    assert len(text.splitlines()) == 11


# Where dot concentrates edges it writes several splines into one "pos",
# separated by ";": the points come from the first spline, the end point from
# the last spline that has one.
def concentrated(pos):
    return graph("0,0,54,180", [node(0, "a", 27, 162), node(1, "b", 27, 18)],
                 [{"_gvid": 0, "tail": 0, "head": 1, "pos": pos}])


def test_concentrated_edge_draws_like_its_first_spline(fake_dot):
    fake_dot.install(concentrated("27,144 27,120;e,27,36 27,100 27,60"),
                     concentrated("e,27,36 27,144 27,120"))
    merged = kresto.render("digraph { a -> b }")
    plain = kresto.render("digraph { a -> b }")
    assert merged == plain
    assert "▼" in merged


@needs_dot
def test_concentrated_edges_with_real_dot():
    # Graphviz 2.43 writes several splines for some of these edges.
    pairs = ("n0 n5, n0 n9, n0 n10, n3 n7, n3 n10, n4 n6, n4 n8, n4 n10, n5 n9, n5 n10, "
             "n5 n11, n9 n10, n10 n11")
    edges = " ".join(f"{p.split()[0]} -> {p.split()[1]};" for p in pairs.split(", "))
    text = kresto.render("digraph { concentrate=true; " + edges + " }")
    assert "n10" in text and "n11" in text
    assert kresto.render("digraph { concentrate=true; a -> {b c d}; b -> {c d} }")
