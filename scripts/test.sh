#!/usr/bin/env bash
# Sets everything up, then runs every test: the C++ tests through CTest and
# the Python tests through pytest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
venv="$root/.venv"
export PATH="$venv/bin:$PATH"

build="$root/build/tests"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKRESTO_BUILD_TESTS=ON -DKRESTO_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

cd "$root"
python -m pytest -q tests/python
