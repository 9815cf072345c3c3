#!/usr/bin/env bash
# Sets everything up and renders an example graph to the terminal.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/.venv/bin/kresto" "${1:-$root/examples/pipeline.dot}"
