#!/usr/bin/env bash
# Makes the README's pictures from the demo's own output (run scripts/demo.sh
# first): the HTML page in headless Chromium, the RTF document as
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
ls -l "$root/docs/demo-html.png" "$root/docs/demo-rtf.png"

# The SVG picture is its own picture: the demo's file, as the demo wrote it.
cp "$demo/console.svg" "$root/docs/demo.svg"
ls -l "$root/docs/demo.svg"
