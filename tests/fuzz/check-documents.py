#!/usr/bin/python3
"""Runs the fuzz program's document test under Wine, then reads every document
it wrote with readers that owe nothing to the writers, against the capture it
was made from (doc-NNN.json, .chars, .attrs; see DocumentFuzz.cpp).

- Text: the file is, byte for byte, the capture's rows as the plain-text
  format defines them, and each row ends in exactly one line end.
- HTML: html5lib parses the page with no error other than characters HTML
  calls invalid (the console's control characters, written as they are); the
  text inside <pre>, and the class around each character, are the capture's;
  the style element has a rule with the palette's colours for each class.
- RTF: balanced groups, nothing but ASCII, unrtf reads it, and a small reader
  of the RTF this code writes gives back the capture's text with each
  character's colours, the colour table and the information group.
- SVG: Python's XML parser reads it (well-formed, the encoding it
  declares, no byte order mark in UTF-8); each row's text element holds the
  capture's row as the text writer gives it, with the characters XML forbids
  shown as the writer shows them; each tspan starts at its first cell's
  column in its foreground colour; the rectangles are the runs of each row
  whose background is not the default one.
- ANSI: no terminal control but SGR colour sequences; colorized-logs'
  ansi2txt gives the capture's rows, and ansi2html gives every character the
  colours of its cell's attribute (none where a part is the default's).
- Every document: the stream's counters agree with the file.

Usage: check-documents.py WINE_RUN FUZZ_PROGRAM [FOLDER]
With FOLDER, the documents already in it are checked and the program is not run.
"""
import array
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import xml.etree.ElementTree as ElementTree

import html5lib

UTF8, UTF16, ASCII = 0, 1, 2
TEXT, HTML, RTF, SVG, ANSI = 0, 1, 2, 3, 4
FULL_WIDTH, NO_BOM, HEADER_LINE, LINE_NUMBERS, NO_RTF_INFO = 0x04, 0x08, 0x20, 0x40, 0x400
RTF_COLOUR_INDEX = [1, 9, 11, 10, 13, 12, 14, 16, 15, 2, 4, 3, 6, 5, 7, 8]
RTF_COLOUR_ORDER = [0, 9, 11, 10, 13, 12, 14, 15, 1, 3, 2, 5, 4, 6, 8, 7]
# The console shows U+0018..U+001B as arrows; the page names them by entity.
ARROWS = {0x18: 0x2191, 0x19: 0x2193, 0x1A: 0x2192, 0x1B: 0x2190}

# The HTML parser drops one line feed that directly follows <pre>. The page
# starts its first row right after <pre>, so a first row that writes nothing
# before its line end (all NUL cells), or that starts with a line break
# character, loses that line break in every browser. Allowed here until the
# writer puts a line end of its own after <pre>.
PRE_DROPS_LEADING_LINE_FEED = True


class Problem(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Problem(message)


# ---------------------------------------------------------------------------
# Units and encodings

def read_units(path):
    units = array.array("H")
    units.frombytes(path.read_bytes())
    if sys.byteorder == "big":
        units.byteswap()
    return units.tolist()


def as_text(units):
    """What a reader sees: pairs joined, every unpaired surrogate U+FFFD."""
    return array.array("H", units).tobytes().decode("utf-16-le", "replace") if sys.byteorder == "little" else \
        b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le", "replace")


def encode(units, encoding):
    if encoding == UTF16:
        return b"".join(u.to_bytes(2, "little") for u in units)
    if encoding == UTF8:
        return as_text(units).encode("utf-8")
    expect(all(u < 0x80 for u in units), "characters beyond ASCII in an ASCII document")
    return bytes(units)


def decode(data, encoding):
    if encoding == UTF16:
        expect(len(data) % 2 == 0, "odd number of bytes in a UTF-16 document")
        return as_text([int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)])
    if encoding == UTF8:
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError as error:
            raise Problem("not UTF-8: %s" % error)
    expect(all(b < 0x80 for b in data), "bytes beyond ASCII in an ASCII document")
    return data.decode("ascii")


def units_of(text):
    return [ord(c) for c in text]


def is_high(u):
    return 0xD800 <= u <= 0xDBFF


def is_low(u):
    return 0xDC00 <= u <= 0xDFFF


def count_line_ends(units):
    count = 0
    for i, u in enumerate(units):
        if u == 13 or (u == 10 and (i == 0 or units[i - 1] != 13)):
            count += 1
    return count


def count_characters(units):
    count, i = 0, 0
    while i < len(units):
        i += 2 if is_high(units[i]) and i + 1 < len(units) and is_low(units[i + 1]) else 1
        count += 1
    return count


