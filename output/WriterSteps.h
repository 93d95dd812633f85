// Steps the writers share: the title line, pieces and short formatted lines,
// trimming of trailing spaces, row numbers, the surrogate-pair rule, and what
// a reader of XML or a terminal may be shown of a console's characters.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "output/OutputStream.h"

constexpr uint32_t kTitleChars = 8192;

// The version the documents name in their generator comments.
constexpr wchar_t kWriterVersion[] = L"1.4.7.1";

// Console title, " — ", long date, " ", time (kTitleChars characters of output).
void FormatTitle(wchar_t* output, const SYSTEMTIME& localTime);

// Appends `text` to the terminated `output` of `size` characters at `*length`;
// what does not fit is cut, and the terminator always stays.
void AppendBounded(wchar_t* output, uint32_t size, uint32_t* length, const wchar_t* text);

// Writes the pieces in order; the first failure ends it.
StreamStatus WritePieces(OutputStream* stream, std::initializer_list<const wchar_t*> pieces);

// One short line through wsprintfW's Windows-style format (1,024 characters at
// most): only for bounded values such as numbers, colour texts and line ends.
StreamStatus WriteFormattedLine(OutputStream* stream, const wchar_t* format, ...);

// Cells of a row left once trailing spaces are dropped; the scan runs from the
// row's end and stops at any other character, a NUL included.
uint32_t TrimmedLength(const wchar_t* cells, uint32_t count);

// Cells of a row left once trailing spaces go while they lie on the default
// background (all trailing spaces when there are no attributes); a coloured
// bar of spaces stays, and any other character, a NUL included, stops it.
uint32_t KeptOnBackground(const wchar_t* cells, const uint16_t* attributes, uint32_t count,
                          unsigned defaultBackground);

// The row number as "%4u:  ": right-aligned in four places, colon, two spaces.
StreamStatus WriteRowNumber(OutputStream* stream, uint32_t row);

// True when the cell at `index` holds a high surrogate whose low half is the
// next kept cell, and the buffer is too full to take the pair in one write.
inline bool PairNeedsFlush(const OutputStream* stream, const wchar_t* cells, uint32_t index, uint32_t kept)
{
    return cells[index] >= 0xD800 && cells[index] <= 0xDBFF && index + 1 < kept &&
           cells[index + 1] >= 0xDC00 && cells[index + 1] <= 0xDFFF && NeedsFlushBeforePair(stream);
}


// Store helpers of the writers' one-pass paths: each stores from `out` on and
// returns the end.

// A terminated text, without its terminator.
inline wchar_t* PutText(wchar_t* out, const wchar_t* text)
{
    while (*text != L'\0')
        *out++ = *text++;
    return out;
}

// A literal, its length known when compiled.
template <size_t kSize>
inline wchar_t* PutLiteral(wchar_t* out, const wchar_t (&text)[kSize])
{
    for (size_t i = 0; i + 1 < kSize; ++i)
        *out++ = text[i];
    return out;
}

// Stores `value` in decimal from `out` on (ten units at most); returns the end.
inline wchar_t* PutDecimal(wchar_t* out, uint32_t value)
{
    wchar_t digits[10];
    uint32_t count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// The console shows U+0018..U+001B as arrows: up, down, right, left.
constexpr wchar_t kConsoleArrows[4] = {0x2191, 0x2193, 0x2192, 0x2190};

// The character an XML 1.0 document may hold for text[index], the unit of a
// run [first, end): the character itself, or for one XML forbids (a C0
// control other than tab, a surrogate without its partner in the run, U+FFFE,
// U+FFFF) the arrow the console shows for U+0018..U+001B and U+FFFD for the
// rest. "&", "<" and ">" are left to the caller's entities.
inline wchar_t XmlSafeCharacter(const wchar_t* text, uint32_t index, uint32_t first, uint32_t end)
{
    const wchar_t character = text[index];
    if (character < 0x20) {
        if (character == L'\t')
            return character;
        return character >= 0x18 && character <= 0x1B ? kConsoleArrows[character - 0x18] : wchar_t{0xFFFD};
    }
    if (IsHighSurrogate(character))
        return index + 1 < end && IsLowSurrogate(text[index + 1]) ? character : wchar_t{0xFFFD};
    if (IsLowSurrogate(character))
        return index > first && IsHighSurrogate(text[index - 1]) ? character : wchar_t{0xFFFD};
    return character >= 0xFFFE ? wchar_t{0xFFFD} : character;
}

// The character a terminal may be shown for `character`: one that a terminal
// could take as a control (C0 other than tab, DEL, C1) becomes harmless, so a
// saved console printed again can neither move the cursor nor set a title. A
// C0 control or DEL shows as its Control Pictures glyph, a C1 control as
// U+FFFD. NUL is the caller's: a NUL cell writes nothing.
inline wchar_t TerminalSafeCharacter(wchar_t character)
{
    if (character < 0x20)
        return character == L'\t' ? character : static_cast<wchar_t>(0x2400 + character);
    if (character == 0x7F)
        return 0x2421;
    return character >= 0x80 && character <= 0x9F ? wchar_t{0xFFFD} : character;
}
