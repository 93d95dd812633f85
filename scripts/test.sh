#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test
# under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$root/build/mingw"
ctest --output-on-failure -j2 "$@"