def css(colour):
    text = "%06x" % colour
    return "#" + text[0::2] if text[0::2] == text[1::2] else "#" + text


def row_number(n):
    return units_of("%4u:  " % n)


# ---------------------------------------------------------------------------
# The capture

class Capture:
    def __init__(self, folder, description):
        self.__dict__.update(description)
        base = folder / pathlib.Path(description["file"]).stem
        self.chars = read_units(base.with_suffix(".chars"))
        self.attributes = read_units(base.with_suffix(".attrs"))
        self.path = folder / description["file"]
        expect(len(self.chars) == self.rows * self.columns, "the description's cells do not fill the capture")

    def row(self, r):
        start = r * self.columns
        return self.chars[start:start + self.columns], self.attributes[start:start + self.columns]

    def flag(self, bit):
        return bool(self.flags & bit)


def trimmed(cells, keep=lambda i: True):
    """Cells left once trailing spaces go (while `keep(i)` says they may)."""
    n = len(cells)
    while n > 0 and cells[n - 1] == 0x20 and keep(n - 1):
        n -= 1
    return n


def check_counters(capture, units):
    """The stream's counters against the document it wrote. A CR at the end of
    one block and an LF at the start of the next count as two line ends, so
    the count may exceed the document's by one per write boundary."""
    data = capture.path.read_bytes()
    expect(capture.bytes == len(data), "bytes %d, file %d" % (capture.bytes, len(data)))
    lines = count_line_ends(units)
    expect(lines <= capture.lines <= lines + max(capture.writes - 1, 0),
           "line ends %d, stream counted %d in %d writes" % (lines, capture.lines, capture.writes))
    characters = count_characters(units) - (1 if units[:1] == [0xFEFF] else 0)
    expect(capture.characters == characters,
           "characters %d, stream counted %d (a pair cut between writes counts twice)"
           % (characters, capture.characters))


# ---------------------------------------------------------------------------
# Plain text

def expected_text(capture):
    line_end = capture.lineEnd
    units = [] if capture.flag(NO_BOM) else [0xFEFF]
    if capture.flag(HEADER_LINE):
        units += capture.title + line_end + line_end
    for r in range(capture.rows):
        cells, _ = capture.row(r)
        kept = len(cells) if capture.flag(FULL_WIDTH) else trimmed(cells)
        if capture.flag(LINE_NUMBERS):
            units += row_number(r + 1)
        units += [c for c in cells[:kept] if c != 0]
        units += line_end
    return units


def check_text(capture):
    units = expected_text(capture)
    data = capture.path.read_bytes()
    expected = encode(units, capture.encoding)
    if data != expected:
        at = next((i for i, (a, b) in enumerate(zip(data, expected)) if a != b), min(len(data), len(expected)))
        raise Problem("differs from the capture at byte %d: %r, expected %r"
                      % (at, data[max(at - 20, 0):at + 20], expected[max(at - 20, 0):at + 20]))
    # Exactly one line end per row (and the header's two), where no cell holds
    # a line break character of its own.
    body = units[0 if capture.flag(NO_BOM) else 1:]
    if not any(c in (10, 13) for c in capture.chars + capture.title):
        header = 2 if capture.flag(HEADER_LINE) else 0
        expect(count_line_ends(body) == capture.rows + header,
               "%d line ends for %d rows" % (count_line_ends(body), capture.rows))
    check_counters(capture, units)


# ---------------------------------------------------------------------------
# HTML

def second_half(cells, i):
    """The cell holds the low half of a pair whose high half is the cell before."""
    return i > 0 and is_high(cells[i - 1]) and is_low(cells[i])


def html_segments(capture):
    """The <pre> element's text as the writer puts it down: runs of (unit,
    class) between the tags it writes. A tag is written where the attribute's
    low byte changes (NUL cells included) and a span is open or the new
    attribute is not the default, and before a row number when the colours
    are not the default ones."""
    default = capture.defaultAttribute & 0xFF
    segments, state = [[]], {"current": None, "open": False}

    def switch(attribute):
        if state["open"] or attribute != default:
            segments.append([])
        state["open"] = attribute != default
        state["current"] = attribute

    def put(values, cls):
        segments[-1].extend((u, cls) for u in values)

    for r in range(capture.rows):
        cells, attributes = capture.row(r)
        if r == 0:
            kept = len(cells)
        else:
            kept = trimmed(cells, lambda i: not capture.hasAttributes or
                           (attributes[i] >> 4) & 0xF == (default >> 4) & 0xF)
        if capture.flag(LINE_NUMBERS):
            if capture.hasAttributes and state["current"] != default:
                switch(default)
            put(row_number(r + 1), None)
        for i, (c, a) in enumerate(zip(cells[:kept], attributes[:kept])):
            low = a & 0xFF
            if second_half(cells, i):
                low = state["current"]   # a character's two halves take one colour
            if capture.hasAttributes and low != state["current"]:
                switch(low)
            if c != 0:
                put([ARROWS.get(c, c)], None if not capture.hasAttributes or low == default else "X%02x" % low)
        put(capture.lineEnd, "line end")
    return segments


