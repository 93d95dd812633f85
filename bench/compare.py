#!/usr/bin/python3
"""Times the converters people would otherwise use on the benchmark's ANSI
text and prints them beside our writers' figures.

Usage: compare.py WRITERS_TSV WORK_FOLDER RUNS ROWS...

WRITERS_TSV is the table vantorle_bench wrote; WORK_FOLDER holds
capture-ROWS.ansi for each ROWS. Each tool runs RUNS times after one
warm-up run, reading the ANSI file on standard input and writing to a file in
WORK_FOLDER (and, once more, to /dev/null); the median wall time of the whole
process is taken, its start-up included. Our figures are measured inside the
Windows program, so Wine's start-up is not in them.

Beside them: the SVG and ANSI writers against our HTML and text writers in
the same run (each at most 1.5 times as long), and the SVG export of
python3-rich (rich-svg.py, a whole Python process) on the same ANSI text,
timed over at most RICH_RUNS runs since it takes seconds.
"""

import csv
import os
import shutil
import statistics
import subprocess
import sys
import time

TARGET_ROWS = 32766   # the targets are set for the console's greatest height
RICH_RUNS = 5
RICH_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rich-svg.py")
# (our writer, the writer it is set beside, target ratio)
BESIDE_OURS = [("SVG", "HTML", 1.5), ("ANSI", "text", 1.5)]

TOOLS = [
    # (tool, what it makes, our writer and encoding to set beside it, target ratio ours/theirs)
    ("ansi2html", "HTML", [("HTML", "UTF-8", 0.5), ("RTF", "ASCII", 0.5)]),
    ("aha", "HTML", [("HTML", "UTF-8", None)]),
    ("ansi2txt", "text", [("text", "UTF-8", 1.0)]),
]


def time_tool(tool, source, target, runs):
    times = []
    for run in range(runs + 1):
        # Like our figures, the time includes creating (or emptying) the output file.
        start = time.perf_counter()
        with open(source, "rb") as stdin, open(target, "wb") as stdout:
            subprocess.run([tool], stdin=stdin, stdout=stdout, check=True)
        elapsed = (time.perf_counter() - start) * 1000.0
        if run > 0:
            times.append(elapsed)
    return statistics.median(times), min(times)


def time_rich(source, target, runs):
    """rich's SVG export as a whole process, one warm-up run first."""
    times = []
    for run in range(runs + 1):
        start = time.perf_counter()
        subprocess.run(["/usr/bin/python3", RICH_SCRIPT, source, target], check=True)
        if run > 0:
            times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times), min(times)


