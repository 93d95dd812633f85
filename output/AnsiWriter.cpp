// The ANSI writer. Its rows are the plain-text writer's (trailing spaces
// trimmed unless /W, the /T line, /L numbers), with SGR colour sequences in
// between. The console's default attribute is "plain": the reader's terminal
// shows it in its own colours, so its cells carry no sequence. The rows keep
// one piece of state, the attribute in force, and write a sequence only where
// a cell's attribute (low byte) differs from it; every line ends plain, so
// each line can be read, grepped or pasted on its own.
//
// A character a terminal could take as a control is never written as it is
// (see TerminalSafeCharacter): printing a saved console again cannot move the
// cursor, set the window's title or anything worse.
//
// Rows go run by run (cells of one attribute): when the buffer has room for
// the rest of the row's worst case, a run is found and stored straight into
// it in one pass, eight cells at a time; near the end of the buffer it takes
// its steps one by one, so the stream flushes at the same places either way.
#include "output/AnsiWriter.h"

#include <emmintrin.h>

#include <algorithm>

#include "output/CellScan.h"
#include "output/Colour.h"
#include "output/WriterSteps.h"

namespace {

constexpr uint32_t kPairRoom = 6;           // the surrogate-pair rule's margin (see TextWriter)
constexpr uint32_t kLongestChange = 10;     // ESC "[97;107m"
constexpr wchar_t kReset[] = L"\x1B[0m";

// The ANSI number of each console colour without its bright bit: the console
// has blue in bit 0 and red in bit 2, ANSI has red in bit 0 and blue in bit 2.
constexpr unsigned kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// 30-37 or 90-97 for a foreground, 40-47 or 100-107 for a background.
unsigned ColourCode(unsigned colour, unsigned base)
{
    return (colour & 8 ? base + 60 : base) + kAnsiColour[colour & 7];
}

// One part of a change: the colour's code, or 39 (49) where the colour is the
// terminal's own.
wchar_t* PutColourPart(wchar_t* out, unsigned colour, unsigned plainColour, unsigned base)
{
    return PutDecimal(out, colour == plainColour ? base + 9 : ColourCode(colour, base));
}

// The sequence that changes attribute `from` to `to` (they differ) on a
// terminal whose own colours stand for `plain`: back to plain is a reset;
// otherwise only the parts that change, 39 or 49 where one returns to the
// terminal's own. Starting from plain, that is every part not plain.
wchar_t* PutColourChange(wchar_t* out, unsigned from, unsigned to, unsigned plain)
{
    *out++ = 0x1B;
    *out++ = L'[';
    if (to == plain) {
        *out++ = L'0';
        *out++ = L'm';
        return out;
    }
    const unsigned foreground = ForegroundIndex(to);
    const unsigned background = BackgroundIndex(to);
    if (foreground != ForegroundIndex(from))
        out = PutColourPart(out, foreground, ForegroundIndex(plain), 30);
    if (background != BackgroundIndex(from)) {
        if (foreground != ForegroundIndex(from))
            *out++ = L';';
        out = PutColourPart(out, background, BackgroundIndex(plain), 40);
    }
    *out++ = L'm';
    return out;
}

// The changes from plain to each attribute, made once per document: most
// runs start from plain, so their sequence is a copy of sixteen units (two
// vector stores; what lies past the sequence is overwritten by what follows).
constexpr uint32_t kChangeStore = 16;

struct ChangesFromPlain {
    unsigned plain;
    uint8_t length[256];
    alignas(16) wchar_t text[256][kChangeStore];
};

void MakeChangesFromPlain(ChangesFromPlain& changes, unsigned plain)
{
    changes.plain = plain;
    for (unsigned attribute = 0; attribute < 256; ++attribute) {
        wchar_t* text = changes.text[attribute];
        std::fill_n(text, kChangeStore, L'\0');
        wchar_t* end = attribute == plain ? text : PutColourChange(text, plain, attribute, plain);
        changes.length[attribute] = static_cast<uint8_t>(end - text);
    }
}

// The sequence from `from` to `to` (they differ), stored from `out` on; up to
// kChangeStore units may be written.
wchar_t* PutChange(wchar_t* out, const ChangesFromPlain& changes, unsigned from, unsigned to)
{
    if (from != changes.plain)
        return PutColourChange(out, from, to, changes.plain);
    const __m128i* text = reinterpret_cast<const __m128i*>(changes.text[to]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_load_si128(text));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_load_si128(text + 1));
    return out + changes.length[to];
}

// Which of eight cells stand for themselves: two mask bits per cell, both set
// when the cell is no C0 control (NUL and tab included, to keep the test
// short), no DEL and no C1 control.
unsigned PlainTerminalMask(__m128i cells)
{
    const __m128i high = _mm_and_si128(cells, _mm_set1_epi16(static_cast<short>(0xFFE0)));
    const __m128i controls = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(high, _mm_setzero_si128()),
                                                       _mm_cmpeq_epi16(high, _mm_set1_epi16(0x80))),
                                          _mm_cmpeq_epi16(cells, _mm_set1_epi16(0x7F)));
    return ~static_cast<unsigned>(_mm_movemask_epi8(controls)) & 0xFFFF;
}