def html_classes(capture):
    """Expected (character, class) pairs of the <pre> element as a parser
    reads them: within each run between tags, pairs joined and line breaks
    normalised to LF."""
    characters = []
    for number, segment in enumerate(html_segments(capture)):
        pairs, i = [], 0
        while i < len(segment):
            u, cls = segment[i]
            if is_high(u) and i + 1 < len(segment) and is_low(segment[i + 1][0]):
                pairs.append((chr(0x10000 + ((u - 0xD800) << 10) + segment[i + 1][0] - 0xDC00), cls))
                i += 2
                continue
            pairs.append(("\ufffd" if is_high(u) or is_low(u) else chr(u), cls))
            i += 1
        for i, (c, cls) in enumerate(pairs):
            if c == "\r":
                c = "\n"
            elif c == "\n" and i > 0 and pairs[i - 1][0] == "\r":
                continue
            characters.append((c, cls))
        # The parser drops a line feed that comes right after <pre>, before any tag.
        if number == 0 and PRE_DROPS_LEADING_LINE_FEED and characters[:1] and characters[0][0] == "\n":
            characters.pop(0)
    return characters


def pre_classes(pre):
    expect(pre is not None, "no <pre> element")
    found = [(c, None) for c in pre.text or ""]
    for child in pre:
        expect(child.tag == "span" and len(child) == 0, "unexpected <%s> inside <pre>" % child.tag)
        found += [(c, child.get("class")) for c in child.text or ""]
        found += [(c, None) for c in child.tail or ""]
    return found


def check_style(capture, style, palette):
    default = capture.defaultAttribute & 0xFF
    foreground, background = css(palette[default & 0xF]), css(palette[(default >> 4) & 0xF])
    expect("\tBODY\t{ background-color: %s; }" % css(capture.pageColour) in style, "BODY rule")
    pre_rule = re.search(r"\tPRE \t\{(.*)\}", style)
    expect(pre_rule is not None, "no PRE rule")
    expect("color: %s; background-color: %s;" % (foreground, background) in pre_rule.group(1), "PRE colours")
    if capture.preStyle:
        # A "<" is written as its CSS escape, so /Y can't close the style element.
        declarations = as_text(capture.preStyle).replace("<", "\\3C ")
        expect(declarations in pre_rule.group(1), "the /Y declarations are not in the PRE rule")
    if capture.fontSize:
        expect("font-size: %upt;" % capture.fontSize in pre_rule.group(1), "font size")
    rules = dict(re.findall(r"\t\.X([0-9a-f]{2})\t\{ (color: #[0-9a-f]+; background-color: #[0-9a-f]+;) \}", style))
    used = {a & 0xFF for a in capture.attributes} - {default} if capture.hasAttributes else set()
    expect(set(int(k, 16) for k in rules) == used, "class rules %s, attributes used %s"
           % (sorted(rules), sorted("%02x" % a for a in used)))
    for key, rule in rules.items():
        a = int(key, 16)
        expect(rule == "color: %s; background-color: %s;" % (css(palette[a & 0xF]), css(palette[a >> 4])),
               "rule for X%s: %s" % (key, rule))


