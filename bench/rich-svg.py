#!/usr/bin/python3
"""The SVG export people would otherwise use: python3-rich reads ANSI-coloured
text (Text.from_ansi) and writes it as an SVG picture (Console.export_svg).

Usage: rich-svg.py SOURCE.ansi TARGET.svg
"""
import os
import sys

from rich.console import Console
from rich.text import Text


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as ansi:
        text = Text.from_ansi(ansi.read())
    with open(os.devnull, "w") as sink:
        console = Console(record=True, width=120, file=sink, color_system="truecolor")
        console.print(text, soft_wrap=True)
        picture = console.export_svg(title="console")
    with open(target, "w", encoding="utf-8") as svg:
        svg.write(picture)


if __name__ == "__main__":
    main()
