#!/usr/bin/env bash
# The benchmark, in one command: builds vantorle_bench, runs the writer
# timings and the console capture timing under Wine, times the converters
# people would otherwise use (colorized-logs' ansi2html and ansi2txt, aha) on
# the same content, and prints every table.
#
#   scripts/bench.sh [RUNS]          (RUNS per figure, 21 by default)
#
# Environment: VANTORLE_BENCH_BUILD, the build folder (build/mingw by default).
# Our figures are measured inside the Windows program with
# QueryPerformanceCounter, so Wine's start-up is not in them; the other tools'
# figures are whole processes, start-up included.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-21}
build=${VANTORLE_BENCH_BUILD:-$root/build/mingw}
sizes=(3000 32766)

# What building needs, and the converters to compare with (python3-rich for
# its SVG export beside the SVG writer).
"$root/scripts/setup.sh"
missing=()
for p in colorized-logs aha python3-rich; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cd "$root"
if [ "$build" = "$root/build/mingw" ]; then
  cmake --preset mingw >/dev/null
else
  cmake --preset mingw -B "$build" >/dev/null
fi
cmake --build "$build" --target vantorle_bench -- -j2 >/dev/null

export WINEPREFIX="$build/wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix (once)..."
  "$root/tools/wine-run" wineboot -i >/dev/null 2>&1 || true
fi
WINEDEBUG=-all /usr/lib/wine/wineserver -p60 2>/dev/null || true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }
# A Windows program's standard output ends its lines with CR LF.
run() { "$root/tools/wine-run" "$@" | tr -d '\r'; }
bench="$build/bin/vantorle_bench.exe"

echo "## Machine"
echo
echo "- $(nproc) CPU cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "- $(/usr/lib/wine/wine64 --version), $(x86_64-w64-mingw32-g++-posix --version | head -1)"
echo "- colorized-logs $(dpkg-query -W -f='${Version}' colorized-logs), aha $(dpkg-query -W -f='${Version}' aha)"
echo "- python3-rich $(dpkg-query -W -f='${Version}' python3-rich), $(/usr/bin/python3 --version)"
echo
echo "## The generated content"
echo
for rows in "${sizes[@]}"; do
  run "$bench" figures "$rows" | sed 's/^/    /'
  run "$bench" ansi "$rows" "$(windows "$work/capture-$rows.ansi")"
done
echo
echo "## The stream's own conversions"
echo
run "$bench" check "$(windows "$work")" 300
echo
echo "## Our writers (open, write, close; median of $runs runs)"
echo
run "$bench" writers --runs "$runs" --folder "$(windows "$work")" \
  --tsv "$(windows "$work/writers.tsv")"
echo
echo "## The clipboard's payloads beside the file saves (median of $runs runs)"
echo
run "$bench" clipboard --runs "$runs" --rows 32766 --folder "$(windows "$work")"
echo
echo "## Console capture (beside the former 32-row reads, median of $runs runs)"
echo
"$root/tools/run-in-console" "$bench" capture --runs "$runs" || echo "(the capture benchmark failed: exit $?)"
echo
echo "## The usual converters on the same content, and the ratios"
echo
/usr/bin/python3 "$root/bench/compare.py" "$work/writers.tsv" "$work" "$runs" "${sizes[@]}"
