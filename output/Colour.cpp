// The colour model: built-in palettes, the console's own palette, colour
// names and "#" codes for /BG, and colours as CSS text.
#include "output/Colour.h"

#include <cwctype>

#include "plugin/Plugin.h"

// ---------------------------------------------------------------------------
// Tables

// A darker, web-friendly rendering of the console's sixteen colours.
const ColourPalette DefaultPalette = {
    0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099, 0x996600, 0xCCCCCC,
    0x666666, 0x3333FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// The classic sixteen colours, as word processors know them.
const ColourPalette RtfPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// The schemes Windows Terminal ships, from its settings documentation
// (learn.microsoft.com, "Color schemes in Windows Terminal", which gives
// Campbell in full) and its default settings file
// (src/cascadia/TerminalSettingsModel/defaults.json in microsoft/terminal),
// which holds every one. "vga" is the legacy console's table (the terminal's
// "Vintage"). The dark and light Solarized and Tango schemes differ only in
// the terminal's own foreground and background, not in these sixteen.
const ColourScheme ColourSchemes[kColourSchemeCount] = {
    {L"vga", {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
              0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF}},
    {L"campbell", {0x0C0C0C, 0x0037DA, 0x13A10E, 0x3A96DD, 0xC50F1F, 0x881798, 0xC19C00, 0xCCCCCC,
                   0x767676, 0x3B78FF, 0x16C60C, 0x61D6D6, 0xE74856, 0xB4009E, 0xF9F1A5, 0xF2F2F2}},
    {L"one-half-dark", {0x282C34, 0x61AFEF, 0x98C379, 0x56B6C2, 0xE06C75, 0xC678DD, 0xE5C07B, 0xDCDFE4,
                        0x5A6374, 0x61AFEF, 0x98C379, 0x56B6C2, 0xE06C75, 0xC678DD, 0xE5C07B, 0xDCDFE4}},
    {L"one-half-light", {0x383A42, 0x0184BC, 0x50A14F, 0x0997B3, 0xE45649, 0xA626A4, 0xC18301, 0xFAFAFA,
                         0x4F525D, 0x61AFEF, 0x98C379, 0x56B5C1, 0xDF6C75, 0xC577DD, 0xE4C07A, 0xFFFFFF}},
    {L"solarized-dark", {0x002B36, 0x268BD2, 0x859900, 0x2AA198, 0xDC322F, 0xD33682, 0xB58900, 0xEEE8D5,
                         0x073642, 0x839496, 0x586E75, 0x93A1A1, 0xCB4B16, 0x6C71C4, 0x657B83, 0xFDF6E3}},
    {L"solarized-light", {0x002B36, 0x268BD2, 0x859900, 0x2AA198, 0xDC322F, 0xD33682, 0xB58900, 0xEEE8D5,
                          0x073642, 0x839496, 0x586E75, 0x93A1A1, 0xCB4B16, 0x6C71C4, 0x657B83, 0xFDF6E3}},
    {L"tango-dark", {0x000000, 0x3465A4, 0x4E9A06, 0x06989A, 0xCC0000, 0x75507B, 0xC4A000, 0xD3D7CF,
                     0x555753, 0x729FCF, 0x8AE234, 0x34E2E2, 0xEF2929, 0xAD7FA8, 0xFCE94F, 0xEEEEEC}},
    {L"tango-light", {0x000000, 0x3465A4, 0x4E9A06, 0x06989A, 0xCC0000, 0x75507B, 0xC4A000, 0xD3D7CF,
                      0x555753, 0x729FCF, 0x8AE234, 0x34E2E2, 0xEF2929, 0xAD7FA8, 0xFCE94F, 0xEEEEEC}},
};

// The HTML and X11 colour keywords of CSS, "gray" spellings only, in
// alphabetical order.
const NamedColour NamedColours[kNamedColourCount] = {
    {L"AliceBlue", 0xF0F8FF},
    {L"AntiqueWhite", 0xFAEBD7},
    {L"Aqua", 0x00FFFF},
    {L"Aquamarine", 0x7FFFD4},
    {L"Azure", 0xF0FFFF},
    {L"Beige", 0xF5F5DC},
    {L"Bisque", 0xFFE4C4},
    {L"Black", 0x000000},
    {L"BlanchedAlmond", 0xFFEBCD},
    {L"Blue", 0x0000FF},
    {L"BlueViolet", 0x8A2BE2},
    {L"Brown", 0xA52A2A},
    {L"BurlyWood", 0xDEB887},
    {L"CadetBlue", 0x5F9EA0},
    {L"Chartreuse", 0x7FFF00},
    {L"Chocolate", 0xD2691E},
    {L"Coral", 0xFF7F50},
    {L"CornflowerBlue", 0x6495ED},
    {L"Cornsilk", 0xFFF8DC},
    {L"Crimson", 0xDC143C},
    {L"Cyan", 0x00FFFF},
    {L"DarkBlue", 0x00008B},
    {L"DarkCyan", 0x008B8B},
    {L"DarkGoldenrod", 0xB8860B},
    {L"DarkGray", 0xA9A9A9},
    {L"DarkGreen", 0x006400},
    {L"DarkKhaki", 0xBDB76B},
    {L"DarkMagenta", 0x8B008B},
    {L"DarkOliveGreen", 0x556B2F},
    {L"DarkOrange", 0xFF8C00},
    {L"DarkOrchid", 0x9932CC},
    {L"DarkRed", 0x8B0000},
    {L"DarkSalmon", 0xE9967A},
    {L"DarkSeaGreen", 0x8FBC8F},
    {L"DarkSlateBlue", 0x483D8B},
    {L"DarkSlateGray", 0x2F4F4F},
    {L"DarkTurquoise", 0x00CED1},
    {L"DarkViolet", 0x9400D3},
    {L"DeepPink", 0xFF1493},
    {L"DeepSkyBlue", 0x00BFFF},
    {L"DimGray", 0x696969},
    {L"DodgerBlue", 0x1E90FF},
    {L"FireBrick", 0xB22222},
    {L"FloralWhite", 0xFFFAF0},
    {L"ForestGreen", 0x228B22},
    {L"Fuchsia", 0xFF00FF},
    {L"Gainsboro", 0xDCDCDC},
    {L"GhostWhite", 0xF8F8FF},
    {L"Gold", 0xFFD700},
    {L"Goldenrod", 0xDAA520},
    {L"Gray", 0x808080},
    {L"Green", 0x008000},
    {L"GreenYellow", 0xADFF2F},
    {L"Honeydew", 0xF0FFF0},
    {L"Hotpink", 0xFF69B4},
    {L"IndianRed", 0xCD5C5C},
    {L"Indigo", 0x4B0082},
    {L"Ivory", 0xFFFFF0},
    {L"Khaki", 0xF0E68C},
    {L"Lavender", 0xE6E6FA},
    {L"LavenderBlush", 0xFFF0F5},
    {L"LawnGreen", 0x7CFC00},
    {L"LemonChiffon", 0xFFFACD},
    {L"LightBlue", 0xADD8E6},
    {L"LightCoral", 0xF08080},
    {L"LightCyan", 0xE0FFFF},
    {L"LightGoldenrodYellow", 0xFAFAD2},
    {L"LightGray", 0xD3D3D3},
    {L"LightGreen", 0x90EE90},
    {L"LightPink", 0xFFB6C1},
    {L"LightSalmon", 0xFFA07A},
    {L"LightSeaGreen", 0x20B2AA},
    {L"LightSkyBlue", 0x87CEFA},
    {L"LightSlateGray", 0x778899},
    {L"LightSteelBlue", 0xB0C4DE},
    {L"LightYellow", 0xFFFFE0},
    {L"Lime", 0x00FF00},
    {L"LimeGreen", 0x32CD32},
    {L"Linen", 0xFAF0E6},
    {L"Magenta", 0xFF00FF},
    {L"Maroon", 0x800000},
    {L"MediumAquaMarine", 0x66CDAA},
    {L"MediumBlue", 0x0000CD},
    {L"MediumOrchid", 0xBA55D3},
    {L"MediumPurple", 0x9370DB},
    {L"MediumSeaGreen", 0x3CB371},
    {L"MediumSlateBlue", 0x7B68EE},
    {L"MediumSpringGreen", 0x00FA9A},
    {L"MediumTurquoise", 0x48D1CC},
    {L"MediumVioletRed", 0xC71585},
    {L"MidnightBlue", 0x191970},
    {L"MintCream", 0xF5FFFA},
    {L"MistyRose", 0xFFE4E1},
    {L"Moccasin", 0xFFE4B5},
    {L"NavajoWhite", 0xFFDEAD},
    {L"Navy", 0x000080},
    {L"OldLace", 0xFDF5E6},
    {L"Olive", 0x808000},
    {L"OliveDrab", 0x6B8E23},
    {L"Orange", 0xFFA500},
    {L"OrangeRed", 0xFF4500},
    {L"Orchid", 0xDA70D6},
    {L"PaleGoldenrod", 0xEEE8AA},
    {L"PaleGreen", 0x98FB98},
    {L"PaleTurquoise", 0xAFEEEE},
    {L"PaleVioletRed", 0xDB7093},
    {L"PapayaWhip", 0xFFEFD5},
    {L"PeachPuff", 0xFFDAB9},
    {L"Peru", 0xCD853F},
    {L"Pink", 0xFFC0CB},
    {L"Plum", 0xDDA0DD},
    {L"PowderBlue", 0xB0E0E6},
    {L"Purple", 0x800080},
    {L"Red", 0xFF0000},
    {L"RosyBrown", 0xBC8F8F},
    {L"RoyalBlue", 0x4169E1},
    {L"SaddleBrown", 0x8B4513},
    {L"Salmon", 0xFA8072},
    {L"SandyBrown", 0xF4A460},
    {L"SeaGreen", 0x2E8B57},
    {L"Seashell", 0xFFF5EE},
    {L"Sienna", 0xA0522D},
    {L"Silver", 0xC0C0C0},
    {L"SkyBlue", 0x87CEEB},
    {L"SlateBlue", 0x6A5ACD},
    {L"SlateGray", 0x708090},
    {L"Snow", 0xFFFAFA},
    {L"SpringGreen", 0x00FF7F},
    {L"SteelBlue", 0x4682B4},
    {L"Tan", 0xD2B48C},
    {L"Teal", 0x008080},
    {L"Thistle", 0xD8BFD8},
    {L"Tomato", 0xFF6347},
    {L"Turquoise", 0x40E0D0},
    {L"Violet", 0xEE82EE},
    {L"Wheat", 0xF5DEB3},
    {L"White", 0xFFFFFF},
    {L"WhiteSmoke", 0xF5F5F5},
    {L"Yellow", 0xFFFF00},
    {L"YellowGreen", 0x9ACD32},
};

namespace {

// The longest name a colour text is reduced to; "LightGoldenrodYellow" fits.
constexpr int kNameChars = 20;

// Colour texts: "#" and at most six digits, in a ring so that one formatted
// line can hold several at once.
constexpr int kColourTexts = 8;
constexpr int kColourTextChars = 8;
wchar_t colourTexts[kColourTexts][kColourTextChars];
int nextColourText = 0;

const wchar_t kHexDigits[] = L"0123456789abcdef";

// ---------------------------------------------------------------------------
// Parsing

// Value of a hexadecimal digit, or -1.
int HexDigitValue(wchar_t character)
{
    if (character >= L'0' && character <= L'9')
        return character - L'0';
    if (character >= L'a' && character <= L'f')
        return character - L'a' + 10;
    if (character >= L'A' && character <= L'F')
        return character - L'A' + 10;
    return -1;
}

// "#rrggbb" or "#rgb" and nothing after; kNoColour for anything else.
ColourValue ParseHexColour(const wchar_t* text)
{
    ColourValue value = 0;
    int digits = 0;
    const wchar_t* at = text + 1;
    for (; HexDigitValue(*at) >= 0; ++at, ++digits)
        value = value * 16 + static_cast<ColourValue>(HexDigitValue(*at));
    if (*at != L'\0')
        return kNoColour;
    if (digits == 6)
        return value;
    if (digits == 3) {
        ColourValue red = (value >> 8) & 0xF, green = (value >> 4) & 0xF, blue = value & 0xF;
        return (red * 0x11) << 16 | (green * 0x11) << 8 | blue * 0x11;
    }
    return kNoColour;
}

wchar_t Upper(wchar_t character) { return static_cast<wchar_t>(towupper(character)); }

// Reduces a colour text to at most 20 upper-case characters without blanks,
// dashes and underscores; "GREY" is read as "GRAY" where its letters stand
// together in the text. Returns the name's length.
int NormaliseName(const wchar_t* text, wchar_t (&name)[kNameChars + 1])
{
    int length = 0;
    for (int i = 0; text[i] != L'\0'; ++i) {
        wchar_t character = Upper(text[i]);
        if (iswspace(character) || character == L'-' || character == L'_')
            continue;
        if (character == L'E' && i >= 2 && Upper(text[i - 2]) == L'G' && Upper(text[i - 1]) == L'R' &&
            Upper(text[i + 1]) == L'Y')
            character = L'A';
        if (length < kNameChars)
            name[length++] = character;
    }
    name[length] = L'\0';
    return length;
}

// Compares an upper-case name with a table name, ignoring case.
bool SameName(const wchar_t* name, const wchar_t* tableName)
{
    for (; *name != L'\0' && *tableName != L'\0'; ++name, ++tableName) {
        if (*name != Upper(*tableName))
            return false;
    }
    return *name == *tableName;
}

// Each byte of 0x00RRGGBB is two equal hexadecimal digits.
bool HasShortForm(ColourValue colour)
{
    for (int shift = 0; shift < 24; shift += 8) {
        unsigned byte = (colour >> shift) & 0xFF;
        if ((byte >> 4) != (byte & 0xF))
            return false;
    }
    return colour <= 0xFFFFFF;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface

ColourValue ParseColour(const wchar_t* text)
{
    if (text == nullptr)
        return kNoColour;
    if (text[0] == L'#') {
        ColourValue value = ParseHexColour(text);
        if (value != kNoColour)
            return value;
    }
    wchar_t name[kNameChars + 1];
    if (NormaliseName(text, name) == 0)
        return kNoColour;
    for (const NamedColour& entry : NamedColours) {
        if (SameName(name, entry.name))
            return entry.value;
    }
    return kNoColour;
}

const ColourValue* FindColourScheme(const wchar_t* name)
{
    if (name == nullptr)
        return nullptr;
    for (const ColourScheme& scheme : ColourSchemes) {
        if (CompareStringOrdinal(name, -1, scheme.name, -1, TRUE) == CSTR_EQUAL)
            return scheme.colours;
    }
    return nullptr;
}

const wchar_t* ColourToText(ColourValue colour)
{
    wchar_t* text = colourTexts[nextColourText];
    nextColourText = (nextColourText + 1) % kColourTexts;

    // Only the colour's 24 bits are ever formatted, so the text always fits.
    const bool isShort = HasShortForm(colour);
    const int digits = isShort ? 3 : 6;
    const int bitsPerDigit = isShort ? 8 : 4;
    text[0] = L'#';
    for (int i = 0; i < digits; ++i)
        text[1 + i] = kHexDigits[(colour >> ((digits - 1 - i) * bitsPerDigit)) & 0xF];
    text[1 + digits] = L'\0';
    return text;
}

int ReadConsolePalette(HANDLE console, ColourValue* palette)
{
    if (console == nullptr || palette == nullptr || kernel32Module == nullptr)
        return 0;
    using InfoExFunction = BOOL(WINAPI*)(HANDLE, PCONSOLE_SCREEN_BUFFER_INFOEX);
    auto getInfoEx = reinterpret_cast<InfoExFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel32Module, "GetConsoleScreenBufferInfoEx")));
    if (getInfoEx == nullptr)
        return 0;

    static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFOEX) == 96, "the size the console expects");
    CONSOLE_SCREEN_BUFFER_INFOEX info = {};
    info.cbSize = sizeof info;
    if (!getInfoEx(console, &info))
        return 0;
    for (int i = 0; i < 16; ++i)
        palette[i] = SwapRedBlue(info.ColorTable[i]);
    return 16;
}
