#!/usr/bin/env bash
# Configures and builds everything (vantorle.dll, the stand-in host, tests,
# benchmark) in build/mingw, and readies the build's Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -- -j"$(nproc)"
export WINEPREFIX="$root/build/mingw/wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix (once)..."
  "$root/tools/wine-run" wineboot -i >/dev/null 2>&1 || true
fi
# One wineserver for the whole run saves a start per program.
WINEDEBUG=-all /usr/lib/wine/wineserver -p60 2>/dev/null || true
