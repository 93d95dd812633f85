// The text the HTML page and the clipboard's fragment share. The rows keep
// one piece of state, the attribute now in force, and write markup only when
// a cell's attribute differs from it. Rows go run by run (cells of one
// attribute): when the buffer has room for a run's worst case, its markup and
// cells are stored straight into it, eight cells at a time; near the end of
// the buffer each cell takes its steps one by one. Either way the stream
// flushes at the same places, so every byte and counter is the same.
#include "output/HtmlText.h"

#include <emmintrin.h>

#include <algorithm>

#include "output/CellScan.h"
#include "output/Colour.h"
#include "output/WriterSteps.h"

namespace {

constexpr uint16_t kNoAttribute = 0xFFFF;

// ---------------------------------------------------------------------------
// Entities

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

// ---------------------------------------------------------------------------
// Spans

constexpr wchar_t kCloseSpan[] = L"</span>";
constexpr uint32_t kCloseSpanLength = 7;

// The longest markup of one change of attribute.
uint32_t LongestMarkup(const HtmlSpans& spans)
{
    return kCloseSpanLength + spans.longestOpen;
}

// Closes the open span and opens one for `attribute` unless it is the default.
StreamStatus SwitchAttribute(OutputStream* stream, const HtmlSpans& spans, HtmlRowState& state, unsigned attribute,
                             unsigned defaultAttribute)
{
    if (state.spanOpen) {
        if (StreamStatus status = WriteOutputStream(stream, kCloseSpan))
            return status;
        state.spanOpen = false;
    }
    state.current = attribute;
    if (attribute == defaultAttribute)
        return 0;
    wchar_t open[kLongestSpanOpen + 1];
    *spans.putOpen(open, attribute, spans) = L'\0';
    if (StreamStatus status = WriteOutputStream(stream, open))
        return status;
    state.spanOpen = true;
    return 0;
}

// The same markup as SwitchAttribute, stored from `out` on.
wchar_t* PutSwitch(wchar_t* out, const HtmlSpans& spans, HtmlRowState& state, unsigned attribute,
                   unsigned defaultAttribute)
{
    if (state.spanOpen) {
        out = std::copy_n(kCloseSpan, kCloseSpanLength, out);
        state.spanOpen = false;
    }
    state.current = attribute;
    if (attribute != defaultAttribute) {
        out = spans.putOpen(out, attribute, spans);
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

// The same text as WriteHtmlCharacter for one character, and for cells [first, end), stored from
// `out` on (at most kLongestEntity units per cell, and up to kVectorSlack
// units beyond the text are overwritten). Cells up to `readable` may be read.
// Eight cells go at once, and of eight cells with one that needs care, those
// before it.
wchar_t* PutHtmlCharacter(wchar_t* at, wchar_t character)
{
    if (character > 0xFF || !kEntities.care[character]) {
        *at = character;
        return at + 1;
    }
    return std::copy_n(kEntities.text[character], kEntities.length[character], at);
}

wchar_t* PutHtmlCells(wchar_t* out, const wchar_t* cells, uint32_t first, uint32_t end, uint32_t readable)
{
    return PutCells(out, cells, first, end, readable, PlainHtmlMask, PutHtmlCharacter);
}

// The text of the cells from `first` on whose attribute's low byte is
// `attribute` (every cell up to `kept` when there are no attributes), stored
// from `out` on like PutHtmlCells. Eight cells go at once while all keep the
// attribute and need no care. Returns the column where the run ends.
uint32_t PutHtmlRun(wchar_t*& out, const wchar_t* cells, const uint16_t* attributes, uint32_t first, uint32_t kept,
                    uint32_t readable, unsigned attribute)
{
    return PutRun<false>(out, cells, attributes, first, kept, readable, attribute, PlainHtmlMask,
                         [cells](wchar_t* at, uint32_t index) { return PutHtmlCharacter(at, cells[index]); });
}

// Cells [first, end) of a row, all of one attribute: its markup if it changes,
// then the characters. When the markup and the longest entity for every cell
// fit with room to spare, no step could flush (nor meet the surrogate-pair
// rule), and all of it goes straight into the buffer. Otherwise each cell
// takes its steps one by one, since a flush may fall anywhere.
StreamStatus WriteHtmlRun(OutputStream* stream, const HtmlSpans& spans, HtmlRowState& state, const wchar_t* cells, const uint16_t* attributes,
                          uint32_t first, uint32_t end, uint32_t kept, uint32_t readable, unsigned defaultAttribute)
{
    if (HasOutputRoom(stream, LongestMarkup(spans) + kVectorSlack + (end - first) * kLongestEntity)) {
        wchar_t* out = OutputEnd(stream);
        if (attributes != nullptr && (attributes[first] & 0xFFu) != state.current)
            out = PutSwitch(out, spans, state, attributes[first] & 0xFF, defaultAttribute);
        SetOutputEnd(stream, PutHtmlCells(out, cells, first, end, readable));
        return 0;
    }
    for (uint32_t column = first; column < end; ++column) {
        // The markup goes first: written after the pair rule, it could fill
        // the buffer so that the flush falls between the pair's halves.
        if (attributes != nullptr && (attributes[column] & 0xFFu) != state.current &&
            !IsSecondHalf(cells, column)) {
            if (StreamStatus status = SwitchAttribute(stream, spans, state, attributes[column] & 0xFF,
                                                      defaultAttribute))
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

}  // namespace

StreamStatus WriteHtmlRowCells(OutputStream* stream, const HtmlSpans& spans, HtmlRowState& state, uint32_t saveFlags,
                               const ScreenCapture* capture, uint32_t row, uint32_t kept)
{
    const size_t offset = static_cast<size_t>(row) * capture->columns;
    const wchar_t* cells = capture->chars + offset;
    const uint16_t* attributes = capture->attributes != nullptr ? capture->attributes + offset : nullptr;
    const unsigned defaultAttribute = capture->defaultAttribute & 0xFF;

    if (saveFlags & LineNumbers) {
        if (attributes != nullptr && state.current != defaultAttribute) {
            if (StreamStatus status = SwitchAttribute(stream, spans, state, defaultAttribute, defaultAttribute))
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
        if (HasOutputRoom(stream, LongestMarkup(spans) + kVectorSlack + (kept - column) * kLongestEntity)) {
            wchar_t* out = OutputEnd(stream);
            if (attributes != nullptr && attribute != state.current)
                out = PutSwitch(out, spans, state, attribute, defaultAttribute);
            column = PutHtmlRun(out, cells, attributes, column, kept, capture->columns, attribute);
            SetOutputEnd(stream, out);
            continue;
        }
        const uint32_t end = attributes != nullptr ? RunEnd(cells, attributes, column + 1, kept, capture->columns, attribute)
                                                   : kept;
        if (StreamStatus status = WriteHtmlRun(stream, spans, state, cells, attributes, column, end, kept, capture->columns,
                                               defaultAttribute))
            return status;
        column = end;
    }
    return 0;
}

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
