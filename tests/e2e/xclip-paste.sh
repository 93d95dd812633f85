#!/usr/bin/env bash
# A program that is not ours reads the clipboard: host.exe runs VANTORLE /H
# CLIP: in a Wine console on a virtual X display, and xclip, an X11 program,
# reads what Wine's X11 driver offers of it: the HTML fragment as text/html
# and the RTF document as text/rtf. check-clipboard.py then compares them with
# a text save and an HTML page save of the same console.
# Usage: xclip-paste.sh HOST_EXE (with WINEPREFIX set, as ctest sets it)
#
# The run uses the build's display prefix (see tools/run-with-display), whose
# wineserver is stopped at the end, and waits in the host (waitfor) while
# xclip reads, since Wine offers the formats only while their owner lives.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
host=$1
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix of the build folder}"
export WINEPREFIX="${WINEPREFIX}-display"
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows="Z:${work//\//\\}"

# The session for the host, which reads "\\n" and "\\\\" as escapes; the
# characters beyond ASCII go into the file as themselves.
/usr/bin/python3 - "$work/session.txt" "$windows" <<'PY'
import sys
path, folder = sys.argv[1], sys.argv[2]
lines = [
    "buffer 60 12", "cls",
    "color 0A C:\\\\work> ", "color 0F build --colour",
    "color 07 \\nh\u00e9llo <w\u00f6rld> & ", "color 4F  \u2713 done ",
    "color 1E \\n\U0001F600 pair \U0001D11E clef", "color 07 \\n",
    "color 0D \\n\u4e2d\u6587 text \u2190 ", "color 2F            ",
    "vantorle /Q %s\\plain.txt" % folder,
    "vantorle /Q %s\\page.html" % folder,
    "vantorle /Q /H CLIP:",
    "echo clipboard set",
    "waitfor %s\\release 60" % folder,
]
open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
PY

inner='
  "$tools/run-in-console" "$host" -f "$work/session.txt" > "$work/host.log" 2>&1 &
  for _ in $(seq 1 300); do
    xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx text/html && break
    sleep 0.2
  done
  xclip -o -selection clipboard -t TARGETS > "$work/targets" 2>&1
  xclip -o -selection clipboard -t text/html > "$work/pasted.html" 2>>"$work/xclip.log"
  xclip -o -selection clipboard -t text/rtf > "$work/pasted.rtf" 2>>"$work/xclip.log"
  touch "$work/release"
  wait
  /usr/lib/wine/wineserver -k 2>/dev/null; /usr/lib/wine/wineserver -w 2>/dev/null
'
export tools host work
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner"
echo "targets offered: $(tr '\n' ' ' < "$work/targets")"
if ! grep -q "clipboard set" "$work/host.log"; then
  echo "the host did not get as far as the clipboard:"; cat "$work/host.log"; exit 1
fi
exec /usr/bin/python3 "$here/check-clipboard.py" --pasted "$work/page.html" "$work/plain.txt" \
  "$work/pasted.html" "$work/pasted.rtf"
