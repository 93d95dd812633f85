// The SVG writer. The picture is written in named steps: head (XML
// declaration, generator comment, the svg element with its size, the title,
// the background), the heading line, the rows, the end. A row is its
// background rectangles (a pass over its attributes) and then one text
// element: a tspan per run of one attribute, started at the run's column, so
// a viewer's monospace font that is a little wider or narrower than the cell
// never shifts a run out of its column. The row number, or else a first run
// in the default colour, is the text element's own text, placed by its x. A
// NUL cell ends a run: the trailing cell of a wide glyph holds NUL, and the
// next run starts at its own column.
//
// Coordinates are the picture's own units, all integers: the font is 10
// units, a cell 6 × 12 (0.6 × 1.2 of the font). The width and height give
// the size in pixels for the font size in points.
//
// Rows go run by run: when the buffer has room for the worst case of the
// rest of the row, a run is found and stored straight into it in one pass,
// eight cells at a time; near the end of the buffer each cell takes its steps
// one by one. Either way the stream flushes at the same places.
#include "output/SvgWriter.h"

#include <emmintrin.h>

#include <algorithm>

#include "output/CellScan.h"
#include "output/Colour.h"
#include "output/WriterSteps.h"

namespace {

constexpr uint32_t kCellWidth = 6;
constexpr uint32_t kCellHeight = 12;
constexpr uint32_t kBaseline = 9;            // below a row's top: ascent and half the leading
constexpr uint32_t kDefaultFontSize = 10;    // points, when /FS gives none (or one outside 6 to 48)
constexpr uint32_t kNumberColumns = 7;       // "%4u:  "
constexpr uint32_t kHeadingRows = 2;         // the title line and one empty row
constexpr uint32_t kPairRoom = 6;            // the surrogate-pair rule's margin (see TextWriter)
constexpr uint32_t kLongestEntity = 5;       // "&amp;"
constexpr uint32_t kLongestOpen = 40;        // <tspan x="4294967295" fill="#rrggbb">
constexpr uint32_t kColourChars = 8;         // "#rrggbb"

constexpr wchar_t kFontFamily[] =
    L"Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', 'Liberation Mono', 'Courier New', monospace";
constexpr wchar_t kCloseTspan[] = L"</tspan>";
constexpr uint32_t kCloseTspanLength = 8;

// What every step needs to place and colour a cell.
struct SvgLayout {
    uint32_t firstColumn;       // of the console's cells: after the row numbers
    uint32_t firstRow;          // of the console's rows: after the heading
    unsigned defaultAttribute;  // low byte
    wchar_t colours[16][kColourChars];
};

// ---------------------------------------------------------------------------
// Small writing steps

constexpr const wchar_t* XmlEntityFor(wchar_t character)
{
    switch (character) {
    case L'&': return L"&amp;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    default: return nullptr;
    }
}

// Which of eight cells stand for themselves: two mask bits per cell, both set
// when the cell is no C0 control (NUL and tab included, to keep the test
// short), no surrogate, no U+FFFE or U+FFFF, and no "&", "<" or ">".
unsigned PlainXmlMask(__m128i cells)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i controls = _mm_cmpeq_epi16(_mm_and_si128(cells, _mm_set1_epi16(static_cast<short>(0xFFE0))), zero);
    const __m128i surrogates = _mm_cmpeq_epi16(_mm_and_si128(cells, _mm_set1_epi16(static_cast<short>(0xF800))),
                                               _mm_set1_epi16(static_cast<short>(0xD800)));
    const __m128i nonCharacters = _mm_cmpeq_epi16(_mm_or_si128(cells, _mm_set1_epi16(1)), _mm_set1_epi16(-1));
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(cells, _mm_set1_epi16(L'&')),
                                                    _mm_cmpeq_epi16(cells, _mm_set1_epi16(L'<'))),
                                       _mm_cmpeq_epi16(cells, _mm_set1_epi16(L'>')));
    const __m128i care = _mm_or_si128(_mm_or_si128(controls, surrogates), _mm_or_si128(nonCharacters, marks));
    return ~static_cast<unsigned>(_mm_movemask_epi8(care)) & 0xFFFF;
}

