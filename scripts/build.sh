#!/usr/bin/env bash
# Configures and builds everything (vantorle.dll, the stand-in host, tests,
# benchmark) in build/mingw, and readies the build's Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -- -j"$(nproc)"
# The build's own Wine prefixes: one for console programs, one for programs with
# windows (see tools/run-with-display). Made once; each takes a few seconds.
for prefix in "$root/build/mingw/wineprefix" "$root/build/mingw/wineprefix-display"; do
  if [ ! -f "$prefix/system.reg" ]; then
    echo "Creating the Wine prefix $(basename "$prefix") (once)..."
    WINEPREFIX="$prefix" "$root/tools/wine-run" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
done
