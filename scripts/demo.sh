#!/usr/bin/env bash
# Installs what drawing needs (scripts/setup.sh: Graphviz, the build tools
# and the module; none of the test tools) and renders an example graph to the
# terminal.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/.venv/bin/kresto" "${1:-$root/examples/pipeline.dot}"