// The text of text[index], a unit of the run [first, end), stored from `out`
// on: its entity, or the character XML may hold for it.
wchar_t* PutXmlCell(wchar_t* out, const wchar_t* text, uint32_t index, uint32_t first, uint32_t end)
{
    if (const wchar_t* entity = XmlEntityFor(text[index]))
        return PutText(out, entity);
    *out = XmlSafeCharacter(text, index, first, end);
    return out + 1;
}

// The same through the stream, keeping a pair within one write.
StreamStatus WriteXmlCell(OutputStream* stream, const wchar_t* text, uint32_t index, uint32_t first, uint32_t end)
{
    if (const wchar_t* entity = XmlEntityFor(text[index]))
        return WriteOutputStream(stream, entity);
    const wchar_t shown = XmlSafeCharacter(text, index, first, end);
    if (IsHighSurrogate(shown) && NeedsFlushBeforePair(stream)) {
        if (StreamStatus status = FlushOutputStream(stream))
            return status;
    }
    return PutOutputChar(stream, shown);
}

// A whole text (the console title) as XML character data.
StreamStatus WriteXmlText(OutputStream* stream, const wchar_t* text)
{
    const uint32_t length = static_cast<uint32_t>(lstrlenW(text));
    for (uint32_t index = 0; index < length; ++index) {
        if (StreamStatus status = WriteXmlCell(stream, text, index, 0, length))
            return status;
    }
    return 0;
}

// A size in pixels from tenths of a pixel: "960" or "1056.8".
void FormatPixels(wchar_t* text, uint64_t tenths)
{
    if (tenths % 10 == 0)
        wsprintfW(text, L"%I64u", tenths / 10);
    else
        wsprintfW(text, L"%I64u.%u", tenths / 10, static_cast<unsigned>(tenths % 10));
}

// ---------------------------------------------------------------------------
// Head, heading and end

// The svg element: a cell is 0.6 × 1.2 of the font, so at `fontSize` points
// (4/3 pixels each) it is 0.8 × 1.6 font sizes in pixels.
StreamStatus WriteSvgElement(OutputStream* stream, const SvgLayout& layout, const ScreenCapture* capture,
                             uint32_t fontSize)
{
    const uint32_t columns = layout.firstColumn + capture->columns;
    const uint32_t rows = layout.firstRow + capture->rows;
    wchar_t width[32];
    wchar_t height[32];
    FormatPixels(width, uint64_t{columns} * 8 * fontSize);
    FormatPixels(height, uint64_t{rows} * 16 * fontSize);
    const wchar_t* lineEnd = capture->lineEnd;
    if (StreamStatus status = WriteFormattedLine(stream,
            L"<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%s\" height=\"%s\" "
            L"viewBox=\"0 0 %u %u\"%s", width, height, columns * kCellWidth, rows * kCellHeight, lineEnd))
        return status;
    const wchar_t* foreground = layout.colours[ForegroundIndex(layout.defaultAttribute)];
    return WritePieces(stream, {L"     font-family=\"", kFontFamily, L"\" font-size=\"10\" fill=\"", foreground,
                                L"\"", lineEnd, L"     xml:space=\"preserve\" shape-rendering=\"crispEdges\">",
                                lineEnd});
}