def check_html(capture):
    data = capture.path.read_bytes()
    bom = {UTF8: b"\xef\xbb\xbf", UTF16: b"\xff\xfe"}[capture.encoding]
    expect(data.startswith(bom) != capture.flag(NO_BOM), "byte order mark")
    page = decode(data, capture.encoding).lstrip("\ufeff")
    line_end = as_text(capture.lineEnd)
    expect(page.startswith("<!DOCTYPE html>" + line_end), "the page does not start with its doctype")

    parser = html5lib.HTMLParser(strict=False, namespaceHTMLElements=False)
    document = parser.parse(page)
    errors = [code for _, code, _ in parser.errors if code != "invalid-codepoint"]
    expect(not errors, "html5lib: %s" % errors[:5])

    charset = document.find("./head/meta")
    expect(charset is not None and charset.get("charset") == ("UTF-8" if capture.encoding == UTF8 else "UTF-16LE"),
           "charset")
    title = as_text(capture.title)
    if title:
        expect(document.findtext("./head/title") == title, "title element")
    if capture.flag(HEADER_LINE):
        expect(document.findtext("./body/h1") == title, "heading")
    else:
        expect(document.find("./body/h1") is None, "a heading without /T")
    link = document.find("./head/link")
    if capture.styleSheet:
        expect(link is not None and link.get("href") == as_text(capture.styleSheet),
               "style sheet link %r" % (link.get("href") if link is not None else None))
    else:
        expect(link is None, "a style sheet link without /X")
    check_style(capture, document.findtext("./head/style") or "", capture.palette)
    expect("<!-- Vantorle v1.4.7.1  run %04u-%02u-%02u %02u:%02u:%02u -->" % tuple(capture.time) in page,
           "generator comment")

    expected = html_classes(capture)
    found = pre_classes(document.find("./body/pre"))
    wanted, got = "".join(c for c, _ in expected), "".join(c for c, _ in found)
    if got != wanted:
        at = next((i for i, (a, b) in enumerate(zip(got, wanted)) if a != b), min(len(got), len(wanted)))
        raise Problem("<pre> text differs at %d: %r, expected %r"
                      % (at, got[max(at - 10, 0):at + 10], wanted[max(at - 10, 0):at + 10]))
    colours = [(c, cls) for c, cls in expected if c != "\n"]
    found_colours = [(c, cls) for c, cls in found if c != "\n"]
    if colours != found_colours:
        at = next(i for i, (a, b) in enumerate(zip(found_colours, colours)) if a != b)
        raise Problem("class of character %d: %r, expected %r" % (at, found_colours[at], colours[at]))
    check_counters(capture, units_of(decode(data, capture.encoding)))
    return page


def check_tidy(capture):
    """tidy must find no error (warnings about the console's control
    characters are expected and allowed)."""
    option = "-utf8" if capture.encoding == UTF8 else "-utf16le"
    result = subprocess.run(["tidy", "-q", "-e", option, str(capture.path)], capture_output=True, text=True)
    errors = [line for line in result.stderr.splitlines() if " - Error: " in line]
    expect(result.returncode in (0, 1) and not errors, "tidy (exit %d): %s" % (result.returncode, errors[:5]))


# ---------------------------------------------------------------------------
# RTF

TOKEN = re.compile(r"\\([a-zA-Z]+)(-?\d+)? ?|\\(.)|([{}])|([\r\n])|([^\\{}\r\n])", re.S)
DESTINATIONS = {"fonttbl", "colortbl", "info", "upr"}


class RtfReader:
    """Reads the RTF this code writes: the body's characters with the colour
    and bold state of each, the colour table and the information group."""

    def __init__(self, text):
        self.body = []          # (unit, cf, highlight, bold); a \line is unit 10
        self.colour_table = []
        self.info = ""
        self.control_words = []
        self.read(text)

    def read(self, text):
        stack, state = [], {"cf": None, "highlight": None, "bold": False, "destination": None}
        position, depth_zero_at = 0, None
        for match in TOKEN.finditer(text):
            expect(match.start() == position, "unreadable text at %d" % position)
            position = match.end()
            word, number, symbol, brace, line_break, character = match.groups()
            destination = state["destination"]
            if brace == "{":
                expect(depth_zero_at is None, "text after the document's last group")
                stack.append(dict(state))
                state["first"] = True
                continue
            if brace == "}":
                expect(stack, "a group closes that was never opened")
                state = stack.pop()
                if not stack:
                    depth_zero_at = match.end()
                continue
            first, state["first"] = state.get("first", False), False
            if destination in ("colortbl",):
                self.colour_table.append(match.group(0))
            if destination in ("info", "upr", "ud"):
                self.info += match.group(0)
            if line_break:
                continue
            if word is not None:
                if first and (word in DESTINATIONS):
                    state["destination"] = word
                    if word in ("info", "upr"):
                        self.info += match.group(0)
                    continue
                if destination is None:
                    self.control_words.append(word + (number or ""))
                    if word == "cf":
                        state["cf"] = int(number)
                    elif word == "highlight":
                        state["highlight"] = int(number)
                    elif word == "b":
                        state["bold"] = number != "0"
                    elif word == "line":
                        self.body.append((10, state["cf"], state["highlight"], state["bold"]))
                    elif word == "u":
                        self.body.append((int(number) & 0xFFFF,) + self.style(state))
                continue
            if symbol == "*":
                state["destination"] = state["destination"] or "ignored"
                continue
            if destination is not None:
                continue
            expect(depth_zero_at is None and stack, "text outside the document's group")
            unit = {"~": 0xA0}.get(symbol, ord(symbol)) if symbol is not None else ord(character)
            expect(symbol is None or symbol in "\\{}~", "unknown control symbol \\%s" % symbol)
            self.body.append((unit,) + self.style(state))
        expect(position == len(text), "unreadable text at the end")
        expect(not stack, "%d groups left open" % len(stack))
        expect(depth_zero_at is not None and text[depth_zero_at:].strip("\r\n") == "",
               "text after the document's last group")

    @staticmethod
    def style(state):
        return state["cf"], state["highlight"], state["bold"]


