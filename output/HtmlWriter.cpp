// The HTML writer. The page is written in named steps: head (with the style
// element), body start, rows, end. The rows keep one piece of state, the
// attribute now in force, and write markup only when a cell's attribute
// differs from it; a span stays open across line ends until that happens.
// Rows go run by run (cells of one attribute): when the buffer has room for a
// run's worst case, its markup and cells are stored straight into it, eight
// cells at a time; near the end of the buffer each cell takes its steps one
// by one. Either way the stream flushes at the same places, so every byte and
// counter is the same.
#include "output/HtmlWriter.h"

#include <emmintrin.h>

#include <algorithm>

#include "output/CellScan.h"
#include "output/Colour.h"
#include "output/WriterSteps.h"

namespace {

constexpr uint32_t kEscapedChars = 8192;
constexpr uint16_t kNoAttribute = 0xFFFF;

// ---------------------------------------------------------------------------
// Small writing steps

// The entity that stands for a character, or null when it stands for itself.
constexpr const wchar_t* EntityFor(wchar_t character)
{
    switch (character) {
    case L'&': return L"&amp;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    case 0x18: return L"&uarr;";
    case 0x19: return L"&darr;";
    case 0x1A: return L"&rarr;";
    case 0x1B: return L"&larr;";
    default: return nullptr;
    }
}

// The cells' fast path looks characters below U+0100 up in this table: the
// entity of each, and whether it needs care at all (an entity, or NUL, which
// writes nothing). Everything else stands for itself.
constexpr uint32_t kLongestEntity = 6;   // "&uarr;"

struct EntityTable {
    const wchar_t* text[256];
    uint8_t length[256];
    bool care[256];
};

constexpr EntityTable MakeEntityTable()
{
    EntityTable table{};
    for (unsigned character = 0; character < 256; ++character) {
        const wchar_t* text = EntityFor(static_cast<wchar_t>(character));
        uint8_t length = 0;
        while (text != nullptr && text[length] != L'\0')
            ++length;
        table.text[character] = text;
        table.length[character] = length;
        table.care[character] = text != nullptr || character == 0;
    }
    return table;
}

constexpr EntityTable kEntities = MakeEntityTable();

// The /X address as the value of a double-quoted attribute: the characters
// that could end the value or start markup become entities, so the address
// can neither break the page nor add to it.
StreamStatus WriteAttributeValue(OutputStream* stream, const wchar_t* text)
{
    for (; *text != L'\0'; ++text) {
        const wchar_t* entity = nullptr;
        switch (*text) {
        case L'&': entity = L"&amp;"; break;
        case L'"': entity = L"&quot;"; break;
        case L'<': entity = L"&lt;"; break;
        case L'>': entity = L"&gt;"; break;
        default: break;
        }
        StreamStatus status = entity != nullptr ? WriteOutputStream(stream, entity) : PutOutputChar(stream, *text);
        if (status != 0)
            return status;
    }
    return 0;
}

// The /Y declarations inside the style element: "<" is written as the CSS
// escape "\3C ", so no text of the command line can close the element and go
// on as markup. A declaration never needs a literal "<".
StreamStatus WriteStyleText(OutputStream* stream, const wchar_t* text)
{
    for (; *text != L'\0'; ++text) {
        StreamStatus status = *text == L'<' ? WriteOutputStream(stream, L"\\3C ") : PutOutputChar(stream, *text);
        if (status != 0)
            return status;
    }
    return 0;
}

bool IsGiven(const wchar_t* text)
{
    return text != nullptr && text[0] != L'\0';
}

// ---------------------------------------------------------------------------
// Style element

// The `pre` rule: the default colours, the user's declarations of /Y in place
// of the border, and the font size. /Y is written piecewise, so its length is
// not limited.
StreamStatus WritePreRule(OutputStream* stream, const ColourValue* palette, const ScreenCapture* capture)
{
    const wchar_t* foreground = ColourToText(palette[ForegroundIndex(capture->defaultAttribute)]);
    const wchar_t* background = ColourToText(palette[BackgroundIndex(capture->defaultAttribute)]);
    const wchar_t* preStyle = capture->preStyle;

    if (!IsGiven(preStyle)) {
        if (StreamStatus status = WriteFormattedLine(stream,
                L"\tPRE \t{ display: inline-block; color: %s; background-color: %s; "
                L"border: 4px inset %s; padding: 6px; margin-left: 5px; ",
                foreground, background, foreground))
            return status;
        if (capture->fontSize != 0) {
            if (StreamStatus status = WriteFormattedLine(stream, L"font-size: %upt; ", capture->fontSize))
                return status;
        }
    } else {
        const size_t length = static_cast<size_t>(lstrlenW(preStyle));
        const wchar_t* separator = preStyle[length - 1] == L';' ? L"" : L";";
        StreamStatus status = capture->fontSize != 0
            ? WriteFormattedLine(stream, L"\tPRE \t{ font-size: %upt; ", capture->fontSize)
            : WriteOutputStream(stream, L"\tPRE \t{ ");
        if (status == 0)
            status = WriteStyleText(stream, preStyle);
        if (status == 0)
            status = WriteOutputStream(stream, separator);
        if (status == 0)
            status = WriteFormattedLine(stream, L" display: inline-block; color: %s; background-color: %s; ",
                                        foreground, background);
        if (status != 0)
            return status;
    }
    return WritePieces(stream, {L"}", capture->lineEnd});
}

// Marks every attribute value (low byte) that occurs. Attributes come in
// long runs of one value, so 64 cells that all repeat the value seen last
// are passed over with one test; in other blocks, each eight cells that
// differ from it have their values marked one by one.
void MarkAttributes(const uint16_t* attributes, size_t cells, bool* seen)
{
    constexpr size_t kBlock = 64;
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    unsigned last = attributes[0] & 0xFF;
    seen[last] = true;
    __m128i repeated = _mm_set1_epi16(static_cast<short>(last));
    size_t cell = 0;
    for (; cell + kBlock <= cells; cell += kBlock) {
        const uint16_t* block = attributes + cell;
        __m128i differ = _mm_setzero_si128();
        for (size_t i = 0; i < kBlock; i += 8)
            differ = _mm_or_si128(differ, _mm_xor_si128(LoadEight(block + i), repeated));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(differ, lowBytes), _mm_setzero_si128())) == 0xFFFF)
            continue;
        for (size_t i = 0; i < kBlock; i += 8) {
            const __m128i eight = _mm_and_si128(_mm_xor_si128(LoadEight(block + i), repeated), lowBytes);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(eight, _mm_setzero_si128())) == 0xFFFF)
                continue;
            for (size_t j = i; j < i + 8; ++j)
                seen[block[j] & 0xFF] = true;
            last = block[i + 7] & 0xFF;
            repeated = _mm_set1_epi16(static_cast<short>(last));
        }
    }
    for (; cell < cells; ++cell)
        seen[attributes[cell] & 0xFF] = true;
}

