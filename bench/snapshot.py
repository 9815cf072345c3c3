"""Draws every Graphviz example graph in every option set the tests use, into
one file per graph and option set, so that two builds can be compared byte
for byte:

  python bench/snapshot.py OUTDIR [--command PATH] [--module-path DIR]
  diff -r OLD NEW

Each drawing is the command's standard output followed by its standard error
and exit status (so a changed message or a changed cut report shows too).
The drawings run side by side, one process a processor.
"""
import argparse
import concurrent.futures
import glob
import gzip
import os
import pathlib
import shutil
import subprocess
import sys

EXAMPLES = "/usr/share/doc/graphviz/examples/graphs"
ROOT = pathlib.Path(__file__).resolve().parent.parent

# name -> extra arguments of the command (colour sets use --color always)
OPTION_SETS = {
    "faithful": [],
    "faithful-w80": ["--max-width", "80"],
    "faithful-w120": ["--max-width", "120"],
    "faithful-c16": ["--color", "always", "--palette", "16"],
    "faithful-c256": ["--color", "always", "--palette", "256"],
    "faithful-ctrue": ["--color", "always", "--palette", "truecolor"],
    "classic": ["--classic"],
    "classic-w80": ["--classic", "--max-width", "80"],
    "classic-color": ["--classic", "--color", "always"],
}


def examples():
    paths = sorted(glob.glob(f"{EXAMPLES}/*/*.gv") + glob.glob(f"{EXAMPLES}/*/*.gv.gz"))
    for path in paths:
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            data = f.read()
        name = os.path.basename(path).removesuffix(".gz").removesuffix(".gv")
        yield name, data


def draw(command, name, data, set_name, args, out):
    color = [] if "--color" in args else ["--color", "never"]
    proc = subprocess.run([command, "--no-pager", *color, *args, "-"], input=data,
                          capture_output=True, timeout=600)
    (out / f"{name}.{set_name}").write_bytes(
        proc.stdout + b"\n--- stderr\n" + proc.stderr + f"--- exit {proc.returncode}\n".encode())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--command", default=str(ROOT / ".venv" / "bin" / "kresto"))
    parser.add_argument("--sets", default=",".join(OPTION_SETS),
                        help="comma-separated option sets (default: all)")
    args = parser.parse_args()
    out = pathlib.Path(args.outdir)
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        for name, data in examples():
            for set_name in args.sets.split(","):
                jobs.append(pool.submit(draw, args.command, name, data, set_name,
                                        OPTION_SETS[set_name], out))
        for job in jobs:
            job.result()
    print(f"snapshot: {len(jobs)} drawings in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
