"""kresto_faithful: Graphviz DOT graphs as faithful Unicode box-drawing text.

The faithful drawing is the one the kresto command draws by default: a
picture of dot's layout from which the graph can be read back. Every
edge is one line from its tail's box to its head's, that crosses other
lines only at right angles and never runs along a box or a cluster
frame; arrowheads follow dir and the kind of graph; record fields, HTML-
like labels, edge, head and tail labels and the graph's label are shown
as Graphviz shows them; wide characters take two columns. (The kresto
module's render() returns the classic drawing instead.)

    import kresto_faithful
    print(kresto_faithful.draw("digraph { a -> b }"), end="")

Graphviz's dot must be on the PATH. The interpreter's lock is released
while dot runs and while the drawing is made, so threads draw side by
side; Ctrl-C ends dot and raises KeyboardInterrupt.
"""

from os import PathLike
from typing import Literal, SupportsIndex, TypeAlias

__all__ = ["draw", "draw_file", "CutWarning", "InternalError"]

_Palette: TypeAlias = Literal["16", "256", "truecolor"]

class CutWarning(UserWarning):
    """Warned when max_width cut a drawing; the message says what was cut."""

class InternalError(BaseException):
    """Internal failure of kresto_faithful: a broken invariant or an exhausted limit."""

def draw(
    dot_source: str,
    *,
    max_width: SupportsIndex | None = None,
    color: bool = False,
    palette: _Palette = "16",
) -> str:
    """Draw a Graphviz DOT text as the faithful drawing.

    Args:
        dot_source: the DOT text; every graph in it is drawn, one after
            another with a blank line between two.
        max_width: fit each drawing into this many columns, as the kresto
            command's --max-width does; None (the default) for no limit.
        color: colour the drawing with ANSI escape sequences (default: False).
        palette: the colours it may use: "16" (the default), "256" or
            "truecolor".

    Returns:
        The drawing: one line per row, each ended by a line feed.

    Raises:
        RuntimeError: Graphviz's dot is not found or fails, or its output
            cannot be read (the texts of kresto.render).

    Warns:
        CutWarning: max_width cut a drawing; the message says what fitting
            did (labels wrapped or shortened, the graph laid out again) and
            what was cut.
    """

def draw_file(
    path: str | bytes | PathLike[str] | PathLike[bytes],
    *,
    max_width: SupportsIndex | None = None,
    color: bool = False,
    palette: _Palette = "16",
) -> str:
    """Draw the Graphviz DOT file at path as the faithful drawing.

    The file is UTF-8 text, or Latin-1 when the graph declares
    charset=latin1, as Graphviz reads it. The options, the result and
    the errors are those of draw(); a file that cannot be read raises
    RuntimeError with the texts of kresto.render_file.
    """