// One rule per attribute that occurs in the capture, the default excepted;
// the values in use are found in one pass over the attributes.
StreamStatus WriteClassRules(OutputStream* stream, const ColourValue* palette, const ScreenCapture* capture)
{
    bool seen[256] = {};
    const size_t cells = static_cast<size_t>(capture->rows) * capture->columns;
    if (cells != 0)
        MarkAttributes(capture->attributes, cells, seen);

    const unsigned defaultAttribute = capture->defaultAttribute & 0xFF;
    for (unsigned value = 0; value < 256; ++value) {
        if (!seen[value] || value == defaultAttribute)
            continue;
        if (StreamStatus status = WriteFormattedLine(stream, L"\t.X%02x\t{ color: %s; background-color: %s; }%s",
                value, ColourToText(palette[ForegroundIndex(value)]),
                ColourToText(palette[BackgroundIndex(value)]), capture->lineEnd))
            return status;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Rows

struct RowState {
    unsigned current = kNoAttribute;   // low byte of the attribute in force
    bool spanOpen = false;
};

// The span markup; the class name's two hexadecimal digits go at 14 and 15.
constexpr wchar_t kCloseSpan[] = L"</span>";
constexpr wchar_t kOpenSpan[] = L"<span class=\"X00\">";
constexpr uint32_t kCloseSpanLength = 7;
constexpr uint32_t kOpenSpanLength = 18;
constexpr uint32_t kLongestMarkup = kCloseSpanLength + kOpenSpanLength;
constexpr wchar_t kHexDigits[] = L"0123456789abcdef";

// Closes the open span and opens one for `attribute` unless it is the default.
StreamStatus SwitchAttribute(OutputStream* stream, RowState& state, unsigned attribute, unsigned defaultAttribute)
{
    if (state.spanOpen) {
        if (StreamStatus status = WriteOutputStream(stream, kCloseSpan))
            return status;
        state.spanOpen = false;
    }
    state.current = attribute;
    if (attribute == defaultAttribute)
        return 0;
    wchar_t open[kOpenSpanLength + 1];
    std::copy_n(kOpenSpan, kOpenSpanLength + 1, open);
    open[14] = kHexDigits[attribute >> 4];
    open[15] = kHexDigits[attribute & 0x0F];
    if (StreamStatus status = WriteOutputStream(stream, open))
        return status;
    state.spanOpen = true;
    return 0;
}

// The same markup as SwitchAttribute, stored from `out` on.
wchar_t* PutSwitch(wchar_t* out, RowState& state, unsigned attribute, unsigned defaultAttribute)
{
    if (state.spanOpen) {
        out = std::copy_n(kCloseSpan, kCloseSpanLength, out);
        state.spanOpen = false;
    }
    state.current = attribute;
    if (attribute != defaultAttribute) {
        std::copy_n(kOpenSpan, kOpenSpanLength, out);
        out[14] = kHexDigits[attribute >> 4];
        out[15] = kHexDigits[attribute & 0x0F];
        out += kOpenSpanLength;
        state.spanOpen = true;
    }
    return out;
}

StreamStatus WriteHtmlCharacter(OutputStream* stream, wchar_t character)
{
    if (character > L'>')
        return PutOutputChar(stream, character);
    if (const wchar_t* entity = EntityFor(character))
        return WriteOutputStream(stream, entity);
    return character == L'\0' ? 0 : PutOutputChar(stream, character);
}

// Which of eight cells need no care: two mask bits per cell, both set when
// the cell is no NUL, no "&", "<", ">" and nothing from U+0018 to U+001B.
unsigned PlainHtmlMask(__m128i cells)
{
    const __m128i arrows = _mm_cmpeq_epi16(_mm_and_si128(cells, _mm_set1_epi16(static_cast<short>(0xFFFC))),
                                           _mm_set1_epi16(0x18));
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(cells, _mm_set1_epi16(L'&')),
                                                    _mm_cmpeq_epi16(cells, _mm_set1_epi16(L'<'))),
                                       _mm_or_si128(_mm_cmpeq_epi16(cells, _mm_set1_epi16(L'>')),
                                                    _mm_cmpeq_epi16(cells, _mm_setzero_si128())));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(arrows, marks))) & 0xFFFF;
}

