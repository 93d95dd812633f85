// Console colours: the built-in palettes, attribute mapping, colour names and
// "#" codes for /BG, and colours as CSS text.
#pragma once

#include <windows.h>
#include <cstdint>

// 0x00RRGGBB. 0xFFFFFFFF is never a colour.
using ColourValue = uint32_t;
constexpr ColourValue kNoColour = 0xFFFFFFFF;

// 16 colours indexed by console colour number (bit 0 blue, 1 green, 2 red, 3 bright).
using ColourPalette = ColourValue[16];

extern const ColourPalette DefaultPalette;
extern const ColourPalette RtfPalette;

struct NamedColour {
    wchar_t name[22];
    ColourValue value;
};
constexpr int kNamedColourCount = 140;
extern const NamedColour NamedColours[kNamedColourCount];

inline unsigned ForegroundIndex(unsigned attribute) { return attribute & 0x0F; }
inline unsigned BackgroundIndex(unsigned attribute) { return (attribute >> 4) & 0x0F; }

// Exchanges the red and blue bytes (0x00RRGGBB <-> Windows' 0x00BBGGRR).
inline ColourValue SwapRedBlue(ColourValue colour)
{
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The terminals' colour schemes that /P names.
struct ColourScheme {
    const wchar_t* name;   // lower case, as typed
    ColourPalette colours;
};
constexpr int kColourSchemeCount = 8;
extern const ColourScheme ColourSchemes[kColourSchemeCount];

// The scheme of that name (case ignored), or null.
const ColourValue* FindColourScheme(const wchar_t* name);

// "#rgb" or "#rrggbb" in one of 8 rotating static buffers.
const wchar_t* ColourToText(ColourValue colour);

// A "#" code or a colour name; kNoColour when the text is neither.
ColourValue ParseColour(const wchar_t* text);

// Fills `palette` with the console's own colours; 16 on success, else 0.
int ReadConsolePalette(HANDLE console, ColourValue* palette);