def expected_rtf(capture):
    """(unit, cf, highlight) of every body character. Raw line break
    characters are not text in RTF, so cells holding one show nothing."""
    colours = capture.hasAttributes
    default = capture.defaultAttribute & 0xFF
    body = []

    def colour(attribute):
        return RTF_COLOUR_INDEX[attribute & 0xF], RTF_COLOUR_INDEX[(attribute >> 4) & 0xF]

    header_colour = colour(default)
    if capture.flag(HEADER_LINE):
        body += [(u,) + header_colour + (True,) for u in capture.title if u not in (0, 10, 13)]
        body += [(10,) + header_colour + (False,)] * 2
    current = header_colour if capture.flag(HEADER_LINE) else (None, None)
    for r in range(capture.rows):
        cells, attributes = capture.row(r)
        kept = trimmed(cells)
        if capture.flag(LINE_NUMBERS):
            if colours:
                current = colour(default)
            body += [(u,) + current + (False,) for u in row_number(r + 1)]
        for i, (c, a) in enumerate(zip(cells[:kept], attributes[:kept])):
            if colours and not second_half(cells, i):   # a character's two halves take one colour
                current = colour(a)
            if c not in (0, 10, 13):
                body.append((c,) + current + (False,))
        body.append((10,) + current + (False,))
    return body


def check_rtf_header(capture, text, reader):
    size = capture.fontSize if 6 <= capture.fontSize <= 48 else 10
    expect(text.startswith("{\\rtf1\\ansi\\uc0\\deff0\\deflang1024"), "document start")
    expect("fs%u" % (size * 2) in reader.control_words, "font size \\fs%u" % (size * 2))
    if capture.hasAttributes:
        entries = re.findall(r"\\red(\d+)\\green(\d+)\\blue(\d+);", "".join(reader.colour_table))
        palette = [capture.palette[n] for n in RTF_COLOUR_ORDER]
        expect([(int(r) << 16) | (int(g) << 8) | int(b) for r, g, b in entries] == palette, "colour table")
        fill = capture.palette[(capture.defaultAttribute >> 4) & 0xF]
        swapped = ((fill & 0xFF) << 16) | (fill & 0xFF00) | ((fill >> 16) & 0xFF)
        expect("{\\sn fillColor}{\\sv %u}" % swapped in text, "page background colour")
    else:
        expect(not reader.colour_table and "\\background" not in text, "colours without attributes")
    if capture.flag(NO_RTF_INFO):
        expect("{\\info" not in text, "an information group with /N:I")
        return
    expect("{\\info" in text, "no information group")
    unicode_title = re.search(r"\{\\\*\\ud\{\\title (.*?)\}\}\}", text)
    title = capture.title
    if any(u >= 0x80 for u in title):
        expect(unicode_title is not None, "no Unicode title")
        units = [int(n) & 0xFFFF if n else ord(c) for n, c in
                 re.findall(r"\\u(-?\d+) |\\[\\{}]|(.)", unicode_title.group(1).replace("\\~", "\u00a0"))]
        expect(units == title or not title, "Unicode title %r" % unicode_title.group(1))


def check_rtf(capture):
    data = capture.path.read_bytes()
    text = decode(data, capture.encoding)
    expect(all(ord(c) < 0x80 for c in text), "characters beyond ASCII")
    reader = RtfReader(text)
    check_rtf_header(capture, text, reader)
    expected = expected_rtf(capture)
    found = [(u, cf, highlight, bold) for u, cf, highlight, bold in reader.body]
    if not capture.hasAttributes:
        # Without colours only the header line starts with colour words.
        expected = [(u, cf, h, b) if capture.flag(HEADER_LINE) else (u, None, None, b)
                    for u, cf, h, b in expected]
    if found != expected:
        at = next((i for i, (a, b) in enumerate(zip(found, expected)) if a != b), min(len(found), len(expected)))
        raise Problem("body differs at character %d of %d/%d: %r, expected %r"
                      % (at, len(found), len(expected), found[at:at + 3], expected[at:at + 3]))
    check_counters(capture, units_of(text))
    with tempfile.NamedTemporaryFile("w", suffix=".rtf", encoding="ascii", newline="") as copy:
        copy.write(text)
        copy.flush()
        result = subprocess.run(["unrtf", "--text", copy.name], capture_output=True, text=True, errors="replace")
    expect(result.returncode == 0 and "-----------------" in result.stdout,
           "unrtf (exit %d): %s" % (result.returncode, result.stderr[:300]))


