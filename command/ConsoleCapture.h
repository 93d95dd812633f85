// Reading the console screen buffer into a capture: few reads of many whole
// rows, and one cell of the capture per cell of the console, with the columns
// as on screen, whatever the console host makes of wide glyphs.
//
// Every console read goes through ConsoleReads, so that the tests can play
// each console host's answers without a console.
#pragma once

#include <windows.h>

#include <cstdint>

#include "output/Colour.h"
#include "output/ScreenCapture.h"

// The console functions the capture calls, and the system's version, which
// decides how many cells one read may ask for.
struct ConsoleReads {
    BOOL(WINAPI* readCharacters)(HANDLE, LPWSTR, DWORD, COORD, LPDWORD);   // ReadConsoleOutputCharacterW
    BOOL(WINAPI* readAttributes)(HANDLE, LPWORD, DWORD, COORD, LPDWORD);   // ReadConsoleOutputAttribute
    BOOL(WINAPI* readRecords)(HANDLE, PCHAR_INFO, COORD, COORD, PSMALL_RECT);   // ReadConsoleOutputW
    int (*readPalette)(HANDLE, ColourValue*);                                  // ReadConsolePalette
    LONG(WINAPI* getVersion)(PRTL_OSVERSIONINFOW);   // ntdll's RtlGetVersion; null when missing
    const char*(CDECL* getWineVersion)();            // Wine's wine_get_version; null on Windows
};

// Windows' own functions. The version comes from ntdll's RtlGetVersion, looked
// up at run time: GetVersionEx and VerifyVersionInfo report Windows 8 to a
// DLL whose host has no compatibility manifest, whatever runs.
const ConsoleReads& SystemConsoleReads();

// Cells one read asks for at most. Before Windows 8 the console host serves a
// read from a shared heap of about 64 KB, and larger reads fail (or bring the
// host down); from Windows 8 on a read has no practical limit, and each read
// is a round trip to the console host, so a read is as large as is sensible.
constexpr uint32_t kOldSystemReadCells = 8192;
constexpr uint32_t kReadCells = 1u << 20;
// Records one ReadConsoleOutputW re-read asks for, on every system.
constexpr uint32_t kRecordCells = 8192;

// kReadCells from Windows 8 (6.2) on and under Wine (whose console serves a
// read of any size, while a new prefix reports Windows 7); kOldSystemReadCells
// before Windows 8 and when the version cannot be had.
uint32_t CellsPerRead(const ConsoleReads& reads);

// Which read of the capture failed, if any; the Windows code is in *errorCode.
// A failed ReadConsoleOutputW re-read is a failed read of the characters.
enum class CaptureFailure {
    None,
    Characters,
    Attributes,
};

// Reads capture.rows rows of capture.columns cells from the console's row
// `firstRow` on into capture.chars and, when present, capture.attributes
// (kept as read, the lead and trail flags in the high byte). A wide glyph is
// stored once, in its leading cell; its trailing cell holds NUL, or the low
// half of a surrogate pair whose high half is in the leading cell. With
// `consoleColours`, the console's own palette is read after each block of
// attributes, and capture.palette points at it once that has worked.
CaptureFailure CaptureConsole(const ConsoleReads& reads, HANDLE console, uint32_t firstRow, ScreenCapture& capture,
                              ColourValue* consoleColours, DWORD* errorCode);
