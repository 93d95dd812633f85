#!/usr/bin/python3
"""Reads every writer golden with readers that owe nothing to this code.

HTML pages must pass tidy (HTML5, no warning at all) and html5lib's strict
parser. RTF documents must have balanced groups and be read by unrtf, whose
text must equal the plain-text twin (<name>.unrtf.txt) of the same capture.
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

import html5lib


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


def main():
    folder = pathlib.Path(sys.argv[1])
    checks = [(path, check_html) for path in sorted(folder.glob("*.html"))]
    checks += [(path, check_rtf) for path in sorted(folder.glob("*.rtf"))]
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