// The same text as WriteHtmlCharacter for cells [first, end), stored from
// `out` on (at most kLongestEntity units per cell, and up to kVectorSlack
// units beyond the text are overwritten). Cells up to `readable` may be read.
// Eight cells go at once, and of eight cells with one that needs care, those
// before it.
wchar_t* PutHtmlCells(wchar_t* out, const wchar_t* cells, uint32_t first, uint32_t end, uint32_t readable)
{
    return PutCells(out, cells, first, end, readable, PlainHtmlMask, [](wchar_t* at, wchar_t character) {
        if (character > 0xFF || !kEntities.care[character]) {
            *at = character;
            return at + 1;
        }
        return std::copy_n(kEntities.text[character], kEntities.length[character], at);
    });
}

// The text of the cells from `first` on whose attribute's low byte is
// `attribute` (every cell up to `kept` when there are no attributes), stored
// from `out` on like PutHtmlCells. Eight cells go at once while all keep the
// attribute and need no care. Returns the column where the run ends.
uint32_t PutHtmlRun(wchar_t*& out, const wchar_t* cells, const uint16_t* attributes, uint32_t first, uint32_t kept,
                    uint32_t readable, unsigned attribute)
{
    return PutRun<false>(out, cells, attributes, first, kept, readable, attribute, PlainHtmlMask,
                         [cells](wchar_t* at, uint32_t index) {
                             const wchar_t character = cells[index];
                             if (character > 0xFF || !kEntities.care[character]) {
                                 *at = character;
                                 return at + 1;
                             }
                             return std::copy_n(kEntities.text[character], kEntities.length[character], at);
                         });
}

