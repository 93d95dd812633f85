// The RTF writer: Consolas, the console's colours cell by cell, the page in the
// default background, an information group, optional header and row numbers.
#pragma once

#include "output/OutputStream.h"
#include "output/ScreenCapture.h"

StreamStatus WriteRtf(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);
StreamStatus WriteRtfHeader(OutputStream* stream, uint32_t saveFlags, const wchar_t* title,
                            const ScreenCapture* capture);
StreamStatus WriteRtfColourTable(OutputStream* stream, const ColourValue* palette, const wchar_t* lineEnd);
StreamStatus WriteRtfColourSwitch(OutputStream* stream, uint16_t* attributeState, uint16_t attribute);
StreamStatus WriteRtfInfoText(OutputStream* stream, const wchar_t* keyword, const wchar_t* text);

// Conversions into 8,192-character outputs.
int EscapeRtf(const wchar_t* text, wchar_t* output);          // 0, 8 too long, -1
int EscapeRtfSpecials(const wchar_t* text, wchar_t* output);  // 0, -2 too long, -1
int AsciiFallback(const wchar_t* text, wchar_t* output);      // characters produced, -1

// Plain-ASCII stand-ins for characters at or above U+0080, sorted by code
// point; a character not listed becomes "?".
struct AsciiFallbackEntry {
    wchar_t codePoint;
    char replacement[4];   // 0 to 3 characters
};
constexpr int kAsciiFallbackCount = 118;
extern const AsciiFallbackEntry AsciiFallbackTable[kAsciiFallbackCount];
