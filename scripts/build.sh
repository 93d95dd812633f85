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
export WINEPREFIX="$root/build/mingw/wineprefix"
# One wineserver for the whole test run saves a start per program. The first
# program a fresh wineserver runs also starts Wine's own services, which keep
# that program's standard output open as long as they live: start them here
# with nothing attached, or ctest would wait on a test's output pipe for them.
WINEDEBUG=-all /usr/lib/wine/wineserver -p600 2>/dev/null || true
"$root/tools/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true
