"""The `kresto` command: draw a Graphviz DOT graph as box-drawing text.

    kresto [FILE] [--max-width N] [--trim STRATEGY] [--max-label N]
           [--color {auto,always,never}]

FILE is read with kresto.render_file; without FILE (or with "-") the graph is
read from standard input.  Exit status: 0 on success, 1 when rendering fails,
2 on a usage error.
"""

import argparse
import os
import shutil
import sys

import kresto

PROG = "kresto"
EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2
# What a shell reports for a process ended by SIGPIPE.
EXIT_BROKEN_PIPE = 128 + 13
EXIT_INTERRUPTED = 128 + 2

_COUNT_LIMIT = 2**64


def _version():
    from importlib import metadata

    try:
        return metadata.version("kresto")
    except metadata.PackageNotFoundError:
        return "unknown"


def _count(text):
    """An argparse type: a decimal count from 0 to 2**64 - 1."""
    try:
        value = int(text, 10)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if not 0 <= value < _COUNT_LIMIT:
        raise argparse.ArgumentTypeError(f"out of range: {text!r}")
    return value


def build_parser():
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Draw a Graphviz DOT graph as Unicode box-drawing text.",
        epilog="Graphviz's `dot` must be on the PATH. "
               "NO_COLOR (set and not empty) turns automatic colour off.",
    )
    parser.add_argument(
        "file", metavar="FILE", nargs="?",
        help='the DOT file to draw; "-" or none: read standard input')
    parser.add_argument(
        "--max-width", metavar="N", type=_count,
        help="fit the drawing into N columns (default: the terminal's width "
             "when standard output is a terminal, otherwise no limit)")
    parser.add_argument(
        "--trim", choices=("end", "start", "middle", "smart"), default="smart",
        help="how over-long labels are shortened (default: %(default)s)")
    parser.add_argument(
        "--max-label", metavar="N", type=_count,
        help="shorten labels longer than N characters")
    parser.add_argument(
        "--color", choices=("auto", "always", "never"), default="auto",
        help="colour node borders with ANSI escapes; auto: only when standard "
             "output is a terminal and NO_COLOR is unset or empty "
             "(default: %(default)s)")
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    return parser


def _isatty(stream):
    try:
        return stream is not None and stream.isatty()
    except (ValueError, OSError):
        return False


def use_color(mode, stdout, environ):
    if mode == "always":
        return True
    if mode == "never":
        return False
    return _isatty(stdout) and not environ.get("NO_COLOR")


def default_width(stdout):
    """The terminal's width when `stdout` is one, else None (no limit)."""
    if not _isatty(stdout):
        return None
    columns = shutil.get_terminal_size(fallback=(0, 0)).columns
    return columns if columns > 0 else None


def _read_stdin():
    data = sys.stdin.buffer.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError("stream did not contain valid UTF-8") from None


def _describe(exc):
    if isinstance(exc, MemoryError) and not str(exc):
        return "out of memory"
    if not isinstance(exc, Exception):
        return f"internal error: {exc}"
    return str(exc)


def _run(argv):
    parser = build_parser()
    args = parser.parse_args(argv)

    from_stdin = args.file is None or args.file == "-"
    if from_stdin and (sys.stdin is None or (args.file is None and _isatty(sys.stdin))):
        parser.print_usage(sys.stderr)
        print(f"{PROG}: error: no input: give a FILE or pipe a graph into standard input",
              file=sys.stderr)
        return EXIT_USAGE

    max_width = args.max_width if args.max_width is not None else default_width(sys.stdout)
    options = dict(
        max_width=max_width,
        trim=args.trim,
        max_label=args.max_label,
        no_color=not use_color(args.color, sys.stdout, os.environ),
    )
    try:
        if from_stdin:
            text = kresto.render(_read_stdin(), **options)
        else:
            text = kresto.render_file(args.file, **options)
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as exc:  # kresto's internal failures derive from BaseException
        print(f"{PROG}: {_describe(exc)}", file=sys.stderr)
        return EXIT_FAILURE

    _write_all(sys.stdout.buffer, text.encode("utf-8"))
    sys.stdout.buffer.flush()
    return EXIT_OK


def _write_all(stream, data):
    # A large write into a pipe whose reader has just gone can come back
    # short instead of failing; the next write then raises BrokenPipeError.
    view = memoryview(data)
    while view:
        view = view[stream.write(view):]


def main(argv=None):
    try:
        return _run(argv)
    except BrokenPipeError:
        # The reader went away (`kresto big.dot | head`).  Point stdout at
        # /dev/null so the flush at interpreter exit has nowhere to fail.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
        return EXIT_BROKEN_PIPE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED


if __name__ == "__main__":
    sys.exit(main())
