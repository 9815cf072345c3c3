"""Figures for the kresto_faithful module, printed, asserting nothing:

  python bench/faithful_module.py [--calls N] [--command PATH]

- identity: draw_file() against `kresto --color never --no-pager FILE` for
  every Graphviz example graph (compressed ones decompressed first), and
  draw() of the text for those that are UTF-8;
- threads: the same draws of the larger examples in one thread and in 8,
  wall clock and the ratio;
- calls: N calls (10,000 by default) of draw() with a stand-in dot that
  replays a recorded layout, and of failing calls: open descriptors, child
  processes and resident memory before and after;
- cost: what the call itself adds beside the drawing: the binding's work on
  a call that fails at once (a missing file), the decoding of the drawing
  into a str, against the whole call with the replayed layout.
"""
import argparse
import concurrent.futures
import gc
import gzip
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import kresto_faithful

EXAMPLES = "/usr/share/doc/graphviz/examples/graphs"


def example_files(folder):
    """Every example as a plain file in `folder` (compressed ones unpacked)."""
    files = []
    for path in sorted(pathlib.Path(EXAMPLES).glob("*/*.gv*")):
        if path.suffix == ".gz":
            plain = folder / path.stem
            plain.write_bytes(gzip.decompress(path.read_bytes()))
            files.append(plain)
        else:
            files.append(path)
    return files


def identity(files, command):
    same = differ = both_failed = 0
    for path in files:
        result = subprocess.run([command, "--color", "never", "--no-pager", str(path)],
                                capture_output=True, timeout=600)
        try:
            drawn = kresto_faithful.draw_file(path)
        except RuntimeError:
            both_failed += result.returncode == 1
            differ += result.returncode != 1
            continue
        ok = result.returncode == 0 and drawn == result.stdout.decode()
        try:
            ok = ok and kresto_faithful.draw(path.read_text(encoding="utf-8")) == drawn
        except UnicodeDecodeError:
            pass
        same += ok
        differ += not ok
        if not ok:
            print(f"  differs: {path.name}")
    print(f"identity: {same} of {len(files)} examples byte-identical to the command, "
          f"{both_failed} refused by both, {differ} different")


def threads(files):
    # The examples on which dot takes longest, drawn twice each.
    timed = []
    for path in files:
        start = time.perf_counter()
        try:
            kresto_faithful.draw_file(path)
        except RuntimeError:
            continue
        timed.append((time.perf_counter() - start, path))
    work = [p for _, p in sorted(timed, reverse=True)[:8]] * 2
    total = sum(t for t, _ in sorted(timed, reverse=True)[:8]) * 2

    def run_all(workers):
        start = time.perf_counter()
        if workers == 1:
            for path in work:
                kresto_faithful.draw_file(path)
        else:
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                list(pool.map(kresto_faithful.draw_file, work))
        return time.perf_counter() - start

    one = min(run_all(1) for _ in range(3))
    eight = min(run_all(8) for _ in range(3))
    print(f"threads: {len(work)} draws (about {total:.2f} s of work) take {one:.2f} s in one "
          f"thread and {eight:.2f} s in 8 on {os.cpu_count()} processors: "
          f"{one / eight:.2f} times as fast")


def rss_kib():
    for line in pathlib.Path("/proc/self/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def children():
    me = str(os.getpid())
    found = 0
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
            except OSError:
                continue
            found += stat.rsplit(")", 1)[1].split()[1] == me
    return found


def with_replayed_dot(folder, layout):
    """PATH set to a stand-in dot that replays `layout` (a json0 text)."""
    (folder / "layout.json").write_text(layout)
    dot = folder / "dot"
    replay = pathlib.Path(__file__).parent.parent / "build" / "bench" / "replay" / "dot"
    if replay.exists():
        shutil.copy(replay, dot)
        os.environ["KRESTO_REPLAY"] = str(folder / "layout.json")
    else:
        dot.write_text(f"#!/bin/sh\n/bin/cat >/dev/null\nexec /bin/cat '{folder}/layout.json'\n")
        dot.chmod(0o755)
    os.environ["PATH"] = f"{folder}:{os.environ['PATH']}"


def calls(n, source, missing):
    def batch(count):
        for i in range(count):
            kresto_faithful.draw(source, max_width=None if i % 2 else 40)
            try:
                kresto_faithful.draw_file(missing)
            except RuntimeError:
                pass
            try:
                kresto_faithful.draw(source, palette="none")
            except ValueError:
                pass

    import warnings
    warnings.simplefilter("ignore", kresto_faithful.CutWarning)
    batch(200)
    gc.collect()
    fds, kids, rss = len(os.listdir("/proc/self/fd")), children(), rss_kib()
    start = time.perf_counter()
    batch(n)
    took = time.perf_counter() - start
    gc.collect()
    print(f"calls: {n} drawings and {2 * n} failures in {took:.1f} s: descriptors {fds} -> "
          f"{len(os.listdir('/proc/self/fd'))}, child processes {kids} -> {children()}, "
          f"resident memory {rss} -> {rss_kib()} KiB")


def cost(source, missing):
    def median_us(call, repeat=2000):
        samples = []
        for _ in range(repeat):
            start = time.perf_counter_ns()
            call()
            samples.append(time.perf_counter_ns() - start)
        return statistics.median(samples) / 1000

    def failing():
        try:
            kresto_faithful.draw_file(missing, max_width=80, color=False, palette="16")
        except RuntimeError:
            pass

    def opening():
        try:
            os.open(missing, os.O_RDONLY)
        except OSError:
            pass

    drawn = kresto_faithful.draw(source)
    raw = drawn.encode()
    binding = median_us(failing) - median_us(opening)
    decoding = median_us(lambda: raw.decode())
    whole = median_us(lambda: kresto_faithful.draw(source), repeat=300)
    print(f"cost: the binding's own work {binding:.1f} us a call (a failing call less the "
          f"failed open), the str of a {len(raw)}-byte drawing {decoding:.1f} us: "
          f"{binding + decoding:.1f} us beside a whole call of {whole:.0f} us "
          "(a replayed layout, the stand-in dot's start included)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=10_000)
    parser.add_argument("--command", default=str(pathlib.Path(sys.executable).parent / "kresto"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        files = example_files(folder)
        identity(files, args.command)
        threads(files)
        example = pathlib.Path(EXAMPLES) / "directed" / "clust4.gv"
        source = example.read_text()
        layout = subprocess.run(["dot", "-Tjson0"], input=source, capture_output=True,
                                text=True, check=True).stdout
        with_replayed_dot(folder, layout)
        missing = str(folder / "missing.dot")
        cost(source, missing)
        calls(args.calls, source, missing)


if __name__ == "__main__":
    main()