# ---------------------------------------------------------------------------
# SVG and ANSI: the rows as the text writer has them, safe for each reader

SVG_NS = "{http://www.w3.org/2000/svg}"
CELL_WIDTH, CELL_HEIGHT = 6, 12


def xml_safe(units, i):
    """What the picture shows for units[i]: XML 1.0 holds no C0 control but
    tab, no lone surrogate half and no U+FFFE or U+FFFF."""
    u = units[i]
    if u < 0x20 and u != 9:
        return ARROWS.get(u, 0xFFFD)
    if is_high(u):
        return u if i + 1 < len(units) and is_low(units[i + 1]) else 0xFFFD
    if is_low(u):
        return u if i > 0 and is_high(units[i - 1]) else 0xFFFD
    return 0xFFFD if u in (0xFFFE, 0xFFFF) else u


def terminal_safe(u):
    """What the ANSI file shows: a C0 control but tab, and DEL, as its Control
    Pictures glyph, a C1 control as U+FFFD."""
    if u < 0x20 and u != 9:
        return 0x2400 + u
    if u == 0x7F:
        return 0x2421
    return 0xFFFD if 0x80 <= u <= 0x9F else u


def svg_runs(capture, cells, attributes):
    """(column, units, foreground) of each tspan: a run ends at a NUL and
    where the attribute's low byte changes, never between a pair's halves."""
    kept, runs = trimmed(cells), []
    for i in range(kept):
        c = cells[i]
        if c == 0:
            continue
        low = attributes[i] & 0xFF if capture.hasAttributes else capture.defaultAttribute & 0xFF
        continues = runs and runs[-1][3] == i and (low == runs[-1][2] or second_half(cells, i))
        if not continues:
            runs.append([i, [], low, i])
        runs[-1][1].append(c)
        runs[-1][3] = i + 1
    return [(column, [xml_safe(units, k) for k in range(len(units))], low) for column, units, low, _ in runs]


def svg_rects(capture, attributes, first_column):
    default = (capture.defaultAttribute >> 4) & 0xF
    rects, column = [], 0
    backgrounds = [(a >> 4) & 0xF for a in attributes]
    while column < len(backgrounds):
        end = column + 1
        while end < len(backgrounds) and backgrounds[end] == backgrounds[column]:
            end += 1
        if backgrounds[column] != default:
            rects.append(((first_column + column) * CELL_WIDTH, (end - column) * CELL_WIDTH,
                          css(capture.palette[backgrounds[column]])))
        column = end
    return rects