StreamStatus WriteSvgHead(OutputStream* stream, uint32_t saveFlags, const wchar_t* title, const SvgLayout& layout,
                          const ScreenCapture* capture, uint32_t fontSize)
{
    const wchar_t* lineEnd = capture->lineEnd;
    // UTF-16 without a mark is the clipboard's text (or /U16 /N:B): a string
    // with no bytes of its own, pasted and saved in whatever encoding the
    // editor uses, mostly UTF-8. No declaration fits every such file; with
    // none, readers take UTF-8, or UTF-16 by its first bytes.
    const wchar_t* declaration = stream->encoding != Utf16 ? L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               : (saveFlags & NoBom) ? L"<?xml version=\"1.0\"?>"
                               : L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    if (StreamStatus status = WritePieces(stream, {declaration, lineEnd}))
        return status;
    const SYSTEMTIME& time = capture->localTime;
    if (StreamStatus status = WriteFormattedLine(stream, L"<!-- Vantorle v%s  run %04u-%02u-%02u %02u:%02u:%02u -->%s",
            kWriterVersion, time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, lineEnd))
        return status;
    if (StreamStatus status = WriteSvgElement(stream, layout, capture, fontSize))
        return status;
    if (saveFlags & HeaderLine) {
        StreamStatus status = WriteOutputStream(stream, L"<title>");
        if (status == 0)
            status = WriteXmlText(stream, title);
        if (status == 0)
            status = WritePieces(stream, {L"</title>", lineEnd});
        if (status != 0)
            return status;
    }
    // Browsers keep a row's spaces only by this rule; other renderers go by
    // the svg element's xml:space. A tab, one cell on the console, stays one.
    if (StreamStatus status = WritePieces(stream, {L"<style>text { white-space: pre; tab-size: 1; }</style>", lineEnd}))
        return status;
    const wchar_t* background = layout.colours[BackgroundIndex(layout.defaultAttribute)];
    return WriteFormattedLine(stream, L"<rect width=\"%u\" height=\"%u\" fill=\"%s\"/>%s",
                              (layout.firstColumn + capture->columns) * kCellWidth,
                              (layout.firstRow + capture->rows) * kCellHeight, background, lineEnd);
}

// The /T line in bold above the rows, with one empty row after it.
StreamStatus WriteSvgHeading(OutputStream* stream, const wchar_t* title, const wchar_t* lineEnd)
{
    StreamStatus status = WriteFormattedLine(stream, L"<text y=\"%u\" font-weight=\"bold\">", kBaseline);
    if (status == 0)
        status = WriteXmlText(stream, title);
    if (status == 0)
        status = WritePieces(stream, {L"</text>", lineEnd});
    return status;
}

// ---------------------------------------------------------------------------
// Rows

// One rectangle per run of a background other than the default, found in one
// pass over the row's attributes (all of them: a coloured bar of spaces at
// the end of a row shows).
StreamStatus WriteRowBackgrounds(OutputStream* stream, const SvgLayout& layout, const uint16_t* attributes,
                                 uint32_t columns, uint32_t top, const wchar_t* lineEnd)
{
    const uint16_t defaultBackground = static_cast<uint16_t>(layout.defaultAttribute & 0xF0);
    uint32_t column = MaskedRunEnd(attributes, 0, columns, 0xF0, defaultBackground);
    while (column < columns) {
        const uint16_t background = attributes[column] & 0xF0;
        const uint32_t end = MaskedRunEnd(attributes, column + 1, columns, 0xF0, background);
        wchar_t rect[160];
        wchar_t* out = PutLiteral(rect, L"<rect x=\"");
        out = PutDecimal(out, (layout.firstColumn + column) * kCellWidth);
        out = PutLiteral(out, L"\" y=\"");
        out = PutDecimal(out, top);
        out = PutLiteral(out, L"\" width=\"");
        out = PutDecimal(out, (end - column) * kCellWidth);
        out = PutLiteral(out, L"\" height=\"12\" fill=\"");
        out = PutText(out, layout.colours[background >> 4]);
        *PutLiteral(out, L"\"/>") = L'\0';
        if (StreamStatus status = WritePieces(stream, {rect, lineEnd}))
            return status;
        column = MaskedRunEnd(attributes, end, columns, 0xF0, defaultBackground);
    }
    return 0;
}

