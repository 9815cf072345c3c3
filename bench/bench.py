"""kresto benchmark: where the time of a render goes, next to `dot` itself.

For every input (a ladder of generated graphs and the Graphviz example
graphs) it runs, interleaved in the same loop:

  render   kresto.render with the real `dot`
  dot      `dot -Tjson0` alone on the same text
  replay   kresto.render with a stand-in `dot` that replays the recorded json0
  standin  that stand-in alone, started the way Python starts a child

and, in short bursts spread over the same loop, draw_bench on the recorded
json0: reading it and drawing it inside one process, without any child, both
ways (classic and faithful). At the end it measures the size of the
faithful pictures of the example graphs with the density tool, and reads
the faithful and the classic pictures back with the read-back tool, when
they are at hand; and it fits the example graphs to 120 and 80 columns with
the command, counting what was laid out again, shortened and cut. It prints
tables and asserts
nothing.
"""
import argparse
import glob
import gzip
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import unicodedata

import graphs

import kresto

EXAMPLES = "/usr/share/doc/graphviz/examples/graphs"
READBACK = os.environ.get("KRESTO_READBACK", "/work/shared/tools/readback.py")
DENSITY = os.environ.get("KRESTO_DENSITY", "/work/shared/tools/density.py")
LADDER = {
    "chain": (10, 50, 100, 500, 1000, 2000, 5000),
    "tree": (10, 50, 100, 500, 1000, 2000, 5000),
    "cluster": (10, 50, 100, 500, 1000, 2000, 5000),
    # dot needs minutes for a labelled random DAG of 5,000 nodes
    "dag": (10, 50, 100, 500, 1000, 2000),
    # Big and dense graphs as tools write them: long edges between any
    # earlier node and any later one, complete graphs, a wide fan-out, many
    # loops on one node, many parallel edges (the size is the nodes, or the
    # loops and edges).
    "longdag": (200, 300, 500, 1000, 2000),
    "complete": (20, 30, 40),
    "fan": (300,),
    "loops": (100, 300, 500),
    "parallel": (2000,),
}
# The same in the other three directions, at the sizes the targets name.
OTHER_RANKDIRS = ("LR", "BT", "RL")
TURNED = {"longdag": (200, 500, 1000, 2000), "complete": (30,), "fan": (300,), "loops": (500,),
          "parallel": (2000,)}
# Inputs whose command memory and read-back are measured beside the times.
SCALE = ("longdag", "complete", "fan", "loops", "parallel")


def inputs(quick, only):
    """(name, DOT text) of every input, or of those whose name the regular
    expression `only` finds."""
    picked = lambda name: only is None or re.search(only, name)
    for family, sizes in LADDER.items():
        for n in sizes:
            if (quick and n > 500) or not picked(f"{family}-{n}"):
                continue
            yield f"{family}-{n}", graphs.FAMILIES[family](n)
    for rankdir in OTHER_RANKDIRS:
        for family, sizes in TURNED.items():
            for n in sizes:
                name = f"{family}-{rankdir.lower()}-{n}"
                if (quick and n > 500) or not picked(name):
                    continue
                yield name, graphs.FAMILIES[family](n, rankdir=rankdir)
    for path in sorted(glob.glob(f"{EXAMPLES}/*/*.gv") + glob.glob(f"{EXAMPLES}/*/*.gv.gz")):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode()
        except UnicodeDecodeError:
            text = data.decode("latin-1")
        name = os.path.basename(path).removesuffix(".gz").removesuffix(".gv")
        if picked(f"ex:{name}"):
            yield f"ex:{name}", text


