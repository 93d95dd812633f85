// The two records of one VANTORLE run: what the command line asked for
// (CommandSettings) and the captured console with its presentation settings
// (ScreenCapture, which lives with the writers that read it).
#pragma once

#include <windows.h>
#include <cstdint>

#include "output/OutputStream.h"
#include "output/ScreenCapture.h"
#include "plugin/Plugin.h"

enum SaveMode : uint32_t {
    TextMode = 0,
    HtmlMode = 1,
    RtfMode = 2,
    SvgMode = 3,
    AnsiMode = 4,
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
    bool noRichClipboard;            // /N:R: CLIP: puts the text alone
    const ColourValue* userPalette;  // /P: a scheme or userColours; null for the built-in ones
    ColourPalette userColours;       // /P with sixteen colours of its own
};

inline const wchar_t* SaveModeName(uint32_t mode)
{
    switch (mode) {
    case HtmlMode: return L"HTML";
    case RtfMode: return L"RTF";
    case SvgMode: return L"SVG";
    case AnsiMode: return L"ANSI";
    default: return L"text";
    }
}

// Defaults of a fresh run.
void ResetCommandSettings(CommandSettings& settings);
