#!/usr/bin/python3
"""Reads every writer golden with readers that owe nothing to this code.

HTML pages must pass tidy (HTML5, no warning at all) and html5lib's strict
parser. RTF documents must have balanced groups and be read by unrtf, whose
text must equal the plain-text twin (<name>.unrtf.txt) of the same capture.
SVG pictures must be well-formed XML (Python's expat-based parser), UTF-8
with no byte order mark or UTF-16 as they declare, and the text of each row
must be the twin's row (<name>.rows.txt) with the characters XML forbids
shown as the picture shows them. ANSI files must hold no terminal control
but SGR colour sequences, and colorized-logs' ansi2txt must give back the
twin (<name>.ansi2txt.txt) with controls shown as their pictures; a row may
only be longer by trailing blanks (kept where their background is coloured).
unrtf's text output cannot show what it drops: characters beyond ASCII and
control characters, and it folds a run of blanks into one space; the
comparison makes the same allowance on both sides and nothing more.

Usage: check-goldens.py GOLDEN_FOLDER
"""
import pathlib
import re
import subprocess
import sys
import tempfile

import xml.etree.ElementTree as ElementTree

import html5lib

SVG = "{http://www.w3.org/2000/svg}"
ARROWS = {0x18: "\u2191", 0x19: "\u2193", 0x1A: "\u2192", 0x1B: "\u2190"}


def decode(data):
    """The text of a golden and the name tidy gives its encoding."""
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le"), "utf16le"
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8"), "utf8"
    if len(data) > 1 and data[1] == 0:
        return data.decode("utf-16-le"), "utf16le"
    return data.decode("utf-8"), "utf8"


def check_html(path):
    problems = []
    text, encoding = decode(path.read_bytes())
    tidy = subprocess.run(["tidy", "-q", "-e", "-" + encoding, str(path)], capture_output=True, text=True)
    if tidy.returncode != 0 or tidy.stderr.strip():
        problems.append("tidy (exit %d):\n%s" % (tidy.returncode, tidy.stderr))
    parser = html5lib.HTMLParser(strict=True)
    try:
        parser.parse(text)
    except html5lib.html5parser.ParseError as error:
        problems.append("html5lib: %s" % error)
    return problems


def group_problems(rtf):
    """Unbalanced braces, ignoring escaped ones."""
    depth = 0
    for index, match in enumerate(re.finditer(r"\\.|[{}]", rtf, re.S)):
        token = match.group(0)
        if token == "{":
            depth += 1
        elif token == "}":
            depth -= 1
            if depth < 0:
                return ["a group closes that was never opened (token %d)" % index]
            if depth == 0 and rtf[match.end():].strip():
                return ["text after the document's last group"]
    return [] if depth == 0 else ["%d groups left open" % depth]


