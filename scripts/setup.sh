#!/usr/bin/env bash
# Prepares a machine for building and testing kresto: Debian packages, a
# virtual environment on the pyenv CPython 3.13 in .venv, and the module
# installed into it. Safe to run again; it only does what is missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
packages=(graphviz graphviz-doc libgtest-dev nlohmann-json3-dev libutf8proc-dev libexpat1-dev libcli11-dev g++ make clang-19 libclang-rt-19-dev)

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
  rm -rf "$venv"
  "$python" -m venv "$venv"
fi
"$venv/bin/python" -m pip install -q --disable-pip-version-check \
  "scikit-build-core>=0.10" cmake ninja pytest numpy mypy </dev/null
"$venv/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation "$root" </dev/null
