#!/usr/bin/env bash
# Makes the README's pictures from the demo's own output (run scripts/demo.sh
# first): the HTML page in headless Chromium, the clipboard's HTML as a page
# that keeps only the pasted fragment shows it, the RTF document as
# LibreOffice Writer lays it out (converted to PDF, then to PNG), and the
# SVG picture, which the README shows as it is.
# Needs: apt-get install chromium libreoffice-writer poppler-utils
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/out/demo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=820,668 \
  --screenshot="$root/docs/demo-html.png" "file://$demo/console.html" >/dev/null 2>&1

# The clipboard's HTML Format, cut by its own byte offsets as a program that
# pastes it does, alone in an otherwise empty page: no head, no style sheet.
/usr/bin/python3 - "$demo/clipboard.html-format" "$work/pasted.html" <<'PY'
import re, sys
payload = open(sys.argv[1], "rb").read()
start = int(re.search(rb"StartFragment:(\d+)", payload).group(1))
end = int(re.search(rb"EndFragment:(\d+)", payload).group(1))
with open(sys.argv[2], "wb") as page:
    page.write(b"<!DOCTYPE html><meta charset=\"utf-8\"><body>" + payload[start:end] + b"</body>")
PY
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/chromium" --hide-scrollbars \
  --window-size=820,640 --screenshot="$root/docs/demo-clipboard.png" "file://$work/pasted.html" >/dev/null 2>&1

# Consolas is not on a Linux machine: let Liberation Mono stand in for it, as
# the closest fixed-pitch face, instead of whatever fontconfig would pick.
cat > "$work/fonts.conf" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <alias binding="same"><family>Consolas</family><prefer><family>Liberation Mono</family></prefer></alias>
</fontconfig>
XML
cp "$demo/console.rtf" "$work/"
(cd "$work" && FONTCONFIG_FILE="$work/fonts.conf" libreoffice --headless --convert-to pdf console.rtf >/dev/null 2>&1)
# The first page at 110 dpi, cut to the text (the page's margins left out).
pdftoppm -r 110 -png -singlefile -f 1 -l 1 -x 92 -y 92 -W 680 -H 700 "$work/console.pdf" "$root/docs/demo-rtf"
ls -l "$root/docs/demo-html.png" "$root/docs/demo-clipboard.png" "$root/docs/demo-rtf.png"

# The SVG picture is its own picture: the demo's file, as the demo wrote it.
cp "$demo/console.svg" "$root/docs/demo.svg"
ls -l "$root/docs/demo.svg"