// Cells [first, end) of a row, all of one attribute: its markup if it changes,
// then the characters. When the markup and the longest entity for every cell
// fit with room to spare, no step could flush (nor meet the surrogate-pair
// rule), and all of it goes straight into the buffer. Otherwise each cell
// takes its steps one by one, since a flush may fall anywhere.
StreamStatus WriteHtmlRun(OutputStream* stream, RowState& state, const wchar_t* cells, const uint16_t* attributes,
                          uint32_t first, uint32_t end, uint32_t kept, uint32_t readable, unsigned defaultAttribute)
{
    if (HasOutputRoom(stream, kLongestMarkup + kVectorSlack + (end - first) * kLongestEntity)) {
        wchar_t* out = OutputEnd(stream);
        if (attributes != nullptr && (attributes[first] & 0xFFu) != state.current)
            out = PutSwitch(out, state, attributes[first] & 0xFF, defaultAttribute);
        SetOutputEnd(stream, PutHtmlCells(out, cells, first, end, readable));
        return 0;
    }
    for (uint32_t column = first; column < end; ++column) {
        // The markup goes first: written after the pair rule, it could fill
        // the buffer so that the flush falls between the pair's halves.
        if (attributes != nullptr && (attributes[column] & 0xFFu) != state.current &&
            !IsSecondHalf(cells, column)) {
            if (StreamStatus status = SwitchAttribute(stream, state, attributes[column] & 0xFF, defaultAttribute))
                return status;
        }
        if (PairNeedsFlush(stream, cells, column, kept)) {
            if (StreamStatus status = FlushOutputStream(stream))
                return status;
        }
        if (StreamStatus status = WriteHtmlCharacter(stream, cells[column]))
            return status;
    }
    return 0;
}

StreamStatus WriteHtmlRow(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture, uint32_t row,
                          RowState& state)
{
    const size_t offset = static_cast<size_t>(row) * capture->columns;
    const wchar_t* cells = capture->chars + offset;
    const uint16_t* attributes = capture->attributes != nullptr ? capture->attributes + offset : nullptr;
    const unsigned defaultAttribute = capture->defaultAttribute & 0xFF;
    const uint32_t kept = row == 0 ? capture->columns
        : KeptOnBackground(cells, attributes, capture->columns, BackgroundIndex(defaultAttribute));

    if (saveFlags & LineNumbers) {
        if (attributes != nullptr && state.current != defaultAttribute) {
            if (StreamStatus status = SwitchAttribute(stream, state, defaultAttribute, defaultAttribute))
                return status;
        }
        if (StreamStatus status = WriteRowNumber(stream, row + 1))
            return status;
    }
    for (uint32_t column = 0; column < kept;) {
        const unsigned attribute = attributes != nullptr ? attributes[column] & 0xFFu : kNoAttribute;
        // With room for the markup and the longest entity for every cell
        // left in the row, this run cannot flush, wherever it ends: it is
        // found and written in one pass.
        if (HasOutputRoom(stream, kLongestMarkup + kVectorSlack + (kept - column) * kLongestEntity)) {
            wchar_t* out = OutputEnd(stream);
            if (attributes != nullptr && attribute != state.current)
                out = PutSwitch(out, state, attribute, defaultAttribute);
            column = PutHtmlRun(out, cells, attributes, column, kept, capture->columns, attribute);
            SetOutputEnd(stream, out);
            continue;
        }
        const uint32_t end = attributes != nullptr ? RunEnd(cells, attributes, column + 1, kept, capture->columns, attribute)
                                                   : kept;
        if (StreamStatus status = WriteHtmlRun(stream, state, cells, attributes, column, end, kept, capture->columns,
                                               defaultAttribute))
            return status;
        column = end;
    }
    return WriteOutputStream(stream, capture->lineEnd);
}

