"""Loads vantorle.dll into the stand-in host under Wine, in a console, and
checks what the host's user sees: the load message, its suppression, the usage
text, the variables before any run, and the host's own script commands.
Usage: check_load.py run-in-console host.exe
"""
import os
import subprocess
import sys

USAGE_START = "VANTORLE /A /BG /CP /CR /CRLF /D /FS /H /L /LF /N /O /P /Q /R /S /T /U8 /U16 /V /W /X /Y filename  \n"

# (name, extra environment, host arguments, check of the output)
CASES = [
    ("load message", {}, [],
     lambda out: out == "Vantorle v1.4.7 loaded.\n"),
    ("noloadmsg set in the host", {}, ["--set", "noloadmsg=1"],
     lambda out: out == ""),
    ("noloadmsg from the environment", {"noloadmsg": "yes"}, [],
     lambda out: out == ""),
    ("transient shell", {}, ["--set", "_transient=1"],
     lambda out: out == ""),
    ("piped shell", {}, ["--set", "_pipe=1"],
     lambda out: out == ""),
    ("usage for mixed case", {}, ["--set", "noloadmsg=1", "usage VaNtOrLe", "exitcode"],
     lambda out: out.startswith(USAGE_START) and out.endswith("SVG or ANSI.\n\n1\n")),
    ("no usage for a variable", {}, ["--set", "noloadmsg=1", "usage _vantorlefile", "exitcode"],
     lambda out: out == "0\n"),
    ("variables before any run", {}, ["--set", "noloadmsg=1", "echo [%_vantorlefile][%_vantorlemode]"],
     lambda out: out == "[][]\n"),
    ("host variables and echo", {}, ["--set", "noloadmsg=1", "set greeting=hello world", "echo [%greeting]",
                                     "echo   two blanks kept", "# a comment", "exitcode"],
     lambda out: out == "[hello world]\n  two blanks kept\n0\n"),
    ("script file", {}, ["--set", "noloadmsg=1", "-f", "check_load_script.txt"],
     lambda out: out == "from a script: 1\n[tab\there]\n0\n"),
    ("command-line error exit code", {}, ["--set", "noloadmsg=1", "vantorle /no-such-option", "exitcode"],
     lambda out: out.startswith("Vantorle plugin: ") and out.endswith("\n1\n")),
]


# Read by the "script file" case: UTF-8 with a byte order mark and CR LF line ends.
SCRIPT = "\ufeffset n=1\r\n# comment\r\n\r\necho from a script: %n\r\necho [tab\there]\r\nexitcode\r\n"


def main():
    run_in_console, host = sys.argv[1], sys.argv[2]
    with open("check_load_script.txt", "w", encoding="utf-8", newline="") as script:
        script.write(SCRIPT)
    failures = 0
    for name, environment, arguments, check in CASES:
        env = dict(os.environ, **environment)
        result = subprocess.run([run_in_console, host, *arguments], env=env, capture_output=True,
                                text=True, encoding="utf-8", timeout=120)
        output = result.stdout
        ok = result.returncode in (0, 1) and check(output)
        print(("ok   " if ok else "FAIL ") + name)
        if not ok:
            failures += 1
            print(f"  exit code {result.returncode}; output {output!r}; errors {result.stderr!r}")
    os.remove("check_load_script.txt")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