def print_new_writers(ours, sizes, folder, runs):
    """SVG beside HTML, ANSI beside text, and rich's SVG export."""
    print("| rows x cols | ours (UTF-8, to a file) | ms | output bytes | beside | ms | output bytes "
          "| ratio | target | holds |")
    print("|---|---|---:|---:|---|---:|---:|---:|---:|---|")
    for rows in sizes:
        for writer, base, target in BESIDE_OURS:
            mine, other = ours.get((rows, writer, "UTF-8", "file")), ours.get((rows, base, "UTF-8", "file"))
            if mine is None or other is None:
                continue
            ratio = float(mine["median_ms"]) / float(other["median_ms"])
            holds = "-" if rows != TARGET_ROWS else ("yes" if ratio <= target else "NO")
            print("| %d x 120 | %s | %.1f | %s | %s | %.1f | %s | %.2f | at most %.1f | %s |" % (
                rows, writer, float(mine["median_ms"]), mine["bytes"], base, float(other["median_ms"]),
                other["bytes"], ratio, target, holds))
    print()
    try:
        import rich  # noqa: F401  (only whether it is there)
    except ImportError:
        print("(python3-rich is not installed: no SVG export to compare with)")
        return
    print("| rows x cols | rich export_svg (python3-rich), median ms | min ms | output bytes "
          "| ours SVG ms | output bytes | ours / rich |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for rows in sizes:
        source = os.path.join(folder, "capture-%d.ansi" % rows)
        target = os.path.join(folder, "rich-%d.svg" % rows)
        median, fastest = time_rich(source, target, min(runs, RICH_RUNS))
        mine = ours.get((rows, "SVG", "UTF-8", "file"))
        print("| %d x 120 | %.0f | %.0f | %d | %.1f | %s | %.4f |" % (
            rows, median, fastest, os.path.getsize(target), float(mine["median_ms"]), mine["bytes"],
            float(mine["median_ms"]) / median))


def read_ours(path):
    ours = {}
    with open(path, newline="") as table:
        for row in csv.DictReader(table, delimiter="\t"):
            if row["rows"] == "memory":
                continue
            key = (int(row["rows"]), row["writer"], row["encoding"], row["to"])
            ours[key] = row
    return ours


def print_breakdown(ours, rows):
    """Where our time goes, from differences between the runs of one table:
    the same writer to NUL in UTF-16 needs no conversion and no disk; the
    text writer does the same copying with no escaping, markup or colours."""
    def ms(writer, encoding, to, field="median_ms"):
        row = ours.get((rows, writer, encoding, to))
        return float(row[field]) if row else None

    print("| %d x 120, to a file | total ms | create or empty the file | WriteFile | close (last flush) "
          "| conversion (to NUL, minus UTF-16 to NUL) | writer, escaping and counting (UTF-16 to NUL) "
          "| of which escaping, markup and colours (minus the text writer) |" % rows)
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    plain = ms("text", "UTF-16", "NUL")
    for writer, encoding in (("text", "UTF-8"), ("HTML", "UTF-8"), ("RTF", "ASCII")):
        total = ms(writer, encoding, "file")
        if total is None:
            continue
        core = ms(writer, "UTF-16", "NUL")
        conversion = ms(writer, encoding, "NUL") - core
        escaping = core - plain if writer != "text" else 0.0
        print("| %s %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |" % (
            writer, encoding, total, ms(writer, encoding, "file", "open_ms"),
            ms(writer, encoding, "file", "writefile_ms"), ms(writer, encoding, "file", "close_ms"),
            conversion, core, escaping))


def main():
    tsv, folder, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sizes = [int(rows) for rows in sys.argv[4:]]
    ours = read_ours(tsv)

    print("| rows x cols | tool (Debian package) | to | median ms | min ms | output bytes |")
    print("|---|---|---|---:|---:|---:|")
    theirs = {}
    for rows in sizes:
        source = os.path.join(folder, "capture-%d.ansi" % rows)
        for tool, _, _ in TOOLS:
            if shutil.which(tool) is None:
                print("| %d x 120 | %s | - | not installed | | |" % (rows, tool))
                continue
            target = os.path.join(folder, "%s-%d.out" % (tool, rows))
            median, fastest = time_tool(tool, source, target, runs)
            null_median, null_fastest = time_tool(tool, source, os.devnull, runs)
            theirs[(rows, tool)] = median
            print("| %d x 120 | %s | file | %.1f | %.1f | %d |" % (rows, tool, median, fastest,
                                                               os.path.getsize(target)))
            print("| %d x 120 | %s | /dev/null | %.1f | %.1f | |" % (rows, tool, null_median, null_fastest))

    print()
    print("| rows x cols | ours (to a file) | ours ms | theirs | theirs ms | ours / theirs | target | holds |")
    print("|---|---|---:|---|---:|---:|---:|---|")
    for rows in sizes:
        for tool, _, pairs in TOOLS:
            if (rows, tool) not in theirs:
                continue
            for writer, encoding, target in pairs:
                row = ours.get((rows, writer, encoding, "file"))
                if row is None:
                    continue
                mine = float(row["median_ms"])
                ratio = mine / theirs[(rows, tool)]
                if rows != TARGET_ROWS:
                    target = None
                target_text = "at most %.1f" % target if target is not None else "-"
                holds = "-" if target is None else ("yes" if ratio <= target else "NO")
                print("| %d x 120 | %s %s | %.1f | %s | %.1f | %.2f | %s | %s |" % (
                    rows, writer, encoding, mine, tool, theirs[(rows, tool)], ratio, target_text, holds))


    print()
    print_breakdown(ours, TARGET_ROWS)

    print()
    print_new_writers(ours, sizes, folder, runs)


if __name__ == "__main__":
    main()