def run_dot(text):
    """Seconds of one `dot -Tjson0` run on the text."""
    t0 = time.perf_counter()
    subprocess.run(["dot", "-Tjson0"], input=text.encode(), stdout=subprocess.PIPE,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0


def record_dot(text):
    """One `dot -Tjson0` run: (seconds, stdout, exit code)."""
    t0 = time.perf_counter()
    proc = subprocess.run(["dot", "-Tjson0"], input=text.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0, proc.stdout, proc.returncode


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def repetitions(dot_seconds):
    if dot_seconds > 2.0:
        return 1
    if dot_seconds > 0.5:
        return 2
    if dot_seconds > 0.1:
        return 4
    return 9


class Replay:
    """Switches PATH between the real `dot` and the replaying stand-in."""

    def __init__(self, replay_dir):
        self.real = os.environ["PATH"]
        self.fake = replay_dir + os.pathsep + self.real
        self.stand_in = os.path.join(replay_dir, "dot")

    def render(self, text, json_path):
        os.environ["KRESTO_REPLAY"] = json_path
        os.environ["PATH"] = self.fake
        try:
            return kresto.render(text)
        finally:
            os.environ["PATH"] = self.real

    def alone(self, text, json_path):
        env = dict(os.environ, KRESTO_REPLAY=json_path)
        proc = subprocess.run([self.stand_in], input=text.encode(), stdout=subprocess.PIPE,
                              env=env, check=True)
        return proc.stdout


def fmt_ms(seconds):
    ms = seconds * 1000
    return f"{ms:.0f}" if ms >= 100 else f"{ms:.1f}" if ms >= 10 else f"{ms:.2f}"


def readback(build):
    """The read-back figures of both drawings over the example graphs."""
    if not os.path.exists(READBACK):
        print(f"read-back: {READBACK} not found (set KRESTO_READBACK), skipped")
        return
    files = sorted(glob.glob(f"{EXAMPLES}/*/*.gv") + glob.glob(f"{EXAMPLES}/*/*.gv.gz"))
    drawer = os.path.join(build, "draw_file")
    print()
    # The faithful drawing draws a four-way cell only where two lines cross,
    # so --strict-crossings is its reading.
    for name, cmd, extra in (("faithful", drawer, []), ("faithful --guess", drawer, ["--guess"]),
                             ("faithful --guess --strict-crossings", drawer, ["--guess", "--strict-crossings"]),
                             # it measures text in display cells, as a terminal shows it
                             ("faithful --guess --strict-crossings --cells display", drawer,
                              ["--guess", "--strict-crossings", "--cells", "display"]),
                             ("classic", drawer + " --classic", [])):
        proc = subprocess.run([sys.executable, READBACK, *files, "--drawer", cmd, "--json", *extra],
                              stdout=subprocess.PIPE, text=True)
        try:
            result = json.loads(proc.stdout)
        except json.JSONDecodeError:
            print(f"read-back ({name}): the tool failed")
            continue
        tot = result["total"]
        recs = [r for r in result["files"] if r.get("recall") is not None]
        worst = sorted(recs, key=lambda r: r["recall"])[:5]
        fmt = lambda x: "-" if x is None else f"{x:.3f}"
        print(f"read-back ({name}): recall {fmt(tot['recall'])} precision {fmt(tot['precision'])}; "
              "lowest recall: " + ", ".join(f"{os.path.basename(r['file'])} {r['recall']:.2f}" for r in worst))
    print("read-back targets (faithful): recall >= 0.97, precision >= 0.95, no file below 0.85; "
          "label-less and same-label nodes need --guess, which follows dot's coordinates")


def peak_kib(argv, text):
    """Seconds and peak resident memory (KiB) of one run of argv on text.
    GNU time measures it: a child forked from this interpreter would carry
    the interpreter's own peak over its exec."""
    t0 = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], input=text.encode(),
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.perf_counter() - t0, int(proc.stderr.decode(errors="replace").split()[-1])


def read_back(path, build):
    """Read-back recall and precision of the faithful drawing of one file."""
    drawer = os.path.join(build, "draw_file")
    proc = subprocess.run([sys.executable, READBACK, path, "--drawer", drawer, "--json", "--guess",
                           "--strict-crossings", "--cells", "display"], stdout=subprocess.PIPE, text=True)
    try:
        total = json.loads(proc.stdout)["total"]
        return total["recall"], total["precision"]
    except (json.JSONDecodeError, KeyError):
        return None, None


def scale_figures(rows, texts, build, command, work):
    """The big and dense inputs: own time over dot's, the command's peak
    memory over dot's, and the faithful drawing's read-back."""
    scale = [r for r in rows if r["input"].split("-")[0] in SCALE]
    if not scale:
        return
    print()
    head = (f"{'input':<20} {'dot s':>7} {'f-own ms':>9} {'f-own/dot':>9} {'cmd MiB':>8} {'dot MiB':>8} "
            f"{'cmd/dot':>7} {'recall':>7} {'precis.':>7}")
    print(head)
    print("-" * len(head))
    have_readback = os.path.exists(READBACK)
    for r in scale:
        text = texts[r["input"]]
        _, dot_kib = peak_kib(["dot", "-Tjson0"], text)
        _, cmd_kib = peak_kib([command, "--no-pager", "--color", "never", "-"], text)
        recall = precision = None
        if have_readback:
            path = os.path.join(work, r["input"] + ".gv")
            with open(path, "w") as f:
                f.write(text)
            recall, precision = read_back(path, build)
        fmt = lambda x: "-" if x is None else f"{x:.3f}"
        own = r["faithful_own_over_dot"] * r["dot_s"]
        r.update({"command_peak_kib": cmd_kib, "dot_peak_kib": dot_kib, "readback_recall": recall,
                  "readback_precision": precision})
        print(f"{r['input']:<20} {r['dot_s']:>7.2f} {1000 * own:>9.1f} {100 * r['faithful_own_over_dot']:>8.2f}% "
              f"{cmd_kib / 1024:>8.1f} {dot_kib / 1024:>8.1f} {cmd_kib / max(dot_kib, 1):>7.2f} "
              f"{fmt(recall):>7} {fmt(precision):>7}")
        sys.stdout.flush()
    over = [r for r in scale if r["faithful_own_over_dot"] > 0.10 and not r["input"].startswith("loops")]
    slow_loops = [r for r in scale if r["input"].startswith("loops") and r["faithful_own_over_dot"] * r["dot_s"] > 1.0]
    heavy = [r for r in scale if r["command_peak_kib"] > 2 * r["dot_peak_kib"] + 30 * 1024]
    unread = [r for r in scale if r["readback_precision"] is not None and
              min(r["readback_recall"], r["readback_precision"]) < 0.99]
    print("targets: own at most 10% of dot's (loops: at most 1 s), command memory at most twice dot's "
          "+ 30 MiB, read-back recall and precision at least 0.99")
    for what, bad in (("own time", over + slow_loops), ("memory", heavy), ("read-back", unread)):
        print(f"scale: {what} off target on {len(bad)} of {len(scale)}"
              + (": " + ", ".join(r["input"] for r in bad) if bad else ""))


def sizes(build, work):
    """The size figures of the faithful drawing over the example graphs, by
    the density tool: its area over classic's, and its runs of rows (or
    columns) that show nothing but strokes passing straight through."""
    if not os.path.exists(DENSITY):
        print(f"size: {DENSITY} not found (set KRESTO_DENSITY), skipped")
        return
    files = example_files(work)
    drawer = os.path.join(build, "draw_file")
    proc = subprocess.run([sys.executable, DENSITY, *files, "--drawer", drawer, "--classic", drawer + " --classic",
                           "--json"], stdout=subprocess.PIPE, text=True)
    try:
        result = json.loads(proc.stdout)
    except json.JSONDecodeError:
        print("size: the density tool failed")
        return
    s = result["summary"]
    ratios = sorted((r["area_ratio"], os.path.basename(r["file"])) for r in result["files"] if "area_ratio" in r)
    print(f"size (faithful over classic, cells): median {s['median_area_ratio']:.2f} (target at most 1.0), "
          f"worst {s['max_area_ratio']:.2f} (at most 1.5): " + ", ".join(f"{n} {r:.2f}" for r, n in ratios[-3:][::-1]))
    print(f"size: drawings with a run of more than 2 pass-through rows {s['files_run_rows_over_2']}, of columns "
          f"{s['files_run_cols_over_2']} (target 0); longest runs {s['worst_run_rows']} rows, "
          f"{s['worst_run_cols']} columns; median {s['median_cols']:.0f} columns x {s['median_rows']:.0f} rows")


def fitting(command, work):
    """The fitting figures of the command over the example graphs, at 120 and
    80 columns: drawings that fit by packing their ranks closer alone, laid
    out again (labels wrapped, leaves staggered, ranks split or laid out
    closer, left to right), with labels
    shortened, and cut, with the nodes the cuts
    hide; the command's wall time beside dot's where extra layouts were
    needed; read-back at 120 columns."""
    if not os.path.exists(command):
        print(f"fitting: {command} not found (--command), skipped")
        return
    files = example_files(work)
    whole = {}  # each drawing's own width, unfitted
    for path in files:
        proc = subprocess.run([command, "--no-pager", "--color", "never", path], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        whole[path] = max((display_width(line) for line in proc.stdout.splitlines()), default=0)
    for width in ("120", "80"):
        cut = hidden = shortened = again = packed = 0
        slow = []
        for path in files:
            t0 = time.perf_counter()
            proc = subprocess.run([command, "--no-pager", "--color", "never", "--max-width", width, path],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            took = time.perf_counter() - t0
            said = re.search(r"drawing cut from \d+ to \d+ columns(; (\d+) nodes? hidden)?", proc.stderr)
            if said:
                cut += 1
                hidden += int(said.group(2) or 0)
            shortened += "shortened" in proc.stderr
            packed += not proc.stderr and whole[path] > int(width)
            if re.search("wrapped|staggered|ranks split|laid out closer|left to right", proc.stderr):
                again += 1
                if width == "120":
                    t0 = time.perf_counter()
                    subprocess.run(["dot", "-Tjson0", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    slow.append((os.path.basename(path), took, time.perf_counter() - t0))
        print(f"fitting --max-width {width}: {packed} of {len(files)} drawings fitted by packing their ranks "
              f"alone, {again} laid out again, {shortened} with "
              f"labels shortened, {cut} cut hiding {hidden} nodes (targets: at 120 at most 4 cut and 20 hidden; "
              f"at 80 at most 10 cut)")
        if slow:
            print("fitting: wall time of the command / of one dot -Tjson0, where it laid out again at 120: " +
                  ", ".join(f"{n} {1000 * a:.0f}/{1000 * b:.0f} ms" for n, a, b in slow))
    if os.path.exists(READBACK):
        proc = subprocess.run([sys.executable, READBACK, *files, "--drawer", command, "--max-width", "120",
                               "--guess", "--strict-crossings", "--cells", "display", "--json"],
                              stdout=subprocess.PIPE, text=True)
        try:
            tot = json.loads(proc.stdout)["total"]
            print(f"read-back (faithful --max-width 120 --guess --strict-crossings --cells display): "
                  f"recall {tot['recall']:.3f} precision {tot['precision']:.3f} (target at least 0.95 each)")
        except (json.JSONDecodeError, KeyError, TypeError):
            print("read-back at --max-width 120: the tool failed")


def display_width(text):
    """The terminal cells a line takes: wide characters two, combining marks none."""
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1
               for c in text)


def example_files(work):
    """The example graphs as files, the compressed ones written out into `work`."""
    files = []
    for path in sorted(glob.glob(f"{EXAMPLES}/*/*.gv") + glob.glob(f"{EXAMPLES}/*/*.gv.gz")):
        if path.endswith(".gz"):
            with gzip.open(path, "rb") as f:
                data = f.read()
            path = os.path.join(work, os.path.basename(path).removesuffix(".gz"))
            with open(path, "wb") as f:
                f.write(data)
        files.append(path)
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="build directory of bench/")
    ap.add_argument("--quick", action="store_true", help="graphs of up to 500 nodes only")
    ap.add_argument("--json", help="also write every figure to this file")
    ap.add_argument("--only", help="only the inputs whose name this regular expression finds "
                    "(e.g. 'longdag-500|complete-30|ex:'), the read-back of the examples with them")
    ap.add_argument("--command", default=os.path.join(os.path.dirname(sys.executable), "kresto"),
                    help="the kresto command, for its memory on the big graphs and the fitting figures")
    args = ap.parse_args()

    draw_bench = os.path.join(args.build, "draw_bench")
    replay = Replay(os.path.join(args.build, "replay"))
    work = tempfile.mkdtemp(prefix="kresto-bench-")
    rows = []
    texts = {}

    head = (f"{'input':<16} {'nodes':>5} {'edges':>5} {'cells':>9} {'dot ms':>8} "
            f"{'render ms':>9} {'replay-standin':>14} {'parse ms':>8} {'draw ms':>8} "
            f"{'own/dot':>8} {'read/dot':>8} {'ns/item':>7} {'heap KiB':>9} {'B/cell':>6} "
            f"{'read/json':>9} {'reps':>4} {'f-draw ms':>9} {'f-own/dot':>9} {'f/c size':>8}")
    print(head)
    print("-" * len(head))
    sys.stdout.flush()
    started = time.perf_counter()
    for name, text in inputs(args.quick, args.only):
        texts[name] = text
        seconds, out, code = record_dot(text)
        if code != 0:
            print(f"{name:<16} dot failed with code {code}")
            continue
        json_path = os.path.join(work, "layout.json")
        with open(json_path, "wb") as f:
            f.write(out)
        reps = repetitions(seconds)
        t_render, t_dot, t_replay, t_standin = [], [seconds], [], []
        # draw_bench runs in short bursts spread over the same loop as dot's
        # runs, so that both see the machine alike; each figure is the
        # median of the bursts' medians.
        bursts = sorted({0, reps // 2, reps - 1})
        budget = f"{(0.2 if reps == 1 else 0.3) / len(bursts):.3f}"
        classic_runs, faithful_runs = [], []
        failed = None
        for i in range(reps):
            try:
                t_render.append(timed(lambda: kresto.render(text)))
            except RuntimeError as e:
                failed = str(e).splitlines()[0][:60]
                break
            if i:
                t_dot.append(run_dot(text))
            t_replay.append(timed(lambda: replay.render(text, json_path)))
            t_standin.append(timed(lambda: replay.alone(text, json_path)))
            if i in bursts:
                for runs, extra in ((classic_runs, []), (faithful_runs, ["faithful"])):
                    proc = subprocess.run([draw_bench, json_path, budget, *extra], stdout=subprocess.PIPE,
                                          text=True, check=True)
                    runs.append(json.loads(proc.stdout))
        if failed:
            print(f"{name:<16} render failed: {failed}")
            continue
        med = statistics.median

        def merged(runs):
            out = dict(runs[0])
            for key in ("parse_us", "draw_us"):
                out[key] = med(r[key] for r in runs)
            return out

        b, fb = merged(classic_runs), merged(faithful_runs)
        own = (b["parse_us"] + b["draw_us"]) / 1e6
        f_own = (fb["parse_us"] + fb["draw_us"]) / 1e6
        items = b["nodes"] + b["edges"] + b["cells"]
        row = {
            "input": name, "nodes": b["nodes"], "edges": b["edges"], "cells": b["cells"],
            "dot_s": med(t_dot), "render_s": med(t_render),
            "replay_minus_standin_s": med(t_replay) - med(t_standin),
            "parse_s": b["parse_us"] / 1e6, "draw_s": b["draw_us"] / 1e6,
            "own_over_dot": own / med(t_dot), "read_over_dot": b["parse_us"] / 1e6 / med(t_dot),
            "ns_per_item": own * 1e9 / max(items, 1),
            "read_peak_bytes": b["read_peak"],
            "read_peak_over_json": b["read_peak"] / max(b["json_bytes"], 1),
            "layout_over_json": b["layout_bytes"] / max(b["json_bytes"], 1),
            "heap_peak_bytes": b["heap_peak"],
            "heap_bytes_per_cell": b["heap_peak"] / b["cells"] if b["cells"] else 0,
            "reps": reps,
            "faithful_draw_s": fb["draw_us"] / 1e6, "faithful_own_over_dot": f_own / med(t_dot),
            "faithful_text_cells": fb["text_cells"], "classic_text_cells": b["text_cells"],
            "size_ratio": fb["text_cells"] / b["text_cells"] if b["text_cells"] else 1.0,
        }
        rows.append(row)
        print(f"{name:<16} {row['nodes']:>5} {row['edges']:>5} {row['cells']:>9} "
              f"{fmt_ms(row['dot_s']):>8} {fmt_ms(row['render_s']):>9} "
              f"{fmt_ms(row['replay_minus_standin_s']):>14} {fmt_ms(row['parse_s']):>8} "
              f"{fmt_ms(row['draw_s']):>8} {100 * row['own_over_dot']:>7.2f}% "
              f"{100 * row['read_over_dot']:>7.2f}% "
              f"{row['ns_per_item']:>7.1f} {row['heap_peak_bytes'] / 1024:>9.0f} "
              f"{row['heap_bytes_per_cell']:>6.1f} {row['read_peak_over_json']:>8.2f}x {reps:>4} "
              f"{fmt_ms(row['faithful_draw_s']):>9} {100 * row['faithful_own_over_dot']:>8.2f}% "
              f"{row['size_ratio']:>8.2f}")
        sys.stdout.flush()

    print()
    print("own = parse + draw inside one process (draw_bench); replay-standin = render with "
          "a replaying stand-in dot minus the stand-in alone")
    print("cells: the canvas, from the size of its allocation (4 bytes a cell); heap: the "
          "peak of everything parse and draw hold at once, output text included")
    print("read/dot: parse alone over dot; read/json: the heap peak of parse alone (the "
          "layout it returns included) over the size of the json0 text")
    print("targets: own/dot and read/dot <= 2% from 500 nodes; own < 1 ms up to 50 nodes; "
          "grid at most 8 bytes a cell; read/json at most 3x; ns/item (own time per node + "
          "edge + cell) flat along a ladder")
    big = [r for r in rows if r["nodes"] >= 500]
    small = [r for r in rows if r["nodes"] <= 50]
    if big:
        worst = max(big, key=lambda r: r["own_over_dot"])
        print(f"worst own/dot from 500 nodes: {100 * worst['own_over_dot']:.2f}% ({worst['input']})")
        worst = max(big, key=lambda r: r["read_over_dot"])
        print(f"worst read/dot from 500 nodes: {100 * worst['read_over_dot']:.2f}% "
              f"({worst['input']})")
    if rows:
        worst = max(rows, key=lambda r: r["read_peak_over_json"])
        print(f"worst read heap over json0 size: {worst['read_peak_over_json']:.2f}x "
              f"({worst['input']}; the layout read keeps {worst['layout_over_json']:.2f}x)")
    if small:
        worst = max(small, key=lambda r: r["parse_s"] + r["draw_s"])
        print(f"slowest own time up to 50 nodes: "
              f"{1000 * (worst['parse_s'] + worst['draw_s']):.3f} ms ({worst['input']})")
    print("f-: the faithful drawing (draw_bench ... faithful); f/c size: its cells (rows times "
          "the longest row) over classic's")
    ladder_rows = [r for r in rows if not r["input"].startswith("ex:")]
    example_rows = [r for r in rows if r["input"].startswith("ex:")]
    for what, part in (("ladder", ladder_rows), ("example graphs", example_rows)):
        if part:
            worst = max(part, key=lambda r: r["faithful_own_over_dot"])
            over = sum(1 for r in part if r["faithful_own_over_dot"] > 0.10)
            print(f"faithful: worst own/dot on the {what} {100 * worst['faithful_own_over_dot']:.2f}% "
                  f"({worst['input']}), {over} of {len(part)} over 10%; target at most 10% at every size")
    for family in LADDER:
        ladder = [r for r in rows if re.fullmatch(rf"{family}-\d+", r["input"])]
        if len(ladder) >= 2:
            a, z = ladder[0], ladder[-1]
            items = lambda r: r["nodes"] + r["edges"] + r["faithful_text_cells"]
            grow = (z["faithful_draw_s"] / max(a["faithful_draw_s"], 1e-9)) / (items(z) / max(items(a), 1))
            print(f"faithful: {family} draw time {a['input']} -> {z['input']}: x{z['faithful_draw_s'] / max(a['faithful_draw_s'], 1e-9):.0f} "
                  f"for x{items(z) / max(items(a), 1):.0f} items (nodes + edges + cells), ratio {grow:.2f}")
    examples = [r["size_ratio"] for r in rows if r["input"].startswith("ex:")]
    if examples:
        print(f"faithful: size over classic on the example graphs (canvas cells): median "
              f"{statistics.median(examples):.2f}, worst {max(examples):.2f}")
    scale_figures(rows, texts, args.build, args.command, work)
    if args.only is None or re.search(args.only, "ex:"):
        print()
        sizes(args.build, work)
        readback(args.build)
        print()
        fitting(args.command, work)
    print(f"benchmark time: {time.perf_counter() - started:.0f} s")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
