// The VANTORLE command's run (the export `vantorle`, declared in plugin/Plugin.h)
// and its capture step, which the benchmark times on its own.
#pragma once

#include <windows.h>
#include <cstdint>

#include "command/RunRecords.h"

// Which read of the capture failed, if any; the Windows code is in *errorCode.
enum class CaptureFailure {
    None,
    Characters,
    Attributes,
};

// Reads capture.rows rows of the console from `firstRow` on, every one of
// capture.columns columns, into capture.chars and, when present,
// capture.attributes: 32 rows per pair of read calls, straight into the arrays.
// With `consoleColours`, the console's own palette is read after each block of
// attributes, and capture.palette points at it once that has worked.
CaptureFailure ReadConsoleBlocks(HANDLE console, uint32_t firstRow, ScreenCapture& capture,
                                 ColourValue* consoleColours, DWORD* errorCode);
