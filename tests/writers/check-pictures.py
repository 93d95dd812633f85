#!/usr/bin/python3
"""Renders SVG goldens with two renderers that owe nothing to this code,
librsvg's rsvg-convert and headless Chromium, and looks at the pixels:

- the picture has the size of its cells (the last column and the last row lie
  inside it, whole);
- the centre of chosen cells (spaces, so no glyph covers it) shows the
  palette colour of the cell's background;
- in a table drawn with box-drawing characters, the vertical strokes of a row
  whose runs are placed one by one line up with those of the rows above and
  below, which are each one run.

Both render at twice the picture's size, so a cell of 8 x 16 pixels is 16 x 32.

Usage: check-pictures.py GOLDEN_FOLDER
"""
import pathlib
import re
import subprocess
import sys
import tempfile

from PIL import Image

SCALE = 2
# The writers' built-in palette (output/Colour.cpp), by console colour number.
PALETTE = [0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099, 0x996600, 0xCCCCCC,
           0x666666, 0x3333FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF]
BLACK, BLUE, GREEN, RED, MAGENTA = PALETTE[0], PALETTE[1], PALETTE[2], PALETTE[4], PALETTE[5]


class Picture:
    """A golden and what its capture (tests/writers/GoldenTests.cpp) holds:
    its grid, cells whose background is known, and box-drawing columns."""

    def __init__(self, name, columns, rows, font_size=10, number_columns=0, heading_rows=0, probes=(),
                 box_columns=()):
        self.name = name
        self.columns = number_columns + columns
        self.rows = heading_rows + rows
        # A cell is 0.6 x 1.2 of the font, at 4/3 pixels per point.
        self.cell_width = 0.8 * font_size * SCALE
        self.cell_height = 1.6 * font_size * SCALE
        # Rows and columns of the console's cells; the heading's rows and the
        # numbers' columns come before them (negative numbers reach them).
        self.probes = [(heading_rows + row, number_columns + column, colour) for row, column, colour in probes]
        self.box_columns = box_columns

    def size(self):
        return round(self.columns * self.cell_width), round(self.rows * self.cell_height)


PICTURES = [
    Picture("svg-boxes.svg", 16, 6,
            probes=[(1, 1, BLUE), (1, 8, GREEN), (1, 12, GREEN), (1, 14, BLACK), (1, 15, MAGENTA),
                    (3, 6, BLACK), (3, 15, MAGENTA), (4, 14, MAGENTA), (5, 10, BLUE), (5, 15, MAGENTA)],
            box_columns=(0, 7, 13)),
    Picture("svg-colours.svg", 20, 7,
            probes=[(0, 3, BLACK), (0, 17, BLUE), (1, 2, BLUE), (3, 5, RED), (3, 8, BLACK), (6, 19, BLACK)]),
    # /T and /L at 12 points on a blue console: two heading rows, seven number columns.
    Picture("svg-header-numbers.svg", 10, 3, font_size=12, number_columns=7, heading_rows=2,
            probes=[(0, 9, BLUE), (1, 4, BLACK), (1, 5, BLACK), (2, 9, BLUE), (-1, 0, BLUE), (-1, 9, BLUE), (0, -7, BLUE)]),
]


def render_rsvg(svg, png):
    subprocess.run(["rsvg-convert", "--zoom", str(SCALE), "--output", str(png), str(svg)], check=True)
    return Image.open(png).convert("RGB")


def render_chromium(svg, png, size, folder):
    # The window is larger than the picture: the picture sits at the top left.
    width, height = size[0] // SCALE + 100, size[1] // SCALE + 100
    profile = tempfile.mkdtemp(prefix="profile-", dir=folder)
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--hide-scrollbars", "--user-data-dir=" + profile, "--force-device-scale-factor=%d" % SCALE,
                    "--window-size=%d,%d" % (width, height), "--screenshot=" + str(png), svg.as_uri()],
                   check=True, capture_output=True, timeout=120)
    return Image.open(png).convert("RGB").crop((0, 0) + size)


def colour_at(image, x, y):
    r, g, b = image.getpixel((int(x), int(y)))
    return (r << 16) | (g << 8) | b


def close(a, b, tolerance=6):
    return all(abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)) <= tolerance for s in (0, 8, 16))


def stroke_centre(image, picture, row, column, top, bottom):
    """The mean x of the bright pixels in a band of a cell (from `top` to
    `bottom`, fractions of the cell's height), looking half a cell to each
    side; None when there are none."""
    y0 = int((row + top) * picture.cell_height)
    y1 = int((row + bottom) * picture.cell_height)
    x0 = max(int((column - 0.5) * picture.cell_width), 0)
    x1 = min(int((column + 1.5) * picture.cell_width), image.size[0])
    xs = [x for x in range(x0, x1) for y in range(y0, y1) if sum(image.getpixel((x, y))) > 450]
    return sum(xs) / len(xs) if xs else None


def check(image, picture):
    problems = []
    # A renderer may round a fractional size either way.
    if any(abs(a - b) > 1 for a, b in zip(image.size, picture.size())):
        problems.append("size %s, the cells make %s" % (image.size, picture.size()))
        return problems
    for row, column, colour in picture.probes:
        found = colour_at(image, (column + 0.5) * picture.cell_width, (row + 0.5) * picture.cell_height)
        if not close(found, colour):
            problems.append("cell (%d, %d) is #%06x, expected #%06x" % (row, column, found, colour))
    for column in picture.box_columns:
        # Row 1's strokes are runs of their own; rows 0 and 2 are one run each.
        below_top = stroke_centre(image, picture, 0, column, 0.65, 0.95)
        middle = stroke_centre(image, picture, 1, column, 0.3, 0.7)
        above_bottom = stroke_centre(image, picture, 2, column, 0.05, 0.3)
        centres = [below_top, middle, above_bottom]
        if None in centres or max(centres) - min(centres) > 1.5:
            problems.append("box column %d: strokes at %s" % (column, centres))
    return problems


def main():
    folder = pathlib.Path(sys.argv[1])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="vantorle-pictures-") as work:
        work = pathlib.Path(work)
        for picture in PICTURES:
            svg = (folder / picture.name).resolve()
            for renderer in ("rsvg-convert", "chromium"):
                png = work / ("%s.%s.png" % (svg.stem, renderer))
                try:
                    image = render_rsvg(svg, png) if renderer == "rsvg-convert" else \
                        render_chromium(svg, png, picture.size(), str(work))
                    problems = check(image, picture)
                except (subprocess.SubprocessError, OSError) as error:
                    problems = ["%s failed: %s" % (renderer, error)]
                print("%s %s in %s" % ("FAIL" if problems else "ok  ", picture.name, renderer))
                for problem in problems:
                    print("    " + problem)
                failed += bool(problems)
    total = 2 * len(PICTURES)
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
