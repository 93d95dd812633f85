"""Checks vantorle.dll's export and import tables with mingw's objdump.

The host finds the plugin's entry points by their plain names and loads it
beside nothing but TakeCmd.dll and Windows' own DLLs, so the tables must show
exactly the eight undecorated exports, the seven host functions (TakeCommandIPC
under its MSVC-decorated name), and no runtime DLL of the compiler.
Usage: check_tables.py OBJDUMP vantorle.dll
"""
import re
import subprocess
import sys

EXPORTS = {"GetPluginInfo", "InitializePlugin", "ShutdownPlugin", "Usage", "Help",
           "vantorle", "_vantorlefile", "_vantorlemode"}
HOST_IMPORTS = {"Printf", "Qprintf", "QPuts", "ExpandVariables", "QueryTrueName",
                "QueryIsDirectory", "?TakeCommandIPC@@YAHPEA_W0@Z"}
SYSTEM_DLLS = re.compile(
    r"^(kernel32|user32|gdi32|comdlg32|shell32|secur32|advapi32|ole32|oleaut32|shlwapi|"
    r"comctl32|ntdll|msvcrt|ucrtbase|api-ms-win-(crt|core)-[a-z0-9-]+)\.dll$", re.IGNORECASE)
COMPILER_RUNTIMES = re.compile(r"libstdc\+\+|libgcc|libwinpthread", re.IGNORECASE)


def parse(dump):
    """Returns (file format, exported names, {dll: [imported names]})."""
    file_format = re.search(r"file format (\S+)", dump).group(1)
    exports = set()
    section = dump.split("[Ordinal/Name Pointer] Table", 1)
    if len(section) == 2:
        for line in section[1].splitlines()[1:]:
            match = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not match:
                break
            exports.add(match.group(1))
    imports = {}
    current = None
    import_part = dump.split("The Import Tables", 1)[-1].split("The Export Tables", 1)[0]
    for line in import_part.splitlines():
        dll = re.match(r"\s*DLL Name: (\S+)", line)
        if dll:
            current = imports.setdefault(dll.group(1), [])
            continue
        # Entries read "<tab>vma<tab>hint  name"; the descriptor lines between DLLs do not.
        entry = re.match(r"\t[0-9a-f]+\t\s*\d+\s+(\S+)", line)
        if entry and current is not None:
            current.append(entry.group(1))
    return file_format, exports, imports


def main():
    objdump, dll = sys.argv[1], sys.argv[2]
    dump = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    file_format, exports, imports = parse(dump)
    failures = []
    if file_format != "pei-x86-64":
        failures.append(f"not a 64-bit Windows DLL: {file_format}")
    if exports != EXPORTS:
        failures.append(f"exports differ: missing {sorted(EXPORTS - exports)}, extra {sorted(exports - EXPORTS)}")
    host = {name: found for name, found in imports.items() if name.lower() == "takecmd.dll"}
    host_names = set(next(iter(host.values()), []))
    if len(host) != 1 or host_names != HOST_IMPORTS:
        failures.append(f"TakeCmd.dll imports differ: missing {sorted(HOST_IMPORTS - host_names)}, "
                        f"extra {sorted(host_names - HOST_IMPORTS)}")
    for name in imports:
        if name.lower() == "takecmd.dll":
            continue
        if COMPILER_RUNTIMES.search(name):
            failures.append(f"imports a compiler runtime DLL: {name}")
        elif not SYSTEM_DLLS.match(name):
            failures.append(f"imports a DLL that is not part of Windows: {name}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"vantorle.dll: {len(exports)} exports; imports from {', '.join(sorted(imports))}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
