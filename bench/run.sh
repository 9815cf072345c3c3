#!/usr/bin/env bash
# Sets everything up, builds the benchmark helpers and prints the benchmark
# table, then the command's time next to `dot`. Extra arguments go to
# bench.py (--quick, --json FILE, --only REGEX).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" --test  # the example graphs come with the test tools
venv="$root/.venv"
export PATH="$venv/bin:$PATH"

build="$root/build/bench"
# Quiet when it works; the compiler's messages when it does not.
if ! log=$(cmake -S "$root/bench" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release 2>&1 &&
           cmake --build "$build" 2>&1); then
  echo "$log" >&2
  echo "bench: building the benchmark helpers failed" >&2
  exit 1
fi
cd "$root/bench"
python bench.py --build "$build" "$@"
# The command's wall time next to `dot` alone on a small graph.
python command_speed.py --command "$venv/bin/kresto" --replay "$build/replay"
