#!/usr/bin/env bash
# Prepares this machine for kresto and installs the module into .venv.
#
#   scripts/setup.sh          what building and drawing need: Graphviz, a C++23
#                             compiler, the libraries the module and the command
#                             are built with (headers and static archives), a
#                             virtual environment in .venv on the pyenv CPython
#                             3.13 with the build tools, and the module, the
#                             command and the stubs installed into it
#   scripts/setup.sh --test   all that, and what the tests, the fuzzing and the
#                             benchmark need: GoogleTest, clang with libFuzzer,
#                             Graphviz's example graphs, pytest (with
#                             pytest-xdist, to use every processor), numpy,
#                             mypy, and GNU time for the benchmark's memory
#
# Safe to run again: it installs only what is missing, and builds and installs
# the module only when a file the build reads (src/, CMakeLists.txt,
# pyproject.toml, README.md, LICENSE) changed since the last install here, or
# the module does not import.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
with_tests=0
case "${1:-}" in
  "") ;;
  --test) with_tests=1 ;;
  *) echo "usage: scripts/setup.sh [--test]" >&2; exit 2 ;;
esac

packages=(graphviz g++ make libboost1.81-dev libutf8proc-dev libexpat1-dev libcli11-dev)
python_packages=("scikit-build-core>=0.10" cmake ninja)
if ((with_tests)); then
  packages+=(graphviz-doc libgtest-dev clang-19 libclang-rt-19-dev time)
  python_packages+=(pytest pytest-xdist numpy mypy)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq </dev/null
  $sudo apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
fi

pyenv_root=${PYENV_ROOT:-$HOME/.pyenv}
python=$(ls -d "$pyenv_root"/versions/3.13.*/bin/python3.13 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$python" ]; then
  echo "setup: no CPython 3.13 found under $pyenv_root/versions" >&2
  exit 1
fi

venv="$root/.venv"
if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys; sys.exit(sys.version_info < (3, 13))'; then
  echo "setup: making the virtual environment $venv" >&2
  rm -rf "$venv"
  "$python" -m venv "$venv"
fi
"$venv/bin/python" -m pip install -q --disable-pip-version-check "${python_packages[@]}" </dev/null

# The module is built again only when what the build reads changed.
stamp="$venv/.kresto-sources"
sources=$(cd "$root" && find src CMakeLists.txt pyproject.toml README.md LICENSE -type f -print0 |
  LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" = "$sources" ] &&
   "$venv/bin/python" -c 'import kresto' 2>/dev/null; then
  echo "setup: the installed module is up to date with the sources" >&2
else
  echo "setup: building and installing the module into $venv" >&2
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation "$root" </dev/null
  echo "$sources" > "$stamp"
fi