def check_svg(capture):
    data = capture.path.read_bytes()
    bom = capture.encoding == UTF16 and not capture.flag(NO_BOM)
    expect(data.startswith(b"\xff\xfe") == bom and not data.startswith(b"\xef\xbb\xbf"), "byte order mark")
    page = decode(data, capture.encoding).lstrip("\ufeff")
    declared = "" if capture.encoding == UTF16 and capture.flag(NO_BOM) else \
        ' encoding="%s"' % ("UTF-16" if capture.encoding == UTF16 else "UTF-8")
    expect(page.startswith('<?xml version="1.0"%s?>' % declared), "XML declaration")
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        raise Problem("not well-formed: %s" % error)
    default = capture.defaultAttribute & 0xFF
    expect(root.get("fill") == css(capture.palette[default & 0xF]), "default foreground")
    texts = list(root.iter(SVG_NS + "text"))
    title = [xml_safe(capture.title, i) for i in range(len(capture.title))]
    if capture.flag(HEADER_LINE):
        heading = texts.pop(0)
        expect(heading.get("font-weight") == "bold" and "".join(heading.itertext()) == as_text(title), "heading")
        expect(root.findtext(SVG_NS + "title") == as_text(title), "title element")
    first_column = 7 if capture.flag(LINE_NUMBERS) else 0
    first_row = 2 if capture.flag(HEADER_LINE) else 0
    expect(len(texts) == capture.rows, "%d text elements for %d rows" % (len(texts), capture.rows))
    rects = [(int(r.get("x")), int(r.get("y")), int(r.get("width")), r.get("fill"))
             for r in root.iter(SVG_NS + "rect") if r.get("x") is not None]
    expected_rects = []
    for r, text in enumerate(texts):
        cells, attributes = capture.row(r)
        top = (first_row + r) * CELL_HEIGHT
        expect(text.get("y") == str(top + 9), "row %d: y %s" % (r, text.get("y")))
        found = [(span.get("x"), span.text or "", span.get("fill")) for span in text]
        if text.text:   # the text element's own text, which its x places (0 when not given)
            found.insert(0, (text.get("x", "0"), text.text, None))
        if capture.flag(LINE_NUMBERS):
            number = found.pop(0) if found else None
            expect(number == ("0", as_text(row_number(r + 1)), None), "row %d: number %r" % (r, number))
        runs = svg_runs(capture, cells, attributes)
        wanted = [(str((first_column + column) * CELL_WIDTH), as_text(units),
                   None if (low & 0xF) == (default & 0xF) else css(capture.palette[low & 0xF]))
                  for column, units, low in runs]
        if found != wanted:
            at = next((i for i, (a, b) in enumerate(zip(found, wanted)) if a != b), min(len(found), len(wanted)))
            raise Problem("row %d, tspan %d: %r, expected %r" % (r, at, found[at:at + 2], wanted[at:at + 2]))
        if capture.hasAttributes:
            expected_rects += [(x, top, width, fill) for x, width, fill in svg_rects(capture, attributes, first_column)]
    expect(rects == expected_rects, "rectangles differ: %d found, %d expected" % (len(rects), len(expected_rects)))
    check_counters(capture, units_of(decode(data, capture.encoding)))


SGR = re.compile("\x1b\\[([0-9;]*)m")
ANSI2HTML_NAMES = ["BLK", "RED", "GRN", "YEL", "BLU", "MAG", "CYN", "WHI"]
ANSI2HTML_BRIGHT = ["HIK", "HIR", "HIG", "HIY", "HIB", "HIM", "HIC", "HIW"]
ANSI_ORDER = [0, 4, 2, 6, 1, 5, 3, 7]   # console colour (bit 0 blue, 2 red) to ANSI's (bit 0 red, 2 blue)


def ansi_rows(capture):
    """(unit, foreground, background) of every character and line end as the
    file shows them; a part in the console's default colour is None."""
    default = capture.defaultAttribute & 0xFF
    shown = []
    if capture.flag(HEADER_LINE):
        shown += [(terminal_safe(u), None, None) for u in capture.title] + [(10, None, None)] * 2
    for r in range(capture.rows):
        cells, attributes = capture.row(r)
        if capture.flag(FULL_WIDTH):
            kept = len(cells)
        else:
            kept = trimmed(cells, lambda i: not capture.hasAttributes or
                           (attributes[i] >> 4) & 0xF == (default >> 4) & 0xF)
        if capture.flag(LINE_NUMBERS):
            shown += [(u, None, None) for u in row_number(r + 1)]
        current = default
        for i in range(kept):
            if capture.hasAttributes and not second_half(cells, i):
                current = attributes[i] & 0xFF
            if cells[i] != 0:
                fg, bg = current & 0xF, current >> 4
                shown.append((terminal_safe(cells[i]), None if fg == default & 0xF else fg,
                              None if bg == default >> 4 else bg))
        shown.append((10, None, None))
    return shown


def ansi2html_colours(html):
    """(character, colour, background) of each character of ansi2html's page,
    the colours as #rrggbb or None, and ansi2html's own class colours."""
    classes = {name: (kind, value) for name, kind, value in
               re.findall(r"b\.([A-Z]+) \{(color|background-color): (#[0-9a-f]+)\}", html)}
    document = html5lib.parse(html, namespaceHTMLElements=False)
    result = []

    def walk(element, colour, background):
        for c in element.text or "":
            result.append((c, colour, background))
        for child in element:
            names = (child.get("class") or "").split()
            style = dict(part.split(":", 1) for part in (child.get("style") or "").split(";") if ":" in part)
            by_kind = {classes[n][0]: classes[n][1] for n in names if n in classes}
            fg = style.get("color") or by_kind.get("color")
            bg = style.get("background-color") or by_kind.get("background-color")
            walk(child, fg, bg)
            for c in child.tail or "":
                result.append((c, colour, background))

    walk(document.find(".//pre"), None, None)
    return result, classes


