#!/usr/bin/python3
"""Reads the clipboard's formatted copies with readers that owe nothing to this code.

For each <case>.json that e2e_clipboard_tests saved beside <case>.html-format
and <case>.rtf-format:
- HTML Format: the header's byte offsets point where they must; the fragment
  between them, parsed by html5lib as a program that keeps only the fragment
  would, gives the text of a text-mode run row for row (<br> ends a row), and
  every character shows the colours of its console cell through inline styles
  alone.
- Rich Text Format: 7-bit bytes ending in one NUL, read by unrtf, give the same
  text (with the allowance tests/writers/check-goldens.py explains).

Usage: check-clipboard.py PAYLOAD_FOLDER
       check-clipboard.py --pasted PAGE TEXT PASTED_HTML PASTED_RTF
The second form checks what an X11 program (xclip) read from the clipboard
against a saved HTML page and a text save of the same console: the same text,
and every character in the colours the page gives it through its classes.
"""
import importlib.util
import json
import pathlib
import re
import sys

import html5lib

_goldens_path = pathlib.Path(__file__).resolve().parent.parent / "writers" / "check-goldens.py"
_spec = importlib.util.spec_from_file_location("check_goldens", _goldens_path)
goldens = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(goldens)

HEADER_FIELDS = ("StartHTML", "EndHTML", "StartFragment", "EndFragment")


def header_offsets(payload):
    """The four offsets of an HTML Format payload (bytes), each ten digits."""
    offsets = {}
    for name in HEADER_FIELDS:
        match = re.search(rb"\r\n" + name.encode() + rb":(\d{10})\r\n", payload)
        if match is None:
            raise ValueError("no ten-digit %s line" % name)
        offsets[name] = int(match.group(1))
    return offsets


def check_offsets(payload):
    """Problems with the header; the fragment's text when there are none."""
    problems = []
    if not payload.startswith(b"Version:0.9\r\n"):
        problems.append("the payload does not start with Version:0.9")
    try:
        at = header_offsets(payload)
    except ValueError as error:
        return [str(error)], None
    if not payload[at["StartHTML"]:].startswith(b"<html><body><!--StartFragment-->"):
        problems.append("StartHTML does not point at <html>")
    if not payload[:at["StartFragment"]].endswith(b"<!--StartFragment-->"):
        problems.append("StartFragment is not just after <!--StartFragment-->")
    if not payload[at["EndFragment"]:].startswith(b"<!--EndFragment-->"):
        problems.append("EndFragment does not point at <!--EndFragment-->")
    if at["EndHTML"] != len(payload) - 1 or payload[-1:] != b"\0" or payload.count(b"\0") != 1:
        problems.append("EndHTML is not the end, before the one closing NUL")
    fragment = payload[at["StartFragment"]:at["EndFragment"]]
    try:
        return problems, fragment.decode("utf-8")
    except UnicodeDecodeError as error:
        return problems + ["the fragment is no UTF-8 between its offsets: %s" % error], None


def full_colour(text):
    text = text.strip().lower()
    if re.fullmatch(r"#[0-9a-f]{3}", text):
        return "#" + "".join(digit * 2 for digit in text[1:])
    return text


def inline_colours(element, colours):
    """The (foreground, background) an element's style attribute gives."""
    foreground, background = colours
    for declaration in element.get("style", "").split(";"):
        name, _, value = declaration.partition(":")
        if name.strip() == "color":
            foreground = full_colour(value)
        elif name.strip() == "background-color":
            background = full_colour(value)
    return foreground, background


def fragment_rows(fragment):
    """The fragment as a browser that knows only inline styles shows it: rows
    of (character, foreground, background), and the block's style."""
    root = html5lib.parseFragment(fragment, treebuilder="etree", namespaceHTMLElements=False)
    blocks = list(root)
    if len(blocks) != 1 or blocks[0].tag != "pre":
        raise ValueError("the fragment is not one pre element: %r" % [block.tag for block in blocks])
    rows = [[]]

    def add_text(text, colours):
        for character in text or "":
            if character in "\r\n":
                raise ValueError("a raw line break inside the block")
            rows[-1].append((character, colours[0], colours[1]))

    def walk(element, colours):
        colours = inline_colours(element, colours)
        if element.tag == "br":
            rows.append([])
        add_text(element.text, colours)
        for child in element:
            walk(child, colours)
            add_text(child.tail, colours)

    walk(blocks[0], (None, None))
    if rows[-1]:
        raise ValueError("the last row has no <br>")
    return rows[:-1], blocks[0].get("style", "")


def row_text(row):
    return "".join(character for character, _, _ in row)


def text_rows(text):
    """A text-mode save or clipboard text as rows, without trailing blanks."""
    rows = text.lstrip("\ufeff").split("\n")
    if rows and rows[-1] == "":
        rows.pop()
    return [row.rstrip("\r").rstrip(" ") for row in rows]