// The start tag of a run at picture position `x`; `fill` null in the default
// foreground. At most kLongestOpen units.
wchar_t* PutTspanOpen(wchar_t* out, uint32_t x, const wchar_t* fill)
{
    out = PutLiteral(out, L"<tspan x=\"");
    out = PutDecimal(out, x);
    if (fill != nullptr) {
        out = PutLiteral(out, L"\" fill=\"");
        out = PutText(out, fill);
    }
    return PutLiteral(out, L"\">");
}

// The fill of a run: null in the default foreground.
const wchar_t* RunFill(const SvgLayout& layout, unsigned attribute)
{
    const unsigned foreground = ForegroundIndex(attribute);
    return foreground != ForegroundIndex(layout.defaultAttribute) ? layout.colours[foreground] : nullptr;
}

// Cells [first, end) of a row, no NUL among them and all of one attribute,
// near the end of the buffer: one tspan (or, `bare`, the text element's own
// text, which its x places), each step with its own room check, so a flush
// may fall anywhere between them. Surrogates pair within the row's `kept`
// cells, as in the one-pass path.
StreamStatus WriteTextRun(OutputStream* stream, const SvgLayout& layout, const wchar_t* cells, uint32_t first,
                          uint32_t end, uint32_t kept, unsigned attribute, bool bare)
{
    if (!bare) {
        wchar_t open[kLongestOpen + 1];
        *PutTspanOpen(open, (layout.firstColumn + first) * kCellWidth, RunFill(layout, attribute)) = L'\0';
        if (StreamStatus status = WriteOutputStream(stream, open))
            return status;
    }
    for (uint32_t index = first; index < end; ++index) {
        if (StreamStatus status = WriteXmlCell(stream, cells, index, 0, kept))
            return status;
    }
    return bare ? 0 : WriteOutputStream(stream, kCloseTspan);
}

// A row's text: its number, then its runs up to the last character that is
// no space (spaces on any background: the rectangles show the colour). The
// text element's own text, placed by its x, is the row number, or else the
// first run when it is in the default foreground; every other run is a tspan.
StreamStatus WriteRowText(OutputStream* stream, uint32_t saveFlags, const SvgLayout& layout, const wchar_t* cells,
                          const uint16_t* attributes, uint32_t columns, uint32_t row)
{
    const uint32_t kept = TrimmedLength(cells, columns);
    uint32_t column = 0;
    while (column < kept && cells[column] == L'\0')
        ++column;
    const bool numbered = (saveFlags & LineNumbers) != 0;
    bool bare = !numbered && column < kept &&
                (attributes == nullptr || ForegroundIndex(attributes[column]) == ForegroundIndex(layout.defaultAttribute));

    wchar_t open[48];
    wchar_t* tag = PutLiteral(open, L"<text ");
    if (bare && column != 0)   // x is 0 unless given
        tag = PutLiteral(PutDecimal(PutLiteral(tag, L"x=\""), column * kCellWidth), L"\" ");
    tag = PutDecimal(PutLiteral(tag, L"y=\""), (layout.firstRow + row) * kCellHeight + kBaseline);
    *PutLiteral(tag, L"\">") = L'\0';
    if (StreamStatus status = WriteOutputStream(stream, open))
        return status;
    if (numbered) {
        if (StreamStatus status = WriteRowNumber(stream, row + 1))
            return status;
    }
    while (column < kept) {
        if (cells[column] == L'\0') {
            ++column;
            continue;
        }
        const unsigned attribute = attributes != nullptr ? attributes[column] & 0xFFu : layout.defaultAttribute;
        // With room for the tags and the longest entity for every cell left
        // in the row, this run cannot flush (nor meet the surrogate-pair
        // rule), wherever it ends: it is found and written in one pass.
        if (HasOutputRoom(stream, kLongestOpen + kCloseTspanLength + kPairRoom + kVectorSlack +
                                      (kept - column) * kLongestEntity)) {
            wchar_t* out = OutputEnd(stream);
            if (!bare)
                out = PutTspanOpen(out, (layout.firstColumn + column) * kCellWidth, RunFill(layout, attribute));
            column = PutRun<true>(out, cells, attributes, column, kept, columns, attribute, PlainXmlMask,
                                  [cells, kept](wchar_t* at, uint32_t index) { return PutXmlCell(at, cells, index, 0, kept); });
            SetOutputEnd(stream, bare ? out : PutLiteral(out, kCloseTspan));
        } else {
            const uint32_t end = TextRunEnd(cells, attributes, column + 1, kept, columns, attribute);
            if (StreamStatus status = WriteTextRun(stream, layout, cells, column, end, kept, attribute, bare))
                return status;
            column = end;
        }
        bare = false;
    }
    return WriteOutputStream(stream, L"</text>");
}

