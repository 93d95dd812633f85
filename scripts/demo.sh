#!/usr/bin/env bash
# The Vantorle demo in one command: installs what is missing, builds, then runs
# the stand-in host (host.exe) in a Wine console. The host fills the console
# with a coloured sample (demo/session.txt) and saves it with VANTORLE as
# text, as HTML with a header line and row numbers, as RTF, as an SVG
# picture, as ANSI-coloured text and to the clipboard, printing each report.
# The files land in out/demo/.
#
# scripts/demo.sh                      set up, build (build/mingw), run
# scripts/demo.sh --no-build [FOLDER]  run with an existing build folder
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build="$root/build/mingw"
if [ "${1:-}" = "--no-build" ]; then
  build=$(cd "${2:-$build}" && pwd)
else
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh"
fi
export WINEPREFIX="$build/wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix (once)..."
  "$root/tools/wine-run" wineboot -i >/dev/null 2>&1 || true
fi

out="$root/out/demo"
rm -rf "$out"
mkdir -p "$out"

echo "== host.exe -f demo/session.txt, in a Wine console =="
# The host runs in the repository's root, so the session's relative names
# (out\demo\console.txt) land in out/demo/.
status=0
"$root/tools/run-in-console" "$build/bin/host.exe" -f demo/session.txt || status=$?

echo
echo "== The console, saved as plain text (out/demo/console.txt) =="
if [ -f "$out/console.txt" ]; then
  sed '1s/^\xEF\xBB\xBF//' "$out/console.txt"
fi
echo
echo "== The console, saved as ANSI-coloured text (out/demo/console.ans), printed back =="
if [ -f "$out/console.ans" ]; then
  cat "$out/console.ans"
fi
echo
echo "== Files in out/demo/ =="
ls -l "$out"
echo
echo "Open out/demo/console.html in a browser and out/demo/console.rtf in a word processor."
echo "The SVG picture is out/demo/console.svg (any browser); less -R out/demo/console.ans shows the ANSI text."
exit "$status"