def unrtf_text(rtf):
    """The body that unrtf --text reads, without its comment lines and rule."""
    with tempfile.NamedTemporaryFile("w", suffix=".rtf", encoding="ascii", newline="") as copy:
        copy.write(rtf)
        copy.flush()
        result = subprocess.run(["unrtf", "--text", copy.name], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("unrtf failed (exit %d): %s" % (result.returncode, result.stderr))
    lines = result.stdout.split("\n")
    if "-----------------" not in lines:
        raise RuntimeError("unrtf gave no body:\n" + result.stdout)
    return lines[lines.index("-----------------") + 1:]


def comparable(lines):
    """Lines as unrtf --text can show them (see the module's comment)."""
    shown = []
    for line in lines:
        line = "".join(c if c in "\t" or " " <= c <= "~" else "" for c in line).replace("\t", " ")
        shown.append(re.sub(" +", " ", line))
    while shown and shown[-1] == "":
        shown.pop()
    return shown


def check_rtf(path):
    text, _ = decode(path.read_bytes())
    if any(ord(c) > 0x7E and c not in "\r\n" for c in text):
        return ["characters beyond ASCII in the document"]
    problems = group_problems(text)
    twin = path.with_name(path.stem + ".unrtf.txt")
    expected = comparable(twin.read_text(encoding="utf-8").split("\n"))
    try:
        actual = comparable(unrtf_text(text))
    except RuntimeError as error:
        return problems + [str(error)]
    if actual != expected:
        problems.append("unrtf's text differs from %s:\n  expected %r\n  actual   %r" % (twin.name, expected, actual))
    return problems


def twin_rows(path, suffix):
    """The plain-text writer's rows of the same capture (CR LF between rows,
    so that a lone CR or LF inside a row stays in it)."""
    text = path.with_name(path.stem + suffix).read_bytes().decode("utf-8")
    rows = text.split("\r\n")
    return rows[:-1] if rows and rows[-1] == "" else rows


def xml_shown(text):
    """What the picture shows for a text-mode row: the characters XML 1.0
    forbids as the console's arrows or U+FFFD (a lone surrogate half already
    reads as U+FFFD in the UTF-8 twin)."""
    shown = []
    for c in text:
        code = ord(c)
        if code < 0x20 and c != "\t":
            shown.append(ARROWS.get(code, "\ufffd"))
        else:
            shown.append("\ufffd" if code in (0xFFFE, 0xFFFF) else c)
    return "".join(shown)


def check_svg(path):
    data = path.read_bytes()
    problems = []
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("a byte order mark in UTF-8")
    # UTF-16 without a mark is the clipboard's text: it declares no encoding.
    declared = re.match(rb'<\?xml version="1.0"( encoding="[^"]+")?\?>', data.lstrip(b"\xff\xfe").replace(b"\0", b""))
    wanted = b' encoding="UTF-16"' if data.startswith(b"\xff\xfe") else None if data[1:2] == b"\0" \
        else b' encoding="UTF-8"'
    if declared is None or declared.group(1) != wanted:
        problems.append("XML declaration %r does not match the bytes" % (declared and declared.group(0)))
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        return problems + ["not well-formed: %s" % error]
    if root.tag != SVG + "svg" or not root.get("viewBox"):
        problems.append("no svg element with a viewBox")
    texts = ["".join(element.itertext()) for element in root.iter(SVG + "text")]
    headings = [element for element in root.iter(SVG + "text") if element.get("font-weight") == "bold"]
    expected = twin_rows(path, ".rows.txt")
    if headings:
        if expected[1:2] != [""]:
            problems.append("a heading, but the twin has no header line")
        title = root.find(SVG + "title")
        if title is None or title.text != xml_shown(expected[0]):
            problems.append("title element %r" % (title.text if title is not None else None))
        expected = expected[:1] + expected[2:]
    expected = [xml_shown(row) for row in expected]
    if texts != expected:
        at = next((i for i, (a, b) in enumerate(zip(texts, expected)) if a != b), min(len(texts), len(expected)))
        problems.append("row %d: %r, expected %r (%d rows, expected %d)"
                        % (at, texts[at:at + 1], expected[at:at + 1], len(texts), len(expected)))
    return problems


SGR = re.compile("\x1b\\[[0-9;]*m")


def terminal_shown(text):
    """What the ANSI file shows for a text-mode row: C0 controls but tab, and
    DEL, as their Control Pictures glyphs, C1 controls as U+FFFD."""
    shown = []
    for c in text:
        code = ord(c)
        if code < 0x20 and c != "\t":
            shown.append(chr(0x2400 + code))
        elif code == 0x7F:
            shown.append("\u2421")
        else:
            shown.append("\ufffd" if 0x80 <= code <= 0x9F else c)
    return "".join(shown)


def check_ansi(path):
    data = path.read_bytes()
    problems = []
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("a byte order mark in UTF-8")
    text, _ = decode(data)
    text = text.lstrip("\ufeff")
    raw = [c for c in SGR.sub("", text) if (ord(c) < 0x20 and c not in "\t\r\n") or 0x7F <= ord(c) <= 0x9F]
    if raw:
        problems.append("terminal controls other than SGR: %r" % sorted(set(raw)))
    # ansi2txt reads bytes; it gets the text as UTF-8 whatever the file holds.
    result = subprocess.run(["ansi2txt"], input=text.encode("utf-8"), capture_output=True)
    if result.returncode != 0:
        return problems + ["ansi2txt failed (exit %d)" % result.returncode]
    # The rows hold no raw CR or LF; ansi2txt drops the CR of a CR LF.
    lines = [line.rstrip("\r") for line in result.stdout.decode("utf-8").split("\n")]
    lines = lines[:-1] if lines and lines[-1] == "" else lines
    expected = [terminal_shown(row) for row in twin_rows(path, ".ansi2txt.txt")]
    if len(lines) != len(expected):
        problems.append("ansi2txt gives %d rows, expected %d" % (len(lines), len(expected)))
    for number, (line, row) in enumerate(zip(lines, expected)):
        if not (line.startswith(row) and line[len(row):].strip(" ") == ""):
            problems.append("row %d: ansi2txt gives %r, expected %r" % (number, line, row))
    return problems


def main():
    folder = pathlib.Path(sys.argv[1])
    checks = [(path, check_html) for path in sorted(folder.glob("*.html"))]
    checks += [(path, check_rtf) for path in sorted(folder.glob("*.rtf"))]
    checks += [(path, check_svg) for path in sorted(folder.glob("*.svg"))]
    checks += [(path, check_ansi) for path in sorted(folder.glob("*.ans"))]
    if not checks:
        print("no goldens in %s" % folder)
        return 1
    failed = 0
    for path, check in checks:
        problems = check(path)
        print("%s %s" % ("FAIL" if problems else "ok  ", path.name))
        for problem in problems:
            print("    " + problem.replace("\n", "\n    "))
        failed += bool(problems)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
