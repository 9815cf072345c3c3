#!/usr/bin/env bash
# Sets everything up, builds the benchmark helpers and prints the benchmark
# table, then the command's time next to `dot`. Extra arguments go to
# bench.py (--quick, --json FILE).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
venv="$root/.venv"
export PATH="$venv/bin:$PATH"

build="$root/build/bench"
cmake -S "$root/bench" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null
cd "$root/bench"
python bench.py --build "$build" "$@"
# The command's wall time next to `dot` alone on a small graph.
python command_speed.py --command "$venv/bin/kresto" --replay "$build/replay"
