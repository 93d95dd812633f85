// The HTML writer. The page is written in named steps: head (with the style
// element), body start, rows, end. The rows' text and spans come from
// HtmlText, with a span per attribute that opens the attribute's class; a
// span stays open across line ends until the attribute changes.
#include "output/HtmlWriter.h"

#include <emmintrin.h>

#include <algorithm>

#include "output/CellScan.h"
#include "output/Colour.h"
#include "output/WriterSteps.h"

namespace {

// ---------------------------------------------------------------------------
// Small writing steps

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

// The span of an attribute names its class: "X" and the attribute's two
// hexadecimal digits, which go at 14 and 15.
constexpr wchar_t kOpenSpan[] = L"<span class=\"X00\">";
constexpr uint32_t kOpenSpanLength = 18;
constexpr wchar_t kHexDigits[] = L"0123456789abcdef";

wchar_t* PutClassSpan(wchar_t* out, unsigned attribute, const HtmlSpans&)
{
    std::copy_n(kOpenSpan, kOpenSpanLength, out);
    out[14] = kHexDigits[attribute >> 4];
    out[15] = kHexDigits[attribute & 0x0F];
    return out + kOpenSpanLength;
}

constexpr HtmlSpans kClassSpans = {PutClassSpan, kOpenSpanLength, {}};

// The first row keeps its trailing blanks; every other row loses those on
// the default background.
StreamStatus WriteHtmlRow(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture, uint32_t row,
                          HtmlRowState& state)
{
    const size_t offset = static_cast<size_t>(row) * capture->columns;
    const uint16_t* attributes = capture->attributes != nullptr ? capture->attributes + offset : nullptr;
    const uint32_t kept = row == 0 ? capture->columns
        : KeptOnBackground(capture->chars + offset, attributes, capture->columns,
                        BackgroundIndex(capture->defaultAttribute & 0xFF));
    if (StreamStatus status = WriteHtmlRowCells(stream, kClassSpans, state, saveFlags, capture, row, kept))
        return status;
    return WriteOutputStream(stream, capture->lineEnd);
}

// The rows inside `pre`, and the span still open after the last of them.
StreamStatus WriteHtmlRows(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    HtmlRowState state;
    for (uint32_t row = 0; row < capture->rows; ++row) {
        if (StreamStatus status = WriteHtmlRow(stream, saveFlags, capture, row, state))
            return status;
    }
    return state.spanOpen ? WriteOutputStream(stream, L"</span>") : 0;
}

}  // namespace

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
    return WriteFormattedLine(stream, L"</pre>%s</body>%s</html>%s", lineEnd, lineEnd, lineEnd);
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