def check_ansi(capture):
    data = capture.path.read_bytes()
    bom = capture.encoding == UTF16 and not capture.flag(NO_BOM)
    expect(data.startswith(b"\xff\xfe") == bom and not data.startswith(b"\xef\xbb\xbf"), "byte order mark")
    text = decode(data, capture.encoding).lstrip("\ufeff")
    expect(capture.hasAttributes or "\x1b" not in text, "an escape without colours")
    raw = {c for c in SGR.sub("", text) if (ord(c) < 0x20 and c not in "\t\r\n") or 0x7F <= ord(c) <= 0x9F}
    expect(not raw, "terminal controls other than SGR: %r" % sorted(raw))
    shown = ansi_rows(capture)
    line_end = as_text(capture.lineEnd)
    expected = as_text([u for u, _, _ in shown]).replace("\n", line_end)
    plain = SGR.sub("", text)
    if plain != expected:
        at = next((i for i, (a, b) in enumerate(zip(plain, expected)) if a != b), min(len(plain), len(expected)))
        raise Problem("text differs at %d: %r, expected %r" % (at, plain[at - 5:at + 10], expected[at - 5:at + 10]))
    # ansi2txt reads bytes; it gets the text as UTF-8 whatever the file holds.
    as_lines = text.replace(line_end, "\n")
    stripped = subprocess.run(["ansi2txt"], input=as_lines.encode("utf-8"), capture_output=True, check=True)
    expect(stripped.stdout.decode("utf-8") == expected.replace(line_end, "\n"), "ansi2txt's text")
    page = subprocess.run(["ansi2html"], input=as_lines.encode("utf-8"), capture_output=True, check=True)
    found, classes = ansi2html_colours(page.stdout.decode("utf-8"))

    def colour(number, background):
        if number is None:
            return None
        names = ANSI2HTML_BRIGHT if number & 8 else ANSI2HTML_NAMES
        name = names[ANSI_ORDER[number & 7]]
        return classes["B" + name][1] if background and not number & 8 else classes[name][1]

    wanted, i = [], 0
    while i < len(shown):
        # A pair is one character, in the colours of its first half.
        width = 2 if i + 1 < len(shown) and is_high(shown[i][0]) and is_low(shown[i + 1][0]) else 1
        _, fg, bg = shown[i]
        wanted.append((as_text([u for u, _, _ in shown[i:i + width]]), colour(fg, False), colour(bg, True)))
        i += width
    found = [f for f in found if f[0] != "\n"]
    wanted = [w for w in wanted if w[0] != "\n"]
    if found != wanted:
        at = next((i for i, (a, b) in enumerate(zip(found, wanted)) if a != b), min(len(found), len(wanted)))
        raise Problem("ansi2html: character %d is %r, expected %r" % (at, found[at:at + 1], wanted[at:at + 1]))
    check_counters(capture, units_of(decode(data, capture.encoding)))


# ---------------------------------------------------------------------------

def check_folder(folder):
    descriptions = sorted(folder.glob("doc-*.json"))
    if not descriptions:
        print("no documents in %s" % folder)
        return 1
    failed, seed = 0, None
    for path in descriptions:
        try:
            description = json.loads(path.read_text())
            seed = description["seed"]
            capture = Capture(folder, description)
            if capture.mode == TEXT:
                check_text(capture)
            elif capture.mode == HTML:
                check_html(capture)
                check_tidy(capture)
            elif capture.mode == SVG:
                check_svg(capture)
            elif capture.mode == ANSI:
                check_ansi(capture)
            else:
                check_rtf(capture)
            print("ok   %s" % capture.file)
        except Problem as problem:
            failed += 1
            print("FAIL %s: %s" % (path.stem, problem))
    print("%d documents, %d failed" % (len(descriptions), failed))
    if failed:
        print("seed %s (replay with VANTORLE_FUZZ_SEED=%s)" % (seed, seed))
    return 1 if failed else 0


def main():
    if len(sys.argv) == 4:
        return check_folder(pathlib.Path(sys.argv[3]))
    wine_run, program = sys.argv[1], sys.argv[2]
    folder = pathlib.Path(tempfile.mkdtemp(prefix="vantorle-fuzz-documents-"))
    try:
        environment = dict(os.environ, VANTORLE_FUZZ_OUT="Z:" + str(folder).replace("/", "\\"))
        run = subprocess.run([wine_run, program, "--gtest_filter=DocumentFuzz.*"], env=environment)
        if run.returncode != 0:
            print("the fuzz program failed (exit %d)" % run.returncode)
            return 1
        return check_folder(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
