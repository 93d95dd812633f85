// The two records of one VANTORLE run: what the command line asked for
// (CommandSettings) and the captured console with its presentation settings
// (ScreenCapture), which the writers read.
#pragma once

#include <windows.h>
#include <cstdint>

#include "output/Colour.h"
#include "output/OutputStream.h"
#include "plugin/Plugin.h"

enum SaveMode : uint32_t {
    TextMode = 0,
    HtmlMode = 1,
    RtfMode = 2,
};

// Bits of the word handed to the writers.
enum SaveFlags : uint32_t {
    FullWidth = 0x04,     // /W: keep trailing blanks (text only)
    NoBom = 0x08,         // /N:B, CLIP:
    HeaderLine = 0x20,    // /T
    LineNumbers = 0x40,   // /L
    NoRtfInfo = 0x400,    // /N:I
};

// Bits of dialogFlags, handed to the Save As dialog as its custom data.
enum DialogFlags : uint32_t {
    DisableTypeControl = 1,    // /N:T
    NoExtensionTracking = 2,   // /N:Y
};

struct CommandSettings {
    SaveMode mode;
    OutputEncoding encoding;
    uint32_t saveFlags;
    wchar_t fileName[kPathChars];
    bool toClipboard;
    bool noColours;
    bool openWhenDone;
    bool quiet;
    bool visibleOnly;
    bool consolePalette;
    bool noDialog;
    bool dialogHook;
    uint32_t dialogFlags;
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

inline const wchar_t* SaveModeName(uint32_t mode)
{
    switch (mode) {
    case HtmlMode: return L"HTML";
    case RtfMode: return L"RTF";
    default: return L"text";
    }
}

// Defaults of a fresh run. ResetScreenCapture leaves localTime zero; the driver
// takes the time.
void ResetCommandSettings(CommandSettings& settings);
void ResetScreenCapture(ScreenCapture& capture);