// The rows inside `pre`, and the span still open after the last of them.
StreamStatus WriteHtmlRows(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    RowState state;
    for (uint32_t row = 0; row < capture->rows; ++row) {
        if (StreamStatus status = WriteHtmlRow(stream, saveFlags, capture, row, state))
            return status;
    }
    return state.spanOpen ? WriteOutputStream(stream, L"</span>") : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Escaping

StreamStatus EscapeHtml(const wchar_t* text, wchar_t* output)
{
    if (text == nullptr || output == nullptr)
        return kStreamMissing;
    // Built apart from the output, which may be the text's own buffer. An
    // entity or character that no longer fits is dropped whole.
    wchar_t escaped[kEscapedChars];
    uint32_t length = 0;
    for (; *text != L'\0'; ++text) {
        if (const wchar_t* entity = EntityFor(*text)) {
            const uint32_t size = static_cast<uint32_t>(lstrlenW(entity));
            if (length + size < kEscapedChars) {
                for (uint32_t i = 0; i < size; ++i)
                    escaped[length++] = entity[i];
            }
        } else if (length + 1 < kEscapedChars) {
            escaped[length++] = *text;
        }
    }
    for (uint32_t i = 0; i < length; ++i)
        output[i] = escaped[i];
    output[length] = L'\0';
    return 0;
}

// ---------------------------------------------------------------------------
// The page's steps

StreamStatus WriteHtmlHead(OutputStream* stream, const wchar_t* title, uint32_t saveFlags,
                           const ColourValue* palette, const ScreenCapture* capture)
{
    if (capture == nullptr || palette == nullptr)
        return kStreamMissing;
    const wchar_t* lineEnd = capture->lineEnd;
    const SYSTEMTIME& time = capture->localTime;
    if (StreamStatus status = WritePieces(stream, {L"<!DOCTYPE html>", lineEnd, L"<html lang=\"zxx\">", lineEnd,
                                                lineEnd, L"<head>", lineEnd}))
        return status;
    const wchar_t* charset = stream->encoding == Utf8 ? L"<meta charset=\"UTF-8\">" : L"<meta charset=\"UTF-16LE\">";
    if (StreamStatus status = WritePieces(stream, {charset, lineEnd}))
        return status;
    if (StreamStatus status = WriteFormattedLine(stream, L"<!-- Vantorle v%s  run %04u-%02u-%02u %02u:%02u:%02u -->%s",
            kWriterVersion, time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, lineEnd))
        return status;
    if (IsGiven(title)) {
        if (StreamStatus status = WritePieces(stream, {L"<title>", title, L"</title>", lineEnd}))
            return status;
    }
    if (StreamStatus status = WriteHtmlStyle(stream, saveFlags, palette, capture))
        return status;
    if (IsGiven(capture->styleSheet)) {
        StreamStatus status = WriteOutputStream(stream, L"<link rel=\"stylesheet\" href=\"");
        if (status == 0)
            status = WriteAttributeValue(stream, capture->styleSheet);
        if (status == 0)
            status = WritePieces(stream, {L"\">", lineEnd});
        if (status != 0)
            return status;
    }
    return WritePieces(stream, {L"</head>", lineEnd, lineEnd});
}

StreamStatus WriteHtmlStyle(OutputStream* stream, uint32_t saveFlags, const ColourValue* palette,
                            const ScreenCapture* capture)
{
    if (capture == nullptr || palette == nullptr)
        return kStreamMissing;
    const wchar_t* lineEnd = capture->lineEnd;
    if (StreamStatus status = WritePieces(stream, {L"<style>", lineEnd}))
        return status;
    if (StreamStatus status = WriteFormattedLine(stream, L"\tBODY\t{ background-color: %s; }%s",
                                                 ColourToText(capture->pageColour), lineEnd))
        return status;
    if (StreamStatus status = WritePreRule(stream, palette, capture))
        return status;
    if (saveFlags & HeaderLine) {
        if (StreamStatus status = WritePieces(stream, {L"\tH1  \t{ font-size: 1.2em; margin-left: 5px; }", lineEnd}))
            return status;
    }
    if (capture->attributes != nullptr) {
        if (StreamStatus status = WriteClassRules(stream, palette, capture))
            return status;
    }
    return WritePieces(stream, {L"</style>", lineEnd});
}

StreamStatus WriteHtmlBodyStart(OutputStream* stream, const wchar_t* title, const wchar_t* lineEnd)
{
    if (StreamStatus status = WritePieces(stream, {L"<body>", lineEnd}))
        return status;
    if (title != nullptr) {
        if (StreamStatus status = WritePieces(stream, {L"<h1>", title, L"</h1>", lineEnd}))
            return status;
    }
    return WriteOutputStream(stream, L"<pre>");
}

StreamStatus WriteHtmlEnd(OutputStream* stream, const wchar_t* lineEnd)
{
    return WritePieces(stream, {L"</pre>", lineEnd, L"</body>", lineEnd, L"</html>", lineEnd});
}

// ---------------------------------------------------------------------------
// The writer

StreamStatus WriteHtml(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (stream == nullptr || capture == nullptr || (capture->chars == nullptr && capture->rows != 0))
        return kStreamMissing;
    const ColourValue* palette = capture->palette != nullptr ? capture->palette : DefaultPalette;

    wchar_t title[kEscapedChars];
    FormatTitle(title, capture->localTime);
    EscapeHtml(title, title);

    // A mark that cannot be placed is left out; the page itself still goes on.
    if (!(saveFlags & NoBom))
        PutOutputChar(stream, 0xFEFF);

    if (StreamStatus status = WriteHtmlHead(stream, title, saveFlags, palette, capture))
        return status;
    if (StreamStatus status = WriteHtmlBodyStart(stream, (saveFlags & HeaderLine) ? title : nullptr,
                                                 capture->lineEnd))
        return status;
    if (StreamStatus status = WriteHtmlRows(stream, saveFlags, capture))
        return status;
    if (StreamStatus status = WriteHtmlEnd(stream, capture->lineEnd))
        return status;
    return FlushOutputStream(stream);
}
