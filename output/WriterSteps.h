// Steps the writers share: the title line, pieces and short formatted lines,
// trimming of trailing spaces, row numbers and the surrogate-pair rule.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>

#include "output/OutputStream.h"

constexpr uint32_t kTitleChars = 8192;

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

// The row number as "%4u:  ": right-aligned in four places, colon, two spaces.
StreamStatus WriteRowNumber(OutputStream* stream, uint32_t row);

// True when the cell at `index` holds a high surrogate whose low half is the
// next kept cell, and the buffer is too full to take the pair in one write.
inline bool PairNeedsFlush(const OutputStream* stream, const wchar_t* cells, uint32_t index, uint32_t kept)
{
    return cells[index] >= 0xD800 && cells[index] <= 0xDBFF && index + 1 < kept &&
           cells[index + 1] >= 0xDC00 && cells[index + 1] <= 0xDFFF && NeedsFlushBeforePair(stream);
}
