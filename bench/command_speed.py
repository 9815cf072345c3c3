"""The `kresto` command's wall time next to `dot -Tjson0` alone.

On a small graph, it runs in one interleaved loop `dot -Tjson0 FILE`, the
command with its default (faithful) drawing, and `kresto --classic`, each with
standard output into a pipe that is read to the end, and prints the medians
and the command's extra time over `dot`. With --replay (the directory of the
benchmark's stand-in `dot`), the loop also runs the command with that
stand-in replaying the recorded layout, and the stand-in alone: their
difference is the command's own time without the noise of a real layout.
It asserts nothing.
"""
import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def cpu():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def wall(argv, env=None):
    """Wall and CPU seconds of one run (CPU time of the run and its children)."""
    c0, t0 = cpu(), time.perf_counter()
    subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                   stderr=subprocess.DEVNULL, check=True, env=env)
    return time.perf_counter() - t0, cpu() - c0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--command", default=str(pathlib.Path(sys.executable).parent / "kresto"),
                        help="the kresto executable (default: the one beside this Python)")
    parser.add_argument("--graph", default=str(ROOT / "examples" / "pipeline.dot"))
    parser.add_argument("--runs", type=int, default=51)
    parser.add_argument("--replay", help="directory holding the stand-in `dot`")
    args = parser.parse_args()

    dot = shutil.which("dot")
    runs = {
        "dot -Tjson0": ([dot, "-Tjson0", args.graph], None),
        "kresto": ([args.command, "--no-pager", args.graph], None),
        "kresto --classic": ([args.command, "--classic", "--no-pager", args.graph], None),
    }
    if args.replay:
        recorded = tempfile.NamedTemporaryFile(prefix="kresto-layout-", suffix=".json")
        recorded.write(subprocess.run([dot, "-Tjson0", args.graph], capture_output=True,
                                      check=True).stdout)
        recorded.flush()
        env = {**os.environ, "KRESTO_REPLAY": recorded.name,
               "PATH": f"{args.replay}:{os.environ['PATH']}"}
        runs["stand-in dot"] = ([os.path.join(args.replay, "dot")], env)
        runs["kresto, stand-in"] = ([args.command, "--no-pager", args.graph], env)
    for argv, env in runs.values():  # warm the page cache
        wall(argv, env)
    times = {name: [] for name in runs}
    for _ in range(args.runs):
        for name, (argv, env) in runs.items():
            times[name].append(wall(argv, env))
    print(f"\ncommand time on {os.path.relpath(args.graph, ROOT)}, medians of {args.runs} "
          "interleaved runs (CPU: user + system of the run and its children):")
    print(f"  {'':<18} {'wall ms':>8} {'over':>8}   {'CPU ms':>7} {'over':>8}")
    medians = {name: [statistics.median(t[k] for t in runs_) * 1000 for k in (0, 1)]
               for name, runs_ in times.items()}
    for name, (ms, cpu_ms) in medians.items():
        base = "stand-in dot" if "stand-in" in name else "dot -Tjson0"
        if name == base:
            print(f"  {name:<18} {ms:8.2f} {'':>8}   {cpu_ms:7.2f}")
        else:
            print(f"  {name:<18} {ms:8.2f} {ms - medians[base][0]:+8.2f}   "
                  f"{cpu_ms:7.2f} {cpu_ms - medians[base][1]:+8.2f}   (over {base})")


if __name__ == "__main__":
    main()