StreamStatus WriteSvgRows(OutputStream* stream, uint32_t saveFlags, const SvgLayout& layout,
                          const ScreenCapture* capture)
{
    for (uint32_t row = 0; row < capture->rows; ++row) {
        const size_t offset = static_cast<size_t>(row) * capture->columns;
        const uint16_t* attributes = capture->attributes != nullptr ? capture->attributes + offset : nullptr;
        if (attributes != nullptr) {
            if (StreamStatus status = WriteRowBackgrounds(stream, layout, attributes, capture->columns,
                                                          (layout.firstRow + row) * kCellHeight, capture->lineEnd))
                return status;
        }
        if (StreamStatus status = WriteRowText(stream, saveFlags, layout, capture->chars + offset, attributes,
                                               capture->columns, row))
            return status;
        if (StreamStatus status = WriteOutputStream(stream, capture->lineEnd))
            return status;
    }
    return 0;
}

void MakeLayout(SvgLayout& layout, uint32_t saveFlags, const ScreenCapture* capture)
{
    const ColourValue* palette = capture->palette != nullptr ? capture->palette : DefaultPalette;
    layout.firstColumn = (saveFlags & LineNumbers) ? kNumberColumns : 0;
    layout.firstRow = (saveFlags & HeaderLine) ? kHeadingRows : 0;
    layout.defaultAttribute = capture->defaultAttribute & 0xFF;
    for (unsigned number = 0; number < 16; ++number)
        lstrcpynW(layout.colours[number], ColourToText(palette[number]), kColourChars);
}

}  // namespace

// ---------------------------------------------------------------------------
// The writer

StreamStatus WriteSvg(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (stream == nullptr || capture == nullptr || (capture->chars == nullptr && capture->rows != 0))
        return kStreamMissing;
    SvgLayout layout;
    MakeLayout(layout, saveFlags, capture);
    const uint32_t fontSize = capture->fontSize >= 6 && capture->fontSize <= 48 ? capture->fontSize : kDefaultFontSize;

    wchar_t title[kTitleChars] = L"";
    if (saveFlags & HeaderLine)
        FormatTitle(title, capture->localTime);

    // UTF-8 never gets a mark; in UTF-16 one that cannot be placed is left
    // out, and the picture itself still goes on.
    if (stream->encoding == Utf16 && !(saveFlags & NoBom))
        PutOutputChar(stream, 0xFEFF);

    if (StreamStatus status = WriteSvgHead(stream, saveFlags, title, layout, capture, fontSize))
        return status;
    if (saveFlags & HeaderLine) {
        if (StreamStatus status = WriteSvgHeading(stream, title, capture->lineEnd))
            return status;
    }
    if (StreamStatus status = WriteSvgRows(stream, saveFlags, layout, capture))
        return status;
    if (StreamStatus status = WritePieces(stream, {L"</svg>", capture->lineEnd}))
        return status;
    return FlushOutputStream(stream);
}
