// The captured console as the writers read it: the cells, their attributes and
// the presentation settings of the run, and the bits of the word handed to
// every writer. The command fills it; the writers only read it.
#pragma once

#include <windows.h>
#include <cstdint>

#include "output/Colour.h"

// Bits of the word handed to the writers.
enum SaveFlags : uint32_t {
    FullWidth = 0x04,     // /W: keep trailing blanks (text only)
    NoBom = 0x08,         // /N:B, CLIP:
    HeaderLine = 0x20,    // /T
    LineNumbers = 0x40,   // /L
    NoRtfInfo = 0x400,    // /N:I
};

struct ScreenCapture {
    wchar_t* chars;              // rows x columns code units, row after row
    uint16_t* attributes;        // same layout; null when colours are not captured
    uint32_t rows;
    uint32_t columns;
    uint16_t defaultAttribute;   // low 8 bits of the console's attribute
    ColourValue pageColour;      // HTML page background (/BG)
    const ColourValue* palette;  // 16 entries
    uint32_t fontSize;           // points; 0 when not given
    wchar_t lineEnd[3];
    SYSTEMTIME localTime;
    const wchar_t* styleSheet;   // /X, or null
    const wchar_t* preStyle;     // /Y, or null
};

constexpr ColourValue kDefaultPageColour = 0xDDDDEE;

// Defaults of a fresh run. localTime stays zero; the command takes the time.
void ResetScreenCapture(ScreenCapture& capture);