// One unit of a text through the stream: nothing for NUL, otherwise what a
// terminal may be shown, with a pair kept within one write.
StreamStatus WriteTerminalCell(OutputStream* stream, const wchar_t* text, uint32_t index, uint32_t kept)
{
    if (PairNeedsFlush(stream, text, index, kept)) {
        if (StreamStatus status = FlushOutputStream(stream))
            return status;
    }
    return text[index] == L'\0' ? 0 : PutOutputChar(stream, TerminalSafeCharacter(text[index]));
}

// The /T line, plain, and one empty line after it.
StreamStatus WriteAnsiHeader(OutputStream* stream, const wchar_t* title, const wchar_t* lineEnd)
{
    const uint32_t length = static_cast<uint32_t>(lstrlenW(title));
    for (uint32_t index = 0; index < length; ++index) {
        if (StreamStatus status = WriteTerminalCell(stream, title, index, length))
            return status;
    }
    return WritePieces(stream, {lineEnd, lineEnd});
}

// Cells [first, end) of a row, all of one attribute, near the end of the
// buffer: the sequence if the attribute changes, then the characters, each
// step with its own room check, so a flush may fall anywhere between them.
StreamStatus WriteAnsiRun(OutputStream* stream, unsigned* state, const wchar_t* cells, uint32_t first, uint32_t end,
                          uint32_t kept, unsigned attribute, const ChangesFromPlain& changes)
{
    if (attribute != *state) {
        wchar_t change[kChangeStore + 1];
        *PutChange(change, changes, *state, attribute) = L'\0';
        if (StreamStatus status = WriteOutputStream(stream, change))
            return status;
        *state = attribute;
    }
    for (uint32_t index = first; index < end; ++index) {
        if (StreamStatus status = WriteTerminalCell(stream, cells, index, kept))
            return status;
    }
    return 0;
}

// One row: its number and its cells from plain, then plain again before the
// line end. Trailing spaces go while they lie on the default background.
StreamStatus WriteAnsiRow(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture, uint32_t row,
                          const ChangesFromPlain& changes)
{
    const size_t offset = static_cast<size_t>(row) * capture->columns;
    const wchar_t* cells = capture->chars + offset;
    const uint16_t* attributes = capture->attributes != nullptr ? capture->attributes + offset : nullptr;
    const unsigned plain = capture->defaultAttribute & 0xFF;
    const uint32_t kept = (saveFlags & FullWidth) ? capture->columns
        : KeptOnBackground(cells, attributes, capture->columns, BackgroundIndex(plain));

    if (saveFlags & LineNumbers) {
        if (StreamStatus status = WriteRowNumber(stream, row + 1))
            return status;
    }
    unsigned state = plain;
    for (uint32_t column = 0; column < kept;) {
        const unsigned attribute = attributes != nullptr ? attributes[column] & 0xFFu : plain;
        // With room for a sequence and every cell left in the row, this run
        // cannot flush, wherever it ends: it is found and written in one pass.
        if (HasOutputRoom(stream, kChangeStore + kPairRoom + kVectorSlack + (kept - column))) {
            wchar_t* out = OutputEnd(stream);
            if (attribute != state)
                out = PutChange(out, changes, state, attribute);
            state = attribute;
            column = PutRun<false>(out, cells, attributes, column, kept, capture->columns, attribute,
                                   PlainTerminalMask, [cells](wchar_t* at, uint32_t index) {
                                       *at = TerminalSafeCharacter(cells[index]);
                                       return at + (cells[index] != L'\0');   // NUL writes nothing
                                   });
            SetOutputEnd(stream, out);
            continue;
        }
        const uint32_t end = attributes != nullptr
            ? RunEnd(cells, attributes, column + 1, kept, capture->columns, attribute) : kept;
        if (StreamStatus status = WriteAnsiRun(stream, &state, cells, column, end, kept, attribute, changes))
            return status;
        column = end;
    }
    if (state != plain) {
        if (StreamStatus status = WriteOutputStream(stream, kReset))
            return status;
    }
    return WriteOutputStream(stream, capture->lineEnd);
}

}  // namespace

// ---------------------------------------------------------------------------
// The writer

StreamStatus WriteAnsi(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (stream == nullptr || capture == nullptr || (capture->chars == nullptr && capture->rows != 0))
        return kStreamMissing;

    wchar_t title[kTitleChars] = L"";
    if (saveFlags & HeaderLine)
        FormatTitle(title, capture->localTime);
    ChangesFromPlain changes;
    MakeChangesFromPlain(changes, capture->defaultAttribute & 0xFF);

    // A mark in UTF-8 would show as stray characters in a terminal: UTF-16
    // alone gets one, and one that cannot be placed is left out.
    if (stream->encoding == Utf16 && !(saveFlags & NoBom))
        PutOutputChar(stream, 0xFEFF);

    if (saveFlags & HeaderLine) {
        if (StreamStatus status = WriteAnsiHeader(stream, title, capture->lineEnd))
            return status;
    }
    for (uint32_t row = 0; row < capture->rows; ++row) {
        if (StreamStatus status = WriteAnsiRow(stream, saveFlags, capture, row, changes))
            return status;
    }
    return FlushOutputStream(stream);
}