def page_rows(page):
    """A saved HTML page's rows as (character, foreground, background), by its
    class rules, without the trailing blanks on the default background."""
    classes = {match.group(1): (full_colour(match.group(2)), full_colour(match.group(3)))
               for match in re.finditer(r"\.X([0-9a-f]{2})\s*\{ color: ([^;]+); background-color: ([^;]+);", page)}
    rule = re.search(r"PRE\s*\{[^}]*?color: ([^;]+); background-color: ([^;]+);", page)
    default = (full_colour(rule.group(1)), full_colour(rule.group(2)))
    pre = html5lib.parse(page, treebuilder="etree", namespaceHTMLElements=False).find(".//pre")
    rows = [[]]

    def add_text(text, colours):
        for character in text or "":
            if character == "\n":
                rows.append([])
            elif character != "\r":
                rows[-1].append((character,) + colours)

    def walk(element, colours):
        name = element.get("class", "")
        if name.startswith("X"):
            colours = classes[name[1:]]
        add_text(element.text, colours)
        for child in element:
            walk(child, colours)
            add_text(child.tail, colours)

    walk(pre, default)
    for row in rows:
        while row and row[-1][0] == " " and row[-1][2] == default[1]:
            row.pop()
    if rows and not rows[-1]:
        rows.pop()
    return rows


def number_prefix(index):
    return "%4u:  " % (index + 1)


def check_fragment(fragment, manifest):
    problems = []
    try:
        rows, style = fragment_rows(fragment)
    except ValueError as error:
        return [str(error)]
    if "white-space: pre" not in style or "monospace" not in style:
        problems.append("the block's style lacks white-space: pre or a monospace font: %r" % style)
    size = manifest.get("fontSize", 0)
    if ("font-size: %dpt" % size in style) != bool(size) or (not size and "font-size" in style):
        problems.append("the block's font size is not the one given: %r" % style)
    if manifest["heading"]:
        if len(rows) < 2 or not row_text(rows[0]).strip() or rows[1]:
            return problems + ["no heading line and empty line before the rows"]
        rows = rows[2:]
    expected_text = text_rows(manifest["text"])
    expected_cells = manifest.get("cells")
    default = inline_colours({"style": style}, (None, None))
    if len(rows) != len(expected_text):
        return problems + ["%d rows, a text-mode run has %d" % (len(rows), len(expected_text))]
    for index, row in enumerate(rows):
        if manifest["numbers"]:
            prefix = number_prefix(index)
            if row_text(row[:len(prefix)]) != prefix or any(cell[1:] != default for cell in row[:len(prefix)]):
                problems.append("row %d: no row number %r in the default colours" % (index, prefix))
            row = row[len(prefix):]
        if row_text(row).rstrip(" ") != expected_text[index]:
            problems.append("row %d: %r, text mode has %r" % (index, row_text(row), expected_text[index]))
        if expected_cells is not None:
            wanted = [tuple(cell) for cell in expected_cells[index]]
            if row != wanted:
                problems.append("row %d colours:\n  expected %r\n  shown    %r" % (index, wanted, row))
    return problems


def check_rtf(payload, manifest):
    if payload[-1:] != b"\0" or payload.count(b"\0") != 1:
        return ["the RTF does not end in its one NUL"]
    return check_rtf_text(payload[:-1], manifest)


def check_rtf_text(payload, manifest):
    if any(byte >= 0x80 for byte in payload):
        return ["bytes beyond 7 bits in the RTF"]
    rtf = payload.decode("ascii")
    problems = goldens.group_problems(rtf)
    try:
        lines = goldens.unrtf_text(rtf)
    except RuntimeError as error:
        return problems + [str(error)]
    if manifest["heading"]:
        lines = lines[2:]
    expected = text_rows(manifest["text"])
    if manifest["numbers"]:
        expected = [number_prefix(index) + row for index, row in enumerate(expected)]
    actual, wanted = goldens.comparable(lines), goldens.comparable(expected)
    if actual != wanted:
        problems.append("unrtf's text differs from text mode:\n  expected %r\n  actual   %r" % (wanted, actual))
    return problems


def check_case(manifest_path):
    manifest = json.loads(manifest_path.read_text(encoding="utf-8"))
    base = manifest_path.with_suffix("")
    problems, fragment = check_offsets(base.with_suffix(".html-format").read_bytes())
    if fragment is not None:
        problems += check_fragment(fragment, manifest)
    problems += check_rtf(base.with_suffix(".rtf-format").read_bytes(), manifest)
    return problems


def check_pasted(page_path, text_path, html_path, rtf_path):
    """What xclip read: the fragment alone (Wine cuts it out by its offsets)
    and the RTF document (its closing NUL may come along)."""
    page = page_path.read_text(encoding="utf-8-sig")
    manifest = {"heading": False, "numbers": False, "fontSize": 0,
                "text": text_path.read_text(encoding="utf-8-sig"), "cells": page_rows(page)}
    fragment = html_path.read_bytes().decode("utf-8")
    problems = []
    if "StartFragment" in fragment or "<html" in fragment:
        problems.append("text/html is not the fragment alone: %r" % fragment[:80])
    problems += check_fragment(fragment, manifest)
    problems += check_rtf_text(rtf_path.read_bytes().rstrip(b"\0"), manifest)
    print("%s pasted through X11" % ("FAIL" if problems else "ok  "))
    for problem in problems:
        print("    " + problem.replace("\n", "\n    "))
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


def main():
    if sys.argv[1] == "--pasted":
        return check_pasted(*(pathlib.Path(argument) for argument in sys.argv[2:6]))
    folder = pathlib.Path(sys.argv[1])
    cases = sorted(folder.glob("*.json"))
    if not cases:
        print("no payloads in %s" % folder)
        return 1
    failed = 0
    for case in cases:
        problems = check_case(case)
        print("%s %s" % ("FAIL" if problems else "ok  ", case.stem))
        for problem in problems:
            print("    " + problem.replace("\n", "\n    "))
        failed += bool(problems)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
