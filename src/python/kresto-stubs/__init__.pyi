"""kresto: Convert Graphviz DOT files to ASCII box-drawing art."""

from typing import SupportsIndex

__all__ = ["render", "render_file"]

def render(
    dot_source: str,
    *,
    max_width: SupportsIndex | None = None,
    trim: str = "smart",
    max_label: SupportsIndex | None = None,
    no_color: bool = True,
) -> str:
    """Render a Graphviz DOT string to ASCII art.

    Args:
        dot_source: DOT graph source string.
        max_width: Optional maximum output width in characters.
        trim: Label trimming strategy: "end", "start", "middle", "smart" (default).
        max_label: Optional maximum label width in characters.
        no_color: If True, use border styles instead of ANSI colors (default: True).

    Returns:
        ASCII art string.

    Raises:
        RuntimeError: If graphviz `dot` is not found or the DOT source is invalid.
    """

def render_file(
    path: str,
    *,
    max_width: SupportsIndex | None = None,
    trim: str = "smart",
    max_label: SupportsIndex | None = None,
    no_color: bool = True,
) -> str:
    """Render a Graphviz DOT file to ASCII art.

    Args:
        path: Path to a .dot file.
        max_width: Optional maximum output width in characters.
        trim: Label trimming strategy: "end", "start", "middle", "smart" (default).
        max_label: Optional maximum label width in characters.
        no_color: If True, use border styles instead of ANSI colors (default: True).

    Returns:
        ASCII art string.

    Raises:
        RuntimeError: If graphviz `dot` is not found or the file can't be read.
    """
